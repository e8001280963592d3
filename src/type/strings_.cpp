// type/strings_.cpp - String and the AutoUnlocker frames.
#include "type/strings_.h"

#include <cstring>

#include <QByteArray>
#include <QString>

#include "error/errors.h"
#include "persist/rw.h"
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
  for (uint32_t i = 0; i < length; ++characters) {
    auto lead = static_cast<unsigned char>(data[i]);
    if (lead >= 0xC0 && lead <= 0xDF)
      i += 2;
    else if (lead >= 0xE0 && lead <= 0xEF)
      i += 3;
    else
      i += 1;
  }
  return characters;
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
