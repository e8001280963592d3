// objects/inhcolum.h - the inherit column: a record of a member holder as a record of the virtual holder.
//
// Building the column is what makes the member holder a member: the
// constructor adds it to the virtual holder under the column's name and
// keeps the declaration index the virtual holder answers for that name.
#pragma once

#include <cstdint>
#include <string_view>

#include "objects/column.h"

class InheritColumn : public StaticColumn {
 public:
  // `name` is the member's name and the column's.
  InheritColumn(Holder* virtualHolder, Holder* member, std::string_view name);

  Holder* Domain() override { return member_; }
  Holder* ValueHolder() override { return virtual_; }
  bool NeverNull() override { return true; }
  bool IsFixedA() override { return true; }
  bool IsFixedB() override { return true; }
  bool IsFixedC() override { return true; }
  // The empty context only: the column reads no operand that could bind one.
  ColumnRunTime* NewRunTime(const Object_Context& arguments) override;

  uint32_t MemberIndex() const { return memberIndex_; }

 private:
  Holder* virtual_;        // V, the column's value holder
  Holder* member_;         // M, the column's domain
  uint32_t memberIndex_;   // M's declaration index in V
};
