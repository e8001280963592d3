// runtime/enumerba_e.h - the enumerated bag's run time (kind -4): in group g, the items of bag C(g).
//
// The selector is read without a state: a null selector, 0 or a number past
// the last bag gives an empty group with state 1. The chosen bag's triple
// comes back unchanged, its cursor included.
#pragma once

#include <cstdint>
#include <vector>

#include "runtime/bagrt.h"
#include "runtime/columnrt.h"

template <>
class SecondaryBag_Kind<-4> {
 public:
  // A bag without operand bags is an internal error: the loader refuses such a node.
  SecondaryBag_Kind(Bag& bag, const Object_Context& key);

  BagRunTime_Triple NewCursor(const Recno_Ref& group, const Recno_Ref& start);
  // The largest level of the bags, stopping once it passes 31; the selector is not asked.
  uint32_t ComputeLevel();
  // The bags only, not the selector.
  void PassFlagsToOperands(uint32_t mask);
  HolderRunTime_Base* GetElementHolder() { return elementHolder_; }
  HolderRunTime_Base* GetGroupHolder() { return groupHolder_; }

 private:
  HolderRunTime_Base* elementHolder_;
  HolderRunTime_Base* groupHolder_;
  std::vector<BagRunTime*> bags_;   // B1 first; not owned
  ColumnRunTime* selector_;         // C
};

extern template class BagRunTime_Adaptor<SecondaryBag_Static<-4> >;
extern template class BagRunTime_Adaptor<SecondaryBag_Simple<-4> >;

BagRunTime* EnumeratedBag_NewRunTime(Bag& bag, const Object_Context& key);
