// runtime/sysunaco_e.h - system function columns: the kind of each signature, the binders, and the one-argument kinds.
//
// A system function column binds its built-in name to an implementation
// when its run time is made. The implementations are plain functions of the
// arguments' native values (Strings by reference, naturals by value; a view
// gets the record itself); a null String or a natural 0 means no value, a
// bool is always a value. Each family is a table of signature to kind:
//
//   family  signature (R <- A [, B])         kind   implementation
//   unary   String <- String                 -5     bound by name
//           String <- natural                -4     bound by name
//           natural <- String                -6     bound by name
//           natural <- natural               -7     bound by name
//           bool <- String                   -8     bound by name
//           the other eleven                 -74    none: always null
//   view    String                           -77    bound by name
//           natural                          -33    bound by name
//           bool                             -32    bound by name
//           Number                           -76    none: always null
//   binary  String <- String, String         -9     one implementation for every name
//           String <- String, natural        -11    bound by name
//           natural <- String, String        -10    bound by name
//           natural <- String, natural       -69    bound by name
//           the other sixty                  -75    none: always null
//
// Each implemented kind has a binder, SystemFunction_Find<N> (name), over a
// table of rows (name, function) and a default for every name the table
// does not list; the families' tables are filled in by the modules that own
// the functions, each binder in its family's source. The one- and
// two-argument kinds cache their values per argument through a ValueColumn
// (runtime/systemco_e) and refresh by the column's refresh class; views
// cache nothing and are never refreshed. Run times are Simple from bytecode
// 13 on and Complex below; the level is 1 (0 without implementation), so the
// Complex flavour's "-F" store stays empty.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "objects/operco.h"
#include "objects/systemco.h"
#include "runtime/seccol.h"
#include "runtime/systemco_e.h"
#include "runtime/unaryco_e.h"

struct SystemFunction_KindEntry {
  uint32_t family;
  uint32_t signature;
  int kind;
};

inline constexpr SystemFunction_KindEntry kSystemFunction_Kinds[] = {
    {kSystemFunction_Unary, Operator_UnarySignature(kOperator_String, kOperator_String), -5},
    {kSystemFunction_Unary, Operator_UnarySignature(kOperator_String, kOperator_Natural), -4},
    {kSystemFunction_Unary, Operator_UnarySignature(kOperator_Natural, kOperator_String), -6},
    {kSystemFunction_Unary, Operator_UnarySignature(kOperator_Natural, kOperator_Natural), -7},
    {kSystemFunction_Unary, Operator_UnarySignature(kOperator_Bool, kOperator_String), -8},
    {kSystemFunction_View, kOperator_String, -77},
    {kSystemFunction_View, kOperator_Natural, -33},
    {kSystemFunction_View, kOperator_Bool, -32},
    {kSystemFunction_Binary, Operator_BinarySignature(kOperator_String, kOperator_String, kOperator_String), -9},
    {kSystemFunction_Binary, Operator_BinarySignature(kOperator_String, kOperator_String, kOperator_Natural), -11},
    {kSystemFunction_Binary, Operator_BinarySignature(kOperator_Natural, kOperator_String, kOperator_String), -10},
    {kSystemFunction_Binary, Operator_BinarySignature(kOperator_Natural, kOperator_String, kOperator_Natural), -69},
};
inline constexpr int kSystemFunction_NullKinds[] = {-74, -76, -75};   // by family

// The kind of a family's signature.
constexpr int SystemFunction_Kind(uint32_t family, uint32_t signature) {
  for (const SystemFunction_KindEntry& entry : kSystemFunction_Kinds)
    if (entry.family == family && entry.signature == signature) return entry.kind;
  return kSystemFunction_NullKinds[family];
}
// The entry of an implemented kind; the family's count for the null kinds and every other number.
constexpr SystemFunction_KindEntry SystemFunction_EntryOf(int kind) {
  for (const SystemFunction_KindEntry& entry : kSystemFunction_Kinds)
    if (entry.kind == kind) return entry;
  return {3, kOperator_NoSignature, 0};
}
constexpr bool SystemFunction_IsImplemented(int kind, uint32_t family) {
  return SystemFunction_EntryOf(kind).family == family;
}

