// runtime/methkinds.h - the run times of the method kinds that change bags, choose, walk, create and dispatch.
//
// Every kind follows the two-phase protocol of runtime/methodrt: Run
// evaluates what it reads at the argument and prepares an action, changing
// nothing; the action's Commit performs it. The composites (bag walk,
// conditional, dereference, new record, forward, virtual) build no action of
// their own, except that the new-record method wraps its method's action to
// give the new record back unless the action was committed.
//
// The forward and virtual run times refer to run times that may not exist
// yet when they are built (a method can reach itself through a forward
// method), so they are Recursive: they enqueue themselves when built and
// find their targets in the activation pass that start-up runs before any
// invoker exists.
#pragma once

#include <cstdint>
#include <vector>

#include "runtime/methodrt.h"
#include "util/registry.h"

class BagRunTime_Base;
class ColumnRunTime;

// Installs the factories of these kinds; MethodRunTime_RegisterFactories calls it.
void MethodKinds_RegisterFactories();
// The composites' actions own the parts' actions and commit them in order;
// the bag walk's commits each inside its own unit-of-work frame.
MethodRunTime_Action* SequenceMethod_NewAction(std::vector<MethodRunTime_Action*> parts);
MethodRunTime_Action* BagMethod_NewAction(std::vector<MethodRunTime_Action*> parts);

// Insert (inserting) or remove an item of one group of a changeable bag.
template <int N>
class InsertRemoveMethod_RunTime {
 public:
  explicit InsertRemoveMethod_RunTime(Method& method);
  MethodRunTime_Result Run(const Recno_Ref& argument);
  void PassMark(uint32_t mask);
  HolderRunTime_Base* GetHolder();

 private:
  bool inserting_;
  BagRunTime_Base* bag_;
  ColumnRunTime* group_;
  ColumnRunTime* item_;
  bool imported_;   // asked of the bag once, when the run time is built
};

// Runs the method on every item of the argument's group of the bag.
template <int N>
class BagMethod_RunTime {
 public:
  explicit BagMethod_RunTime(Method& method);
  MethodRunTime_Result Run(const Recno_Ref& argument);
  void PassMark(uint32_t mask);
  HolderRunTime_Base* GetHolder();

 private:
  BagRunTime_Base* bag_;
  MethodRunTime_Base* method_;
};

template <int N>
class ConditionalMethod_RunTime {
 public:
  explicit ConditionalMethod_RunTime(Method& method);
  MethodRunTime_Result Run(const Recno_Ref& argument);
  void PassMark(uint32_t mask);
  HolderRunTime_Base* GetHolder();

 private:
  ColumnRunTime* condition_;
  MethodRunTime_Base* then_;
  MethodRunTime_Base* otherwise_;
};

template <int N>
class DereferenceMethod_RunTime {
 public:
  explicit DereferenceMethod_RunTime(Method& method);
  MethodRunTime_Result Run(const Recno_Ref& argument);
  void PassMark(uint32_t mask);
  HolderRunTime_Base* GetHolder();

 private:
  ColumnRunTime* reference_;
  MethodRunTime_Base* method_;
};

// The new record is one of the method's own domain; the argument is not used.
template <int N>
class NewDereferenceMethod_Simple : public MethodRunTime_DomainHolder {
 public:
  explicit NewDereferenceMethod_Simple(Method& method);
  MethodRunTime_Result Run(const Recno_Ref& argument);
  void PassMark(uint32_t mask) { method_->Mark(mask); }

 private:
  MethodRunTime_Base* method_;
};

// The method runs on the pair (argument, new record) of its product domain.
template <int N>
class NewDereferenceMethod_RunTime : public MethodRunTime_DomainHolder {
 public:
  explicit NewDereferenceMethod_RunTime(Method& method);
  MethodRunTime_Result Run(const Recno_Ref& argument);
  void PassMark(uint32_t mask) { method_->Mark(mask); }

 private:
  MethodRunTime_Base* method_;
  HolderRunTime_Base* created_;   // the holder of the new record
};

// A forward method that had no target when its run time was built: the no-op, ever.
template <int N>
class ForwardMethod_NullRunTime : public NopMethod_RunTime<N> {
 public:
  using NopMethod_RunTime<N>::NopMethod_RunTime;
};

template <int N>
class ForwardMethod_RunTime : public Recursive, public MethodRunTime_DomainHolder {
 public:
  explicit ForwardMethod_RunTime(Method& method);
  void Activate(Object* definition, const Recursive_Arguments& arguments) override;
  MethodRunTime_Result Run(const Recno_Ref& argument) { return target_ ? target_->Run(argument) : MethodRunTime_Result{}; }
  void PassMark(uint32_t mask);

 private:
  MethodRunTime_Base* target_ = nullptr;   // none until activation
};

// The implementation table of a virtual method, indexed by descendant number.
template <int N>
class VirtualMethod_Prototype : public Recursive, public MethodRunTime_DomainHolder {
 public:
  explicit VirtualMethod_Prototype(Method& method);
  void Activate(Object* definition, const Recursive_Arguments& arguments) override;
  void PassMark(uint32_t mask);
  const std::vector<MethodRunTime_Base*>& Table() const { return table_; }

 protected:
  // Null without an implementation (the bound values included).
  MethodRunTime_Base* ImplementationAt(uint32_t descendant) const {
    return descendant < table_.size() ? table_[descendant] : nullptr;
  }

 private:
  std::vector<MethodRunTime_Base*> table_;   // not owned; empty until activation
};

// The domain is the virtual holder: the implementation runs on the nested value.
template <int N>
class VirtualMethod_Simple : public VirtualMethod_Prototype<N> {
 public:
  using VirtualMethod_Prototype<N>::VirtualMethod_Prototype;
  MethodRunTime_Result Run(const Recno_Ref& argument);
};

// The domain is a pair (virtual value v, s): the implementation runs on the
// pair (nested value of v, s) of its own domain, or on s alone for a member
// on the global holder.
template <int N>
class VirtualMethod_RunTime : public VirtualMethod_Prototype<N> {
 public:
  using VirtualMethod_Prototype<N>::VirtualMethod_Prototype;
  void Activate(Object* definition, const Recursive_Arguments& arguments) override;
  MethodRunTime_Result Run(const Recno_Ref& argument);

 private:
  std::vector<HolderRunTime_Base*> argumentHolders_;   // by descendant number; none: s alone
};
