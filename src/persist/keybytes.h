// persist/keybytes.h - the NUL search and short copies of the store's key bytes.
//
// Keys are a few dozen bytes long: a call to the C library's memchr or
// memcpy would cost as much as the work itself, and would make the callers
// save registers on every entry of a scan. The key reader's common text read
// is inlined into the typed stores, so these helpers are inline too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#if defined(__SSE2__)
// Bit i set: the byte at i is NUL, for the 16 bytes of `chunk`.
[[gnu::always_inline]] inline uint32_t KeyBytes_NulMask(__m128i chunk) {
  return static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, _mm_setzero_si128())));
}

[[gnu::always_inline]] inline uint32_t KeyBytes_NulMask(const uint8_t* bytes) {
  return KeyBytes_NulMask(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes)));
}

// The same for the 32 bytes at `bytes`.
[[gnu::always_inline]] inline uint64_t KeyBytes_NulMask32(const uint8_t* bytes) {
  return KeyBytes_NulMask(bytes) | uint64_t{KeyBytes_NulMask(bytes + 16)} << 16;
}
#endif

// memcpy for buffers that do not overlap, short ones in a few overlapping
// moves; best called last, so that the long ones' memcpy is a jump.
[[gnu::always_inline]] inline void KeyBytes_Copy(void* destination, const void* source, size_t n) {
  auto* to = static_cast<uint8_t*>(destination);
  const auto* from = static_cast<const uint8_t*>(source);
  if (n - 8 <= 24) {
    // 8 to 32 bytes: four 8-byte moves at 0, s = min(8, n - 8), n - 8 - s
    // and n - 8 cover them all, whatever n, with no branch on the length
    // (the lengths of a scan's keys come in no order a predictor could learn).
    const size_t last = n - 8;
    const size_t second = last < 8 ? last : 8;
    const size_t third = last - second;
    uint64_t a, b, c, d;
    std::memcpy(&a, from, 8);
    std::memcpy(&b, from + second, 8);
    std::memcpy(&c, from + third, 8);
    std::memcpy(&d, from + last, 8);
    std::memcpy(to, &a, 8);
    std::memcpy(to + second, &b, 8);
    std::memcpy(to + third, &c, 8);
    std::memcpy(to + last, &d, 8);
  } else if (n >= 4 && n < 8) {
    std::memcpy(to, from, 4);
    std::memcpy(to + n - 4, from + n - 4, 4);
  } else if (n > 32) {
    std::memcpy(to, from, n);
  } else if (n) {
    to[0] = from[0];
    to[n / 2] = from[n / 2];
    to[n - 1] = from[n - 1];
  }
}

// Makes `out` n bytes long (n at most 32) for the caller to overwrite all of
// them. C++20 cannot lengthen a string without writing its bytes, and its
// ways to write them (assign, append, resize) call memcpy or memset for a
// length that is not a constant: 32 zero bytes are appended instead, a copy
// of constant length, and cut back to n.
[[gnu::always_inline]] inline void KeyBytes_SetLength(std::string& out, size_t n) {
  static constexpr char kZeros[32] = {};
  if (n > out.size()) out.append(kZeros, sizeof kZeros);
  out.erase(n);
}
