// runtime/perbag.cpp - node records, the merge of change lists, and the walks over paths.
#include "runtime/perbag.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "error/errors.h"
#include "persist/fastmem_new.h"
#include "persist/store.h"
#include "util/rw.h"
#include "type/recnocache.h"
#include "util/compact.h"
#include "util/timer.h"

namespace {

constexpr uint32_t kCountsMark = 0xFFFFFFFFu;

[[noreturn]] void Refuse() { Error_Raise(7, "runtime/perbag", 31); }

// A stored tree whose records do not add up (a child record missing, a path
// deeper than any tree grows): records of the data file are outside input,
// and stop the run in order (FastMemory_StopOnDamage); a tree of the private
// heap is an internal fault.
template <bool Stored>
[[noreturn]] void TreeDamaged(int line) {
  if constexpr (Stored)
    FastMemory_StopOnDamage(Store_Heap(true), "a record of a bag's item tree does not add up", "runtime/perbag", line);
  Error_Raise(7, "runtime/perbag", line);
}

// The memo key of a branch node: the group and the node number. Only the
// memo asks it anything: order, equality, hash and copies.
struct PersistentBag_Recno {
  Recno_Ref group;
  uint32_t node = 0;

  int Compare(const PersistentBag_Recno& other) const {
    if (group.Get() != other.group.Get()) {
      int order = group->Compare(*other.group);
      if (order != 0) return order;
    }
    return node < other.node ? -1 : (node > other.node ? 1 : 0);
  }
  bool IsEqual(const PersistentBag_Recno& other) const { return node == other.node && Recno_Same(group, other.group); }
  uint64_t ComputeHash() const { return Hash_Combine(group->Hash(), node); }
  uint32_t CloneExtra() const { Refuse(); }
  PersistentBag_Recno CloneParts(char*&) const { Refuse(); }
  PersistentBag_Recno Rebuild(Recno_RebuildTable&) const { return *this; }
  void Write(Writable&) const { Refuse(); }
  uint32_t WriteSize() const { Refuse(); }
  String Text() const { Refuse(); }
  int CompareFirst(const PersistentBag_Recno&) const { Refuse(); }
  int CompareInternal(const PersistentBag_Recno&) const { Refuse(); }
  uint32_t CommonPrefix(const PersistentBag_Recno&) const { Refuse(); }
  void WriteAfterPrefix(uint32_t&, Writable&) const { Refuse(); }
  uint32_t WriteSizeAfterPrefix(uint32_t&) const { Refuse(); }
};

// A node as a memo value. Only the memo holds it; it answers nothing.
struct PersistentBag_NodeValue {
  const Sorted_Shared* node = nullptr;   // counted

  explicit PersistentBag_NodeValue(const Sorted_Shared* held) : node(held) {
    if (node) node->AddRef();
  }
  PersistentBag_NodeValue(const PersistentBag_NodeValue& other) : PersistentBag_NodeValue(other.node) {}
  PersistentBag_NodeValue& operator=(const PersistentBag_NodeValue&) = delete;
  ~PersistentBag_NodeValue() {
    if (node) node->Release();
  }
  uint32_t CloneExtra() const { Refuse(); }
  PersistentBag_NodeValue CloneParts(char*&) const { Refuse(); }
  PersistentBag_NodeValue Rebuild(Recno_RebuildTable&) const { Refuse(); }
};

using BranchKey = Recno_Generic<PersistentBag_Recno>;
using NodeValue = Recno_Generic<PersistentBag_NodeValue>;

bool IsLeaf(const Sorted_Shared* node) { return node->Kind() == 0; }

// The greatest primary id the dependency engine takes.
constexpr uint32_t kLastPrimaryId = UINT32_MAX - kDepend_PrimaryOffset;

// Guards against a node no change can make, which a walk, an export or a
// merge would otherwise follow: a null item or separator (called through),
// an empty node without an id (whose copies are null: only a root is ever
// empty, and a root has its group's id), and a group or item id past the
// dependency engine's range (its usage error).
bool IsSoundNode(const Sorted_Shared& node) {
  for (const Recno_Ref& entry : node.Elements())
    if (!entry) return false;
  if (node.Size() == 0 && node.PrimaryId() == 0) return false;
  if (node.PrimaryId() > kLastPrimaryId) return false;
  if (IsLeaf(&node))
    for (uint32_t id : node.Values())
      if (id > kLastPrimaryId) return false;
  return true;
}

// A node with the parts given, the kind of `leaf`.
const Sorted_Shared* MakeNode(bool leaf, const Recno_Vector& entries, const Sorted_Naturals& values, uint32_t id) {
  return leaf ? Sorted_Shared0::Create(entries, id, values) : Sorted_Shared1::Create(entries, values, id);
}

// A copy of the node with a single use.
const Sorted_Shared* CloneNode(const Sorted_Shared* node) {
  return IsLeaf(node) ? Sorted_Shared0::Create(node->Elements(), node->PrimaryId(), node->Values())
                      : Sorted_Shared1::Create(node->Elements(), node->Values(), node->PrimaryId());
}

// The record's node, to be edited in place by the merge: first a copy of
// its own when anybody but the store part's record holds it (the memo, a
// path). The part's record takes the edited node at the flush; until then
// nothing reads it, and its version changes so that no kept position
// trusts it.
template <class Workset>
Sorted_Shared& Edit(Workset& workset, uint32_t number, typename Workset::Record& record) {
  const Sorted_Shared*& held = record.data->node;
  const Sorted_Shared* node = held;
  // A single use (the merge's own copy) needs no look-up.
  bool withPart = node->UseCount() > 1 && workset.StorePart().Holds(workset.Group(), number, record.place, node);
  if (node->UseCount() > (withPart ? 2u : 1u)) {
    const Sorted_Shared* own = CloneNode(node);
    Sorted_Shared::AssignRef(held, own);
    own->Release();
  } else if (withPart) {
    workset.StorePart().Edited();
  }
  return const_cast<Sorted_Shared&>(*held);
}

// The pieces a node of n > kPersistentBag_MaxEntries entries splits into:
// a node that one change made overfull splits into halves, so that single
// inserts leave nodes at least half full; a merge of many items cuts its
// leaves into pieces of at most kPersistentBag_PieceEntries, room for the
// changes that follow.
uint32_t Pieces(uint32_t n) {
  return n <= 2 * kPersistentBag_MaxEntries ? 2 : (n + kPersistentBag_PieceEntries - 1) / kPersistentBag_PieceEntries;
}

// The insertions or removals of one leaf in a merge: a single change makes
// one, kept in place; a merge of many items moves them to the heap.
template <class T, uint32_t N>
class ShortList {
 public:
  bool empty() const { return size_ == 0; }
  size_t size() const { return size_; }
  const T* begin() const { return size_ <= N ? inline_ : more_.data(); }
  const T* end() const { return begin() + size_; }
  T& operator[](size_t i) { return (size_ <= N ? inline_ : more_.data())[i]; }
  T& back() { return (*this)[size_ - 1]; }
  void push_back(const T& value) {
    if (size_ < N) {
      inline_[size_++] = value;
      return;
    }
    if (size_ == N) more_.assign(inline_, inline_ + N);
    more_.push_back(value);
    ++size_;
  }

 private:
  uint32_t size_ = 0;
  T inline_[N];
  std::vector<T, FastAllocator<T, 0, kSorted_Category>> more_;   // all of them, once past N
};

}  // namespace

// --- records ------------------------------------------------------------

