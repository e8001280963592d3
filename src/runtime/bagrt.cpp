// runtime/bagrt.cpp - the bag run-time base, cursors' memory, the limited parcel and the bag factories.
#include "runtime/bagrt.h"

#include "error/errors.h"
#include "runtime/columnrt.h"
#include "runtime/equalba_e.h"
#include "runtime/freeba_e.h"
#include "runtime/mergeba_e.h"
#include "runtime/projecba_e.h"
#include "runtime/simpleba_e.h"
#include "util/alarm.h"
#include "util/fastmem.h"
#include "util/timer.h"

// Holds what bag run times share: pool memory for cursors, the default refusal of changes,
// registration and lookup, bounded sampling, and the bag without items.
// BagRunTime_RegisterFactories ties each kind code to the function that builds its run time, and
// BagRunTime_Of fetches the one for a bag and context. The base constructor enters the new object
// in the bag's map, so a factory only has to construct it.
template class BagRunTime_Adaptor<NullBag_RunTime<-1> >;

namespace {

BagRunTime* NullBag_NewRunTime(Bag& bag, const Object_Context& key) {
  return new BagRunTime_Adaptor<NullBag_RunTime<-1> >(bag, key);
}

}  // namespace

void* BagRunTime_CursorPrototype::operator new(size_t size) {
  return FastMemory_Transient::Allocate(static_cast<uint32_t>(size));
}

void BagRunTime_CursorPrototype::operator delete(void* block, size_t size) {
  FastMemory_Transient::Free(block, static_cast<uint32_t>(size));
}

void BagRunTime_Base::Insert(const Recno_Ref&, const Recno_Ref&) { Error_Raise(7, "runtime/bagrt", 37); }

void BagRunTime_Base::Remove(const Recno_Ref&, const Recno_Ref&) { Error_Raise(7, "runtime/bagrt", 41); }

BagRunTime::BagRunTime(std::string_view, Bag& bag, const Object_Context& key) { Register(bag, key, this); }

BagRunTime* BagRunTime_Of(Bag* bag, const Object_Context& arguments) {
  return Runnable<BagRunTime>::GetRunTime(bag, arguments);
}

void BagRunTime_RegisterFactories() {
  Bag_SetRunTimeFactory(kBagRunTime_Null, NullBag_NewRunTime);
  Bag_SetRunTimeFactory(kBagRunTime_Free, FreeBag_NewRunTime);
  Bag_SetRunTimeFactory(kBagRunTime_Union, UnionBag_NewRunTime);
  Bag_SetRunTimeFactory(kBagRunTime_Intersect, IntersectBag_NewRunTime);
  DerivedBagRunTime_RegisterFactories();
  Bag_SetRunTimeFactory(kBagRunTime_Equal, EqualBag_NewRunTime);
  Bag_SetRunTimeFactory(kBagRunTime_Project, ProjectBag_NewRunTime);
}

bool BagRunTime_LimitedParcel::Accept(const Recno_Ref& item) {
  // The 63rd item is stored and still answers true; the refusal, which ends the feed, comes with
  // the 64th.
  if (items_.Size() >= kMaxItems) return false;
  // The pointer test spares a comparison when the item is the limit itself.
  if (limit_ && (item.Get() == limit_.Get() || item->Compare(*limit_) >= 0)) return false;
  items_.PushBack(item);
  return true;
}

Recno_Vector BagRunTime_LimitedParcel::Collect(BagRunTime_RecnoCursor& cursor, const Recno_Ref& limit) {
  BagRunTime_LimitedParcel parcel(limit);
  uint32_t start = Alarm_UptimeMs();
  cursor.Feed(parcel);
  // Unsigned subtraction stays right across one wrap of the counter: from 4294967290 to 10 gives
  // 16 ms.
  uint32_t spent = Alarm_UptimeMs() - start;
  if (spent > 100) Log_Warning("Limited parcel too long %u ms size %u", spent, parcel.items_.Size());
  parcel.items_.Sort(true);
  parcel.items_.Unique();
  return parcel.items_;
}

uint32_t SecondaryBag_AddLevel(uint32_t first, BagRunTime* bag) {
  // From 32 up the bag is left alone, which spares it computing its level; 31 still goes on to
  // Level_Add.
  if (first >= 32) return first;
  return Level_Add(first, static_cast<uint32_t>(bag->GetLevel()));
}

NullBag_RunTime<-1>::NullBag_RunTime(Bag& bag, const Object_Context&)
    : elementHolder_(ColumnRunTime_HolderRunTime(bag.ElementHolder())),
      groupHolder_(ColumnRunTime_HolderRunTime(bag.Domain())) {}
