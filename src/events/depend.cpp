// events/depend.cpp - the dependency graph, its recalculation loop and its stores.
#include "events/depend.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>
#include <unordered_set>
#include <utility>
#include <vector>

#include "error/errors.h"
#include "util/rw.h"
#include "platform/setup.h"
#include "type/recnocache.h"
#include "type/strings_.h"
#include "util/alarm.h"
#include "util/compact.h"
#include "util/fastmem.h"
#include "util/timer.h"

namespace {

constexpr uint32_t kPrimaryOffset = kDepend_PrimaryOffset;
constexpr uint32_t kTemporaryStart = 4194967296u;  // 2^32 - offset: decremented before use
constexpr uint64_t kScratchLimitBytes = 200000000;
constexpr uint32_t kPassMs = 50;
constexpr uint32_t kStepMs = 500;
constexpr uint32_t kSlabPages = 32;                // 32 pages of 392 bytes fill a pool class exactly

// Main-pool categories.
constexpr uint32_t kLevelCategory = 26;  // the level table
constexpr uint32_t kReadCategory = 87;   // read stack, read-set pool, changed list, scratch
constexpr uint32_t kIndexCategory = 88;  // the primary index
constexpr uint32_t kPageCategory = 89;   // item pages and the page table

template <uint32_t Category>
using Words = std::vector<uint32_t, FastAllocator<uint32_t, 100, Category>>;
using ReadWords = Words<kReadCategory>;
using Level = Words<kLevelCategory>;
using LevelTable = std::vector<Level, FastAllocator<Level, 100, kLevelCategory>>;
using Readers = Words<kIndexCategory>;
using Slabs = std::vector<Depend_ItemPage*, FastAllocator<Depend_ItemPage*, 100, kPageCategory>>;

// Growth of the word arrays below: a large block grows through the pool's
// Reallocate, which moves its pages rather than copying them (the read-set
// pool takes every walk's reads and only goes at the collection).
// The block with room for at least `wanted` words (twice the old room or more).
uint32_t* GrowWords(uint32_t* block, size_t& capacity, size_t wanted) {
  size_t room = std::max<size_t>({wanted, 2 * capacity, 256});
  // Pool sizes are 32-bit; the pool's own limit on range words comes far before.
  if (room > UINT32_MAX / sizeof(uint32_t)) Error_Raise(7, "util/fastmem", 300);
  uint32_t oldBytes = static_cast<uint32_t>(capacity * sizeof(uint32_t));
  uint32_t newBytes = static_cast<uint32_t>(room * sizeof(uint32_t));
  FastMemory_Main::Pool().UncountCategory(kReadCategory, oldBytes);
  FastMemory_Main::Pool().CountCategory(kReadCategory, newBytes);
  uint32_t* grown = static_cast<uint32_t*>(block ? FastMemory_Main::Reallocate(block, oldBytes, newBytes)
                                                 : FastMemory_Main::Allocate(newBytes));
  capacity = room;
  return grown;
}

void FreeWords(uint32_t* block, size_t capacity) {
  if (!block) return;
  uint32_t bytes = static_cast<uint32_t>(capacity * sizeof(uint32_t));
  FastMemory_Main::Pool().UncountCategory(kReadCategory, bytes);
  FastMemory_Main::Free(block, bytes);
}

// Copies `count` (at least one) words of a read scope and tells whether they
// are primary words only, none the same as the one before: what
// CollectReads keeps of them then is the copy. One loop, which the compiler
// vectorises; kept from becoming a memcpy call and a second pass (GCC
// splits such a loop; clang has no such attribute and no need of it).
#if defined(__clang__)
#define ZUV_ONE_LOOP
#else
#define ZUV_ONE_LOOP [[gnu::optimize("no-tree-loop-distribute-patterns")]]
#endif
ZUV_ONE_LOOP bool CopyPlainReads(const uint32_t* __restrict from, size_t count, uint32_t* __restrict out) {
  out[0] = from[0];
  uint32_t odd = from[0] <= kPrimaryOffset;
  for (size_t i = 1; i < count; ++i) {
    out[i] = from[i];
    odd |= (from[i] <= kPrimaryOffset) | (from[i] == from[i - 1]);
  }
  return odd == 0;
}

// The read stack: an array of words whose end and room are Depend_ReadRoom's,
// so that the inline Depend_Read appends without a call. There is at most
// one with storage (the state's); it gives the room back when it goes.
class ReadStackWords {
 public:
  ReadStackWords() = default;
  // The room stays: it is the storage's, which moves along.
  ReadStackWords(ReadStackWords&& other) noexcept : begin_(std::exchange(other.begin_, nullptr)) {}
  ReadStackWords& operator=(ReadStackWords&& other) noexcept {
    if (this != &other) {
      Free();
      begin_ = std::exchange(other.begin_, nullptr);
    }
    return *this;
  }
  ~ReadStackWords() { Free(); }

  uint32_t* data() const { return begin_; }
  size_t size() const { return Depend_ReadRoom::next - begin_; }
  bool empty() const { return Depend_ReadRoom::next == begin_; }
  uint32_t& back() const { return Depend_ReadRoom::next[-1]; }
  void push_back(uint32_t word) {
    if (Depend_ReadRoom::next == Depend_ReadRoom::end) Grow(size() + 1);
    *Depend_ReadRoom::next++ = word;
  }
  // Cuts to `count` words (no more than there are).
  void Cut(size_t count) { Depend_ReadRoom::next = begin_ + count; }

 private:
  size_t capacity() const { return Depend_ReadRoom::end - begin_; }
  [[gnu::noinline]] void Grow(size_t wanted) {
    size_t used = size();
    size_t room = capacity();
    begin_ = GrowWords(begin_, room, wanted);
    Depend_ReadRoom::next = begin_ + used;
    Depend_ReadRoom::end = begin_ + room;
  }
  // Only the stack that has storage owns the room.
  void Free() {
    if (!begin_) return;
    FreeWords(begin_, capacity());
    begin_ = nullptr;
    Depend_ReadRoom::next = Depend_ReadRoom::end = nullptr;
  }

