// runtime/seccol.h - the flavours of derived column run times, their cached part, and the null run time.
//
// A derived column kind is written once, as SecondaryColumn_Kind<N> over its
// (negative) kind number N, and expanded into the flavours it needs; the
// flavour, chosen when the run time is made, decides how a value is held:
//
//   flavour  cache  GetLevel                  GetValueState
//   Static   none   0                         the value, state 1
//   Simple   none   the kind's, cached        the kind's, through the operands' states
//   Stored   "-F"   the kind's (fixed)        the cached path
//   Complex  "-F"   the kind's, cached        below 32 as Simple, from 32 up the cached path
//
// The cached path (SecondaryColumn_Base::GetValue) keeps a value in the
// per-record store only when computing it cost more than 32 units of work;
// a reader of a kept value then depends on the entry's temporary primary id,
// one level deeper, rather than on everything the value was computed from.
// Cheaper values are only memoized until the next propagation.
//
// Each flavour is an implementation for ColumnRunTime_Adaptor
// (runtime/columnrt). A kind supplies:
//   a constructor (column, context key, ...);
//   ComputeValue (record, frames): the value through the operands' GetValue;
//   FindRecord (value, flag), GetValueHolder (), GetDomainHolder ():
//     SecondaryColumn_Holders has the common ones;
// and, for the other flavours, ComputeState (record, frames, state),
// ComputeLevel () and PassFlagsToOperands (mask).
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>

#include "events/depend.h"
#include "platform/setup.h"
#include "runtime/columnrt.h"
#include "runtime/percolum.h"
#include "type/recnocache.h"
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

  Recno_Ref GetValue(const Recno_Ref& record, ArgumentFrame* frames) { return this->ComputeValue(record, frames); }
  Recno_Ref GetValueState(const Recno_Ref& record, ArgumentFrame* frames, int32_t& state) {
    state = 1;
    return this->ComputeValue(record, frames);
  }
  uint32_t GetLevel() { return 0; }
  void PassFlags(uint32_t) {}
};

// The level of the Simple and Complex flavours (`Flavour`, which has the
// kind's ComputeLevel): computed once, before the first calculation, by the
// prepare pass, and kept.
template <class Flavour>
class SecondaryColumn_KeptLevel : public Preparable {
 public:
  uint32_t GetLevel() {
    if (!prepared_ && level_ == kSecondaryColumn_NoLevel) level_ = static_cast<Flavour*>(this)->ComputeLevel();
    return level_;
  }
  void Prepare() override {
    GetLevel();
    prepared_ = true;
  }

 private:
  bool prepared_ = false;
  uint32_t level_ = kSecondaryColumn_NoLevel;
};

// Computed on every request through the operands' states, at the kept level.
template <int N>
class SecondaryColumn_Simple : public SecondaryColumn_Static<N>,
                               public SecondaryColumn_KeptLevel<SecondaryColumn_Simple<N> > {
 public:
  using SecondaryColumn_Static<N>::SecondaryColumn_Static;
  using SecondaryColumn_KeptLevel<SecondaryColumn_Simple>::GetLevel;

  Recno_Ref GetValueState(const Recno_Ref& record, ArgumentFrame* frames, int32_t& state) {
    return this->ComputeState(record, frames, state);
  }
  void PassFlags(uint32_t mask) { this->PassFlagsToOperands(mask); }
};

// The cached part of the Stored and Complex flavours: the "-F" store of the
// column's values, a memo owner number, and the owner of one secondary item
// per stored entry. Its store and items are emptied by every collection.
class SecondaryColumn_Base : public PersistentColumn,
                             public Recno_ValueUser,
                             public Depend,
                             public Depend_PrimaryChanger {
 public:
  explicit SecondaryColumn_Base(Column& column);

  // The kind's own computation from its operands, in the outermost context.
  virtual Recno_Ref Compute(const Recno_Ref& record, int32_t& state) = 0;
  // Recomputes one stored entry; reports its primary id changed when the value or state moved.
  bool RecalculateItem(Depend_Key& key, uint32_t& mark, int32_t& value, uint32_t item) override;
  // "SecondaryColumn %u - %s" with the memo owner number.
  void Describe(const char* text) override;

  // The cached path: memo, store, or computed (and stored when it was expensive).
  Recno_Ref GetValue(const Recno_Ref& record, int32_t& state);
  // The stored entry of the record, if any.
  bool GetStored(const Recno_Ref& record, Recno_Ref& value, int32_t& state, uint32_t& primary);

 private:
  bool static_;   // the column's IsStatic answer at construction
};

// Every value through the cached path; the level is the kind's.
template <int N>
class SecondaryColumn_Stored : public SecondaryColumn_Base, public SecondaryColumn_Kind<N> {
 public:
  SecondaryColumn_Stored(Column& column, const Object_Context& key)
      : SecondaryColumn_Base(column), SecondaryColumn_Kind<N>(column, key) {}

