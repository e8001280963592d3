// runtime/quaterco_e.h - the four-argument operator column run times: the word range (-88) and the
// position search (-84).
//
// The argument is (((a, b), c), d); no memo.
#pragma once

#include <cstdint>

#include "runtime/unaryco_e.h"

class QuaternaryColumn_Base : public SecondaryColumn_Holders {
 public:
  using SecondaryColumn_Holders::SecondaryColumn_Holders;

  Recno_Ref FindRecord(const Recno_Ref& value, uint8_t& flag);

 protected:
  // The components of (((a, b), c), d); false when the argument or a component is null.
  bool Split(const Recno_Ref& record, Recno_Ref& a, Recno_Ref& b, Recno_Ref& c, Recno_Ref& d) const;
};

template <class R, class A, class B, class C, class D>
class QuaternaryColumn_RunTime : public QuaternaryColumn_Base {
 public:
  QuaternaryColumn_RunTime(Column& column, const Object_Context& key)
      : QuaternaryColumn_Base(column, key), function_(OperatorColumn_FunctionOf<R, A, B, C, D>(column)) {}

  Recno_Ref ComputeValue(const Recno_Ref& record, ArgumentFrame*) {
    Recno_Ref a, b, c, d;
    if (!Split(record, a, b, c, d)) return nullptr;
    return OperatorColumn_Result(valueHolder_,
                                 function_(OperatorColumn_Payload<A>(*a), OperatorColumn_Payload<B>(*b),
                                           OperatorColumn_Payload<C>(*c), OperatorColumn_Payload<D>(*d)));
  }

 private:
  typename QuaternaryColumn<R, A, B, C, D>::Function function_;
};

template <int N>
  requires(OperatorColumn_KindArity(N) == 4)
class SecondaryColumn_Kind<N>
    : public QuaternaryColumn_RunTime<OperatorColumn_TypeOf<N, 0>, OperatorColumn_TypeOf<N, 1>,
                                      OperatorColumn_TypeOf<N, 2>, OperatorColumn_TypeOf<N, 3>,
                                      OperatorColumn_TypeOf<N, 4> > {
 public:
  using QuaternaryColumn_RunTime<OperatorColumn_TypeOf<N, 0>, OperatorColumn_TypeOf<N, 1>, OperatorColumn_TypeOf<N, 2>,
                                 OperatorColumn_TypeOf<N, 3>, OperatorColumn_TypeOf<N, 4> >::QuaternaryColumn_RunTime;
};

extern template class ColumnRunTime_Adaptor<SecondaryColumn_Static<-84> >;
extern template class ColumnRunTime_Adaptor<SecondaryColumn_Static<-88> >;
