// type/recno.h - record values: the counted value objects of every holder,
// their references, the hashes, saving values across a collection, and
// pooled copies.
//
// A Recno is immutable once built; only its use count and its cached hash
// change. Each holder kind defines a payload type and gets its value class
// as Recno_Generic<Payload>: the template implements every operation the
// payload defines and leaves the others at the fatal defaults of Recno, so a
// payload states only what its kind has. Values live in the transient pool
// (or inside a clone block) and never survive a garbage collection; what must
// survive one goes through Recno_Saved.
//
// A clone block (CloneAt) packs a value with its parts and text bytes, each
// piece aligned to 8 bytes. Its values carry use count 1 and are never
// released: the owner drops the block whole, after turning what it needs
// back into ordinary values with RebuildShared.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "type/numbers.h"
#include "type/strings_.h"
#include "util/registry.h"

class FastMemory_Pool;
class HolderRunTime_Base;  // the run-time layer reads values through it
class Readable;
class Recno;
class Recno_Pooled;
class Writable;

// h = h * 131 + byte over the bytes taken as signed, in unsigned 64 bits.
uint64_t String_Hash(const char* bytes, uint32_t length);
inline uint64_t String_Hash(String text) { return String_Hash(text.data, text.length); }
inline uint64_t Hash_Combine(uint64_t seed, uint64_t value) {
  return seed ^ (value + 0x9E3779B9u + seed * 64 + seed / 4);
}

// A value's order key: a 32-bit word that orders like Compare wherever two
// words differ (a before b gives key(a) <= key(b); equal values give equal
// words). `exact`: no other value of the holder has this word, so an equal
// word means an equal value. Holders whose values allow none answer absent,
// and a search compares their values.
struct Recno_OrderKey {
  uint32_t word = 0;
  bool exact = false;
  bool present = false;
};

// A counted pointer owning one use of its target, or null (no record).
class Recno_Ref {
 public:
  Recno_Ref() = default;
  Recno_Ref(std::nullptr_t) {}
  // Retains the target.
  explicit Recno_Ref(const Recno* target);
  // Takes over the single use of a value just made.
  static Recno_Ref Adopt(const Recno* made);
  Recno_Ref(const Recno_Ref& other);
  Recno_Ref(Recno_Ref&& other) noexcept : target_(std::exchange(other.target_, nullptr)) {}
  Recno_Ref& operator=(const Recno_Ref& other);
  Recno_Ref& operator=(Recno_Ref&& other) noexcept;
  ~Recno_Ref();

  // Nothing when unchanged; else retains the new target, releases the old.
  void Assign(const Recno* target);
  void Clear() { Assign(nullptr); }
  const Recno* Get() const { return target_; }
  const Recno* operator->() const { return target_; }
  const Recno& operator*() const { return *target_; }
  explicit operator bool() const { return target_ != nullptr; }
  bool IsNull() const { return target_ == nullptr; }

  // A value in the holder's stored form (defined by the run-time layer).
  void Read(HolderRunTime_Base* holder, Readable& reader);
  // A byte 0 followed by a value, or any other byte for null.
  void ReadOptional(HolderRunTime_Base* holder, Readable& reader);

 private:
  const Recno* target_ = nullptr;
};

// Maps the address of a cloned value (or of a pooled copy) to the ordinary
// value made from it, so that shared parts are rebuilt once.
using Recno_RebuildTable = std::unordered_map<const void*, Recno_Ref>;

// Adds the use count to the polymorphic root.
class Lockable : public Distinct {
 public:
  void AddRef() const { ++useCount_; }
  // At 0 the object is deleted through its deleting destructor (out of line:
  // the common release only counts down).
  void Release() const {
    if (--useCount_ == 0) Distinct_Delete(const_cast<Lockable*>(this));
  }
  uint32_t UseCount() const { return useCount_; }

 protected:
  Lockable() = default;
  Lockable(const Lockable&) : Distinct() {}
  Lockable& operator=(const Lockable&) = delete;

 private:
  mutable uint32_t useCount_ = 1;
};

class Recno : public Lockable {
 public:
  // Value objects are transient-pool blocks.
  static void* operator new(size_t size);
  static void* operator new(size_t, void* place) noexcept { return place; }
  static void operator delete(void* block, size_t size);
  static void operator delete(void*, void*) noexcept {}

  // The payload getters; a value without that payload is a fatal error.
  virtual bool BoolValue() const;
  virtual uint32_t ConstantValue() const;
  virtual Number NumberValue() const;
  virtual String StringValue() const;
  virtual uint32_t FreeNatural() const;
  virtual uint32_t FreeGuid() const;
  // 16 Guid bytes, then the natural's 4 bytes.
  virtual String FreeIdentity() const;
  virtual uint32_t Descendant() const;
  virtual Recno_Ref Nested() const;
  virtual Recno_Ref First() const;
  virtual Recno_Ref Second() const;

