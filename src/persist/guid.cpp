// persist/guid.cpp - Guid interning.
#include "persist/guid.h"

#include <uuid/uuid.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "error/errors.h"
#include "util/rw.h"
#include "persist/store_t.h"
#include "type/recno.h"
#include "type/strings_.h"

namespace {

// Gives each distinct Guid a small identifier and keeps the mapping in store "J" between runs.
// Guid_Open loads the stored list through Load, then interns the run's own Guid and the bounds;
// after that Guid_Intern finds or adds entries in memory, and Guid_Flush writes the list back if
// anything was added. All functions share one global Table, whose sorted entries serve lookup by
// Guid while its positions array serves lookup by identifier. Guid_CreateTable must come first,
// and interning works only between Guid_Open and Guid_Close.
void SystemGenerator(uint8_t bytes[16]) { uuid_generate_random(bytes); }
Guid_Generator generator = &SystemGenerator;

Guid FromBytes(const void* bytes) {
  Guid guid;
  std::memcpy(guid.w, bytes, 16);
  return guid;
}

Guid ReadRaw(Readable& reader) {
  Guid guid;
  for (uint32_t& word : guid.w) word = reader.ReadNatural();
  return guid;
}

// The data of the table's store: the Guids in identifier order.
struct Guid_Storage {
  static constexpr std::string_view kStoreTypeName = "Guid_Storage";
  std::vector<Guid> guids;

  Guid_Storage() = default;
  explicit Guid_Storage(Readable& reader) {
    uint32_t count = reader.ReadNatural();
    // The count comes from the data file: no more Guids than bytes for them.
    if (count > reader.Remaining() / 16) {
      // Dividing the remaining bytes keeps the test free of overflow: with 40 bytes left, a count
      // of 3 fails because 40 / 16 is 2. The list then stays empty.
      reader.SetFailed();
      return;
    }
    guids.reserve(count);
    for (uint32_t i = 0; i < count; ++i) guids.push_back(ReadRaw(reader));
  }
  uint32_t SerializedSize() const { return 4 + 16 * static_cast<uint32_t>(guids.size()); }
  void WriteTo(Writable& writer) const {
    writer.WriteNatural(static_cast<uint32_t>(guids.size()));
    for (const Guid& guid : guids) Guid_WriteRaw(guid, writer);
  }
};

struct Entry {
  Guid guid;
  uint32_t id;
};

// `sorted` and `positions` are inverses and must change together. If B was seen first and A
// second, with A < B, `sorted` is {A, 2}, {B, 1} and `positions` is 1, 0.
struct Table {
  Store_Primary<Record_Empty, Guid_Storage> gate{"GUIDGATE"};   // takes its number, holds nothing
  Store_Primary<Record_Empty, Guid_Storage> store{"J"};
  std::vector<Entry> sorted;        // in Guid order
  std::vector<uint32_t> positions;  // identifier i: index of its entry in `sorted`, at i - 1
  bool open = false;
  bool dirty = false;
  bool hasOwn = false;
  Guid own{};
};

Table* table = nullptr;

Table& TheTable() {
  // Every use before Guid_CreateTable is a misuse of the module.
  if (!table) Error_Raise(7, "util/guid", 335);
  return *table;
}

// Drawn on first use and then kept until Guid_Close, so repeated calls within one open table yield
// the same Guid.
const Guid& OwnGuid(Table& t) {
  if (!t.hasOwn) {
    uint8_t bytes[16];
    generator(bytes);
    t.own = FromBytes(bytes);
    t.hasOwn = true;
  }
  return t.own;
}

Guid Largest() { return Guid{{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu}}; }
// The all-zero Guid is null and cannot be interned, so the lowest usable one has a 1 in its last
// word.
Guid Smallest() { return Guid{{0, 0, 0, 1}}; }
Guid AllOnes() {
  uint8_t bytes[16];
  std::memset(bytes, 0x01, sizeof bytes);
  return FromBytes(bytes);
}

void Load(Table& t) {
  if (t.open) Error_Raise(7, "util/guid", 209);
  t.sorted.clear();
  t.positions.clear();
  Store_Primary<Record_Empty, Guid_Storage>::Item item;
  t.store.Seek(item, Record_Empty());
  if (t.store.Exists(item)) {
    const Guid_Storage& stored = t.store.GetData(item);
    for (size_t i = 0; i < stored.guids.size(); ++i)
      t.sorted.push_back({stored.guids[i], static_cast<uint32_t>(i + 1)});
  }
  t.store.Release(item);
  // Sorting loses the stored order, which is why each entry took its identifier from its index
  // beforehand.
  std::sort(t.sorted.begin(), t.sorted.end(), [](const Entry& a, const Entry& b) { return Guid_Less(a.guid, b.guid); });
  t.positions.resize(t.sorted.size());
  for (size_t p = 0; p < t.sorted.size(); ++p) t.positions[t.sorted[p].id - 1] = static_cast<uint32_t>(p);
}

// Requires an identifier from 1 to the table's size; nothing is checked here.
uint32_t Position(Table& t, uint32_t id) { return t.positions[id - 1]; }

}  // namespace

