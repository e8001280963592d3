// The bundled sample application through the real zuv program: the start method's kept data reaches
// the journal, the next start finds it in the data file, and the export job writes it out; against the
// test peer as its server, the imported stock arrives, its local change is confirmed, every start
// reorders once, and a change that a killed run left unconfirmed is sent again and held once.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <filesystem>
#include <sys/stat.h>
#include <signal.h>

#include <QHostAddress>
#include <QTcpServer>

#include <string>

#include "main/apptest.h"
#include "support/loading.h"
#include "support/tempdir.h"
#include "testpeer/datapeer.h"
#include "testpeer/protopeer.h"
#include "testpeer/testpeer.h"

using testing::HasSubstr;
using testing::Not;

namespace {

const std::string kSample = std::string(ZUV_SOURCE_DIR) + "/samples/sample.txt";

// A free column's journal line at a natural record.
std::string Line(const char* column, uint32_t record, uint32_t value) {
  auto field = [](uint32_t n) {
    std::string text = std::to_string(n);
    return std::string(10 - text.size(), ' ') + text;
  };
  return std::string(column) + "; C; " + field(record) + "; " + field(value) + "\n";
}

class SampleTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = home_.MakeDir("sample");
    std::string description = ZuvTest_ReadFile(kSample);
    ASSERT_FALSE(description.empty()) << kSample;
    ASSERT_TRUE(ZuvTest_WriteTier(description, dir_ + "/DEFAULT.tier"));
  }
  // One start, ended by SIGTERM once the journal shows the line; the journal as it was then.
  std::string RunUntil(const std::string& line) {
    std::unique_ptr<QProcess> process = home_.Start(dir_, {"-current", "0", "BLIND"});
    EXPECT_TRUE(ZuvTest_WaitForFile(dir_ + "/backup.zbak", line));
    std::string journal = ZuvTest_ReadFile(dir_ + "/backup.zbak");
    kill(static_cast<pid_t>(process->processId()), SIGTERM);
    EXPECT_EQ(0, ZuvHome::Finish(*process).status);
    return journal;
  }

  ZuvHome home_;
  std::string dir_;
};

// The first start inserts 3, 5 and 8 and removes 5; the idle walk journals
// one line per item. The restart takes the other branch, because Started is
// in the data file, and adds 13 to the bag it finds there.
TEST_F(SampleTest, TheStartMethodsBagIsInTheJournalAndAfterARestart) {
  std::string first = RunUntil(Line("Walked", 8, 2));
  EXPECT_THAT(first, HasSubstr(Line("Walked", 3, 2)));
  EXPECT_THAT(first, Not(HasSubstr(Line("Walked", 5, 2))));
  EXPECT_THAT(first, Not(HasSubstr(Line("Walked", 13, 2))));

  std::string second = RunUntil(Line("Walked", 13, 2));
  EXPECT_THAT(second, HasSubstr(Line("Walked", 3, 2)));
  EXPECT_THAT(second, HasSubstr(Line("Walked", 8, 2)));
  EXPECT_THAT(second, Not(HasSubstr(Line("Walked", 5, 2))));
}

// The export job ends the run by itself: the application record's texts as
// lines, the file made when missing and emptied when there (second run).
TEST_F(SampleTest, TheExportJobWritesTheRecordsAndEndsTheRun) {
  const std::string records = "Status: started\nGreeting: hello\nStarted: yes\n";
  // The start state ("Setup::ZvmClone"): a new data file first, then a clean run.
  for (const char* state : {"first start", "after a clean run"}) {
    std::unique_ptr<QProcess> process = home_.Start(dir_, {"-current", "0", "EXPORT", "out.txt", "BLIND"});
    EXPECT_EQ(0, ZuvHome::Finish(*process).status) << state;
    EXPECT_EQ(records + "Start: " + state + "\n", ZuvTest_ReadFile(dir_ + "/out.txt"));
  }
  // The data file takes on disk what it uses, not the chunk it grew by (64 MiB).
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
    std::string name = entry.path().filename().string();
    if (name.rfind("primary.", 0) != 0 || entry.path().extension() != ".mem") continue;
    ++files;
    struct stat status;
    ASSERT_EQ(0, stat(entry.path().c_str(), &status));
    EXPECT_EQ(64u << 20, static_cast<uint64_t>(status.st_size));
    EXPECT_LE(static_cast<uint64_t>(status.st_blocks) * 512, 2u << 20) << name;
  }
  EXPECT_EQ(1, files);
}

