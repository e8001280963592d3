// runtime/categori.cpp - the categorizer's partitions, their recalculation and the cursors on its results.
#include "runtime/categori.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <random>
#include <utility>

#include "error/errors.h"
#include "util/alarm.h"
#include "util/timer.h"

namespace {

// Computes for each group an ordered collection of elements with counts, and serves cursors from
// it. NewCursor takes a result from the memo or the group table, or walks the source with Fill,
// which may cut a long walk into partitions and leave the rest as pending ranges. A cheap walk of
// a new group lives only in the path and the memo; otherwise each partition is stored and
// registered with its own reads. When those reads change, RecalculateItem walks the partition
// again and merges the difference into the group's result. Version numbers tell open paths that
// their iterator may be stale.
Categorizer_Random randomSource = nullptr;
std::mt19937 randomDefault;

// Needs n of at least 1, since n - 1 would wrap at 0. An installed source is not held to the range
// here; PickPending does that with its remainder.
uint32_t RandomIndex(uint32_t n) {
  if (randomSource) return randomSource(n);
  return std::uniform_int_distribution<uint32_t>(0, n - 1)(randomDefault);
}

[[noreturn]] void Refuse() { Error_Raise(7, "runtime/categori", 31); }

// What the memo holds for a group; only the categorizer reads it.
struct Categorizer_Memo {
  std::shared_ptr<Categorizer_Last> transient;   // a cheap group's result
  Categorizer_Last* stored = nullptr;            // a stored group's entry
  uint32_t drops = 0;                            // the group table's drops when it was memoized
  // The memo value holds live pointers into this process, so cloning or rebuilding it raises an
  // error.
  uint32_t CloneExtra() const { Refuse(); }
  Categorizer_Memo CloneParts(char*&) const { Refuse(); }
  Categorizer_Memo Rebuild(Recno_RebuildTable&) const { Refuse(); }
};
using MemoValue = Recno_Generic<Categorizer_Memo>;

}  // namespace

// Null brings back the default generator.
void Categorizer_SetRandom(Categorizer_Random random) { randomSource = random; }

bool Categorizer_Same(const Recno_Ref& a, const Recno_Ref& b) { return Recno_Same(a, b); }

// A partition without a start, the first of its group, hashes as the group alone.
uint64_t Categorizer_PartKey::Hash() const {
  uint64_t h = group->Hash();
  if (startKey) h = Hash_Combine(h, startKey->Hash());
  if (startItem) h = Hash_Combine(h, startItem->Hash());
  return h;
}

// Equal elements give false in both directions, as an ordered map requires; turning the result
// round for descending order would break that.
bool Categorizer_Order::operator()(const Recno* a, const Recno* b) const {
  if (a == b) return false;
  int c = a->Compare(*b);
  return ascending ? c < 0 : c > 0;
}

// The largest magnitude wins, and one negative level makes the result negative: levels 3 and -5
// give -5, levels -2 and 7 give -7. Level 1 is the floor, so partitions of level 1 need no entry
// in levels.
int32_t Categorizer_Last::Combined() const {
  int32_t combined = 1;
  bool pending = false;
  for (const auto& [level, count] : levels) {
    if (count == 0) continue;
    if (level < 0) pending = true;
    int32_t magnitude = std::abs(level);
    if (magnitude > combined) combined = magnitude;
  }
  return pending ? -combined : combined;
}

// The count says how often the partitions produce the element, and only the step from 0 to 1
// reports it as added. Elements get an id of their own only in a result that has an end id.
Categorizer_Items::iterator Categorizer_Last::Add(const Recno_Ref& element, Categorizer_Items::const_iterator hint,
                                                 bool& added) {
  auto at = items.emplace_hint(hint, element, Categorizer_Element{});
  added = at->second.count++ == 0;
  if (added && endId != 0) at->second.id = Depend_NewPrimary(true);
  return at;
}

Categorizer_Items::const_iterator Categorizer_Last::LowerBound(const Recno_Ref& start) {
  if (finger.valid) {
    const Categorizer_Order order = items.key_comp();
    auto at = finger.at;
    // The finger still answers if its element is not before start and the one ahead of it is. With
    // 10, 20, 30 and the finger at 20, start 15 returns at once, while start 25 needs the search.
    if (!order(at->first, start) && (at == items.begin() || order(std::prev(at)->first, start))) return at;
  }
  auto at = items.lower_bound(start);
  // The end is not kept, because the test above reads the finger's element.
  if (at != items.end()) finger.Set(at);
  return at;
}

