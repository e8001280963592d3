// connect/blowfish.h - Blowfish over whole message tokens, and the cipher constant.
//
// A token is enciphered in place after it is complete: each whole 8-byte
// block in electronic codebook mode, its halves read and written as
// little-endian words (bytes 0-3 the left half, 4-7 the right); the 0 to 7
// bytes after the last whole block are only bit-inverted. Deciphering is the
// same with the inverse function.
//
//   all-zero key, 8 zero bytes  ->  45 97 F9 4E 78 DD 98 61   (4EF99745 6198DD78)
//   any key, the 1-byte token 00 ->  FF
//
// The key is four words: signature value 1, signature value 2, then the low
// and the high word of the 64-bit cipher constant; this is the standard
// schedule for the 16-byte key of those words, each big-endian. The
// constant is a setting read at start-up from the environment variable
// ZUV_CIPHER_CONSTANT (16 hexadecimal digits); it is never in the repository
// and never logged.
#pragma once

#include <cstdint>

struct Blowfish_State {
  uint32_t p[18];      // the P-array
  uint32_t s[4][256];  // the four S-boxes
};

// The key schedule for signature values 1 and 2 and the cipher constant.
void Blowfish_Init(Blowfish_State& state, uint32_t value1, uint32_t value2);
// The key schedule for four given key words.
void Blowfish_InitKey(Blowfish_State& state, const uint32_t key[4]);
// One block.
void Blowfish_Encipher(const Blowfish_State& state, uint32_t& left, uint32_t& right);
void Blowfish_Decipher(const Blowfish_State& state, uint32_t& left, uint32_t& right);
// A whole token, in place.
void Blowfish_EncipherToken(const Blowfish_State& state, uint32_t length, uint8_t* bytes);
void Blowfish_DecipherToken(const Blowfish_State& state, uint32_t length, uint8_t* bytes);

// "ZUV_CIPHER_CONSTANT".
const char* Blowfish_ConstantVariable();
// Reads the setting; a malformed one is reported (by name) and counts as absent.
void Blowfish_LoadConstant();
bool Blowfish_HasConstant();
// Tests set their own constant.
void Blowfish_SetConstant(uint64_t value);
void Blowfish_ClearConstant();
