// objects/intersba.h - IntersectBag: the items of one bag that another bag also holds, group by group.
#pragma once

#include <string_view>

#include "objects/bags.h"

class IntersectBag : public Bag {
 public:
  // Both bags in one domain; with `sameElements` both with the same
  // elements, else B's elements pairs whose first part is A's elements
  // (usage errors otherwise).
  IntersectBag(std::string_view name, Bag* first, Bag* second, bool sameElements);
  ~IntersectBag() override;
  BagRunTime* NewRunTime(const Object_Context& arguments) override;
  Holder* Domain() override { return first_->Domain(); }
  Holder* ElementHolder() override { return second_->ElementHolder(); }

  Bag* First() const { return first_; }
  Bag* Second() const { return second_; }
  bool SameElements() const { return sameElements_; }

 private:
  Bag* first_;         // A
  Bag* second_;        // B
  bool sameElements_;  // false: B holds pairs keyed by A's elements
};
