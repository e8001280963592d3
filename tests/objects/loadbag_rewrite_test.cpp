// The bag rows that rewrite the compiler's patterns: what they build from a file, the auxiliary
// objects they register, the sequence rewrite of a constant nest, and the rules a pattern must keep.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "objects/bytecode.h"
#include "objects/bags.h"
#include "objects/definitions.h"
#include "objects/dercolum.h"
#include "objects/sltcolum.h"
#include "objects/derefeba.h"
#include "objects/enumerba.h"
#include "objects/equalba.h"
#include "objects/holder.h"
#include "objects/intersba.h"
#include "objects/loadbag_rewrite.h"
#include "objects/loaded.h"
#include "objects/loader.h"
#include "objects/projecba.h"
#include "objects/sequenba.h"
#include "objects/sharing.h"
#include "objects/smallcol.h"
#include "runtime/bagapps.h"
#include "support/loading.h"
#include "support/tempdir.h"

namespace {

using testing::HasSubstr;

// The nest (node 8) and the range index (node 23) of a range query as the compiler writes it, then
// a projection through an "__IN_RANGE__" conditional over them (node 29), and two equal bags.
const std::string kRangeParts = std::string(kRangeQuery) + R"(
  marked: node 99 ref b ref c1 ref mark
  nnul: node 64 ref p ref n
  f: node 77 ref marked ref ks ref nnul
  self: node 81 ref g
  two: node 84 ref g ref n nat 2
  node 148 ref nb ref f
  pairs: node 142 ref g ref p str "Pairs"
  node 150 ref pairs ref kf ref two ref self
  node 150 ref pairs ref ks ref two ref self
)";

// Fixture for loading a description and inspecting the resulting node table and registry. Each
// test runs inside one open sharing phase, which brackets the base fixture's own teardown as well.
class RewriteTest : public ZuvTest_LoadingTest {
 protected:
  void SetUp() override { Shareable_OpenPhase(); }
  // The order matters: the base teardown runs first, so its work still happens inside the phase
  // that SetUp opened, and the phase closes last.
  void TearDown() override {
    ZuvTest_LoadingTest::TearDown();
    Shareable_ClosePhase();
  }
  // Hides the base Load and adds the demand that the file was well formed. A fatal assertion only
  // returns from the function it stands in, so a failure inside the base call has to be asked for
  // before going on.
  void Load(const std::string& description) {
    ZuvTest_LoadingTest::Load(description);
    if (HasFatalFailure()) return;
    ASSERT_FALSE(code_.Failed());
  }
  // Searches the run's registry, not the node table: auxiliary objects have no node index of their
  // own, so their exact name is the way to find them.
  static bool Registered(const std::string& name) {
    for (Object* object : Run_GetLoadedObjects())
      if (object->GetName() == name) return true;
    return false;
  }
};

