// type/numbers.h - Number, the decimal value type, and the natural and truth-value arithmetic.
//
// A Number is one signed 64-bit count of millionths (1.5 is 1,500,000), so
// it is one machine word passed by value and its arithmetic is exact and
// inline. The valid raw values are -(10^18 - 1) to 10^18 - 1; the raw value
// -10^18 (F21F494C589C0000 hexadecimal) is null, the answer of every failed
// or overflowing operation. Operations check their results, never their
// operands: any result whose magnitude is not below 10^18 becomes null.
// Results computed in double precision are rounded half away from zero.
//
// Stream form: the raw value as the stream's 64-bit little-endian integer,
// 8 bytes: 1.5 is 60 E3 16 00 00 00 00 00, -1 is C0 BD F0 FF FF FF FF FF,
// null is 00 00 9C 58 4C 49 1F F2.
#pragma once

#include <cmath>
#include <cstdint>

class Readable;
class String;
class Writable;

class Number {
 public:
  static constexpr int64_t kOne = 1000000;                    // the raw value of 1
  static constexpr int64_t kLimit = 1000000000000000000;      // 10^18, the first magnitude out of range
  static constexpr int64_t kNullRaw = -kLimit;

  int64_t raw;   // millionths; kNullRaw for null

  friend bool operator==(Number, Number) = default;

  static Number Null() { return {kNullRaw}; }
  void SetZero() { raw = 0; }
  static Number FromNatural(uint32_t n) { return {static_cast<int64_t>(n) * kOne}; }
  static Number FromInteger(int32_t n) { return {static_cast<int64_t>(n) * kOne}; }
  // `x` counts millionths; not finite or beyond ±1e18 gives null.
  static Number FromDouble(double x) {
    if (!std::isfinite(x) || x < -1e18 || x > 1e18) return Null();
    return Checked(static_cast<int64_t>(x >= 0 ? x + 0.5 : x - 0.5));
  }
  // With `validate` set, a raw value outside the valid range becomes null.
  static Number CopyValidated(Number source, bool validate) {
    return validate && !source.IsValid() ? Null() : source;
  }

  bool IsValid() const { return raw > -kLimit && raw < kLimit; }
  bool IsNull() const { return raw == kNullRaw; }
  // The truncated integer part for 1 <= value < 2^32, else 0.
  uint32_t ToNatural() const {
    return raw >= kOne && raw < (int64_t{1} << 32) * kOne ? static_cast<uint32_t>(raw / kOne) : 0;
  }
  static int Compare(Number a, Number b) { return a.raw < b.raw ? -1 : a.raw > b.raw ? 1 : 0; }

  // A raw value outside the valid range (null too) fails the reader and
  // leaves the Number null.
  void Read(Readable& reader);
  void Write(Writable& writer) const;

  static Number Add(Number a, Number b) {
    int64_t sum;
    return __builtin_add_overflow(a.raw, b.raw, &sum) ? Null() : Checked(sum);
  }
  static Number Sub(Number a, Number b) {
    int64_t difference;
    return __builtin_sub_overflow(a.raw, b.raw, &difference) ? Null() : Checked(difference);
  }
  static Number Mult(Number a, Number b) {
    return FromDouble(static_cast<double>(b.raw) / 1e6 * static_cast<double>(a.raw));
  }
  static Number Div(Number a, Number b) {
    return b.raw == 0 ? Null() : FromDouble(static_cast<double>(a.raw) / (static_cast<double>(b.raw) / 1e6));
  }
  static Number Neg(Number a) { return a.IsValid() ? Number{-a.raw} : Null(); }
  // The part above the floor, 0 to 0.999999.
  static Number Fraction(Number a) {
    int64_t rest = a.raw % kOne;
    return {rest < 0 ? rest + kOne : rest};
  }
  static Number Floor(Number a) { return Sub(a, Fraction(a)); }
  static Number Ceil(Number a) {
    int64_t fraction = Fraction(a).raw;
    int64_t ceiling;
    if (fraction == 0) return a;
    return __builtin_add_overflow(a.raw, kOne - fraction, &ceiling) ? Null() : Checked(ceiling);
  }
  static Number Sqrt(Number a) {
    return a.raw < 0 ? Null() : FromDouble(std::sqrt(static_cast<double>(a.raw) / 1e6) * 1e6);
  }
  static Number Log10(Number a) {
    return a.raw <= 0 ? Null() : FromDouble(std::log10(static_cast<double>(a.raw) / 1e6) * 1e6);
  }
  static Number Pow(Number a, Number b) {
    if (a.raw < 0 && b.raw % kOne != 0) return Null();
    if (a.raw == 0 && b.raw <= 0) return Null();
    return FromDouble(std::pow(static_cast<double>(a.raw) / 1e6, static_cast<double>(b.raw) / 1e6) * 1e6);
  }
  // `value` rounded half away from zero to `places` decimals (whole places
  // from -12 to 5; 6 or more keep the value, below -12.999999 give 0).
  static Number Round(Number value, Number places);

  // The plain text: no grouping, "." before at most six digits, no trailing zeros.
  String Text() const;
  // The plain text with "." replaced by the radix character of the C locale
  // selected for the locale name.
  static String Represent3(Number value, String locale);
  // The locale's text with six decimals, trailing zeros and a bare separator trimmed.
  static String Represent2(Number value, String locale);
  // `format` is a count of decimals as one byte ("2") followed by the
  // locale name; empty gives 2 decimals and the locale of the empty name.
  static String RepresentDecimal(Number value, String format);

  // The locale's reading of the UTF-8 text; null when the locale refuses it.
  static Number FromLocaleText(const char* text, const char* locale);
  static Number FromString(String text, String locale);

 private:
  static Number Checked(int64_t raw) { return raw > -kLimit && raw < kLimit ? Number{raw} : Null(); }
};

// The signed order of the raw values: null is below every valid Number.
inline bool Number_Less(Number a, Number b) { return a.raw < b.raw; }

// Unsigned 32-bit arithmetic with no overflow report: the documented result instead.
inline uint32_t Natural_Add(uint32_t a, uint32_t b) {
  uint32_t sum;
  return __builtin_add_overflow(a, b, &sum) ? 0 : sum;
}
inline uint32_t Natural_Sub(uint32_t a, uint32_t b) { return b > a ? 0 : a - b; }
inline uint32_t Natural_Multiply(uint32_t a, uint32_t b) {
  uint32_t product;
  return __builtin_mul_overflow(a, b, &product) ? 0 : product;
}
// A zero divisor gives 0.
inline uint32_t Natural_Div(uint32_t a, uint32_t b) { return b == 0 ? 0 : a / b; }
inline uint32_t Natural_Mod(uint32_t a, uint32_t b) { return b == 0 ? 0 : a % b; }
inline uint32_t Natural_Succ(uint32_t a) { return a + 1; }
inline uint32_t Natural_Pred(uint32_t a) { return a - 1; }

// Truth values are the words 0 and 1.
inline uint32_t Bool_Or(uint32_t a, uint32_t b) { return a | b; }
inline uint32_t Bool_And(uint32_t a, uint32_t b) { return a & b; }
inline uint32_t Bool_Not(uint32_t a) { return a ^ 1; }
