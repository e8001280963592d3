// events/depend.h - the dependency graph: primary ids, the read stack, secondary items, invalidation and recalculation.
//
// Every changeable datum carries a primary id; every calculation reports the
// ids it reads on the read stack; a cached derived datum (a secondary item,
// owned by a Depend) is recorded against the ids its computation read. A
// reported change queues every item recorded against the id at a level, and
// the main loop recalculates the queued items through their owners, lowest
// level first, in passes of at most 50 ms and steps of at most 500 ms. Items,
// the read stack and the index live until the next collection; owners live on.
// Main thread only; nothing here is locked.
//
// Words of the read stack and of the read-set pool (unsigned 32-bit):
//
//   word                    meaning
//   > 100000000             a read of primary id (word - 100000000)
//   1 .. 100000000          one word of a pair: two primary words (a summary
//                           of two reads), or a range pair (first, last) that
//                           names the pool stretch [first - 1, last)
//
// Primary ids stay below 4194967296 so that every id has a primary word.
// Persistent ids count up from the last one saved ("DEPEND-L"); temporary
// ids count down from 4194967295 and restart at every collection.
//
// A read scope starts with a mark (stack size + 1) and ends with
// Depend_CollectReads, which leaves a summary of one or two words in place of
// the scope's reads. Worked examples, starting from an empty pool:
//   Depend_Read(5)                      pushes 100000005
//   read 5, 5              -> summary   100000005 (repeats in a row drop)
//   read 5, 7              -> summary   100000005 100000007 (pool unchanged)
//   read 5, 7, 9           -> summary   1 3, pool [100000005 100000007 100000009]
//   that scope nested, then 4          -> summary 4 6, pool + [1 3 100000004]
//
// "DEPEND-L" record data: offset 0, 4 bytes, the last persistent id handed
// out, little-endian (01 00 00 00 after the first id of a fresh data file).
//
// "DEPEND-O" raw block (its entry (id - 1) mod 64 of block (id - 1) / 64
// heads a chain of them); the items are the running sums of the deltas:
//
//   offset  size    meaning
//   0       4       next block reference, little-endian; 0 ends the chain
//   4       1..5    compact count n
//   ...     n x     compact deltas, items ascending
//   items 3, 5, 130 in one block:  00 00 00 00  03  03 02 7D
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "persist/store_t.h"
#include "util/registry.h"

class Readable;
class Writable;

// What an item caches: the owner's key number and the owner's entry.
struct Depend_Key {
  uint32_t number = 0;     // owner-defined
  void* object = nullptr;  // the owner's entry; null marks a dead item
  bool operator==(const Depend_Key&) const = default;
};

// One secondary item. Written by the owner (RegisterItem, SetItem,
// ScheduleItem) and by the recalculation loop; read by the loop.
struct Depend_Item {
  uint32_t owner = 0;  // number of the owning Depend; 0 marks a dead item
  int32_t value = 0;   // owner-defined; the queued level for scheduled items
  Depend_Key key;
};

constexpr uint32_t kDepend_PageItems = 16;

// Item n lives in page (n - 1) / 16, slot (n - 1) mod 16.
struct Depend_ItemPage {
  Depend_Item items[kDepend_PageItems];
  bool dirty;  // written since it was created or copied from "DEPEND-T"
};

// The owner of secondary items; it recomputes one of them on request.
class Depend : public Convertable<Depend> {
 public:
  explicit Depend(const char* name);  // numbered from a process-wide counter; the name is not kept
  ~Depend() override;

  // Recomputes the item with this key: reports the ids it changes, may
  // replace the key and the mark, sets the new value. True asks for a new item number.
  virtual bool RecalculateItem(Depend_Key& key, uint32_t& mark, int32_t& value, uint32_t item) = 0;
  // A trace line about the owner; the base writes nothing.
  virtual void Describe(const char* text);

  // Records the item (0 = new) for the reads since the mark; false when nothing was read.
  bool RegisterItem(const Depend_Key& key, uint32_t mark, int32_t value, uint32_t item);
  // Records the reads since the mark under the item when they are the ones
  // it was last registered with (reviving it when spent), else under a new
  // item, the old one dead. Answers the item that holds them; 0 when nothing
  // was read (the old one dead too). So an owner that re-reads the same
  // values adds no reader entries. `words`, kept by the owner with the item
  // (0 at first), which it registers through RenewItem alone: a print of the
  // scope's words, with which a renewal of the same words skips the
  // comparison of the ids (unless more than one of them changed since).
  uint32_t RenewItem(const Depend_Key& key, uint32_t mark, int32_t value, uint32_t item, uint64_t* words = nullptr);
  // Writes the item record (0 = new) without touching reads.
  void SetItem(uint32_t item, int32_t value, const Depend_Key& key);
  // A new item with value = level, queued at the level.
  void ScheduleItem(const Depend_Key& key, uint32_t level);
  // ORs the mask in when none of its bits is set yet; whether it did.
  bool SetFlags(uint32_t mask);
  uint32_t Flags() const { return flags_; }

 private:
  uint32_t flags_ = 0;
};

// Marks the classes whose changes are reported as primary changes.
class Depend_PrimaryChanger {};

// --- primary ids and reads ----------------------------------------------

// A word above it on the read stack is a read of (word - offset).
constexpr uint32_t kDepend_PrimaryOffset = 100000000;

