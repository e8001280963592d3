// runtime/seekco_e.h - the seek column's run time: the n-th item of a group in a key order.
//
// The items are read from a shared sorter (pairs (key, item)), through a
// splitter over its groups: a seek skips whole parts by their counts and
// walks only the last one. When the record itself carries the position (the
// direct form: a pair whose second component is n; the nested form: a pair
// whose second is a pair whose second is n), the column instead reads its
// own answer for n - h, h the lowest set bit of n, and walks h items on, so
// a chain of such reads has at most as many links as n has set bits.
// Answers are always cached per record by the stored flavour (-12).
#pragma once

#include <cstdint>

#include "runtime/seccol.h"
#include "runtime/sorter.h"
#include "runtime/splitter.h"
#include "util/timer.h"

// The sorted bag as the splitter scans it.
struct SeekColumn_SortedBag {
  Sorter<-1>* sorter;
  SeekColumn_SortedBag* operator->() { return this; }
  BagRunTime_Triple NewCursor(const Recno_Ref& group, const Recno_Ref& start) {
    return Categorizer_OpenCursor(*sorter, group, start);
  }
};

template <int N>
struct SeekColumn_Value;

// A part's value is its number of pairs; the end test follows the sorter's direction.
template <>
struct SeekColumn_Value<-1> {
  using Part = uint32_t;
  static bool SamePart(uint32_t a, uint32_t b) { return a == b; }
  // One work unit per pair: stepping the stored order costs nothing else, and
  // without it no part would ever be cut.
  int32_t Accumulate(uint32_t& part, const Recno_Ref&) {
    Stamp_Tick();
    ++part;
    return 1;
  }
  bool IsAtOrPast(const Recno_Ref& item, const Recno_Ref& end) const {
    int order = item->Compare(*end);
    return bag.sorter->IsAscending() ? order >= 0 : order <= 0;
  }
  SeekColumn_SortedBag bag;
};

template <int N>
class SeekColumn_RunTime;

template <>
class SeekColumn_RunTime<-1> : public Splitter<SeekColumn_Value<-1> > {
 public:
  // The column is a SeekColumn; only the empty context.
  SeekColumn_RunTime(Column& column, const Object_Context& key);

  Recno_Ref ComputeValue(const Recno_Ref& record, ArgumentFrame* frames) {
    int32_t state = 1;
    return ComputeState(record, frames, state);
  }
  // SeekColumn::Seek.
  Recno_Ref ComputeState(const Recno_Ref& record, ArgumentFrame* frames, int32_t& state);
  uint32_t ComputeLevel() { return 1; }
  void PassFlagsToOperands(uint32_t mask);
  Recno_Ref FindRecord(const Recno_Ref&, uint8_t&) { return group_->GetDomainHolder()->GetGlobal(); }
  HolderRunTime_Base* GetValueHolder() { return valueHolder_; }
  HolderRunTime_Base* GetDomainHolder() { return group_->GetDomainHolder(); }

  Sorter<-1>* GetSorter() const { return value_.bag.sorter; }
  bool IsDirect() const { return direct_; }
  bool IsNested() const { return nested_; }

 private:
  // The item n - 1 pairs after the pair `start` (null: the group's first), or null.
  Recno_Ref Walk(const Recno_Ref& group, const Recno_Ref& start, uint32_t n, int32_t& state);

  Column& column_;
  HolderRunTime_Base* valueHolder_;
  ColumnRunTime* position_;
  ColumnRunTime* group_;
  ColumnRunTime* key_;
  ColumnRunTime* own_ = nullptr;               // this column's run time, found at the first recursive read
  HolderRunTime_Base* component_ = nullptr;    // the domain's second holder (the nested form)
  bool direct_ = false;
  bool nested_ = false;
};

// Held beside the stored part rather than as a base: both are Depend owners.
template <>
class SecondaryColumn_Kind<-12> {
 public:
  SecondaryColumn_Kind(Column& column, const Object_Context& key) : seek_(column, key) {}

  Recno_Ref ComputeValue(const Recno_Ref& record, ArgumentFrame* frames) { return seek_.ComputeValue(record, frames); }
  Recno_Ref ComputeState(const Recno_Ref& record, ArgumentFrame* frames, int32_t& state) {
    return seek_.ComputeState(record, frames, state);
  }
  uint32_t ComputeLevel() { return seek_.ComputeLevel(); }
  void PassFlagsToOperands(uint32_t mask) { seek_.PassFlagsToOperands(mask); }
  Recno_Ref FindRecord(const Recno_Ref& value, uint8_t& flag) { return seek_.FindRecord(value, flag); }
  HolderRunTime_Base* GetValueHolder() { return seek_.GetValueHolder(); }
  HolderRunTime_Base* GetDomainHolder() { return seek_.GetDomainHolder(); }
  SeekColumn_RunTime<-1>& Seek() { return seek_; }

 private:
  SeekColumn_RunTime<-1> seek_;
};

extern template class ColumnRunTime_Adaptor<SecondaryColumn_Stored<-12> >;

// Always the stored flavour.
ColumnRunTime* SeekColumn_NewRunTime(Column& column, const Object_Context& key);
