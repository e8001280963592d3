// runtime/simpleba_e.cpp - the constant, conditional, dereference, nest and self bags' run times.
#include "runtime/simpleba_e.h"

#include <utility>

#include "objects/derefeba.h"
#include "runtime/enumerba_e.h"
#include "runtime/forwardba_e.h"
#include "runtime/sequenba_e.h"
#include "runtime/virtualba_e.h"
#include "util/timer.h"

// Opens cursors over bags whose items are worked out when asked for. Opening a group first reads
// what decides its contents, such as a count, a condition, a reference or the group's place
// against the start, and then gives the first item with a cursor for the rest, or no item when the
// group is empty. Where an operand is read, its state goes into the result even without an item,
// so pending and empty stay distinct. The instantiations match the header's extern declarations,
// and the last function installs the factories, four of them defined elsewhere.
template class BagRunTime_Adaptor<SecondaryBag_Static<-2> >;
template class BagRunTime_Adaptor<SecondaryBag_Simple<-2> >;
template class BagRunTime_Adaptor<SecondaryBag_Static<-1> >;
template class BagRunTime_Adaptor<SecondaryBag_Simple<-1> >;
template class BagRunTime_Adaptor<SecondaryBag_Static<-3> >;
template class BagRunTime_Adaptor<SecondaryBag_Simple<-3> >;
template class BagRunTime_Adaptor<SecondaryBag_Static<-5> >;
template class BagRunTime_Adaptor<SecondaryBag_Simple<-5> >;
template class BagRunTime_Adaptor<SelfBag_RunTime<-1> >;

namespace {

uint64_t NaturalOf(const Recno_Ref& item) { return item->ConstantValue(); }

// Where the pairs of group g lie against the pair whose first component is f: below 0 all before it.
int OrderOf(const Recno_Ref& group, const Recno_Ref& first) {
  // Identity also covers two nulls. A null component sorts before every real group, hence the 1.
  // Past both tests the group is dereferenced, so it must not be null there. In natural order,
  // group 5 gives below 0 against 7, 0 against 5 and above 0 against 3.
  if (group.Get() == first.Get()) return 0;
  if (!first) return 1;
  return group->Compare(*first);
}

}  // namespace

Recno_Ref ConstantBag_Cursor<-1>::Next(const Recno_Ref& previous, int32_t& state) {
  state = 1;
  // Worked in 64 bits, so that the largest 32-bit current_ steps past last_ instead of wrapping to
  // 0. A given item sets the position: with current_ 3 and last_ 10, item 9 comes back as 9, and
  // the next call without one gives 10.
  uint64_t next = previous ? NaturalOf(previous) : uint64_t{current_} + 1;
  // current_ is left as it was at the end, so a further step without an item gives null again.
  if (next > last_) return nullptr;
  current_ = static_cast<uint32_t>(next);
  return elementHolder_->MakeNatural(current_);
}

void ConstantBag_Cursor<-1>::Feed(BagRunTime_ParcelCallback& callback) {
  // The stride is the count of naturals from start_ to current_: start_ 1, current_ 4 and last_ 15
  // give stride 4 and offer 8 and 12. A cursor still at its start has stride 1 and offers all that
  // remain. This relies on current_ not lying below start_. The 64-bit sum keeps the loop from
  // wrapping when last_ is near the 32-bit limit.
  uint64_t stride = uint64_t{current_} - start_ + 1;
  for (uint64_t natural = current_ + stride; natural <= last_; natural += stride)
    if (!callback.Accept(elementHolder_->MakeNatural(static_cast<uint32_t>(natural)))) return;
}

// The count column is fetched under the empty context, whatever key is given. The cast is
// unchecked, so the bag must really be a constant bag.
SecondaryBag_Kind<-2>::SecondaryBag_Kind(Bag& bag, const Object_Context&)
    : elementHolder_(ColumnRunTime_HolderRunTime(bag.ElementHolder())),
      column_(ColumnRunTime_Of(static_cast<ConstantBag&>(bag).CountColumn(), {})) {}