Categorizer_Base::Categorizer_Base(HolderRunTime_Base* groupHolder, HolderRunTime_Base* keyHolder,
                                   HolderRunTime_Base* itemHolder, HolderRunTime_Base* elementHolder, bool ascending)
    : Depend("CATEGORIZER"), groupHolder_(groupHolder), keyHolder_(keyHolder), itemHolder_(itemHolder),
      elementHolder_(elementHolder), ascending_(ascending), parts_("CATEGORIZER-P"), groups_("CATEGORIZER-G") {
  RecnoCache_NewColumnId(memoOwner_);
}

Categorizer_Base::~Categorizer_Base() = default;

void Categorizer_Base::Describe(const char* text) { Log_Warning("%s %s %s: %s", "Sorter", "unknown", "unknown", text); }

// The end is exclusive and a null end key leaves the range open. With the end at key 5, item c,
// the walk goes on at (5, b) and stops at (5, c) or at key 6.
bool Categorizer_Base::AtEnd(const Categorizer_PartData& part, const Categorizer_Walk& walk) const {
  if (!walk.key) return true;
  if (!part.endKey) return false;
  int c = part.endKey.Get() == walk.key.Get() ? 0 : part.endKey->Compare(*walk.key);
  if (c < 0) return true;
  if (c > 0) return false;
  if (!walk.item) return true;
  if (!part.endItem) return false;
  if (walk.item.Get() == part.endItem.Get()) return true;
  return part.endItem->Compare(*walk.item) <= 0;
}

void Categorizer_Base::Order(Recno_Vector& items) {
  if (items.IsEmpty()) return;
  if (NeedsSort()) items.Sort(ascending_);
  if (NeedsUnique()) items.Unique();
}

// Returns false when time ran out and the part is unusable. On true the part is ordered and
// reaches its end key; after a cut that end has moved forward and splits has gained the remaining
// range.
bool Categorizer_Base::Fill(Categorizer_PartData& part, uint32_t stamp, std::vector<Categorizer_Range>& splits,
                            bool cursorOpen) {
  if (Timer_IsTooLong()) return false;
  Categorizer_Walk walk = Begin(part.key.group, part.key.startKey, part.key.startItem);
  part.level = walk.level;
  part.items.Clear();
  // Not read again: it keeps a reference to the start key for the length of the walk.
  Recno_Ref held = HoldsStartKey() ? walk.key : Recno_Ref();
  const bool sort = NeedsSort();
  const bool unique = NeedsUnique();
  if (Timer_IsTooLong()) return false;
  // The walk may cost 11 times what preceded it before a cut is considered.
  const uint64_t limit = 11ull * Stamp_Since(stamp);
  const uint32_t t0 = cursorOpen ? Alarm_UptimeMs() : 0;
  uint32_t steps = 0;
  bool cut = false;
  while (!AtEnd(part, walk)) {
    const uint32_t w = Stamp_Since(stamp);
    // Three completed steps come before any cut, so each piece makes progress. If the start cost
    // 4, the limit is 44 and a cut is considered from 45 on.
    const bool costly = !Depend_IsTracing() && steps >= 3 && w > limit;
    if (costly) {
      // With a cursor open a cut also waits for an overdue timer or for enough elapsed time; a
      // recalculation asks the stamp at once.
      bool check = !cursorOpen || Timer_IsOverdue() || Alarm_UptimeMs() - t0 >= kCategorizer_OpenCutMs;
      if (check && Stamp_Check(stamp, false)) {
        cut = true;
        break;
      }
    }
    Recno_Ref atKey = walk.key;   // Advance moves the walk: a lost step is cut before
    Recno_Ref atItem = walk.item;
    Categorizer_Step step = Advance(walk);
    if (Timer_IsTooLong()) {
      // The step is lost; a cursor open still keeps what it walked when that was worth it.
      if (cursorOpen && costly) {
        // The cut is already decided, so the answer is ignored. The call still matters: NewCursor
        // raises an error if anything is counted since the stamp after a cut.
        Stamp_Check(stamp, true);
        walk.key = std::move(atKey);
        walk.item = std::move(atItem);
        cut = true;
        break;
      }
      return false;
    }
    ++steps;
    ++steps_;
    part.level = Level_Combine(part.level, step.level);
    if (step.produced) {
      part.items.PushBack(std::move(step.produced));
      uint32_t appended = part.items.Size();
      // Charges the ordering still to come while the walk runs, so that it counts towards a cut.
      // At 128 elements the loop gives 7, at 256 it gives 8.
      if (appended % 128 == 0) {
        if (unique) Stamp_Tick();
        if (sort) {
          uint32_t log = 0;
          for (uint32_t n = appended; n > 1; n >>= 1) ++log;
          Stamp_Add(log);
        }
      }
    }
  }
  if (cut) {
    // The rest starts exactly where the part now ends. As ends are exclusive, the two ranges meet
    // without a gap or an overlap.
    splits.push_back(Categorizer_Range{walk.key, walk.item, part.endKey, part.endItem});
    part.endKey = walk.key;
    part.endItem = walk.item;
  }
  Order(part.items);
  return true;
}

