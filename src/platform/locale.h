// platform/locale.h - the supported locales and the one current C and Qt locale.
//
// Every language or locale name maps to one of 34 supported identifiers
// (static texts, so two results compare by identity); no name is refused.
#pragma once

#include <QLocale>
#include <cstdint>

class String;

// Reads the system's locale once at start-up from the environment (LC_ALL,
// then LC_MESSAGES, then LANG, without codeset or modifier); logs
// "System locale %s" or "Cannot detect system locale".
void Locale_DetectSystem();
// The system identifier found by detection (empty before or on failure).
const char* Locale_SystemIdentifier();

// The supported identifier for a name; null gives the system identifier.
const char* Locale_MapName(const char* name);
const char* Locale_Supported(const char* name);

// Makes the mapped locale the C library's current one (LC_ALL) when it
// differs from the one selected last: "<name>.UTF-8", else "<name>", else
// "C.UTF-8" (that fallback reported once in "warnings.log").
void Locale_Select(const char* name);

// A copy of the Qt locale of the mapped name, rebuilt only when it changes.
QLocale Locale_GetQLocale(const char* name);

// The number symbols of that same cached Qt locale, taken once per rebuild,
// for readers that parse plain texts without going through QString.
struct Locale_NumberFormat {
  char decimal[8];        // the decimal separator in UTF-8
  uint32_t decimalLength;
  char group[8];          // the group separator in UTF-8; empty when it takes more than 7 bytes
  uint32_t groupLength;
  bool plainDigits;       // the locale writes ASCII digits and the ASCII "-"
  bool groupsOfThree;     // it reads one to three leading digits, then groups of three
};
const Locale_NumberFormat& Locale_GetNumberFormat(const char* name);

// ";" when the text begins with "c", "," otherwise.
String Locales_ListSeparator(String text);
// The system locale identifier as a String.
String Locales_Language(uint32_t unused);