Recno_Ref PersistentBag_NodeAsValue(const Sorted_Shared* node) {
  return node ? Recno_Ref::Adopt(new NodeValue(node)) : Recno_Ref();
}

const Sorted_Shared* PersistentBag_NodeOfValue(const Recno_Ref& value) {
  return value ? static_cast<const NodeValue&>(*value).payload.node : nullptr;
}

PersistentBag_Key::PersistentBag_Key(Readable& reader, HolderRunTime_Base* holder) {
  group.Read(holder, reader);
  node = reader.ReadNatural();
}

void PersistentBag_Key::WriteTo(Writable& writer) const {
  group->Write(writer);
  writer.WriteNatural(node);
}

template <class H>
PersistentBag_Items<H>::PersistentBag_Items(const PersistentBag_Items& other)
    : node(other.node), counts(other.counts), last(other.last) {
  if (node) node->AddRef();
}

template <class H>
PersistentBag_Items<H>::PersistentBag_Items(PersistentBag_Items&& other) noexcept
    : node(std::exchange(other.node, nullptr)), counts(std::move(other.counts)), last(other.last) {}

template <class H>
PersistentBag_Items<H>::~PersistentBag_Items() {
  if (node) node->Release();
}

template <class H>
PersistentBag_Items<H>::PersistentBag_Items(Readable& reader, H* holder) {
  Sorted_Shared::Read(holder, reader, node);
  // A record without a node, or with an unsound one, does not add up: the
  // store stops on the failed reader.
  if (!node || !IsSoundNode(*node)) reader.SetFailed();
  uint32_t tail = reader.ReadNatural();
  if (!reader.IsOk()) return;
  if (tail != kCountsMark) {
    last = tail;
    return;
  }
  // Guards against a counts tail that would pass the leaf's items.
  uint32_t items = IsLeaf(node) ? node->Size() : 0;
  counts.reserve(items);
  while (counts.size() < items && reader.IsOk()) {
    uint32_t count = reader.ReadNatural();
    if (!reader.IsOk()) break;
    if (count != 0) {
      counts.push_back(count);
      continue;
    }
    uint32_t run = reader.ReadNatural();
    if (!reader.IsOk()) break;
    if (run == 0) Error_Raise(7, "runtime/perbag", 1204);
    if (run > items - counts.size()) Error_Raise(7, "runtime/perbag", 1206);
    counts.resize(counts.size() + run, 0);
  }
}

template <class H>
uint32_t PersistentBag_Items<H>::SerializedSize() const {
  uint32_t size = Sorted_Shared::RefWriteSize(node) + 4;
  for (size_t i = 0; i < counts.size(); ++i) {
    if (counts[i] != 0) {
      size += 4;
    } else if (i == 0 || counts[i - 1] != 0) {
      size += 8;
    }
  }
  return size;
}

template <class H>
void PersistentBag_Items<H>::WriteTo(Writable& writer) const {
  Sorted_Shared::RefWrite(node, writer);
  if (counts.empty()) {
    writer.WriteNatural(last);
    return;
  }
  if (!node || counts.size() != node->Size()) Error_Raise(7, "runtime/perbag", 1232);
  if (last != 0) Error_Raise(7, "runtime/perbag", 1233);
  writer.WriteNatural(kCountsMark);
  for (size_t i = 0; i < counts.size();) {
    if (counts[i] != 0) {
      writer.WriteNatural(counts[i++]);
      continue;
    }
    size_t end = i;
    while (end < counts.size() && counts[end] == 0) ++end;
    writer.WriteNatural(0);
    writer.WriteNatural(static_cast<uint32_t>(end - i));
    i = end;
  }
}

// --- paths and worksets ---------------------------------------------------

PersistentBag_Path::PersistentBag_Path(const PersistentBag_Path& other) : shard(other.shard), group(other.group) {
  leaf = other.leaf;
  for (uint32_t level = 0; level < kPersistentBag_Levels; ++level) {
    SetNode(level, other.nodes[level]);
    index[level] = other.index[level];
    saved[level] = other.saved[level];
  }
  if (other.leafNode) SetLeaf(other.leaf, other.leafNode);
  std::copy(std::begin(other.ahead), std::end(other.ahead), ahead);
  aheadToken = other.aheadToken;
  std::copy(std::begin(other.beyond), std::end(other.beyond), beyond);
  beyondToken = other.beyondToken;
}

void PersistentBag_Path::Release() {
  for (const Sorted_Shared*& node : nodes) Sorted_Shared::AssignRef(node, nullptr);
  ForgetLeaf();
  group.Clear();
}

// --- the store part's records ---------------------------------------------

uint64_t PersistentBag_NewVersion() {
  static uint64_t versions = 0;   // main thread only
  return ++versions;
}

template <class H>
typename PersistentBag_StorePart<H, true>::Group& PersistentBag_StorePart<H, true>::FindGroup(const Recno_Ref& group) {
  if (clears_ != RecnoCache_Clears()) {
    // A propagation: the records stay (they change only through this part)
    // unless they have grown past the bound.
    clears_ = RecnoCache_Clears();
    if (records_ > kPersistentBag_CachedRecords) {
      WriteBack();
      Drop();
    }
  }
  if (last_ && (last_->group.Get() == group.Get() || Recno_Same(last_->group, group))) return *last_;
  auto [entry, made] = groups_.try_emplace(group);
  if (made) entry->second.group = group;
  last_ = &entry->second;
  return entry->second;
}

template <class H>
const PersistentBag_Items<H>* PersistentBag_StorePart<H, true>::Find(const Recno_Ref& group, uint32_t node) {
  Group& entry = GroupOf(group);
  return FindIn(entry, SlotOf(entry, node), group, node);
}

template <class H>
const PersistentBag_Items<H>* PersistentBag_StorePart<H, true>::Find(const Recno_Ref& group, uint32_t node,
                                                                    Place& place) {
  Group& entry = GroupOf(group);
  Slot& slot = SlotOf(entry, node);
  // Groups and slots are nodes of their maps: they stay where they are until a drop.
  place = {&entry, &slot, drops_};
  return FindIn(entry, slot, group, node);
}

template <class H>
const PersistentBag_Items<H>* PersistentBag_StorePart<H, true>::FindIn(Group& entry, Slot& slot,
                                                                      const Recno_Ref& group, uint32_t node) {
  if (slot.state == 0) {
    ++records_;
    Record record;
    store.Seek(record, PersistentBag_Key(group, node));
    if (store.Exists(record)) {
      slot.data.emplace(store.GetData(record));
      slot.state = 2;
      slot.stored = true;
    } else {
      slot.state = 1;
    }
    store.Release(record);
    entry.index.Set(node, slot.state, slot.state == 2 ? slot.data->node : nullptr);
  }
  return slot.state == 2 ? &*slot.data : nullptr;
}

template <class H>
void PersistentBag_StorePart<H, true>::Put(const Recno_Ref& group, uint32_t node, const Items* data) {
  Group& entry = GroupOf(group);
  PutIn(entry, SlotOf(entry, node), node, data);
}

template <class H>
void PersistentBag_StorePart<H, true>::Put(const Recno_Ref& group, uint32_t node, std::optional<Items>& data,
                                           const Place& place) {
  if (!place.slot || place.drops != drops_ || clears_ != RecnoCache_Clears()) {
    Group& entry = GroupOf(group);
    return PutIn(entry, SlotOf(entry, node), node, data);
  }
  PutIn(*static_cast<Group*>(place.group), *static_cast<Slot*>(place.slot), node, data);
}

