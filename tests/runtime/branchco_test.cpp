// The branching and comparison run times: values and states in each flavour, the reads they skip, the
// watchdog, levels, the order in which usage bits travel, the reverse lookup and the flavour choice.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "objects/branchco.h"
#include "objects/definitions.h"
#include "objects/sltcolum.h"
#include "platform/setup.h"
#include "runtime/columns.h"
#include "runtime/condco_e.h"
#include "runtime/elseco_e.h"
#include "runtime/enumco_e.h"
#include "runtime/equalco_e.h"
#include "runtime/selectco_e.h"
#include "util/timer.h"

namespace {

// What an operand answers, and what it was asked.
struct Script {
  Recno_Ref value;
  // The sign tells ready (positive) from pending (negative). Where a composite joins two states,
  // the cases below expect the larger magnitude, negative if either state is.
  int32_t state = 1;
  uint32_t level = 0;
  // Steers the reverse lookup of a pairing column, which goes to the first operand if that one is
  // fixed.
  bool fixedC = false;
  // On a selector this makes the enumerated column read through GetValueState even when it is
  // asked for a plain value.
  bool settable = false;
  bool raisesTooLong = false;   // the watchdog fires while the operand is read
  uint32_t cost = 0;            // units of work per read
  // Calls of GetValue, GetValueState and GetLevel are counted apart, so a test can tell which path
  // a composite took and which operands it left alone.
  int values = 0, states = 0, levels = 0;
  Recno_Ref found;              // what FindRecord was asked about
  // Borrowed from the test, which shares one log among all operands so that the order between them
  // can be seen.
  std::vector<std::string>* flagLog = nullptr;
};

// An operand that answers from its script. The script belongs to the column and its run time
// refers to it, so a test can change the answers between two reads without building a new run
// time.
class ScriptColumn : public TestColumn {
 public:
  ScriptColumn(std::string name, Holder* domain, Holder* value, bool isStatic = false)
      : TestColumn(name, domain, value), static_(isStatic) {}
  bool IsStatic() override { return static_; }
  bool IsFixedC() override { return script.fixedC; }
  bool IsChangeable() override { return script.settable; }
  // Only declared here, because the body needs the complete run time class that follows.
  ColumnRunTime* NewRunTimeWith(const Object_Context& key) override;

  Script script;

 private:
  bool static_;
};

class ScriptRunTime : public ColumnRunTime {
 public:
  ScriptRunTime(ScriptColumn& column, const Object_Context& key)
      : ColumnRunTime(column.GetName(), column, key),
        name_(column.GetName()),
        script_(column.script),
        valueHolder_(ColumnRunTime_HolderRunTime(column.ValueHolder())),
        domainHolder_(ColumnRunTime_HolderRunTime(column.Domain())) {}

  Recno_Ref GetValue(const Recno_Ref&, ArgumentFrame*) override {
    ++script_.values;
    return Answer();
  }
  Recno_Ref GetValueState(const Recno_Ref&, ArgumentFrame*, int32_t& state) override {
    ++script_.states;
    state = script_.state;
    return Answer();
  }
  // The flag argument is left untouched, so whatever it holds after a lookup through a composite
  // was not put there by an operand.
  Recno_Ref FindRecord(const Recno_Ref& value, uint8_t&) override {
    script_.found = value;
    return domainHolder_->GetGlobal();
  }
  uint32_t GetLevel() override {
    ++script_.levels;
    return script_.level;
  }
  // Logs each call, repeated bits included, so that a composite passing the same bits on twice
  // would show up in the log.
  void SetFlags(uint32_t mask) override {
    if (script_.flagLog) script_.flagLog->push_back(name_ + std::to_string(mask));
  }
  HolderRunTime_Base* GetValueHolder() override { return valueHolder_; }
  HolderRunTime_Base* GetDomainHolder() override { return domainHolder_; }

 private:
  // Shared by both read paths. The value is returned even when the watchdog has just fired, so
  // giving up on it is left to the composite that asked.
  Recno_Ref Answer() {
    Stamp_Add(script_.cost);
    if (script_.raisesTooLong) Timer_FlagTooLong();
    return script_.value;
  }

