// The column node loader's rows of the small column kinds and the stored column, and their definitions' answers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "objects/bytecode.h"
#include "objects/dercolum.h"
#include "objects/forwcolu.h"
#include "objects/holder.h"
#include "objects/inhcolum.h"
#include "objects/loaded.h"
#include "objects/loader.h"
#include "objects/nestcolu.h"
#include "objects/smallcol.h"
#include "objects/storedco.h"
#include "objects/virtcolu.h"
#include "objects/virtuaho.h"
#include "support/loading.h"
#include "support/tempdir.h"

namespace {

using testing::HasSubstr;

// Holders at nodes 0 to 6; the inherit columns at 7 and 8 give "Shape" the members Circle (a Number) and Box
// (a text).
constexpr const char* kHolders = R"(
  g: node 16
  b: node 17
  n: node 19
  s: node 20
  f: node 21 str "Person"
  v: node 22 str "Shape"
  p: node 23 ref n ref s
  node 91 ref v ref n str "Circle"
  node 91 ref v ref s str "Box"
)";

// Turns a dynamic_cast into a plain function, so that a case table can hold the expected kind as a
// function pointer. A null object gives false.
template <class Kind>
bool Is(Object* object) {
  return dynamic_cast<Kind*>(object) != nullptr;
}

// Fixture whose loads all begin with the same nine nodes, so the first node a test writes is node
// 9 and the indexes in the case tables can be fixed numbers.
class LoadColumnTest : public ZuvTest_LoadingTest {
 protected:
  // Prepends kHolders: nodes 0 to 6 are holders, 7 and 8 the inherit columns. Adding a line there
  // would shift every index in these tests.
  void Load(const std::string& nodes) { ZuvTest_LoadingTest::Load(std::string(kHolders) + nodes); }
  // Shortens the comparison of a column's domain and value with a holder node. The index must name
  // a node that built an object, since the entry is used without a null check.
  Holder* H(uint32_t index) { return Loader_Object(index)->AsHolder(); }
};

// Writes one node per row, 9 to 18, and checks each against a row of expected answers. Operand
// order differs by kind: node 11 is written with b and then p, yet its domain is p (6) and its
// value b (1).
TEST_F(LoadColumnTest, EachRowBuildsItsKindOnTheHoldersItNames) {
  Load(R"(
    k: node 88 ref p
    node 89 ref p
    node 98 ref b ref p
    node 64 ref f ref n
    node 92 ref v str "Box"
    node 102 ref g ref n
    node 104 ref s ref f
    node 81 ref f
    node 90 ref f ref g
    node 111 ref k
  )");
  ASSERT_FALSE(code_.Failed());
  // One bit per yes-or-no query, so a row lists just the queries its column answers with yes, and
  // 0 means none of them.
  enum { kKeySet = 1, kKeyClear = 2, kLess = 4, kNull = 8, kSelf = 16 };
  struct Case {
    uint32_t node;
    bool (*isKind)(Object*);
    // Node indexes of the two holders, not holders themselves: the table can then be written as
    // constants and resolved with H after the load.
    uint32_t domain, value;
    bool neverNull, fixedA, fixedB, fixedC, isStatic;
    uint32_t queries;
  };
  // Node 13 shows a derived value: its text names only "Box" of the virtual holder, and the value
  // holder 3 comes from the inherit column that declared that member at node 8.
  const std::vector<Case> cases = {
      {9, &Is<KeyColumn>, 6, 2, true, false, false, false, true, kKeySet},
      {10, &Is<KeyColumn>, 6, 3, true, false, false, false, true, kKeyClear},
      {11, &Is<LessColumn>, 6, 1, true, false, false, false, true, kLess},
      {12, &Is<NullColumn>, 4, 2, false, true, true, true, true, kNull},
      {13, &Is<PrivateColumn>, 5, 3, false, true, true, true, true, 0},
      {14, &Is<RandomColumn>, 0, 2, false, true, true, true, true, 0},   // fixed: a global domain
      {15, &Is<RecnoColumn>, 4, 3, true, true, true, false, true, 0},
      {16, &Is<SelfColumn>, 4, 4, true, true, true, true, true, kSelf},
      {17, &Is<SingletonColumn>, 4, 0, true, false, false, false, true, 0},
      {18, &Is<StoredColumn>, 6, 2, true, false, false, false, true, 0},   // the key column's answers
  };
  // Nine shared nodes plus ten rows make 19 objects. An equal count shows that each node
  // registered exactly one object and no row made an auxiliary one.
  ASSERT_EQ(9 + cases.size(), Run_GetLoadedObjects().size());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.node);
    Object* object = Loader_Object(c.node);
    ASSERT_NE(nullptr, object);
    // Fatal, because the static casts after the loop rely on the kinds confirmed here.
    ASSERT_TRUE(c.isKind(object));
    Column* column = object->AsColumn();
    EXPECT_EQ(std::to_string(c.node), column->GetName());
    EXPECT_EQ(H(c.domain), column->Domain());
    EXPECT_EQ(H(c.value), column->ValueHolder());
    EXPECT_EQ(c.neverNull, column->NeverNull());
    EXPECT_EQ(c.fixedA, column->IsFixedA());
    EXPECT_EQ(c.fixedB, column->IsFixedB());
    EXPECT_EQ(c.fixedC, column->IsFixedC());
    EXPECT_EQ(c.isStatic, column->IsStatic());
    // Every query is compared in both directions, so a column that answers yes to a query not in
    // its row fails just as one that misses its own.
    EXPECT_EQ((c.queries & kKeySet) != 0, column->IsKeyFlagSet());
    EXPECT_EQ((c.queries & kKeyClear) != 0, column->IsKeyFlagClear());
    EXPECT_EQ((c.queries & kLess) != 0, column->IsLess());
    EXPECT_EQ((c.queries & kNull) != 0, column->IsNull());
    EXPECT_EQ((c.queries & kSelf) != 0, column->IsSelf());
  }
  // Members are numbered from 0 in the order of their inherit columns: Circle is 0 and Box is 1.
  EXPECT_EQ(1u, static_cast<PrivateColumn*>(Loader_Object(13))->MemberIndex());
  EXPECT_EQ(Loader_Object(9), static_cast<StoredColumn*>(Loader_Object(18))->Operand());
  EXPECT_FALSE(Loader_Object(14)->AsColumn()->IsStaticValue());   // static in value only through its run time
}

