// objects/dercolum.h - the dereference column: C read at the record that R gives.
//
// The definition keeps R and C and refuses, when it is built, an R whose
// records are not C's domain: the column could only ever misread. C is
// always read in the empty context, so only R takes part in operand walks.
#pragma once

#include <string_view>

#include "objects/column.h"

class DereferenceColumn : public Column {
 public:
  // Stops the load with a usage error when R's value holder is not C's domain.
  DereferenceColumn(Column* reference, Column* dereferenced, std::string_view name);

  Holder* Domain() override;
  Holder* ValueHolder() override;
  bool NeverNull() override;
  bool IsStatic() override;
  bool IsStaticValue() override { return IsStatic(); }
  bool IsCheap() override;
  bool IsFixedA() override;
  bool IsFixedB() override;
  bool IsFixedC() override;
  DereferenceColumn* AsDereference() override { return this; }
  void CollectOperands(Column_Set& set) override;
  void CollectBoundary(const Column_Set& stop, Column_Set& result) override;
  // Every context: R runs in it, C always in the empty one.
  ColumnRunTime* NewRunTimeWith(const Object_Context& arguments) override;

  Column* Reference() const { return reference_; }
  Column* Dereferenced() const { return dereferenced_; }

 private:
  Column* reference_;      // R
  Column* dereferenced_;   // C, defined on R's value holder
};
