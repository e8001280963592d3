// objects/freecolu.h - the free column: a column the application assigns record by record.
//
// Until a record is assigned, its value is the value of the initial-value
// column, from which the free column also takes its domain and its value
// holder. The assigned values are primary data kept in the data file by the
// run time (runtime/freeco_e), made through the factory of objects/column.h.
#pragma once

#include <string_view>

#include "objects/column.h"

class FreeColumn : public Column {
 public:
  // The loader names a free column by its node's string, not by its index.
  FreeColumn(std::string_view name, Column* initial);

  Holder* Domain() override { return initial_->Domain(); }
  Holder* ValueHolder() override { return initial_->ValueHolder(); }
  bool IsChangeable() override { return true; }
  ColumnRunTime* NewRunTime(const Object_Context& arguments) override;

  Column* InitialColumn() const { return initial_; }

 private:
  Column* initial_;   // loaded before this column; not owned
};
