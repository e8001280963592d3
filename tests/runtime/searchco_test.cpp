// The columns that search and test a bag, loaded from bytecode over a free bag: search (on a sorter and on the
// bag itself), contains, is-empty, is-bag-empty and unique.
#include <gtest/gtest.h>

#include <string>

#include "objects/bytecode.h"
#include "objects/loaded.h"
#include "objects/bagcolum.h"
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

using SearchTest = SorterBagTest;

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

// "Tags": naturals in the global group; "From": a natural of the global record.
constexpr const char* kTests = R"(
  g: node 16
  b: node 17
  c: node 18
  t: node 142 ref g ref c str "Tags"
  k: node 64 ref g ref c
  f: node 78 ref k str "From"
  self: node 81 ref c
  single: node 90 ref c ref g
  node 100 ref b ref t ref f
  node 108 ref b ref t ref self ref single
  node 93 ref b ref f
  node 94 ref b ref t
  node 103 ref t
)";

TEST_F(SearchTest, BagTestsLoadedFromBytecodeFollowTheBag) {
  ByteCode code;
  ASSERT_TRUE(ZuvTest_ReadTier(kTests, dir_.File("app.tier"), code));
  ZuvTest_LoadNodes(code);
  ASSERT_FALSE(code.Failed());
  Bag* bag = Loader_Object(3)->AsBag();
  Column* from = Loader_Object(5)->AsColumn();
  auto* contains = dynamic_cast<ContainsColumn*>(Loader_Object(8));
  auto* holds = dynamic_cast<ContainsColumn*>(Loader_Object(9));
  auto* isEmpty = dynamic_cast<IsEmptyColumn*>(Loader_Object(10));
  auto* bagEmpty = dynamic_cast<IsBagEmptyColumn*>(Loader_Object(11));
  auto* unique = dynamic_cast<UniqueColumn*>(Loader_Object(12));
  Loader_End();
  ASSERT_TRUE(bag && contains && holds && isEmpty && bagEmpty && unique);
  EXPECT_EQ(nullptr, contains->Key());
  EXPECT_NE(nullptr, holds->Key());
  EXPECT_TRUE(contains->NeverNull() && isEmpty->NeverNull() && bagEmpty->NeverNull());
  EXPECT_FALSE(unique->NeverNull());
  {
    BagRunTime* items = BagRunTime_Of(bag, {});
    HolderRunTime_Base* naturals = items->GetElementHolder();
    Recno_Ref global = items->GetGroupHolder()->GetGlobal();
    auto setFrom = [&](uint32_t n) {
      int32_t state = -1;
      Change change = Change::MakeReplace(Change::REPLACE, naturals->MakeNatural(n));
      ColumnRunTime_Of(from, {})->Changed(global, state, change);
    };
    auto ask = [&](Column* column, const Recno_Ref& record) -> std::string {
      int32_t state = 0;
      Recno_Ref value = ColumnRunTime_Of(column, {})->GetValueState(record, nullptr, state);
      if (!value) return "null";
      if (column->ValueHolder()->IsConstant()) return std::to_string(value->ConstantValue());
      return value->BoolValue() ? "true" : "false";
    };
    // The empty bag, From null.
    EXPECT_EQ("false", ask(contains, global));   // a null value: false, not null
    EXPECT_EQ("true", ask(isEmpty, global));
    EXPECT_EQ("true", ask(bagEmpty, global));
    EXPECT_EQ("null", ask(unique, global));
    items->Insert(naturals->MakeNatural(5), global);
    Recalculate();
    EXPECT_EQ("false", ask(bagEmpty, global));
    EXPECT_EQ("5", ask(unique, global));         // the only item
    setFrom(4);
    EXPECT_EQ("false", ask(isEmpty, global));
    EXPECT_EQ("false", ask(contains, global));   // the first item at or after 4 is 5
    setFrom(5);
    EXPECT_EQ("true", ask(contains, global));
    EXPECT_EQ("true", ask(holds, naturals->MakeNatural(5)));    // the group from the key column
    EXPECT_EQ("false", ask(holds, naturals->MakeNatural(6)));
    for (uint32_t item = 6; item <= 1000; ++item) items->Insert(naturals->MakeNatural(item), global);
    Recalculate();
    EXPECT_EQ("null", ask(unique, global));      // two or more
    EXPECT_EQ("true", ask(holds, naturals->MakeNatural(600)));
    items->Remove(naturals->MakeNatural(5), global);
    Recalculate();
    EXPECT_EQ("false", ask(contains, global));
  }
  Preparable_PrepareAll();
  DeleteLoadedRunTimes();
  ZuvTest_DeleteLoaded();
}

