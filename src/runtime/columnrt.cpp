// runtime/columnrt.cpp - the column run-time base, the frame reader and the column kinds' run-time factories.
#include "runtime/columnrt.h"

#include <algorithm>

#include "error/errors.h"
#include "objects/holder.h"
#include "runtime/agrcolum_e.h"
#include "runtime/condco_e.h"
#include "runtime/elseco_e.h"
#include "runtime/enumco_e.h"
#include "runtime/equalco_e.h"
#include "runtime/dereferco_e.h"
#include "runtime/searchco_e.h"
#include "runtime/seekco_e.h"
#include "runtime/bagcolum_e.h"
#include "runtime/forwardco_e.h"
#include "runtime/freeco_e.h"
#include "runtime/inheritco_e.h"
#include "runtime/keycol_e.h"
#include "runtime/lessco_e.h"
#include "runtime/nestco_e.h"
#include "runtime/paramco_e.h"
#include "runtime/privatco_e.h"
#include "runtime/randomco.h"
#include "runtime/recnoco_e.h"
#include "runtime/seccol.h"
#include "runtime/selectco_e.h"
#include "runtime/selfco_e.h"
#include "runtime/singleco_e.h"
#include "runtime/storedco_e.h"
#include "runtime/sysunaco_e.h"
#include "runtime/systemco_e.h"
#include "runtime/unaryco_e.h"
#include "runtime/virtuaco_e.h"

// This is the one explicit instantiation that the `extern template` line in the header relies on.
// Other files that include the header are told not to instantiate the class themselves, so
// removing this line would leave them with unresolved members at link time.
template class Column_SimpleRunTime<-1>;

// A run time that does not override this refuses the change by raising, as ColumnRunTime_Adaptor
// and Column_SimpleRunTime do. ColumnRunTime_ChangableAdaptor overrides it and forwards to its
// implementation. There is no return value after the raise, so the function depends on Error_Raise
// not coming back.
bool ColumnRunTime_Base::Changed(const Recno_Ref&, int32_t&, Change&) { Error_Raise(7, "runtime/columnrt", 45); }

void ColumnRunTime_Base::MarkDirty() { Error_Raise(7, "runtime/columnrt", 47); }

// Registration happens in the base constructor, before a derived adaptor has built its `impl_`. A
// lookup of the same column and key made during that construction can therefore already meet this
// pointer, but must not call its operations until the constructor has finished.
ColumnRunTime::ColumnRunTime(std::string_view, Column& column, const Object_Context& key) {
  Register(column, key, this);
}

HolderRunTime_Base* ColumnRunTime_HolderRunTime(Holder* holder) {
  return Runnable<HolderRunTime>::GetRunTime(holder, Object_Context());
}

// The arguments are part of the identity: one column used under two different contexts has two run
// times. With an empty context this gives the column's own run time, which Column_SimpleRunTime
// keeps as `inner_` for holders and FindRecord.
ColumnRunTime* ColumnRunTime_Of(Column* column, const Object_Context& arguments) {
  return Runnable<ColumnRunTime>::GetRunTime(column, arguments);
}

namespace {

// Finds where the column stands in the key, counted from the outermost argument; the reader's
// constructor turns that into a distance from the innermost frame. With a key of three columns,
// the one at index 0 is read 2 frames out and the one at index 2 is read 0 frames out.
ColumnRunTime* MakeParameterReader(Column& column, const Object_Context& key) {
  auto at = std::find(key.begin(), key.end(), static_cast<Object*>(&column));
  // Only Column::NewRunTimeFor asks, and only for a key that holds the column.
  if (at == key.end()) Error_Raise(7, "runtime/columnrt", 41);
  // The check above must come first: for a key of three, a missing column would give index 3, and
  // 3 - 1 - 3 wraps to 4294967295 as an unsigned frame distance.
  return new Column_SimpleRunTime<-1>(column, key, static_cast<uint32_t>(at - key.begin()));
}

}  // namespace

