// runtime/seccol.h - the flavours of derived column run times, and the null run time.
//
// A derived column kind is written once, as SecondaryColumn_Kind<N> over its
// (negative) kind number N, and expanded into the flavours it needs; the
// flavour, chosen when the run time is made, decides how a value is held:
//
//   flavour  cache  GetLevel                     GetValueState
//   Static   none   0                            the value, state 1
//   Simple   none   the kind's, cached           the kind's, through the operands' states
//
// Each flavour is an implementation for ColumnRunTime_Adaptor
// (runtime/columnrt). A kind supplies:
//   a constructor (column, context key, ...);
//   Compute (record, frames): the value through the operands' GetValue;
//   FindRecord (value, flag), GetValueHolder (), GetDomainHolder ():
//     SecondaryColumn_Holders has the common ones;
// and, for the Simple flavour, ComputeState (record, frames, state),
// ComputeLevel () and PassFlagsToOperands (mask).
#pragma once

#include <cstdint>
#include <utility>

#include "runtime/columnrt.h"
#include "util/registry.h"

// The kind code of column kind N; each kind's header specialises it.
template <int N>
class SecondaryColumn_Kind;

// A level not yet computed.
constexpr uint32_t kSecondaryColumn_NoLevel = 999999999;

// The run times of the column's value and domain holders, which most kinds keep.
class SecondaryColumn_Holders {
 public:
  // Both for the empty context.
  SecondaryColumn_Holders(Column& column, const Object_Context& key);

  HolderRunTime_Base* GetValueHolder() { return valueHolder_; }
  HolderRunTime_Base* GetDomainHolder() { return domainHolder_; }
  // Kinds without an inverse: the domain's single record, which only the global holder has.
  Recno_Ref FindRecord(const Recno_Ref&, uint8_t&) { return domainHolder_->GetGlobal(); }

 protected:
  HolderRunTime_Base* valueHolder_;
  HolderRunTime_Base* domainHolder_;
};

// Computed on every request; level 0, state 1, and usage bits stop here.
template <int N>
class SecondaryColumn_Static : public SecondaryColumn_Kind<N> {
 public:
  using SecondaryColumn_Kind<N>::SecondaryColumn_Kind;

  Recno_Ref GetValue(const Recno_Ref& record, ArgumentFrame* frames) { return this->Compute(record, frames); }
  Recno_Ref GetValueState(const Recno_Ref& record, ArgumentFrame* frames, int32_t& state) {
    state = 1;
    return this->Compute(record, frames);
  }
  uint32_t GetLevel() { return 0; }
  void PassFlags(uint32_t) {}
};

// Computed on every request through the operands' states; the level is
// computed once (before the first calculation, by the prepare pass) and kept.
template <int N>
class SecondaryColumn_Simple : public SecondaryColumn_Static<N>, public Preparable {
 public:
  using SecondaryColumn_Static<N>::SecondaryColumn_Static;

  Recno_Ref GetValueState(const Recno_Ref& record, ArgumentFrame* frames, int32_t& state) {
    return this->ComputeState(record, frames, state);
  }
  uint32_t GetLevel() {
    if (!prepared_ && level_ == kSecondaryColumn_NoLevel) level_ = this->ComputeLevel();
    return level_;
  }
  void PassFlags(uint32_t mask) { this->PassFlagsToOperands(mask); }
  void Prepare() override {
    GetLevel();
    prepared_ = true;
  }

 private:
  bool prepared_ = false;
  uint32_t level_ = kSecondaryColumn_NoLevel;
};

// The Static adaptor of a kind that has no other flavour; the column must be static.
template <int N, class... Args>
ColumnRunTime* SecondaryColumn_NewStatic(Column& column, const Object_Context& key, Args&&... args) {
  if (!column.IsStatic()) Error_Raise(7, "runtime/seccol", 279);
  return new ColumnRunTime_Adaptor<SecondaryColumn_Static<N> >(column, key, std::forward<Args>(args)...);
}

// Null at every record; the reverse lookup cannot answer.
class SecondaryColumn_NullKind : public SecondaryColumn_Holders {
 public:
  using SecondaryColumn_Holders::SecondaryColumn_Holders;

  Recno_Ref Compute(const Recno_Ref&, ArgumentFrame*) { return nullptr; }
  Recno_Ref FindRecord(const Recno_Ref&, uint8_t& flag) {
    flag = 1;
    return nullptr;
  }
};

// The null run time: the null column and the operator columns without an evaluator.
template <>
class SecondaryColumn_Kind<-54> : public SecondaryColumn_NullKind {
 public:
  using SecondaryColumn_NullKind::SecondaryColumn_NullKind;
};

extern template class SecondaryColumn_Static<-54>;
extern template class ColumnRunTime_Adaptor<SecondaryColumn_Static<-54> >;

// The null column's run time.
ColumnRunTime* NullColumn_NewRunTime(Column& column, const Object_Context& key);