template <class H>
void PersistentBag_StorePart<H, true>::PutIn(Group& entry, Slot& slot, uint32_t node, const Items* data) {
  std::optional<Items> copy;
  if (data) copy.emplace(*data);
  PutIn(entry, slot, node, copy);
}

template <class H>
void PersistentBag_StorePart<H, true>::PutIn(Group& entry, Slot& slot, uint32_t node, std::optional<Items>& data) {
  if (slot.state == 0) {
    ++records_;
    slot.stored = true;   // not read: the write-back looks
  }
  const Sorted_Shared* before = slot.state == 2 ? slot.data->node : nullptr;
  uint8_t state = slot.state;
  slot.data.reset();
  if (data) slot.data.emplace(std::move(*data));
  slot.state = slot.data ? 2 : 1;
  // A node edited in place is indexed already.
  if (slot.state != state || (slot.data ? slot.data->node : nullptr) != before)
    entry.index.Set(node, slot.state, slot.data ? slot.data->node : nullptr);
  version_ = PersistentBag_NewVersion();
  if (slot.dirty) return;
  slot.dirty = true;
  if (entry.dirty.empty()) dirty_.push_back(&entry);
  entry.dirty.push_back(node);
}

template <class H>
void PersistentBag_StorePart<H, true>::WriteBack() {
  for (Group* entry : dirty_) {
    for (uint32_t node : entry->dirty) {
      Slot& slot = SlotOf(*entry, node);
      slot.dirty = false;
      // A node that a merge made and a later split replaced, both since the
      // last write-back, has nothing in the store to remove.
      ++written_;
      if (!slot.data && !slot.stored) continue;
      Record record;
      store.Seek(record, PersistentBag_Key(entry->group, node));
      if (store.Exists(record)) store.Remove(record);
      if (slot.data) store.SetData(record, *slot.data);
      store.Release(record);
      slot.stored = slot.data.has_value();
    }
    entry->dirty.clear();
  }
  dirty_.clear();
}

template <class H>
void PersistentBag_StorePart<H, true>::Drop() {
  if (!dirty_.empty()) Error_Raise(7, "runtime/perbag", 1310);
  groups_.clear();
  last_ = nullptr;
  records_ = 0;
  ++drops_;
  version_ = PersistentBag_NewVersion();
}

template <class H>
typename PersistentBag_StorePart<H, true>::Index::Page* PersistentBag_StorePart<H, true>::Index::PageOf(uint32_t node) {
  if (node >= kLimit) return nullptr;
  uint32_t page = node >> kPageBits;
  if (page >= pages_.size()) pages_.resize(page + 1);
  if (!pages_[page]) pages_[page] = std::make_unique<Page>();
  return pages_[page].get();
}

template <class H>
void PersistentBag_StorePart<H, true>::Index::Set(uint32_t node, uint32_t state, const Sorted_Shared* value) {
  if (Page* page = PageOf(node))
    page->entries[node & (kPageSize - 1)] = state == 2 ? reinterpret_cast<uintptr_t>(value) : kAbsent;
}

template <class H>
void PersistentBag_StorePart<H, true>::Index::SetSlot(uint32_t node, Slot* slot) {
  if (Page* page = PageOf(node)) page->slots[node & (kPageSize - 1)] = slot;
}

// --- worksets ---------------------------------------------------------------

template <class H, bool Stored>
typename PersistentBag_Workset<H, Stored>::Record& PersistentBag_Workset<H, Stored>::Get(uint32_t node) {
  for (uint32_t i = 0; i < used_; ++i)
    if (Inline(i).number == node) return Inline(i).record;
  Record* record = nullptr;
  if (used_ < kInline) {
    Entry* entry = new (inline_ + used_ * sizeof(Entry)) Entry(node);
    ++used_;
    record = &entry->record;
  } else {
    auto [entry, made] = more_.try_emplace(node);
    if (!made) return entry->second;
    record = &entry->second;
  }
  // Shares the part's node: the merge copies it before it edits it.
  if (const Items* found = part_.Find(group_, node, record->place)) record->data.emplace(*found);
  return *record;
}

template <class H, bool Stored>
void PersistentBag_Workset<H, Stored>::Flush() {
  // The records go to the part as they are: the workset forgets them next.
  auto hand = [&](uint32_t number, Record& record) {
    if (record.modified) part_.Put(group_, number, record.data, record.place);
  };
  for (uint32_t i = 0; i < used_; ++i) hand(Inline(i).number, Inline(i).record);
  for (auto& [number, record] : more_) hand(number, record);
  ClearInline();
  more_.clear();
}

template <class H, bool Stored>
void PersistentBag_Workset<H, Stored>::Finish() {
  if (Count() != 0) Error_Raise(7, "runtime/perbag", 1290);
  group_.Clear();
}

// --- the branch cache ------------------------------------------------------

void PersistentBag_BranchCache::Put(const Recno* group, uint32_t node, const Sorted_Shared* value) {
  if (++version_ == 0) version_ = 1;
  if (clears_ != RecnoCache_Clears()) {
    // A new memo: the room of the old one goes with it.
    groups_ = {};
    Drop();
    clears_ = RecnoCache_Clears();
  }
  if (!value) return;
  if (groups_.empty() || (used_ + 1) * 2 > groups_.size()) {
    // Twice the room, the current groups moved over.
    std::vector<Group> old = std::move(groups_);
    groups_.clear();
    groups_.resize(old.empty() ? 64 : old.size() * 2);
    mask_ = static_cast<uint32_t>(groups_.size() - 1);
    uint32_t stamp = stamp_;
    stamp_ = 1;
    used_ = 0;
    last_ = nullptr;
    for (Group& entry : old) {
      if (entry.stamp != stamp || !entry.group) continue;
      uint32_t at = entry.hash & mask_;
      while (groups_[at].stamp == stamp_) at = (at + 1) & mask_;
      groups_[at] = std::move(entry);
      groups_[at].stamp = stamp_;
      ++used_;
    }
  }
  uint32_t hash = Hash(*group);
  uint32_t at = hash & mask_;
  while (groups_[at].stamp == stamp_ && groups_[at].group != group) at = (at + 1) & mask_;
  Group& entry = groups_[at];
  if (entry.stamp != stamp_) {
    entry.group = group;
    entry.stamp = stamp_;
    entry.hash = hash;
    entry.nodes.Clear();
    ++used_;
  }
  entry.nodes.Put(node, value);
}

void PersistentBag_BranchCache::Nodes::Put(uint32_t node, const Sorted_Shared* value) {
  if (slots_.empty() || (used_ + 1) * 2 > slots_.size()) {
    std::vector<Slot_> old = std::move(slots_);
    slots_.assign(old.empty() ? 16 : old.size() * 2, Slot_());
    mask_ = static_cast<uint32_t>(slots_.size() - 1);
    used_ = 0;
    for (const Slot_& slot : old)
      if (slot.key != 0) Put(slot.key - 1, slot.value);
  }
  uint32_t at = Slot(node);
  while (slots_[at].key != 0 && slots_[at].key != node + 1) at = (at + 1) & mask_;
  if (slots_[at].key == 0) ++used_;
  slots_[at].key = node + 1;
  slots_[at].value = value;
}

void PersistentBag_BranchCache::DropGroup(const Recno_Ref& group) {
  if (++version_ == 0) version_ = 1;
  if (clears_ != RecnoCache_Clears()) {
    // The entries are gone with the memo; their group objects may be too.
    Drop();
    clears_ = RecnoCache_Clears();
  }
  if (used_ == 0 || !group) return;
  uint32_t hash = Hash(*group);
  for (uint32_t at = hash & mask_;; at = (at + 1) & mask_) {
    Group& entry = groups_[at];
    if (entry.stamp != stamp_) break;
    if (entry.group && entry.hash == hash && (entry.group == group.Get() || entry.group->IsEqual(*group))) {
      entry.group = nullptr;
      entry.nodes.Clear();
    }
  }
  last_ = nullptr;
}

