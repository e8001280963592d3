// The run connects: a BLIND run of the real program reaches the test peer at
// the address the application's connectivity columns give, sends the header,
// keeps the signature the peer assigns, and sends it again after a restart.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "main/apptest.h"
#include "support/loading.h"
#include "support/tempdir.h"
#include "testpeer/testpeer.h"

using testing::HasSubstr;
using testing::Not;

namespace {

// The application record is the byte count of the launch text; its
// connectivity value is the natural 1, under which server "S1" (named by an
// imported column) is at 127.0.0.1 and the port the test writes in.
std::string Application(uint32_t port) {
  return R"(
  tier "Main"
  tierentry "S1" 0x5151
  g: node 16
  b: node 17
  nat: node 18
  s: node 20
  pair: node 23 ref nat ref nat
  node 24 ref nat str "Application"
  launch: node 71 ref s ref nat str "String::Size"
  node 69 ref launch str "Application"
  texts: node 64 ref g ref s
  node 69 ref texts str "Tier"
  picturing: node 82 ref nat ref b
  node 69 ref picturing str "Application_Picturing"
  none: node 64 ref nat ref nat
  node 69 ref none str "Application_PrintRoot"
  one: node 84 ref nat ref nat nat 1
  node 69 ref one str "Application_Connectivity"
  node 69 ref none str "Application_Importing"
  node 69 ref none str "Application_Exporting"
  node 69 ref none str "Application_LeftMargin"
  node 69 ref none str "Application_RightMargin"
  node 69 ref none str "Application_TopMargin"
  node 69 ref none str "Application_BottomMargin"
  steps: node 81 ref nat
  node 69 ref steps str "Application_IdleSteps"
  nop: node 192 ref g
  node 196 ref nop str "main"
  noticks: node 64 ref nat ref nat
  ticks: node 78 ref noticks str "Ticks"
  app: node 88 ref pair
  call: node 89 ref pair
  tick: node 206 ref app ref ticks ref call
  node 196 ref tick str "Application_Idle"
  servers: node 23 ref nat ref s
  address: node 86 ref servers ref s str "127.0.0.1"
  node 69 ref address str "Connectivity_Address"
  port: node 84 ref servers ref nat nat )" +
         std::to_string(port) + R"(
  node 69 ref port str "Connectivity_Port"
  remote: node 64 ref nat ref s
  node 68 ref remote str "S1" str "Remote"
)";
}

class ConnectRunTest : public testing::Test {
 protected:
  void SetUp() override {
    ZuvTest_EnsureApplication();
    ASSERT_TRUE(peer_.Listen());
    dir_ = home_.MakeDir("work");
    ASSERT_TRUE(ZuvTest_WriteTier(Application(peer_.Port()), dir_ + "/DEFAULT.tier"));
  }
  std::string Warnings() { return ZuvTest_ReadFile(dir_ + "/warnings.log"); }
  // One run until the peer saw `headers` headers, then ended by SIGTERM.
  ZuvRun RunUntilHeader(qsizetype headers, const std::vector<std::string>& environment) {
    std::unique_ptr<QProcess> process = home_.Start(dir_, {"-current", "0", "a", "BLIND"}, environment);
    bool seen = testpeer::WaitFor([&] { return peer_.Headers().size() >= headers; }, 30000);
    // The run ends once the client has taken the reply.
    testpeer::WaitFor([&] { return Count(Warnings(), "Handshake completed") >= static_cast<int>(headers); }, 10000);
    kill(static_cast<pid_t>(process->processId()), SIGTERM);
    ZuvRun run = ZuvHome::Finish(*process);
    EXPECT_TRUE(seen) << Warnings();
    return run;
  }

  static int Count(const std::string& text, const std::string& part) {
    int count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
  }

  ZuvHome home_;
  std::string dir_;
  testpeer::Peer peer_{testpeer::Peer::kTcp};
};

