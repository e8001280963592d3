// runtime/projecba_e.cpp - the project bag's kinds, their cursors and the choice among them.
#include "runtime/projecba_e.h"

#include <memory>
#include <string>
#include <utility>

#include "error/errors.h"
#include "objects/projecba.h"
#include "util/timer.h"

// Walks a source bag and gives the values of a function over its items. ProjectBag_NewRunTime lets
// ProjectBag_Kind choose the walk. The streaming kinds open the source's cursor, convert its first
// item and wrap the cursor in one that converts the later ones; a start or previous value is first
// translated back into a source position. The general kind feeds a categorizer step by step
// instead. A state travels beside the items, combined from the reads involved, with -1 for
// pending.
template class BagRunTime_Adaptor<SecondaryBag_Static<-80> >;
template class BagRunTime_Adaptor<SecondaryBag_Simple<-80> >;
template class BagRunTime_Adaptor<SecondaryBag_Static<-7> >;
template class BagRunTime_Adaptor<SecondaryBag_Simple<-7> >;
template class BagRunTime_Adaptor<SecondaryBag_Static<-10> >;
template class BagRunTime_Adaptor<SecondaryBag_Simple<-10> >;
template class BagRunTime_Adaptor<SecondaryBag_Static<-79> >;
template class BagRunTime_Adaptor<SecondaryBag_Simple<-79> >;
template class BagRunTime_Adaptor<ProjectBag_RunTime<-1> >;

namespace {

// The cast is unchecked, so only a ProjectBag may be passed in.
ProjectBag& Definition(Bag& bag) { return static_cast<ProjectBag&>(bag); }

// The pending answer of a walk the watchdog stopped.
BagRunTime_Triple Pending() {
  BagRunTime_Triple triple;
  triple.state = -1;
  return triple;
}

}  // namespace

ProjectBag_StreamKind::ProjectBag_StreamKind(Bag& bag)
    : elements_(ColumnRunTime_HolderRunTime(bag.ElementHolder())),
      source_(BagRunTime_Of(Definition(bag).Operand(), {})) {}

// Kind -80: a marker placeholder that the loader should have consumed.

BagRunTime_Triple SecondaryBag_Kind<-80>::NewCursor(const Recno_Ref&, const Recno_Ref&) {
  Error_Raise(6, "runtime/projecba_e", 42);
}

// Kind -7: F keeps B's order, and F's inverse finds where to start.

SecondaryBag_Kind<-7>::SecondaryBag_Kind(Bag& bag, const Object_Context&)
    : ProjectBag_StreamKind(bag), function_(ColumnRunTime_Of(Definition(bag).Function(), {})) {}

// Hides the base version, which passes the mask to the source alone.
void SecondaryBag_Kind<-7>::PassFlagsToOperands(uint32_t mask) {
  source_->SetFlags(mask);
  function_->SetFlags(mask);
}

BagRunTime_Triple SecondaryBag_Kind<-7>::NewCursor(const Recno_Ref& group, const Recno_Ref& start) {
  Recno_Ref from;
  if (start) {
    uint8_t none = 0;
    from = function_->FindRecord(start, none);
    // The function's inverse found no item for the start value, so the walk comes back empty
    // without opening the source.
    if (none) return {};
  }
  BagRunTime_Triple inner = source_->NewCursor(group, from);
  BagRunTime_Triple triple;
  triple.state = inner.state;
  // Skips items until one has a value. With items a, b, c whose values are null, null, 5, the
  // answer is 5 and the inner cursor stands at c.
  for (Recno_Ref item = std::move(inner.item); item;) {
    if (Timer_IsTooLong()) return Pending();
    int32_t state = 1;
    Recno_Ref value = function_->GetValueState(item, nullptr, state);
    // Skipped items count towards the state too, because the answer depends on their having no
    // value.
    triple.state = Level_Combine(triple.state, state);
    // A value already in hand is returned even if time has run out; a null then becomes pending
    // instead of being skipped.
    if (value || Timer_IsTooLong()) {
      // A pending answer keeps the cursor at the current item, for the caller to continue.
      if (!value) triple.state = -1;
      triple.item = std::move(value);
      triple.cursor = std::make_unique<ProjectBag_StaticCursor<-1> >(function_, std::move(inner.cursor));
      return triple;
    }
    state = 1;
    item = inner.cursor->Next(nullptr, state);
    triple.state = Level_Combine(triple.state, state);
  }
  return triple;
}