// The free room of the read stack, which the inline part of Depend_Read
// appends to: walks register one read per item, so the common read is a
// check and a store. Both are null while there is no stack; only the read
// stack (events/depend.cpp) sets them. Hidden: position-independent code
// then reaches them directly rather than through the global offset table.
struct Depend_ReadRoom {
  [[gnu::visibility("hidden")]] static uint32_t* next;   // where the next word goes
  [[gnu::visibility("hidden")]] static uint32_t* end;    // the end of the stack's storage
};

uint32_t Depend_NewPrimary(bool temporary);
// Depend_Read where the inline part does not go: growth, the first read, refusals.
void Depend_ReadOutOfLine(uint32_t id);
// Depend_Read's inline part alone: false (nothing done) for an id it
// cannot take there (0 among them), which then goes to Depend_ReadOutOfLine.
inline bool Depend_TryRead(uint32_t id) {
  // One compare refuses both 0 (which wraps) and the ids without a primary word.
  uint32_t* next = Depend_ReadRoom::next;
  if (id - 1 >= UINT32_MAX - kDepend_PrimaryOffset || next == Depend_ReadRoom::end) [[unlikely]]
    return false;
  *next = id + kDepend_PrimaryOffset;
  Depend_ReadRoom::next = next + 1;
  return true;
}
// The running calculation read the id (1 .. 4194967295).
inline void Depend_Read(uint32_t id) {
  if (!Depend_TryRead(id)) Depend_ReadOutOfLine(id);
}
uint32_t Depend_ReadMark();                         // read-stack size + 1: the start of a read scope
uint32_t Depend_LastRead();                         // the id on top of the read stack
size_t Depend_ReaderEntries(uint32_t id);           // entries in the id's list of readers (repeats included)
// Closes the scope: its reads become a one- or two-word summary (first word
// low; 0 = nothing read), left on the stack for the enclosing scope.
uint64_t Depend_CollectReads(uint32_t mark);
void Depend_ReadSet(uint32_t first, uint32_t second);  // pushes a summary back
// Forgets the reads since the mark, which nobody is to be recorded against: an
// abandoned computation's, a walk's outside every read scope.
void Depend_DropReads(uint32_t mark);
// Moves the reads since the mark off the stack, word for word, to the end of
// `into`: reads of an inner computation that go to an item of their own.
void Depend_TakeReads(uint32_t mark, std::vector<uint32_t>& into);
// Pushes words that Depend_TakeReads moved back onto the stack, in order.
void Depend_PutReads(std::span<const uint32_t> words);
void Depend_PrimaryChanged(uint32_t id);            // queued for the next propagation
void Depend_EnterMessage(const char* name);         // around a received message: nothing to do
void Depend_LeaveMessage();
bool Depend_IsTracing();                            // tracing is never switched on: false

// The item page, created (zeroed, or from "DEPEND-T") when missing.
Depend_ItemPage& Depend_ItemAt(uint32_t page);

// --- invalidation and recalculation ----------------------------------------

void Depend_Propagate(uint32_t level);              // the changed ids' readers, queued at the level
void Depend_QueueItems(uint32_t level, std::span<const uint32_t> ascending);
void Depend_RequeueItem(uint32_t item, uint32_t level);
bool Depend_Flush();                                // starts, propagates at 0; true when nothing is queued
bool Depend_Recalculate();                          // one step; false when nothing was queued
bool Depend_IsRecalculating();

// The value memo's clear, called by every propagation that found changes;
// the layer that owns the memo installs it (none: nothing is cleared).
using Depend_Hook = void (*)();
void Depend_SetRecnoCacheClear(Depend_Hook clear);

// --- stores and the run's hooks -------------------------------------------

struct Depend_LastPrimary {
  static constexpr std::string_view kStoreTypeName = "Depend_LastPrimary";
  uint32_t value = 0;
  Depend_LastPrimary() = default;
  explicit Depend_LastPrimary(uint32_t last) : value(last) {}
  explicit Depend_LastPrimary(Readable& reader);
  void WriteTo(Writable& writer) const;
  uint32_t SerializedSize() const { return 4; }
};

struct Depend_Primaries {
  uint32_t blocks[64] = {};  // entry (id - 1) mod 64: the first raw block of the id's chain, 0 = none
};

struct Depend_Secondaries {
  Depend_Item items[kDepend_PageItems];  // a copy of one item page
};

// The module's stores, constructed in this order, destroyed in reverse.
class Depend_Store {
 public:
  Depend_Store() = default;
  virtual ~Depend_Store() = default;
  Store_Secondary<Record_Natural, Depend_Primaries> primaries{"DEPEND-O"};      // key: (id - 1) / 64
  Store_Secondary<Record_Natural, Depend_Secondaries> secondaries{"DEPEND-T"};  // key: page number
  Store_Variable<Depend_LastPrimary> lastPrimary{"DEPEND-L"};
};

void Depend_Start();                                // after Persist_Start: new stores, everything else empty
Depend_Store* Depend_GetStore();                    // null outside Depend_Start .. Depend_Destroy
void Depend_LoadLastPrimary();
void Depend_SaveLastPrimary();                      // when an id was handed out since the last save
// Drops items, pages, index, read stack, pool and levels; the module is closed until state 0.
void Depend_Collect();
void Depend_SetClosedState(uint32_t state);
bool Depend_IsScratchOversized();                   // the read-set pool above 200,000,000 bytes
void Depend_Close();                                // saves the last id, frees the index
void Depend_Destroy();
