// objects/builtin.h - built-in function binding: the operator column that a "G" node's holders and name select.
//
// A built-in function node names a function of the runtime by its text
// ("Number::Add") and gives its types through two holders. The value
// holder's type test (IsNumber, IsString, IsConstant, IsBool, in this order)
// gives the result type; a scalar domain gives one argument, a pair of
// scalars two, and three nested shapes the slice, word-range and
// position-search functions of three and four arguments. Twelve signatures
// choose their function by name from a table whose first entry also takes
// every name the table does not list; twelve more bind one function
// whatever the name; all others bind the zero stub of their signature.
#pragma once

#include <cstdint>
#include <string_view>

#include "objects/operco.h"

// A function of one signature, with that signature's number; As gives it back typed.
class Operator_Function {
 public:
  template <uint32_t Signature>
  static Operator_Function Of(Operator_FunctionOf<Signature> function) {
    Operator_Function erased;
    erased.signature_ = Signature;
    erased.pointer_ = reinterpret_cast<void (*)()>(function);
    return erased;
  }
  template <uint32_t Signature>
  Operator_FunctionOf<Signature> As() const {
    ZUV_ASSERT(signature_ == Signature, "a bound function is called in the form of its own signature");
    return reinterpret_cast<Operator_FunctionOf<Signature>>(pointer_);
  }
  uint32_t Signature() const { return signature_; }

 private:
  uint32_t signature_ = kOperator_NoSignature;
  void (*pointer_)() = nullptr;
};

// The signature of a value holder and a domain holder; kOperator_NoSignature when no operator column covers them.
uint32_t Builtin_Signature(Holder* value, Holder* domain);
// The signature's function for the name, compared byte for byte; an unknown name never fails.
Operator_Function Builtin_FindFunction(uint32_t signature, std::string_view name);
// The column of a built-in function node: the operator column of the holders'
// signature, else a NullColumn on the same holders with a warning naming the function.
Column* Builtin_NewFunctionColumn(std::string_view name, Holder* domain, Holder* value, std::string_view function);
