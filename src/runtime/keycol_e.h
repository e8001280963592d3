// runtime/keycol_e.h - the key column's run times: a pair's first (-51) or second (-52) component.
#pragma once

#include "runtime/seccol.h"

template <int N>
class KeyColumn_Kind : public SecondaryColumn_Holders {
 public:
  using SecondaryColumn_Holders::SecondaryColumn_Holders;

  // The domain is the pair holder.
  Recno_Ref ComputeValue(const Recno_Ref& record, ArgumentFrame*) {
    if (!record) return nullptr;
    return N == -51 ? domainHolder_->GetFirst(record) : domainHolder_->GetSecond(record);
  }
  // A component does not tell the pair.
  Recno_Ref FindRecord(const Recno_Ref&, uint8_t&) { Error_Raise(7, "runtime/keycol_e", N == -51 ? 28 : 50); }
};

template <>
class SecondaryColumn_Kind<-51> : public KeyColumn_Kind<-51> {
 public:
  using KeyColumn_Kind::KeyColumn_Kind;
};

template <>
class SecondaryColumn_Kind<-52> : public KeyColumn_Kind<-52> {
 public:
  using KeyColumn_Kind::KeyColumn_Kind;
};

// The first-component run time when the column's key flag is set, else the second.
ColumnRunTime* KeyColumn_NewRunTime(Column& column, const Object_Context& key);
