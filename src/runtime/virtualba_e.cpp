// runtime/virtualba_e.cpp - the virtual bag's dispatch over its members' implementations.
#include "runtime/virtualba_e.h"

#include <limits>
#include <utility>

#include "error/errors.h"
#include "objects/holder.h"
#include "runtime/columnrt.h"
#include "util/timer.h"

// Answers a cursor request by splitting the group into a partition number and a nested group, then
// asking the implementation run time stored under that number. Construction only sizes that table
// and enqueues the object; the activation pass or the first use fills it, so the entry points of
// the prototype ensure activation before they touch a partition. Levels and usage masks travel
// through the same table. The two kinds differ in how they split a group, and the pair kind keeps
// a second table of group holders for it.
template class BagRunTime_Adaptor<SecondaryBag_Static<-73> >;
template class BagRunTime_Adaptor<SecondaryBag_Simple<-73> >;
template class BagRunTime_Adaptor<SecondaryBag_Static<-8> >;
template class BagRunTime_Adaptor<SecondaryBag_Simple<-8> >;

namespace {

constexpr uint32_t kNoPartition = std::numeric_limits<uint32_t>::max();

VirtualBag* AsVirtual(Object* definition) {
  auto* bag = dynamic_cast<VirtualBag*>(definition);
  // Only the bag's own run times enqueue themselves with it.
  if (!bag) Error_Raise(7, "runtime/virtualba_e", 25);
  return bag;
}

}  // namespace

BagRunTime_Triple PartitionedBag_Base::NewCursor(uint32_t partition, const Recno_Ref& nested, const Recno_Ref& start) {
  if (partition >= partitions_.size() || !partitions_[partition]) return {};
  return partitions_[partition]->NewCursor(nested, start);
}

// Absent partitions add nothing, so an empty table answers 0. Past 31 the result already counts as
// deep, and the remaining partitions need no visit.
uint32_t PartitionedBag_Base::Walk() {
  uint32_t level = 0;
  for (BagRunTime* partition : partitions_) {
    if (!partition) continue;
    level = Level_Max(level, static_cast<uint32_t>(partition->GetLevel()));
    if (level > 31) break;
  }
  return level;
}

uint32_t PartitionedBag_Base::GetLevel() {
  if (busy_) return 32;
  // Held in a local because a Prepare reached from inside the walk sets prepared_, and the mark
  // must still be cleared afterwards.
  bool marking = !prepared_;
  if (marking) busy_ = true;
  uint32_t level = Walk();
  if (marking) busy_ = false;
  return level;
}

void PartitionedBag_Base::Prepare() {
  if (busy_) {
    prepared_ = true;
    return;
  }
  bool wasPrepared = prepared_;
  if (!wasPrepared) busy_ = true;
  uint32_t level = Walk();
  if (!wasPrepared) busy_ = false;
  // From now on a deep bag answers 32 at once.
  if (level >= 32) busy_ = true;
  prepared_ = true;
}

void PartitionedBag_Base::SetFlags(uint32_t mask) {
  for (BagRunTime* partition : partitions_)
    if (partition) partition->SetFlags(mask);
}

// The base is built before bag_, so the partition count comes from the argument. The partitions
// stay null until activation.
VirtualBag_Prototype<-1>::VirtualBag_Prototype(Bag& bag, const Object_Context&)
    : PartitionedBag(AsVirtual(&bag)->DispatchHolder()->MemberCount()),
      elementHolder_(ColumnRunTime_HolderRunTime(bag.ElementHolder())),
      groupHolder_(ColumnRunTime_HolderRunTime(bag.Domain())),
      bag_(AsVirtual(&bag)) {
  Recursive::Enqueue(this, &bag, Recursive_Arguments());
}

void VirtualBag_Prototype<-1>::Activate(Object* definition, const Recursive_Arguments&) {
  VirtualBag* bag = AsVirtual(definition);
  // The table is read once, whether by the pass or on first use.
  if (activated_) return;
  // Set before the implementations' run times are made: one that reads this
  // bag back must find it activated, not activate it a second time.
  activated_ = true;
  // Implementations are keyed by member index but partitions by rank, so each index is translated.
  // A member without an implementation keeps its null partition and reads as empty.
  Holder* members = bag->DispatchHolder();
  for (const auto& [index, implementation] : bag->Implementations())
    SetPartition(members->MemberRank(index), BagRunTime_Of(implementation, {}));
}

