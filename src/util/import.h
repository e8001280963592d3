// util/import.h - taking one line of the export format apart into fields.
//
// Fields are separated by "; ". A field that starts with a double quote runs
// to the next double quote and is %XX-decoded; any other field runs to the
// next ";" or the end of the line and is taken as it stands:
//
//   Customer; C; "a%20b";         42; 1.5
//   -> "Customer", "C", "a b", "        42" (the natural 42), "1.5"
//
// The line-ended flag marks a line that ended where a reader wanted more, or
// that a holder found malformed; such a line counts as failed.
#pragma once

#include <cstdint>
#include <string>

#include "type/numbers.h"
#include "type/strings_.h"
#include "util/registry.h"

class Import : public Distinct {
 public:
  // The text is the only line.
  explicit Import(String line);

  std::string line;       // the current line, without its terminator
  size_t position = 0;    // next byte of the line; at or past the end the line is used up
  bool ended = false;     // the line-ended flag
};

// The next field as text; the empty text at the end of the line. False,
// with `out` untouched, when a quoted field's escapes are bad.
bool Import_ReadField(Import& import, String& out);
// Skips the separator "; "; at the end of the line sets the line-ended flag
// and answers false. Any other bytes there are a fatal error of kind 5.
bool Import_NextField(Import& import);
// Marks the line as failed.
void Import_MarkEnded(Import& import);
void Import_SkipLine(Import& import);
bool Import_LineDone(const Import& import);

// The parses of field texts, as Numbers in the locale "en", without raising.
bool Import_ParseBool(String text, bool& out);
// The whole part, fractions dropped, must lie in 0 to 4294967295.
bool Import_ParseNatural(String text, uint32_t& out);
bool Import_TryParseNumber(String text, Number& out);
