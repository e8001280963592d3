// util/export.h - the rows of values that export lines and log texts are made of.
//
// A value of a stored record exports as one or more tagged values; a holder
// appends them to a row, which the line writer or a log text turns into
// text. A row may be limited in its count, so that the log text of a large
// value stays short.
#pragma once

#include <cstdint>
#include <vector>

#include "type/numbers.h"
#include "type/strings_.h"

class ExportValue {
 public:
  static constexpr uint32_t kBool = 0;
  static constexpr uint32_t kNatural = 1;
  static constexpr uint32_t kText = 2;
  static constexpr uint32_t kNumber = 3;

  ExportValue() = default;
  ExportValue(const ExportValue& other);
  ExportValue& operator=(const ExportValue& other);
  ~ExportValue() { text.Release(); }

  uint32_t kind = kBool;
  bool flag = false;
  uint32_t natural = 0;
  String text;                  // one reference held
  Number number = Number::Null();
};

ExportValue ExportValue_FromBool(bool flag);
ExportValue ExportValue_FromNatural(uint32_t natural);
ExportValue ExportValue_FromString(String text);
ExportValue ExportValue_FromNumber(Number number);
// "Y"/"N", a natural or a Number as its Number text, a text as Url_Quote gives it.
String ExportValue_ToText(const ExportValue& value);

struct ExportRow {
  std::vector<ExportValue> values;
  uint32_t limit = 0;  // the most values kept, 0 for no limit
};

void ExportRow_Init(ExportRow& row, uint32_t limit);
// Ignored once a limited row is full.
void ExportRow_Append(ExportRow& row, const ExportValue& value);
bool ExportRow_IsFull(const ExportRow& row);