// Counting on from the index at node 23, the added lines are nodes 24 to 32: the projection is 29,
// the pair bag 30 and the two equal bags 31 and 32.
TEST_F(RewriteTest, AProjectionThroughARangeConditionalBecomesTheRangeBag) {
  Load(kRangeParts);
  // The cast gives null both when the node built nothing and when it built another kind, so the
  // assertion after it covers both before the pointer is used.
  auto* range = dynamic_cast<EqualBag*>(Loader_Object(29));
  ASSERT_NE(nullptr, range);
  EXPECT_EQ("29-RANGE", range->GetName());   // the node table keeps it under the node
  EXPECT_EQ(Loader_Object(5), range->Source());
  EXPECT_EQ(Loader_Object(6), range->Argument());
  EXPECT_TRUE(range->Index()->IsSelf());
  EXPECT_EQ("29-RANGE-SELF", range->Index()->GetName());
  EXPECT_EQ(Loader_Object(11), range->Key()->AsSelect()->FirstColumn());    // the bounds' columns
  EXPECT_EQ(Loader_Object(12), range->Key()->AsSelect()->SecondColumn());
  // The auxiliary objects take the range bag's name plus a suffix, and are expected in the
  // registry beside the objects that nodes built.
  for (const char* name : {"29-RANGE-SELF", "29-RANGE-NEWINDEX", "29-RANGE-INDEXTYPE"}) EXPECT_TRUE(Registered(name)) << name;
  EXPECT_THAT(Warnings(), HasSubstr(" : Processing __IN_RANGE__ 29-RANGE\n"));
  // Kind 150: a first-component index builds no holder, any other index a "-SORTERTYPE" one.
  EXPECT_EQ(nullptr, Loader_Object(31)->AsBag()->AsEqual()->SortType());
  // Nodes 31 and 32 differ only in their index column, kf against ks. The second makes a holder
  // that pairs node 1, the index's value, with node 4, the pair holder.
  Holder* sortType = Loader_Object(32)->AsBag()->AsEqual()->SortType();
  ASSERT_NE(nullptr, sortType);
  EXPECT_EQ("32-SORTERTYPE", sortType->GetName());
  EXPECT_EQ(Loader_Object(1), sortType->First());
  EXPECT_EQ(Loader_Object(4), sortType->Second());
  EXPECT_FALSE(Registered("31-SORTERTYPE"));
  EXPECT_TRUE(Registered("32-SORTERTYPE"));
}

// An intersection whose nested bag reaches "Right" through the group column the case gives (node 9 on);
// "Left" is node 5. The union is the last node.
std::string Intersection(const std::string& groupColumn) {
  // Ten fixed nodes, 0 to 9, come before the inserted text and sixteen after it. A one-node text
  // therefore puts gb2 at node 10 and the union at node 26, and each further node moves the union
  // up by one. The text must define gb2, because y refers to it.
  return R"(
  g: node 16
  n: node 18
  b: node 17
  s: node 20
  p: node 23 ref n ref n
  left: node 142 ref n ref n str "Left"
  right: node 142 ref n ref n str "Right"
  pairs: node 142 ref p ref n str "Pairs"
  kf: node 88 ref p
  self: node 81 ref n
)" + groupColumn + R"(
  pp: node 23 ref p ref n
  y: node 143 ref gb2 ref pp
  hks: node 89 ref pp
  hkf: node 88 ref pp
  ks: node 89 ref p
  m: node 76 ref hkf ref ks
  q: node 99 ref b ref hks ref m
  imark: node 86 ref pp ref s str "__IN_INTERSECTION__"
  inul: node 64 ref pp ref s
  zc: node 77 ref q ref imark ref inul
  pimark: node 86 ref p ref s str "__IN_INTERSECTION__"
  pself: node 81 ref p
  e2: node 150 ref y ref zc ref pimark ref pself
  proj: node 148 ref e2 ref hks
  nl: node 143 ref left ref n
  node 147 ref nl ref proj
)";
}

