// runtime/dereferco_e.cpp - the dereference column's run times.
#include "runtime/dereferco_e.h"

#include "objects/dercolum.h"
#include "util/timer.h"

// Reads one column at the record that another column yields: the reference operand runs on the
// incoming record, and its result becomes the record for the dereferenced operand. FindRecord
// walks the same chain backwards. The factory at the end picks the kind by whether the reference
// can be null, and the explicit instantiations supply the code that the header declares extern.
template <int N>
DereferenceColumn_Kind<N>::DereferenceColumn_Kind(Column& column, const Object_Context& key)
    : reference_(ColumnRunTime_Of(static_cast<DereferenceColumn&>(column).Reference(), key)),
      dereferenced_(ColumnRunTime_Of(static_cast<DereferenceColumn&>(column).Dereferenced(), Object_Context())) {}

// Both kinds test for a null record here: R's state must reach the reader.
template <int N>
Recno_Ref DereferenceColumn_Kind<N>::ComputeState(const Recno_Ref& record, ArgumentFrame* frames, int32_t& state) {
  int32_t referenceState = 1;
  Recno_Ref reference = reference_->GetValueState(record, frames, referenceState);
  if (!reference) {
    // The null may be pending, so the reference's state goes out with it.
    state = referenceState;
    return nullptr;
  }
  // The budget ran out while R was read: C waits for the recalculation.
  if (Timer_IsTooLong()) {
    state = -1;
    return nullptr;
  }
  int32_t dereferencedState = 1;
  // The caller's frames stop at the reference; the dereferenced operand runs in the empty context
  // and gets none.
  Recno_Ref value = dereferenced_->GetValueState(reference, nullptr, dereferencedState);
  state = Level_Combine(dereferencedState, referenceState);
  return value;
}

template <int N>
uint32_t DereferenceColumn_Kind<N>::ComputeLevel() {
  // A reference at level 40 gives 40 without asking the dereferenced operand; at level 3 the two
  // levels go through Level_Add.
  uint32_t level = reference_->GetLevel();
  if (level <= 31) level = Level_Add(level, dereferenced_->GetLevel());
  return level;
}

template <int N>
Recno_Ref DereferenceColumn_Kind<N>::FindRecord(const Recno_Ref& value, uint8_t& flag) {
  Recno_Ref found = dereferenced_->FindRecord(value, flag);
  // Without a record holding the value there is nothing to look up in the reference, so the search
  // ends before its second step.
  if (!found) return nullptr;
  return reference_->FindRecord(found, flag);
}

// After the member definitions, so that every member is instantiated.
template class DereferenceColumn_Kind<-20>;
// Each line here pairs with an extern template declaration in the header; a kind or flavour
// declared there but not instantiated here would fail to link.
template class DereferenceColumn_Kind<-27>;
template class ColumnRunTime_Adaptor<SecondaryColumn_Static<-20> >;
template class ColumnRunTime_Adaptor<SecondaryColumn_Simple<-20> >;
template class ColumnRunTime_Adaptor<SecondaryColumn_Complex<-20> >;
template class ColumnRunTime_Adaptor<SecondaryColumn_Static<-27> >;
template class ColumnRunTime_Adaptor<SecondaryColumn_Simple<-27> >;
template class ColumnRunTime_Adaptor<SecondaryColumn_Complex<-27> >;

// The cast is unchecked, so the column must be a DereferenceColumn. Kind -27 passes the reference
// on untested in ComputeValue, which is why it is chosen only when NeverNull holds.
ColumnRunTime* DereferenceColumn_NewRunTime(Column& column, const Object_Context& key) {
  if (static_cast<DereferenceColumn&>(column).Reference()->NeverNull())
    return SecondaryColumn_NewRunTime<-27>(column, key);
  return SecondaryColumn_NewRunTime<-20>(column, key);
}
