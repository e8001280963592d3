// connect/importco.cpp - the imported column's states, questions and answers, its local changes, and the imported method.
#include "connect/importco.h"

#include <utility>
#include <vector>

#include "connect/client.h"
#include "error/errors.h"
#include "events/depend.h"
#include "objects/importco.h"
#include "runtime/compress.h"
#include "util/timer.h"
#include "util/writetok.h"

// Holds a local copy of column values that belong to a server, and sends method invocations to a
// server. A read returns the local value at once and, if the record's entry in `received_` is
// missing or invalid, queues a question whose answer is merged later. A local change is applied
// first and then sent, with one set outstanding per record and later changes collected in the
// entry's `pending`. That entry's state decides how reads, answers, invalidations and resets act,
// so each of them looks it up first. Bodies are queued in stored form and rewritten through the
// holders for the wire.
template class ColumnRunTime_Adaptor<ImportedColumn_Base>;
template class ColumnRunTime_ChangableAdaptor<ImportedColumn_Base>;

namespace {

// An answer that carries this version is failed rather than stored.
constexpr uint32_t kInvalidVersion = 0xFFFFFFFFu;

// Value types of the get answer and of the set question.
constexpr uint32_t kAnswerValue = 0, kAnswerNothing = 2, kAnswerChange = 3;
// The numbering differs from the get answer's: 2 means a change here but "nothing" there, so the
// two sets can't be exchanged.
constexpr uint32_t kSetValue = 0, kSetNull = 1, kSetChange = 2;

uint8_t BackendOf(Compressable_Context* context) {
  return context ? static_cast<uint8_t>(context->Backend()) : 0;
}

}  // namespace

// The initializer list reads the pending change before the body reads the two numbers, which is
// the order WriteTo writes. The value holder is needed because the change may contain a value.
ImportedColumn_State::ImportedColumn_State(Readable& reader, HolderRunTime_Base* valueHolder)
    : pending(valueHolder->ReadChange(reader)) {
  state = reader.ReadNatural();
  version = reader.ReadNatural();
}

void ImportedColumn_State::WriteTo(Writable& writer) const {
  pending.Write(writer);
  writer.WriteNatural(state);
  writer.WriteNatural(version);
}

// The column itself is the endpoint for get questions. This second endpoint has its own name for
// sets and hands both directions back to the owner, where the record states are kept.
ImportedColumn_Setable::ImportedColumn_Setable(ImportedColumn_Base& owner, const std::string& name)
    : Questionable_Asking(name + "-CONNECT-SET"), owner_(owner) {}

void ImportedColumn_Setable::WriteQuestionBody(Readable& stored, Compressable_Context* context, Writable& out) {
  owner_.WriteSetBody(stored, context, out);
}

void ImportedColumn_Setable::ReadAnswer(Compressable_Context* context, Readable& payload, bool readOnly) {
  owner_.ReadSetAnswer(context, payload, readOnly);
}

// The stores in the order of the definition: the permanent column's, then
// the invalidation consumer's (with the first imported column), then
// "-RECEIVED"; the set endpoints come last.
ImportedColumn_Base::ImportedColumn_Base(Column& column, const Object_Context& key)
    : PermanentColumn(ColumnRunTime_HolderRunTime(column.Domain()), ColumnRunTime_HolderRunTime(column.ValueHolder()),
                      column.GetName()),
      Resetable(static_cast<ImportedColumn&>(column).ServerIndex()),
      Questionable_Asking(column.GetName() + "-CONNECT-GET"),
      Forgetable_Readable(column.GetName() + "-CONNECT-FORGET"),
      declared_(ColumnRunTime_Of(static_cast<ImportedColumn&>(column).Declared(), key)),
      settable_(column.IsChangeable()),
      server_(static_cast<ImportedColumn&>(column).ServerIndex()),
      received_((column.GetName() + "-RECEIVED").c_str(), 1, true, DomainHolder(), ValueHolder()) {
  // A column that isn't changeable has no setter. SendSet dereferences it unchecked, relying on
  // Changed to raise an error before such a column gets to ChangeLocally.
  if (settable_) setter_ = std::make_unique<ImportedColumn_Setable>(*this, column.GetName());
}

ImportedColumn_Base::~ImportedColumn_Base() = default;

// The value comes from the declared column's run time; the state that the call reports is dropped.
Recno_Ref ImportedColumn_Base::GetInitialValue(const Recno_Ref& record) {
  int32_t state = 1;
  return declared_->GetValueState(record, nullptr, state);
}

