// persist/store.h - many stores in one trie: store numbers, the key encoding, cursors and the commit registry.
//
// Every store object draws a store number and begins each of its keys with
// it, so a store is one contiguous range of the trie of its heap (the data
// file, or the private heap that every commit empties). Access goes through a
// Store_Cursor: build the key with the key writer, seek, read or write the
// entry's data through the data reader or writer, release. The four readers
// and writers are process-wide singletons: one key is built and one entry is
// written at a time. A generation number, raised by every released write,
// tells a cursor kept across other work that it must be revalidated.
//
// Key encoding (what the key writer appends; the key reader reads it back):
//
//   field     bytes
//   store     natural: four bytes, most significant first (always first)
//   boolean   one byte, 0 or 1
//   natural   four bytes, most significant first
//   long      eight bytes, most significant first, the sign bit inverted
//   text      the bytes with each NUL written as 00 01, then 00 00
//   raw       the bytes as they are
//
// so that comparing keys bytewise orders them field by field: naturals and
// longs numerically, texts bytewise with a text before its extensions; and no
// key of a store is a proper prefix of another one (the trie relies on it).
// Worked examples:
//   natural 1               00 00 00 01
//   long -1                 7F FF FF FF FF FF FF FF
//   long 0                  80 00 00 00 00 00 00 00
//   text "a" NUL "b"        61 00 01 62 00 00
//   text ""                 00 00
//   store 3, natural 258    00 00 00 03 00 00 01 02
//
// The data of an entry is not encoded here: it is whatever the store's data
// type writes through the data writer (little-endian stream numbers).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "error/errors.h"
#include "persist/keybytes.h"
#include "persist/memdata.h"
#include "util/rw.h"
#include "type/numbers.h"

class FastMemory_New;

// A key under construction: a block of the transient pool, these three
// fields followed by the key bytes.
struct Store_KeyBuffer {
  uint64_t capacity;  // bytes of key room behind the header
  uint64_t length;    // key bytes written
  uint64_t position;  // where the next byte goes (equal to length: keys only grow)
  uint8_t* Bytes() { return reinterpret_cast<uint8_t*>(this + 1); }
};

// The position of one user in one store. Owned by its user, usually on the
// stack for one operation; every field is zero before first use and again
// after Store_ReleaseCursor.
class Store_Cursor {
 public:
  Store_Cursor() = default;
  Store_Cursor(const Store_Cursor&) = delete;
  Store_Cursor& operator=(const Store_Cursor&) = delete;

  Store_KeyBuffer* key = nullptr;  // none until Store_BeginKey
  MemData_Cursor trie;             // the position in the trie
  bool modified = false;           // the store code wrote or deleted through this cursor
  uint32_t generation = 0;         // the generation number when it was positioned
  uint8_t flags = 0;               // the store's flag byte, not interpreted here
  bool shared = false;             // true: the data file; false: the private heap
  uint32_t dataFile = 0;           // the data file's index (there is one, 0)
  // After a scan's step: the cursor's key is the entry's, these bytes in the
  // trie cursor's own buffer, and `key` holds older bytes; they are copied
  // into `key` before anything that moves the trie cursor or reads `key`.
  // A step past the last entry leaves the cursor without a key.
  const uint8_t* foundKey = nullptr;
  uint32_t foundLength = 0;
};

// The key writer: appends key fields in the encoding above.
class Store_KeyWriter : public Writable {
 public:
  ~Store_KeyWriter() override;
  void WriteByte(uint8_t value) override;
  void WriteNatural(uint32_t value) override;
  void WriteLong(uint64_t value) override;
  void WriteBlock(const void* bytes, uint32_t n) override;
  void Write(const void* source, uint32_t n) override;
  Store_Cursor* Building() const { return cursor_; }

 private:
  friend Store_KeyWriter& Store_BeginKey(Store_Cursor& cursor);
  friend void Store_EndKey(Store_Cursor& cursor);
  Store_Cursor* cursor_ = nullptr;  // whose key is being built; none between keys
};

