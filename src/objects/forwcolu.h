// objects/forwcolu.h - the forward column: a column declared before the column it stands for.
//
// The loader builds the placeholder from its holders and static flag and
// later gives it its target (Define), so that definitions can name each
// other in any order and in cycles. The target's operands are the
// placeholder's; until it has a target the column is static and null.
#pragma once

#include <string_view>

#include "objects/column.h"

class ForwardColumn : public Column, public Depletable {
 public:
  // Enters the Depletable registry, which must exist.
  ForwardColumn(Holder* domain, Holder* value, bool isStatic, std::string_view name);
  ~ForwardColumn() override;

  Holder* Domain() override { return domain_; }
  Holder* ValueHolder() override { return value_; }
  bool IsForward() override { return true; }
  bool IsStatic() override { return static_ || !target_; }
  bool IsStaticValue() override { return IsStatic(); }
  bool IsCheap() override { return true; }
  // A later definition replaces the earlier.
  void Define(Column* target) override { target_ = target; }
  void Deplete() override { target_ = nullptr; }
  void CollectOperands(Column_Set& set) override;
  void CollectBoundary(const Column_Set& stop, Column_Set& result) override;
  ColumnRunTime* NewRunTimeWith(const Object_Context& arguments) override;

  Column* Target() const { return target_; }

 private:
  Holder* domain_;
  Holder* value_;
  bool static_;               // declared static by its node
  Column* target_ = nullptr;  // none until a defining node names it; not owned
};
