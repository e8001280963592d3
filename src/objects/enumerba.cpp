// objects/enumerba.cpp - the enumerated bag's operand check.
#include "objects/enumerba.h"

#include <string>
#include <utility>

#include "error/errors.h"

// Gathers the bags a selector chooses among and compares each one's domain with the selector's by
// address, so an empty list passes.
EnumeratedBag::EnumeratedBag(std::string_view name, Column* selector, Bag_List bags)
    : Bag(name), selector_(selector), bags_(std::move(bags)) {
  for (Bag* bag : bags_) {
    if (bag->Domain() == selector->Domain()) continue;
    // The copy supplies the terminating null that %s needs and a string_view does not promise.
    std::string self(name);
    Log_Warning("Byte code wrong - EnumeratedBag - %s", self.c_str());
    Error_Raise(7, "objects/enumerba", 25);
  }
}

EnumeratedBag::~EnumeratedBag() {}

bool EnumeratedBag::IsStaticValue() {
  for (Bag* bag : bags_)
    if (!bag->IsStaticValue()) return false;
  return true;
}

BagRunTime* EnumeratedBag::NewRunTime(const Object_Context& arguments) {
  return Bag_MakeRunTime(*this, kBagRunTime_Enumerated, arguments);
}
