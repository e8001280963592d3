// type/sorted.cpp - value vectors, node building and writing, and the binary searches.
#include "type/sorted.h"

#include <algorithm>
#include <utility>

#include "error/errors.h"
#include "util/rw.h"
#include "util/compact.h"

namespace {

constexpr uint32_t kLeafSize = 64;
constexpr uint32_t kInnerSize = 136;
constexpr uint32_t kKindOneBase = 0x80000000u;
constexpr uint32_t kMaxShared = 254;  // the code byte k + 1 must fit

// Whether the stream carries element i: a null first or after a null has no
// coding. The element before a carried one is the one it is coded against.
bool Carried(const Recno_Ref* elements, uint32_t i) { return elements[i] || (i > 0 && elements[i - 1]); }

// The components element shares with the one before it, within the cap.
uint32_t SharedCount(const Recno& previous, const Recno& element) {
  return std::min(previous.CommonPrefix(element), kMaxShared);
}

}  // namespace

static_assert(sizeof(Sorted_Shared0) == kLeafSize && sizeof(Sorted_Shared1) == kInnerSize,
              "a leaf is one 64-byte block of the transient pool, an inner node one of 136 bytes");

Recno_Ref Recno_Vector::At(uint32_t index) const {
  ZUV_ASSERT(index < elements_.size(), "Recno_Vector::At within the vector");
  return elements_[index];
}

const Recno_Ref& Recno_Vector::Back() const {
  ZUV_ASSERT(!elements_.empty(), "Recno_Vector::Back of a non-empty vector");
  return elements_.back();
}

void Recno_Vector::Set(uint32_t index, Recno_Ref value) {
  ZUV_ASSERT(index < elements_.size(), "Recno_Vector::Set within the vector");
  elements_[index] = std::move(value);
}

void Recno_Vector::PushBack(Recno_Ref value) { elements_.push_back(std::move(value)); }

void Recno_Vector::Insert(uint32_t index, Recno_Ref value) {
  ZUV_ASSERT(index <= elements_.size(), "Recno_Vector::Insert within or at the end of the vector");
  elements_.insert(elements_.begin() + index, std::move(value));
}

void Recno_Vector::Erase(uint32_t first, uint32_t last) {
  ZUV_ASSERT(first <= last && last <= elements_.size(), "Recno_Vector::Erase of a range of the vector");
  elements_.erase(elements_.begin() + first, elements_.begin() + last);
}

void Recno_Vector::Clear() { Storage().swap(elements_); }

void Recno_Vector::Unique() {
  elements_.erase(std::unique(elements_.begin(), elements_.end(), Recno_Same), elements_.end());
}

void Recno_Vector::Sort(bool ascending) {
  int sign = ascending ? 1 : -1;
  std::stable_sort(elements_.begin(), elements_.end(), [sign](const Recno_Ref& a, const Recno_Ref& b) {
    if (a.Get() == b.Get() || !a) return !a && b;
    return b && sign * a->Compare(*b) < 0;
  });
}

void Recno_Vector::Write(Writable& writer) const {
  const Recno_Ref* elements = begin();
  for (uint32_t i = 0; i < Size(); ++i) {
    const Recno* element = elements[i].Get();
    const Recno* previous = i > 0 ? elements[i - 1].Get() : nullptr;
    if (!previous) {
      if (element) element->Write(writer);
    } else if (!element) {
      writer.WriteByte(0);
    } else {
      uint32_t shared = SharedCount(*previous, *element);
      writer.WriteByte(static_cast<uint8_t>(shared + 1));
      if (shared == 0)
        element->Write(writer);
      else
        element->WriteAfterPrefix(shared, writer);
    }
  }
}

uint32_t Recno_Vector::WriteSize() const {
  const Recno_Ref* elements = begin();
  uint32_t size = 0;
  for (uint32_t i = 0; i < Size(); ++i) {
    const Recno* element = elements[i].Get();
    const Recno* previous = i > 0 ? elements[i - 1].Get() : nullptr;
    if (!previous) {
      if (element) size += element->WriteSize();
    } else if (!element) {
      size += 1;
    } else {
      uint32_t shared = SharedCount(*previous, *element);
      size += 1 + (shared == 0 ? element->WriteSize() : element->WriteSizeAfterPrefix(shared));
    }
  }
  return size;
}

uint32_t Recno_Vector::WriteCount() const {
  uint32_t count = 0;
  for (uint32_t i = 0; i < Size(); ++i) count += Carried(begin(), i);
  return count;
}

void* Sorted_Shared::operator new(size_t size) {
  ZUV_ASSERT(size == kLeafSize || size == kInnerSize, "Sorted_Shared nodes are 64 or 136 bytes");
  return FastMemory_Transient::Allocate(static_cast<uint32_t>(size));
}

void Sorted_Shared::operator delete(void* block, size_t size) {
  FastMemory_Transient::Free(block, static_cast<uint32_t>(size));
}

