// objects/bagcolum.h - the columns that test a bag: contains, is-empty, is-bag-empty and unique.
//
//   column            answers at record r                                run kinds
//   ContainsColumn    whether the bag holds the value column's value in  -18 (group r), -19 (group
//                     group r or in the key column's group at r          from the key column)
//   IsEmptyColumn     whether the tested column is null at r             -21
//   IsBagEmptyColumn  whether the bag has no item in group r             -1
//   UniqueColumn      the bag's only item in group r; null for none or   -2
//                     for two or more
//
// The answers of the first three are values of a Bool holder, never null.
#pragma once

#include <string_view>

#include "objects/bags.h"
#include "objects/column.h"

class ContainsColumn : public Column {
 public:
  // The key column may be null: the group is the record itself.
  ContainsColumn(Holder* valueHolder, Bag* bag, Column* value, Column* key, std::string_view name);

  Holder* ValueHolder() override { return valueHolder_; }
  Holder* Domain() override { return value_->Domain(); }
  bool NeverNull() override { return true; }
  bool IsStatic() override;
  bool IsStaticValue() override { return IsStatic(); }
  bool IsCheap() override { return bag_->IsStaticValue(); }
  void CollectOperands(Column_Set& set) override { Column_AddOperandClosure(value_, set); }
  void CollectBoundary(const Column_Set& stop, Column_Set& result) override;
  ColumnRunTime* NewRunTimeWith(const Object_Context& arguments) override;

  Bag* SearchedBag() const { return bag_; }
  Column* Value() const { return value_; }
  Column* Key() const { return key_; }

 private:
  Holder* valueHolder_;
  Bag* bag_;
  Column* value_;
  Column* key_;
};

class IsEmptyColumn : public Column {
 public:
  IsEmptyColumn(Holder* valueHolder, Column* tested, std::string_view name);

  Holder* ValueHolder() override { return valueHolder_; }
  Holder* Domain() override { return tested_->Domain(); }
  bool NeverNull() override { return true; }
  bool IsStatic() override { return tested_->IsStatic(); }
  bool IsStaticValue() override { return IsStatic(); }
  bool IsCheap() override { return true; }
  void CollectOperands(Column_Set& set) override { Column_AddOperandClosure(tested_, set); }
  void CollectBoundary(const Column_Set& stop, Column_Set& result) override;
  ColumnRunTime* NewRunTimeWith(const Object_Context& arguments) override;

  Column* Tested() const { return tested_; }

 private:
  Holder* valueHolder_;
  Column* tested_;
};

class IsBagEmptyColumn : public Column {
 public:
  IsBagEmptyColumn(Holder* valueHolder, Bag* bag, std::string_view name);

  Holder* ValueHolder() override { return valueHolder_; }
  Holder* Domain() override { return bag_->Domain(); }
  bool NeverNull() override { return true; }
  bool IsStatic() override { return bag_->IsStaticValue(); }
  bool IsStaticValue() override { return IsStatic(); }
  bool IsCheap() override { return true; }
  ColumnRunTime* NewRunTime(const Object_Context& key) override;

  Bag* TestedBag() const { return bag_; }

 private:
  Holder* valueHolder_;
  Bag* bag_;
};

class UniqueColumn : public Column {
 public:
  UniqueColumn(Bag* bag, std::string_view name);

  Holder* ValueHolder() override { return bag_->ElementHolder(); }
  Holder* Domain() override { return bag_->Domain(); }
  bool IsStatic() override { return bag_->IsStaticValue(); }
  bool IsStaticValue() override { return IsStatic(); }
  bool IsCheap() override { return true; }
  bool IsFixedA() override { return bag_->IsGlobalDomain(); }
  ColumnRunTime* NewRunTime(const Object_Context& key) override;

  Bag* TestedBag() const { return bag_; }

 private:
  Bag* bag_;
};
