// runtime/unaryco_e.cpp - the result rule, the one-argument kinds and the operator columns' run-time factory.
#include "runtime/unaryco_e.h"

#include <array>
#include <utility>

#include "error/errors.h"
#include "runtime/binaryco_e.h"
#include "runtime/quaterco_e.h"
#include "runtime/ternarco_e.h"

// These definitions pair with the extern template declarations in the header: other sources do not
// instantiate the adaptors implicitly and link to these. A new one-argument kind needs a line in
// both places.
template class ColumnRunTime_Adaptor<SecondaryColumn_Static<-57> >;
template class ColumnRunTime_Adaptor<SecondaryColumn_Static<-58> >;
template class ColumnRunTime_Adaptor<SecondaryColumn_Static<-59> >;
template class ColumnRunTime_Adaptor<SecondaryColumn_Static<-60> >;
template class ColumnRunTime_Adaptor<SecondaryColumn_Static<-61> >;
template class ColumnRunTime_Adaptor<SecondaryColumn_Static<-62> >;
template class ColumnRunTime_Adaptor<SecondaryColumn_Static<-63> >;
template class ColumnRunTime_Adaptor<SecondaryColumn_Static<-64> >;
template class ColumnRunTime_Adaptor<SecondaryColumn_Static<-65> >;
template class ColumnRunTime_Adaptor<SecondaryColumn_Static<-66> >;

Recno_Ref OperatorColumn_Result(HolderRunTime_Base* holder, const Number& result) {
  return result.IsValid() ? holder->MakeNumber(result) : nullptr;
}

Recno_Ref OperatorColumn_Result(HolderRunTime_Base* holder, const String& result) {
  return result.IsNull() ? nullptr : holder->MakeString(result);
}

// A result of 7 becomes a natural value, but 0 becomes null, so a function cannot return zero as a
// value of its own.
Recno_Ref OperatorColumn_Result(HolderRunTime_Base* holder, unsigned int result) {
  return result == 0 ? nullptr : holder->MakeNatural(result);
}

Recno_Ref OperatorColumn_Result(HolderRunTime_Base* holder, bool result) { return holder->MakeBool(result); }

Recno_Ref UnaryColumn_Base::FindRecord(const Recno_Ref&, uint8_t&) { Error_Raise(7, "runtime/unaryco_e", 37); }

namespace {

// The null run time checks the column as the evaluating kinds do: only a static column has one.
template <uint32_t Signature>
ColumnRunTime* MakeRunTime(Column& column, const Object_Context& key) {
  return SecondaryColumn_NewStatic<OperatorColumn_Kind(Signature)>(column, key);
}

using Maker = ColumnRunTime* (*)(Column&, const Object_Context&);

// Slot s holds the maker for signature s, which is what lets the factory index the table directly.
// Signatures without a kind entry get the -54 maker.
template <size_t... Signature>
constexpr std::array<Maker, kOperator_SignatureCount> Makers(std::index_sequence<Signature...>) {
  return {&MakeRunTime<Signature>...};
}

constexpr auto kMakers = Makers(std::make_index_sequence<kOperator_SignatureCount>());

}  // namespace

// The column must be an OperatorColumn, as the cast does not test it.
ColumnRunTime* OperatorColumn_NewRunTime(Column& column, const Object_Context& key) {
  // Only OperatorColumn::NewRunTime asks for this kind.
  uint32_t signature = static_cast<OperatorColumn&>(column).Signature();
  // The count is one past the last slot, so a signature equal to it must raise as well; the test
  // has to precede the table read.
  if (signature >= kOperator_SignatureCount) Error_Raise(7, "runtime/unaryco_e", 61);
  return kMakers[signature](column, key);
}
