// runtime/systemco_e.cpp - the value column and the system column's run time.
#include "runtime/systemco_e.h"

#include <vector>

#include "error/errors.h"
#include "type/strings_.h"
#include "util/timer.h"

// Ties the readers of a record's value to a primary id, so that a refresh can make them ask again.
// GetValue creates the ids as records are first read, and Refresh, reached from Start and Fire,
// reports them. The factories at the end wrap the column kinds in run times.
ValueColumn::ValueColumn(HolderRunTime_Base* domainHolder, const std::string& name, int32_t refresh)
    : domainHolder_(domainHolder),
      mode_(refresh == kSystemColumn_Once ? 2 : 1),
      segmentName_(name + "-SEGMENT"),
      segments_(segmentName_.c_str()) {
  RecnoCache_NewOwnerId(*this);
  if (refresh != 0) Alarm_Subscribe(this, refresh);
}

Recno_Ref ValueColumn::GetValue(const Recno_Ref& record) {
  // A null record has no segment: nothing to depend on, nothing to compute.
  if (!record) return nullptr;
  Stamp_Tick();
  RecnoCache_Key memo(ownerId, record);
  Recno_Ref value;
  int32_t tag = 0;
  if (memo.Find(value, tag)) return value;
  ValueColumn_Segment* segment = segments_.Find(Record_RecnoNotNull{record});
  if (!segment) {
    segment = &segments_.Insert(Record_RecnoNotNull{record});
    segment->primary = Depend_NewPrimary(true);
  }
  // Read before Compute, so a record whose value comes out null still depends on its segment.
  Depend_Read(segment->primary);
  value = Compute(record);
  memo.Store(value, 0, 1);
  return value;
}

void ValueColumn::Refresh() {
  // Tracing is tested before the mode moves on, so a refresh skipped for tracing does not use up
  // the single one of mode 2.
  if (Depend_IsTracing() || mode_ == 3) return;
  if (mode_ == 2) mode_ = 3;
  AutoUnlocker frame;
  // The ids are copied out first because a reader asking again through GetValue can insert into
  // segments_, which must not happen during the walk.
  std::vector<uint32_t> ids;
  ids.reserve(segments_.Count());
  segments_.ForEach([&ids](const Record_RecnoNotNull&, ValueColumn_Segment& segment) { ids.push_back(segment.primary); });
  for (uint32_t id : ids) Depend_PrimaryChanged(id);
}

template <int M>
SystemColumn_Basic<M>::SystemColumn_Basic(Column& column)
    : ValueColumn(ColumnRunTime_HolderRunTime(column.Domain()), column.GetName(),
                  static_cast<SystemColumn&>(column).RefreshClass()),
      valueHolder_(ColumnRunTime_HolderRunTime(column.ValueHolder())),
      getter_(SystemColumn_FindGetter(static_cast<SystemColumn&>(column).SystemName())) {}

template class SystemColumn_Basic<-1>;

ColumnRunTime* SystemColumn_NewRunTime(Column& column, const Object_Context& key) {
  // Only SystemColumn::NewRunTime asks for this kind.
  if (!dynamic_cast<SystemColumn*>(&column)) Error_Raise(7, "runtime/systemco_e", 61);
  // A cheap column gets Simple at any version: at 12, cheap gives Simple and the rest Complex.
  if (Setup_GetByteCodeVersion() > 12 || column.IsCheap())
    return new ColumnRunTime_Adaptor<SecondaryColumn_Simple<-3> >(column, key);
  return new ColumnRunTime_Adaptor<SecondaryColumn_Complex<-3> >(column, key);
}

ColumnRunTime* ImportedColumn_NewRunTime(Column& column, const Object_Context& key) {
  return new ColumnRunTime_Adaptor<SecondaryColumn_Static<-54> >(column, key);
}
