// objects/runnable.cpp - the defaults of the definition roots and the objects module's registries.
#include "objects/runnable.h"

#include <set>

#include "objects/holder.h"

template class Runnable<HolderRunTime>;
template class Runnable<ColumnRunTime>;
template class Runnable<BagRunTime>;
template class Runnable<MethodRunTime>;

namespace {

using RunTimeList = std::vector<Referencable*, FastAllocator<Referencable*, 100, kObject_Category>>;
using DepletableSet = std::set<Depletable*, std::less<Depletable*>, FastAllocator<Depletable*, 100, kObject_Category>>;

RunTimeList* runTimes = nullptr;      // from the start hook to the stop hook
DepletableSet* depletables = nullptr; // from opening the bytecode until the run starts
uint32_t generated = 0;               // run times made
uint32_t generatedInContext = 0;      // of those, made for a non-empty context
bool runEnded = false;
bool deleting = false;                // the loaded definitions are being deleted

}  // namespace

Object_Context Object::Context(const Object_Context& arguments) {
  (void)arguments;
  return Object_Context();
}

// The pure destructors still run as part of every concrete kind's destruction.
InHolder::~InHolder() {}
Bag::~Bag() {}
Method::~Method() {}
Depletable::~Depletable() {}

bool Bag::IsGlobalDomain() { return Domain()->IsGlobal(); }
bool Bag::IsDisjoint() { return IsGlobalDomain(); }

Depletable::Depletable() {
  // A placeholder made outside the loading phase would never be completed.
  if (!depletables) Error_Raise(7, "objects/runnable", 42);
  depletables->insert(this);
}

void Depletable_StartRegistry() {
  if (!depletables) depletables = new DepletableSet;
}

void Depletable_DeleteRegistry() {
  delete depletables;
  depletables = nullptr;
}

uint32_t Depletable_Count() { return depletables ? static_cast<uint32_t>(depletables->size()) : 0; }

void Object_StartRunTimes() {
  runEnded = false;
  if (!runTimes) runTimes = new RunTimeList;
}

void Object_RegisterRunTime(Referencable* runTime) {
  // Outside the module's start and stop hooks nobody would delete it.
  if (!runTimes) Error_Raise(7, "objects/runnable", 64);
  runTimes->push_back(runTime);
}

void Object_DeleteRunTimes() {
  if (!runTimes) return;
  // By index and with the length read anew: a deletion may append to the
  // list. The entry is cleared first so that nothing reaches a run time
  // that is being deleted through the list.
  for (size_t i = 0; i < runTimes->size(); ++i) {
    Referencable* runTime = (*runTimes)[i];
    if (!runTime) continue;
    (*runTimes)[i] = nullptr;
    delete runTime;
  }
  delete runTimes;
  runTimes = nullptr;
}

void Object_BeginDeletion() { deleting = true; }

void Object_EndRun() {
  deleting = false;
  runEnded = true;
}

void Object_Start() {}

bool Object_IsDeleting() { return deleting; }
bool Object_IsRunEnded() { return runEnded; }

void Object_CountGenerated(bool hasContext) {
  ++generated;
  if (hasContext) ++generatedInContext;
}

void Object_LogGenerated() {
  Log_Warning("Generated %u objects of with %u had non empty context", generated, generatedInContext);
}
