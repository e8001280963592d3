// type/recnocache.cpp - the memo table, its keys and the replay of cost and reads.
#include "type/recnocache.h"

#include <new>
#include <unordered_map>
#include <utility>

#include "error/errors.h"
#include "util/fastmem.h"
#include "util/timer.h"

namespace {

// Looks up an owner number and value in one hash table and, on a hit, charges the stored cost and
// pushes the stored reads back before handing out the result. A key takes its read mark when made
// and Store passes it to collect, so the reads of the computation between them land in the entry.
// Clearing drops the table but leaves the owner counter running.
constexpr uint32_t kMemoCategory = 78;  // transient pool: the memo's buckets and entries

struct MemoKey {
  uint32_t owner;
  Recno_Ref value;
};

struct MemoEntry {
  Recno_Ref result;
  int32_t tag;
  uint32_t cost;    // work units, replayed on a hit
  uint32_t reads[2];  // the read summary, first word low
};

struct MemoHash {
  // A null value hashes as 0, so it can be part of a key.
  size_t operator()(const MemoKey& key) const { return Hash_Combine(key.owner, key.value ? key.value->Hash() : 0); }
};

struct MemoEqual {
  bool operator()(const MemoKey& a, const MemoKey& b) const {
    return a.owner == b.owner && Recno_Same(a.value, b.value);
  }
};

using MemoTable = std::unordered_map<MemoKey, MemoEntry, MemoHash, MemoEqual,
                                     FastAllocator<std::pair<const MemoKey, MemoEntry>, 0, kMemoCategory>>;

uint32_t NoMark() { return 1; }
uint64_t NoCollect(uint32_t) { return 0; }
void NoReplay(uint32_t, uint32_t) {}
constexpr RecnoCache_Reads kNoReads = {NoMark, NoCollect, NoReplay};

// Never null, so Find, Store and the key's constructor call through it unchecked.
const RecnoCache_Reads* reads = &kNoReads;
MemoTable* table = nullptr;  // absent until the first Store after a clear
uint32_t lastOwner = 0;

}  // namespace

uint32_t RecnoCache_ClearCount = 0;

void RecnoCache_SetReads(const RecnoCache_Reads* installed) { reads = installed ? installed : &kNoReads; }

void RecnoCache_NewOwnerId(Recno_ValueUser& owner) { owner.ownerId = ++lastOwner; }

// Shares the counter with NewOwnerId, so columns and owners draw distinct numbers until it wraps.
void RecnoCache_NewColumnId(uint32_t& owner) { owner = ++lastOwner; }

RecnoCache_Key::RecnoCache_Key(uint32_t owner, Recno_Ref value)
    : owner_(owner), value_(std::move(value)), mark_(reads->mark()) {}

bool RecnoCache_Key::Find(Recno_Ref& result, int32_t& tag) const {
  if (!table) return false;
  auto found = table->find(MemoKey{owner_, value_});
  if (found == table->end()) return false;
  // Refers into the table, so replay must not clear the memo before result and tag are copied. A
  // miss leaves both untouched.
  const MemoEntry& entry = found->second;
  if (entry.cost != 0) Stamp_Add(entry.cost);
  reads->replay(entry.reads[0], entry.reads[1]);
  result = entry.result;
  tag = entry.tag;
  return true;
}

void RecnoCache_Key::Store(const Recno_Ref& result, uint32_t cost, int32_t tag) {
  if (!table) {
    table = new (std::nothrow) MemoTable();
    if (!table) Error_Raise(3, "type/recno", 673);
    table->max_load_factor(1.0f);
  }
  uint64_t summary = reads->collect(mark_);
  // The low word goes first: a summary of 0x0000000500000003 is kept as reads {3, 5}.
  MemoEntry entry{result, tag, cost, {static_cast<uint32_t>(summary), static_cast<uint32_t>(summary >> 32)}};
  table->insert_or_assign(MemoKey{owner_, value_}, std::move(entry));
}

// Reads made before this call then stay out of the next Store's entry.
void RecnoCache_Key::Restamp() { mark_ = reads->mark(); }

void RecnoCache_Clear() {
  delete table;
  table = nullptr;
  // Rises even when no table existed.
  ++RecnoCache_ClearCount;
}
