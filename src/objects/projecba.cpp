// objects/projecba.cpp - the project bag's operand check.
#include "objects/projecba.h"

#include <string>

#include "error/errors.h"

ProjectBag::ProjectBag(std::string_view name, Bag* bag, Column* function)
    : Bag(name), bag_(bag), function_(function) {
  if (bag->ElementHolder() != function->Domain()) {
    std::string self(name);
    std::string items = bag->ElementHolder()->GetName();
    std::string domain = function->Domain()->GetName();
    Log_Warning("ProjectBag %s bag.base (%s) != function.holder (%s)", self.c_str(), items.c_str(), domain.c_str());
    Error_Raise(6, "objects/projecba", 25);
  }
}

ProjectBag::~ProjectBag() {}
