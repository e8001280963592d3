// objects/enumerba.h - EnumeratedBag: in each group, the items of the bag a natural column selects.
#pragma once

#include <string_view>

#include "objects/bags.h"

class EnumeratedBag : public Bag {
 public:
  // Every bag must lie in the column's domain (an internal error otherwise,
  // after the "Byte code wrong" warning).
  EnumeratedBag(std::string_view name, Column* selector, Bag_List bags);
  ~EnumeratedBag() override;
  Holder* Domain() override { return selector_->Domain(); }
  // The first bag's elements; a bag without operands has none.
  Holder* ElementHolder() override { return bags_.empty() ? nullptr : bags_.front()->ElementHolder(); }
  EnumeratedBag* AsEnumerated() override { return this; }
  // Static when every bag is (the selector is not asked).
  bool IsStaticValue() override;
  bool IsCheap() override { return true; }
  BagRunTime* NewRunTime(const Object_Context& arguments) override;

  Column* Selector() const { return selector_; }
  const Bag_List& Bags() const { return bags_; }

 private:
  Column* selector_;   // C: 1 selects the first bag
  Bag_List bags_;
};
