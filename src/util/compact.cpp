// util/compact.cpp - encoding and decoding of the compact integers.
#include "util/compact.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "error/errors.h"

namespace {

bool selfTested32 = false;
bool selfTested64 = false;

uint8_t* PutLittle(uint64_t value, uint32_t count, uint8_t* out) {
  for (uint32_t i = 0; i < count; ++i) *out++ = static_cast<uint8_t>(value >> (8 * i));
  return out;
}

// Each byte with its own one-byte read, as the stream delivers it.
uint64_t GetLittle(Readable& reader, uint32_t count) {
  uint64_t value = 0;
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t byte = 0;
    reader.Read(&byte, 1);
    value |= static_cast<uint64_t>(byte) << (8 * i);
  }
  return value;
}

uint64_t SignExtend(uint64_t value, uint32_t bytes) {
  uint32_t shift = 64 - 8 * bytes;
  return static_cast<uint64_t>(static_cast<int64_t>(value << shift) >> shift);
}

// The two forms differ only in their last two-byte lead, FD or F9; the
// leads above it name the longer forms in order, the first with three value
// bytes and each next one with one byte more. So one writer and one reader
// serve both, given that lead.
constexpr uint8_t kLastShortLead32 = 0xFD;
constexpr uint8_t kLastShortLead64 = 0xF9;

// Writes the form of `size` bytes, the length the form's Size function gives.
uint8_t* EncodeSized(uint64_t value, uint32_t size, uint8_t lastShortLead, uint8_t* out) {
  if (size == 1) {
    *out++ = static_cast<uint8_t>(value);
  } else if (size == 2) {
    *out++ = static_cast<uint8_t>((value + 0xBF00u) >> 8);
    *out++ = static_cast<uint8_t>(value);
  } else {
    *out++ = static_cast<uint8_t>(lastShortLead + size - 3);
    out = PutLittle(value, size - 1, out);
  }
  return out;
}

uint64_t ReadForm(Readable& reader, uint8_t lastShortLead) {
  uint8_t lead = 0;
  reader.Read(&lead, 1);
  if (lead < 0x80) return lead;
  if (lead <= lastShortLead) {
    uint8_t second = 0;
    reader.Read(&second, 1);
    return static_cast<uint64_t>(static_cast<int64_t>(static_cast<uint32_t>(lead) << 8 | second) - 0xBF00);
  }
  uint32_t count = lead - lastShortLead + 2;
  return SignExtend(GetLittle(reader, count), count);
}

uint8_t* Encode32(uint32_t value, uint8_t* out) {
  return EncodeSized(value, Compact_Size(value), kLastShortLead32, out);
}

uint8_t* Encode64(uint64_t value, uint8_t* out) {
  return EncodeSized(value, Compact_Size64(value), kLastShortLead64, out);
}

// Fits in `bits` signed bits.
bool FitsSigned(uint64_t value, uint32_t bits) { return (value + (1ull << (bits - 1))) >> bits == 0; }

void SelfTest32() {
  selfTested32 = true;
  srand(static_cast<unsigned>(time(nullptr)));
  for (int i = 0; i < 1000; ++i) {
    uint32_t value = 2u * static_cast<uint32_t>(rand());
    uint8_t buffer[5];
    Encode32(value, buffer);
    Compact_Readable reader(buffer, nullptr);
    if (Compact_Read(reader) != value) Error_Raise(7, "util/compact", 26);
  }
}

void SelfTest64() {
  selfTested64 = true;
  srand(static_cast<unsigned>(time(nullptr)));
  for (int i = 0; i < 1000; ++i) {
    uint64_t value = static_cast<uint64_t>(rand()) << 33;
    value += static_cast<uint64_t>(rand());
    uint8_t buffer[9];
    uint8_t* end = Encode64(value, buffer);
    if (static_cast<uint32_t>(end - buffer) != Compact_Size64(value)) Error_Raise(7, "util/compact", 39);
    Compact_Readable reader(buffer, nullptr);
    if (Compact_Read64(reader) != value) Error_Raise(7, "util/compact", 40);
  }
}

}  // namespace

void Compact_Readable::Read(void* destination, uint32_t n) {
  // Guards against a corrupt length or lead byte reading past the node.
  if (end_ && static_cast<ptrdiff_t>(n) > end_ - position_) Error_Raise(7, "util/compact", 53);
  if (n) std::memcpy(destination, position_, n);
  position_ += n;
}

uint32_t Compact_Readable::Remaining() {
  if (!end_) return kReadable_Unbounded;
  ptrdiff_t left = end_ - position_;
  if (left <= 0) return 0;
  return static_cast<size_t>(left) < kReadable_Unbounded ? static_cast<uint32_t>(left) : kReadable_Unbounded;
}

// All comparisons unsigned: adding the offset maps a signed range onto 0..limit.
uint32_t Compact_Size(uint32_t value) {
  if (value <= 127) return 1;
  if (value + 0x3F00u <= 0x7DFFu) return 2;
  if (value + 0x800000u <= 0xFFFFFFu) return 4;
  return 5;
}

uint8_t* Compact_Encode(uint32_t value, uint8_t* out) {
  if (!selfTested32) [[unlikely]]
    SelfTest32();
  return Encode32(value, out);
}

void Compact_Write(uint32_t value, Writable& writer) {
  uint8_t buffer[5];
  uint8_t* end = Compact_Encode(value, buffer);
  writer.Write(buffer, static_cast<uint32_t>(end - buffer));
}

uint32_t Compact_Read(Readable& reader) { return static_cast<uint32_t>(ReadForm(reader, kLastShortLead32)); }

Compact_Decoded Compact_DecodeAt(const uint8_t* position, const uint8_t* end) {
  Compact_Readable reader(position, end);
  uint32_t value = Compact_Read(reader);
  return {value, static_cast<uint32_t>(reader.Position() - position)};
}

uint32_t Compact_Size64(uint64_t value) {
  if (value < 128) return 1;
  if (value + 0x3F00u < 0x7A00u) return 2;
  if (FitsSigned(value, 24)) return 4;
  if (FitsSigned(value, 40)) return 6;
  if (FitsSigned(value, 48)) return 7;
  if (FitsSigned(value, 56)) return 8;
  return 9;
}

uint8_t* Compact_Encode64(uint64_t value, uint8_t* out) {
  if (!selfTested64) [[unlikely]]
    SelfTest64();
  return Encode64(value, out);
}

void Compact_Write64(uint64_t value, Writable& writer) {
  uint8_t buffer[9];
  uint8_t* end = Compact_Encode64(value, buffer);
  writer.Write(buffer, static_cast<uint32_t>(end - buffer));
}

uint64_t Compact_Read64(Readable& reader) { return ReadForm(reader, kLastShortLead64); }

Compact_Decoded64 Compact_DecodeAt64(const uint8_t* position, const uint8_t* end) {
  Compact_Readable reader(position, end);
  uint64_t value = Compact_Read64(reader);
  return {value, static_cast<uint32_t>(reader.Position() - position)};
}