// The sample with its server "Sample" at the test peer's port: the peer
// serves the settable imported column "Stock" (3 holds 30) and takes the
// invocations of "Reorder".
class SampleServerTest : public testing::Test {
 protected:
  void SetUp() override {
    ZuvTest_EnsureApplication();
    ASSERT_TRUE(peer_.Listen());
    protocol_.Configure(1, true, true, 7, 9, 0x0123456789ABCDEFull);
    peer_.KeepSignatures(7, 9);
    data_.Serve("Stock", true);
    data_.SetValue("Stock", 3, 30);
    dir_ = home_.MakeDir("sample");
    std::string description = ZuvTest_ReadFile(kSample);
    const std::string port = "serverport: node 84 ref servers ref nat nat 5370";
    size_t at = description.find(port);
    ASSERT_NE(std::string::npos, at) << "the sample names no port to replace";
    description.replace(at, port.size(), "serverport: node 84 ref servers ref nat nat " + std::to_string(peer_.Port()));
    ASSERT_TRUE(ZuvTest_WriteTier(description, dir_ + "/DEFAULT.tier"));
  }

  std::unique_ptr<QProcess> Start() {
    return home_.Start(dir_, {"-current", "0", "BLIND"}, {"ZUV_CIPHER_CONSTANT=0123456789ABCDEF"});
  }
  void Stop(QProcess& process) {
    kill(static_cast<pid_t>(process.processId()), SIGTERM);
    EXPECT_EQ(0, ZuvHome::Finish(process).status) << Warnings();
  }
  std::string Journal() { return ZuvTest_ReadFile(dir_ + "/backup.zbak"); }
  std::string Warnings() { return ZuvTest_ReadFile(dir_ + "/warnings.log"); }
  static size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  }
  // The client confirmed the peer's messages up to the last one sent.
  bool AllAnswersConfirmed() {
    uint32_t last = protocol_.LastSent(0);
    for (const testpeer::ClientToken& confirmation : protocol_.Confirmations())
      if (confirmation.number >= last) return true;
    return false;
  }
  std::vector<uint32_t> SetNumbers() {
    std::vector<uint32_t> numbers;
    for (const testpeer::ClientToken& message : protocol_.Messages())
      if (message.endpoint == "Stock-CONNECT-SET-QUESTION") numbers.push_back(message.number);
    return numbers;
  }

  ZuvHome home_;
  std::string dir_;
  testpeer::Peer peer_{testpeer::Peer::kTcp};
  testpeer::ProtocolPeer protocol_{peer_};
  testpeer::DataPeer data_{protocol_};
};

TEST_F(SampleServerTest, TheStockArrivesItsChangeIsConfirmedAndEveryStartReordersOnce) {
  std::unique_ptr<QProcess> run = Start();
  // The server's 30 arrives; the one local change sets 40, which the next idle call reads.
  ASSERT_TRUE(testpeer::WaitFor([&] { return Count(Journal(), Line("Counted", 3, 40)) == 1; }, 30000)) << Warnings();
  EXPECT_THAT(Journal(), HasSubstr(Line("Counted", 3, 30)));
  ASSERT_TRUE(testpeer::WaitFor([&] { return data_.Sets("Stock") == 1; })) << Warnings();
  EXPECT_EQ(40u, data_.Value("Stock", 3));
  EXPECT_EQ(1, data_.Gets("Stock"));
  ASSERT_TRUE(testpeer::WaitFor([&] { return AllAnswersConfirmed() && data_.Invocations().size() == 1; }))
      << Warnings();
  Stop(*run);

  // The next start reorders once more and sends nothing of the first again: everything was confirmed.
  run = Start();
  ASSERT_TRUE(testpeer::WaitFor([&] { return data_.Invocations().size() == 2; }, 30000)) << Warnings();
  ASSERT_TRUE(testpeer::WaitFor([&] { return AllAnswersConfirmed(); })) << Warnings();
  Stop(*run);
  for (const testpeer::DataPeer::Invocation& invocation : data_.Invocations()) {
    EXPECT_EQ("Reorder", invocation.method);
    EXPECT_EQ(3u, invocation.record);
  }
  EXPECT_EQ(1, data_.SetMessages("Stock"));
  EXPECT_EQ(1, data_.Gets("Stock")) << "the value kept in the data file serves the second run";
  EXPECT_TRUE(protocol_.Reused().empty());
}

