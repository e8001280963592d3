// objects/derefeba.h - DereferenceBag: the items of a bag at the group a column gives.
#pragma once

#include <string_view>

#include "objects/bags.h"

class DereferenceBag : public Bag {
 public:
  // The column's values must be the bag's groups (a usage error otherwise).
  DereferenceBag(std::string_view name, Column* reference, Bag* bag);
  ~DereferenceBag() override;
  Holder* Domain() override { return reference_->Domain(); }
  Holder* ElementHolder() override { return bag_->ElementHolder(); }
  DereferenceBag* AsDereference() override { return this; }
  bool IsStaticValue() override { return reference_->IsStatic() && bag_->IsStaticValue(); }
  bool IsCheap() override { return true; }
  BagRunTime* NewRunTime(const Object_Context& arguments) override;

  Column* Reference() const { return reference_; }
  Bag* Operand() const { return bag_; }

 private:
  Column* reference_;   // R: maps a group of this bag to a group of B
  Bag* bag_;            // B
};
