// runtime/recnoco_e.h - the record-number column's run time (-68): a free record's identity as text.
//
// The identity is 20 bytes: the record's 16 Guid bytes, then its natural
// (4 bytes, little-endian); the text holder makes a text value of them.
#pragma once

#include "runtime/seccol.h"

template <>
class SecondaryColumn_Kind<-68> : public SecondaryColumn_Holders {
 public:
  using SecondaryColumn_Holders::SecondaryColumn_Holders;

  // A record that is no free record stops the process.
  Recno_Ref ComputeValue(const Recno_Ref& record, ArgumentFrame*) {
    if (!record) return nullptr;
    return valueHolder_->MakeString(record->FreeIdentity());
  }
  Recno_Ref FindRecord(const Recno_Ref&, uint8_t&) { Error_Raise(7, "runtime/recnoco_e", 29); }
};

ColumnRunTime* RecnoColumn_NewRunTime(Column& column, const Object_Context& key);
