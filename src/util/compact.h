// util/compact.h - the variable-length signed integers of the bytecode, the trie and the stores.
//
// Small magnitudes take one or two bytes. The coding is signed: a 32-bit
// value and its two's-complement reading share one form. The 32-bit and the
// 64-bit forms have different lead-byte ranges, so data written in one form
// must never be read in the other. Longer forms are little-endian and
// sign-extended from the top bit of their last byte.
//
// 32-bit form:
//
//   lead        bytes   value
//   00..7F      1       the lead itself, 0..127
//   80..FD      2       lead*256 + second - 0xBF00: -16128..16127
//   FE          4       next 3 bytes: -8,388,608..8,388,607
//   FF          5       next 4 bytes: the whole 32-bit pattern
//
// 64-bit form:
//
//   lead        bytes   value
//   00..7F      1       the lead itself, 0..127
//   80..F9      2       lead*256 + second - 0xBF00: -16128..15103
//   FA          4       next 3 bytes (24 bits)
//   FB          5       next 4 bytes (32 bits; read, never written)
//   FC          6       next 5 bytes (40 bits)
//   FD          7       next 6 bytes (48 bits)
//   FE          8       next 7 bytes (56 bits)
//   FF          9       next 8 bytes
//
// Examples, 32-bit: 127 -> 7F; 128 -> BF 80; -1 -> BE FF; 16128 -> FE 00 3F 00;
// 8,388,608 -> FF 00 00 80 00. 64-bit: 15104 -> FA 00 3B 00; 8,388,608 ->
// FC 00 00 80 00 00 (the writer skips the four-byte step). Readers accept any
// lead in range, so BF 05 decodes as 5 although writers produce 05.
//
// The first Compact_Encode or Compact_Write of a process (and the first
// Compact_Encode64) round-trips 1000 random values once and stops the process
// when one comes back wrong.
#pragma once

#include <cstdint>

#include "util/rw.h"

// Reads from memory; with an end limit, a read past it is an internal error
// (the trie's guard against corruption-induced overreads).
class Compact_Readable : public Readable {
 public:
  // `end` is null for no limit.
  Compact_Readable(const uint8_t* position, const uint8_t* end) : position_(position), end_(end) {}
  ~Compact_Readable() override = default;
  void Read(void* destination, uint32_t n) override;
  uint32_t Remaining() override;
  const uint8_t* Position() const { return position_; }

 private:
  const uint8_t* position_;  // next byte to read
  const uint8_t* end_;       // first byte not to read, or null
};

struct Compact_Decoded {
  uint32_t value;
  uint32_t size;  // bytes consumed
};

struct Compact_Decoded64 {
  uint64_t value;
  uint32_t size;  // bytes consumed
};

// Decodes the 32-bit form at `position` straight from memory, with one
// bounds check per form; false, reading nothing at or past `end`, when the
// form would pass it (the caller decides what a cut form means).
[[gnu::always_inline]] inline bool Compact_TryDecode(const uint8_t* position, const uint8_t* end, Compact_Decoded& out) {
  if (position >= end) return false;
  uint32_t lead = position[0];
  if (lead < 0x80) {
    out = {lead, 1};
    return true;
  }
  if (lead <= 0xFD) {
    if (end - position < 2) return false;
    out = {(lead << 8 | position[1]) - 0xBF00u, 2};
    return true;
  }
  uint32_t size = lead == 0xFE ? 4 : 5;
  if (static_cast<uint32_t>(end - position) < size) return false;
  uint32_t value = position[1] | uint32_t{position[2]} << 8 | uint32_t{position[3]} << 16;
  if (size == 5)
    value |= uint32_t{position[4]} << 24;
  else
    value = static_cast<uint32_t>(static_cast<int32_t>(value << 8) >> 8);  // sign-extended from bit 23
  out = {value, size};
  return true;
}

// The one- and two-byte forms at `position`, where two bytes may be read,
// with no bounds check of their own; false for a longer form.
[[gnu::always_inline]] inline bool Compact_DecodeShort(const uint8_t* position, Compact_Decoded& out) {
  uint32_t lead = position[0];
  if (lead < 0x80) {
    out = {lead, 1};
    return true;
  }
  if (lead > 0xFD) return false;
  out = {(lead << 8 | position[1]) - 0xBF00u, 2};
  return true;
}

// The length the writer produces: 1, 2, 4 or 5.
uint32_t Compact_Size(uint32_t value);
// Writes the form at `out`; returns the address behind it.
uint8_t* Compact_Encode(uint32_t value, uint8_t* out);
// Hands the form to the writer in one Write call.
void Compact_Write(uint32_t value, Writable& writer);
// Reads byte by byte; the stream's ok flag is the caller's to test.
uint32_t Compact_Read(Readable& reader);
// Decodes at `position`; `end` is null for no limit.
Compact_Decoded Compact_DecodeAt(const uint8_t* position, const uint8_t* end);

// The length the writer produces: 1, 2, 4, 6, 7, 8 or 9.
uint32_t Compact_Size64(uint64_t value);
uint8_t* Compact_Encode64(uint64_t value, uint8_t* out);
void Compact_Write64(uint64_t value, Writable& writer);
uint64_t Compact_Read64(Readable& reader);
Compact_Decoded64 Compact_DecodeAt64(const uint8_t* position, const uint8_t* end);
