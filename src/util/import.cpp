// util/import.cpp - the line reader and the field readers of import lines.
#include "util/import.h"

#include <cstdlib>
#include <cstring>

#include "error/errors.h"
#include "util/url.h"

namespace {

constexpr int kBufferSize = 2000;  // fgets reads at most 1999 bytes into it
// No field that an export writes comes near this (a quoted text is at most
// three bytes per byte of kUrl_MaxText); a longer one is refused before a
// String is made of it.
constexpr size_t kMaxFieldBytes = 3 * size_t{kUrl_MaxText};

String Empty() { return String::FromBytes("", 0); }

// A syntax error: fatal for a user's import, the failure of this line only
// in the journal.
void Fail(Import& import, int kind, int line) {
  if (import.mode == Import_Mode::Fatal) Error_Raise(kind, "util/import", line);
  import.ended = true;
  import.position = import.line.size();
}

// The separator "; " at the position; false when it failed the line.
bool SkipSeparator(Import& import, int kind) {
  const std::string& line = import.line;
  if (import.position >= line.size() || line[import.position] != ';') {
    Fail(import, kind, 103);
    return false;
  }
  if (import.position + 1 >= line.size() || line[import.position + 1] != ' ') {
    Fail(import, kind, 104);
    return false;
  }
  import.position += 2;
  return true;
}

// The next field through a parse, which leaves `value` as it is when it
// refuses the text: a field that cannot be read fails the line with line 65,
// one the parse refuses with `parseLine`.
template <typename T>
T ReadParsed(Import& import, int kind, int parseLine, T value, bool (*parse)(String, T&)) {
  String field;
  if (!Import_ReadField(import, field))
    Fail(import, kind, 65);
  else if (!parse(field, value))
    Fail(import, kind, parseLine);
  return value;
}

}  // namespace

Import::Import(FILE* source, Import_Mode importMode) : file(source), mode(importMode) { Import_ReadLine(*this); }

Import::Import(String text, Import_Mode importMode)
    : mode(importMode), line(text.ToStd()) {}

Import::~Import() { std::free(buffer); }

void Import_ReadLine(Import& import) {
  if (!import.file) {
    import.atEnd = true;
    return;
  }
  if (!import.buffer) {
    import.buffer = static_cast<char*>(std::malloc(kBufferSize));
    if (!import.buffer) Error_Raise(3, "util/import", 197);
  }
  char* buffer = import.buffer;
  for (;;) {
    // Filled with line feeds first, so that the last NUL is the one fgets
    // wrote: a NUL byte inside the line is kept instead of cutting the piece.
    std::memset(buffer, '\n', kBufferSize);
    if (!std::fgets(buffer, kBufferSize, import.file)) {
      // What was read of an unfinished line stays for a later retry; the
      // cleared end-of-file state lets that retry see appended data.
      import.atEnd = true;
      std::clearerr(import.file);
      return;
    }
    int end = kBufferSize - 1;
    while (end > 0 && buffer[end] != '\0') --end;
    import.line.append(buffer, static_cast<size_t>(end));
    if (!import.line.empty() && import.line.back() == '\n') break;
  }
  import.line.pop_back();
  import.terminator = 1;
  if (!import.line.empty() && import.line.back() == '\r') {
    import.line.pop_back();
    import.terminator = 2;
  }
  import.atEnd = false;
}

bool Import_AtEnd(const Import& import) { return import.atEnd; }

void Import_NextLine(Import& import, int kind) {
  if (import.atEnd) Error_Raise(kind, "util/import", 283);
  import.line.clear();
  import.position = 0;
  import.ended = false;
  import.terminator = 0;
  Import_ReadLine(import);
}

void Import_Retry(Import& import, int kind) {
  if (!import.atEnd) Error_Raise(kind, "util/import", 292);
  Import_ReadLine(import);
}

String Import_CurrentLine(const Import& import) {
  return String::FromBytes(import.line.data(), static_cast<uint32_t>(import.line.size()));
}