// The three cases give the same union but reach the nested items by longer and longer group
// columns. The further the column is from a plain first component, the more the rewrite has to
// build for the second bag.
TEST_F(RewriteTest, AnIntersectionReachesTheNestedItemsThroughItsGroupColumn) {
  struct Case {
    const char* name;
    const char* nodes;      // defines gb2, the nested items' bag
    // Follows from the length of the node text: one, two and three nodes give 26, 27 and 28. The
    // names of the auxiliary objects begin with the same number.
    uint32_t last;          // the union's node
    const char* second;     // the intersect bag's second bag
    const char* select;     // the auxiliary select column, if any
  } cases[] = {
      {"a first-component key", "  gb2: node 140 ref kf ref right", 26, "Right", nullptr},
      {"a dereference of one", "  kd: node 76 ref kf ref self\n  gb2: node 140 ref kd ref right", 27,
       "27-INTERSECT2", nullptr},
      {"a select of two",
       "  kd: node 76 ref kf ref self\n  ls: node 87 ref p ref kd ref kd\n  gb2: node 140 ref ls ref pairs", 28,
       "28-INTERSECT2", "28-INTERSECT-SELECT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Load(Intersection(c.nodes));
    auto* both = dynamic_cast<IntersectBag*>(Loader_Object(c.last));
    ASSERT_NE(nullptr, both);
    // Nodes 5 and 7 stand before the inserted text, so these indexes hold for every case while the
    // union's own index moves.
    EXPECT_EQ(Loader_Object(5), both->First());
    EXPECT_TRUE(both->SameElements());
    // With a bare first-component key the second bag is "Right" itself, and nothing is wrapped
    // around it. The other cases get a new bag named after the union's node.
    EXPECT_EQ(c.second, both->Second()->GetName());
    // Only the case with a two-part select names a select column. Its second bag must be a
    // dereference through that column over the pair bag of node 7.
    if (c.select) {
      DereferenceBag* second = both->Second()->AsDereference();
      ASSERT_NE(nullptr, second);
      EXPECT_EQ(c.select, second->Reference()->GetName());
      EXPECT_TRUE(Registered(c.select));
      EXPECT_EQ(Loader_Object(7), second->Operand());
    }
    // Each case loads a whole table from node 0, so the table is closed and the loaded objects are
    // deleted before the next one. Otherwise objects of an earlier case would still be found by
    // name.
    Loader_End();
    ZuvTest_DeleteLoaded();
  }
}

// A constant of n giving the count of a constant bag.
class CountColumn_ : public TestColumn {
 public:
  CountColumn_(Holder* domain, uint32_t n) : TestColumn("count", domain), n_(n) {}
  // The rewrite weighs this number against the number of enumerated cases: 2 matches the two bags
  // of the test below, 3 does not.
  uint32_t ConstantNatural() override { return n_; }

 private:
  uint32_t n_;
};

// A key column made by hand for one component of a pair, so that the rewrite can be called without
// loading a file.
class KeyTest : public TestColumn {
 public:
  // One flag picks the value holder and also answers the two key queries, so the column cannot
  // claim one component and yield the other. The pair must be a product holder, since its parts
  // are read here.
  KeyTest(std::string_view name, Holder* pair, bool first)
      : TestColumn(name, pair, first ? pair->First() : pair->Second()), first_(first) {}
  bool IsKeyFlagSet() override { return first_; }
  bool IsKeyFlagClear() override { return !first_; }

 private:
  bool first_;
};

// Calls the rewrite directly on objects made by hand. The nest counts two elements and the
// enumeration holds two dereferences, so each element can be replaced by its own bag.
TEST_F(RewriteTest, AConstantNestOverDereferencesBecomesASequenceOfTheirBags) {
  GlobalHolder g("#global");
  ConstantHolder n("#natural");
  BuildHolder p("#product(#natural,#natural)", &n, &n);
  KeyTest first("kf", &p, true), second("ks", &p, false);
  TestColumn step("c", &n);
  CountColumn_ two(&g, 2), three(&g, 3);
  TestBag x1("x1", &n, &n), x2("x2", &n, &n);
  // Applies the first-component key and then step. Taking the key off the front leaves step, which
  // is what the second bag of the sequence must still be dereferenced through.
  DereferenceColumn through(&first, &step, "through");
  DereferenceBag direct("direct", &first, &x1), indirect("indirect", &through, &x2);
  // The order given here is the order expected in the sequence: x1 comes from direct at position
  // 0, x2 from indirect at position 1.
  EnumeratedBag cases("cases", &second, {&direct, &indirect});
  ConstantBag count("count", &two, &n), wrongCount("wrong", &three, &n);
  NestBag nest("nest", &count, &n), wrongNest("wrongNest", &wrongCount, &n);
  // No file is loaded in this test, so the node table is opened by hand before the rewrite runs.
  Loader_Begin();

  // The text "9" plays the part of the node's name: the result carries it unchanged, and the
  // auxiliary bag takes it as a prefix.
  Bag* made = Loader_UnionRewrite(&nest, &cases, "9");
  auto* sequence = dynamic_cast<SequenceBag*>(made);
  ASSERT_NE(nullptr, sequence);
  EXPECT_EQ("9", sequence->GetName());
  ASSERT_EQ(2u, sequence->Bags().size());
  EXPECT_EQ(&x1, sequence->Bags()[0]);   // a first-component key: the bag itself
  DereferenceBag* moved = sequence->Bags()[1]->AsDereference();
  ASSERT_NE(nullptr, moved);
  EXPECT_EQ("9-DEREF", moved->GetName());
  EXPECT_EQ(&step, moved->Reference());
  EXPECT_EQ(&x2, moved->Operand());
  EXPECT_TRUE(Registered("9-DEREF"));
  // The test deletes just the bag that the call returned. The auxiliary "9-DEREF" is in the run's
  // registry and is left to it.
  delete made;
  // Another count than the cases: a plain union.
  Bag* plain = Loader_UnionRewrite(&wrongNest, &cases, "10");
  // The nest counts three but there are two cases, so no one-to-one replacement exists and the
  // bags are joined without the rewrite.
  EXPECT_NE(nullptr, dynamic_cast<UnionBag*>(plain));
  delete plain;
}

// Each case breaks one condition of a recognized pattern and expects the error code of that
// condition, so a pattern that half fits ends the load instead of falling back to a plain bag.
TEST_F(RewriteTest, APatternOfAnotherShapeStopsTheLoadAtItsRule) {
  struct Case {
    const char* name;
    const char* nodes;   // after kRangeParts' first 29 nodes
    const char* error;
  } cases[] = {
      {"range projection by a first component",
       "e: node 150 ref nb ref c1 ref gmark ref nself\nnode 148 ref e ref kf", "Error #6lo1543"},
      {"range over another group", "e: node 150 ref nb ref c1 ref gmark ref gz\nnode 148 ref e ref ks",
       "Error #6lo1544"},
      {"range source without a nest", "e: node 150 ref gb ref c1 ref gmark ref nself\nnode 148 ref e ref ks",
       "Error #6lo1318"},
      {"range index without the pattern", "e: node 150 ref nb ref ks ref gmark ref nself\nnode 148 ref e ref ks",
       "Error #6lo1321"},
      {"range with a non-null else", "node 148 ref nb ref bad", "Error #6lo1551"},
      {"intersection over another group",
       "e: node 150 ref nb ref c1 ref gi ref gz\npr: node 148 ref e ref ks\nnn: node 143 ref src ref n\n"
       "node 147 ref nn ref pr",
       "Error #7lo1474"},
  };
  // Shared by all cases and appended after node 28, so gmark is node 29 and bad is node 33. A
  // case's own nodes start at 34.
  const std::string extra = R"(
  gmark: node 86 ref n ref s str "__IN_RANGE__"
  gi: node 86 ref n ref s str "__IN_INTERSECTION__"
  nself: node 81 ref n
  gz: node 84 ref n ref n nat 1
  bad: node 77 ref marked ref ks ref ks
)";
  std::string parts(kRangeParts);
  // Cuts the text just before the first projection, leaving nodes 0 to 28. The search text must
  // match the indentation in kRangeParts: if it were not found, substr would keep the whole string
  // and all later indexes would shift.
  parts = parts.substr(0, parts.find("  node 148"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(ZuvTest_ReadTier(parts + extra + c.nodes + "\n", dir_.File("app.tier"), code_));
    // The death assertion runs the load in a child process. The parent's node table and registry
    // stay untouched, which is why this loop has no cleanup between cases.
    EXPECT_DEATH(Loader_LoadAll(code_), c.error);
  }
  GlobalHolder g("#global");
  TestColumn plain("plain", &g);
  Loader_Begin();
  // This rule is tested by a direct call with a column that is neither a key nor a dereference, so
  // it has no head to give.
  EXPECT_DEATH(Loader_HeadColumn(&plain), "Error #7lo1305");
}

}  // namespace
