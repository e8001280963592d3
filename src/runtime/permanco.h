// runtime/permanco.h - permanent columns: primary values kept per record in the data file.
//
// A permanent column stores one value of its value holder per record of its
// domain, gives each stored value a persistent primary id, and lets records
// without a stored value share the id of a hash bucket until one of them
// changes. It is the base of the free columns (runtime/freeco_e) and of the
// imported columns, which supply the three operations it leaves pure. Its
// Exim part writes its export and journal lines and reads them back.
//
// Two stores in the data file, constructed in this order (the value store
// first), so their numbers follow the columns' construction order:
//
//   store         key (key encoding, persist/store.h)    data (little-endian)
//   value store   store number (natural)                  presence byte: 0 a value
//                 0, then the record's stored form,       follows, 1 null
//                 or 1 alone for the null record          the value's stored form
//                                                         primary id (natural)
//                                                         = 5 bytes + WriteSize
//   empty-record  store number (natural)                  primary id (natural);
//   store         node number (natural)                   0: the node was split
//
// Examples, value store 7, empty-record store 8, natural records:
//   record 5, the Number 1.5, id 3:
//     key 00 00 00 07 00 00 00 00 05   data 00 60 E3 16 00 00 00 00 00 03 00 00 00
//   record 5, a stored null, id 3:  data 01 03 00 00 00
//   the null record:                key 00 00 00 07 01
//   node 258 with id 3:   key 00 00 00 08 00 00 01 02   data 03 00 00 00
//
// The empty-record store is a tree of buckets over the records that have no
// entry in the value store, addressed by the record's hash: node 0 is the
// root; the children of node n are n x 256 + d + 1, d = 0 .. 254 being the
// next digit of the hash in base 255, least significant first. A node with
// an id is a leaf whose records share that id; a node with id 0 was split
// and its records descend one level. A node above 16777215 is never split:
// its children would not fit in 32 bits. Example: hash 1000 has the digits
// 235, 3, 0 ..., so its path is node 0, node 236, node 236 x 256 + 4 = 60420.
#pragma once

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "events/depend.h"
#include "persist/store_t.h"
#include "runtime/holderrt.h"
#include "type/change.h"
#include "type/recno.h"
#include "type/recnocache.h"
#include "persist/exim.h"

// A record as a store key: 0 and its stored form, or 1 for the null record.
struct Record_RecnoOrNull {
  static constexpr std::string_view kStoreTypeName = "Record_RecnoOrNull";
  using ReadContext = HolderRunTime_Base*;   // the domain holder's run time reads the record back

  Recno_Ref record;

  Record_RecnoOrNull() = default;
  explicit Record_RecnoOrNull(Recno_Ref value) : record(std::move(value)) {}
  Record_RecnoOrNull(Readable& reader, HolderRunTime_Base* holder) { record.ReadOptional(holder, reader); }
  void WriteTo(Writable& writer) const;
};

// The value store's data: the record's value (null allowed) and its primary id.
struct PermanentColumn_RecnoSegment {
  static constexpr std::string_view kStoreTypeName = "PermanentColumn_RecnoSegment";
  using ReadContext = HolderRunTime_Base*;   // the value holder's run time

  Recno_Ref value;
  uint32_t primary = 0;

  PermanentColumn_RecnoSegment() = default;
  PermanentColumn_RecnoSegment(Recno_Ref stored, uint32_t id) : value(std::move(stored)), primary(id) {}
  PermanentColumn_RecnoSegment(Readable& reader, HolderRunTime_Base* holder);
  uint32_t SerializedSize() const { return 5 + (value ? value->WriteSize() : 0); }
  void WriteTo(Writable& writer) const;
};

// The empty-record store's data: a bucket's shared id, 0 once split.
struct PermanentColumn_Segment {
  static constexpr std::string_view kStoreTypeName = "PermanentColumn_Segment";
  uint32_t id = 0;

