// connect/importba.h - the imported bag's run time: parts fetched lazily, merged, locked while changed locally.
//
// The items of an imported bag belong to its server. The bag keeps what it
// received in its permanent item store and cuts each group into parts,
// consecutive ranges of the element order between stored boundaries
// b[0] < ... < b[n-1]: part 0 holds the items up to b[0], part k those above
// b[k-1] up to b[k], part n those above b[n-1]. A part is invalid (1),
// requested (2) or valid (3). A cursor asks for a part when it reaches it
// and answers "pending" (a negative level) until the answer has been merged;
// an answer with more to follow splits the part at its last item.
//
// Stores, named after the bag: "-RECEIVED" (group -> part table), "-LOCKED"
// ((group, item) -> unanswered local changes) and "-TOTALED" (group -> their
// sum). The part table's data:
//
//   n (natural), the n boundaries prefix-compressed, then per part (n + 1)
//   three naturals: state, dependency id, requested size
//
// Part question, as queued and on the wire (the records in their stored
// form when queued, through the holders' communicators on the wire):
//
//   group, size word (bit 31: a start-after follows), [start-after]
//
// Part answer:
//
//   key list (ascending naturals, 0 ends), start-after flag, [start-after],
//   group, count word (FFFFFFFF: off; bit 31: more follow; bits 0-30: count),
//   the items, strictly ascending
//
// Insert and remove questions and their answers: item, group.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "connect/forget.h"
#include "connect/question.h"
#include "persist/store_t.h"
#include "runtime/bagrt.h"
#include "runtime/permanba.h"
#include "runtime/permanco.h"

class Compressable_Context;

// Part states, as stored.
constexpr uint32_t kImportedBag_Invalid = 1;
constexpr uint32_t kImportedBag_Requested = 2;
constexpr uint32_t kImportedBag_Valid = 3;
constexpr uint32_t kImportedBag_FirstSize = 16384;
constexpr uint32_t kImportedBag_MaxCount = 100000000;

// One group's part table.
struct ImportedBag_State {
  static constexpr std::string_view kStoreTypeName = "ImportedBag_State";
  using ReadContext = HolderRunTime_Base*;   // the element holder reads the boundaries

  Recno_Vector boundaries;
  std::vector<uint32_t> states;
  std::vector<uint32_t> ids;
  std::vector<uint32_t> sizes;

  ImportedBag_State() = default;
  ImportedBag_State(Readable& reader, HolderRunTime_Base* elements);
  void WriteTo(Writable& writer) const;
  uint32_t SerializedSize() const;
  uint32_t Parts() const { return static_cast<uint32_t>(states.size()); }
  // The index of the first boundary not below the item (n when none).
  uint32_t LowerBound(const Recno_Ref& item) const;
};

// (group, item) of the lock store.
struct ImportedBag_LockKey {
  static constexpr std::string_view kStoreTypeName = "ImportedBag_LockKey";
  struct ReadContext {
    HolderRunTime_Base* groups = nullptr;
    HolderRunTime_Base* elements = nullptr;
  };
  Recno_Ref group;
  Recno_Ref item;

  ImportedBag_LockKey() = default;
  ImportedBag_LockKey(Recno_Ref g, Recno_Ref i) : group(std::move(g)), item(std::move(i)) {}
  ImportedBag_LockKey(Readable& reader, const ReadContext& context);
  void WriteTo(Writable& writer) const;
};

// One question/answer endpoint of the bag; its owner writes and reads the bodies.
class ImportedBag_Asking final : public Questionable_Asking {
 public:
  class Owner {
   public:
    virtual ~Owner() = default;
    virtual void WriteBody(int which, Readable& stored, Compressable_Context* context, Writable& out) = 0;
    virtual void ReadBody(int which, Compressable_Context* context, Readable& payload, bool readOnly) = 0;
  };
  ImportedBag_Asking(std::string_view name, Owner& owner, int which)
      : Questionable_Asking(name), owner_(owner), which_(which) {}

 protected:
  void WriteQuestionBody(Readable& stored, Compressable_Context* context, Writable& out) override {
    owner_.WriteBody(which_, stored, context, out);
  }
  void ReadAnswer(Compressable_Context* context, Readable& payload, bool readOnly) override {
    owner_.ReadBody(which_, context, payload, readOnly);
  }

 private:
  Owner& owner_;
  int which_;
};