void PersistentBag_BranchCache::Drop() {
  if (++version_ == 0) version_ = 1;
  used_ = 0;
  last_ = nullptr;
  if (++stamp_ != 0) return;
  for (Group& entry : groups_) entry.stamp = 0;
  stamp_ = 1;
}

// --- the tree -------------------------------------------------------------

PersistentBag_Tree::PersistentBag_Tree(bool ascending) : ascending_(ascending ? 1 : 0) {
  RecnoCache_NewColumnId(branchOwner_);
}

template <class H, bool Stored>
PersistentBag_Complex<H, Stored>::PersistentBag_Complex(H* groupHolder, H* elementHolder, bool ascending,
                                                        std::string_view)
    : PersistentBag_Tree(ascending), store_(groupHolder, elementHolder), groupHolder_(groupHolder),
      elementHolder_(elementHolder) {}

template <class H, bool Stored>
int PersistentBag_Complex<H, Stored>::CompareItems(const Recno_Ref& a, const Recno_Ref& b, bool keyed) const {
  if (!b) return 1;
  if (!a) return -1;
  int order = 0;
  if (keyed) {
    Recno_Ref ka = elementHolder_->GetFirst(a);
    Recno_Ref kb = elementHolder_->GetFirst(b);
    order = ka.Get() == kb.Get() ? 0 : (!kb ? 1 : (!ka ? -1 : ka->Compare(*kb)));
  } else {
    order = a.Get() == b.Get() ? 0 : a->Compare(*b);
  }
  return ascending_ ? order : -order;
}

template <class H, bool Stored>
uint32_t PersistentBag_Complex<H, Stored>::LowerBound(const Sorted_Shared* node, uint32_t from,
                                                      const Recno& key) const {
  return node->LowerBoundFrom(from, key, ascending_);
}