// The key reader: the whole key of the entry found, the store number first.
// It reads the key where the trie cursor keeps it, so it is read before
// that cursor moves again; releasing the cursor empties the reader. The
// reads a scan makes for every entry are defined here, so that a typed
// store's own calls to them are inlined; a key that does not read stops the
// process.
class Store_KeyReader final : public Readable {
 public:
  uint8_t ReadByte() override;
  uint32_t ReadNatural() override {
    if (length_ - position_ < 4) Fault(288);
    const uint8_t* bytes = key_ + position_;
    position_ += 4;
    return NaturalAt(bytes);
  }
  // A key's natural at `bytes`: most significant byte first, so that keys sort by it.
  static uint32_t NaturalAt(const uint8_t* bytes) {
    return uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 | bytes[3];
  }
  uint64_t ReadLong() override;
  void ReadString(String& out) override;
  // A text field without a String: the bytes of its runs, escaped NULs
  // restored. The common text, without NULs and ending within 32 bytes
  // that may be loaded, is read inline.
  void ReadText(std::string& out) override {
#if defined(__SSE2__)
    const uint32_t start = position_;
    const uint32_t left = length_ - start;  // the text and any fields behind it
    // 32 bytes may be loaded from the text's start on, and the key ends within them.
    if (start + 32 <= room_ && left <= 32) {
      const uint8_t* text = key_ + start;
      const uint64_t nuls = KeyBytes_NulMask32(text);  // past the key's end too
      // The first NUL (32 for none, with bit 33 clear); the text ends at it
      // when the next byte is NUL too, both within the key.
      const uint32_t n = static_cast<uint32_t>(__builtin_ctzll(nuls | uint64_t{1} << 32));
      if ((nuls >> n) & 2 && n + 2 <= left) {
        position_ = start + n + 2;
        KeyBytes_SetLength(out, n);
        KeyBytes_Copy(out.data(), text, n);
        return;
      }
    }
#endif
    ReadTextSlowly(out);
  }
  void Read(void* destination, uint32_t n) override;
  bool IsOk() override { return true; }
  bool IsAtEnd() override { return position_ == length_; }
  uint32_t Remaining() override { return length_ - position_; }

  // Takes the key of the entry the trie cursor stands on.
  void SetKey(MemData_Cursor& trie) { SetKey(trie.Key(), trie, 0); }
  // The same with the key taken already, read from `position` on.
  void SetKey(MemData_Bytes key, const MemData_Cursor& trie, uint32_t position) {
    key_ = key.bytes;
    length_ = key.length;
    room_ = key.room;
    position_ = position;
    owner_ = &trie;
  }
  // Empties the reader when it reads the key of this cursor.
  void Forget(const MemData_Cursor& trie);
  // A key that does not read: keys of the data file are outside input, and
  // stop the run in order (FastMemory_StopOnDamage); others are internal.
  [[noreturn]] void Fault(int line) const;
  void FreeSegments();
  // The whole key taken, the store number included.
  MemData_Bytes Bytes() const { return {key_, length_}; }

 private:
  uint8_t NextByte();
  [[gnu::noinline]] void ReadTextSlowly(std::string& out);  // a text with NULs, a long one, or one read wrong
  void ReadTextInRuns(std::string& out);  // run by run, anywhere in the key
  uint32_t Loadable() const { return room_ > length_ ? room_ : length_; }  // bytes that may be loaded
  const uint8_t* key_ = nullptr;  // the entry's key in its cursor's buffer
  uint32_t length_ = 0;
  uint32_t room_ = 0;             // bytes that may be loaded from key_ on, if more than length_ (see MemData_Bytes)
  uint32_t position_ = 0;         // the next byte to read
  const MemData_Cursor* owner_ = nullptr;
};

