// type/strings_.cpp - String, the built-in text functions and the AutoUnlocker frames.
#include "type/strings_.h"

#include <cstring>
#include <cwctype>
#include <optional>
#include <string>

#include <QByteArray>
#include <QChar>
#include <QString>
#include <qrcodegen.hpp>
#include <unicode/ucol.h>

#include "error/errors.h"
#include "util/rw.h"
#include "platform/locale.h"
#include "type/numbers.h"
#include "util/codepage.h"
#include "util/fastmem.h"

namespace {

constexpr uint32_t kStringCategory = 40;
constexpr uint32_t kFrameCategory = 5;

// Frames form a stack whose top lives in slot 0.
AutoUnlocker* frameTop[1] = {nullptr};

int32_t& RefCount(const char* data) {
  return *reinterpret_cast<int32_t*>(const_cast<char*>(data) - 4);
}

// A block with reference count 1 and room for `length` bytes and the NUL;
// the new String is registered with the top frame.
String NewString(uint32_t length) {
  if (!frameTop[0]) Error_Fatal("AutoUnlocker top[%u] == 0", 0u);
  FastMemory_Classes& pool = FastMemory_Transient::Pool();
  uint32_t size = length + 5;
  pool.CountCategory(kStringCategory, size);
  char* block = static_cast<char*>(pool.Allocate(size));
  *reinterpret_cast<int32_t*>(block) = 1;
  String value;
  value.length = length;
  value.data = block + 4;
  value.data[length] = '\0';
  AutoUnlocker::Register(value);
  return value;
}

// The C library's search that the text functions use: a one-byte pattern as
// a character, a longer one as a substring, both up to their first NUL. An
// empty pattern (a null one too) matches at the start.
const char* Search(const char* text, const char* pattern) {
  if (!pattern || pattern[0] == '\0') return text;
  if (pattern[1] == '\0') return std::strchr(text, pattern[0]);
  return std::strstr(text, pattern);
}

uint32_t PatternLength(String pattern) { return pattern.data ? static_cast<uint32_t>(std::strlen(pattern.data)) : 0; }

// The characters of the first `bytes` bytes, counted as String::Length counts.
uint32_t CharactersIn(const char* data, uint32_t bytes) {
  String prefix;
  prefix.data = const_cast<char*>(data);
  prefix.length = bytes;
  return prefix.Length();
}

bool IsSpaceAt(const char* data, uint32_t at, uint32_t end, uint32_t& size) {
  if (data[at] == ' ') {
    size = 1;
    return true;
  }
  if (at + 1 < end && data[at] == '\xC2' && data[at + 1] == '\xA0') {
    size = 2;
    return true;
  }
  return false;
}

// The word scanner of the word functions over a text and a separator
// argument: the first set up to its NUL, the second set after it.
class WordScanner {
 public:
  WordScanner(String text, String separators) : text_(text) {
    const char* nul = static_cast<const char*>(std::memchr(separators.data, '\0', separators.length));
    firstLength_ = nul ? static_cast<uint32_t>(nul - separators.data) : separators.length;
    first_ = separators.data;
    second_ = nul ? nul + 1 : nullptr;
    secondLength_ = nul ? separators.length - firstLength_ - 1 : 0;
  }
  // One set of separators, NUL bytes included in it as they stand.
  WordScanner(String text, const char* set, uint32_t setLength)
      : text_(text), first_(set), firstLength_(setLength), second_(nullptr), secondLength_(0) {}

  // The next word, [start, end); false at the end of the text.
  bool Next(uint32_t& start, uint32_t& end) {
    while (position_ < text_.length && InFirst(text_.data[position_])) ++position_;
    if (position_ >= text_.length) return false;
    start = position_;
    if (InSecond(text_.data[position_])) {
      while (position_ < text_.length && InSecond(text_.data[position_])) ++position_;
    } else {
      while (position_ < text_.length && !InFirst(text_.data[position_]) && !InSecond(text_.data[position_]))
        ++position_;
    }
    end = position_;
    return true;
  }