// Gives 0 for an empty list too, so callers test for pending ranges before they index with it.
uint32_t Categorizer_Base::PickPending(const Categorizer_Last& last) const {
  uint32_t n = static_cast<uint32_t>(last.pending.size());
  return n > 1 ? RandomIndex(n) % n : 0;
}

// Fills the path and returns the first element at or after start, or null if there is none. A walk
// that runs out of time returns null with state -1; partitions stored before that stay, and the
// next call goes on with the ranges left.
Recno_Ref Categorizer_Base::NewCursor(const Recno_Ref& group, const Recno_Ref& start, Categorizer_Path& path,
                                      int32_t& state) {
  Stamp_Tick();
  path.Release();
  path.groupRecno = group;
  state = 1;
  RecnoCache_Key memo(memoOwner_, group);
  if (FromMemo(memo, path, state)) return Position(path, start);
  uint32_t stamp;
  Stamp_Take(stamp);
  Categorizer_Last* last = groups_.Find({group});
  const bool exists = last != nullptr;
  Categorizer_Range range;   // the whole walk unless a pending range is picked
  bool compute = true;
  if (exists) {
    state = last->Combined();
    if (last->pending.empty()) compute = false;
    else range = last->pending[PickPending(*last)];
  }
  uint32_t mark = memo.Mark();
  while (compute) {
    compute = false;
    Categorizer_PartData w;
    w.key = Categorizer_PartKey{group, range.startKey, range.startItem};
    w.endKey = range.endKey;
    w.endItem = range.endItem;
    std::vector<Categorizer_Range> splits;
    bool complete = Fill(w, stamp, splits, true);
    if (splits.empty() && !complete) {
      state = -1;
      return nullptr;
    }
    // A cut walk skips this check, as Fill has made its own at the cut.
    if (splits.empty() && !Stamp_Check(stamp, range.startKey || last)) {
      // A cheap walk of a new group: served from the path, nothing stored.
      path.transient = std::make_shared<Categorizer_Last>(ascending_);
      Categorizer_Items::const_iterator hint = path.transient->items.end();
      for (const Recno_Ref& element : w.items) {
        bool added = false;
        hint = std::next(path.transient->Add(element, hint, added));
      }
      path.group = path.transient.get();
      state = w.level;
      last = nullptr;
      break;
    }
    if (Stamp_Since(stamp) != 0) Error_Raise(7, "runtime/categori", 372);
    bool store = true;
    if (last && range.startKey) {
      // The range is searched again by its start because the list may have changed during the
      // walk. Its remainder takes its place; a range walked to its end just disappears.
      auto at = last->pending.begin();
      for (; at != last->pending.end(); ++at)
        if (Categorizer_Same(at->startKey, range.startKey) && Categorizer_Same(at->startItem, range.startItem)) break;
      if (at != last->pending.end()) {
        at = last->pending.erase(at);
        last->pending.insert(at, splits.begin(), splits.end());
      } else {
        store = false;   // computed meanwhile: the walk is dropped
      }
    } else if (last) {
      store = false;
    } else {
      if (range.startKey) Error_Raise(7, "runtime/categori", 391);
      last = &groups_.Insert({group});
      *last = Categorizer_Last(ascending_);
      // The first id stands for the combined level, the second for the place behind the last
      // element. Readers of either are invalidated separately.
      last->id = Depend_NewPrimary(true);
      last->endId = Depend_NewPrimary(true);
      last->pending = splits;
    }
    if (store) {
      if (w.level != 1) ++last->levels[w.level];
      bool grew = false;
      // The items are in bag order: each goes after the one before, found from there.
      Categorizer_Items::const_iterator hint = last->items.end();
      for (const Recno_Ref& element : w.items) {
        bool added = false;
        auto at = last->Add(element, hint, added);
        grew = grew || added;
        hint = std::next(at);
      }
      // Higher counts alone don't disturb open paths, so the version moves only for a new element.
      if (grew) ++last->version;
    }
    // The loop runs until nothing is pending or Fill runs out of time.
    if (complete && !last->pending.empty()) {
      range = last->pending[PickPending(*last)];
      compute = true;
    }
    state = last->Combined();
    if (store) {
      Categorizer_PartKey key = w.key;
      if (parts_.Find(key)) Error_Raise(7, "runtime/categori", 412);
      Categorizer_PartData& entry = parts_.Insert(key);
      entry = std::move(w);
      // The entry's address is the item's key, and RecalculateItem casts it back, so a stored
      // entry must stay where it is. The new mark below keeps these reads out of the next
      // partition's item.
      RegisterItem(Depend_Key{0, &entry}, mark, std::abs(entry.level), 0);
      memo.Restamp();
      mark = memo.Mark();
    }
  }
  if (last) {
    // The caller depends on the group's level through this id; the source reads belong to the
    // partitions' items.
    Depend_Read(last->id);
    state = Level_Deeper(last->Combined());
    path.group = last;
  }
  // What a cheap walk read stays on the read stack, and goes into the entry with its cost.
  Categorizer_Memo held{path.transient, path.transient ? nullptr : path.group, groups_.Drops()};
  memo.Store(Recno_Ref::Adopt(new MemoValue(std::move(held))), Stamp_Since(stamp), state);
  return Position(path, start);
}

