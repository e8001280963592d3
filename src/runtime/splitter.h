// runtime/splitter.h - the splitter: the items of each group of a bag cut into parts, each a secondary item.
//
// A value over a whole group (a count, a sum) would rescan the group at
// every change of one item. Splitter<V> cuts the group's items, in the
// bag's order, into consecutive parts and keeps each part's partial value
// as a secondary item of its own Depend: a change recalculates only the
// parts whose scans read the changed data, and a part whose scan became too
// costly is cut in two while it is recalculated. Parts are never merged or
// removed; a store commit empties the part table, and everything is rebuilt
// on demand.
//
// A part is keyed by (group, start), start null for a group's first part;
// its data holds where it ends (the first item after it, null at the
// group's end), its partial value, its primary id (0 for the splitting
// columns, whose readers depend on the group) and its level.
//
// The value kind V supplies:
//   Part                      the partial value, value-initialised empty;
//                             SamePart (a, b) tells whether two are equal
//   bag                       the BagRunTime_Base* whose groups are cut
//   Accumulate (part, item)   adds one item; the step's level
// SplittingColumn (runtime/splittco) adds the group records and passes a
// part's change on to its group (PartChanged).
//
// A part is cut at an item when at least 3 items were taken, cutting is
// allowed, more than 11 times the work spent before the scan began has been
// counted since the stamp, dependency tracking is on (or the watchdog is
// overdue), and Stamp_Check finds more than 32 units; or when the watchdog
// ran out during the scan, a boundary list was given, an item was taken and
// 1001 ms have passed since the scan began.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <type_traits>
#include <utility>
#include <vector>

#include "error/errors.h"
#include "events/depend.h"
#include "util/rw.h"
#include "persist/store_t.h"
#include "runtime/bagrt.h"
#include "type/recno.h"
#include "type/recnocache.h"
#include "util/alarm.h"
#include "util/timer.h"

// Whether two optional references name the same position: the same
// reference or equal values; both null are the same, one null is not.
inline bool Splitter_Same(const Recno_Ref& a, const Recno_Ref& b) {
  if (a.Get() == b.Get()) return true;
  return a && b && a->IsEqual(*b);
}

// The text of an optional reference, "null" for none.
std::string Splitter_Text(const Recno_Ref& value);

// Whether the run tracks dependencies; a run without its own answer tracks them.
bool Splitter_TracksDependencies();
void Splitter_SetTracking(bool (*tracks)());

// Also the payload of Recno_Generic<Splitter_PartKey>, the key of a part
// lookup in the value memo: hash, equality, order, the stored form and a
// text; the memo asks nothing else, and copies are refused.
struct Splitter_PartKey {
  static constexpr std::string_view kStoreTypeName = "Splitter_PartKey";
  Recno_Ref group;   // never null
  Recno_Ref start;   // the part's first item; null: the group's first part

  uint64_t Hash() const { return start ? Hash_Combine(group->Hash(), start->Hash()) : group->Hash(); }
  bool operator==(const Splitter_PartKey& other) const {
    return Splitter_Same(group, other.group) && Splitter_Same(start, other.start);
  }

  uint64_t ComputeHash() const { return Hash(); }
  bool IsEqual(const Splitter_PartKey& other) const { return *this == other; }
  // Group first, then start; a null member before any other.
  int Compare(const Splitter_PartKey& other) const;
  // The group, then the start as an optional value.
  void Write(Writable& writer) const;
  uint32_t WriteSize() const;
  String Text() const { return String::FromCString("NOT USED"); }
  [[noreturn]] uint32_t CloneExtra() const { Error_Raise(7, "runtime/splitter", 69); }
  [[noreturn]] Splitter_PartKey CloneParts(char*&) const { Error_Raise(7, "runtime/splitter", 127); }
  [[noreturn]] Splitter_PartKey Rebuild(Recno_RebuildTable&) const { Error_Raise(7, "runtime/splitter", 128); }
};

// An optional value in its stored form: a byte 0 and the value, or 1 for none.
void Splitter_WriteOptional(const Recno_Ref& value, Writable& writer);
uint32_t Splitter_OptionalSize(const Recno_Ref& value);

// A range of a group not yet counted: (start, end), a null end reaching to the group's end.
struct Splitter_Range {
  Recno_Ref start;
  Recno_Ref end;
};
using Splitter_Ranges = std::vector<Splitter_Range>;

