// The generic run time that binds a free parameter: flavours, bound values, states, levels and flags.
#include "runtime/paramco_e.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "events/depend.h"
#include "objects/definitions.h"
#include "persist/store.h"
#include "runtime/columns.h"
#include "util/timer.h"

namespace {

// What a test run time answers, and what reached it.
struct Script {
  Recno_Ref value;
  int32_t state = 1;
  uint32_t level = 0;
  int asked = 0;        // value requests
  int levelAsked = 0;
  uint32_t cost = 0;    // units of work per value
  std::string name;
  std::vector<std::string>* log = nullptr;   // masks passed, in order
};

// The parameter's run time: the scripted value.
class ScriptImpl : public SecondaryColumn_Holders {
 public:
  ScriptImpl(Column& column, const Object_Context& key, Script* script)
      : SecondaryColumn_Holders(column, key), script_(script) {}
  // Charges the scripted cost to the work stamp on each call, so a caller that weighs the work of
  // a value sees this parameter as expensive or free as the test sets it.
  Recno_Ref GetValue(const Recno_Ref&, ArgumentFrame*) {
    ++script_->asked;
    Stamp_Add(script_->cost);
    return script_->value;
  }
  // Goes through GetValue, so a request with state counts in asked and charges its cost like a
  // plain one.
  Recno_Ref GetValueState(const Recno_Ref& record, ArgumentFrame* frames, int32_t& state) {
    state = script_->state;
    return GetValue(record, frames);
  }
  uint32_t GetLevel() {
    ++script_->levelAsked;
    return script_->level;
  }
  void PassFlags(uint32_t mask) { script_->log->push_back(script_->name + std::to_string(mask)); }

 protected:
  Script* script_;
};

// The column's run time: the value its operand answers in the same frames, with the scripted state.
class ReaderImpl : public ScriptImpl {
 public:
  // The operand's run time is looked up under the key this reader is made for, so what the operand
  // answers depends on the context of the reader.
  ReaderImpl(Column& column, const Object_Context& key, Script* script, Column* operand)
      : ScriptImpl(column, key, script), operand_(ColumnRunTime_Of(operand, key)) {}
  Recno_Ref GetValue(const Recno_Ref& record, ArgumentFrame* frames) {
    ++script_->asked;
    return operand_->GetValue(record, frames);
  }
  // Reports only the scripted state and drops nothing silently: the operand is asked without a
  // state, so a state that also reflects the parameter must have been combined by the run time
  // that binds it.
  Recno_Ref GetValueState(const Recno_Ref& record, ArgumentFrame* frames, int32_t& state) {
    Recno_Ref value = GetValue(record, frames);
    state = script_->state;
    return value;
  }
  Recno_Ref FindRecord(const Recno_Ref& value, uint8_t& flag) {
    flag = 1;
    return value;
  }

 private:
  ColumnRunTime* operand_;
};

template <class Impl>
class ScriptedColumn : public TestColumn {
 public:
  ScriptedColumn(std::string name, Holder* domain, Holder* value, Script* script)
      : TestColumn(name, domain, value), script_(script) {}
  bool IsStatic() override { return isStatic; }
  const Column_List& SharedList() override { return shared; }
  // A ReaderImpl takes the first shared column as its operand, so shared must be filled before the
  // first run time of such a column is made.
  ColumnRunTime* NewRunTimeWith(const Object_Context& key) override {
    if constexpr (std::is_same_v<Impl, ReaderImpl>)
      return new ColumnRunTime_Adaptor<Impl>(*this, key, script_, shared[0]);
    else
      return new ColumnRunTime_Adaptor<Impl>(*this, key, script_);
  }

  Column_List shared;
  bool isStatic = false;

 private:
  Script* script_;
};

// The query handed to Shareable_SetPooledItemQuery is a plain function without a context argument,
// so the set it consults has to be reachable from namespace scope. It must point to a living set
// whenever a run time may be made.
const Column_Set* pooled = nullptr;
bool IsPooled(const Column* column) { return pooled->count(const_cast<Column*>(column)) != 0; }

using Simple = ColumnRunTime_Adaptor<SecondaryColumn_Simple<-71> >;
using Complex = ColumnRunTime_Adaptor<SecondaryColumn_Complex<-71> >;
using Static = ColumnRunTime_Adaptor<SecondaryColumn_Static<-71> >;

// x shares the parameter p and reads it; q is a parameter that x reaches and
// that is bound around x, so x's run time in (q) binds p itself.
class ParameterColumnTest : public ColumnTest {
 protected:
  struct Columns {
    Columns(ParameterColumnTest& test, std::vector<std::string>* log)
        : p("p", &test.global, &test.number, &pScript),
          q("q", &test.global, &test.number, &qScript),
          x("x", &test.global, &test.number, &xScript) {
      // The initialisers follow the field order of Script: value, state, level, the two counters,
      // cost, name, log. With states 3 for p and 4 for x, a result shows which of the two it came
      // from.
      pScript = {test.Num(42), 3, 0, 0, 0, 0, "p", log};
      // x needs no value of its own, because ReaderImpl answers with what its operand gives.
      xScript = {nullptr, 4, 0, 0, 0, 0, "x", log};
      x.shared = {&p};
      // q is an operand but not shared, which is how x reaches q without binding it.
      x.operands = {&p, &q};
      set = {&p, &q};
    }
    Script pScript, qScript, xScript;
    ScriptedColumn<ScriptImpl> p, q;
    ScriptedColumn<ReaderImpl> x;
    Column_Set set;
  };

