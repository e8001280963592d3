// util/export.h - writing export lines, and the rows of values they are made of.
//
// An export line is one change of primary data, ended by a line feed:
//
//   part          content
//   name          the object's name
//   "; "          separator
//   type letter   "I" insert, "D" delete, "C" change, "N" record, "G" other
//   per value     "; " and the value:
//                   bool     "Y" or "N"
//                   natural  "%10u", right-aligned in ten characters
//                   text     as Url_Quote gives it: itself, or in double
//                            quotes with %XX escapes
//                   number   the Number's text
//
// A line of "; " alone (an empty name) is a group marker: the lines of one
// burst of changes stand between two markers. Examples:
//
//   Customer; C;          5; "a%20b"     the text "a b" of record 5
//   Orders; I; Y; -1.25                  an item Y in the group -1.25
//   ;                                    a group marker ("; ")
//
// A value of a stored record exports as one or more tagged values; a holder
// appends them to a row, which the line writer or a log text turns into
// text. A row may be limited in its count, so that the log text of a large
// value stays short.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "type/numbers.h"
#include "type/strings_.h"
#include "util/registry.h"

class Import;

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
// The separator, then one value of the kind (syntax errors of kind 5).
ExportValue ExportValue_Read(uint32_t kind, Import& import);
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
// The values' texts joined with "; ".
String ExportRow_ToText(const ExportRow& row);

// One line under construction for one file.
class Export : public Distinct {
 public:
  explicit Export(FILE* target) : file(target) {}

  FILE* file;
  std::string line;
};

void Export_Name(Export& out, std::string_view name);  // the name and "; "
void Export_Type(Export& out, uint32_t index);          // 0 "I", 1 "D", 2 "C", 3 "N", any other "G"
void Export_Separator(Export& out);
void Export_Bool(Export& out, bool flag);
void Export_Natural(Export& out, uint32_t natural);
void Export_Text(Export& out, String text);
void Export_Number(Export& out, Number number);
// The value in the form of its kind.
void Export_Value(Export& out, const ExportValue& value);
// Writes the line and a line feed to the file and empties the line.
void Export_EndLine(Export& out);
// The same, answering false where Export_EndLine stops the process: the
// write was short or the stream has failed (a line-buffered stream writes at
// the line feed, so a full disk shows in its error flag only).
bool Export_WriteLine(Export& out);
