// objects/sharing.h - the registry of composites that share columns between their operands.
//
// A conditional, equal, else or select column can reach one sub-column from
// several operands; such a shared column can be computed once, bound as a
// parameter and the rest evaluated in that context. Each of those composites
// carries Shareable as a second base, which registers it while the sharing
// phase is open. Once all definitions are loaded, Shareable_PoolAll asks every
// composite for its shared columns once: each keeps its own list (by name)
// and all of them go into one pooled set, which Column::Context consults to
// tell parameters from other columns.
//
// The registry sits with the definitions because the composites are
// definitions: the loader builds them, so their base must be of this layer.
// Its errors keep the run-time module's name (runtime/shareabl), under
// which they have always been reported.
//
// Lifecycle: OpenPhase before loading, composites register while they are
// built, PoolAll after loading (the lists and the set are fixed from then on),
// the composites leave as the definitions are deleted, then ClosePhase.
// Everything here is main-thread only.
#pragma once

#include "objects/column.h"

// Copying would register nothing and share the list; a composite exists once.
class Shareable {
 public:
  Shareable();           // enters the registry; the phase must be open
  virtual ~Shareable();  // leaves the registry; the phase must be open
  Shareable(const Shareable&) = delete;
  Shareable& operator=(const Shareable&) = delete;

  // A new set of the columns this composite shares between its operands.
  virtual Column_Set Items() = 0;
  // Empty until pooled, then the items by name; the kind's SharedList answers it.
  const Column_List& SharedItems() const { return shared_; }

 private:
  friend void Shareable_PoolAll();
  void Pool(Column_Set& pooled);

  Column_List shared_;  // the composite's items, sorted by name once pooled
};

// Opens the sharing phase, before the bytecode is loaded.
void Shareable_OpenPhase();
// Once after loading: pools every registered composite's items and lets Column::Context see them.
void Shareable_PoolAll();
// The pooled items, by address; the phase must be open.
const Column_Set& Shareable_PooledSet();
// Closes the phase once every composite is gone; empties the pooled set.
void Shareable_ClosePhase();
