// runtime/seccol.cpp - the holder run times kinds keep, the cached part of the stored flavours, the null and constant run times.
#include "runtime/seccol.h"

#include <cstdlib>

#include "error/errors.h"
#include "objects/constcol.h"
#include "objects/holder.h"
#include "util/timer.h"

// Holds the cached path behind the Stored and Complex flavours, and makes the null and constant
// run times. GetValue tries the memo, then the per-record store, then the kind's Compute, and
// stores the result only if it was expensive. Readers of a stored entry depend on its primary id,
// through which RecalculateItem later announces a change. A computation cut short by the timer
// gives null with state -1 and is not kept.
template class SecondaryColumn_Static<-54>;
template class ColumnRunTime_Adaptor<SecondaryColumn_Static<-54> >;

SecondaryColumn_Holders::SecondaryColumn_Holders(Column& column, const Object_Context&)
    : valueHolder_(ColumnRunTime_HolderRunTime(column.ValueHolder())),
      domainHolder_(ColumnRunTime_HolderRunTime(column.Domain())) {}

ColumnRunTime* NullColumn_NewRunTime(Column& column, const Object_Context& key) {
  return SecondaryColumn_NewStatic<-54>(column, key);
}

SecondaryColumn_Base::SecondaryColumn_Base(Column& column)
    : PersistentColumn(ColumnRunTime_HolderRunTime(column.Domain()), ColumnRunTime_HolderRunTime(column.ValueHolder()),
                       column.GetName()),
      Depend(column.GetName().c_str()),
      static_(column.IsStatic()) {
  // The owner id is half of every memo key, next to the record, so it has to exist before the
  // first GetValue.
  RecnoCache_NewOwnerId(*this);
}

// On a miss the outputs stay untouched; GetValue relies on this to keep primary at 0.
bool SecondaryColumn_Base::GetStored(const Recno_Ref& record, Recno_Ref& value, int32_t& state, uint32_t& primary) {
  PersistentColumn_RecnoSegment* segment = FindSegment(record);
  if (!segment) return false;
  value = segment->value;
  state = segment->state;
  primary = segment->primary;
  return true;
}

Recno_Ref SecondaryColumn_Base::GetValue(const Recno_Ref& record, int32_t& state) {
  if (Timer_IsTooLong()) {
    state = -1;
    return nullptr;
  }
  Stamp_Tick();
  uint32_t stamp = 0;
  // Taken before the lookup and the computation, so that the cost measured from it covers all the
  // work done for this value.
  Stamp_Take(stamp);
  RecnoCache_Key memo(ownerId, record);
  Recno_Ref value;
  if (memo.Find(value, state)) return value;
  // A static column's value is only memoized: it gets no stored entry and no primary id, and its
  // state is not deepened.
  if (static_) {
    value = Compute(record, state);
    if (Timer_IsTooLong()) {
      state = -1;
      return nullptr;
    }
    memo.Store(value, Stamp_Since(stamp), state);
    return value;
  }
  uint32_t primary = 0;
  if (!GetStored(record, value, state, primary)) {
    value = Compute(record, state);
    // An abandoned computation is neither stored nor memoized: it is redone later.
    if (Timer_IsTooLong()) {
      state = -1;
      return nullptr;
    }
    if (Stamp_Check(stamp, false)) {
      primary = Depend_NewPrimary(true);
      // Inserted only after Compute has returned, since Compute may read this same column at other
      // records, as the seek column does.
      PersistentColumn_RecnoSegment& segment = InsertSegment(record);
      segment.value = value;
      segment.state = state;
      segment.primary = primary;
      // Takes the computation's reads off the read stack: readers depend on the entry instead.
      RegisterItem(Depend_Key{0, &segment}, memo.Mark(), std::abs(state), 0);
      memo.Restamp();
    }
  }
  if (!Timer_IsTooLong()) {
    // Primary is nonzero for an entry just stored or found in the store, and 0 for a cheap value.
    // The segment keeps the state as computed and the memo the deepened one, so a memo hit must
    // not deepen it again.
    if (primary != 0) {
      Depend_Read(primary);
      state = Level_Deeper(state);
    }
    memo.Store(value, Stamp_Since(stamp), state);
  }
  return value;
}

bool SecondaryColumn_Base::RecalculateItem(Depend_Key& key, uint32_t&, int32_t& value, uint32_t) {
  if (!key.object) Error_Raise(7, "persist/store", 617);
  auto* segment = static_cast<PersistentColumn_RecnoSegment*>(key.object);
  int32_t state = 1;
  Recno_Ref fresh = Compute(segment->record, state);
  // An abandoned or unchanged result leaves the entry and its readers alone. The sign of the state
  // counts here: going from 3 to -3 with the same value is a change, though the level reported is
  // 3 both times.
  if (Timer_IsTooLong() || (Recno_Same(fresh, segment->value) && state == segment->state)) return false;
  value = std::abs(state);
  Depend_PrimaryChanged(segment->primary);
  segment->value = fresh;
  segment->state = state;
  return false;
}

void SecondaryColumn_Base::Describe(const char* text) { Log_Warning("SecondaryColumn %u - %s", ownerId, text); }

ColumnRunTime* ConstantColumn_NewRunTime(Column& column, const Object_Context& key) {
  // The base reference does not tell the literal's type, so each instantiation is tried in turn.
  // SecondaryColumn_NewStatic raises an error if the column is not static.
  if (auto* constant = dynamic_cast<ConstantColumn<bool>*>(&column))
    return SecondaryColumn_NewStatic<-46>(column, key, constant->GetLiteral());
  if (auto* constant = dynamic_cast<ConstantColumn<unsigned int>*>(&column))
    return SecondaryColumn_NewStatic<-47>(column, key, constant->GetLiteral());
  if (auto* constant = dynamic_cast<ConstantColumn<String>*>(&column))
    return SecondaryColumn_NewStatic<-48>(column, key, constant->GetLiteral());
  if (auto* constant = dynamic_cast<ConstantColumn<Number>*>(&column))
    return SecondaryColumn_NewStatic<-49>(column, key, constant->GetLiteral());
  // Only a constant column's NewRunTime asks for this kind.
  Error_Raise(7, "runtime/seccol", 300);
}
