// runtime/virtualba_e.h - the virtual bag's run times: each member's implementation bag, chosen by the group.
//
//   kind  group holder                                implementation read at
//   -73   the virtual holder                          the group's nested value
//   -8    a pair whose first component is it (v, x)   the pair (nested value of v, x) of the
//                                                     implementation's own group holder; x alone
//                                                     for a member on the global holder
//
// Both share VirtualBag_Prototype<-1>, which keeps one implementation run
// time per descendant number (the member's rank in name order) in a
// PartitionedBag_Base and dispatches cursor requests, usage masks and the
// level walk over them. The partitions are filled when the prototype is
// activated (the Recursive pass after loading), because implementations may
// read the virtual bag themselves; for the same reason the level walk marks
// itself busy, so a walk that comes back to the bag answers 32, and a mask
// goes on only the first time the activation bits take it. A group without
// an implementation, a null group and the bound values are empty (state 1).
#pragma once

#include <cstdint>
#include <vector>

#include "runtime/bagrt.h"
#include "util/registry.h"

class VirtualBag;

// One bag run time per partition number; none where a partition has no bag.
class PartitionedBag_Base {
 public:
  explicit PartitionedBag_Base(uint32_t count) : partitions_(count, nullptr) {}
  virtual ~PartitionedBag_Base() = default;

  void SetPartition(uint32_t partition, BagRunTime* runTime) { partitions_[partition] = runTime; }
  // The partition's cursor for the nested group; the empty triple without a bag there.
  BagRunTime_Triple NewCursor(uint32_t partition, const Recno_Ref& nested, const Recno_Ref& start);
  // The largest level of the partitions (32 while a walk is on, or once one was found that deep).
  uint32_t GetLevel();
  void Prepare();
  // The mask to every present partition, in order.
  void SetFlags(uint32_t mask);

  const std::vector<BagRunTime*>& Partitions() const { return partitions_; }
  bool IsBusy() const { return busy_; }

 private:
  uint32_t Walk();

  std::vector<BagRunTime*> partitions_;   // not owned
  bool prepared_ = false;
  bool busy_ = false;                     // a walk is on, or the partitions were found deep
};

template <class ElementHolderRunTime, class GroupHolderRunTime>
class PartitionedBag : public PartitionedBag_Base {
 public:
  using PartitionedBag_Base::PartitionedBag_Base;

  // The partition number and nested group of a group; a number past the partitions for none.
  virtual void Split(const Recno_Ref& group, uint32_t& partition, Recno_Ref& nested) = 0;
};

template <int N>
class VirtualBag_Prototype;

template <>
class VirtualBag_Prototype<-1> : public PartitionedBag<HolderRunTime_Base, HolderRunTime_Base>,
                                 public Recursive,
                                 public Preparable {
 public:
  // Enqueues itself for activation and registers its preparation; the bag is a VirtualBag.
  VirtualBag_Prototype(Bag& bag, const Object_Context& key);

  // Fills the partitions from the bag's implementations, by the members' ranks.
  void Activate(Object* definition, const Recursive_Arguments& arguments) override;
  void Prepare() override;

  BagRunTime_Triple NewCursor(const Recno_Ref& group, const Recno_Ref& start);
  uint32_t ComputeLevel();
  void PassFlagsToOperands(uint32_t mask);
  HolderRunTime_Base* GetElementHolder() { return elementHolder_; }
  HolderRunTime_Base* GetGroupHolder() { return groupHolder_; }

 protected:
  // A run time read before the activation pass activates itself on first use.
  void EnsureActive();

  HolderRunTime_Base* elementHolder_;   // E
  HolderRunTime_Base* groupHolder_;     // G
  VirtualBag* bag_;
  bool activated_ = false;
};

template <int N>
class VirtualBag_Simple;

// Kind -73: groups are virtual values.
template <>
class VirtualBag_Simple<-1> : public VirtualBag_Prototype<-1> {
 public:
  using VirtualBag_Prototype<-1>::VirtualBag_Prototype;

  void Split(const Recno_Ref& group, uint32_t& partition, Recno_Ref& nested) override;
};

template <int N>
class VirtualBag_RunTime;

// Kind -8: groups are pairs (virtual value, second component).
template <>
class VirtualBag_RunTime<-1> : public VirtualBag_Prototype<-1> {
 public:
  using VirtualBag_Prototype<-1>::VirtualBag_Prototype;

  // The partitions, then each implemented member's group holder, unless the member is global.
  void Activate(Object* definition, const Recursive_Arguments& arguments) override;
  void Split(const Recno_Ref& group, uint32_t& partition, Recno_Ref& nested) override;

 private:
  std::vector<HolderRunTime_Base*> nestedHolders_;   // by descendant number; null: read at x alone
};

template <>
class SecondaryBag_Kind<-73> : public VirtualBag_Simple<-1> {
 public:
  using VirtualBag_Simple<-1>::VirtualBag_Simple;
};

template <>
class SecondaryBag_Kind<-8> : public VirtualBag_RunTime<-1> {
 public:
  using VirtualBag_RunTime<-1>::VirtualBag_RunTime;
};

extern template class BagRunTime_Adaptor<SecondaryBag_Static<-73> >;
extern template class BagRunTime_Adaptor<SecondaryBag_Simple<-73> >;
extern template class BagRunTime_Adaptor<SecondaryBag_Static<-8> >;
extern template class BagRunTime_Adaptor<SecondaryBag_Simple<-8> >;

// -73 over a virtual group holder, else -8; Static for a bag declared static, else Simple.
BagRunTime* VirtualBag_NewRunTime(Bag& bag, const Object_Context& key);
