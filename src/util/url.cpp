// util/url.cpp - %XX quoting of field texts.
//
// A text is quoted only when it holds a special byte: 0x00-0x1F, space, '"',
// '%', ';', '+', '~', 0x7F or 0x80-0xFF. A quoted text is
//
//   size        meaning
//   1           '"'
//   1 or 3      per byte: itself when it is '!', '#', '$' or '&'..'~' other
//               than '+' and ';'; else '%' and two upper-case hex digits
//   1           '"'
//
// Examples: abc -> abc; a b -> "a%20b"; a~b -> "a~b" ('~' forces the quotes
// but is copied); C3 A9 -> "%C3%A9"; a;b -> "a%3Bb".
//
// Unquoting takes the text between the quotes: '+' is a space, "%%" one '%',
// '%' and two hex digits of either case that byte, any other byte itself:
// a+b%2Bc%%d -> a b+c%d. A '%' at the end, or before a non-hex digit or a
// single digit, makes the text invalid.
#include "util/url.h"

#include "error/errors.h"
#include "type/strings_.h"

namespace {

bool IsSpecial(unsigned char byte) {
  return byte < 0x20 || byte == ' ' || byte == '%' || byte == '"' || byte == ';' || byte == '+' || byte == '~' ||
         byte >= 0x7F;
}

bool IsCopied(unsigned char byte) {
  return byte == '!' || byte == '#' || byte == '$' || (byte >= '&' && byte <= '~' && byte != '+' && byte != ';');
}

int HexValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Walks the escapes of [p, end); writes the bytes when `out` is given. The
// decoded length, or -1 for a bad escape or a text over the limit. Every
// look-ahead is checked against `end`, so a cut escape never reads past it.
int64_t Decode(const unsigned char* p, const unsigned char* end, char* out) {
  int64_t length = 0;
  while (p < end) {
    unsigned char byte = *p++;
    if (byte == '+') {
      byte = ' ';
    } else if (byte == '%') {
      if (p >= end) return -1;
      if (*p == '%') {
        ++p;
      } else {
        if (end - p < 2) return -1;
        int high = HexValue(p[0]);
        int low = HexValue(p[1]);
        if (high < 0 || low < 0) return -1;
        byte = static_cast<unsigned char>(high << 4 | low);
        p += 2;
      }
    }
    if (++length > kUrl_MaxText) return -1;
    if (out) *out++ = static_cast<char>(byte);
  }
  return length;
}

}  // namespace

char Url_HexDigit(uint32_t n) { return "0123456789ABCDEF"[n & 15]; }

String Url_Quote(String text) {
  auto bytes = reinterpret_cast<const unsigned char*>(text.data);
  uint32_t i = 0;
  while (i < text.length && !IsSpecial(bytes[i])) ++i;
  if (i == text.length) return text;

  uint32_t length = text.length;
  if (length > kUrl_MaxText) {
    // A longer quoted text could not be read back, so keep what can be.
    Log_Warning("Url_Quote: text of %u bytes cut to %u bytes", length, kUrl_MaxText);
    length = kUrl_MaxText;
  }
  uint32_t size = 2;
  for (uint32_t j = 0; j < length; ++j) size += IsCopied(bytes[j]) ? 1 : 3;

  String quoted = String::Fill('"', size);
  char* out = quoted.data + 1;
  for (uint32_t j = 0; j < length; ++j) {
    if (IsCopied(bytes[j])) {
      *out++ = static_cast<char>(bytes[j]);
    } else {
      *out++ = '%';
      *out++ = Url_HexDigit(bytes[j] >> 4);
      *out++ = Url_HexDigit(bytes[j]);
    }
  }
  return quoted;
}

bool Url_Unquote(String text, String& result) {
  auto begin = reinterpret_cast<const unsigned char*>(text.data);
  const unsigned char* end = begin + text.length;
  int64_t length = Decode(begin, end, nullptr);
  if (length < 0) return false;
  String decoded = String::Fill('\0', static_cast<uint32_t>(length));
  Decode(begin, end, decoded.data);
  result = decoded;
  return true;
}