// The answer of a part lookup in the value memo (the payload of
// Recno_Generic<Splitter_PartAnswer<V> >), and the stored part of a
// registered part's record: only its stored form is asked; copies as a
// value are refused.
template <class V>
struct Splitter_PartAnswer {
  static constexpr std::string_view kStoreTypeName = "Splitter_PartData";
  Recno_Ref end;            // the first item after the part; null: to the group's end
  typename V::Part value{};
  uint32_t primary = 0;     // 0: readers depend on the group, not on the part
  int32_t level = 1;        // negative: pending

  // The end as an optional value, the count, the id and the level.
  void Write(Writable& writer) const {
    if constexpr (std::is_same_v<typename V::Part, uint32_t>) {
      Splitter_WriteOptional(end, writer);
      writer.WriteNatural(value);
      writer.WriteNatural(primary);
      writer.WriteNatural(static_cast<uint32_t>(level));
    } else {
      Error_Raise(7, "runtime/splitter", 195);
    }
  }
  uint32_t WriteSize() const { return Splitter_OptionalSize(end) + 12; }
  [[noreturn]] uint32_t CloneExtra() const { Error_Raise(7, "runtime/splitter", 206); }
  [[noreturn]] Splitter_PartAnswer CloneParts(char*&) const { Error_Raise(7, "runtime/splitter", 207); }
  [[noreturn]] Splitter_PartAnswer Rebuild(Recno_RebuildTable&) const { Error_Raise(7, "runtime/splitter", 208); }
};

// A registered part's record: the answer's fields with the entry's own key
// and where its last scan opened; the memo's answers carry neither.
template <class V>
struct Splitter_PartData : Splitter_PartAnswer<V> {
  Splitter_PartKey key;     // the entry's own key, for its recalculation
  BagRunTime_Position position;   // where the bag's cursor of its last scan opened (not stored)

  [[noreturn]] Splitter_PartData CloneParts(char*&) const { Error_Raise(7, "runtime/splitter", 207); }
  [[noreturn]] Splitter_PartData Rebuild(Recno_RebuildTable&) const { Error_Raise(7, "runtime/splitter", 208); }
};

template <class V>
class Splitter : public Depend, public Depend_PrimaryChanger, public Recno_ValueUser {
 public:
  using Part = typename V::Part;
  using Data = Splitter_PartData<V>;

  Splitter(V value, HolderRunTime_Base* groupHolder, HolderRunTime_Base* elementHolder)
      : Depend("SPLITTER"), value_(std::move(value)), groupHolder_(groupHolder), elementHolder_(elementHolder),
        parts_("SPLITTER") {
    RecnoCache_NewOwnerId(*this);
  }

  // Counts one part from its key's start up to its data's end (the limit),
  // into the data; may cut it (the data's end moves to the cut) and append
  // the ranges after the cut to the list. Nothing is counted when the
  // watchdog already ran out.
  void ScanPart(const Splitter_PartKey& key, Data& data, uint32_t stamp, bool allowCut, Splitter_Ranges* list,
                bool sample) {
    // A bag that takes positions opens where the part's last scan opened, while that holds.
    BagRunTime_Triple triple = [&] {
      if constexpr (requires { value_.bag->NewCursorAt(key.group, key.start, data.position); })
        return value_.bag->NewCursorAt(key.group, key.start, data.position);
      else
        return value_.bag->NewCursor(key.group, key.start);
    }();
    if (Timer_IsTooLong()) return;
    data.level = triple.state;
    data.value = Part{};
    uint32_t budget = 11 * Stamp_Since(stamp);
    uint32_t began = Alarm_UptimeMs();
    uint32_t steps = 0;
    Recno_Ref item = triple.item;
    bool cut = false;
    while (item) {
      if (data.end && (item.Get() == data.end.Get() || AtOrPast(item, data.end))) break;
      if (steps >= 3 && allowCut && Stamp_Since(stamp) > budget &&
          (Splitter_TracksDependencies() || Timer_IsOverdue()) && Stamp_Check(stamp, false)) {
        cut = true;
        break;
      }
      Part next = data.value;
      int32_t stepLevel = value_.Accumulate(next, item);
      int32_t state = 1;
      Recno_Ref following = triple.cursor->Next(nullptr, state);
      if (Timer_IsTooLong()) {
        // The item just stepped over is not taken.
        cut = list && steps > 0 && Alarm_UptimeMs() - began >= 1001 && Stamp_Check(stamp, true);
        break;
      }
      ++steps;
      data.value = next;
      data.level = Level_Combine(data.level, Level_Combine(state, stepLevel));
      item = std::move(following);
    }
    if (!cut) return;
    if (list) {
      Recno_Ref from = item;
      if (sample && triple.cursor) {
        Recno_Vector samples = BagRunTime_LimitedParcel::Collect(*triple.cursor, data.end);
        for (const Recno_Ref& boundary : samples) {
          list->push_back({from, boundary});
          from = boundary;
        }
      }
      list->push_back({from, data.end});
    }
    data.end = item;
  }

