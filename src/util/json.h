// util/json.h - the JSON text functions: a tokenizer over the document text and two built-ins on it.
//
// Nothing builds a tree: "String::JsonMemberValue" steps from token to token
// while a stack of open containers tracks the member path. Every fault of
// the input is a line in "warnings.log" and a null result, never a stop.
#pragma once

#include <cstdint>

class String;

// The end of the token that begins at `at`; null, after logging what is
// wrong, when no token begins there. Never reads at or past `end`.
const char* Json_SkipToken(const char* at, const char* end);
// Decodes the string literal that begins at `text` into `output`, which
// needs room for end - text bytes, and returns the bytes written; 0 when
// the text holds no complete literal.
uint32_t Json_DecodeString(const char* text, const char* end, char* output);

// "String::ParseJsonString": the decoded literal; empty when it is not one.
String String_ParseJsonString(String text);
// "String::JsonMemberValue": the raw text of the first scalar whose
// container path ("a|b") is the path; null when none or the document is malformed.
String String_JsonMemberValue(String document, String path);
