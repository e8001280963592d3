// runtime/equalba_e.cpp - the equal bag's kinds, their cursors and the choice among them.
#include "runtime/equalba_e.h"

#include <memory>
#include <string>
#include <utility>

#include "error/errors.h"
#include "objects/equalba.h"
#include "util/timer.h"

// Reads the part of a source bag's group that matches a wanted key or range, by seeking to its
// start and stopping at the first item beyond it. EqualBag_Kind picks the strategy. Start and Open
// are shared by the three stream kinds, whose cursors wrap the source's cursor and cut it off at
// the bound; the general kind shares only Start and walks a sorter's path instead. The cut-offs
// depend on ascending order: once one item lies beyond the bound, no later one can match.
template class BagRunTime_Adaptor<SecondaryBag_Static<-81> >;
template class BagRunTime_Adaptor<SecondaryBag_Simple<-81> >;
template class BagRunTime_Adaptor<SecondaryBag_Static<-9> >;
template class BagRunTime_Adaptor<SecondaryBag_Simple<-9> >;
template class BagRunTime_Adaptor<SecondaryBag_Static<-29> >;
template class BagRunTime_Adaptor<SecondaryBag_Simple<-29> >;
template class BagRunTime_Adaptor<EqualBag_RunTime<-1> >;

namespace {

EqualBag& Definition(Bag& bag) { return static_cast<EqualBag&>(bag); }

// Strict, so a record equal to the bound is not greater and upper bounds are inclusive.
bool Greater(const Recno_Ref& a, const Recno_Ref& b) { return Recno_Less(b, a); }

}  // namespace

EqualBag_Operands::EqualBag_Operands(Bag& bag)
    : source_(BagRunTime_Of(Definition(bag).Source(), {})),
      value_(ColumnRunTime_Of(Definition(bag).Key(), {})),
      group_(ColumnRunTime_Of(Definition(bag).Argument(), {})) {}

bool EqualBag_Operands::Start(const Recno_Ref& group, Recno_Ref& sourceGroup, Recno_Ref& value,
                              BagRunTime_Triple& triple) {
  // Set before the first return, so a missing group still leaves a defined state. The group is
  // read without a state, so only the value's state enters the triple.
  triple.state = 1;
  sourceGroup = group_->GetValue(group, nullptr);
  if (!sourceGroup) return false;
  value = value_->GetValueState(group, nullptr, triple.state);
  return static_cast<bool>(value);
}

bool EqualBag_Operands::Open(const Recno_Ref& sourceGroup, const Recno_Ref& start, BagRunTime_Triple& triple) {
  BagRunTime_Triple inner = source_->NewCursor(sourceGroup, start);
  // Combined before the item is tested, so an empty result also carries the state of the source
  // read that found nothing.
  triple.state = Level_Combine(triple.state, inner.state);
  triple.item = std::move(inner.item);
  triple.cursor = std::move(inner.cursor);
  if (triple.item) return true;
  // Keeps the rule that a triple without an item has no cursor either.
  triple.cursor.reset();
  return false;
}

void EqualBag_StreamKind::PassFlagsToOperands(uint32_t mask) {
  value_->SetFlags(mask);
  group_->SetFlags(mask);
  source_->SetFlags(mask);
}

uint32_t EqualBag_StreamKind::ComputeLevel() { return SecondaryBag_AddLevel(value_->GetLevel(), source_); }

// Kind -81: the items themselves between low and high.

SecondaryBag_Kind<-81>::SecondaryBag_Kind(Bag& bag, const Object_Context&)
    : EqualBag_StreamKind(bag), range_(value_->GetValueHolder()) {}

