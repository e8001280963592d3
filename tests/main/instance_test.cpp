// Single-instance messaging: the region's writer and reader in this
// process, and real second starts of zuv against a region this process holds.
#include "main/instance.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSharedMemory>

#include <cstring>

#include "main/apptest.h"
#include "main/run.h"
#include "main/application.h"
#include "platform/files.h"
#include "platform/setup.h"
#include "support/loading.h"
#include "support/tempdir.h"

using testing::HasSubstr;
using testing::Not;

namespace {

const char kFull[] = "Cannot pass message to another instance - shared region is full";
const char kTooLong[] = "Cannot pass message to another instance - message too long";

// A region made by this test under the key of a data directory, standing for
// another instance; the code under test then attaches to it.
class ForeignRegion {
 public:
  ForeignRegion(const std::string& dataDirectory, int64_t owner) {
    memory_.setKey(QString::fromStdString(Main_InstanceKey(dataDirectory)));
    created_ = memory_.create(kInstance_RegionSize);
    if (!created_) return;
    std::memset(memory_.data(), 0, kInstance_RegionSize);
    SetOwner(owner);
  }
  bool Created() const { return created_; }
  uint8_t* Bytes() { return static_cast<uint8_t*>(memory_.data()); }
  int64_t Owner() {
    int64_t owner;
    std::memcpy(&owner, Bytes() + kInstance_MessageSize, 8);
    return owner;
  }
  void SetOwner(int64_t owner) { std::memcpy(Bytes() + kInstance_MessageSize, &owner, 8); }
  std::string Message(size_t length) { return std::string(reinterpret_cast<char*>(Bytes()), length); }

 private:
  QSharedMemory memory_;
  bool created_ = false;
};

class InstanceTest : public DataDirTest {
 protected:
  void SetUp() override {
    ZuvTest_EnsureApplication();
    Main_SetBlind(false);
    directory_ = File_RealPath(dir_.Path().c_str());
    Setup_SetDataDirectory(directory_);
    pendingBefore_ = Run_PendingMessages().size();
  }
  void TearDown() override { Main_CloseInstanceMessaging(); }
  std::vector<std::string> NewMessages() const {
    const std::vector<std::string>& all = Run_PendingMessages();
    return std::vector<std::string>(all.begin() + static_cast<long>(pendingBefore_), all.end());
  }
  std::string Warnings() const { return ZuvTest_ReadFile(dir_.File("warnings.log")); }

