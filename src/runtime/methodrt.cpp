// runtime/methodrt.cpp - the method run time, invokers, MethodRunTime::Invoke and the first method kinds.
#include "runtime/methodrt.h"

#include <vector>

#include "error/errors.h"
#include "events/depend.h"
#include "objects/column.h"
#include "runtime/columnrt.h"
#include "runtime/methkinds.h"
#include "runtime/sysmethrt.h"
#include "type/change.h"
#include "util/alarm.h"
#include "util/timer.h"

namespace {

// Prepares and commits user actions: Invoke passes its gates, calls Run on the invoker's method,
// and then either commits the returned action or drops it, deleting it in both cases. The kinds
// built here supply such actions; a sequence gathers those of its parts, and an assignment keeps a
// record and a value for a later write. Each gate asks the file-wide environment, which is the
// built-in default until another is installed. The two flags are shared state that describes the
// latest call only.
bool invokeTimedOut = false;
bool recalculateTooLong = false;

void NoSlice() {}
bool Never() { return false; }
bool Always() { return true; }
uint32_t Zero() { return 0; }
bool RecalculateOnce() { return Depend_Recalculate(); }

const MethodRunTime_Environment kDefault = {
    NoSlice, Never, RecalculateOnce, Never, Never, Never, Never, Always, Always, Always, Never, Zero, Never, Zero, Zero,
};

MethodRunTime_Environment environment = kDefault;

// Step 9: a pending result is not worth waiting for when no answer can come.
bool PendingIsHopeless() {
  if (environment.isClientOffline()) return true;
  // Without a clash the pending reads may still be answered, so the counts are not compared. Past
  // this line, 3 outstanding questions with 3 pending reads is hopeless, while 3 with 2 is not.
  if (environment.clashCount() == 0) return false;
  return environment.filerClashed() || environment.outstandingQuestions() == environment.pendingReads();
}

// Step 13: recalculation and every foundry have nothing left, tested in this order.
bool IsSettled() {
  // The chain stops at the first false, so the foundries are not asked until Depend_Flush has
  // answered true.
  return Depend_Flush() && environment.isWindowUpToDate() && environment.isControlUpToDate() &&
         environment.isModelUpToDate();
}

template <class K>
MethodRunTime* Make(Method& method) {
  return new MethodRunTime_Adaptor<K>(method);
}

// The empty context must match the one the MethodRunTime constructor registers under, or the
// lookup would miss that run time.
MethodRunTime_Base* RunTimeOf(Method* method) { return Runnable<MethodRunTime>::GetRunTime(method, {}); }

}  // namespace

// This runs before the adaptor builds its kind, so the kind's constructor starts with the method
// already registered.
MethodRunTime::MethodRunTime(Method& method) { Register(method, Object_Context(), this); }

void MethodRunTime::Handle::Init(MethodRunTime_Base* runTime, uint32_t mask) {
  runTime_ = runTime;
  mask_ = mask;
  runTime->Mark(mask);
}

bool MethodRunTime::Invoke(const Handle& invoker, const Recno_Ref& argument, bool callback) {
  // Cleared ahead of every refusal, so a call turned away because the system is busy leaves both
  // flags false and differs from a timeout.
  invokeTimedOut = false;
  recalculateTooLong = false;
  if (Depend_IsRecalculating() || environment.isModelReading() || environment.isControlReading() ||
      environment.isWindowReading() || environment.isMenuReading())
    return false;
  if (Timer_IsTooLong()) Error_Raise(7, "runtime/methodrt", 130);

  environment.startSlice();
  // The slice is tested before each recalculation, so an exhausted slice refuses the call even if
  // nothing was left to recalculate. The method runs only after a recalculation reports no work.
  for (;;) {
    if (environment.isSliceExhausted()) {
      invokeTimedOut = true;
      return false;
    }
    if (!environment.recalculateInSlice()) break;
  }

  Timer_Start();
  uint32_t started = Alarm_UptimeMs();
  MethodRunTime_Result result = invoker.RunTime()->Run(argument);
  // Kept in a variable because the decision below is taken after the watchdog has been stopped.
  bool overran = Timer_IsTooLong();
  if (overran) {
    invokeTimedOut = true;
    Log_Warning("Invoke too long %u", Alarm_UptimeMs() - started);
  }
  Timer_Stop();

  // A hopeless wait counts as complete: the action then goes on to commit with whatever values
  // could be read.
  bool pending = result.pending && !PendingIsHopeless();
  // A result that is merely pending returns false with both flags still false. The action may be
  // null here, which delete accepts.
  if (overran || pending) {
    delete result.action;
    return false;
  }
  if (!result.action) return true;
  // The order matters: IsSettled flushes, so it is reached only for a callback whose action asks
  // for settled data.
  if (callback && result.action->NeedsSettledState() && !IsSettled()) {
    invokeTimedOut = true;
    recalculateTooLong = true;
    Log_Warning("Recalculate too long for a callback %u", invoker.Mask());
    delete result.action;
    return false;
  }
  result.action->Commit();
  delete result.action;
  return true;
}

