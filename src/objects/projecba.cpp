// objects/projecba.cpp - the project bag's operand check and its ephemeral marker.
#include "objects/projecba.h"

#include <string>

#include "error/errors.h"
#include "objects/branchco.h"

// A column that is no conditional, or whose condition is no equality, gives false; a marker as the
// equality's first operand does not count.
bool ProjectBag_IsMarked(Column* function, const char* marker) {
  ConditionalColumn* conditional = function->AsConditional();
  if (!conditional) return false;
  EqualColumn* equal = conditional->Condition()->AsEqual();
  return equal && equal->Second()->ConstantText() == marker;
}

ProjectBag::ProjectBag(std::string_view name, Bag* bag, Column* function)
    : Bag(name), bag_(bag), function_(function) {
  // A string_view need not end in a zero byte, so the %s logging below needs this copy.
  std::string self(name);
  // Holders are compared by address: two holders of equal name still fail.
  if (bag->ElementHolder() != function->Domain()) {
    std::string items = bag->ElementHolder()->GetName();
    std::string domain = function->Domain()->GetName();
    Log_Warning("ProjectBag %s bag.base (%s) != function.holder (%s)", self.c_str(), items.c_str(), domain.c_str());
    Error_Raise(6, "objects/projecba", 25);
  }
  if (ProjectBag_IsMarked(function, "__IN_RANGE__") || ProjectBag_IsMarked(function, "__IN_INTERSECTION__")) {
    ephemeral_ = true;
    Log_Warning("Ephemeral ProjectBag %s", self.c_str());
  }
}

ProjectBag::~ProjectBag() {}

BagRunTime* ProjectBag::NewRunTime(const Object_Context& arguments) {
  // The flag only adds a log line; the run time is made either way.
  if (ephemeral_) {
    std::string self = GetName();
    Log_Warning("Running ephemeral ProjectBag %s", self.c_str());
  }
  return Bag_MakeRunTime(*this, kBagRunTime_Project, arguments);
}

bool ProjectBag::IsDisjoint() {
  if (Domain()->IsGlobal()) return true;
  // If items 1 and 2 lay in different groups and F gave 5 for both, 5 would be in two groups;
  // hence F must be injective too.
  return bag_->IsDisjoint() && function_->IsInjective();
}