bool Categorizer_Base::FromMemo(const RecnoCache_Key& memo, Categorizer_Path& path, int32_t& state) {
  Recno_Ref found;
  int32_t tag = 0;
  if (!memo.Find(found, tag) || !found) return false;
  const Categorizer_Memo& held = static_cast<const MemoValue&>(*found).payload;
  // A group table dropped since (a commit without a memo clear) leaves the entry behind.
  if (!held.transient && held.drops != groups_.Drops()) return false;
  // Shared ownership keeps a transient result alive for the cursor after the memo entry is gone.
  path.transient = held.transient;
  path.group = held.transient ? held.transient.get() : held.stored;
  state = tag;
  return true;
}

Recno_Ref Categorizer_Base::Position(Categorizer_Path& path, const Recno_Ref& start) {
  Categorizer_Last* result = path.group;
  path.version = result->version;
  path.at = start ? result->LowerBound(start) : result->items.begin();
  return Arrive(path);
}

Recno_Ref Categorizer_Base::Arrive(Categorizer_Path& path) {
  const Categorizer_Last& result = *path.group;
  uint32_t id = result.endId;
  // At the end the end id is read instead of an element's, so an element appended later
  // invalidates this reader. Transient results have id 0 and record nothing.
  path.current = nullptr;
  if (path.at != result.items.end()) {
    path.current = path.at->first;
    id = path.at->second.id;
  }
  if (id != 0) Depend_Read(id);
  return path.current;
}

Recno_Ref Categorizer_Base::StepCursor(Categorizer_Path& path) {
  // A path that reached the end stays there.
  if (!path.group || !path.current) return nullptr;
  Categorizer_Last* last = path.group;
  if (path.version != last->version) {
    // The result changed under the path: go on after its element.
    path.version = last->version;
    // The old iterator may belong to an erased element, but the path still holds the element
    // itself. If 20 was removed from 10, 20, 30, the search goes on at 30.
    path.at = last->items.upper_bound(path.current);
  } else {
    ++path.at;
  }
  return Arrive(path);
}