// The run is killed after the peer took the change but before its answer
// reached the client; the next start sends it again under its number, so
// the peer answers it and applies it no second time.
TEST_F(SampleServerTest, AChangeOfAKilledRunIsSentAgainAndHeldOnce) {
  data_.holdSets = true;
  std::unique_ptr<QProcess> run = Start();
  ASSERT_TRUE(testpeer::WaitFor([&] { return data_.SetMessages("Stock") == 1; }, 30000)) << Warnings();
  // Two idle steps later the idle step after the change is over.
  size_t ticks = Count(Journal(), "Ticks; ");
  ASSERT_TRUE(testpeer::WaitFor([&] { return Count(Journal(), "Ticks; ") >= ticks + 4; }, 20000));
  kill(static_cast<pid_t>(run->processId()), SIGKILL);
  EXPECT_TRUE(ZuvHome::Finish(*run).crashed);

  data_.holdSets = false;
  run = Start();
  ASSERT_TRUE(testpeer::WaitFor([&] { return data_.SetMessages("Stock") == 2; }, 30000)) << Warnings();
  ASSERT_TRUE(testpeer::WaitFor([&] { return AllAnswersConfirmed(); })) << Warnings();
  Stop(*run);
  std::vector<uint32_t> numbers = SetNumbers();
  ASSERT_EQ(2u, numbers.size());
  EXPECT_EQ(numbers[0], numbers[1]) << "sent again, not made again";
  EXPECT_EQ(1, data_.Sets("Stock"));
  EXPECT_EQ(40u, data_.Value("Stock", 3));
  EXPECT_TRUE(protocol_.Reused().empty());
}

// The sample against the testpeer program as "make run-server" runs it:
// the peer's own options give the port, the constant (from the same
// variable as zuv's), "Stock" and "Reorder"; it prints what it took.
TEST_F(SampleTest, TheSampleRunsAgainstTheTestPeerProgram) {
  ZuvTest_EnsureApplication();
  uint16_t port = 0;
  {
    QTcpServer probe;   // a free loopback port, given back at once
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    port = probe.serverPort();
  }
  std::string description = ZuvTest_ReadFile(kSample);
  const std::string line = "serverport: node 84 ref servers ref nat nat 5370";
  description.replace(description.find(line), line.size(),
                      "serverport: node 84 ref servers ref nat nat " + std::to_string(port));
  ASSERT_TRUE(ZuvTest_WriteTier(description, dir_ + "/DEFAULT.tier"));

  QProcess peer;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("ZUV_CIPHER_CONSTANT", "0123456789abcdef");
  peer.setProcessEnvironment(environment);
  peer.start(ZUV_TESTPEER, {"--sample", "--port", QString::number(port)});
  std::string said;
  auto saidSoFar = [&] {
    said += peer.readAllStandardOutput().toStdString();
    return said;
  };
  ASSERT_TRUE(testpeer::WaitFor([&] { return saidSoFar().find("port " + std::to_string(port) + "\n") == 0; }))
      << said << peer.readAllStandardError().toStdString();

  std::unique_ptr<QProcess> run =
      home_.Start(dir_, {"-current", "0", "BLIND"}, {"ZUV_CIPHER_CONSTANT=0123456789abcdef"});
  bool served = testpeer::WaitFor(
      [&] {
        saidSoFar();
        return said.find("invoked Reorder 3\n") != std::string::npos &&
               said.find("Stock of 3 is 40 after 1 changes\n") != std::string::npos;
      },
      30000);
  kill(static_cast<pid_t>(run->processId()), SIGTERM);
  ZuvRun result = ZuvHome::Finish(*run);
  peer.kill();
  peer.waitForFinished();
  EXPECT_TRUE(served) << said << ZuvTest_ReadFile(dir_ + "/warnings.log");
  EXPECT_EQ(0, result.status) << result.err;
  EXPECT_THAT(ZuvTest_ReadFile(dir_ + "/warnings.log"), HasSubstr("Handshake completed for 1 - reply with a new signature"));
}

}  // namespace