BagRunTime_Triple SecondaryBag_Kind<-2>::NewCursor(const Recno_Ref& group, const Recno_Ref& start) {
  BagRunTime_Triple result;
  uint64_t first = start ? NaturalOf(start) : 1;
  Recno_Ref count = column_->GetValueState(group, nullptr, result.state);
  // A null count acts as 0. Without a start first is 1, so the test below then returns an empty
  // result that still carries the count's state.
  uint32_t last = count ? count->ConstantValue() : 0;
  if (first > last) return result;
  result.item = elementHolder_->MakeNatural(static_cast<uint32_t>(first));
  result.cursor.reset(new ConstantBag_Cursor<-1>(elementHolder_, last, static_cast<uint32_t>(first)));
  return result;
}

SecondaryBag_Kind<-1>::SecondaryBag_Kind(Bag& bag, const Object_Context&)
    : condition_(ColumnRunTime_Of(static_cast<ConditionalBag&>(bag).Condition(), {})),
      then_(BagRunTime_Of(static_cast<ConditionalBag&>(bag).Then(), {})),
      else_(BagRunTime_Of(static_cast<ConditionalBag&>(bag).Else(), {})) {}

BagRunTime_Triple SecondaryBag_Kind<-1>::NewCursor(const Recno_Ref& group, const Recno_Ref& start) {
  BagRunTime_Triple result;
  Recno_Ref condition = condition_->GetValueState(group, nullptr, result.state);
  if (!condition) return result;
  // Reading the condition may have used up the time, so this is tested before the chosen bag is
  // opened.
  if (Timer_IsTooLong()) {
    result.state = -1;
    return result;
  }
  // Saved because the next assignment replaces the whole result, the condition's state included.
  int32_t state = result.state;
  result = (condition->BoolValue() ? then_ : else_)->NewCursor(group, start);
  result.state = Level_Combine(result.state, state);
  return result;
}

// A level of 32 or more in C or T is returned without adding: C at 3 and T at 40 give 40, and F is
// not asked.
uint32_t SecondaryBag_Kind<-1>::ComputeLevel() {
  uint32_t condition = condition_->GetLevel();
  if (condition >= 32) return condition;
  uint32_t then = static_cast<uint32_t>(then_->GetLevel());
  if (then >= 32) return then;
  return Level_Add(condition, Level_Max(then, static_cast<uint32_t>(else_->GetLevel())));
}

// Both branches get the mask, since which of them is read depends on the group.
void SecondaryBag_Kind<-1>::PassFlagsToOperands(uint32_t mask) {
  condition_->SetFlags(mask);
  then_->SetFlags(mask);
  else_->SetFlags(mask);
}

SecondaryBag_Kind<-3>::SecondaryBag_Kind(Bag& bag, const Object_Context&)
    : reference_(ColumnRunTime_Of(static_cast<DereferenceBag&>(bag).Reference(), {})),
      bag_(BagRunTime_Of(static_cast<DereferenceBag&>(bag).Operand(), {})) {}

BagRunTime_Triple SecondaryBag_Kind<-3>::NewCursor(const Recno_Ref& group, const Recno_Ref& start) {
  BagRunTime_Triple result;
  Recno_Ref target = reference_->GetValueState(group, nullptr, result.state);
  if (!target) return result;
  if (Timer_IsTooLong()) {
    result.state = -1;
    return result;
  }
  int32_t state = result.state;
  // Only the group is exchanged; the start passes through unchanged because the items are the
  // operand bag's own.
  result = bag_->NewCursor(target, start);
  result.state = Level_Combine(result.state, state);
  return result;
}

uint32_t SecondaryBag_Kind<-3>::ComputeLevel() { return SecondaryBag_AddLevel(reference_->GetLevel(), bag_); }

void SecondaryBag_Kind<-3>::PassFlagsToOperands(uint32_t mask) {
  reference_->SetFlags(mask);
  bag_->SetFlags(mask);
}

// Turns a wanted pair into a start for the inner cursor. If the group lies before the pair's first
// component, none of its pairs can qualify, and the inner cursor is not touched. If they are
// equal, the second component becomes the inner start. If the group lies after, all its pairs
// qualify and the inner cursor simply steps on.
Recno_Ref NestBag_Cursor<-1>::Next(const Recno_Ref& previous, int32_t& state) {
  Recno_Ref innerStart;
  if (previous) {
    int order = OrderOf(group_, pairs_->GetFirst(previous));
    if (order < 0) {
      state = 1;
      return nullptr;
    }
    if (order == 0) innerStart = pairs_->GetSecond(previous);
  }
  Recno_Ref item = inner_->Next(innerStart, state);
  return item ? pairs_->MakePair(group_, item) : nullptr;
}

