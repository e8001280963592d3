// type/recnocache.h - the value memo: computed values remembered until the
// next propagation of changes.
//
// One process-wide table maps (owner number, value) to a result with the
// work it cost and the reads it made. A hit replays both, so the work
// counter and the dependency graph see the same as after a real
// computation. The memo keeps whatever it is given (no cost threshold);
// the propagation of changes and every garbage collection empty it.
//
// The reads are the dependency engine's read-stack entries. The engine sits
// above this layer and installs its read stack at start (RecnoCache_SetReads);
// until then nothing is recorded and a hit replays nothing.
//
// Caller's pattern: make the key (it takes the read mark), Find; on a miss
// compute (the reads made meanwhile lie on the read stack above the mark),
// then Store, which closes that read scope into the entry. Main thread only.
#pragma once

#include <cstdint>

#include "type/recno.h"

// The three read-stack operations of the dependency engine the memo uses.
struct RecnoCache_Reads {
  uint32_t (*mark)();                               // a read mark: the read-stack size + 1
  uint64_t (*collect)(uint32_t mark);               // closes the scope: summary, first word low, 0 = none
  void (*replay)(uint32_t first, uint32_t second);  // pushes a summary back; first 0 pushes nothing
};

// Installs the engine's read stack (kept by pointer); null uninstalls it.
void RecnoCache_SetReads(const RecnoCache_Reads* reads);

// The part of an owner that holds its memo owner number.
class Recno_ValueUser {
 public:
  uint32_t ownerId = 0;  // drawn with RecnoCache_NewOwnerId when the owner is built
};

// Store the next owner number (1, 2, ...; never reset) in the owner.
void RecnoCache_NewOwnerId(Recno_ValueUser& owner);
void RecnoCache_NewColumnId(uint32_t& owner);

class RecnoCache_Key {
 public:
  // Retains the value; takes the current read mark.
  RecnoCache_Key(uint32_t owner, Recno_Ref value);

  // On a hit replays the cost and the reads and answers result and tag.
  bool Find(Recno_Ref& result, int32_t& tag) const;
  // Closes the key's read scope into the entry; overwrites an entry held.
  void Store(const Recno_Ref& result, uint32_t cost, int32_t tag);
  // Moves the read mark to the current one.
  void Restamp();
  uint32_t Mark() const { return mark_; }

 private:
  uint32_t owner_;    // owner number
  Recno_Ref value_;   // the value the result belongs to
  uint32_t mark_;     // read mark of the key's scope
};

// Releases every entry and drops the table.
void RecnoCache_Clear();
// How often the memo has been cleared: a mirror of its entries is good while
// this stays the same. Read at every step of a walk and every record a merge
// touches, so inline; only RecnoCache_Clear raises it.
extern uint32_t RecnoCache_ClearCount;
inline uint32_t RecnoCache_Clears() { return RecnoCache_ClearCount; }