  // The stored form and its exact size.
  virtual void Write(Writable& writer) const;
  virtual uint32_t WriteSize() const;
  // -1, 0 or 1 in the value order; `other` is a value of the same holder.
  virtual int Compare(const Recno& other) const;
  virtual int CompareFirst(const Recno& other) const;
  virtual bool IsEqual(const Recno& other) const;
  virtual bool MatchesPooled(const Recno_Pooled* copy) const;
  // The value order, cheaper where the value order looks things up.
  virtual int CompareInternal(const Recno& other) const;
  virtual String Text() const;
  // Without the first `count` leaf components; lowers `count` per component.
  virtual void WriteAfterPrefix(uint32_t& count, Writable& writer) const;
  virtual uint32_t WriteSizeAfterPrefix(uint32_t& count) const;
  virtual uint32_t CommonPrefix(const Recno& other) const;
  // Absent unless the holder kind defines one.
  virtual Recno_OrderKey OrderKey() const;
  virtual uint64_t ComputeHash() const;
  virtual uint32_t CloneSize() const;
  // Builds the deep copy at `memory`; returns the address behind it.
  virtual char* CloneInto(char* memory) const;
  virtual Recno_Ref Rebuild(Recno_RebuildTable& table) const;
  // The holder kind, 0 global to 7 build.
  virtual uint32_t Kind() const;

  // The cached hash; 0 is recomputed on every call.
  uint64_t Hash() const;
  // Null for null; else the clone at `cursor`, which moves behind it.
  static const Recno* CloneAt(const Recno* value, char*& cursor);
  // The ordinary value made once per cloned value of the table.
  static Recno_Ref RebuildShared(Recno_RebuildTable& table, const Recno* value);

 protected:
  Recno() = default;
  Recno(const Recno&) : Lockable() {}

 private:
  mutable uint64_t hash_ = 0;  // 0 until computed
};

inline Recno_Ref::Recno_Ref(const Recno* target) : target_(target) {
  if (target_) target_->AddRef();
}
inline Recno_Ref Recno_Ref::Adopt(const Recno* made) {
  Recno_Ref ref;
  ref.target_ = made;
  return ref;
}
inline Recno_Ref::Recno_Ref(const Recno_Ref& other) : Recno_Ref(other.target_) {}
inline Recno_Ref& Recno_Ref::operator=(const Recno_Ref& other) {
  Assign(other.target_);
  return *this;
}
inline Recno_Ref& Recno_Ref::operator=(Recno_Ref&& other) noexcept {
  if (this != &other) {
    const Recno* old = std::exchange(target_, std::exchange(other.target_, nullptr));
    if (old) old->Release();
  }
  return *this;
}
inline Recno_Ref::~Recno_Ref() {
  if (target_) target_->Release();
}
inline void Recno_Ref::Assign(const Recno* target) {
  if (target == target_) return;
  if (target) target->AddRef();
  const Recno* old = std::exchange(target_, target);
  if (old) old->Release();
}

// One object, or two equal values; null is the same only as null.
inline bool Recno_Same(const Recno_Ref& a, const Recno_Ref& b) {
  return a.Get() == b.Get() || (a && b && a->IsEqual(*b));
}

// a orders before b by Compare; one object is never before itself. Both must be values.
inline bool Recno_Less(const Recno_Ref& a, const Recno_Ref& b) { return a.Get() != b.Get() && a->Compare(*b) < 0; }

// The value class of one payload type. A payload offers any of the Recno
// operations under the same names, taking the other value's payload where
// Recno takes the other value, and `static constexpr uint32_t kKind` for
// Kind. A trivially copyable payload is cloned and rebuilt by copying; a
// payload with references offers CloneExtra (bytes behind the object),
// CloneParts (the copy's payload, its parts placed at the cursor) and
// Rebuild (table).
template <class Payload>
class Recno_Generic final : public Recno {
 public:
  template <class... Args>
  explicit Recno_Generic(Args&&... args) : payload(std::forward<Args>(args)...) {}

