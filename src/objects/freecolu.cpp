// objects/freecolu.cpp - the free column's definition.
#include "objects/freecolu.h"

#include "error/errors.h"

// Asserts that the initial-value column exists, because Domain and ValueHolder are forwarded to it
// without a null test.
FreeColumn::FreeColumn(std::string_view name, Column* initial) : Column(name), initial_(initial) {
  ZUV_ASSERT(initial, "a free column needs its initial-value column");
}

ColumnRunTime* FreeColumn::NewRunTime(const Object_Context& arguments) {
  return Column_MakeRunTime(*this, kColumnRunTime_Free, arguments);
}
