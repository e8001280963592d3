// persist/store_t.h - the typed stores over the store core, and the two simplest key and data types.
//
// Store_Primary<K, D> maps keys of type K to data of type D in the trie of
// the data file (or of the private heap); it is used item by item: seek,
// read or change, release. Store_Variable<D> is one value of D under the
// store's number alone, cached while in use and written at the flush.
// Store_Secondary<K, D> is an in-memory hash table for derived data that
// every commit empties and nothing ever writes.
//
// What the stores ask of their types:
//   K  writes its fields after the store number with WriteTo(Writable&) (the
//      key writer encodes them in key order) and is built back from the key
//      reader by K(Readable&); Store_Secondary also hashes it (Hash()) and
//      compares it (==), or takes a hasher and a comparer that hold what
//      they need.
//   D  is built by D(Readable&) from the entry's data, tells its size with
//      SerializedSize() and writes exactly that many bytes with
//      WriteTo(Writable&); D() is the value of a Store_Variable never set.
// A K or D of Store_Primary whose bytes cannot be read back without more
// (record values need their holder's run time) names that as its
// ReadContext; the store keeps one per type, given at construction, and
// builds it with K(Readable&, ReadContext) or D(Readable&, ReadContext).
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include "error/errors.h"
#include "persist/fastmem_new.h"
#include "persist/store.h"
#include "util/fastmem.h"

constexpr uint32_t kStore_DataCategory = 84;   // main pool: the data items hold
constexpr uint32_t kStore_TableCategory = 85;  // main pool: the tables of Store_Secondary

// The key of a store with one entry: nothing after the store number.
struct Record_Empty {
  static constexpr std::string_view kStoreTypeName = "Record_Empty";
  Record_Empty() = default;
  explicit Record_Empty(Readable&) {}
  void WriteTo(Writable&) const {}
  uint32_t SerializedSize() const { return 0; }
  uint64_t Hash() const { return 0; }
  bool operator==(const Record_Empty&) const = default;
};

// One natural, as a key field (most significant byte first) or as data (four little-endian bytes).
struct Record_Natural {
  static constexpr std::string_view kStoreTypeName = "Record_Natural";
  uint32_t value = 0;

  Record_Natural() = default;
  explicit Record_Natural(uint32_t natural) : value(natural) {}
  explicit Record_Natural(Readable& reader) : value(reader.ReadNatural()) {}
  void WriteTo(Writable& writer) const { writer.WriteNatural(value); }
  uint32_t SerializedSize() const { return 4; }
  uint64_t Hash() const { return value; }
  bool operator==(const Record_Natural&) const = default;
};

// The name of a key or data type in the texts of fatal errors, written out
// by the type itself (kStoreTypeName) so that the text does not change with
// the compiler.
template <typename T>
std::string_view Store_TypeName() {
  static_assert(requires { T::kStoreTypeName; }, "a store's key and data types name themselves in kStoreTypeName");
  return T::kStoreTypeName;
}

// The ReadContext of a key or data type, or nothing.
struct Store_NoReadContext {};
template <typename T>
struct Store_ReadContextOf {
  using Type = Store_NoReadContext;
};
template <typename T>
  requires requires { typename T::ReadContext; }
struct Store_ReadContextOf<T> {
  using Type = typename T::ReadContext;
};

template <typename K, typename D>
class Store_Primary {
 public:
  using KeyContext = typename Store_ReadContextOf<K>::Type;
  using DataContext = typename Store_ReadContextOf<D>::Type;

  // One use of the store: a cursor and, once loaded or set, the data. The
  // cursor's modified flag is the item's changed mark; changed without data
  // means the entry is to be deleted.
  class Item : public Store_Cursor {
   public:
    Item() = default;
    ~Item() {
      // The runtime throws nothing; only a fuzz target unwinds from a stop it
      // documents, and the items it leaves are no fault of their users.
      if ((key || data || modified) && std::uncaught_exceptions() == 0) Error_Raise(7, "persist/store", 166);
    }
    D* data = nullptr;
  };

