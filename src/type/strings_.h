// type/strings_.h - String, the text value of the runtime, and the
// AutoUnlocker frames that own new Strings.
//
// A String is two words passed by value: a byte length and a pointer into a
// block of the transient pool laid out as
//
//   offset  size    meaning
//   -4      4       reference count (signed)
//   0       length  the UTF-8 bytes (not validated; may hold NUL)
//   length  1       NUL
//
// The null String (data null) differs from the empty one (data pointing at a
// lone NUL). Every new String is owned by the innermost open AutoUnlocker
// frame, which releases it when it closes; code that keeps a String beyond
// the frame takes its own reference with AddRef and gives it back with
// Release. No String survives a garbage collection.
#pragma once

#include <cstdint>
#include <string>

class Number;
class QString;
class Readable;
class Writable;

constexpr uint32_t MAXSTRINGLENGTH = 32768;

class String {
 public:
  uint32_t length = 0;     // bytes, without the NUL
  char* data = nullptr;    // first byte of the text, or null for the null String

  static String FromCString(const char* text);
  static String FromBytes(const void* bytes, uint32_t length);
  static String Fill(char byte, uint32_t count);
  static String FromQString(const QString& text);
  QString ToQString() const;
  // The bytes; the null String gives the empty text.
  std::string ToStd() const { return data ? std::string(data, length) : std::string(); }
  // A newly allocated String; null when the total exceeds MAXSTRINGLENGTH.
  static String Concat(String a, String b);

  // Sets `out` to the null String, then reads a length-prefixed String.
  static void Read(Readable& reader, String& out);
  // The body of a String of `length` bytes; a length over MAXSTRINGLENGTH
  // logs a warning, fails the reader and leaves `out` null.
  static void ReadBody(uint32_t length, Readable& reader, String& out);
  void Write(Writable& writer) const;

  char* AddRef() const;
  void Release() const;