// Walks one partition again and applies the difference to its group. False means that the item
// stays with the same partition. True means that the walk was cut: key, mark and value then
// describe the last piece, which is left to the caller to register.
bool Categorizer_Base::RecalculateItem(Depend_Key& key, uint32_t& mark, int32_t& value, uint32_t item) {
  if (!key.object) Error_Raise(7, "persist/store", 617);
  auto* part = static_cast<Categorizer_PartData*>(key.object);
  const Categorizer_PartKey origin = part->key;
  const Recno_Ref endKey = part->endKey;
  const Recno_Ref endItem = part->endItem;
  // Moved, not copied: a copy would touch every old element only to count it.
  Recno_Vector old = std::move(part->items);
  const int32_t oldLevel = part->level;
  Categorizer_Last* last = groups_.Find({origin.group});
  if (!last) Error_Raise(7, "persist/store", 641);
  Categorizer_Order order{ascending_};
  uint32_t stamp;
  Stamp_Take(stamp);
  Categorizer_PartKey from = origin;
  // Where each element all pieces produce lies: its piece's items and its index there.
  // The element's own pointer is kept for the comparisons: the sort of a
  // long re-walk's pieces would otherwise read a piece entry per comparison.
  struct Slot {
    const Recno* element;
    Recno_Vector* items;
    uint32_t index;
    const Recno_Ref& Get() const { return items->begin()[index]; }
  };
  std::vector<Slot> produced;
  std::vector<Categorizer_PartData*> pieces;
  bool first = true;
  bool levelChanged = false;
  const int32_t before = last->Combined();
  for (;;) {
    Categorizer_PartData w;
    w.key = from;
    w.endKey = endKey;
    w.endItem = endItem;
    std::vector<Categorizer_Range> splits;
    bool complete = Fill(w, stamp, splits, false);
    if (!complete && first) {
      // The items were moved out above and must go back, or the partition would lose them.
      part->items = std::move(old);
      value = std::abs(oldLevel);   // nothing changed; the item keeps its reads and level
      return false;
    }
    if (!complete) {
      // Out of time after a cut: the rest of the range keeps its old elements.
      w.endKey = endKey;
      w.endItem = endItem;
      w.level = 1;
      Recno_Vector done;
      for (const Slot& slot : produced) done.PushBack(slot.Get());
      if (NeedsSort()) done.Sort(ascending_);
      const Recno_Ref* o = old.begin();
      const Recno_Ref* v = done.begin();
      // Keeps the old elements that no finished piece produced: old 1, 3, 5, 7 with 1, 4, 5
      // produced leaves 3 and 7.
      while (o != old.end()) {
        if (v == done.end() || order(*o, *v)) w.items.PushBack(*o++);
        else if (order(*v, *o)) ++v;
        else {
          ++o;
          ++v;
        }
      }
    }
    Categorizer_PartData* piece;
    int32_t previous = 1;
    if (first) {
      // The first piece reuses the entry, so the address in the item's key remains valid.
      piece = part;
      previous = oldLevel;
      piece->items = std::move(w.items);
      piece->endKey = w.endKey;
      piece->endItem = w.endItem;
      piece->level = w.level;
    } else {
      if (parts_.Find(from)) Error_Raise(7, "persist/store", 655);
      piece = &parts_.Insert(from);
      *piece = std::move(w);
      pieces.push_back(piece);
    }
    for (uint32_t i = 0; i < piece->items.Size(); ++i)
      produced.push_back(Slot{piece->items.begin()[i].Get(), &piece->items, i});
    if (piece->level != previous) {
      // Moves the partition from its old level to its new one. Level 1 is not counted, so a new
      // piece, with previous at 1, has nothing to take away.
      if (previous != 1) {
        auto found = last->levels.find(previous);
        if (found != last->levels.end() && --found->second == 0) last->levels.erase(found);
      }
      if (piece->level != 1) ++last->levels[piece->level];
      levelChanged = true;
    }
    value = std::abs(piece->level);
    if (!complete || splits.empty()) break;
    // A further piece follows: this one is an item of its own with the reads so far.
    if (first) {
      RegisterItem(Depend_Key{0, part}, mark, value, item);
      SetItem(item, value, Depend_Key{0, part});
    } else {
      RegisterItem(Depend_Key{0, piece}, mark, value, 0);
    }
    // The next piece begins at the cut, and the new mark gives it only its own reads.
    from = Categorizer_PartKey{origin.group, piece->endKey, piece->endItem};
    mark = Depend_ReadMark();
    first = false;
  }
  // Each piece is ordered only within itself; a single piece needs no further sort.
  if (!pieces.empty() && NeedsSort())
    std::stable_sort(produced.begin(), produced.end(),
                     [&](const Slot& a, const Slot& b) { return order(a.element, b.element); });
  // Both lists are in bag order: equal elements pair off, the rest is removed or inserted.
  bool changed = false;
  const Recno_Ref* o = old.begin();
  auto n = produced.begin();
  // The readers of an element that leaves, and of the one after an element that comes, are invalidated.
  auto remove = [&](const Recno_Ref& element) {
    auto found = last->items.find(element);
    if (found == last->items.end()) Error_Raise(7, "runtime/categori", 411);
    // An element that is still produced elsewhere stays, and its readers notice nothing.
    if (--found->second.count == 0) {
      if (found->second.id != 0) Depend_PrimaryChanged(found->second.id);
      // The finger must let go before the erase, which would leave it with a dead iterator.
      last->Forget(found);
      last->items.erase(found);
      changed = true;
    }
  };
  auto insert = [&](const Recno_Ref& element) {
    bool added = false;
    auto at = last->Add(element, last->items.end(), added);
    if (!added) return;
    last->finger.Set(at);   // readers look around what changed
    auto next = std::next(at);
    // A reader that passed the gap has read the id behind it: 20 put between 10 and 30 invalidates
    // the readers of 30, and 40 appended invalidates those of the end.
    uint32_t id = next != last->items.end() ? next->second.id : last->endId;
    if (id != 0) Depend_PrimaryChanged(id);
    changed = true;
  };
  // Old 1, 2, 4 against new 2, 3, 4 removes 1, pairs 2, inserts 3 and pairs 4.
  while (o != old.end() || n != produced.end()) {
    if (n == produced.end() || (o != old.end() && order(o->Get(), n->element))) {
      remove(*o++);
    } else if (o == old.end() || order(n->element, o->Get())) {
      insert(n->Get());
      ++n;
    } else {
      // The partition keeps the element it had (the one the result holds):
      // the new copy is freed while it is still in the cache.
      if (n->element != o->Get()) n->items->Set(n->index, *o);
      ++o;
      ++n;
    }
  }
  (void)levelChanged;
  if (changed) ++last->version;
  // Readers of the level are invalidated only if the combined value differs, not for every changed
  // element.
  if (last->Combined() != before) Depend_PrimaryChanged(last->id);
  if (pieces.empty()) return false;
  // The loop registers a piece only when another follows, so the last one is handed back here.
  key = Depend_Key{0, pieces.back()};
  return true;
}