  explicit Store_Primary(const char*, uint8_t flags = 1, bool shared = true)
      : number_(Store_NewNumber()), flags_(flags), shared_(shared) {}
  Store_Primary(const char*, uint8_t flags, bool shared, KeyContext keyContext, DataContext dataContext)
      : number_(Store_NewNumber()), flags_(flags), shared_(shared), keyContext_(keyContext),
        dataContext_(dataContext) {}
  Store_Primary(const Store_Primary&) = delete;
  Store_Primary& operator=(const Store_Primary&) = delete;

  uint32_t StoreNumber() const { return number_; }

  void Seek(Item& item, const K& key) const {
    WriteKey(item, key);
    Store_Seek(item, flags_, shared_, 0, false);
  }

  // The item holds data: set or loaded, or an entry not yet touched.
  bool Exists(const Item& item) const { return item.modified ? item.data != nullptr : item.trie.IsOnEntry(); }

  const D& GetData(Item& item) const {
    if (item.data) return *item.data;
    if (item.modified || !item.trie.IsOnEntry()) Error_Raise(7, "persist/store", 311);
    Store_Revalidate(item);
    Store_DataReader& reader = Store_BeginRead(item);
    if constexpr (std::is_same_v<DataContext, Store_NoReadContext>)
      item.data = NewData(reader);
    else
      item.data = NewData(reader, dataContext_);
    bool ok = reader.IsOk();
    bool exhausted = reader.IsAtEnd();
    if (!ok || !exhausted) {
      std::string text = std::string("Internal Error 7hp275: ") + (ok ? "ok" : "not ok") + " - " +
                         (exhausted ? "exhausted" : "not exhausted") + " - " + Signature();
      // A record of the data file is outside input: its run stops in order.
      FastMemory_StopOnDamage(Store_Heap(shared_), text.c_str(), nullptr, 0);
    }
    return *item.data;
  }

  // The loaded data, to be changed in place; the item is marked changed.
  D& Modify(Item& item) const {
    GetData(item);
    item.modified = true;
    return *item.data;
  }

  void SetData(Item& item, const D& value) const {
    if (Exists(item)) Error_Raise(7, "persist/store", 358);
    item.data = NewData(value);
    item.modified = true;
  }

  void Remove(Item& item) const {
    if (!Exists(item)) Error_Raise(7, "persist/store", 382);
    FreeData(item);
    item.modified = true;
  }

  // Writes a changed item back (or deletes its entry) and ends it; answers
  // the entry's reference when data was written, else 0.
  uint32_t Release(Item& item) const {
    uint32_t reference = 0;
    if (item.modified) {
      Store_Revalidate(item);
      if (item.data) {
        WriteData(item);
        reference = item.trie.ChildRef();
      } else if (item.trie.IsOnEntry()) {
        item.trie.Delete();
      }
    }
    FreeData(item);
    Store_ReleaseCursor(item);
    return reference;
  }

  // Iteration in key order: false once the store has no further entry.
  // Release the item afterwards either way.
  bool SeekFirst(Item& item, K& key) const {
    Store_KeyWriter& writer = Store_BeginKey(item);
    writer.WriteNatural(number_);
    Store_EndKey(item);
    Store_KeyReader& reader = Store_SeekOrStep(item, shared_, 0, false);
    if (!item.trie.IsOnEntry() || !ReadFoundKey(reader, key)) return false;
    Store_KeepFoundKey(item);  // the entry's own bytes: nothing to encode again
    return true;
  }

  // The same from the first entry at or after `from`.
  bool SeekFrom(Item& item, const K& from, K& key) const {
    WriteKey(item, from);
    Store_KeyReader& reader = Store_SeekOrStep(item, shared_, 0, false);
    if (!item.trie.IsOnEntry() || !ReadFoundKey(reader, key)) return false;
    Store_KeepFoundKey(item);
    return true;
  }

