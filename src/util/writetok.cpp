// util/writetok.cpp - the growing byte buffer and its reader.
#include "util/writetok.h"

#include <algorithm>
#include <cstring>
#include <functional>

#include "error/errors.h"
#include "util/fastmem.h"

namespace {

constexpr uint32_t kWriteTokenCategory = 2;
constexpr uint64_t kGrowthStep = 1000000;

uint32_t GrownCapacity(uint32_t capacity, uint64_t needed) {
  uint64_t grown = capacity;
  while (grown < needed) grown = grown == 0 ? 100 : grown <= kGrowthStep ? grown * 2 : grown + kGrowthStep;
  return static_cast<uint32_t>(std::min<uint64_t>(grown, UINT32_MAX));
}

// The largest capacity the growth rule leaves behind a token of `length`
// bytes; a stored capacity above it is corrupt and is not allocated.
uint64_t CapacityBound(uint32_t length) { return std::max<uint64_t>({100, 2ull * length, length + kGrowthStep}); }

}  // namespace

void WriteToken::Resize(uint32_t capacity) {
  FastMemory_Classes& pool = FastMemory_Transient::Pool();
  void* resized = capacity_ || capacity ? pool.Reallocate(bytes_, capacity_, capacity) : nullptr;
  if (capacity && !resized) Error_Raise(3, "persist/writetok", 26);
  pool.UncountCategory(kWriteTokenCategory, capacity_);
  if (capacity) pool.CountCategory(kWriteTokenCategory, capacity);
  bytes_ = capacity ? static_cast<uint8_t*>(resized) : nullptr;
  capacity_ = capacity;
}

WriteToken::WriteToken(const WriteToken& other) : Token(), Writable() {
  Resize(other.capacity_);
  length_ = other.length_;
  if (length_) std::memcpy(bytes_, other.bytes_, length_);
}

WriteToken::WriteToken(const void* bytes, uint32_t n) {
  Resize(std::max<uint32_t>(n, 100));
  length_ = n;
  if (n) std::memcpy(bytes_, bytes, n);
}

WriteToken::WriteToken(Token_Serialized, Readable& reader) {
  uint32_t capacity = reader.ReadNatural();
  if (!reader.IsOk() || capacity == 0) return;
  uint32_t length = reader.ReadNatural();
  if (!reader.IsOk()) return;
  // Guards against a corrupt form: the bytes must fit the capacity (or the
  // copy overruns the buffer) and the stream (or a huge block is allocated).
  if (length > capacity || length > reader.Remaining() || capacity > CapacityBound(length)) {
    reader.SetFailed();
    return;
  }
  Resize(capacity);
  length_ = length;
  if (length) reader.Read(bytes_, length);
}

WriteToken::~WriteToken() { Clear(); }

WriteToken& WriteToken::operator=(const WriteToken& other) {
  if (this == &other) return *this;
  if (capacity_ != other.capacity_) {
    Clear();
    Resize(other.capacity_);
  }
  length_ = other.length_;
  if (length_) std::memcpy(bytes_, other.bytes_, length_);
  return *this;
}

bool WriteToken::operator==(const WriteToken& other) const {
  return length_ == other.length_ && (length_ == 0 || std::memcmp(bytes_, other.bytes_, length_) == 0);
}

void WriteToken::Write(const void* source, uint32_t n) {
  if (n == 0) return;
  uint64_t needed = static_cast<uint64_t>(length_) + n;
  // Token lengths are 32-bit: more is a buffer no pool can give.
  if (needed > UINT32_MAX) Error_Raise(3, "persist/writetok", 26);
  if (needed > capacity_) {
    // Appending the token's own bytes: the source moves with the buffer.
    const uint8_t* from = static_cast<const uint8_t*>(source);
    bool own = bytes_ && std::less_equal<>()(bytes_, from) && std::less<>()(from, bytes_ + length_);
    size_t offset = own ? static_cast<size_t>(from - bytes_) : 0;
    Resize(GrownCapacity(capacity_, needed));
    if (own) source = bytes_ + offset;
  }
  std::memmove(bytes_ + length_, source, n);
  length_ = static_cast<uint32_t>(needed);
}

void WriteToken::WriteTo(Writable& writer) const {
  writer.WriteNatural(capacity_);
  if (capacity_ == 0) return;
  writer.WriteNatural(length_);
  if (length_) writer.Write(bytes_, length_);
}

std::string WriteToken::ToString() const {
  return length_ ? std::string(reinterpret_cast<const char*>(bytes_), length_) : std::string();
}

void WriteToken::Swap(WriteToken& other) {
  std::swap(bytes_, other.bytes_);
  std::swap(length_, other.length_);
  std::swap(capacity_, other.capacity_);
}

void WriteToken::Clear() {
  if (capacity_) Resize(0);
  bytes_ = nullptr;
  length_ = 0;
}

void WriteToken_Reader::Read(void* destination, uint32_t n) {
  // Guards the token's buffer: a read past its length copies nothing.
  if (n > Remaining()) {
    ok_ = false;
    return;
  }
  if (n) std::memcpy(destination, token_->Bytes() + position_, n);
  position_ += n;
}

bool WriteToken_Reader::IsAtEnd() { Error_Raise(7, "persist/writetok", 50); }

uint32_t WriteToken_Reader::Remaining() {
  uint32_t length = token_->Length();
  return position_ < length ? length - position_ : 0;
}
