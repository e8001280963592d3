// Column: context keys, the operand walks and the defaults that depend on other definitions.
#include "objects/column.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "objects/definitions.h"
#include "platform/setup.h"

namespace {

// Checks how a column cuts an argument list down to the context it depends on, how the operand
// walks get through cycles, and which maker a run time comes from. Test columns take their
// operands from a plain list and count their walks, so a test can draw a graph and see how often
// it was visited. The pooled-item query, the run time factories and the bytecode version are
// global, so fixtures set them up and put them back. This pointer must be set before the query
// below is asked, because the query reads through it unchecked.
const Column_Set* pooled = nullptr;
// The cast only satisfies the set's key type; the column is looked up and not changed.
bool IsPooled(const Column* column) { return pooled->count(const_cast<Column*>(column)) != 0; }

// Parameters a, b and c are pooled; x reaches b and c (c through y), z reaches
// only d, which is no parameter.
class ColumnContextTest : public testing::Test {
 protected:
  // The set is stored before the query is installed, so the query has something to read from the
  // start.
  void SetUp() override {
    x.operands = {&b, &y};
    y.operands = {&c, &d};
    z.operands = {&d};
    pooled = &parameters;
    Shareable_SetPooledItemQuery(IsPooled);
  }
  // The query reads a set that belongs to this fixture, so it must not stay installed once the
  // fixture is gone.
  void TearDown() override { Shareable_SetPooledItemQuery(nullptr); }

  Holder h{"h"};
  TestColumn a{"a", &h}, b{"b", &h}, c{"c", &h}, d{"d", &h};
  TestColumn x{"x", &h}, y{"y", &h}, z{"z", &h};
  Column_Set parameters{&a, &b, &c};
};

// The context is the longest run at the end of the arguments in which each item is a parameter the
// column reaches. For x, {b, a, c} gives {c}, because a is not reached and ends the run, although
// b before it would qualify. {b, c, a} gives nothing, since its last item already fails.
TEST_F(ColumnContextTest, KeepsTheTailOfParametersTheColumnReaches) {
  struct Case {
    Column* column;
    Object_Context arguments, context;
  };
  const Case cases[] = {
      {&x, {}, {}},
      {&x, {&a, &b, &c}, {&b, &c}},
      {&x, {&b, &a, &c}, {&c}},
      {&x, {&c, &b}, {&c, &b}},
      {&x, {&b, &c, &a}, {}},
      {&x, {&b, &h}, {}},              // not a column
      {&x, {&b, nullptr}, {}},
      {&z, {&a, &b, &c}, {}},          // no parameter reached: one run time for every context
      {&z, {&d}, {}},
      {&a, {&b, &a}, {&a}},            // a parameter reaches itself
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.column->GetName() + " of " + std::to_string(k.arguments.size()));
    EXPECT_EQ(k.context, k.column->Context(k.arguments));
  }
}

// An empty argument list is answered without a walk. The first other list collects the reached
// columns and later lists use that result, so the counters stay at 1.
TEST_F(ColumnContextTest, OperandsAreWalkedOnceOnTheFirstNonEmptyContext) {
  x.Context({});
  EXPECT_EQ(0, x.operandWalks);
  x.Context({&b});
  x.Context({&c});
  EXPECT_EQ(1, x.operandWalks);
  EXPECT_EQ(1, y.operandWalks);
}

// No query is installed here, so a is not counted as a parameter even though x reaches it, and the
// context stays empty.
TEST(ColumnContextDefaultTest, NothingIsPooledUntilTheRegistryAnswers) {
  Holder h("h");
  TestColumn a("a", &h), x("x", &h);
  x.operands = {&a};
  EXPECT_FALSE(Shareable_IsPooledItem(&a));
  EXPECT_TRUE(x.Context({&a}).empty());
}

// p and q reach each other; r is reached from q.
class ColumnCycleTest : public testing::Test {
 protected:
  // The cycle makes a walk without a guard recurse forever; r hangs off q to show that the walk
  // still goes on past the cycle.
  void SetUp() override {
    p.operands = {&q};
    q.operands = {&p, &r};
  }
  Holder h{"h"};
  TestColumn p{"p", &h}, q{"q", &h}, r{"r", &h};
};

