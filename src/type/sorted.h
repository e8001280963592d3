// type/sorted.h - sorted vectors of values, the shared nodes that carry one
// with a natural per element, their prefix-compressed stream form, and the
// binary searches over such vectors.
//
// Stored bags keep their records in nodes that are written to stores and
// read back. A node is immutable once built and shared by use counts; a
// changed node is a new node. Nodes and element storage live in the
// transient pool and are gone after a garbage collection.
//
// Node stream form (naturals little-endian, 4 bytes):
//
//   field        kind 0                               kind 1
//   count word   n, or 80000000 when n is 0           n + 80000000
//   primary id   natural                              natural
//   elements     n elements, prefix-compressed        same
//   naturals     n compact integers: each natural     n naturals
//                minus the one before (mod 2^32),
//                the first minus 0
//
// A null node reference is the natural 0 alone. A count word above 80000000
// is kind 1; 80000000 itself is a kind-0 node without elements, so an empty
// kind-1 node reads back as kind 0.
//
// Prefix-compressed elements, each against the one written before it:
//
//   previous             element   bytes
//   none, or null        any       the element's stored form, no code byte
//   not null             null      00
//   not null             shares    01, then the stored form
//                        nothing
//   not null             shares k  k + 1, then the element without its first
//                        leading   k components (WriteAfterPrefix); k is
//                        comps.    capped at 254, so the byte is at most FF
//
// A null element first or right after a null would have no coding: it is
// left out of the stream with its natural, and the count word counts only
// the elements carried (WriteCount).
//
// Examples, elements of a holder of natural pairs:
//
//   null reference                        00 00 00 00
//   kind 0, no elements, id 7             00 00 00 80  07 00 00 00
//   kind 0, (1,2) (1,3), id 9,            02 00 00 00  09 00 00 00
//     naturals 5 7                        01 00 00 00 02 00 00 00   (1,2) in full
//                                         02  03 00 00 00           one shared, then 3
//                                         05  02                    5, then 7 - 5
//   kind 1, the same                      02 00 00 80  09 00 00 00  (elements as above)
//                                         05 00 00 00  07 00 00 00
//
// An inner node (kind 1) also keeps, beside its elements, the order key of
// each (when all are values of a holder that has keys; in the node's own
// block up to kSorted_Keys elements, else in a block of their own), so that
// a search reads the node's block instead of the element array and the item
// objects; the item is compared only on an equal word that is not exact.
// The keys are built with the node, when the elements were just copied or
// read; EditElements marks them stale and the next search builds them again.
// Leaves stay one 64-byte block: they are most of the nodes.
//
// Main thread only; use counts are plain integers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "type/recno.h"
#include "util/fastmem.h"

class HolderRunTime_Base;  // the run-time layer reads elements through it
class Readable;
class Writable;

// Transient pool: the element and natural storage of vectors and nodes.
constexpr uint32_t kSorted_Category = 76;

using Sorted_Naturals = std::vector<uint32_t, FastAllocator<uint32_t, 0, kSorted_Category>>;

// The most elements whose order keys a node keeps in its own block: a full
// node of a stored bag.
constexpr uint32_t kSorted_Keys = 16;

class Recno_Vector;

// The order keys of a node's elements: in the block itself up to
// kSorted_Keys elements, else in a block of their own.
class Sorted_Keys {
 public:
  Sorted_Keys() = default;
  Sorted_Keys(const Sorted_Keys&) = delete;
  Sorted_Keys& operator=(const Sorted_Keys&) = delete;
  ~Sorted_Keys() { Drop(); }

  // The keys of the elements as they are now (none when one has none).
  void Build(const Recno_Vector& elements);
  // The elements are about to change: built again at the next search.
  void MarkStale() {
    Drop();
    state_ = kStale;
  }
  // Builds stale keys; whether there are keys.
  bool Ready(const Recno_Vector& elements) {
    if (state_ == kStale) Build(elements);
    return state_ == kBuilt || state_ == kOwn;
  }
  // Element i became `value`: its key follows in place (keys not built stay so).
  void Set(uint32_t index, const Recno_Ref& value);
  // Sorted_Shared::LowerBound over elements [from, end) by the keys, which must be ready.
  uint32_t LowerBound(const Recno_Vector& elements, uint32_t from, const Recno& key, const Recno_OrderKey& wanted,
                      bool ascending) const;