// The data reader: an entry's data or a raw block. A read that would pass
// the end copies nothing and clears the ok flag.
class Store_DataReader : public Readable {
 public:
  // The stream numbers straight from the entry, as Readable's own would
  // read them through Read: 0 and the ok flag cleared past the end.
  uint8_t ReadByte() override { return static_cast<uint8_t>(ReadLittleEndian(1)); }
  uint32_t ReadNatural() override { return static_cast<uint32_t>(ReadLittleEndian(4)); }
  uint64_t ReadLong() override { return ReadLittleEndian(8); }
  void Read(void* destination, uint32_t n) override;
  bool IsOk() override { return ok_; }
  void SetOk() override { ok_ = true; }
  void SetFailed() override { ok_ = false; }
  bool IsAtEnd() override { return position_ == length_; }
  uint32_t Remaining() override { return length_ - position_; }

  void Open(const uint8_t* address, uint32_t length);

 private:
  uint64_t ReadLittleEndian(uint32_t n) {
    if (n > length_ - position_) {
      ok_ = false;
      return 0;
    }
    uint64_t value = 0;
    for (uint32_t i = n; i-- > 0;) value = value << 8 | address_[position_ + i];
    position_ += n;
    return value;
  }
  const uint8_t* address_ = nullptr;
  uint32_t length_ = 0;
  uint32_t position_ = 0;
  bool ok_ = true;
};

// The data writer: fills exactly the bytes given to it.
class Store_DataWriter : public Writable {
 public:
  ~Store_DataWriter() override;
  void Write(const void* source, uint32_t n) override;
  void ReserveByte(uint8_t value) override;
  void PatchByte(uint8_t value) override;

  void Open(uint8_t* address, uint32_t n);
  uint32_t BytesRemaining() const { return remaining_; }

 private:
  uint8_t* address_ = nullptr;   // the next byte to write
  uint32_t remaining_ = 0;
  uint8_t* reserved_ = nullptr;  // the byte ReserveByte kept for PatchByte
};

// --- cursors, in calling order --------------------------------------------

// Starts the cursor's key (one key at a time); write the store number first.
Store_KeyWriter& Store_BeginKey(Store_Cursor& cursor);
void Store_EndKey(Store_Cursor& cursor);
// Seeks the cursor's key exactly.
void Store_Seek(Store_Cursor& cursor, uint8_t flags, bool shared, uint32_t dataFile, bool path);
// Seeks the key, or the next (previous) entry after it; the key reader holds the entry's key.
Store_KeyReader& Store_SeekOrStep(Store_Cursor& cursor, bool shared, uint32_t dataFile, bool backward);
// Opens the entry of a reference that MemData_Cursor::ChildRef gave earlier.
Store_KeyReader& Store_SeekReference(Store_Cursor& cursor, bool shared, uint32_t dataFile, uint32_t reference);
// Moves n entries on; the cursor must not be stale.
Store_KeyReader& Store_Step(Store_Cursor& cursor, bool backward, uint32_t n);
// Seeks the cursor's key again when the trie changed since it was positioned.
void Store_Revalidate(Store_Cursor& cursor);
// A scan's step: revalidates the cursor, moves one entry forward and makes
// that entry's key the cursor's key (copied only when it is next needed, see
// Store_Cursor::foundKey). False off the end or on an entry of another
// store than `storeNumber`; else the key reader (Store_Shared::keyReader,
// named so that its calls are bound at compile time) holds the key, past its
// store number.
inline bool Store_StepForward(Store_Cursor& cursor, uint32_t storeNumber);
Store_DataReader& Store_BeginRead(Store_Cursor& cursor);
// Makes the entry n bytes long (creating it when missing); write all n bytes.
Store_DataWriter& Store_BeginWrite(Store_Cursor& cursor, uint32_t n);
void Store_EndWrite(Store_Cursor& cursor);
// Ends the cursor; a modified one makes every other positioned cursor stale.
void Store_ReleaseCursor(Store_Cursor& cursor);
// Ends a change through a cursor that stays positioned: the others become stale, this one does not.
void Store_EndChange(Store_Cursor& cursor);
void Store_FreeKey(Store_Cursor& cursor);
// Makes the key that the key reader holds the cursor's key, byte for byte
// (its buffer kept when it has room), so that the cursor can be revalidated.
void Store_KeepFoundKey(Store_Cursor& cursor);
void Store_FreeKeyPath();
uint32_t Store_Generation();