bool Guid_IsNull(const Guid& guid) { return (guid.w[0] | guid.w[1] | guid.w[2] | guid.w[3]) == 0; }
void Guid_SetNull(Guid& guid) { guid = Guid{}; }
bool Guid_Equal(const Guid& a, const Guid& b) { return Guid_Compare(a, b) == 0; }

// Compares words as numbers, so on a little-endian machine the order differs from a bytewise
// comparison of the same 16 bytes.
int Guid_Compare(const Guid& a, const Guid& b) {
  for (int i = 0; i < 4; ++i)
    if (a.w[i] != b.w[i]) return a.w[i] < b.w[i] ? -1 : 1;
  return 0;
}

bool Guid_Less(const Guid& a, const Guid& b) { return Guid_Compare(a, b) < 0; }

void Guid_WriteRaw(const Guid& guid, Writable& writer) {
  for (uint32_t word : guid.w) writer.WriteNatural(word);
}

uint64_t Guid_Hash(const Guid& guid) {
  uint64_t hash = 0;
  for (uint32_t word : guid.w) hash = Hash_Combine(hash, word);
  return hash;
}

void Guid_SetGenerator(Guid_Generator g) { generator = g ? g : &SystemGenerator; }

void Guid_CreateTable() {
  delete table;
  table = new Table;
}

void Guid_Open() {
  Table& t = TheTable();
  if (t.open) Error_Raise(7, "util/guid", 306);
  Load(t);
  // Must precede the calls below, since Guid_Intern refuses a closed table.
  t.open = true;
  uint32_t own = Guid_Intern(OwnGuid(t));
  uint32_t ones = Guid_Intern(AllOnes());
  uint32_t largest = Guid_Intern(Largest());
  uint32_t smallest = Guid_InternMinimum();
  uint32_t largestAgain = Guid_InternMaximum();
  // Positions are compared only after all five calls, because each insertion can shift earlier
  // ones.
  if (!(Position(t, ones) < Position(t, largest))) Error_Raise(7, "util/guid", 536);
  if (!(Position(t, own) < Position(t, largest))) Error_Raise(7, "util/guid", 537);
  if (!(Position(t, smallest) <= Position(t, ones))) Error_Raise(7, "util/guid", 540);
  if (!(Position(t, largestAgain) >= Position(t, largest))) Error_Raise(7, "util/guid", 541);
}

void Guid_Flush() {
  Table& t = TheTable();
  if (!t.open) Error_Raise(7, "util/guid", 317);
  if (!t.dirty) return;
  Guid_Storage storage;
  storage.guids.reserve(t.positions.size());
  // Walking `positions` yields identifier order, from which Load derives the same identifiers
  // again.
  for (uint32_t position : t.positions) storage.guids.push_back(t.sorted[position].guid);
  Store_Primary<Record_Empty, Guid_Storage>::Item item;
  t.store.Seek(item, Record_Empty());
  if (t.store.Exists(item))
    t.store.Modify(item) = std::move(storage);
  else
    t.store.SetData(item, storage);
  t.store.Release(item);
  t.dirty = false;
}

