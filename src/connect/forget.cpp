// connect/forget.cpp - the invalidation registry and consumer, and the list of resetable objects.
#include "connect/forget.h"

#include <algorithm>
#include <map>

#include "connect/communic.h"
#include "error/errors.h"
#include "events/depend.h"
#include "persist/store_t.h"
#include "runtime/compress.h"
#include "util/writetok.h"

namespace {

// A "FORGET-D" key: the record in `block` depends on `key` of the backend `index`.
struct Forget_Entry {
  [[maybe_unused]] static constexpr std::string_view kStoreTypeName = "Forget_Entry";
  // Collect relies on the store ordering entries by index, then key, then block: it seeks to
  // (index, first, 0) and steps until the index changes or the key passes the range.
  uint32_t index = 0;
  uint32_t key = 0;
  uint32_t block = 0;

  Forget_Entry() = default;
  Forget_Entry(uint32_t backendIndex, uint32_t changeKey, uint32_t reference)
      : index(backendIndex), key(changeKey), block(reference) {}
  // Members initialise in declaration order, so the three reads follow the field declarations.
  // WriteTo must keep that same order.
  explicit Forget_Entry(Readable& reader)
      : index(reader.ReadNatural()), key(reader.ReadNatural()), block(reader.ReadNatural()) {}
  void WriteTo(Writable& writer) const {
    writer.WriteNatural(index);
    writer.WriteNatural(key);
    writer.WriteNatural(block);
  }
};

// A "FORGET-N" entry: how many "FORGET-D" entries still name the block, and its size.
struct Forget_BlockUse {
  static constexpr std::string_view kStoreTypeName = "Forget_BlockUse";
  uint32_t count = 0;
  // Kept here because freeing the block needs its size and the block does not record it.
  uint32_t size = 0;

  Forget_BlockUse() = default;
  Forget_BlockUse(uint32_t entries, uint32_t bytes) : count(entries), size(bytes) {}
  explicit Forget_BlockUse(Readable& reader) : count(reader.ReadNatural()), size(reader.ReadNatural()) {}
  uint32_t SerializedSize() const { return 8; }
  void WriteTo(Writable& writer) const {
    writer.WriteNatural(count);
    writer.WriteNatural(size);
  }
};

// The data of "FORGET-B"; the next index is not stored.
struct Forget_Registry {
  static constexpr std::string_view kStoreTypeName = "Forgetable_Backends";
  std::vector<Forgetable_Backend> entries;
  uint32_t nextIndex = 0;

