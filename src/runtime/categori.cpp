// runtime/categori.cpp - the categorizer's partitions, their recalculation and the cursors on its results.
#include "runtime/categori.h"

#include <cstdlib>
#include <utility>

#include "error/errors.h"
#include "util/timer.h"

bool Categorizer_Same(const Recno_Ref& a, const Recno_Ref& b) { return Recno_Same(a, b); }

uint64_t Categorizer_PartKey::Hash() const {
  uint64_t h = group->Hash();
  if (startKey) h = Hash_Combine(h, startKey->Hash());
  if (startItem) h = Hash_Combine(h, startItem->Hash());
  return h;
}

bool Categorizer_Order::operator()(const Recno_Ref& a, const Recno_Ref& b) const {
  if (a.Get() == b.Get()) return false;
  int c = a->Compare(*b);
  return ascending ? c < 0 : c > 0;
}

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

Categorizer_Base::Categorizer_Base(HolderRunTime_Base* groupHolder, HolderRunTime_Base* keyHolder,
                                   HolderRunTime_Base* itemHolder, HolderRunTime_Base* elementHolder, bool ascending)
    : Depend("CATEGORIZER"), groupHolder_(groupHolder), keyHolder_(keyHolder), itemHolder_(itemHolder),
      elementHolder_(elementHolder), ascending_(ascending), parts_("CATEGORIZER-P"), groups_("CATEGORIZER-G") {}

Categorizer_Base::~Categorizer_Base() = default;

void Categorizer_Base::Describe(const char* text) { Log_Warning("%s %s %s: %s", "Sorter", "unknown", "unknown", text); }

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

bool Categorizer_Base::Fill(Categorizer_PartData& part, bool cut) {
  Categorizer_Walk walk = Begin(part.key.group, part.key.startKey, part.key.startItem);
  part.level = walk.level;
  part.items.Clear();
  Recno_Ref held = HoldsStartKey() ? walk.key : Recno_Ref();
  bool sort = NeedsSort();
  uint32_t steps = 0;
  bool wasCut = false;
  while (!AtEnd(part, walk)) {
    if (cut && steps >= kCategorizer_PartSteps) {
      part.endKey = walk.key;
      part.endItem = walk.item;
      wasCut = true;
      break;
    }
    Categorizer_Step step = Advance(walk);
    ++steps;
    ++steps_;
    part.level = Level_Combine(part.level, step.level);
    if (step.produced) {
      part.items.PushBack(std::move(step.produced));
      if (part.items.Size() % 128 == 0) {
        if (NeedsUnique()) Stamp_Tick();
        if (sort) {
          uint32_t log = 0;
          for (uint32_t n = part.items.Size(); n > 1; n >>= 1) ++log;
          Stamp_Add(log);
        }
      }
    }
  }
  Order(part.items);
  return wasCut;
}

Recno_Ref Categorizer_Base::NewCursor(const Recno_Ref& group, const Recno_Ref& start, Categorizer_Path& path,
                                      int32_t& state) {
  Stamp_Tick();
  path.Release();
  path.groupRecno = group;
  Categorizer_Last* last = groups_.Find({group});
  if (!last) {
    last = &groups_.Insert({group});
    *last = Categorizer_Last(ascending_);
    last->id = Depend_NewPrimary(true);
    Categorizer_PartKey key{group, nullptr, nullptr};
    for (;;) {
      uint32_t mark = Depend_ReadMark();
      Categorizer_PartData data;
      data.key = key;
      bool cut = Fill(data, true);
      for (const Recno_Ref& element : data.items) ++last->items[element];
      if (data.level != 1) ++last->levels[data.level];
      if (parts_.Find(key)) Error_Raise(7, "runtime/categori", 307);
      Categorizer_PartData& entry = parts_.Insert(key);
      entry = std::move(data);
      RegisterItem(Depend_Key{0, &entry}, mark, std::abs(entry.level), 0);
      if (!cut) break;
      key = Categorizer_PartKey{group, entry.endKey, entry.endItem};
    }
  }
  Depend_Read(last->id);
  state = Level_Deeper(last->Combined());
  path.group = last;
  path.version = last->version;
  path.at = start ? last->items.lower_bound(start) : last->items.begin();
  path.current = path.at != last->items.end() ? path.at->first : Recno_Ref();
  return path.current;
}

Recno_Ref Categorizer_Base::StepCursor(Categorizer_Path& path) {
  if (!path.group || !path.current) return nullptr;
  Categorizer_Last* last = path.group;
  if (path.version != last->version) {
    // The result changed under the path: go on after its element.
    path.version = last->version;
    path.at = last->items.upper_bound(path.current);
  } else {
    ++path.at;
  }
  path.current = path.at != last->items.end() ? path.at->first : Recno_Ref();
  return path.current;
}

