// objects/inhcolum.cpp - the inherit column enters its member holder into the virtual holder.
#include "objects/inhcolum.h"

#include <string>

#include "objects/holder.h"

namespace {

// The member must be in place before the column asks for its index.
uint32_t AddMember(Holder* virtualHolder, Holder* member, std::string_view name) {
  virtualHolder->AddMember(name, member);
  return virtualHolder->FindMember(name);
}

}  // namespace

InheritColumn::InheritColumn(Holder* virtualHolder, Holder* member, std::string_view name)
    : StaticColumn(name),
      virtual_(virtualHolder),
      member_(member),
      memberIndex_(AddMember(virtualHolder, member, name)) {}

ColumnRunTime* InheritColumn::NewRunTime(const Object_Context& arguments) {
  return Column_MakeRunTime(*this, kColumnRunTime_Inherit, arguments);
}
