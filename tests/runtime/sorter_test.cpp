// Sorters over a free bag: sharing, order and null keys, partitions and their recalculation, commit.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "objects/holder.h"
#include "runtime/bags.h"
#include "runtime/sorter.h"
#include "runtime/valuert.h"

namespace {

// Item n's key is the natural keys[n] (default n; from 900000 on: null), under a primary id per item.
class KeyColumn : public TestColumn {
 public:
  KeyColumn(Holder* domain, Holder* value) : TestColumn("key", domain, value) {}
  ColumnRunTime* NewRunTime(const Object_Context& key) override;
  void Set(uint32_t item, int64_t key) {
    keys[item] = key;
    if (ids.count(item)) Depend_PrimaryChanged(ids[item]);
  }
  std::map<uint32_t, int64_t> keys;   // -1: null
  std::map<uint32_t, uint32_t> ids;
};

class KeyRunTime : public TestValueRunTime {
 public:
  KeyRunTime(KeyColumn& column, const Object_Context& key) : TestValueRunTime(column, key), column_(column) {}
  Recno_Ref GetValue(const Recno_Ref& record, ArgumentFrame*) override {
    uint32_t item = record->ConstantValue();
    uint32_t& id = column_.ids[item];
    if (!id) id = Depend_NewPrimary(true);
    Depend_Read(id);
    auto found = column_.keys.find(item);
    int64_t key = found != column_.keys.end() ? found->second : item >= 900000 ? -1 : int64_t{item};
    return key < 0 ? nullptr : valueHolder_->MakeNatural(static_cast<uint32_t>(key));
  }

 private:
  KeyColumn& column_;
};

ColumnRunTime* KeyColumn::NewRunTime(const Object_Context& key) { return new KeyRunTime(*this, key); }

class SorterTest : public SorterBagTest {
 protected:
  void SetUp() override {
    SorterBagTest::SetUp();
    Track({&key_, &pairs_});
  }
  Sorter<-1>* Get(bool ascending = true) { return Sorter_Registry::Obtain(&pairs_, &tags_, &key_, ascending); }
  // The group's pairs as "key:item", from the first pair at or after the key (none: all).
  std::string Read(Sorter<-1>* sorter, uint32_t group, int64_t from = -1, int32_t* state = nullptr) {
    Categorizer_Path path;
    int32_t level = 0;
    Recno_Ref start = from >= 0 ? sorter->StartOf(Nat(static_cast<uint32_t>(from))) : Recno_Ref();
    std::string text;
    HolderRunTime_Base* pairs = sorter->Pairs();
    for (Recno_Ref pair = sorter->NewCursor(Nat(group), start, path, level); pair; pair = sorter->StepCursor(path)) {
      if (!text.empty()) text += " ";
      text += std::to_string(pairs->GetFirst(pair)->ConstantValue()) + ":" +
              std::to_string(pairs->GetSecond(pair)->ConstantValue());
    }
    sorter->ReleasePath(path);
    if (state) *state = level;
    return text;
  }

