// runtime/perbag.h - the item trees of stored bags: records, the merge of sorted change lists, paths and cursors.
//
// Every bag whose items are stored keeps them group by group in a tree of
// at most five levels of shared sorted nodes (type/sorted): Sorted_Shared0
// leaves hold the items, ascending in bag order, with one dependency id per
// item; Sorted_Shared1 inner nodes hold one separator per child (the last
// item of the child's subtree) and the child's node number. Each node is
// one record keyed by (store number, group, node number); the root is node
// 0 and carries the group's dependency id as its node id, every other node
// id 0. A node holds at most 16 entries after a merge; one past that splits
// into halves (so that single inserts leave nodes at least half full), and
// the leaves of a merge of many items into pieces of at most 8. The root of
// a five-level tree does not grow past 16 either: a child of it that would
// split beyond its room grows instead (trees of earlier versions, which
// split into thirds and let that root grow, read and change as they are).
//
// Record layout in the data file (key in the key encoding of
// persist/store.h; data little-endian, 4-byte naturals unless compact):
//
//   part  field              form
//   key   store number       natural
//   key   group              the group's stored form through the key writer
//   key   node number        natural; 0 = the root
//   data  count and kind     leaf: item count, 80000000 when empty;
//                            inner: 80000000 + separator count
//   data  node id            natural: the group's dependency id in the root, else 0
//   data  entries            items or separators, prefix-compressed (type/sorted)
//   data  per entry          leaf: the item's dependency id minus the one
//                            before (mod 2^32), compact; inner: child number
//   data  tail               natural: the last node number handed out (root),
//                            0 elsewhere; or FFFFFFFF, then per leaf item its
//                            extra count: non-zero as a natural, a run of k
//                            zeros as the naturals 0 and k
//
// Examples, natural items, store 5, group the natural 7:
//   an empty root, group id 12:
//     key 00 00 00 05 00 00 00 07 00 00 00 00
//     data 00 00 00 80  0C 00 00 00  00 00 00 00
//   a root leaf of items 3 (id 20) and 4 (id 21), last node 0:
//     data 02 00 00 00  0C 00 00 00  03 00 00 00  01 04 00 00 00  14 01  00 00 00 00
//   the same leaf holding item 4 twice (extra count 1 for it, 0 for 3):
//     tail FF FF FF FF  00 00 00 00 01 00 00 00  01 00 00 00
//   a root over leaves 1 and 2 whose last items are 9 and 30, last node 2:
//     data 02 00 00 80  0C 00 00 00  09 00 00 00  01 1E 00 00 00
//          01 00 00 00  02 00 00 00  02 00 00 00
//
// A record read back is outside input: the node reader checks its counts
// against the bytes left, the counts tail may not pass the leaf's items, no
// item or separator may be null, no node be empty without an id and no id
// lie past the dependency engine's range, and a record that does not add up
// stops with "Internal Error 7hp275".
// A walk never goes below the fifth level, so no child number can make it
// loop.
//
// Nodes read for paths are kept in the value memo until the next
// propagation: the root of a group by the containing bag, every other node
// by (tree, group, node number). A merge edits a node in place only while
// it holds its single use, or shares it only with the store part's record
// (a node anybody else holds is copied first); it leaves the memo's
// entries of the nodes it did not touch and empties those of the nodes it
// changed, so that the next merge copies nothing the memo held. A path
// built from the memo may be stale afterwards, and every seek and step
// checks what it finds and repairs a stale path from the store. The store
// part keeps the decoded records themselves (see below); walks ask it first,
// since its records outlive the memo's clears and are never older than the
// memo's copies, and the memo only for what it has not decoded (after a
// drop). Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "events/depend.h"
#include "persist/store.h"
#include "persist/store_t.h"
#include "runtime/bagrt.h"
#include "runtime/holderrt.h"
#include "type/recno.h"
#include "type/recnocache.h"
#include "type/sorted.h"
#include "util/timer.h"

// The most levels a tree has, the root included.
constexpr uint32_t kPersistentBag_Levels = 5;
// The most entries a node holds after a merge, and the most a piece of a split of a merge of many items takes.
constexpr uint32_t kPersistentBag_MaxEntries = 16;
constexpr uint32_t kPersistentBag_PieceEntries = 8;
// The most records a tree's store part keeps decoded past a clear of the memo:
// enough for the leaves of a group of a million items, whose changes would
// otherwise decode their leaves again after every drop (about 20 MB more at
// that size).
constexpr uint32_t kPersistentBag_CachedRecords = 1u << 18;

// The key of one node record after the store number.
struct PersistentBag_Key {
  static constexpr std::string_view kStoreTypeName = "PersistentBag_Key";
  using ReadContext = HolderRunTime_Base*;   // the group holder's run time reads the group back

  Recno_Ref group;        // never null
  uint32_t node = 0;      // 0 = the root

  PersistentBag_Key() = default;
  PersistentBag_Key(Recno_Ref value, uint32_t number) : group(std::move(value)), node(number) {}
  PersistentBag_Key(Readable& reader, HolderRunTime_Base* holder);
  void WriteTo(Writable& writer) const;
};

