// runtime/enumerba_e.cpp - the enumerated bag's choice of bag.
#include "runtime/enumerba_e.h"

#include "error/errors.h"
#include "objects/enumerba.h"
#include "util/timer.h"

// Forwards a group's cursor request to one of several operand bags, picked by the number the
// selector column gives for that group. The constructor resolves holders, selector and operands
// once, so NewCursor only has to read the selector and index into the list it built.
template class BagRunTime_Adaptor<SecondaryBag_Static<-4> >;
template class BagRunTime_Adaptor<SecondaryBag_Simple<-4> >;

namespace {

EnumeratedBag& Checked(Bag& bag) {
  auto& enumerated = static_cast<EnumeratedBag&>(bag);
  // Runs from the first member initializer, so the constructor's later casts and its loop work on
  // a bag already known to have operands.
  if (enumerated.Bags().empty()) Error_Raise(7, "runtime/enumerba_e", 15);
  return enumerated;
}

}  // namespace

SecondaryBag_Kind<-4>::SecondaryBag_Kind(Bag& bag, const Object_Context&)
    : elementHolder_(ColumnRunTime_HolderRunTime(Checked(bag).ElementHolder())),
      groupHolder_(ColumnRunTime_HolderRunTime(bag.Domain())),
      selector_(ColumnRunTime_Of(static_cast<EnumeratedBag&>(bag).Selector(), {})) {
  for (Bag* operand : static_cast<EnumeratedBag&>(bag).Bags()) bags_.push_back(BagRunTime_Of(operand, {}));
}

BagRunTime_Triple SecondaryBag_Kind<-4>::NewCursor(const Recno_Ref& group, const Recno_Ref& start) {
  Recno_Ref selected = selector_->GetValue(group, nullptr);
  if (!selected) return {};
  uint32_t k = selected->ConstantValue();
  // The number counts from 1: with three bags, 3 reads bags_[2], while 0 and 4 give the empty
  // triple. Without the zero test the unsigned k - 1 would wrap.
  if (k == 0 || k > bags_.size()) return {};
  return bags_[k - 1]->NewCursor(group, start);
}

uint32_t SecondaryBag_Kind<-4>::ComputeLevel() {
  uint32_t level = 0;
  for (BagRunTime* bag : bags_) {
    level = Level_Max(level, static_cast<uint32_t>(bag->GetLevel()));
    if (level > 31) break;
  }
  return level;
}

void SecondaryBag_Kind<-4>::PassFlagsToOperands(uint32_t mask) {
  for (BagRunTime* bag : bags_) bag->SetFlags(mask);
}

BagRunTime* EnumeratedBag_NewRunTime(Bag& bag, const Object_Context& key) {
  return SecondaryBag_NewRunTime<-4>(bag, key);
}
