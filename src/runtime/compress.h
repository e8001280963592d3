// runtime/compress.h - the connections' move-to-front tables: compressables and their contexts.
//
// A compressable is anything that sends values which repeat: the protocol's
// endpoints and every holder communicator. Each registers once and gets an
// index; each connection and backend has a context holding, per index, a
// read table and a write table, both made on first use. Writer and reader
// apply the same steps to their tables, so a value sent again is one byte.
//
// Table (2,048 bytes from the context's arena):
//
//   offset  size     meaning
//   0       8        entry count, 0 to 255
//   8       255 x 8  the entries, most recently used first
//
// Wire form of one value through a table:
//
//   byte i < 255       entry i of the table (it moves to the front)
//   byte 255, value    a value not in the table, in its full form; it goes
//                      to the front and, with 255 entries held, the last one
//                      is released first
//
//   name "A" twice:    FF 01 00 00 00 41, then 00
//   A, B, A:           FF <A>, FF <B>, 01
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

#include "error/errors.h"
#include "util/fastmem.h"
#include "util/registry.h"
#include "util/rw.h"

class Compressable_Context;

// The base of every compressable: its registry index and how its tables go.
class Compressable : public Distinct {
 public:
  Compressable();
  ~Compressable() override;
  uint32_t Index() const { return index_; }
  virtual void ReleaseReadState(Compressable_Context* context, void* state) = 0;
  virtual void ReleaseWriteState(Compressable_Context* context, void* state) = 0;

 private:
  uint32_t index_;  // position in the registry, fixed at construction
};

// One connection's (and backend's) tables of every compressable.
class Compressable_Context {
 public:
  // Called by every compressable's constructor; the index in registration order.
  static uint32_t Register(Compressable* compressable);
  // A context with one pair of empty tables per registered compressable.
  static Compressable_Context* Create(FastMemory_Pool& arena, uint32_t connection, uint32_t backend);
  // Releases every table through its compressable, then the context.
  static void Destroy(Compressable_Context* context);
  // Empties the registry; the last stop hook of the run.
  static void Shutdown();
  static uint32_t RegisteredCount();

  // The slot of one compressable's read or write table (null until first used).
  void*& GetState(uint32_t index, bool write);
  FastMemory_Pool& Arena() { return *arena_; }
  uint32_t Connection() const { return connection_; }
  uint32_t Backend() const { return backend_; }

 private:
  Compressable_Context(FastMemory_Pool& arena, uint32_t connection, uint32_t backend);

  FastMemory_Pool* arena_;     // the connection's arena: tables and pooled copies
  uint32_t connection_;        // the connection id
  uint32_t backend_;           // the backend byte
  std::vector<void*> states_;  // read table at 2 x index, write table at 2 x index + 1
};

// The move-to-front table of one direction.
struct Compressable_Table {
  static constexpr uint32_t kEntries = 255;
  static constexpr uint8_t kFull = 255;  // the escape byte: a full value follows
  uint64_t count;
  uint64_t entries[kEntries];
};
static_assert(sizeof(Compressable_Table) == 2048, "a table is one 2,048-byte block");

// The table walk of a compressable whose read values and write values fit
// a table entry; `Key` is what a writer looks up by. Derived classes say how
// values are compared, written, read, held and released.
template <class ReadValue, class WriteValue, class Key>
class Compressable_Generic : public Compressable {
  static_assert(std::is_trivially_copyable_v<ReadValue> && sizeof(ReadValue) <= 8, "a read value fits an entry");
  static_assert(std::is_trivially_copyable_v<WriteValue> && sizeof(WriteValue) <= 8, "a write value fits an entry");

 public:
  void ReleaseReadState(Compressable_Context* context, void* state) override {
    auto* table = static_cast<Compressable_Table*>(state);
    for (uint64_t i = 0; i < table->count; ++i) ReleaseReadValue(context, Load<ReadValue>(table->entries[i]));
    context->Arena().Free(table, sizeof(Compressable_Table));
  }
  void ReleaseWriteState(Compressable_Context* context, void* state) override {
    auto* table = static_cast<Compressable_Table*>(state);
    for (uint64_t i = 0; i < table->count; ++i) ReleaseWriteValue(context, Load<WriteValue>(table->entries[i]));
    context->Arena().Free(table, sizeof(Compressable_Table));
  }

