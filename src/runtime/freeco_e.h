// runtime/freeco_e.h - the free column's run time: a permanent column that follows its initial-value column.
//
// A record that was never assigned has the value of the initial-value
// column; its first effective change stores a value of its own, which then
// survives restarts. Every effective change writes its journal line while
// export files are open (the crash journal is one), and otherwise, with a
// verbose protocol log, a warning line. The run time is the changable
// adaptor over FreeColumn_RunTime<-1>, which holds the initial-value
// column's run time and forwards the holders and the reverse lookup to it.
#pragma once

#include <cstdint>
#include <string_view>

#include "runtime/columnrt.h"
#include "runtime/permanco.h"

// A permanent column that takes part in export, changed through FreeColumn::Changed.
class FreeColumn_Base : public PermanentColumn {
 public:
  FreeColumn_Base(HolderRunTime_Base* domainHolder, HolderRunTime_Base* valueHolder, std::string_view name)
      : PermanentColumn(domainHolder, valueHolder, name) {}

  bool HasExportData(uint32_t&) override { return true; }
  // FreeColumn::Changed: a read when the change is COPY, else an assignment;
  // the change comes back as Set2's result change. Never pending.
  bool Changed(const Recno_Ref& record, int32_t& state, Change& change) override;
  // A REPLACE of the value through Changed.
  void SetValue(const Recno_Ref& record, const Recno_Ref& value) override;
};

template <int N>
class FreeColumn_RunTime;

template <>
class FreeColumn_RunTime<-1> : public FreeColumn_Base {
 public:
  // The column is a FreeColumn; its initial-value column runs in the empty context.
  FreeColumn_RunTime(Column& column, const Object_Context& key);

  // The initial-value column's plain value.
  Recno_Ref GetInitialValue(const Recno_Ref& record) override;

  // For ColumnRunTime_ChangableAdaptor: the stored or initial value, state 1.
  Recno_Ref GetValueState(const Recno_Ref& record, ArgumentFrame*, int32_t& state) {
    return GetReplacedValue(record, state);
  }
  // The global record of the initial-value column's domain.
  Recno_Ref FindRecord(const Recno_Ref&, uint8_t&);
  HolderRunTime_Base* GetValueHolder();
  HolderRunTime_Base* GetDomainHolder();

  ColumnRunTime* InitialRunTime() const { return initial_; }

 private:
  ColumnRunTime* initial_;   // the initial-value column's run time
};

extern template class ColumnRunTime_ChangableAdaptor<FreeColumn_RunTime<-1> >;

ColumnRunTime* FreeColumn_NewRunTime(Column& column, const Object_Context& key);