bool Categorizer_Base::RecalculateItem(Depend_Key& key, uint32_t& mark, int32_t& value, uint32_t item) {
  if (!key.object) Error_Raise(7, "persist/store", 617);
  auto* part = static_cast<Categorizer_PartData*>(key.object);
  Categorizer_PartData fresh;
  fresh.key = part->key;
  fresh.endKey = part->endKey;
  fresh.endItem = part->endItem;
  const Recno_Ref endKey = part->endKey;
  const Recno_Ref endItem = part->endItem;
  // A partition grown past its size is cut into pieces: the first keeps the
  // entry, each further one gets its own, the last takes over the item.
  bool cut = Fill(fresh, true);
  std::vector<Categorizer_PartData*> pieces;
  Recno_Vector all;
  if (cut) {
    // The reads so far are the first piece's; each further piece's are its own.
    RegisterItem(Depend_Key{0, part}, mark, std::abs(fresh.level), item);
    for (const Recno_Ref& element : fresh.items) all.PushBack(element);
    Categorizer_PartKey next{part->key.group, fresh.endKey, fresh.endItem};
    while (cut) {
      if (parts_.Find(next)) Error_Raise(7, "runtime/categori", 655);
      uint32_t pieceMark = Depend_ReadMark();
      Categorizer_PartData& entry = parts_.Insert(next);
      entry.key = next;
      entry.endKey = endKey;
      entry.endItem = endItem;
      cut = Fill(entry, true);
      for (const Recno_Ref& element : entry.items) all.PushBack(element);
      pieces.push_back(&entry);
      if (cut) RegisterItem(Depend_Key{0, &entry}, pieceMark, std::abs(entry.level), 0);
      else mark = pieceMark;   // the caller records the last piece's reads under a new item
      next = Categorizer_PartKey{part->key.group, entry.endKey, entry.endItem};
    }
    if (NeedsSort()) all.Sort(ascending_);
  }
  Categorizer_Last* last = groups_.Find({part->key.group});
  if (!last) Error_Raise(7, "persist/store", 641);
  int32_t before = last->Combined();
  // Both lists are in bag order: equal elements pair off, the rest is removed or inserted.
  Categorizer_Order order{ascending_};
  const Recno_Ref* o = part->items.begin();
  const Recno_Ref* oEnd = part->items.end();
  const Recno_Vector& produced = pieces.empty() ? fresh.items : all;
  const Recno_Ref* n = produced.begin();
  const Recno_Ref* nEnd = produced.end();
  bool changed = false;
  auto remove = [&](const Recno_Ref& element) {
    auto found = last->items.find(element);
    if (found == last->items.end()) Error_Raise(7, "runtime/categori", 411);
    if (--found->second == 0) {
      last->items.erase(found);
      changed = true;
    }
  };
  auto insert = [&](const Recno_Ref& element) {
    if (++last->items[element] == 1) changed = true;
  };
  while (o != oEnd || n != nEnd) {
    if (n == nEnd || (o != oEnd && order(*o, *n))) {
      remove(*o++);
    } else if (o == oEnd || order(*n, *o)) {
      insert(*n++);
    } else {
      ++o;
      ++n;
    }
  }
  if (fresh.level != part->level) {
    if (part->level != 1) {
      auto found = last->levels.find(part->level);
      if (found != last->levels.end() && --found->second == 0) last->levels.erase(found);
    }
    if (fresh.level != 1) ++last->levels[fresh.level];
  }
  for (Categorizer_PartData* piece : pieces)
    if (piece->level != 1) ++last->levels[piece->level];
  part->items = std::move(fresh.items);
  part->level = fresh.level;
  part->endKey = fresh.endKey;
  part->endItem = fresh.endItem;
  value = std::abs(part->level);
  if (changed || last->Combined() != before) {
    ++last->version;
    Depend_PrimaryChanged(last->id);
  }
  if (pieces.empty()) return false;
  SetItem(item, value, Depend_Key{0, part});
  key = Depend_Key{0, pieces.back()};
  value = std::abs(pieces.back()->level);
  return true;
}

Recno_Ref Categorizer_Cursor::Next(const Recno_Ref& previous, int32_t& state) {
  if (previous) {
    Recno_Ref group = path_.groupRecno;
    return owner_.NewCursor(group, previous, path_, state);
  }
  state = 1;
  ++moved_;
  return owner_.StepCursor(path_);
}

void Categorizer_Cursor::Feed(BagRunTime_ParcelCallback& callback) {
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
  if (triple.item) triple.cursor = std::make_unique<Categorizer_Cursor>(categorizer, std::move(path));
  return triple;
}