// Writes straight through Set2, so neither the entry in `received_` changes nor is a set sent to
// the server.
void ImportedColumn_Base::SetValue(const Recno_Ref& record, const Recno_Ref& value) {
  int32_t state = -1;
  Change change = Change::MakeReplace(Change::REPLACE, value);
  Change result;
  Set2(record, false, false, state, change, result);
}

// Answers 0 when the record has no entry, and then leaves `*version` as the caller set it.
uint32_t ImportedColumn_Base::StateOf(const Recno_Ref& record, uint32_t* version) {
  ReceivedStore::Item item;
  received_.Seek(item, Record_RecnoOrNull(record));
  uint32_t code = 0;
  if (received_.Exists(item)) {
    const ImportedColumn_State& data = received_.GetData(item);
    code = data.state;
    if (version) *version = data.version;
  }
  received_.Release(item);
  return code;
}

// A COPY change is a read, anything else a local change. True means the value is still pending: a
// question is on its way or has just been queued. The state machine for a read is: no entry or
// invalid becomes questioning, and ReadAnswer moves it on from there.
bool ImportedColumn_Base::Changed(const Recno_Ref& record, int32_t& state, Change& change) {
  if (change.kind != Change::COPY) {
    if (!settable_) Error_Raise(7, "runtime/importco", 71);
    return ChangeLocally(record, state, change);
  }
  // The caller always gets the local value, also while it is pending.
  Change result;
  Set2(record, false, true, state, change, result);
  change = std::move(result);

  ReceivedStore::Item item;
  received_.Seek(item, Record_RecnoOrNull(record));
  uint32_t version = 0;
  if (received_.Exists(item)) {
    uint32_t code = received_.GetData(item).state;
    // A record whose set is unanswered counts as current, because the local value stands until
    // that answer. Asking here would overwrite the SETTING state, and ReadSetAnswer would then
    // reject the answer to the set.
    if (code == kImported_Valid || code == kImported_Setting) {
      received_.Release(item);
      return false;
    }
    if (code != kImported_Invalid) {
      received_.Release(item);
      return true;   // asked already
    }
    // The version survives the move to questioning. An entry invalidated at version 5 asks with 5,
    // while a record never received asks with 0.
    ImportedColumn_State& data = received_.Modify(item);
    data.state = kImported_Questioning;
    version = data.version;
  } else {
    // The entry has to exist before the question goes out, since ReadAnswer fails an answer for a
    // record without one.
    received_.SetData(item, ImportedColumn_State(kImported_Questioning, 0));
  }
  received_.Release(item);
  // The question names the record itself, so that a question sent again
  // after a reconnection never depends on an entry deleted meanwhile.
  WriteToken token;
  record->Write(token);
  // WriteQuestionBody reads the version back under the same `settable_` test; the two must change
  // together.
  if (settable_) token.WriteNatural(version);
  Stamp_NoteQuestion();
  Ask(token, server_);
  return true;
}

// Turns the queued form into the wire form: the record is read as stored and written again for the
// given context, then the version is copied.
void ImportedColumn_Base::WriteQuestionBody(Readable& stored, Compressable_Context* context, Writable& out) {
  Recno_Ref record = DomainHolder()->Read(stored);
  DomainHolder()->WriteValueWith(context, true, record, out);
  if (settable_) out.WriteNatural(stored.ReadNatural());
}

// Marks the stream failed, which is how the callers report a bad answer. A null text means that
// nothing is logged, either because the caller has already done so or because it stays silent.
void ImportedColumn_Base::Fail(Readable& payload, const char* what) {
  if (what) Log_Warning("ImportedColumn communication error - %s", what);
  payload.SetFailed();
}