  bool StepNext(Item& item, K& key) const {
    if (item.modified || item.data) [[unlikely]] LeaveEntry(item);
    // The step takes the entry's key as the item's key.
    return Store_StepForward(item, number_) && ReadKeyFields(Store_Shared::keyReader, key);
  }

  // Reopens the entry of a reference that Release answered; gives its key.
  K SeekReference(Item& item, uint32_t reference) const {
    Store_FreeKey(item);
    Store_KeyReader& reader = Store_SeekReference(item, shared_, 0, reference);
    if (reader.ReadNatural() != number_) Error_Raise(7, "persist/store", 296);  // another store's entry
    K key = ReadKey(reader);
    if (!reader.IsOk() || !reader.IsAtEnd()) Error_Raise(7, "persist/store", 296);
    WriteKey(item, key);
    return key;
  }

 private:
  void WriteKey(Item& item, const K& key) const {
    Store_FreeKey(item);
    Store_KeyWriter& writer = Store_BeginKey(item);
    writer.WriteNatural(number_);
    key.WriteTo(writer);
    Store_EndKey(item);
  }

  // Before a scan's step: a change is written back, the data let go.
  [[gnu::noinline]] void LeaveEntry(Item& item) const {
    if (item.modified) {
      Store_Revalidate(item);
      if (!item.data) Error_Raise(7, "persist/store", 213);
      if (!item.trie.IsOnEntry()) Error_Raise(7, "persist/store", 215);
      WriteData(item);
      Store_EndChange(item);
    }
    FreeData(item);
  }

  void WriteData(Item& item) const {
    Store_DataWriter& writer = Store_BeginWrite(item, item.data->SerializedSize());
    item.data->WriteTo(writer);
    Store_EndWrite(item);
  }

  // After a positioning on an entry: its key, when it is one of this
  // store's (the item's key becomes the entry's, so that the item can be
  // revalidated: SeekFirst keeps it here, a scan's step as it steps).
  // A key type with `void ReadFrom(Readable&)` (and no read context) is
  // read again in place, its room kept from entry to entry; a key read
  // wrong stops the process, so `key` is never left half read.
  bool ReadFoundKey(Store_KeyReader& reader, K& key) const {
    return reader.ReadNatural() == number_ && ReadKeyFields(reader, key);
  }
  // The same behind the store number.
  bool ReadKeyFields(Store_KeyReader& reader, K& key) const {
    if constexpr (std::is_same_v<KeyContext, Store_NoReadContext> && requires(K& k, Readable& r) { k.ReadFrom(r); }) {
      key.ReadFrom(reader);
      if (!reader.IsOk() || !reader.IsAtEnd()) Store_KeyFault(shared_, 38);
    } else {
      K found = ReadKey(reader);
      if (!reader.IsOk() || !reader.IsAtEnd()) Store_KeyFault(shared_, 38);
      key = std::move(found);
    }
    return true;
  }

  K ReadKey(Readable& reader) const {
    if constexpr (std::is_same_v<KeyContext, Store_NoReadContext>)
      return K(reader);
    else
      return K(reader, keyContext_);
  }

  template <typename... A>
  static D* NewData(A&&... arguments) {
    static_assert(alignof(D) <= 8, "pool blocks are 8-aligned");
    FastMemory_Main::Pool().CountCategory(kStore_DataCategory, sizeof(D));
    return new (FastMemory_Main::Allocate(sizeof(D))) D(std::forward<A>(arguments)...);
  }

  static void FreeData(Item& item) {
    if (!item.data) return;
    item.data->~D();
    FastMemory_Main::Pool().UncountCategory(kStore_DataCategory, sizeof(D));
    FastMemory_Main::Free(item.data, sizeof(D));
    item.data = nullptr;
  }

