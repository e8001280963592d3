// MethodRunTime::Invoke in its steps, marking, and the no-op, sequence and assignment kinds loaded from bytecode.
#include "runtime/methodrt.h"

#include <gtest/gtest.h>

#include <string>

#include "events/depend.h"
#include "objects/bytecode.h"
#include "objects/loaded.h"
#include "objects/loader.h"
#include "runtime/freecols.h"
#include "support/loading.h"
#include "support/tempdir.h"
#include "util/timer.h"

namespace {

// An action that counts its commits.
class CountingAction : public MethodRunTime_Action {
 public:
  // The count is held by reference, so it lives in the scripted run time and can still be read
  // once the action itself is gone.
  CountingAction(int& commits, bool settled) : commits_(commits), settled_(settled) {}
  void Commit() override { ++commits_; }
  bool NeedsSettledState() override { return settled_; }

 private:
  int& commits_;
  bool settled_;
};

// A run time whose Run answers as scripted.
class ScriptedRunTime : public MethodRunTime_Base {
 public:
  // An empty script still counts as a run and returns a null action together with the pending
  // flag. Because runs are counted here and commits in the action, a test can tell an invocation
  // refused before Run from one whose result was dropped afterwards.
  MethodRunTime_Result Run(const Recno_Ref&) override {
    ++runs;
    // The flag is raised from inside Run, so it stands when Run returns, as it would if the time
    // limit passed during the run.
    if (overrun) Timer_FlagTooLong();
    if (!action) return {nullptr, pending};
    return {new CountingAction(commits, settled), pending};
  }
  void Mark(uint32_t mask) override { marks.push_back(mask); }
  HolderRunTime_Base* GetHolder() override { return nullptr; }

  bool action = true, pending = false, settled = false, overrun = false;
  int runs = 0, commits = 0;
  std::vector<uint32_t> marks;
};

// Switches of the environment the tests turn on one at a time.
struct Switches {
  bool modelReading = false, controlReading = false, windowReading = false, menuReading = false;
  bool controlUpToDate = true, offline = false, exhausted = false;
  int recalculations = 0;   // steps that report work before the queue runs dry
  int recalculated = 0;
};
// The environment lambdas capture nothing and read this object directly, so it has to live at
// namespace scope, and SetUp must reset it for each test.
Switches sw;

class InvokeTest : public DataDirTest {
 protected:
  void SetUp() override {
    sw = Switches();
    // Starting from the defaults keeps a working entry in the hooks that the fixture does not
    // replace.
    MethodRunTime_Environment environment = MethodRunTime_DefaultEnvironment();
    environment.isModelReading = [] { return sw.modelReading; };
    environment.isControlReading = [] { return sw.controlReading; };
    environment.isWindowReading = [] { return sw.windowReading; };
    environment.isMenuReading = [] { return sw.menuReading; };
    environment.isControlUpToDate = [] { return sw.controlUpToDate; };
    environment.isClientOffline = [] { return sw.offline; };
    environment.isSliceExhausted = [] { return sw.exhausted; };
    // Answers true once per scripted step and then false. With recalculations at 3, the fourth
    // call answers false and recalculated stays at 3.
    environment.recalculateInSlice = [] {
      if (sw.recalculated == sw.recalculations) return false;
      ++sw.recalculated;
      return true;
    };
    MethodRunTime_SetEnvironment(&environment);
    Timer_Reset();
    // Init also marks the method with the mask, so marks already holds 4 when a test body starts.
    handle_.Init(&method_, 4);
  }
  void TearDown() override {
    MethodRunTime_SetEnvironment(nullptr);
    Timer_Reset();
  }
  bool Invoke(bool callback = false) { return MethodRunTime::Invoke(handle_, nullptr, callback); }
  std::string Warnings() { return ZuvTest_ReadFile(dir_.File("warnings.log")); }

