// runtime/branchco_e.h - what the branching and comparison kinds share: two operand run times and the flavour instances.
//
// The else, equal and select kinds read two operands, A then B, hand new
// usage bits to A then B, and stop their level walk at an A of 32 or more.
// They differ in when B is read and in how its level enters, so each keeps
// only that in its own header (runtime/elseco_e, equalco_e, selectco_e);
// the conditional and the enumerated kinds have operand lists of their own.
#pragma once

#include <cstdint>

#include "runtime/seccol.h"
#include "util/timer.h"

// A and B for the run time's context; the Complex flavour's context is always empty.
class SecondaryColumn_TwoOperands {
 public:
  SecondaryColumn_TwoOperands(Column* first, Column* second, const Object_Context& key)
      : first_(ColumnRunTime_Of(first, key)), second_(ColumnRunTime_Of(second, key)) {}

  void PassFlagsToOperands(uint32_t mask) {
    first_->SetFlags(mask);
    second_->SetFlags(mask);
  }

  ColumnRunTime* First() const { return first_; }
  ColumnRunTime* Second() const { return second_; }

 protected:
  // A's level when it is 32 or more (B is not asked), else Level_Add of both.
  uint32_t SumLevel() {
    uint32_t level = first_->GetLevel();
    return level > 31 ? level : Level_Add(level, second_->GetLevel());
  }

  ColumnRunTime* first_;    // A, not owned
  ColumnRunTime* second_;   // B, not owned
};

// The definition a kind's run time is made for; only its own definition's NewRunTimeWith asks.
template <class Definition>
Definition& SecondaryColumn_DefinitionOf(Column& column, const char* module, int line) {
  auto* definition = dynamic_cast<Definition*>(&column);
  if (!definition) Error_Raise(7, module, line);
  return *definition;
}

// Declares the three flavour adaptors a kind with all four flavours makes.
#define SECONDARY_COLUMN_EXTERN_FLAVOURS(N)                                 \
  extern template class ColumnRunTime_Adaptor<SecondaryColumn_Static<N> >; \
  extern template class ColumnRunTime_Adaptor<SecondaryColumn_Simple<N> >; \
  extern template class ColumnRunTime_Adaptor<SecondaryColumn_Complex<N> >
// Instantiates them, in the kind's source.
#define SECONDARY_COLUMN_FLAVOURS(N)                                 \
  template class ColumnRunTime_Adaptor<SecondaryColumn_Static<N> >; \
  template class ColumnRunTime_Adaptor<SecondaryColumn_Simple<N> >; \
  template class ColumnRunTime_Adaptor<SecondaryColumn_Complex<N> >
