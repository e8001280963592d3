// runtime/freeba_e.cpp - the free bag's run time and its journal and log lines.
#include "runtime/freeba_e.h"

#include <string>

#include "platform/setup.h"
#include "runtime/columnrt.h"

// Implements a bag whose single-item changes are reported as they happen. Inserted and Deleted
// both end in Changed, which sends the change to the open export files or, when none are open, to
// a verbose log. Reading goes through Open, shared by both NewCursor forms: it takes the permanent
// bag's cursor and wraps it for the element holder.
template class BagRunTime_Adaptor<FreeBag_RunTime<-1> >;
template class BagRunTime_ChangableAdaptor<FreeBag_RunTime<-1> >;

FreeBag_Base::FreeBag_Base(Bag& bag)
    : PermanentBag(ColumnRunTime_HolderRunTime(bag.Domain()), ColumnRunTime_HolderRunTime(bag.ElementHolder()),
                   bag.GetName()) {}

void FreeBag_Base::Inserted(const Recno_Ref& item, const Recno_Ref& group) { Changed(item, group, false); }

void FreeBag_Base::Deleted(const Recno_Ref& item, const Recno_Ref& group) { Changed(item, group, true); }

void FreeBag_Base::Changed(const Recno_Ref& item, const Recno_Ref& group, bool remove) {
  if (IsExporting()) {
    ExportItem(item, group, remove);
    return;
  }
  // Tested before the texts are built, so a quiet log costs no formatting.
  if (!Protocol_IsVerbose()) return;
  std::string groupText = HolderRunTime::RecnoText(GroupHolder(), group, false).ToStd();
  std::string itemText = HolderRunTime::RecnoText(ElementHolder(), item, false).ToStd();
  if (remove)
    Log_Warning("FreeBag::Deleted %s - %s - %s", "unknown", groupText.c_str(), itemText.c_str());
  else
    Log_Warning("FreeBag::Inserted %s - %s - %s", "unknown", groupText.c_str(), itemText.c_str());
}

FreeBag_RunTime<-1>::FreeBag_RunTime(Bag& bag, const Object_Context&)
    : FreeBag_Base(bag),
      elementHolder_(ColumnRunTime_HolderRunTime(bag.ElementHolder())),
      groupHolder_(ColumnRunTime_HolderRunTime(bag.Domain())) {}

BagRunTime_Triple FreeBag_RunTime<-1>::Open(const Recno_Ref& group, const Recno_Ref& start,
                                            BagRunTime_Position* position) {
  BagRunTime_Triple triple = PermanentBag::NewCursor(group, start, position);
  // A triple without a cursor goes back as it is. Otherwise the old cursor moves into the wrapper
  // before reset runs, so reset finds nothing to delete.
  if (triple.cursor)
    triple.cursor.reset(
        new BagRunTime_RecnoRefToRecnoCursor<HolderRunTime_Base>(elementHolder_, std::move(triple.cursor)));
  return triple;
}

BagRunTime* FreeBag_NewRunTime(Bag& bag, const Object_Context& key) { return new FreeBag_Adaptor(bag, key); }