void Import_WriteLine(const Import& import, FILE* file) {
  bool ok = std::fwrite(import.line.data(), 1, import.line.size(), file) == import.line.size();
  ok = std::fputc('\n', file) != EOF && ok;
  if (std::fflush(file) != 0 || !ok) Error_Raise(3, "util/import", 301);
}

long Import_Tell(const Import& import) {
  if (!import.file) return 0;
  long at = std::ftell(import.file);
  if (import.atEnd || at < 0) return at;
  return at - static_cast<long>(import.line.size() + import.terminator);
}

bool Import_ReadField(Import& import, String& out) {
  const std::string& line = import.line;
  if (import.position >= line.size()) {
    out = Empty();
    return true;
  }
  if (line[import.position] == '"') {
    size_t start = import.position + 1;
    size_t close = line.find('"', start);
    size_t stop = close == std::string::npos ? line.size() : close;
    import.position = close == std::string::npos ? line.size() : close + 1;
    if (stop - start > kMaxFieldBytes) return false;
    String quoted = String::FromBytes(line.data() + start, static_cast<uint32_t>(stop - start));
    return Url_Unquote(quoted, out);
  }
  size_t stop = line.find(';', import.position);
  if (stop == std::string::npos) stop = line.size();
  if (stop - import.position > kMaxFieldBytes) {
    import.position = stop;
    return false;
  }
  out = String::FromBytes(line.data() + import.position, static_cast<uint32_t>(stop - import.position));
  import.position = stop;
  return true;
}

String Import_ReadName(Import& import) {
  String name;
  if (!Import_ReadField(import, name)) {
    Fail(import, 5, 65);
    return Empty();
  }
  if (import.position >= import.line.size()) {
    import.ended = true;
    return name;
  }
  SkipSeparator(import, 5);
  return name;
}

bool Import_NextField(Import& import) {
  if (import.position >= import.line.size()) {
    import.ended = true;
    return false;
  }
  return SkipSeparator(import, 5);
}

void Import_ExpectSeparator(Import& import, int kind) { SkipSeparator(import, kind); }

uint32_t Import_ReadType(Import& import) {
  static constexpr char kLetters[] = {'I', 'D', 'C', 'N', 'G'};
  String field;
  if (Import_ReadField(import, field) && field.length == 1) {
    for (uint32_t i = 0; i < sizeof kLetters; ++i)
      if (field.data[0] == kLetters[i]) return i;
  }
  import.ended = true;
  return 4;
}

bool Import_ReadBool(Import& import, int kind) { return ReadParsed(import, kind, 146, false, Import_ParseBool); }

String Import_ReadText(Import& import, int kind) {
  String field;
  if (Import_ReadField(import, field)) return field;
  Fail(import, kind, 65);
  return String();
}

uint32_t Import_ReadNatural(Import& import, int kind) {
  return ReadParsed(import, kind, 180, uint32_t{0}, Import_ParseNatural);
}

Number Import_ReadNumber(Import& import, int kind) {
  return ReadParsed(import, kind, 162, Number::Null(), Import_TryParseNumber);
}

void Import_MarkEnded(Import& import) { import.ended = true; }

bool Import_HasFailed(const Import& import) { return import.ended; }

void Import_SkipLine(Import& import) { import.position = import.line.size(); }

bool Import_LineDone(const Import& import) { return import.position >= import.line.size(); }

bool Import_ParseBool(String text, bool& out) {
  if (text.length != 1 || (text.data[0] != 'Y' && text.data[0] != 'N')) return false;
  out = text.data[0] == 'Y';
  return true;
}

bool Import_TryParseNumber(String text, Number& out) {
  // The parse reads a C string: a NUL inside the field would hide its rest.
  if (!text.data || std::memchr(text.data, '\0', text.length)) return false;
  Number parsed = Number::FromLocaleText(text.data, "en");
  if (!parsed.IsValid()) return false;
  out = parsed;
  return true;
}

bool Import_ParseNatural(String text, uint32_t& out) {
  Number parsed;
  if (!Import_TryParseNumber(text, parsed)) return false;
  int64_t whole = parsed.raw / Number::kOne;
  if (whole < 0 || whole > 0xFFFFFFFFll) return false;
  out = static_cast<uint32_t>(whole);
  return true;
}