  Payload payload;

#define ZUV_RECNO_GETTER(type, name)                                         \
  type name() const override {                                             \
    if constexpr (requires { payload.name(); }) return payload.name();     \
    else return Recno::name();                                             \
  }
  ZUV_RECNO_GETTER(bool, BoolValue)
  ZUV_RECNO_GETTER(uint32_t, ConstantValue)
  ZUV_RECNO_GETTER(Number, NumberValue)
  ZUV_RECNO_GETTER(String, StringValue)
  ZUV_RECNO_GETTER(uint32_t, FreeNatural)
  ZUV_RECNO_GETTER(uint32_t, FreeGuid)
  ZUV_RECNO_GETTER(String, FreeIdentity)
  ZUV_RECNO_GETTER(uint32_t, Descendant)
  ZUV_RECNO_GETTER(Recno_Ref, Nested)
  ZUV_RECNO_GETTER(Recno_Ref, First)
  ZUV_RECNO_GETTER(Recno_Ref, Second)
  ZUV_RECNO_GETTER(uint32_t, WriteSize)
  ZUV_RECNO_GETTER(String, Text)
  ZUV_RECNO_GETTER(uint64_t, ComputeHash)
  ZUV_RECNO_GETTER(Recno_OrderKey, OrderKey)
#undef ZUV_RECNO_GETTER

#define ZUV_RECNO_BINARY(type, name)                                                   \
  type name(const Recno& other) const override {                                       \
    if constexpr (requires(const Payload& p) { payload.name(p); }) return payload.name(Of(other)); \
    else return Recno::name(other);                                                    \
  }
  ZUV_RECNO_BINARY(int, Compare)
  ZUV_RECNO_BINARY(int, CompareFirst)
  ZUV_RECNO_BINARY(bool, IsEqual)
  ZUV_RECNO_BINARY(int, CompareInternal)
  ZUV_RECNO_BINARY(uint32_t, CommonPrefix)
#undef ZUV_RECNO_BINARY

  void Write(Writable& writer) const override {
    if constexpr (requires { payload.Write(writer); }) payload.Write(writer);
    else Recno::Write(writer);
  }
  bool MatchesPooled(const Recno_Pooled* copy) const override {
    if constexpr (requires { payload.MatchesPooled(copy); }) return payload.MatchesPooled(copy);
    else return Recno::MatchesPooled(copy);
  }
  void WriteAfterPrefix(uint32_t& count, Writable& writer) const override {
    if constexpr (requires { payload.WriteAfterPrefix(count, writer); }) payload.WriteAfterPrefix(count, writer);
    else Recno::WriteAfterPrefix(count, writer);
  }
  uint32_t WriteSizeAfterPrefix(uint32_t& count) const override {
    if constexpr (requires { payload.WriteSizeAfterPrefix(count); }) return payload.WriteSizeAfterPrefix(count);
    else return Recno::WriteSizeAfterPrefix(count);
  }
  uint32_t CloneSize() const override {
    if constexpr (std::is_trivially_copyable_v<Payload>) return sizeof(Recno_Generic);
    else return sizeof(Recno_Generic) + payload.CloneExtra();
  }
  char* CloneInto(char* memory) const override {
    if constexpr (std::is_trivially_copyable_v<Payload>) {
      new (memory) Recno_Generic(payload);
      return memory + sizeof(Recno_Generic);
    } else {
      char* cursor = memory + sizeof(Recno_Generic);
      new (memory) Recno_Generic(payload.CloneParts(cursor));
      return cursor;
    }
  }
  Recno_Ref Rebuild(Recno_RebuildTable& table) const override {
    if constexpr (std::is_trivially_copyable_v<Payload>) return Recno_Ref::Adopt(new Recno_Generic(payload));
    else return Recno_Ref::Adopt(new Recno_Generic(payload.Rebuild(table)));
  }
  uint32_t Kind() const override {
    if constexpr (requires { Payload::kKind; }) return Payload::kKind;
    else return Recno::Kind();
  }

 private:
  static const Payload& Of(const Recno& other) { return static_cast<const Recno_Generic&>(other).payload; }
};

// The pieces of a clone block start on 8-byte boundaries.
constexpr uint32_t Recno_CloneAlign(uint32_t size) { return (size + 7) & ~7u; }