// The merge, level by level. Each level holds the record of one node on the
// way from the root to the current leaf; `saved` is where the search at that
// level goes on (for an inner level: one past the child now below it).
template <class H, bool Stored>
bool PersistentBag_Complex<H, Stored>::Apply(Workset& workset, std::span<const Recno_Ref> items, bool remove, bool multiset,
                                             const Sorted_Shared** newRoot, bool noNotify, uint32_t rootId) {
  using Items = PersistentBag_Items<H>;
  using Record = typename Workset::Record;
  if (!workset.Group()) Error_Raise(7, "runtime/perbag", 460);

  Record& rootRecord = workset.Get(0);
  if (!rootRecord.data) {
    uint32_t id = rootId != 0 ? rootId : Depend_NewPrimary(false);
    rootRecord.data.emplace(Sorted_Shared0::Create({}, id, {}), 0);
    rootRecord.modified = true;
  }

  struct Level {
    Items* entry;          // the node's record data
    Record* record;        // its record: marked changed only when the node is
    uint32_t number;       // node number
    uint32_t saved;        // where the search goes on
    bool beyond;           // reached along the last children: items past the end belong here
    bool changed;          // to be processed on the way up
    bool lastChanged;      // its last entry changed
  };
  Level levels[kPersistentBag_Levels];
  uint32_t depth = 0;   // the index of the current (lowest) level
  // Records are read, and marked for writing back only where the merge changes them.
  auto loaded = [&](Record& record) { return &*record.data; };
  // Sets a node's record, which must be absent, or removes it.
  auto set = [&](uint32_t number, const Items* data) {
    Record& record = workset.Get(number);
    if (data && record.data) Error_Raise(7, "persist/store", 358);
    if (!data && !record.data) Error_Raise(7, "persist/store", 382);
    record.data.reset();
    if (data) record.data.emplace(*data);
    record.modified = true;
  };
  levels[0] = {loaded(rootRecord), &rootRecord, 0, 0, true, false, false};
  uint32_t lastNode = levels[0].entry->last;
  const uint32_t groupId = levels[0].entry->node->PrimaryId();
  bool changed = false;

  auto loadChild = [&](uint32_t number) -> Record& {
    Record& record = workset.Get(number);
    if (!record.data) Error_Raise(7, "runtime/perbag", 505);
    return record;
  };
  uint32_t levelCount = 1;   // the tree's levels: the leaves' depth + 1
  // Processes the level on the way up: its parent's separator, its deletion
  // or its split. True when the root was split (it may need to be again).
  auto process = [&](uint32_t d) -> bool {
    Level& level = levels[d];
    if (!level.changed) return false;
    level.changed = false;
    level.record->modified = true;
    const Sorted_Shared* node = level.entry->node;
    bool leaf = IsLeaf(node);
    if (d > 0 && level.lastChanged) {
      Level& parent = levels[d - 1];
      Sorted_Shared& above = Edit(workset, parent.number, *parent.record);
      uint32_t child = parent.saved - 1;
      bool lastChild = child + 1 == above.Size();
      if (node->Size() == 0) {
        // Only a removal empties a node, and never one reached along the last children.
        if (level.beyond) Error_Raise(7, "runtime/perbag", 569);
        set(level.number, nullptr);
        above.EditElements().Erase(child, child + 1);
        above.EditValues().erase(above.EditValues().begin() + child);
        --parent.saved;
        parent.changed = true;
        if (lastChild) parent.lastChanged = true;
        return false;
      }
      above.SetElement(child, node->Elements().Back());
      parent.changed = true;
      if (lastChild) parent.lastChanged = true;
    }
    level.lastChanged = false;
    if (node->Size() <= kPersistentBag_MaxEntries || (d == 0 && levelCount >= kPersistentBag_Levels)) return false;

    // The split: p pieces of ceil(n / p) entries, the last one the rest.
    uint32_t n = node->Size();
    uint32_t pieces = Pieces(n);
    if (d == 1 && levelCount >= kPersistentBag_Levels) {
      // The root of a five-level tree grows no further: its children take
      // no more pieces than its room allows and otherwise grow themselves,
      // so that the root a change edits stays small. (A root that files of
      // earlier versions let grow takes none.)
      uint32_t root = levels[0].entry->node->Size();
      uint32_t room = root < kPersistentBag_MaxEntries ? kPersistentBag_MaxEntries - root + 1 : 1;
      if (pieces > room) pieces = room;
      if (pieces < 2) return false;
    }
    uint32_t each = (n + pieces - 1) / pieces;
    const Sorted_Shared* old = node;
    old->AddRef();
    Sorted_Naturals oldCounts = std::move(level.entry->counts);
    level.entry->counts.clear();
    Sorted_Shared* parentNode = nullptr;
    uint32_t at = 0;   // where the pieces go in the parent
    if (d == 0) {
      // The root becomes an inner node over its old content, one level down.
      const Sorted_Shared* root = Sorted_Shared1::Create({}, {}, node->PrimaryId());
      Sorted_Shared::AssignRef(level.entry->node, root);
      root->Release();
      parentNode = &Edit(workset, 0, *level.record);
      level.changed = true;
      ++levelCount;
    } else {
      Level& parent = levels[d - 1];
      parentNode = &Edit(workset, parent.number, *parent.record);
      at = parent.saved - 1;
      set(level.number, nullptr);   // frees the entry; `old` keeps the node
      parent.changed = true;
      parent.saved += pieces - 1;
    }
    for (uint32_t piece = 0, first = 0; piece < pieces; ++piece, first += each) {
      uint32_t end = piece + 1 == pieces ? n : first + each;
      Recno_Vector entries;
      entries.Reserve(end - first);
      for (uint32_t i = first; i < end; ++i) entries.PushBack(old->Elements().begin()[i]);
      Sorted_Naturals values(old->Values().begin() + first, old->Values().begin() + end);
      uint32_t number = ++lastNode;
      Items data(MakeNode(leaf, entries, values, 0), 0);
      if (!oldCounts.empty()) data.counts.assign(oldCounts.begin() + first, oldCounts.begin() + end);
      set(number, &data);
      if (d > 0 && piece + 1 == pieces) {
        // The last piece takes over the old node's entry; its separator stays.
        parentNode->EditValues()[at + piece] = number;
      } else {
        parentNode->EditElements().Insert(at + piece, entries.Back());
        parentNode->EditValues().insert(parentNode->EditValues().begin() + at + piece, number);
      }
    }
    old->Release();
    return d == 0;
  };

  uint32_t next = 0;   // the next input item
  if (items.empty()) goto finish;
  for (;;) {
    // Down to the leaf of the next item.
    for (;;) {
      Level& level = levels[depth];
      const Sorted_Shared* node = level.entry->node;
      if (IsLeaf(node)) break;
      if (node->Size() == 0) {
        // Only removals can empty an inner root; what remains is absent.
        if (!remove || depth != 0) Error_Raise(7, "runtime/perbag", 530);
        if (multiset) Error_Raise(7, "runtime/perbag", 531);
        next = items.size();
        goto climb;
      }
      uint32_t found = LowerBound(node, level.saved, *items[next]);
      bool beyond = level.beyond;
      if (found == node->Size()) {
        if (depth > 0 && !beyond) Error_Raise(7, "runtime/perbag", 538);
        found = node->Size() - 1;
      } else {
        if (depth > 0 && beyond) Error_Raise(7, "runtime/perbag", 541);
        beyond = false;
      }
      level.saved = found + 1;
      if (depth + 1 >= kPersistentBag_Levels) Error_Raise(7, "runtime/perbag", 545);
      uint32_t number = node->Values()[found];
      Record& child = loadChild(number);
      levels[++depth] = {loaded(child), &child, number, 0, beyond, false, false};
    }

    levelCount = depth + 1;
    {
      // The leaf: what changes where, against the leaf as it was.
      Level& level = levels[depth];
      Items& entry = *level.entry;
      const Sorted_Shared* node = entry.node;
      const Recno_Vector& present = node->Elements();
      uint32_t size = present.Size();
      struct Insertion {
        uint32_t position;
        uint32_t item;    // index in `items`
        uint32_t extra;
      };
      ShortList<Insertion, 4> inserts;
      ShortList<uint32_t, 4> removals;
      uint32_t start = level.saved;
      while (next < items.size()) {
        const Recno_Ref& item = items[next];
        uint32_t position = LowerBound(node, start, *item);
        if (position == size && !level.beyond) break;
        bool isPresent = position < size && Recno_Same(present.begin()[position], item);
        bool record = false;
        if (!remove) {
          if (!isPresent) {
            if (!inserts.empty() && Recno_Same(items[inserts.back().item], item)) {
              ++inserts.back().extra;
            } else {
              inserts.push_back({position, next, 0});
              record = true;
              if (!noNotify) Depend_PrimaryChanged(position < size ? node->Values()[position] : groupId);
            }
          } else if (multiset) {
            if (entry.counts.empty()) entry.counts.assign(size, 0);
            ++entry.counts[position];
            level.changed = true;
          }
        } else if (isPresent) {
          uint32_t count = entry.counts.empty() ? 0 : entry.counts[position];
          if (count != 0) {
            if (multiset) {
              --entry.counts[position];
              level.changed = true;
            }
          } else {
            removals.push_back(position);
            record = true;
            if (!noNotify) Depend_PrimaryChanged(node->Values()[position]);
            start = position + 1;
          }
        } else if (multiset) {
          Error_Raise(7, "runtime/perbag", 612);
        }
        if (record) {
          changed = true;
          level.changed = true;
          if (remove ? position + 1 == size : position == size) level.lastChanged = true;
        }
        if (!record || !remove) start = position;
        ++next;
      }
      level.saved = start;

      // Carry them out: removals first, then insertions from the back.
      if (!removals.empty() || !inserts.empty()) {
        Sorted_Shared& edit = Edit(workset, level.number, *level.record);
        Recno_Vector& elements = edit.EditElements();
        Sorted_Naturals& ids = edit.EditValues();
        for (size_t r = removals.size(); r-- > 0;) {
          uint32_t at = removals[r];
          elements.Erase(at, at + 1);
          ids.erase(ids.begin() + at);
          if (!entry.counts.empty()) entry.counts.erase(entry.counts.begin() + at);
        }
        // Counts kept before, or an extra count now (even on an empty leaf).
        bool counted = !entry.counts.empty();
        for (const Insertion& insertion : inserts) counted = counted || insertion.extra != 0;
        if (inserts.size() == 1 && !counted) {
          // A single item goes into its gap, no new arrays.
          elements.Insert(inserts[0].position, items[inserts[0].item]);
          ids.insert(ids.begin() + inserts[0].position, Depend_NewPrimary(false));
        } else if (!inserts.empty()) {
          // One merge of the old entries and the insertions, ids in item order.
          uint32_t old = elements.Size();
          uint32_t total = old + static_cast<uint32_t>(inserts.size());
          Recno_Vector merged;
          merged.Reserve(total);
          Sorted_Naturals mergedIds;
          mergedIds.reserve(total);
          Sorted_Naturals mergedCounts;
          if (counted) mergedCounts.reserve(total);
          size_t pending = 0;
          for (uint32_t at = 0; at <= old; ++at) {
            for (; pending < inserts.size() && inserts[pending].position == at; ++pending) {
              merged.PushBack(items[inserts[pending].item]);
              mergedIds.push_back(Depend_NewPrimary(false));
              if (counted) mergedCounts.push_back(inserts[pending].extra);
            }
            if (at == old) break;
            merged.PushBack(elements.begin()[at]);
            mergedIds.push_back(ids[at]);
            if (counted) mergedCounts.push_back(entry.counts.empty() ? 0 : entry.counts[at]);
          }
          elements = std::move(merged);
          ids.swap(mergedIds);
          entry.counts.swap(mergedCounts);
        }
      }
    }

  climb:
    // Up: process each level left behind; stop above the leaf where the
    // next item belongs, or at the root.
    while (depth > 0) {
      if (next < items.size()) {
        const Sorted_Shared* node = levels[depth].entry->node;
        if (!IsLeaf(node) && node->Size() > 0 &&
            CompareItems(node->Elements().Back(), items[next], false) >= 0)
          break;
      }
      process(depth);
      --depth;
    }
    if (next >= items.size()) break;
  }

finish:
  if (depth != 0) Error_Raise(7, "runtime/perbag", 660);
  while (process(0)) {
  }
  Items& root = *levels[0].entry;
  if (!IsLeaf(root.node) && root.node->Size() == 0) {
    if (!changed) Error_Raise(7, "runtime/perbag", 665);
    Sorted_Shared::AssignRef(root.node, nullptr);
    root.node = Sorted_Shared0::Create({}, groupId, {});
    lastNode = 0;
    rootRecord.modified = true;
  }
  if (newRoot) Sorted_Shared::AssignRef(*newRoot, root.node);
  if (changed && root.last != lastNode) {
    root.last = lastNode;
    rootRecord.modified = true;
  }
  return changed;
}

