// util/url.h - %XX quoting of the text fields of export and import lines.
#pragma once

#include <cstdint>

class String;

// The longest text quoted, and the longest text an unquoting may give.
constexpr uint32_t kUrl_MaxText = 33000;

// The text itself when it holds no special byte, else a new String in double
// quotes with %XX escapes; only the first kUrl_MaxText bytes are quoted.
String Url_Quote(String text);
// Decodes a text without its quotes into `result`; false (result untouched)
// for a bad escape or a result over kUrl_MaxText bytes.
bool Url_Unquote(String text, String& result);
// The upper-case hexadecimal digit of the low four bits of n.
char Url_HexDigit(uint32_t n);
