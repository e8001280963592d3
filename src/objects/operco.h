// objects/operco.h - operator columns: built-in functions of one to four scalar arguments as columns.
//
// An operator column presents a plain function of the runtime over the
// scalar types Number, String, unsigned int (a natural) and bool as a
// column: its domain is the argument (a pair for two arguments, nested
// pairs for three and four), its value the function's result. The family
// has 83 signatures, numbered here so that both layers can name one:
//
//   signature   shape                                   number
//   R <- A      one argument                            R * 4 + A
//   R <- A, B   two arguments                           16 + R * 16 + A * 4 + B
//   String <- String, natural, natural                  80
//   String <- String, String, natural, natural          81
//   natural <- String, String, natural, natural         82
//
// with the type codes Number 0, String 1, natural 2, bool 3 (so
// String <- Number, String is 16 + 16 + 0 + 1 = 33). Only the shapes of the
// last three rows exist beyond two arguments.
//
// The definitions are thin templates over a non-template base that keeps
// the holders, the function's name and the signature number; each template
// adds only the typed function pointer. Numbers and Strings reach the
// function by constant reference, naturals and bools by value. The run
// times (runtime/unaryco_e and its sisters) come through the operator
// factory of objects/column.h.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "objects/column.h"
#include "type/numbers.h"
#include "type/strings_.h"

enum Operator_Type : uint32_t {
  kOperator_Number = 0,
  kOperator_String = 1,
  kOperator_Natural = 2,
  kOperator_Bool = 3,
  kOperator_NoType = 4,
};

constexpr uint32_t kOperator_SignatureCount = 83;
constexpr uint32_t kOperator_NoSignature = 83;
constexpr uint32_t kOperator_SliceSignature = 80;       // String <- String, natural, natural
constexpr uint32_t kOperator_WordsSignature = 81;       // String <- String, String, natural, natural
constexpr uint32_t kOperator_FindSignature = 82;        // natural <- String, String, natural, natural

constexpr uint32_t Operator_UnarySignature(uint32_t result, uint32_t a) { return result * 4 + a; }
constexpr uint32_t Operator_BinarySignature(uint32_t result, uint32_t a, uint32_t b) {
  return 16 + result * 16 + a * 4 + b;
}
constexpr uint32_t Operator_Arity(uint32_t signature) {
  return signature < 16 ? 1 : signature < 80 ? 2 : signature == kOperator_SliceSignature ? 3 : 4;
}
// The type code at a position of the signature: 0 the result, 1 the first argument ...
constexpr uint32_t Operator_TypeAt(uint32_t signature, uint32_t position) {
  if (signature < 16) return position == 0 ? signature / 4 : signature % 4;
  if (signature < 80) {
    uint32_t s = signature - 16;
    return position == 0 ? s / 16 : position == 1 ? s / 4 % 4 : s % 4;
  }
  if (position == 0) return signature == kOperator_FindSignature ? kOperator_Natural : kOperator_String;
  if (signature == kOperator_SliceSignature) return position == 1 ? kOperator_String : kOperator_Natural;
  return position <= 2 ? kOperator_String : kOperator_Natural;
}

// The C++ type of a type code, and back.
template <uint32_t Code>
struct Operator_Scalar;
template <>
struct Operator_Scalar<kOperator_Number> { using Type = Number; };
template <>
struct Operator_Scalar<kOperator_String> { using Type = String; };
template <>
struct Operator_Scalar<kOperator_Natural> { using Type = unsigned int; };
template <>
struct Operator_Scalar<kOperator_Bool> { using Type = bool; };

template <class T>
constexpr uint32_t Operator_TypeCode() {
  if constexpr (std::is_same_v<T, Number>) return kOperator_Number;
  else if constexpr (std::is_same_v<T, String>) return kOperator_String;
  else if constexpr (std::is_same_v<T, unsigned int>) return kOperator_Natural;
  else if constexpr (std::is_same_v<T, bool>) return kOperator_Bool;
  else return kOperator_NoType;
}

template <uint32_t Signature, uint32_t Position>
using Operator_TypeOf = typename Operator_Scalar<Operator_TypeAt(Signature, Position)>::Type;

// How a function receives an argument: the value types by constant reference.
template <class T>
using Operator_Param = std::conditional_t<std::is_class_v<T>, const T&, T>;

