// runtime/methkinds.cpp - the run times of the insert, remove, bag, conditional, dereference, new-record,
// forward and virtual methods.
#include "runtime/methkinds.h"

#include <utility>

#include "error/errors.h"
#include "objects/holder.h"
#include "runtime/bagrt.h"
#include "runtime/columnrt.h"

namespace {

// Builds the run times of these method kinds and the actions they prepare. A factory picks the
// class for a method, its constructor looks up the run times of the bags, columns and methods it
// uses, and Run later evaluates them at an argument and returns an action plus a pending flag.
// Nothing is inserted or removed until that action's Commit. Composites pass the argument, or a
// value derived from it, to an inner Run and merge the pending flags. The forward and virtual
// kinds must be activated before they can find a target.
MethodRunTime_Base* RunTimeOf(Method* method) { return Runnable<MethodRunTime>::GetRunTime(method, {}); }

// Has the signature of a factory, so Make<K> can be registered directly for a kind that needs no
// choice of class.
template <class K>
MethodRunTime* Make(Method& method) {
  return new MethodRunTime_Adaptor<K>(method);
}

MethodRunTime* MakeNewDereference(Method& method) {
  // A foreign method needs the pair (argument, new record); otherwise the new record alone is the
  // method's argument.
  if (static_cast<NewDereferenceMethod&>(method).IsForeign()) return Make<NewDereferenceMethod_RunTime<-1>>(method);
  return Make<NewDereferenceMethod_Simple<-1>>(method);
}

// The choice is final: a forward method bound later keeps the null run time.
MethodRunTime* MakeForward(Method& method) {
  if (!static_cast<ForwardMethod&>(method).Target()) return Make<ForwardMethod_NullRunTime<-1>>(method);
  return Make<ForwardMethod_RunTime<-1>>(method);
}

MethodRunTime* MakeVirtual(Method& method) {
  // A virtual domain means the argument itself selects the implementation; any other domain is
  // read as a pair whose first component selects it.
  if (method.Domain()->IsVirtual()) return Make<VirtualMethod_Simple<-1>>(method);
  return Make<VirtualMethod_RunTime<-1>>(method);
}

// The actions of several parts, committed in order. They are destroyed in
// reverse order: a new record is given back only while it is the last one
// its holder handed out, so abandoned records must go back newest first.
class MethodKinds_ListAction : public MethodRunTime_Action {
 public:
  // Takes ownership of the parts, which the destructor deletes whether or not they were committed.
  MethodKinds_ListAction(std::vector<MethodRunTime_Action*> parts, bool framed)
      : parts_(std::move(parts)), framed_(framed) {}
  ~MethodKinds_ListAction() override {
    for (auto part = parts_.rbegin(); part != parts_.rend(); ++part) delete *part;
  }
  void Commit() override {
    for (MethodRunTime_Action* part : parts_) {
      if (!framed_) {
        part->Commit();
        continue;
      }
      // Ends with each pass of the loop, so one part's frame is closed before the next part
      // commits.
      AutoUnlocker frame;
      part->Commit();
    }
  }
  // One part that needs the settled state is enough to make the whole list need it.
  bool NeedsSettledState() override {
    for (MethodRunTime_Action* part : parts_)
      if (part->NeedsSettledState()) return true;
    return false;
  }

 private:
  std::vector<MethodRunTime_Action*> parts_;
  bool framed_;   // one unit-of-work frame per part (the bag walk)
};

class SequenceMethod_Action final : public MethodKinds_ListAction {
 public:
  explicit SequenceMethod_Action(std::vector<MethodRunTime_Action*> parts)
      : MethodKinds_ListAction(std::move(parts), false) {}
};

class BagMethod_Action final : public MethodKinds_ListAction {
 public:
  explicit BagMethod_Action(std::vector<MethodRunTime_Action*> parts)
      : MethodKinds_ListAction(std::move(parts), true) {}
};

}  // namespace

