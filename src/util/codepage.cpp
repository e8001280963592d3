// util/codepage.cpp - UTF-8 one code point at a time, and the C library's
// multibyte conversions in the system locale.
//
// UTF-8 as written here (x = bits of the code point, high bits first):
//
//   code points          bytes  layout
//   0 .. 0x7F            1      0xxxxxxx
//   0x80 .. 0x7FF        2      110xxxxx 10xxxxxx
//   0x800 .. 0xFFFF      3      1110xxxx 10xxxxxx 10xxxxxx
//   0x10000 .. 0x1FFFFF  4      11110xxx 10xxxxxx 10xxxxxx 10xxxxxx
//
// As read, a lead byte 0xC0-0xDF, 0xE0-0xEF or 0xF0-0xF7 takes one, two or
// three continuation bytes (0x80-0xBF); overlong forms and surrogates pass
// as they come. A lead 0x80-0xBF or 0xF8-0xFF is invalid on its own; a
// sequence broken by a non-continuation byte is invalid and swallows that
// byte too. Examples:
//
//   E2 82 AC   -> 0x20AC          C3 A9 -> 0xE9
//   C0 80      -> 0 (overlong)    ED A0 80 -> 0xD800 (surrogate)
//   E2 41      -> invalid, both bytes consumed
//   E2 82 |end -> invalid, cut by the end
//
// Character counting (Utf8_Length, Utf8_OffsetOfChars) is the cruder rule of
// String::Length: 0xC0-0xDF counts two bytes, 0xE0-0xEF three, others one.
#include "util/codepage.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

#include "error/errors.h"
#include "platform/locale.h"
#include "type/strings_.h"
#include "util/fastmem.h"

namespace {

constexpr int32_t kLargestEncodable = 0x1FFFFF;

// Scratch arrays of the built-ins live only for one call.
using CodePoints = std::vector<int32_t, FastAllocator<int32_t, 0, kFastMemory_NoCategory>>;

Codepage_WideToMultibyte wideToMultibyte = std::wcrtomb;

// Bytes that the lead byte claims under the counting rule.
int32_t CountedWidth(char lead) {
  return static_cast<int32_t>(String::CharacterSize(static_cast<unsigned char>(lead)));
}

// The initial state; a C library that cannot give one leaves us no way to convert.
mbstate_t InitialState() {
  mbstate_t state;
  std::memset(&state, 0, sizeof state);
  if (!std::mbsinit(&state)) Error_Raise(3, "util/codepage", 379);
  return state;
}

}  // namespace

int32_t Utf8_DecodeOne(const char*& cursor, const char* end) {
  if (cursor >= end) return -1;
  auto lead = static_cast<unsigned char>(*cursor++);
  if (lead < 0x80) return lead;
  int continuations;
  int32_t codePoint;
  if (lead < 0xC0) {
    return -1;
  } else if (lead < 0xE0) {
    continuations = 1;
    codePoint = lead & 0x1F;
  } else if (lead < 0xF0) {
    continuations = 2;
    codePoint = lead & 0x0F;
  } else if (lead < 0xF8) {
    continuations = 3;
    codePoint = lead & 0x07;
  } else {
    return -1;
  }
  while (continuations-- > 0) {
    // The end check keeps a cut sequence from reading past the text.
    if (cursor >= end) return -1;
    auto next = static_cast<unsigned char>(*cursor++);
    if ((next & 0xC0) != 0x80) return -1;
    codePoint = codePoint << 6 | (next & 0x3F);
  }
  return codePoint;
}

int32_t* Utf8_Decode(const char* bytes, int32_t length, int32_t* output) {
  if (length <= 0) return output;
  const char* cursor = bytes;
  const char* end = bytes + length;
  while (cursor < end) {
    int32_t codePoint = Utf8_DecodeOne(cursor, end);
    if (codePoint >= 0) *output++ = codePoint;
  }
  return output;
}