  PermanentColumn_Segment() = default;
  explicit PermanentColumn_Segment(uint32_t shared) : id(shared) {}
  explicit PermanentColumn_Segment(Readable& reader) : id(reader.ReadNatural()) {}
  uint32_t SerializedSize() const { return 4; }
  void WriteTo(Writable& writer) const { writer.WriteNatural(id); }
};

// What Set2 gives: whether the value is the initial one (the record is not stored), and the value.
struct PermanentColumn_Result {
  bool initial = false;
  Recno_Ref value;
};

class PermanentColumn : public Exim, public Depend_PrimaryChanger, public Recno_ValueUser {
 public:
  // Registers the Exim part under the name, draws the memo owner number and creates both stores.
  PermanentColumn(HolderRunTime_Base* domainHolder, HolderRunTime_Base* valueHolder, std::string_view name);
  ~PermanentColumn() override = default;

  // What every subclass supplies. The change entry point: a read (COPY) or
  // a change of the record's value, state -1 on entry; true while pending.
  virtual bool Changed(const Recno_Ref& record, int32_t& state, Change& change) = 0;
  // The value of a record that is not stored.
  virtual Recno_Ref GetInitialValue(const Recno_Ref& record) = 0;
  virtual void SetValue(const Recno_Ref& record, const Recno_Ref& value) = 0;

  // Reads (readOnly, a COPY change) or changes the record's value; the
  // change comes back reduced to its effect and is merged into `result`,
  // which must be COPY on entry (after a read: a REPLACE with the value).
  // State -1 on entry; 0 after success, -1 when the change did not apply.
  PermanentColumn_Result Set2(const Recno_Ref& record, bool reduceReplace, bool readOnly, int32_t& state,
                              Change& change, Change& result);
  // Reports the record's value as changed without changing any data.
  void Invalidate(const Recno_Ref& record);
  // The record's stored value goes (it has its initial value again) and its readers recalculate.
  void Delete(const Recno_Ref& record);
  // The value through Changed; state -1 while pending, else 1.
  Recno_Ref GetReplacedValue(const Recno_Ref& record, int32_t& state);
  void MarkDirty() { changed_ = 1; }
  bool IsDirty() const { return changed_ != 0; }
  // A "C" line for a value, an "N" line for null, to every open export file.
  void ExportValue(const Recno_Ref& record, const Recno_Ref& value);
  // The lines of every stored value that differs from its initial value.
  void ExportAll();
  // Every stored record back to its initial value.
  void ResetAll();
  // The records that have a value-store entry, in key order.
  std::vector<Recno_Ref> StoredRecords();

  void ExportData(uint32_t argument) override;
  void PrepareRestore() override;
  void RestoreChange(Import& line) override;
  void RestoreRecord(Import& line) override;
  // A line of another type asks for the record's current value while exporting.
  void RestoreOther(Import& line) override;

  HolderRunTime_Base* DomainHolder() const { return domainHolder_; }
  HolderRunTime_Base* ValueHolder() const { return valueHolder_; }
  uint32_t ValueStoreNumber() const { return values_.StoreNumber(); }
  uint32_t EmptyStoreNumber() const { return empties_.StoreNumber(); }

 private:
  using ValueStore = Store_Primary<Record_RecnoOrNull, PermanentColumn_RecnoSegment>;
  using EmptyStore = Store_Primary<Record_Natural, PermanentColumn_Segment>;

  // The shared id of an unstored record's bucket, walking down from `node`
  // with the rest of the hash; 0 with the cursor on the missing node.
  uint32_t FindEmptyId(EmptyStore::Item& bucket, uint32_t& node, uint64_t& hash);
  // The record's value through Changed in read mode; false when the read did not answer a REPLACE.
  bool ReadValue(const Recno_Ref& record, Recno_Ref& value);

  HolderRunTime_Base* domainHolder_;   // reads, writes and exports the records
  HolderRunTime_Base* valueHolder_;    // the same for the values, and their changes
  ValueStore values_;                  // record -> value and primary id
  EmptyStore empties_;                 // node -> shared id of the unstored records
  uint8_t changed_ = 0;                // set by MarkDirty
};
