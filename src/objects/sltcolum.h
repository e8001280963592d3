// objects/sltcolum.h - the select column: two columns side by side as one pair-valued column.
//
// Its values are pairs of the pair holder, the first column's value and the
// second's at the same record, so the pair holder's components must be the
// two value holders and both columns must share a domain; a definition that
// breaks this stops the load when it is built.
#pragma once

#include <string_view>

#include "objects/column.h"
#include "objects/sharing.h"

class SelectColumn : public Column, public Shareable {
 public:
  // Stops the load with a usage error at the first rule the operands break.
  SelectColumn(Holder* pair, Column* first, Column* second, std::string_view name);

  Holder* Domain() override;
  Holder* ValueHolder() override { return pair_; }
  bool NeverNull() override;
  bool IsStatic() override;
  bool IsStaticValue() override { return IsStatic(); }
  bool IsCheap() override;
  bool IsFixedA() override;
  bool IsFixedB() override;
  bool IsFixedC() override;
  SelectColumn* AsSelect() override { return this; }
  void CollectOperands(Column_Set& set) override;
  void CollectBoundary(const Column_Set& stop, Column_Set& result) override;
  const Column_List& SharedList() override { return SharedItems(); }
  ColumnRunTime* NewRunTimeWith(const Object_Context& arguments) override;
  // The topmost columns under the first column that the second also reads.
  Column_Set Items() override;

  Column* FirstColumn() const { return first_; }
  Column* SecondColumn() const { return second_; }

 private:
  Holder* pair_;     // the product holder of the values
  Column* first_;    // gives the first component
  Column* second_;   // gives the second component
};
