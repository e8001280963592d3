// The seek column loaded from bytecode over a free bag: the n-th item by a key, by parts (kinds "i" and "j")
// and by halving (the direct form, whose record carries the position), checked against a sorted copy.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "objects/bytecode.h"
#include "objects/loaded.h"
#include "objects/loader.h"
#include "objects/skcolum.h"
#include "runtime/bags.h"
#include "runtime/columns.h"
#include "runtime/seekco_e.h"
#include "runtime/sorter.h"
#include "support/loading.h"

namespace {

// "Tags": naturals in the global group; "Amount": a Number per item (the key); "At": the position asked for
// at the global record. Objects 9 and 10 seek by parts ("i" ascending, "j" descending); object 14 is the
// direct form over pairs (global, n), object 21 the nested form over pairs (global, (7, n)).
constexpr const char* kApplication = R"(
  g: node 16
  c: node 18
  n: node 19
  t: node 142 ref g ref c str "Tags"
  i: node 64 ref c ref n
  a: node 78 ref i str "Amount"
  k: node 64 ref g ref c
  at: node 78 ref k str "At"
  s: node 90 ref g ref g
  node 105 ref t ref a ref at ref s
  node 106 ref t ref a ref at ref s
  p: node 23 ref g ref c
  pos: node 89 ref p
  ps: node 90 ref p ref g
  node 105 ref t ref a ref pos ref ps
  q: node 23 ref c ref c
  pq: node 23 ref g ref q
  outer: node 89 ref pq
  inner: node 89 ref q
  npos: node 76 ref outer ref inner
  nps: node 90 ref pq ref g
  node 105 ref t ref a ref npos ref nps
)";

using SeekTest = SorterBagTest;