  std::string name_;
  Script& script_;
  HolderRunTime_Base* valueHolder_;
  HolderRunTime_Base* domainHolder_;
};

ColumnRunTime* ScriptColumn::NewRunTimeWith(const Object_Context& key) { return new ScriptRunTime(*this, key); }

// The number is the column kind: -30 conditional, -82 else, -28 equal, -26 select and -25
// enumerated. A run time of another kind matches none of the three flavours.
template <int N>
using Static = ColumnRunTime_Adaptor<SecondaryColumn_Static<N> >;
template <int N>
using Simple = ColumnRunTime_Adaptor<SecondaryColumn_Simple<N> >;
template <int N>
using Complex = ColumnRunTime_Adaptor<SecondaryColumn_Complex<N> >;

// Static, Simple, Complex or other, by kind number.
template <int N>
std::string FlavourOf(ColumnRunTime* runTime) {
  return dynamic_cast<Static<N>*>(runTime)    ? "Static"
         : dynamic_cast<Simple<N>*>(runTime)  ? "Simple"
         : dynamic_cast<Complex<N>*>(runTime) ? "Complex"
                                              : "other";
}

// The Depend part of a Complex run time of the five kinds; null for another run time.
Depend* DependOf(ColumnRunTime* runTime) {
  Depend* owner = nullptr;
  // A failed cast gives null and is skipped, so the owner stays null unless one of the five casts
  // succeeds.
  auto take = [&](auto* complex) {
    if (complex) owner = &complex->Implementation();
  };
  take(dynamic_cast<Complex<-30>*>(runTime));
  take(dynamic_cast<Complex<-82>*>(runTime));
  take(dynamic_cast<Complex<-28>*>(runTime));
  take(dynamic_cast<Complex<-26>*>(runTime));
  take(dynamic_cast<Complex<-25>*>(runTime));
  return owner;
}

// Operands a, b, c over the global holder with Number values, a Boolean condition and a natural selector;
// composites are made per case and their run times deleted with them.
class BranchRunTimeTest : public EngineColumnTest {
 protected:
  void SetUp() override {
    EngineColumnTest::SetUp();
    Shareable_OpenPhase();
    Setup_SetByteCodeVersion(13);   // the uncached Simple flavour unless a case says otherwise
    Track({&global_, &truth_, &natural_, &number_, &pairs_, &a_, &b_, &c_, &condition_, &selector_});
  }
  void TearDown() override {
    // The order matters: the run times of a composite go while their column still exists, and the
    // composites go before the base class tears down, since they point to the operands.
    Preparable_PrepareAll();
    for (auto& composite : composites_) DeleteRunTimes(composite.get());
    composites_.clear();
    EngineColumnTest::TearDown();
    Shareable_ClosePhase();
    // Clears what the watchdog left behind, so a case that raised it does not affect the next
    // test.
    Timer_Reset();
  }

  // The fixture owns the new column; the reference is good until Forget or TearDown.
  template <class Kind, class... Args>
  Kind& Make(Args&&... args) {
    auto* column = new Kind(std::forward<Args>(args)...);
    composites_.emplace_back(column);
    return *column;
  }
  // Deletes the composites made so far with their run times, for a fresh case.
  void Forget() {
    // Operands and their scripts survive this. Settings from one case therefore stay in force
    // until the next case overwrites them.
    Preparable_PrepareAll();
    for (auto& composite : composites_) DeleteRunTimes(composite.get());
    composites_.clear();
  }
  ConditionalColumn& Conditional() { return Make<ConditionalColumn>(&condition_, &a_, &b_, "if"); }
  ElseColumn& Else() { return Make<ElseColumn>(&a_, &b_, "else"); }
  EqualColumn& Equal() { return Make<EqualColumn>(&truth_, &a_, &b_, "equal"); }
  SelectColumn& Select() { return Make<SelectColumn>(&pairs_, &a_, &b_, "select"); }
  // Case numbers start at 1, so the selector values 1, 2 and 3 stand for a_, b_ and c_.
  EnumeratedColumn& Enumerated() { return Make<EnumeratedColumn>(&selector_, Column_List{&a_, &b_, &c_}, "enum"); }