// The signature number of a result and argument types; the shapes outside the family do not compile.
template <class R, class... A>
constexpr uint32_t Operator_SignatureOf() {
  constexpr uint32_t r = Operator_TypeCode<R>();
  constexpr uint32_t codes[] = {Operator_TypeCode<A>()...};
  static_assert(r != kOperator_NoType && ((Operator_TypeCode<A>() != kOperator_NoType) && ...),
                "operator columns take Number, String, unsigned int and bool");
  if constexpr (sizeof...(A) == 1) {
    return Operator_UnarySignature(r, codes[0]);
  } else if constexpr (sizeof...(A) == 2) {
    return Operator_BinarySignature(r, codes[0], codes[1]);
  } else if constexpr (sizeof...(A) == 3) {
    static_assert(std::is_same_v<R, String> && codes[0] == kOperator_String && codes[1] == kOperator_Natural &&
                      codes[2] == kOperator_Natural,
                  "the one three-argument shape is String <- String, natural, natural");
    return kOperator_SliceSignature;
  } else {
    static_assert(sizeof...(A) == 4 && (r == kOperator_String || r == kOperator_Natural) &&
                      codes[0] == kOperator_String && codes[1] == kOperator_String &&
                      codes[2] == kOperator_Natural && codes[3] == kOperator_Natural,
                  "the four-argument shapes are String or natural <- String, String, natural, natural");
    return r == kOperator_String ? kOperator_WordsSignature : kOperator_FindSignature;
  }
}

// What every operator column keeps; the signature number says which template it is.
class OperatorColumn : public StaticColumn {
 public:
  OperatorColumn(std::string_view name, Holder* value, Holder* domain, std::string_view function,
                 uint32_t signature);

  Holder* Domain() override { return domain_; }
  Holder* ValueHolder() override { return value_; }
  // Through the operator factory, which picks the run time by the signature.
  ColumnRunTime* NewRunTime(const Object_Context& arguments) override;

  const std::string& FunctionName() const { return function_; }
  uint32_t Signature() const { return signature_; }

 private:
  Holder* value_;          // the result type's holder; not owned
  Holder* domain_;         // the argument, or the pair (of pairs) of the arguments; not owned
  std::string function_;   // the node's function name
  uint32_t signature_;     // 0 to 82
};

// The typed part shared by the four templates: the bound function.
template <class R, class... A>
class OperatorColumn_Typed : public OperatorColumn {
 public:
  using Function = R (*)(Operator_Param<A>...);
  static constexpr uint32_t kSignature = Operator_SignatureOf<R, A...>();

  OperatorColumn_Typed(Holder* value, Holder* domain, std::string_view functionName, Function function,
                       std::string_view name)
      : OperatorColumn(name, value, domain, functionName, kSignature), function_(function) {
    ZUV_ASSERT(function, "an operator column needs its function");
  }

  Function GetFunction() const { return function_; }

 private:
  Function function_;
};

template <class R, class A>
class UnaryColumn final : public OperatorColumn_Typed<R, A> {
 public:
  using OperatorColumn_Typed<R, A>::OperatorColumn_Typed;
};

template <class R, class A, class B>
class BinaryColumn final : public OperatorColumn_Typed<R, A, B> {
 public:
  using OperatorColumn_Typed<R, A, B>::OperatorColumn_Typed;
};

template <class R, class A, class B, class C>
class TernaryColumn final : public OperatorColumn_Typed<R, A, B, C> {
 public:
  using OperatorColumn_Typed<R, A, B, C>::OperatorColumn_Typed;
};

template <class R, class A, class B, class C, class D>
class QuaternaryColumn final : public OperatorColumn_Typed<R, A, B, C, D> {
 public:
  using OperatorColumn_Typed<R, A, B, C, D>::OperatorColumn_Typed;
};

// The zero of each result type, for every signature: the Number 0, the null String, 0, false.
template <class R, class... A>
R Operator_ZeroStub(Operator_Param<A>...) {
  if constexpr (std::is_same_v<R, Number>) return Number{0};
  else return R();
}

// The column template of a result and argument types.
template <class R, class... A>
struct Operator_Family;
template <class R, class A>
struct Operator_Family<R, A> { using Column = UnaryColumn<R, A>; };
template <class R, class A, class B>
struct Operator_Family<R, A, B> { using Column = BinaryColumn<R, A, B>; };
template <class R, class A, class B, class C>
struct Operator_Family<R, A, B, C> { using Column = TernaryColumn<R, A, B, C>; };
template <class R, class A, class B, class C, class D>
struct Operator_Family<R, A, B, C, D> { using Column = QuaternaryColumn<R, A, B, C, D>; };

// The types of a signature number as a column template and its function type.
template <uint32_t Signature, class Positions = std::make_index_sequence<Operator_Arity(Signature)>>
struct Operator_SignatureTypes;
template <uint32_t Signature, size_t... P>
struct Operator_SignatureTypes<Signature, std::index_sequence<P...>> {
  using Column = typename Operator_Family<Operator_TypeOf<Signature, 0>, Operator_TypeOf<Signature, P + 1>...>::Column;
  using Function = typename Column::Function;
  static constexpr Function kZeroStub =
      &Operator_ZeroStub<Operator_TypeOf<Signature, 0>, Operator_TypeOf<Signature, P + 1>...>;
};
template <uint32_t Signature>
using Operator_ColumnOf = typename Operator_SignatureTypes<Signature>::Column;
template <uint32_t Signature>
using Operator_FunctionOf = typename Operator_SignatureTypes<Signature>::Function;

