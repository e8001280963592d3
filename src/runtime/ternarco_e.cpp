// runtime/ternarco_e.cpp - the three-argument operator column run time.
#include "runtime/ternarco_e.h"

#include "error/errors.h"

template class ColumnRunTime_Adaptor<SecondaryColumn_Static<-85> >;

Recno_Ref TernaryColumn_Base::FindRecord(const Recno_Ref&, uint8_t&) { Error_Raise(7, "runtime/ternarco_e", 8); }

bool TernaryColumn_Base::Split(const Recno_Ref& record, Recno_Ref& a, Recno_Ref& b, Recno_Ref& c) const {
  if (!record) return false;
  Recno_Ref inner = domainHolder_->GetFirst(record);
  if (!inner) return false;
  // The pair (a, b) is a value of the domain's first holder, so that holder must take it apart; c
  // sits one level up and comes from the domain itself.
  HolderRunTime_Base* part = domainHolder_->GetFirstHolder();
  a = part->GetFirst(inner);
  b = part->GetSecond(inner);
  c = domainHolder_->GetSecond(record);
  return a && b && c;
}
