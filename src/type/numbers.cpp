// type/numbers.cpp - rounding, the text forms and the reading of Numbers.
#include "type/numbers.h"

#include <langinfo.h>

#include <QByteArray>
#include <QLocale>
#include <QString>
#include <charconv>
#include <cstring>

#include "error/errors.h"
#include "util/rw.h"
#include "platform/locale.h"
#include "type/strings_.h"

namespace {

// "-9223372036854.775808" is the longest text of any raw value.
constexpr size_t kPlainBuffer = 24;
// "-999999999999.999999": the longest text of a valid value.
constexpr uint32_t kPlainLimit = 20;
constexpr size_t kRadixBuffer = 5;

constexpr int64_t kPowersOfTen[] = {
    1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000,
    10000000000, 100000000000, 1000000000000, 10000000000000, 100000000000000,
    1000000000000000, 10000000000000000, 100000000000000000};

// Writes the plain text of `raw` into `out` (kPlainBuffer bytes); answers its length.
uint32_t PlainText(int64_t raw, char* out) {
  char* cursor = out;
  if (raw > -Number::kOne && raw < Number::kOne) {
    if (raw < 0) *cursor++ = '-';
    *cursor++ = '0';
  } else {
    cursor = std::to_chars(cursor, out + kPlainBuffer, raw / Number::kOne).ptr;
  }
  int64_t rest = raw % Number::kOne;
  if (rest != 0) {
    auto magnitude = static_cast<uint32_t>(rest < 0 ? -rest : rest);
    char digits[6];
    for (int i = 5; i >= 0; --i, magnitude /= 10) digits[i] = static_cast<char>('0' + magnitude % 10);
    int kept = 6;
    while (digits[kept - 1] == '0') --kept;
    *cursor++ = '.';
    std::memcpy(cursor, digits, static_cast<size_t>(kept));
    cursor += kept;
  }
  return static_cast<uint32_t>(cursor - out);
}

// The value through double precision in the locale's 'f' format.
QByteArray LocaleFixedText(Number value, int decimals, const char* locale) {
  if (decimals < 0) decimals = 2;
  QLocale qlocale = Locale_GetQLocale(locale);
  return qlocale.toString(static_cast<double>(value.raw) / 1e6, 'f', decimals).toUtf8();
}

String ToString(const QByteArray& bytes) {
  return String::FromBytes(bytes.constData(), static_cast<uint32_t>(bytes.size()));
}

bool IsAsciiDigit(char byte) { return byte >= '0' && byte <= '9'; }

// Longer texts go to the Qt locale, which reads any length.
constexpr size_t kFastTextLimit = 64;

bool StartsWith(const char* text, const char* end, const char* symbol, uint32_t length) {
  return length > 0 && static_cast<size_t>(end - text) >= length && std::memcmp(text, symbol, length) == 0;
}

// Reads the common shape of a locale number: an optional "-", ASCII digits
// (grouped as the locale groups them, or not at all), and an optional
// decimal separator with digits after it, into the C form that from_chars
// takes; false for every other text, which the Qt locale then reads. The
// value read is that of the Qt locale, which rounds the decimal text to the
// nearest double just as from_chars does.
bool ReadPlainLocaleNumber(const char* text, const Locale_NumberFormat& format, double& value) {
  if (!format.plainDigits) return false;
  size_t length = std::strlen(text);
  if (length == 0 || length > kFastTextLimit) return false;
  const char* end = text + length;
  char plain[kFastTextLimit + 1];
  char* out = plain;
  const char* at = text;
  if (*at == '-') *out++ = *at++;
  // Whole digits: runs between group separators, the first of one to three
  // digits and every later one of exactly three when any separator is met.
  uint32_t run = 0;
  bool grouped = false;
  while (at < end) {
    if (IsAsciiDigit(*at)) {
      *out++ = *at++;
      ++run;
    } else if (StartsWith(at, end, format.group, format.groupLength)) {
      if (!format.groupsOfThree || run == 0 || (grouped ? run != 3 : run > 3)) return false;
      grouped = true;
      run = 0;
      at += format.groupLength;
    } else {
      break;
    }
  }
  if (run == 0 || (grouped && run != 3)) return false;
  if (at < end) {
    if (!StartsWith(at, end, format.decimal, format.decimalLength)) return false;
    at += format.decimalLength;
    *out++ = '.';
    if (at == end) return false;
    for (; at < end; ++at) {
      if (!IsAsciiDigit(*at)) return false;
      *out++ = *at;
    }
  }
  return std::from_chars(plain, out, value).ec == std::errc();
}

}  // namespace

