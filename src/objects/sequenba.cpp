// objects/sequenba.cpp - the sequence bag's operand checks.
#include "objects/sequenba.h"

#include <utility>

#include "error/errors.h"

// Joins bags end to end and compares their holders once, at construction, so that Domain and
// ElementHolder can answer from the first bag alone.
SequenceBag::SequenceBag(std::string_view name, Bag_List bags) : Bag(name), bags_(std::move(bags)) {
  if (bags_.size() < 2) Error_Raise(6, "objects/sequenba", 15);
  // Starts at 1 because bag 0 is the measure. Holders are compared by address, so two distinct
  // holders fail even if they look alike.
  for (size_t i = 1; i < bags_.size(); ++i) {
    if (bags_[i]->Domain() != bags_[0]->Domain()) Error_Raise(6, "objects/sequenba", 17);
    if (bags_[i]->ElementHolder() != bags_[0]->ElementHolder()) Error_Raise(6, "objects/sequenba", 18);
  }
}

SequenceBag::~SequenceBag() {}

bool SequenceBag::IsStaticValue() {
  for (Bag* bag : bags_)
    if (!bag->IsStaticValue()) return false;
  return true;
}

BagRunTime* SequenceBag::NewRunTime(const Object_Context& arguments) {
  return Bag_MakeRunTime(*this, kBagRunTime_Sequence, arguments);
}