// The C++ types of an implemented kind's result and arguments.
template <int N>
struct SystemFunction_Types {
  static constexpr SystemFunction_KindEntry kEntry = SystemFunction_EntryOf(N);
  static constexpr uint32_t kResult =
      kEntry.family == kSystemFunction_View ? kEntry.signature : Operator_TypeAt(kEntry.signature, 0);
  using R = typename Operator_Scalar<kResult>::Type;
};

// The implementation's type of an implemented kind.
template <int N, uint32_t Family = SystemFunction_EntryOf(N).family>
struct SystemFunction_FunctionOf;
template <int N>
struct SystemFunction_FunctionOf<N, kSystemFunction_Unary> {
  using A = Operator_TypeOf<SystemFunction_EntryOf(N).signature, 1>;
  using Type = typename SystemFunction_Types<N>::R (*)(Operator_Param<A>);
};
template <int N>
struct SystemFunction_FunctionOf<N, kSystemFunction_View> {
  using Type = typename SystemFunction_Types<N>::R (*)(const Recno_Ref&);
};
template <int N>
struct SystemFunction_FunctionOf<N, kSystemFunction_Binary> {
  using A = Operator_TypeOf<SystemFunction_EntryOf(N).signature, 1>;
  using B = Operator_TypeOf<SystemFunction_EntryOf(N).signature, 2>;
  using Type = typename SystemFunction_Types<N>::R (*)(Operator_Param<A>, Operator_Param<B>);
};
template <int N>
using SystemFunction_Of = typename SystemFunction_FunctionOf<N>::Type;

// One row of a binder's table.
template <int N>
struct SystemFunction_Row {
  std::string_view name;
  SystemFunction_Of<N> function;
};

// The row of the name (compared byte for byte), else the default.
template <int N>
SystemFunction_Of<N> SystemFunction_Bind(std::span<const SystemFunction_Row<N> > rows, SystemFunction_Of<N> fallback,
                                         std::string_view name) {
  for (const SystemFunction_Row<N>& row : rows)
    if (row.name == name) return row.function;
  return fallback;
}

// The binder of each implemented kind; it never fails.
template <int N>
SystemFunction_Of<N> SystemFunction_Find(std::string_view name);
template <> SystemFunction_Of<-5> SystemFunction_Find<-5>(std::string_view name);
template <> SystemFunction_Of<-4> SystemFunction_Find<-4>(std::string_view name);
template <> SystemFunction_Of<-6> SystemFunction_Find<-6>(std::string_view name);
template <> SystemFunction_Of<-7> SystemFunction_Find<-7>(std::string_view name);
template <> SystemFunction_Of<-8> SystemFunction_Find<-8>(std::string_view name);
template <> SystemFunction_Of<-77> SystemFunction_Find<-77>(std::string_view name);
template <> SystemFunction_Of<-33> SystemFunction_Find<-33>(std::string_view name);
template <> SystemFunction_Of<-32> SystemFunction_Find<-32>(std::string_view name);
template <> SystemFunction_Of<-9> SystemFunction_Find<-9>(std::string_view name);
template <> SystemFunction_Of<-11> SystemFunction_Find<-11>(std::string_view name);
template <> SystemFunction_Of<-10> SystemFunction_Find<-10>(std::string_view name);
template <> SystemFunction_Of<-69> SystemFunction_Find<-69>(std::string_view name);

// The defaults of the binders: no value (a bool answers false).
template <class R, class... A>
R SystemFunction_NoValue(Operator_Param<A>...) {
  return R();
}

// The system function column of the run time's column.
inline SystemFunctionColumn& SystemFunction_ColumnOf(Column& column) {
  return static_cast<SystemFunctionColumn&>(column);
}