// The key that names a part to the server's invalidation: the group and the
// part's start-after (none for part 0). Stored form: the group, a marker
// (1: a start-after follows, 1000001: none), the start-after.
struct ImportedBag_PartRecno {
  Recno_Ref group;
  Recno_Ref startAfter;

  void Write(Writable& writer) const;
  uint32_t WriteSize() const;
  int Compare(const ImportedBag_PartRecno& other) const;
  bool IsEqual(const ImportedBag_PartRecno& other) const;
  String Text() const;
  uint64_t ComputeHash() const { return 0; }
  uint32_t CloneExtra() const { return 0; }
  ImportedBag_PartRecno CloneParts(char*&) const { return *this; }
  ImportedBag_PartRecno Rebuild(Recno_RebuildTable&) const { return *this; }
};

template <int N>
class ImportedBag_RunTime;

// The read-only imported bag; the changeable one adds its local changes.
template <>
class ImportedBag_RunTime<-1> : public ImportedBag_RunTimeBase,
                                 public Resetable,
                                 public ImportedBag_Asking::Owner,
                                 public Forgetable_Readable {
 public:
  using ReceivedStore = Store_Primary<Record_RecnoOrNull, ImportedBag_State>;
  using LockStore = Store_Primary<ImportedBag_LockKey, Record_Natural>;
  using TotalStore = Store_Primary<Record_RecnoOrNull, Record_Natural>;

  // The bag is an ImportedBag; its holders' run times for the empty context.
  ImportedBag_RunTime(Bag& bag, const Object_Context& key);
  ~ImportedBag_RunTime() override = default;

  bool HasExportData(uint32_t&) override { return false; }
  bool IsIncomplete(const Recno_Ref& group) override;
  bool HasLocalChanges() override { return false; }

  // The first item at or after the start; a part not valid makes the level negative.
  BagRunTime_Triple NewCursor(const Recno_Ref& group, const Recno_Ref& start);
  uint32_t GetLevel() { return 1; }
  void PassFlags(uint32_t) {}
  HolderRunTime_Base* GetElementHolder() { return ElementHolder(); }
  HolderRunTime_Base* GetGroupHolder() { return GroupHolder(); }

  // Table operations.
  bool EnsurePart(const Recno_Ref& group, ImportedBag_State& table, uint32_t part);
  // Validates (or with `off` invalidates) the requested part after the
  // start-after, splitting it at `end` when given and inside; with
  // `invalidate` the valid part becomes invalid. `end` answers the merge limit.
  bool LookupPart(const Recno_Ref& group, const Recno_Ref& startAfter, Recno_Ref* end, bool invalidate, bool off);
  // The server declared the part stale.
  void ForgetPart(const Recno_Ref& group, const Recno_Ref& startAfter) {
    LookupPart(group, startAfter, nullptr, true, false);
  }
  // The server's invalidation of a part key.
  void Forget(const Recno_Ref& record) override;
  Recno_Ref ReadKey(Readable& stream) override;
  // Every table dropped, their readers told; the changes' locks too.
  void Reset() override;

  // Questions and answers.
  void AskPart(const Recno_Ref& group, const Recno_Ref& startAfter, uint32_t size);
  void WritePartQuestion(Readable& stored, Compressable_Context* context, Writable& out);
  void ReadPartAnswer(Compressable_Context* context, Readable& payload, bool readOnly);

  void WriteBody(int which, Readable& stored, Compressable_Context* context, Writable& out) override;
  void ReadBody(int which, Compressable_Context* context, Readable& payload, bool readOnly) override;

  // Extends the cursor's ensured parts up to its item; folds pending into the level.
  void CheckParts(const Recno_Ref& group, BagRunTime_Triple& result, Recno_Ref& ensuredEnd);

  uint32_t ServerIndex() const { return server_; }
  ImportedBag_Asking& PartEndpoint() { return partAsking_; }
  const ReceivedStore& Received() const { return received_; }
  const LockStore& Locks() const { return locks_; }
  const TotalStore& Totals() const { return totals_; }
  // The table of a group, or none (a copy; for tests and walks).
  bool LoadTable(const Recno_Ref& group, ImportedBag_State& table);

  // The large-answer threshold, shared by every imported bag.
  static uint32_t& LargeAnswerThreshold();

 protected:
  HolderRunTime_Communicator* GroupCommunicator();
  HolderRunTime_Communicator* ElementCommunicator();
  bool IsLocked(const Recno_Ref& group, const Recno_Ref& item);
  // Merges the received items of the part (start-after, end] into the local items.
  void Merge(const Recno_Ref& group, const Recno_Ref& startAfter, const Recno_Ref& end, const Recno_Vector& received);

  uint32_t server_;
  ImportedBag_Asking partAsking_;
  HolderRunTime_Communicator* groupCommunicator_ = nullptr;
  HolderRunTime_Communicator* elementCommunicator_ = nullptr;
  ReceivedStore received_;
  LockStore locks_;
  TotalStore totals_;
};

