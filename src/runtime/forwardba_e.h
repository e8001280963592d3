// runtime/forwardba_e.h - the forward bag's run times.
//
//   case                         run time
//   no target when made          ForwardBag_Null<-1>: empty for the whole run
//   target, declared static      ForwardBag_RunTime<-1> in the Static flavour of kind -6 (level 0)
//   target                       ForwardBag_RunTime<-1> in the Simple flavour of kind -6 (level 32)
//
// A run time with a target finds the target's run time when it is
// activated (the Recursive pass after loading), so forward bags may name
// each other in cycles. The Simple flavour's level is the fixed 32, so
// preparing it never walks the target, and a usage mask goes on to the
// target only the first time the run time's activation bits take it, so a
// mask cannot run around a cycle. Every cursor request goes to the target,
// whose triple comes back unchanged. A chain of forward bags that leads
// back into itself has no bag to read at its end: the first cursor request
// on it stops the process with a usage error naming the bag, where it
// would otherwise recurse until the stack runs out.
#pragma once

#include <cstdint>

#include "runtime/bagrt.h"
#include "util/registry.h"

class ForwardBag;

template <int N>
class ForwardBag_Null;

// The null bag's run time under the forward bag's name: no items, level 0, E's and G's run times.
template <>
class ForwardBag_Null<-1> : public NullBag_RunTime<-1> {
 public:
  using NullBag_RunTime<-1>::NullBag_RunTime;
};

template <int N>
class ForwardBag_RunTime;

template <>
class ForwardBag_RunTime<-1> : public Recursive, public ForwardBag_Null<-1> {
 public:
  // Enqueues itself for activation; the bag is a ForwardBag with a target.
  ForwardBag_RunTime(Bag& bag, const Object_Context& key);

  // Binds the target's run time; the definition must be the ForwardBag.
  void Activate(Object* definition, const Recursive_Arguments& arguments) override;

  BagRunTime_Triple NewCursor(const Recno_Ref& group, const Recno_Ref& start) {
    if (!chainChecked_) CheckChain();
    return target_->NewCursor(group, start);
  }
  // The target keeps the position, if its kind does.
  BagRunTime_Triple NewCursor(const Recno_Ref& group, const Recno_Ref& start, BagRunTime_Position& position) {
    if (!chainChecked_) CheckChain();
    return target_->NewCursorAt(group, start, position);
  }
  uint32_t ComputeLevel() { return 32; }
  void PassFlagsToOperands(uint32_t mask) {
    if (!TestAndSet(mask)) Target()->SetFlags(mask);
  }
  // The target's run time, null before activation.
  BagRunTime* TargetRunTime() const { return target_; }

 private:
  // A run time read before the activation pass binds itself on first use.
  BagRunTime* Target();
  // Binds the chain of forward run times from here on; one that comes back is a fault of the application.
  void CheckChain();

  ForwardBag* bag_;
  BagRunTime* target_ = nullptr;
  bool chainChecked_ = false;
};

template <>
class SecondaryBag_Kind<-6> : public ForwardBag_RunTime<-1> {
 public:
  using ForwardBag_RunTime<-1>::ForwardBag_RunTime;
};

extern template class BagRunTime_Adaptor<ForwardBag_Null<-1> >;
extern template class BagRunTime_Adaptor<SecondaryBag_Static<-6> >;
extern template class BagRunTime_Adaptor<SecondaryBag_Simple<-6> >;

// The null run time without a target; otherwise kind -6, Static for a bag declared static, else Simple.
BagRunTime* ForwardBag_NewRunTime(Bag& bag, const Object_Context& key);