// The one-argument value column: the bound function at the argument's payload.
template <class R, class A, int M>
class SystemUnaryColumn_RunTime : public ValueColumn {
 public:
  // Where the kinds over this value column stop the unsupported operations.
  static constexpr const char* kFile = "runtime/sysunaco_e";
  static constexpr int kGetValueLine = 243;
  static constexpr int kFindRecordLine = 247;

  SystemUnaryColumn_RunTime(Column& column, R (*function)(Operator_Param<A>))
      : ValueColumn(ColumnRunTime_HolderRunTime(column.Domain()), column.GetName(),
                    SystemFunction_ColumnOf(column).RefreshClass()),
        valueHolder_(ColumnRunTime_HolderRunTime(column.ValueHolder())),
        function_(function) {}

  HolderRunTime_Base* ValueHolder() const { return valueHolder_; }

 protected:
  Recno_Ref Compute(const Recno_Ref& record) override {
    return OperatorColumn_Result(valueHolder_, function_(OperatorColumn_Payload<A>(*record)));
  }

 private:
  HolderRunTime_Base* valueHolder_;
  R (*function_)(Operator_Param<A>);
};

// What the kinds without implementation share: null everywhere, level 0.
class SystemFunction_NullKind : public SecondaryColumn_Holders {
 public:
  using SecondaryColumn_Holders::SecondaryColumn_Holders;

  Recno_Ref ComputeValue(const Recno_Ref&, ArgumentFrame*) { return nullptr; }
  Recno_Ref ComputeState(const Recno_Ref&, ArgumentFrame*, int32_t& state) {
    state = 1;
    return nullptr;
  }
  uint32_t ComputeLevel() { return 0; }
  void PassFlagsToOperands(uint32_t) {}
};

template <>
class SecondaryColumn_Kind<-74> : public SystemFunction_NullKind {
 public:
  using SystemFunction_NullKind::SystemFunction_NullKind;
  Recno_Ref FindRecord(const Recno_Ref&, uint8_t&) { Error_Raise(7, "runtime/sysunaco_e", 220); }
};

// What the implemented one- and two-argument kinds share, over their value column.
template <class Values>
class SystemFunction_ValueKind {
 public:
  template <class... Args>
  explicit SystemFunction_ValueKind(Column& column, Args&&... args) : values_(column, args...) {}

  // Consumers read system function columns with states only.
  Recno_Ref ComputeValue(const Recno_Ref&, ArgumentFrame*) { Error_Raise(7, Values::kFile, Values::kGetValueLine); }
  Recno_Ref ComputeState(const Recno_Ref& record, ArgumentFrame*, int32_t& state) {
    state = 1;
    return values_.GetValue(record);
  }
  uint32_t ComputeLevel() { return 1; }
  void PassFlagsToOperands(uint32_t) {}
  Recno_Ref FindRecord(const Recno_Ref&, uint8_t&) { Error_Raise(7, Values::kFile, Values::kFindRecordLine); }
  HolderRunTime_Base* GetValueHolder() { return values_.ValueHolder(); }
  HolderRunTime_Base* GetDomainHolder() { return values_.DomainHolder(); }

  Values& ValueColumnPart() { return values_; }

 private:
  Values values_;
};

template <int N>
  requires(SystemFunction_IsImplemented(N, kSystemFunction_Unary))
class SecondaryColumn_Kind<N>
    : public SystemFunction_ValueKind<
          SystemUnaryColumn_RunTime<typename SystemFunction_Types<N>::R, typename SystemFunction_FunctionOf<N>::A, -1> > {
  using Base = SystemFunction_ValueKind<
      SystemUnaryColumn_RunTime<typename SystemFunction_Types<N>::R, typename SystemFunction_FunctionOf<N>::A, -1> >;

 public:
  SecondaryColumn_Kind(Column& column, const Object_Context&)
      : Base(column, SystemFunction_Find<N>(SystemFunction_ColumnOf(column).SystemName())) {}
};

// The run time of a system function column of any family: its signature's kind, Simple from bytecode 13 on.
ColumnRunTime* SystemFunctionColumn_NewRunTime(Column& column, const Object_Context& key);
