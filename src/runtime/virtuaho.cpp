// runtime/virtuaho.cpp - virtual values, the descendants' tables, and the
// virtual holder's forms and NESTVIRTUAL changes.
#include "runtime/virtuaho.h"

#include <string>
#include <utility>

#include "error/errors.h"
#include "objects/holder.h"
#include "objects/virtuaho.h"
#include "util/rw.h"
#include "util/compact.h"
#include "util/export.h"
#include "util/import.h"

namespace {

using Value = VirtualHolder_Value;

// MAXNATURAL has to be singled out because plain unsigned order would put it last: 4294967295
// against 0 gives -1 here. LOCALSTART needs no case of its own, as 2147483648 already lies above
// the ordinary numbers.
int CompareNumbers(uint32_t a, uint32_t b) {
  if (a == b) return 0;
  if (a == Value::MAXNATURAL) return -1;
  if (b == Value::MAXNATURAL) return 1;
  return a < b ? -1 : 1;
}

String FromStd(const std::string& text) { return String::FromBytes(text.data(), static_cast<uint32_t>(text.size())); }

// The cursor moves past the character only on a match; line is the number reported with the error.
void Expect(Text_Cursor& cursor, char wanted, int line) {
  if (cursor.Peek() != wanted) Error_Raise(7, "runtime/virtuaho", line);
  ++cursor.position;
}

}  // namespace

void VirtualHolder_Value::Write(Writable& writer) const {
  // The sum wraps on purpose: MAXNATURAL becomes 0 and LOCALSTART 2147483649. Read undoes it by
  // subtracting 1, and WriteSize must measure the same sum.
  Compact_Write(descendant + 1, writer);
  if (nested) nested->Write(writer);
}

uint32_t VirtualHolder_Value::WriteSize() const {
  return Compact_Size(descendant + 1) + (nested ? nested->WriteSize() : 0);
}

// Equal numbers mean that both nested values are present or both are null. The pointer test
// settles the null case, so the dereference after it relies on that rule; it also saves comparing
// a shared nested value with itself.
int VirtualHolder_Value::Compare(const VirtualHolder_Value& other) const {
  if (descendant != other.descendant) return CompareNumbers(descendant, other.descendant);
  return nested.Get() == other.nested.Get() ? 0 : nested->Compare(*other.nested);
}

int VirtualHolder_Value::CompareInternal(const VirtualHolder_Value& other) const {
  if (descendant != other.descendant) return CompareNumbers(descendant, other.descendant);
  return nested.Get() == other.nested.Get() ? 0 : nested->CompareInternal(*other.nested);
}

bool VirtualHolder_Value::IsEqual(const VirtualHolder_Value& other) const {
  return descendant == other.descendant && Recno_Same(nested, other.nested);
}

// Without a nested value the number is bound and equal numbers decide the match, so the copy's
// nested part is not looked at.
bool VirtualHolder_Value::MatchesPooled(const Recno_Pooled* copy) const {
  if (descendant != copy->Descendant()) return false;
  if (!nested) return true;
  return copy->Nested() && nested->MatchesPooled(copy->Nested());
}

String VirtualHolder_Value::Text() const {
  std::string text = std::to_string(static_cast<int32_t>(descendant));
  if (nested) {
    text += '[';
    text += nested->Text().ToStd();
    text += ']';
  }
  return FromStd(text);
}

// count is the number of leading components to leave out, and the number itself uses up one. With
// count 1 the nested value is written whole; with count 3 it is asked to leave out 2 of its own.
// Whatever a bound value cannot use up stays in count for the caller.
void VirtualHolder_Value::WriteAfterPrefix(uint32_t& count, Writable& writer) const {
  if (count == 0) {
    Write(writer);
    return;
  }
  --count;
  if (!nested) return;
  if (count == 0)
    nested->Write(writer);
  else
    nested->WriteAfterPrefix(count, writer);
}

// Takes the same branches as WriteAfterPrefix and lowers count in the same way; the two must
// change together or the size will not fit the bytes written.
uint32_t VirtualHolder_Value::WriteSizeAfterPrefix(uint32_t& count) const {
  if (count == 0) return WriteSize();
  --count;
  if (!nested) return 0;
  return count == 0 ? nested->WriteSize() : nested->WriteSizeAfterPrefix(count);
}

