// objects/sequenba.h - SequenceBag: the items of several bags of one domain and element holder, bag after bag.
#pragma once

#include <string_view>

#include "objects/bags.h"

class SequenceBag : public Bag {
 public:
  // At least two bags, all with the first one's domain and elements (usage errors otherwise).
  SequenceBag(std::string_view name, Bag_List bags);
  ~SequenceBag() override;
  Holder* Domain() override { return bags_.front()->Domain(); }
  Holder* ElementHolder() override { return bags_.front()->ElementHolder(); }
  // Static when every operand is.
  bool IsStaticValue() override;
  BagRunTime* NewRunTime(const Object_Context& arguments) override;

  const Bag_List& Bags() const { return bags_; }

 private:
  Bag_List bags_;   // in order; never fewer than two
};