 private:
  enum : uint16_t { kStale, kBuilt, kOwn, kNone };
  struct Spill {
    uint32_t* words;    // capacity words, then the exact bits: bit i % 32 of word capacity + i / 32
    uint32_t capacity;
  };
  const uint32_t* Words() const { return state_ == kOwn ? spill_.words : words_; }
  bool Exact(uint32_t i) const {
    return state_ == kOwn ? (spill_.words[spill_.capacity + i / 32] >> (i % 32) & 1) : (exact_ >> i & 1);
  }
  // Frees the block of their own, if any.
  void Drop();

  uint16_t state_ = kStale;   // the block of their own is held only in kOwn
  uint16_t exact_ = 0;        // in the block itself: bit i, key i is exact
  union {
    uint32_t words_[kSorted_Keys];   // in the block itself: one word per element
    Spill spill_;
  };
};

// A growable array of counted values, normally in value order. Copying
// retains every element, destruction releases them.
class Recno_Vector {
 public:
  uint32_t Size() const { return static_cast<uint32_t>(elements_.size()); }
  bool IsEmpty() const { return elements_.empty(); }
  const Recno_Ref* begin() const { return elements_.data(); }
  const Recno_Ref* end() const { return elements_.data() + elements_.size(); }

  // A counted copy of the element.
  Recno_Ref At(uint32_t index) const;
  const Recno_Ref& Back() const;
  // Replaces the element, releasing the old one.
  void Set(uint32_t index, Recno_Ref value);
  void PushBack(Recno_Ref value);
  // Opens a gap at the index (at most Size()) for the value.
  void Insert(uint32_t index, Recno_Ref value);
  // Drops the elements [first, last), releasing them.
  void Erase(uint32_t first, uint32_t last);
  void Reserve(uint32_t count) { elements_.reserve(count); }
  // Releases every element and frees the storage.
  void Clear();
  // Drops each element that is the same object as, or equal to, the one
  // kept before it.
  void Unique();
  // Orders the elements by Compare, ascending or descending (nulls first,
  // the same object equal to itself); equal elements keep their order.
  void Sort(bool ascending);

  // The prefix-compressed form, its exact size and the elements it carries.
  void Write(Writable& writer) const;
  uint32_t WriteSize() const;
  uint32_t WriteCount() const;
  // Appends `count` elements of that form; stops at the first element the
  // reader fails on, keeping those before it (run-time layer).
  void Read(HolderRunTime_Base* holder, Readable& reader, uint32_t count);

 private:
  using Storage = std::vector<Recno_Ref, FastAllocator<Recno_Ref, 0, kSorted_Category>>;
  Storage elements_;
};

// A node: an element vector, one natural per element and a primary id (0 =
// none). The two kinds differ in how the naturals are written, and an inner
// node (kind 1) keeps its elements' order keys. A leaf is one 64-byte block
// of the transient pool, an inner node one of 136 bytes, its keys last.
class Sorted_Shared : public Lockable {
 public:
  static void* operator new(size_t size);
  static void operator delete(void* block, size_t size);
  ~Sorted_Shared() override = default;

  virtual uint32_t Kind() const = 0;
  // Kind 1 keeps no naturals of its own to hand out: a fatal error.
  virtual const Sorted_Naturals& Naturals() const = 0;
  virtual void Write(Writable& writer) const = 0;
  virtual uint32_t WriteSize() const = 0;

  uint32_t PrimaryId() const { return primaryId_; }
  // The elements and the one natural per element (a leaf's primary ids, an
  // inner node's child numbers), whatever the kind.
  const Recno_Vector& Elements() const { return elements_; }
  const Sorted_Naturals& Values() const { return naturals_; }
  uint32_t Size() const { return elements_.Size(); }