  Recno_Ref GetValue(const Recno_Ref& record, ArgumentFrame*) {
    int32_t state = 1;
    Recno_Ref value = SecondaryColumn_Base::GetValue(record, state);
    if (state < 0) Log_Warning("ISOFF - SecondaryColumn::GetStatic with pending");
    return value;
  }
  Recno_Ref GetValueState(const Recno_Ref& record, ArgumentFrame*, int32_t& state) {
    return SecondaryColumn_Base::GetValue(record, state);
  }
  uint32_t GetLevel() { return this->ComputeLevel(); }
  // The owner's flags first: a mask it has seen stops here.
  void PassFlags(uint32_t mask) {
    if (Depend::SetFlags(mask)) this->PassFlagsToOperands(mask);
  }
  Recno_Ref Compute(const Recno_Ref& record, int32_t& state) override {
    return this->ComputeState(record, nullptr, state);
  }
};

// Computed through the operands below level 32, cached from 32 up, at the kept level.
template <int N>
class SecondaryColumn_Complex : public SecondaryColumn_Stored<N>,
                                public SecondaryColumn_KeptLevel<SecondaryColumn_Complex<N> > {
 public:
  using SecondaryColumn_Stored<N>::SecondaryColumn_Stored;
  using SecondaryColumn_KeptLevel<SecondaryColumn_Complex>::GetLevel;

  Recno_Ref GetValue(const Recno_Ref& record, ArgumentFrame* frames) { return this->ComputeValue(record, frames); }
  Recno_Ref GetValueState(const Recno_Ref& record, ArgumentFrame* frames, int32_t& state) {
    if (GetLevel() < 32) return this->ComputeState(record, frames, state);
    return SecondaryColumn_Base::GetValue(record, state);
  }
};

// The flavour of a kind that has all four: Static for a static column; the
// uncached Simple one from bytecode 13 on, for a cheap column, or inside a
// context (values are cached only without parameters); else Complex.
template <int N>
ColumnRunTime* SecondaryColumn_NewRunTime(Column& column, const Object_Context& key) {
  if (column.IsStatic()) return new ColumnRunTime_Adaptor<SecondaryColumn_Static<N> >(column, key);
  if (Setup_GetByteCodeVersion() > 12 || column.IsCheap() || !key.empty())
    return new ColumnRunTime_Adaptor<SecondaryColumn_Simple<N> >(column, key);
  return new ColumnRunTime_Adaptor<SecondaryColumn_Complex<N> >(column, key);
}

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

  Recno_Ref ComputeValue(const Recno_Ref&, ArgumentFrame*) { return nullptr; }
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

// The constant columns' run times: the literal, made into a new value at
// every read (a natural 0 and the null Number give null).
template <class Literal>
class SecondaryColumn_ConstantKind : public SecondaryColumn_Holders {
 public:
  SecondaryColumn_ConstantKind(Column& column, const Object_Context& key, Literal literal)
      : SecondaryColumn_Holders(column, key), literal_(std::move(literal)) {}

  Recno_Ref ComputeValue(const Recno_Ref&, ArgumentFrame*) {
    if constexpr (std::is_same_v<Literal, bool>) return valueHolder_->MakeBool(literal_);
    if constexpr (std::is_same_v<Literal, uint32_t>) return valueHolder_->MakeNatural(literal_);
    if constexpr (std::is_same_v<Literal, Number>) return valueHolder_->MakeNumber(literal_);
    if constexpr (std::is_same_v<Literal, std::string>)
      return valueHolder_->MakeString(String::FromBytes(literal_.data(), static_cast<uint32_t>(literal_.size())));
  }

 private:
  Literal literal_;   // the run time's own copy
};

template <>
class SecondaryColumn_Kind<-46> : public SecondaryColumn_ConstantKind<bool> {
 public:
  using SecondaryColumn_ConstantKind::SecondaryColumn_ConstantKind;
};
template <>
class SecondaryColumn_Kind<-47> : public SecondaryColumn_ConstantKind<uint32_t> {
 public:
  using SecondaryColumn_ConstantKind::SecondaryColumn_ConstantKind;
};
template <>
class SecondaryColumn_Kind<-48> : public SecondaryColumn_ConstantKind<std::string> {
 public:
  using SecondaryColumn_ConstantKind::SecondaryColumn_ConstantKind;
};
template <>
class SecondaryColumn_Kind<-49> : public SecondaryColumn_ConstantKind<Number> {
 public:
  using SecondaryColumn_ConstantKind::SecondaryColumn_ConstantKind;
};

// A constant column's run time, by the type of its literal.
ColumnRunTime* ConstantColumn_NewRunTime(Column& column, const Object_Context& key);
