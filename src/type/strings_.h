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

 private:
  void Release();

  AutoUnlocker* below_;
  String* entries_ = nullptr;   // transient pool, category 5
  uint32_t count_ = 0;
  uint32_t capacity_ = 0;
};

// The String module's run hooks have nothing to do.
void String_Start();
void String_Stop();
