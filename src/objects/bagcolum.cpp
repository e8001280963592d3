// objects/bagcolum.cpp - the bag-testing columns' answers.
#include "objects/bagcolum.h"

#include "objects/holder.h"

// Pointers are stored unchecked; a null key is valid and is passed on as such through Key().
ContainsColumn::ContainsColumn(Holder* valueHolder, Bag* bag, Column* value, Column* key, std::string_view name)
    : Column(name), valueHolder_(valueHolder), bag_(bag), value_(value), key_(key) {}

// A fixed bag is not enough: if the value column can change, the same bag can give another answer.
// IsStaticValue relies on this result too.
bool ContainsColumn::IsStatic() { return bag_->IsStaticValue() && value_->IsStatic(); }

// The search continues in the value column, with the caller's stop set and result set handed
// through unchanged.
void ContainsColumn::CollectBoundary(const Column_Set& stop, Column_Set& result) {
  Column_FindBoundary(value_, stop, result);
}

// The definition passes itself along with the kind, so the run-time side can read the bag, value
// and key from its accessors.
ColumnRunTime* ContainsColumn::NewRunTimeWith(const Object_Context& arguments) {
  return Column_MakeRunTime(*this, kColumnRunTime_Contains, arguments);
}

IsEmptyColumn::IsEmptyColumn(Holder* valueHolder, Column* tested, std::string_view name)
    : Column(name), valueHolder_(valueHolder), tested_(tested) {}

// The tested column is the only operand, so the boundary is whatever the search finds there.
void IsEmptyColumn::CollectBoundary(const Column_Set& stop, Column_Set& result) {
  Column_FindBoundary(tested_, stop, result);
}

ColumnRunTime* IsEmptyColumn::NewRunTimeWith(const Object_Context& arguments) {
  return Column_MakeRunTime(*this, kColumnRunTime_IsEmpty, arguments);
}

IsBagEmptyColumn::IsBagEmptyColumn(Holder* valueHolder, Bag* bag, std::string_view name)
    : Column(name), valueHolder_(valueHolder), bag_(bag) {}

ColumnRunTime* IsBagEmptyColumn::NewRunTime(const Object_Context& key) {
  return Column_MakeRunTime(*this, kColumnRunTime_IsBagEmpty, key);
}

// No value holder is passed in, since the answers are elements of the bag and take its element
// holder.
UniqueColumn::UniqueColumn(Bag* bag, std::string_view name) : Column(name), bag_(bag) {}

ColumnRunTime* UniqueColumn::NewRunTime(const Object_Context& key) {
  return Column_MakeRunTime(*this, kColumnRunTime_Unique, key);
}
