// runtime/searchco_e.cpp - the search column's run times.
#include "runtime/searchco_e.h"

#include "error/errors.h"
#include "objects/searchco.h"
#include "util/timer.h"

// Answers a search within a group: the first element at or past a search value, read from a cursor
// over the bag itself (-31) or over a shared sorter of key and element pairs (-23). The
// constructor fills either bag_ or sorter_, and the other stays null, so later code must branch on
// N before touching them. ComputeState reads the group and the search value, opens the cursor
// there and combines the states met on the way.
template <int N>
SearchColumn_Kind<N>::SearchColumn_Kind(Column& column, const Object_Context& key) {
  auto& search = static_cast<SearchColumn&>(column);
  search_ = ColumnRunTime_Of(search.Search(), key);
  group_ = ColumnRunTime_Of(search.Group(), Object_Context());
  if (N == -31) {
    bag_ = BagRunTime_Of(search.SearchedBag(), Object_Context());
    valueHolder_ = bag_->GetElementHolder();
  } else {
    valueHolder_ = ColumnRunTime_HolderRunTime(search.ValueHolder());
    sorter_ = Sorter_Registry::Obtain(search.SortType(), search.SearchedBag(), search.Key(), search.Order());
  }
}

template <int N>
Recno_Ref SearchColumn_Kind<N>::ComputeState(const Recno_Ref& record, ArgumentFrame* frames, int32_t& state) {
  state = 1;
  Recno_Ref group = group_->GetValue(record, frames);
  if (!group) return nullptr;
  int32_t valueState = 1;
  Recno_Ref value = search_->GetValueState(record, frames, valueState);
  if (N == -23) {
    HolderRunTime_Base* pairs = sorter_->Pairs();
    // Pairing the value with the minimum element lets the cursor start from a key alone; a null
    // value leaves start null, which means the beginning of the group.
    Recno_Ref start = value ? pairs->MakePair(value, valueHolder_->GetMinimum()) : Recno_Ref();
    Categorizer_Path path;
    int32_t cursorState = 1;
    Recno_Ref pair = sorter_->NewCursor(group, start, path, cursorState);
    sorter_->ReleasePath(path);
    state = Level_Combine(cursorState, valueState);
    return pair ? pairs->GetSecond(pair) : nullptr;
  }
  BagRunTime_Triple triple = bag_->NewCursor(group, value);
  state = Level_Combine(triple.state, valueState);
  if (!value || !triple.item) return triple.item;
  // The bag's cursor may land on the search value itself, which is not an answer. In a bag ordered
  // 3, 5, 8, searching 5 lands on 5 and steps to 8, while a search for 4 that lands on 5 returns
  // it unstepped.
  if (!Recno_Same(triple.item, value)) return triple.item;
  int32_t stepState = 1;
  Recno_Ref next = triple.cursor->Next(nullptr, stepState);
  state = Level_Combine(state, stepState);
  return next;
}

template <int N>
void SearchColumn_Kind<N>::PassFlagsToOperands(uint32_t mask) {
  search_->SetFlags(mask);
  group_->SetFlags(mask);
  if (N == -31) {
    bag_->SetFlags(mask);
  } else if (sorter_->SetFlags(mask)) {
    sorter_->PassFlags(mask);
  }
}

ColumnRunTime* SearchColumn_NewRunTime(Column& column, const Object_Context& key) {
  if (static_cast<SearchColumn&>(column).SearchesOwnBag()) return SecondaryColumn_NewRunTime<-31>(column, key);
  return SecondaryColumn_NewRunTime<-23>(column, key);
}

// After the member definitions, so that every member is instantiated.
template class SearchColumn_Kind<-31>;
template class SearchColumn_Kind<-23>;
template class ColumnRunTime_Adaptor<SecondaryColumn_Static<-31> >;
template class ColumnRunTime_Adaptor<SecondaryColumn_Simple<-31> >;
template class ColumnRunTime_Adaptor<SecondaryColumn_Complex<-31> >;
template class ColumnRunTime_Adaptor<SecondaryColumn_Static<-23> >;
template class ColumnRunTime_Adaptor<SecondaryColumn_Simple<-23> >;
template class ColumnRunTime_Adaptor<SecondaryColumn_Complex<-23> >;
