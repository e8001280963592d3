// objects/runnable.h - the roots of the application's definitions and the registries of the objects module.
//
// Every holder, column, bag and method of the application is an Object built
// once by the loader and kept for the run. A definition computes nothing
// itself: through its Runnable base it keeps one run time per argument
// context, and the run times do the work. InHolder and Valuable are the
// interfaces of definitions that lie in a holder; Column and Bag carry
// Valuable as their second base, Method carries InHolder first.
//
// Column, Bag, Method, InHolder and Depletable declare their destructors pure:
// no object can have one of them as its dynamic type, and every concrete kind
// gets its own destructor. Their bodies still run, as part of every concrete
// kind's destruction, so they must never stop the program themselves.
//
// The run-time maps, the run-time list and the Depletable registry live in
// the main pool: run times are made on demand long after the start-up pool
// has been released. Main thread only.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "error/errors.h"
#include "util/fastmem.h"
#include "util/registry.h"

class Object;
class Holder;
class Column;
class Bag;
class Method;
class HolderRunTime;
class ColumnRunTime;
class BagRunTime;
class MethodRunTime;
class NestBag;
class EqualBag;
class ProjectBag;
class DereferenceBag;
class ConstantBag;
class EnumeratedBag;

// Main-pool category of the objects module's containers.
constexpr uint32_t kObject_Category = 13;

// The root of definitions and their run times.
class Referencable : public Distinct {};

// An argument context: the parameter columns bound around a calculation, outermost first.
using Object_Context = std::vector<Object*, FastAllocator<Object*, 100, kObject_Category>>;

// Element by element by address; a prefix sorts first.
struct Object_ContextLess {
  bool operator()(const Object_Context& a, const Object_Context& b) const {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), std::less<Object*>());
  }
};

class Object : public Referencable {
 public:
  explicit Object(std::string_view name) : name_(name) {}

  std::string GetName() const { return name_; }

  virtual Holder* AsHolder() { return nullptr; }
  virtual Column* AsColumn() { return nullptr; }
  virtual Bag* AsBag() { return nullptr; }
  virtual Method* AsMethod() { return nullptr; }
  // The key under which the object keeps the run time for these arguments.
  virtual Object_Context Context(const Object_Context& arguments);

 private:
  std::string name_;   // node name; the loader's default is the node index in decimal
};

// A definition that makes run times of kind X, one per context key.
template <typename X>
class Runnable : public Object {
 public:
  using RunTimeMap = std::map<Object_Context, X*, Object_ContextLess,
                              FastAllocator<std::pair<const Object_Context, X*>, 100, kObject_Category>>;

  explicit Runnable(std::string_view name) : Object(name) {}

  // Every concrete kind makes its own run time.
  virtual X* NewRunTime(const Object_Context& arguments) {
    (void)arguments;
    Error_Raise(7, "objects/runnable", 28);
  }
  // Only the empty context, unless a kind knows better.
  virtual X* NewRunTimeFor(const Object_Context& arguments) {
    if (arguments.empty()) return NewRunTime(arguments);
    Error_Raise(7, "objects/runnable", 31);
  }

  // The one run time of the object for the arguments: the arguments are
  // reduced to the object's context key, and a key without a run time gets
  // one made by NewRunTimeFor, which registers it under exactly that key.
  static X* GetRunTime(Runnable* object, const Object_Context& arguments) {
    Object_Context key = object->Context(arguments);
    if (X* found = object->FindRunTime(key)) return found;
    object->NewRunTimeFor(key);
    X* made = object->FindRunTime(key);
    // The kind made a run time under some other key, or none at all.
    if (!made) Error_Raise(7, "objects/runnable", 110);
    return made;
  }

  // The run time registered under the key, or null.
  X* FindRunTime(const Object_Context& key) const {
    auto found = runTimes_.find(key);
    return found == runTimes_.end() ? nullptr : found->second;
  }
  // The run times made so far, by key; whoever deletes them must do so before the object.
  const RunTimeMap& RunTimes() const { return runTimes_; }
  // Registers a new run time under a copy of the key; a key can hold only one.
  void AddRunTime(const Object_Context& key, X* runTime) {
    if (!runTimes_.emplace(key, runTime).second) Error_Raise(7, "objects/runnable", 38);
  }