// One node record in memory. Copies share the node.
template <class H>
struct PersistentBag_Items {
  // The one instance is over HolderRunTime_Base.
  static constexpr std::string_view kStoreTypeName = "PersistentBag_Items<HolderRunTime_Base>";
  using ReadContext = H*;   // the element holder's run time reads the items back

  const Sorted_Shared* node = nullptr;   // counted; a leaf or an inner node
  Sorted_Naturals counts;                // empty, or one extra count per leaf item (0 = present once)
  uint32_t last = 0;                     // the last node number handed out: the root only

  PersistentBag_Items() = default;
  // Takes over one use of the node.
  PersistentBag_Items(const Sorted_Shared* adopted, uint32_t lastNode) : node(adopted), last(lastNode) {}
  PersistentBag_Items(const PersistentBag_Items& other);
  // The node's use goes with it.
  PersistentBag_Items(PersistentBag_Items&& other) noexcept;
  PersistentBag_Items& operator=(const PersistentBag_Items&) = delete;
  ~PersistentBag_Items();
  PersistentBag_Items(Readable& reader, H* holder);
  uint32_t SerializedSize() const;
  void WriteTo(Writable& writer) const;
};

// A store part version no part has answered before (never 0).
uint64_t PersistentBag_NewVersion();

// Where a tree's records live: the stored instance's store in the data file.
template <class H, bool Stored>
struct PersistentBag_StorePart;

// The stored instance keeps the records it has read or changed decoded,
// by group and node number, until the next commit or flush of the stores
// (the nodes live in the transient pool, emptied after the commit), or a
// clear of the memo that finds more than kPersistentBag_CachedRecords of
// them. Every change of the records goes through it, so it never holds an
// outdated one: a change decodes nothing that it or a walk has decoded
// before, and the changed records are written back only then, each once,
// so that n changes to one group in one step write the group once rather
// than its path (and its root) n times. Whoever reads the store's entries
// directly writes the changes back first (WriteBack). Main thread only.
template <class H>
struct PersistentBag_StorePart<H, true> : public Store_Flushable {
  using Store = Store_Primary<PersistentBag_Key, PersistentBag_Items<H> >;
  using Items = PersistentBag_Items<H>;
  using Record = typename Store::Item;   // a direct use of the store

  PersistentBag_StorePart(H* groupHolder, H* elementHolder) : store("", 1, true, groupHolder, elementHolder) {}
  // The cache goes without writing back: a run writes at its commit or flush, before its bags go.
  ~PersistentBag_StorePart() override {
    dirty_.clear();
    Drop();
  }

  // The record of the node as the store has it after the write-back; null
  // when there is none. Read from the store on the first ask.
  const Items* Find(const Recno_Ref& group, uint32_t node);
  // Where a merge finds the record again for its Put: the same without a
  // look-up, while no drop came between (checked).
  struct Place {
    void* group = nullptr;   // the part's Group
    void* slot = nullptr;    // its Slot
    uint64_t drops = 0;      // the part's drop count then
  };
  const Items* Find(const Recno_Ref& group, uint32_t node, Place& place);
  // What the part knows of the node without reading the store: 0 not read
  // (ask Find), 1 absent, 2 present with `found` its node, which stays valid
  // while Version() is unchanged. One probe line of a flat table.
  uint32_t Known(const Recno_Ref& group, uint32_t node, const Sorted_Shared*& found) {
    return GroupOf(group).index.Find(node, found);
  }
  // Cache hint only: fetches the lines Known reads for the nodes, so that a
  // walk's next level finds them while it still searches the current one.
  void PrefetchKnown(const Recno_Ref& group, const uint32_t* nodes, uint32_t count) {
    GroupOf(group).index.Prefetch(nodes, count);
  }
  // Changes whenever a node Known answered may have gone: a Put or a drop.
  // Drawn from one count for every store part, so that no two parts, nor
  // one part at two times, answer the same version.
  uint64_t Version() const { return version_; }
  // The record's new content (null: removed), written back later.
  void Put(const Recno_Ref& group, uint32_t node, const Items* data);
  // The same at the place Find gave, taking over the data (emptied; none: removed).
  void Put(const Recno_Ref& group, uint32_t node, std::optional<Items>& data, const Place& place);
  // Whether the record of the node at the place Find gave holds `node`
  // (as Known would tell, without its look-up while the place holds).
  bool Holds(const Recno_Ref& group, uint32_t number, const Place& place, const Sorted_Shared* node) {
    if (place.slot && place.drops == drops_ && clears_ == RecnoCache_Clears()) {
      const Slot& slot = *static_cast<const Slot*>(place.slot);
      return slot.state == 2 && slot.data->node == node;
    }
    const Sorted_Shared* known = nullptr;
    return Known(group, number, known) == 2 && known == node;
  }
  // A merge is editing the node of a record in place, which the record
  // gets again at the flush: what Known answered may change meanwhile.
  void Edited() { version_ = PersistentBag_NewVersion(); }
  // Writes every changed record back (or removes it); the cache stays.
  void WriteBack();
  // Writes back, then forgets every record.
  void Commit() override { WriteBack(), Drop(); }
  void Flush() override { WriteBack(), Drop(); }
  // Records written or removed by write-backs so far (the removal of one the store never held included).
  uint64_t Written() const { return written_; }

