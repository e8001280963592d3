// util/codepage.h - UTF-8 decoding and the system's multibyte encoding.
#pragma once

#include <cstdint>
#include <string>

// Decodes one code point and advances the cursor; -1 for a broken sequence.
int32_t Utf8_DecodeOne(const char*& cursor, const char* end);
// Decodes a whole text, dropping invalid sequences; returns the output end.
int32_t* Utf8_Decode(const char* bytes, int32_t length, int32_t* output);
void Utf8_Append(int32_t codePoint, std::string& out);
void Utf8_Encode(int32_t codePoint, char*& cursor);
void Utf8_EncodeAll(const int32_t* codePoints, uint32_t count, std::string& out);
void Utf8_EncodeAll(const int32_t* codePoints, uint32_t count, char*& cursor);
int32_t Utf8_Length(const char* bytes, int32_t length);
int32_t Utf8_OffsetOfChars(const char* bytes, int32_t n, int32_t length);

// The system encoding of the detected system locale, both ways.
std::string Codepage_ToSystem(const int32_t* codePoints, uint32_t count);
uint32_t Codepage_FromSystem(const char* bytes, uint32_t length, int32_t* output);
