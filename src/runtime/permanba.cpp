// runtime/permanba.cpp - permanent bags: single-item changes, cursors, the group walk, export and restore.
#include "runtime/permanba.h"

#include "error/errors.h"
#include "events/depend.h"
#include "type/strings_.h"
#include "util/export.h"
#include "util/import.h"
#include "util/timer.h"


// Changes, reads, exports and restores the stored items of groups, leaving the work on the item
// trees to the inherited tree class. A change goes through a workset: Apply alters it, the root
// memo is refreshed, and the workset is then flushed and finished, in that order. A read opens a
// path at a group's root and hands a copy to a cursor, which steps on from there. Restored lines
// reach the derived bag's ChangeItem; the imported bag gathers them into batches, and
// FinishRestore must follow the last line or the final batch stays pending.
PermanentBag::PermanentBag(HolderRunTime_Base* groupHolder, HolderRunTime_Base* elementHolder, std::string_view name)
    : Exim(name), Tree(groupHolder, elementHolder, true, name) {
  RecnoCache_NewOwnerId(*this);
}

void PermanentBag::Change(const Recno_Ref& item, const Recno_Ref& group, uint32_t operation) {
  // The null group has no records, and the null item is in no group.
  if (!item || !group) return;
  Tree::Workset workset(StorePart(), group);
  bool changed = Apply(workset, std::span<const Recno_Ref>(&item, 1), operation == 1, false, nullptr, false, 0);
  // A read of the group before the next propagation must see the change.
  if (changed) RefreshMemo(workset, ownerId);
  if (changed || IsIncomplete(group)) {
    if (operation == 0)
      Inserted(item, group);
    else
      Deleted(item, group);
  }
  workset.Flush();
  // The flush must leave the workset empty; a remainder is an internal error, raised before
  // Finish.
  if (workset.Count() != 0) Error_Raise(7, "runtime/perbag", 120);
  workset.Finish();
}

// Tries the cheapest start first: the kept position, then a root known to the store part, then the
// memo, and last a load that also fills the memo.
BagRunTime_Triple PermanentBag::NewCursor(const Recno_Ref& group, const Recno_Ref& start,
                                          BagRunTime_Position* position) {
  BagRunTime_Triple triple;
  if (!group) return triple;   // the null group holds nothing and has no record
  PersistentBag_Path path;
  path.group = group;
  Stamp_Tick();
  if (position) {
    if (const Recno_Ref* item = Resume(*position, start, path)) {
      triple.item = *item;
      triple.cursor.reset(new PermanentBag_Cursor(*this, path));
      // The cursor has its own copy of the path and releases it in its destructor, so the local
      // path is released separately.
      ReleasePath(path);
      return triple;
    }
  }
  // The store part's decoded root first: it outlives the memo's clears and
  // is what the memo would hold, or newer.
  const Sorted_Shared* known = nullptr;
  if (StorePart().Known(group, 0, known) == 2) {
    path.SetNode(0, known);
  } else {
    RecnoCache_Key key(ownerId, group);
    Recno_Ref cached;
    int32_t tag = 0;
    // An entry found with a null value counts as a miss, so the root is loaded and stored again.
    if (key.Find(cached, tag) && cached) {
      path.SetNode(0, PersistentBag_NodeOfValue(cached));
    } else {
      LoadRoot(path, true);   // dependency tracking is always on: an unread group gets its root
      key.Store(PersistentBag_NodeAsValue(path.nodes[0]), 0, 0);
      NoteMemoEntry();
    }
  }
  triple.item = Seek(start, path, false, true, true);
  // The position is kept even when no item was found, and before the path it is taken from is
  // released.
  if (position) Remember(path, start, triple.item, *position);
  if (triple.item) triple.cursor.reset(new PermanentBag_Cursor(*this, path));
  ReleasePath(path);
  return triple;
}

Recno_Ref PermanentBag_Cursor::Next(const Recno_Ref& previous, int32_t& state) {
  state = 1;
  if (previous) return bag_.Seek(previous, path_, false, true, false);
  const Recno_Ref* item = bag_.StepCursor(path_, true);
  return item ? *item : Recno_Ref();
}

const Recno_Ref* PermanentBag_Cursor::Step(int32_t& state) {
  state = 1;
  return bag_.StepCursor(path_, true);
}

std::vector<Recno_Ref> PermanentBag::Groups() {
  std::vector<Recno_Ref> groups;
  StorePart().WriteBack();   // the store's own walk: the changes first
  auto& store = StorePart().store;
  Part::Record record;
  PersistentBag_Key key;
  // A group may have records for several nodes; taking only node 0 lists it once. Records (g, 0)
  // and (g, 3) give one g.
  for (bool more = store.SeekFirst(record, key); more; more = store.StepNext(record, key))
    if (key.node == 0) groups.push_back(key.group);
  store.Release(record);
  return groups;
}