BagRunTime_Triple SecondaryBag_Kind<-81>::NewCursor(const Recno_Ref& group, const Recno_Ref& start) {
  BagRunTime_Triple triple;
  Recno_Ref sourceGroup, value;
  if (!Start(group, sourceGroup, value, triple)) return triple;
  // A single key (not a pair) is the range from it to itself.
  bool pair = range_->GetKind() == 7;
  Recno_Ref low = pair ? range_->GetFirst(value) : value;
  Recno_Ref high = pair ? range_->GetSecond(value) : value;
  Recno_Ref from = low;
  if (start) {
    // With the range 5 to 9, a start of 12 ends here with no item, 7 becomes the seek point, and 3
    // is ignored so that the scan begins at 5.
    if (Greater(start, high)) return triple;
    if (!Recno_Less(start, low)) from = start;
  }
  if (!Open(sourceGroup, from, triple)) return triple;
  // The seek gives the first item at or after the start, which may lie past the range: with items
  // 3 and 12 and the range 5 to 9 it lands on 12. The combined state is kept.
  if (Greater(triple.item, high)) {
    triple.item = nullptr;
    triple.cursor.reset();
    return triple;
  }
  // The new cursor is fully built before the assignment, so triple.cursor can be moved into it and
  // then replaced by it.
  triple.cursor = std::make_unique<EqualBag_SelfRangeCursor<-1> >(std::move(high), std::move(triple.cursor));
  return triple;
}

Recno_Ref EqualBag_SelfRangeCursor<-1>::Next(const Recno_Ref& previous, int32_t& state) {
  // A previous item past the bound has no successor in range, so the source is not asked and the
  // state is a plain 1.
  if (previous && Greater(previous, high_)) {
    state = 1;
    return nullptr;
  }
  Recno_Ref item = inner_->Next(previous, state);
  // The state stays the one the source gave, because that read is what found the end.
  if (item && Greater(item, high_)) return nullptr;
  return item;
}

bool EqualBag_SelfRangeCursor<-1>::Accept(const Recno_Ref& item) {
  // The item beyond the bound is refused here and never reaches the outer callback.
  if (Greater(item, high_)) return false;
  return outer_->Accept(item);
}

// Kind -9: the pairs whose first component is v.

SecondaryBag_Kind<-9>::SecondaryBag_Kind(Bag& bag, const Object_Context&)
    : EqualBag_StreamKind(bag), tail_(source_->GetElementHolder()->GetSecondHolder()) {}

BagRunTime_Triple SecondaryBag_Kind<-9>::NewCursor(const Recno_Ref& group, const Recno_Ref& start) {
  BagRunTime_Triple triple;
  Recno_Ref sourceGroup, value;
  if (!Start(group, sourceGroup, value, triple)) return triple;
  HolderRunTime_Base* elements = source_->GetElementHolder();
  Recno_Ref from;
  if (start) {
    Recno_Ref key = elements->GetFirst(start);
    // The start is a whole pair, but its first component decides. For key 5, a start of (6, 1)
    // gives nothing, (5, 8) is used as it stands, and (3, 9) falls through to the lowest pair of
    // key 5.
    if (Greater(key, value)) return triple;
    if (Recno_Same(key, value)) from = start;
  }
  if (!from) from = elements->MakePair(value, tail_->GetMinimum());
  if (!Open(sourceGroup, from, triple)) return triple;
  // If the key has no pair at or after the seek point, the source may land on the next key's first
  // pair, which must not be given out.
  if (!Recno_Same(elements->GetFirst(triple.item), value)) {
    triple.item = nullptr;
    triple.cursor.reset();
    return triple;
  }
  triple.cursor = std::make_unique<EqualBag_HeadCursor<-1> >(elements, std::move(value), std::move(triple.cursor));
  return triple;
}

Recno_Ref EqualBag_HeadCursor<-1>::Next(const Recno_Ref& previous, int32_t& state) {
  // Tests for a different key, not just a larger one, so a previous pair below the key also ends
  // the scan.
  if (previous && !Recno_Same(elements_->GetFirst(previous), key_)) {
    state = 1;
    return nullptr;
  }
  Recno_Ref item = inner_->Next(previous, state);
  if (item && !Recno_Same(elements_->GetFirst(item), key_)) return nullptr;
  return item;
}

