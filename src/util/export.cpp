// util/export.cpp - export values, rows and lines.
#include "util/export.h"

#include <cstdio>

#include "error/errors.h"
#include "util/import.h"
#include "util/url.h"

namespace {

// A String whose data pointer is null adds nothing, so std::string::append never gets a null
// pointer.
void Append(std::string& line, String text) {
  if (text.data) line.append(text.data, text.length);
}

}  // namespace

ExportValue::ExportValue(const ExportValue& other)
    : kind(other.kind), flag(other.flag), natural(other.natural), text(other.text), number(other.number) {
  // The initialiser copied only the handle; this takes the reference that the destructor of the
  // copy releases.
  text.AddRef();
}

ExportValue& ExportValue::operator=(const ExportValue& other) {
  // The new text gains its reference before the old one is released. In a self-assignment, or when
  // both values share one text, the reverse order could drop the last reference to a text still
  // needed.
  other.text.AddRef();
  text.Release();
  kind = other.kind;
  flag = other.flag;
  natural = other.natural;
  text = other.text;
  number = other.number;
  return *this;
}

ExportValue ExportValue_FromBool(bool flag) {
  ExportValue value;
  value.kind = ExportValue::kBool;
  value.flag = flag;
  return value;
}

ExportValue ExportValue_FromNatural(uint32_t natural) {
  ExportValue value;
  value.kind = ExportValue::kNatural;
  value.natural = natural;
  return value;
}

ExportValue ExportValue_FromString(String text) {
  ExportValue value;
  value.kind = ExportValue::kText;
  value.text = text;
  // The value takes a reference of its own, which its destructor gives back; the caller's count is
  // left as it was.
  value.text.AddRef();
  return value;
}

ExportValue ExportValue_FromNumber(Number number) {
  ExportValue value;
  value.kind = ExportValue::kNumber;
  value.number = number;
  return value;
}

// The separator is consumed first, so successive calls read successive values of a line. A kind
// other than the three named cases is read as a number.
ExportValue ExportValue_Read(uint32_t kind, Import& import) {
  Import_ExpectSeparator(import, 5);
  switch (kind) {
    case ExportValue::kBool:
      return ExportValue_FromBool(Import_ReadBool(import, 5));
    case ExportValue::kNatural:
      return ExportValue_FromNatural(Import_ReadNatural(import, 5));
    case ExportValue::kText:
      return ExportValue_FromString(Import_ReadText(import, 5));
    default:
      return ExportValue_FromNumber(Import_ReadNumber(import, 5));
  }
}

String ExportValue_ToText(const ExportValue& value) {
  switch (value.kind) {
    case ExportValue::kBool:
      return String::FromCString(value.flag ? "Y" : "N");
    case ExportValue::kNatural:
      // Goes through Number and so carries no padding, unlike Export_Natural, which fills ten
      // columns.
      return Number::FromNatural(value.natural).Text();
    case ExportValue::kText:
      return Url_Quote(value.text);
    default:
      return value.number.Text();
  }
}

void ExportRow_Init(ExportRow& row, uint32_t limit) {
  row.values.clear();
  row.limit = limit;
}

void ExportRow_Append(ExportRow& row, const ExportValue& value) {
  if (!ExportRow_IsFull(row)) row.values.push_back(value);
}

bool ExportRow_IsFull(const ExportRow& row) { return row.limit != 0 && row.values.size() >= row.limit; }

String ExportRow_ToText(const ExportRow& row) {
  std::string text;
  for (const ExportValue& value : row.values) {
    if (!text.empty()) text += "; ";
    Append(text, ExportValue_ToText(value));
  }
  return String::FromBytes(text.data(), static_cast<uint32_t>(text.size()));
}

// Ends with the separator, so Export_Type can follow directly; each value after the type needs an
// Export_Separator call first, as Export_Value adds none.
void Export_Name(Export& out, std::string_view name) {
  out.line.append(name);
  out.line += "; ";
}

void Export_Type(Export& out, uint32_t index) {
  static constexpr char kLetters[] = "IDCNG";
  out.line += kLetters[index < 4 ? index : 4];
}

void Export_Separator(Export& out) { out.line += "; "; }

void Export_Bool(Export& out, bool flag) { out.line += flag ? 'Y' : 'N'; }

void Export_Natural(Export& out, uint32_t natural) {
  // The largest value, 4294967295, has ten digits, so the text is always ten characters plus the
  // terminator. 5 becomes nine spaces and "5".
  char text[16];
  int length = std::snprintf(text, sizeof text, "%10u", natural);
  out.line.append(text, static_cast<size_t>(length));
}

void Export_Text(Export& out, String text) { Append(out.line, Url_Quote(text)); }

void Export_Number(Export& out, Number number) { Append(out.line, number.Text()); }

void Export_Value(Export& out, const ExportValue& value) {
  switch (value.kind) {
    case ExportValue::kBool:
      return Export_Bool(out, value.flag);
    case ExportValue::kNatural:
      return Export_Natural(out, value.natural);
    case ExportValue::kText:
      return Export_Text(out, value.text);
    default:
      return Export_Number(out, value.number);
  }
}

bool Export_WriteLine(Export& out) {
  // The line feed joins the buffer first, so one fwrite covers the whole line.
  out.line += '\n';
  bool ok = std::fwrite(out.line.data(), 1, out.line.size(), out.file) == out.line.size();
  // Cleared even after a failed write: the next line starts empty and the failed one is not
  // repeated.
  out.line.clear();
  // The stream's error flag stays set until cleared, so an earlier failure also makes later calls
  // answer false.
  return ok && !std::ferror(out.file);
}

void Export_EndLine(Export& out) {
  if (!Export_WriteLine(out)) Error_Raise(3, "util/export", 73);
}