  KeyColumn key_{&naturals_, &naturals_};
  BuildHolder pairs_{"#product(#natural,#natural)", &naturals_, &naturals_};
};

TEST_F(SorterTest, ObtainSharesOneSorterPerBagColumnAndFlagUntilTheStopHook) {
  Sorter<-1>* up = Get(true);
  EXPECT_EQ(up, Get(true));
  Sorter<-1>* down = Get(false);
  EXPECT_NE(up, down);
  EXPECT_EQ(2u, Sorter_Registry::Count());
  up->Describe("text");
  EXPECT_NE(std::string::npos, Warnings().find("Sorter unknown unknown: text"));
  Sorter_Registry::DestroyAll();
  EXPECT_EQ(0u, Sorter_Registry::Count());
  Get(true);
  EXPECT_EQ(1u, Sorter_Registry::Count());
}

TEST_F(SorterTest, PairsComeInKeyOrderThenItemOrderWithoutNullKeys) {
  key_.keys = {{1, 30}, {2, 10}, {3, 10}, {5, 20}};
  for (uint32_t item : {1u, 2u, 3u, 5u, 900004u}) Insert(item, 7);
  Depend_Flush();
  EXPECT_EQ("10:2 10:3 20:5 30:1", Read(Get(true), 7));
  EXPECT_EQ("30:1 20:5 10:3 10:2", Read(Get(false), 7));
  EXPECT_EQ("20:5 30:1", Read(Get(true), 7, 11));   // seek the first pair with a key at or after 11
  EXPECT_EQ("", Read(Get(true), 8));                // an empty group
}

TEST_F(SorterTest, AChangeReWalksOnePartitionAndMovesThePairInTheOrder) {
  const uint32_t n = 2000;
  for (uint32_t item = 1; item <= n; ++item) key_.keys[item] = 2 * item;
  for (uint32_t item = 1; item <= n; ++item) Insert(item, 7);
  Depend_Flush();
  Sorter<-1>* sorter = Get();
  EXPECT_EQ("2:1 4:2", Read(sorter, 7).substr(0, 7));
  // The first walk is one partition; the first recalculation cuts it by cost.
  EXPECT_EQ(1u, sorter->PartCount());
  uint64_t steps = sorter->Steps();

  key_.Set(1000, 1);   // item 1000 moves to the front
  Recalculate();
  EXPECT_GT(sorter->PartCount(), 2u);
  steps = sorter->Steps();
  EXPECT_EQ("1:1000 2:1 4:2", Read(sorter, 7).substr(0, 14));
  EXPECT_EQ("1998:999 2002:1001", Read(sorter, 7, 1997).substr(0, 18));

  key_.keys[n + 1] = 2 * (n + 1);
  Insert(n + 1, 7);    // at the end: key 4002
  Remove(5, 7);
  Recalculate();
  std::string all = Read(sorter, 7);
  EXPECT_EQ(std::string::npos, all.find(" 10:5 "));
  EXPECT_NE(std::string::npos, all.find(" 8:4 12:6 "));
  EXPECT_EQ("4000:2000 4002:2001", all.substr(all.size() - 19));
  // Two changes re-walk two of the small partitions, not the group.
  EXPECT_LT(sorter->Steps() - steps, n / 2);
}

TEST_F(SorterTest, ADescendingSorterKeepsItsOrderThroughARecalculationCutIntoPieces) {
  const uint32_t n = 2000;
  for (uint32_t item = 1; item <= n; ++item) key_.keys[item] = 2 * item;
  for (uint32_t item = 1; item <= n; ++item) Insert(item, 7);
  Depend_Flush();
  Sorter<-1>* sorter = Get(false);
  EXPECT_EQ("4000:2000 3998:1999", Read(sorter, 7).substr(0, 19));
  key_.Set(1000, 5000);   // item 1000 moves to the front
  Recalculate();
  EXPECT_GT(sorter->PartCount(), 2u);
  std::string expected = "5000:1000";
  for (uint32_t item = n; item >= 1; --item)
    if (item != 1000) expected += " " + std::to_string(2 * item) + ":" + std::to_string(item);
  EXPECT_EQ(expected, Read(sorter, 7));
}

TEST_F(SorterTest, AReaderCursorRepairsItselfAfterTheResultChanged) {
  // Enough items for the group to be stored: a cheap group is served from the path only.
  for (uint32_t item = 1; item <= 2000; ++item) Insert(item, 7);
  Depend_Flush();
  Sorter<-1>* sorter = Get();
  Categorizer_Path path;
  int32_t state = 0;
  Recno_Ref pair = sorter->NewCursor(Nat(7), nullptr, path, state);
  pair = sorter->StepCursor(path);   // at 2:2
  key_.Set(2, 40);                   // 2 leaves for the end, 3 becomes the next
  key_.Set(3, 0);                    // ... and 3 moves before the path
  Recalculate();
  pair = sorter->StepCursor(path);
  ASSERT_TRUE(pair);
  EXPECT_EQ(4u, sorter->Pairs()->GetSecond(pair)->ConstantValue());
  sorter->ReleasePath(path);
}

TEST_F(SorterTest, ACommitDropsEverythingAndTheNextReadWalksAgain) {
  for (uint32_t item = 1; item <= 300; ++item) Insert(item, 7);
  Depend_Flush();
  Sorter<-1>* sorter = Get();
  std::string before = Read(sorter, 7);
  ASSERT_GT(sorter->PartCount(), 0u);
  Depend_Collect();
  Store_CommitAll();
  Store_EndCommit();
  Depend_SetClosedState(0);
  EXPECT_EQ(0u, sorter->PartCount());
  EXPECT_EQ(nullptr, sorter->FindGroup(Nat(7)));
  EXPECT_EQ(before, Read(sorter, 7));
}

}  // namespace
