// runtime/forwardco_e.cpp - the forward column's run times.
#include "runtime/forwardco_e.h"

#include "error/errors.h"
#include "objects/forwcolu.h"
#include "platform/setup.h"
#include "type/recnocache.h"
#include "util/timer.h"

template class ColumnRunTime_Adaptor<SecondaryColumn_Static<-67> >;
template class ColumnRunTime_Adaptor<SecondaryColumn_Static<-86> >;
template class ColumnRunTime_Adaptor<SecondaryColumn_Simple<-86> >;
template class ColumnRunTime_Adaptor<SecondaryColumn_Static<-24> >;
template class ColumnRunTime_Adaptor<SecondaryColumn_Simple<-24> >;

namespace {

Recursive_Arguments ToArguments(const Object_Context& key) { return Recursive_Arguments(key.begin(), key.end()); }

Object_Context ToContext(const Recursive_Arguments& arguments) {
  Object_Context key;
  for (const void* argument : arguments) key.push_back(static_cast<Object*>(const_cast<void*>(argument)));
  return key;
}

}  // namespace

ForwardColumn_RunTime<-1>::ForwardColumn_RunTime(Column& column, const Object_Context& key)
    : SecondaryColumn_Holders(column, key), column_(&column), key_(key) {
  Recursive::Enqueue(this, &column, ToArguments(key));
}

void ForwardColumn_RunTime<-1>::Activate(Object* definition, const Recursive_Arguments& arguments) {
  auto* forward = dynamic_cast<ForwardColumn*>(definition);
  if (!forward) Error_Raise(7, "runtime/forwardco_e", 39);
  // Depleted at the end of the run, or the run time was made without one.
  if (!forward->Target()) Error_Raise(7, "runtime/forwardco_e", 41);
  target_ = ColumnRunTime_Of(forward->Target(), ToContext(arguments));
}

ColumnRunTime* ForwardColumn_RunTime<-1>::Target() {
  if (!target_) Activate(column_, ToArguments(key_));
  return target_;
}

ForwardColumn_Cached<-1>::ForwardColumn_Cached(Column& column, const Object_Context& key)
    : ForwardColumn_RunTime<-1>(column, key) {
  RecnoCache_NewColumnId(owner_);
}

Recno_Ref ForwardColumn_Cached<-1>::ComputeValue(const Recno_Ref& record, ArgumentFrame* frames) {
  // The memo is keyed by the record alone: a value that depends on parameter
  // values would be handed to the next reader with other ones.
  if (frames) return Target()->GetValue(record, frames);
  RecnoCache_Key key(owner_, record);
  Recno_Ref value;
  int32_t state = 1;
  if (key.Find(value, state)) return value;
  value = Target()->GetValue(record, nullptr);
  if (Timer_IsTooLong()) Log_Warning("ISOFF - ForwardColumn - storing static value when timer is off");
  key.Store(value, 0, 1);
  return value;
}

ColumnRunTime* ForwardColumn_NewRunTime(Column& column, const Object_Context& key) {
  if (!static_cast<ForwardColumn&>(column).Target()) return SecondaryColumn_NewStatic<-67>(column, key);
  // A forward column is always cheap: never a value cache of its own.
  if (Setup_GetByteCodeVersion() > 12) {
    if (column.IsStatic()) return new ColumnRunTime_Adaptor<SecondaryColumn_Static<-24> >(column, key);
    return new ColumnRunTime_Adaptor<SecondaryColumn_Simple<-24> >(column, key);
  }
  if (column.IsStatic()) return new ColumnRunTime_Adaptor<SecondaryColumn_Static<-86> >(column, key);
  return new ColumnRunTime_Adaptor<SecondaryColumn_Simple<-86> >(column, key);
}