void Guid_Close() {
  // Runs while the table is still open, as Guid_Flush demands. Forgetting the own Guid makes the
  // next open draw a new one.
  Guid_Flush();
  Table& t = TheTable();
  t.open = false;
  t.hasOwn = false;
}

void Guid_DeleteTable() {
  if (table && table->open) Error_Raise(7, "util/guid", 303);
  delete table;
  table = nullptr;
}

uint32_t Guid_Intern(const Guid& guid) {
  Table& t = TheTable();
  if (!t.open) Error_Raise(7, "util/guid", 335);
  if (Guid_IsNull(guid)) Error_Raise(7, "util/guid", 336);
  auto at = std::lower_bound(t.sorted.begin(), t.sorted.end(), guid,
                             [](const Entry& entry, const Guid& g) { return Guid_Less(entry.guid, g); });
  if (at != t.sorted.end() && Guid_Equal(at->guid, guid)) return at->id;
  t.dirty = true;
  uint32_t id = static_cast<uint32_t>(t.positions.size()) + 1;
  uint32_t p = static_cast<uint32_t>(at - t.sorted.begin());
  // Entries at or behind the insertion point move up one; the new position is appended afterwards
  // so that it is not shifted too. With `positions` 1, 0 and a new Guid landing at 1, they become
  // 2, 0 and then 2, 0, 1.
  for (uint32_t& position : t.positions)
    if (position >= p) ++position;
  t.positions.push_back(p);
  t.sorted.insert(t.sorted.begin() + p, {guid, id});
  return id;
}

uint32_t Guid_Own() { return Guid_Intern(OwnGuid(TheTable())); }
uint32_t Guid_InternMinimum() { return Guid_Intern(Smallest()); }
uint32_t Guid_InternMaximum() { return Guid_Intern(Largest()); }

uint32_t Guid_FromString(String bytes) {
  if (bytes.length != 16) Error_Raise(7, "util/guid", 37);
  return Guid_Intern(FromBytes(bytes.data));
}

// Returns a copy, as a later insertion may move the entries.
Guid Guid_Get(uint32_t id) {
  Table& t = TheTable();
  if (id == 0 || id > t.positions.size()) Error_Raise(7, "util/guid", 392);
  return t.sorted[Position(t, id)].guid;
}

bool Guid_IsInterned(uint32_t id) {
  Table& t = TheTable();
  return t.open && id != 0 && id <= t.positions.size();
}

String Guid_ToString(uint32_t id) {
  Guid guid = Guid_Get(id);
  return String::FromBytes(guid.w, 16);
}

uint32_t Guid_Read(Readable& reader) {
  Guid guid = ReadRaw(reader);
  // Caught here because Guid_Intern treats a null Guid as an internal error, whereas bad input
  // should only fail the reader.
  if (Guid_IsNull(guid)) {
    reader.SetFailed();
    return 0;
  }
  return Guid_Intern(guid);
}

void Guid_Write(uint32_t id, Writable& writer) { Guid_WriteRaw(Guid_Get(id), writer); }
// The identifier is not checked against the table; Guid_IsInterned can do that.
uint32_t Guid_ReadNatural(Readable& reader) { return reader.ReadNatural(); }
void Guid_WriteId(uint32_t id, Writable& writer) { writer.WriteNatural(id); }

int Guid_CompareByOrder(uint32_t a, uint32_t b) {
  if (a == b) return 0;
  if (a == 0) return -1;
  if (b == 0) return 1;
  Table& t = TheTable();
  // Identifiers follow first sight, so their positions are compared instead. Both must be
  // interned.
  return Position(t, a) < Position(t, b) ? -1 : 1;
}