TEST_F(SeekTest, SeekColumnsLoadedFromBytecodeAnswerTheNthItemAfterChanges) {
  ByteCode code;
  ASSERT_TRUE(ZuvTest_ReadTier(kApplication, dir_.File("app.tier"), code));
  ZuvTest_LoadNodes(code);
  ASSERT_FALSE(code.Failed());
  Bag* bag = Loader_Object(3)->AsBag();
  Column* amount = Loader_Object(5)->AsColumn();
  Column* at = Loader_Object(7)->AsColumn();
  auto* ascending = dynamic_cast<SeekColumn*>(Loader_Object(9));
  auto* descending = dynamic_cast<SeekColumn*>(Loader_Object(10));
  auto* direct = dynamic_cast<SeekColumn*>(Loader_Object(14));
  auto* nested = dynamic_cast<SeekColumn*>(Loader_Object(21));
  Loader_End();
  ASSERT_TRUE(bag && ascending && descending && direct && nested);
  EXPECT_TRUE(ascending->Order());
  EXPECT_FALSE(descending->Order());
  {
    BagRunTime* items = BagRunTime_Of(bag, {});
    HolderRunTime_Base* naturals = items->GetElementHolder();
    HolderRunTime_Base* numbers = ColumnRunTime_HolderRunTime(amount->ValueHolder());
    HolderRunTime_Base* pairs = ColumnRunTime_HolderRunTime(direct->Domain());
    Recno_Ref global = items->GetGroupHolder()->GetGlobal();
    auto set = [&](Column* column, const Recno_Ref& record, Recno_Ref value) {
      int32_t state = -1;
      Change change = Change::MakeReplace(Change::REPLACE, value);
      ColumnRunTime_Of(column, {})->Changed(record, state, change);
    };
    auto text = [](const Recno_Ref& value) { return value ? std::to_string(value->ConstantValue()) : "null"; };
    auto byParts = [&](SeekColumn* column, uint32_t position) {
      set(at, global, naturals->MakeNatural(position));
      Recalculate();   // the stored answer follows its position after recalculation
      int32_t state = 0;
      return text(ColumnRunTime_Of(column, {})->GetValueState(global, nullptr, state));
    };
    auto byHalving = [&](uint32_t position) {
      int32_t state = 0;
      Recno_Ref record = pairs->MakePair(global, naturals->MakeNatural(position));
      return text(ColumnRunTime_Of(direct, {})->GetValueState(record, nullptr, state));
    };
    HolderRunTime_Base* nestedPairs = ColumnRunTime_HolderRunTime(nested->Domain());
    HolderRunTime_Base* inner = nestedPairs->GetSecondHolder();
    auto byNesting = [&](uint32_t position) {
      int32_t state = 0;
      Recno_Ref record = nestedPairs->MakePair(
          global, inner->MakePair(naturals->MakeNatural(7), naturals->MakeNatural(position)));
      return text(ColumnRunTime_Of(nested, {})->GetValueState(record, nullptr, state));
    };
    // The reference: items ordered by (amount, item), ascending.
    std::map<uint32_t, int32_t> model;
    auto expected = [&](uint32_t position, bool up) -> std::string {
      std::vector<std::pair<int32_t, uint32_t> > order;
      for (auto [item, key] : model) order.emplace_back(key, item);
      std::sort(order.begin(), order.end());
      if (!up) std::reverse(order.begin(), order.end());
      return position <= order.size() ? std::to_string(order[position - 1].second) : "null";
    };
    auto put = [&](uint32_t item, int32_t key, bool insert) {
      if (insert) items->Insert(naturals->MakeNatural(item), global);
      set(amount, naturals->MakeNatural(item), numbers->MakeNumber(Number::FromInteger(key)));
      model[item] = key;
    };
    auto check = [&](const char* when) {
      for (uint32_t position : {1u, 2u, 3u, 6u, 7u, 8u, 64u, 100u, 255u, 256u, 301u, 599u, 600u, 601u, 1000u}) {
        SCOPED_TRACE(std::string(when) + " n=" + std::to_string(position));
        EXPECT_EQ(expected(position, true), byParts(ascending, position));
        EXPECT_EQ(expected(position, false), byParts(descending, position));
        EXPECT_EQ(expected(position, true), byHalving(position));
        EXPECT_EQ(expected(position, true), byNesting(position));
      }
    };
    auto& kind = static_cast<ColumnRunTime_Adaptor<SecondaryColumn_Stored<-12> >*>(ColumnRunTime_Of(direct, {}))
                     ->Implementation();
    EXPECT_TRUE(kind.Seek().IsDirect());
    EXPECT_TRUE(static_cast<ColumnRunTime_Adaptor<SecondaryColumn_Stored<-12> >*>(ColumnRunTime_Of(nested, {}))
                    ->Implementation()
                    .Seek()
                    .IsNested());
    EXPECT_FALSE(static_cast<ColumnRunTime_Adaptor<SecondaryColumn_Stored<-12> >*>(ColumnRunTime_Of(ascending, {}))
                     ->Implementation()
                     .Seek()
                     .IsDirect());
    EXPECT_EQ("null", byParts(ascending, 1));   // an empty bag
    EXPECT_EQ("null", byHalving(6));
    // Item n's key is (n * 37) mod 101: a shuffle of the items with ties.
    for (uint32_t item = 1; item <= 5; ++item) put(item, static_cast<int32_t>(item * 37 % 101), true);
    Recalculate();
    for (uint32_t position = 1; position <= 6; ++position) EXPECT_EQ(expected(position, true), byParts(ascending, position));
    // A small group is one part from its start to its end: counted at each request, never registered.
    SeekColumn_RunTime<-1>& seekAscending =
        static_cast<ColumnRunTime_Adaptor<SecondaryColumn_Stored<-12> >*>(ColumnRunTime_Of(ascending, {}))
            ->Implementation()
            .Seek();
    EXPECT_EQ(0u, seekAscending.PartCount());
    for (uint32_t item = 6; item <= 600; ++item) put(item, static_cast<int32_t>(item * 37 % 101), true);
    Recalculate();
    check("filled");
    size_t partsFilled = seekAscending.PartCount();
    EXPECT_GT(partsFilled, 10u);
    // Kinds "i" and "j" over the same bag and key have two sorters.
    EXPECT_NE(static_cast<ColumnRunTime_Adaptor<SecondaryColumn_Stored<-12> >*>(ColumnRunTime_Of(ascending, {}))
                  ->Implementation()
                  .Seek()
                  .GetSorter(),
              static_cast<ColumnRunTime_Adaptor<SecondaryColumn_Stored<-12> >*>(ColumnRunTime_Of(descending, {}))
                  ->Implementation()
                  .Seek()
                  .GetSorter());
    // Keys change (items move to the front and the back), and the answers follow after recalculation.
    put(300, -5, false);
    put(17, 1000, false);
    put(5, 50, false);
    for (uint32_t item = 601; item <= 640; ++item) put(item, static_cast<int32_t>(item % 7), true);
    Recalculate();
    check("changed");
    EXPECT_GT(seekAscending.PartCount(), 10u);   // the answers above came through many registered parts
  }
  Preparable_PrepareAll();
  DeleteLoadedRunTimes();
  ZuvTest_DeleteLoaded();
}

}  // namespace