void Utf8_Encode(int32_t codePoint, char*& cursor) {
  auto put = [&cursor](uint32_t byte) { *cursor++ = static_cast<char>(byte); };
  auto cp = static_cast<uint32_t>(codePoint);
  if (codePoint < 0 || codePoint > kLargestEncodable) return;
  if (cp < 0x80) {
    put(cp);
  } else if (cp < 0x800) {
    put(0xC0 | cp >> 6);
    put(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    put(0xE0 | cp >> 12);
    put(0x80 | (cp >> 6 & 0x3F));
    put(0x80 | (cp & 0x3F));
  } else {
    put(0xF0 | cp >> 18);
    put(0x80 | (cp >> 12 & 0x3F));
    put(0x80 | (cp >> 6 & 0x3F));
    put(0x80 | (cp & 0x3F));
  }
}

void Utf8_Append(int32_t codePoint, std::string& out) {
  char bytes[4];
  char* cursor = bytes;
  Utf8_Encode(codePoint, cursor);
  out.append(bytes, static_cast<size_t>(cursor - bytes));
}

void Utf8_EncodeAll(const int32_t* codePoints, uint32_t count, std::string& out) {
  out.reserve(out.size() + count);
  for (uint32_t i = 0; i < count; ++i) Utf8_Append(codePoints[i], out);
}

void Utf8_EncodeAll(const int32_t* codePoints, uint32_t count, char*& cursor) {
  for (uint32_t i = 0; i < count; ++i) Utf8_Encode(codePoints[i], cursor);
}

int32_t Utf8_Length(const char* bytes, int32_t length) {
  int32_t characters = 0;
  // 64 bits: a last lead byte near INT32_MAX must not wrap the index.
  for (int64_t i = 0; i < length; ++characters) i += CountedWidth(bytes[i]);
  return characters;
}

int32_t Utf8_OffsetOfChars(const char* bytes, int32_t n, int32_t length) {
  int64_t offset = 0;
  for (int32_t i = 0; i < n && offset < length; ++i) offset += CountedWidth(bytes[offset]);
  return static_cast<int32_t>(offset < length ? offset : (length > 0 ? length : 0));
}

std::string Codepage_ToSystem(const int32_t* codePoints, uint32_t count) {
  Locale_Select(nullptr);
  std::string out;
  if (count == 0) return out;
  out.reserve(count);
  mbstate_t state = InitialState();
  uint32_t dropped = 0;
  char bytes[MB_LEN_MAX];
  for (uint32_t i = 0; i < count; ++i) {
    errno = 0;
    size_t written = wideToMultibyte(bytes, static_cast<wchar_t>(codePoints[i]), &state);
    if (written == static_cast<size_t>(-1)) {
      if (errno != EILSEQ) {
        Log_Warning("Conversion to system encoding failed");
        return std::string();
      }
      // The state is unspecified after a refused character: start afresh.
      ++dropped;
      state = InitialState();
      continue;
    }
    out.append(bytes, written);
  }
  if (dropped) Log_Warning("Conversion to system encoding failed on %u characters", dropped);
  return out;
}

uint32_t Codepage_FromSystem(const char* bytes, uint32_t length, int32_t* output) {
  Locale_Select(nullptr);
  if (length == 0) return 0;
  mbstate_t state = InitialState();
  int32_t* out = output;
  const char* source = bytes;
  const char* end = bytes + length;
  while (source < end) {
    wchar_t chunk[256];
    const char* stop = source;
    size_t converted = mbsnrtowcs(chunk, &stop, static_cast<size_t>(end - source), 256, &state);
    if (converted == static_cast<size_t>(-1)) {
      Log_Warning("Conversion from system encoding failed");
      return 0;
    }
    for (size_t i = 0; i < converted; ++i) *out++ = static_cast<int32_t>(chunk[i]);
    if (!stop) {
      // The conversion ends at a NUL; the text goes on after it, and a
      // String may hold NULs, so keep it and carry on behind it.
      const void* nul = std::memchr(source, 0, static_cast<size_t>(end - source));
      if (!nul) break;  // cannot happen: the C library saw one
      *out++ = 0;
      source = static_cast<const char*>(nul) + 1;
      state = InitialState();
      continue;
    }
    // No progress means only an incomplete character is left: drop it.
    if (stop == source) break;
    source = stop;
  }
  return static_cast<uint32_t>(out - output);
}

String String_Utf8ToSystemEncoding(String text) {
  uint32_t length = text.length < MAXSTRINGLENGTH ? text.length : MAXSTRINGLENGTH;
  CodePoints codePoints(length);
  int32_t* end = Utf8_Decode(text.data, static_cast<int32_t>(length), codePoints.data());
  std::string converted = Codepage_ToSystem(codePoints.data(), static_cast<uint32_t>(end - codePoints.data()));
  if (converted.size() > MAXSTRINGLENGTH) return String();
  return String::FromBytes(converted.data(), static_cast<uint32_t>(converted.size()));
}

String String_SystemToUtf8Encoding(String text) {
  uint32_t length = text.length < MAXSTRINGLENGTH ? text.length : MAXSTRINGLENGTH;
  CodePoints codePoints(length);
  uint32_t count = Codepage_FromSystem(text.data, length, codePoints.data());
  std::string utf8;
  Utf8_EncodeAll(codePoints.data(), count, utf8);
  if (utf8.size() > MAXSTRINGLENGTH) return String();
  return String::FromBytes(utf8.data(), static_cast<uint32_t>(utf8.size()));
}

void Codepage_SetWideToMultibyte(Codepage_WideToMultibyte convert) {
  wideToMultibyte = convert ? convert : std::wcrtomb;
}
