// objects/intersba.cpp - the intersect bag's operand checks.
#include "objects/intersba.h"

#include "error/errors.h"

// Intersects two bags that share a domain, refusing unfit operands on construction. Holders are
// compared by pointer, so a structurally equal but separate holder is refused. The operands must
// outlive the bag, which reads its domain and elements through them.
IntersectBag::IntersectBag(std::string_view name, Bag* first, Bag* second, bool sameElements)
    : Bag(name), first_(first), second_(second), sameElements_(sameElements) {
  if (first->Domain() != second->Domain()) Error_Raise(6, "objects/intersba", 16);
  Holder* items = second->ElementHolder();
  if (sameElements) {
    if (first->ElementHolder() != items) Error_Raise(6, "objects/intersba", 18);
    return;
  }
  if (!items->IsBuild()) Error_Raise(6, "objects/intersba", 20);
  if (items->First() != first->ElementHolder()) Error_Raise(6, "objects/intersba", 21);
}

IntersectBag::~IntersectBag() {}

BagRunTime* IntersectBag::NewRunTime(const Object_Context& arguments) {
  return Bag_MakeRunTime(*this, kBagRunTime_Intersect, arguments);
}
