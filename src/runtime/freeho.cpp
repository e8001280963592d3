// runtime/freeho.cpp - free values, the creation counter and the free
// holder's stored, text, parse and export forms.
#include "runtime/freeho.h"

#include <cstring>
#include <string>

#include "error/errors.h"
#include "util/rw.h"
#include "util/export.h"
#include "persist/guid.h"
#include "util/import.h"
#include "util/url.h"

namespace {

// Creates, orders and converts records named by a Guid id and a number. NewFree counts the numbers
// up, and the reading, parsing and import paths end in MakeFree, which turns number 0 into null.
// Forms that leave the data file swap the id for the Guid's raw bytes through BytesOf, and the way
// back interns the bytes again. The prefix methods must agree with each other on how the shared
// count is used up.
constexpr uint32_t kGuidBytes = 16;
constexpr uint32_t kIdentityBytes = kGuidBytes + 4;

// The raw bytes of a Guid id; the null Guid's for id 0, which names none.
Guid BytesOf(uint32_t id) {
  Guid guid{};
  if (id != 0) guid = Guid_Get(id);
  return guid;
}

// Copies the bytes out instead of casting the pointer, since a text may start at an unaligned
// address.
bool IsNullGuid(const char* bytes) {
  Guid guid;
  std::memcpy(guid.w, bytes, kGuidBytes);
  return Guid_IsNull(guid);
}

// Compared, not subtracted: 1 - 4294967295 wraps to 2 and would give the wrong sign.
int CompareUnsigned(uint32_t a, uint32_t b) { return a < b ? -1 : a > b ? 1 : 0; }

}  // namespace

String FreeHolder_Value::FreeIdentity() const {
  char bytes[kIdentityBytes];
  Guid guid = BytesOf(this->guid);
  std::memcpy(bytes, guid.w, kGuidBytes);
  // Shifting fixes the byte order on every machine: number 258 gives 02 01 00 00.
  for (uint32_t i = 0; i < 4; ++i) bytes[kGuidBytes + i] = static_cast<char>(number >> (8 * i));
  return String::FromBytes(bytes, kIdentityBytes);
}

void FreeHolder_Value::Write(Writable& writer) const {
  writer.WriteNatural(guid);
  writer.WriteNatural(number);
}

int FreeHolder_Value::Compare(const FreeHolder_Value& other) const {
  int order = Guid_CompareByOrder(guid, other.guid);
  return order != 0 ? order : CompareUnsigned(number, other.number);
}

// Looks at the ids themselves, so the order may differ from Compare's and holds only where the
// same ids do.
int FreeHolder_Value::CompareInternal(const FreeHolder_Value& other) const {
  int order = CompareUnsigned(guid, other.guid);
  return order != 0 ? order : CompareUnsigned(number, other.number);
}

String FreeHolder_Value::Text() const {
  Guid bytes = BytesOf(guid);
  String quoted = Url_Quote(String::FromBytes(bytes.w, kGuidBytes));
  return String::Concat(quoted, Number::FromNatural(number).Text());
}

// The count is the number of leading components already known to the reader. Count 3 writes
// nothing and leaves 1 for what follows; count 1 writes the number and leaves 0, so everything
// after it is written whole.
void FreeHolder_Value::WriteAfterPrefix(uint32_t& count, Writable& writer) const {
  if (count >= 2) {
    count -= 2;
    return;
  }
  if (count == 0) writer.WriteNatural(guid);
  writer.WriteNatural(number);
  count = 0;
}

// Must change the count exactly as WriteAfterPrefix does, or the sizes of later components go
// wrong.
uint32_t FreeHolder_Value::WriteSizeAfterPrefix(uint32_t& count) const {
  if (count >= 2) {
    count -= 2;
    return 0;
  }
  uint32_t size = count == 0 ? 8 : 4;
  count = 0;
  return size;
}

uint32_t FreeHolder_Value::CommonPrefix(const FreeHolder_Value& other) const {
  if (guid != other.guid) return 0;
  return number == other.number ? 2 : 1;
}

Recno_Ref FreeHolder_RunTime::MakeFree(uint32_t guid, uint32_t natural) {
  if (natural == 0) return nullptr;
  return Recno_Ref::Adopt(new Recno_Generic<FreeHolder_Value>(FreeHolder_Value{guid, natural}));
}

