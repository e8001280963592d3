// runtime/bagcolum_e.cpp - the run times of the bag-testing columns.
#include "runtime/bagcolum_e.h"

#include "objects/bagcolum.h"

// Answers tests on bags and columns: whether a group holds a value, whether a column is null,
// whether a group is empty, and which item is a group's only one. The factories choose a kind
// number, and the kind's constructor resolves its operands once into run times that later
// computations reuse. Contains does the search for both direct and state reads.
#define ZUV_BAGCOLUMN_FLAVOURS(N)                                 \
  template class ColumnRunTime_Adaptor<SecondaryColumn_Static<N> >; \
  template class ColumnRunTime_Adaptor<SecondaryColumn_Simple<N> >; \
  template class ColumnRunTime_Adaptor<SecondaryColumn_Complex<N> >;
ZUV_BAGCOLUMN_FLAVOURS(-18)
ZUV_BAGCOLUMN_FLAVOURS(-19)
ZUV_BAGCOLUMN_FLAVOURS(-21)
ZUV_BAGCOLUMN_FLAVOURS(-1)
ZUV_BAGCOLUMN_FLAVOURS(-2)
#undef ZUV_BAGCOLUMN_FLAVOURS

template <int N>
ContainsColumn_Kind<N>::ContainsColumn_Kind(Column& column, const Object_Context& key) {
  auto& contains = static_cast<ContainsColumn&>(column);
  valueHolder_ = ColumnRunTime_HolderRunTime(contains.ValueHolder());
  bag_ = BagRunTime_Of(contains.SearchedBag(), Object_Context());
  // The value alone is looked up under the caller's key; the bag and the key column use the empty
  // context.
  value_ = ColumnRunTime_Of(contains.Value(), key);
  if (N == -19) key_ = ColumnRunTime_Of(contains.Key(), Object_Context());
}

template <int N>
bool ContainsColumn_Kind<N>::Contains(const Recno_Ref& record, ArgumentFrame* frames, int32_t& state,
                                      bool levelled) {
  Recno_Ref group = N == -19 ? key_->GetValue(record, frames) : record;
  if (!group) return false;
  int32_t valueState = 1;
  // An unlevelled read leaves the value's state out, but the bag's state is still combined below,
  // which lets ComputeValue notice a pending bag.
  Recno_Ref value = levelled ? value_->GetValueState(record, frames, valueState) : value_->GetValue(record, frames);
  if (levelled) state = Level_Combine(state, valueState);
  // A null start would open the cursor at the group's first item, so a null value has to end here.
  if (!value) return false;
  BagRunTime_Triple triple = bag_->NewCursor(group, value);
  state = Level_Combine(state, triple.state);
  // The cursor lands on the first item at or after the value, so equality must still be checked.
  // With items 2, 5 and 9, value 5 finds 5 and gives true; value 6 finds 9 and gives false.
  return triple.item && Recno_Same(triple.item, value);
}

IsEmptyColumn_Kind::IsEmptyColumn_Kind(Column& column, const Object_Context& key)
    : valueHolder_(ColumnRunTime_HolderRunTime(column.ValueHolder())),
      tested_(ColumnRunTime_Of(static_cast<IsEmptyColumn&>(column).Tested(), key)) {}

BagColumn_Reader::BagColumn_Reader(Bag* bag, Holder* valueHolder)
    : bag_(BagRunTime_Of(bag, Object_Context())), valueHolder_(ColumnRunTime_HolderRunTime(valueHolder)) {}

IsBagEmptyColumn_Kind::IsBagEmptyColumn_Kind(Column& column, const Object_Context&)
    : BagColumn_Reader(static_cast<IsBagEmptyColumn&>(column).TestedBag(), column.ValueHolder()) {}

UniqueColumn_Kind::UniqueColumn_Kind(Column& column, const Object_Context&)
    : BagColumn_Reader(static_cast<UniqueColumn&>(column).TestedBag(), column.ValueHolder()) {}

ColumnRunTime* ContainsColumn_NewRunTime(Column& column, const Object_Context& key) {
  // Kind -19 reads the key column without a null test, so it may be chosen only when there is one.
  if (static_cast<ContainsColumn&>(column).Key()) return SecondaryColumn_NewRunTime<-19>(column, key);
  return SecondaryColumn_NewRunTime<-18>(column, key);
}
ColumnRunTime* IsEmptyColumn_NewRunTime(Column& column, const Object_Context& key) {
  return SecondaryColumn_NewRunTime<-21>(column, key);
}
ColumnRunTime* IsBagEmptyColumn_NewRunTime(Column& column, const Object_Context& key) {
  return SecondaryColumn_NewRunTime<-1>(column, key);
}
ColumnRunTime* UniqueColumn_NewRunTime(Column& column, const Object_Context& key) {
  return SecondaryColumn_NewRunTime<-2>(column, key);
}

// After the member definitions, so that every member is instantiated.
template class ContainsColumn_Kind<-18>;
template class ContainsColumn_Kind<-19>;