template <class H, bool Stored>
bool PersistentBag_Complex<H, Stored>::LoadRoot(PersistentBag_Path& path, bool create) {
  const Sorted_Shared* known = nullptr;
  uint32_t state = store_.Known(path.group, 0, known);
  if (state == 0) {
    const PersistentBag_Items<H>* found = store_.Find(path.group, 0);
    state = found ? 2 : 1;
    if (found) known = found->node;
  }
  bool existed = state == 2;
  if (existed) {
    path.SetNode(0, known);
  } else if (create) {
    PersistentBag_Items<H> root(Sorted_Shared0::Create({}, Depend_NewPrimary(false), {}), 0);
    store_.Put(path.group, 0, &root);
    path.SetNode(0, root.node);
  }
  for (uint32_t level = 1; level < kPersistentBag_Levels; ++level) path.SetNode(level, nullptr);
  return existed;
}

template <class H, bool Stored>
bool PersistentBag_Complex<H, Stored>::LoadBranch(bool fromMemo, PersistentBag_Path& path, uint32_t node,
                                                  uint32_t level) {
  if (fromMemo) {
    // The store part's decoded record (what the memo would hold, or newer),
    // which outlives the memo's clears; else the memo's entry under this
    // very group object, without a key.
    const Sorted_Shared* held = nullptr;
    if (uint32_t state = store_.Known(path.group, node, held)) {
      if (state == 1) return false;
      path.SetNode(level, held);
      return true;
    }
    if ((held = branches_.Find(path.group.Get(), node))) {
      path.SetNode(level, held);
      return true;
    }
  }
  RecnoCache_Key key(branchOwner_, Recno_Ref::Adopt(new BranchKey(PersistentBag_Recno{path.group, node})));
  bool absent = true;   // the memo had no entry at all: the one stored below keeps the group object
  if (fromMemo) {
    Recno_Ref cached;
    int32_t tag = 0;
    if (key.Find(cached, tag)) {
      absent = false;
      if (cached) {
        path.SetNode(level, PersistentBag_NodeOfValue(cached));
        return true;
      }
    }
  }
  const PersistentBag_Items<H>* record = store_.Find(path.group, node);
  if (!record) {
    if (fromMemo) return false;
    TreeDamaged<Stored>(880);
  }
  const Sorted_Shared* found = record->node;
  path.SetNode(level, found);
  key.Store(PersistentBag_NodeAsValue(found), 0, 0);
  NoteMemoEntry();
  if (fromMemo && absent)
    branches_.Put(path.group.Get(), node, found);
  else
    branches_.DropGroup(path.group);   // an entry overwritten: one under another group object may be behind
  return true;
}

template <class H, bool Stored>
void PersistentBag_Complex<H, Stored>::RefreshMemo(Workset& workset, uint32_t rootOwner) {
  // Nothing of the tree in the memo since its last clear: nothing to refresh.
  if (!MayHoldMemoEntries()) return;
  branches_.DropGroup(workset.Group());
  workset.ForEachRecord([&](uint32_t number, const typename Workset::Record& record) {
    // Only what the merge changed: the memo keeps the nodes it did not touch,
    // which are still the store's. A changed node's entry holds none, so that
    // the next merge edits its node in place: every read asks the store part
    // first, which has the new node, and the store after a drop.
    if (!record.modified) return;
    if (number == 0) {
      if (rootOwner != 0) RecnoCache_Key(rootOwner, workset.Group()).Store(Recno_Ref(), 0, 0);
      return;
    }
    RecnoCache_Key key(branchOwner_, Recno_Ref::Adopt(new BranchKey(PersistentBag_Recno{workset.Group(), number})));
    key.Store(Recno_Ref(), 0, 0);
  });
}

template <class H, bool Stored>
bool PersistentBag_Complex<H, Stored>::SeekOnce(const Recno_Ref& key, PersistentBag_Path& path, bool keyed,
                                                bool fromMemo, bool save, Recno_Ref& found) {
  found.Clear();
  for (uint32_t level = 0;; ++level) {
    if (level >= kPersistentBag_Levels) TreeDamaged<Stored>(910);
    const Sorted_Shared* node = path.nodes[level];
    const Recno_Vector& entries = node->Elements();
    // The children's record lines arrive while the search below waits for the items it compares.
    if (fromMemo && !IsLeaf(node)) store_.PrefetchKnown(path.group, node->Values().data(), node->Size());
    uint32_t at = 0;
    if (key) {
      if (keyed) {
        at = static_cast<uint32_t>(
            Sorted_Shared::UpperBoundFirst(entries.begin(), entries.end(), *key, ascending_) - entries.begin());
        if (at < entries.Size() && Recno_Same(entries.begin()[at], key)) ++at;
      } else {
        at = LowerBound(node, 0, *key);
      }
    }
    path.index[level] = at;
    if (save) path.saved[level] = at;
    if (at >= entries.Size()) {
      if (level > 0) return false;
      // Beyond the group's last item.
      uint32_t group = node->PrimaryId();
      if (group != 0) Depend_Read(group);
      for (uint32_t below = 1; below < kPersistentBag_Levels; ++below) path.SetNode(below, nullptr);
      return true;
    }
    if (IsLeaf(node)) {
      const Recno_Ref& item = entries.begin()[at];
      if (key && (keyed ? CompareItems(item, key, true) <= 0 : CompareItems(item, key, false) < 0)) return false;
      uint32_t id = node->Values()[at];
      if (id != 0) Depend_Read(id);
      for (uint32_t below = level + 1; below < kPersistentBag_Levels; ++below) path.SetNode(below, nullptr);
      path.SetLeaf(level, node);
      EnterLeaf(path, node, at, true, Token());
      found = item;
      return true;
    }
    Stamp_Tick();
    if (level + 1 >= kPersistentBag_Levels) TreeDamaged<Stored>(938);
    if (!LoadBranch(fromMemo, path, node->Values()[at], level + 1)) return false;
  }
}

template <class H, bool Stored>
Recno_Ref PersistentBag_Complex<H, Stored>::Seek(const Recno_Ref& key, PersistentBag_Path& path, bool keyed,
                                                 bool fromMemo, bool save) {
  Recno_Ref found;
  if (SeekOnce(key, path, keyed, fromMemo, save, found)) return found;
  // The path came from a stale memo: again from the store.
  // A seek from the store itself that fails: its records do not add up.
  if (!fromMemo) TreeDamaged<Stored>(955);
  if (!LoadRoot(path, false)) Error_Raise(7, "runtime/perbag", 956);
  if (!SeekOnce(key, path, keyed, false, true, found)) TreeDamaged<Stored>(957);
  return found;
}

