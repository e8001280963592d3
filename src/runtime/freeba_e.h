// runtime/freeba_e.h - the free bag's run time: a permanent bag that the application fills and empties.
//
// The application inserts and removes items one at a time through the run
// time's Insert and Remove. Every effective change writes one "I" or "D"
// line to the open export files (the crash journal is one), or else, with a
// verbose protocol log, a warning line; a restored line takes the same road
// as the application's own change. The run time is the changable adaptor
// over FreeBag_RunTime<-1>.
#pragma once

#include <cstdint>
#include <string_view>

#include "runtime/bagrt.h"
#include "runtime/permanba.h"

class FreeBag_Base : public PermanentBag {
 public:
  // The bag is a FreeBag; its holders' run times for the empty context.
  explicit FreeBag_Base(Bag& bag);

  bool HasExportData(uint32_t&) override { return true; }
  void ChangeItem(const Recno_Ref& group, const Recno_Ref& item, uint32_t operation) override {
    Change(item, group, operation);
  }
  // The journal line, or the verbose log line.
  void Inserted(const Recno_Ref& item, const Recno_Ref& group) override;
  void Deleted(const Recno_Ref& item, const Recno_Ref& group) override;

 private:
  void Changed(const Recno_Ref& item, const Recno_Ref& group, bool remove);
};

template <int N>
class FreeBag_RunTime;

template <>
class FreeBag_RunTime<-1> : public FreeBag_Base {
 public:
  FreeBag_RunTime(Bag& bag, const Object_Context& key);

  void Insert(const Recno_Ref& item, const Recno_Ref& group) { Change(item, group, 0); }
  void Remove(const Recno_Ref& item, const Recno_Ref& group) { Change(item, group, 1); }
  // The permanent bag's triple, its cursor wrapped for the element holder.
  BagRunTime_Triple NewCursor(const Recno_Ref& group, const Recno_Ref& start) { return Open(group, start, nullptr); }
  // The same from a kept position (PermanentBag::NewCursor).
  BagRunTime_Triple NewCursor(const Recno_Ref& group, const Recno_Ref& start, BagRunTime_Position& position) {
    return Open(group, start, &position);
  }
  uint32_t GetLevel() { return 1; }
  void PassFlags(uint32_t) {}
  HolderRunTime_Base* GetElementHolder() { return elementHolder_; }
  HolderRunTime_Base* GetGroupHolder() { return groupHolder_; }

 private:
  HolderRunTime_Base* elementHolder_;
  HolderRunTime_Base* groupHolder_;

  BagRunTime_Triple Open(const Recno_Ref& group, const Recno_Ref& start, BagRunTime_Position* position);
};

extern template class BagRunTime_ChangableAdaptor<FreeBag_RunTime<-1> >;

using FreeBag_Adaptor = BagRunTime_ChangableAdaptor<FreeBag_RunTime<-1> >;

BagRunTime* FreeBag_NewRunTime(Bag& bag, const Object_Context& key);
