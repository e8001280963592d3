// runtime/permanco.cpp - permanent columns: the value and empty-record stores, Set2, export and restore.
#include "runtime/permanco.h"

#include <optional>
#include <string>

#include "error/errors.h"
#include "util/rw.h"
#include "type/strings_.h"
#include "util/export.h"
#include "util/import.h"
#include "util/timer.h"

namespace {

// Nodes above this are never split: their children would pass 32 bits.
constexpr uint32_t kLastSplittableNode = 16777215;
// The id of a bucket below a split node that cannot have been split.
constexpr uint32_t kDeepBucketId = 1000000;

// The memo entry of a read: the value and its state. It exists only inside
// the value memo, which never asks it anything; every value operation but
// the destructor is an internal error.
[[noreturn]] void Refuse() { Error_Raise(7, "runtime/permanco", 24); }

struct PermanentColumn_Recno {
  Recno_Ref value;     // may be null
  int32_t state = 0;

  bool BoolValue() const { Refuse(); }
  uint32_t ConstantValue() const { Refuse(); }
  Number NumberValue() const { Refuse(); }
  String StringValue() const { Refuse(); }
  uint32_t FreeNatural() const { Refuse(); }
  uint32_t FreeGuid() const { Refuse(); }
  String FreeIdentity() const { Refuse(); }
  uint32_t Descendant() const { Refuse(); }
  Recno_Ref Nested() const { Refuse(); }
  Recno_Ref First() const { Refuse(); }
  Recno_Ref Second() const { Refuse(); }
  uint32_t WriteSize() const { Refuse(); }
  String Text() const { Refuse(); }
  uint64_t ComputeHash() const { Refuse(); }
  int Compare(const PermanentColumn_Recno&) const { Refuse(); }
  int CompareFirst(const PermanentColumn_Recno&) const { Refuse(); }
  bool IsEqual(const PermanentColumn_Recno&) const { Refuse(); }
  int CompareInternal(const PermanentColumn_Recno&) const { Refuse(); }
  uint32_t CommonPrefix(const PermanentColumn_Recno&) const { Refuse(); }
  void Write(Writable&) const { Refuse(); }
  bool MatchesPooled(const Recno_Pooled*) const { Refuse(); }
  void WriteAfterPrefix(uint32_t&, Writable&) const { Refuse(); }
  uint32_t WriteSizeAfterPrefix(uint32_t&) const { Refuse(); }
  uint32_t CloneExtra() const { Refuse(); }
  PermanentColumn_Recno CloneParts(char*&) const { Refuse(); }
  PermanentColumn_Recno Rebuild(Recno_RebuildTable&) const { Refuse(); }
};

using MemoValue = Recno_Generic<PermanentColumn_Recno>;

}  // namespace

void Record_RecnoOrNull::WriteTo(Writable& writer) const {
  if (!record) {
    writer.WriteByte(1);
    return;
  }
  writer.WriteByte(0);
  record->Write(writer);
}

PermanentColumn_RecnoSegment::PermanentColumn_RecnoSegment(Readable& reader, HolderRunTime_Base* holder) {
  value.ReadOptional(holder, reader);
  primary = reader.ReadNatural();
}

void PermanentColumn_RecnoSegment::WriteTo(Writable& writer) const {
  writer.WriteByte(value ? 0 : 1);
  if (value) value->Write(writer);
  writer.WriteNatural(primary);
}

// Both stores live in the data file; their flag bytes are all set.
PermanentColumn::PermanentColumn(HolderRunTime_Base* domainHolder, HolderRunTime_Base* valueHolder,
                                 std::string_view name)
    : Exim(name),
      domainHolder_(domainHolder),
      valueHolder_(valueHolder),
      values_("-H", 1, true, domainHolder, valueHolder),
      empties_("-E", 1, true) {
  RecnoCache_NewOwnerId(*this);
}

uint32_t PermanentColumn::FindEmptyId(EmptyStore::Item& bucket, uint32_t& node, uint64_t& hash) {
  for (;;) {
    empties_.Seek(bucket, Record_Natural(node));
    if (!empties_.Exists(bucket)) return 0;
    uint32_t id = empties_.GetData(bucket).id;
    if (id != 0) return id;
    if (node > kLastSplittableNode) return kDeepBucketId;
    empties_.Release(bucket);
    node = node * 256 + static_cast<uint32_t>(hash % 255) + 1;
    hash /= 255;
  }
}

