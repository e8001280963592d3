// util/readtok.cpp - the token that is read as a stream, and its buffer.
#include "util/readtok.h"

#include <cstring>

#include "error/errors.h"
#include "util/fastmem.h"

namespace {

constexpr uint32_t kReadTokenCategory = 1;

// Even an empty token has a buffer, so that a present token never reads null.
uint32_t BlockSize(uint32_t length) { return length ? length : 1; }

}  // namespace

void Token::WriteBytes(Writable& writer) const {
  if (length_) writer.Write(bytes_, length_);
}

void ReadToken::Allocate(uint32_t length) {
  uint32_t size = BlockSize(length);
  bytes_ = static_cast<uint8_t*>(FastMemory_Main::Allocate(size));
  if (!bytes_) Error_Raise(3, "persist/readtok", 13);
  FastMemory_Main::Pool().CountCategory(kReadTokenCategory, size);
  length_ = length;
}

void ReadToken::Release() {
  if (bytes_) {
    uint32_t size = BlockSize(length_);
    FastMemory_Main::Pool().UncountCategory(kReadTokenCategory, size);
    FastMemory_Main::Free(bytes_, size);
    bytes_ = nullptr;
  }
  length_ = 0;
  position_ = 0;
  // A failed read that nobody acknowledged would otherwise vanish here.
  if (!ok_) Error_Raise(7, "persist/readtok", 19);
}

ReadToken::ReadToken(Token_Adopt, uint8_t* buffer, uint32_t length) {
  bytes_ = buffer;
  length_ = length;
  // The token answers for the block from now on, so it counts it too.
  if (bytes_) FastMemory_Main::Pool().CountCategory(kReadTokenCategory, BlockSize(length));
}

ReadToken::ReadToken(const void* bytes, uint32_t length) {
  Allocate(length);
  if (length) std::memcpy(bytes_, bytes, length);
}

ReadToken::ReadToken(const std::string& bytes) : ReadToken(bytes.data(), static_cast<uint32_t>(bytes.size())) {}

ReadToken::ReadToken() { Allocate(0); }

ReadToken::ReadToken(const ReadToken& other)
    : Token(), Readable(), position_(other.position_), ok_(other.ok_) {
  Allocate(other.length_);
  if (length_) std::memcpy(bytes_, other.bytes_, length_);
}

ReadToken::ReadToken(Token_Serialized, Readable& reader) {
  uint32_t length = reader.ReadNatural();
  // Guards against a corrupt length: never allocate more than the stream holds.
  if (!reader.IsOk() || length > reader.Remaining()) {
    if (reader.IsOk()) reader.SetFailed();
    Allocate(0);
    return;
  }
  Allocate(length);
  if (length) reader.Read(bytes_, length);
  uint32_t position = reader.ReadNatural();
  uint8_t ok = reader.ReadByte();
  // A position beyond the bytes would let Read copy from outside the buffer.
  if (reader.IsOk() && position > length) reader.SetFailed();
  if (!reader.IsOk()) {
    Release();
    Allocate(0);
    return;
  }
  position_ = position;
  ok_ = ok != 0;
}

ReadToken::~ReadToken() { Release(); }

ReadToken& ReadToken::operator=(const ReadToken& other) {
  if (this == &other) {
    position_ = 0;
    return *this;
  }
  Release();
  Allocate(other.length_);
  if (length_) std::memcpy(bytes_, other.bytes_, length_);
  ok_ = other.ok_;
  return *this;
}

void ReadToken::WriteTo(Writable& writer) const {
  writer.WriteNatural(length_);
  if (length_) writer.Write(bytes_, length_);
  writer.WriteNatural(position_);
  writer.WriteByte(ok_ ? 1 : 0);
}

void ReadToken::WriteRest(Writable& writer) {
  if (position_ < length_) writer.Write(bytes_ + position_, length_ - position_);
  position_ = length_;
}

void ReadToken::Read(void* destination, uint32_t n) {
  if (!bytes_ || n > length_ - position_) {
    ok_ = false;
    return;
  }
  if (n) std::memcpy(destination, bytes_ + position_, n);
  position_ += n;
}
