// runtime/binaryco_e.h - the two-argument operator column run times, which memoize their values.
//
// The argument is a pair (a, b). A value once computed is remembered in the
// value memo under the run time's own owner number and the pair, null
// included, at cost 0 and state 1, until the next propagation of changes
// empties the memo; a hit replays the reads of the computation, so a
// reader depends on what a fresh computation would have read. Every run
// time draws its own owner number: two columns of one function never share
// a remembered value.
#pragma once

#include <cstdint>

#include "runtime/unaryco_e.h"

class BinaryColumn_Base : public SecondaryColumn_Holders {
 public:
  BinaryColumn_Base(Column& column, const Object_Context& key);

  Recno_Ref FindRecord(const Recno_Ref& value, uint8_t& flag);
  uint32_t MemoOwner() const { return owner_; }

 protected:
  // Computes the value from the pair's two components, both not null.
  using Evaluate = Recno_Ref (*)(const BinaryColumn_Base& self, const Recno& first, const Recno& second);
  // The remembered value of the pair, else the evaluated one, remembered.
  Recno_Ref Memoized(const Recno_Ref& record, Evaluate evaluate) const;

 private:
  uint32_t owner_ = 0;   // memo owner number
};

template <class R, class A, class B>
class BinaryColumn_RunTime : public BinaryColumn_Base {
 public:
  BinaryColumn_RunTime(Column& column, const Object_Context& key)
      : BinaryColumn_Base(column, key), function_(OperatorColumn_FunctionOf<R, A, B>(column)) {}

  Recno_Ref ComputeValue(const Recno_Ref& record, ArgumentFrame*) { return Memoized(record, &Evaluate); }

 private:
  static Recno_Ref Evaluate(const BinaryColumn_Base& self, const Recno& first, const Recno& second) {
    const auto& typed = static_cast<const BinaryColumn_RunTime&>(self);
    return OperatorColumn_Result(typed.valueHolder_, typed.function_(OperatorColumn_Payload<A>(first),
                                                                     OperatorColumn_Payload<B>(second)));
  }

  typename BinaryColumn<R, A, B>::Function function_;
};

template <int N>
  requires(OperatorColumn_KindArity(N) == 2)
class SecondaryColumn_Kind<N>
    : public BinaryColumn_RunTime<OperatorColumn_TypeOf<N, 0>, OperatorColumn_TypeOf<N, 1>,
                                  OperatorColumn_TypeOf<N, 2> > {
 public:
  using BinaryColumn_RunTime<OperatorColumn_TypeOf<N, 0>, OperatorColumn_TypeOf<N, 1>,
                             OperatorColumn_TypeOf<N, 2> >::BinaryColumn_RunTime;
};

extern template class ColumnRunTime_Adaptor<SecondaryColumn_Static<-34> >;
extern template class ColumnRunTime_Adaptor<SecondaryColumn_Static<-35> >;
extern template class ColumnRunTime_Adaptor<SecondaryColumn_Static<-36> >;
extern template class ColumnRunTime_Adaptor<SecondaryColumn_Static<-37> >;
extern template class ColumnRunTime_Adaptor<SecondaryColumn_Static<-38> >;
extern template class ColumnRunTime_Adaptor<SecondaryColumn_Static<-39> >;
extern template class ColumnRunTime_Adaptor<SecondaryColumn_Static<-40> >;
extern template class ColumnRunTime_Adaptor<SecondaryColumn_Static<-41> >;
extern template class ColumnRunTime_Adaptor<SecondaryColumn_Static<-42> >;
extern template class ColumnRunTime_Adaptor<SecondaryColumn_Static<-43> >;
extern template class ColumnRunTime_Adaptor<SecondaryColumn_Static<-44> >;
extern template class ColumnRunTime_Adaptor<SecondaryColumn_Static<-45> >;
