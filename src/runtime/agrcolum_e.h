// runtime/agrcolum_e.h - the count and aggregate columns' run times: splitting columns under the stored flavour.
//
// Each run time is the stored flavour of its kind (-14 count, -15 natural
// aggregate, -16 Number aggregate) whose computation of a group is the
// GetGroupValue of a SplittingColumn over the bag; its level is 1.
//
// Aggregate values, of a part and of a group (state, value):
//   state  in a part                   in a group
//   0      no item had a value         no part contributes
//   1      null: an operation failed   null: a contributing part was null,
//                                      or an operation failed
//   n >= 2 has a value (always 2)      has a value; n - 1 parts contribute
// so a part's contribution can be taken out again: when the group's state
// equals the part's, the part was its only contributor and the group
// becomes empty without an inverse operation. A null group stays null
// until the stores are committed.
#pragma once

#include <cstdint>
#include <type_traits>

#include "objects/agrcolum.h"
#include "runtime/seccol.h"
#include "runtime/splittco.h"
#include "type/agregat.h"

// The count: one for every item stepped over.
struct CountColumn_Value {
  using Part = uint32_t;
  using Group = uint32_t;

  BagRunTime_Base* bag;
  HolderRunTime_Base* valueHolder;   // of the counts

  int32_t Accumulate(Part& count, const Recno_Ref&) {
    ++count;
    return 1;
  }
  static bool SamePart(Part a, Part b) { return a == b; }
  void Merge(Group& total, Part count) const { total += count; }
  void Unmerge(Group& total, Part count) const { total -= count; }
  static Group GroupOf(Part count) { return count; }
  Recno_Ref MakeValue(Group total) const { return total ? valueHolder->MakeNatural(total) : nullptr; }
};

template <class T>
struct AggregateColumn_State {
  int32_t state = 0;   // see the table above
  T value{};           // meaningful from state 2 up
};

template <class T>
struct AggregateColumn_Value {
  using Part = AggregateColumn_State<T>;
  using Group = AggregateColumn_State<T>;

  const Agregator<T>* operation;
  ColumnRunTime* column;             // the aggregated values
  BagRunTime_Base* bag;
  HolderRunTime_Base* valueHolder;   // the aggregated column's

  static bool Failed(T value) {
    if constexpr (std::is_same_v<T, Number>) return !value.IsValid();
    else return value == 0;
  }
  // One item into a part's running value; the step's level.
  int32_t Accumulate(Part& part, const Recno_Ref& item) {
    if (part.state == 1) return 1;
    int32_t level = 1;
    Recno_Ref value = column->GetValueState(item, nullptr, level);
    if (!value) return level;   // skipped: neither counted nor null
    T payload;
    if constexpr (std::is_same_v<T, Number>) payload = value->NumberValue();
    else payload = value->ConstantValue();
    if (part.state == 0) {
      part.value = payload;
      part.state = 2;
      return level;
    }
    T combined = operation->Combine(part.value, payload);
    if (Failed(combined)) part.state = 1;
    else part.value = combined;
    return level;
  }
  static bool SamePart(const Part& a, const Part& b) { return a.state == b.state && (a.state < 2 || a.value == b.value); }
  void Merge(Group& group, const Part& part) const {
    if (group.state == 1 || part.state == 0) return;
    if (part.state == 1) {
      group.state = 1;
      return;
    }
    if (group.state == 0) {
      group.value = part.value;
      group.state = 2;
      return;
    }
    T combined = operation->Combine(group.value, part.value);
    if (Failed(combined)) {
      group.state = 1;
      return;
    }
    group.value = combined;
    group.state += part.state - 1;
  }
  void Unmerge(Group& group, const Part& part) const {
    if (group.state == 1 || part.state == 0) return;
    if (part.state == 1) {
      group.state = 1;
      return;
    }
    if (group.state < part.state) Error_Raise(7, "runtime/agrcolum_e", 99);
    if (group.state == part.state) {
      group.state = 0;
      return;
    }
    T rest = operation->Uncombine(group.value, part.value);
    if (Failed(rest)) {
      group.state = 1;
      return;
    }
    group.value = rest;
    group.state -= part.state - 1;
  }
  static Group GroupOf(const Part& part) { return part; }
  Recno_Ref MakeValue(const Group& group) const {
    if (group.state < 2) return nullptr;
    if constexpr (std::is_same_v<T, Number>) return valueHolder->MakeNumber(group.value);
    else return valueHolder->MakeNatural(group.value);
  }
};