bool MethodRunTime_InvokeTimedOut() { return invokeTimedOut; }
bool MethodRunTime_RecalculateTooLong() { return recalculateTooLong; }
bool MethodRunTime_IsSilent() { return false; }

const MethodRunTime_Environment& MethodRunTime_DefaultEnvironment() { return kDefault; }

void MethodRunTime_SetEnvironment(const MethodRunTime_Environment* installed) {
  // The fields are not merged with the defaults. Every pointer of an installed environment must be
  // set, since none is tested before its call.
  environment = installed ? *installed : kDefault;
}

void MethodRunTime_RegisterFactories() {
  Method_SetRunTimeFactory(kMethodRunTime_Nop, Make<NopMethod_RunTime<-1>>);
  Method_SetRunTimeFactory(kMethodRunTime_Sequence, Make<SequenceMethod_RunTime<-1>>);
  Method_SetRunTimeFactory(kMethodRunTime_Assign, Make<AssignMethod_RunTime<-1>>);
  // Without the connection an imported method does nothing, as for a server that never takes it.
  Method_SetRunTimeFactory(kMethodRunTime_Imported, Make<NopMethod_RunTime<-1>>);
  MethodKinds_RegisterFactories();
  SystemMethod_RegisterFactory();
}

uint32_t MethodRunTime_ClashCount() { return environment.clashCount(); }

MethodRunTime_DomainHolder::MethodRunTime_DomainHolder(Method& method)
    : holder_(ColumnRunTime_HolderRunTime(method.Domain())) {}

// ---------------------------------------------------------------------------
// Sequence

template <int N>
SequenceMethod_RunTime<N>::SequenceMethod_RunTime(Method& method) : MethodRunTime_DomainHolder(method) {
  for (Method* part : static_cast<SequenceMethod&>(method).Methods()) methods_.push_back(RunTimeOf(part));
}

template <int N>
MethodRunTime_Result SequenceMethod_RunTime<N>::Run(const Recno_Ref& argument) {
  std::vector<MethodRunTime_Action*> parts;
  bool pending = false;
  // Every part runs, even after one was pending. If the first gives an action and the second only
  // pending, the result holds both, and Invoke drops the whole sequence unless waiting is
  // hopeless.
  for (MethodRunTime_Base* method : methods_) {
    MethodRunTime_Result part = method->Run(argument);
    if (part.action) parts.push_back(part.action);
    pending = pending || part.pending;
  }
  if (parts.empty()) return {nullptr, pending};
  return {SequenceMethod_NewAction(std::move(parts)), pending};
}

template <int N>
void SequenceMethod_RunTime<N>::PassMark(uint32_t mask) {
  for (MethodRunTime_Base* method : methods_) method->Mark(mask);
}

// ---------------------------------------------------------------------------
// Assignment

namespace {

class AssignMethod_Action : public MethodRunTime_Action {
 public:
  AssignMethod_Action(ColumnRunTime* target, Recno_Ref record, Recno_Ref value, bool imported)
      : target_(target), record_(std::move(record)), value_(std::move(value)), imported_(imported) {}
  void Commit() override {
    // While a connection has clashed, imported targets take no changes (no client yet: never).
    if (imported_ && environment.clashCount() != 0) return;
    Change change = Change::MakeReplace(Change::REPLACE, value_);
    int32_t state = -1;
    target_->Changed(record_, state, change);
  }
  bool NeedsSettledState() override { return false; }

 private:
  ColumnRunTime* target_;
  Recno_Ref record_;
  Recno_Ref value_;   // may be null
  bool imported_;
};

}  // namespace

template <int N>
AssignMethod_RunTime<N>::AssignMethod_RunTime(Method& method) {
  AssignMethod& assign = static_cast<AssignMethod&>(method);
  record_ = ColumnRunTime_Of(assign.Record(), {});
  target_ = ColumnRunTime_Of(assign.Target(), {});
  value_ = ColumnRunTime_Of(assign.Value(), {});
  imported_ = assign.Target()->IsImported();
}

template <int N>
MethodRunTime_Result AssignMethod_RunTime<N>::Run(const Recno_Ref& argument) {
  int32_t recordState = 0;
  Recno_Ref record = record_->GetValueState(argument, nullptr, recordState);
  // A negative state means not yet available. Without a record there is nowhere to write, so the
  // value is not even read.
  if (!record) return {nullptr, recordState < 0};
  int32_t valueState = 0;
  Recno_Ref value = value_->GetValueState(argument, nullptr, valueState);
  // A null value still makes an action, which replaces the target's value with null.
  return {new AssignMethod_Action(target_, record, value, imported_), recordState < 0 || valueState < 0};
}

template <int N>
void AssignMethod_RunTime<N>::PassMark(uint32_t mask) {
  // The target is written, not read, so it gets no mark.
  record_->SetFlags(mask);
  value_->SetFlags(mask);
}

template <int N>
HolderRunTime_Base* AssignMethod_RunTime<N>::GetHolder() {
  return record_->GetDomainHolder();
}

template class NopMethod_RunTime<-1>;
template class SequenceMethod_RunTime<-1>;
template class AssignMethod_RunTime<-1>;
