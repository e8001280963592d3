// util/registry.cpp - the Preparable, Recursive and Startable registries.
#include "util/registry.h"

#include <time.h>

#include <set>

#include "error/errors.h"

namespace {

using PreparableList = std::vector<Preparable*, FastAllocator<Preparable*, 400, kFastMemory_NoCategory>>;
PreparableList* preparables = nullptr;

struct Activation {
  Recursive* object;
  Object* definition;
  Recursive_Arguments arguments;
};
using ActivationQueue = std::vector<Activation, FastAllocator<Activation, 400, kFastMemory_NoCategory>>;
ActivationQueue* activations = nullptr;

using StartableSet = std::set<Startable*, std::less<Startable*>, FastAllocator<Startable*, 100, 13>>;
StartableSet& startables() {
  static StartableSet* set = new StartableSet;
  return *set;
}
bool startRequested = false;

void SleepFor(long seconds, long nanoseconds) {
  timespec wanted{seconds, nanoseconds};
  timespec rest{};
  while (nanosleep(&wanted, &rest) != 0) wanted = rest;
}

}  // namespace

void Distinct_Delete(Distinct* object) { delete object; }

Preparable::Preparable() {
  if (!preparables) preparables = new PreparableList;
  preparables->push_back(this);
}

void Preparable_PrepareAll() {
  if (!preparables) return;
  // The size is read anew after each call: objects registered meanwhile are
  // prepared in the same pass.
  for (size_t i = 0; i < preparables->size(); ++i) (*preparables)[i]->Prepare();
  delete preparables;
  preparables = nullptr;
}

bool Recursive::TestAndSet(uint32_t bits) {
  if (activationFlags_ & bits) return true;
  activationFlags_ |= bits;
  return false;
}

Recursive::~Recursive() {
  if (!activations) return;
  std::erase_if(*activations, [this](const Activation& entry) { return entry.object == this; });
}

void Recursive::Enqueue(Recursive* object, Object* definition, const Recursive_Arguments& arguments) {
  if (!activations) activations = new ActivationQueue;
  activations->push_back({object, definition, arguments});
}

void Recursive_ActivateAll() {
  while (activations) {
    Log_Warning("ActivateAll");
    ActivationQueue* pass = activations;
    activations = nullptr;
    for (Activation& entry : *pass) entry.object->Activate(entry.definition, entry.arguments);
    delete pass;
  }
}

Startable::Startable() { startables().insert(this); }
Startable::~Startable() { startables().erase(this); }

void Startable_RequestStart() { startRequested = true; }

void Startable_StartAll() {
  if (!startRequested) return;
  // A copy, so that objects created or destroyed by a start do not disturb
  // the walk; requests made during the pass are absorbed by it.
  std::vector<Startable*> pass(startables().begin(), startables().end());
  for (Startable* object : pass) object->Start();
  startRequested = false;
}

void Sleep_Second() { SleepFor(1, 0); }
void Sleep_Millisecond() { SleepFor(0, 1000000); }
