// runtime/freeco_e.cpp - the free column's run time, its change entry point and its log line.
#include "runtime/freeco_e.h"

#include <string>

#include "error/errors.h"
#include "objects/freecolu.h"
#include "platform/setup.h"

template class ColumnRunTime_ChangableAdaptor<FreeColumn_RunTime<-1> >;

namespace {

// The text of a record or value for the log, cut after 80 export values; "null" for null.
std::string LogText(HolderRunTime_Base* holder, const Recno_Ref& value) {
  if (!value) return "null";
  String text = HolderRunTime::RecnoText(holder, value, false);
  return text.ToStd();
}

}  // namespace

bool FreeColumn_Base::Changed(const Recno_Ref& record, int32_t& state, Change& change) {
  Change result;
  bool readOnly = state == -1 && change.kind == Change::COPY;
  PermanentColumn_Result set = Set2(record, false, readOnly, state, change, result);
  if (state != -1 && change.kind != Change::COPY) {
    if (IsExporting()) {
      ExportValue(record, set.value);
    } else if (Protocol_IsVerbose()) {
      std::string recordText = LogText(DomainHolder(), record);
      std::string valueText = LogText(ValueHolder(), set.value);
      Log_Warning("FreeColumn::Changed %s - %s - %s", "unknown", recordText.c_str(), valueText.c_str());
    }
  }
  change = std::move(result);
  return false;
}

void FreeColumn_Base::SetValue(const Recno_Ref& record, const Recno_Ref& value) {
  int32_t state = -1;
  Change change = Change::MakeReplace(Change::REPLACE, value);
  Changed(record, state, change);
}

// The stores are made before the initial-value column's run time, which may
// make further free columns' stores: the numbers follow this order.
FreeColumn_RunTime<-1>::FreeColumn_RunTime(Column& column, const Object_Context&)
    : FreeColumn_Base(ColumnRunTime_HolderRunTime(column.Domain()), ColumnRunTime_HolderRunTime(column.ValueHolder()),
                      column.GetName()),
      initial_(ColumnRunTime_Of(static_cast<FreeColumn&>(column).InitialColumn(), Object_Context())) {}

Recno_Ref FreeColumn_RunTime<-1>::GetInitialValue(const Recno_Ref& record) {
  return initial_->GetValue(record, nullptr);
}

Recno_Ref FreeColumn_RunTime<-1>::FindRecord(const Recno_Ref&, uint8_t&) {
  return initial_->GetDomainHolder()->GetGlobal();
}

HolderRunTime_Base* FreeColumn_RunTime<-1>::GetValueHolder() { return initial_->GetValueHolder(); }

HolderRunTime_Base* FreeColumn_RunTime<-1>::GetDomainHolder() { return initial_->GetDomainHolder(); }

ColumnRunTime* FreeColumn_NewRunTime(Column& column, const Object_Context& key) {
  return new ColumnRunTime_ChangableAdaptor<FreeColumn_RunTime<-1> >(column, key);
}