  uint32_t ByteCount() const { return length; }
  const char* Data() const { return data; }
  bool IsNull() const { return data == nullptr; }
  bool IsEmpty() const { return length == 0; }
  // Characters counted from the lead bytes: 0xC0-0xDF start two bytes,
  // 0xE0-0xEF three, every other byte counts as one.
  uint32_t Length() const;
  // The bytes that a character with this lead byte takes under that rule.
  static uint32_t CharacterSize(unsigned char lead) {
    if (lead >= 0xC0 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    return 1;
  }

  // The built-in text functions. Where a result is "the same String" the
  // argument itself comes back; every other result is new, and an empty
  // result is a new String of length 0, never the null String. Searches see
  // a text, and a pattern, only up to its first NUL byte.

  // Without leading and trailing 0x20 and no-break spaces (C2 A0).
  static String Trim(String text);
  // Character i (1-based); null for 0 or past the last character.
  static String At(String text, uint32_t i);
  // The value of byte i (1-based); 0 for 0 or past the end.
  static uint32_t Code(String text, uint32_t i);
  // The first n bytes; the same String when n is at least the length.
  static String ByteLeft(String text, uint32_t n);
  // At most `count` bytes from the 0-based offset; empty at or past the end.
  static String ByteSlice(String text, uint32_t offset, uint32_t count);
  // Character position of the pattern's first occurrence; 0 when none or
  // the text is null, 1 for a null pattern.
  static uint32_t Pos(String pattern, String text);

  // Slicing by characters and bytes; "the same String" when nothing is cut.
  static String Left(String text, uint32_t n);
  static String Right(String text, uint32_t n);
  static String ByteRight(String text, uint32_t n);
  // ByteSlice of a packed start (byte offset) * 65536 + count.
  static String ByteSlice2(String text, uint32_t packed);
  // ByteSlice from a signed offset: null for a negative offset or one past
  // the end; empty for a count of 0 or a null text.
  static String ByteMid(String text, int32_t offset, uint32_t count);
  // n copies; null when the result would exceed MAXSTRINGLENGTH.
  static String Repeat(String text, uint32_t n);

  // Searches: byte or character positions (1-based), 0 for none.
  static uint32_t BytePos(String pattern, String text);
  // The last occurrence over all bytes, NULs included.
  static uint32_t RPos(String pattern, String text);
  // Non-overlapping occurrences.
  static uint32_t CountPos(String pattern, String text);
  static uint32_t FindOf(String text, String set);
  static uint32_t FindNotOf(String text, String set);
  // The last character whose bytes stand together in the set / do not.
  static uint32_t RFindOf(String text, String set);
  static uint32_t RFindNotOf(String text, String set);
  // Pattern NUL text, searched from start within a window (start * 65536 + window).
  static uint32_t SliceBytePos2(String packed, uint32_t startAndWindow);
  // The byte offset where line n (0-based) begins; 0 when there is no line n.
  static uint32_t LinePos(String text, uint32_t n);

  // Words under a separator argument: a first set, optionally NUL and a
  // second set whose runs form words of their own.
  static uint32_t WordCount(String text, String separators);
  // Word n (1-based) of "text NUL separators", the separators as one set.
  static String WordAt(String packed, uint32_t n);

  // Case mapping in the language's C locale, which becomes the current one.
  static String Capitalize(String text, String language);
  static String Decapitalize(String text, String language);
  // Without non-spacing marks (decomposed, filtered, recomposed).
  static String RemoveAccents(String text);
  // A key whose bytewise order (Compare) is the language's collation order.
  static String Collate(String text, String language);
  // Page p (1-based) of an SVG drawing of the text's QR code; the last page
  // ends with "</svg>". Null when the text does not fit a QR code.
  static String QrCode(String text, uint32_t page);

  static bool Equals(String a, String b);
  static int Compare(String a, String b);
  static bool LessThan(String a, String b) { return Compare(a, b) < 0; }

  // Pooled copies: the block written at a cursor, owned by the buffer.
  uint32_t MemorySize() const { return data ? length + 5 : 0; }
  String CopyInto(char*& cursor) const;
};

class AutoUnlocker {
 public:
  AutoUnlocker();
  ~AutoUnlocker();
  AutoUnlocker(const AutoUnlocker&) = delete;
  AutoUnlocker& operator=(const AutoUnlocker&) = delete;

  // Appends a String to the top frame; fatal without an open frame.
  static void Register(String value);
  // The transient pool was emptied (a collection, the run's end) while
  // frames were open, as the event loop's gate always is: their Strings and
  // lists went with the pool, so the frames forget them instead of
  // releasing them when they close.
  static void ForgetAll();

 private:
  void Release();

  AutoUnlocker* below_;
  String* entries_ = nullptr;   // transient pool, category 5
  uint32_t count_ = 0;
  uint32_t capacity_ = 0;
};

// The functions that the built-in column loader binds by signature alone.

// The one-byte String of n for 1 to 255, else null.
String String_FromCode(uint32_t n);
// String::ByteSlice from the 1-based byte position (0 gives an empty String).
String String_ByteSliceFrom(String text, uint32_t position, uint32_t count);
// False for a null text, true for a null pattern, else whether the pattern occurs.
bool String_Contains(String text, String pattern);
// The 1-based position, counted from the 1-based `start`, of the pattern in
// the text, when the match ends within `window` bytes of the start; 0 for
// no such match, a start of 0 or past the text, or a window of 0; 1 for an
// empty pattern.
uint32_t String_FindInWindow(String pattern, String text, uint32_t start, uint32_t window);
// Words first to first + count - 1 (1-based) joined by single spaces; null
// for a null text or separators, or a first or count of 0. The separators
// are a set of bytes, optionally a NUL and a second set whose bytes form
// words of their own.
String String_WordRange(String text, String separators, uint32_t first, uint32_t count);
// "DUMMY", whatever the arguments.
String String_Dummy(String text, Number number);

// The String module's run hooks; the stop closes the collation key's collator.
void String_Start();
void String_Stop();