 private:
  // A NUL byte of the text belongs to neither set.
  static bool In(char byte, const char* set, uint32_t length) {
    return byte != '\0' && length && std::memchr(set, byte, length);
  }
  bool InFirst(char byte) const { return In(byte, first_, firstLength_); }
  bool InSecond(char byte) const { return In(byte, second_, secondLength_); }

  String text_;
  const char* first_;
  uint32_t firstLength_;
  const char* second_;
  uint32_t secondLength_;
  uint32_t position_ = 0;
};

}  // namespace

String String::FromCString(const char* text) { return FromBytes(text, static_cast<uint32_t>(std::strlen(text))); }

String String::FromBytes(const void* bytes, uint32_t length) {
  String value = NewString(length);
  if (length) std::memcpy(value.data, bytes, length);
  return value;
}

String String::Fill(char byte, uint32_t count) {
  String value = NewString(count);
  std::memset(value.data, byte, count);
  return value;
}

String String::FromQString(const QString& text) {
  QByteArray utf8 = text.toUtf8();
  return FromBytes(utf8.constData(), static_cast<uint32_t>(utf8.size()));
}

QString String::ToQString() const {
  if (!data) return QString();
  return QString::fromUtf8(data, static_cast<qsizetype>(length));
}

String String::Concat(String a, String b) {
  uint64_t total = static_cast<uint64_t>(a.length) + b.length;
  if (total > MAXSTRINGLENGTH) return String();
  String value = NewString(static_cast<uint32_t>(total));
  if (a.length) std::memcpy(value.data, a.data, a.length);
  if (b.length) std::memcpy(value.data + a.length, b.data, b.length);
  return value;
}

void String::Read(Readable& reader, String& out) {
  out = String();
  reader.ReadString(out);
}

void String::ReadBody(uint32_t length, Readable& reader, String& out) {
  if (length > MAXSTRINGLENGTH) {
    Log_Warning("l > MAXSTRINGLENGTH (%u)", length);
    reader.SetFailed();
    out = String();
    return;
  }
  out = NewString(length);
  if (length) reader.Read(out.data, length);
}

void String::Write(Writable& writer) const { writer.WriteBlock(data, length); }

char* String::AddRef() const {
  if (data) ++RefCount(data);
  return data;
}

void String::Release() const {
  if (!data) return;
  if (--RefCount(data) == 0) {
    FastMemory_Classes& pool = FastMemory_Transient::Pool();
    pool.UncountCategory(kStringCategory, length + 5);
    pool.Free(data - 4, length + 5);
  }
}

uint32_t String::Length() const {
  uint32_t characters = 0;
  for (uint32_t i = 0; i < length; ++characters) i += CharacterSize(static_cast<unsigned char>(data[i]));
  return characters;
}

String String::Trim(String text) {
  uint32_t begin = 0;
  uint32_t end = text.length;
  uint32_t size = 0;
  while (begin < end && IsSpaceAt(text.data, begin, end, size)) begin += size;
  while (end > begin) {
    if (text.data[end - 1] == ' ')
      end -= 1;
    else if (end - begin >= 2 && text.data[end - 2] == '\xC2' && text.data[end - 1] == '\xA0')
      end -= 2;
    else
      break;
  }
  if (begin == end) return FromBytes("", 0);
  if (begin == 0 && end == text.length) return text;
  return FromBytes(text.data + begin, end - begin);
}

String String::At(String text, uint32_t i) {
  if (i == 0) return String();
  uint32_t index = 1;
  for (uint32_t at = 0; at < text.length; ++index) {
    uint32_t next = at + CharacterSize(static_cast<unsigned char>(text.data[at]));
    // A character cut by the end of the text keeps the bytes it has.
    if (next > text.length) next = text.length;
    if (index == i) return FromBytes(text.data + at, next - at);
    at = next;
  }
  return String();
}

uint32_t String::Code(String text, uint32_t i) {
  if (i == 0 || i > text.length) return 0;
  return static_cast<unsigned char>(text.data[i - 1]);
}