// The new-record, forward and virtual kinds register a function that chooses between two classes
// for each method; the other four go straight to their single class.
void MethodKinds_RegisterFactories() {
  Method_SetRunTimeFactory(kMethodRunTime_InsertRemove, Make<InsertRemoveMethod_RunTime<-1>>);
  Method_SetRunTimeFactory(kMethodRunTime_Bag, Make<BagMethod_RunTime<-1>>);
  Method_SetRunTimeFactory(kMethodRunTime_Conditional, Make<ConditionalMethod_RunTime<-1>>);
  Method_SetRunTimeFactory(kMethodRunTime_Dereference, Make<DereferenceMethod_RunTime<-1>>);
  Method_SetRunTimeFactory(kMethodRunTime_NewDereference, MakeNewDereference);
  Method_SetRunTimeFactory(kMethodRunTime_Forward, MakeForward);
  Method_SetRunTimeFactory(kMethodRunTime_Virtual, MakeVirtual);
}

MethodRunTime_Action* SequenceMethod_NewAction(std::vector<MethodRunTime_Action*> parts) {
  return new SequenceMethod_Action(std::move(parts));
}

MethodRunTime_Action* BagMethod_NewAction(std::vector<MethodRunTime_Action*> parts) {
  return new BagMethod_Action(std::move(parts));
}

// ---------------------------------------------------------------------------
// Insert and remove

namespace {

// Holds the item and group as Run evaluated them, so the commit uses those values even when an
// action committed earlier has changed what the columns would now give.
class InsertRemoveMethod_Action : public MethodRunTime_Action {
 public:
  InsertRemoveMethod_Action(bool inserting, BagRunTime_Base* bag, Recno_Ref item, Recno_Ref group, bool imported)
      : inserting_(inserting), bag_(bag), item_(std::move(item)), group_(std::move(group)), imported_(imported) {}
  void Commit() override {
    // Checked at commit, not in Run, so clashes counted between the two also cancel the change.
    // Bags that are not imported ignore the count.
    if (imported_ && MethodRunTime_ClashCount() != 0) return;
    if (inserting_)
      bag_->Insert(item_, group_);
    else
      bag_->Remove(item_, group_);
  }
  bool NeedsSettledState() override { return false; }

 private:
  bool inserting_;
  BagRunTime_Base* bag_;
  Recno_Ref item_;
  Recno_Ref group_;
  bool imported_;
};

}  // namespace

template <int N>
InsertRemoveMethod_RunTime<N>::InsertRemoveMethod_RunTime(Method& method) {
  auto& change = static_cast<BagChangeMethod&>(method);
  // One class serves both kinds; whatever is not an InsertMethod removes.
  inserting_ = dynamic_cast<InsertMethod*>(&method) != nullptr;
  bag_ = BagRunTime_Of(change.ChangedBag(), {});
  group_ = ColumnRunTime_Of(change.Group(), {});
  item_ = ColumnRunTime_Of(change.Item(), {});
  imported_ = change.ChangedBag()->IsImported();
}

// Both columns are read before either is tested for null, so the pending flag covers both. A null
// group with state 1 and an item with state -1 give no action but still report pending.
template <int N>
MethodRunTime_Result InsertRemoveMethod_RunTime<N>::Run(const Recno_Ref& argument) {
  int32_t groupState = 0, itemState = 0;
  Recno_Ref group = group_->GetValueState(argument, nullptr, groupState);
  Recno_Ref item = item_->GetValueState(argument, nullptr, itemState);
  bool pending = groupState < 0 || itemState < 0;
  if (!group || !item) return {nullptr, pending};
  return {new InsertRemoveMethod_Action(inserting_, bag_, item, group, imported_), pending};
}

template <int N>
void InsertRemoveMethod_RunTime<N>::PassMark(uint32_t mask) {
  bag_->SetFlags(mask);
  group_->SetFlags(mask);
  item_->SetFlags(mask);
}

template <int N>
HolderRunTime_Base* InsertRemoveMethod_RunTime<N>::GetHolder() {
  // The group and item columns are read at the same argument, so the group column's domain stands
  // for the method's domain.
  return group_->GetDomainHolder();
}

// ---------------------------------------------------------------------------
// Bag walk

template <int N>
BagMethod_RunTime<N>::BagMethod_RunTime(Method& method) {
  auto& walk = static_cast<BagMethod&>(method);
  bag_ = BagRunTime_Of(walk.WalkedBag(), {});
  method_ = RunTimeOf(walk.Walked());
}