// Reads the key list, record, value type, value and, for a changeable column, the version. The
// whole answer is parsed and checked before the first store is touched, so a malformed one leaves
// the entry as it was, and a read-only pass stops after the checks.
void ImportedColumn_Base::ReadAnswer(Compressable_Context* context, Readable& payload, bool readOnly) {
  if (!Forgetable_ReadKeyList(payload)) return Fail(payload, "ReadDependencies");
  Recno_Ref record = DomainHolder()->ReadValueWith(context, true, payload);
  if (!record || !payload.IsOk()) return Fail(payload, "recno");
  uint32_t type = payload.ReadNatural();
  Change received;
  if (type == kAnswerChange) {
    received = Change(ValueHolder(), context, true, payload);
  } else if (type == kAnswerValue) {
    Recno_Ref value = ValueHolder()->ReadValueWith(context, true, payload);
    if (!value) return Fail(payload, "value");
    received = Change::MakeReplace(Change::REPLACE, value);
  } else if (type <= kAnswerNothing) {
    received = Change::MakeReplace(Change::REPLACE, nullptr);
  } else {
    return Fail(payload, "value type");
  }
  uint32_t version = settable_ ? payload.ReadNatural() : 0;
  if (!payload.IsOk()) return Fail(payload, "value");
  if (version == kInvalidVersion) return Fail(payload, "version");
  if (readOnly) return;

  ReceivedStore::Item item;
  received_.Seek(item, Record_RecnoOrNull(record));
  if (!received_.Exists(item)) {
    received_.Release(item);
    std::string text = HolderRunTime::RecnoText(DomainHolder(), record, false).ToStd();
    Log_Warning("ImportedColumn communication error - ! received.Exists %s %s", QuestionName().c_str(),
                text.c_str());
    return Fail(payload, nullptr);
  }
  uint32_t code = received_.GetData(item).state;
  // Only a questioning or setting entry can take an answer; in the other two states no question is
  // open.
  if (code == kImported_Invalid || code == kImported_Valid) {
    received_.Release(item);
    return Fail(payload, code == kImported_Valid ? "state == VALID" : "state == INVALID");
  }
  if (code == kImported_Questioning) {
    if (type == kAnswerNothing) {
      // With a stored version of 5 the entry stays, invalid, and the next read asks with 5 again;
      // with version 0 the entry goes. The local value is deleted in both cases.
      if (received_.GetData(item).version != 0)
        received_.Modify(item).state = kImported_Invalid;
      else
        received_.Remove(item);
      received_.Release(item);
      Delete(record);
    } else {
      // The entry becomes valid before the value is written, so a read that follows the write
      // finds it current and doesn't ask again.
      ImportedColumn_State& data = received_.Modify(item);
      data.state = kImported_Valid;
      data.version = version;
      received_.Release(item);
      int32_t state = -1;
      Change result;
      Set2(record, false, false, state, received, result);
      // The same value again: its readers still read again, and the value stays.
      if (received.kind == Change::COPY) Invalidate(record);
    }
  } else {
    received_.Release(item);   // SETTING: the local value stands until its set is answered
  }
  // Done in the setting case too, although the value was ignored there. The failure paths above
  // return before it and register nothing.
  Forgetable_RegisterKeys(*this, record, server_, BackendOf(context));
}

// Acts only on a valid entry; one that is questioning, setting or already invalid is left alone.
// What happens next depends on the version. In a column that isn't changeable the version is
// always 0, so there the entry and the local value are both dropped.
void ImportedColumn_Base::Forget(const Recno_Ref& record) {
  ReceivedStore::Item item;
  received_.Seek(item, Record_RecnoOrNull(record));
  if (!received_.Exists(item) || received_.GetData(item).state != kImported_Valid) {
    received_.Release(item);
    return;
  }
  if (received_.GetData(item).version != 0) {
    // The local value stays until the answer to the next read replaces it.
    received_.Modify(item).state = kImported_Invalid;
    received_.Release(item);
    Invalidate(record);
    return;
  }
  received_.Remove(item);
  received_.Release(item);
  Delete(record);
}

// Drops each record that has an entry, whatever its state, including changes still waiting in
// `pending`. An answer that arrives later for a dropped record finds no entry and is failed,
// unless the record has been asked for or changed again.
void ImportedColumn_Base::Reset() {
  Forgetable_DropServer(server_);
  // The keys are collected first so that the walk is over before entries are removed. Each record
  // is then looked up afresh.
  std::vector<Recno_Ref> records;
  ReceivedStore::Item item;
  Record_RecnoOrNull key;
  for (bool more = received_.SeekFirst(item, key); more; more = received_.StepNext(item, key))
    records.push_back(key.record);
  received_.Release(item);
  for (const Recno_Ref& record : records) {
    received_.Seek(item, Record_RecnoOrNull(record));
    if (received_.Exists(item)) received_.Remove(item);
    received_.Release(item);
    Delete(record);
  }
}

