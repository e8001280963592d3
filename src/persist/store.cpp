// persist/store.cpp - store numbers, the key encoding, cursors, raw blocks and the commit registry.
#include "persist/store.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "error/errors.h"
#include "platform/setup.h"
#include "type/strings_.h"
#include "util/fastmem.h"
#include "persist/fastmem_new.h"

uint32_t Store_Shared::generation = 0;
Store_KeyReader Store_Shared::keyReader;

namespace {

constexpr uint32_t kKeyCategory = 82;       // transient pool: key buffers
constexpr uint32_t kRegistryCategory = 83;  // main pool: the flushable registry
constexpr uint64_t kFirstKeyCapacity = 1024;
// Keys are a few fields; a key past this is a runaway writer, not a key.
constexpr uint64_t kKeyCapacityLimit = uint64_t{1} << 30;
constexpr uint32_t kBlockReadLength = 1000000000;

using Registry = std::set<Store_Flushable*, std::less<Store_Flushable*>,
                          FastAllocator<Store_Flushable*, 100, kRegistryCategory>>;

struct State {
  uint32_t storeNumber = 0;  // the last number handed out
  bool commitOpen = false;
  bool isNew = false;
  bool wasUnclean = false;
  Persist_Hook saveState = nullptr;
  Registry* registry = nullptr;  // created on first use, never destroyed
};

State state;

Store_KeyWriter keyWriter;
Store_KeyReader& keyReader = Store_Shared::keyReader;
Store_DataReader dataReader;
Store_DataWriter dataWriter;

Registry& TheRegistry() {
  if (!state.registry) state.registry = new Registry;
  return *state.registry;
}

void CheckDataFile(uint32_t dataFile) { ZUV_ASSERT(dataFile == 0, "the system has one data file, index 0"); }

// The first NUL byte in bytes[from, end), or end; reads nothing outside
// bytes[0, room) (room >= end: what may be loaded from `bytes` on). A key of
// 8 to 32 bytes past `from` takes two loads; with 32 bytes of room from
// `from` on, two fixed loads whose bytes past the end are masked off, with
// no branch on the length (a scan's key lengths come in no order a
// predictor could learn).
[[gnu::always_inline]] inline uint32_t FindNul(const uint8_t* bytes, uint32_t from, uint32_t end, uint32_t room) {
#if defined(__SSE2__)
  uint32_t left = end - from;
  if (room - from >= 32 && left <= 32) {
    uint64_t nuls = KeyBytes_NulMask32(bytes + from);
    nuls &= (uint64_t{1} << left) - 1;
    return nuls ? from + static_cast<uint32_t>(__builtin_ctzll(nuls)) : end;
  }
  uint32_t mask;  // bit i: the byte at from + i is NUL
  if (end >= 16) {
    while (left > 32) {
      if (uint32_t found = KeyBytes_NulMask(bytes + from)) return from + static_cast<uint32_t>(__builtin_ctz(found));
      from += 16;
      left -= 16;
    }
    uint32_t last = KeyBytes_NulMask(bytes + end - 16);  // the bytes from end - 16 on
    mask = left <= 16 ? last >> (16 - left) : KeyBytes_NulMask(bytes + from) | last << (left - 16);
  } else if (end >= 8) {
    uint64_t low, high;  // the bytes from 0 and from end - 8 on
    std::memcpy(&low, bytes, 8);
    std::memcpy(&high, bytes + end - 8, 8);
    uint32_t both = KeyBytes_NulMask(_mm_set_epi64x(static_cast<int64_t>(high), static_cast<int64_t>(low)));
    mask = ((both & 0xFF) | (both >> 8) << (end - 8)) >> from;
  } else {
    while (from < end && bytes[from] != 0) ++from;
    return from;
  }
  return mask ? from + static_cast<uint32_t>(__builtin_ctz(mask)) : end;
#else
  (void)room;
  const void* nul = from < end ? std::memchr(bytes + from, 0, end - from) : nullptr;
  return nul ? static_cast<uint32_t>(static_cast<const uint8_t*>(nul) - bytes) : end;
#endif
}

// --- key buffers

uint32_t KeyBlockSize(uint64_t capacity) { return static_cast<uint32_t>(sizeof(Store_KeyBuffer) + capacity); }

Store_KeyBuffer* NewKeyBuffer(uint64_t capacity) {
  FastMemory_Classes& pool = FastMemory_Transient::Pool();
  pool.CountCategory(kKeyCategory, KeyBlockSize(capacity));
  auto* key = static_cast<Store_KeyBuffer*>(pool.Allocate(KeyBlockSize(capacity)));
  key->capacity = capacity;
  key->length = 0;
  key->position = 0;
  return key;
}

void FreeKeyBuffer(Store_KeyBuffer* key) {
  FastMemory_Classes& pool = FastMemory_Transient::Pool();
  pool.UncountCategory(kKeyCategory, KeyBlockSize(key->capacity));
  pool.Free(key, KeyBlockSize(key->capacity));
}

void AppendKey(Store_Cursor& cursor, const void* bytes, uint64_t n) {
  Store_KeyBuffer* key = cursor.key;
  if (key->position + n > key->capacity) {
    uint64_t capacity = key->capacity;
    while (capacity < key->position + n) capacity *= 2;
    ZUV_ASSERT(capacity <= kKeyCapacityLimit, "a store key stays far below 1 GiB");
    FastMemory_Classes& pool = FastMemory_Transient::Pool();
    pool.UncountCategory(kKeyCategory, KeyBlockSize(key->capacity));
    pool.CountCategory(kKeyCategory, KeyBlockSize(capacity));
    key = static_cast<Store_KeyBuffer*>(pool.Reallocate(key, KeyBlockSize(key->capacity), KeyBlockSize(capacity)));
    key->capacity = capacity;
    cursor.key = key;
  }
  std::memcpy(key->Bytes() + key->position, bytes, n);
  key->position += n;
  key->length = key->position;
}

void Stamp(Store_Cursor& cursor, uint8_t flags, bool shared, uint32_t dataFile) {
  CheckDataFile(dataFile);
  cursor.generation = Store_Shared::generation;
  cursor.flags = flags;
  cursor.shared = shared;
  cursor.dataFile = dataFile;
}

void SettleKey(Store_Cursor& cursor);

void SeekKey(Store_Cursor& cursor, bool path) {
  SettleKey(cursor);
  ZUV_ASSERT(cursor.key, "a cursor is positioned by its key");
  ZUV_ASSERT(keyWriter.Building() != &cursor, "the key is finished before it is sought");
  cursor.trie.Seek(Store_Heap(cursor.shared), cursor.key->Bytes(), static_cast<uint32_t>(cursor.key->length), path);
}

void ResetTrie(Store_Cursor& cursor) {
  keyReader.Forget(cursor.trie);  // it reads the key in this cursor's buffer
  cursor.trie.Release();
}

Store_KeyReader& ReadEntryKey(Store_Cursor& cursor) {
  keyReader.SetKey(cursor.trie);
  if (keyReader.IsAtEnd()) Store_KeyFault(cursor.shared, 238);
  return keyReader;
}

[[gnu::noinline]] Store_KeyBuffer* NewFoundKeyBuffer(Store_Cursor& cursor, uint32_t length) {
  Store_FreeKey(cursor);
  uint64_t capacity = kFirstKeyCapacity;
  while (capacity < length) capacity *= 2;
  return cursor.key = NewKeyBuffer(capacity);
}

// The bytes of an entry's key become the cursor's key.
void KeepKey(Store_Cursor& cursor, MemData_Bytes found) {
  ZUV_ASSERT(keyWriter.Building() != &cursor, "the found key replaces a finished key");
  cursor.foundKey = nullptr;
  cursor.foundLength = 0;
  Store_KeyBuffer* key = cursor.key;
  if (!key || key->capacity < found.length) key = NewFoundKeyBuffer(cursor, found.length);
  key->length = found.length;
  key->position = found.length;
  KeyBytes_Copy(key->Bytes(), found.bytes, found.length);
}

// A scan's step left the entry's key in the trie cursor's buffer: it is
// copied now, while the trie cursor still stands on that entry, before that
// cursor moves, is written through or is released.
void SettleKey(Store_Cursor& cursor) {
  if (cursor.foundKey) KeepKey(cursor, {cursor.foundKey, cursor.foundLength});
}

// The block of a reference, which must lie with `n` bytes inside the heap:
// references come back from the data file and are checked before use.
uint8_t* BlockAddress(FastMemory_New& heap, uint32_t reference, uint64_t n) {
  uint64_t offset = uint64_t{reference} * 8;
  if (reference == 0 || offset < kFastMemory_HeaderSize || offset > heap.Total() || n > heap.Total() - offset)
    Error_Raise(7, "persist/store", 115);
  return reinterpret_cast<uint8_t*>(heap.Address()) + offset;
}

}  // namespace

