// runtime/sorter.cpp - the sorter's walk and the registry of shared sorters.
#include "runtime/sorter.h"

#include <map>
#include <memory>
#include <tuple>

#include "error/errors.h"
#include "util/timer.h"

// The three run times are kept as plain pointers that this class never deletes, so they must
// outlive the sorter.
Sorter<-1>::Sorter(BagRunTime_Base* source, ColumnRunTime_Base* key, HolderRunTime_Base* pairs, bool ascending)
    : Categorizer_Base(source->GetGroupHolder(), source->GetElementHolder(), nullptr, pairs, ascending),
      source_(source), key_(key), pairs_(pairs) {}

Categorizer_Walk Sorter<-1>::Begin(const Recno_Ref& group, const Recno_Ref& key, const Recno_Ref&) {
  return Categorizer_SourceWalk(*source_, group, key);
}

// Turns the source item in walk.key into one pair, then steps the cursor. The pair must be made
// before Next overwrites walk.key. A null key value leaves step.produced unset, yet the walk still
// moves on.
Categorizer_Step Sorter<-1>::Advance(Categorizer_Walk& walk) {
  Categorizer_Step step;
  int32_t state = 1;
  Recno_Ref value = key_->GetValueState(walk.key, nullptr, state);
  step.level = Level_Combine(1, state);
  if (value) step.produced = pairs_->MakePair(value, walk.key);
  if (walk.item) Error_Raise(7, "runtime/sorter", 95);
  int32_t next = 1;
  walk.key = walk.first->Next(nullptr, next);
  step.level = Level_Combine(step.level, next);
  return step;
}

Recno_Ref Sorter<-1>::StartOf(const Recno_Ref& key) {
  return pairs_->MakePair(key, pairs_->GetSecondHolder()->GetMinimum());
}

namespace {
using Key = std::tuple<const Bag*, const Column*, bool>;
// Null until the first Obtain and again after DestroyAll.
std::map<Key, std::unique_ptr<Sorter<-1> > >* registry = nullptr;
}  // namespace

namespace Sorter_Registry {

// The pair holder is not part of the lookup key, so a later call with another one still gets the
// existing sorter.
Sorter<-1>* Obtain(Holder* pairs, Bag* bag, Column* column, bool ascending) {
  if (!registry) registry = new std::map<Key, std::unique_ptr<Sorter<-1> > >();
  auto& slot = (*registry)[Key{bag, column, ascending}];
  if (!slot)
    slot = std::make_unique<Sorter<-1> >(BagRunTime_Of(bag, {}), ColumnRunTime_Of(column, {}),
                                         ColumnRunTime_HolderRunTime(pairs), ascending);
  return slot.get();
}

// Pointers handed out by Obtain dangle after this; a later Obtain starts a new map.
void DestroyAll() {
  if (!registry) return;
  delete registry;
  registry = nullptr;
}

size_t Count() { return registry ? registry->size() : 0; }

}  // namespace Sorter_Registry