  Forget_Registry() = default;
  explicit Forget_Registry(Readable& reader) {
    uint32_t count = reader.ReadNatural();
    // Each entry is 13 bytes: a count beyond the data is a damaged store, which the store reports.
    for (uint32_t i = 0; i < count && reader.IsOk() && reader.Remaining() >= 13; ++i) {
      Forgetable_Backend entry;
      entry.server = reader.ReadNatural();
      entry.backend = reader.ReadByte();
      entry.index = reader.ReadNatural();
      entry.lastChange = reader.ReadNatural();
      // The next index is rebuilt as one past the highest stored: indexes 0 and 4 give 5. After a
      // reload, the index of a dropped backend may therefore be given out again, which is why its
      // entries must be gone before the backend is erased.
      nextIndex = std::max(nextIndex, entry.index + 1);
      entries.push_back(entry);
    }
    // A count of 3 followed by only 26 bytes yields two entries and fails here, rather than
    // passing as a shorter registry.
    if (entries.size() != count) reader.SetFailed();
  }
  uint32_t SerializedSize() const { return 4 + 13 * static_cast<uint32_t>(entries.size()); }
  void WriteTo(Writable& writer) const {
    writer.WriteNatural(static_cast<uint32_t>(entries.size()));
    for (const Forgetable_Backend& entry : entries) {
      writer.WriteNatural(entry.server);
      writer.WriteByte(entry.backend);
      writer.WriteNatural(entry.index);
      writer.WriteNatural(entry.lastChange);
    }
  }
  // The binary search needs the entries sorted by server, then backend, which Register preserves.
  // The lower bound may land on a larger pair, hence the equality test before it counts as found.
  std::vector<Forgetable_Backend>::iterator Find(uint32_t server, uint8_t backend) {
    auto at = std::lower_bound(entries.begin(), entries.end(), std::pair(server, backend),
                               [](const Forgetable_Backend& e, const std::pair<uint32_t, uint8_t>& k) {
                                 return std::pair(e.server, e.backend) < k;
                               });
    return at != entries.end() && at->server == server && at->backend == backend ? at : entries.end();
  }
};

uint32_t readableCounter = 0;   // numbers of the invalidatable objects, from 1

// One object serves both directions. As a writable it asks a backend for changes, naming the last
// change number it holds; as a readable it turns the key ranges of the answer into Forget calls.
// "FORGET-D" tells which block depends on which key, "FORGET-N" how many entries still name a
// block, and "FORGET-B" which backends are known and how far each has been heard.
class Forgetable_Consumer : public Communicable_Writable, public Communicable_Readable {
 public:
  Forgetable_Consumer()
      : Communicable_Writable("CHANGES-QUESTION"), Communicable_Readable("CHANGES-ANSWER"),
        entries_("FORGET-D", 1, true), registry_("FORGET-B", 1, true), uses_("FORGET-N", 1, true) {}
  // The readables go before the store stops: a registry changed since the last flush is kept.
  ~Forgetable_Consumer() override { registry_.Flush(); }

  std::vector<uint32_t> pending;   // the key list of the answer being read

  Communicable_ReadResult Read(Compressable_Context* context, bool, Readable& payload, bool readOnly,
                               Communicable_AnswerContext&) override;

  // (backend index, new)
  std::pair<uint32_t, bool> Register(uint32_t server, uint8_t backend) {
    // The lookup and the insertion work on a copy that Set writes back, so a backend already known
    // leaves the store untouched.
    Forget_Registry registry = registry_.Get();
    auto found = registry.Find(server, backend);
    if (found != registry.entries.end()) return {found->index, false};
    Forgetable_Backend entry;
    entry.server = server;
    entry.backend = backend;
    entry.index = registry.nextIndex++;
    auto at = std::upper_bound(registry.entries.begin(), registry.entries.end(), entry,
                               [](const Forgetable_Backend& a, const Forgetable_Backend& b) {
                                 return std::pair(a.server, a.backend) < std::pair(b.server, b.backend);
                               });
    registry.entries.insert(at, entry);
    registry_.Set(registry);
    Log_Warning("Registering backend %u %u %u", server, backend, entry.index);
    return {entry.index, true};
  }

  void SendChangesQuestion(uint32_t server, uint8_t backend, uint32_t change) {
    WriteToken token;
    token.WriteNatural(change);
    Communicable_Writable_Send(*this, token, kCommunicable_Plain, server, backend);
  }

  // Ties the pending keys to one new block that holds the readable's number and the record. Three
  // keys give three entries naming the same block and a use count of 3. With no pending keys
  // nothing is stored and the backend is not registered.
  void RegisterKeys(Forgetable_Readable& readable, const Recno_Ref& record, uint32_t server, uint8_t backend) {
    if (pending.empty()) return;
    auto [index, fresh] = Register(server, backend);
    // A backend registered just now has no answered change to continue from, so its first question
    // carries 0.
    if (fresh) SendChangesQuestion(server, backend, 0);
    // The extra 4 bytes hold the readable's number; a null record adds nothing, giving a block of
    // 4 bytes.
    uint32_t size = (record ? record->WriteSize() : 0) + 4;
    uint32_t block = Store_NewBlock(0, size, true);
    Store_DataWriter& writer = Store_WriteBlock(0, block, size, true);
    writer.WriteNatural(readable.Number());
    if (record) record->Write(writer);
    for (uint32_t key : pending) {
      EntryStore::Item item;
      entries_.Seek(item, Forget_Entry(index, key, block));
      // The block is new and Forgetable_ReadKeyList admits no repeated key, so an entry that
      // already exists is an internal error.
      if (entries_.Exists(item)) Error_Raise(7, "connect/forget", 1179);
      entries_.SetData(item, Record_Empty());
      entries_.Release(item);
    }
    UseStore::Item use;
    uses_.Seek(use, Record_Natural(block));
    uses_.SetData(use, Forget_BlockUse(static_cast<uint32_t>(pending.size()), size));
    uses_.Release(use);
    // The list is used up here; otherwise the next registration would attach these keys to its own
    // record as well.
    pending.clear();
  }