  // The part of the group starting at `start` (null: the first), counted and
  // registered with a temporary id of its own when it is not yet; `start`
  // moves to its end. A first part that covers its whole group is never
  // registered, so it is counted again at each request unless the value
  // memo still holds it: every lookup is memoised under the splitter's
  // owner number with the reads it made (the part's id, or the scan's reads
  // of an unregistered part) and the work it cost, which a hit replays.
  // Count 0 at level -1 when the watchdog has run out; nothing is memoised
  // when it runs out during the lookup.
  uint32_t GetPart(const Recno_Ref& group, Recno_Ref& start, int32_t& level) {
    if (Timer_IsTooLong()) {
      level = -1;
      return 0;
    }
    Stamp_Tick();
    using KeyValue = Recno_Generic<Splitter_PartKey>;
    using DataValue = Recno_Generic<Splitter_PartAnswer<V>>;
    RecnoCache_Key memo(ownerId, Recno_Ref::Adopt(new KeyValue(Splitter_PartKey{group, start})));
    Recno_Ref held;
    int32_t tag = 0;
    if (memo.Find(held, tag) && held) {
      const Splitter_PartAnswer<V>& remembered = static_cast<const DataValue*>(held.Get())->payload;
      level = remembered.level;
      start = remembered.end;
      return remembered.value;
    }
    Splitter_PartKey key{group, start};
    Data data;
    uint32_t stamp = 0;
    if (const Data* found = parts_.Find(key)) {
      data = *found;
      Stamp_Take(stamp);
    } else {
      Stamp_Take(stamp);
      uint32_t mark = Depend_ReadMark();
      data.key = key;
      ScanPart(key, data, stamp, true, nullptr, false);
      if (!Timer_IsTooLong() && (data.end || start)) {
        data.primary = Depend_NewPrimary(true);
        RegisterPart(key, mark, data);
        memo.Restamp();
      }
    }
    if (data.primary) {
      Depend_Read(data.primary);
      data.level = Level_Deeper(data.level);
    }
    level = data.level;
    if (!Timer_IsTooLong()) {
      DataValue* answer = new DataValue();
      answer->payload.end = data.end;
      answer->payload.value = data.value;
      answer->payload.primary = data.primary;
      answer->payload.level = data.level;
      memo.Store(Recno_Ref::Adopt(answer), Stamp_Since(stamp), 1);
    }
    start = data.end;
    return data.value;
  }

