// util/rw.cpp - the default slots of the byte streams.
#include "util/rw.h"

#include "error/errors.h"
#include "type/strings_.h"

namespace {

// Holds the last serial handed out. Stable increments before taking it, so the first object gets 1
// and 0 stays free to mean "no object" in Stable_WriteSerial.
uint32_t serialCounter = 0;

}  // namespace

uint8_t Readable::ReadByte() {
  uint8_t value = 0;
  Read(&value, 1);
  return value;
}

uint32_t Readable::ReadNatural() {
  // Zeroed first, because a failing Read may copy nothing; the caller then gets 0 instead of
  // indeterminate bytes and learns of the failure from IsOk.
  uint8_t bytes[4] = {};
  Read(bytes, 4);
  return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
         static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

uint64_t Readable::ReadLong() {
  uint8_t bytes[8] = {};
  Read(bytes, 8);
  uint64_t value = 0;
  // Starts at the most significant byte, bytes[7], so each shift makes room for the next lower
  // one: 02 01 and six zeros give 0x0102.
  for (int i = 7; i >= 0; --i) value = value << 8 | bytes[i];
  return value;
}

void Readable::ReadString(String& out) {
  uint32_t length = ReadNatural();
  String::ReadBody(length, *this, out);
}

void Readable::ReadText(std::string& out) {
  String text;
  ReadString(text);
  // An empty text may have null data, which must not reach assign.
  out.assign(text.data ? text.data : "", text.length);
}

bool Readable::IsOk() { return true; }
void Readable::SetOk() {}
void Readable::SetFailed() { Error_Raise(7, "persist/rw", 24); }
bool Readable::IsAtEnd() { return false; }
uint32_t Readable::Remaining() { return kReadable_Unbounded; }

void Writable::WriteByte(uint8_t value) { Write(&value, 1); }

void Writable::WriteNatural(uint32_t value) {
  uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                      static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
  Write(bytes, 4);
}

void Writable::WriteLong(uint64_t value) {
  uint8_t bytes[8];
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
  Write(bytes, 8);
}

void Writable::WriteBlock(const void* bytes, uint32_t n) {
  WriteNatural(n);
  // With n of 0 the pointer is never used, so it may be null.
  if (n != 0) Write(bytes, n);
}

void Writable::ReserveByte(uint8_t) { Error_Raise(7, "persist/rw", 114); }
void Writable::PatchByte(uint8_t) { Error_Raise(7, "persist/rw", 116); }

Stable::Stable() : serial_(++serialCounter) {}

void Stable_ResetSerials() { serialCounter = 0; }

void Stable_WriteSerial(const Stable* object, Writable& writer) {
  writer.WriteNatural(object ? object->Serial() : 0);
}