// Two values of descendant 2 whose nested values share one component give 2; different numbers
// give 0, and equal bound numbers give 1.
uint32_t VirtualHolder_Value::CommonPrefix(const VirtualHolder_Value& other) const {
  if (descendant != other.descendant) return 0;
  if (!nested || !other.nested) return 1;
  return 1 + nested->CommonPrefix(*other.nested);
}

// The nested clone takes its room from cursor, so CloneExtra has to count exactly that nested
// size.
VirtualHolder_Value VirtualHolder_Value::CloneParts(char*& cursor) const {
  return {descendant, Recno_Ref::Adopt(Recno::CloneAt(nested.Get(), cursor))};
}

VirtualHolder_Value VirtualHolder_Value::Rebuild(Recno_RebuildTable& table) const {
  return {descendant, Recno::RebuildShared(table, nested.Get())};
}

VirtualHolder_RunTime::VirtualHolder_RunTime(VirtualHolder* holder) : holder_(holder) {
  Recursive::Enqueue(this, holder, Recursive_Arguments());
}

void VirtualHolder_RunTime::Activate(Object*, const Recursive_Arguments&) { Descendants(); }

// Builds the table in a local vector and moves it in when complete, so descendants_ stays empty
// until then. A use that comes back during the building trips the assertion instead of seeing
// half-filled entries.
const std::vector<VirtualHolder_RunTime::Descendant>& VirtualHolder_RunTime::Descendants() {
  if (made_) return descendants_;
  ZUV_ASSERT(!making_, "a virtual holder's descendants are not used while they are made");
  making_ = true;
  uint32_t count = holder_->MemberCount();
  std::vector<Descendant> table(count);
  for (uint32_t index = 0; index < count; ++index) {
    // The rank, not the index, is the descendant number: members declared as "b", "a" go to slots
    // 1 and 0. A run time already in the slot shows that the rank was taken before.
    Descendant& entry = table[holder_->MemberRank(index)];
    // Two members of one name share a number; the bytecode does not fit.
    if (entry.runTime) Error_Raise(6, "runtime/virtuaho", 117);
    Holder* member = holder_->MemberAt(index);
    entry.name = holder_->MemberName(index);
    entry.global = member->IsGlobal();
    entry.runTime = Holder_GetRunTime(member);
  }
  descendants_ = std::move(table);
  made_ = true;
  making_ = false;
  holder_ = nullptr;   // the definition may go now; nothing reads it again
  return descendants_;
}

// The pointer leads into descendants_, which is not changed once made, so it stays valid as long
// as this run time. Bound numbers lie outside the table and give null like other unknown numbers.
const VirtualHolder_RunTime::Descendant* VirtualHolder_RunTime::Find(uint32_t descendant) {
  const std::vector<Descendant>& table = Descendants();
  return descendant < table.size() ? &table[descendant] : nullptr;
}

// Keeps the rule that a nested value is null exactly for bound numbers: a nested value passed with
// a bound number is dropped. The readers hand their nested result straight to this method, so a
// nested read that gave null makes the whole value null.
Recno_Ref VirtualHolder_RunTime::MakeDescendant(uint32_t descendant, const Recno_Ref& nested) {
  if (Value::IsBound(descendant)) return Recno_Ref::Adopt(new Recno_Generic<Value>(Value{descendant, nullptr}));
  if (!nested || !Find(descendant)) return nullptr;
  return Recno_Ref::Adopt(new Recno_Generic<Value>(Value{descendant, nested}));
}

HolderRunTime_Base* VirtualHolder_RunTime::GetDescendantHolder(uint32_t descendant) {
  const Descendant* entry = Find(descendant);
  return entry ? entry->runTime : nullptr;
}

bool VirtualHolder_RunTime::TestDescendant(uint32_t descendant) {
  const Descendant* entry = Find(descendant);
  return entry && entry->global;
}

Recno_Ref VirtualHolder_RunTime::Read(Readable& reader) {
  // A stored 0 wraps back to MAXNATURAL. The reader's state is checked before the number is used,
  // since a failed read could otherwise pass for a real descendant.
  uint32_t number = Compact_Read(reader) - 1;
  if (!reader.IsOk()) return nullptr;
  if (Value::IsBound(number)) return MakeDescendant(number, nullptr);
  const Descendant* entry = Find(number);
  if (!entry) {
    reader.SetFailed();
    return nullptr;
  }
  return MakeDescendant(number, entry->runTime->Read(reader));
}

