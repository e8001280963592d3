// The branching and comparison column definitions: their answers from their operands, the columns they share,
// and their loader rows.
#include "objects/branchco.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "objects/bytecode.h"
#include "objects/definitions.h"
#include "objects/loaded.h"
#include "objects/loader.h"
#include "objects/sharing.h"
#include "objects/sltcolum.h"
#include "support/loading.h"
#include "support/tempdir.h"

namespace {

using testing::HasSubstr;

// An operand whose static and never-null answers the test sets.
class Operand : public TestColumn {
 public:
  // The never-null flag defaults to false, so an operand given one flag, such as cs, is static but
  // may still answer null.
  Operand(std::string_view name, Holder* domain, Holder* value, bool isStatic, bool neverNull = false)
      : TestColumn(name, domain, value), static_(isStatic), neverNull_(neverNull) {}
  bool IsStatic() override { return static_; }
  bool NeverNull() override { return neverNull_; }

 private:
  bool static_;
  bool neverNull_;
};

// The composites are Shareable: every test runs inside an open sharing phase.
class BranchColumnTest : public DataDirTest {
 protected:
  void SetUp() override { Shareable_OpenPhase(); }
  void TearDown() override {
    Shareable_ClosePhase();
    // The query is set through a free function and so outlives the fixture. Clearing it here keeps
    // one test's pooled items from answering in the next test.
    Shareable_SetPooledItemQuery(nullptr);
  }