bool EqualBag_HeadCursor<-1>::Accept(const Recno_Ref& item) {
  if (!Recno_Same(elements_->GetFirst(item), key_)) return false;
  return outer_->Accept(item);
}

// Kind -29: the pairs whose first component lies between low and high.

SecondaryBag_Kind<-29>::SecondaryBag_Kind(Bag& bag, const Object_Context&)
    : EqualBag_StreamKind(bag),
      range_(value_->GetValueHolder()),
      head_(source_->GetElementHolder()->GetFirstHolder()),
      tail_(source_->GetElementHolder()->GetSecondHolder()) {}

BagRunTime_Triple SecondaryBag_Kind<-29>::NewCursor(const Recno_Ref& group, const Recno_Ref& start) {
  BagRunTime_Triple triple;
  Recno_Ref sourceGroup, value;
  if (!Start(group, sourceGroup, value, triple)) return triple;
  HolderRunTime_Base* elements = source_->GetElementHolder();
  Recno_Ref low = range_->GetFirst(value);
  Recno_Ref high = range_->GetSecond(value);
  Recno_Ref from;
  if (start) {
    Recno_Ref key = elements->GetFirst(start);
    if (Greater(key, high)) return triple;
    // A first component equal to low keeps the start with its own tail: for the range 3 to 6, (3,
    // 8) resumes at (3, 8) and not at the lowest pair of 3. A start of (2, 8) is replaced by that
    // lowest pair.
    if (!Recno_Less(key, low)) from = start;
  }
  if (!from) from = elements->MakePair(low, tail_->GetMinimum());
  if (!Open(sourceGroup, from, triple)) return triple;
  // Only the upper bound needs a test, since the seek began at or above low.
  if (Greater(elements->GetFirst(triple.item), high)) {
    triple.item = nullptr;
    triple.cursor.reset();
    return triple;
  }
  triple.cursor = std::make_unique<EqualBag_RangeCursor<-1> >(elements, std::move(high), std::move(triple.cursor));
  return triple;
}

Recno_Ref EqualBag_RangeCursor<-1>::Next(const Recno_Ref& previous, int32_t& state) {
  // Only first components are compared, so pairs whose first component equals high stay in,
  // whatever their second.
  if (previous && Greater(elements_->GetFirst(previous), high_)) {
    state = 1;
    return nullptr;
  }
  Recno_Ref item = inner_->Next(previous, state);
  if (item && Greater(elements_->GetFirst(item), high_)) return nullptr;
  return item;
}

bool EqualBag_RangeCursor<-1>::Accept(const Recno_Ref& item) {
  if (Greater(elements_->GetFirst(item), high_)) return false;
  return outer_->Accept(item);
}

// The general kind: the shared sorter.

EqualBag_RunTime<-1>::EqualBag_RunTime(Bag& bag, const Object_Context&)
    : EqualBag_Operands(bag),
      sorter_(Sorter_Registry::Obtain(Definition(bag).SortType(), Definition(bag).Source(), Definition(bag).Index(),
                                      true)) {}

BagRunTime_Triple EqualBag_RunTime<-1>::NewCursor(const Recno_Ref& group, const Recno_Ref& start) {
  BagRunTime_Triple triple;
  Recno_Ref sourceGroup, value;
  if (!Start(group, sourceGroup, value, triple)) return triple;
  HolderRunTime_Base* pairs = sorter_->Pairs();
  // The sorter's pairs are (key, item), so the start item becomes the second component: key 5 with
  // start 12 seeks from (5, 12).
  Recno_Ref from = pairs->MakePair(value, start ? start : pairs->GetSecondHolder()->GetMinimum());
  Categorizer_Path path;
  int32_t state = 1;
  Recno_Ref pair = sorter_->NewCursor(sourceGroup, from, path, state);
  triple.state = Level_Combine(triple.state, state);
  // The seek may run on to a pair of a larger key, which counts as no item for this value.
  if (pair && Recno_Same(pairs->GetFirst(pair), value)) {
    triple.item = pairs->GetSecond(pair);
    // The path moves into the cursor, whose destructor releases it. The other outcome releases it
    // below, so each path is released by one owner.
    triple.cursor = std::make_unique<EqualBag_Cursor<-1> >(sorter_, std::move(value), std::move(path));
    return triple;
  }
  sorter_->ReleasePath(path);
  return triple;
}

