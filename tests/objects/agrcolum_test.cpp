// The column node rows of the splitting kinds: aggregate (by value holder), count and seek, and the
// sort-type holder of the seek kinds.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "objects/bytecode.h"
#include "objects/agrcolum.h"
#include "objects/bags.h"
#include "objects/holder.h"
#include "objects/loaded.h"
#include "objects/loader.h"
#include "objects/skcolum.h"
#include "support/loading.h"
#include "support/tempdir.h"

namespace {

// Holders 0 to 3, the free bag "Tags" of Numbers (4), a Number and a text column over the items (5, 6).
constexpr const char* kApplication = R"(
  g: node 16
  c: node 18
  n: node 19
  s: node 20
  t: node 142 ref g ref n str "Tags"
  x: node 64 ref n ref n
  y: node 64 ref n ref s
)";

class SplitNodeTest : public ZuvTest_LoadingTest {
 protected:
  void Load(const std::string& nodes) {
    ZuvTest_LoadingTest::Load(std::string(kApplication) + nodes);
    if (HasFatalFailure()) return;
    ASSERT_FALSE(code_.Failed());
  }
  template <class Kind>
  Kind* At(uint32_t index) {
    return dynamic_cast<Kind*>(Loader_Object(index));
  }
};

TEST_F(SplitNodeTest, AggregateAndCountRowsBuildTheirColumns) {
  Load(R"(
    node 95 ref t ref x str "Product"
    node 95 ref t ref y str "Product"
    node 101 ref t ref c
  )");
  auto* numbers = At<AgregateColumn<Number>>(7);
  ASSERT_NE(nullptr, numbers);
  EXPECT_TRUE(numbers->IsProduct());
  EXPECT_EQ("Product", numbers->Operation());
  EXPECT_EQ(Loader_Object(2), numbers->ValueHolder());
  EXPECT_EQ(Loader_Object(0), numbers->Domain());   // the bag's group holder
  auto* naturals = At<AgregateColumn<unsigned int>>(8);   // a text column: aggregated as naturals
  ASSERT_NE(nullptr, naturals);
  EXPECT_FALSE(naturals->IsProduct());
  auto* count = At<CountColumn>(9);
  ASSERT_NE(nullptr, count);
  EXPECT_EQ(Loader_Object(1), count->ValueHolder());
  EXPECT_EQ(Loader_Object(0), count->Domain());
  EXPECT_EQ("9", count->GetName());
  EXPECT_FALSE(count->IsStatic());   // a free bag changes
}

TEST_F(SplitNodeTest, ASeekNodeAt57RegistersItsSortTypeHolderWithTheRun) {
  std::string padding;
  for (int i = 7; i < 57; ++i) padding += "node 18\n";
  Load(padding + "node 105 ref t ref x ref x ref x\nnode 106 ref t ref x ref x ref x\n");
  auto* ordered = At<SeekColumn>(57);
  auto* reversed = At<SeekColumn>(58);
  ASSERT_NE(nullptr, ordered);
  ASSERT_NE(nullptr, reversed);
  EXPECT_TRUE(ordered->Order());
  EXPECT_FALSE(reversed->Order());
  Holder* sortType = Run_FindHolder("57-SORTERTYPE");
  ASSERT_NE(nullptr, sortType);
  EXPECT_EQ(sortType, ordered->SortType());
  EXPECT_TRUE(sortType->IsBuild());
  EXPECT_EQ(Loader_Object(2), sortType->First());    // the key column's value holder
  EXPECT_EQ(Loader_Object(2), sortType->Second());   // and its domain
  EXPECT_NE(nullptr, Run_FindHolder("58-SORTERTYPE"));
  // Listed with the run, but not in the node table.
  EXPECT_EQ(7u + 50 + 4, Run_GetLoadedObjects().size());
  EXPECT_EQ(ordered, Loader_Object(57));
}

}  // namespace