  // Deletes the entries of the backend index whose key lies in a range
  // (every key when `ranges` is null) and answers their blocks, each once,
  // ascending, with whether no entry names the block any more.
  std::vector<std::pair<uint32_t, bool>> Collect(uint32_t index,
                                                 const std::vector<std::pair<uint32_t, uint32_t>>* ranges) {
    // Matching entries are gathered first and removed in a second pass, so the stepping cursor
    // never walks over entries while they are being deleted.
    std::vector<Forget_Entry> found;
    EntryStore::Item item;
    Forget_Entry key;
    if (!ranges) {
      for (bool more = entries_.SeekFrom(item, Forget_Entry(index, 0, 0), key); more && key.index == index;
           more = entries_.StepNext(item, key))
        found.push_back(key);
    } else {
      bool more = false;
      bool positioned = false;
      for (const auto& [first, last] : *ranges) {
        // Ranges must come sorted by their first key, because the cursor only moves forward. With
        // keys 5, 9 and 20 and ranges 4-6 and 8-10, the seek lands on 5 and stepping reaches 9,
        // which already lies at or past 8, so no second seek is made. Were the second range 15-30,
        // the cursor at 9 would seek again and land on 20. Overlapping ranges do not gather an
        // entry twice.
        if (!positioned || (more && key.index == index && key.key < first)) {
          // A cursor is released before it seeks again: a trie cursor holds one seek at a time.
          if (positioned) entries_.Release(item);
          more = entries_.SeekFrom(item, Forget_Entry(index, first, 0), key);
          positioned = true;
        }
        while (more && key.index == index && key.key <= last) {
          if (key.key >= first) found.push_back(key);
          more = entries_.StepNext(item, key);
        }
        // Past the last entry of this index no later range can match either.
        if (!more || key.index != index) break;
      }
    }
    entries_.Release(item);
    // Several deleted keys may name one block; the map merges them into a single count and
    // supplies the ascending order.
    std::map<uint32_t, uint32_t> blocks;   // block -> entries deleted
    for (const Forget_Entry& entry : found) {
      EntryStore::Item gone;
      entries_.Seek(gone, entry);
      if (entries_.Exists(gone)) entries_.Remove(gone);
      entries_.Release(gone);
      ++blocks[entry.block];
    }
    std::vector<std::pair<uint32_t, bool>> result;
    for (const auto& [block, count] : blocks) {
      UseStore::Item use;
      uses_.Seek(use, Record_Natural(block));
      bool unused = true;
      if (uses_.Exists(use)) {
        Forget_BlockUse& data = uses_.Modify(use);
        // With a count of 3 and two entries deleted, 1 remains and the block is still in use.
        // Deleting that last one later makes it unused. The use record then stays in place,
        // because FreeBlock still needs the size from it.
        unused = data.count <= count;
        if (!unused) data.count -= count;
      }
      uses_.Release(use);
      result.emplace_back(block, unused);
    }
    return result;
  }

  // Does nothing for a block without a use record. The size is read before the record is removed,
  // since it is the only source for it.
  void FreeBlock(uint32_t block) {
    UseStore::Item use;
    uses_.Seek(use, Record_Natural(block));
    if (uses_.Exists(use)) {
      Store_FreeBlock(0, block, uses_.GetData(use).size, true);
      uses_.Remove(use);
    }
    uses_.Release(use);
  }

