// objects/constcol.h - constant columns: one literal of the bytecode at every record.
//
// The four scalar types share one base that keeps the two holders; the
// template adds only the literal. A String literal is kept as its bytes
// (the run time makes a String of them at every read). Other column and bag
// kinds ask a constant for its literal at load time through ConstantText
// and ConstantNatural, which answer the empty text and 0 for the other
// types. Nothing checks that the value holder matches the literal's type.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "objects/column.h"
#include "type/numbers.h"
#include "type/strings_.h"

class ConstantColumn_Base : public StaticColumn {
 public:
  ConstantColumn_Base(std::string_view name, Holder* domain, Holder* value);

  Holder* Domain() override { return domain_; }
  Holder* ValueHolder() override { return value_; }
  bool NeverNull() override { return true; }
  ColumnRunTime* NewRunTime(const Object_Context& arguments) override;

 private:
  Holder* domain_;   // not owned
  Holder* value_;    // not owned
};

// How a literal of type T is kept.
template <class T>
struct ConstantColumn_Literal {
  using Type = T;
};
template <>
struct ConstantColumn_Literal<String> {
  using Type = std::string;   // the text's bytes
};

// T is bool, unsigned int, Number or String.
template <class T>
class ConstantColumn : public ConstantColumn_Base {
 public:
  using Literal = typename ConstantColumn_Literal<T>::Type;

  ConstantColumn(std::string_view name, Holder* domain, Holder* value, Literal literal)
      : ConstantColumn_Base(name, domain, value), literal_(std::move(literal)) {}

  const Literal& GetLiteral() const { return literal_; }
  std::string ConstantText() override {
    if constexpr (std::is_same_v<T, String>) return literal_;
    return std::string();
  }
  uint32_t ConstantNatural() override {
    if constexpr (std::is_same_v<T, unsigned int>) return literal_;
    return 0;
  }

 private:
  Literal literal_;
};
