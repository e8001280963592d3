// objects/sltcolum.cpp - the select column's invariant and its answers from its two columns.
#include "objects/sltcolum.h"

#include <string>

#include "objects/branchco.h"
#include "objects/holder.h"

// Checks at construction that the pair holder fits the two columns, then answers the null and
// fixed queries by combining theirs. The checks run in order, and each relies on the ones before
// it.
SelectColumn::SelectColumn(Holder* pair, Column* first, Column* second, std::string_view name)
    : TwoSidedColumn(first, second, name), pair_(pair) {
  // Comes first because the checks below read the holder's two components.
  if (!pair_->IsBuild()) Error_Raise(6, "objects/sltcolum", 18);
  if (pair_->First() != first_->ValueHolder()) {
    // Names both holders before the raise, since the error carries only a module and a number.
    Log_Warning("SelectColumn %s: i-> HeadType() (%s) != h -> TypeOf() (%s)", GetName().c_str(),
                pair_->First()->GetName().c_str(), first_->ValueHolder()->GetName().c_str());
    Error_Raise(6, "objects/sltcolum", 22);
  }
  if (pair_->Second() != second_->ValueHolder()) Error_Raise(6, "objects/sltcolum", 24);
  if (first_->Domain() != second_->Domain()) Error_Raise(6, "objects/sltcolum", 25);
}

// A null on either side counts: if the second column may be null, the answer is false whatever the
// first one says.
bool SelectColumn::NeverNull() { return first_->NeverNull() && second_->NeverNull(); }

// On a global domain trivially; A and C need one side, B both.
bool SelectColumn::IsFixedA() { return Domain()->IsGlobal() || first_->IsFixedA() || second_->IsFixedA(); }
bool SelectColumn::IsFixedB() { return Domain()->IsGlobal() || (first_->IsFixedB() && second_->IsFixedB()); }
bool SelectColumn::IsFixedC() { return Domain()->IsGlobal() || first_->IsFixedC() || second_->IsFixedC(); }

ColumnRunTime* SelectColumn::NewRunTimeWith(const Object_Context& arguments) {
  return Column_MakeRunTime(*this, kColumnRunTime_Select, arguments);
}