template <class H, bool Stored>
const Recno_Ref* PersistentBag_Complex<H, Stored>::Resume(BagRunTime_Position& position, const Recno_Ref& start,
                                                          PersistentBag_Path& path) {
  PersistentBag_Position kept;
  std::memcpy(&kept, position.bytes, sizeof kept);
  if (kept.tree != this || kept.fromFirst != (start ? 0 : 1)) return nullptr;
  const uint32_t leaf = kept.leaf;
  PrefetchKept(kept);
  // The group's root first: its look-up may drop the records (and so change the version).
  const Sorted_Shared* root = nullptr;
  if (store_.Known(path.group, 0, root) != 2) return nullptr;
  if (root != kept.nodes[0] || kept.version != store_.Version()) {
    // Records were put or dropped since: the kept nodes may be gone and are not read. The path the
    // indexes give through the records as they are now, each level the store part's: it holds when it
    // still leads to the start object, since an item has one place in the tree (a position kept for
    // the group's first item has index 0 everywhere, which leads to the first item of any tree).
    const Sorted_Shared* node = root;
    for (uint32_t level = 0;; ++level) {
      if (level == leaf) {
        if (!IsLeaf(node) || kept.index[level] >= node->Size()) return nullptr;
        break;
      }
      if (IsLeaf(node) || kept.index[level] >= node->Size()) return nullptr;
      kept.nodes[level] = node;
      if (store_.Known(path.group, node->Values().data()[kept.index[level]], node) != 2) return nullptr;
    }
    kept.nodes[leaf] = node;
    if (start && node->Elements().begin()[kept.index[leaf]].Get() != start.Get()) return nullptr;
    KeepFollowing(path.group, kept);
    kept.version = store_.Version();
    std::memcpy(position.bytes, &kept, sizeof kept);
  }
  const Sorted_Shared* node = kept.nodes[leaf];
  const uint32_t at = kept.index[leaf];
  const Recno_Ref* item = node->Elements().begin() + at;
  const uint32_t* ids = node->Values().data();
  __builtin_prefetch(ids + at);
  if (leaf > 0 && !kept.following[0]) {
    // The next leaf's record line, which the walk's step out of this leaf looks up (a seek has read it
    // with the leaf's own); a kept next leaf needs none.
    const Sorted_Shared* parent = kept.nodes[leaf - 1];
    uint32_t next = kept.index[leaf - 1] + 1u;
    if (next < parent->Size()) store_.PrefetchKnown(path.group, parent->Values().data() + next, 1);
  }
  if (start && item->Get() != start.Get()) return nullptr;
  // What the seek does on its way down: a tick per inner level, the levels below the leaf emptied, the
  // item's id read.
  for (uint32_t level = 0; level < kPersistentBag_Levels; ++level) {
    path.SetNode(level, level <= leaf ? kept.nodes[level] : nullptr);
    path.index[level] = path.saved[level] = level <= leaf ? kept.index[level] : 0;
    if (level < leaf) Stamp_Tick();
  }
  if (ids[at] != 0) Depend_Read(ids[at]);
  path.SetLeaf(leaf, node);
  const uint64_t token = Token();
  if (kept.beyond[1]) {
    path.beyond[0] = kept.beyond[0];
    path.beyond[1] = kept.beyond[1];
    path.beyondToken = token;
  }
  EnterLeaf(path, node, at, true, token, false, kept.following, true);
  return item;
}

template <class H, bool Stored>
const Sorted_Shared* PersistentBag_Complex<H, Stored>::ChildRecord(const Recno_Ref& group, const Sorted_Shared* parent,
                                                                  uint32_t child) {
  const Sorted_Shared* found = nullptr;
  if (child >= parent->Size()) return nullptr;
  return store_.Known(group, parent->Values().data()[child], found) == 2 ? found : nullptr;
}

template <class H, bool Stored>
const Sorted_Shared* PersistentBag_Complex<H, Stored>::ChildLeaf(const Recno_Ref& group, const Sorted_Shared* parent,
                                                                uint32_t child) {
  const Sorted_Shared* found = ChildRecord(group, parent, child);
  return found && IsLeaf(found) ? found : nullptr;
}

template <class H, bool Stored>
bool PersistentBag_Complex<H, Stored>::FollowsLeaf(const Sorted_Shared* fresh, const Sorted_Shared* node) const {
  return IsLeaf(fresh) && fresh->Size() > 0 &&
         (node->Size() == 0 || CompareItems(fresh->Elements().begin()[0], node->Elements().Back(), false) > 0);
}

template <class H, bool Stored>
const Recno_Ref* PersistentBag_Complex<H, Stored>::FirstOfLeaf(const Sorted_Shared* leaf) {
  uint32_t id = leaf->Values().data()[0];
  if (id != 0) {
    Stamp_Tick();
    Depend_Read(id);
  }
  return leaf->Elements().begin();
}

template <class H, bool Stored>
void PersistentBag_Complex<H, Stored>::KeepFollowing(const Recno_Ref& group, PersistentBag_Position& kept) {
  const uint32_t leaf = kept.leaf;
  for (const Sorted_Shared*& slot : kept.following) slot = nullptr;
  for (const Sorted_Shared*& slot : kept.beyond) slot = nullptr;
  if (leaf == 0) return;
  const Sorted_Shared* parent = kept.nodes[leaf - 1];
  const uint32_t at = kept.index[leaf - 1];
  uint32_t count = 0;
  while (count < 3 && (kept.following[count] = ChildLeaf(group, parent, at + count + 1))) ++count;
  // Where the leaf and those kept reach the parent's end, the walk goes on into the parent's next sibling.
  if (leaf < 2 || at + count + 1 < parent->Size()) return;
  const Sorted_Shared* sibling = ChildRecord(group, kept.nodes[leaf - 2], kept.index[leaf - 2] + 1u);
  if (!sibling || IsLeaf(sibling)) return;
  const Sorted_Shared* first = ChildLeaf(group, sibling, 0);
  if (!first) return;
  kept.beyond[0] = sibling;
  kept.beyond[1] = first;
}

template <class H, bool Stored>
void PersistentBag_Complex<H, Stored>::Remember(const PersistentBag_Path& path, const Recno_Ref& start,
                                                const Recno_Ref& found, BagRunTime_Position& position) {
  PersistentBag_Position kept;
  bool keep = found && (!start || found.Get() == start.Get()) && path.leafNode &&
              path.leafNode == path.nodes[path.leaf];
  // The nodes the seek went through are the store part's records under the numbers the path leads to:
  // lines the seek has just read.
  uint32_t number = 0;
  for (uint32_t level = 0; keep && level <= path.leaf; ++level) {
    const Sorted_Shared* known = nullptr;
    // A position for the first item is followed again only through index 0 of every level, which
    // leads to the first item of any tree; one that went elsewhere (past an empty leaf) is not kept.
    keep = path.index[level] <= (start ? 0xFFu : 0u) && store_.Known(path.group, number, known) == 2 &&
           known == path.nodes[level];
    if (keep && level < path.leaf) number = path.nodes[level]->Values()[path.index[level]];
    kept.nodes[level] = path.nodes[level];
    kept.index[level] = static_cast<uint8_t>(path.index[level]);
  }
  if (keep) {
    kept.tree = this;
    kept.version = store_.Version();
    kept.leaf = static_cast<uint8_t>(path.leaf);
    KeepFollowing(path.group, kept);
    kept.fromFirst = start ? 0 : 1;
  } else {
    kept = PersistentBag_Position();
  }
  std::memcpy(position.bytes, &kept, sizeof kept);
}

template <class H, bool Stored>
const Recno_Ref* PersistentBag_Complex<H, Stored>::SeekAndStep(const Recno_Ref& key, PersistentBag_Path& path,
                                                               bool keyed, bool step) {
  if (!LoadRoot(path, false)) Error_Raise(7, "runtime/perbag", 965);
  Recno_Ref found = Seek(key, path, keyed, false, true);
  if (!found) return nullptr;
  // Only the key itself is stepped over: an item found after it (the key
  // was removed meanwhile) is the one that follows.
  if (step && key && Recno_Same(found, key)) return StepCursor(path, false);
  return Current(path);
}

