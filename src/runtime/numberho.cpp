// runtime/numberho.cpp - the scalar holders' stored, text, parse and export forms.
#include "runtime/numberho.h"

#include "error/errors.h"
#include "util/rw.h"
#include "util/export.h"
#include "util/import.h"

// Converts the four scalar values between memory, streams, text, export rows and import lines. The
// value structs write their payload, and the run-time classes build new values from input through
// their Make functions, where a natural 0 or a null Number becomes a null reference. Malformed
// text raises an error in Parse, whereas a bad import field gives null. CompareFirst raises for
// all four kinds.
int GlobalHolder_Value::CompareFirst(const GlobalHolder_Value&) const { Error_Raise(7, "runtime/gloholdr_e", 41); }
String GlobalHolder_Value::Text() const { return String::FromBytes("", 0); }

// The word cannot be stored as it stands: false is 2 in memory, and Read takes every non-zero byte
// as true.
void BoolHolder_Value::Write(Writable& writer) const { writer.WriteByte(word == kTrue ? 1 : 0); }
int BoolHolder_Value::CompareFirst(const BoolHolder_Value&) const { Error_Raise(7, "runtime/boolho_e", 47); }
String BoolHolder_Value::Text() const { return String::FromCString(word == kTrue ? "true" : "false"); }

void ConstantHolder_Value::Write(Writable& writer) const { writer.WriteNatural(natural); }
int ConstantHolder_Value::CompareFirst(const ConstantHolder_Value&) const {
  Error_Raise(7, "runtime/conholdr_e", 45);
}
String ConstantHolder_Value::Text() const { return Number::FromNatural(natural).Text(); }

void NumberHolder_Value::Write(Writable& writer) const { number.Write(writer); }
int NumberHolder_Value::CompareFirst(const NumberHolder_Value&) const { Error_Raise(7, "runtime/numberho_e", 52); }

Recno_Ref BoolHolder_RunTime::Read(Readable& reader) { return MakeBool(reader.ReadByte() != 0); }

Recno_Ref BoolHolder_RunTime::Parse(Text_Cursor& cursor) {
  char lead = cursor.Peek();
  // The first letter picks the word to expect, and the loop then checks it in full, moving the
  // cursor past it. Text after the word is left for the caller.
  if (lead != 't' && lead != 'f') Error_Raise(7, "runtime/boolho", 108);
  const char* word = lead == 't' ? "true" : "false";
  for (const char* letter = word; *letter; ++letter, ++cursor.position)
    if (cursor.Peek() != *letter) Error_Raise(7, "runtime/boolho", 108);
  return MakeBool(lead == 't');
}

void BoolHolder_RunTime::ExportFields(const Recno_Ref& value, ExportRow& row) {
  ExportRow_Append(row, ExportValue_FromBool(value->BoolValue()));
}

Recno_Ref BoolHolder_RunTime::ImportFields(Import& line) {
  String field;
  bool flag = false;
  if (!Import_NextText(line, field) || !Import_ParseBool(field, flag)) return nullptr;
  return MakeBool(flag);
}

Recno_Ref ConstantHolder_RunTime::Read(Readable& reader) { return MakeNatural(reader.ReadNatural()); }

Recno_Ref ConstantHolder_RunTime::Parse(Text_Cursor& cursor) {
  // Neither sign nor point belongs to the run, so "12.7" gives 12 and leaves the cursor at the
  // point.
  Number parsed = Parse_NumberRun(cursor, "1234567890");
  if (parsed.IsNull()) Error_Raise(7, "runtime/conholdr", 96);
  uint32_t natural = parsed.ToNatural();
  if (natural == 0) Error_Raise(7, "runtime/conholdr", 98);
  return MakeNatural(natural);
}

void ConstantHolder_RunTime::ExportFields(const Recno_Ref& value, ExportRow& row) {
  ExportRow_Append(row, ExportValue_FromNatural(value->ConstantValue()));
}

Recno_Ref ConstantHolder_RunTime::ImportFields(Import& line) {
  String field;
  if (!Import_NextText(line, field)) return nullptr;
  uint32_t natural = Number::FromLocaleText(field.data, "en").ToNatural();
  // The whole part decides, so "5.9" gives 5, while "0.5" gives 0 and marks the line. MakeNatural
  // then turns that 0 into null.
  if (natural == 0) Import_MarkEnded(line);
  return MakeNatural(natural);
}

Recno_Ref NumberHolder_RunTime::Read(Readable& reader) {
  // No check is needed after the read, since MakeNumber maps a null Number to a null reference.
  Number number;
  number.Read(reader);
  return MakeNumber(number);
}

Recno_Ref NumberHolder_RunTime::Parse(Text_Cursor& cursor) {
  // The run takes a minus or point at any place, so "3-1" is taken as one run and does not stop
  // after the 3.
  Number parsed = Parse_NumberRun(cursor, "-.1234567890");
  if (parsed.IsNull()) Error_Raise(7, "runtime/numberho", 121);
  return MakeNumber(parsed);
}

void NumberHolder_RunTime::ExportFields(const Recno_Ref& value, ExportRow& row) {
  ExportRow_Append(row, ExportValue_FromNumber(value->NumberValue()));
}

Recno_Ref NumberHolder_RunTime::ImportFields(Import& line) {
  String field;
  if (!Import_NextText(line, field)) return nullptr;
  Number number;
  if (!Import_TryParseNumber(field, number)) {
    Import_MarkEnded(line);
    return nullptr;
  }
  return MakeNumber(number);
}