// count is how many leading components are taken over from previous. With previous 2[x] and count
// 1, the number 2 is kept and a whole nested value is read; with a larger count the nested run
// time continues from x. A null previous stands for number 0.
Recno_Ref VirtualHolder_RunTime::ReadAfterPrefix(uint32_t& count, const Recno_Ref& previous, Readable& reader) {
  if (count == 0) return Read(reader);
  --count;
  uint32_t number = previous ? previous->Descendant() : 0;
  // A bound value has no further components, so previous is the complete result and nothing is
  // read.
  if (Value::IsBound(number)) return previous;
  const Descendant* entry = Find(number);
  if (!entry) {
    reader.SetFailed();
    return nullptr;
  }
  Recno_Ref nested = count == 0
                         ? entry->runTime->Read(reader)
                         : entry->runTime->ReadAfterPrefix(count, previous ? previous->Nested() : nullptr, reader);
  return MakeDescendant(number, nested);
}

Recno_Ref VirtualHolder_RunTime::Parse(Text_Cursor& cursor) {
  const char* start = cursor.position;
  Number parsed = Parse_NumberRun(cursor, "1234567890");
  std::string run(start, cursor.position);
  uint32_t number = 0;
  // A result of 0 from ToNatural is treated as a failure below, so the digit 0 has to be
  // recognised by its text first. In "2[1.5]" the run is "2", and the nested parse starts after
  // the bracket.
  if (run != "0") {
    number = parsed.ToNatural();
    if (number == 0) Error_Fatal("Cannot interpret %s %u", std::string(start, cursor.end).c_str(),
                                 static_cast<uint32_t>(run.size()));
  }
  Log_Warning("Virtual %u", number);
  const Descendant* entry = Find(number);
  if (!entry) {
    // Nothing after the number can be read without its descendant.
    cursor.position = cursor.end;
    return nullptr;
  }
  Expect(cursor, '[', 197);
  Recno_Ref nested = entry->runTime->Parse(cursor);
  Expect(cursor, ']', 199);
  return MakeDescendant(number, nested);
}

// The kind is consumed here, so the other kinds are passed on with it already read. A failed read
// returns the same empty Change that stands for COPY; the reader's state tells the two apart.
Change VirtualHolder_RunTime::ReadChange(Readable& reader) {
  uint32_t kind = reader.ReadNatural();
  if (kind == Change::NESTVIRTUAL) {
    uint32_t number = reader.ReadNatural();
    if (!reader.IsOk()) return Change();
    const Descendant* entry = Find(number);
    if (!entry) {
      reader.SetFailed();
      return Change();
    }
    return Change::MakeNested(Change::NESTVIRTUAL, number, entry->runTime->ReadChange(reader));
  }
  return Change_ReadSimpleKind(*this, kind, reader);
}

// Both values must be non-null. Going from 2[1.5] to 2[2.5] gives a NESTVIRTUAL for 2 around the
// nested change, while a different number gives a REPLACE, because a nested change has meaning
// only to one descendant's holder.
void VirtualHolder_RunTime::Diff(const Recno_Ref& old, const Recno_Ref& now, Change& out) {
  uint32_t number = old->Descendant();
  if (number != now->Descendant()) {
    out = Change::MakeReplace(Change::REPLACE, now);
    return;
  }
  Recno_Ref before = old->Nested();
  Recno_Ref after = now->Nested();
  // This exit also has to catch two equal bound values: they have no entry, and the result of Find
  // is dereferenced below without a test.
  if (Recno_Same(before, after)) {
    out = Change();
    return;
  }
  Change nested;
  Find(number)->runTime->Diff(before, after, nested);
  out = Change::MakeNested(Change::NESTVIRTUAL, number, std::move(nested));
}

// In the nested case the work is done on a separate reference and value is assigned last, so a
// false return leaves value as it was.
bool VirtualHolder_RunTime::ApplyChange(const Change& change, Recno_Ref& value) {
  if (change.kind != Change::NESTVIRTUAL) return Change_ApplySimple(change, value);
  if (!value) {
    Log_Warning("Change::ApplyOn - NESTVIRTUAL on null");
    return false;
  }
  const Descendant* entry = Find(change.count);
  if (value->Descendant() != change.count || !entry) {
    Log_Warning("Change::ApplyOn - NESTVIRTUAL - recno incompatible");
    return false;
  }
  // A nested COPY alters nothing, so the existing value is kept rather than built anew.
  if (change.first->kind == Change::COPY) return true;
  Recno_Ref nested = value->Nested();
  if (!entry->runTime->ApplyChange(*change.first, nested)) return false;
  if (!nested) {
    Log_Warning("Change::ApplyOn - NESTVIRTUAL - nested null");
    return false;
  }
  value = MakeDescendant(change.count, nested);
  return true;
}

