// runtime/quaterco_e.cpp - the four-argument operator column run times.
#include "runtime/quaterco_e.h"

#include "error/errors.h"

// Opens the nested pairs of a four-argument operator's argument, so that ComputeValue in the
// header can give null whenever Split fails.
template class ColumnRunTime_Adaptor<SecondaryColumn_Static<-84> >;
template class ColumnRunTime_Adaptor<SecondaryColumn_Static<-88> >;

Recno_Ref QuaternaryColumn_Base::FindRecord(const Recno_Ref&, uint8_t&) { Error_Raise(7, "runtime/quaterco_e", 9); }

bool QuaternaryColumn_Base::Split(const Recno_Ref& record, Recno_Ref& a, Recno_Ref& b, Recno_Ref& c,
                                  Recno_Ref& d) const {
  if (!record) return false;
  // Pairs are opened outside in, each tested for null before it is opened further; c and d are
  // tested only at the end, so some outputs may be set on false.
  Recno_Ref outer = domainHolder_->GetFirst(record);
  if (!outer) return false;
  HolderRunTime_Base* first = domainHolder_->GetFirstHolder();
  Recno_Ref inner = first->GetFirst(outer);
  if (!inner) return false;
  HolderRunTime_Base* innermost = first->GetFirstHolder();
  a = innermost->GetFirst(inner);
  b = innermost->GetSecond(inner);
  c = first->GetSecond(outer);
  d = domainHolder_->GetSecond(record);
  return a && b && c && d;
}
