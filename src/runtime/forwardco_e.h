// runtime/forwardco_e.h - the forward column's run times.
//
//   kind  case                          implementation
//   -67   no target                     the null run time
//   -86   target, bytecode up to 12     ForwardColumn_Cached<-1>: values memoized per propagation
//   -24   target, bytecode above 12     ForwardColumn_RunTime<-1>: every request forwarded
//
// A run time fetches its target's run time only when it is activated (the
// Recursive pass after loading), so forward columns may name each other in
// cycles. The Simple flavours keep the fixed level 32 and never ask the
// target for its level, and pass a usage mask on only once, so neither a
// level nor a mask can run around a cycle.
#pragma once

#include <cstdint>

#include "runtime/seccol.h"
#include "util/registry.h"

template <int N>
class ForwardColumn_RunTime;

template <>
class ForwardColumn_RunTime<-1> : public SecondaryColumn_Holders, public Recursive {
 public:
  // Enqueues itself for activation; the column is a ForwardColumn with a target.
  ForwardColumn_RunTime(Column& column, const Object_Context& key);

  // Binds the target's run time for the run time's context; the definition must be a ForwardColumn.
  void Activate(Object* definition, const Recursive_Arguments& arguments) override;

  Recno_Ref ComputeValue(const Recno_Ref& record, ArgumentFrame* frames) { return Target()->GetValue(record, frames); }
  Recno_Ref ComputeState(const Recno_Ref& record, ArgumentFrame* frames, int32_t& state) {
    return Target()->GetValueState(record, frames, state);
  }
  uint32_t ComputeLevel() { return 32; }
  void PassFlagsToOperands(uint32_t mask) {
    if (!TestAndSet(mask)) Target()->SetFlags(mask);
  }
  // The target's run time, null before activation.
  ColumnRunTime* TargetRunTime() const { return target_; }

 protected:
  // A run time made after the activation pass binds itself on first use.
  ColumnRunTime* Target();

 private:
  Column* column_;          // the forward column
  Object_Context key_;      // the run time's context key
  ColumnRunTime* target_ = nullptr;
};

template <int N>
class ForwardColumn_Cached;

template <>
class ForwardColumn_Cached<-1> : public ForwardColumn_RunTime<-1> {
 public:
  ForwardColumn_Cached(Column& column, const Object_Context& key);

  // From the memo, else the target's value, memoized at cost 0 with state 1.
  Recno_Ref ComputeValue(const Recno_Ref& record, ArgumentFrame* frames);

 private:
  uint32_t owner_ = 0;   // memo owner number
};

template <>
class SecondaryColumn_Kind<-67> : public SecondaryColumn_NullKind {
 public:
  using SecondaryColumn_NullKind::SecondaryColumn_NullKind;
};

template <>
class SecondaryColumn_Kind<-86> : public ForwardColumn_Cached<-1> {
 public:
  using ForwardColumn_Cached<-1>::ForwardColumn_Cached;
};

template <>
class SecondaryColumn_Kind<-24> : public ForwardColumn_RunTime<-1> {
 public:
  using ForwardColumn_RunTime<-1>::ForwardColumn_RunTime;
};

extern template class ColumnRunTime_Adaptor<SecondaryColumn_Static<-67> >;
extern template class ColumnRunTime_Adaptor<SecondaryColumn_Static<-86> >;
extern template class ColumnRunTime_Adaptor<SecondaryColumn_Simple<-86> >;
extern template class ColumnRunTime_Adaptor<SecondaryColumn_Static<-24> >;
extern template class ColumnRunTime_Adaptor<SecondaryColumn_Simple<-24> >;

// The null run time without a target; otherwise -86 or -24 by the bytecode version, Static or Simple.
ColumnRunTime* ForwardColumn_NewRunTime(Column& column, const Object_Context& key);