  Store store;   // keyed by its store number alone; the flag and shared-file bytes are 1

 private:
  struct Slot {
    uint8_t state = 0;     // 0: not read, 1: absent, 2: present
    bool dirty = false;    // to be written back
    bool stored = false;   // the store holds a record of the node (as read or last written back)
    std::optional<Items> data;
  };
  // The slots' state and node by node number: a walk asks a record only
  // that, and finds it in one line of a page where the slot map costs a
  // bucket line and a node line. Node numbers are handed out one after the
  // other, so a tree's pages are dense; a page of 512 entries is made when
  // its first slot is read or set, so that a drop refills only the pages of
  // what is read again. A page also keeps where each slot is, so that a
  // merge finds the slots of its path without the map. A number past kLimit
  // (no tree grows that far; a damaged record may name one) is not indexed:
  // Known says "not read", and its slot is looked up in the map.
  class Index {
   public:
    uint32_t Find(uint32_t node, const Sorted_Shared*& found) const {
      uint32_t page = node >> kPageBits;
      if (page >= pages_.size() || !pages_[page]) return 0;
      uintptr_t entry = pages_[page]->entries[node & (kPageSize - 1)];
      if (entry <= kAbsent) return static_cast<uint32_t>(entry);
      found = reinterpret_cast<const Sorted_Shared*>(entry);
      return 2;
    }
    // The slot's state (1 or 2) and node.
    void Set(uint32_t node, uint32_t state, const Sorted_Shared* value);
    // The node's slot, or null when none is indexed.
    Slot* SlotAt(uint32_t node) const {
      uint32_t page = node >> kPageBits;
      if (page >= pages_.size() || !pages_[page]) return nullptr;
      return pages_[page]->slots[node & (kPageSize - 1)];
    }
    // Where the node's slot is (numbers past kLimit: nothing).
    void SetSlot(uint32_t node, Slot* slot);
    void Prefetch(const uint32_t* nodes, uint32_t count) const {
      for (uint32_t i = 0; i < count; ++i) {
        uint32_t page = nodes[i] >> kPageBits;
        if (page < pages_.size() && pages_[page]) __builtin_prefetch(&pages_[page]->entries[nodes[i] & (kPageSize - 1)]);
      }
    }

   private:
    static constexpr uint32_t kPageBits = 9;
    static constexpr uint32_t kPageSize = 1u << kPageBits;
    static constexpr uint32_t kLimit = 1u << 24;
    static constexpr uintptr_t kAbsent = 1;   // 0: not read; else the node (aligned, so never 1)
    struct Page {
      std::array<uintptr_t, kPageSize> entries{};   // what Find answers
      std::array<Slot*, kPageSize> slots{};         // null: no slot indexed
    };
    // The page of the node, made when absent; null past kLimit.
    Page* PageOf(uint32_t node);
    std::vector<std::unique_ptr<Page>> pages_;
  };
  struct Group {
    Recno_Ref group;
    // By node number: node numbers run to the tree's size, and an array as
    // long as the highest one would be filled again after every drop.
    std::unordered_map<uint32_t, Slot> slots;
    Index index;                   // the slots read or set, for Known
    std::vector<uint32_t> dirty;   // the node numbers with dirty slots, each once
  };
  struct Hash {
    size_t operator()(const Recno_Ref& group) const { return static_cast<size_t>(group->Hash()); }
  };
  struct Same {
    bool operator()(const Recno_Ref& a, const Recno_Ref& b) const { return Recno_Same(a, b); }
  };
  // The group's slots, made when absent; a clear of the memo since the last
  // use writes back and forgets everything first.
  Group& GroupOf(const Recno_Ref& group) {
    if (clears_ == RecnoCache_Clears() && last_ && last_->group.Get() == group.Get()) return *last_;
    return FindGroup(group);
  }
  Group& FindGroup(const Recno_Ref& group);   // GroupOf past the group asked for last
  Slot& SlotOf(Group& entry, uint32_t node) {
    if (Slot* slot = entry.index.SlotAt(node)) return *slot;
    Slot& slot = entry.slots[node];
    entry.index.SetSlot(node, &slot);
    return slot;
  }
  const Items* FindIn(Group& entry, Slot& slot, const Recno_Ref& group, uint32_t node);
  void PutIn(Group& entry, Slot& slot, uint32_t node, const Items* data);
  void PutIn(Group& entry, Slot& slot, uint32_t node, std::optional<Items>& data);
  void Drop();

  std::unordered_map<Recno_Ref, Group, Hash, Same> groups_;
  std::vector<Group*> dirty_;   // the groups with dirty slots, each once
  Group* last_ = nullptr;       // the group asked for last
  uint32_t clears_ = 0;         // the memo's clear count seen last
  uint32_t records_ = 0;        // slots read or set since the last drop
  uint64_t drops_ = 0;          // drops so far: a Place of an earlier count is gone
  uint64_t version_ = PersistentBag_NewVersion();   // new at every put and drop
  uint64_t written_ = 0;
};