template <class H, bool Stored>
const Recno_Ref* PersistentBag_Complex<H, Stored>::StepToNextLeaf(PersistentBag_Path& path, bool fromMemo) {
  // The common step: from the end of a leaf known to be the lowest node to
  // the next child of its parent, which the memo holds as a leaf after it.
  // Anything else (the climb, a node the memo's mirror does not know, a
  // stale path) takes the full way below.
  if (const Sorted_Shared* node = path.leafNode; node && fromMemo && path.leaf > 0) {
    uint32_t leaf = path.leaf;
    const Sorted_Shared* parent = path.nodes[leaf - 1];
    uint32_t next = path.index[leaf - 1] + 1;
    if (next < parent->Size()) {
      // The next child as the leaf's entry found it, while that still holds.
      uint64_t token = Token();
      bool ahead = path.aheadToken == token;
      const Sorted_Shared* fresh = ahead ? path.ahead[0] : nullptr;
      bool fetched = fresh != nullptr;   // its items were fetched when the walk entered the leaf before
      if (!fresh) fresh = Held(path.group, parent->Values().data()[next]);
      if (fresh && FollowsLeaf(fresh, node)) {
        Stamp_Tick();   // the level loaded, as below
        path.index[leaf - 1] = next;
        path.index[leaf] = 0;
        Sorted_Shared::AssignRef(path.nodes[leaf], fresh);
        path.SetLeaf(leaf, fresh);
        EnterLeaf(path, fresh, 0, !fetched, token, ahead);
        return FirstOfLeaf(fresh);
      }
    } else if (leaf >= 2 && path.beyondToken != 0 && path.beyondToken == Token()) {
      // From the parent's last leaf into the first leaf of the parent's next sibling, as a kept
      // position held them: what the climb below reaches, without looking both up.
      const Sorted_Shared* grand = path.nodes[leaf - 2];
      const uint32_t after = path.index[leaf - 2] + 1;
      const Sorted_Shared* sibling = path.beyond[0];
      const Sorted_Shared* fresh = path.beyond[1];
      if (after < grand->Size() && !IsLeaf(sibling) && sibling->Size() > 0 && FollowsLeaf(fresh, node)) {
        Stamp_Tick();   // the two levels loaded, as below
        Stamp_Tick();
        path.index[leaf - 2] = after;
        path.index[leaf - 1] = 0;
        path.index[leaf] = 0;
        path.SetNode(leaf - 1, sibling);
        path.SetNode(leaf, fresh);
        path.SetLeaf(leaf, fresh);
        EnterLeaf(path, fresh, 0, true, Token());
        // The next leaf's record line, which the step out of this one looks up when the mirror holds none.
        if (!path.ahead[0] && sibling->Size() > 1) store_.PrefetchKnown(path.group, sibling->Values().data() + 1, 1);
        return FirstOfLeaf(fresh);
      }
    }
  }
  // The leaf is the lowest level that holds a node: the levels below it are empty.
  uint32_t leaf = kPersistentBag_Levels;
  while (leaf > 0 && !path.nodes[leaf - 1]) --leaf;
  if (leaf == 0) Error_Raise(7, "runtime/perbag", 980);
  --leaf;
  path.leaf = leaf;

  const Sorted_Shared* node = path.nodes[leaf];
  if (IsLeaf(node)) path.SetLeaf(leaf, node);
  uint32_t at = ++path.index[leaf];
  if (at < node->Size()) {
    uint32_t id = node->Values()[at];
    if (id != 0) {
      Stamp_Tick();
      Depend_Read(id);
    }
    return node->Elements().begin() + at;
  }
  // Climb to the nearest level with a next child.
  uint32_t level = leaf;
  while (level > 0 && path.index[level - 1] + 1 >= path.nodes[level - 1]->Size()) --level;
  if (level == 0) {
    path.index[leaf] = node->Size();   // stays at the end
    uint32_t group = path.nodes[0]->PrimaryId();
    if (group != 0) {
      Stamp_Tick();
      Depend_Read(group);
    }
    return nullptr;
  }
  // Down again from there, along the first children.
  Recno_Ref previous = node->Size() ? node->Elements().Back() : Recno_Ref();
  ++path.index[level - 1];
  bool stale = false;
  uint32_t depth = level - 1;
  for (;;) {
    if (depth + 1 >= kPersistentBag_Levels) TreeDamaged<Stored>(1004);
    Stamp_Tick();
    if (!LoadBranch(fromMemo, path, path.nodes[depth]->Values()[path.index[depth]], depth + 1)) {
      stale = true;
      break;
    }
    ++depth;
    path.index[depth] = 0;
    if (IsLeaf(path.nodes[depth])) break;
    if (path.nodes[depth]->Size() == 0) {
      stale = true;
      break;
    }
  }
  if (!stale) {
    const Sorted_Shared* fresh = path.nodes[depth];
    for (uint32_t below = depth + 1; below < kPersistentBag_Levels; ++below) path.SetNode(below, nullptr);
    path.SetLeaf(depth, fresh);
    EnterLeaf(path, fresh, 0, true, Token());
    if (fresh->Size() > 0 && (!previous || CompareItems(fresh->Elements().begin()[0], previous, false) > 0))
      return FirstOfLeaf(fresh);
  }
  // From the store itself, an empty node or a leaf that does not follow the
  // last one: its records do not add up.
  if (!fromMemo) TreeDamaged<Stored>(1030);
  return SeekAndStep(previous, path, false, true);
}

template <class H, bool Stored>
void PersistentBag_Complex<H, Stored>::Feed(PersistentBag_Path& path, PersistentBag_Callback& callback) {
  // The sampling level: the first inner level the walk has moved at, else the leaf.
  uint32_t a = 0;
  for (;; ++a) {
    if (a >= kPersistentBag_Levels || !path.nodes[a]) Error_Raise(7, "runtime/perbag", 1042);
    if (IsLeaf(path.nodes[a]) || path.index[a] != path.saved[a]) break;
  }
  int64_t stride = static_cast<int64_t>(path.index[a]) - path.saved[a] + 1;
  if (stride < 1 || stride >= 1000000000) Error_Raise(7, "runtime/perbag", 1047);

  uint32_t level = a;
  path.index[a] += static_cast<uint32_t>(stride);
  for (;;) {
    const Sorted_Shared* node = path.nodes[level];
    if (path.index[level] < node->Size()) {
      if (level == a) {
        if (!callback.Accept(node->Elements().begin()[path.index[a]])) return;
        path.index[a] += static_cast<uint32_t>(stride);
        continue;
      }
      if (!LoadBranch(true, path, node->Values()[path.index[level]], level + 1)) {
        Log_Warning("PersistentBag_Complex - skipping obsolete branch");
        ++path.index[level];
        continue;
      }
      path.index[++level] = 0;
      continue;
    }
    if (level == 0) return;
    ++path.index[--level];
  }
}

Recno_Vector PersistentBag_Walk::Items(Tree& tree, const Recno_Ref& group) {
  Recno_Vector items;
  PersistentBag_Path path;
  path.group = group;
  if (!tree.LoadRoot(path, false)) return items;
  Recno_Ref first = tree.Seek(nullptr, path, false, false, false);
  for (const Recno_Ref* item = first ? &first : nullptr; item; item = tree.StepCursor(path, false))
    items.PushBack(*item);
  return items;
}

// After the member definitions, so that every member is instantiated.
template struct PersistentBag_Items<HolderRunTime_Base>;
template struct PersistentBag_StorePart<HolderRunTime_Base, true>;
template class PersistentBag_Workset<HolderRunTime_Base, true>;
template class PersistentBag_Complex<HolderRunTime_Base, true>;
