// runtime/mergeba_e.cpp - the union and intersect walks.
#include "runtime/mergeba_e.h"

#include "error/errors.h"
#include "objects/intersba.h"
#include "util/timer.h"

// Walks two operand bags A and B side by side, either joining B's groups over A's items or merging
// the two and keeping the items of B that match A. Begin opens the cursors at a given position,
// and Advance then takes one step and reports the item it passed, or null when the step yields
// nothing. Progress between calls lives in the Categorizer_Walk: a null key means the walk is
// over, so Advance may follow only while the key is set. The states of the cursors read are folded
// into the level of the walk or step.
UnionBag_RunTime<-1>::UnionBag_RunTime(Bag& bag, const Object_Context&)
    : Categorizer_Base(BagRunTime_Of(static_cast<UnionBag&>(bag).Outer(), {})->GetGroupHolder(),
                       BagRunTime_Of(static_cast<UnionBag&>(bag).Outer(), {})->GetElementHolder(),
                       BagRunTime_Of(static_cast<UnionBag&>(bag).Inner(), {})->GetElementHolder(),
                       BagRunTime_Of(static_cast<UnionBag&>(bag).Inner(), {})->GetElementHolder(), true),
      outer_(BagRunTime_Of(static_cast<UnionBag&>(bag).Outer(), {})),
      inner_(BagRunTime_Of(static_cast<UnionBag&>(bag).Inner(), {})) {}

void UnionBag_RunTime<-1>::PassFlags(uint32_t mask) {
  // When SetFlags returns false the mask stops here and the operands are not touched.
  if (!SetFlags(mask)) return;
  outer_->SetFlags(mask);
  inner_->SetFlags(mask);
}

Categorizer_Walk UnionBag_RunTime<-1>::Begin(const Recno_Ref& group, const Recno_Ref& key, const Recno_Ref& item) {
  Categorizer_Walk walk;
  BagRunTime_Triple a = outer_->NewCursor(group, key);
  walk.level = a.state;
  if (!a.item) return walk;
  walk.key = a.item;
  walk.first = std::move(a.cursor);
  // A still holds the key asked for, so B's group resumes at the item; with no item the walk keeps
  // a null item, and the next Advance produces nothing and moves on to A's next item.
  if (key && Recno_Same(a.item, key)) {
    if (!item) return walk;   // (k, null): B's group k is finished
    BagRunTime_Triple b = inner_->NewCursor(a.item, item);
    walk.level = Level_Combine(walk.level, b.state);
    walk.item = std::move(b.item);
    walk.second = std::move(b.cursor);
    return walk;
  }
  // Either no key was given or A answered with a different item; a given item belonged to the old
  // key's group, so B's new group is read from its start.
  BagRunTime_Triple b = inner_->NewCursor(a.item, nullptr);
  walk.level = Level_Combine(walk.level, b.state);
  walk.item = std::move(b.item);
  walk.second = std::move(b.cursor);
  return walk;
}

// With A = {1, 2}, B(1) = {5, 7} and B(2) = {5}, the steps produce 5, 7 and 5: neither ascending
// across groups nor unique, which is why NeedsSort and NeedsUnique answer true. An empty group of
// B costs one step that produces null.
Categorizer_Step UnionBag_RunTime<-1>::Advance(Categorizer_Walk& walk) {
  Categorizer_Step step;
  step.produced = walk.item;
  if (walk.item) {
    int32_t state = 1;
    walk.item = walk.second->Next(nullptr, state);
    step.level = Level_Combine(step.level, state);
    if (walk.item) return step;
  }
  // B's group is finished: the next item of A, and its group of B from the start.
  int32_t state = 1;
  walk.key = walk.first->Next(nullptr, state);
  step.level = Level_Combine(step.level, state);
  walk.second.reset();
  walk.item = nullptr;
  if (!walk.key) return step;
  BagRunTime_Triple b = inner_->NewCursor(walk.key, nullptr);
  step.level = Level_Combine(step.level, b.state);
  walk.item = std::move(b.item);
  walk.second = std::move(b.cursor);
  return step;
}

