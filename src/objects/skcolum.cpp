// objects/skcolum.cpp - the seek column's answers and its warning about unoptimised groups.
#include "objects/skcolum.h"

#include <string>

#include "objects/holder.h"

// Keeps a seek's operands and answers from them: the group column gives the domain, the bag the
// value holder, and bag, key and position together decide whether the column is static.
SeekColumn::SeekColumn(Bag* bag, Column* key, bool order, Column* position, Column* group, Holder* sortType,
                       std::string_view name)
    : Column(name), bag_(bag), key_(key), order_(order), position_(position), group_(group), sortType_(sortType) {
  // A group column other than self skips the test. A pair domain counts through its second
  // component, so (X, natural) warns just as a plain natural does; construction goes on either
  // way.
  if (group_->IsSelf()) {
    Holder* domain = group_->Domain();
    if (domain->IsConstant() || (domain->IsBuild() && domain->Second()->IsConstant()))
      Log_Warning("Suspected unoptimized SeekColumn %s holder %s", GetName().c_str(), domain->GetName().c_str());
  }
}

Holder* SeekColumn::Domain() { return group_->Domain(); }
Holder* SeekColumn::ValueHolder() { return bag_->ElementHolder(); }
bool SeekColumn::IsStatic() { return bag_->IsStaticValue() && key_->IsStatic() && position_->IsStatic(); }
// The position alone decides; a bag or key that is not static does not matter here.
bool SeekColumn::IsCheap() { return position_->IsStatic(); }
bool SeekColumn::IsFixedA() { return Domain()->IsGlobal() || (bag_->IsGlobalDomain() && group_->IsFixedA()); }

ColumnRunTime* SeekColumn::NewRunTime(const Object_Context& arguments) {
  return Column_MakeRunTime(*this, kColumnRunTime_Seek, arguments);
}
