// runtime/categori.h - the categorizer: a derived bag's result built by walking other items, held in partitions.
//
// A categorizer walks, per group, a sequence of positions (key, item) that
// its definition opens (Begin) and advances (Advance); each step may
// produce one element. The walk of a group is cut into partitions by cost:
// a recalculation cuts once it spent more than 32 work units and 11 times
// the work before the walk, a cursor open only after 501 ms of walking (or
// an overdue watchdog). A group whose whole walk costs at most 32 units is
// not stored at all. What a cut splits off at a cursor open stays a
// pending range of the group until a later open computes it, picked at
// random (Categorizer_SetRandom). Each partition keeps the elements it
// produced and is a secondary item of the categorizer's Depend, so a
// change of something it read re-walks that partition only, and the
// difference between its old and new elements is merged into the group's
// result. The result counts each element per partition that produced it
// (a multiset), so an element stays while any partition still produces it.
//
// A reader depends on what it read of a group's result, as a reader of a
// stored bag does: each element has a temporary dependency id, read when a
// cursor arrives at it (and the group's end id when it runs past the last
// one); a recalculation that removes an element reports its id, one that
// inserts an element reports the id of the element after it (or the end
// id), so only the readers of that part of the result are recalculated.
// Readers also read the group's id, reported changed when the group's
// combined level changes. A cheap group's result has no ids: its reader
// depends on what the walk read.
//
// A group's result is an ordered map in process memory, not a node tree:
// nothing of it is written or shared between processes, and the map gives
// what readers need of the tree (seeking, stepping, a count per element,
// an id per element); a reader's path repairs itself from its current
// element when the result changed under it.
// Everything is in memory: the group and partition tables are dropped at
// every store commit and rebuilt by the next cursor. The value memo keeps,
// per group, what an open found (a cheap group's own result, or the stored
// group's entry) with its state, cost and reads, so a repeated open while
// nothing changed neither walks nor looks up again. Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "events/depend.h"
#include "persist/store_t.h"
#include "runtime/bagrt.h"
#include "runtime/holderrt.h"
#include "type/recno.h"
#include "type/recnocache.h"
#include "type/sorted.h"

// A cursor open cuts its walk only after this many milliseconds of walking.
constexpr uint32_t kCategorizer_OpenCutMs = 501;

// The uniform source of the random choice among pending ranges: an index
// below n. Tests replace it; null restores the default generator.
using Categorizer_Random = uint32_t (*)(uint32_t n);
void Categorizer_SetRandom(Categorizer_Random random);

// Two optional references name the same position: the same object or equal values.
bool Categorizer_Same(const Recno_Ref& a, const Recno_Ref& b);

// The state of a source walk: the current position and its iterators (owned).
struct Categorizer_Walk {
  int32_t level = 1;
  Recno_Ref key;                    // null: the walk is exhausted
  BagRunTime_CursorRef first;
  Recno_Ref item;
  BagRunTime_CursorRef second;
};

// The walk over a source bag's items of the group from the key on, where
// the walk's keys are those items (the sorter's and the project bag's).
inline Categorizer_Walk Categorizer_SourceWalk(BagRunTime_Base& source, const Recno_Ref& group, const Recno_Ref& key) {
  BagRunTime_Triple triple = source.NewCursor(group, key);
  Categorizer_Walk walk;
  walk.level = triple.state;
  walk.key = std::move(triple.item);
  walk.first = std::move(triple.cursor);
  if (!walk.first) walk.key = nullptr;
  return walk;
}

// One Advance: what it produced (null: nothing), its level, and the next position.
struct Categorizer_Step {
  Recno_Ref produced;
  int32_t level = 1;
};

struct Categorizer_PartKey {
  static constexpr std::string_view kStoreTypeName = "Categorizer_PartKey";
  Recno_Ref group;
  Recno_Ref startKey;    // null: the walk's beginning
  Recno_Ref startItem;

  uint64_t Hash() const;
  bool operator==(const Categorizer_PartKey& other) const {
    return Categorizer_Same(group, other.group) && Categorizer_Same(startKey, other.startKey) &&
           Categorizer_Same(startItem, other.startItem);
  }
};

struct Categorizer_PartData {
  static constexpr std::string_view kStoreTypeName = "Categorizer_PartData";
  Categorizer_PartKey key;   // the entry's own key, for its recalculation
  Recno_Ref endKey;          // null: to the end of the walk
  Recno_Ref endItem;
  Recno_Vector items;        // in bag order
  int32_t level = 1;         // negative: pending
};

