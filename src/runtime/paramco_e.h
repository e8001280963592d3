// runtime/paramco_e.h - the generic run time of a column in a parameter context (-71).
//
// Below bytecode 13 a column whose shared sub-columns are not all bound yet
// binds one of them itself: it computes the parameter's value, puts it into
// a new innermost argument frame, and evaluates the column in the context
// extended by that parameter, where the parameter reads its frame. Static
// columns take the Static flavour, columns in a non-empty context the Simple
// one, the others the Complex one, which caches from level 32 up in the
// outermost context; the level is the parameter's, added to the column's
// below 32.
#pragma once

#include <cstdint>

#include "runtime/seccol.h"

template <>
class SecondaryColumn_Kind<-71> {
 public:
  // The column's first free parameter in the key, and the column in the key extended by it.
  SecondaryColumn_Kind(Column& column, const Object_Context& key);

  Recno_Ref ComputeValue(const Recno_Ref& record, ArgumentFrame* frames);
  Recno_Ref ComputeState(const Recno_Ref& record, ArgumentFrame* frames, int32_t& state);
  uint32_t ComputeLevel();
  // Every flavour passes new bits on: to the parameter, then to the column.
  void ReceiveFlags(uint32_t& flags, uint32_t mask);
  Recno_Ref FindRecord(const Recno_Ref& value, uint8_t& flag) { return column_->FindRecord(value, flag); }
  HolderRunTime_Base* GetValueHolder() { return column_->GetValueHolder(); }
  HolderRunTime_Base* GetDomainHolder() { return column_->GetDomainHolder(); }

  ColumnRunTime* Parameter() const { return parameter_; }
  ColumnRunTime* Bound() const { return column_; }

 private:
  ColumnRunTime* parameter_;   // the free parameter in the key
  ColumnRunTime* column_;      // the column in the extended key
};

extern template class ColumnRunTime_Adaptor<SecondaryColumn_Static<-71> >;
extern template class ColumnRunTime_Adaptor<SecondaryColumn_Simple<-71> >;
extern template class ColumnRunTime_Adaptor<SecondaryColumn_Complex<-71> >;

// Static for a static column, Simple inside a context, else Complex.
ColumnRunTime* ParameterColumn_NewRunTime(Column& column, const Object_Context& key);
