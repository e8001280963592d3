// objects/constcol.cpp - construction of constant columns.
#include "objects/constcol.h"

#include "error/errors.h"

// Asserts at construction that both holders are present, and gets its run time from the factory
// installed for constant columns, handing the context over unchanged.
ConstantColumn_Base::ConstantColumn_Base(std::string_view name, Holder* domain, Holder* value)
    : StaticColumn(name), domain_(domain), value_(value) {
  ZUV_ASSERT(domain && value, "a constant column needs its domain and value holders");
}

ColumnRunTime* ConstantColumn_Base::NewRunTime(const Object_Context& arguments) {
  return Column_MakeRunTime(*this, kColumnRunTime_Constant, arguments);
}
