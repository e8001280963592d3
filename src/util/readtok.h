// util/readtok.h - byte tokens, and the token that is read as a stream.
//
// A Token is only the address and length of some bytes; its two kinds differ
// in who owns the buffer and where it lives. A ReadToken owns a main-pool
// block and is read through its Readable side with an ok flag: a failed read
// must be acknowledged (SetOk) before the token goes, or its destruction is an
// internal error, so that a short message is never dropped unnoticed.
//
// Serialised form of a ReadToken (naturals little-endian):
//
//   offset   size     meaning
//   0        4        length L
//   4        L        the bytes (absent when L is 0)
//   4+L      4        read position, at most L
//   8+L      1        ok flag, 0 or 1
//
//   bytes "ab", position 1, ok  ->  02 00 00 00  61 62  01 00 00 00  01
//   empty, position 0, ok       ->  00 00 00 00  00 00 00 00  01
#pragma once

#include <cstdint>
#include <string>

#include "util/rw.h"
#include "util/registry.h"

class Token : public Distinct {
 public:
  const uint8_t* Bytes() const { return bytes_; }
  uint32_t Length() const { return length_; }
  // Writes the bytes alone, without a length.
  void WriteBytes(Writable& writer) const;

 protected:
  uint8_t* bytes_ = nullptr;  // owned by the derived token
  uint32_t length_ = 0;       // bytes held (for a WriteToken: written so far)
};

// Selects the constructors that take over a buffer or read a serialised token.
struct Token_Adopt {};
struct Token_Serialized {};

class ReadToken : public Token, public Readable {
 public:
  // Takes over `buffer`, a block of FastMemory_Main of max(length, 1) bytes.
  ReadToken(Token_Adopt, uint8_t* buffer, uint32_t length);
  ReadToken(const void* bytes, uint32_t length);
  explicit ReadToken(const std::string& bytes);
  ReadToken();
  // Copies the bytes, the position and the ok flag.
  ReadToken(const ReadToken& other);
  // Reads the serialised form; a length or position the stream cannot back
  // fails the stream and leaves this token empty.
  ReadToken(Token_Serialized, Readable& reader);
  ~ReadToken() override;

  // Releases the own buffer (with the destructor's check), copies bytes and
  // ok flag; the position starts at 0.
  ReadToken& operator=(const ReadToken& other);

  void WriteTo(Writable& writer) const;
  // Writes the unread bytes and moves the position to the end.
  void WriteRest(Writable& writer);
  uint32_t Position() const { return position_; }

  void Read(void* destination, uint32_t n) override;
  bool IsOk() override { return ok_; }
  void SetOk() override { ok_ = true; }
  void SetFailed() override { ok_ = false; }
  bool IsAtEnd() override { return position_ == length_; }
  uint32_t Remaining() override { return bytes_ ? length_ - position_ : 0; }

 private:
  void Allocate(uint32_t length);
  void Release();

  uint32_t position_ = 0;  // next byte to read, at most length_
  bool ok_ = true;         // false after a read that could not be satisfied
};
