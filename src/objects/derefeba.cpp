// objects/derefeba.cpp - the dereference bag's operand check.
#include "objects/derefeba.h"

#include "error/errors.h"

// Reads a bag at the group a column yields, accepting the pair only when the column's value holder
// is the same object as the bag's domain.
DereferenceBag::DereferenceBag(std::string_view name, Column* reference, Bag* bag)
    : Bag(name), reference_(reference), bag_(bag) {
  if (reference->ValueHolder() != bag->Domain()) Error_Raise(6, "objects/derefeba", 14);
}

DereferenceBag::~DereferenceBag() {}

BagRunTime* DereferenceBag::NewRunTime(const Object_Context& arguments) {
  return Bag_MakeRunTime(*this, kBagRunTime_Dereference, arguments);
}