// The cursor: the item store's cursor, which asks for parts as it leaves the ensured ones.
class ImportedBag_Cursor final : public BagRunTime_RecnoCursor {
 public:
  ImportedBag_Cursor(ImportedBag_RunTime<-1>& owner, Recno_Ref group, Recno_Ref ensuredEnd, BagRunTime_CursorRef inner)
      : owner_(owner), group_(std::move(group)), ensuredEnd_(std::move(ensuredEnd)), inner_(std::move(inner)) {}

  // Feeding skips the part requests: a feeder takes what is there.
  void Feed(BagRunTime_ParcelCallback& callback) override { inner_->Feed(callback); }
  Recno_Ref Next(const Recno_Ref& previous, int32_t& state) override;
  // The item store's own step; the parts are looked at only when it leaves the ensured ones.
  const Recno_Ref* Step(int32_t& state) override;

 private:
  ImportedBag_RunTime<-1>& owner_;
  Recno_Ref group_;
  Recno_Ref ensuredEnd_;   // null: every part to the group's end is ensured
  BagRunTime_CursorRef inner_;
};

// The changeable imported bag: local changes at once, then told to the server under a lock.
class ImportedBag_ChangableBase : public ImportedBag_RunTime<-1> {
 public:
  ImportedBag_ChangableBase(Bag& bag, const Object_Context& key);

  void Inserted(const Recno_Ref& item, const Recno_Ref& group) override;
  void Deleted(const Recno_Ref& item, const Recno_Ref& group) override;
  bool HasLocalChanges() override { return true; }

  WriteToken MakeChangeToken(const Recno_Ref& item, const Recno_Ref& group);
  void AdjustLock(const Recno_Ref& item, const Recno_Ref& group, bool lock);
  void WriteChangeQuestion(Readable& stored, Compressable_Context* context, Writable& out);
  void ReadChangeAnswer(Compressable_Context* context, Readable& payload, bool readOnly);

  void WriteBody(int which, Readable& stored, Compressable_Context* context, Writable& out) override;
  void ReadBody(int which, Compressable_Context* context, Readable& payload, bool readOnly) override;

  ImportedBag_Asking& InsertEndpoint() { return insertAsking_; }
  ImportedBag_Asking& RemoveEndpoint() { return removeAsking_; }

 private:
  ImportedBag_Asking insertAsking_;
  ImportedBag_Asking removeAsking_;
};

template <int N>
class ImportedBag_Changable;

template <>
class ImportedBag_Changable<-1> : public ImportedBag_ChangableBase {
 public:
  using ImportedBag_ChangableBase::ImportedBag_ChangableBase;
  void Insert(const Recno_Ref& item, const Recno_Ref& group) { Change(item, group, 0); }
  void Remove(const Recno_Ref& item, const Recno_Ref& group) { Change(item, group, 1); }
};

extern template class BagRunTime_Adaptor<ImportedBag_RunTime<-1> >;
extern template class BagRunTime_Adaptor<ImportedBag_Changable<-1> >;
extern template class BagRunTime_ChangableAdaptor<ImportedBag_Changable<-1> >;

using ImportedBag_Adaptor = BagRunTime_Adaptor<ImportedBag_RunTime<-1> >;
using ImportedBag_ChangableAdaptor = BagRunTime_ChangableAdaptor<ImportedBag_Changable<-1> >;

// The run time of an ImportedBag: changeable for node kind 131.
BagRunTime* ImportedBag_NewRunTime(Bag& bag, const Object_Context& key);
// Installs the imported bag's factory; the run's start calls it after the runtime's factories.
void ImportedBag_RegisterFactory();
// The read-only or changeable implementation of an imported bag's run time (null for another bag).
ImportedBag_RunTime<-1>* ImportedBag_Implementation(BagRunTime* runTime);
