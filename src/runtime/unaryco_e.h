// runtime/unaryco_e.h - operator column run times: the kind of each signature, the parts every arity shares,
// and the one-argument kinds.
//
// Operator columns are static: a value is the bound function applied to the
// payloads of the argument's components, made into a value of the value
// holder, computed again at every read (only the two-argument kinds
// memoize, runtime/binaryco_e). Each of the 25 signatures that evaluate has
// its own kind number; the other 58 use the null run time (-54) of
// runtime/seccol:
//
//   arity  kinds (signature)
//   1      -57 Number<-Number  -58 Number<-String  -59 Number<-natural
//          -62 String<-Number  -61 String<-String  -60 String<-natural
//          -65 natural<-Number -63 natural<-String -64 natural<-natural
//          -66 bool<-bool
//   2      -34 Number<-Number,Number   -35 Number<-String,String
//          -38 String<-Number,String   -39 String<-String,Number
//          -37 String<-String,String   -36 String<-String,natural
//          -41 natural<-String,String  -42 natural<-String,natural
//          -40 natural<-natural,natural
//          -44 bool<-Number,Number     -43 bool<-String,String  -45 bool<-bool,bool
//   3      -85 String<-String,natural,natural
//   4      -88 String<-String,String,natural,natural
//          -84 natural<-String,String,natural,natural
//
// Each arity is a non-template base with what does not depend on the types
// and one thin template over them; SecondaryColumn_Kind<N> of an operator
// kind is that template over the types of N's signature.
#pragma once

#include <cstdint>
#include <type_traits>

#include "objects/operco.h"
#include "runtime/seccol.h"

struct OperatorColumn_KindEntry {
  uint32_t signature;
  int kind;
};

// The signatures that evaluate and their kinds.
inline constexpr OperatorColumn_KindEntry kOperatorColumn_Kinds[] = {
    {Operator_UnarySignature(kOperator_Number, kOperator_Number), -57},
    {Operator_UnarySignature(kOperator_Number, kOperator_String), -58},
    {Operator_UnarySignature(kOperator_Number, kOperator_Natural), -59},
    {Operator_UnarySignature(kOperator_String, kOperator_Number), -62},
    {Operator_UnarySignature(kOperator_String, kOperator_String), -61},
    {Operator_UnarySignature(kOperator_String, kOperator_Natural), -60},
    {Operator_UnarySignature(kOperator_Natural, kOperator_Number), -65},
    {Operator_UnarySignature(kOperator_Natural, kOperator_String), -63},
    {Operator_UnarySignature(kOperator_Natural, kOperator_Natural), -64},
    {Operator_UnarySignature(kOperator_Bool, kOperator_Bool), -66},
    {Operator_BinarySignature(kOperator_Number, kOperator_Number, kOperator_Number), -34},
    {Operator_BinarySignature(kOperator_Number, kOperator_String, kOperator_String), -35},
    {Operator_BinarySignature(kOperator_String, kOperator_Number, kOperator_String), -38},
    {Operator_BinarySignature(kOperator_String, kOperator_String, kOperator_Number), -39},
    {Operator_BinarySignature(kOperator_String, kOperator_String, kOperator_String), -37},
    {Operator_BinarySignature(kOperator_String, kOperator_String, kOperator_Natural), -36},
    {Operator_BinarySignature(kOperator_Natural, kOperator_String, kOperator_String), -41},
    {Operator_BinarySignature(kOperator_Natural, kOperator_String, kOperator_Natural), -42},
    {Operator_BinarySignature(kOperator_Natural, kOperator_Natural, kOperator_Natural), -40},
    {Operator_BinarySignature(kOperator_Bool, kOperator_Number, kOperator_Number), -44},
    {Operator_BinarySignature(kOperator_Bool, kOperator_String, kOperator_String), -43},
    {Operator_BinarySignature(kOperator_Bool, kOperator_Bool, kOperator_Bool), -45},
    {kOperator_SliceSignature, -85},
    {kOperator_WordsSignature, -88},
    {kOperator_FindSignature, -84},
};

