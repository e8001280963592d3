// objects/virtcolu.cpp - the virtual column's definition and its implementations.
#include "objects/virtcolu.h"

#include "objects/holder.h"

VirtualColumn::VirtualColumn(Holder* domain, Holder* value, bool isStatic, std::string_view name)
    : Column(name), domain_(domain), value_(value), static_(isStatic) {}

VirtualColumn::~VirtualColumn() = default;

Holder* VirtualColumn::ImplementationHolder() { return domain_->IsVirtual() ? domain_ : domain_->First(); }

void VirtualColumn::AddImplementation(std::string_view memberName, Column* implementation) {
  // emplace keeps an entry that is there: the first registration wins.
  implementations_.emplace(ImplementationHolder()->FindMember(memberName), implementation);
}

ColumnRunTime* VirtualColumn::NewRunTime(const Object_Context& arguments) {
  return Column_MakeRunTime(*this, kColumnRunTime_Virtual, arguments);
}