// ---------------------------------------------------------------------------
// Key writer

Store_KeyWriter::~Store_KeyWriter() {
  if (cursor_) Error_Raise(7, "persist/store", 160);
}

void Store_KeyWriter::Write(const void* source, uint32_t n) {
  ZUV_ASSERT(cursor_, "key fields are written between Store_BeginKey and Store_EndKey");
  AppendKey(*cursor_, source, n);
}

void Store_KeyWriter::WriteByte(uint8_t value) {
  uint8_t byte = value ? 1 : 0;
  Write(&byte, 1);
}

void Store_KeyWriter::WriteNatural(uint32_t value) {
  uint8_t bytes[4] = {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
                      static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
  Write(bytes, 4);
}

void Store_KeyWriter::WriteLong(uint64_t value) {
  value ^= uint64_t{1} << 63;
  uint8_t bytes[8];
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(value >> (56 - 8 * i));
  Write(bytes, 8);
}

void Store_KeyWriter::WriteBlock(const void* bytes, uint32_t n) {
  static const uint8_t kEscapedNul[2] = {0, 1};
  static const uint8_t kTerminator[2] = {0, 0};
  const auto* text = static_cast<const uint8_t*>(bytes);
  const uint8_t* end = text + n;
  while (text < end) {
    const auto* nul = static_cast<const uint8_t*>(std::memchr(text, 0, end - text));
    const uint8_t* run = nul ? nul : end;
    if (run > text) Write(text, static_cast<uint32_t>(run - text));
    if (!nul) break;
    Write(kEscapedNul, 2);
    text = nul + 1;
  }
  Write(kTerminator, 2);
}

// ---------------------------------------------------------------------------
// Key reader

void Store_KeyReader::Fault(int line) const {
  const FastMemory_New* heap = owner_ ? owner_->Heap() : nullptr;
  if (!heap) Error_Raise(7, "persist/store", line);
  FastMemory_StopOnDamage(*heap, "a key of its trie does not read", "persist/store", line);
}

void Store_KeyFault(bool shared, int line) {
  FastMemory_StopOnDamage(Store_Heap(shared), "a key of its trie does not read", "persist/store", line);
}

void Store_KeyReader::Forget(const MemData_Cursor& trie) {
  if (owner_ == &trie) FreeSegments();
}

void Store_KeyReader::FreeSegments() {
  key_ = nullptr;
  length_ = 0;
  position_ = 0;
  owner_ = nullptr;
}

uint8_t Store_KeyReader::NextByte() {
  if (position_ >= length_) Fault(288);
  return key_[position_++];
}

void Store_KeyReader::Read(void* destination, uint32_t n) {
  if (n > length_ - position_) Fault(288);
  if (n) std::memcpy(destination, key_ + position_, n);
  position_ += n;
}

uint8_t Store_KeyReader::ReadByte() {
  uint8_t value = NextByte();
  if (value > 1) Fault(249);
  return value;
}

uint64_t Store_KeyReader::ReadLong() {
  uint8_t bytes[8];
  Read(bytes, 8);
  uint64_t value = 0;
  for (uint8_t byte : bytes) value = value << 8 | byte;
  return value ^ uint64_t{1} << 63;
}

namespace {

// Walks the text field at `position` of a key: each run up to a NUL goes to
// `run` (offset, length), each escaped NUL to `nul`; stops behind the
// terminator. The checks and errors of a text field are the same for
// Strings and bytes: at most MAXSTRINGLENGTH bytes, a terminator, and
// nothing but 00 01 and 00 00 after a NUL.
template <typename Run, typename Nul>
uint32_t ReadTextField(const uint8_t* bytes, uint32_t end, uint32_t room, uint32_t position, Run run, Nul nul) {
  uint32_t length = 0;
  for (;;) {
    uint32_t at = position;
    uint32_t found = FindNul(bytes, at, end, room);
    uint32_t n = found - at;
    if (n > MAXSTRINGLENGTH - length) Store_Shared::keyReader.Fault(278);
    run(at, n, length);
    length += n;
    position = found;
    if (found == end || position + 1 >= end) Store_Shared::keyReader.Fault(288);
    uint8_t next = bytes[position + 1];
    position += 2;
    if (next == 0) return position;
    if (next != 1) Store_Shared::keyReader.Fault(275);
    if (length == MAXSTRINGLENGTH) Store_Shared::keyReader.Fault(278);
    nul(length);
    ++length;
  }
}

}  // namespace

// A text field: runs without NUL bytes are taken whole; only a text that
// holds escaped NULs is put together in a buffer.
void Store_KeyReader::ReadString(String& out) {
  static char text[MAXSTRINGLENGTH];
  uint32_t start = position_;
  uint32_t length = 0;
  bool copied = false;
  position_ = ReadTextField(
      key_, length_, Loadable(), position_,
      [&](uint32_t at, uint32_t n, uint32_t before) {
        if (copied) std::memcpy(text + before, key_ + at, n);
        length = before + n;
      },
      [&](uint32_t before) {
        if (!copied) {
          std::memcpy(text, key_ + start, before);
          copied = true;
        }
        text[before] = '\0';
        length = before + 1;
      });
  out = String::FromBytes(copied ? text : reinterpret_cast<const char*>(key_ + start), length);
}

// What the inline read leaves: first a text with one escaped NUL that ends
// within 32 bytes that may be loaded (one random key in 16 holds a NUL
// byte), taken as two runs; any other goes through the runs one by one.
void Store_KeyReader::ReadTextSlowly(std::string& out) {
#if defined(__SSE2__)
  const uint32_t start = position_;
  const uint32_t left = length_ - start;
  if (start + 32 <= room_ && left <= 32) {  // as in ReadText
    const uint8_t* text = key_ + start;
    const uint64_t nuls = KeyBytes_NulMask32(text) & ((uint64_t{1} << left) - 1);  // the key's bytes only
    const uint32_t first = static_cast<uint32_t>(__builtin_ctzll(nuls | uint64_t{1} << 32));
    // An escaped NUL is 00 01: the byte behind the first NUL lies in the key and is 01.
    if (first + 1 < left && text[first + 1] == 1) {
      const uint64_t behind = nuls >> (first + 2);  // the NULs of the second run on
      const uint32_t second = static_cast<uint32_t>(__builtin_ctzll(behind | uint64_t{1} << 32));
      if ((behind >> second) & 2) {  // the second run ends at the terminator
        const uint32_t n = first + 1 + second;
        position_ = start + first + 2 + second + 2;
        KeyBytes_SetLength(out, n);
        KeyBytes_Copy(out.data(), text, first);
        // The 01 of the escape and the second run; the 01 becomes the NUL.
        KeyBytes_Copy(out.data() + first, text + first + 1, second + 1);
        out[first] = '\0';
        return;
      }
    }
  }
#endif
  ReadTextInRuns(out);
}

void Store_KeyReader::ReadTextInRuns(std::string& out) {
  // The text is no longer than the rest of the key, nor than a text may be:
  // room for that at once, the runs copied into it, then cut to length.
  out.resize(std::min(length_ - position_, MAXSTRINGLENGTH));
  uint32_t length = 0;
  position_ = ReadTextField(
      key_, length_, Loadable(), position_,
      [&](uint32_t at, uint32_t n, uint32_t before) {
        KeyBytes_Copy(out.data() + before, key_ + at, n);
        length = before + n;
      },
      [&](uint32_t before) {
        out[before] = '\0';
        length = before + 1;
      });
  out.resize(length);
}

// ---------------------------------------------------------------------------
// Data reader and writer

void Store_DataReader::Open(const uint8_t* address, uint32_t length) {
  address_ = address;
  length_ = length;
  position_ = 0;
  ok_ = true;
}

void Store_DataReader::Read(void* destination, uint32_t n) {
  // The data came from the data file: never past the entry.
  if (n > length_ - position_) {
    ok_ = false;
    return;
  }
  if (n) std::memcpy(destination, address_ + position_, n);
  position_ += n;
}

Store_DataWriter::~Store_DataWriter() {
  if (remaining_) Error_Raise(7, "persist/store", 351);
}

void Store_DataWriter::Open(uint8_t* address, uint32_t n) {
  address_ = address;
  remaining_ = n;
  reserved_ = nullptr;
}

void Store_DataWriter::Write(const void* source, uint32_t n) {
  if (n > remaining_) Error_Raise(7, "persist/store", 364);
  if (n) std::memcpy(address_, source, n);
  address_ += n;
  remaining_ -= n;
}

void Store_DataWriter::ReserveByte(uint8_t value) {
  uint8_t* at = address_;
  Write(&value, 1);
  reserved_ = at;
}

void Store_DataWriter::PatchByte(uint8_t value) {
  if (!reserved_) Error_Raise(7, "persist/store", 376);
  *reserved_ = value;
}

// ---------------------------------------------------------------------------
// Cursors

Store_KeyWriter& Store_BeginKey(Store_Cursor& cursor) {
  if (keyWriter.cursor_) Error_Raise(7, "persist/store", 165);
  if (cursor.key || cursor.foundKey) Error_Raise(7, "persist/store", 167);
  cursor.key = NewKeyBuffer(kFirstKeyCapacity);
  keyWriter.cursor_ = &cursor;
  return keyWriter;
}

void Store_EndKey(Store_Cursor& cursor) {
  ZUV_ASSERT(keyWriter.cursor_ == &cursor, "Store_EndKey ends the key Store_BeginKey began");
  keyWriter.cursor_ = nullptr;
}

void Store_Seek(Store_Cursor& cursor, uint8_t flags, bool shared, uint32_t dataFile, bool path) {
  Stamp(cursor, flags, shared, dataFile);
  SeekKey(cursor, path);
}

Store_KeyReader& Store_SeekOrStep(Store_Cursor& cursor, bool shared, uint32_t dataFile, bool backward) {
  Stamp(cursor, 1, shared, dataFile);
  SeekKey(cursor, true);
  if (!cursor.trie.IsOnEntry()) cursor.trie.Advance(backward);
  if (cursor.trie.IsOnEntry()) ReadEntryKey(cursor);
  return keyReader;
}

Store_KeyReader& Store_SeekReference(Store_Cursor& cursor, bool shared, uint32_t dataFile, uint32_t reference) {
  SettleKey(cursor);
  Stamp(cursor, 1, shared, dataFile);
  cursor.trie.SeekReference(Store_Heap(shared), reference);
  return ReadEntryKey(cursor);
}

Store_KeyReader& Store_Step(Store_Cursor& cursor, bool backward, uint32_t n) {
  if (cursor.generation != Store_Shared::generation) Error_Raise(7, "persist/store", 1667);
  SettleKey(cursor);
  for (uint32_t i = 0; i < n; ++i) {
    cursor.trie.Advance(backward);
    if (!cursor.trie.IsOnEntry()) return keyReader;
  }
  return ReadEntryKey(cursor);
}

void Store_Revalidate(Store_Cursor& cursor) {
  if (cursor.generation == Store_Shared::generation) return;
  if (!cursor.key && !cursor.foundKey) Error_Raise(7, "persist/store", 1750);  // stepped past the end
  SettleKey(cursor);
  bool wasOnEntry = cursor.trie.IsOnEntry();
  bool path = cursor.trie.HasPath();
  ResetTrie(cursor);
  cursor.generation = Store_Shared::generation;
  SeekKey(cursor, path);
  if (cursor.trie.IsOnEntry() != wasOnEntry) Error_Raise(7, "persist/store", 1750);
}

Store_DataReader& Store_BeginRead(Store_Cursor& cursor) {
  ZUV_ASSERT(cursor.trie.IsOnEntry(), "only an entry has data to read");
  MemData_Area data = cursor.trie.Data();
  // Guards against a corrupt length running the reader past the heap.
  const FastMemory_New& heap = Store_Heap(cursor.shared);
  uint64_t end = static_cast<uint64_t>(heap.Address() + heap.Total() - reinterpret_cast<const char*>(data.address));
  dataReader.Open(data.address, static_cast<uint32_t>(std::min<uint64_t>(data.length, end)));
  return dataReader;
}

Store_DataWriter& Store_BeginWrite(Store_Cursor& cursor, uint32_t n) {
  if (dataWriter.BytesRemaining()) Error_Raise(7, "persist/store", 355);
  SettleKey(cursor);
  if (cursor.trie.IsOnEntry())
    cursor.trie.ResizeData(n);
  else
    cursor.trie.Insert(n);
  MemData_Area data = cursor.trie.DataArea();
  ZUV_ASSERT(data.length == n, "the entry holds the bytes asked for");
  dataWriter.Open(data.address, n);
  return dataWriter;
}

void Store_EndWrite(Store_Cursor&) {
  if (dataWriter.BytesRemaining()) Error_Raise(7, "persist/store", 360);
}

void Store_ReleaseCursor(Store_Cursor& cursor) {
  ResetTrie(cursor);
  Store_FreeKey(cursor);
  if (cursor.modified) ++Store_Shared::generation;
  cursor.modified = false;
  cursor.generation = 0;
  cursor.flags = 0;
  cursor.shared = false;
  cursor.dataFile = 0;
}

void Store_EndChange(Store_Cursor& cursor) {
  if (!cursor.modified) return;
  cursor.modified = false;
  cursor.generation = ++Store_Shared::generation;
}

void Store_FreeKey(Store_Cursor& cursor) {
  cursor.foundKey = nullptr;
  cursor.foundLength = 0;
  if (!cursor.key) return;
  FreeKeyBuffer(cursor.key);
  cursor.key = nullptr;
}

void Store_FreeKeyPath() { keyReader.FreeSegments(); }

void Store_KeepFoundKey(Store_Cursor& cursor) { KeepKey(cursor, keyReader.Bytes()); }

uint32_t Store_Generation() { return Store_Shared::generation; }

// ---------------------------------------------------------------------------
// Raw blocks

uint32_t Store_NewBlock(uint32_t dataFile, uint32_t size, bool shared) {
  CheckDataFile(dataFile);
  ZUV_ASSERT(size > 0, "a raw block holds at least one byte");
  FastMemory_New& heap = Store_Heap(shared);
  MemData_CreateRoot(heap);  // the root stays the heap's first block
  void* block = heap.Allocate(size);
  ++Store_Shared::generation;
  return MemData_Reference(heap, block);
}

void Store_FreeBlock(uint32_t dataFile, uint32_t reference, uint32_t size, bool shared) {
  CheckDataFile(dataFile);
  FastMemory_New& heap = Store_Heap(shared);
  heap.Free(BlockAddress(heap, reference, size), size);
}

Store_DataReader& Store_ReadBlock(uint32_t dataFile, uint32_t reference, bool shared) {
  CheckDataFile(dataFile);
  FastMemory_New& heap = Store_Heap(shared);
  uint8_t* block = BlockAddress(heap, reference, 0);
  // The reader trusts the block's layout, but never reads past the heap.
  uint64_t left = heap.Total() - uint64_t{reference} * 8;
  dataReader.Open(block, static_cast<uint32_t>(std::min<uint64_t>(kBlockReadLength, left)));
  return dataReader;
}

Store_DataWriter& Store_WriteBlock(uint32_t dataFile, uint32_t reference, uint32_t n, bool shared) {
  CheckDataFile(dataFile);
  if (dataWriter.BytesRemaining()) Error_Raise(7, "persist/store", 355);
  FastMemory_New& heap = Store_Heap(shared);
  uint8_t* block = BlockAddress(heap, reference, n);
  heap.Touch(block, n);
  dataWriter.Open(block, n);
  return dataWriter;
}

// ---------------------------------------------------------------------------
// Commit and flush

Store_Flushable::Store_Flushable() { TheRegistry().insert(this); }

Store_Flushable::~Store_Flushable() { TheRegistry().erase(this); }

namespace {

// Visits the registry in address order; a store that a visit creates or
// destroys does not disturb the walk.
template <typename F>
void ForEachFlushable(F visit) {
  Registry& registry = TheRegistry();
  auto next = registry.begin();
  while (next != registry.end()) {
    Store_Flushable* store = *next;
    visit(*store);
    next = registry.upper_bound(store);
  }
}

}  // namespace

void Store_CommitAll() {
  if (state.commitOpen) Error_Raise(7, "persist/store", 629);
  state.commitOpen = true;
  // The key reader's segments live in the transient pool, emptied after the commit.
  Store_FreeKeyPath();
  ForEachFlushable([](Store_Flushable& store) { store.Commit(); });
  FastMemory_Private::Instance().Destroy();
  FastMemory_Private::Instance().Create();
}

void Store_EndCommit() {
  if (!state.commitOpen) Error_Raise(7, "persist/store", 645);
  state.commitOpen = false;
  FastMemory_Shared::Instance().GrowIfNearlyFull();
  FastMemory_Private::Instance().GrowIfNearlyFull();
}

bool Store_IsCommitOpen() { return state.commitOpen; }

void Store_FlushAll() {
  ForEachFlushable([](Store_Flushable& store) { store.Flush(); });
  FastMemory_Shared::Instance().Flush();
}

uint32_t Store_NewNumber() { return ++state.storeNumber; }

// ---------------------------------------------------------------------------
// The data file

namespace {

// A file whose last run did not detach it may have stopped on a damaged
// trie: its trie is checked whole when it is loaded, before anything is
// written to it, and a damaged one is set aside for a new file (the crash
// journal is then replayed into it as after any unclean stop), instead of
// stopping every later start on the same damage.
void SettleDataFile(int result) {
  FastMemory_Shared& heap = FastMemory_Shared::Instance();
  state.isNew = result == 0;
  state.wasUnclean = result == 2 || heap.SetAsideAtAttach();
  state.storeNumber = 0;
}

}  // namespace

void Store_SetUpDataFile() {
  Store_Shared::generation = 0;
  FastMemory_Shared::Instance().SetLoadCheck(MemData_CheckTrie);
  SettleDataFile(FastMemory_SetUpDataFile());
}

void Store_AttachDataFile(const std::string& path) {
  Store_Shared::generation = 0;
  FastMemory_Shared::Instance().SetLoadCheck(MemData_CheckTrie);
  int result = FastMemory_Shared::Instance().Attach(path);
  FastMemory_Private::Instance().Create();
  SettleDataFile(result);
}

void Store_DetachDataFile() {
  Store_FreeKeyPath();
  FastMemory_Shared::Instance().Detach(Run_IsRestartRequested());
  FastMemory_Private::Instance().Destroy();
}

bool Store_IsNew() { return state.isNew; }
bool Store_WasUnclean() { return state.wasUnclean; }

bool Store_IsNearlyFull() {
  return FastMemory_Shared::Instance().IsNearlyFull() || FastMemory_Private::Instance().IsNearlyFull();
}

void Store_Report() {
  FastMemory_Shared::Instance().Report();
  FastMemory_Private::Instance().Report();
}

void Store_UnlockDataFile() { FastMemory_Shared::Instance().Unlock(); }

bool Store_IsDataFileDurable() { return !FastMemory_Shared::Instance().WriteBackFailed(); }

void Store_MarkJournal(uint64_t identity, uint64_t bytes) {
  FastMemory_Shared::Instance().SetJournalMark(identity, bytes);
}
bool Store_IsAttached() { return FastMemory_Shared::Instance().Address() != nullptr; }
uint64_t Store_JournalIdentity() { return FastMemory_Shared::Instance().JournalIdentity(); }
uint64_t Store_JournalBytes() { return FastMemory_Shared::Instance().JournalBytes(); }

FastMemory_New& Store_Heap(bool shared) {
  if (shared) return FastMemory_Shared::Instance();
  return FastMemory_Private::Instance();
}

// ---------------------------------------------------------------------------
// The run's hooks

void Persist_Start() { Store_SetUpDataFile(); }

void Persist_Commit() {
  if (state.saveState) state.saveState();
  Store_CommitAll();
}

void Persist_Stop() { Store_DetachDataFile(); }

void Persist_SetProtocolSaveState(Persist_Hook saveState) { state.saveState = saveState; }

Number Persist_GetSize() { return Number::FromNatural(0); }