String String::ByteLeft(String text, uint32_t n) {
  if (n >= text.length) return text;
  return FromBytes(text.data, n);
}

String String::ByteSlice(String text, uint32_t offset, uint32_t count) {
  if (offset == 0) return ByteLeft(text, count);
  if (offset >= text.length) return FromBytes("", 0);
  uint32_t rest = text.length - offset;
  return FromBytes(text.data + offset, count < rest ? count : rest);
}

uint32_t String::Pos(String pattern, String text) {
  if (!text.data) return 0;
  const char* match = Search(text.data, pattern.data);
  if (!match) return 0;
  return CharactersIn(text.data, static_cast<uint32_t>(match - text.data)) + 1;
}

namespace {

// The byte offset just after the first n characters, at most the length (a
// character cut by the end of the text ends there).
uint32_t OffsetOfCharacters(String text, uint32_t n) {
  // No text has more characters than bytes, so n fits the helper's signed count.
  uint32_t count = n < text.length ? n : text.length;
  return static_cast<uint32_t>(
      Utf8_OffsetOfChars(text.data, static_cast<int32_t>(count), static_cast<int32_t>(text.length)));
}

// A view of bytes of another String: not registered, never released.
String View(const char* data, uint32_t length) {
  String view;
  view.data = const_cast<char*>(data);
  view.length = length;
  return view;
}

// A String of the bytes; null when they exceed the String limit.
String FromStd(const std::string& bytes) {
  if (bytes.size() > MAXSTRINGLENGTH) return String();
  return String::FromBytes(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

bool InSet(char byte, String set) {
  // The set is a C text: it ends at its first NUL.
  return byte != '\0' && set.data && std::strchr(set.data, byte) != nullptr;
}

// Whether the bytes stand together somewhere in the set.
bool InSetWhole(const char* bytes, uint32_t size, String set) {
  if (set.length < size) return false;
  for (uint32_t at = 0; at + size <= set.length; ++at)
    if (std::memcmp(set.data + at, bytes, size) == 0) return true;
  return false;
}

// The last character (1-based position) for which `wanted` holds of its
// membership in the set; 0 for none or an empty set.
uint32_t LastCharacter(String text, String set, bool wanted) {
  if (set.length == 0) return 0;
  uint32_t found = 0;
  uint32_t index = 1;
  for (uint32_t at = 0; at < text.length; ++index) {
    uint32_t size = String::CharacterSize(static_cast<unsigned char>(text.data[at]));
    if (size > text.length - at) size = text.length - at;
    if (InSetWhole(text.data + at, size, set) == wanted) found = index;
    at += size;
  }
  return found;
}

// Maps every code point of a valid sequence; broken sequences are dropped.
String MapCase(String text, String language, bool upper) {
  if (text.length == 0) return String::FromBytes("", 0);
  Locale_Select(language.data);
  std::string out;
  out.reserve(text.length);
  const char* cursor = text.data;
  const char* end = text.data + text.length;
  while (cursor < end) {
    int32_t codePoint = Utf8_DecodeOne(cursor, end);
    if (codePoint < 0) continue;
    wint_t mapped = upper ? std::towupper(static_cast<wint_t>(codePoint)) : std::towlower(static_cast<wint_t>(codePoint));
    Utf8_Append(static_cast<int32_t>(mapped), out);
  }
  return FromStd(out);
}

// The process-wide collator and the locale name it was opened for.
UCollator* collator = nullptr;
std::string collatorLocale;

// Full-width and half-width forms become their ordinary forms, which makes
// the key insensitive to character width as well as to composition.
QString FoldWidth(const QString& text) {
  QString folded;
  folded.reserve(text.size());
  for (char32_t codePoint : text.toUcs4()) {
    QChar::Decomposition tag = QChar::decompositionTag(codePoint);
    if (tag == QChar::Wide || tag == QChar::Narrow)
      folded += QChar::decomposition(codePoint);
    else
      folded += QString::fromUcs4(&codePoint, 1);
  }
  return folded;
}

constexpr int32_t kCollationKeyRoom = 8192 * 4;   // bytes

// Page p of the SVG text of the code; see String::QrCode.
constexpr uint32_t kQrModulesPerPage = 1000;
constexpr int kQrQuietZone = 4;

}  // namespace

String String::Left(String text, uint32_t n) {
  uint32_t end = OffsetOfCharacters(text, n);
  if (end == text.length) return text;
  return FromBytes(text.data, end);
}

String String::Right(String text, uint32_t n) {
  uint32_t characters = text.Length();
  if (n >= characters) return text;
  uint32_t begin = OffsetOfCharacters(text, characters - n);
  return FromBytes(text.data + begin, text.length - begin);
}

String String::ByteRight(String text, uint32_t n) {
  if (n >= text.length) return text;
  return FromBytes(text.data + (text.length - n), n);
}

String String::ByteSlice2(String text, uint32_t packed) {
  uint32_t count = packed & 0xFFFF;
  if (count == 0) return FromBytes("", 0);
  return ByteSlice(text, packed >> 16, count);
}

String String::ByteMid(String text, int32_t offset, uint32_t count) {
  if (offset < 0) return String();
  if (count == 0 || !text.data) return FromBytes("", 0);
  uint32_t at = static_cast<uint32_t>(offset);
  if (at > text.length) return String();
  uint32_t rest = text.length - at;
  return FromBytes(text.data + at, count < rest ? count : rest);
}

String String::Repeat(String text, uint32_t n) {
  if (n == 0) return FromBytes("", 0);
  if (n == 1 || text.length == 0) return text;
  // Computed in 64 bits: n and the length are each at most 2^32 - 1.
  uint64_t total = static_cast<uint64_t>(n) * text.length;
  if (n > MAXSTRINGLENGTH || total > MAXSTRINGLENGTH) return String();
  String result = NewString(static_cast<uint32_t>(total));
  for (uint32_t i = 0; i < n; ++i) std::memcpy(result.data + static_cast<size_t>(i) * text.length, text.data, text.length);
  return result;
}

uint32_t String::BytePos(String pattern, String text) {
  if (!text.data) return 0;
  const char* match = Search(text.data, pattern.data);
  if (!match) return 0;
  return static_cast<uint32_t>(match - text.data) + 1;
}

uint32_t String::RPos(String pattern, String text) {
  if (pattern.length == 0) return text.Length();
  if (text.length < pattern.length) return 0;
  for (uint32_t at = text.length - pattern.length + 1; at-- > 0;)
    if (std::memcmp(text.data + at, pattern.data, pattern.length) == 0) return CharactersIn(text.data, at) + 1;
  return 0;
}

uint32_t String::CountPos(String pattern, String text) {
  uint32_t length = PatternLength(pattern);
  // A pattern that begins with NUL is empty to the C search and would match everywhere.
  if (length == 0 || text.length == 0) return 0;
  uint32_t count = 0;
  for (const char* from = text.data; (from = Search(from, pattern.data)) != nullptr; from += length) ++count;
  return count;
}

uint32_t String::FindOf(String text, String set) {
  if (!text.data || !set.data) return 0;
  for (uint32_t at = 0; at < text.length; ++at)
    if (InSet(text.data[at], set)) return CharactersIn(text.data, at) + 1;
  return 0;
}

uint32_t String::FindNotOf(String text, String set) {
  if (!text.data) return 0;
  if (!set.data) return 1;
  for (uint32_t at = 0; at < text.length; ++at)
    if (!InSet(text.data[at], set)) return CharactersIn(text.data, at) + 1;
  return 0;
}

uint32_t String::RFindOf(String text, String set) { return LastCharacter(text, set, true); }

uint32_t String::RFindNotOf(String text, String set) { return LastCharacter(text, set, false); }

uint32_t String::SliceBytePos2(String packed, uint32_t startAndWindow) {
  uint32_t window = startAndWindow & 0xFFFF;
  if (window == 0 || packed.length == 0) return 0;
  const char* nul = static_cast<const char*>(std::memchr(packed.data, '\0', packed.length));
  if (!nul) return 0;
  uint32_t patternLength = static_cast<uint32_t>(nul - packed.data);
  String text = View(nul + 1, packed.length - patternLength - 1);
  return String_FindInWindow(View(packed.data, patternLength), text, (startAndWindow >> 16) + 1, window);
}

uint32_t String::LinePos(String text, uint32_t n) {
  if (n == 0 || !text.data) return 0;
  uint32_t feeds = 0;
  for (uint32_t at = 0; at < text.length; ++at)
    if (text.data[at] == '\n' && ++feeds == n) return at + 1;
  return 0;
}

uint32_t String::WordCount(String text, String separators) {
  if (!text.data || !separators.data) return 0;
  WordScanner words(text, separators);
  uint32_t count = 0;
  uint32_t start = 0;
  uint32_t end = 0;
  while (words.Next(start, end)) ++count;
  return count;
}

String String::WordAt(String packed, uint32_t n) {
  if (n == 0 || !packed.data) return String();
  const char* nul = static_cast<const char*>(std::memchr(packed.data, '\0', packed.length));
  if (!nul) return String();
  uint32_t textLength = static_cast<uint32_t>(nul - packed.data);
  WordScanner words(View(packed.data, textLength), nul + 1, packed.length - textLength - 1);
  uint32_t start = 0;
  uint32_t end = 0;
  for (uint32_t i = 0; i < n; ++i)
    if (!words.Next(start, end)) return FromBytes("", 0);
  return FromBytes(packed.data + start, end - start);
}

String String::Capitalize(String text, String language) { return MapCase(text, language, true); }

String String::Decapitalize(String text, String language) { return MapCase(text, language, false); }

String String::RemoveAccents(String text) {
  if (text.length == 0 || text.length > MAXSTRINGLENGTH) return FromBytes("", 0);
  QString decomposed = text.ToQString().normalized(QString::NormalizationForm_D);
  QString kept;
  kept.reserve(decomposed.size());
  for (char32_t codePoint : decomposed.toUcs4())
    if (QChar::category(codePoint) != QChar::Mark_NonSpacing) kept += QString::fromUcs4(&codePoint, 1);
  // Broken UTF-8 comes back as replacement characters, which can outgrow the limit.
  QByteArray utf8 = kept.normalized(QString::NormalizationForm_C).toUtf8();
  return FromStd(std::string(utf8.constData(), static_cast<size_t>(utf8.size())));
}

String String::Collate(String text, String language) {
  if (text.length == 0 || text.length > MAXSTRINGLENGTH) return FromBytes("", 0);
  std::u32string codePoints;
  codePoints.reserve(text.length);
  const char* cursor = text.data;
  const char* end = text.data + text.length;
  while (cursor < end) {
    int32_t codePoint = Utf8_DecodeOne(cursor, end);
    if (codePoint >= 0 && codePoint <= 0x10FFFF) codePoints.push_back(static_cast<char32_t>(codePoint));
  }
  const char* locale = Locale_MapName(language.data);
  if (!collator || collatorLocale != locale) {
    if (collator) ucol_close(collator);
    collator = nullptr;
    UErrorCode status = U_ZERO_ERROR;
    // ICU takes a null name as its default locale, which follows the system's.
    collator = ucol_open(*locale ? locale : nullptr, &status);
    if (U_FAILURE(status) || !collator) Error_Raise(3, "type/strings_", 250);
    // Canonically equivalent texts (composed or not) get one key.
    ucol_setAttribute(collator, UCOL_NORMALIZATION_MODE, UCOL_ON, &status);
    if (U_FAILURE(status)) Error_Raise(3, "type/strings_", 250);
    collatorLocale = locale;
  }
  QString folded = FoldWidth(QString::fromUcs4(codePoints.data(), static_cast<qsizetype>(codePoints.size())));
  std::string key(kCollationKeyRoom, '\0');
  int32_t needed = ucol_getSortKey(collator, reinterpret_cast<const UChar*>(folded.utf16()),
                                   static_cast<int32_t>(folded.size()), reinterpret_cast<uint8_t*>(key.data()),
                                   kCollationKeyRoom);
  // The key that does not fit the room is refused as the output-too-small status is.
  if (needed <= 0 || needed > kCollationKeyRoom) return FromBytes("", 0);
  // Without ICU's terminating NUL: no other byte of a key is 0, so a key
  // that is a prefix of another still sorts first.
  return FromBytes(key.data(), static_cast<uint32_t>(needed - 1));
}

String String::QrCode(String text, uint32_t page) {
  if (!text.data || page == 0) return String();
  // The library reports a text too long for version 40 by throwing; the
  // runtime throws nothing, so the exception ends here as a null String.
  std::optional<qrcodegen::QrCode> code;
  try {
    code.emplace(qrcodegen::QrCode::encodeText(text.data, qrcodegen::QrCode::Ecc::LOW));
  } catch (const std::exception&) {
    return String();
  }
  int size = code->getSize();
  std::string svg;
  if (page == 1) {
    svg += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
    svg += "<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" \"http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd\">";
    std::string width = std::to_string(size + 2 * kQrQuietZone);
    svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" viewBox=\"0 0 " + width + " " + width +
           "\" stroke=\"none\">";
    svg += "<rect width=\"100%\" height=\"100%\" fill=\"none\"/>";
  }
  svg += "<path d=\"";
  uint64_t first = static_cast<uint64_t>(page - 1) * kQrModulesPerPage;   // dark modules before this page
  uint64_t last = first + kQrModulesPerPage;
  uint64_t seen = 0;
  uint32_t runs = 0;
  bool full = false;
  for (int y = 0; y < size && !full; ++y) {
    int runStart = -1;
    auto endRun = [&](int x) {
      if (runStart < 0) return;
      int n = x - runStart;
      if (runs++) svg += ' ';
      // Appended piece by piece: one long + chain of temporaries trips a false
      // -Wrestrict of g++ 12 at -O2.
      svg += 'M';
      svg += std::to_string(runStart + kQrQuietZone);
      svg += ',';
      svg += std::to_string(y + kQrQuietZone);
      svg += 'h';
      svg += std::to_string(n);
      svg += "v1h-";
      svg += std::to_string(n);
      svg += 'z';
      runStart = -1;
    };
    for (int x = 0; x < size; ++x) {
      if (!code->getModule(x, y)) {
        endRun(x);
        continue;
      }
      if (seen == last) {
        full = true;
        endRun(x);
        break;
      }
      if (seen++ >= first && runStart < 0) runStart = x;
    }
    endRun(size);
  }
  svg += "\" fill=\"#000000\"/>";
  if (!full && seen > first) {
    // The page took the last dark module unless a later one is left.
    svg += "</svg>";
  }
  return FromStd(svg);
}

bool String::Equals(String a, String b) {
  return a.length == b.length && (a.length == 0 || std::memcmp(a.data, b.data, a.length) == 0);
}

int String::Compare(String a, String b) {
  uint32_t shorter = a.length < b.length ? a.length : b.length;
  int order = shorter ? std::memcmp(a.data, b.data, shorter) : 0;
  if (order != 0) return order < 0 ? -1 : 1;
  if (a.length == b.length) return 0;
  return a.length < b.length ? -1 : 1;
}

String String::CopyInto(char*& cursor) const {
  if (!data) return String();
  *reinterpret_cast<int32_t*>(cursor) = 1;
  std::memcpy(cursor + 4, data, length);
  cursor[4 + length] = '\0';
  String copy;
  copy.length = length;
  copy.data = cursor + 4;
  cursor += length + 5;
  return copy;
}

String String_FromCode(uint32_t n) {
  if (n == 0 || n > 255) return String();
  char byte = static_cast<char>(n);
  return String::FromBytes(&byte, 1);
}

String String_ByteSliceFrom(String text, uint32_t position, uint32_t count) {
  if (position == 0) return String::FromBytes("", 0);
  return String::ByteSlice(text, position - 1, count);
}

bool String_Contains(String text, String pattern) {
  if (!text.data) return false;
  if (!pattern.data) return true;
  return Search(text.data, pattern.data) != nullptr;
}

uint32_t String_FindInWindow(String pattern, String text, uint32_t start, uint32_t window) {
  if (start == 0 || start > text.length || window == 0) return 0;
  uint32_t length = PatternLength(pattern);
  if (length == 0) return 1;
  const char* from = text.data + (start - 1);
  const char* match = Search(from, pattern.data);
  if (!match) return 0;
  uint64_t distance = static_cast<uint64_t>(match - from);
  if (window < distance + length) return 0;
  return static_cast<uint32_t>(distance) + 1;
}

String String_WordRange(String text, String separators, uint32_t first, uint32_t count) {
  if (!text.data || !separators.data || first == 0 || count == 0) return String();
  // Two passes over the same words: one to size the result, one to fill it.
  auto walk = [&](char* out) {
    WordScanner words(text, separators);
    uint32_t start = 0;
    uint32_t end = 0;
    for (uint32_t skipped = 1; skipped < first; ++skipped)
      if (!words.Next(start, end)) return uint32_t{0};
    uint32_t size = 0;
    for (uint32_t taken = 0; taken < count && words.Next(start, end); ++taken) {
      uint32_t gap = taken ? 1 : 0;
      // The result stays within the String limit: a word that would pass it ends the range.
      if (size + gap + (end - start) > MAXSTRINGLENGTH) break;
      if (out) {
        if (gap) out[size] = ' ';
        std::memcpy(out + size + gap, text.data + start, end - start);
      }
      size += gap + (end - start);
    }
    return size;
  };
  String result = NewString(walk(nullptr));
  walk(result.data);
  return result;
}

String String_Dummy(String, Number) { return String::FromCString("DUMMY"); }

AutoUnlocker::AutoUnlocker() : below_(frameTop[0]) { frameTop[0] = this; }

AutoUnlocker::~AutoUnlocker() { Release(); }

void AutoUnlocker::Register(String value) {
  AutoUnlocker* top = frameTop[0];
  if (!top) Error_Fatal("AutoUnlocker top[%u] == 0", 0u);
  if (top->count_ == top->capacity_) {
    FastMemory_Classes& pool = FastMemory_Transient::Pool();
    uint32_t capacity = top->capacity_ ? top->capacity_ * 2 : 16;
    uint32_t oldBytes = top->capacity_ * static_cast<uint32_t>(sizeof(String));
    uint32_t newBytes = capacity * static_cast<uint32_t>(sizeof(String));
    pool.CountCategory(kFrameCategory, newBytes);
    pool.UncountCategory(kFrameCategory, oldBytes);
    top->entries_ = static_cast<String*>(pool.Reallocate(top->entries_, oldBytes, newBytes));
    top->capacity_ = capacity;
  }
  top->entries_[top->count_++] = value;
}

void AutoUnlocker::ForgetAll() {
  for (AutoUnlocker* frame = frameTop[0]; frame; frame = frame->below_) {
    frame->entries_ = nullptr;
    frame->count_ = frame->capacity_ = 0;
  }
}

void AutoUnlocker::Release() {
  if (capacity_ == 0) {
    // Most frames own nothing: no storage to give back.
    frameTop[0] = below_;
    return;
  }
  for (uint32_t i = 0; i < count_; ++i) entries_[i].Release();
  frameTop[0] = below_;
  FastMemory_Classes& pool = FastMemory_Transient::Pool();
  uint32_t bytes = capacity_ * static_cast<uint32_t>(sizeof(String));
  pool.UncountCategory(kFrameCategory, bytes);
  pool.Free(entries_, bytes);
  entries_ = nullptr;
  count_ = capacity_ = 0;
}

void String_Start() {}

void String_Stop() {
  if (collator) ucol_close(collator);
  collator = nullptr;
  collatorLocale.clear();
}
