// runtime/bagcolum_e.h - the run times of the bag-testing columns (objects/bagcolum).
//
// Each opens one cursor on the bag per value and drops it at once: contains
// positions it at the value, is-bag-empty and unique read one or two items
// from the group's start. Their direct values (GetValue, and the Static
// flavour's state) warn when the bag is pending.
#pragma once

#include <cstdint>

#include "runtime/bagrt.h"
#include "runtime/seccol.h"
#include "util/timer.h"

// -18: the group is the record; -19: the key column's value at the record.
template <int N>
class ContainsColumn_Kind {
 public:
  ContainsColumn_Kind(Column& column, const Object_Context& key);

  Recno_Ref ComputeValue(const Recno_Ref& record, ArgumentFrame* frames) {
    int32_t state = 1;
    bool found = Contains(record, frames, state, false);
    if (state < 0) Log_Warning("ISOFF - ContainsColumn::GetStatic with pending");
    return valueHolder_->MakeBool(found);
  }
  Recno_Ref ComputeState(const Recno_Ref& record, ArgumentFrame* frames, int32_t& state) {
    state = 1;
    return valueHolder_->MakeBool(Contains(record, frames, state, true));
  }
  uint32_t ComputeLevel() {
    uint32_t level = value_->GetLevel();
    if (level <= 31) level = Level_Add(level, static_cast<uint32_t>(bag_->GetLevel()));
    return level;
  }
  void PassFlagsToOperands(uint32_t mask) {
    bag_->SetFlags(mask);
    value_->SetFlags(mask);
  }
  Recno_Ref FindRecord(const Recno_Ref&, uint8_t&) { return value_->GetDomainHolder()->GetGlobal(); }
  HolderRunTime_Base* GetValueHolder() { return valueHolder_; }
  HolderRunTime_Base* GetDomainHolder() { return value_->GetDomainHolder(); }

 private:
  // Whether the bag holds the value in the group; `levelled` combines the value's level in.
  bool Contains(const Recno_Ref& record, ArgumentFrame* frames, int32_t& state, bool levelled);

  HolderRunTime_Base* valueHolder_;
  BagRunTime* bag_;
  ColumnRunTime* value_;
  ColumnRunTime* key_ = nullptr;   // -19 only
};

// -21: whether the tested column is null.
class IsEmptyColumn_Kind {
 public:
  IsEmptyColumn_Kind(Column& column, const Object_Context& key);

  Recno_Ref ComputeValue(const Recno_Ref& record, ArgumentFrame* frames) {
    return valueHolder_->MakeBool(!tested_->GetValue(record, frames));
  }
  Recno_Ref ComputeState(const Recno_Ref& record, ArgumentFrame* frames, int32_t& state) {
    return valueHolder_->MakeBool(!tested_->GetValueState(record, frames, state));
  }
  uint32_t ComputeLevel() { return tested_->GetLevel(); }
  void PassFlagsToOperands(uint32_t mask) { tested_->SetFlags(mask); }
  Recno_Ref FindRecord(const Recno_Ref&, uint8_t&) { return tested_->GetDomainHolder()->GetGlobal(); }
  HolderRunTime_Base* GetValueHolder() { return valueHolder_; }
  HolderRunTime_Base* GetDomainHolder() { return tested_->GetDomainHolder(); }

 private:
  HolderRunTime_Base* valueHolder_;
  ColumnRunTime* tested_;
};

// The bag read from a group's start: -1 whether it is empty, -2 its only item.
class BagColumn_Reader {
 public:
  BagColumn_Reader(Bag* bag, Holder* valueHolder);

  uint32_t ComputeLevel() { return static_cast<uint32_t>(bag_->GetLevel()); }
  void PassFlagsToOperands(uint32_t mask) { bag_->SetFlags(mask); }
  Recno_Ref FindRecord(const Recno_Ref&, uint8_t&) { return bag_->GetGroupHolder()->GetGlobal(); }
  HolderRunTime_Base* GetValueHolder() { return valueHolder_; }
  HolderRunTime_Base* GetDomainHolder() { return bag_->GetGroupHolder(); }

 protected:
  BagRunTime* bag_;
  HolderRunTime_Base* valueHolder_;
};

class IsBagEmptyColumn_Kind : public BagColumn_Reader {
 public:
  IsBagEmptyColumn_Kind(Column& column, const Object_Context& key);

  Recno_Ref ComputeValue(const Recno_Ref& record, ArgumentFrame*) {
    BagRunTime_Triple triple = bag_->NewCursor(record, nullptr);
    if (triple.state < 0) Log_Warning("ISOFF - IsBagEmptyColumn::GetStatic with pending");
    return valueHolder_->MakeBool(!triple.item);
  }
  Recno_Ref ComputeState(const Recno_Ref& record, ArgumentFrame*, int32_t& state) {
    BagRunTime_Triple triple = bag_->NewCursor(record, nullptr);
    state = triple.state;
    return valueHolder_->MakeBool(!triple.item);
  }
};

class UniqueColumn_Kind : public BagColumn_Reader {
 public:
  UniqueColumn_Kind(Column& column, const Object_Context& key);

  Recno_Ref ComputeValue(const Recno_Ref& record, ArgumentFrame*) {
    int32_t first = 1;
    int32_t second = 1;
    Recno_Ref only = Only(record, first, second);
    if (first < 0) Log_Warning("ISOFF - UniqueColumn::GetStatic with pending");
    if (second < 0) Log_Warning("ISOFF - UniqueColumn::GetStatic with pending 2");
    return only;
  }
  Recno_Ref ComputeState(const Recno_Ref& record, ArgumentFrame*, int32_t& state) {
    int32_t second = 1;
    Recno_Ref only = Only(record, state, second);
    state = Level_Combine(state, second);
    return only;
  }

 private:
  // The group's only item; fetches at most two.
  Recno_Ref Only(const Recno_Ref& group, int32_t& first, int32_t& second) {
    BagRunTime_Triple triple = bag_->NewCursor(group, nullptr);
    first = triple.state;
    second = 1;
    if (!triple.item) return nullptr;
    Recno_Ref next = triple.cursor->Next(nullptr, second);
    return next ? Recno_Ref() : triple.item;
  }
};

template <>
class SecondaryColumn_Kind<-18> : public ContainsColumn_Kind<-18> {
 public:
  using ContainsColumn_Kind<-18>::ContainsColumn_Kind;
};
template <>
class SecondaryColumn_Kind<-19> : public ContainsColumn_Kind<-19> {
 public:
  using ContainsColumn_Kind<-19>::ContainsColumn_Kind;
};
template <>
class SecondaryColumn_Kind<-21> : public IsEmptyColumn_Kind {
 public:
  using IsEmptyColumn_Kind::IsEmptyColumn_Kind;
};
template <>
class SecondaryColumn_Kind<-1> : public IsBagEmptyColumn_Kind {
 public:
  using IsBagEmptyColumn_Kind::IsBagEmptyColumn_Kind;
};
template <>
class SecondaryColumn_Kind<-2> : public UniqueColumn_Kind {
 public:
  using UniqueColumn_Kind::UniqueColumn_Kind;
};

ColumnRunTime* ContainsColumn_NewRunTime(Column& column, const Object_Context& key);
ColumnRunTime* IsEmptyColumn_NewRunTime(Column& column, const Object_Context& key);
ColumnRunTime* IsBagEmptyColumn_NewRunTime(Column& column, const Object_Context& key);
ColumnRunTime* UniqueColumn_NewRunTime(Column& column, const Object_Context& key);
