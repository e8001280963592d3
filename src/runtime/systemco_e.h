// runtime/systemco_e.h - the value column, and the run time of the system column without argument (-3).
//
// The runtime cannot observe when a value of the running system changes
// (the utilisation, a printer's width, the result of a system function). A
// ValueColumn therefore gives every record it answers for a temporary
// primary id, its segment, and reports all those ids changed when it is
// refreshed: every start pass, and as its refresh class says (a period in
// seconds, alarm event bits, or once). Readers are then recalculated and ask
// again. Within one propagation a record's value is computed once: the value
// memo keeps it with the segment's read.
//
//   mode  meaning
//   1     refreshed at every start pass and firing
//   2     computed once: the next refresh is the last
//   3     computed once and refreshed: nothing further
//
// The segments live in an in-memory store named after the column with
// "-SEGMENT" appended; every store commit empties it, so the next read after
// a collection draws a fresh id.
#pragma once

#include <cstdint>
#include <string>

#include "events/depend.h"
#include "objects/systemco.h"
#include "runtime/percolum.h"
#include "runtime/seccol.h"
#include "type/recnocache.h"
#include "util/alarm.h"
#include "util/registry.h"

// The segment of one record: the temporary primary id its readers depend on.
struct ValueColumn_Segment {
  uint32_t primary = 0;
};

class ValueColumn : public Startable, public Alarm_Event, public Depend_PrimaryChanger, public Recno_ValueUser {
 public:
  // Subscribes to the alarm with the refresh class unless it is 0; the
  // subscription is never withdrawn, so a value column lives until the
  // alarm's list is cleared.
  ValueColumn(HolderRunTime_Base* domainHolder, const std::string& name, int32_t refresh);
  ~ValueColumn() override = default;

  // The memoized value of the record, which then depends on the record's segment id.
  Recno_Ref GetValue(const Recno_Ref& record);
  // Reports every segment id changed (mode permitting).
  void Refresh();
  void Start() override { Refresh(); }
  void Fire() override { Refresh(); }

  uint32_t Mode() const { return mode_; }
  size_t SegmentCount() const { return segments_.Count(); }
  const std::string& SegmentStoreName() const { return segmentName_; }
  HolderRunTime_Base* DomainHolder() const { return domainHolder_; }

 protected:
  // The record's value; called only on a memo miss.
  virtual Recno_Ref Compute(const Recno_Ref& record) = 0;

 private:
  HolderRunTime_Base* domainHolder_;   // the keys' holder
  uint32_t mode_;                      // 1, 2 or 3 (above)
  std::string segmentName_;            // the name and "-SEGMENT"
  Store_Secondary<Record_RecnoNotNull, ValueColumn_Segment> segments_;
};

// The system column's value column: the getter's natural as a value of the value holder.
template <int M>
class SystemColumn_Basic : public ValueColumn {
 public:
  explicit SystemColumn_Basic(Column& column);

  HolderRunTime_Base* ValueHolder() const { return valueHolder_; }

 protected:
  // The record is not looked at; a getter answering 0 gives null.
  Recno_Ref Compute(const Recno_Ref&) override {
    uint32_t n = getter_();
    return n == 0 ? nullptr : valueHolder_->MakeNatural(n);
  }

 private:
  HolderRunTime_Base* valueHolder_;
  SystemColumn_Getter getter_;   // bound by the system name
};

extern template class SystemColumn_Basic<-1>;

template <>
class SecondaryColumn_Kind<-3> {
 public:
  SecondaryColumn_Kind(Column& column, const Object_Context&) : basic_(column) {}

  // Consumers read system columns with states only.
  Recno_Ref ComputeValue(const Recno_Ref&, ArgumentFrame*) { Error_Raise(7, "runtime/systemco_e", 38); }
  Recno_Ref ComputeState(const Recno_Ref& record, ArgumentFrame*, int32_t& state) {
    state = 1;
    return basic_.GetValue(record);
  }
  uint32_t ComputeLevel() { return 1; }
  void PassFlagsToOperands(uint32_t) {}
  Recno_Ref FindRecord(const Recno_Ref&, uint8_t&) { return basic_.DomainHolder()->GetGlobal(); }
  HolderRunTime_Base* GetValueHolder() { return basic_.ValueHolder(); }
  HolderRunTime_Base* GetDomainHolder() { return basic_.DomainHolder(); }

  SystemColumn_Basic<-1>& Basic() { return basic_; }

 private:
  SystemColumn_Basic<-1> basic_;
};

// Simple from bytecode 13 on, else Complex.
ColumnRunTime* SystemColumn_NewRunTime(Column& column, const Object_Context& key);
// The imported column's run time until the connection supplies one: null at every record.
ColumnRunTime* ImportedColumn_NewRunTime(Column& column, const Object_Context& key);