struct Categorizer_GroupKey {
  static constexpr std::string_view kStoreTypeName = "Record_RecnoNotNull";
  Recno_Ref group;
  uint64_t Hash() const { return group->Hash(); }
  bool operator==(const Categorizer_GroupKey& other) const { return Categorizer_Same(group, other.group); }
};

// Orders elements in bag order.
struct Categorizer_Order {
  bool ascending = true;
  bool operator()(const Recno_Ref& a, const Recno_Ref& b) const { return (*this)(a.Get(), b.Get()); }
  bool operator()(const Recno* a, const Recno* b) const;
};

// An uncomputed range of a group's walk: from its start up to, not including, its end.
struct Categorizer_Range {
  Recno_Ref startKey, startItem, endKey, endItem;
};

// One element of a group's result.
struct Categorizer_Element {
  uint32_t count = 0;   // the partitions producing it
  uint32_t id = 0;      // its dependency id (temporary; 0 in a cheap group's result)
};
using Categorizer_Items = std::map<Recno_Ref, Categorizer_Element, Categorizer_Order>;

// A remembered element of a result: the last one a change inserted or a
// seek found, where the next seek most often lands. A seek landing on it is
// answered from its neighbour instead of a search from the root, whose
// steps at a million elements each miss the cache. Not carried over when
// its result is copied or moved.
struct Categorizer_Finger {
  Categorizer_Items::const_iterator at;
  bool valid = false;
  Categorizer_Finger() = default;
  Categorizer_Finger(const Categorizer_Finger&) {}
  Categorizer_Finger& operator=(const Categorizer_Finger&) {
    valid = false;
    return *this;
  }
  void Set(Categorizer_Items::const_iterator element) {
    at = element;
    valid = true;
  }
};

// One group's result: each distinct element with the number of partitions producing it.
struct Categorizer_Last {
  static constexpr std::string_view kStoreTypeName = "Categorizer_Last";
  explicit Categorizer_Last(bool ascending = true) : items(Categorizer_Order{ascending}) {}
  Categorizer_Items items;
  std::vector<Categorizer_Range> pending;   // the parts of the walk not computed yet
  std::map<int32_t, uint32_t> levels;   // the partitions' levels, counted (level 1 is not)
  uint32_t id = 0;                      // the group's dependency id (temporary)
  uint32_t endId = 0;                   // read past the last element (temporary; 0: none)
  uint32_t version = 0;                 // bumped at every change of the distinct elements
  Categorizer_Finger finger;
  int32_t Combined() const;
  // The first element at or after the start (the end: none).
  Categorizer_Items::const_iterator LowerBound(const Recno_Ref& start);
  // Before an element is erased: the finger leaves it.
  void Forget(Categorizer_Items::const_iterator element) {
    if (finger.valid && finger.at == element) finger.valid = false;
  }
  // Counts one more partition producing the element; a new element gets an id when the group has ids.
  bool Add(const Recno_Ref& element) {
    bool added = false;
    Add(element, items.end(), added);
    return added;
  }
  // The same, searching from the hint first (elements added in order go just before it); the element's place.
  Categorizer_Items::iterator Add(const Recno_Ref& element, Categorizer_Items::const_iterator hint, bool& added);
};

// Where a reader stands in a group's result; repaired from its current element after a change.
struct Categorizer_Path {
  Recno_Ref groupRecno;
  Categorizer_Last* group = nullptr;   // null: nothing to read
  std::shared_ptr<Categorizer_Last> transient;   // a cheap group's result, held by the path only
  uint32_t version = 0;
  Recno_Ref current;
  Categorizer_Items::const_iterator at;
  void Release() {
    groupRecno = nullptr;
    group = nullptr;
    transient.reset();
    current = nullptr;
  }
};

// The group table; it counts its drops, so that what the memo holds of a dropped entry is not used.
class Categorizer_GroupTable final : public Store_Secondary<Categorizer_GroupKey, Categorizer_Last> {
 public:
  using Store_Secondary::Store_Secondary;
  void Commit() override {
    ++drops_;
    Store_Secondary::Commit();
  }
  uint32_t Drops() const { return drops_; }

 private:
  uint32_t drops_ = 0;
};