  std::string directory_;
  size_t pendingBefore_ = 0;
};

TEST_F(InstanceTest, TheCreatorPollsAndASecondStartAttaches) {
  Main_SetUpInstanceMessaging();
  EXPECT_FALSE(Main_IsSecondInstance());
  EXPECT_NE(0, Main_InstancePollTimer());
  // Nobody else is there to take a message.
  EXPECT_FALSE(Main_PassToInstance(std::string("a\0\0", 3)));
  Main_CloseInstanceMessaging();

  ForeignRegion other(directory_, getppid());
  ASSERT_TRUE(other.Created());
  Main_SetUpInstanceMessaging();
  EXPECT_TRUE(Main_IsSecondInstance());
  EXPECT_EQ(0, Main_InstancePollTimer());
  EXPECT_EQ(getppid(), other.Owner());
}

TEST_F(InstanceTest, ABlindCreatorDoesNotPoll) {
  Main_SetBlind(true);
  Main_SetUpInstanceMessaging();
  Main_SetBlind(false);
  EXPECT_FALSE(Main_IsSecondInstance());
  EXPECT_EQ(0, Main_InstancePollTimer());
}

TEST_F(InstanceTest, TheWriterPlacesOneMessageAtATime) {
  ForeignRegion other(directory_, getppid());
  ASSERT_TRUE(other.Created());
  Main_SetUpInstanceMessaging();
  ASSERT_TRUE(Main_IsSecondInstance());

  struct Case {
    std::string message;
    bool placed;
    std::string region;   // the region's first bytes afterwards
  };
  const Case cases[] = {
      {std::string("a\0b\0\0", 5), true, std::string("a\0b\0\0", 5)},
      {std::string(1, '\0'), true, "\x01"},
      // Written as it stands, a message that opens with an empty parameter would read as an empty region.
      {std::string("\0a\0\0", 4), true, "\x01"},
      {std::string(4998, 'x') + std::string(2, '\0'), true, std::string(4998, 'x') + std::string(2, '\0')},
      {std::string(4999, 'x') + std::string(2, '\0'), false, std::string(1, '\0')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message.size());
    other.Bytes()[0] = 0;
    EXPECT_EQ(c.placed, Main_PassToInstance(c.message));
    EXPECT_EQ(c.region, other.Message(c.region.size()));
  }
  EXPECT_THAT(Warnings(), HasSubstr(kTooLong));
  EXPECT_THAT(Warnings(), Not(HasSubstr(kFull)));
  // A waiting message is never overwritten.
  other.Bytes()[0] = 'q';
  EXPECT_FALSE(Main_PassToInstance(std::string("z\0\0", 3)));
  EXPECT_EQ('q', other.Bytes()[0]);
  EXPECT_THAT(Warnings(), HasSubstr(kFull));
}

TEST_F(InstanceTest, TheReaderCutsAtTheFirstPairOfZerosWithinTheRegion) {
  Main_SetUpInstanceMessaging();
  ASSERT_NE(0, Main_InstancePollTimer());
  QSharedMemory attached;
  attached.setKey(QString::fromStdString(Main_InstanceKey(directory_)));
  ASSERT_TRUE(attached.attach());
  uint8_t* bytes = static_cast<uint8_t*>(attached.data());

  struct Case {
    std::string region;
    std::string delivered;
  };
  const Case cases[] = {
      {std::string("a\0b\0\0zz\0\0", 10), std::string("a\0b\0", 4)},
      {std::string("a\0\0b\0\0", 6), std::string("a\0", 2)},
      {std::string("\x01junk\0\0", 7), ""},
      {std::string(kInstance_MessageSize, 'x'), std::string(kInstance_MessageSize, 'x')},
      {std::string(kInstance_MessageSize - 1, 'x') + std::string(1, '\0'),
       std::string(kInstance_MessageSize - 1, 'x') + std::string(1, '\0')},
  };
  for (const Case& c : cases) {
    std::memcpy(bytes, c.region.data(), c.region.size());
    ASSERT_TRUE(Main_PollInstance());
    EXPECT_EQ(0, bytes[0]);
    ASSERT_FALSE(NewMessages().empty());
    EXPECT_EQ(c.delivered, NewMessages().back());
  }
  EXPECT_FALSE(Main_PollInstance());
  EXPECT_EQ(std::size(cases), NewMessages().size());
}

// Two real processes: this one holds the region, zuv starts against it.
class SecondStartTest : public InstanceTest {
 protected:
  ZuvRun Start(const std::vector<std::string>& words) const { return home_.Run(directory_, words); }
  ZuvHome home_;
};

TEST_F(SecondStartTest, JoinHandsItsParametersToTheRunningInstance) {
  Main_SetUpInstanceMessaging();
  ASSERT_NE(0, Main_InstancePollTimer());

  ZuvRun joined = Start({"-join", "-current", "0", "a", "b"});
  EXPECT_EQ(0, joined.status);
  EXPECT_EQ("", joined.err);
  // The poll timer picks the message up.
  QElapsedTimer waited;
  waited.start();
  while (NewMessages().empty() && waited.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  EXPECT_EQ(std::vector<std::string>{std::string("a\0b\0", 4)}, NewMessages());

  // Two starts within one poll interval (no events are processed in
  // between): the second finds the region full and starts normally.
  ASSERT_TRUE(ZuvTest_WriteTier(kZuvTest_SmallApplication, directory_ + "/DEFAULT.tier"));
  EXPECT_EQ("", Start({"-join", "-current"}).err);
  ZuvRun refused = Start({"-join", "-current", "0", "c"});
  EXPECT_EQ(0, refused.status);
  EXPECT_EQ("Closing ...\n", refused.err);
  EXPECT_THAT(Warnings(), HasSubstr(kFull));
  ASSERT_TRUE(Main_PollInstance());
  EXPECT_EQ("", NewMessages().back());   // the bare activation
}

TEST_F(SecondStartTest, JoinWithoutARunningInstanceStartsOneThatTakesMessages) {
  ASSERT_TRUE(ZuvTest_WriteTier(kZuvTest_SmallApplication, directory_ + "/DEFAULT.tier"));
  ZuvRun alone = Start({"-join", "-current", "0", "x"});
  EXPECT_EQ(0, alone.status);
  EXPECT_EQ("Closing ...\n", alone.err);
  // It created the region and left it on its way out: this process can create it again.
  Main_SetUpInstanceMessaging();
  EXPECT_FALSE(Main_IsSecondInstance());
}

TEST_F(SecondStartTest, ARegionOfADeadOwnerIsTakenOverNotTrusted) {
  ASSERT_TRUE(ZuvTest_WriteTier(kZuvTest_SmallApplication, directory_ + "/DEFAULT.tier"));
  struct Case {
    int64_t owner;
    bool passed;
  };
  const Case cases[] = {{0x7FFFFFF0, false}, {0, false}, {getpid(), true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.owner);
    ForeignRegion left(directory_, c.owner);
    ASSERT_TRUE(left.Created());
    ZuvRun run = Start({"-join", "-current", "0", "x"});
    EXPECT_EQ(0, run.status);
    EXPECT_EQ(c.passed ? "" : "Closing ...\n", run.err);
    EXPECT_EQ(c.passed ? 'x' : 0, left.Bytes()[0]);
    // A taker writes its own process id over the dead one.
    if (!c.passed) {
      EXPECT_NE(c.owner, left.Owner());
    }
  }
}

}  // namespace
