// objects/storedco.h - the stored column: an operand column whose values are to be cached.
//
// The column has its operand's values, domain and value holder; only its
// run time differs, keeping expensive values in a per-record cache (or, for
// a static operand, in the value memo). The operand is always run in the
// empty context, so the column takes no part in operand walks.
#pragma once

#include <string_view>

#include "objects/column.h"

class StoredColumn : public Column {
 public:
  StoredColumn(std::string_view name, Column* operand);

  Holder* Domain() override { return operand_->Domain(); }
  Holder* ValueHolder() override { return operand_->ValueHolder(); }
  bool NeverNull() override { return operand_->NeverNull(); }
  bool IsStatic() override { return operand_->IsStatic(); }
  bool IsStaticValue() override { return operand_->IsStaticValue(); }
  ColumnRunTime* NewRunTime(const Object_Context& arguments) override;

  Column* Operand() const { return operand_; }

 private:
  Column* operand_;   // loaded before this column; not owned
};