  void DropServer(uint32_t server) {
    Forget_Registry registry = registry_.Get();
    bool changed = false;
    for (auto at = registry.entries.begin(); at != registry.entries.end();) {
      if (at->server != server) {
        ++at;
        continue;
      }
      // RegisterKeys ties a block to a single backend index, so removing all entries of that index
      // leaves none naming the block. The unused flag can be ignored here.
      for (const auto& [block, unused] : Collect(at->index, nullptr)) {
        (void)unused;
        FreeBlock(block);
      }
      // Erasing yields the following element, so the loop advances by itself only past entries of
      // other servers.
      at = registry.entries.erase(at);
      changed = true;
    }
    if (changed) registry_.Set(registry);
  }

  void AskChanges(uint32_t server) {
    const Forget_Registry& registry = registry_.Get();
    // The server's backends are copied out before the first question is sent, so sending does not
    // run while the registry is being walked.
    std::vector<Forgetable_Backend> mine;
    for (const Forgetable_Backend& entry : registry.entries)
      if (entry.server == server) mine.push_back(entry);
    for (const Forgetable_Backend& entry : mine) SendChangesQuestion(server, entry.backend, entry.lastChange);
  }

  std::vector<Forgetable_Backend> Backends() { return registry_.Get().entries; }
  void Flush() { registry_.Flush(); }

 private:
  using EntryStore = Store_Primary<Forget_Entry, Record_Empty>;
  using UseStore = Store_Primary<Record_Natural, Forget_BlockUse>;
  EntryStore entries_;
  Store_Variable<Forget_Registry> registry_;
  UseStore uses_;
};

Forgetable_Consumer* consumer = nullptr;

// The payload is a count, that many pairs of first and last key, and the change number. The answer
// is marked as handled in every case, so MakeAnswer is not needed.
Communicable_ReadResult Forgetable_Consumer::Read(Compressable_Context* context, bool, Readable& payload,
                                                  bool readOnly, Communicable_AnswerContext&) {
  Communicable_ReadResult result;
  result.handled = true;
  uint32_t count = payload.ReadNatural();
  std::vector<std::pair<uint32_t, uint32_t>> ranges;
  // A count beyond the payload is outside input: the stream fails rather than reserving for it.
  for (uint32_t i = 0; i < count && payload.IsOk(); ++i) {
    uint32_t first = payload.ReadNatural();
    uint32_t last = payload.ReadNatural();
    ranges.emplace_back(first, last);
  }
  uint32_t change = payload.ReadNatural();
  // This test comes after the last field, so a read-only message is still consumed in full while
  // the stores stay unchanged.
  if (!payload.IsOk() || readOnly) return result;
  // Collect needs ascending ranges, and the order on the wire is not relied upon.
  std::sort(ranges.begin(), ranges.end());
  uint32_t server = context ? context->Connection() : 0;
  uint8_t backend = context ? static_cast<uint8_t>(context->Backend()) : 0;
  Forget_Registry registry = registry_.Get();
  auto entry = registry.Find(server, backend);
  if (entry == registry.entries.end()) {
    // Any server could stop the client with this: the stream fails and the connection is suspended.
    Log_Warning("changes from unregistered backend");
    payload.SetFailed();
    return result;
  }
  // The change number is recorded before any object is told; the next AskChanges for this backend
  // continues from it.
  entry->lastChange = change;
  uint32_t index = entry->index;
  registry_.Set(registry);
  for (const auto& [block, unused] : Collect(index, &ranges)) {
    Store_DataReader& reader = Store_ReadBlock(0, block, true);
    uint32_t number = reader.ReadNatural();
    Forgetable_Readable* readable = Convertable<Forgetable_Readable>::Find(number);
    Recno_Ref record;
    if (readable) record = readable->ReadKey(reader);
    if (!reader.IsOk()) Error_Raise(7, "persist/store", 838);
    // The number and the record have been read out by now, so the block can go before Forget runs.
    // A block filed under keys 5 and 9 is kept when only 5 changes: its record is forgotten now
    // and again when 9 changes. A block whose number names no readable is freed all the same.
    if (unused) FreeBlock(block);
    if (!readable) continue;   // the data file belongs to one build: a stray number names nothing to tell
    Depend_EnterMessage(readable->ForgetName().c_str());
    readable->Forget(record);
    Depend_LeaveMessage();
  }
  return result;
}

std::vector<Resetable*>& Resetables() {
  // Built on first use, so objects constructed in other source files can register regardless of
  // initialisation order. The list is never deleted and remains usable by destructors that run at
  // exit.
  static std::vector<Resetable*>* list = new std::vector<Resetable*>;
  return *list;
}

}  // namespace