// Applies the change locally, then either sends it or adds it to what is waiting. It returns false
// because the new local value is available at once.
bool ImportedColumn_Base::ChangeLocally(const Recno_Ref& record, int32_t& state, Change& change) {
  // Set2 takes the change by reference and may alter it, so the copy keeps what has to be sent or
  // merged.
  Change original = change;
  Change result;
  PermanentColumn_Result set = Set2(record, change.kind == Change::REPLACE, false, state, change, result);
  ReceivedStore::Item item;
  received_.Seek(item, Record_RecnoOrNull(record));
  // With no entry there is no version to base a change on, so the whole resulting value goes out
  // with version 0.
  if (!received_.Exists(item)) {
    received_.SetData(item, ImportedColumn_State(kImported_Setting, 0));
    received_.Release(item);
    SendSet(record, 0, Change::MakeReplace(Change::REPLACE, set.value));
  } else {
    ImportedColumn_State& data = received_.Modify(item);
    // State and version are copied out because they are needed after the item is released and the
    // state overwritten.
    uint32_t code = data.state;
    uint32_t version = data.version;
    if (code == kImported_Setting) {
      // Composed after what is already waiting; sent once the set is answered.
      if (!ValueHolder()->MergeChanges(data.pending, original)) Error_Raise(7, "runtime/importco", 474);
      data.pending = std::move(original);
      received_.Release(item);
    } else {
      // For example, an increment on a valid entry at version 7 is sent as the increment with 7.
      // On an invalid or questioning entry at version 7 the full new value is sent with 7.
      data.state = kImported_Setting;
      received_.Release(item);
      // A change based on a value held as current travels as itself; otherwise the whole value.
      if (code == kImported_Valid)
        SendSet(record, version, original);
      else
        SendSet(record, version, Change::MakeReplace(Change::REPLACE, set.value));
    }
  }
  change = std::move(result);
  return false;
}

// Queues record, version and change in stored form, the order in which WriteSetBody reads them.
// The caller must have put the entry into the setting state, or the answer will be rejected.
void ImportedColumn_Base::SendSet(const Recno_Ref& record, uint32_t version, const Change& change) {
  WriteToken token;
  record->Write(token);
  token.WriteNatural(version);
  change.Write(token);
  Communicable_Writable_Send(*setter_, token, kCommunicable_Change, server_, 0);
}

void ImportedColumn_Base::WriteSetBody(Readable& stored, Compressable_Context* context, Writable& out) {
  Recno_Ref record = DomainHolder()->Read(stored);
  uint32_t version = stored.ReadNatural();
  Change change = ValueHolder()->ReadChange(stored);
  DomainHolder()->WriteValueWith(context, true, record, out);
  out.WriteNatural(version);
  // A replacement by null is told by its type alone, with no value after it. Other changes are
  // written whole through the value holder.
  if (change.kind == Change::REPLACE) {
    out.WriteNatural(change.value ? kSetValue : kSetNull);
    if (change.value) ValueHolder()->WriteValueWith(context, true, change.value, out);
  } else {
    out.WriteNatural(kSetChange);
    change.WriteWith(ValueHolder(), context, true, out);
  }
}

// Its errors fail the stream and log nothing of their own.
void ImportedColumn_Base::ReadSetAnswer(Compressable_Context* context, Readable& payload, bool readOnly) {
  if (!Forgetable_ReadKeyList(payload)) return Fail(payload, nullptr);
  Recno_Ref record = DomainHolder()->ReadValueWith(context, true, payload);
  if (!record || !payload.IsOk()) return Fail(payload, nullptr);
  Change received;
  uint32_t version = 0;
  // The answer may end after the record. The version is then 0 and `received` stays an empty
  // change, so no correction is applied to the local value.
  if (!payload.IsAtEnd()) {
    version = payload.ReadNatural();
    received = Change(ValueHolder(), context, true, payload);
  }
  if (!payload.IsOk()) return Fail(payload, nullptr);
  if (readOnly) return;
  if (version == kInvalidVersion) return Fail(payload, nullptr);
  ReceivedStore::Item item;
  received_.Seek(item, Record_RecnoOrNull(record));
  if (!received_.Exists(item) || received_.GetData(item).state != kImported_Setting) {
    received_.Release(item);
    return Fail(payload, nullptr);
  }
  ImportedColumn_State& data = received_.Modify(item);
  data.version = version;
  if (!Change_Merge(data.pending, received)) Log_Warning("ImportedColumn - merge of the server's correction failed");
  Change pending;
  // Suppose B and C were made while A was being set: they wait merged in `pending`. When A is
  // answered with version 7 they go out as one set based on 7 and the entry stays in the setting
  // state. It becomes valid only when an answer finds nothing waiting.
  bool again = data.pending.kind != Change::COPY;
  if (again) {
    pending = std::move(data.pending);
    data.pending = Change();
  } else {
    data.state = kImported_Valid;
  }
  received_.Release(item);
  if (again) SendSet(record, version, pending);
  if (received.kind != Change::COPY) {
    int32_t state = -1;
    Change result;
    Set2(record, false, false, state, received, result);
  }
  Forgetable_RegisterKeys(*this, record, server_, BackendOf(context));
}

