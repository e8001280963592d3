// connect/importco.h - the run times of imported columns and imported methods, whose data lives on a server.
//
// An imported column keeps a local copy of every value it read in the stores
// of a permanent column, and per record a state in "-RECEIVED": INVALID (1),
// QUESTIONING (2), VALID (4) or SETTING (5), the server's version (0 none)
// and the local changes waiting to be sent. Reading a record that is not
// VALID or SETTING asks the server (N-CONNECT-GET-QUESTION) and answers the
// local value as pending; the answer stores the value, which makes its
// readers recalculate. A settable column applies local changes at once and
// sends them (N-CONNECT-SET-QUESTION); changes made while a set is out are
// composed and sent once it is answered.
//
// Stored payloads (connection-free; records in their stored form):
//   get question   record, then (settable) the version
//   set question   record, version, the change in its plain form
//   invocation     record
// Wire payloads (records and values through the holders' communicators):
//   get question   record, then (settable) version
//   get answer     key list, record, value type (0 value, 1 null, 2 the
//                  server holds nothing, 3 a change), the value or change,
//                  then (settable) the version (FFFFFFFF is invalid)
//   set question   record, version, value type (0 value, 1 null, 2 change), value or change
//   set answer     key list, record, and when bytes follow: version, change
//   invocation     record
// "-RECEIVED" data: the pending change (plain form), state (4), version (4).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "connect/communic.h"
#include "connect/forget.h"
#include "connect/question.h"
#include "runtime/columnrt.h"
#include "runtime/methodrt.h"
#include "runtime/permanco.h"

enum ImportedColumn_StateCode : uint32_t {
  kImported_Invalid = 1,
  kImported_Questioning = 2,
  kImported_Valid = 4,
  kImported_Setting = 5,
};

// The data of "-RECEIVED".
struct ImportedColumn_State {
  static constexpr std::string_view kStoreTypeName = "ImportedColumn_State";
  using ReadContext = HolderRunTime_Base*;   // the value holder reads the pending change

  uint32_t state = kImported_Questioning;
  uint32_t version = 0;
  Change pending;

  ImportedColumn_State() = default;
  ImportedColumn_State(uint32_t code, uint32_t serverVersion) : state(code), version(serverVersion) {}
  ImportedColumn_State(Readable& reader, HolderRunTime_Base* valueHolder);
  uint32_t SerializedSize() const { return pending.WriteSize() + 8; }
  void WriteTo(Writable& writer) const;
};

class ImportedColumn_Base;

// The set endpoints of a settable column.
class ImportedColumn_Setable : public Questionable_Asking {
 public:
  ImportedColumn_Setable(ImportedColumn_Base& owner, const std::string& name);

 protected:
  void WriteQuestionBody(Readable& stored, Compressable_Context* context, Writable& out) override;
  void ReadAnswer(Compressable_Context* context, Readable& payload, bool readOnly) override;

 private:
  ImportedColumn_Base& owner_;
};

class ImportedColumn_Base : public PermanentColumn,
                            public Resetable,
                            public Questionable_Asking,
                            public Forgetable_Readable {
 public:
  // `column` is an ImportedColumn; the declared column runs in the same context.
  ImportedColumn_Base(Column& column, const Object_Context& key);
  ~ImportedColumn_Base() override;

  // A read (COPY) or, settable only, a local change; true while pending.
  bool Changed(const Recno_Ref& record, int32_t& state, Change& change) override;
  // The declared column's value.
  Recno_Ref GetInitialValue(const Recno_Ref& record) override;
  // A REPLACE of the stored value, with no message and no state change.
  void SetValue(const Recno_Ref& record, const Recno_Ref& value) override;

  // The values belong to the server: nothing of them is exported.
  bool HasExportData(uint32_t&) override { return false; }
  bool HasLocalChanges() override { return settable_; }
  void Reset() override;
  void Forget(const Recno_Ref& record) override;
  Recno_Ref ReadKey(Readable& stream) override { return DomainHolder()->Read(stream); }

  bool IsSettable() const { return settable_; }
  uint32_t Server() const { return server_; }
  // The record's state code, 0 without an entry (for tests and the benchmark).
  uint32_t StateOf(const Recno_Ref& record, uint32_t* version = nullptr);

  // For the adaptors.
  Recno_Ref GetValue(const Recno_Ref&, ArgumentFrame*) { Error_Raise(7, "runtime/importco_e", 204); }
  Recno_Ref GetValueState(const Recno_Ref& record, ArgumentFrame*, int32_t& state) {
    return GetReplacedValue(record, state);
  }
  Recno_Ref FindRecord(const Recno_Ref& value, uint8_t& flag) { return declared_->FindRecord(value, flag); }
  uint32_t GetLevel() { return 1; }
  void PassFlags(uint32_t mask) { declared_->SetFlags(mask); }
  HolderRunTime_Base* GetValueHolder() { return declared_->GetValueHolder(); }
  HolderRunTime_Base* GetDomainHolder() { return declared_->GetDomainHolder(); }

 protected:
  void WriteQuestionBody(Readable& stored, Compressable_Context* context, Writable& out) override;
  void ReadAnswer(Compressable_Context* context, Readable& payload, bool readOnly) override;

 private:
  friend class ImportedColumn_Setable;
  using ReceivedStore = Store_Primary<Record_RecnoOrNull, ImportedColumn_State>;

  bool ChangeLocally(const Recno_Ref& record, int32_t& state, Change& change);
  void SendSet(const Recno_Ref& record, uint32_t version, const Change& change);
  void WriteSetBody(Readable& stored, Compressable_Context* context, Writable& out);
  void ReadSetAnswer(Compressable_Context* context, Readable& payload, bool readOnly);
  void Fail(Readable& payload, const char* what);

  ColumnRunTime* declared_;   // the declared column's run time for the same context
  bool settable_;
  uint32_t server_;
  ReceivedStore received_;
  std::unique_ptr<ImportedColumn_Setable> setter_;   // settable columns only
};

// The read-only and the settable run time of an imported column.
ColumnRunTime* ImportedColumn_NewConnectedRunTime(Column& column, const Object_Context& key);
// The imported column inside a run time that the factory above made; null for any other run time.
ImportedColumn_Base* ImportedColumn_Of(ColumnRunTime* runTime);

// The imported method: an invocation is one message naming the record.
class ImportedMethod_RunTime : public Resetable, public Communicable_Writable {
 public:
  explicit ImportedMethod_RunTime(Method& method);

  MethodRunTime_Result Run(const Recno_Ref& argument);
  void PassMark(uint32_t) {}
  HolderRunTime_Base* GetHolder() { return holder_; }

  bool HasLocalChanges() override { return true; }
  void Reset() override {}
  void WritePayload(Readable& stored, Compressable_Context* context, bool compressEndpoints, Writable& out) override;

  // Queues the invocation unless the method's server clashed.
  void Send(const Recno_Ref& argument);

 private:
  HolderRunTime_Base* holder_;   // the argument holder's run time
  uint32_t server_;
  bool clashSaid_ = false;       // the skip during a clash was logged
};

// Installs the run-time factories of the imported columns and methods; start-up calls it after the run time's own.
void ImportedData_RegisterFactories();