// The position of a walk in one group: a node and an index per level, down
// to the leaf (null below it), and the indexes the last saving seek set,
// from which Feed measures how far the walk has moved.
class PersistentBag_Path {
 public:
  PersistentBag_Path() = default;
  PersistentBag_Path(const PersistentBag_Path& other);
  PersistentBag_Path& operator=(const PersistentBag_Path&) = delete;
  ~PersistentBag_Path() { Release(); }

  // Counted: puts the node at the level (null empties it).
  void SetNode(uint32_t level, const Sorted_Shared* node) {
    Sorted_Shared::AssignRef(nodes[level], node);
    ForgetLeaf();
  }
  // The leaf node at the level (held there) is the lowest node of the path.
  void SetLeaf(uint32_t level, const Sorted_Shared* node) {
    leaf = level;
    leafNode = node;
    leafItems = node->Elements().begin();
    leafIds = node->Values().data();
    leafSize = node->Size();
  }
  void ForgetLeaf() {
    leafNode = nullptr;
    leafSize = 0;
    aheadToken = 0;
    beyondToken = 0;
  }
  // Drops the nodes and the group.
  void Release();

  uint32_t shard = 0;                                  // the arena of the group's records: always 0
  Recno_Ref group;
  const Sorted_Shared* nodes[kPersistentBag_Levels] = {};   // counted; the root at 0
  uint32_t index[kPersistentBag_Levels] = {};          // the current entry per level
  uint32_t saved[kPersistentBag_Levels] = {};          // the same, at the last saving seek
  uint32_t leaf = 0;   // where the leaf was last found: a hint, checked before use
  // The node at `leaf` when it is known to be the lowest node of the path;
  // null once any level is set again (not counted: nodes[leaf] holds it).
  const Sorted_Shared* leafNode = nullptr;
  // Its arrays and size, for the step inside the leaf (size 0 without it).
  const Recno_Ref* leafItems = nullptr;
  const uint32_t* leafIds = nullptr;
  uint32_t leafSize = 0;
  // The three children after the leaf under its parent as the branch cache
  // held them when the walk entered the leaf (null: not held; not counted),
  // and the cache's token then: valid only while the token is unchanged.
  const Sorted_Shared* ahead[3] = {};
  uint64_t aheadToken = 0;   // 0: none
  // The sibling after the leaf's parent and that one's first leaf, as a
  // kept position held them (not counted), and the token then: valid only
  // while the token is unchanged and the walk is under the same parent.
  const Sorted_Shared* beyond[2] = {};
  uint64_t beyondToken = 0;   // 0: none
};

// A cursor's position as a stored tree keeps it in a BagRunTime_Position:
// the path's nodes and indexes down to the leaf, the item found there, and
// what says they still hold. Under the same store part version no record
// was put or dropped, so the nodes (the store part's records when kept)
// are alive and unchanged, and the item at the leaf's index is the one the
// seek found; the root checked against the group's own tells the group.
// Under another version the nodes may be gone: only the indexes are used.
// `following` holds the leaves that follow the leaf under the same parent,
// up to three (null: none known, and none after it), which a walk from
// the position steps into next: under the same version they are still
// there. A splitter's part mostly spans a few leaves, and after the
// propagation's memo clear the branch mirror knows none of them. Where
// those leaves reach the parent's end, `beyond` holds the parent's next
// sibling and its first leaf (null: none known), which the walk reaches
// next, instead of climbing and looking both up.
struct PersistentBag_Position {
  const void* tree = nullptr;   // the tree that kept it; null: none
  const Sorted_Shared* nodes[kPersistentBag_Levels] = {};   // not counted; the root at 0
  const Sorted_Shared* following[3] = {};                   // not counted
  const Sorted_Shared* beyond[2] = {};                      // not counted
  uint64_t version = 0;         // the store part's Version() then
  uint8_t leaf = 0;             // the leaf's level
  uint8_t index[kPersistentBag_Levels] = {};
  uint8_t fromFirst = 0;        // 1: kept for a null start (the group's first item)
};
static_assert(sizeof(PersistentBag_Position) <= sizeof(BagRunTime_Position));

// One merge over one group: the record of every node it touched, by node
// number, from the first access until the flush. A single change touches
// one path and the pieces of its splits, at most 3 x kPersistentBag_Levels
// records: those are kept in place and found by a scan, without a map node
// each; a merge of many items keeps the records past them in a map.
template <class H, bool Stored>
class PersistentBag_Workset {
 public:
  using Part = PersistentBag_StorePart<H, Stored>;
  using Items = PersistentBag_Items<H>;
  // One node's record in the merge: its data (none: absent) on a node of
  // its own, which the merge may edit in place, and whether it changed.
  struct Record {
    std::optional<Items> data;
    bool modified = false;
    typename Part::Place place;   // where the part keeps it
  };

  PersistentBag_Workset(Part& part, Recno_Ref group) : part_(part), group_(std::move(group)) {}
  PersistentBag_Workset(const PersistentBag_Workset&) = delete;
  PersistentBag_Workset& operator=(const PersistentBag_Workset&) = delete;
  // A workset must be finished.
  ~PersistentBag_Workset() { ZUV_ASSERT(Count() == 0, "PersistentBag_Workset flushed and finished"); }

