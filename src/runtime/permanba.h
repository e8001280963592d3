// runtime/permanba.h - permanent bags: stored items changed one at a time, their cursors, export and restore.
//
// A permanent bag keeps its groups' items as the item trees of
// runtime/perbag in the data file, in ascending order. It is the base of
// the free bags (runtime/freeba_e), which the application changes itself,
// and of the imported bags, whose items come from a server; the derived
// bag decides who may change it (ChangeItem) and what an effective change
// writes (Inserted, Deleted). Its Exim part writes an "I" line per item for
// a full export and reads "I" and "D" lines back:
//
//   Tags; I; <item's export values>; <group's export values>
//   Tags; D; <item's export values>; <group's export values>
//
// The store of the tree is constructed with the bag, so the bags' store
// numbers follow their construction order, which must be the same in every
// run of one bytecode build.
#pragma once

#include <cstdint>
#include <string_view>

#include "runtime/bagrt.h"
#include "runtime/perbag.h"
#include "type/recnocache.h"
#include "persist/exim.h"

class PermanentBag : public Exim, public PersistentBag_Complex<HolderRunTime_Base, true>, public Recno_ValueUser {
 public:
  using Tree = PersistentBag_Complex<HolderRunTime_Base, true>;

  // Registers the Exim part under the name and draws the memo owner of the groups' roots.
  PermanentBag(HolderRunTime_Base* groupHolder, HolderRunTime_Base* elementHolder, std::string_view name);
  ~PermanentBag() override = default;

  // The one way a single item enters (operation 0) or leaves (1) the bag;
  // an effective change, or one to an incomplete group, calls Inserted or
  // Deleted before the records are written back. A null item or group changes nothing.
  void Change(const Recno_Ref& item, const Recno_Ref& group, uint32_t operation);
  // The triple of one group from the first item at or after `start`; state 1.
  BagRunTime_Triple NewCursor(const Recno_Ref& group, const Recno_Ref& start) { return NewCursor(group, start, nullptr); }
  // The same, from the position a former open at that start kept, when it
  // still holds; the position of this open is kept there.
  BagRunTime_Triple NewCursor(const Recno_Ref& group, const Recno_Ref& start, BagRunTime_Position* position);
  // Every group that has a root record, in key order.
  std::vector<Recno_Ref> Groups();
  // The items of a group, in order.
  Recno_Vector Items(const Recno_Ref& group);

  // What the derived bags supply.
  virtual void Inserted(const Recno_Ref& item, const Recno_Ref& group);
  virtual void Deleted(const Recno_Ref& item, const Recno_Ref& group);
  virtual bool IsIncomplete(const Recno_Ref& group);
  virtual void ChangeItem(const Recno_Ref& group, const Recno_Ref& item, uint32_t operation) = 0;

  // An "I" line per item of every group.
  void ExportAll();
  // Every item of every group removed through Change.
  void ResetAll();
  // The "I" lines of one group and its "N" line.
  void ExportGroup(const Recno_Ref& group);

  void ExportData(uint32_t argument) override;
  void PrepareRestore() override;
  void RestoreInsert(Import& line) override;
  void RestoreDelete(Import& line) override;
  // While exporting: the group's lines; else the line is skipped.
  void RestoreOther(Import& line) override;

 private:
  void Restore(Import& line, uint32_t operation);

 protected:
  // One "I" (or, with `remove`, "D") line: the item's values, then the group's.
  void ExportItem(const Recno_Ref& item, const Recno_Ref& group, bool remove);
};

// A cursor over one group of a permanent bag; its path is its position.
class PermanentBag_Cursor final : public BagRunTime_RecnoCursor {
 public:
  PermanentBag_Cursor(PermanentBag& bag, const PersistentBag_Path& path) : bag_(bag), path_(path) {}
  ~PermanentBag_Cursor() override { bag_.ReleasePath(path_); }

  void Feed(BagRunTime_ParcelCallback& callback) override { bag_.Feed(path_, callback); }
  // A previous item seeks at it, none steps; state 1.
  Recno_Ref Next(const Recno_Ref& previous, int32_t& state) override;
  // The item is the path's leaf's, as the tree's StepCursor gives it.
  const Recno_Ref* Step(int32_t& state) override;

 private:
  PermanentBag& bag_;
  PersistentBag_Path path_;
};

// The stored part of an imported bag: the items a server sends arrive as
// restore batches, one group and one operation at a time.
class ImportedBag_RunTimeBase : public PermanentBag {
 public:
  using PermanentBag::PermanentBag;

  // Collects the item into the batch; another group or operation applies the pending batch first.
  void ChangeItem(const Recno_Ref& group, const Recno_Ref& item, uint32_t operation) override;
  // Applies the last batch.
  void FinishRestore() override;
  // Merges the pending batch into the tree, `more` when further batches follow; the batch is empty afterwards.
  void ApplyRestoreBatch(bool more);

  const Recno_Ref& PendingGroup() const { return pendingGroup_; }
  uint32_t PendingCount() const { return pendingItems_.Size(); }

 private:
  Recno_Ref pendingGroup_;          // null: no batch
  uint32_t pendingOperation_ = 0;   // 0 insert, 1 remove
  Recno_Vector pendingItems_;
};
