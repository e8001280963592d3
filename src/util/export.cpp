// util/export.cpp - export values and rows.
#include "util/export.h"

#include "util/url.h"

ExportValue::ExportValue(const ExportValue& other)
    : kind(other.kind), flag(other.flag), natural(other.natural), text(other.text), number(other.number) {
  text.AddRef();
}

ExportValue& ExportValue::operator=(const ExportValue& other) {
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
  value.text.AddRef();
  return value;
}

ExportValue ExportValue_FromNumber(Number number) {
  ExportValue value;
  value.kind = ExportValue::kNumber;
  value.number = number;
  return value;
}

String ExportValue_ToText(const ExportValue& value) {
  switch (value.kind) {
    case ExportValue::kBool:
      return String::FromCString(value.flag ? "Y" : "N");
    case ExportValue::kNatural:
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
