// Union and intersect bags over free bags: their walks, and how a change of an operand reaches the result.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "objects/bytecode.h"
#include "objects/intersba.h"
#include "objects/loaded.h"
#include "objects/loader.h"
#include "runtime/bags.h"
#include "runtime/columns.h"
#include "runtime/mergeba_e.h"
#include "support/loading.h"

namespace {

// "Outer": naturals in the global group; "Inner", "Left", "Right" and "Pairs": bags grouped by naturals.
constexpr const char* kApplication = R"(
  g: node 16
  c: node 18
  o: node 142 ref g ref c str "Outer"
  i: node 142 ref c ref c str "Inner"
  node 147 ref o ref i
  node 142 ref c ref c str "Left"
  node 142 ref c ref c str "Right"
  p: node 23 ref c ref c
  node 142 ref c ref p str "Pairs"
)";

class MergeBagTest : public BagTest {
 protected:
  void SetUp() override {
    BagTest::SetUp();
    ASSERT_TRUE(ZuvTest_ReadTier(kApplication, dir_.File("app.tier"), code_));
    ZuvTest_LoadNodes(code_);
    ASSERT_FALSE(code_.Failed());
    for (uint32_t node = 0; node < 9; ++node) objects_.push_back(Loader_Object(node));
    Loader_End();
  }
  void TearDown() override {
    DeleteLoadedRunTimes();
    ZuvTest_DeleteLoaded();
    BagTest::TearDown();
  }
  BagRunTime* RunOf(uint32_t node) { return BagRunTime_Of(objects_[node]->AsBag(), {}); }
  Recno_Ref N(uint32_t n) { return RunOf(2)->GetElementHolder()->MakeNatural(n); }
  // The group's items through the bag's cursor, as text.
  static std::string Items(BagRunTime* bag, const Recno_Ref& group) {
    std::string text;
    BagRunTime_Triple triple = bag->NewCursor(group, nullptr);
    for (Recno_Ref item = triple.item; item;) {
      if (!text.empty()) text += " ";
      HolderRunTime_Base* holder = bag->GetElementHolder();
      if (holder->GetKind() == 7)
        text += "(" + std::to_string(holder->GetFirst(item)->ConstantValue()) + "," +
                std::to_string(holder->GetSecond(item)->ConstantValue()) + ")";
      else
        text += std::to_string(item->ConstantValue());
      int32_t state = 1;
      item = triple.cursor->Next(nullptr, state);
    }
    return text;
  }

  ByteCode code_;
  std::vector<Object*> objects_;
};

TEST_F(MergeBagTest, AUnionHoldsEveryInnerItemOnceWhileAnyOuterItemLeadsToIt) {
  BagRunTime* outer = RunOf(2);
  BagRunTime* inner = RunOf(3);
  BagRunTime* all = RunOf(4);
  Recno_Ref global = outer->GetGroupHolder()->GetGlobal();
  const uint32_t x = 10, y = 20;
  EXPECT_EQ("", Items(all, global));   // an empty outer bag
  outer->Insert(N(x), global);
  outer->Insert(N(y), global);
  outer->Insert(N(30), global);        // a group of B without items contributes nothing
  for (uint32_t item : {1u, 3u}) inner->Insert(N(item), N(x));
  for (uint32_t item : {2u, 3u}) inner->Insert(N(item), N(y));
  Recalculate();
  EXPECT_EQ("1 2 3", Items(all, global));
  inner->Remove(N(3), N(x));
  Recalculate();
  EXPECT_EQ("1 2 3", Items(all, global));
  inner->Remove(N(3), N(y));
  Recalculate();
  EXPECT_EQ("1 2", Items(all, global));
  inner->Insert(N(7), N(30));
  Recalculate();
  EXPECT_EQ("1 2 7", Items(all, global));
  // A large outer bag is held in several partitions; one inner change re-walks one of them.
  for (uint32_t a = 100; a < 1100; ++a) {
    outer->Insert(N(a), global);
    inner->Insert(N(a * 2), N(a));
  }
  Recalculate();
  std::string many = Items(all, global);
  EXPECT_EQ("1 2 7 200 202", many.substr(0, 13));
  auto& union_ = static_cast<BagRunTime_Adaptor<UnionBag_RunTime<-1> >*>(all)->Implementation();
  uint64_t steps = union_.Steps();
  inner->Insert(N(7), N(1000));   // the first recalculation cuts the walk into small partitions
  Recalculate();
  EXPECT_GT(union_.PartCount(), 2u);
  steps = union_.Steps();
  inner->Insert(N(5), N(600));
  Recalculate();
  EXPECT_EQ("1 2 5 7 200", Items(all, global).substr(0, 11));
  EXPECT_LT(union_.Steps() - steps, 1000u);
}

TEST_F(MergeBagTest, AnIntersectionKeepsTheSecondBagsItemsWhoseKeyTheFirstHolds) {
  Bag* left = objects_[5]->AsBag();
  Bag* right = objects_[6]->AsBag();
  Bag* pairs = objects_[8]->AsBag();
  IntersectBag same("Same", left, right, true);
  IntersectBag keyed("Keyed", left, pairs, false);
  BagRunTime* a = BagRunTime_Of(left, {});
  BagRunTime* b = BagRunTime_Of(right, {});
  BagRunTime* p = BagRunTime_Of(pairs, {});
  BagRunTime* both = BagRunTime_Of(&same, {});
  BagRunTime* matched = BagRunTime_Of(&keyed, {});
  Recno_Ref g = N(1);
  EXPECT_EQ("", Items(both, g));
  for (uint32_t item : {1u, 3u, 5u}) a->Insert(N(item), g);
  EXPECT_EQ("", Items(both, g));   // an empty B
  for (uint32_t item : {2u, 3u, 5u, 7u}) b->Insert(N(item), g);
  Recalculate();
  EXPECT_EQ("3 5", Items(both, g));
  b->Remove(N(5), g);
  b->Insert(N(1), g);
  Recalculate();
  EXPECT_EQ("1 3", Items(both, g));
  // The pair form: every pair whose first component A holds, in B's order.
  HolderRunTime_Base* pairHolder = p->GetElementHolder();
  const uint32_t x = 1, yy = 2, z = 5;
  for (auto [first, second] : std::vector<std::pair<uint32_t, uint32_t> >{{x, 1}, {x, 2}, {yy, 1}, {z, 5}})
    p->Insert(pairHolder->MakePair(N(first), N(second)), g);
  Recalculate();
  EXPECT_EQ("(1,1) (1,2) (5,5)", Items(matched, g));
  EXPECT_EQ(1, both->GetLevel());
  DeleteRunTimes(&same);
  DeleteRunTimes(&keyed);
}

}  // namespace