// The merged result is left in later. Two nested changes can be combined only within the same
// descendant, whose run time merges the inner changes in place.
bool VirtualHolder_RunTime::MergeChanges(const Change& earlier, Change& later) {
  if (Change_MergeTrivial(earlier, later)) return true;
  if (earlier.kind == Change::NESTVIRTUAL && later.kind == Change::NESTVIRTUAL) {
    const Descendant* entry = Find(later.count);
    if (earlier.count != later.count || !entry) {
      Log_Warning("Change::ApplyOn - NESTVIRTUAL - incompatible descendant");
      return false;
    }
    if (!entry->runTime->MergeChanges(*earlier.first, *later.first)) return false;
    // If the inner changes cancel out, the wrapper is dropped too, so callers see a plain COPY.
    if (later.first->kind == Change::COPY) later = Change();
    return true;
  }
  if (earlier.kind == Change::REPLACE) return Change_MergeAfterReplace(*this, earlier, later);
  Log_Warning("Change::ApplyOn - NESTVIRTUAL on something else");
  return false;
}

String VirtualHolder_RunTime::ChangeText(const Change& change) {
  if (change.kind != Change::NESTVIRTUAL) return Change_TextSimple(change);
  const Descendant* entry = Find(change.count);
  if (!entry) Error_Raise(7, "runtime/virtuaho", 292);
  std::string text = "NESTVIRTUAL:" + std::to_string(change.count) + "/";
  return String::Concat(FromStd(text), entry->runTime->ChangeText(*change.first));
}

// value must be non-null, and an ordinary number must have a descendant, since the entry's name is
// read without a test. Nested fields are left out when the name has filled the row.
void VirtualHolder_RunTime::ExportFields(const Recno_Ref& value, ExportRow& row) {
  uint32_t number = value->Descendant();
  if (Value::IsBound(number)) {
    ExportRow_Append(row, ExportValue_FromString(String::FromCString(number == Value::LOCALSTART ? "LOCALSTART"
                                                                                               : "MAXNATURAL")));
    return;
  }
  const Descendant* entry = Find(number);
  ExportRow_Append(row, ExportValue_FromString(FromStd(entry->name)));
  if (!ExportRow_IsFull(row)) entry->runTime->ExportFields(value->Nested(), row);
}

// The name selects the run time that reads the remaining fields, so an unknown name makes the rest
// of the line unreadable. The scan can stop at the first hit because Descendants raises an error
// when two members share a slot.
Recno_Ref VirtualHolder_RunTime::ImportFields(Import& line) {
  String name;
  if (!Import_NextText(line, name)) return nullptr;
  const std::string wanted = name.ToStd();
  const std::vector<Descendant>& table = Descendants();
  for (uint32_t number = 0; number < table.size(); ++number)
    if (table[number].name == wanted) return MakeDescendant(number, table[number].runTime->ImportFields(line));
  Import_MarkEnded(line);
  return nullptr;
}

Recno_Ref VirtualHolder_RunTime::FromPooled(const Recno_Pooled* copy, Recno_RebuildTable& cache) {
  uint32_t number = copy->Descendant();
  const Descendant* entry = Find(number);
  // With a null nested value, MakeDescendant returns the bound value for a bound number and null
  // for an unknown one, so one call serves both cases.
  if (!entry) return MakeDescendant(number, nullptr);
  return MakeDescendant(number, Recno_Pooled::ToRecno(copy->Nested(), entry->runTime, cache));
}

void VirtualHolder_RunTime::DestroyPooled(FastMemory_Pool& pool, Recno_Pooled* copy) {
  // The nested copy is released first, while the outer copy can still supply its pointer and
  // number; the number finds the run time that the release needs. Bound values have no entry and
  // skip this step.
  if (const Descendant* entry = Find(copy->Descendant())) Recno_Pooled::Release(copy->Nested(), entry->runTime, pool);
  Recno_Pooled::DestroyVirtual(pool, copy);
}