PermanentColumn_Result PermanentColumn::Set2(const Recno_Ref& record, bool reduceReplace, bool readOnly,
                                             int32_t& state, Change& change, Change& result) {
  if (state != -1) Error_Raise(7, "runtime/permanco", 113);
  if (result.kind != Change::COPY) Error_Raise(7, "runtime/permanco", 114);
  if (readOnly && change.kind != Change::COPY) Error_Raise(7, "runtime/permanco", 115);
  if (reduceReplace && change.kind != Change::REPLACE) Error_Raise(7, "runtime/permanco", 116);
  uint32_t stamp = 0;
  Stamp_Take(stamp);
  Stamp_Tick();

  // A read may be answered by the memo, which replays the reads it made.
  std::optional<RecnoCache_Key> memo;
  if (readOnly) {
    memo.emplace(ownerId, record);
    Recno_Ref cached;
    int32_t tag = 0;
    if (memo->Find(cached, tag)) {
      ZUV_ASSERT(cached, "a permanent column memoizes every read with its entry");
      const PermanentColumn_Recno& entry = static_cast<const MemoValue&>(*cached).payload;
      state = entry.state;
      result = Change::MakeReplace(Change::REPLACE, entry.value);
      return {false, entry.value};
    }
  }

  const Record_RecnoOrNull key(record);
  ValueStore::Item item;
  EmptyStore::Item bucket;
  values_.Seek(item, key);
  bool stored = values_.Exists(item);
  Recno_Ref current;
  uint32_t id = 0;
  uint32_t node = 0;   // the bucket's node, for an unstored record
  bool initial = false;
  if (!stored) {
    uint64_t hash = record ? record->Hash() : 0;
    id = FindEmptyId(bucket, node, hash);
    if (readOnly && id == 0) {
      // Before a read makes a bucket it looks for the record's entry once
      // more: an entry stored meanwhile wins over a new shared id.
      empties_.Release(bucket);
      values_.Release(item);
      values_.Seek(item, key);
      if (values_.Exists(item)) {
        Log_Warning("PermanentColumn - value stored during empty value get");
        stored = true;
      } else {
        node = 0;
        hash = record ? record->Hash() : 0;
        id = FindEmptyId(bucket, node, hash);
      }
    }
  }
  if (stored) {
    const PermanentColumn_RecnoSegment& data = values_.GetData(item);
    current = data.value;
    id = data.primary;
  } else {
    if (id == 0) {
      id = Depend_NewPrimary(false);
      empties_.SetData(bucket, PermanentColumn_Segment(id));
    }
    empties_.Release(bucket);
    // The value-store cursor stays on the missing key meanwhile; the
    // initial value may read other stores, so writing it back revalidates.
    current = GetInitialValue(record);
    initial = true;
  }
  if (readOnly) result = Change::MakeReplace(Change::REPLACE, current);

  if (reduceReplace) {
    if (current && change.value) {
      Change diff;
      valueHolder_->Diff(current, change.value, diff);
      change = std::move(diff);
    } else if (!current && !change.value) {
      change = Change();
    }
  } else if (change.kind == Change::REPLACE && Recno_Same(change.value, current)) {
    change = Change();
  }
  if (!Change_Merge(change, result)) Log_Warning("PermanentColumn::Set2 - merge not successfull");
  state = 0;

  Recno_Ref now = current;
  if (change.kind != Change::COPY && !valueHolder_->ApplyChange(change, now)) {
    std::string text = valueHolder_->ChangeText(change).ToStd();
    Log_Warning("PermanentColumn::Apply2: cannot apply change %s", text.c_str());
    state = -1;
    now = current;
  }

  if (Recno_Same(now, current)) {
    change = Change();
  } else {
    if (id != 0) Depend_PrimaryChanged(id);
    if (stored) {
      values_.Modify(item).value = now;
    } else {
      // The bucket's other records descend one level from now on.
      if (node <= kLastSplittableNode) {
        empties_.Seek(bucket, Record_Natural(node));
        empties_.Modify(bucket).id = 0;
        empties_.Release(bucket);
      }
      id = Depend_NewPrimary(false);
      values_.SetData(item, PermanentColumn_RecnoSegment(now, id));
    }
  }
  values_.Release(item);
  // A read memoized before this change would answer the old value until the
  // next propagation empties the memo: the record's entry takes the new one.
  if (!memo && change.kind != Change::COPY) memo.emplace(ownerId, record);
  if (id != 0) Depend_Read(id);
  if (memo) {
    Recno_Ref entry = Recno_Ref::Adopt(new MemoValue(PermanentColumn_Recno{now, state}));
    memo->Store(entry, Stamp_Since(stamp), state);
  }
  if (item.key || bucket.key) Error_Raise(7, "persist/store", 229);
  return {initial, now};
}

