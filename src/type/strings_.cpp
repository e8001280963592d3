// type/strings_.cpp - String, the built-in text functions and the AutoUnlocker frames.
#include "type/strings_.h"

#include <cstring>

#include <QByteArray>
#include <QString>

#include "error/errors.h"
#include "persist/rw.h"
#include "type/numbers.h"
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

void AutoUnlocker::Release() {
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
void String_Stop() {}
