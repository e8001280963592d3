// runtime/enumco_e.h - the enumerated column's run times (kind -25).
//
// The selector is read with its direct value (a settable selector, which
// refuses direct reads, through its state) and contributes neither state
// nor level: the value and state are the selected case's alone, and the
// level is the largest of the cases'. One case is read per value, found by
// index.
#pragma once

#include <cstdint>
#include <vector>

#include "runtime/branchco_e.h"

template <>
class SecondaryColumn_Kind<-25> {
 public:
  SecondaryColumn_Kind(Column& column, const Object_Context& key);

  Recno_Ref ComputeValue(const Recno_Ref& record, ArgumentFrame* frames);
  // The selected case's value and state unchanged; null with state 1 when none is selected.
  Recno_Ref ComputeState(const Recno_Ref& record, ArgumentFrame* frames, int32_t& state);
  // Level_Max over the cases in order, stopping once it passes 31.
  uint32_t ComputeLevel();
  void PassFlagsToOperands(uint32_t mask);
  // The single record of the selector's domain, which only the global holder has.
  Recno_Ref FindRecord(const Recno_Ref&, uint8_t&) { return selector_->GetDomainHolder()->GetGlobal(); }
  HolderRunTime_Base* GetValueHolder() { return valueHolder_; }
  HolderRunTime_Base* GetDomainHolder() { return selector_->GetDomainHolder(); }

 private:
  // The case the selector names at the record, null for none; `selector` keeps its value alive.
  ColumnRunTime* Select(const Recno_Ref& record, ArgumentFrame* frames, Recno_Ref& selector);

  HolderRunTime_Base* valueHolder_;    // the first case's value holder's, for the empty context
  ColumnRunTime* selector_;            // S, not owned
  bool selectorSettable_;              // S answers only GetValueState
  std::vector<ColumnRunTime*> cases_;  // c1 .. cn; the run times are not owned
};

SECONDARY_COLUMN_EXTERN_FLAVOURS(-25);

ColumnRunTime* EnumeratedColumn_NewRunTime(Column& column, const Object_Context& key);
