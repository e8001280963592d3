// runtime/enumco_e.cpp - the enumerated column's selection.
#include "runtime/enumco_e.h"

#include "objects/branchco.h"

// Computes a column that uses an enumerated selector to choose one of a list of case columns for
// each record. Select does the choosing for both the value path and the state path, which then
// read the chosen case at the same record and with the same frames. A null selector or a constant
// without a case gives null.
SECONDARY_COLUMN_FLAVOURS(-25);

namespace {

EnumeratedColumn& Definition(Column& column) {
  return SecondaryColumn_DefinitionOf<EnumeratedColumn>(column, "runtime/enumco_e", 11);
}

}  // namespace

SecondaryColumn_Kind<-25>::SecondaryColumn_Kind(Column& column, const Object_Context& key)
    : valueHolder_(ColumnRunTime_HolderRunTime(column.ValueHolder())),
      selector_(ColumnRunTime_Of(Definition(column).Selector(), key)),
      selectorSettable_(Definition(column).Selector()->IsChangeable()) {
  const Column_List& cases = Definition(column).Cases();
  cases_.reserve(cases.size());
  // Cases keep the order of the definition, because Select turns a constant straight into a
  // position in this list.
  for (Column* each : cases) cases_.push_back(ColumnRunTime_Of(each, key));
}

ColumnRunTime* SecondaryColumn_Kind<-25>::Select(const Recno_Ref& record, ArgumentFrame* frames,
                                                 Recno_Ref& selector) {
  int32_t ignored = 1;
  // A changeable selector is read through its state path, any other through the plain value path.
  selector = selectorSettable_ ? selector_->GetValueState(record, frames, ignored) : selector_->GetValue(record, frames);
  if (!selector) return nullptr;
  // Constants count from 1; 0 and anything past the last case select none.
  uint32_t constant = selector->ConstantValue();
  // With 3 cases, constant 1 gives cases_[0] and 3 gives cases_[2], while 4 gives none. The zero
  // test must come first, as the unsigned subtraction below would wrap to a huge index.
  if (constant == 0 || constant > cases_.size()) return nullptr;
  return cases_[constant - 1];
}

Recno_Ref SecondaryColumn_Kind<-25>::ComputeValue(const Recno_Ref& record, ArgumentFrame* frames) {
  Recno_Ref selector;
  ColumnRunTime* selected = Select(record, frames, selector);
  return selected ? selected->GetValue(record, frames) : nullptr;
}

Recno_Ref SecondaryColumn_Kind<-25>::ComputeState(const Recno_Ref& record, ArgumentFrame* frames, int32_t& state) {
  Recno_Ref selector;
  ColumnRunTime* selected = Select(record, frames, selector);
  if (!selected) {
    // No case was read that could set the state, so it is set here, to the same 1 that Select
    // starts its own state from.
    state = 1;
    return nullptr;
  }
  // The chosen case writes the caller's state directly.
  return selected->GetValueState(record, frames, state);
}

// Takes the highest level among the cases, or 0 with no cases. Once the running level passes 31
// the rest are not asked: for 4, 40, 7 the third case is skipped.
uint32_t SecondaryColumn_Kind<-25>::ComputeLevel() {
  uint32_t level = 0;
  for (ColumnRunTime* each : cases_) {
    level = Level_Max(level, each->GetLevel());
    if (level > 31) break;
  }
  return level;
}

// Any case may be selected for some record, so all of them get the flags along with the selector.
void SecondaryColumn_Kind<-25>::PassFlagsToOperands(uint32_t mask) {
  selector_->SetFlags(mask);
  for (ColumnRunTime* each : cases_) each->SetFlags(mask);
}

ColumnRunTime* EnumeratedColumn_NewRunTime(Column& column, const Object_Context& key) {
  return SecondaryColumn_NewRunTime<-25>(column, key);
}