// The result set doubles as the guard: a column already in it is not walked again. That is why the
// later call on q, with the same set, leaves its counter at 1.
TEST_F(ColumnCycleTest, ClosureVisitsEachColumnOnce) {
  Column_Set set;
  Column_AddOperandClosure(&p, set);
  EXPECT_EQ((Column_Set{&p, &q, &r}), set);
  EXPECT_EQ(1, p.operandWalks);
  EXPECT_EQ(1, q.operandWalks);
  Column_AddOperandClosure(&q, set);   // already there: not walked again
  EXPECT_EQ(1, q.operandWalks);
}

// With nothing to stop at, the walk reaches the end of the graph and reports no boundary.
TEST_F(ColumnCycleTest, BoundaryVisitsEachColumnOnceAndStopsAtTheStopSet) {
  Column_Set result;
  Column_FindBoundary(&p, Column_Set{}, result);
  EXPECT_TRUE(result.empty());
  EXPECT_EQ(1, p.boundaryWalks);
  EXPECT_EQ(1, q.boundaryWalks);
  EXPECT_EQ(1, r.boundaryWalks);

  // The guards are down again: a second walk goes through, and stops at q.
  Column_FindBoundary(&p, Column_Set{&q}, result);
  // q is reported as the boundary but not entered. Only p is walked a second time, so q and r keep
  // their count of 1.
  EXPECT_EQ((Column_Set{&q}), result);
  EXPECT_EQ(2, p.boundaryWalks);
  EXPECT_EQ(1, q.boundaryWalks);
  EXPECT_EQ(1, r.boundaryWalks);
}

TEST(ColumnDefaultsTest, AnswersThatDependOnOtherDefinitions) {
  Holder plain("h"), value("v");
  GlobalHolder global("#global");
  TestColumn onPlain("p", &plain, &value), onGlobal("g", &global);
  TestStaticColumn constant("k", &plain);

  EXPECT_FALSE(onPlain.IsFixedA() || onPlain.IsFixedB() || onPlain.IsFixedC());
  EXPECT_TRUE(onGlobal.IsFixedA() && onGlobal.IsFixedB() && onGlobal.IsFixedC());
  EXPECT_EQ(&value, onPlain.ImplementationHolder());
  // Compares addresses: columns that share nothing hand out one common empty list.
  EXPECT_EQ(&onPlain.SharedList(), &onGlobal.SharedList());
  EXPECT_TRUE(onPlain.SharedList().empty());
  EXPECT_TRUE(onPlain.ConstantText().empty());
  EXPECT_FALSE(onPlain.IsStatic() || onPlain.IsStaticValue());
  EXPECT_TRUE(constant.IsStatic() && constant.IsStaticValue());
}

// Notes the size of the argument list each time a run time is asked for, and returns null because
// the tests look only at the call.
class MakingColumn : public TestColumn {
 public:
  using TestColumn::TestColumn;
  ColumnRunTime* NewRunTime(const Object_Context& arguments) override {
    made.push_back(arguments.size());
    return nullptr;
  }
  std::vector<size_t> made;
};

// The default passes an empty context on to NewRunTime, and stops on a context with one item
// instead of dropping it.
TEST(ColumnRunTimeTest, NewRunTimeWithTakesOnlyTheEmptyContext) {
  Holder h("h");
  MakingColumn column("c", &h);
  column.NewRunTimeWith({});
  EXPECT_EQ(std::vector<size_t>{0}, column.made);
  EXPECT_DEATH(column.NewRunTimeWith({&h}), "Error #7co170");
}

// x shares p, q and r, in that list order; q reaches p, r reaches nothing shared.
class ColumnParameterTest : public testing::Test {
 protected:
  // Supplies a shared list and records the contexts it is given. Overriding NewRunTimeWith also
  // avoids the default, which stops on a context that is not empty.
  class SharingColumn : public TestColumn {
   public:
    using TestColumn::TestColumn;
    const Column_List& SharedList() override { return shared; }
    ColumnRunTime* NewRunTimeWith(const Object_Context& arguments) override {
      made.push_back(arguments);
      return nullptr;
    }
    Column_List shared;
    std::vector<Object_Context> made;
  };

  // The factory signature does not carry the kind, so it is fixed as a template argument and each
  // kind gets a function of its own.
  template <uint32_t Kind>
  static ColumnRunTime* Record(Column&, const Object_Context& key) {
    calls.push_back({Kind, key});
    return nullptr;
  }