  virtual bool Equal(const WriteValue& entry, const Key& key) = 0;
  virtual void ReleaseReadValue(Compressable_Context* context, ReadValue value) = 0;
  virtual void ReleaseWriteValue(Compressable_Context* context, WriteValue value) = 0;
  // Writes the full form and gives the value the table keeps (one use for the table).
  virtual WriteValue WriteFull(Compressable_Context* context, const Key& key, Writable& writer) = 0;
  // Reads the full form; the value has one use for the table.
  virtual ReadValue ReadFull(Compressable_Context* context, Readable& reader) = 0;
  virtual void HoldReadValue(Compressable_Context* context, ReadValue value) = 0;
  virtual void HoldWriteValue(Compressable_Context* context, WriteValue value) = 0;

  // Writes the key through the table; the value returned is held once for the caller.
  WriteValue WriteValueTo(Compressable_Context* context, const Key& key, Writable& writer) {
    Compressable_Table* table = TableOf(context, true);
    for (uint64_t i = 0; i < table->count; ++i) {
      WriteValue entry = Load<WriteValue>(table->entries[i]);
      if (!Equal(entry, key)) continue;
      writer.WriteByte(static_cast<uint8_t>(i));
      MoveToFront(table, i);
      HoldWriteValue(context, entry);
      return entry;
    }
    writer.WriteByte(Compressable_Table::kFull);
    WriteValue value = WriteFull(context, key, writer);
    if (table->count == Compressable_Table::kEntries)
      ReleaseWriteValue(context, Load<WriteValue>(table->entries[--table->count]));
    Insert(table, Store(value));
    HoldWriteValue(context, value);
    return value;
  }

  // Reads a value through the table; held once for the caller. `none` when
  // the stream failed or the index is beyond the table.
  ReadValue ReadValueFrom(Compressable_Context* context, Readable& reader, ReadValue none = ReadValue()) {
    uint8_t index = reader.ReadByte();
    if (!reader.IsOk()) {
      Log_Warning("Compressable_Readable - recno not identified");
      return none;
    }
    Compressable_Table* table = TableOf(context, false);
    if (index != Compressable_Table::kFull) {
      if (index >= table->count) {
        Log_Warning("Compressable_Readable - recno not identified (3) %p: %u >= %u", static_cast<void*>(table),
                    static_cast<uint32_t>(index), static_cast<uint32_t>(table->count));
        return none;
      }
      MoveToFront(table, index);
      ReadValue entry = Load<ReadValue>(table->entries[0]);
      HoldReadValue(context, entry);
      return entry;
    }
    ReadValue value = ReadFull(context, reader);
    if (table->count == Compressable_Table::kEntries)
      ReleaseReadValue(context, Load<ReadValue>(table->entries[--table->count]));
    // Also a value that could not be read takes its place: both tables stay in step.
    Insert(table, Store(value));
    HoldReadValue(context, value);
    return value;
  }

 protected:
  template <class T>
  static T Load(uint64_t bits) {
    T value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
  }
  template <class T>
  static uint64_t Store(T value) {
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof value);
    return bits;
  }

 private:
  Compressable_Table* TableOf(Compressable_Context* context, bool write) {
    void*& slot = context->GetState(Index(), write);
    if (!slot) {
      auto* table = static_cast<Compressable_Table*>(context->Arena().Allocate(sizeof(Compressable_Table)));
      table->count = 0;
      slot = table;
    }
    return static_cast<Compressable_Table*>(slot);
  }
  static void MoveToFront(Compressable_Table* table, uint64_t i) {
    uint64_t entry = table->entries[i];
    std::memmove(table->entries + 1, table->entries, i * sizeof(uint64_t));
    table->entries[0] = entry;
  }
  static void Insert(Compressable_Table* table, uint64_t entry) {
    std::memmove(table->entries + 1, table->entries, table->count * sizeof(uint64_t));
    table->entries[0] = entry;
    ++table->count;
  }
};

// A compressable whose writer looks values up by themselves.
template <class ReadValue, class WriteValue>
class Compressable_Simple : public Compressable_Generic<ReadValue, WriteValue, WriteValue> {};
