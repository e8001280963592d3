// runtime/sysvieco_e.h - system views: a system value per record of a holder that is not scalar (-77, -33, -32, -76).
//
// A view's implementation gets the record itself. Nothing is cached and no
// alarm refreshes a view: an implementation that reads changing state
// registers its own dependency reads.
#pragma once

#include "runtime/sysunaco_e.h"

template <int N>
  requires(SystemFunction_IsImplemented(N, kSystemFunction_View))
class SecondaryColumn_Kind<N> : public SecondaryColumn_Holders {
 public:
  SecondaryColumn_Kind(Column& column, const Object_Context& key)
      : SecondaryColumn_Holders(column, key),
        function_(SystemFunction_Find<N>(SystemFunction_ColumnOf(column).SystemName())) {}

  // Consumers read system views with states only.
  Recno_Ref ComputeValue(const Recno_Ref&, ArgumentFrame*) { Error_Raise(7, "runtime/sysvieco_e", 167); }
  Recno_Ref ComputeState(const Recno_Ref& record, ArgumentFrame*, int32_t& state) {
    state = 1;
    return OperatorColumn_Result(valueHolder_, function_(record));
  }
  uint32_t ComputeLevel() { return 1; }
  void PassFlagsToOperands(uint32_t) {}

 private:
  SystemFunction_Of<N> function_;
};

// Number views have no implementation; the reverse lookup is the domain's.
template <>
class SecondaryColumn_Kind<-76> : public SystemFunction_NullKind {
 public:
  using SystemFunction_NullKind::SystemFunction_NullKind;
};