Recno_Ref ProjectBag_StaticCursor<-1>::Next(const Recno_Ref& previous, int32_t& state) {
  Recno_Ref from;
  if (previous) {
    uint8_t none = 0;
    from = function_->FindRecord(previous, none);
    if (none) {
      state = 1;
      return nullptr;
    }
  }
  // Restarts the state, which then gathers every source step and function read of this call.
  state = 1;
  for (;;) {
    int32_t read = 1;
    Recno_Ref item = inner_->Next(from, read);
    state = Level_Combine(state, read);
    // A null result alone does not tell the end from an interruption: the caller must also look at
    // the state, which is -1 when the watchdog stopped the walk.
    if (!item) return nullptr;
    if (Timer_IsTooLong()) {
      state = -1;
      return nullptr;
    }
    read = 1;
    Recno_Ref value = function_->GetValueState(item, nullptr, read);
    state = Level_Combine(state, read);
    if (Timer_IsTooLong()) {
      state = -1;
      return nullptr;
    }
    if (value) return value;
    // Only the first round may reposition. Keeping the old position would send the inner cursor
    // back there after a null value instead of onwards.
    from = nullptr;
  }
}

bool ProjectBag_StaticCursor<-1>::Accept(const Recno_Ref& item) {
  Recno_Ref value = function_->GetValue(item, nullptr);
  // An item without a value is answered here and not offered to the outer cursor, matching the
  // skip in Next.
  if (!value) return true;
  return outer_->Accept(value);
}

// Kind -10: the second components of pairs with one common first component.

BagRunTime_Triple SecondaryBag_Kind<-10>::NewCursor(const Recno_Ref& group, const Recno_Ref& start) {
  HolderRunTime_Base* pairs = source_->GetElementHolder();
  // Opened without the start even when there is one: a start pair needs the common first
  // component, which is learned from the group's first pair. For (7,1), (7,4), (7,9) and start 4,
  // this opening gives (7,1), the start pair becomes (7,4), and the second opening gives item 4.
  BagRunTime_Triple inner = source_->NewCursor(group, nullptr);
  BagRunTime_Triple triple;
  if (Timer_IsTooLong()) {
    triple.state = -1;
    if (!inner.item) return triple;
  } else {
    triple.state = inner.state;
    if (!inner.item) return triple;
    if (start) {
      Recno_Ref from = pairs->MakePair(pairs->GetFirst(inner.item), start);
      // Closes the first cursor before the source is opened again; the start pair has already been
      // built from its item.
      inner.cursor.reset();
      BagRunTime_Triple again = source_->NewCursor(group, from);
      triple.state = Level_Combine(triple.state, again.state);
      if (!again.item) return triple;
      inner = std::move(again);
    }
  }
  // Must come before the next statement, which moves the pair into the cursor.
  triple.item = pairs->GetSecond(inner.item);
  triple.cursor =
      std::make_unique<ProjectBag_SingleHeadTailCursor<-1> >(pairs, std::move(inner.item), std::move(inner.cursor));
  return triple;
}

Recno_Ref ProjectBag_SingleHeadTailCursor<-1>::Next(const Recno_Ref& previous, int32_t& state) {
  // Only the first component of first_ is used, so this relies on the whole group sharing it. A
  // null previous just steps on.
  Recno_Ref from = previous ? pairs_->MakePair(pairs_->GetFirst(first_), previous) : Recno_Ref();
  Recno_Ref item = inner_->Next(from, state);
  return item ? pairs_->GetSecond(item) : Recno_Ref();
}

bool ProjectBag_SingleHeadTailCursor<-1>::Accept(const Recno_Ref& item) {
  return outer_->Accept(pairs_->GetSecond(item));
}

// Kind -79: the distinct first components.

SecondaryBag_Kind<-79>::SecondaryBag_Kind(Bag& bag, const Object_Context&)
    : ProjectBag_StreamKind(bag), tail_(source_->GetElementHolder()->GetSecondHolder()) {}

BagRunTime_Triple SecondaryBag_Kind<-79>::NewCursor(const Recno_Ref& group, const Recno_Ref& start) {
  HolderRunTime_Base* pairs = source_->GetElementHolder();
  // The smallest pair with the start as its head, so no pair of that head is passed over.
  Recno_Ref from = start ? pairs->MakePair(start, tail_->GetMinimum()) : Recno_Ref();
  BagRunTime_Triple inner = source_->NewCursor(group, from);
  BagRunTime_Triple triple;
  triple.state = inner.state;
  if (!inner.item) return triple;
  triple.item = pairs->GetFirst(inner.item);
  // The cursor gets its own reference to the head already given, so that its first Next can move
  // beyond it.
  triple.cursor = std::make_unique<ProjectBag_HeadCursor<-1> >(tail_, pairs, triple.item, std::move(inner.cursor));
  return triple;
}

