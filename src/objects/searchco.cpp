// objects/searchco.cpp - the search column's answers.
#include "objects/searchco.h"

#include "objects/holder.h"

// Answers the column queries from the operands at the time of the call: the group column gives the
// domain, the bag the value holder, and bag, key and search column must all be static for the
// column to be so.
SearchColumn::SearchColumn(Bag* bag, Column* key, bool order, Column* search, Column* group, Holder* sortType,
                           std::string_view name)
    : Column(name), bag_(bag), key_(key), order_(order), search_(search), group_(group), sortType_(sortType) {}

Holder* SearchColumn::Domain() { return group_->Domain(); }
Holder* SearchColumn::ValueHolder() { return bag_->ElementHolder(); }
bool SearchColumn::IsStatic() { return bag_->IsStaticValue() && key_->IsStatic() && search_->IsStatic(); }
bool SearchColumn::IsCheap() { return search_->IsStatic(); }
bool SearchColumn::IsFixedA() { return Domain()->IsGlobal() || (bag_->IsGlobalDomain() && group_->IsFixedA()); }
// Only the search column's operands enter the closure; the key and group columns add nothing to it
// here.
void SearchColumn::CollectOperands(Column_Set& set) { Column_AddOperandClosure(search_, set); }

ColumnRunTime* SearchColumn::NewRunTimeWith(const Object_Context& arguments) {
  return Column_MakeRunTime(*this, kColumnRunTime_Search, arguments);
}