// secondComponent_ is computed from second_ and sameDomain_, so those two members must stay
// declared before it. It is null in the same-domain form, where SeekValue does not use it.
IntersectBag_RunTime::IntersectBag_RunTime(Bag& bag, const Object_Context&)
    : Categorizer_Base(BagRunTime_Of(static_cast<IntersectBag&>(bag).First(), {})->GetGroupHolder(),
                       BagRunTime_Of(static_cast<IntersectBag&>(bag).First(), {})->GetElementHolder(),
                       BagRunTime_Of(static_cast<IntersectBag&>(bag).Second(), {})->GetElementHolder(),
                       BagRunTime_Of(static_cast<IntersectBag&>(bag).Second(), {})->GetElementHolder(), true),
      first_(BagRunTime_Of(static_cast<IntersectBag&>(bag).First(), {})),
      second_(BagRunTime_Of(static_cast<IntersectBag&>(bag).Second(), {})),
      sameDomain_(static_cast<IntersectBag&>(bag).SameElements()),
      static_(static_cast<IntersectBag&>(bag).First()->IsStaticValue() &&
              static_cast<IntersectBag&>(bag).Second()->IsStaticValue()),
      secondComponent_(sameDomain_ ? nullptr : second_->GetElementHolder()->GetSecondHolder()) {}

void IntersectBag_RunTime::PassFlags(uint32_t mask) {
  if (!SetFlags(mask)) return;
  first_->SetFlags(mask);
  second_->SetFlags(mask);
}

Recno_Ref IntersectBag_RunTime::KeyOf(const Recno_Ref& item) {
  return sameDomain_ ? item : second_->GetElementHolder()->GetFirst(item);
}

// In the pair form the smallest second component makes the lowest pair with this key, so a seek
// does not skip earlier pairs of the same key.
Recno_Ref IntersectBag_RunTime::SeekValue(const Recno_Ref& item) {
  return sameDomain_ ? item : second_->GetElementHolder()->MakePair(item, secondComponent_->GetMinimum());
}

Categorizer_Walk IntersectBag_RunTime::Begin(const Recno_Ref& group, const Recno_Ref& key, const Recno_Ref& item) {
  Categorizer_Walk walk;
  BagRunTime_Triple a = first_->NewCursor(group, key);
  walk.level = a.state;
  // An exact item wins over the key; with neither, B starts at the beginning of the group.
  Recno_Ref start = item ? item : key ? SeekValue(key) : Recno_Ref();
  BagRunTime_Triple b = second_->NewCursor(group, start);
  walk.level = Level_Combine(walk.level, b.state);
  walk.first = std::move(a.cursor);
  walk.second = std::move(b.cursor);
  walk.key = std::move(a.item);
  walk.item = std::move(b.item);
  if (!walk.item) {
    walk.key = nullptr;
  } else if (key && !item && walk.key && Recno_Same(walk.key, key)) {
    int32_t state = 1;
    // A key without an item means that key is finished, so A steps past it. Pairs of B that still
    // carry the old key are then behind A, and Advance skips them.
    walk.key = walk.first->Next(nullptr, state);
    walk.level = Level_Combine(walk.level, state);
  }
  if (!walk.key) walk.item = nullptr;
  return walk;
}

// One comparison per call, and only a match produces. For A = {1, 4} and B = {4, 5} in the
// same-domain form: 1 < 4 moves A to 4, then 4 matches, is produced, and both sides move on; A has
// ended, so the walk ends.
Categorizer_Step IntersectBag_RunTime::Advance(Categorizer_Walk& walk) {
  Categorizer_Step step;
  if (!walk.key || !walk.item) Error_Raise(7, "runtime/intersba_e", 120);
  Recno_Ref key = KeyOf(walk.item);
  int c = walk.key.Get() == key.Get() ? 0 : walk.key->Compare(*key);
  int32_t state = 1;
  if (c == 0) {
    step.produced = walk.item;
    walk.item = walk.second->Next(nullptr, state);
    step.level = Level_Combine(step.level, state);
    if (!walk.item) {
      walk.key = nullptr;
    } else if (sameDomain_) {
      // An item occurs once in the same-domain form, so A moves too. In the pair form A stays,
      // because (4, 1) and (4, 2) both match A's 4.
      walk.key = walk.first->Next(nullptr, state);
      step.level = Level_Combine(step.level, state);
    }
  } else if (c < 0) {
    walk.key = walk.first->Next(key, state);
    step.level = Level_Combine(step.level, state);
  } else {
    walk.item = walk.second->Next(SeekValue(walk.key), state);
    step.level = Level_Combine(step.level, state);
    if (!walk.item) walk.key = nullptr;
  }
  // Key and item are cleared together: once either side runs out, no further match is possible.
  if (!walk.key) walk.item = nullptr;
  return step;
}

BagRunTime* UnionBag_NewRunTime(Bag& bag, const Object_Context& key) {
  return new BagRunTime_Adaptor<UnionBag_RunTime<-1> >(bag, key);
}

BagRunTime* IntersectBag_NewRunTime(Bag& bag, const Object_Context& key) {
  return new BagRunTime_Adaptor<IntersectBag_RunTime>(bag, key);
}
