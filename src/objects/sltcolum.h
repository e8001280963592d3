// objects/sltcolum.h - the select column: two columns side by side as one pair-valued column.
//
// Its values are pairs of the pair holder, the first column's value and the
// second's at the same record, so the pair holder's components must be the
// two value holders and both columns must share a domain; a definition that
// breaks this stops the load when it is built.
#pragma once

#include <string_view>

#include "objects/branchco.h"
#include "objects/column.h"

class SelectColumn : public TwoSidedColumn {
 public:
  // Stops the load with a usage error at the first rule the operands break.
  SelectColumn(Holder* pair, Column* first, Column* second, std::string_view name);

  Holder* ValueHolder() override { return pair_; }
  bool NeverNull() override;
  bool IsFixedA() override;
  bool IsFixedB() override;
  bool IsFixedC() override;
  SelectColumn* AsSelect() override { return this; }
  ColumnRunTime* NewRunTimeWith(const Object_Context& arguments) override;

  Column* FirstColumn() const { return first_; }    // gives the first component
  Column* SecondColumn() const { return second_; }  // gives the second component

 private:
  Holder* pair_;     // the product holder of the values
};