  uint32_t* begin_ = nullptr;
};

// The read-set pool: the same array with its own end and room.
class ReadPoolWords {
 public:
  ReadPoolWords() = default;
  ReadPoolWords(ReadPoolWords&& other) noexcept
      : begin_(std::exchange(other.begin_, nullptr)), size_(std::exchange(other.size_, 0)),
        capacity_(std::exchange(other.capacity_, 0)) {}
  ReadPoolWords& operator=(ReadPoolWords&& other) noexcept {
    if (this != &other) {
      FreeWords(begin_, capacity_);
      begin_ = std::exchange(other.begin_, nullptr);
      size_ = std::exchange(other.size_, 0);
      capacity_ = std::exchange(other.capacity_, 0);
    }
    return *this;
  }
  ~ReadPoolWords() { FreeWords(begin_, capacity_); }

  uint32_t* data() const { return begin_; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  uint32_t& operator[](size_t i) const { return begin_[i]; }
  uint32_t& back() const { return begin_[size_ - 1]; }
  void pop_back() { --size_; }
  // `count` more words, not set: where they start.
  uint32_t* Extend(size_t count) {
    if (size_ + count > capacity_) begin_ = GrowWords(begin_, capacity_, size_ + count);
    uint32_t* added = begin_ + size_;
    size_ += count;
    return added;
  }
  // Cuts to `count` words (no more than there are).
  void Cut(size_t count) { size_ = count; }

 private:
  uint32_t* begin_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

bool IsPrimaryWord(uint32_t word) { return word > kPrimaryOffset; }

// A 64-bit print of a list of words, never 0: two lists with one print are
// taken as the same. Four lanes, each word to the lane of its position, so
// that a long list is not one chain of dependent multiplications.
uint64_t WordsPrint(const uint32_t* words, size_t count) {
  auto mix = [](uint64_t x) {
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9u;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBu;
    return x ^ (x >> 31);
  };
  uint64_t lanes[4] = {0x243F6A8885A308D3u ^ count, 0x13198A2E03707344u, 0xA4093822299F31D0u,
                       0x082EFA98EC4E6C89u};
  size_t i = 0;
  for (; i + 4 <= count; i += 4)
    for (size_t k = 0; k < 4; ++k) lanes[k] = mix(lanes[k] + words[i + k]);
  for (; i < count; ++i) lanes[0] = mix(lanes[0] + words[i]);
  uint64_t print = mix(lanes[0] ^ mix(lanes[1] ^ mix(lanes[2] ^ mix(lanes[3]))));
  return print ? print : 1;
}

// Dense number -> entry, as a two-level array of blocks of 1024 entries
// made (zeroed) at first use, counted under the category. Item numbers are
// handed out densely from 1, so this beats a hash: a lookup is two loads,
// and a stray number costs one block and a longer top level. T is a plain
// type whose all-zero bytes are its empty value.
template <typename T, uint32_t Category>
class BlockTable {
 public:
  static constexpr uint32_t kBlockBits = 10;
  static constexpr uint32_t kBlockSize = 1u << kBlockBits;

  BlockTable() = default;
  BlockTable(BlockTable&& other) noexcept { top_.swap(other.top_); }
  BlockTable& operator=(BlockTable&& other) noexcept {
    if (this != &other) {
      Release();
      top_.swap(other.top_);
    }
    return *this;
  }
  ~BlockTable() { Release(); }

  // The number's entry, its block made when missing.
  T& At(uint32_t number) {
    uint32_t index = number >> kBlockBits;
    if (index >= top_.size()) top_.resize(index + 1, nullptr);
    T*& block = top_[index];
    if (!block) {
      FastMemory_Main::Pool().CountCategory(Category, kBlockBytes);
      block = static_cast<T*>(FastMemory_Main::Allocate(kBlockBytes));
      std::memset(static_cast<void*>(block), 0, kBlockBytes);
    }
    return block[number & (kBlockSize - 1)];
  }
  // The number's entry, or null while its block is missing; nothing is made.
  T* Find(uint32_t number) const {
    uint32_t index = number >> kBlockBits;
    return index < top_.size() && top_[index] ? &top_[index][number & (kBlockSize - 1)] : nullptr;
  }
  // Every entry of the blocks made, with its number.
  template <typename Visit>
  void ForEach(Visit visit) const {
    for (uint32_t i = 0; i < top_.size(); ++i)
      if (top_[i])
        for (uint32_t j = 0; j < kBlockSize; ++j) visit(i << kBlockBits | j, top_[i][j]);
  }
  void Release() {
    for (T* block : top_)
      if (block) {
        FastMemory_Main::Pool().UncountCategory(Category, kBlockBytes);
        FastMemory_Main::Free(block, kBlockBytes);
      }
    top_.clear();
  }

 private:
  static constexpr uint32_t kBlockBytes = kBlockSize * sizeof(T);
  std::vector<T*, FastAllocator<T*, 100, Category>> top_;
};

// Page number -> page (2 MiB of top level at most).
using PageTable = BlockTable<Depend_ItemPage*, kPageCategory>;
constexpr uint32_t kDepend_PageLimit = 1u << 28;  // item numbers have 32 bits, so pages have 28

// Id -> the items that read it (repeats possible, order free). Ids are
// handed out in dense runs (persistent ids count up, temporary ids down),
// and one computation mostly reads ids handed out together; so the index
// keeps blocks of 15 consecutive ids, each block one 64-byte line, in an
// open-addressed table with linear probing: a computation's reads touch a
// few lines instead of a node, a bucket and a list apiece. A slot holds 0
// (no reader), one item, or kSpill | n for list n of the spill lists when
// the id has more readers (or an item number that has the bit itself).
class ReaderIndex {
 public:
  static constexpr uint32_t kBlockIds = 15;
  static constexpr uint32_t kSpill = 0x80000000u;

  ReaderIndex() = default;
  ReaderIndex(ReaderIndex&& other) noexcept { Swap(other); }
  ReaderIndex& operator=(ReaderIndex&& other) noexcept {
    if (this != &other) {
      ReaderIndex gone;
      Swap(other);
      other.Swap(gone);
    }
    return *this;
  }
  ~ReaderIndex() { Release(); }

  bool Empty() const { return used_ == 0; }

  // Adds the item to the readers of every id of the ascending list. An item
  // recalculated because some of its ids changed mostly reads the same ids
  // again, and it is still in the lists of all of them but the ones taken
  // since: when the ids are those of its last registration here (as their
  // print tells), only a taken id gets it back, and the lists of the others,
  // each a cold line in a large index, are not visited.
  // `entry`: the owner's entry that the item's recalculation reads first (a
  // cache hint only; null: none).
  // `print`: PrintOf(ascending) when the caller has it, else 0.
  void AddAll(const ReadWords& ascending, uint32_t item, const void* entry, uint64_t print = 0) {
    if (Print* last = PrintAt(item)) {
      last->entry = entry;
      if (print == 0) print = PrintOf(ascending);
      if (last->print == print && last->taken != kManyTaken) {
        uint32_t taken = last->taken;
        last->taken = 0;
        if (taken != 0 && std::binary_search(ascending.begin(), ascending.end(), taken))
          Add(Insert(taken / kBlockIds + 1).slots[taken % kBlockIds], item);
        return;
      }
      last->print = print;
      last->taken = 0;
    }
    Block* block = nullptr;
    uint32_t key = 0;
    // The home lines of the blocks first, all at once: a computation's reads
    // fall into a few blocks scattered over the table, each a cold line in a
    // large one, which would otherwise arrive one after the other.
    if (blocks_) {
      for (uint32_t id : ascending) {
        uint32_t wanted = id / kBlockIds + 1;
        if (wanted == key) continue;
        key = wanted;
        __builtin_prefetch(&blocks_[Home(key)], 1);
      }
      key = 0;
    }
    for (uint32_t id : ascending) {
      uint32_t wanted = id / kBlockIds + 1;
      if (!block || key != wanted) {
        key = wanted;
        block = &Insert(key);
      }
      Add(block->slots[id % kBlockIds], item);
    }
  }

  // AddAll when the ids are those of the item's last registration here;
  // false, and nothing done, when they are not or none is known.
  bool AddAgain(const ReadWords& ascending, uint32_t item, const void* entry) {
    Print* last = PrintAt(item);
    if (!last || last->print == 0) return false;
    uint64_t print = PrintOf(ascending);
    if (last->print != print) return false;
    AddAll(ascending, item, entry, print);
    return true;
  }

  // For a registration of the ids the index knows for the item, made of
  // these primary words: makes every list of those ids hold the item again,
  // as AddAll would, when at most one id was taken from it since (a change
  // of one id it read); false, and nothing done, otherwise (more ids taken,
  // none known, or range pairs, which may hide the taken id). The owner's
  // entry is noted then.
  bool Restore(uint32_t item, std::span<const uint32_t> words, const void* entry) {
    Print* last = prints_.Find(item);
    if (!last || last->print == 0 || last->taken == kManyTaken) return false;
    const uint32_t taken = last->taken;
    if (taken != 0) {
      bool read = false;
      for (uint32_t word : words) {
        if (!IsPrimaryWord(word)) return false;
        read |= word == taken + kPrimaryOffset;
      }
      if (read) Add(Insert(taken / kBlockIds + 1).slots[taken % kBlockIds], item);
      last->taken = 0;
    }
    last->entry = entry;
    return true;
  }

  // Appends the id's readers to the list and forgets them.
  void Take(uint32_t id, ReadWords& into) {
    size_t at = Find(id / kBlockIds + 1);
    if (at == kNone) return;
    uint32_t& slot = blocks_[at].slots[id % kBlockIds];
    if (slot == 0) return;
    size_t first = into.size();
    if (slot & kSpill) {
      Readers& list = spill_[slot & ~kSpill];
      into.insert(into.end(), list.begin(), list.end());
      Readers().swap(list);
      freeSpill_.push_back(slot & ~kSpill);
    } else {
      into.push_back(slot);
    }
    slot = 0;
    // A value read by a few items: their owners' entries are fetched now, while the item records,
    // which lead to them, are still on their way.
    const bool few = into.size() - first <= kFetchedReaders;
    for (size_t i = first; i < into.size(); ++i) NoteTaken(into[i], id, few);
    for (uint32_t held : blocks_[at].slots)
      if (held) return;
    Erase(at);
  }

  // Entries in the id's list, repeats included.
  size_t Entries(uint32_t id) const {
    size_t at = Find(id / kBlockIds + 1);
    if (at == kNone) return 0;
    uint32_t slot = blocks_[at].slots[id % kBlockIds];
    if (slot == 0) return 0;
    return slot & kSpill ? spill_[slot & ~kSpill].size() : 1;
  }

 private:
  struct Block {
    uint32_t key;                // id / 15 + 1; 0: a free line
    uint32_t slots[kBlockIds];   // id % 15
  };
  static_assert(sizeof(Block) == 64);
  static constexpr size_t kNone = SIZE_MAX;

  size_t Home(uint32_t key) const { return (key * 0x9E3779B1u) >> shift_; }

  size_t Find(uint32_t key) const {
    if (!blocks_) return kNone;
    for (size_t at = Home(key);; at = (at + 1) & mask_) {
      if (blocks_[at].key == key) return at;
      if (blocks_[at].key == 0) return kNone;
    }
  }

  Block& Insert(uint32_t key) {
    if (!blocks_ || (used_ + 1) * 4 > (mask_ + 1) * 3) Grow();
    size_t at = Home(key);
    for (; blocks_[at].key != 0; at = (at + 1) & mask_)
      if (blocks_[at].key == key) return blocks_[at];
    ++used_;
    blocks_[at].key = key;
    return blocks_[at];
  }

  // Backward-shift deletion: the entries after the freed line that may sit
  // at it move back, so that no probe stops early.
  void Erase(size_t at) {
    for (size_t next = (at + 1) & mask_; blocks_[next].key != 0; next = (next + 1) & mask_) {
      size_t home = Home(blocks_[next].key);
      // Stays when its home lies cyclically in (at, next].
      bool stays = at <= next ? (home > at && home <= next) : (home > at || home <= next);
      if (stays) continue;
      blocks_[at] = blocks_[next];
      at = next;
    }
    blocks_[at] = Block{};
    --used_;
  }

  // Whether the item's list may take it: an item already last in the list
  // is not added again. An item recalculated because one of its ids changed
  // registers all its reads again while the lists of its other ids still
  // hold it: without care those lists would grow at every recalculation
  // until the id changes. So a full list is rid of its repeats before it
  // grows, and grows only when that freed less than half of it.
  void Add(uint32_t& slot, uint32_t item) {
    if (slot == item && !(item & kSpill)) return;
    if (slot == 0 && !(item & kSpill)) {
      slot = item;
      return;
    }
    if (!(slot & kSpill)) {
      uint32_t number;
      if (!freeSpill_.empty()) {
        number = freeSpill_.back();
        freeSpill_.pop_back();
      } else {
        // List numbers share the slot with the spill bit.
        if (spill_.size() >= kSpill) Error_Raise(3, "events/depend", 1410);
        number = static_cast<uint32_t>(spill_.size());
        spill_.emplace_back();
      }
      Readers& list = spill_[number];
      if (slot) list.push_back(slot);
      slot = kSpill | number;
      list.push_back(item);
      return;
    }
    Readers& readers = spill_[slot & ~kSpill];
    if (readers.back() == item) return;
    if (readers.size() == readers.capacity() && readers.size() >= 8) {
      std::sort(readers.begin(), readers.end());
      readers.erase(std::unique(readers.begin(), readers.end()), readers.end());
      if (readers.size() * 2 > readers.capacity()) readers.reserve(readers.capacity() * 2);
    }
    readers.push_back(item);
  }

  // What the index knows of an item's last registration: the print of its
  // ids (0: none known), the id taken from it since (0: none), and where
  // its owner's entry was then, a cache hint only.
  struct Print {
    uint64_t print = 0;
    uint32_t taken = 0;
    const void* entry = nullptr;
  };
  // An id with at most this many readers has their owners' entries fetched when they are taken.
  static constexpr size_t kFetchedReaders = 4;
  static constexpr uint32_t kManyTaken = UINT32_MAX;   // more than one id taken: all are registered again

  // The print (WordsPrint) of an ascending id list.
  static uint64_t PrintOf(const ReadWords& ascending) { return WordsPrint(ascending.data(), ascending.size()); }

  // Item number -> its print, one line per lookup. Numbers from 2^26 up
  // (only an owner's own numbering hands them out) have none, so that the
  // top level stays small: their ids are all registered every time.
  static constexpr uint32_t kPrintLimit = 1u << 26;
  Print* PrintAt(uint32_t item) { return item < kPrintLimit ? &prints_.At(item) : nullptr; }
  // The id is no longer in the item's lists: a known registration notes it.
  // With `fetch` the owner's entry is fetched too.
  void NoteTaken(uint32_t item, uint32_t id, bool fetch) {
    Print* entry = prints_.Find(item);
    if (!entry) return;
    if (fetch && entry->entry) __builtin_prefetch(entry->entry);
    if (entry->print == 0 || entry->taken == id) return;
    entry->taken = entry->taken == 0 ? id : kManyTaken;
  }

  void Grow() {
    Block* old = blocks_;
    void* oldRaw = raw_;
    size_t oldCount = blocks_ ? mask_ + 1 : 0;
    size_t count = oldCount ? oldCount * 2 : 64;
    // Pool sizes are 32-bit.
    if (count * sizeof(Block) + 64 > UINT32_MAX) Error_Raise(3, "events/depend", 1411);
    Allocate(count);
    for (size_t i = 0; i < oldCount; ++i) {
      if (old[i].key == 0) continue;
      size_t at = Home(old[i].key);
      while (blocks_[at].key != 0) at = (at + 1) & mask_;
      blocks_[at] = old[i];
    }
    if (oldRaw) Free(oldRaw, oldCount);
  }

  void Allocate(size_t count) {
    uint32_t bytes = static_cast<uint32_t>(count * sizeof(Block) + 64);
    FastMemory_Main::Pool().CountCategory(kIndexCategory, bytes);
    raw_ = FastMemory_Main::Allocate(bytes);
    auto address = reinterpret_cast<uintptr_t>(raw_);
    blocks_ = reinterpret_cast<Block*>((address + 63) & ~uintptr_t{63});
    std::memset(static_cast<void*>(blocks_), 0, count * sizeof(Block));
    mask_ = count - 1;
    shift_ = 32;
    for (size_t n = count; n > 1; n >>= 1) --shift_;
  }

  static void Free(void* raw, size_t count) {
    uint32_t bytes = static_cast<uint32_t>(count * sizeof(Block) + 64);
    FastMemory_Main::Pool().UncountCategory(kIndexCategory, bytes);
    FastMemory_Main::Free(raw, bytes);
  }

  void Swap(ReaderIndex& other) noexcept {
    std::swap(raw_, other.raw_);
    std::swap(blocks_, other.blocks_);
    std::swap(mask_, other.mask_);
    std::swap(shift_, other.shift_);
    std::swap(used_, other.used_);
    spill_.swap(other.spill_);
    freeSpill_.swap(other.freeSpill_);
    std::swap(prints_, other.prints_);
  }

  void Release() {
    if (raw_) Free(raw_, mask_ + 1);
    raw_ = nullptr;
    blocks_ = nullptr;
    prints_.Release();
  }

  void* raw_ = nullptr;
  Block* blocks_ = nullptr;
  size_t mask_ = 0;
  uint32_t shift_ = 32;
  size_t used_ = 0;   // lines with a key
  std::vector<Readers, FastAllocator<Readers, 100, kIndexCategory>> spill_;
  Words<kIndexCategory> freeSpill_;   // spill lists given back, for reuse
  BlockTable<Print, kIndexCategory> prints_;
};

// The module's state. Everything optional exists from its first use to the
// next collection (the changed list: to the next propagation).
struct DependState {
  Depend_Store* store = nullptr;
  uint32_t lastPersistent = 0;        // last persistent id handed out
  bool persistentDirty = false;       // handed out since the last save
  uint32_t nextTemporary = kTemporaryStart;
  uint32_t itemCounter = 0;           // item numbers handed out since the collection
  uint32_t closedState = 0;           // 0 = open; set by Depend_Collect and the run's collection
  bool recalculating = false;
  Depend_Hook recnoCacheClear = nullptr;

  std::optional<ReadStackWords> readStack;
  std::optional<ReadPoolWords> pool;  // the read-set pool: stretches named by range pairs
  std::optional<ReadWords> changed;   // ids reported since the last propagation
  std::optional<ReaderIndex> index;   // id -> items that read it
  std::optional<PageTable> pages;
  Slabs slabs;                        // the storage of the pages, kSlabPages each
  uint32_t slabUsed = kSlabPages;     // pages taken from the last slab

  std::optional<LevelTable> levels;
  uint32_t current = 0;               // the level being worked on
  uint32_t lowest = 0;                // no level below it holds an item

  // Scratch of the expansion and the propagation, kept for their capacity.
  ReadWords ids, work, visited, gathered, merged;
};

}  // namespace

uint32_t* Depend_ReadRoom::next = nullptr;
uint32_t* Depend_ReadRoom::end = nullptr;

namespace {

// Never destroyed: it frees into the pools, which static destruction may have passed.
DependState& state = *new DependState;
uint32_t ownerCounter = 0;  // owner numbers only grow, across collections too

ReadStackWords& ReadStack() {
  if (!state.readStack) state.readStack.emplace();
  return *state.readStack;
}

ReadPoolWords& Pool() {
  if (!state.pool) state.pool.emplace();
  return *state.pool;
}

uint32_t StackSize() { return state.readStack ? static_cast<uint32_t>(state.readStack->size()) : 0; }

// --- item pages ------------------------------------------------------------

Depend_ItemPage* NewPage() {
  if (state.slabUsed == kSlabPages) {
    constexpr uint32_t size = kSlabPages * sizeof(Depend_ItemPage);
    FastMemory_Main::Pool().CountCategory(kPageCategory, size);
    state.slabs.push_back(static_cast<Depend_ItemPage*>(FastMemory_Main::Allocate(size)));
    state.slabUsed = 0;
  }
  return new (state.slabs.back() + state.slabUsed++) Depend_ItemPage();
}

void FreePages() {
  constexpr uint32_t size = kSlabPages * sizeof(Depend_ItemPage);
  for (Depend_ItemPage* slab : state.slabs) {
    FastMemory_Main::Pool().UncountCategory(kPageCategory, size);
    FastMemory_Main::Free(slab, size);
  }
  Slabs().swap(state.slabs);
  state.slabUsed = kSlabPages;
  state.pages.reset();
}

Depend_Item& ItemRecord(uint32_t item) {
  return Depend_ItemAt((item - 1) / kDepend_PageItems).items[(item - 1) % kDepend_PageItems];
}

void WriteItem(uint32_t item, uint32_t owner, int32_t value, const Depend_Key& key) {
  Depend_ItemPage& page = Depend_ItemAt((item - 1) / kDepend_PageItems);
  page.items[(item - 1) % kDepend_PageItems] = {owner, value, key};
  page.dirty = true;
}

// --- reads -----------------------------------------------------------------

bool Visited(uint32_t first) {
  ReadWords& visited = state.visited;
  if (std::find(visited.begin(), visited.end(), first) != visited.end()) return true;
  visited.push_back(first);
  return false;
}

// Walks words [begin, end): primary words go to the ids, range pairs not seen
// in this expansion go to the work list.
void WalkReads(const uint32_t* words, size_t begin, size_t end, bool large, std::unordered_set<uint32_t>& seen) {
  for (size_t i = begin; i < end; ++i) {
    uint32_t word = words[i];
    if (IsPrimaryWord(word)) {
      state.ids.push_back(word - kPrimaryOffset);
      continue;
    }
    if (i + 1 >= end) Error_Raise(7, "events/depend", 1384);
    uint32_t first = word;
    uint32_t last = words[++i];
    if (last == 0) Error_Raise(7, "events/depend", 1374);
    if (last < first) Error_Raise(7, "events/depend", 1375);
    if (first == 0) Error_Raise(7, "events/depend", 1376);
    if (last > kPrimaryOffset) Error_Raise(7, "events/depend", 1377);
    if (large ? !seen.insert(first).second : Visited(first)) continue;
    state.work.push_back(first);
    state.work.push_back(last);
  }
}

// Sorts the ids. A walk mostly reads its ids in the order they were handed
// out, so that a large read set is a few ascending runs: those are merged in
// linear time, and only a list of many runs is sorted.
void SortReads(ReadWords& ids) {
  constexpr size_t kMergedRuns = 16;
  size_t runs[kMergedRuns + 1];
  size_t count = 0;
  for (size_t i = 1; i < ids.size(); ++i) {
    if (ids[i] >= ids[i - 1]) continue;
    if (count == kMergedRuns) {
      std::sort(ids.begin(), ids.end());
      return;
    }
    runs[count++] = i;
  }
  // Each run in turn is merged into the sorted stretch before it, from the
  // back, through a copy of the run in the kept scratch (no allocation).
  ReadWords& run = state.merged;
  for (size_t r = 0; r < count; ++r) {
    size_t begin = runs[r];
    size_t end = r + 1 < count ? runs[r + 1] : ids.size();
    run.assign(ids.begin() + static_cast<ptrdiff_t>(begin), ids.begin() + static_cast<ptrdiff_t>(end));
    size_t i = begin, j = run.size(), k = end;
    while (j > 0) {
      if (i > 0 && ids[i - 1] > run[j - 1]) ids[--k] = ids[--i];
      else ids[--k] = run[--j];
    }
  }
}

// The distinct ids read since the mark, ascending, in state.ids; cuts the
// read stack back to the mark.
void ExpandReads(uint32_t mark) {
  uint32_t size = StackSize();
  // A mark beyond the stack would make the cut below grow it.
  if (mark == 0 || mark > size + 1) Error_Raise(7, "events/depend", 210);
  state.ids.clear();
  state.work.clear();
  state.visited.clear();
  if (mark == size + 1) return;
  ReadStackWords& stack = *state.readStack;
  // Most scopes read primary ids alone (a walk's, one per item): one pass
  // that the compiler vectorises makes them ids, and only a scope with
  // range pairs is walked word by word.
  const uint32_t* words = stack.data() + (mark - 1);
  const size_t count = size - (mark - 1);
  state.ids.resize(count);
  uint32_t* ids = state.ids.data();
  uint32_t ranges = 0;
  for (size_t i = 0; i < count; ++i) {
    ids[i] = words[i] - kPrimaryOffset;
    ranges |= words[i] <= kPrimaryOffset;
  }
  if (ranges) state.ids.clear();
  // Nested ranges are few; a set is built only for an expansion that meets many.
  std::unordered_set<uint32_t> seen;
  bool large = false;
  if (ranges) WalkReads(stack.data(), mark - 1, size, false, seen);
  while (!state.work.empty()) {
    uint32_t last = state.work.back();
    state.work.pop_back();
    uint32_t first = state.work.back();
    state.work.pop_back();
    if (!state.pool || last > state.pool->size()) Error_Raise(7, "events/depend", 1363);
    if (!large && state.visited.size() > 32) {
      large = true;
      seen.insert(state.visited.begin(), state.visited.end());
    }
    WalkReads(state.pool->data(), first - 1, last, large, seen);
  }
  stack.Cut(mark - 1);
  SortReads(state.ids);
  state.ids.erase(std::unique(state.ids.begin(), state.ids.end()), state.ids.end());
}

void RegisterReads(uint32_t item, uint32_t mark, const void* entry) {
  ExpandReads(mark);
  if (state.ids.empty()) return;
  if (!state.index) state.index.emplace();
  state.index->AddAll(state.ids, item, entry);
}

// --- "DEPEND-O" ----------------------------------------------------------

// Gathers the items of the id's chain, if the store has one, and clears its entry.
void GatherStored(uint32_t id) {
  if (!state.store || id == 0) return;
  Depend_Primaries* block = state.store->primaries.Find(Record_Natural((id - 1) / 64));
  if (!block) return;
  uint32_t reference = block->blocks[(id - 1) % 64];
  block->blocks[(id - 1) % 64] = 0;
  while (reference != 0) {
    Readable& reader = Store_ReadBlock(0, reference, true);
    reference = reader.ReadNatural();
    uint32_t count = Compact_Read(reader);
    // Guards against a corrupt count: every delta takes at least one byte.
    if (!reader.IsOk() || count > reader.Remaining()) Error_Raise(7, "events/depend", 261);
    uint32_t item = 0;
    for (uint32_t i = 0; i < count; ++i) {
      item += Compact_Read(reader);
      state.gathered.push_back(item);
    }
    if (!reader.IsOk()) Error_Raise(7, "events/depend", 267);
  }
}

// --- levels ------------------------------------------------------------------

LevelTable& TheLevels() {
  if (!state.levels) state.levels.emplace();
  return *state.levels;
}

// Makes the lowest non-empty level current; with none, frees the table.
bool MakeLowestCurrent() {
  if (!state.levels) return false;
  LevelTable& levels = *state.levels;
  for (uint32_t i = state.lowest; i < levels.size(); ++i) {
    if (!levels[i].empty()) {
      state.current = state.lowest = i;
      return true;
    }
    Level().swap(levels[i]);  // a deep chain leaves many levels behind: give their storage back
  }
  state.levels.reset();
  state.current = state.lowest = 0;
  return false;
}

bool AdvanceLevel() {
  Depend_Propagate(state.current + 1);
  return MakeLowestCurrent();
}

// Recalculates the highest item of the current level; false when it is empty.
bool RecalculateNext(uint32_t& clock) {
  if (!state.levels || state.current >= state.levels->size()) return false;
  Level& level = (*state.levels)[state.current];
  if (level.empty()) return false;
  uint32_t number = level.back();
  level.pop_back();

  Depend_Item item = ItemRecord(number);
  if (item.owner == 0 || !item.key.object) return true;
  __builtin_prefetch(item.key.object);   // the owner's entry, which its recalculation reads first
  Depend* owner = Depend::Find(item.owner);
  if (!owner) return true;  // an owner destroyed before the collection: its items are dead

  Timer_Start();
  uint32_t mark = Depend_ReadMark();
  uint32_t start = mark;
  uint32_t stamp = 0;
  Stamp_Take(stamp);
  Depend_Key key = item.key;
  int32_t value = item.value;
  bool renumber = owner->RecalculateItem(key, mark, value, number);
  bool tooLong = Timer_IsTooLong();
  uint32_t target = number;
  if (renumber) {
    if (!key.object) Error_Raise(7, "events/depend", 1832);
    target = ++state.itemCounter;
  }
  if (tooLong) {
    Stamp_Check(stamp, true);
    // The abandoned computation's reads belong to nobody: left on the stack they would pile up until the collection.
    Depend_DropReads(start);
  } else {
    RegisterReads(target, mark, key.object);
  }
  clock = Alarm_UptimeMs();
  Timer_Stop();
  if (renumber || !(key == item.key) || value != item.value)
    WriteItem(target, key.object ? item.owner : 0, value, key);
  if (tooLong) Depend_RequeueItem(target, state.current);
  return true;
}

// Recalculates items of the current level until it is empty or an item ends beyond 50 ms.
void RecalculatePass() {
  AutoUnlocker frame;
  uint32_t start = Alarm_UptimeMs();
  uint32_t clock = start;
  while (RecalculateNext(clock) && clock - start <= kPassMs) {
  }
}

}  // namespace

// --- Depend ----------------------------------------------------------------

Depend::Depend(const char*) : Convertable<Depend>(++ownerCounter) {}

Depend::~Depend() = default;

void Depend::Describe(const char*) {}

bool Depend::RegisterItem(const Depend_Key& key, uint32_t mark, int32_t value, uint32_t item) {
  if (mark == Depend_ReadMark()) return false;
  if (!key.object) Error_Raise(7, "events/depend", 1583);
  uint32_t number = item != 0 ? item : ++state.itemCounter;
  WriteItem(number, Number(), value, key);
  RegisterReads(number, mark, key.object);
  return true;
}

uint32_t Depend::RenewItem(const Depend_Key& key, uint32_t mark, int32_t value, uint32_t item, uint64_t* words) {
  if (!key.object) Error_Raise(7, "events/depend", 1583);
  // Only an item of this owner, live or spent, is renewed: a number kept
  // across a collection may have been handed to another owner since.
  if (item != 0 && (item > state.itemCounter || (ItemRecord(item).owner != 0 && ItemRecord(item).owner != Number())))
    item = 0;
  uint64_t print = 0;
  if (words) {
    // The scope's words as they stand: the same words expand to the same ids
    // (the pool's stretches do not change before the collection), so the
    // item is kept without the expansion, its sort and most of the index.
    uint32_t size = StackSize();
    if (mark == 0 || mark > size + 1) Error_Raise(7, "events/depend", 210);
    std::span<const uint32_t> scope;
    if (mark <= size) scope = {state.readStack->data() + (mark - 1), size - (mark - 1)};
    if (!scope.empty()) print = WordsPrint(scope.data(), scope.size());
    if (item != 0 && print != 0 && print == *words && state.index && state.index->Restore(item, scope, key.object)) {
      state.readStack->Cut(mark - 1);
      WriteItem(item, Number(), value, key);
      return item;
    }
    *words = 0;
  }
  ExpandReads(mark);
  if (item != 0 && !state.ids.empty() && state.index && state.index->AddAgain(state.ids, item, key.object)) {
    WriteItem(item, Number(), value, key);
    if (words) *words = print;
    return item;
  }
  // Another read set (or none): the old item must not call the owner for what it no longer reads.
  if (item != 0) WriteItem(item, 0, 0, Depend_Key{});
  if (state.ids.empty()) return 0;
  uint32_t number = ++state.itemCounter;
  WriteItem(number, Number(), value, key);
  if (!state.index) state.index.emplace();
  state.index->AddAll(state.ids, number, key.object);
  if (words) *words = print;
  return number;
}

void Depend::SetItem(uint32_t item, int32_t value, const Depend_Key& key) {
  if (!key.object) Error_Raise(7, "events/depend", 1583);
  WriteItem(item != 0 ? item : ++state.itemCounter, Number(), value, key);
}

void Depend::ScheduleItem(const Depend_Key& key, uint32_t level) {
  if (!key.object) Error_Raise(7, "events/depend", 1583);
  uint32_t number = ++state.itemCounter;
  WriteItem(number, Number(), static_cast<int32_t>(level), key);
  Depend_QueueItems(level, std::span<const uint32_t>(&number, 1));
}

bool Depend::SetFlags(uint32_t mask) {
  if (flags_ & mask) return false;
  flags_ |= mask;
  return true;
}

// --- primary ids and reads -----------------------------------------------

uint32_t Depend_NewPrimary(bool temporary) {
  if (temporary) return --state.nextTemporary;
  state.persistentDirty = true;
  return ++state.lastPersistent;
}

void Depend_ReadOutOfLine(uint32_t id) {
  if (id == 0) Error_Raise(7, "events/depend", 1256);
  if (id > UINT32_MAX - kPrimaryOffset) Error_Raise(6, "events/depend", 1258);
  ReadStack().push_back(id + kPrimaryOffset);
}

uint32_t Depend_ReadMark() { return StackSize() + 1; }

size_t Depend_ReaderEntries(uint32_t id) {
  return state.index ? state.index->Entries(id) : 0;
}

uint32_t Depend_LastRead() {
  if (StackSize() == 0 || !IsPrimaryWord(state.readStack->back())) Error_Raise(7, "events/depend", 1248);
  return state.readStack->back() - kPrimaryOffset;
}

uint64_t Depend_CollectReads(uint32_t mark) {
  uint32_t size = StackSize();
  if (mark == 0 || mark > size + 1) Error_Raise(7, "events/depend", 1299);
  if (mark == size + 1) return 0;
  const uint32_t* words = state.readStack->data();
  ReadPoolWords& pool = Pool();
  size_t before = pool.size();
  // The scope's words less their repeats in a row go to the pool's end: room
  // for all of them first. Most scopes have neither repeats nor ranges: the
  // plain copy is all; else the loop below writes over it.
  size_t begin = mark - 1;
  uint32_t* const start = pool.Extend(size - begin);
  uint32_t* out = start;
  if (CopyPlainReads(words + begin, size - begin, start)) {
    out = start + (size - begin);
    begin = size;
  }
  uint32_t previous = 0;
  for (size_t i = begin; i < size; ++i) {
    uint32_t word = words[i];
    if (word == previous) {
      if (!IsPrimaryWord(word)) ++i;  // the repeated range's partner goes with it
      continue;
    }
    previous = word;
    *out++ = word;
    if (IsPrimaryWord(word)) continue;
    if (i + 1 >= size) Error_Raise(7, "events/depend", 1313);
    if (IsPrimaryWord(words[i + 1])) Error_Raise(7, "events/depend", 1315);
    *out++ = words[++i];
  }
  pool.Cut(before + (out - start));
  ReadStackWords& stack = *state.readStack;
  size_t added = pool.size() - before;
  uint32_t first = 0;
  uint32_t second = 0;
  if (added == 1) {
    first = pool.back();
    pool.pop_back();
    if (!IsPrimaryWord(first)) Error_Raise(7, "events/depend", 1325);
  } else if (added == 2) {
    second = pool.back();
    first = pool[pool.size() - 2];
    pool.Cut(before);
    if (IsPrimaryWord(first) != IsPrimaryWord(second)) Error_Raise(7, "events/depend", 1332);
  } else {
    // Range words above 100000000 would read as primary words.
    if (pool.size() > kPrimaryOffset) Error_Raise(3, "events/depend", 443);
    first = static_cast<uint32_t>(before + 1);
    second = static_cast<uint32_t>(pool.size());
  }
  stack.Cut(mark - 1);
  stack.push_back(first);
  if (second != 0) stack.push_back(second);
  return uint64_t{first} | uint64_t{second} << 32;
}

void Depend_ReadSet(uint32_t first, uint32_t second) {
  if (first == 0) return;
  if (second == 0) {
    if (!IsPrimaryWord(first)) Error_Raise(7, "events/depend", 1275);
    ReadStack().push_back(first);
    return;
  }
  if (IsPrimaryWord(first) != IsPrimaryWord(second)) Error_Raise(7, "events/depend", 1273);
  ReadStackWords& stack = ReadStack();
  stack.push_back(first);
  stack.push_back(second);
}

void Depend_DropReads(uint32_t mark) {
  if (mark != 0 && state.readStack && state.readStack->size() >= mark) state.readStack->Cut(mark - 1);
}

void Depend_TakeReads(uint32_t mark, std::vector<uint32_t>& into) {
  uint32_t size = StackSize();
  if (mark == 0 || mark > size + 1) Error_Raise(7, "events/depend", __LINE__);
  if (mark == size + 1) return;
  const uint32_t* words = state.readStack->data();
  into.insert(into.end(), words + (mark - 1), words + size);
  state.readStack->Cut(mark - 1);
}

void Depend_PutReads(std::span<const uint32_t> words) {
  ReadStackWords& stack = ReadStack();
  for (uint32_t word : words) stack.push_back(word);
}

void Depend_PrimaryChanged(uint32_t id) {
  if (!state.changed) {
    state.changed.emplace();
    state.changed->push_back(id);
    Run_RequestStep();
    return;
  }
  // The propagation takes each id once: a run of one id (every insert at a
  // group's end reports the group) is kept as one.
  if (state.changed->back() != id) state.changed->push_back(id);
}

void Depend_EnterMessage(const char*) {}
void Depend_LeaveMessage() {}
bool Depend_IsTracing() { return false; }

Depend_ItemPage& Depend_ItemAt(uint32_t page) {
  if (!state.pages) {
    if (state.closedState != 0) Error_Raise(7, "events/depend", 540);
    state.pages.emplace();
  }
  // Guards against a page number that no item number maps to: it would index past the table.
  if (page >= kDepend_PageLimit) Error_Raise(7, "events/depend", 486);
  Depend_ItemPage*& entry = state.pages->At(page);
  if (!entry) {
    Depend_ItemPage* created = NewPage();
    const Depend_Secondaries* copy =
        state.store ? state.store->secondaries.Find(Record_Natural(page)) : nullptr;
    if (copy) {
      std::copy(std::begin(copy->items), std::end(copy->items), created->items);
      created->dirty = false;
    } else {
      created->dirty = true;
    }
    entry = created;
  }
  return *entry;
}

// --- invalidation and recalculation -----------------------------------------

void Depend_Propagate(uint32_t level) {
  if (!state.changed) return;
  ReadWords& changed = *state.changed;
  std::sort(changed.begin(), changed.end());
  changed.erase(std::unique(changed.begin(), changed.end()), changed.end());
  ReadWords& gathered = state.gathered;
  gathered.clear();
  for (uint32_t id : changed) {
    GatherStored(id);
    if (state.index) state.index->Take(id, gathered);
  }
  if (!gathered.empty()) {
    if (!std::is_sorted(gathered.begin(), gathered.end())) std::sort(gathered.begin(), gathered.end());
    gathered.erase(std::unique(gathered.begin(), gathered.end()), gathered.end());
    Depend_QueueItems(level, gathered);
    // The records of the highest items, which the level takes first: their
    // lines arrive while the memo is cleared.
    if (state.pages)
      for (size_t i = gathered.size() > 4 ? gathered.size() - 4 : 0; i < gathered.size(); ++i)
        if (Depend_ItemPage* const* page = state.pages->Find((gathered[i] - 1) / kDepend_PageItems); page && *page)
          __builtin_prefetch(&(*page)->items[(gathered[i] - 1) % kDepend_PageItems]);
  }
  if (state.recnoCacheClear) state.recnoCacheClear();
  state.changed.reset();
}

void Depend_QueueItems(uint32_t level, std::span<const uint32_t> ascending) {
  if (ascending.empty()) return;
  LevelTable& levels = TheLevels();
  if (levels.size() > level) {
    Level& queued = levels[level];
    size_t old = queued.size();
    queued.insert(queued.end(), ascending.begin(), ascending.end());
    if (old != 0 && queued[old - 1] >= queued[old]) {
      std::inplace_merge(queued.begin(), queued.begin() + static_cast<ptrdiff_t>(old), queued.end());
      queued.erase(std::unique(queued.begin(), queued.end()), queued.end());
    }
  } else {
    levels.resize(level);
    levels.emplace_back(ascending.begin(), ascending.end());
  }
  state.lowest = std::min(state.lowest, level);
}

void Depend_RequeueItem(uint32_t item, uint32_t level) {
  LevelTable& levels = TheLevels();
  if (levels.size() <= level) levels.resize(level + 1);
  Level& queued = levels[level];
  auto position = queued.end();
  while (position != queued.begin() && *(position - 1) > item) --position;
  queued.insert(position, item);
  state.lowest = std::min(state.lowest, level);
}

bool Depend_Flush() {
  Startable_StartAll();
  Depend_Propagate(0);
  if (!state.levels) return true;
  for (const Level& level : *state.levels)
    if (!level.empty()) return false;
  return true;
}

bool Depend_Recalculate() {
  Startable_StartAll();
  Depend_Propagate(0);
  if (!MakeLowestCurrent()) return false;
  state.recalculating = true;
  uint32_t start = Alarm_UptimeMs();
  do {
    RecalculatePass();
  } while (AdvanceLevel() && Alarm_UptimeMs() - start <= kStepMs);
  state.recalculating = false;
  return true;
}

bool Depend_IsRecalculating() { return state.recalculating; }

void Depend_SetRecnoCacheClear(Depend_Hook clear) { state.recnoCacheClear = clear; }

// --- stores and the run's hooks ---------------------------------------------

Depend_LastPrimary::Depend_LastPrimary(Readable& reader) : value(reader.ReadNatural()) {}

void Depend_LastPrimary::WriteTo(Writable& writer) const { writer.WriteNatural(value); }

void Depend_Start() {
  // A process starts with all of this empty; a new start (tests, a restart
  // within the process) begins the same way.
  delete state.store;
  FreePages();
  Depend_Hook clear = state.recnoCacheClear;
  state = DependState();
  // The value memo replays the reads of this read stack and is cleared at
  // every propagation.
  state.recnoCacheClear = clear ? clear : &RecnoCache_Clear;
  static const RecnoCache_Reads reads = {&Depend_ReadMark, &Depend_CollectReads, &Depend_ReadSet};
  RecnoCache_SetReads(&reads);
  state.store = new Depend_Store;
}

Depend_Store* Depend_GetStore() { return state.store; }

void Depend_LoadLastPrimary() {
  state.lastPersistent = state.store ? state.store->lastPrimary.Get().value : 0;
  state.persistentDirty = false;
}

void Depend_SaveLastPrimary() {
  if (!state.persistentDirty || !state.store) return;
  state.store->lastPrimary.Set(Depend_LastPrimary(state.lastPersistent));
  state.persistentDirty = false;
}

void Depend_Collect() {
  if (state.closedState != 0) Error_Raise(7, "events/depend", 2258);
  Depend_Propagate(0);
  state.readStack.reset();
  state.pool.reset();
  state.closedState = 9;
  state.index.reset();
  if (state.pages && state.store) {
    state.pages->ForEach([](uint32_t number, const Depend_ItemPage* page) {
      if (!page || !page->dirty) return;
      Depend_Secondaries& copy = state.store->secondaries.Insert(Record_Natural(number));
      std::copy(std::begin(page->items), std::end(page->items), copy.items);
    });
  }
  FreePages();
  state.nextTemporary = kTemporaryStart;
  state.itemCounter = 0;
  state.levels.reset();
  state.current = state.lowest = 0;
  if (state.changed) Error_Raise(7, "events/depend", 504);
  if (state.index && !state.index->Empty()) Error_Raise(7, "events/depend", 510);
  if (state.readStack && !state.readStack->empty()) Error_Raise(7, "events/depend", 515);
  if (state.pool && !state.pool->empty()) Error_Raise(7, "events/depend", 520);
  state.index.reset();
  state.readStack.reset();
  state.pool.reset();
  ReadWords().swap(state.ids);
  ReadWords().swap(state.work);
  ReadWords().swap(state.visited);
  ReadWords().swap(state.gathered);
  ReadWords().swap(state.merged);
}

void Depend_SetClosedState(uint32_t closed) {
  if (state.closedState == 0) Error_Raise(7, "events/depend", 2297);
  state.closedState = closed;
}

bool Depend_IsScratchOversized() {
  return state.pool && uint64_t{state.pool->size()} * sizeof(uint32_t) > kScratchLimitBytes;
}

void Depend_Close() {
  Depend_SaveLastPrimary();
  state.index.reset();
}

void Depend_Destroy() {
  delete state.store;
  state.store = nullptr;
}
