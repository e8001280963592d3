// objects/branchco.h - the branching and comparison columns: conditional, else, enumerated and equal.
//
// Each chooses per record which operand to read (or, for the equal column,
// compares two), so only the operands on the chosen path are read and
// become dependencies. The conditional, else and equal columns reach their
// operands from two sides and are Shareable: the columns both sides read are
// candidates for parameters. Their run times are the flavours of
// runtime/seccol over the kind numbers -30, -82, -25 and -28, made through
// the factories the run-time layer installs.
#pragma once

#include <cstdint>
#include <string_view>

#include "objects/column.h"
#include "objects/sharing.h"

// A two-sided composite: A and B read at the same record, of A's domain, static when both are, cheap
// when either is, and sharing the columns under A that B also reads. The else, equal and select
// columns are such composites and add their values.
class TwoSidedColumn : public Column, public Shareable {
 public:
  Holder* Domain() override;
  bool IsStatic() override;
  bool IsStaticValue() override { return IsStatic(); }
  bool IsCheap() override;
  const Column_List& SharedList() override { return SharedItems(); }
  void CollectOperands(Column_Set& set) override;
  // Both sides.
  void CollectBoundary(const Column_Set& stop, Column_Set& result) override;
  // The topmost columns under A that B also reads.
  Column_Set Items() override;

 protected:
  TwoSidedColumn(Column* first, Column* second, std::string_view name);

  Column* first_;    // A
  Column* second_;   // B
};

// Then's value where the condition is true, else's where it is false, null where it is null.
class ConditionalColumn : public Column, public Shareable {
 public:
  ConditionalColumn(Column* condition, Column* then, Column* otherwise, std::string_view name);

  Holder* Domain() override;
  Holder* ValueHolder() override;
  bool NeverNull() override;
  // Cached: the operands' answers never change once loaded.
  bool IsStatic() override;
  bool IsStaticValue() override { return IsStatic(); }
  bool IsCheap() override;
  const Column_List& SharedList() override { return SharedItems(); }
  ConditionalColumn* AsConditional() override { return this; }
  void CollectOperands(Column_Set& set) override;
  void CollectBoundary(const Column_Set& stop, Column_Set& result) override;
  ColumnRunTime* NewRunTimeWith(const Object_Context& arguments) override;
  // The topmost columns under the condition that either branch also reads.
  Column_Set Items() override;

  Column* Condition() const { return condition_; }
  Column* Then() const { return then_; }
  Column* Else() const { return else_; }

 private:
  Column* condition_;        // Boolean values
  Column* then_;
  Column* else_;             // the same value holder as then
  int8_t staticCache_ = -1;  // -1 not yet known, else the IsStatic answer
};

// A's value, and B's where A is null.
class ElseColumn : public TwoSidedColumn {
 public:
  ElseColumn(Column* first, Column* fallback, std::string_view name);

  Holder* ValueHolder() override;
  // Null only where B is.
  bool NeverNull() override;
  // A alone: B is read only where A is null.
  void CollectBoundary(const Column_Set& stop, Column_Set& result) override;
  ColumnRunTime* NewRunTimeWith(const Object_Context& arguments) override;

  Column* First() const { return first_; }
  Column* Fallback() const { return second_; }   // B, read only where A is null
};

// The case column that the selector's enumeration constant (from 1) names; null past the last.
class EnumeratedColumn : public Column {
 public:
  // At least one case: the value holder is the first case's.
  EnumeratedColumn(Column* selector, Column_List cases, std::string_view name);

  Holder* Domain() override;
  Holder* ValueHolder() override;
  // The cases alone: the selector only picks among them.
  bool IsStatic() override;
  bool IsStaticValue() override { return IsStatic(); }
  void CollectOperands(Column_Set& set) override;
  ColumnRunTime* NewRunTimeWith(const Object_Context& arguments) override;

  Column* Selector() const { return selector_; }
  const Column_List& Cases() const { return cases_; }

 private:
  Column* selector_;   // S, enumeration constants
  Column_List cases_;  // c1 .. cn in node order; fixed at construction
};

// Whether A and B agree at the record (two nulls do), as a Boolean of the value holder.
class EqualColumn : public TwoSidedColumn {
 public:
  EqualColumn(Holder* valueHolder, Column* first, Column* second, std::string_view name);

  Holder* ValueHolder() override { return valueHolder_; }
  bool NeverNull() override { return true; }
  EqualColumn* AsEqual() override { return this; }
  ColumnRunTime* NewRunTimeWith(const Object_Context& arguments) override;

  Column* First() const { return first_; }
  Column* Second() const { return second_; }

 private:
  Holder* valueHolder_;   // the Boolean holder of the results
};

// The columns under `side` that the other side's operand closure reaches, topmost only:
// the items of a two-sided composite.
Column_Set Shareable_ItemsBetween(Column* side, const Column_Set& otherClosure);
// The same against `other`'s operand closure.
Column_Set Shareable_ItemsBetween(Column* side, Column* other);
