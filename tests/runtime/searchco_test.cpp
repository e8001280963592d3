// The search column loaded from bytecode: a free bag, a key column and searches on a sorter and on the bag itself.
#include <gtest/gtest.h>

#include <string>

#include "main/bytecode.h"
#include "objects/loaded.h"
#include "objects/loader.h"
#include "objects/searchco.h"
#include "runtime/bags.h"
#include "runtime/columns.h"
#include "runtime/searchco_e.h"
#include "runtime/sorter.h"
#include "support/loading.h"

namespace {

// "Tags": naturals in the global group; "Amount": a Number per item (the key); "Wanted": the Number
// searched for; "From": the natural searched for in the bag's own order.
constexpr const char* kApplication = R"(
  g: node 16
  c: node 18
  n: node 19
  t: node 142 ref g ref c str "Tags"
  i: node 64 ref c ref n
  a: node 78 ref i str "Amount"
  j: node 64 ref g ref n
  w: node 78 ref j str "Wanted"
  s: node 90 ref g ref g
  node 96 ref t ref a ref w ref s
  self: node 81 ref c
  k: node 64 ref g ref c
  f: node 78 ref k str "From"
  node 96 ref t ref self ref f ref s
  node 97 ref t ref self ref f ref s
)";

class SearchTest : public BagTest {
 protected:
  void TearDown() override {
    Sorter_Registry::DestroyAll();
    BagTest::TearDown();
  }
  static void Recalculate() {
    for (int guard = 0; guard < 100000 && Depend_Recalculate(); ++guard) {
    }
  }
};

TEST_F(SearchTest, SearchColumnsLoadedFromBytecodeAnswerAfterInserts) {
  ByteCode code;
  ASSERT_TRUE(ZuvTest_ReadTier(kApplication, dir_.File("app.tier"), code));
  ZuvTest_LoadNodes(code);
  ASSERT_FALSE(code.Failed());
  Bag* bag = Loader_Object(3)->AsBag();
  Column* amount = Loader_Object(5)->AsColumn();
  Column* wanted = Loader_Object(7)->AsColumn();
  auto* byAmount = dynamic_cast<SearchColumn*>(Loader_Object(9));
  Column* from = Loader_Object(12)->AsColumn();
  auto* after = dynamic_cast<SearchColumn*>(Loader_Object(13));
  auto* afterSorted = dynamic_cast<SearchColumn*>(Loader_Object(14));
  Loader_End();
  ASSERT_TRUE(bag && byAmount && after && afterSorted);
  EXPECT_TRUE(byAmount->Order());
  EXPECT_FALSE(afterSorted->Order());
  EXPECT_EQ("9-SORTERTYPE", byAmount->SortType()->GetName());
  {
    BagRunTime* items = BagRunTime_Of(bag, {});
    HolderRunTime_Base* naturals = items->GetElementHolder();
    HolderRunTime_Base* numbers = ColumnRunTime_HolderRunTime(amount->ValueHolder());
    Recno_Ref global = items->GetGroupHolder()->GetGlobal();
    auto set = [&](Column* column, const Recno_Ref& record, Recno_Ref value) {
      int32_t state = -1;
      Change change = Change::MakeReplace(Change::REPLACE, value);
      ColumnRunTime_Of(column, {})->Changed(record, state, change);
    };
    auto num = [&](int32_t n) { return numbers->MakeNumber(Number::FromInteger(n)); };
    auto ask = [&](Column* column) -> std::string {
      int32_t state = 0;
      Recno_Ref value = ColumnRunTime_Of(column, {})->GetValueState(global, nullptr, state);
      return value ? std::to_string(value->ConstantValue()) : "null";
    };
    EXPECT_EQ("null", ask(byAmount));   // an empty bag
    // Item n's amount is (n * 37) mod 101: a shuffle of the items.
    for (uint32_t item = 1; item <= 600; ++item) {
      items->Insert(naturals->MakeNatural(item), global);
      set(amount, naturals->MakeNatural(item), num(static_cast<int32_t>(item * 37 % 101)));
    }
    Recalculate();
    set(wanted, global, num(50));
    EXPECT_EQ("15", ask(byAmount));     // amount 50: items 15, 116, ...; the smallest first
    set(from, global, naturals->MakeNatural(300));
    EXPECT_EQ("301", ask(after));       // the item after 300 in the bag's own order
    EXPECT_EQ("299", ask(afterSorted)); // order clear: a descending sorter, whose first pair at or after (300, 0) is 299
    set(amount, naturals->MakeNatural(15), num(7));   // 15 leaves the key 50
    Recalculate();
    EXPECT_EQ("116", ask(byAmount));
    set(wanted, global, num(101));                     // beyond every key
    EXPECT_EQ("null", ask(byAmount));
    items->Insert(naturals->MakeNatural(1000), global);
    set(amount, naturals->MakeNatural(1000), num(500));
    Recalculate();
    EXPECT_EQ("1000", ask(byAmount));                  // an insertion reaches the sorter
  }
  Preparable_PrepareAll();   // the run times made after the load are registered for preparation
  DeleteLoadedRunTimes();
  ZuvTest_DeleteLoaded();
}

}  // namespace