void Sorted_Shared::AssignRef(const Sorted_Shared*& target, const Sorted_Shared* node) {
  if (target == node) return;
  if (node) node->AddRef();
  const Sorted_Shared* old = std::exchange(target, node);
  if (old) old->Release();
}

void Sorted_Shared::RefWrite(const Sorted_Shared* node, Writable& writer) {
  if (node)
    node->Write(writer);
  else
    writer.WriteNatural(0);
}

uint32_t Sorted_Shared::RefWriteSize(const Sorted_Shared* node) { return node ? node->WriteSize() : 4; }

void Sorted_Shared::WriteHead(uint32_t countBase, Writable& writer) const {
  uint32_t count = elements_.WriteCount();
  writer.WriteNatural(count == 0 ? kKindOneBase : count + countBase);
  writer.WriteNatural(primaryId_);
  elements_.Write(writer);
}

const Recno_Ref* Sorted_Shared::LowerBound(const Recno_Ref* first, const Recno_Ref* last, const Recno& key,
                                           bool ascending) {
  // The first element that does not come before the key in the vector's
  // direction. A seek meets nodes no earlier step has touched, and each probe
  // reads an item object far from the others: the items of both probes that
  // may come next are fetched while this one is compared.
  int sign = ascending ? 1 : -1;
  size_t length = static_cast<size_t>(last - first);
  while (length > 0) {
    size_t half = length >> 1;
    const Recno_Ref* middle = first + half;
    if (half > 0) __builtin_prefetch(first[half >> 1].Get());
    if (length - half > 1) __builtin_prefetch(middle[1 + ((length - half - 1) >> 1)].Get());
    // A null comes first in either direction, as Sort puts it.
    if (!middle->Get() || (middle->Get() != &key && sign * (*middle)->Compare(key) < 0)) {
      first = middle + 1;
      length -= half + 1;
    } else {
      length = half;
    }
  }
  return first;
}

namespace {

uint32_t SpillBytes(uint32_t capacity) { return 4 * (capacity + (capacity + 31) / 32); }

}  // namespace

void Sorted_Keys::Drop() {
  if (state_ == kOwn) FastMemory_Transient::Free(spill_.words, SpillBytes(spill_.capacity));
  state_ = kNone;
}

void Sorted_Keys::Build(const Recno_Vector& elements) {
  Drop();
  uint32_t size = elements.Size();
  const Recno_Ref* values = elements.begin();
  // A larger node (a root at the tree's last level, a node inside a merge)
  // has its keys in a block of their own.
  const bool own = size > kSorted_Keys;
  uint32_t inBlock = 0;   // the exact bits of a node's own block
  uint32_t* words = own ? static_cast<uint32_t*>(FastMemory_Transient::Allocate(SpillBytes(size))) : words_;
  uint32_t* exact = own ? words + size : &inBlock;
  std::fill(exact, exact + (size + 31) / 32, 0u);
  for (uint32_t i = 0; i < size; ++i) {
    Recno_OrderKey key = values[i] ? values[i]->OrderKey() : Recno_OrderKey{};
    if (!key.present) {
      if (own) FastMemory_Transient::Free(words, SpillBytes(size));
      return;
    }
    words[i] = key.word;
    if (key.exact) exact[i / 32] |= 1u << (i % 32);
  }
  if (own) {
    spill_ = {words, size};
    state_ = kOwn;
  } else {
    exact_ = static_cast<uint16_t>(inBlock);
    state_ = kBuilt;
  }
}

void Sorted_Keys::Set(uint32_t index, const Recno_Ref& value) {
  if (state_ != kBuilt && state_ != kOwn) return;
  Recno_OrderKey key = value ? value->OrderKey() : Recno_OrderKey{};
  if (!key.present) {
    Drop();   // one element without a key: the node has none, as Build would find
    return;
  }
  uint32_t* words = state_ == kOwn ? spill_.words : words_;
  words[index] = key.word;
  if (state_ == kOwn) {
    uint32_t& bits = spill_.words[spill_.capacity + index / 32];
    bits = key.exact ? bits | 1u << (index % 32) : bits & ~(1u << (index % 32));
  } else {
    exact_ = static_cast<uint16_t>(key.exact ? exact_ | 1u << index : exact_ & ~(1u << index));
  }
}

