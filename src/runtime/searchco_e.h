// runtime/searchco_e.h - the search column's run times: -31 on the bag itself, -23 on a shared sorter.
#pragma once

#include <cstdint>

#include "runtime/bagrt.h"
#include "runtime/seccol.h"
#include "runtime/sorter.h"
#include "util/timer.h"

template <int N>
class SearchColumn_Kind {
 public:
  // The column is a SearchColumn.
  SearchColumn_Kind(Column& column, const Object_Context& key);

  Recno_Ref ComputeValue(const Recno_Ref& record, ArgumentFrame* frames) {
    int32_t state = 1;
    Recno_Ref value = ComputeState(record, frames, state);
    if (N == -23 && state < 0) Log_Warning("ISOFF - SearchColumn::GetStatic with pending");
    return value;
  }
  Recno_Ref ComputeState(const Recno_Ref& record, ArgumentFrame* frames, int32_t& state);
  uint32_t ComputeLevel() { return Level_Add(search_->GetLevel(), 1); }
  void PassFlagsToOperands(uint32_t mask);
  Recno_Ref FindRecord(const Recno_Ref&, uint8_t&) { return group_->GetDomainHolder()->GetGlobal(); }
  HolderRunTime_Base* GetValueHolder() { return valueHolder_; }
  HolderRunTime_Base* GetDomainHolder() { return group_->GetDomainHolder(); }
  Sorter<-1>* GetSorter() const { return sorter_; }

 private:
  ColumnRunTime* search_;              // in the run time's context
  ColumnRunTime* group_;               // in the empty context
  BagRunTime* bag_ = nullptr;          // -31: the bag itself
  Sorter<-1>* sorter_ = nullptr;       // -23: the shared sorter
  HolderRunTime_Base* valueHolder_;
};

template <>
class SecondaryColumn_Kind<-31> : public SearchColumn_Kind<-31> {
 public:
  using SearchColumn_Kind<-31>::SearchColumn_Kind;
};

template <>
class SecondaryColumn_Kind<-23> : public SearchColumn_Kind<-23> {
 public:
  using SearchColumn_Kind<-23>::SearchColumn_Kind;
};

extern template class SearchColumn_Kind<-31>;
extern template class SearchColumn_Kind<-23>;
extern template class ColumnRunTime_Adaptor<SecondaryColumn_Static<-31> >;
extern template class ColumnRunTime_Adaptor<SecondaryColumn_Simple<-31> >;
extern template class ColumnRunTime_Adaptor<SecondaryColumn_Complex<-31> >;
extern template class ColumnRunTime_Adaptor<SecondaryColumn_Static<-23> >;
extern template class ColumnRunTime_Adaptor<SecondaryColumn_Simple<-23> >;
extern template class ColumnRunTime_Adaptor<SecondaryColumn_Complex<-23> >;

// -31 when the bag's own order serves, else -23; the flavour by the rule of runtime/seccol.
ColumnRunTime* SearchColumn_NewRunTime(Column& column, const Object_Context& key);
