// objects/nestcolu.h - the nest and new columns: a record paired with its value, and a free record named by a text.
//
// Both are thin wrappers of one operand column X, always cheap, and run in
// X's argument context: the nest column gives the pair (r, X(r)) of a pair
// holder and is inverted by the pair's first component; the new column
// reads X's text as a free record's 20-byte identity.
#pragma once

#include <string_view>

#include "objects/column.h"

class NestColumn : public Column {
 public:
  // `pair` has X's domain as its first component and X's value holder as its second.
  NestColumn(Column* operand, Holder* pair, std::string_view name);

  Holder* Domain() override { return operand_->Domain(); }
  Holder* ValueHolder() override { return pair_; }
  bool NeverNull() override { return operand_->NeverNull(); }
  bool IsStatic() override { return operand_->IsStatic(); }
  bool IsStaticValue() override { return operand_->IsStatic(); }
  bool IsCheap() override { return true; }
  bool IsFixedA() override { return true; }
  bool IsFixedB() override { return true; }
  bool IsFixedC() override { return true; }
  void CollectOperands(Column_Set& set) override { Column_AddOperandClosure(operand_, set); }
  void CollectBoundary(const Column_Set& stop, Column_Set& result) override {
    Column_FindBoundary(operand_, stop, result);
  }
  ColumnRunTime* NewRunTimeWith(const Object_Context& arguments) override;

  Column* Operand() const { return operand_; }

 private:
  Column* operand_;   // X; not owned
  Holder* pair_;
};

class NewColumn : public Column {
 public:
  // `value` is the free holder of the records; X's values are texts.
  NewColumn(Holder* value, Column* operand, std::string_view name);

  Holder* Domain() override { return operand_->Domain(); }
  Holder* ValueHolder() override { return value_; }
  bool IsStatic() override { return operand_->IsStatic(); }
  bool IsStaticValue() override { return operand_->IsStatic(); }
  bool IsCheap() override { return true; }
  bool IsFixedA() override { return operand_->IsFixedA(); }
  bool IsFixedB() override { return operand_->IsFixedB(); }
  bool IsFixedC() override { return operand_->IsFixedC(); }
  void CollectOperands(Column_Set& set) override { Column_AddOperandClosure(operand_, set); }
  void CollectBoundary(const Column_Set& stop, Column_Set& result) override {
    Column_FindBoundary(operand_, stop, result);
  }
  ColumnRunTime* NewRunTimeWith(const Object_Context& arguments) override;

  Column* Operand() const { return operand_; }

 private:
  Holder* value_;
  Column* operand_;   // X; not owned
};