  // The call list is static and would keep entries of an earlier test, so it is emptied here.
  void SetUp() override {
    q.operands = {&p};
    x.shared = {&p, &q, &r};
    calls.clear();
    Column_SetRunTimeFactory(kColumnRunTime_Parameter, Record<kColumnRunTime_Parameter>);
    Column_SetRunTimeFactory(kColumnRunTime_Binding, Record<kColumnRunTime_Binding>);
  }
  // Factories and version are global; they go back to null and 0, so a later test does not reach
  // Record by accident.
  void TearDown() override {
    Column_SetRunTimeFactory(kColumnRunTime_Parameter, nullptr);
    Column_SetRunTimeFactory(kColumnRunTime_Binding, nullptr);
    Setup_SetByteCodeVersion(0);
  }

  // Static because Record is a static function and has no fixture object to write to.
  static inline std::vector<std::pair<uint32_t, Object_Context>> calls;
  Holder h{"h"};
  TestColumn p{"p", &h}, q{"q", &h}, r{"r", &h};
  SharingColumn x{"x", &h}, plain{"plain", &h};
};

// A candidate is passed over while it reaches another shared column that is not yet bound. In
// reordered, q comes first in the list but reaches p, so p is chosen; once p is bound, q is free.
TEST_F(ColumnParameterTest, TheFreeParameterIsTheFirstThatNeedsNoOtherUnboundOne) {
  SharingColumn reordered("y", &h);
  reordered.shared = {&q, &p};
  struct Case {
    Column* column;
    Object_Context arguments;
    Column* free;
  };
  const Case cases[] = {
      {&x, {}, &p},
      {&x, {&p}, &q},
      {&x, {&p, &q}, &r},
      {&x, {&r, &q, &p}, nullptr},
      {&reordered, {}, &p},        // q still needs p
      {&reordered, {&p}, &q},
      {&plain, {}, nullptr},       // nothing shared
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.column->GetName() + " with " + std::to_string(c.arguments.size()));
    EXPECT_EQ(c.free, Column_FindFreeParameter(c.column, c.arguments));
  }
  // The free parameter goes to the end and only one is added: {r} becomes {r, p}, with q left for
  // a later step.
  EXPECT_EQ((Object_Context{&r, &p}), Column_ExtendContext(&x, {&r}));
}

// A column found among its own arguments is read as a parameter, whatever the version. Otherwise
// versions below 13 bind while a free parameter is left, and the remaining cases go to the
// column's own kind.
TEST_F(ColumnParameterTest, NewRunTimeForChoosesTheReaderTheBinderOrTheKind) {
  struct Case {
    uint32_t version;
    SharingColumn* column;
    Object_Context arguments;
    int factory;   // -1: the kind's NewRunTimeWith
  };
  const Case cases[] = {
      {12, &x, {&p, &x, &q}, kColumnRunTime_Parameter},   // bound in its own context
      {13, &x, {&x}, kColumnRunTime_Parameter},
      {12, &x, {}, kColumnRunTime_Binding},
      {0, &x, {&p}, kColumnRunTime_Binding},              // before a bytecode is read
      {12, &x, {&p, &q, &r}, -1},                         // nothing left to bind
      {13, &x, {}, -1},                                   // the compiler binds from 13 on
      {12, &plain, {}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.version) + " " + c.column->GetName() + " with " + std::to_string(c.arguments.size()));
    Setup_SetByteCodeVersion(c.version);
    calls.clear();
    // The columns are shared by several rows, so their records are emptied before the next call.
    c.column->made.clear();
    EXPECT_EQ(nullptr, c.column->NewRunTimeFor(c.arguments));
    if (c.factory < 0) {
      EXPECT_TRUE(calls.empty());
      EXPECT_EQ(std::vector<Object_Context>{c.arguments}, c.column->made);
    } else {
      ASSERT_EQ(1u, calls.size());
      EXPECT_EQ(static_cast<uint32_t>(c.factory), calls[0].first);
      // The factory gets the arguments as they came, neither cut to a context nor extended.
      EXPECT_EQ(c.arguments, calls[0].second);
      EXPECT_TRUE(c.column->made.empty());
    }
  }
}

// With the factory taken out, x still has a parameter to bind and stops at the call.
// kColumnRunTime_KindCount lies one past the last kind, so both making and registering refuse it.
TEST_F(ColumnParameterTest, AKindWithoutAFactoryStops) {
  Column_SetRunTimeFactory(kColumnRunTime_Binding, nullptr);
  EXPECT_DEATH(x.NewRunTimeFor({}), "Error #7co124");
  EXPECT_DEATH(Column_MakeRunTime(x, kColumnRunTime_KindCount, {}), "Error #7co124");
  EXPECT_DEATH(Column_SetRunTimeFactory(kColumnRunTime_KindCount, nullptr), "Error #7co118");
}

}  // namespace