Recno_Ref ProjectBag_HeadCursor<-1>::Next(const Recno_Ref& previous, int32_t& state) {
  // Past the current head's pairs at once: its last possible pair is (head, maximum).
  Recno_Ref from = previous ? pairs_->MakePair(previous, tail_->GetMinimum())
                            : pairs_->MakePair(head_, tail_->GetMaximum());
  Recno_Ref item = inner_->Next(from, state);
  if (!item) return nullptr;
  // The skip can land on (head, maximum) itself when that pair exists. It is the head's last pair,
  // so a single further step reaches the next head. With maximum 9 and pairs (2,5), (2,9), (4,1),
  // head 2 seeks (2,9), finds it, steps to (4,1) and gives 4.
  if (!previous && Recno_Same(pairs_->GetFirst(item), head_)) {
    int32_t more = 1;
    item = inner_->Next(nullptr, more);
    state = Level_Combine(state, more);
    if (!item) return nullptr;
  }
  head_ = pairs_->GetFirst(item);
  return head_;
}

bool ProjectBag_HeadCursor<-1>::Accept(const Recno_Ref& item) {
  Recno_Ref head = pairs_->GetFirst(item);
  // Compares with the last head only, so duplicates are dropped because equal heads are adjacent.
  // After head 2, the pairs (2,8), (4,1), (4,6) pass on just one 4.
  if (Recno_Same(head, head_)) return true;
  head_ = head;
  return outer_->Accept(head);
}

// The general kind.

ProjectBag_RunTime<-1>::ProjectBag_RunTime(Bag& bag, const Object_Context&)
    : Categorizer_Base(BagRunTime_Of(Definition(bag).Operand(), {})->GetGroupHolder(),
                       ColumnRunTime_HolderRunTime(Definition(bag).Function()->Domain()), nullptr,
                       ColumnRunTime_HolderRunTime(Definition(bag).Function()->ValueHolder()), true),
      source_(BagRunTime_Of(Definition(bag).Operand(), {})),
      function_(ColumnRunTime_Of(Definition(bag).Function(), {})),
      needsSort_(!Definition(bag).Function()->KeepsOrder()),
      needsUnique_(!Definition(bag).Function()->IsInjective()) {}

void ProjectBag_RunTime<-1>::PassFlags(uint32_t mask) {
  // The operands receive the mask only when SetFlags answers true.
  if (!SetFlags(mask)) return;
  source_->SetFlags(mask);
  function_->SetFlags(mask);
}

Categorizer_Walk ProjectBag_RunTime<-1>::Begin(const Recno_Ref& group, const Recno_Ref& key, const Recno_Ref&) {
  return Categorizer_SourceWalk(*source_, group, key);
}

Categorizer_Step ProjectBag_RunTime<-1>::Advance(Categorizer_Walk& walk) {
  // Begin sets up a walk over keys alone, so a walk holding an item does not belong here.
  if (walk.item) Error_Raise(7, "runtime/projecba_e", 232);
  Categorizer_Step step;
  int32_t state = 1;
  // Evaluated before the walk moves, since the step below replaces walk.key. A null value is
  // handed on as it is, not skipped as in kind -7.
  step.produced = function_->GetValueState(walk.key, nullptr, state);
  step.level = Level_Combine(1, state);
  int32_t next = 1;
  walk.key = walk.first->Next(nullptr, next);
  step.level = Level_Combine(step.level, next);
  return step;
}

// The first matching test wins, so the order matters: a first-component function that also keeps
// order and is static and seekable runs as -7, not -79.
int ProjectBag_Kind(Bag& bag) {
  ProjectBag& project = Definition(bag);
  Column* function = project.Function();
  if (project.IsEphemeral()) return -80;
  if (function->KeepsOrder() && function->IsStatic() && function->IsSeekable()) return -7;
  // Without a single head the seconds could come out of order: (1,9), (2,3) would give 9, then 3.
  // Such bags fall through to the general kind, which can sort.
  if (function->IsKeyFlagClear() && project.Operand()->IsSingleHead()) return -10;
  if (function->IsKeyFlagSet()) return -79;
  return -1;
}

BagRunTime* ProjectBag_NewRunTime(Bag& bag, const Object_Context& key) {
  switch (ProjectBag_Kind(bag)) {
    case -80: return SecondaryBag_NewRunTime<-80>(bag, key);
    case -7: return SecondaryBag_NewRunTime<-7>(bag, key);
    case -10: return SecondaryBag_NewRunTime<-10>(bag, key);
    case -79: {
      std::string self = bag.GetName();
      Log_Warning("ProjectBag_Head %s", self.c_str());
      return SecondaryBag_NewRunTime<-79>(bag, key);
    }
    // Built directly, without the static or simple flavour, because this kind stores its
    // partitions and has a fixed level.
    default: return new BagRunTime_Adaptor<ProjectBag_RunTime<-1> >(bag, key);
  }
}