  ScriptedRunTime method_;
  MethodRunTime_Handle handle_;
};

TEST_F(InvokeTest, ABusySystemRefusesWithBothFlagsClear) {
  bool* busy[] = {&sw.modelReading, &sw.controlReading, &sw.windowReading, &sw.menuReading};
  // One switch is on at a time, so each of the four is shown to refuse by itself.
  for (bool* flag : busy) {
    *flag = true;
    EXPECT_FALSE(Invoke());
    EXPECT_FALSE(MethodRunTime_InvokeTimedOut());
    EXPECT_FALSE(MethodRunTime_RecalculateTooLong());
    *flag = false;
  }
  // The refusals came before Run, which is why the counter is still 0 after four attempts.
  EXPECT_EQ(0, method_.runs);
  EXPECT_TRUE(Invoke());
  EXPECT_EQ(1, method_.commits);
}

TEST_F(InvokeTest, PendingRecalculationFinishesFirstUnlessTheSliceIsSpent) {
  sw.recalculations = 3;
  EXPECT_TRUE(Invoke());
  EXPECT_EQ(3, sw.recalculated);
  EXPECT_EQ(1, method_.commits);

  sw.exhausted = true;
  // The queue is already dry here, with 3 of 3 steps done, so it is the spent slice alone that
  // refuses. The run count stays at 1 from the first invocation.
  EXPECT_FALSE(Invoke());
  EXPECT_TRUE(MethodRunTime_InvokeTimedOut());
  EXPECT_EQ(1, method_.runs);
  // The next invocation clears the flags.
  sw.exhausted = false;
  EXPECT_TRUE(Invoke());
  EXPECT_FALSE(MethodRunTime_InvokeTimedOut());
}

TEST_F(InvokeTest, APendingResultIsAbandonedUnlessNoAnswerCanCome) {
  method_.pending = true;
  EXPECT_FALSE(Invoke());
  // A pending result fails without the timeout flag, which lets a caller tell missing data from
  // lost time.
  EXPECT_FALSE(MethodRunTime_InvokeTimedOut());
  EXPECT_EQ(0, method_.commits);
  sw.offline = true;
  EXPECT_TRUE(Invoke());
  EXPECT_EQ(1, method_.commits);
}

TEST_F(InvokeTest, NothingToDoIsSuccess) {
  method_.action = false;
  EXPECT_TRUE(Invoke(true));
  // With no action the pending flag alone decides: clear means success, set means failure.
  method_.pending = true;
  EXPECT_FALSE(Invoke());
}

TEST_F(InvokeTest, ARunThatOverrunsTheWatchdogIsAbandoned) {
  method_.overrun = true;
  EXPECT_FALSE(Invoke());
  EXPECT_TRUE(MethodRunTime_InvokeTimedOut());
  // Run did return an action, but the watchdog flag is looked at before the commit, so nothing was
  // applied.
  EXPECT_EQ(0, method_.commits);
  EXPECT_NE(std::string::npos, Warnings().find("Invoke too long "));
}

TEST_F(InvokeTest, ACallbackCommitsASettledStateActionOnlyOnASettledState) {
  method_.settled = true;
  sw.controlUpToDate = false;
  EXPECT_FALSE(Invoke(true));
  EXPECT_TRUE(MethodRunTime_InvokeTimedOut());
  EXPECT_TRUE(MethodRunTime_RecalculateTooLong());
  // The 4 that ends the message is the mask given to the handle in SetUp.
  EXPECT_NE(std::string::npos, Warnings().find("Recalculate too long for a callback 4\n"));
  // Not a callback: no settle check.
  EXPECT_TRUE(Invoke(false));
  // An action that needs no settled state is committed as a callback too.
  method_.settled = false;
  EXPECT_TRUE(Invoke(true));
  // The refused callback committed nothing; the two commits are the plain call and the callback
  // whose action needs no settled state.
  EXPECT_EQ(2, method_.commits);
}

TEST_F(InvokeTest, InitMarksTheRunTimeWithTheInvokersBit) {
  MethodRunTime_Handle other;
  other.Init(&method_, 32);
  // The 4 comes from the handle of the fixture and the 32 from the one made here, in the order of
  // the Init calls.
  EXPECT_EQ((std::vector<uint32_t>{4, 32}), method_.marks);
  EXPECT_EQ(32u, other.Mask());
}

// Holders g (global), n (naturals); free columns A and B on g; the start
// method is a sequence: A := 1, B := A, then nothing.
constexpr const char* kSequence = R"(
  g: node 16
  n: node 18
  noa: node 84 ref g ref n nat 5
  a: node 78 ref noa str "A"
  nob: node 64 ref g ref n
  b: node 78 ref nob str "B"
  self: node 81 ref g
  one: node 84 ref g ref n nat 1
  seta: node 206 ref self ref a ref one
  setb: node 206 ref self ref b ref a
  nop: node 192 ref g
  seq: node 203 nat 3 ref seta ref setb ref nop
)";

