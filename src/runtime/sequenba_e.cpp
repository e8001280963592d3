// runtime/sequenba_e.cpp - the sequence bag's merge.
#include "runtime/sequenba_e.h"

#include <utility>

#include "error/errors.h"
#include "objects/sequenba.h"
#include "runtime/columnrt.h"
#include "util/timer.h"

// Merges several operand bags into one ordered run of items without storing it. Opening a group
// opens each operand there and keeps those that have an item; the cursor then gives the least head
// and refills the spent entries on the next call. Level, flags and states are gathered from the
// operands, whose order in the bag is kept throughout.
template class BagRunTime_Adaptor<SecondaryBag_Static<-11> >;
template class BagRunTime_Adaptor<SecondaryBag_Simple<-11> >;

SecondaryBag_Kind<-11>::SecondaryBag_Kind(Bag& bag, const Object_Context&)
    : elementHolder_(ColumnRunTime_HolderRunTime(bag.ElementHolder())),
      groupHolder_(ColumnRunTime_HolderRunTime(bag.Domain())) {
  for (Bag* operand : static_cast<SequenceBag&>(bag).Bags()) operands_.push_back(BagRunTime_Of(operand, {}));
}

BagRunTime_Triple SecondaryBag_Kind<-11>::NewCursor(const Recno_Ref& group, const Recno_Ref& start) {
  BagRunTime_Triple result;
  std::vector<SequenceBag_Entry> entries;
  for (BagRunTime* operand : operands_) {
    BagRunTime_Triple first = operand->NewCursor(group, start);
    // Folded in even when the operand gives no item, so a pending operand shows in the result
    // although it gets no entry.
    result.state = Level_Combine(result.state, first.state);
    if (first.item) entries.push_back({std::move(first.item), std::move(first.cursor)});
  }
  if (entries.empty()) return result;
  auto* cursor = new SequenceBag_Cursor(std::move(entries));
  result.cursor.reset(cursor);
  result.item = cursor->TakeMinimum();
  return result;
}

uint32_t SecondaryBag_Kind<-11>::ComputeLevel() {
  uint32_t level = 0;
  for (BagRunTime* operand : operands_) {
    uint32_t own = static_cast<uint32_t>(operand->GetLevel());
    // An operand at 32 or more replaces the sum so far: levels 3 and 40 give 40, and later
    // operands are not asked.
    if (own >= 32) return own;
    level = Level_Add(level, own);
    if (level >= 32) break;
  }
  return level;
}

void SecondaryBag_Kind<-11>::PassFlagsToOperands(uint32_t mask) {
  for (BagRunTime* operand : operands_) operand->SetFlags(mask);
}

// Needs a head in every entry, which NewCursor and Next see to before calling. Heads 3, 5, 3 give
// 3 and leave null, 5, null.
Recno_Ref SequenceBag_Cursor::TakeMinimum() {
  if (entries_.empty()) return nullptr;
  // A copy, not a reference, because the second loop clears the very head it came from.
  Recno_Ref minimum = entries_.front().head;
  for (size_t i = 1; i < entries_.size(); ++i) {
    const Recno_Ref& head = entries_[i].head;
    if (Recno_Less(head, minimum)) minimum = head;
  }
  for (SequenceBag_Entry& entry : entries_)
    if (Recno_Same(entry.head, minimum)) entry.head = nullptr;
  return minimum;
}

Recno_Ref SequenceBag_Cursor::Next(const Recno_Ref& previous, int32_t& state) {
  if (entries_.empty()) Error_Raise(7, "runtime/sequenba_e", 81);
  state = 1;
  std::vector<SequenceBag_Entry> kept;
  for (SequenceBag_Entry& entry : entries_) {
    // With previous 5 and heads null, 4 and 5, the first two entries step and the last stays,
    // since a start is itself still wanted. Without previous only the spent entries step.
    bool behind = !entry.head || (previous && Recno_Less(entry.head, previous));
    if (!behind) {
      kept.push_back(std::move(entry));
      continue;
    }
    int32_t own = 1;
    Recno_Ref item = entry.cursor->Next(previous, own);
    state = Level_Combine(state, own);
    if (item) kept.push_back({std::move(item), std::move(entry.cursor)});
  }
  entries_ = std::move(kept);
  return TakeMinimum();
}

void SequenceBag_Cursor::Feed(BagRunTime_ParcelCallback& callback) {
  for (SequenceBag_Entry& entry : entries_) entry.cursor->Feed(callback);
}

BagRunTime* SequenceBag_NewRunTime(Bag& bag, const Object_Context& key) {
  return SecondaryBag_NewRunTime<-11>(bag, key);
}
