// Guid interning: identifiers in order of first sight, kept across runs.
#include "persist/guid.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>

#include "persist/store.h"
#include "platform/setup.h"
#include "support/tempdir.h"
#include "type/strings_.h"
#include "persist/fastmem_new.h"

namespace {

Guid Make(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3) { return Guid{{w0, w1, w2, w3}}; }

uint8_t ownByte = 0x42;
void FixedGenerator(uint8_t bytes[16]) { std::memset(bytes, ownByte, 16); }

// A run of the identifier module over its own data file.
void StartRun() {
  FastMemory_ClearChunkSize();   // other tests of the binary use other sizes
  Run_SetDataFileStamp(77);
  Persist_Start();
  Guid_CreateTable();
  Guid_Open();
}

void StopRun() {
  Guid_Close();
  Guid_DeleteTable();
  Store_UnlockDataFile();
  Store_FlushAll();
  Persist_Stop();
}

class GuidTest : public DataDirTest {
 protected:
  void SetUp() override {
    Guid_SetGenerator(&FixedGenerator);
    StartRun();
  }
  void TearDown() override {
    StopRun();
    Guid_SetGenerator(nullptr);
  }
};

TEST_F(GuidTest, OpenInternsTheOwnGuidAndTheBounds) {
  // Own (0x42...), all-0x01, largest; then the smallest non-null.
  EXPECT_EQ(1u, Guid_Own());
  EXPECT_EQ(3u, Guid_InternMaximum());
  EXPECT_EQ(4u, Guid_InternMinimum());
  uint8_t ones[16];
  std::memset(ones, 0x01, 16);
  Guid allOnes;
  std::memcpy(allOnes.w, ones, 16);
  EXPECT_EQ(2u, Guid_Intern(allOnes));
  // Only the identifiers handed out name a Guid.
  for (uint32_t id : {1u, 4u}) EXPECT_TRUE(Guid_IsInterned(id)) << id;
  for (uint32_t id : {0u, 5u, 0xFFFFFFFFu}) EXPECT_FALSE(Guid_IsInterned(id)) << id;
}

TEST_F(GuidTest, IdentifiersInOrderOfFirstSightComparisonsByGuidOrder) {
  uint32_t low = Guid_Intern(Make(0, 0, 0, 2));
  uint32_t high = Guid_Intern(Make(0, 0, 5, 0));
  uint32_t lower = Guid_Intern(Make(0, 0, 0, 1));  // the smallest, interned at open
  EXPECT_EQ(5u, low);
  EXPECT_EQ(6u, high);
  EXPECT_EQ(4u, lower);
  EXPECT_EQ(low, Guid_Intern(Make(0, 0, 0, 2)));
  // `low` sorts before every Guid but the smallest and still got the next
  // number; the order is the Guids', not the identifiers'.
  EXPECT_EQ(-1, Guid_CompareByOrder(0, low));
  EXPECT_EQ(1, Guid_CompareByOrder(low, 0));
  EXPECT_EQ(-1, Guid_CompareByOrder(lower, low));
  EXPECT_EQ(1, Guid_CompareByOrder(high, low));
  EXPECT_EQ(-1, Guid_CompareByOrder(high, Guid_InternMaximum()));
  EXPECT_EQ(0, Guid_Compare(Guid_Get(high), Make(0, 0, 5, 0)));
  EXPECT_EQ(1, Guid_CompareIds(high, low));
}

TEST_F(GuidTest, StreamsAndStrings) {
  AutoUnlocker frame;
  uint32_t id = Guid_Intern(Make(1, 2, 3, 4));
  String bytes = Guid_ToString(id);
  ASSERT_EQ(16u, bytes.length);
  EXPECT_EQ(id, Guid_FromString(bytes));
  EXPECT_DEATH(Guid_FromString(String::FromBytes(bytes.data, 15)), "Error #7gu37");
  EXPECT_DEATH(Guid_Get(0), "Error #7gu392");
  EXPECT_DEATH(Guid_Intern(Guid{}), "Error #7gu336");
  EXPECT_DEATH(Guid_Open(), "Error #7gu306");
  EXPECT_DEATH(Guid_DeleteTable(), "Error #7gu303");
}

TEST(GuidRestart, IdentifiersSurviveAndEachRunHasItsOwnGuid) {
  TempDataDir dir;
  Guid_SetGenerator(&FixedGenerator);
  EXPECT_EXIT(
      {
        ownByte = 0x42;
        StartRun();
        bool ok = Guid_Own() == 1 && Guid_Intern(Make(9, 9, 9, 9)) == 5;
        StopRun();
        _exit(ok ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
  EXPECT_EXIT(
      {
        ownByte = 0x43;  // the second run's own Guid
        StartRun();
        bool ok = Guid_Intern(Make(9, 9, 9, 9)) == 5 && Guid_Own() == 6 && Guid_Intern(Make(0x42424242, 0x42424242, 0x42424242, 0x42424242)) == 1;
        StopRun();
        _exit(ok ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