uint32_t EqualBag_RunTime<-1>::GetLevel() { return Level_Add(value_->GetLevel(), 1); }

void EqualBag_RunTime<-1>::PassFlags(uint32_t mask) {
  value_->SetFlags(mask);
  group_->SetFlags(mask);
  if (sorter_->SetFlags(mask)) sorter_->PassFlags(mask);
}

Recno_Ref EqualBag_Cursor<-1>::Item(const Recno_Ref& pair) {
  if (!pair) return nullptr;
  HolderRunTime_Base* pairs = sorter_->Pairs();
  if (!Recno_Same(pairs->GetFirst(pair), key_)) return nullptr;
  return pairs->GetSecond(pair);
}

Recno_Ref EqualBag_Cursor<-1>::Next(const Recno_Ref& previous, int32_t& state) {
  if (previous) {
    // The group is copied out first because path_ itself is handed to NewCursor to be set anew.
    // This branch seeks from the previous item and leaves moved_ alone.
    Recno_Ref group = path_.groupRecno;
    return Item(sorter_->NewCursor(group, sorter_->Pairs()->MakePair(key_, previous), path_, state));
  }
  state = 1;
  ++moved_;
  return Item(sorter_->StepCursor(path_));
}

void EqualBag_Cursor<-1>::Feed(BagRunTime_ParcelCallback& callback) {
  outer_ = &callback;
  // Fixed on entry: after two calls of Next without a previous item the stride is 3, so each round
  // steps three pairs and offers only the third to Accept.
  uint32_t stride = 1 + moved_;
  for (bool more = true; more;) {
    Recno_Ref pair;
    // Stops stepping as soon as the path runs out, so a round cut short offers nothing.
    for (uint32_t i = 0; i < stride && more; ++i) {
      pair = sorter_->StepCursor(path_);
      more = static_cast<bool>(pair);
    }
    if (more) more = Accept(pair);
  }
  // The callback is borrowed for the length of this call only, and Accept may not be used outside
  // it.
  outer_ = nullptr;
}

bool EqualBag_Cursor<-1>::Accept(const Recno_Ref& pair) {
  Recno_Ref item = Item(pair);
  // A pair of another key ends the feed, just as a refusal by the outer callback does.
  if (!item) return false;
  return outer_->Accept(item);
}

int EqualBag_Kind(Bag& bag) {
  EqualBag& equal = Definition(bag);
  if (equal.Index()->IsSelf()) return -81;
  // A key column whose values are of the index's own holder names one key, hence -9. With a
  // different holder the value is read as a (low, high) pair, hence -29.
  if (equal.Index()->IsKeyFlagSet()) return equal.Key()->ValueHolder() == equal.Index()->ValueHolder() ? -9 : -29;
  return -1;
}

BagRunTime* EqualBag_NewRunTime(Bag& bag, const Object_Context& key) {
  switch (EqualBag_Kind(bag)) {
    case -81: return SecondaryBag_NewRunTime<-81>(bag, key);
    case -9: return SecondaryBag_NewRunTime<-9>(bag, key);
    case -29: return SecondaryBag_NewRunTime<-29>(bag, key);
    default: break;
  }
  // A general equal bag without its sort-type holder cannot obtain a sorter.
  if (!Definition(bag).SortType()) Error_Raise(7, "runtime/equalba_e", 245);
  return new BagRunTime_Adaptor<EqualBag_RunTime<-1> >(bag, key);
}
