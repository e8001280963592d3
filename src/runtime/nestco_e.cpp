// runtime/nestco_e.cpp - the nest and new columns' run times.
#include "runtime/nestco_e.h"

#include "objects/nestcolu.h"

// Builds the run times of the nest and new columns. Each constructor first resolves the operand in
// the given context through the shared base, then fetches the holder run times that make values
// and find records again. The two factory functions at the end pick one of the adaptors
// instantiated here.
template class ColumnRunTime_Adaptor<SecondaryColumn_Static<-17> >;
template class ColumnRunTime_Adaptor<SecondaryColumn_Simple<-17> >;
template class ColumnRunTime_Adaptor<SecondaryColumn_Static<-22> >;
template class ColumnRunTime_Adaptor<SecondaryColumn_Simple<-22> >;

SecondaryColumn_Kind<-17>::SecondaryColumn_Kind(Column& column, const Object_Context& key)
    : NestColumn_Operand(static_cast<NestColumn&>(column).Operand(), key),
      pairs_(ColumnRunTime_HolderRunTime(column.ValueHolder())) {}

SecondaryColumn_Kind<-22>::SecondaryColumn_Kind(Column& column, const Object_Context& key)
    : NestColumn_Operand(static_cast<NewColumn&>(column).Operand(), key),
      free_(ColumnRunTime_HolderRunTime(column.ValueHolder())),
      texts_(ColumnRunTime_HolderRunTime(static_cast<NewColumn&>(column).Operand()->ValueHolder())) {}

// Reverses ComputeValue: the free record's identity becomes a text in the operand's own value
// holder, and the operand looks that text up. A null value returns early and leaves flag
// untouched.
Recno_Ref SecondaryColumn_Kind<-22>::FindRecord(const Recno_Ref& value, uint8_t& flag) {
  if (!value) return nullptr;
  return operand_->FindRecord(texts_->MakeString(value->FreeIdentity()), flag);
}

namespace {

// A cheap column: never a value cache, whatever the version or the context.
template <int N>
ColumnRunTime* StaticOrSimple(Column& column, const Object_Context& key) {
  if (column.IsStatic()) return new ColumnRunTime_Adaptor<SecondaryColumn_Static<N> >(column, key);
  return new ColumnRunTime_Adaptor<SecondaryColumn_Simple<N> >(column, key);
}

}  // namespace

ColumnRunTime* NestColumn_NewRunTime(Column& column, const Object_Context& key) {
  return StaticOrSimple<-17>(column, key);
}

ColumnRunTime* NewColumn_NewRunTime(Column& column, const Object_Context& key) {
  return StaticOrSimple<-22>(column, key);
}
