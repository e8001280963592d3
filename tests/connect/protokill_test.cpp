// A client process killed with SIGKILL while it queues messages: the next
// start skips past every number the dead one may have used (more than the
// 10,000 past the counter that its data file held) and sends what its
// message memory held again. The peer runs in this process; the client
// is the protoclient program.
#include <gtest/gtest.h>

#include <QProcess>

#include <signal.h>

#include <algorithm>
#include <string>

#include "connect/connect_support.h"
#include "support/tempdir.h"
#include "testpeer/protopeer.h"
#include "testpeer/testpeer.h"

namespace {

class ProtocolKillTest : public DataDirTest {
 protected:
  void SetUp() override { ConnectTest_EnsureApplication(); }
  void TearDown() override { ConnectTest_FlushDeletes(); }

  void Start(QProcess& process, int count, const char* tag) {
    process.start(ZUV_PROTOCLIENT, {QString::fromStdString(dir_.Path()), QString::number(peer_.Port()),
                                    QString::number(count), tag});
    ASSERT_TRUE(process.waitForStarted());
  }
  // Kills it once its first idle step wrote the data file back (a file cut
  // inside a write-back is not used again, by design).
  static void KillAfterIdle(QProcess& process) {
    ASSERT_TRUE(testpeer::WaitFor([&] { return process.readAllStandardOutput().contains("idle"); }, 10000));
    Kill(process);
  }
  static void Kill(QProcess& process) {
    kill(static_cast<pid_t>(process.processId()), SIGKILL);
    process.waitForFinished();
  }
  size_t CountTagged(const std::string& tag) {
    size_t n = 0;
    for (const testpeer::ClientToken& message : protocol_.Messages())
      n += message.payload.toStdString().rfind(tag, 0) == 0 ? 1 : 0;
    return n;
  }

  testpeer::Peer peer_{testpeer::Peer::kTcp};
  testpeer::ProtocolPeer protocol_{peer_};
};

TEST_F(ProtocolKillTest, AKilledClientUsesNoNumberTwice) {
  protocol_.Configure(1, true, true, 7, 9, 0x0123456789ABCDEFull);
  peer_.KeepSignatures(7, 9);
  ASSERT_TRUE(peer_.Listen());

  // More than the 10,000 numbers that the saved counter covers are used
  // after the data file's only write-back.
  QProcess first;
  Start(first, 1000000, "first-");
  ASSERT_TRUE(testpeer::WaitFor([&] { return CountTagged("first-") >= 20000; }, 60000))
      << ZuvTest_ReadFile(dir_.File("warnings.log"));
  KillAfterIdle(first);
  testpeer::WaitFor([] { return false; }, 100);   // what was on its way arrives
  uint32_t highest = 0;
  for (const testpeer::ClientToken& message : protocol_.Messages()) highest = std::max(highest, message.number);
  size_t before = protocol_.Messages().size();

  QProcess second;
  Start(second, 20, "second-");
  ASSERT_TRUE(testpeer::WaitFor([&] { return CountTagged("second-") == 20; }, 30000))
      << ZuvTest_ReadFile(dir_.File("warnings.log"));
  Kill(second);

  EXPECT_TRUE(protocol_.Reused().empty()) << protocol_.Reused().size() << " numbers came twice with other contents";
  size_t resent = 0;
  std::vector<testpeer::ClientToken> messages = protocol_.Messages();
  for (size_t i = before; i < messages.size(); ++i) {
    std::string payload = messages[i].payload.toStdString();
    if (payload.rfind("second-", 0) == 0)
      EXPECT_GT(messages[i].number, highest) << payload;
    else
      ++resent;   // from the dead process's message memory, with its number
  }
  EXPECT_GT(resent, 0u);
  EXPECT_NE(std::string::npos, ZuvTest_ReadFile(dir_.File("warnings.log")).find("Skipping messages"));
}

}  // namespace
