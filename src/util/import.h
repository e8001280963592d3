// util/import.h - reading export lines back: line by line from a file, then field by field.
//
// An Import reads a text file one line at a time, also a file that another
// process is still writing: a line is delivered only once its line feed is
// there, and at the end of the available lines the end flag is set until a
// retry finds more. The field readers take the current line apart (the line
// format is in util/export.h). Fields are separated by "; ". A field that
// starts with a double quote runs to the next double quote and is
// %XX-decoded; any other field runs to the next ";" or the end of the line
// and is taken as it stands:
//
//   Customer; C; "a%20b";         42; 1.5
//   -> "Customer", "C", "a b", "        42" (the natural 42), "1.5"
//
// The line-ended flag marks a line that ended where a reader wanted more, or
// that a reader or a holder found malformed; such a line counts as failed.
//
// Two modes tell what a syntax error does. A file that the user asked to
// import is read in Fatal mode: the error stops the process with the kind
// the caller gives. The crash journal is read in Journal mode: the journal
// is replayed at every start until it has been read to its end, so one
// damaged line must not stop every start; there the error only fails its
// line (the readers answer a neutral value, the rest of the line is
// skipped), and the restore logs the line and goes on with the next one.
// Owners therefore apply nothing from a line for which Import_HasFailed.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "type/numbers.h"
#include "type/strings_.h"
#include "util/registry.h"

enum class Import_Mode {
  Fatal,    // syntax errors stop the process with the caller's kind
  Journal,  // syntax errors fail their line only
};

class Import : public Distinct {
 public:
  // Reads the first line at once; the file stays the caller's.
  explicit Import(FILE* file, Import_Mode mode = Import_Mode::Fatal);
  // The text is the only line.
  explicit Import(String line, Import_Mode mode = Import_Mode::Fatal);
  ~Import() override;
  Import(const Import&) = delete;
  Import& operator=(const Import&) = delete;

  FILE* file = nullptr;         // none for an import over a fixed text
  char* buffer = nullptr;       // the fgets buffer, taken on first use
  Import_Mode mode;
  bool atEnd = false;           // no complete current line is available
  uint32_t terminator = 0;      // bytes of the current line's terminator: 1 for LF, 2 for CR LF
  std::string line;             // the current line without its terminator (at the end: a piece read so far)
  size_t position = 0;          // next byte of the line; at or past the end the line is used up
  bool ended = false;           // the line-ended flag
};

// --- lines ------------------------------------------------------------------

// Appends pieces until one ends the line; at the end of the file sets the end flag.
void Import_ReadLine(Import& import);
bool Import_AtEnd(const Import& import);
// Drops the current line and reads the next; at the end an error of `kind`.
void Import_NextLine(Import& import, int kind);
// At the end only: reads again, for a file that is still growing.
void Import_Retry(Import& import, int kind);
String Import_CurrentLine(const Import& import);
// The current line and a line feed, flushed.
void Import_WriteLine(const Import& import, FILE* file);
// The file offset of the current line's start, or the file position at the end.
long Import_Tell(const Import& import);

// --- fields of the current line ---------------------------------------------

// The next field as text; the empty text at the end of the line. False,
// with `out` untouched, when a quoted field's escapes are bad or a field is
// far longer than any export writes.
bool Import_ReadField(Import& import, String& out);
// A field followed by the separator; at the end of the line sets the line-ended flag.
String Import_ReadName(Import& import);
// Skips the separator "; "; at the end of the line sets the line-ended flag
// and answers false. Any other bytes there are a syntax error of kind 5.
bool Import_NextField(Import& import);
// The separator "; " must follow; anything else, the end included, is an error of `kind`.
void Import_ExpectSeparator(Import& import, int kind);
// 0 to 4 for "I", "D", "C", "N", "G"; any other field fails the line and gives 4.
uint32_t Import_ReadType(Import& import);
bool Import_ReadBool(Import& import, int kind);
String Import_ReadText(Import& import, int kind);
uint32_t Import_ReadNatural(Import& import, int kind);
Number Import_ReadNumber(Import& import, int kind);

// Marks the line as failed.
void Import_MarkEnded(Import& import);
bool Import_HasFailed(const Import& import);
void Import_SkipLine(Import& import);
bool Import_LineDone(const Import& import);

// The parses of field texts, as Numbers in the locale "en", without raising.
bool Import_ParseBool(String text, bool& out);
// The whole part, fractions dropped, must lie in 0 to 4294967295.
bool Import_ParseNatural(String text, uint32_t& out);
bool Import_TryParseNumber(String text, Number& out);