uint32_t Sorted_Keys::LowerBound(const Recno_Vector& elements, uint32_t from, const Recno& key,
                                 const Recno_OrderKey& wanted, bool ascending) const {
  // An equal word decides only when one of the two is exact; else the item is compared.
  const Recno_Ref* values = elements.begin();
  const uint32_t* words = Words();
  if (wanted.exact && state_ == kBuilt) {
    // An exact key is ordered by the words alone: the bound is the count of
    // words before it, which a node of the block's size counts faster than
    // it searches (no branch to mispredict, no item read).
    uint32_t before = 0;
    const uint32_t size = elements.Size();
    if (ascending)
      for (uint32_t i = from; i < size; ++i) before += words[i] < wanted.word;
    else
      for (uint32_t i = from; i < size; ++i) before += words[i] > wanted.word;
    return from + before;
  }
  int sign = ascending ? 1 : -1;
  uint32_t first = from;
  uint32_t length = elements.Size() - from;
  while (length > 0) {
    uint32_t half = length >> 1;
    uint32_t middle = first + half;
    uint32_t word = words[middle];
    int order;
    if (word != wanted.word)
      order = word < wanted.word ? -1 : 1;
    else if (wanted.exact || Exact(middle) || values[middle].Get() == &key)
      order = 0;
    else
      order = values[middle]->Compare(key);
    if (sign * order < 0) {
      first = middle + 1;
      length -= half + 1;
    } else {
      length = half;
    }
  }
  return first;
}

bool Sorted_Shared::HasOrderKeys() const {
  Sorted_Keys* keys = KeyBlock();
  return keys && keys->Ready(elements_);
}

uint32_t Sorted_Shared::LowerBoundFrom(uint32_t from, const Recno& key, bool ascending) const {
  const Recno_Ref* elements = elements_.begin();
  uint32_t size = elements_.Size();
  if (from >= size) return size;
  Recno_OrderKey wanted;
  Sorted_Keys* keys = KeyBlock();
  if (keys && keys->Ready(elements_)) wanted = key.OrderKey();
  if (!wanted.present)
    return static_cast<uint32_t>(LowerBound(elements + from, elements + size, key, ascending) - elements);
  return keys->LowerBound(elements_, from, key, wanted, ascending);
}

const Recno_Ref* Sorted_Shared::UpperBoundFirst(const Recno_Ref* first, const Recno_Ref* last, const Recno& key,
                                                bool ascending) {
  // The elements whose first part is not past the key's in the vector's direction.
  int sign = ascending ? 1 : -1;
  return std::partition_point(first, last, [&](const Recno_Ref& element) {
    return element.Get() == &key || sign * key.CompareFirst(*element) >= 0;
  });
}

const Sorted_Shared* Sorted_Shared0::Create(const Recno_Vector& elements, uint32_t primaryId,
                                            const Sorted_Naturals& naturals) {
  if (elements.IsEmpty() && primaryId == 0) return nullptr;
  return new Sorted_Shared0(elements, primaryId, naturals);
}

const Recno_Vector& Sorted_Shared0::VectorOf(const Sorted_Shared* node) {
  ZUV_ASSERT(node && node->Kind() == 0, "Sorted_Shared0::VectorOf of a kind-0 node");
  return static_cast<const Sorted_Shared0*>(node)->elements_;
}

void Sorted_Shared0::Write(Writable& writer) const {
  if (naturals_.size() != elements_.Size()) Error_Raise(7, "type/sorted", 215);
  WriteHead(0, writer);
  uint32_t before = 0;
  for (uint32_t i = 0; i < elements_.Size(); ++i) {
    if (!Carried(elements_.begin(), i)) continue;
    Compact_Write(naturals_[i] - before, writer);
    before = naturals_[i];
  }
}

uint32_t Sorted_Shared0::WriteSize() const {
  uint32_t size = 8 + elements_.WriteSize();
  uint32_t before = 0;
  for (uint32_t i = 0; i < elements_.Size() && i < naturals_.size(); ++i) {
    if (!Carried(elements_.begin(), i)) continue;
    size += Compact_Size(naturals_[i] - before);
    before = naturals_[i];
  }
  return size;
}

const Sorted_Shared* Sorted_Shared1::Create(const Recno_Vector& elements, const Sorted_Naturals& naturals,
                                            uint32_t primaryId) {
  if (elements.IsEmpty() && primaryId == 0) return nullptr;
  return new Sorted_Shared1(elements, primaryId, naturals);
}

const Recno_Vector& Sorted_Shared1::VectorOf(const Sorted_Shared* node) {
  ZUV_ASSERT(node && node->Kind() == 1, "Sorted_Shared1::VectorOf of a kind-1 node");
  return static_cast<const Sorted_Shared1*>(node)->elements_;
}

const Sorted_Naturals& Sorted_Shared1::Naturals() const { Error_Raise(7, "type/sorted", 191); }

void Sorted_Shared1::Write(Writable& writer) const {
  // Writing past the naturals would read beyond their storage.
  if (naturals_.size() != elements_.Size()) Error_Raise(7, "type/sorted", 197);
  WriteHead(kKindOneBase, writer);
  for (uint32_t i = 0; i < elements_.Size(); ++i)
    if (Carried(elements_.begin(), i)) writer.WriteNatural(naturals_[i]);
}

uint32_t Sorted_Shared1::WriteSize() const { return 8 + elements_.WriteSize() + 4 * elements_.WriteCount(); }