  // The node's record, read when first asked for. The reference stays
  // good until the flush.
  Record& Get(uint32_t node);
  // Hands every changed record to the store part (or its removal), then forgets them.
  void Flush();
  // The end of the merge; records still held are an internal error.
  void Finish();

  Part& StorePart() { return part_; }
  // Calls visit(number, record) for every record held, in no set order.
  template <class Visit>
  void ForEachRecord(Visit visit) const {
    for (uint32_t i = 0; i < used_; ++i) visit(Inline(i).number, Inline(i).record);
    for (const auto& [number, record] : more_) visit(number, record);
  }
  const Recno_Ref& Group() const { return group_; }
  uint32_t Shard() const { return 0; }
  uint32_t Count() const { return used_ + static_cast<uint32_t>(more_.size()); }

 private:
  static constexpr uint32_t kInline = 3 * kPersistentBag_Levels + 1;
  struct Entry {
    // Default-initialises the record: its value-initialisation would first
    // zero all of it, which a merge pays on every level.
    explicit Entry(uint32_t node) : number(node) {}
    uint32_t number;
    Record record;
  };
  Entry& Inline(uint32_t i) { return *std::launder(reinterpret_cast<Entry*>(inline_) + i); }
  const Entry& Inline(uint32_t i) const { return *std::launder(reinterpret_cast<const Entry*>(inline_) + i); }
  // Empties the records held in place.
  void ClearInline() {
    for (uint32_t i = 0; i < used_; ++i) Inline(i).~Entry();
    used_ = 0;
  }

  Part& part_;
  Recno_Ref group_;
  uint32_t used_ = 0;   // the records held in place, the first `used_` entries
  alignas(Entry) unsigned char inline_[kInline * sizeof(Entry)];
  // Node number -> its record past those, in the transient pool (a merge lives inside one step).
  using More = std::map<uint32_t, Record, std::less<uint32_t>,
                        FastAllocator<std::pair<const uint32_t, Record>, 0, kSorted_Category>>;
  More more_;
};

// Takes or refuses the entries Feed offers.
using PersistentBag_Callback = BagRunTime_ParcelCallback;

// A mirror of some of the memo's branch entries of one tree, found by the
// group's object and the node number without making a memo key. An entry
// is put only where the memo has just made an entry under that very group
// object (which the memo's key then keeps alive) and answers what the memo
// would answer; it holds no counts. Every clear of the memo, every merge
// that refreshes the memo and every entry the memo overwrites drops them
// all (a stamp per slot, so dropping costs nothing).
class PersistentBag_BranchCache {
 public:
  // The node the memo holds for (group, node), or null: ask the memo.
  const Sorted_Shared* Find(const Recno* group, uint32_t node) {
    const Group* entry = Held(group);
    return entry ? entry->nodes.Find(node) : nullptr;
  }
  void Put(const Recno* group, uint32_t node, const Sorted_Shared* value);
  // Find for `count` nodes of one group at once; null where not held.
  void FindRun(const Recno* group, const uint32_t* nodes, uint32_t count, const Sorted_Shared** found) {
    const Group* entry = Held(group);
    if (!entry) return;
    for (uint32_t i = 0; i < count; ++i) found[i] = entry->nodes.Find(nodes[i]);
  }
  // Forgets the entries of every group object equal to the group.
  void DropGroup(const Recno_Ref& group);
  void Drop();
  // Changes whenever a node found before may have left the cache (never 0):
  // a node found under the same token is still the memo's.
  uint64_t Token() const { return uint64_t{version_} << 32 | RecnoCache_Clears(); }

 private:
  // One group object's nodes by node number (null: not held). A slot of
  // the group table is taken when its stamp is the cache's; the slots are
  // placed by the group's value, so that equal group objects share a probe
  // chain; a dropped group keeps its slot with no object.
  // A group's nodes by number, open addressing: node numbers run to the
  // tree's size, and a table as long as the highest number would be filled
  // with zeros again after every clear of the memo.
  class Nodes {
   public:
    const Sorted_Shared* Find(uint32_t node) const {
      if (slots_.empty()) return nullptr;
      for (uint32_t at = Slot(node);; at = (at + 1) & mask_) {
        if (slots_[at].key == node + 1) return slots_[at].value;
        if (slots_[at].key == 0) return nullptr;
      }
    }
    void Put(uint32_t node, const Sorted_Shared* value);
    void Clear() {
      slots_.clear();
      used_ = 0;
    }