ColumnRunTime* ImportedColumn_NewConnectedRunTime(Column& column, const Object_Context& key) {
  if (column.IsChangeable()) return new ColumnRunTime_ChangableAdaptor<ImportedColumn_Base>(column, key);
  return new ColumnRunTime_Adaptor<ImportedColumn_Base>(column, key);
}

// Both adaptors wrap the same implementation but are separate types, so each is tried; null means
// that the run time is neither.
ImportedColumn_Base* ImportedColumn_Of(ColumnRunTime* runTime) {
  if (auto* plain = dynamic_cast<ColumnRunTime_Adaptor<ImportedColumn_Base>*>(runTime)) return &plain->Implementation();
  if (auto* settable = dynamic_cast<ColumnRunTime_ChangableAdaptor<ImportedColumn_Base>*>(runTime))
    return &settable->Implementation();
  return nullptr;
}

// --- the imported method ----------------------------------------------------

namespace {

// Carries the argument from Run to the commit; nothing is sent until Commit is called. It holds
// the run time by reference, so the run time must outlive the action.
class ImportedMethod_Action : public MethodRunTime_Action {
 public:
  ImportedMethod_Action(ImportedMethod_RunTime& runTime, Recno_Ref argument)
      : runTime_(runTime), argument_(std::move(argument)) {}
  void Commit() override { runTime_.Send(argument_); }
  bool NeedsSettledState() override { return false; }

 private:
  ImportedMethod_RunTime& runTime_;
  Recno_Ref argument_;
};

MethodRunTime* ImportedMethod_NewRunTime(Method& method) {
  return new MethodRunTime_Adaptor<ImportedMethod_RunTime>(method);
}

}  // namespace

ImportedMethod_RunTime::ImportedMethod_RunTime(Method& method)
    : Resetable(static_cast<ImportedMethod&>(method).ServerIndex()),
      Communicable_Writable(method.GetName() + "-CONNECT-INVOKE"),
      holder_(ColumnRunTime_HolderRunTime(method.Domain())),
      server_(static_cast<ImportedMethod&>(method).ServerIndex()) {}

// Only creates the action, so running the method has no effect on the server by itself.
MethodRunTime_Result ImportedMethod_RunTime::Run(const Recno_Ref& argument) {
  MethodRunTime_Result result;
  result.action = new ImportedMethod_Action(*this, argument);
  return result;
}

void ImportedMethod_RunTime::Send(const Recno_Ref& argument) {
  // While the method's own server is refused, invocations are dropped.
  Client* client = Client_Find(server_);
  // An unknown client doesn't count as refused, and the invocation is queued. The warning is given
  // once per method run time, because `clashSaid_` isn't cleared here, while later invocations are
  // still dropped.
  if (client && client->GetState() == Client::kRefused) {
    if (!clashSaid_) Log_Warning("ImportedMethod - %s not sent: the server clashed", Name().c_str());
    clashSaid_ = true;
    return;
  }
  WriteToken token;
  if (argument) argument->Write(token);
  Communicable_Writable_Send(*this, token, kCommunicable_Change, server_, 0);
}

// Reads the queued argument in stored form and writes it for the receiving context, as the
// column's questions do with their records.
void ImportedMethod_RunTime::WritePayload(Readable& stored, Compressable_Context* context, bool, Writable& out) {
  Recno_Ref record = holder_->Read(stored);
  holder_->WriteValueWith(context, true, record, out);
}

// Makes the two run-time creators known under their kinds. The method's creator is local to this
// source, so this registration is the way to it from outside.
void ImportedData_RegisterFactories() {
  Column_SetRunTimeFactory(kColumnRunTime_Imported, ImportedColumn_NewConnectedRunTime);
  Method_SetRunTimeFactory(kMethodRunTime_Imported, ImportedMethod_NewRunTime);
}
