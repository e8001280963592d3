// runtime/sysunaco_e.cpp - the one-argument binders and the run-time factory of every system function column.
#include "runtime/sysunaco_e.h"

#include <array>
#include <utility>

#include "error/errors.h"
#include "runtime/sysbinco_e.h"
#include "runtime/sysvieco_e.h"

// The one-argument binders. Their tables belong to the text, natural and
// truth functions of one argument; until those are built every name binds
// the default, which has no value.
template <>
SystemFunction_Of<-5> SystemFunction_Find<-5>(std::string_view name) {
  return SystemFunction_Bind<-5>({}, &SystemFunction_NoValue<String, String>, name);
}
template <>
SystemFunction_Of<-4> SystemFunction_Find<-4>(std::string_view name) {
  return SystemFunction_Bind<-4>({}, &SystemFunction_NoValue<String, unsigned int>, name);
}
template <>
SystemFunction_Of<-6> SystemFunction_Find<-6>(std::string_view name) {
  return SystemFunction_Bind<-6>({}, &SystemFunction_NoValue<unsigned int, String>, name);
}
template <>
SystemFunction_Of<-7> SystemFunction_Find<-7>(std::string_view name) {
  return SystemFunction_Bind<-7>({}, &SystemFunction_NoValue<unsigned int, unsigned int>, name);
}
template <>
SystemFunction_Of<-8> SystemFunction_Find<-8>(std::string_view name) {
  return SystemFunction_Bind<-8>({}, &SystemFunction_NoValue<bool, String>, name);
}

namespace {

using Maker = ColumnRunTime* (*)(Column&, const Object_Context&);

template <int N>
ColumnRunTime* Make(Column& column, const Object_Context& key) {
  // A system function column is neither static nor cheap: no Static flavour.
  if (Setup_GetByteCodeVersion() > 12 || column.IsCheap())
    return new ColumnRunTime_Adaptor<SecondaryColumn_Simple<N> >(column, key);
  return new ColumnRunTime_Adaptor<SecondaryColumn_Complex<N> >(column, key);
}

template <uint32_t Family, size_t... Signature>
constexpr auto Makers(std::index_sequence<Signature...>) {
  return std::array<Maker, sizeof...(Signature)>{&Make<SystemFunction_Kind(Family, Signature)>...};
}

constexpr auto kUnary = Makers<kSystemFunction_Unary>(std::make_index_sequence<16>());
constexpr auto kView = Makers<kSystemFunction_View>(std::make_index_sequence<4>());
// Binary signatures count from 16; the first sixteen entries are never used.
constexpr auto kBinary = Makers<kSystemFunction_Binary>(std::make_index_sequence<80>());

}  // namespace

ColumnRunTime* SystemFunctionColumn_NewRunTime(Column& column, const Object_Context& key) {
  // Only SystemFunctionColumn::NewRunTime asks for this kind.
  auto* system = dynamic_cast<SystemFunctionColumn*>(&column);
  if (!system) Error_Raise(7, "runtime/sysunaco_e", 61);
  uint32_t signature = system->Signature();
  switch (system->Family()) {
    case kSystemFunction_Unary:
      if (signature < kUnary.size()) return kUnary[signature](column, key);
      break;
    case kSystemFunction_View:
      if (signature < kView.size()) return kView[signature](column, key);
      break;
    case kSystemFunction_Binary:
      if (signature >= 16 && signature < kBinary.size()) return kBinary[signature](column, key);
      break;
  }
  Error_Raise(7, "runtime/sysunaco_e", 78);
}