void PermanentColumn::Invalidate(const Recno_Ref& record) {
  ValueStore::Item item;
  values_.Seek(item, Record_RecnoOrNull(record));
  if (values_.Exists(item)) {
    uint32_t id = values_.GetData(item).primary;
    values_.Release(item);
    if (id != 0) Depend_PrimaryChanged(id);
    return;
  }
  values_.Release(item);
  EmptyStore::Item bucket;
  uint32_t node = 0;
  uint64_t hash = record ? record->Hash() : 0;
  uint32_t id = FindEmptyId(bucket, node, hash);
  if (id != 0 && node <= kLastSplittableNode) empties_.Modify(bucket).id = 0;
  empties_.Release(bucket);
  if (id != 0) Depend_PrimaryChanged(id);
}

void PermanentColumn::Delete(const Recno_Ref& record) {
  ValueStore::Item item;
  values_.Seek(item, Record_RecnoOrNull(record));
  if (!values_.Exists(item)) {
    values_.Release(item);
    Invalidate(record);
    return;
  }
  uint32_t id = values_.GetData(item).primary;
  values_.Remove(item);
  values_.Release(item);
  if (id != 0) Depend_PrimaryChanged(id);
  // A memoized read would answer the deleted value until the next propagation.
  RecnoCache_Key memo(ownerId, record);
  Recno_Ref cached;
  int32_t tag = 0;
  if (memo.Find(cached, tag)) RecnoCache_Clear();
}

Recno_Ref PermanentColumn::GetReplacedValue(const Recno_Ref& record, int32_t& state) {
  int32_t access = -1;
  Change change;
  bool pending = Changed(record, access, change);
  if (change.kind != Change::REPLACE) Error_Raise(7, "runtime/permanco", 353);
  state = pending ? -1 : 1;
  return change.value;
}

bool PermanentColumn::ReadValue(const Recno_Ref& record, Recno_Ref& value) {
  int32_t state = -1;
  Change change;
  Changed(record, state, change);
  value = change.value;
  return change.kind == Change::REPLACE;
}

void PermanentColumn::ExportValue(const Recno_Ref& record, const Recno_Ref& value) {
  // The null record has no export values: its line could not be read back.
  if (!record) return;
  ExportRow key;
  ExportRow_Init(key, 0);
  domainHolder_->ExportFields(record, key);
  if (!value) {
    ExportRecord(*this, key);
    return;
  }
  ExportRow row;
  ExportRow_Init(row, 0);
  valueHolder_->ExportFields(value, row);
  ExportChange(Name(), key, row);
}

void PermanentColumn::ExportAll() {
  for (const Recno_Ref& record : StoredRecords()) {
    AutoUnlocker frame;  // the Strings of one record
    Recno_Ref value;
    if (!ReadValue(record, value)) Error_Raise(7, "runtime/permanco", 289);
    if (!Recno_Same(value, GetInitialValue(record))) ExportValue(record, value);
  }
}

void PermanentColumn::ResetAll() {
  for (const Recno_Ref& record : StoredRecords()) SetValue(record, GetInitialValue(record));
}

std::vector<Recno_Ref> PermanentColumn::StoredRecords() {
  std::vector<Recno_Ref> records;
  ValueStore::Item item;
  Record_RecnoOrNull key;
  for (bool more = values_.SeekFirst(item, key); more; more = values_.StepNext(item, key))
    records.push_back(key.record);
  values_.Release(item);
  return records;
}

void PermanentColumn::ExportData(uint32_t) { ExportAll(); }

void PermanentColumn::PrepareRestore() { ResetAll(); }

// A failed line applies nothing (util/import.h); the restore logs it.
void PermanentColumn::RestoreChange(Import& line) {
  Recno_Ref record = domainHolder_->ImportFields(line);
  Recno_Ref value = valueHolder_->ImportFields(line);
  if (record && value && !Import_HasFailed(line)) SetValue(record, value);
}

void PermanentColumn::RestoreRecord(Import& line) {
  Recno_Ref record = domainHolder_->ImportFields(line);
  if (record && !Import_HasFailed(line)) SetValue(record, nullptr);
}

void PermanentColumn::RestoreOther(Import& line) {
  if (!IsExporting()) {
    Import_SkipLine(line);
    return;
  }
  Recno_Ref record = domainHolder_->ImportFields(line);
  if (!record || Import_HasFailed(line)) return;
  Recno_Ref value;
  if (!ReadValue(record, value)) Error_Raise(7, "runtime/permanco", 332);
  ExportValue(record, value);
}