// The written nodes are 9 to 26. Three of them, 12, 17 and 18, only complete columns built
// earlier, so forward references and member implementations can be checked on the columns they
// changed.
TEST_F(LoadColumnTest, ReferenceForwardAndPolymorphicRowsBuildOrCompleteTheirKinds) {
  Load(R"(
    fw: node 65 ref f ref n
    node 107 ref f ref n
    self: node 81 ref f
    node 75 ref self ref fw
    area: node 72 ref v ref n
    node 73 ref v ref n
    one: node 85 ref n ref n num 1
    two: node 85 ref n ref n num 2
    node 74 ref one ref area str "Circle"
    node 74 ref two ref area str "Circle"
    key: node 88 ref p
    node 76 ref key ref one
    nn: node 23 ref n ref n
    node 79 ref one ref nn
    text: node 86 ref f ref s str "x"
    node 109 ref f ref text
    vn: node 23 ref v ref n
    node 72 ref vn ref n
  )");
  ASSERT_FALSE(code_.Failed());
  struct Case {
    uint32_t node;
    bool (*isKind)(Object*);
    uint32_t domain, value;
    bool isStatic;
  };
  // The dereference at node 20 shows how the ends combine: the key goes from 6 to 2 and the
  // constant from 2 to 2, so the result has domain 6 and value 2.
  const std::vector<Case> cases = {
      {9, &Is<ForwardColumn>, 4, 2, false},       {10, &Is<ForwardColumn>, 4, 2, true},   // static: "k"
      {13, &Is<VirtualColumn>, 5, 2, false},      {14, &Is<VirtualColumn>, 5, 2, true},   // static: "I"
      {20, &Is<DereferenceColumn>, 6, 2, true},   {22, &Is<NestColumn>, 2, 21, true},
      {24, &Is<NewColumn>, 4, 4, true},           {26, &Is<VirtualColumn>, 25, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.node);
    Object* object = Loader_Object(c.node);
    ASSERT_NE(nullptr, object);
    ASSERT_TRUE(c.isKind(object));
    Column* column = object->AsColumn();
    EXPECT_EQ(std::to_string(c.node), column->GetName());
    EXPECT_EQ(H(c.domain), column->Domain());
    EXPECT_EQ(H(c.value), column->ValueHolder());
    EXPECT_EQ(c.isStatic, column->IsStatic());
  }
  // The members' inherit columns carry the members' names.
  for (uint32_t node : {7u, 8u}) {
    auto* inherit = dynamic_cast<InheritColumn*>(Loader_Object(node));
    ASSERT_NE(nullptr, inherit);
    EXPECT_EQ(node - 7, inherit->MemberIndex());
    EXPECT_EQ(node == 7 ? "Circle" : "Box", inherit->GetName());
    EXPECT_EQ(H(5), inherit->ValueHolder());
  }
  // "K" and "J" complete earlier columns and build nothing; the first implementation of a member stays.
  EXPECT_EQ(Loader_Object(11), static_cast<ForwardColumn*>(Loader_Object(9))->Target());
  EXPECT_EQ(nullptr, Loader_Object(12));
  EXPECT_EQ(nullptr, Loader_Object(17));
  // Nodes 17 and 18 both implement Circle for the same virtual column, with nodes 15 and 16. One
  // entry remains, member 0 with node 15, so the later one did not replace it.
  EXPECT_EQ((VirtualColumn_Implementations{{0, Loader_Object(15)->AsColumn()}}),
            static_cast<VirtualColumn*>(Loader_Object(13))->Implementations());
  // The domain of node 26 is a product, whose first component is the virtual holder of node 5.
  // Implementations are chosen by that component, not by the whole product.
  EXPECT_EQ(H(5), Loader_Object(26)->AsColumn()->ImplementationHolder());
  EXPECT_EQ(Loader_Object(19), static_cast<DereferenceColumn*>(Loader_Object(20))->Reference());
  EXPECT_EQ(Loader_Object(23), static_cast<NewColumn*>(Loader_Object(24))->Operand());
  // Eighteen nodes were written and three built nothing, which leaves fifteen. The count also
  // covers node 18, which has no null check of its own.
  EXPECT_EQ(9u + 15u, Run_GetLoadedObjects().size());   // the "K" and "J" nodes built nothing
}

