// objects/projecba.h - ProjectBag: the values of a function column over a bag's items.
//
// In each group of B, the distinct values F takes on B's items there. A
// function that is a conditional over an equality whose second operand is
// the marker text "__IN_RANGE__" or "__IN_INTERSECTION__" makes the bag
// ephemeral: a pattern part that the loader's rewrites consume, which opens
// no cursor when run.
#pragma once

#include <string_view>

#include "objects/bags.h"

class ProjectBag : public Bag {
 public:
  // The function must be defined on the bag's items (a usage error otherwise).
  ProjectBag(std::string_view name, Bag* bag, Column* function);
  ~ProjectBag() override;
  BagRunTime* NewRunTime(const Object_Context& arguments) override;
  Holder* Domain() override { return bag_->Domain(); }
  Holder* ElementHolder() override { return function_->ValueHolder(); }
  bool IsDisjoint() override;
  ProjectBag* AsProject() override { return this; }
  bool IsStaticValue() override { return bag_->IsStaticValue() && function_->IsStatic(); }
  bool IsCheap() override { return true; }

  Bag* Operand() const { return bag_; }
  Column* Function() const { return function_; }
  bool IsEphemeral() const { return ephemeral_; }

 private:
  Bag* bag_;               // B
  Column* function_;       // F
  bool ephemeral_ = false; // a pattern part that the loader's rewrites consume
};

// Whether the column is a conditional whose condition is an equality with the marker as its second operand.
bool ProjectBag_IsMarked(Column* function, const char* marker);
