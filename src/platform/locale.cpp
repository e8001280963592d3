// platform/locale.cpp - the supported locales and the one current C and Qt locale.
//
// The C library's locale and the cached QLocale follow the last name asked
// for; both are switched only when the mapped identifier changes, because
// setlocale and building a QLocale are far dearer than the mapping.
#include "platform/locale.h"

#include <QByteArray>
#include <QString>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "error/errors.h"
#include "type/strings_.h"

namespace {

constexpr size_t kIdentifierBuffer = 100;   // 99 ASCII characters and the NUL

// Filled once by detection; Locale_MapName hands out this buffer for a null
// name, so it is static like the supported identifiers.
char systemIdentifier[kIdentifierBuffer] = "";
// The environment's whole locale name ("en_US.ISO-8859-1"): selecting the
// system's own locale takes its codeset, which is the system encoding.
char systemLocaleName[kIdentifierBuffer] = "";

// The mapped identifier last passed to the C library; a copy, so that a
// later detection cannot change what it reads.
char currentC[kIdentifierBuffer] = "";
bool currentCSet = false;
bool fallbackReported = false;

char cachedQLocaleName[kIdentifierBuffer] = "";
bool cachedQLocaleBuilt = false;

QLocale& CachedQLocale() {
  static QLocale cache;
  return cache;
}

Locale_NumberFormat cachedFormat;

// A symbol in UTF-8, or empty when it does not fit `out` with room to spare.
uint32_t Utf8Symbol(const QString& symbol, char (&out)[8]) {
  QByteArray bytes = symbol.toUtf8();
  if (bytes.isEmpty() || bytes.size() >= static_cast<qsizetype>(sizeof out)) return 0;
  std::memcpy(out, bytes.constData(), static_cast<size_t>(bytes.size()));
  return static_cast<uint32_t>(bytes.size());
}

void TakeNumberFormat(const QLocale& locale) {
  Locale_NumberFormat format{};
  format.decimalLength = Utf8Symbol(locale.decimalPoint(), format.decimal);
  format.groupLength = Utf8Symbol(locale.groupSeparator(), format.group);
  format.plainDigits = locale.zeroDigit() == QLatin1String("0") && locale.negativeSign() == QLatin1String("-") &&
                       format.decimalLength > 0;
  // How the locale validates grouping is not published; one probe tells
  // whether it is the common rule (other locales keep Qt's own reading).
  if (format.plainDigits && format.groupLength > 0) {
    QString group = locale.groupSeparator();
    bool ok = false;
    double value = locale.toDouble(QLatin1String("1") + group + QLatin1String("234") + group + QLatin1String("567"), &ok);
    bool shortTop = false;
    locale.toDouble(QLatin1String("1234") + group + QLatin1String("567"), &shortTop);
    format.groupsOfThree = ok && value == 1234567.0 && !shortTop;
  }
  cachedFormat = format;
}

// Rebuilds the cached Qt locale and its number symbols when the mapped name changed.
QLocale& CachedQLocaleFor(const char* mapped) {
  QLocale& cache = CachedQLocale();
  if (!cachedQLocaleBuilt || std::strcmp(cachedQLocaleName, mapped) != 0) {
    cache = QLocale(QString::fromLatin1(mapped));
    std::snprintf(cachedQLocaleName, sizeof cachedQLocaleName, "%s", mapped);
    cachedQLocaleBuilt = true;
    TakeNumberFormat(cache);
  }
  return cache;
}

// The environment value that names the locale of messages, by the POSIX
// precedence; variables set to an empty text count as unset.
const char* EnvironmentLocale() {
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value && *value) return value;
  }
  return nullptr;
}

// Copies "language_REGION" of "language_REGION.codeset@modifier"; false for
// nothing, more than 99 characters, or bytes other than printable ASCII
// (such a text would also corrupt the log line).
bool IdentifierOf(const char* value, char* out) {
  if (!value) return false;
  size_t length = std::strcspn(value, ".@");
  if (length == 0 || length >= kIdentifierBuffer) return false;
  for (size_t i = 0; i < length; ++i) {
    unsigned char byte = static_cast<unsigned char>(value[i]);
    if (byte <= ' ' || byte >= 0x7F) return false;
  }
  std::memcpy(out, value, length);
  out[length] = '\0';
  return true;
}

bool SetCLocale(const char* name) { return std::setlocale(LC_ALL, name) != nullptr; }

}  // namespace