  Holder person{"Person"};
  BoolHolder truth{"#bool"};
  NumberHolder number{"#number"};
};

TEST_F(BranchColumnTest, AnswersFollowTheOperandsEachKindLooksAt) {
  // s: static, d: derived; n: never null.
  Operand s{"s", &person, &number, true, true}, d{"d", &person, &number, false, false};
  Operand sn{"sn", &person, &number, true, false}, dn{"dn", &person, &number, false, true};
  Operand cs{"cs", &person, &truth, true}, cd{"cd", &person, &truth, false, true};
  struct Case {
    const char* what;
    Column* column;
    bool isStatic, cheap, neverNull;
  };
  // The conditional is cheap when its condition is static or both branches are, and static only
  // when all three are. In allStatic both branches are never null, but cs may be null, so the
  // whole may be null too. In neverNull the condition and the then side are derived, so it is not
  // cheap.
  ConditionalColumn staticCondition(&cs, &d, &d, "1"), staticBranches(&cd, &s, &sn, "2"),
      allStatic(&cs, &s, &s, "3"), neverNull(&cd, &dn, &s, "4");
  // One static side makes an else column cheap but not static. Its never-null answer comes from B:
  // elseStaticA has a never-null A and still may be null because d may be, while elseByB is never
  // null although its A is d.
  ElseColumn elseStaticA(&s, &d, "5"), elseDerived(&dn, &d, "6"), elseByB(&d, &s, "7");
  // Equality is never null even when both operands may be, as in equalDerived over d and d. A
  // static operand on one side is enough to make it cheap.
  EqualColumn equalStaticB(&truth, &d, &s, "8"), equalDerived(&truth, &d, &d, "9");
  // The enumerated column takes its static answer from its cases. A derived selector leaves
  // staticCases static, and a static selector does not rescue oneDerivedCase from its case d. Even
  // the static one is not cheap.
  EnumeratedColumn staticCases(&cd, {&s, &sn}, "10"), oneDerivedCase(&cs, {&s, &d}, "11");
  const Case cases[] = {
      {"a static condition picks one branch", &staticCondition, false, true, false},
      {"two static branches", &staticBranches, false, true, false},
      {"all static", &allStatic, true, true, false},
      {"conditional never null only when all three are", &neverNull, false, false, true},
      {"else with a static A", &elseStaticA, false, true, false},
      {"else follows B alone for never null", &elseDerived, false, false, false},
      {"else never null through B", &elseByB, false, true, true},
      {"equal with a static B", &equalStaticB, false, true, true},
      {"equal of derived columns", &equalDerived, false, false, true},
      {"enumerated: the selector does not enter", &staticCases, true, false, false},
      {"enumerated with one derived case", &oneDerivedCase, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.isStatic, c.column->IsStatic());
    // For these composites the two static questions must agree, so both are held against the same
    // expected flag.
    EXPECT_EQ(c.isStatic, c.column->IsStaticValue());
    EXPECT_EQ(c.cheap, c.column->IsCheap());
    EXPECT_EQ(c.neverNull, c.column->NeverNull());
    EXPECT_EQ(&person, c.column->Domain());
  }
  EXPECT_EQ(&number, neverNull.ValueHolder());   // then's
  EXPECT_EQ(&number, elseDerived.ValueHolder());
  EXPECT_EQ(&truth, equalDerived.ValueHolder());
  EXPECT_EQ(&number, staticCases.ValueHolder());  // the first case's
  EXPECT_EQ(&neverNull, neverNull.AsConditional());
  EXPECT_EQ(&equalDerived, equalDerived.AsEqual());
}

TEST_F(BranchColumnTest, OperandWalksAndSharedColumns) {
  // y (over x) is read by both sides; z only by the first side; w only by the second.
  TestColumn x{"x", &person, &truth}, z{"z", &person, &truth}, w{"w", &person}, y{"y", &person, &truth};
  // Because y reads x, x is also reached from both sides wherever y is. The tests below rely on
  // this to show that the sharing search stops at y and does not list x as well.
  y.operands = {&x};
  TestColumn condition{"condition", &person, &truth}, thenSide{"then", &person}, elseSide{"else", &person};
  condition.operands = {&y, &z};
  thenSide.operands = {&w};
  elseSide.operands = {&y};
  ConditionalColumn conditional(&condition, &thenSide, &elseSide, "c");
  // The condition reaches y and z, the then side w, the else side y. Only y and the x beneath it
  // are met on two sides, and the topmost of them is the single item.
  EXPECT_EQ((Column_Set{&y}), conditional.Items()) << "the topmost shared column under the condition";

  TestColumn b{"b", &person}, a{"a", &person};
  b.operands = {&y, &w};
  a.operands = {&y, &z};
  // The select column answers pairs, so its value holder must be a pair whose components match the
  // value holders of a and b, here Person twice.
  BuildHolder pairs{"#product(Person,Person)", &person, &person};
  ElseColumn fallback(&a, &b, "e");
  EqualColumn equal(&truth, &a, &b, "q");
  SelectColumn select(&pairs, &a, &b, "s");
  // Side a reaches y and z, side b reaches y and w, so the common column is y for each of these
  // three kinds, whatever the kind does with its operands.
  for (Shareable* composite : std::vector<Shareable*>{&fallback, &equal, &select})
    EXPECT_EQ((Column_Set{&y}), composite->Items());

  // Operand closures reach every operand; the boundary walk goes where each kind says.
  Column_Set closure;
  // The closure contains the starting column itself, and it goes below y to x, unlike the item
  // search. Being a set, it holds y once although the condition and the else side both read it.
  Column_AddOperandClosure(&conditional, closure);
  EXPECT_EQ((Column_Set{&conditional, &condition, &y, &x, &z, &thenSide, &w, &elseSide}), closure);
  struct Case {
    const char* what;
    Column* column;
    Column_Set found;
  };
  EnumeratedColumn enumerated(&condition, {&a, &b}, "n");
  // The boundary walk reports the members of this set that it meets. With z under the condition
  // and a, and w under the then side and b, the result shows which operands were entered: the else
  // column finds z and not w, so it never went into b.
  const Column_Set stop{&z, &w};
  const Case cases[] = {
      {"conditional: the condition only", &conditional, {&z}},
      {"else: A only", &fallback, {&z}},
      {"equal: A and B", &equal, {&z, &w}},
      {"select: both columns", &select, {&z, &w}},
      {"enumerated: nothing", &enumerated, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Column_Set found;
    // For the enumerated column, z lies under its selector and both z and w lie under its cases,
    // so an empty result means that none of its operands were entered.
    c.column->CollectBoundary(stop, found);
    EXPECT_EQ(c.found, found);
  }

  // Pooling gives each composite its list, which SharedList answers.
  Shareable_PoolAll();
  // Before pooling the items are known only as a set. Afterwards the composite holds them as an
  // ordered list, and the column in it counts as a pooled item.
  EXPECT_EQ((Column_List{&y}), conditional.SharedList());
  EXPECT_EQ((Column_List{&y}), select.SharedList());
  EXPECT_TRUE(Shareable_IsPooledItem(&y));
}

// Holders at nodes 0 to 4 and operand columns over Person at 5 to 8.
constexpr const char* kHolders = R"(
  g: node 16
  b: node 17
  n: node 19
  f: node 21 str "Person"
  p: node 23 ref n ref n
  one: node 85 ref f ref n num 1
  two: node 85 ref f ref n num 2
  yes: node 83 ref f ref b
  k: node 84 ref f ref n nat 2
)";

class LoadBranchTest : public BranchColumnTest {
 protected:
  void TearDown() override {
    // The loaded composites are deleted while the sharing phase is still open. The base teardown
    // closes the phase and therefore has to come last.
    Loader_End();
    ZuvTest_DeleteLoaded();
    BranchColumnTest::TearDown();
  }
  void Load(const std::string& nodes) {
    // A failed assertion leaves only this helper, not the calling test, so a caller that depends
    // on the load has to check the outcome itself. The text from kHolders goes first, which makes
    // 9 the index of the first node in the argument.
    ASSERT_TRUE(ZuvTest_ReadTier(std::string(kHolders) + nodes, dir_.File("app.tier"), code_));
    ZuvTest_LoadNodes(code_);
  }
  // The object is dereferenced at once, so the index must belong to a node that has been built.
  Column* C(uint32_t index) { return Loader_Object(index)->AsColumn(); }
  std::string Warnings() { return ZuvTest_ReadFile(dir_.File("warnings.log")); }