// Prepares one action for each item of the group, from its first item on. Run only prepares, so a
// walked method that removes items from this same bag does not change it under the open cursor;
// the removals happen when the list is committed.
template <int N>
MethodRunTime_Result BagMethod_RunTime<N>::Run(const Recno_Ref& argument) {
  std::vector<MethodRunTime_Action*> parts;
  BagRunTime_Triple triple = bag_->NewCursor(argument, nullptr);
  bool pending = triple.state < 0;
  Recno_Ref item = std::move(triple.item);
  while (item) {
    // The Strings each item's preparation makes go when the item is done.
    AutoUnlocker frame;
    MethodRunTime_Result part = method_->Run(item);
    if (part.action) parts.push_back(part.action);
    // Pending is sticky: one pending part or cursor step marks the whole result, even if later
    // items are settled.
    pending = pending || part.pending;
    int32_t state = 0;
    item = triple.cursor->Next(nullptr, state);
    pending = pending || state < 0;
  }
  triple.cursor.reset();
  // An empty group, or items that all gave no action, yields null rather than an empty list. Wrap
  // relies on this to give an unused new record back at once.
  if (parts.empty()) return {nullptr, pending};
  return {BagMethod_NewAction(std::move(parts)), pending};
}

template <int N>
void BagMethod_RunTime<N>::PassMark(uint32_t mask) {
  bag_->SetFlags(mask);
  method_->Mark(mask);
}

template <int N>
HolderRunTime_Base* BagMethod_RunTime<N>::GetHolder() {
  // The argument of the walk is a group of the bag, not one of its items.
  return bag_->GetGroupHolder();
}

// ---------------------------------------------------------------------------
// Conditional

template <int N>
ConditionalMethod_RunTime<N>::ConditionalMethod_RunTime(Method& method) {
  auto& conditional = static_cast<ConditionalMethod&>(method);
  condition_ = ColumnRunTime_Of(conditional.Condition(), {});
  then_ = RunTimeOf(conditional.Then());
  otherwise_ = RunTimeOf(conditional.Else());
}

// Only the chosen branch is run, and a null condition runs neither. A true condition read with
// state -1 still runs then_, but the result is pending whatever then_ reports.
template <int N>
MethodRunTime_Result ConditionalMethod_RunTime<N>::Run(const Recno_Ref& argument) {
  int32_t state = 0;
  Recno_Ref condition = condition_->GetValueState(argument, nullptr, state);
  if (!condition) return {nullptr, state < 0};
  MethodRunTime_Result result = (condition->BoolValue() ? then_ : otherwise_)->Run(argument);
  result.pending = result.pending || state < 0;
  return result;
}

// Which branch will run is known only at an argument, so both are marked.
template <int N>
void ConditionalMethod_RunTime<N>::PassMark(uint32_t mask) {
  condition_->SetFlags(mask);
  then_->Mark(mask);
  otherwise_->Mark(mask);
}

template <int N>
HolderRunTime_Base* ConditionalMethod_RunTime<N>::GetHolder() {
  return condition_->GetDomainHolder();
}

// ---------------------------------------------------------------------------
// Dereference

template <int N>
DereferenceMethod_RunTime<N>::DereferenceMethod_RunTime(Method& method) {
  auto& dereference = static_cast<DereferenceMethod&>(method);
  reference_ = ColumnRunTime_Of(dereference.Reference(), {});
  method_ = RunTimeOf(dereference.Dereferenced());
}

// Evaluates the reference at the argument and runs the method on the record found. A null
// reference gives no action, but keeps its own pending state.
template <int N>
MethodRunTime_Result DereferenceMethod_RunTime<N>::Run(const Recno_Ref& argument) {
  int32_t state = 0;
  Recno_Ref record = reference_->GetValueState(argument, nullptr, state);
  if (!record) return {nullptr, state < 0};
  MethodRunTime_Result result = method_->Run(record);
  result.pending = result.pending || state < 0;
  return result;
}

template <int N>
void DereferenceMethod_RunTime<N>::PassMark(uint32_t mask) {
  reference_->SetFlags(mask);
  method_->Mark(mask);
}

template <int N>
HolderRunTime_Base* DereferenceMethod_RunTime<N>::GetHolder() {
  // Callers pass an argument of the reference's domain; the inner method's own holder belongs to
  // the record and would be the wrong one here.
  return reference_->GetDomainHolder();
}

// ---------------------------------------------------------------------------
// New record