  // Only the one holder of a node's single use may edit it in place: the
  // merge of a stored item tree (runtime/perbag) copies a node that anybody
  // else holds before it changes it. The elements' reference is good until
  // the next search in the node (which builds the keys again).
  Recno_Vector& EditElements() {
    if (Sorted_Keys* keys = KeyBlock()) keys->MarkStale();
    return elements_;
  }
  Sorted_Naturals& EditValues() { return naturals_; }
  // Replaces one element, its order key kept up to date in place: a merge
  // changes the last separator of every node on its path at each insert at
  // the end, for which EditElements would build all the node's keys again.
  void SetElement(uint32_t index, Recno_Ref value) {
    if (Sorted_Keys* keys = KeyBlock()) keys->Set(index, value);
    elements_.Set(index, std::move(value));
  }

  // Counted assignment of a node reference; an unchanged target does nothing.
  static void AssignRef(const Sorted_Shared*& target, const Sorted_Shared* node);
  // The natural 0 for null, else the node's stream form.
  static void RefWrite(const Sorted_Shared* node, Writable& writer);
  static uint32_t RefWriteSize(const Sorted_Shared* node);
  // Reads a reference written by RefWrite into `target`, which takes over
  // the new node's single use (run-time layer).
  static void Read(HolderRunTime_Base* holder, Readable& reader, const Sorted_Shared*& target);

  // The first position whose element is not before the key (ascending), or
  // not after it (a vector in descending order).
  static const Recno_Ref* LowerBound(const Recno_Ref* first, const Recno_Ref* last, const Recno& key,
                                     bool ascending);
  // The first position whose element's first part comes after the key's
  // (ascending), or before it (descending).
  static const Recno_Ref* UpperBoundFirst(const Recno_Ref* first, const Recno_Ref* last, const Recno& key,
                                          bool ascending);
  // LowerBound over the node's elements from `from` on, by the order keys
  // where the node has them.
  uint32_t LowerBoundFrom(uint32_t from, const Recno& key, bool ascending) const;
  // Whether the node holds usable order keys now (tests and measurements).
  bool HasOrderKeys() const;

 protected:
  Sorted_Shared(const Recno_Vector& elements, uint32_t primaryId, const Sorted_Naturals& naturals)
      : primaryId_(primaryId), elements_(elements), naturals_(naturals) {}
  // Count word, id and elements; the kinds add the naturals.
  void WriteHead(uint32_t countBase, Writable& writer) const;
  // The node's keys; null for a leaf, whose search compares the items.
  virtual Sorted_Keys* KeyBlock() const { return nullptr; }

  uint32_t primaryId_;       // the node's primary id, 0 for none
  Recno_Vector elements_;    // in value order
  Sorted_Naturals naturals_;  // one per element
};

class Sorted_Shared0 final : public Sorted_Shared {
 public:
  // Null when there are no elements and the id is 0; else a node with use
  // count 1 holding copies of both vectors.
  static const Sorted_Shared* Create(const Recno_Vector& elements, uint32_t primaryId,
                                     const Sorted_Naturals& naturals);
  // The node must be a kind-0 node.
  static const Recno_Vector& VectorOf(const Sorted_Shared* node);

  uint32_t Kind() const override { return 0; }
  const Sorted_Naturals& Naturals() const override { return naturals_; }
  // Fatal when the naturals and the elements differ in number.
  void Write(Writable& writer) const override;
  uint32_t WriteSize() const override;

 private:
  friend class Sorted_Shared;
  using Sorted_Shared::Sorted_Shared;
};

class Sorted_Shared1 final : public Sorted_Shared {
 protected:
  Sorted_Keys* KeyBlock() const override { return &keys_; }

 public:
  static const Sorted_Shared* Create(const Recno_Vector& elements, const Sorted_Naturals& naturals,
                                     uint32_t primaryId);
  // The node must be a kind-1 node.
  static const Recno_Vector& VectorOf(const Sorted_Shared* node);

  uint32_t Kind() const override { return 1; }
  const Sorted_Naturals& Naturals() const override;
  // Fatal when the naturals and the elements differ in number.
  void Write(Writable& writer) const override;
  uint32_t WriteSize() const override;

 private:
  friend class Sorted_Shared;
  Sorted_Shared1(const Recno_Vector& elements, uint32_t primaryId, const Sorted_Naturals& naturals)
      : Sorted_Shared(elements, primaryId, naturals) {
    keys_.Build(elements_);
  }

  mutable Sorted_Keys keys_;
};