class Categorizer_Base : public Depend, public Depend_PrimaryChanger {
 public:
  Categorizer_Base(HolderRunTime_Base* groupHolder, HolderRunTime_Base* keyHolder, HolderRunTime_Base* itemHolder,
                   HolderRunTime_Base* elementHolder, bool ascending);
  ~Categorizer_Base() override;

  // The first element of the group's result at or after the start (null:
  // the first), positioning the path; the state is the group's level one
  // deeper (negative when pending).
  Recno_Ref NewCursor(const Recno_Ref& group, const Recno_Ref& start, Categorizer_Path& path, int32_t& state);
  // The element after the path's, or null at the end.
  Recno_Ref StepCursor(Categorizer_Path& path);
  void ReleasePath(Categorizer_Path& path) { path.Release(); }

  bool RecalculateItem(Depend_Key& key, uint32_t& mark, int32_t& value, uint32_t item) override;
  void Describe(const char* text) override;

  virtual bool NeedsSort() = 0;
  virtual bool NeedsUnique() = 0;
  virtual bool HoldsStartKey() = 0;
  // The walk at the first position not before (key, item) of the group.
  virtual Categorizer_Walk Begin(const Recno_Ref& group, const Recno_Ref& key, const Recno_Ref& item) = 0;
  // One step: the walk moves to its next position.
  virtual Categorizer_Step Advance(Categorizer_Walk& walk) = 0;

  bool IsAscending() const { return ascending_; }
  HolderRunTime_Base* GroupHolder() const { return groupHolder_; }
  HolderRunTime_Base* ElementHolder() const { return elementHolder_; }
  // The stored entries (tests and diagnostics).
  Categorizer_Last* FindGroup(const Recno_Ref& group) { return groups_.Find({group}); }
  size_t PartCount() const { return parts_.Count(); }
  // How many walk steps were taken since construction (diagnostics).
  uint64_t Steps() const { return steps_; }

 protected:
  // Walks from the partition's key up to its end (exclusive), filling its
  // items and level. When the cut rules fire, the end moves to the position
  // reached and the rest is appended to `splits`. Whether the range (maybe
  // shortened) was walked to its end; false: aborted by the watchdog.
  bool Fill(Categorizer_PartData& part, uint32_t stamp, std::vector<Categorizer_Range>& splits, bool cursorOpen);
  uint32_t PickPending(const Categorizer_Last& last) const;
  // A memo hit with an entry still held: the path's result and the state.
  bool FromMemo(const RecnoCache_Key& memo, Categorizer_Path& path, int32_t& state);
  // The path at the first element of its result at or after the start (null: the first).
  Recno_Ref Position(Categorizer_Path& path, const Recno_Ref& start);
  // The path's element (or the end), its id read.
  Recno_Ref Arrive(Categorizer_Path& path);
  // Sorts and de-duplicates a partition's items as the definition asks.
  void Order(Recno_Vector& items);
  // Whether the walk at (key, item) has reached the partition's end.
  bool AtEnd(const Categorizer_PartData& part, const Categorizer_Walk& walk) const;

  HolderRunTime_Base* groupHolder_;
  HolderRunTime_Base* keyHolder_;
  HolderRunTime_Base* itemHolder_;
  HolderRunTime_Base* elementHolder_;
  bool ascending_;
  uint64_t steps_ = 0;
  uint32_t memoOwner_ = 0;   // the owner part of the memo keys of this categorizer's groups
  Store_Secondary<Categorizer_PartKey, Categorizer_PartData> parts_;
  Categorizer_GroupTable groups_;
};

// A bag cursor over a categorizer's result.
class Categorizer_Cursor final : public BagRunTime_RecnoCursor {
 public:
  Categorizer_Cursor(Categorizer_Base& owner, Categorizer_Path path) : owner_(owner), path_(std::move(path)) {}
  ~Categorizer_Cursor() override { owner_.ReleasePath(path_); }
  void Feed(BagRunTime_ParcelCallback& callback) override;
  Recno_Ref Next(const Recno_Ref& previous, int32_t& state) override;

 private:
  Categorizer_Base& owner_;
  Categorizer_Path path_;
  uint32_t moved_ = 0;   // steps since it was made, for Feed's stride
};

// The common NewCursor of the bag run times built on a categorizer.
BagRunTime_Triple Categorizer_OpenCursor(Categorizer_Base& categorizer, const Recno_Ref& group,
                                         const Recno_Ref& start);