namespace {

// Gives the new record back unless the wrapped action was committed.
class NewDereferenceMethod_Action : public MethodRunTime_Action {
 public:
  NewDereferenceMethod_Action(MethodRunTime_Action* action, HolderRunTime_Base* holder, Recno_Ref record)
      : action_(action), holder_(holder), record_(std::move(record)) {}
  ~NewDereferenceMethod_Action() override {
    // A record that was never committed goes back to the holder that made it, identified by its
    // number.
    if (!committed_) holder_->ReturnLastFree(record_->FreeNatural());
    delete action_;
  }
  void Commit() override {
    action_->Commit();
    // Set only after the wrapped commit returns, so a commit left by an exception still gives the
    // record back.
    committed_ = true;
  }
  bool NeedsSettledState() override { return action_->NeedsSettledState(); }

 private:
  MethodRunTime_Action* action_;   // owned
  HolderRunTime_Base* holder_;     // made the new record
  Recno_Ref record_;
  bool committed_ = false;
};

// Decides who gives the record back: with an action the wrapper takes over both action and record,
// and without one the record is returned here immediately. The pending flag passes through in
// either case.
MethodRunTime_Result Wrap(MethodRunTime_Result result, HolderRunTime_Base* holder, const Recno_Ref& record) {
  if (result.action) return {new NewDereferenceMethod_Action(result.action, holder, record), result.pending};
  holder->ReturnLastFree(record->FreeNatural());
  return result;
}

}  // namespace

template <int N>
NewDereferenceMethod_Simple<N>::NewDereferenceMethod_Simple(Method& method)
    : MethodRunTime_DomainHolder(method),
      method_(RunTimeOf(static_cast<NewDereferenceMethod&>(method).Dereferenced())) {}

// The record is taken from its holder already in Run, before anything is committed, because the
// method must be evaluated on it. Wrap then covers both the abandoned and the committed outcome.
template <int N>
MethodRunTime_Result NewDereferenceMethod_Simple<N>::Run(const Recno_Ref&) {
  HolderRunTime_Base* created = method_->GetHolder();
  Recno_Ref record = created->NewFree();
  return Wrap(method_->Run(record), created, record);
}

template <int N>
NewDereferenceMethod_RunTime<N>::NewDereferenceMethod_RunTime(Method& method)
    : MethodRunTime_DomainHolder(method),
      method_(RunTimeOf(static_cast<NewDereferenceMethod&>(method).Dereferenced())),
      created_(ColumnRunTime_HolderRunTime(static_cast<NewDereferenceMethod&>(method).Created())) {}

// The record comes from the created column's holder, while the pair is made by the method's
// holder, since the product domain belongs to the method. Wrap must get created_, as the record
// has to return to the holder that handed it out.
template <int N>
MethodRunTime_Result NewDereferenceMethod_RunTime<N>::Run(const Recno_Ref& argument) {
  Recno_Ref record = created_->NewFree();
  Recno_Ref pair = method_->GetHolder()->MakePair(argument, record);
  return Wrap(method_->Run(pair), created_, record);
}

// ---------------------------------------------------------------------------
// Forward

template <int N>
ForwardMethod_RunTime<N>::ForwardMethod_RunTime(Method& method) : MethodRunTime_DomainHolder(method) {
  Recursive::Enqueue(this, &method, Recursive_Arguments());
}

template <int N>
void ForwardMethod_RunTime<N>::Activate(Object* definition, const Recursive_Arguments&) {
  auto* forward = dynamic_cast<ForwardMethod*>(definition);
  // Only the method's own run time enqueues itself with it.
  if (!forward) Error_Raise(7, "runtime/methkinds", __LINE__);
  // MakeForward chooses this class only for a method that already has a target.
  target_ = RunTimeOf(forward->Target());
}

template <int N>
void ForwardMethod_RunTime<N>::PassMark(uint32_t mask) {
  // A method that reaches itself through this one comes back here: once per bit.
  if (TestAndSet(mask)) return;
  // For a cycle, the first call with a bit sets it and marks the target; when the target leads
  // back here with the same bit, the test above ends the recursion.
  if (target_) target_->Mark(mask);
}

// ---------------------------------------------------------------------------
// Virtual

namespace {

// Both Activate methods go through this, so a definition of another type raises error 7 instead of
// being used as a null pointer.
VirtualMethod* AsVirtual(Object* definition) {
  auto* method = dynamic_cast<VirtualMethod*>(definition);
  if (!method) Error_Raise(7, "runtime/methkinds", __LINE__);
  return method;
}

}  // namespace

