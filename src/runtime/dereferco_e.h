// runtime/dereferco_e.h - the dereference column's run times: C read at the record that R gives.
//
// Two kinds, each in the Static, Simple and Complex flavours of
// runtime/seccol: -27 when R declares itself never null, which lets the
// direct value skip the null test, and -20 otherwise. R runs in the run
// time's context, C always in the empty one, so every dereference column
// over C shares C's run time. The level is R's plus C's (Level_Add), C
// unasked once R is deep.
#pragma once

#include <cstdint>

#include "runtime/seccol.h"

template <int N>
class DereferenceColumn_Kind {
 public:
  // The column is a DereferenceColumn.
  DereferenceColumn_Kind(Column& column, const Object_Context& key);

  Recno_Ref ComputeValue(const Recno_Ref& record, ArgumentFrame* frames) {
    Recno_Ref reference = reference_->GetValue(record, frames);
    if (N == -20 && !reference) return nullptr;
    return dereferenced_->GetValue(reference, nullptr);
  }
  Recno_Ref ComputeState(const Recno_Ref& record, ArgumentFrame* frames, int32_t& state);
  uint32_t ComputeLevel();
  void PassFlagsToOperands(uint32_t mask) {
    reference_->SetFlags(mask);
    dereferenced_->SetFlags(mask);
  }
  // C's record of the value, then R's record of that.
  Recno_Ref FindRecord(const Recno_Ref& value, uint8_t& flag);
  HolderRunTime_Base* GetValueHolder() { return dereferenced_->GetValueHolder(); }
  HolderRunTime_Base* GetDomainHolder() { return reference_->GetDomainHolder(); }

 private:
  ColumnRunTime* reference_;      // R in the run time's context
  ColumnRunTime* dereferenced_;   // C in the empty context
};

template <>
class SecondaryColumn_Kind<-20> : public DereferenceColumn_Kind<-20> {
 public:
  using DereferenceColumn_Kind<-20>::DereferenceColumn_Kind;
};

template <>
class SecondaryColumn_Kind<-27> : public DereferenceColumn_Kind<-27> {
 public:
  using DereferenceColumn_Kind<-27>::DereferenceColumn_Kind;
};

extern template class DereferenceColumn_Kind<-20>;
extern template class DereferenceColumn_Kind<-27>;
extern template class ColumnRunTime_Adaptor<SecondaryColumn_Static<-20> >;
extern template class ColumnRunTime_Adaptor<SecondaryColumn_Simple<-20> >;
extern template class ColumnRunTime_Adaptor<SecondaryColumn_Complex<-20> >;
extern template class ColumnRunTime_Adaptor<SecondaryColumn_Static<-27> >;
extern template class ColumnRunTime_Adaptor<SecondaryColumn_Simple<-27> >;
extern template class ColumnRunTime_Adaptor<SecondaryColumn_Complex<-27> >;

// -27 when R is never null, else -20; the flavour by the rule of runtime/seccol.
ColumnRunTime* DereferenceColumn_NewRunTime(Column& column, const Object_Context& key);
