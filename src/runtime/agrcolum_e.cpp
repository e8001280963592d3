// runtime/agrcolum_e.cpp - the count and aggregate columns' run times.
#include "runtime/agrcolum_e.h"

#include "objects/agrcolum.h"

// Builds the run times of columns that count a bag's items or combine a column's values over them.
// The factories at the end choose a kind; its constructor resolves the operands into run times and
// hands SplittingColumn_Kind a small value object, whose Accumulate, Merge and Unmerge do the
// arithmetic of parts and groups. Operands are looked up under an empty Object_Context, so the
// caller's key reaches the adaptor but is ignored by the kind.
template class ColumnRunTime_Adaptor<SecondaryColumn_Stored<-14> >;
template class ColumnRunTime_Adaptor<SecondaryColumn_Stored<-15> >;
template class ColumnRunTime_Adaptor<SecondaryColumn_Stored<-16> >;

namespace {

CountColumn_Value CountValue(CountColumn& column) {
  return {BagRunTime_Of(column.CountedBag(), Object_Context()), ColumnRunTime_HolderRunTime(column.ValueHolder())};
}

template <class T>
AggregateColumn_Value<T> AggregateValue(AgregateColumn<T>& column) {
  const Agregator<T>* operation;
  if constexpr (std::is_same_v<T, Number>) {
    if (column.IsProduct()) operation = &NumberProduct::Instance();
    else operation = &NumberSum::Instance();
  } else {
    // Naturals have only the sum, and a combined 0 counts as a failure. Parts of 3 and 4 merge to
    // 7 in state 3; taking the 4 out again leaves 3 in state 2.
    operation = &NaturalSum::Instance();
  }
  ColumnRunTime* aggregated = ColumnRunTime_Of(column.Aggregated(), Object_Context());
  return {operation, aggregated, BagRunTime_Of(column.AggregatedBag(), Object_Context()),
          aggregated->GetValueHolder()};
}

}  // namespace

// The null column makes PassFlagsToOperands stop at the bag.
SecondaryColumn_Kind<-14>::SecondaryColumn_Kind(Column& column, const Object_Context&)
    : SplittingColumn_Kind(CountValue(static_cast<CountColumn&>(column)),
                           BagRunTime_Of(static_cast<CountColumn&>(column).CountedBag(), Object_Context()), nullptr,
                           ColumnRunTime_HolderRunTime(column.ValueHolder())) {}

SecondaryColumn_Kind<-15>::SecondaryColumn_Kind(Column& column, const Object_Context&)
    : SplittingColumn_Kind(AggregateValue(static_cast<AgregateColumn<unsigned int>&>(column)),
                           BagRunTime_Of(static_cast<AgregateColumn<unsigned int>&>(column).AggregatedBag(), {}),
                           ColumnRunTime_Of(static_cast<AgregateColumn<unsigned int>&>(column).Aggregated(), {}),
                           ColumnRunTime_Of(static_cast<AgregateColumn<unsigned int>&>(column).Aggregated(), {})
                               ->GetValueHolder()) {}

SecondaryColumn_Kind<-16>::SecondaryColumn_Kind(Column& column, const Object_Context&)
    : SplittingColumn_Kind(AggregateValue(static_cast<AgregateColumn<Number>&>(column)),
                           BagRunTime_Of(static_cast<AgregateColumn<Number>&>(column).AggregatedBag(), {}),
                           ColumnRunTime_Of(static_cast<AgregateColumn<Number>&>(column).Aggregated(), {}),
                           ColumnRunTime_Of(static_cast<AgregateColumn<Number>&>(column).Aggregated(), {})
                               ->GetValueHolder()) {}

ColumnRunTime* CountColumn_NewRunTime(Column& column, const Object_Context& key) {
  return new CountColumn_Adaptor(column, key);
}

ColumnRunTime* AgregateColumn_NewRunTime(Column& column, const Object_Context& key) {
  // This test must come first: kind -15 casts statically to AgregateColumn<unsigned int>, so
  // whatever falls through has to be one.
  if (dynamic_cast<AgregateColumn<Number>*>(&column)) return new ColumnRunTime_Adaptor<SecondaryColumn_Stored<-16> >(column, key);
  return new ColumnRunTime_Adaptor<SecondaryColumn_Stored<-15> >(column, key);
}
