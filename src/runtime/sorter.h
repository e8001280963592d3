// runtime/sorter.h - the sorter: a source bag's groups ordered by a key column, shared per (bag, column, order).
//
// Its result items are pairs (key value, source item) of a pair holder, in
// the pair holder's order (ascending, or reversed), so a reader seeks the
// first pair at or after (k, minimum item) and steps on. Items whose key is
// null are not in it; items with equal keys are ordered by the items. One
// sorter exists per (source bag, key column, ascending flag) from the first
// Sorter::Obtain until Sorter::DestroyAll at the stop of the application.
#pragma once

#include <cstdint>

#include "objects/bags.h"
#include "objects/column.h"
#include "objects/holder.h"
#include "runtime/bagrt.h"
#include "runtime/categori.h"
#include "runtime/columnrt.h"

template <int N>
class Sorter;

template <>
class Sorter<-1> final : public Categorizer_Base {
 public:
  // The group holder is the source bag's; the pairs are (key value, source item).
  Sorter(BagRunTime_Base* source, ColumnRunTime_Base* key, HolderRunTime_Base* pairs, bool ascending);

  bool NeedsSort() override { return true; }
  bool NeedsUnique() override { return false; }
  bool HoldsStartKey() override { return false; }
  Categorizer_Walk Begin(const Recno_Ref& group, const Recno_Ref& key, const Recno_Ref& item) override;
  Categorizer_Step Advance(Categorizer_Walk& walk) override;

  HolderRunTime_Base* Pairs() const { return pairs_; }
  // New usage bits reach the source bag and the key column.
  void PassFlags(uint32_t mask) {
    source_->SetFlags(mask);
    key_->SetFlags(mask);
  }
  // The first pair at or after (key, the smallest source item): where a search for the key starts.
  Recno_Ref StartOf(const Recno_Ref& key);

 private:
  BagRunTime_Base* source_;
  ColumnRunTime_Base* key_;
  HolderRunTime_Base* pairs_;
};

namespace Sorter_Registry {
// The shared sorter of (bag, column, flag), made on first request; the pair
// holder is used only then: its first component is the column's values, its
// second the bag's elements.
Sorter<-1>* Obtain(Holder* pairs, Bag* bag, Column* column, bool ascending);
// The stop hook: deletes every sorter.
void DestroyAll();
size_t Count();
}  // namespace Sorter_Registry
