// runtime/splittco.h - the splitting column: a value per group from the parts of a splitter.
//
// SplittingColumn<V> keeps, per group of the bag, a record with the total
// over the group's registered parts, the multiset of their levels, a
// temporary primary id that every reader of the group's value reads, and
// up to 64 pending ranges of the group that no part covers yet. A part's
// change moves its contribution in the total (out with the inverse
// operation, in with the operation) and reports the group's id changed.
// A group whose whole scan costs 32 work units or less gets no record and
// no part: its reader depends directly on what the scan read.
//
// Besides what Splitter<V> asks, V supplies:
//   Group                         a group's total, value-initialised empty
//   Merge (group, part)           puts a part's value into the total
//   Unmerge (group, part)         takes it out again
//   GroupOf (part)                the total of that one part
//   MakeValue (group)             the column's value; null for an empty total
#pragma once

#include <cstdint>
#include <cstdlib>
#include <utility>

#include "runtime/percolum.h"
#include "runtime/splitter.h"

constexpr uint32_t kSplittingColumn_MaxRanges = 64;

template <class V>
struct SplittingColumn_Group {
  static constexpr std::string_view kStoreTypeName = "SplittingColumn_Group";
  typename V::Group total{};
  uint32_t primary = 0;      // temporary id, drawn when the record is made
  Levels levels;             // of the registered parts
  Splitter_Ranges pending;   // at most 64, in no particular order

  // Replaces the pending range that starts at `start` by the new ranges; false when none starts there.
  bool ReplaceRange(const Recno_Ref& start, const Splitter_Ranges& ranges) {
    size_t found = 0;
    while (found < pending.size() && !Splitter_Same(pending[found].start, start)) ++found;
    if (found == pending.size()) return false;
    pending.erase(pending.begin() + static_cast<std::ptrdiff_t>(found));
    size_t left = pending.size();
    if (ranges.size() <= 1 || left + ranges.size() < kSplittingColumn_MaxRanges) {
      pending.insert(pending.end(), ranges.begin(), ranges.end());
      return true;
    }
    size_t taken = left >= kSplittingColumn_MaxRanges - 1 ? 0 : kSplittingColumn_MaxRanges - 1 - left;
    pending.insert(pending.end(), ranges.begin(), ranges.begin() + static_cast<std::ptrdiff_t>(taken));
    pending.push_back({ranges[taken].start, ranges.back().end});
    return true;
  }
};

template <class V>
class SplittingColumn : public Splitter<V> {
 public:
  using Base = Splitter<V>;
  using Part = typename V::Part;
  using Data = typename Base::Data;
  using Record = SplittingColumn_Group<V>;

  SplittingColumn(V value, HolderRunTime_Base* groupHolder, HolderRunTime_Base* elementHolder)
      : Base(std::move(value), groupHolder, elementHolder), groups_("SPLITTING") {}

  void PartChanged(const Splitter_PartKey& key, const Part& oldValue, const Part& newValue, int32_t oldLevel,
                   int32_t newLevel) override {
    Record* group = groups_.Find(Record_RecnoNotNull{key.group});
    if (!group) Error_Raise(7, "persist/store", 647);
    this->value_.Unmerge(group->total, oldValue);
    this->value_.Merge(group->total, newValue);
    group->levels.Remove(oldLevel);
    group->levels.Insert(newLevel);
    Depend_PrimaryChanged(group->primary);
  }

  // The group's value and level: from its record, registering pending
  // ranges while the budget lasts; a cheap group is counted directly.
  Recno_Ref GetGroupValue(const Recno_Ref& group, int32_t& level) {
    const Record_RecnoNotNull groupKey{group};
    Record* record = groups_.Find(groupKey);
    uint32_t stamp = 0;
    Stamp_Take(stamp);
    Stamp_Tick();
    typename V::Group total{};
    int32_t resultLevel = 1;
    uint32_t primary = 0;
    Splitter_Range range;
    bool more = true;
    bool sample = true;
    if (record) more = Take(*record, total, resultLevel, primary, range, sample);
    while (more) {
      if (Timer_IsTooLong()) {
        resultLevel = -1;
        break;
      }
      Data data;
      data.key = Splitter_PartKey{group, range.start};
      data.end = range.end;
      Splitter_Ranges ranges;
      uint32_t mark = Depend_ReadMark();
      this->ScanPart(data.key, data, stamp, true, &ranges, sample);
      if (Splitter_Same(data.end, range.end) &&
          (Timer_IsTooLong() || !Stamp_Check(stamp, static_cast<bool>(range.start)))) {
        total = V::GroupOf(data.value);
        resultLevel = data.level;
        break;
      }
      if (Stamp_Since(stamp) != 0) Error_Raise(7, "runtime/splittco", 279);
      record = groups_.Find(groupKey);
      bool counted = true;
      if (record) {
        counted = record->ReplaceRange(range.start, ranges);
        if (counted) {
          this->value_.Merge(record->total, data.value);
          record->levels.Insert(data.level);
        }
      } else {
        if (range.start) Error_Raise(7, "runtime/splittco", 330);
        record = &groups_.Insert(groupKey);
        record->total = V::GroupOf(data.value);
        record->levels.Insert(data.level);
        record->primary = Depend_NewPrimary(true);
        record->pending = std::move(ranges);
      }
      more = Take(*record, total, resultLevel, primary, range, sample);
      if (counted && Splitter_TracksDependencies() && !this->RegisterPart(data.key, mark, data))
        Error_Raise(7, "runtime/splittco", 356);
    }
    if (primary) {
      Depend_Read(primary);
      resultLevel = Level_Deeper(resultLevel);
    }
    level = resultLevel;
    return this->value_.MakeValue(total);
  }

  const Record* FindGroup(const Recno_Ref& group) { return groups_.Find(Record_RecnoNotNull{group}); }
  size_t GroupCount() const { return groups_.Count(); }

 private:
  // The record's total, level and id; the next pending range, if any, chosen at random.
  static bool Take(const Record& record, typename V::Group& total, int32_t& level, uint32_t& primary,
                   Splitter_Range& range, bool& sample) {
    total = record.total;
    level = record.levels.Level();
    primary = record.primary;
    sample = record.pending.size() < kSplittingColumn_MaxRanges;
    if (record.pending.empty()) return false;
    range = record.pending[record.pending.size() == 1 ? 0 : static_cast<size_t>(std::rand()) % record.pending.size()];
    return true;
  }

  Store_Secondary<Record_RecnoNotNull, Record> groups_;
};