Recno_Ref FreeHolder_RunTime::MakeFreeFromIdentity(String identity) {
  if (identity.length != kIdentityBytes) return nullptr;
  // Unsigned bytes keep a value such as 0x80 from being sign-extended into the higher bits of the
  // number.
  const auto* bytes = reinterpret_cast<const uint8_t*>(identity.data);
  uint32_t natural = 0;
  for (uint32_t i = 0; i < 4; ++i) natural |= static_cast<uint32_t>(bytes[kGuidBytes + i]) << (8 * i);
  // The text may come from the application: the null Guid names no run.
  if (natural == 0 || IsNullGuid(identity.data)) return nullptr;
  return MakeFree(Guid_FromString(String::FromBytes(identity.data, kGuidBytes)), natural);
}

Recno_Ref FreeHolder_RunTime::NewFree() {
  ++created_;
  // Stays up when a number is given back: after 5 is returned, created_ is 4 and highest_ still 5.
  if (created_ > highest_) highest_ = created_;
  return MakeFree(Guid_Own(), created_);
}

uint32_t FreeHolder_RunTime::ReturnLastFree(uint32_t natural) {
  if (created_ == 0) Error_Raise(7, "runtime/freeho", 113);
  // Another record made since this one holds the higher numbers: lowering
  // the count would hand one of them out a second time.
  if (natural == created_) --created_;
  return created_;
}

// The lower bound uses number 1, because 0 would make MakeFree return null.
Recno_Ref FreeHolder_RunTime::GetMinimum() { return MakeFree(Guid_InternMinimum(), 1); }
Recno_Ref FreeHolder_RunTime::GetMaximum() { return MakeFree(Guid_InternMaximum(), 0xFFFFFFFFu); }

Recno_Ref FreeHolder_RunTime::Read(Readable& reader) {
  uint32_t guid = reader.ReadNatural();
  uint32_t natural = reader.ReadNatural();
  if (!reader.IsOk()) return nullptr;
  // An id from the data file that the Guid table does not hold would be
  // looked up past the table's end by the order and the text.
  if (guid != 0 && !Guid_IsInterned(guid)) {
    reader.SetFailed();
    return nullptr;
  }
  return MakeFree(guid, natural);
}

// Mirrors WriteAfterPrefix: with count 1 only the number is in the stream and the Guid comes from
// the previous value.
Recno_Ref FreeHolder_RunTime::ReadAfterPrefix(uint32_t& count, const Recno_Ref& previous, Readable& reader) {
  if (count == 0) return Read(reader);
  if (count >= 2) {
    count -= 2;
    return previous;
  }
  count = 0;
  uint32_t natural = reader.ReadNatural();
  if (!reader.IsOk()) return nullptr;
  return MakeFree(previous ? previous->FreeGuid() : 0, natural);
}

Recno_Ref FreeHolder_RunTime::Parse(Text_Cursor& cursor) {
  // Sixteen Guid bytes and at least one digit must be left.
  if (cursor.end - cursor.position < static_cast<ptrdiff_t>(kGuidBytes) + 1) Error_Raise(7, "runtime/freeho", 149);
  if (IsNullGuid(cursor.position)) Error_Raise(7, "runtime/freeho", 150);
  uint32_t guid = Guid_FromString(String::FromBytes(cursor.position, kGuidBytes));
  cursor.position += kGuidBytes;
  Number parsed = Parse_NumberRun(cursor, "1234567890");
  if (!parsed.IsValid()) Error_Raise(7, "runtime/freeho", 154);
  uint32_t natural = parsed.ToNatural();
  // MakeFree would quietly turn 0 into null; in parsed text it is an error.
  if (natural == 0) Error_Raise(7, "runtime/freeho", 156);
  return MakeFree(guid, natural);
}

void FreeHolder_RunTime::ExportFields(const Recno_Ref& value, ExportRow& row) {
  Guid bytes = BytesOf(value->FreeGuid());
  ExportRow_Append(row, ExportValue_FromString(String::FromBytes(bytes.w, kGuidBytes)));
  ExportRow_Append(row, ExportValue_FromNatural(value->FreeNatural()));
}

Recno_Ref FreeHolder_RunTime::ImportFields(Import& line) {
  String guidField;
  String numberField;
  // A missing field gives null without marking the line, unlike a malformed one below.
  if (!Import_NextText(line, guidField) || !Import_NextText(line, numberField)) return nullptr;
  uint32_t natural = 0;
  // The length test comes first because IsNullGuid reads 16 bytes.
  if (guidField.length != kGuidBytes || IsNullGuid(guidField.data) || !Import_ParseNatural(numberField, natural)) {
    Import_MarkEnded(line);
    return nullptr;
  }
  return MakeFree(Guid_FromString(guidField), natural);
}