  // The base set-up comes first because the Columns constructor already makes a number through the
  // holder of number.
  void SetUp() override {
    ColumnTest::SetUp();
    columns_ = std::make_unique<Columns>(*this, &log_);
    pooled = &columns_->set;
    Shareable_SetPooledItemQuery(IsPooled);
    Track({&global, &number, &columns_->p, &columns_->q, &columns_->x});
  }
  Recno_Ref Num(uint32_t n) { return HolderOf(&number)->MakeNumber(Number::FromNatural(n)); }
  // The run time of x in (q), and the outer frame that binds q.
  ColumnRunTime* X() { return RunTime(&columns_->x, {&columns_->q}); }

  GlobalHolder global{"#global"};
  NumberHolder number{"#number"};
  std::vector<std::string> log_;
  // Declared after the holders and the log it points into, so it is destroyed before them.
  std::unique_ptr<Columns> columns_;
  ArgumentFrame outer_{nullptr};
};

TEST_F(ParameterColumnTest, TheColumnReadsTheParameterFromTheFrameItBinds) {
  Columns& c = *columns_;
  auto* runTime = dynamic_cast<Simple*>(X());
  ASSERT_NE(nullptr, runTime);
  EXPECT_EQ(RunTime(&c.p), runTime->Implementation().Parameter());
  EXPECT_EQ(c.x.FindRunTime({&c.q, &c.p}), runTime->Implementation().Bound());
  EXPECT_NE(nullptr, dynamic_cast<Column_SimpleRunTime<-1>*>(c.p.FindRunTime({&c.p})));

  // q is bound to 7 while p answers 42, so a result of 42 proves that x read p and not the outer
  // frame.
  outer_.Set(Num(7));
  Recno_Ref record = Num(1);
  EXPECT_EQ(Number::FromNatural(42), runTime->GetValue(record, &outer_)->NumberValue());
  struct Case {
    int32_t parameter, column, combined;
  };
  // The combined state has the larger magnitude of the two and is negative if either is: -2 and 4
  // give -4, 5 and 2 give 5.
  const Case cases[] = {{3, 4, 4}, {5, 2, 5}, {-2, 4, -4}, {1, -1, -1}};
  for (const Case& k : cases) {
    SCOPED_TRACE(std::to_string(k.parameter) + " " + std::to_string(k.column));
    c.pScript.state = k.parameter;
    c.xScript.state = k.column;
    int32_t state = 0;
    EXPECT_EQ(Number::FromNatural(42), runTime->GetValueState(record, &outer_, state)->NumberValue());
    EXPECT_EQ(k.combined, state);
  }
  uint8_t flag = 0;
  EXPECT_EQ(record.Get(), runTime->FindRecord(record, flag).Get());
  EXPECT_EQ(1, flag);
  EXPECT_EQ(HolderOf(&number), runTime->GetValueHolder());
  EXPECT_EQ(HolderOf(&global), runTime->GetDomainHolder());
}

// The flag is set before X() makes the run time, which picks the flavour. The state is then 1
// although the scripts say 3 and 4, and the level is 0 without a question to either.
TEST_F(ParameterColumnTest, AStaticColumnBindsInTheStaticFlavour) {
  columns_->x.isStatic = true;
  auto* runTime = dynamic_cast<Static*>(X());
  ASSERT_NE(nullptr, runTime);
  int32_t state = 0;
  EXPECT_EQ(Number::FromNatural(42), runTime->GetValueState(Num(1), &outer_, state)->NumberValue());
  EXPECT_EQ(1, state);
  EXPECT_EQ(0u, runTime->GetLevel());
  // Neither counter can go below zero, so a sum of 0 means that both are 0.
  EXPECT_EQ(0, columns_->pScript.levelAsked + columns_->xScript.levelAsked);
}

// With the timer flagged, p is still asked, once for each of the two calls, but its 42 is
// discarded: the answer is null, the state -1, and x is not reached.
TEST_F(ParameterColumnTest, APendingParameterStopsTheCalculation) {
  ColumnRunTime* runTime = X();
  Timer_Start();
  Timer_FlagTooLong();
  int32_t state = 0;
  EXPECT_EQ(nullptr, runTime->GetValue(Num(1), &outer_).Get());
  EXPECT_EQ(nullptr, runTime->GetValueState(Num(1), &outer_, state).Get());
  EXPECT_EQ(-1, state);
  Timer_Stop();
  EXPECT_EQ(2, columns_->pScript.asked);
  EXPECT_EQ(0, columns_->xScript.asked);
}

TEST_F(ParameterColumnTest, TheLevelIsTheParametersAddedToTheColumnsBelowTheTop) {
  struct Case {
    uint32_t parameter, column, level;
    int columnAsked;
  };
  // A parameter level of 32 or more is the answer as it stands, and x is not asked. Otherwise a
  // column level of 32 or more gives 32, so 31 and 40 make 32, not 71. Two levels below 32 are
  // added without a cap: 20 and 20 make 40.
  const Case cases[] = {{3, 4, 7, 1}, {20, 20, 40, 1}, {31, 40, 32, 1}, {32, 4, 32, 0}, {40, 4, 40, 0}};
  for (const Case& k : cases) {
    SCOPED_TRACE(std::to_string(k.parameter) + " " + std::to_string(k.column));
    // Levels are cached in the run time and the counters run on, so each row needs its own
    // columns.
    Columns c(*this, &log_);
    ScopedRunTimes runTimes{&c.p, &c.q, &c.x};
    pooled = &c.set;
    c.pScript.level = k.parameter;
    c.xScript.level = k.column;
    ColumnRunTime* runTime = RunTime(&c.x, {&c.q});
    EXPECT_EQ(k.level, runTime->GetLevel());
    EXPECT_EQ(k.level, runTime->GetLevel());   // cached
    Preparable_PrepareAll();
    EXPECT_EQ(k.level, runTime->GetLevel());
    // One request over three GetLevel calls: the cached level also survives Preparable_PrepareAll.
    EXPECT_EQ(1, c.pScript.levelAsked);
    EXPECT_EQ(k.columnAsked, c.xScript.levelAsked);
  }
  // The last row's set died with its Columns, so pooled would dangle without this.
  pooled = &columns_->set;
}

TEST_F(ParameterColumnTest, NewBitsGoToTheParameterThenToTheColumn) {
  ColumnRunTime* runTime = X();
  // The second 2 brings no new bit, 5 has none in common with 2, and 7 is exactly 2 and 5
  // together, so only the first and third calls are passed on.
  for (uint32_t mask : {2u, 2u, 5u, 7u}) runTime->SetFlags(mask);
  EXPECT_EQ((std::vector<std::string>{"p2", "x2", "p5", "x5"}), log_);
}

TEST_F(ParameterColumnTest, FromBytecode13TheColumnBindsNothingItself) {
  // The version has to be in place before X() makes the run time, since it decides whether x is
  // wrapped in a binding.
  Setup_SetByteCodeVersion(13);
  ColumnRunTime* runTime = X();
  EXPECT_EQ(nullptr, dynamic_cast<Simple*>(runTime));
  EXPECT_EQ(runTime, columns_->x.FindRunTime({&columns_->q}));
  EXPECT_EQ(nullptr, columns_->p.FindRunTime({&columns_->p}));   // no frame reader either
}

// Without parameters around it the column keeps its values; that needs the dependency engine.
class CachedParameterColumnTest : public ParameterColumnTest {
 protected:
  void SetUp() override {
    ParameterColumnTest::SetUp();
    Run_SetDataFileStamp(3103);
    Persist_Start();
    Depend_Start();
  }
  // Undoes the set-up in reverse: the dependency engine goes before the persistence it was started
  // on.
  void TearDown() override {
    ParameterColumnTest::TearDown();
    Depend_Destroy();
    Persist_Stop();
    Setup_SetRunHooks(nullptr, nullptr);
  }
};

TEST_F(CachedParameterColumnTest, WithoutParametersTheBindingCachesFromTheTop) {
  // x's own level stays 0, so the combined level equals p's: 5 lies below the top, 32 is the top.
  for (uint32_t level : {5u, 32u}) {
    SCOPED_TRACE(level);
    Columns c(*this, &log_);
    ScopedRunTimes runTimes{&c.p, &c.q, &c.x};
    pooled = &c.set;
    c.pScript.level = level;
    c.pScript.cost = 40;
    // No context is given, so no parameter is bound around x, and the calls below can pass null as
    // the outer frame.
    auto* runTime = dynamic_cast<Complex*>(RunTime(&c.x));
    ASSERT_NE(nullptr, runTime);
    Recno_Ref record = Num(1);
    int32_t state = 0;
    EXPECT_EQ(Number::FromNatural(42), runTime->GetValueState(record, nullptr, state)->NumberValue());
    PersistentColumn& cache = runTime->Implementation();
    // At level 5 no segment is made and the state is the plain combination of 3 and 4, which is 4.
    // At 32 the value goes into one segment.
    EXPECT_EQ(level < 32 ? 0u : 1u, cache.SegmentCount());
    EXPECT_EQ(level < 32 ? 4 : 5, state);   // one deeper when read through the entry
    EXPECT_EQ(Number::FromNatural(42), runTime->GetValue(record, nullptr)->NumberValue());
    Preparable_PrepareAll();
  }
  pooled = &columns_->set;
}

}  // namespace