   private:
    struct Slot_ {
      uint32_t key = 0;   // node number + 1, 0 empty
      const Sorted_Shared* value = nullptr;
    };
    // Node numbers are handed out one after the other: four neighbours
    // share a cache line (a walk meets them in a row), and the runs of four
    // are scattered, so that dense numbers make no long probe chains.
    uint32_t Slot(uint32_t node) const {
      uint32_t run = static_cast<uint32_t>(((node >> 2) * 0x9E3779B97F4A7C15ull) >> 32);
      return ((run << 2) | (node & 3)) & mask_;
    }
    std::vector<Slot_> slots_;
    uint32_t mask_ = 0;
    uint32_t used_ = 0;
  };
  struct Group {
    const Recno* group = nullptr;
    uint32_t stamp = 0;
    uint32_t hash = 0;
    Nodes nodes;
  };
  static uint32_t Hash(const Recno& group) {
    uint64_t h = group.Hash() * 0xBF58476D1CE4E5B9ull;
    return static_cast<uint32_t>(h ^ (h >> 32));
  }
  // The group object's entry under the current memo and stamp, or null;
  // the last one found is tried first.
  const Group* Held(const Recno* group) {
    if (used_ == 0 || clears_ != RecnoCache_Clears()) return nullptr;
    const Group* entry = last_;
    if (!entry || entry->group != group || entry->stamp != stamp_) {
      entry = Lookup(group, Hash(*group));
      if (!entry) return nullptr;
      last_ = entry;
    }
    return entry;
  }
  const Group* Lookup(const Recno* group, uint32_t hash) const {
    for (uint32_t at = hash & mask_;; at = (at + 1) & mask_) {
      const Group& entry = groups_[at];
      if (entry.stamp != stamp_) return nullptr;
      if (entry.group == group) return &entry;
    }
  }

  std::vector<Group> groups_;
  const Group* last_ = nullptr;   // the group found last
  uint32_t mask_ = 0;
  uint32_t used_ = 0;     // slots under the current stamp
  uint32_t stamp_ = 1;
  uint32_t clears_ = 0;   // the memo's clear count the entries belong to
  uint32_t version_ = 1;  // counts the puts and drops
};

// What does not depend on the holder type or the store: the order flag and
// the memo owner of the tree's branch nodes.
class PersistentBag_Tree : public Depend_PrimaryChanger {
 public:
  explicit PersistentBag_Tree(bool ascending);

  bool IsAscending() const { return ascending_ != 0; }
  uint32_t BranchOwner() const { return branchOwner_; }
  // The tree (or its bag, for the groups' roots) has put an entry into the memo.
  void NoteMemoEntry() {
    memoEntries_ = true;
    memoClears_ = RecnoCache_Clears();
  }
  // Whether the memo may hold an entry of the tree: one was put since its last clear.
  bool MayHoldMemoEntries() const { return memoEntries_ && memoClears_ == RecnoCache_Clears(); }

 protected:
  PersistentBag_BranchCache branches_;   // the memo's branch entries found fast
  uint32_t branchOwner_ = 0;   // the owner part of the memo keys of branch nodes
  uint32_t memoClears_ = 0;    // the memo's clear count at the tree's last entry
  bool memoEntries_ = false;   // the tree has put an entry since memoClears_
  uint8_t ascending_;          // the item order: 1 ascending
};

// The item trees of one bag: the stored instance (Stored = true) keeps its
// records in the data file, the partitioned one in the categorizer's
// in-memory store.
template <class H, bool Stored>
class PersistentBag_Complex : public PersistentBag_Tree {
 public:
  using Part = PersistentBag_StorePart<H, Stored>;
  using Workset = PersistentBag_Workset<H, Stored>;

  // The name is not kept: the store is found by its number alone.
  PersistentBag_Complex(H* groupHolder, H* elementHolder, bool ascending, std::string_view name);

  // The bag order: null first in both directions; keyed compares the items' sort keys.
  int CompareItems(const Recno_Ref& a, const Recno_Ref& b, bool keyed) const;

  // Merges the items (sorted in bag order) into the workset's group: an
  // insert, or with `remove` a removal; `multiset` counts repeats. True when
  // the group's set of distinct items changed. Every insertion or removal
  // reports the id of the item that follows it (the group's id at the end),
  // or of the removed item, unless `noNotify`. `rootId` is the id of a new
  // root (0: a new one). The caller flushes and finishes the workset.
  bool Apply(Workset& workset, std::span<const Recno_Ref> items, bool remove, bool multiset,
             const Sorted_Shared** newRoot, bool noNotify, uint32_t rootId);
  bool Apply(Workset& workset, const Recno_Vector& items, bool remove, bool multiset, const Sorted_Shared** newRoot,
             bool noNotify, uint32_t rootId) {
    return Apply(workset, std::span<const Recno_Ref>(items.begin(), items.Size()), remove, multiset, newRoot,
                 noNotify, rootId);
  }

