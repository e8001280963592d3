// util/import.cpp - the field readers of import lines.
#include "util/import.h"

#include "error/errors.h"
#include "util/url.h"

Import::Import(String text) : line(text.data ? std::string(text.data, text.length) : std::string()) {}

bool Import_ReadField(Import& import, String& out) {
  const std::string& line = import.line;
  if (import.position >= line.size()) {
    out = String::FromBytes("", 0);
    return true;
  }
  if (line[import.position] == '"') {
    size_t start = import.position + 1;
    size_t close = line.find('"', start);
    size_t stop = close == std::string::npos ? line.size() : close;
    import.position = close == std::string::npos ? line.size() : close + 1;
    String quoted = String::FromBytes(line.data() + start, static_cast<uint32_t>(stop - start));
    return Url_Unquote(quoted, out);
  }
  size_t stop = line.find(';', import.position);
  if (stop == std::string::npos) stop = line.size();
  out = String::FromBytes(line.data() + import.position, static_cast<uint32_t>(stop - import.position));
  import.position = stop;
  return true;
}

bool Import_NextField(Import& import) {
  const std::string& line = import.line;
  if (import.position >= line.size()) {
    import.ended = true;
    return false;
  }
  if (line[import.position] != ';') Error_Raise(5, "util/import", 103);
  if (import.position + 1 >= line.size() || line[import.position + 1] != ' ') Error_Raise(5, "util/import", 104);
  import.position += 2;
  return true;
}

void Import_MarkEnded(Import& import) { import.ended = true; }

void Import_SkipLine(Import& import) { import.position = import.line.size(); }

bool Import_LineDone(const Import& import) { return import.position >= import.line.size(); }

bool Import_ParseBool(String text, bool& out) {
  if (text.length != 1 || (text.data[0] != 'Y' && text.data[0] != 'N')) return false;
  out = text.data[0] == 'Y';
  return true;
}

bool Import_TryParseNumber(String text, Number& out) {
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
