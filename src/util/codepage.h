// util/codepage.h - UTF-8 decoding and the system's multibyte encoding.
//
// Code points are signed 32-bit numbers; -1 marks an invalid sequence. The
// system encoding is the one of the C library's current locale, which the
// two conversions first set to the detected system locale.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cwchar>
#include <string>

class String;

// Decodes one code point and advances the cursor past what it consumed; -1
// for a broken sequence. Never reads at or past `end` (nothing at all when
// the cursor is already there: -1, cursor unchanged).
int32_t Utf8_DecodeOne(const char*& cursor, const char* end);
// Decodes a text, dropping invalid sequences; returns the output end. The
// output needs room for `length` code points.
int32_t* Utf8_Decode(const char* bytes, int32_t length, int32_t* output);
// Appends the encoding (1 to 4 bytes); code points outside 0..0x1FFFFF write nothing.
void Utf8_Append(int32_t codePoint, std::string& out);
// Writes the encoding at the cursor, which needs room for 4 bytes.
void Utf8_Encode(int32_t codePoint, char*& cursor);
// Encodes an array, appended to a string or written at a cursor (room for 4 bytes each).
void Utf8_EncodeAll(const int32_t* codePoints, uint32_t count, std::string& out);
void Utf8_EncodeAll(const int32_t* codePoints, uint32_t count, char*& cursor);
// Characters counted from the lead bytes as String::Length does; 0 for length <= 0.
int32_t Utf8_Length(const char* bytes, int32_t length);
// The byte offset just after the first n characters, at most length.
int32_t Utf8_OffsetOfChars(const char* bytes, int32_t n, int32_t length);

// The code points in the system encoding; unrepresentable ones are dropped.
std::string Codepage_ToSystem(const int32_t* codePoints, uint32_t count);
// Converts system-encoded bytes to code points and returns their number; the
// output needs room for `length` code points.
uint32_t Codepage_FromSystem(const char* bytes, uint32_t length, int32_t* output);

// The built-ins "String::Utf8ToSystemEncoding" and "String::SystemToUtf8Encoding":
// at most the first 32768 bytes converted; a result over 32768 bytes is null.
String String_Utf8ToSystemEncoding(String text);
String String_SystemToUtf8Encoding(String text);

// The C library's wide-to-multibyte conversion; tests replace it to make it fail.
using Codepage_WideToMultibyte = size_t (*)(char*, wchar_t, mbstate_t*);
void Codepage_SetWideToMultibyte(Codepage_WideToMultibyte convert);