  // The group's root at level 0 of the path; with `create` an absent root
  // is made empty (with a new group id). Whether the record existed.
  bool LoadRoot(PersistentBag_Path& path, bool create);
  // Puts the node into the level, from the memo when allowed; false only
  // for a missing record when `fromMemo`.
  bool LoadBranch(bool fromMemo, PersistentBag_Path& path, uint32_t node, uint32_t level);
  // Positions the path on the first item at or after the key (the group's
  // first item for null) and registers its id, or the group's id at the
  // end. A stale path is repaired from the store when `fromMemo`.
  Recno_Ref Seek(const Recno_Ref& key, PersistentBag_Path& path, bool keyed, bool fromMemo, bool save);
  // The path at a kept position, when it holds for the group and the start
  // (null, or the very item object the leaf holds at the position: no item
  // is read to tell): the levels' blocks are fetched at once, since their
  // addresses are known, instead of one after the other as a seek finds
  // them. After records were put or dropped, the kept indexes are followed
  // through the records as they are, and the position is renewed when they
  // still lead to the start. Registers what the seek would; the item, or
  // null (nothing registered): seek. The path holds the group only.
  const Recno_Ref* Resume(BagRunTime_Position& position, const Recno_Ref& start, PersistentBag_Path& path);
  // Keeps the position of the path a seek at the start has just left on
  // `found`; none when nothing was found, the item found is not the start
  // object, or a node is not the store part's record.
  void Remember(const PersistentBag_Path& path, const Recno_Ref& start, const Recno_Ref& found,
                BagRunTime_Position& position);
  // Cache hints for a Resume at the position soon, while the reader still
  // waits for other lines: the kept nodes' blocks and the next leaf's, whose
  // addresses it holds. Nothing is read but the position.
  void PrefetchPosition(const BagRunTime_Position& position) const {
    PersistentBag_Position kept;
    std::memcpy(&kept, position.bytes, sizeof kept);
    if (kept.tree == this) PrefetchKept(kept);
  }
  // The blocks of a position's nodes and of the leaves after its leaf:
  // hints only, before anything tells whether they still live.
  static void PrefetchKept(const PersistentBag_Position& kept) {
    for (uint32_t level = 0; level <= kept.leaf; ++level) __builtin_prefetch(kept.nodes[level]);
    for (const Sorted_Shared* node : kept.following) __builtin_prefetch(node);
    for (const Sorted_Shared* node : kept.beyond) __builtin_prefetch(node);
  }
  // The root again, a seek, and a step past the key when it is found
  // itself; the item as StepCursor gives it.
  const Recno_Ref* SeekAndStep(const Recno_Ref& key, PersistentBag_Path& path, bool keyed, bool step);
  // The next item, or null at the end, registering what it read. The item
  // is the path's leaf's: valid while the path stays there (no use taken).
  // A step inside the leaf is done here; the rest by StepToNextLeaf.
  const Recno_Ref* StepCursor(PersistentBag_Path& path, bool fromMemo) {
    uint32_t& index = path.index[path.leaf];
    uint32_t at = index + 1;
    if (at < path.leafSize) {
      index = at;
      uint32_t id = path.leafIds[at];
      const Recno_Ref* item = path.leafItems + at;
      if (!Depend_TryRead(id)) return ReadItemId(id, item);
      Stamp_Tick();
      return item;
    }
    return StepToNextLeaf(path, fromMemo);
  }
  // The rest of StepCursor's registration of the item's id (0: none); the
  // item. Out of line, so that the common step calls nothing.
  [[gnu::noinline]] static const Recno_Ref* ReadItemId(uint32_t id, const Recno_Ref* item) {
    if (id != 0) {
      Stamp_Tick();
      Depend_ReadOutOfLine(id);
    }
    return item;
  }
  // The strided sample of BagRunTime_Cursor::Feed; moves the path.
  void Feed(PersistentBag_Path& path, PersistentBag_Callback& callback);
  void ReleasePath(PersistentBag_Path& path) { path.Release(); }
  // After a merge, before the flush: the memo's entries of the nodes it
  // wrote or removed (the root under the bag's owner, when given) hold no
  // node any more, so that reads before the next propagation take the
  // store part's new records; nothing when the memo holds no entry of
  // the tree.
  void RefreshMemo(Workset& workset, uint32_t rootOwner);

  Part& StorePart() { return store_; }
  uint32_t StoreNumber() const { return store_.store.StoreNumber(); }
  H* GroupHolder() const { return groupHolder_; }
  H* ElementHolder() const { return elementHolder_; }

