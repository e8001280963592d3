// objects/agrcolum.cpp - the count and aggregate columns' definitions.
#include "objects/agrcolum.h"

#include <type_traits>

#include "objects/holder.h"
#include "type/numbers.h"

ColumnRunTime* CountColumn::NewRunTime(const Object_Context& arguments) {
  return Column_MakeRunTime(*this, kColumnRunTime_Count, arguments);
}

template <class T>
ColumnRunTime* AgregateColumn<T>::NewRunTime(const Object_Context& arguments) {
  // The kind is settled at compile time from T, so each instantiation asks for one fixed run-time
  // kind.
  return Column_MakeRunTime(
      *this, std::is_same_v<T, Number> ? kColumnRunTime_AggregateNumber : kColumnRunTime_AggregateNatural, arguments);
}

template <class T>
bool AgregateColumn<T>::IsProduct() const {
  // The comparison is case-sensitive, and a natural column named "Product" still answers false.
  return std::is_same_v<T, Number> && operation_ == "Product";
}

// The header declares both instantiations extern, so the template bodies here must be instantiated
// for exactly these two types.
template class AgregateColumn<Number>;
template class AgregateColumn<unsigned int>;

// The aggregated column must not be null, because its value holder picks the instantiation. The
// caller receives a newly allocated definition.
Column* AgregateColumn_New(Bag* bag, Column* column, std::string_view operation, std::string_view name) {
  if (column->ValueHolder()->IsNumber()) return new AgregateColumn<Number>(bag, column, operation, name);
  return new AgregateColumn<unsigned int>(bag, column, operation, name);
}