  Recno_Ref Num(int n) { return HolderOf(&number_)->MakeNumber(Number::FromInteger(n)); }
  Recno_Ref Bool(bool flag) { return HolderOf(&truth_)->MakeBool(flag); }
  Recno_Ref Nat(uint32_t n) { return HolderOf(&natural_)->MakeNatural(n); }
  Recno_Ref Global() { return HolderOf(&global_)->GetGlobal(); }
  // "null", the Number, or "true"/"false".
  static std::string Shown(const Recno_Ref& value) {
    // Kind 1 is read as a Boolean and anything else as a Number converted to a natural, which is
    // why the tables use small non-negative values.
    if (!value) return "null";
    if (value->Kind() == 1) return value->BoolValue() ? "true" : "false";
    return std::to_string(value->NumberValue().ToNatural());
  }
  // The value and state the run time answers, "7@3".
  std::string Ask(ColumnRunTime* runTime) {
    // Starts from 0, which no case expects, so a run time that forgot to set the state would be
    // noticed.
    int32_t state = 0;
    Recno_Ref value = runTime->GetValueState(Global(), nullptr, state);
    return Shown(value) + "@" + std::to_string(state);
  }
  // Reads through GetValueState and then through GetValue, inside a watchdog.
  std::pair<std::string, std::string> AskBoth(ColumnRunTime* runTime) {
    // Each read gets a watchdog of its own, so the work of the first is not charged to the second.
    Timer_Start();
    std::string withState = Ask(runTime);
    Timer_Stop();
    Timer_Start();
    std::string direct = Shown(runTime->GetValue(Global(), nullptr));
    Timer_Stop();
    return {withState, direct};
  }
  // Called after the run time is made, so the counts cover just the reads under test. The
  // looked-up value, the states and the levels are not reset.
  void ResetCounts() {
    for (ScriptColumn* operand : {&a_, &b_, &c_, &condition_, &selector_}) {
      operand->script.values = operand->script.states = operand->script.levels = 0;
    }
  }