SecondaryBag_Kind<-5>::SecondaryBag_Kind(Bag& bag, const Object_Context&)
    : pairs_(ColumnRunTime_HolderRunTime(bag.ElementHolder())),
      bag_(BagRunTime_Of(static_cast<NestBag&>(bag).Operand(), {})) {}

BagRunTime_Triple SecondaryBag_Kind<-5>::NewCursor(const Recno_Ref& group, const Recno_Ref& start) {
  BagRunTime_Triple result;
  Recno_Ref innerStart;
  if (start) {
    // A null group has no order to place the start against: it is empty.
    if (!group) return result;
    int order = OrderOf(group, pairs_->GetFirst(start));
    // For group 5, a start (7, x) ends here without opening the operand, (5, x) opens it at x, and
    // (3, x) opens it from its first item.
    if (order < 0) return result;
    if (order == 0) innerStart = pairs_->GetSecond(start);
  }
  BagRunTime_Triple inner = bag_->NewCursor(group, innerStart);
  result.state = inner.state;
  if (!inner.item) return result;
  result.item = pairs_->MakePair(group, inner.item);
  result.cursor.reset(new NestBag_Cursor<-1>(pairs_, group, std::move(inner.cursor)));
  return result;
}

SelfBag_RunTime<-1>::SelfBag_RunTime(Bag& bag, const Object_Context&)
    : holder_(ColumnRunTime_HolderRunTime(bag.Domain())) {}

BagRunTime_Triple SelfBag_RunTime<-1>::NewCursor(const Recno_Ref& group, const Recno_Ref& start) {
  BagRunTime_Triple result;
  // A null group holds nothing, and has no order to place a start against.
  if (!group) return result;
  // The comparison is strict, so a start equal to the group still gives the group.
  if (start && Recno_Less(group, start)) return result;
  result.item = group;
  result.cursor.reset(new SelfBag_Cursor<HolderRunTime_Base>(holder_));
  return result;
}

BagRunTime* ConstantBag_NewRunTime(Bag& bag, const Object_Context& key) { return SecondaryBag_NewRunTime<-2>(bag, key); }
BagRunTime* ConditionalBag_NewRunTime(Bag& bag, const Object_Context& key) { return SecondaryBag_NewRunTime<-1>(bag, key); }
BagRunTime* DereferenceBag_NewRunTime(Bag& bag, const Object_Context& key) { return SecondaryBag_NewRunTime<-3>(bag, key); }
BagRunTime* NestBag_NewRunTime(Bag& bag, const Object_Context& key) { return SecondaryBag_NewRunTime<-5>(bag, key); }

// Wraps the run time directly instead of choosing between static and simple, as there is no
// operand to decide it and SelfBag_RunTime answers level and flags itself.
BagRunTime* SelfBag_NewRunTime(Bag& bag, const Object_Context& key) {
  return new BagRunTime_Adaptor<SelfBag_RunTime<-1> >(bag, key);
}

void DerivedBagRunTime_RegisterFactories() {
  Bag_SetRunTimeFactory(kBagRunTime_Sequence, SequenceBag_NewRunTime);
  Bag_SetRunTimeFactory(kBagRunTime_Constant, ConstantBag_NewRunTime);
  Bag_SetRunTimeFactory(kBagRunTime_Conditional, ConditionalBag_NewRunTime);
  Bag_SetRunTimeFactory(kBagRunTime_Dereference, DereferenceBag_NewRunTime);
  Bag_SetRunTimeFactory(kBagRunTime_Enumerated, EnumeratedBag_NewRunTime);
  Bag_SetRunTimeFactory(kBagRunTime_Nest, NestBag_NewRunTime);
  Bag_SetRunTimeFactory(kBagRunTime_Self, SelfBag_NewRunTime);
  Bag_SetRunTimeFactory(kBagRunTime_Forward, ForwardBag_NewRunTime);
  Bag_SetRunTimeFactory(kBagRunTime_Virtual, VirtualBag_NewRunTime);
}