  // Recounts one registered part; true when it was cut and new parts exist.
  bool RecalculateItem(Depend_Key& key, uint32_t& mark, int32_t& value, uint32_t item) override {
    if (!key.object) Error_Raise(7, "persist/store", 617);
    Data* entry = static_cast<Data*>(key.object);
    // The rescan's seek first reads the group's root, then compares the start item and at its end the
    // old end item: their lines arrive meanwhile, with the nodes the kept position opens.
    __builtin_prefetch(entry->key.start.Get());
    __builtin_prefetch(entry->end.Get());
    if constexpr (requires { value_.bag->PrefetchAt(entry->position); }) value_.bag->PrefetchAt(entry->position);
    // The old data's value and level; after a cut, the first part's new data. The references are
    // taken after the hints above: taking them waits for the items' lines.
    Data first;
    first.value = entry->value;
    first.level = entry->level;
    const Recno_Ref oldEnd = entry->end;
    const uint32_t primary = entry->primary;   // a part keeps its id; each remainder gets one of its own
    const Splitter_PartKey firstKey = entry->key;
    Splitter_PartKey current = firstKey;
    uint32_t stamp = 0;
    Stamp_Take(stamp);
    for (bool firstPass = true;; firstPass = false) {
      Data data;
      data.key = current;
      data.end = oldEnd;
      if (firstPass) data.position = entry->position;
      ScanPart(current, data, stamp, true, nullptr, false);
      bool complete = true;
      if (Timer_IsTooLong()) {
        if (firstPass) return false;
        data.end = oldEnd;   // the remainder, uncounted, up to the old end
        data.value = Part{};
        data.level = 1;
      } else {
        complete = Splitter_Same(data.end, oldEnd);
      }
      if (firstPass && complete && data.level == first.level && V::SamePart(data.value, first.value)) {
        entry->position = data.position;
        return false;
      }
      if (firstPass) {
        data.primary = primary;
        if (!primary) PartChanged(current, first.value, data.value, first.level, data.level);
      } else {
        data.primary = primary ? Depend_NewPrimary(true) : 0;
        if (!primary) PartChanged(current, Part{}, data.value, 1, data.level);
      }
      value = std::abs(data.level);
      if (firstPass && complete) {
        *entry = data;
        if (entry->primary) Depend_PrimaryChanged(entry->primary);
        Trace(firstKey);
        return false;
      }
      if (firstPass) {
        first = data;   // written when the last remainder is in
        RegisterItem(Depend_Key{0, entry}, mark, value, item);
      } else {
        if (parts_.Find(current)) {
          Log_Warning("%u Splitter %s - duplicate insert %u %s %s endsbefore %s (%s) %s %s", 0u, "unknown",
                      key.number, Splitter_Text(current.group).c_str(), Splitter_Text(current.start).c_str(),
                      Splitter_Text(data.end).c_str(), Splitter_Text(oldEnd).c_str(), "", complete ? "last" : "");
          Error_Raise(7, "persist/store", 655);
        }
        Data& inserted = parts_.Insert(current);
        inserted = data;
        key = Depend_Key{0, &inserted};
        if (complete) {
          Data* head = parts_.Find(firstKey);
          if (!head) Error_Raise(7, "persist/store", 647);
          *head = first;
          if (head->primary) Depend_PrimaryChanged(head->primary);
          Trace(firstKey);
          SetItem(item, std::abs(first.level), Depend_Key{0, head});
          return true;
        }
        RegisterItem(key, mark, value, 0);
      }
      current.start = data.end;
      mark = Depend_ReadMark();
    }
  }

  void Describe(const char* text) override { Log_Warning("Splitter %s %s: %s", "unknown", "unknown", text); }

  // Passes a registered part's change on to its group; a splitter without group records has none.
  virtual void PartChanged(const Splitter_PartKey&, const Part&, const Part&, int32_t, int32_t) {
    Error_Raise(7, "runtime/splitter", 229);
  }

  // Enters a new part and makes it a secondary item with the reads since the mark.
  bool RegisterPart(const Splitter_PartKey& key, uint32_t mark, const Data& data) {
    if (parts_.Find(key)) Error_Raise(7, "runtime/splitter", 271);
    Data& entry = parts_.Insert(key);
    entry = data;
    entry.key = key;
    RegisterItem(Depend_Key{0, &entry}, mark, std::abs(data.level), 0);
    return true;
  }

  // The registered part at the key, or null.
  const Data* FindPart(const Splitter_PartKey& key) { return parts_.Find(key); }
  size_t PartCount() const { return parts_.Count(); }
  // Calls visit (data) for every registered part, in no particular order.
  template <typename Visit>
  void ForEachPart(Visit visit) {
    parts_.ForEach([&](const Splitter_PartKey&, const Data& data) { visit(data); });
  }
  V& Value() { return value_; }

 protected:
  // Whether the item is at or past a part's end; a value kind over a reversed order says so itself.
  bool AtOrPast(const Recno_Ref& item, const Recno_Ref& end) {
    if constexpr (requires { value_.IsAtOrPast(item, end); }) return value_.IsAtOrPast(item, end);
    else return item->Compare(*end) >= 0;
  }

  void Trace(const Splitter_PartKey& key) {
    if (Depend_IsTracing())
      Log_Warning("Recalculate changed: Splitter %s: %s", "unknown", Splitter_Text(key.group).c_str());
  }

  V value_;
  HolderRunTime_Base* groupHolder_;     // the keys' groups
  HolderRunTime_Base* elementHolder_;   // the parts' starts and ends
  Store_Secondary<Splitter_PartKey, Data> parts_;
};