void Number::Read(Readable& reader) {
  raw = static_cast<int64_t>(reader.ReadLong());
  if (!IsValid()) {
    raw = kNullRaw;
    reader.SetFailed();
  }
}

void Number::Write(Writable& writer) const { writer.WriteLong(static_cast<uint64_t>(raw)); }

Number Number::Round(Number value, Number places) {
  if (places.raw >= 6 * kOne) return value;
  if (places.raw < -13 * kOne + 1) return {0};
  if (value.raw == 0) return {0};
  auto decimals = static_cast<int>(places.raw / kOne);   // -12 to 5
  // The kept digits and one more, then that one rounded away from zero;
  // written so that no raw value can overflow on the way.
  int64_t kept = value.raw / kPowersOfTen[5 - decimals];
  int64_t last = kept % 10;
  int64_t rounded = kept / 10 + (last >= 5 ? 1 : 0) - (last <= -5 ? 1 : 0);
  for (int i = 0; i < 6 - decimals; ++i) {
    if (rounded >= kPowersOfTen[17] || rounded <= -kPowersOfTen[17]) return Null();
    rounded *= 10;
  }
  return {rounded};
}

String Number::Text() const {
  char plain[kPlainBuffer];
  uint32_t length = PlainText(raw, plain);
  return String::FromBytes(plain, length);
}

String Number::Represent3(Number value, String locale) {
  char plain[kPlainBuffer];
  uint32_t length = PlainText(value.raw, plain);
  if (length > kPlainLimit) Error_Raise(7, "type/numbers", 273);
  Locale_Select(locale.data);
  const char* radix = nl_langinfo(RADIXCHAR);
  size_t radixLength = std::strlen(radix);
  if (radixLength >= kRadixBuffer) Error_Raise(7, "type/numbers", 278);
  char radixText[kRadixBuffer];
  std::memcpy(radixText, radix, radixLength);

  const char* point = static_cast<const char*>(std::memchr(plain, '.', length));
  if (!point) return String::FromBytes(plain, length);
  auto before = static_cast<size_t>(point - plain);
  size_t after = length - before - 1;
  char result[kPlainLimit + kRadixBuffer];
  std::memcpy(result, plain, before);
  std::memcpy(result + before, radixText, radixLength);
  std::memcpy(result + before + radixLength, point + 1, after);
  return String::FromBytes(result, static_cast<uint32_t>(before + radixLength + after));
}

String Number::Represent2(Number value, String locale) {
  QByteArray text = LocaleFixedText(value, 6, locale.data);
  if (text.endsWith('0')) {
    qsizetype end = text.size();
    while (end > 0 && text[end - 1] == '0') --end;
    while (end > 0 && !IsAsciiDigit(text[end - 1])) --end;
    text.truncate(end);
  }
  return ToString(text);
}

String Number::RepresentDecimal(Number value, String format) {
  int decimals = 2;
  const char* locale = "";
  if (format.length > 0) {
    decimals = static_cast<unsigned char>(format.data[0]) - '0';
    locale = format.data + 1;
  }
  return ToString(LocaleFixedText(value, decimals, locale));
}

Number Number::FromLocaleText(const char* text, const char* locale) {
  if (!text) return Null();
  double parsed = 0;
  if (ReadPlainLocaleNumber(text, Locale_GetNumberFormat(locale), parsed)) return FromDouble(parsed * 1e6);
  bool ok = false;
  parsed = Locale_GetQLocale(locale).toDouble(QString::fromUtf8(text), &ok);
  return ok ? FromDouble(parsed * 1e6) : Null();
}

Number Number::FromString(String text, String locale) { return FromLocaleText(text.data, locale.data); }
