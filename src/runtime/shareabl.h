// runtime/shareabl.h - the registry of composites that share columns between their operands, and argument frames.
//
// A conditional, equal, else or select column can reach one sub-column from
// several operands; such a shared column can be computed once, bound as a
// parameter and the rest evaluated in that context. Each of those composites
// carries Shareable as a second base, which registers it while the sharing
// phase is open. Once all definitions are loaded, Shareable_PoolAll asks every
// composite for its shared columns once: each keeps its own list (by name)
// and all of them go into one pooled set, which Column::Context consults to
// tell parameters from other columns. The bound values of a running
// calculation live in a chain of ArgumentFrames on its stack.
//
// Lifecycle: OpenPhase before loading, composites register while they are
// built, PoolAll after loading (the lists and the set are fixed from then on),
// the composites leave as the definitions are deleted, then ClosePhase.
// Everything here is main-thread only.
#pragma once

#include <cstdint>

#include "objects/column.h"
#include "type/recno.h"
#include "type/strings_.h"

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

// One bound parameter of a running calculation; lives on the stack of the
// calculation that binds it, in front of the frames of the enclosing ones.
class ArgumentFrame {
 public:
  explicit ArgumentFrame(ArgumentFrame* next) : next_(next) {}
  ArgumentFrame(const ArgumentFrame&) = delete;
  ArgumentFrame& operator=(const ArgumentFrame&) = delete;

  // Holds one use of the value and marks the frame set.
  void Set(const Recno_Ref& value);
  // The value of the frame n steps out (0 is this one), which must be set.
  Recno_Ref Get(uint32_t n) const;
  // Whether the frame n steps out is set.
  bool IsSet(uint32_t n) const;

 private:
  const ArgumentFrame* Out(uint32_t n) const;

  Recno_Ref value_;                // the bound value while set
  bool set_ = false;               // a value was put in
  ArgumentFrame* next_;            // the next outer frame; null at the outermost
};

// The functions a system function column installs for a name it does not know: 0 whatever the arguments.
uint32_t Shareable_DefaultOfText(String text);
uint32_t Shareable_DefaultOfNatural(uint32_t natural);
uint32_t Shareable_DefaultOfTexts(String first, String second);
uint32_t Shareable_DefaultOfTextNatural(String text, uint32_t natural);