// Each kind number is tied to the function that builds its run time, so a new column kind needs a
// line here besides its own factory.
void ColumnRunTime_RegisterFactories() {
  Column_SetRunTimeFactory(kColumnRunTime_Parameter, MakeParameterReader);
  Column_SetRunTimeFactory(kColumnRunTime_Binding, ParameterColumn_NewRunTime);
  Column_SetRunTimeFactory(kColumnRunTime_Null, NullColumn_NewRunTime);
  Column_SetRunTimeFactory(kColumnRunTime_Key, KeyColumn_NewRunTime);
  Column_SetRunTimeFactory(kColumnRunTime_Less, LessColumn_NewRunTime);
  Column_SetRunTimeFactory(kColumnRunTime_Private, PrivateColumn_NewRunTime);
  Column_SetRunTimeFactory(kColumnRunTime_Random, RandomColumn_NewRunTime);
  Column_SetRunTimeFactory(kColumnRunTime_Recno, RecnoColumn_NewRunTime);
  Column_SetRunTimeFactory(kColumnRunTime_Self, SelfColumn_NewRunTime);
  Column_SetRunTimeFactory(kColumnRunTime_Singleton, SingletonColumn_NewRunTime);
  Column_SetRunTimeFactory(kColumnRunTime_Stored, StoredColumn_NewRunTime);
  Column_SetRunTimeFactory(kColumnRunTime_Constant, ConstantColumn_NewRunTime);
  Column_SetRunTimeFactory(kColumnRunTime_Operator, OperatorColumn_NewRunTime);
  Column_SetRunTimeFactory(kColumnRunTime_Free, FreeColumn_NewRunTime);
  Column_SetRunTimeFactory(kColumnRunTime_Conditional, ConditionalColumn_NewRunTime);
  Column_SetRunTimeFactory(kColumnRunTime_Else, ElseColumn_NewRunTime);
  Column_SetRunTimeFactory(kColumnRunTime_Enumerated, EnumeratedColumn_NewRunTime);
  Column_SetRunTimeFactory(kColumnRunTime_Equal, EqualColumn_NewRunTime);
  Column_SetRunTimeFactory(kColumnRunTime_Select, SelectColumn_NewRunTime);
  Column_SetRunTimeFactory(kColumnRunTime_Forward, ForwardColumn_NewRunTime);
  Column_SetRunTimeFactory(kColumnRunTime_Dereference, DereferenceColumn_NewRunTime);
  Column_SetRunTimeFactory(kColumnRunTime_Inherit, InheritColumn_NewRunTime);
  Column_SetRunTimeFactory(kColumnRunTime_Virtual, VirtualColumn_NewRunTime);
  Column_SetRunTimeFactory(kColumnRunTime_Nest, NestColumn_NewRunTime);
  Column_SetRunTimeFactory(kColumnRunTime_New, NewColumn_NewRunTime);
  Column_SetRunTimeFactory(kColumnRunTime_System, SystemColumn_NewRunTime);
  Column_SetRunTimeFactory(kColumnRunTime_SystemFunction, SystemFunctionColumn_NewRunTime);
  Column_SetRunTimeFactory(kColumnRunTime_Imported, ImportedColumn_NewRunTime);
  Column_SetRunTimeFactory(kColumnRunTime_Count, CountColumn_NewRunTime);
  // Both aggregate kinds share one factory. A factory receives just the column and the key, so the
  // two must be told apart from those, not from the number registered here.
  Column_SetRunTimeFactory(kColumnRunTime_AggregateNumber, AgregateColumn_NewRunTime);
  Column_SetRunTimeFactory(kColumnRunTime_AggregateNatural, AgregateColumn_NewRunTime);
  Column_SetRunTimeFactory(kColumnRunTime_Search, SearchColumn_NewRunTime);
  Column_SetRunTimeFactory(kColumnRunTime_Contains, ContainsColumn_NewRunTime);
  Column_SetRunTimeFactory(kColumnRunTime_IsEmpty, IsEmptyColumn_NewRunTime);
  Column_SetRunTimeFactory(kColumnRunTime_IsBagEmpty, IsBagEmptyColumn_NewRunTime);
  Column_SetRunTimeFactory(kColumnRunTime_Unique, UniqueColumn_NewRunTime);
  Column_SetRunTimeFactory(kColumnRunTime_Seek, SeekColumn_NewRunTime);
}
