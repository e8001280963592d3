// runtime/methodrt.h - the method run time, its two-phase protocol, invokers and the one invocation path.
//
// A method's run time prepares an action in Run without changing anything;
// Commit of the action performs it. Every user action reaches the
// application through MethodRunTime::Invoke, which refuses while the system
// is busy, lets pending recalculation finish within the run's 50 ms work
// slice, runs the method under the watchdog, drops or keeps a result that
// still waits for data, checks a callback's action against a settled state
// and only then commits.
//
// Invoke needs the run (its work slice and recalculation) and the GUI
// foundries and the client, which live in higher layers; it asks them
// through MethodRunTime_Environment, which the run installs at start-up.
// Until then every question answers what a run without a window system and
// without servers answers. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "objects/method.h"
#include "runtime/holderrt.h"
#include "type/recno.h"

class MethodRunTime_Action;

// What Run returns: the action (owned by the caller, none when there is
// nothing to do) and whether something read was not yet available.
struct MethodRunTime_Result {
  MethodRunTime_Action* action = nullptr;
  bool pending = false;
};

// The prepared action; destroying it without Commit abandons it.
class MethodRunTime_Action : public Distinct {
 public:
  virtual void Commit() = 0;
  // True: commit only on settled data and a settled GUI (system actions).
  virtual bool NeedsSettledState() = 0;
};

// Fixes the holder run-time type of the interface.
template <class HolderRunTimeType>
class MethodRunTime_TypedBase {};

class MethodRunTime_Base : public MethodRunTime_TypedBase<HolderRunTime_Base> {
 public:
  virtual MethodRunTime_Result Run(const Recno_Ref& argument) = 0;
  // Marks everything the method reads with the event bit(s); the walk stops at run times already marked.
  virtual void Mark(uint32_t mask) = 0;
  virtual HolderRunTime_Base* GetHolder() = 0;
};

// The one run time of a method, registered under the empty context as it is built.
class MethodRunTime : public Runnable_RunTime<MethodRunTime>, public MethodRunTime_Base {
 public:
  explicit MethodRunTime(Method& method);

  class Handle;
  // Runs the invoker's method on the argument; true when its action was
  // committed or it had nothing to do.
  static bool Invoke(const Handle& invoker, const Recno_Ref& argument, bool callback);
};

// An invoker: binds one method to one kind of event.
class MethodRunTime::Handle {
 public:
  // Stores both and marks the run time with the bit.
  void Init(MethodRunTime_Base* runTime, uint32_t mask);
  MethodRunTime_Base* RunTime() const { return runTime_; }
  uint32_t Mask() const { return mask_; }

 private:
  MethodRunTime_Base* runTime_ = nullptr;
  uint32_t mask_ = 0;   // the event bit; also named in the log line of a failed callback
};
using MethodRunTime_Handle = MethodRunTime::Handle;

// The run time of kind K: the marked mask, then K's fields. K answers
// Run (argument), PassMark (mask) and GetHolder ().
template <class K>
class MethodRunTime_Adaptor : public MethodRunTime {
 public:
  explicit MethodRunTime_Adaptor(Method& method) : MethodRunTime(method), impl_(method) {}

  MethodRunTime_Result Run(const Recno_Ref& argument) override { return impl_.Run(argument); }
  void Mark(uint32_t mask) override {
    if (marked_ & mask) return;
    marked_ |= mask;
    impl_.PassMark(mask);
  }
  HolderRunTime_Base* GetHolder() override { return impl_.GetHolder(); }
  uint32_t Marked() const { return marked_; }
  K& Implementation() { return impl_; }

 private:
  uint32_t marked_ = 0;   // event bits received
  K impl_;
};

// The flags of the last invocation, both cleared when an invocation starts.
bool MethodRunTime_InvokeTimedOut();
bool MethodRunTime_RecalculateTooLong();
// Nothing sets the silent mode.
bool MethodRunTime_IsSilent();

// What Invoke asks of the run, the GUI foundries and the client.
struct MethodRunTime_Environment {
  void (*startSlice)();
  bool (*isSliceExhausted)();
  // One recalculation within the slice; false when there was nothing to do at its start.
  bool (*recalculateInSlice)();
  // In order: the model foundries, the control foundry, the window foundry, the menu foundry.
  bool (*isModelReading)();
  bool (*isControlReading)();
  bool (*isWindowReading)();
  bool (*isMenuReading)();
  bool (*isWindowUpToDate)();
  bool (*isControlUpToDate)();
  bool (*isModelUpToDate)();
  bool (*isClientOffline)();
  uint32_t (*clashCount)();
  bool (*filerClashed)();
  uint32_t (*outstandingQuestions)();
  uint32_t (*pendingReads)();
};
// The environment without a run: no slice limit, recalculation by Depend_Recalculate, no GUI, no servers.
const MethodRunTime_Environment& MethodRunTime_DefaultEnvironment();
// Installs the environment (copied); null restores the default.
void MethodRunTime_SetEnvironment(const MethodRunTime_Environment* environment);

// The environment's count of clashed server connections (Client::ClashCount).
uint32_t MethodRunTime_ClashCount();

// Installs the run-time factories of the method kinds that exist (objects/method.h); start-up calls it.
void MethodRunTime_RegisterFactories();

// The holder of the method's domain, for the kinds whose GetHolder answers it.
class MethodRunTime_DomainHolder {
 public:
  explicit MethodRunTime_DomainHolder(Method& method);
  HolderRunTime_Base* GetHolder() { return holder_; }

 protected:
  HolderRunTime_Base* holder_;
};

// The no-op method: nothing to do, never pending.
template <int N>
class NopMethod_RunTime : public MethodRunTime_DomainHolder {
 public:
  using MethodRunTime_DomainHolder::MethodRunTime_DomainHolder;
  MethodRunTime_Result Run(const Recno_Ref&) { return {}; }
  void PassMark(uint32_t) {}
};

// Runs every sub-method on the same record; all are prepared before any commits.
template <int N>
class SequenceMethod_RunTime : public MethodRunTime_DomainHolder {
 public:
  explicit SequenceMethod_RunTime(Method& method);
  MethodRunTime_Result Run(const Recno_Ref& argument);
  void PassMark(uint32_t mask);

 private:
  std::vector<MethodRunTime_Base*> methods_;   // in node order; not owned
};

class ColumnRunTime;

// Writes the value column's value into the target column at the record column's record.
template <int N>
class AssignMethod_RunTime {
 public:
  explicit AssignMethod_RunTime(Method& method);
  MethodRunTime_Result Run(const Recno_Ref& argument);
  void PassMark(uint32_t mask);
  HolderRunTime_Base* GetHolder();

 private:
  ColumnRunTime* record_;
  ColumnRunTime* target_;
  ColumnRunTime* value_;
  bool imported_;   // asked of the target once, when the run time is built
};