// A bag whose group n holds the naturals 1 to n - 1, counting every item it hands out.
class CountingBag : public HeldBag {
 public:
  CountingBag(Holder* naturals) : HeldBag("Counting", naturals, naturals) {}
  BagRunTime* NewRunTime(const Object_Context& key) override;
  uint32_t fetched = 0;
};

class CountingCursor final : public BagRunTime_RecnoCursor {
 public:
  CountingCursor(CountingBag& bag, HolderRunTime_Base* naturals, uint32_t size)
      : bag_(bag), naturals_(naturals), size_(size) {}
  void Feed(BagRunTime_ParcelCallback&) override {}
  Recno_Ref Next(const Recno_Ref&, int32_t& state) override {
    state = 1;
    if (at_ >= size_) return nullptr;
    ++bag_.fetched;
    return naturals_->MakeNatural(++at_);
  }

 private:
  CountingBag& bag_;
  HolderRunTime_Base* naturals_;
  uint32_t size_;
  uint32_t at_ = 1;
};

class CountingRunTime : public BagRunTime {
 public:
  CountingRunTime(CountingBag& bag, const Object_Context& key)
      : BagRunTime("Counting", bag, key), bag_(bag), naturals_(ColumnRunTime_HolderRunTime(bag.ElementHolder())) {}
  BagRunTime_Triple NewCursor(const Recno_Ref& group, const Recno_Ref&) override {
    BagRunTime_Triple triple;
    uint32_t size = group->ConstantValue() - 1;   // group n holds n - 1 items
    if (size == 0) return triple;
    ++bag_.fetched;
    triple.item = naturals_->MakeNatural(1);
    triple.cursor = std::make_unique<CountingCursor>(bag_, naturals_, size);
    return triple;
  }
  int32_t GetLevel() override { return 1; }
  uint32_t SetFlags(uint32_t mask) override { return mask; }
  HolderRunTime_Base* GetElementHolder() override { return naturals_; }
  HolderRunTime_Base* GetGroupHolder() override { return naturals_; }

 private:
  CountingBag& bag_;
  HolderRunTime_Base* naturals_;
};

BagRunTime* CountingBag::NewRunTime(const Object_Context& key) { return new CountingRunTime(*this, key); }

TEST_F(SearchTest, UniqueFetchesAtMostTwoItems) {
  CountingBag bag(&naturals_);
  UniqueColumn unique(&bag, "Only");
  struct Case {
    uint32_t size;
    const char* answer;
    uint32_t fetched;
  } cases[] = {{0, "null", 0}, {1, "1", 1}, {2, "null", 2}, {1000, "null", 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    bag.fetched = 0;
    int32_t state = 0;
    Recno_Ref value = ColumnRunTime_Of(&unique, {})->GetValueState(Nat(c.size + 1), nullptr, state);
    EXPECT_EQ(c.answer, value ? std::to_string(value->ConstantValue()) : std::string("null"));
    EXPECT_EQ(c.fetched, bag.fetched);
  }
  Preparable_PrepareAll();
  DeleteRunTimes(&unique);
  DeleteRunTimes(&bag);
}

}  // namespace
