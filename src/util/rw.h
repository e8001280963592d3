// util/rw.h - the byte streams every value is serialised through.
//
// Readable and Writable carry an ok flag instead of exceptions: a read that
// cannot be satisfied makes the flag false and callers test IsOk after
// reading a value. Stream numbers are little-endian; a String is a natural
// byte length followed by the bytes.
#pragma once

#include <cstdint>
#include <limits>
#include <string>

#include "util/registry.h"

class String;

// What Readable::Remaining answers when the stream cannot tell.
constexpr uint32_t kReadable_Unbounded = std::numeric_limits<uint32_t>::max();

class Readable {
 public:
  virtual ~Readable() = default;
  virtual uint8_t ReadByte();
  virtual uint32_t ReadNatural();
  virtual uint64_t ReadLong();
  // A natural length, then the body; more than 32768 bytes fails the reader.
  virtual void ReadString(String& out);
  // The same text's bytes into `out`, whose room is reused: for a reader of
  // a key type that keeps its text outside Strings. The default goes through
  // ReadString (and so needs a String frame).
  virtual void ReadText(std::string& out);
  virtual void Read(void* destination, uint32_t n) = 0;
  virtual bool IsOk();
  virtual void SetOk();
  // Readers without an ok flag cannot fail softly: an internal error.
  virtual void SetFailed();
  virtual bool IsAtEnd();
  // The bytes the stream can still give: a length read from the stream is
  // checked against it before that much is allocated.
  virtual uint32_t Remaining();
};

class Writable {
 public:
  virtual ~Writable() = default;
  virtual void WriteByte(uint8_t value);
  virtual void WriteNatural(uint32_t value);
  virtual void WriteLong(uint64_t value);
  // The natural n, then the n bytes when n is not 0.
  virtual void WriteBlock(const void* bytes, uint32_t n);
  virtual void Write(const void* source, uint32_t n) = 0;
  virtual void ReserveByte(uint8_t value);
  virtual void PatchByte(uint8_t value);
};

// Process-wide serial numbers 1, 2, 3, ... in construction order.
class Stable : public Identifiable {
 public:
  Stable();
  uint32_t Serial() const { return serial_; }

 private:
  uint32_t serial_;
};

void Stable_ResetSerials();
// The object's serial number as a natural, 0 for none.
void Stable_WriteSerial(const Stable* object, Writable& writer);