  static std::string Signature() {
    std::string k(Store_TypeName<K>());
    std::string d(Store_TypeName<D>());
    // The signature of this operation as the text of "Internal Error 7hp275" gives it.
    return "const D &Store_Primary<" + k + ", " + d + ">::GetData(Item &) [K = " + k + ", D = " + d + "]";
  }

  uint32_t number_;  // first field of every key of this store
  uint8_t flags_;    // copied into every cursor
  bool shared_;      // the data file, or the private heap
  [[no_unique_address]] KeyContext keyContext_{};    // what reading a key needs beyond its bytes
  [[no_unique_address]] DataContext dataContext_{};  // the same for the data
};

template <typename D>
class Store_Variable : public Store_Flushable {
 public:
  explicit Store_Variable(const char* name, uint8_t flags = 1, bool shared = true) : store_(name, flags, shared) {}

  // The value: the stored one, or D() when none was ever written.
  const D& Get() {
    if (!loaded_) {
      if (Store_IsCommitOpen()) Error_Raise(7, "persist/store", 907);
      typename Primary::Item item;
      store_.Seek(item, Record_Empty());
      value_ = store_.Exists(item) ? store_.GetData(item) : D();
      store_.Release(item);
      loaded_ = true;
    }
    return value_;
  }

  void Set(const D& value) {
    Get();
    value_ = value;
    dirty_ = true;
  }

  void Commit() override {
    if (!Store_IsCommitOpen()) Error_Raise(7, "persist/store", 952);
    Flush();
  }

  // Writes a changed value and forgets it until the next Get.
  void Flush() override {
    if (!loaded_) return;
    if (dirty_) {
      typename Primary::Item item;
      store_.Seek(item, Record_Empty());
      if (store_.Exists(item)) store_.Remove(item);
      store_.SetData(item, value_);
      store_.Release(item);
      dirty_ = false;
    }
    value_ = D();
    loaded_ = false;
  }

  uint32_t StoreNumber() const { return store_.StoreNumber(); }
  bool IsLoaded() const { return loaded_; }

 private:
  using Primary = Store_Primary<Record_Empty, D>;
  Primary store_;
  bool loaded_ = false;
  D value_{};
  bool dirty_ = false;
};

template <typename K>
struct Store_KeyHash {
  size_t operator()(const K& key) const { return static_cast<size_t>(key.Hash()); }
};

template <typename K, typename D, typename Hash = Store_KeyHash<K>, typename Equal = std::equal_to<K>>
class Store_Secondary : public Store_Flushable {
 public:
  explicit Store_Secondary(const char*, Hash hash = Hash(), Equal equal = Equal())
      : hash_(std::move(hash)), equal_(std::move(equal)) {}

  D* Find(const K& key) {
    if (!table_) return nullptr;
    auto found = table_->find(key);
    return found == table_->end() ? nullptr : &found->second;
  }

  // The entry of the key; a new one holds D().
  D& Insert(const K& key) {
    if (!table_) table_.emplace(0, hash_, equal_);
    return table_->try_emplace(key).first->second;
  }

  bool Remove(const K& key) { return table_ && table_->erase(key) != 0; }

  // Calls visit (key, data) for every entry, in no particular order; visit must not insert or remove.
  template <typename Visit>
  void ForEach(Visit visit) {
    if (!table_) return;
    for (auto& entry : *table_) visit(entry.first, entry.second);
  }

  size_t Count() const { return table_ ? table_->size() : 0; }

  // Every commit drops the table and the values it holds.
  void Commit() override { table_.reset(); }
  void Flush() override {}

 private:
  using Table = std::unordered_map<K, D, Hash, Equal, FastAllocator<std::pair<const K, D>, 100, kStore_TableCategory>>;
  Hash hash_;    // what hashing the keys needs (the holders' run times for record keys)
  Equal equal_;  // likewise for comparing them
  std::optional<Table> table_;  // none until the first insertion
};