 private:
  RunTimeMap runTimes_;   // context key -> run time; the run times are not owned here
};

extern template class Runnable<HolderRunTime>;
extern template class Runnable<ColumnRunTime>;
extern template class Runnable<BagRunTime>;
extern template class Runnable<MethodRunTime>;

// A definition that lies in a holder.
class InHolder : public Distinct {
 public:
  ~InHolder() override = 0;
  // The holder of the records the definition is defined on.
  virtual Holder* Domain() = 0;
};

// A definition that has a value: columns and bags.
class Valuable : public InHolder {
 public:
  virtual bool IsStaticValue() { return false; }
  // True makes the flavour choice skip the value cache.
  virtual bool IsCheap() { return false; }
};

class Bag : public Runnable<BagRunTime>, public Valuable {
 public:
  explicit Bag(std::string_view name) : Runnable(name) {}
  ~Bag() override = 0;

  Bag* AsBag() override { return this; }

  virtual Holder* ElementHolder() = 0;
  virtual bool IsChangeable() { return false; }
  virtual bool IsGlobalDomain();
  virtual bool IsSettled() { return false; }
  virtual bool IsVirtual() { return false; }
  virtual bool IsForward() { return false; }
  virtual bool IsImported() { return false; }
  // No item in two groups; by default where there is only one group.
  virtual bool IsDisjoint();
  // Every group's items are pairs with one common first component.
  virtual bool IsSingleHead() { return false; }
  virtual NestBag* AsNest() { return nullptr; }
  virtual EqualBag* AsEqual() { return nullptr; }
  virtual ProjectBag* AsProject() { return nullptr; }
  virtual DereferenceBag* AsDereference() { return nullptr; }
  virtual ConstantBag* AsConstant() { return nullptr; }
  virtual EnumeratedBag* AsEnumerated() { return nullptr; }
  virtual Holder* ImplementationHolder() { return ElementHolder(); }
  virtual void AddImplementation(std::string_view memberName, Bag* implementation) {
    (void)memberName;
    (void)implementation;
  }
  virtual void Define(Bag* target) { (void)target; }
};

class Method : public InHolder, public Runnable<MethodRunTime> {
 public:
  explicit Method(std::string_view name) : Runnable(name) {}
  ~Method() override = 0;

  virtual bool IsVirtual() { return false; }
  virtual bool IsForward() { return false; }
  virtual Holder* ImplementationHolder() { return Domain(); }
  virtual void AddImplementation(std::string_view memberName, Method* implementation) {
    (void)memberName;
    (void)implementation;
  }
  virtual void Define(Method* target) { (void)target; }
  Method* AsMethod() override { return this; }
};

// A placeholder completed after all nodes are loaded; construction enters it
// into the Depletable registry, which must exist then.
class Depletable : public Distinct {
 public:
  Depletable();
  ~Depletable() override = 0;
  virtual void Deplete() = 0;
};

void Depletable_StartRegistry();       // before the node loop
void Depletable_DeleteRegistry();      // frees the registry, not its members
uint32_t Depletable_Count();           // members of the registry; 0 when there is none

void Object_StartRunTimes();           // start hook: run not ended, empty run-time list
void Object_RegisterRunTime(Referencable* runTime);
// Stop hook: deletes every registered run time, front to back, including
// those registered while it runs; then frees the list.
void Object_DeleteRunTimes();
void Object_BeginDeletion();           // the loaded definitions are about to be deleted
void Object_EndRun();                  // stop hook: deletion over, run ended
void Object_Start();                   // second start hook: nothing to do
bool Object_IsDeleting();
bool Object_IsRunEnded();
void Object_CountGenerated(bool hasContext);   // one run time made, in a non-empty context or not
void Object_LogGenerated();            // the two counts to "warnings.log"

// The registration part of every run time of kind X: a run time enters its
// definition's map under its context key as it is constructed, and counts in
// the objects module's statistics. Nothing else is virtual here.
template <typename X>
class Runnable_RunTime : public Referencable {
 protected:
  Runnable_RunTime() = default;
  // `self` is the run time being constructed, already converted to X.
  static void Register(Runnable<X>& definition, const Object_Context& key, X* self) {
    definition.AddRunTime(key, self);
    Object_CountGenerated(!key.empty());
  }
};