// These tables can be read in full, but a reference leads to an unfitting object. Unlike a cut
// table, that ends the process with an error code and leaves a text naming the node.
TEST_F(LoadColumnTest, ReferencesThatDoNotFitAreUsageErrors) {
  struct Case {
    const char* nodes;
    const char* error;
    const char* warning;
  };
  // Indexes in the texts count from the shared nodes, so a case's first node is 9. In the last
  // case x yields f while y expects n: the two do not meet, and the dereference at node 11 is
  // refused.
  const Case cases[] = {
      {"node 92 ref n str \"Box\"", "Error #6lo67",
       "Usage Error: node 9 refers to an object that is no virtual holder!"},
      {"node 92 ref v str \"Square\"", "Error #6vi29",
       "Usage Error: node 9 names a member its virtual holder does not have!"},
      {"node 111 ref n", "Error #6lo83", "Usage Error: node 9 refers to an object that is no column!"},
      {"c: node 81 ref f\nnode 64 ref c ref n", "Error #6lo75",
       "Usage Error: node 10 refers to an object that is no holder!"},
      {"node 72 ref n ref n", "Error #6lo67", "Usage Error: node 9 refers to an object that is no virtual holder!"},
      {"node 73 ref p ref n", "Error #6lo67", "Usage Error: node 9 refers to an object that is no virtual holder!"},
      {"node 91 ref n ref s str \"Square\"", "Error #6lo67",
       "Usage Error: node 9 refers to an object that is no virtual holder!"},
      {"a: node 72 ref v ref n\nnode 74 ref a ref a str \"Square\"", "Error #6vi29",
       "Usage Error: node 10 names a member its virtual holder does not have!"},
      {"x: node 81 ref f\ny: node 81 ref n\nnode 76 ref x ref y", "Error #6de21", "DereferenceColumn 11\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nodes);
    // The load runs in the death assertion's child process, so nothing is loaded in the parent and
    // the next case needs no cleanup.
    EXPECT_DEATH(Load(c.nodes), c.error);
    EXPECT_THAT(Warnings(), HasSubstr(c.warning));
  }
}

// Each text ends before its last node has all its operands: "node 111" has none, "node 64 ref f"
// one of two. The load then reports failure through code_ instead of ending the process.
TEST_F(LoadColumnTest, AnOperandCutByTheTableEndBuildsNothing) {
  for (const char* nodes : {"node 64 ref f", "node 92 ref v", "node 111", "node 65 ref f", "node 91 ref v ref n",
                            "node 109 ref f"}) {
    SCOPED_TRACE(nodes);
    Load(nodes);
    EXPECT_TRUE(code_.Failed());
    // The nine shared nodes were complete and stay loaded. The cut node adds nothing, so no
    // half-built column reaches the registry.
    EXPECT_EQ(9u, Run_GetLoadedObjects().size());
    // This load ran in the test's own process, so the table and the nine objects must go before
    // the next case, or its count would start from nine.
    Loader_End();
    ZuvTest_DeleteLoaded();
  }
}

}  // namespace