Recno_Ref Categorizer_Cursor::Next(const Recno_Ref& previous, int32_t& state) {
  if (previous) {
    // Copied because NewCursor releases the path before it sets the group again.
    Recno_Ref group = path_.groupRecno;
    return owner_.NewCursor(group, previous, path_, state);
  }
  state = 1;
  ++moved_;
  return owner_.StepCursor(path_);
}

void Categorizer_Cursor::Feed(BagRunTime_ParcelCallback& callback) {
  // Steps already taken through Next widen the stride: with none each element is handed over, with
  // two every third. A stride that meets the end hands over nothing.
  uint32_t stride = 1 + moved_;
  for (;;) {
    Recno_Ref item;
    for (uint32_t i = 0; i < stride; ++i) {
      item = owner_.StepCursor(path_);
      if (!item) return;
    }
    if (!callback.Accept(item)) return;
  }
}

BagRunTime_Triple Categorizer_OpenCursor(Categorizer_Base& categorizer, const Recno_Ref& group,
                                         const Recno_Ref& start) {
  BagRunTime_Triple triple;
  Categorizer_Path path;
  triple.item = categorizer.NewCursor(group, start, path, triple.state);
  // The path moves into the cursor together with its share of a transient result. Without a first
  // element there is no cursor, but the state is still set.
  if (triple.item) triple.cursor = std::make_unique<Categorizer_Cursor>(categorizer, std::move(path));
  return triple;
}