  // Holders come before the columns that take their addresses, and the composites come last, so
  // they are the first members to be destroyed.
  GlobalHolder global_{"#global"};
  BoolHolder truth_{"#bool"};
  ConstantHolder natural_{"#natural"};
  NumberHolder number_{"#number"};
  BuildHolder pairs_{"#product(#number,#number)", &number_, &number_};
  ScriptColumn a_{"a", &global_, &number_}, b_{"b", &global_, &number_}, c_{"c", &global_, &number_};
  ScriptColumn condition_{"condition", &global_, &truth_}, selector_{"selector", &global_, &natural_};
  std::vector<std::unique_ptr<Column>> composites_;
};

// Operand answers for one case: a value ("null" or a number), its state, and whether the watchdog fires.
struct Answer {
  int value;   // kNull for null
  // The defaults let a table entry such as {9} mean a ready 9 with state 1.
  int32_t state = 1;
  bool tooLong = false;
};
// Marks null in the tables, also for conditions and selectors, so -1 itself cannot serve as a test
// value.
constexpr int kNull = -1;

TEST_F(BranchRunTimeTest, ConditionalReadsOnlyTheBranchItsConditionSelects) {
  struct Case {
    const char* what;
    int condition;   // 1 true, 0 false, kNull
    int32_t conditionState;
    bool tooLong;
    Answer then, otherwise;
    const char* withState;
    const char* direct;
    int thenReads, elseReads;   // per path
  };
  // The state joins condition and branch: 2 with 3 gives 3, 2 with -4 gives -4, and 4 with a null
  // branch of state 2 gives 4. A null condition passes its own state on. Once the budget is gone,
  // the answer is null with state -1 and no branch is read.
  const Case cases[] = {
      {"true", 1, 2, false, {7, 3}, {9, 5}, "7@3", "7", 1, 0},
      {"false", 0, 2, false, {7, 3}, {9, -4}, "9@-4", "9", 0, 1},
      {"true with then null", 1, 4, false, {kNull, 2}, {9}, "null@4", "null", 1, 0},
      {"null condition, pending", kNull, -2, false, {7}, {9}, "null@-2", "null", 0, 0},
      {"budget gone after the condition", 1, 2, true, {7}, {9}, "null@-1", "7", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    condition_.script.value = c.condition == kNull ? nullptr : Bool(c.condition == 1);
    condition_.script.state = c.conditionState;
    condition_.script.raisesTooLong = c.tooLong;
    a_.script.value = c.then.value == kNull ? nullptr : Num(c.then.value);
    a_.script.state = c.then.state;
    b_.script.value = Num(c.otherwise.value);
    b_.script.state = c.otherwise.state;
    // Made anew for each case and dropped at its end by Forget.
    ColumnRunTime* runTime = RunTime(&Conditional());
    ASSERT_EQ("Simple", FlavourOf<-30>(runTime));
    ResetCounts();
    Timer_Start();
    EXPECT_EQ(c.withState, Ask(runTime));
    Timer_Stop();
    EXPECT_EQ(c.thenReads, a_.script.states);
    EXPECT_EQ(c.elseReads, b_.script.states);
    condition_.script.raisesTooLong = false;   // the direct path makes no budget test
    EXPECT_EQ(c.direct, Shown(runTime->GetValue(Global(), nullptr)));
    // Derived from the condition instead of the expected state reads, because the two differ when
    // the budget runs out: there the first path reads no branch, but the direct path still reads
    // a_ once.
    EXPECT_EQ(c.condition == kNull ? 0 : c.condition == 1, a_.script.values);
    EXPECT_EQ(c.condition == 0, b_.script.values);
    Forget();
  }
}

TEST_F(BranchRunTimeTest, ElseReadsBOnlyWhereAIsNull) {
  struct Case {
    const char* what;
    Answer first, fallback;
    const char* withState;
    const char* direct;
    int fallbackReads;
  };
  // A value in A settles the answer with A's own state. A null joins both states: -3 with 2 gives
  // -3, and 2 with 5 gives 5, even if B is null as well.
  const Case cases[] = {
      {"A not null", {7, 3}, {9, 5}, "7@3", "7", 0},
      {"A null and pending, B ready", {kNull, -3}, {9, 2}, "9@-3", "9", 1},
      {"both null", {kNull, 2}, {kNull, 5}, "null@5", "null", 1},
      {"budget gone after A", {kNull, 1, true}, {9, 2}, "null@-1", "9", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    a_.script.value = c.first.value == kNull ? nullptr : Num(c.first.value);
    a_.script.state = c.first.state;
    a_.script.raisesTooLong = c.first.tooLong;
    b_.script.value = c.fallback.value == kNull ? nullptr : Num(c.fallback.value);
    b_.script.state = c.fallback.state;
    ColumnRunTime* runTime = RunTime(&Else());
    ASSERT_EQ("Simple", FlavourOf<-82>(runTime));
    ResetCounts();
    Timer_Start();
    EXPECT_EQ(c.withState, Ask(runTime));
    Timer_Stop();
    EXPECT_EQ(c.fallbackReads, b_.script.states);
    // Switched off before the direct read, which is expected to reach B: in the last case it gives
    // 9 where the read with a state gave up.
    a_.script.raisesTooLong = false;
    EXPECT_EQ(c.direct, Shown(runTime->GetValue(Global(), nullptr)));
    EXPECT_EQ(c.first.value == kNull ? 1 : 0, b_.script.values);
    Forget();
  }
}

TEST_F(BranchRunTimeTest, EqualComparesBothOperandsNullsIncluded) {
  // One object used on both sides, next to a case with two separately made 7s: equality has to
  // hold by value, not merely by identity.
  Recno_Ref shared = Num(7);
  struct Case {
    const char* what;
    Recno_Ref a, b;
    int32_t stateA, stateB;
    const char* withState;
  };
  const Case cases[] = {
      {"two nulls", nullptr, nullptr, 1, 1, "true@1"},
      {"null and a value", nullptr, Num(7), 1, 2, "false@2"},
      {"a value and null", Num(7), nullptr, 3, 1, "false@3"},
      {"one record object", shared, shared, 1, 1, "true@1"},
      {"equal values apart", Num(7), Num(7), 1, 1, "true@1"},
      {"different values", Num(7), Num(8), 1, 1, "false@1"},
      {"A pending, B ready: compared all the same", Num(7), Num(7), -2, 4, "true@-4"},
  };
  // One run time serves all cases, since this flavour keeps no value and the scripts are read
  // afresh each time.
  ColumnRunTime* runTime = RunTime(&Equal());
  ASSERT_EQ("Simple", FlavourOf<-28>(runTime));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    a_.script.value = c.a;
    b_.script.value = c.b;
    a_.script.state = c.stateA;
    b_.script.state = c.stateB;
    ResetCounts();
    auto [withState, direct] = AskBoth(runTime);
    EXPECT_EQ(c.withState, withState);
    // The direct answer must equal the part before the @, so true is checked against the start of
    // true@-4.
    EXPECT_EQ(std::string(c.withState).substr(0, direct.size()), direct);
    // One read with a state plus one direct read make 2. A null on one side does not spare the
    // other operand.
    EXPECT_EQ(2, a_.script.states + a_.script.values);   // both operands, on both paths
    EXPECT_EQ(2, b_.script.states + b_.script.values);
  }
}

TEST_F(BranchRunTimeTest, EnumeratedReadsTheCaseTheSelectorNames) {
  // The three cases differ in both value and state, so an answer shows which one was read and that
  // its state came through unchanged.
  a_.script.value = Num(10);
  a_.script.state = 2;
  b_.script.value = Num(20);
  b_.script.state = -3;   // pending: passed on unchanged
  c_.script.value = Num(30);
  c_.script.state = 4;
  selector_.script.state = -5;   // never looked at
  struct Case {
    const char* what;
    int selector;
    bool settable;
    const char* withState;
    int caseReads;
  };
  const Case cases[] = {
      {"constant 2", 2, false, "20@-3", 1},      {"constant 3", 3, false, "30@4", 1},
      {"past the last case", 4, false, "null@1", 0}, {"constant 0", 0, false, "null@1", 0},
      {"null selector", kNull, false, "null@1", 0},  {"a settable selector", 1, true, "10@2", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Zero, null and a number past the last case all select nothing: the answer is a ready null
    // and no case is read.
    selector_.script.value = c.selector == kNull ? nullptr : Nat(static_cast<uint32_t>(c.selector));
    selector_.script.settable = c.settable;
    ColumnRunTime* runTime = RunTime(&Enumerated());
    ASSERT_EQ("Simple", FlavourOf<-25>(runTime));
    ResetCounts();
    auto [withState, direct] = AskBoth(runTime);
    EXPECT_EQ(c.withState, withState);
    EXPECT_EQ(std::string(c.withState).substr(0, direct.size()), direct);
    // The selector through its direct value, unless it only answers with states.
    EXPECT_EQ(c.settable ? 0 : 2, selector_.script.values);
    EXPECT_EQ(c.settable ? 2 : 0, selector_.script.states);
    // The sum over all three operands also proves that the cases not selected were left alone.
    EXPECT_EQ(c.caseReads, a_.script.states + b_.script.states + c_.script.states);
    EXPECT_EQ(c.caseReads, a_.script.values + b_.script.values + c_.script.values);
    Forget();
  }
}

TEST_F(BranchRunTimeTest, SelectPairsTheValuesAndLooksUpThroughTheFixedSide) {
  struct Case {
    const char* what;
    Answer first, second;
    const char* withState;
    const char* direct;
    int secondReads;
  };
  // A null on either side makes the pair null. If the first is null its state stands alone, as in
  // null@3, and the second is not read; otherwise the states join, so 2 and 4 give 4.
  const Case cases[] = {
      {"both", {7, 2}, {9, 5}, "(7,9)@5", "(7,9)", 1},
      {"second pending", {7, 2}, {9, -3}, "(7,9)@-3", "(7,9)", 1},
      {"first null", {kNull, 3}, {9, 5}, "null@3", "null", 0},
      {"second null", {7, 2}, {kNull, 4}, "null@4", "null", 1},
      {"budget gone after the first", {7, 2, true}, {9, 5}, "null@-1", "(7,9)", 0},
  };
  // Takes the pair apart through its holder, because Shown handles just Booleans and Numbers.
  auto shown = [this](const Recno_Ref& pair) {
    HolderRunTime_Base* pairs = HolderOf(&pairs_);
    return pair ? "(" + Shown(pairs->GetFirst(pair)) + "," + Shown(pairs->GetSecond(pair)) + ")" : "null";
  };
  ColumnRunTime* runTime = RunTime(&Select());
  ASSERT_EQ("Simple", FlavourOf<-26>(runTime));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    a_.script.value = c.first.value == kNull ? nullptr : Num(c.first.value);
    a_.script.state = c.first.state;
    a_.script.raisesTooLong = c.first.tooLong;
    b_.script.value = c.second.value == kNull ? nullptr : Num(c.second.value);
    b_.script.state = c.second.state;
    ResetCounts();
    Timer_Start();
    int32_t state = 0;
    Recno_Ref value = runTime->GetValueState(Global(), nullptr, state);
    Timer_Stop();
    EXPECT_EQ(c.withState, shown(value) + "@" + std::to_string(state));
    EXPECT_EQ(c.secondReads, b_.script.states);
    a_.script.raisesTooLong = false;
    EXPECT_EQ(c.direct, shown(runTime->GetValue(Global(), nullptr)));
    // Depends on the first value alone: when the budget runs out the read with a state skips the
    // second operand, but the direct read does not.
    EXPECT_EQ(c.first.value == kNull ? 0 : 1, b_.script.values);
  }

  Recno_Ref pair = HolderOf(&pairs_)->MakePair(Num(7), Num(9));
  uint8_t flag = 0;
  // The fixed flag is set before the column is made anew. With the first operand fixed, it is
  // asked for 7; otherwise the second is asked for 9. The other side must see no lookup, hence the
  // reset of both found values.
  for (bool fixedFirst : {true, false}) {
    SCOPED_TRACE(fixedFirst);
    Forget();
    a_.script.found = b_.script.found = nullptr;
    a_.script.fixedC = fixedFirst;
    ColumnRunTime* select = RunTime(&Select());
    EXPECT_TRUE(SameValue(Global(), select->FindRecord(pair, flag)));
    EXPECT_EQ(fixedFirst ? "7" : "null", Shown(a_.script.found));
    EXPECT_EQ(fixedFirst ? "null" : "9", Shown(b_.script.found));
  }
  EXPECT_EQ(0, flag);
}

TEST_F(BranchRunTimeTest, LevelsComeFromTheOperandsAndStopAtTheFirstFrom32Up) {
  struct Case {
    const char* kind;
    std::vector<uint32_t> levels;   // a, b, c and the condition or selector, in the kind's order
    // Else, equal and select add their operands: 4 and 6 give 10. The conditional adds the
    // condition to the higher branch: 3 + max(4, 9) = 12. The enumerated column takes its highest
    // case and leaves the selector out. A sum may pass 32, as 20 + 15 = 35 does. An operand of 32
    // or more ends the search, and its level is the answer, except that a last operand of 40
    // yields 32 for the conditional and for equal.
    uint32_t level;
    // Zero marks an operand behind the one that ended the search, or the selector, which is not
    // asked at all.
    std::vector<int> asked;         // operands asked, in the same order
  };
  // For the conditional the order is condition, then (a), else (b); for the enumerated a, b, c, selector.
  const Case cases[] = {
      {"if", {3, 4, 9}, 12, {1, 1, 1}},
      {"if", {3, 40, 9}, 40, {1, 1, 0}},
      {"if", {20, 10, 15}, 35, {1, 1, 1}},
      {"if", {3, 4, 40}, 32, {1, 1, 1}},
      {"if", {40, 4, 9}, 40, {1, 0, 0}},
      {"else", {4, 6}, 10, {1, 1}},
      {"else", {40, 6}, 40, {1, 0}},
      {"else", {4, 32}, 32, {1, 1}},
      {"else", {4, 40}, 40, {1, 1}},
      {"equal", {3, 4}, 7, {1, 1}},
      {"equal", {3, 40}, 32, {1, 1}},
      {"equal", {35, 4}, 35, {1, 0}},
      {"select", {10, 5}, 15, {1, 1}},
      {"select", {31, 31}, 62, {1, 1}},
      {"select", {40, 5}, 40, {1, 0}},
      {"enum", {2, 9, 5, 20}, 9, {1, 1, 1, 0}},
      {"enum", {2, 40, 5, 20}, 40, {1, 1, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + " " + std::to_string(c.level));
    std::string kind = c.kind;
    // Must follow the order of the levels in the table, because both the setup and the count check
    // go by index.
    std::vector<ScriptColumn*> operands = kind == "if"     ? std::vector<ScriptColumn*>{&condition_, &a_, &b_}
                                          : kind == "enum" ? std::vector<ScriptColumn*>{&a_, &b_, &c_, &selector_}
                                                           : std::vector<ScriptColumn*>{&a_, &b_};
    for (size_t i = 0; i < operands.size(); ++i) operands[i]->script.level = c.levels[i];
    Column& column = kind == "if"      ? static_cast<Column&>(Conditional())
                     : kind == "else"  ? static_cast<Column&>(Else())
                     : kind == "equal" ? static_cast<Column&>(Equal())
                     : kind == "enum"  ? static_cast<Column&>(Enumerated())
                                       : static_cast<Column&>(Select());
    ColumnRunTime* runTime = RunTime(&column);
    ResetCounts();
    EXPECT_EQ(c.level, runTime->GetLevel());
    // The counts below stay at 1 in spite of this second call, which proves that the operands were
    // not asked again.
    EXPECT_EQ(c.level, runTime->GetLevel());   // cached
    for (size_t i = 0; i < operands.size(); ++i) EXPECT_EQ(c.asked[i], operands[i]->script.levels) << i;
    Forget();
  }
}

TEST_F(BranchRunTimeTest, UsageBitsReachTheOperandsOnceInOrderAndAComplexOneAfterItsDependSawThemNew) {
  std::vector<std::string> log;
  for (ScriptColumn* operand : {&a_, &b_, &c_, &condition_, &selector_}) operand->script.flagLog = &log;
  struct Case {
    const char* kind;
    const char* order;
  };
  // Each entry is an operand name followed by the mask it received. Conditions and selectors come
  // before the branches, although the enumerated column ignores its selector for the level.
  const Case cases[] = {
      {"if", "condition2 a2 b2 "}, {"else", "a2 b2 "}, {"equal", "a2 b2 "},
      {"select", "a2 b2 "},         {"enum", "selector2 a2 b2 c2 "},
  };
  auto make = [this](const std::string& kind) -> Column& {
    return kind == "if"      ? static_cast<Column&>(Conditional())
           : kind == "else"  ? static_cast<Column&>(Else())
           : kind == "equal" ? static_cast<Column&>(Equal())
           : kind == "enum"  ? static_cast<Column&>(Enumerated())
                             : static_cast<Column&>(Select());
  };
  // Reading the log also empties it, so each expectation sees just what was passed on since the
  // last one.
  auto joined = [&log] {
    std::string out;
    for (const std::string& entry : log) out += entry + " ";
    log.clear();
    return out;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    Setup_SetByteCodeVersion(13);
    ColumnRunTime* simple = RunTime(&make(c.kind));
    simple->SetFlags(2);
    // The repeated bit must add nothing to the log, which is why the expected order holds every
    // operand once.
    simple->SetFlags(2);
    EXPECT_EQ(c.order, joined());
    Forget();

    // Complex: the column's Depend decides; bits it already has stop at it.
    Setup_SetByteCodeVersion(12);
    ColumnRunTime* complex = RunTime(&make(c.kind));
    // Marking the bit on the Depend part directly, without going through the column, sets up a
    // case where the Depend knows it but the operands were never told.
    Depend* owner = DependOf(complex);
    ASSERT_NE(nullptr, owner) << "a Complex run time";
    owner->SetFlags(2);
    complex->SetFlags(2);
    EXPECT_EQ("", joined());
    complex->SetFlags(4);   // new to both
    // Bits accumulate: 2 from the direct call and 4 from this one make 6.
    EXPECT_EQ(6u, owner->Flags());
    std::string order = c.order;
    // Turns the expected masks from 2 into 4; this works because no operand name contains the
    // digit.
    for (char& ch : order)
      if (ch == '2') ch = '4';
    EXPECT_EQ(order, joined());
    Forget();
  }
}

TEST_F(BranchRunTimeTest, TheFlavourFollowsTheOperandsAndTheBytecode) {
  ScriptColumn fixed{"fixed", &global_, &number_, true}, fixedTruth{"fixedTruth", &global_, &truth_, true};
  ScriptColumn fixedNatural{"fixedNatural", &global_, &natural_, true};
  // Declared after the three local columns and hence destroyed before them.
  ScopedRunTimes owner({&fixed, &fixedTruth, &fixedNatural});
  Setup_SetByteCodeVersion(12);
  struct Case {
    const char* what;
    // Deferred, so each composite is built when its case runs, under the bytecode version set
    // above.
    std::function<ColumnRunTime*()> make;
    std::function<std::string(ColumnRunTime*)> flavour;
    const char* expected;
  };
  // With this version, operands that are all derived give Complex, and for the first four kinds
  // one static operand in the places tried here is enough for Simple. The enumerated column goes
  // by its cases: static ones make it Static even with a derived selector, while a derived case
  // makes it Complex even with a static selector.
  const Case cases[] = {
      {"if, all static", [&] { return RunTime(&Make<ConditionalColumn>(&fixedTruth, &fixed, &fixed, "1")); },
       FlavourOf<-30>, "Static"},
      {"if, static condition: cheap", [&] { return RunTime(&Make<ConditionalColumn>(&fixedTruth, &a_, &b_, "2")); },
       FlavourOf<-30>, "Simple"},
      {"if, derived", [&] { return RunTime(&Conditional()); }, FlavourOf<-30>, "Complex"},
      {"else, static A", [&] { return RunTime(&Make<ElseColumn>(&fixed, &b_, "3")); }, FlavourOf<-82>, "Simple"},
      {"else, derived", [&] { return RunTime(&Else()); }, FlavourOf<-82>, "Complex"},
      {"equal, static B", [&] { return RunTime(&Make<EqualColumn>(&truth_, &a_, &fixed, "4")); }, FlavourOf<-28>,
       "Simple"},
      {"equal, derived", [&] { return RunTime(&Equal()); }, FlavourOf<-28>, "Complex"},
      {"select, static first", [&] { return RunTime(&Make<SelectColumn>(&pairs_, &fixed, &b_, "5")); },
       FlavourOf<-26>, "Simple"},
      {"select, derived", [&] { return RunTime(&Select()); }, FlavourOf<-26>, "Complex"},
      {"enum, static cases, derived selector",
       [&] { return RunTime(&Make<EnumeratedColumn>(&selector_, Column_List{&fixed, &fixed}, "6")); },
       FlavourOf<-25>, "Static"},
      {"enum, static selector, derived case",
       [&] { return RunTime(&Make<EnumeratedColumn>(&fixedNatural, Column_List{&fixed, &a_}, "7")); },
       FlavourOf<-25>, "Complex"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ColumnRunTime* runTime = c.make();
    EXPECT_EQ(c.expected, c.flavour(runTime));
    // A static run time reports level 0 and a ready state of 1. The value is cut off before the
    // comparison, as the scripts here have none.
    if (std::string(c.expected) == "Static") {
      EXPECT_EQ(0u, runTime->GetLevel());
      std::string answer = Ask(runTime);
      EXPECT_EQ("@1", answer.substr(answer.find('@')));
    }
  }
  Forget();   // the composites go before the local operands
}

TEST_F(BranchRunTimeTest, AComplexRunTimeFromLevel32KeepsAnExpensiveValue) {
  Setup_SetByteCodeVersion(12);
  // A false condition leads to b_, whose 40 units of work per read make the value worth keeping.
  // States 2 and 3 join to 3, and the extra level makes the 4 expected below.
  condition_.script.value = Bool(false);
  condition_.script.level = 32;
  condition_.script.state = 2;
  b_.script.value = Num(9);
  b_.script.state = 3;
  b_.script.cost = 40;
  ColumnRunTime* runTime = RunTime(&Conditional());
  ASSERT_EQ("Complex", FlavourOf<-30>(runTime));
  EXPECT_EQ(32u, runTime->GetLevel());
  EXPECT_EQ(0, a_.script.levels) << "no branch is asked above a condition from 32 up";
  EXPECT_EQ("9@4", Ask(runTime));   // computed, stored, and read one level deeper
  // One segment shows that the first read really stored something, so the second has a place to
  // answer from.
  EXPECT_EQ(1u, static_cast<Complex<-30>*>(runTime)->Implementation().SegmentCount());
  ResetCounts();
  // The stored answer must carry the same state as the computed one, with neither branch read
  // again.
  EXPECT_EQ("9@4", Ask(runTime));
  EXPECT_EQ(0, b_.script.states) << "answered from the memo or the store";
  EXPECT_EQ(0, a_.script.states);
}

TEST_F(BranchRunTimeTest, TheReverseLookupIsTheDomainsSingleRecord) {
  uint8_t flag = 0;
  // Select is absent because its lookup goes through an operand. These four answer with the one
  // record of the global domain, whatever value is sought. The element type is spelled out since
  // the four pointers have different types.
  for (Column* column : std::initializer_list<Column*>{&Conditional(), &Else(), &Equal(), &Enumerated()}) {
    SCOPED_TRACE(column->GetName());
    EXPECT_TRUE(SameValue(Global(), RunTime(column)->FindRecord(Num(7), flag)));
  }
  EXPECT_EQ(0, flag);
  EXPECT_EQ(nullptr, a_.script.found.Get());   // the value is not looked at
}

}  // namespace