 private:
  // The first entry of the node from `from` on that is not before the key.
  uint32_t LowerBound(const Sorted_Shared* node, uint32_t from, const Recno& key) const;
  // Seek's search without repair: false when the path turned out stale.
  bool SeekOnce(const Recno_Ref& key, PersistentBag_Path& path, bool keyed, bool fromMemo, bool save,
                Recno_Ref& found);
  // The store part's record of the parent's child at `child`, or null.
  const Sorted_Shared* ChildRecord(const Recno_Ref& group, const Sorted_Shared* parent, uint32_t child);
  // The same when it is a leaf, or null.
  const Sorted_Shared* ChildLeaf(const Recno_Ref& group, const Sorted_Shared* parent, uint32_t child);
  // A kept position's following leaves: those after the leaf's index in
  // its parent, until one is not the store part's leaf; and when they
  // reach the parent's end, its next sibling and that one's first leaf,
  // both the store part's records.
  void KeepFollowing(const Recno_Ref& group, PersistentBag_Position& kept);
  // StepCursor past the leaf's last item (or with the leaf hint off).
  const Recno_Ref* StepToNextLeaf(PersistentBag_Path& path, bool fromMemo);
  // Whether a walk may step from the leaf `node` into `fresh`: a leaf with
  // items, the first of them after the leaf's last.
  bool FollowsLeaf(const Sorted_Shared* fresh, const Sorted_Shared* node) const;
  // The first item of the leaf a step has just entered, its id registered.
  static const Recno_Ref* FirstOfLeaf(const Sorted_Shared* leaf);
  // The item a successful seek stopped at, in the path's leaf.
  static const Recno_Ref* Current(const PersistentBag_Path& path) {
    return path.nodes[path.leaf]->Elements().begin() + path.index[path.leaf];
  }
  // Cache hints only, nothing read or changed. A walk that reaches the
  // leaf at `at` fetches its items from there, and of the next leaves under
  // the same parent (as far as the memo's mirror knows them) the items of
  // the first, the arrays of the second and the node block of the third:
  // each was brought one leaf before as far as it could be then.
  // `own`: the leaf's own items too, which a step from the leaf before
  // has fetched already. The nodes found are kept in the path for the next
  // step; `shift`: the path's are those of the leaf before under `token`,
  // so only the third is new. Where the mirror does not hold a next leaf,
  // `following` (a kept position's three, the store part's records under
  // the current version), or for the first with `lookUp` the store part's
  // record: a part's walk from a kept position mostly goes on into them,
  // so their chains of lines start while this leaf is walked.
  void EnterLeaf(PersistentBag_Path& path, const Sorted_Shared* node, uint32_t at, bool own, uint64_t token,
                 bool shift = false, const Sorted_Shared* const* following = nullptr, bool lookUp = false) {
    if (own) PrefetchItems(node, at);
    path.aheadToken = 0;
    if (path.leaf == 0) return;
    const Sorted_Shared* parent = path.nodes[path.leaf - 1];
    uint32_t next = path.index[path.leaf - 1] + 1;
    // The next parent's first leaf as a kept position held it: its items
    // from the parent's last leaf, its arrays from the one before.
    const Sorted_Shared* beyond = path.beyondToken == token ? path.beyond[1] : nullptr;
    if (next >= parent->Size()) {
      if (beyond) PrefetchItems(beyond, 0);
      return;
    }
    if (beyond && next + 1 == parent->Size()) {
      __builtin_prefetch(beyond->Elements().begin());
      __builtin_prefetch(beyond->Values().data());
    }
    const Sorted_Shared** ahead = path.ahead;
    uint32_t count = parent->Size() - next < 3 ? parent->Size() - next : 3;
    if (shift) {
      ahead[0] = ahead[1];
      ahead[1] = ahead[2];
      ahead[2] = count == 3 ? branches_.Find(path.group.Get(), parent->Values().data()[next + 2]) : nullptr;
    } else {
      ahead[0] = ahead[1] = ahead[2] = nullptr;
      branches_.FindRun(path.group.Get(), parent->Values().data() + next, count, ahead);
      if (following)
        for (uint32_t i = 0; i < count; ++i)
          if (!ahead[i]) ahead[i] = following[i];
      if (!ahead[0] && lookUp) ahead[0] = ChildLeaf(path.group, parent, next);
    }
    path.aheadToken = token;
    if (ahead[0]) PrefetchItems(ahead[0], 0);
    if (ahead[1]) {
      __builtin_prefetch(ahead[1]->Elements().begin());
      __builtin_prefetch(ahead[1]->Values().data());
    }
    if (ahead[2]) __builtin_prefetch(ahead[2]);
  }
  // The node as the store part's decoded records have it, else as the
  // memo's mirror holds it; null: not known (or absent). Both are what the
  // memo would answer, or newer: every change of a record goes through the
  // store part.
  const Sorted_Shared* Held(const Recno_Ref& group, uint32_t node) {
    const Sorted_Shared* found = nullptr;
    if (uint32_t state = store_.Known(group, node, found)) return state == 2 ? found : nullptr;
    return branches_.Find(group.Get(), node);
  }
  // Changes whenever a node Held answered may have gone (never 0 in practice).
  uint64_t Token() const { return branches_.Token() + (store_.Version() << 32); }
  // The items from `at` on, and the ids the steps over them read (one or two lines).
  static void PrefetchItems(const Sorted_Shared* node, uint32_t at) {
    const Recno_Ref* items = node->Elements().begin();
    const uint32_t end = node->Size();
    if (at >= end) return;
    const uint32_t* ids = node->Values().data();
    __builtin_prefetch(ids + at);
    __builtin_prefetch(ids + end - 1);
    for (uint32_t i = at; i < end; ++i) __builtin_prefetch(items[i].Get());
  }

  Part store_;
  H* groupHolder_;
  H* elementHolder_;
};

// A node as a value of the memo (null for none), and the node of such a value.
Recno_Ref PersistentBag_NodeAsValue(const Sorted_Shared* node);
const Sorted_Shared* PersistentBag_NodeOfValue(const Recno_Ref& value);

extern template struct PersistentBag_Items<HolderRunTime_Base>;
extern template struct PersistentBag_StorePart<HolderRunTime_Base, true>;
extern template class PersistentBag_Workset<HolderRunTime_Base, true>;
extern template class PersistentBag_Complex<HolderRunTime_Base, true>;

// Where a group's items are walked: the first item at or after a start,
// then one step at a time.
struct PersistentBag_Walk {
  using Tree = PersistentBag_Complex<HolderRunTime_Base, true>;
  // Every item of the group in order, read from the store (no memo).
  static Recno_Vector Items(Tree& tree, const Recno_Ref& group);
};