  ByteCode code_;
};

TEST_F(LoadBranchTest, EachRowBuildsItsKindFromItsOperandsInOrder) {
  Load(R"(
    node 77 ref yes ref one ref two
    node 80 nat 3 ref k ref one ref two ref one
    node 87 ref p ref one ref two
    node 99 ref b ref one ref two
    node 110 ref two ref one
  )");
  ASSERT_FALSE(code_.Failed());
  // Nine nodes come from kHolders and five from this test.
  ASSERT_EQ(14u, Run_GetLoadedObjects().size());

  auto* conditional = dynamic_cast<ConditionalColumn*>(C(9));
  ASSERT_NE(nullptr, conditional);
  EXPECT_EQ("9", conditional->GetName());
  // The operand order in node 77 is condition, then, else: yes is node 7, one is node 5, two is
  // node 6.
  EXPECT_EQ(C(7), conditional->Condition());
  EXPECT_EQ(C(5), conditional->Then());
  EXPECT_EQ(C(6), conditional->Else());

  auto* enumerated = dynamic_cast<EnumeratedColumn*>(C(10));
  ASSERT_NE(nullptr, enumerated);
  EXPECT_EQ(C(8), enumerated->Selector());
  // In node 80 the count 3 precedes the selector and covers the cases alone. A column named twice
  // stays in the list twice, so case positions are kept.
  EXPECT_EQ((Column_List{C(5), C(6), C(5)}), enumerated->Cases());

  auto* select = dynamic_cast<SelectColumn*>(C(11));
  ASSERT_NE(nullptr, select);
  // In nodes 87 and 99 the first reference is the value holder, here the pair at node 4, and the
  // two columns follow it.
  EXPECT_EQ(Loader_Object(4), select->ValueHolder());
  EXPECT_EQ(C(5), select->FirstColumn());
  EXPECT_EQ(C(6), select->SecondColumn());

  auto* equal = dynamic_cast<EqualColumn*>(C(12));
  ASSERT_NE(nullptr, equal);
  EXPECT_EQ(Loader_Object(1), equal->ValueHolder());
  EXPECT_EQ(C(5), equal->First());
  EXPECT_EQ(C(6), equal->Second());

  auto* fallback = dynamic_cast<ElseColumn*>(C(13));
  ASSERT_NE(nullptr, fallback);
  // This node names two before one, against the index order, so a loader that sorted or swapped
  // its operands would be noticed.
  EXPECT_EQ(C(6), fallback->First());
  EXPECT_EQ(C(5), fallback->Fallback());
}

TEST_F(LoadBranchTest, MisfitsStopTheLoadAndCutOperandsBuildNothing) {
  struct Death {
    const char* nodes;
    const char* error;
    const char* warning;
  };
  const Death deaths[] = {
      {"node 80 nat 0 ref k", "Error #6lo86", "Usage Error: node 9 is an enumerated column without cases!"},
      {"node 77 ref yes ref one ref p", "Error #6lo83", "Usage Error: node 9 refers to an object that is no column!"},
      {"node 87 ref p ref one ref yes", "Error #6sl24", ""},   // the pair's second component is no Bool
  };
  for (const Death& c : deaths) {
    SCOPED_TRACE(c.nodes);
    // The death assertion runs the load in a child process. Nothing is built in this process, so
    // the rows need no cleanup between them, while the warning is still readable here because the
    // child wrote it to a file.
    EXPECT_DEATH(Load(c.nodes), c.error);
    EXPECT_THAT(Warnings(), HasSubstr(c.warning));
  }
  // A count larger than what is left only runs the loop into the table's end.
  for (const char* nodes : {"node 80 nat 4000000000 ref k ref one", "node 77 ref yes ref one", "node 99 ref b ref one",
                            "node 110 ref one", "node 87 ref p ref one"}) {
    SCOPED_TRACE(nodes);
    Load(nodes);
    EXPECT_TRUE(code_.Failed());
    // Each of these nodes lacks at least one operand, so node 9 is not built and the nine objects
    // of kHolders remain. In the first row one case is read before the table ends, far short of
    // the count.
    EXPECT_EQ(9u, Run_GetLoadedObjects().size());
    // The loop loads several times within one test. Without ending and deleting here, the objects
    // of one round would still be there in the next and spoil its count.
    Loader_End();
    ZuvTest_DeleteLoaded();
  }
}

}  // namespace