// The number is written into blocks in the data file and looked up again by Read, so readables
// must be constructed in the same order in each run that uses that file. The first one also
// creates the consumer and with it the three stores.
Forgetable_Readable::Forgetable_Readable(std::string_view name)
    : Convertable<Forgetable_Readable>(++readableCounter), name_(name) {
  if (!consumer) consumer = new Forgetable_Consumer;
}

Forgetable_Readable::~Forgetable_Readable() {
  // The readables go all together at stop; the first takes the consumer with it.
  delete consumer;
  consumer = nullptr;
  // Numbering starts at 1 again at the next start, matching the numbers held in stored blocks.
  readableCounter = 0;
}

// Reads strictly ascending keys up to a terminating 0 and leaves them in the consumer for
// Forgetable_RegisterKeys. 3, 7, 0 is accepted; 3, 3, 0 answers false at the second 3. Register
// only after true, and before the next list is read, since each call starts by clearing the
// previous keys.
bool Forgetable_ReadKeyList(Readable& stream) {
  if (!consumer) Error_Raise(7, "connect/forget", __LINE__);
  consumer->pending.clear();
  uint32_t previous = 0;
  for (;;) {
    uint32_t key = stream.ReadNatural();
    // Tested before the terminator, so that a failed read is not taken for the 0 that ends the
    // list.
    if (!stream.IsOk()) return false;
    if (key == 0) return true;
    if (key <= previous) return false;
    consumer->pending.push_back(key);
    previous = key;
  }
}

void Forgetable_RegisterKeys(Forgetable_Readable& readable, const Recno_Ref& record, uint32_t server,
                             uint8_t backend) {
  // The consumer exists only while readables do; without one there is nothing to invalidate, and
  // the call is dropped.
  if (consumer) consumer->RegisterKeys(readable, record, server, backend);
}

void Forgetable_Consumer_AskChanges(uint32_t server) {
  if (consumer) consumer->AskChanges(server);
}

void Forgetable_DropServer(uint32_t server) {
  if (consumer) consumer->DropServer(server);
}

std::vector<Forgetable_Backend> Forgetable_Backends() { return consumer ? consumer->Backends() : std::vector<Forgetable_Backend>{}; }

void Forgetable_Flush() {
  if (consumer) consumer->Flush();
}

bool Forgetable_HasConsumer() { return consumer != nullptr; }

Resetable::Resetable(uint32_t server) : server_(server) { Resetables().push_back(this); }

Resetable::~Resetable() {
  // Resetables are destroyed together at stop.
  Resetables().clear();
}

bool Resetable_HasLocalChanges(uint32_t server) {
  for (Resetable* resetable : Resetables())
    if (resetable->ResetServer() == server && resetable->HasLocalChanges()) return true;
  return false;
}

void Resetable_ResetServer(uint32_t server) {
  // A copy: a reset object stays in the list, but a reset may build run-time objects.
  std::vector<Resetable*> list = Resetables();
  for (Resetable* resetable : list)
    if (resetable->ResetServer() == server) resetable->Reset();
}