using CountColumn_Splitter = SplittingColumn<CountColumn_Value>;
template <class T>
using AggregateColumn_Splitter = SplittingColumn<AggregateColumn_Value<T> >;

// What the three kinds share: the splitting column, the holders, level 1.
template <class V>
class SplittingColumn_Kind {
 public:
  SplittingColumn_Kind(V value, BagRunTime_Base* bag, ColumnRunTime* column, HolderRunTime_Base* valueHolder)
      : splitter_(std::move(value), bag->GetGroupHolder(), bag->GetElementHolder()),
        bag_(bag), column_(column), valueHolder_(valueHolder) {}

  Recno_Ref ComputeValue(const Recno_Ref& record, ArgumentFrame*) {
    int32_t state = 1;
    return splitter_.GetGroupValue(record, state);
  }
  Recno_Ref ComputeState(const Recno_Ref& record, ArgumentFrame*, int32_t& state) {
    return splitter_.GetGroupValue(record, state);
  }
  uint32_t ComputeLevel() { return 1; }
  // The splitter's Depend, then the bag and the aggregated column.
  void PassFlagsToOperands(uint32_t mask) {
    if (!splitter_.Depend::SetFlags(mask)) return;
    bag_->SetFlags(mask);
    if (column_) column_->SetFlags(mask);
  }
  Recno_Ref FindRecord(const Recno_Ref&, uint8_t&) { return bag_->GetGroupHolder()->GetGlobal(); }
  HolderRunTime_Base* GetValueHolder() { return valueHolder_; }
  HolderRunTime_Base* GetDomainHolder() { return bag_->GetGroupHolder(); }

  SplittingColumn<V>& Splitting() { return splitter_; }

 private:
  SplittingColumn<V> splitter_;
  BagRunTime_Base* bag_;
  ColumnRunTime* column_;              // none for the count
  HolderRunTime_Base* valueHolder_;
};

template <>
class SecondaryColumn_Kind<-14> : public SplittingColumn_Kind<CountColumn_Value> {
 public:
  SecondaryColumn_Kind(Column& column, const Object_Context& key);
};

template <>
class SecondaryColumn_Kind<-15> : public SplittingColumn_Kind<AggregateColumn_Value<uint32_t> > {
 public:
  SecondaryColumn_Kind(Column& column, const Object_Context& key);
};

template <>
class SecondaryColumn_Kind<-16> : public SplittingColumn_Kind<AggregateColumn_Value<Number> > {
 public:
  SecondaryColumn_Kind(Column& column, const Object_Context& key);
};

extern template class ColumnRunTime_Adaptor<SecondaryColumn_Stored<-14> >;
extern template class ColumnRunTime_Adaptor<SecondaryColumn_Stored<-15> >;
extern template class ColumnRunTime_Adaptor<SecondaryColumn_Stored<-16> >;

using CountColumn_Adaptor = ColumnRunTime_Adaptor<SecondaryColumn_Stored<-14> >;
template <class T>
using AgregateColumn_Adaptor =
    ColumnRunTime_Adaptor<SecondaryColumn_Stored<std::is_same_v<T, Number> ? -16 : -15> >;

ColumnRunTime* CountColumn_NewRunTime(Column& column, const Object_Context& key);
ColumnRunTime* AgregateColumn_NewRunTime(Column& column, const Object_Context& key);