// The kind of a signature's run time: -54 for the null run time.
constexpr int OperatorColumn_Kind(uint32_t signature) {
  for (const OperatorColumn_KindEntry& entry : kOperatorColumn_Kinds)
    if (entry.signature == signature) return entry.kind;
  return -54;
}
// The signature of an evaluating operator kind; kOperator_NoSignature for every other kind.
constexpr uint32_t OperatorColumn_SignatureOfKind(int kind) {
  for (const OperatorColumn_KindEntry& entry : kOperatorColumn_Kinds)
    if (entry.kind == kind) return entry.signature;
  return kOperator_NoSignature;
}
// 1 to 4 for an evaluating operator kind, else 0.
constexpr uint32_t OperatorColumn_KindArity(int kind) {
  uint32_t signature = OperatorColumn_SignatureOfKind(kind);
  return signature == kOperator_NoSignature ? 0 : Operator_Arity(signature);
}
template <int N, uint32_t Position>
using OperatorColumn_TypeOf = Operator_TypeOf<OperatorColumn_SignatureOfKind(N), Position>;

// The payload of an argument value for the type. A String is the value's
// own bytes: no reference is taken, so the value must outlive the call.
template <class T>
T OperatorColumn_Payload(const Recno& value) {
  if constexpr (std::is_same_v<T, Number>) return value.NumberValue();
  else if constexpr (std::is_same_v<T, String>) return value.StringValue();
  else if constexpr (std::is_same_v<T, unsigned int>) return value.ConstantValue();
  else return value.BoolValue();
}

// The result rule, tested before the holder is asked: null for a Number
// that is not valid, a null String and a natural 0; a bool is never null.
Recno_Ref OperatorColumn_Result(HolderRunTime_Base* holder, const Number& result);
Recno_Ref OperatorColumn_Result(HolderRunTime_Base* holder, const String& result);
Recno_Ref OperatorColumn_Result(HolderRunTime_Base* holder, unsigned int result);
Recno_Ref OperatorColumn_Result(HolderRunTime_Base* holder, bool result);

// The bound function of the column, which is the typed operator column of R and A...
template <class R, class... A>
typename OperatorColumn_Typed<R, A...>::Function OperatorColumn_FunctionOf(Column& column) {
  ZUV_ASSERT(static_cast<OperatorColumn&>(column).Signature() == (OperatorColumn_Typed<R, A...>::kSignature),
             "an operator run time is made for a column of its own signature");
  return static_cast<OperatorColumn_Typed<R, A...>&>(column).GetFunction();
}

// What the one-argument kinds share: an operator column has no inverse.
class UnaryColumn_Base : public SecondaryColumn_Holders {
 public:
  using SecondaryColumn_Holders::SecondaryColumn_Holders;

  Recno_Ref FindRecord(const Recno_Ref& value, uint8_t& flag);
};

template <class R, class A>
class UnaryColumn_RunTime : public UnaryColumn_Base {
 public:
  UnaryColumn_RunTime(Column& column, const Object_Context& key)
      : UnaryColumn_Base(column, key), function_(OperatorColumn_FunctionOf<R, A>(column)) {}

  // A null argument, which no reader hands over, gives null.
  Recno_Ref ComputeValue(const Recno_Ref& record, ArgumentFrame*) {
    if (!record) return nullptr;
    return OperatorColumn_Result(valueHolder_, function_(OperatorColumn_Payload<A>(*record)));
  }

 private:
  typename UnaryColumn<R, A>::Function function_;
};

template <int N>
  requires(OperatorColumn_KindArity(N) == 1)
class SecondaryColumn_Kind<N> : public UnaryColumn_RunTime<OperatorColumn_TypeOf<N, 0>, OperatorColumn_TypeOf<N, 1> > {
 public:
  using UnaryColumn_RunTime<OperatorColumn_TypeOf<N, 0>, OperatorColumn_TypeOf<N, 1> >::UnaryColumn_RunTime;
};

extern template class ColumnRunTime_Adaptor<SecondaryColumn_Static<-57> >;
extern template class ColumnRunTime_Adaptor<SecondaryColumn_Static<-58> >;
extern template class ColumnRunTime_Adaptor<SecondaryColumn_Static<-59> >;
extern template class ColumnRunTime_Adaptor<SecondaryColumn_Static<-60> >;
extern template class ColumnRunTime_Adaptor<SecondaryColumn_Static<-61> >;
extern template class ColumnRunTime_Adaptor<SecondaryColumn_Static<-62> >;
extern template class ColumnRunTime_Adaptor<SecondaryColumn_Static<-63> >;
extern template class ColumnRunTime_Adaptor<SecondaryColumn_Static<-64> >;
extern template class ColumnRunTime_Adaptor<SecondaryColumn_Static<-65> >;
extern template class ColumnRunTime_Adaptor<SecondaryColumn_Static<-66> >;

// The run time of an operator column: the kind of its signature, or the null run time.
ColumnRunTime* OperatorColumn_NewRunTime(Column& column, const Object_Context& key);