// A key of the data file (`shared`) or of the private heap that does not read.
[[noreturn]] void Store_KeyFault(bool shared, int line);

// The process-wide state that a scan's step reads on every entry: the step
// is inlined into the typed stores, so it is declared here. Only store.cpp
// changes it.
struct Store_Shared {
  static uint32_t generation;        // raised by every new block and every released write
  static Store_KeyReader keyReader;  // the one key reader
};

inline bool Store_StepForward(Store_Cursor& cursor, uint32_t storeNumber) {
  if (cursor.generation != Store_Shared::generation) [[unlikely]] Store_Revalidate(cursor);
  cursor.trie.Advance(false);
  if (!cursor.trie.IsOnEntry()) [[unlikely]] {
    // The last entry's key went with the step: none is left to seek again.
    Store_FreeKey(cursor);
    return false;
  }
  const MemData_Bytes found = cursor.trie.Key();
  // One test for both stops: an empty key, and one too short for its store number.
  if (found.length < 4) [[unlikely]] Store_KeyFault(cursor.shared, found.length == 0 ? 238 : 288);
  Store_Shared::keyReader.SetKey(found, cursor.trie, 4);  // past the store number
  cursor.foundKey = found.bytes;
  cursor.foundLength = found.length;
  return Store_KeyReader::NaturalAt(found.bytes) == storeNumber;
}

// --- raw blocks, named by reference (offset / 8) ---------------------------

uint32_t Store_NewBlock(uint32_t dataFile, uint32_t size, bool shared);
void Store_FreeBlock(uint32_t dataFile, uint32_t reference, uint32_t size, bool shared);
// A reader over the block and whatever follows it in the heap (the caller knows the layout).
Store_DataReader& Store_ReadBlock(uint32_t dataFile, uint32_t reference, bool shared);
Store_DataWriter& Store_WriteBlock(uint32_t dataFile, uint32_t reference, uint32_t n, bool shared);

// --- commit and flush -------------------------------------------------------

// A store that takes part in every commit and flush while it exists.
class Store_Flushable {
 public:
  Store_Flushable();
  virtual ~Store_Flushable();
  Store_Flushable(const Store_Flushable&) = delete;
  Store_Flushable& operator=(const Store_Flushable&) = delete;

  virtual void Commit() = 0;
  virtual void Flush() = 0;
};

// Commits every store (in address order) and empties the private heap.
void Store_CommitAll();
void Store_EndCommit();
bool Store_IsCommitOpen();
// Flushes every store, then writes the data file's dirty pages back.
void Store_FlushAll();
uint32_t Store_NewNumber();

// --- the data file ------------------------------------------------------

void Store_SetUpDataFile();
// The same start-up on the data file at `path` with the chunk size already
// set: what the fuzz target of the data file runs.
void Store_AttachDataFile(const std::string& path);
void Store_DetachDataFile();
bool Store_IsNew();         // the data file was created by this run
bool Store_WasUnclean();    // the last run did not detach it
bool Store_IsNearlyFull();
void Store_Report();
void Store_UnlockDataFile();
// False when the last write-back of the data file (or the one of its
// detach) was refused by the system: the file lacks what changed since the
// write-back before, and the crash journal must keep it.
bool Store_IsDataFileDurable();
// The crash journal whose lines the data file holds, up to `bytes`: the run
// sets it before each write-back, so that a journal left beside a file that
// already holds it is not replayed twice after a stop between the
// write-back and the journal's removal.
void Store_MarkJournal(uint64_t identity, uint64_t bytes);
uint64_t Store_JournalIdentity();
bool Store_IsAttached();
uint64_t Store_JournalBytes();
FastMemory_New& Store_Heap(bool shared);

// --- the run's hooks ----------------------------------------------------

void Persist_Start();
// Saves the protocol's state, then commits every store.
void Persist_Commit();
void Persist_Stop();
// The connection layer installs its Protocol_SaveState here; none until then.
using Persist_Hook = void (*)();
void Persist_SetProtocolSaveState(Persist_Hook saveState);
// The system value "Persistent::Size".
Number Persist_GetSize();
