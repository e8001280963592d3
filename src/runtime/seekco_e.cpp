// runtime/seekco_e.cpp - the seek column's run time.
#include "runtime/seekco_e.h"

#include "objects/dercolum.h"
#include "objects/holder.h"
#include "objects/skcolum.h"
#include "util/timer.h"

// Finds the element at position n of a group in a shared sorter's order. Where the position is a
// plain part of the record, ComputeState starts from its own answer at an earlier position and
// walks on from there. Otherwise it skips whole parts by the counts GetPart returns. Both ways end
// in Walk, which steps a sorter cursor over the remaining pairs.
template class ColumnRunTime_Adaptor<SecondaryColumn_Stored<-12> >;

namespace {

// A free function because its result is an argument to the Splitter base, which is built before
// any member of the run time exists.
SeekColumn_Value<-1> SortedValue(SeekColumn& seek) {
  SeekColumn_Value<-1> value;
  value.bag.sorter = Sorter_Registry::Obtain(seek.SortType(), seek.SoughtBag(), seek.Key(), seek.Order());
  return value;
}

}  // namespace

SeekColumn_RunTime<-1>::SeekColumn_RunTime(Column& column, const Object_Context&)
    : Splitter(SortedValue(static_cast<SeekColumn&>(column)), nullptr, nullptr), column_(column) {
  auto& seek = static_cast<SeekColumn&>(column);
  groupHolder_ = value_.bag.sorter->GroupHolder();
  elementHolder_ = value_.bag.sorter->Pairs();
  valueHolder_ = ColumnRunTime_HolderRunTime(seek.ValueHolder());
  position_ = ColumnRunTime_Of(seek.Position(), Object_Context());
  group_ = ColumnRunTime_Of(seek.Group(), Object_Context());
  key_ = ColumnRunTime_Of(seek.Key(), Object_Context());
  Holder* domain = seek.Group()->Domain();
  if (domain->IsBuild()) component_ = ColumnRunTime_HolderRunTime(domain->Second());
  // These flags tell which records ComputeState can rebuild at another position: (g, n) when
  // direct, (g, (p, n)) when nested. The nested form needs component_ to make the inner pair.
  if (seek.Position()->IsKeyFlagClear()) {
    direct_ = true;
  } else if (DereferenceColumn* dereference = seek.Position()->AsDereference()) {
    nested_ = dereference->Reference()->IsKeyFlagClear() && dereference->Dereferenced()->IsKeyFlagClear() &&
              component_ != nullptr;
  }
}

// The pair at start counts as position 1, so n = 3 takes two steps. A group that ends sooner gives
// null, and the path is released on every way out.
Recno_Ref SeekColumn_RunTime<-1>::Walk(const Recno_Ref& group, const Recno_Ref& start, uint32_t n, int32_t& state) {
  Sorter<-1>* sorter = value_.bag.sorter;
  Categorizer_Path path;
  int32_t cursorState = 1;
  Recno_Ref pair = sorter->NewCursor(group, start, path, cursorState);
  state = Level_Combine(state, cursorState);
  Recno_Ref answer;
  while (!Timer_IsTooLong()) {
    if (!pair) break;
    if (n > 1) {
      pair = sorter->StepCursor(path);
      --n;
      continue;
    }
    answer = sorter->Pairs()->GetSecond(pair);
    break;
  }
  sorter->ReleasePath(path);
  if (Timer_IsTooLong()) {
    state = -1;
    return nullptr;
  }
  return answer;
}

Recno_Ref SeekColumn_RunTime<-1>::ComputeState(const Recno_Ref& record, ArgumentFrame* frames, int32_t& state) {
  state = 1;
  // One value read, its level combined into the answer's.
  auto readValue = [&state](ColumnRunTime* column, const Recno_Ref& at, ArgumentFrame* in) {
    int32_t level = 1;
    Recno_Ref value = column->GetValueState(at, in, level);
    state = Level_Combine(state, level);
    return value;
  };
  Recno_Ref group = readValue(group_, record, frames);
  if (!group) return nullptr;
  Recno_Ref position = readValue(position_, record, frames);
  if (!position) return nullptr;
  uint32_t n = position->ConstantValue();
  if (n == 0) return nullptr;   // not a position: naturals start at 1
  if (direct_ || nested_) {
    // h is the lowest set bit of n. For n = 12, h is 4: the answer at 8 is read, and Walk goes h +
    // 1 = 5 pairs from it, counting 8 itself, to reach 12. A power of two has no earlier position
    // and is walked from the beginning.
    uint32_t h = n & (~n + 1);
    if (n == h) return Walk(group, nullptr, n, state);
    HolderRunTime_Base* domain = group_->GetDomainHolder();
    Recno_Ref v = position_->GetValueHolder()->MakeNatural(n - h);
    Recno_Ref q = v;
    if (nested_) q = component_->MakePair(component_->GetFirst(domain->GetSecond(record)), v);
    Recno_Ref earlier = domain->MakePair(domain->GetFirst(record), q);
    // Looked up on first use, because in the constructor this run time is still being built.
    if (!own_) own_ = ColumnRunTime_Of(&column_, Object_Context());
    Recno_Ref x = readValue(own_, earlier, nullptr);
    // With no element at n - h, there is none at n either.
    if (!x) return nullptr;
    Recno_Ref k = readValue(key_, x, nullptr);
    if (!k) return nullptr;
    return Walk(group, value_.bag.sorter->Pairs()->MakePair(k, x), h + 1, state);
  }
  Recno_Ref start;
  for (;;) {
    Recno_Ref partStart = start;
    int32_t partLevel = 1;
    // GetPart moves start to the next part, so partStart keeps where this one began. With parts of
    // 40 and 50, n = 60 becomes 20 and is walked from the second part; a null start after a part
    // means the group has ended.
    uint32_t count = GetPart(group, start, partLevel);
    if (Timer_IsTooLong()) {
      state = -1;
      return nullptr;
    }
    state = Level_Combine(state, partLevel);
    if (n <= count) return Walk(group, partStart, n, state);
    if (!start) return nullptr;
    n -= count;
  }
}

void SeekColumn_RunTime<-1>::PassFlagsToOperands(uint32_t mask) {
  position_->SetFlags(mask);
  group_->SetFlags(mask);
  if (!Depend::SetFlags(mask)) return;
  Sorter<-1>* sorter = value_.bag.sorter;
  if (sorter->SetFlags(mask)) sorter->PassFlags(mask);
}

ColumnRunTime* SeekColumn_NewRunTime(Column& column, const Object_Context& key) {
  // Uses the Stored flavour whatever the column, so the earlier positions read by ComputeState go
  // through the cached path.
  return new ColumnRunTime_Adaptor<SecondaryColumn_Stored<-12> >(column, key);
}