void VirtualBag_Prototype<-1>::EnsureActive() {
  // Activate is virtual, so first use of the pair kind fills its nested holders as well.
  if (!activated_) Activate(bag_, Recursive_Arguments());
}

void VirtualBag_Prototype<-1>::Prepare() {
  EnsureActive();
  PartitionedBag_Base::Prepare();
}

BagRunTime_Triple VirtualBag_Prototype<-1>::NewCursor(const Recno_Ref& group, const Recno_Ref& start) {
  EnsureActive();
  // A null group, or one that Split leaves alone, keeps this number; it fails the range check in
  // the base and gives the empty triple.
  uint32_t partition = kNoPartition;
  Recno_Ref nested;
  if (group) Split(group, partition, nested);
  BagRunTime_Triple found = PartitionedBag_Base::NewCursor(partition, nested, start);
  if (!found.item) return {nullptr, found.state, nullptr};
  BagRunTime_Triple result;
  result.item = std::move(found.item);
  result.state = found.state;
  result.cursor.reset(
      new BagRunTime_RecnoRefToRecnoCursor<HolderRunTime_Base>(elementHolder_, std::move(found.cursor)));
  return result;
}

uint32_t VirtualBag_Prototype<-1>::ComputeLevel() {
  EnsureActive();
  return PartitionedBag_Base::GetLevel();
}

// Activation comes first: were the bits taken while the table is still empty, implementations
// added later would not receive this mask.
void VirtualBag_Prototype<-1>::PassFlagsToOperands(uint32_t mask) {
  EnsureActive();
  if (!TestAndSet(mask)) PartitionedBag_Base::SetFlags(mask);
}

void VirtualBag_Simple<-1>::Split(const Recno_Ref& group, uint32_t& partition, Recno_Ref& nested) {
  partition = group->Descendant();
  // The bound values have no nested value; their numbers lie past the partitions.
  if (partition < Partitions().size()) nested = group->Nested();
}

void VirtualBag_RunTime<-1>::Activate(Object* definition, const Recursive_Arguments& arguments) {
  // Tested here too, because the base call sets the flag and its own early return would not stop
  // the holder table from being rebuilt.
  if (activated_) return;
  VirtualBag_Prototype<-1>::Activate(definition, arguments);
  VirtualBag* bag = AsVirtual(definition);
  Holder* members = bag->Domain()->First();
  nestedHolders_.assign(members->MemberCount(), nullptr);
  for (const auto& [index, implementation] : bag->Implementations())
    if (!members->MemberAt(index)->IsGlobal())
      nestedHolders_[members->MemberRank(index)] = ColumnRunTime_HolderRunTime(implementation->Domain());
}

void VirtualBag_RunTime<-1>::Split(const Recno_Ref& group, uint32_t& partition, Recno_Ref& nested) {
  Recno_Ref member = groupHolder_->GetFirst(group);
  // A pair without a member has no descendant: empty, as a null group.
  if (!member) return;
  // With a holder for partition 2, the group (v, x) becomes that holder's pair (nested value of v,
  // x); with a null entry, x itself is the nested group.
  Recno_Ref second = groupHolder_->GetSecond(group);
  partition = member->Descendant();
  if (partition < nestedHolders_.size() && nestedHolders_[partition])
    nested = nestedHolders_[partition]->MakePair(member->Nested(), second);
  else
    nested = std::move(second);
}

BagRunTime* VirtualBag_NewRunTime(Bag& bag, const Object_Context& key) {
  // The pair kind takes the first component of the domain when it activates, so a virtual domain
  // must be told apart here.
  if (bag.Domain()->IsVirtual()) return SecondaryBag_NewRunTime<-73>(bag, key);
  return SecondaryBag_NewRunTime<-8>(bag, key);
}