class MethodKindsTest : public FreeColumnTestBase {
 protected:
  void SetUp() override {
    FreeColumnTestBase::SetUp();
    MethodRunTime_RegisterFactories();
  }
  void TearDown() override {
    // Run times are deleted before the loaded objects they were made from, and the factories are
    // cleared last so that later tests do not inherit them.
    DeleteLoadedMethodRunTimes();
    DeleteLoadedRunTimes();
    ZuvTest_DeleteLoaded();
    for (uint32_t kind = 0; kind < kMethodRunTime_KindCount; ++kind) Method_SetRunTimeFactory(kind, nullptr);
    FreeColumnTestBase::TearDown();
  }
  // The index is the place of the node in the program text, counted from 0: a is 3, b is 5, nop is
  // 10 and seq is 11.
  Object* Node(size_t index) { return Run_GetLoadedObjects()[index]; }
  uint32_t Value(size_t column) {
    int32_t state = 0;
    Recno_Ref global = ColumnRunTime_HolderRunTime(Node(0)->AsHolder())->GetGlobal();
    Recno_Ref value = ColumnRunTime_Of(Node(column)->AsColumn(), {})->GetValueState(global, nullptr, state);
    // A null value is shown as 0, which cannot be confused with a real value because a natural is
    // never 0.
    return value ? value->ConstantValue() : 0;
  }
};

TEST_F(MethodKindsTest, ASequencePreparesEveryPartBeforeItCommitsAny) {
  ByteCode code;
  ASSERT_TRUE(ZuvTest_ReadTier(kSequence, dir_.File("seq.tier"), code));
  ASSERT_TRUE(Loader_LoadAll(code));
  // The cast is unchecked and relies on node 203 building exactly this adaptor.
  auto* sequence = static_cast<MethodRunTime_Adaptor<SequenceMethod_RunTime<-1>>*>(
      Runnable<MethodRunTime>::GetRunTime(Node(11)->AsMethod(), {}));
  MethodRunTime_Handle handle;
  handle.Init(sequence, 1);
  EXPECT_EQ(1u, sequence->Marked());
  // A bit already marked stops the walk; a new one is added.
  sequence->Mark(1);
  sequence->Mark(2);
  EXPECT_EQ(3u, sequence->Marked());

  AutoUnlocker frame;
  Recno_Ref global = ColumnRunTime_HolderRunTime(Node(0)->AsHolder())->GetGlobal();
  EXPECT_TRUE(MethodRunTime::Invoke(handle, global, false));
  EXPECT_EQ(1u, Value(3));
  EXPECT_EQ(5u, Value(5));   // A as it was when the invocation began
  EXPECT_TRUE(MethodRunTime::Invoke(handle, global, false));
  // On the second invocation A is already 1 while the parts are prepared, so B now receives 1
  // instead of the initial 5.
  EXPECT_EQ(1u, Value(5));
}

TEST_F(MethodKindsTest, ANopMethodDoesNothingAndSucceeds) {
  ByteCode code;
  ASSERT_TRUE(ZuvTest_ReadTier(kSequence, dir_.File("seq.tier"), code));
  ASSERT_TRUE(Loader_LoadAll(code));
  MethodRunTime_Handle handle;
  handle.Init(Runnable<MethodRunTime>::GetRunTime(Node(10)->AsMethod(), {}), 32);
  AutoUnlocker frame;
  EXPECT_TRUE(MethodRunTime::Invoke(handle, nullptr, true));
  // The sequence was loaded but not invoked, so A still has the 5 that its node gives as the
  // initial value.
  EXPECT_EQ(5u, Value(3));
}

}  // namespace
