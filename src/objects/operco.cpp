// objects/operco.cpp - the operator column's base: its holders, its function's name and its run-time factory.
#include "objects/operco.h"

#include "error/errors.h"

OperatorColumn::OperatorColumn(std::string_view name, Holder* value, Holder* domain, std::string_view function,
                               uint32_t signature)
    : StaticColumn(name), value_(value), domain_(domain), function_(function), signature_(signature) {
  ZUV_ASSERT(value && domain, "an operator column needs its value and domain holders");
  ZUV_ASSERT(signature < kOperator_SignatureCount, "an operator column's signature is one of the 83");
}

ColumnRunTime* OperatorColumn::NewRunTime(const Object_Context& arguments) {
  return Column_MakeRunTime(*this, kColumnRunTime_Operator, arguments);
}