void Locale_DetectSystem() {
  char found[kIdentifierBuffer];
  if (IdentifierOf(EnvironmentLocale(), found)) {
    std::memcpy(systemIdentifier, found, sizeof found);
    std::snprintf(systemLocaleName, sizeof systemLocaleName, "%s", EnvironmentLocale());
    Log_Warning("System locale %s", systemIdentifier);
  } else {
    systemIdentifier[0] = '\0';
    systemLocaleName[0] = '\0';
    Log_Warning("Cannot detect system locale");
  }
  // What the system identifier selects may have changed.
  currentCSet = false;
}

const char* Locale_SystemIdentifier() { return systemIdentifier; }

const char* Locale_MapName(const char* name) {
  if (!name) return systemIdentifier;
  // Only the first, second, third and fifth characters count; a name that
  // ends earlier has none there.
  char c1 = name[0];
  char c2 = c1 ? name[1] : '\0';
  char c3 = c2 ? name[2] : '\0';
  char c4 = c3 ? name[3] : '\0';
  char c5 = c4 ? name[4] : '\0';
  switch (c1) {
    case 'a': return "ar_EG";
    case 'b': return "bg_BG";
    case 'c':
      if (c2 == 'h') return "zh_CN";
      if (c2 == 'r') return "hr_HR";
      return "cs_CZ";
    case 'd':
      if (c2 == 'a') return "da_DK";
      if (c2 == 'u') return "nl_NL";
      return "de_DE";
    case 'e':
      if (c2 == 'l') return "el_GR";
      if (c2 == 't' || c3 == 't') return "et_EE";
      if (c2 == 's') return "es_ES";
      return "en_US";
    case 'f': return c2 == 'i' ? "fi_FI" : "fr_FR";
    case 'g': return c2 == 'e' ? "de_DE" : "el_GR";
    case 'h':
      if (c2 == 'u') return "hu_HU";
      if (c2 == 'r') return "hr_HR";
      return "he_IL";
    case 'i': return c2 == 't' ? "it_IT" : "is_IS";
    case 'j': return "ja_JP";
    case 'k': return "ko_KR";
    case 'l': return c2 == 'a' || c2 == 'v' ? "lv_LV" : "lt_LT";
    case 'n': return c2 == 'l' ? "nl_NL" : "no_NO";
    case 'p': return c2 == 'l' || c3 == 'l' ? "pl_PL" : "pt_PT";
    case 'r': return c2 == 'u' ? "ru_RU" : "ro_RO";
    case 's':
      if (c2 == 'e' || c2 == 'r') return "sr_YU";
      if (c2 == 'p') return "es_ES";
      if (c2 == 'v' || c2 == 'w') return "sv_SE";
      if (c2 == 'l' && (c3 != 'o' || c5 == 'e')) return "sl_SI";
      return "sk_SK";
    case 't': return c2 == 'h' ? "th_TH" : "tr_TR";
    case 'u': return "uk_UA";
    case 'z': return "zh_CN";
    default: return "en_US";
  }
}

const char* Locale_Supported(const char* name) { return Locale_MapName(name); }

void Locale_Select(const char* name) {
  const char* mapped = Locale_MapName(name);
  if (currentCSet && std::strcmp(currentC, mapped) == 0) return;
  std::snprintf(currentC, sizeof currentC, "%s", mapped);
  currentCSet = true;

  // An empty name would make setlocale read the environment instead.
  if (*mapped) {
    if (std::strcmp(mapped, systemIdentifier) == 0 && std::strcmp(systemLocaleName, mapped) != 0 &&
        SetCLocale(systemLocaleName))
      return;
    char withCodeset[kIdentifierBuffer + 8];
    std::snprintf(withCodeset, sizeof withCodeset, "%s.UTF-8", mapped);
    if (SetCLocale(withCodeset) || SetCLocale(mapped)) return;
  }
  if (!fallbackReported) {
    fallbackReported = true;
    Log_Warning("Locale %s is not installed - using C.UTF-8", mapped);
  }
  if (!SetCLocale("C.UTF-8")) SetCLocale("C");
}

QLocale Locale_GetQLocale(const char* name) { return CachedQLocaleFor(Locale_MapName(name)); }

const Locale_NumberFormat& Locale_GetNumberFormat(const char* name) {
  CachedQLocaleFor(Locale_MapName(name));
  return cachedFormat;
}

String Locales_ListSeparator(String text) {
  return String::FromCString(text.length > 0 && text.data[0] == 'c' ? ";" : ",");
}

String Locales_Language(uint32_t) { return String::FromCString(systemIdentifier); }
