// objects/nestcolu.cpp - the nest and new columns' definitions.
#include "objects/nestcolu.h"

NestColumn::NestColumn(Column* operand, Holder* pair, std::string_view name)
    : Column(name), operand_(operand), pair_(pair) {
  // Domain() and the static tests call through operand_ unchecked, so a null operand must be
  // stopped here.
  ZUV_ASSERT(operand && pair, "a nest column needs its operand and its pair holder");
}

ColumnRunTime* NestColumn::NewRunTimeWith(const Object_Context& arguments) {
  return Column_MakeRunTime(*this, kColumnRunTime_Nest, arguments);
}

NewColumn::NewColumn(Holder* value, Column* operand, std::string_view name)
    : Column(name), value_(value), operand_(operand) {
  ZUV_ASSERT(value && operand, "a new column needs its free holder and its operand");
}

// Differs from the nest column's factory call only in the kind constant; the argument context is
// passed on unchanged in both.
ColumnRunTime* NewColumn::NewRunTimeWith(const Object_Context& arguments) {
  return Column_MakeRunTime(*this, kColumnRunTime_New, arguments);
}
