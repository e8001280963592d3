// runtime/sequenba_e.h - the sequence bag's run time (kind -11): the operands' items merged, each once.
//
// A cursor keeps one entry per operand that still has items: the operand's
// next item not yet given (its head) and the operand's cursor. The least
// head is given, and every entry whose head equals it drops its head, so an
// item that several operands hold comes once; only an entry without a head,
// or whose head lies before a wanted start, steps its own cursor. Nothing is
// stored. Feed offers the operands' remaining items operand by operand,
// unmerged.
#pragma once

#include <cstdint>
#include <vector>

#include "runtime/bagrt.h"

template <>
class SecondaryBag_Kind<-11> {
 public:
  SecondaryBag_Kind(Bag& bag, const Object_Context& key);

  BagRunTime_Triple NewCursor(const Recno_Ref& group, const Recno_Ref& start);
  // Level_Add over the operands in order, stopping at the first from 32 up.
  uint32_t ComputeLevel();
  void PassFlagsToOperands(uint32_t mask);
  HolderRunTime_Base* GetElementHolder() { return elementHolder_; }
  HolderRunTime_Base* GetGroupHolder() { return groupHolder_; }

 private:
  HolderRunTime_Base* elementHolder_;
  HolderRunTime_Base* groupHolder_;
  std::vector<BagRunTime*> operands_;   // in the bag's order; not owned
};

// One operand's place in a sequence cursor.
struct SequenceBag_Entry {
  Recno_Ref head;                 // the operand's next item not yet given; null once given
  BagRunTime_CursorRef cursor;    // the operand's cursor
};

class SequenceBag_Cursor final : public BagRunTime_RecnoCursor {
 public:
  explicit SequenceBag_Cursor(std::vector<SequenceBag_Entry> entries) : entries_(std::move(entries)) {}

  // The least head, which every entry holding it gives up; null without entries.
  Recno_Ref TakeMinimum();
  // A finished cursor (no entries left) is an internal error: callers stop at the first null item.
  Recno_Ref Next(const Recno_Ref& previous, int32_t& state) override;
  void Feed(BagRunTime_ParcelCallback& callback) override;
  size_t EntryCount() const { return entries_.size(); }

 private:
  std::vector<SequenceBag_Entry> entries_;   // operands with items left, in the bag's order
};

extern template class BagRunTime_Adaptor<SecondaryBag_Static<-11> >;
extern template class BagRunTime_Adaptor<SecondaryBag_Simple<-11> >;

// Static when every operand is, else Simple.
BagRunTime* SequenceBag_NewRunTime(Bag& bag, const Object_Context& key);
