// runtime/forwardba_e.cpp - the forward bag's run times.
#include "runtime/forwardba_e.h"

#include <algorithm>
#include <vector>

#include "error/errors.h"
#include "objects/bags.h"
#include "runtime/columnrt.h"

template class BagRunTime_Adaptor<ForwardBag_Null<-1> >;
template class BagRunTime_Adaptor<SecondaryBag_Static<-6> >;
template class BagRunTime_Adaptor<SecondaryBag_Simple<-6> >;

namespace {

ForwardBag* AsForward(Object* definition) {
  auto* forward = dynamic_cast<ForwardBag*>(definition);
  // Only the bag's own run times enqueue themselves with it.
  if (!forward) Error_Raise(7, "runtime/forwardba_e", 17);
  return forward;
}

// The forward run time a bag run time is, if it is one with a target.
ForwardBag_RunTime<-1>* AsForwardRunTime(BagRunTime* run) {
  if (auto* simple = dynamic_cast<BagRunTime_Adaptor<SecondaryBag_Simple<-6> >*>(run))
    return &simple->Implementation();
  if (auto* fixed = dynamic_cast<BagRunTime_Adaptor<SecondaryBag_Static<-6> >*>(run)) return &fixed->Implementation();
  return nullptr;
}

}  // namespace

ForwardBag_RunTime<-1>::ForwardBag_RunTime(Bag& bag, const Object_Context& key)
    : ForwardBag_Null<-1>(bag, key), bag_(AsForward(&bag)) {
  Recursive::Enqueue(this, &bag, Recursive_Arguments());
}

void ForwardBag_RunTime<-1>::Activate(Object* definition, const Recursive_Arguments&) {
  ForwardBag* forward = AsForward(definition);
  // Bound on first use already: the target is taken once.
  if (target_) return;
  // Depleted, or the run time was made without a target.
  if (!forward->Target()) Error_Raise(7, "runtime/forwardba_e", 36);
  target_ = BagRunTime_Of(forward->Target(), {});
}

BagRunTime* ForwardBag_RunTime<-1>::Target() {
  if (!target_) Activate(bag_, Recursive_Arguments());
  return target_;
}

void ForwardBag_RunTime<-1>::CheckChain() {
  std::vector<ForwardBag_RunTime<-1>*> chain{this};
  // Each link is bound as it is reached; a run time further on checks its own chain when it is read.
  for (ForwardBag_RunTime<-1>* next = AsForwardRunTime(Target()); next; next = AsForwardRunTime(next->Target())) {
    if (std::find(chain.begin(), chain.end(), next) != chain.end())
      Error_Fatal("Usage Error: ForwardBag %s is defined through a cycle of forward bags!", bag_->GetName().c_str());
    chain.push_back(next);
  }
  chainChecked_ = true;
}

BagRunTime* ForwardBag_NewRunTime(Bag& bag, const Object_Context& key) {
  if (!AsForward(&bag)->Target()) return new BagRunTime_Adaptor<ForwardBag_Null<-1> >(bag, key);
  return SecondaryBag_NewRunTime<-6>(bag, key);
}
