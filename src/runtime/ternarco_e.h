// runtime/ternarco_e.h - the three-argument operator column run time (-85): the byte slice of a text.
//
// The argument is ((a, b), c); no memo.
#pragma once

#include <cstdint>

#include "runtime/unaryco_e.h"

class TernaryColumn_Base : public SecondaryColumn_Holders {
 public:
  using SecondaryColumn_Holders::SecondaryColumn_Holders;

  Recno_Ref FindRecord(const Recno_Ref& value, uint8_t& flag);

 protected:
  // The components of ((a, b), c); false when the argument or a component is null.
  bool Split(const Recno_Ref& record, Recno_Ref& a, Recno_Ref& b, Recno_Ref& c) const;
};

template <class R, class A, class B, class C>
class TernaryColumn_RunTime : public TernaryColumn_Base {
 public:
  TernaryColumn_RunTime(Column& column, const Object_Context& key)
      : TernaryColumn_Base(column, key), function_(OperatorColumn_FunctionOf<R, A, B, C>(column)) {}

  Recno_Ref ComputeValue(const Recno_Ref& record, ArgumentFrame*) {
    Recno_Ref a, b, c;
    if (!Split(record, a, b, c)) return nullptr;
    return OperatorColumn_Result(valueHolder_, function_(OperatorColumn_Payload<A>(*a), OperatorColumn_Payload<B>(*b),
                                                         OperatorColumn_Payload<C>(*c)));
  }

 private:
  typename TernaryColumn<R, A, B, C>::Function function_;
};

template <int N>
  requires(OperatorColumn_KindArity(N) == 3)
class SecondaryColumn_Kind<N>
    : public TernaryColumn_RunTime<OperatorColumn_TypeOf<N, 0>, OperatorColumn_TypeOf<N, 1>,
                                   OperatorColumn_TypeOf<N, 2>, OperatorColumn_TypeOf<N, 3> > {
 public:
  using TernaryColumn_RunTime<OperatorColumn_TypeOf<N, 0>, OperatorColumn_TypeOf<N, 1>, OperatorColumn_TypeOf<N, 2>,
                              OperatorColumn_TypeOf<N, 3> >::TernaryColumn_RunTime;
};

extern template class ColumnRunTime_Adaptor<SecondaryColumn_Static<-85> >;
