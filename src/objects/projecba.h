// objects/projecba.h - ProjectBag: the values of a function column over a bag's items.
#pragma once

#include <string_view>

#include "objects/bags.h"

class ProjectBag : public Bag {
 public:
  // The function must be defined on the bag's items (a usage error otherwise).
  ProjectBag(std::string_view name, Bag* bag, Column* function);
  ~ProjectBag() override;
  Holder* Domain() override { return bag_->Domain(); }
  Holder* ElementHolder() override { return function_->ValueHolder(); }
  ProjectBag* AsProject() override { return this; }

  Bag* Operand() const { return bag_; }
  Column* Function() const { return function_; }
  bool IsEphemeral() const { return ephemeral_; }

 private:
  Bag* bag_;               // B
  Column* function_;       // F
  bool ephemeral_ = false; // a pattern part that the loader's rewrites consume
};
