// util/writetok.h - the growing byte buffer values and messages are written into.
//
// A WriteToken's buffer is a transient-pool block of exactly its capacity, so
// a token does not survive a garbage collection. The capacity grows from 0 to
// 100, doubles while it is at most 1,000,000 and then grows by 1,000,000, so
// that large messages do not double their memory.
//
// Serialised form (naturals little-endian):
//
//   offset   size     meaning
//   0        4        capacity C; nothing follows when C is 0
//   4        4        length L, at most C
//   8        L        the bytes
//
//   empty token                  ->  00 00 00 00
//   capacity 100, bytes "abc"    ->  64 00 00 00  03 00 00 00  61 62 63
#pragma once

#include <cstdint>
#include <string>

#include "util/readtok.h"
#include "util/rw.h"

class WriteToken : public Token, public Writable {
 public:
  WriteToken() = default;
  // The same capacity, the bytes copied.
  WriteToken(const WriteToken& other);
  // Capacity max(n, 100).
  WriteToken(const void* bytes, uint32_t n);
  // Reads the serialised form; a length the stream or the capacity cannot
  // back fails the stream and leaves this token empty.
  WriteToken(Token_Serialized, Readable& reader);
  ~WriteToken() override;

  WriteToken& operator=(const WriteToken& other);
  bool operator==(const WriteToken& other) const;

  // Appends, growing the capacity by the rule above.
  void Write(const void* source, uint32_t n) override;
  void WriteTo(Writable& writer) const;
  uint32_t SerializedSize() const { return capacity_ ? length_ + 8 : 4; }
  std::string ToString() const;
  void Swap(WriteToken& other);
  // Releases the buffer; capacity, length and address become 0.
  void Clear();
  uint32_t Capacity() const { return capacity_; }

 private:
  void Resize(uint32_t capacity);

  uint32_t capacity_ = 0;  // bytes of the buffer, 0 when there is none
};

// Reads a WriteToken's bytes from the start. A read past the token's length
// copies nothing and clears the ok flag, as a ReadToken does.
class WriteToken_Reader : public Readable {
 public:
  explicit WriteToken_Reader(const WriteToken& token) : token_(&token) {}

  void Read(void* destination, uint32_t n) override;
  bool IsOk() override { return ok_; }
  void SetOk() override { ok_ = true; }
  void SetFailed() override { ok_ = false; }
  // Callers read exactly what the token holds; asking is a broken invariant.
  bool IsAtEnd() override;
  uint32_t Remaining() override;

 private:
  const WriteToken* token_;
  uint32_t position_ = 0;  // next byte to read
  bool ok_ = true;
};