Recno_Vector PermanentBag::Items(const Recno_Ref& group) { return PersistentBag_Walk::Items(*this, group); }

// With these defaults a change has no side effects, and IsIncomplete being false means the hooks
// run only when Apply reports a change.
void PermanentBag::Inserted(const Recno_Ref&, const Recno_Ref&) {}
void PermanentBag::Deleted(const Recno_Ref&, const Recno_Ref&) {}
bool PermanentBag::IsIncomplete(const Recno_Ref&) { return false; }

void PermanentBag::ExportItem(const Recno_Ref& item, const Recno_Ref& group, bool remove) {
  ExportRow itemRow;
  ExportRow_Init(itemRow, 0);
  ElementHolder()->ExportFields(item, itemRow);
  ExportRow groupRow;
  ExportRow_Init(groupRow, 0);
  GroupHolder()->ExportFields(group, groupRow);
  if (remove)
    ExportDelete(Name(), itemRow, groupRow);
  else
    ExportInsert(Name(), itemRow, groupRow);
}

void PermanentBag::ExportAll() {
  for (const Recno_Ref& group : Groups()) {
    AutoUnlocker frame;   // the Strings of one group
    Recno_Vector items = Items(group);
    for (const Recno_Ref& item : items) ExportItem(item, group, false);
  }
}

// Groups and items are collected into vectors beforehand, so removing items does not disturb a
// running store walk. The removals use Change directly, not ChangeItem, and so bypass an imported
// bag's batch.
void PermanentBag::ResetAll() {
  for (const Recno_Ref& group : Groups()) {
    Recno_Vector items = Items(group);
    for (const Recno_Ref& item : items) Change(item, group, 1);
  }
}

void PermanentBag::ExportGroup(const Recno_Ref& group) {
  Recno_Vector items = Items(group);
  for (const Recno_Ref& item : items) ExportItem(item, group, false);
  ExportRow row;
  ExportRow_Init(row, 0);
  GroupHolder()->ExportFields(group, row);
  ExportRecord(*this, row);
}

void PermanentBag::ExportData(uint32_t) { ExportAll(); }

void PermanentBag::PrepareRestore() { ResetAll(); }

// A failed line applies nothing (util/import.h); the restore logs it.
void PermanentBag::Restore(Import& line, uint32_t operation) {
  // The item is read before the group because the fields follow each other on the line in that
  // order.
  Recno_Ref item = ElementHolder()->ImportFields(line);
  Recno_Ref group = GroupHolder()->ImportFields(line);
  if (item && group && !Import_HasFailed(line)) ChangeItem(group, item, operation);
}

void PermanentBag::RestoreInsert(Import& line) { Restore(line, 0); }

void PermanentBag::RestoreDelete(Import& line) { Restore(line, 1); }

void PermanentBag::RestoreOther(Import& line) {
  if (!IsExporting()) {
    Import_SkipLine(line);
    return;
  }
  Recno_Ref group = GroupHolder()->ImportFields(line);
  if (!group || Import_HasFailed(line)) return;
  ExportGroup(group);
}

void ImportedBag_RunTimeBase::ChangeItem(const Recno_Ref& group, const Recno_Ref& item, uint32_t operation) {
  // Inserting a and b into g and then removing c from g applies {a, b} as one insertion here,
  // before c opens a removal batch.
  if (pendingGroup_ && (!Recno_Same(pendingGroup_, group) || pendingOperation_ != operation)) ApplyRestoreBatch(true);
  if (!pendingGroup_) {
    pendingGroup_ = group;
    pendingOperation_ = operation;
  }
  pendingItems_.PushBack(item);
}

void ImportedBag_RunTimeBase::FinishRestore() {
  if (pendingGroup_) ApplyRestoreBatch(false);
}

void ImportedBag_RunTimeBase::ApplyRestoreBatch(bool more) {
  // Sorting brings equal items together so that Unique can drop the repeats: c, a, c leaves two
  // items.
  pendingItems_.Sort(true);
  pendingItems_.Unique();
  // Source tracing is always on: each batch is one message scope.
  if (more) Depend_LeaveMessage();
  Depend_EnterMessage(Name().c_str());
  Tree::Workset workset(StorePart(), pendingGroup_);
  // The batch is applied in one pass, without calling Inserted or Deleted as Change does.
  if (pendingGroup_ && Apply(workset, pendingItems_, pendingOperation_ == 1, false, nullptr, false, 0))
    RefreshMemo(workset, ownerId);
  workset.Flush();
  if (!more) Depend_LeaveMessage();
  pendingItems_.Clear();
  pendingGroup_.Clear();
  workset.Finish();
}
