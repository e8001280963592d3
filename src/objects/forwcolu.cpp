// objects/forwcolu.cpp - the forward column's definition.
#include "objects/forwcolu.h"

ForwardColumn::ForwardColumn(Holder* domain, Holder* value, bool isStatic, std::string_view name)
    : Column(name), domain_(domain), value_(value), static_(isStatic) {}

ForwardColumn::~ForwardColumn() = default;

void ForwardColumn::CollectOperands(Column_Set& set) {
  if (target_) Column_AddOperandClosure(target_, set);
}

void ForwardColumn::CollectBoundary(const Column_Set& stop, Column_Set& result) {
  if (target_) Column_FindBoundary(target_, stop, result);
}

// Every context: the run time binds its target's run time only when it is activated.
ColumnRunTime* ForwardColumn::NewRunTimeWith(const Object_Context& arguments) {
  return Column_MakeRunTime(*this, kColumnRunTime_Forward, arguments);
}