template <int N>
VirtualMethod_Prototype<N>::VirtualMethod_Prototype(Method& method) : MethodRunTime_DomainHolder(method) {
  Recursive::Enqueue(this, &method, Recursive_Arguments());
}

// Every member gets a slot, null until an implementation fills it. Implementations are listed by
// position but stored by rank, the number Run looks up. With three members and implementations at
// ranks 0 and 2, the table is {r0, null, r2}: descendant 1 finds null, and descendant 5 is past
// the end and also gives null.
template <int N>
void VirtualMethod_Prototype<N>::Activate(Object* definition, const Recursive_Arguments&) {
  VirtualMethod* method = AsVirtual(definition);
  Holder* members = method->ImplementationHolder();
  table_.assign(members->MemberCount(), nullptr);
  for (const auto& [position, implementation] : method->Implementations())
    table_[members->MemberRank(position)] = RunTimeOf(implementation);
}

// Guarded like the forward method, since an implementation can lead back to this method. Members
// without an implementation are skipped.
template <int N>
void VirtualMethod_Prototype<N>::PassMark(uint32_t mask) {
  if (this->TestAndSet(mask)) return;
  for (MethodRunTime_Base* implementation : table_)
    if (implementation) implementation->Mark(mask);
}

// The argument's descendant number picks the implementation, which then sees only the nested
// value. A null argument or a member without an implementation gives the empty result.
template <int N>
MethodRunTime_Result VirtualMethod_Simple<N>::Run(const Recno_Ref& argument) {
  if (!argument) return {};
  MethodRunTime_Base* implementation = this->ImplementationAt(argument->Descendant());
  if (!implementation) return {};
  return implementation->Run(argument->Nested());
}

// The base call fills the implementation table and must stay, as Run looks there first. The
// holders use the same size and the same ranks, so one descendant number indexes both. A null
// holder marks a member on the global holder, whose implementation takes no nested value.
template <int N>
void VirtualMethod_RunTime<N>::Activate(Object* definition, const Recursive_Arguments& arguments) {
  VirtualMethod_Prototype<N>::Activate(definition, arguments);
  VirtualMethod* method = AsVirtual(definition);
  Holder* members = method->ImplementationHolder();
  argumentHolders_.assign(members->MemberCount(), nullptr);
  for (const auto& [position, implementation] : method->Implementations())
    if (!members->MemberAt(position)->IsGlobal())
      argumentHolders_[members->MemberRank(position)] = ColumnRunTime_HolderRunTime(implementation->Domain());
}

// For an argument (v, s) where v has descendant 2 and nested value 7, implementation 2 runs on the
// pair (7, s) made in its own domain; if member 2 is on the global holder, it runs on s alone.
template <int N>
MethodRunTime_Result VirtualMethod_RunTime<N>::Run(const Recno_Ref& argument) {
  if (!argument) return {};
  Recno_Ref member = this->holder_->GetFirst(argument);
  if (!member) return {};
  uint32_t descendant = member->Descendant();
  MethodRunTime_Base* implementation = this->ImplementationAt(descendant);
  if (!implementation) return {};
  Recno_Ref second = this->holder_->GetSecond(argument);
  // Needs no range check: ImplementationAt returned non-null, so the descendant is below the
  // table's size, which is also the size of argumentHolders_.
  if (HolderRunTime_Base* pairs = argumentHolders_[descendant])
    return implementation->Run(pairs->MakePair(member->Nested(), second));
  return implementation->Run(second);
}

// The member functions are defined in this source file, so other files can link only against the
// instantiations listed here; a new class template of this kind needs its own line.
template class InsertRemoveMethod_RunTime<-1>;
template class BagMethod_RunTime<-1>;
template class ConditionalMethod_RunTime<-1>;
template class DereferenceMethod_RunTime<-1>;
template class NewDereferenceMethod_Simple<-1>;
template class NewDereferenceMethod_RunTime<-1>;
template class ForwardMethod_NullRunTime<-1>;
template class ForwardMethod_RunTime<-1>;
template class VirtualMethod_Prototype<-1>;
template class VirtualMethod_Simple<-1>;
template class VirtualMethod_RunTime<-1>;