// A copy of a value in a protocol compressor's arena, outside the pools that
// a garbage collection empties. Layout (8-byte aligned):
//
//   offset  size  meaning
//   0       8     use count
//   8       8     hash, 0 when the creator passed none
//   16            payload, by kind:
//     global        nothing                                   16 bytes in all
//     Bool          word: 1 true, 0 false                     24
//     constant      the natural                               24
//     Number        the raw 64-bit value                      24
//     free          Guid id, natural (32 bits each)           24
//     String        length (32 bits), the bytes from 20       24 + length
//     pair          first, second pooled copy (pointers)      32
//     virtual       descendant (32 bits), nested copy at 24   32
//
// A pair or virtual copy owns one use of each pooled part.
class Recno_Pooled {
 public:
  // A copy with use count 1 in the arena; the composite ones take over one
  // use of each part from the caller.
  static Recno_Pooled* CreateGlobal(FastMemory_Pool& arena, uint64_t hash);
  static Recno_Pooled* CreateBool(FastMemory_Pool& arena, bool flag, uint64_t hash);
  static Recno_Pooled* CreateConstant(FastMemory_Pool& arena, uint32_t natural, uint64_t hash);
  static Recno_Pooled* CreateNumber(FastMemory_Pool& arena, Number number, uint64_t hash);
  static Recno_Pooled* CreateFree(FastMemory_Pool& arena, uint32_t guid, uint32_t natural, uint64_t hash);
  static Recno_Pooled* CreateString(FastMemory_Pool& arena, String text, uint64_t hash);
  static Recno_Pooled* CreateBuild(FastMemory_Pool& arena, Recno_Pooled* first, Recno_Pooled* second, uint64_t hash);
  static Recno_Pooled* CreateVirtual(FastMemory_Pool& arena, uint32_t descendant, Recno_Pooled* nested, uint64_t hash);
  // Return exactly the copy's size to the arena (parts are the caller's).
  static void DestroyGlobal(FastMemory_Pool& arena, Recno_Pooled* copy);
  static void DestroyBool(FastMemory_Pool& arena, Recno_Pooled* copy);
  static void DestroyConstant(FastMemory_Pool& arena, Recno_Pooled* copy);
  static void DestroyNumber(FastMemory_Pool& arena, Recno_Pooled* copy);
  static void DestroyFree(FastMemory_Pool& arena, Recno_Pooled* copy);
  static void DestroyString(FastMemory_Pool& arena, Recno_Pooled* copy);
  static void DestroyBuild(FastMemory_Pool& arena, Recno_Pooled* copy);
  static void DestroyVirtual(FastMemory_Pool& arena, Recno_Pooled* copy);

  // Null allowed.
  static void AddRef(Recno_Pooled* copy);
  // At 0 the holder run time returns the copy (and its parts) to the arena
  // (run-time layer).
  static void Release(Recno_Pooled* copy, HolderRunTime_Base* holder, FastMemory_Pool& arena);
  // Known, different hashes answer false at once; else the value decides.
  static bool Matches(const Recno_Pooled* copy, const Recno& value);
  // Null for null; else the table's value for the copy, or the holder's new
  // value, which the table remembers (run-time layer).
  static Recno_Ref ToRecno(const Recno_Pooled* copy, HolderRunTime_Base* holder, Recno_RebuildTable& table);

  uint64_t UseCount() const { return useCount_; }
  uint64_t Hash() const { return hash_; }
  bool BoolPayload() const { return Load<uint32_t>(16) != 0; }
  uint32_t ConstantPayload() const { return Load<uint32_t>(16); }
  Number NumberPayload() const { return {Load<int64_t>(16)}; }
  uint32_t StringLength() const { return Load<uint32_t>(16); }
  const char* StringBytes() const { return reinterpret_cast<const char*>(this) + 20; }
  uint32_t FreeGuid() const { return Load<uint32_t>(16); }
  uint32_t FreeNatural() const { return Load<uint32_t>(20); }
  uint32_t Descendant() const { return Load<uint32_t>(16); }
  Recno_Pooled* Nested() const { return Load<Recno_Pooled*>(24); }
  Recno_Pooled* First() const { return Load<Recno_Pooled*>(16); }
  Recno_Pooled* Second() const { return Load<Recno_Pooled*>(24); }

 private:
  Recno_Pooled() = default;
  static Recno_Pooled* Make(FastMemory_Pool& arena, uint32_t size, uint64_t hash);
  template <class T>
  T Load(uint32_t offset) const {
    T value;
    std::memcpy(&value, reinterpret_cast<const char*>(this) + offset, sizeof value);
    return value;
  }
  template <class T>
  void Store(uint32_t offset, T value) {
    std::memcpy(reinterpret_cast<char*>(this) + offset, &value, sizeof value);
  }

  uint64_t useCount_;
  uint64_t hash_;
};

// A value kept across a garbage collection as bytes in ordinary heap memory.
class Recno_Saved {
 public:
  Recno_Ref value;

  // Fatal when a save is pending; keeps the bytes and drops the reference.
  void Save();
  // Fatal without a pending save; reads the value back (run-time layer).
  void Restore(HolderRunTime_Base* holder);
  bool IsPending() const { return pending_; }

 private:
  std::vector<uint8_t> bytes_;  // the stored form, outside the pools
  bool wasNull_ = false;
  bool pending_ = false;
};