TEST_F(ConnectRunTest, ABlindRunSendsTheHeaderAndKeepsTheSignatureAcrossARestart) {
  const std::vector<std::string> environment = {"ZUV_CIPHER_CONSTANT=0011223344556677"};
  peer_.KeepSignatures(41, 42);
  ZuvRun run = RunUntilHeader(1, environment);
  EXPECT_EQ(0, run.status) << run.err;
  ASSERT_EQ(1, peer_.Headers().size());
  testpeer::Header header = testpeer::ParseHeader(peer_.Headers()[0]);
  ASSERT_TRUE(header.ok);
  EXPECT_EQ("S1", header.serverName);
  EXPECT_EQ(0x5151u, header.checksum);
  EXPECT_EQ(0u, header.value1);
  std::string log = Warnings();
  EXPECT_THAT(log, HasSubstr("Attempting connection at 127.0.0.1:" + std::to_string(peer_.Port()) + " for 1"));
  EXPECT_THAT(log, HasSubstr("Handshake completed for 1 - reply with a new signature"));
  EXPECT_THAT(log, Not(HasSubstr("0011223344556677")));

  // The next process sends the stored signature, which the peer accepts.
  run = RunUntilHeader(2, environment);
  EXPECT_EQ(0, run.status) << run.err;
  ASSERT_EQ(2, peer_.Headers().size());
  header = testpeer::ParseHeader(peer_.Headers()[1]);
  EXPECT_EQ(41u, header.value1);
  EXPECT_EQ(42u, header.value2);
  EXPECT_EQ(1u, header.backends);
  EXPECT_THAT(Warnings(), HasSubstr("Handshake completed for 1 - reply 1"));
}

// The server lost its memory between two runs: it refuses the stored
// signature with the soft clash, and the run, with nothing pending, greets it
// again without one and keeps the new signature for the next start.
TEST_F(ConnectRunTest, AServerThatLostItsMemoryGivesTheRunANewSignature) {
  const std::vector<std::string> environment = {"ZUV_CIPHER_CONSTANT=0011223344556677"};
  peer_.KeepSignatures(41, 42);
  EXPECT_EQ(0, RunUntilHeader(1, environment).status);
  peer_.LoseMemory();
  ZuvRun run = RunUntilHeader(3, environment);
  EXPECT_EQ(0, run.status) << run.err;
  ASSERT_EQ(3, peer_.Headers().size());
  EXPECT_EQ(41u, testpeer::ParseHeader(peer_.Headers()[1]).value1);
  EXPECT_EQ(0u, testpeer::ParseHeader(peer_.Headers()[2]).value1);
  EXPECT_THAT(Warnings(), HasSubstr("Handshake completed for 1 - reply 3"));
  EXPECT_THAT(Warnings(), HasSubstr("Clash resolved with SoftReset"));

  EXPECT_EQ(0, RunUntilHeader(4, environment).status);
  ASSERT_EQ(4, peer_.Headers().size());
  testpeer::Header header = testpeer::ParseHeader(peer_.Headers()[3]);
  EXPECT_EQ(42u, header.value1);
  EXPECT_EQ(43u, header.value2);
}

TEST_F(ConnectRunTest, WithoutTheConstantTheRunDoesNotConnectAndSaysSo) {
  std::unique_ptr<QProcess> process = home_.Start(dir_, {"-current", "0", "a", "BLIND"}, {"ZUV_CIPHER_CONSTANT="});
  EXPECT_TRUE(ZuvTest_WaitForFile(dir_ + "/warnings.log", "No cipher constant (ZUV_CIPHER_CONSTANT)"));
  kill(static_cast<pid_t>(process->processId()), SIGTERM);
  ZuvRun run = ZuvHome::Finish(*process);
  EXPECT_EQ(0, run.status) << run.err;
  EXPECT_EQ(0, peer_.Connections());
}

// A malformed constant is said in "warnings.log" and once on standard error,
// by the variable's name and never with its value; the run does not connect.
TEST_F(ConnectRunTest, AMalformedConstantIsSaidOnceOnStandardErrorByItsNameOnly) {
  const std::string said = "ZUV_CIPHER_CONSTANT is not 16 hexadecimal digits: ignored";
  const char* values[] = {"0123456789abcdeZ", "0123456789abcde", "0123456789abcdef01", ""};
  int runs = 0;
  for (const char* value : values) {
    std::unique_ptr<QProcess> process =
        home_.Start(dir_, {"-current", "0", "a", "BLIND"}, {std::string("ZUV_CIPHER_CONSTANT=") + value});
    ++runs;
    // Ended once it stops in order on SIGTERM: the memory limit is set after the signals are taken.
    EXPECT_TRUE(testpeer::WaitFor([&] { return Count(Warnings(), "Setting critical memory limit") >= runs; }, 30000))
        << value;
    EXPECT_EQ(runs, Count(Warnings(), "No cipher constant")) << value;
    kill(static_cast<pid_t>(process->processId()), SIGTERM);
    ZuvRun run = ZuvHome::Finish(*process);
    EXPECT_EQ(0, run.status) << run.err;
    EXPECT_EQ(1, Count(run.err, said)) << "'" << value << "': " << run.err;
    if (*value) {
      EXPECT_THAT(run.err, Not(HasSubstr(value)));
      EXPECT_THAT(Warnings(), Not(HasSubstr(value)));
    }
  }
  EXPECT_EQ(runs, Count(Warnings(), said));
  EXPECT_EQ(0, peer_.Connections());
}

}  // namespace
