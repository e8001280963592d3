// Numbers: the null and overflow rules, rounding, the text forms, parsing and the stream form.
#include "type/numbers.h"

#include <gtest/gtest.h>

#include <QLocale>
#include <QString>
#include <clocale>
#include <cmath>
#include <cstring>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "util/rw.h"
#include "platform/locale.h"
#include "type/strings_.h"

// Failures show raw values.
void PrintTo(const Number& number, std::ostream* out) { *out << "Number{" << number.raw << "}"; }

namespace {

constexpr int64_t kNull = Number::kNullRaw;
constexpr int64_t kMax = 999'999'999'999'999'999;   // 999,999,999,999.999999

// A null String is shown as "(null)", so that it can't pass for an empty one.
std::string Str(String text) { return text.IsNull() ? "(null)" : std::string(text.data, text.length); }
String S(const char* text) { return String::FromCString(text); }

// One row of the arithmetic table. Operands and result are raw values, that is, millionths:
// 1'500'000 is 1.5.
struct BinaryCase {
  const char* name;
  Number (*operation)(Number, Number);
  int64_t a;
  int64_t b;
  int64_t expected;
};

// These give the operations with one operand the signature that the table needs. The second
// operand is ignored, and their rows have 0 there.
Number Neg(Number a, Number) { return Number::Neg(a); }
Number Fraction(Number a, Number) { return Number::Fraction(a); }
Number Floor(Number a, Number) { return Number::Floor(a); }
Number Ceil(Number a, Number) { return Number::Ceil(a); }
Number Sqrt(Number a, Number) { return Number::Sqrt(a); }
Number Log10(Number a, Number) { return Number::Log10(a); }

TEST(NumberArithmetic, ResultsFollowTheOverflowAndDoubleRules) {
  // Results are rounded half away from zero: 0.000001 times 0.5 gives 0.000001 again, and 2 / 3
  // gives 0.666667. Fraction is the distance from the floor, so -1.25 gives 0.75. Rounding can
  // itself leave the range: the floor of -kMax and the ceiling of kMax are both a full 10^12 in
  // size and give null, while the ceiling of -kMax is -999,999,999,999 and stays. Pow gives null
  // for a negative base with a fractional exponent, and for zero with an exponent of zero or less.
  const BinaryCase cases[] = {
      {"Add", &Number::Add, 1'500'000, 250'000, 1'750'000},
      {"Add", &Number::Add, kMax, 1, kNull},
      {"Add", &Number::Add, -kMax, -1, kNull},
      {"Add", &Number::Add, kMax, -kMax, 0},
      // Raw values far outside the range (an unchecked copy) must not wrap.
      {"Add", &Number::Add, std::numeric_limits<int64_t>::max(), 1, kNull},
      {"Sub", &Number::Sub, -kMax, 1, kNull},
      {"Sub", &Number::Sub, 1'000'000, 1, 999'999},
      {"Mult", &Number::Mult, 1, 500'000, 1},
      {"Mult", &Number::Mult, -1, 500'000, -1},
      {"Mult", &Number::Mult, 3'000'000, -2'500'000, -7'500'000},
      {"Mult", &Number::Mult, 1'000'000'000'000'000, 1'000'000'000, kNull},
      {"Div", &Number::Div, 1'000'000, 0, kNull},
      {"Div", &Number::Div, 2'000'000, 3'000'000, 666'667},
      {"Div", &Number::Div, -2'000'000, 3'000'000, -666'667},
      {"Div", &Number::Div, kMax, 1, kNull},
      {"Neg", &Neg, 1'000'000, 0, -1'000'000},
      {"Neg", &Neg, kNull, 0, kNull},
      {"Fraction", &Fraction, -1'250'000, 0, 750'000},
      {"Fraction", &Fraction, 2'000'000, 0, 0},
      {"Floor", &Floor, -1'500'000, 0, -2'000'000},
      {"Floor", &Floor, 1'500'000, 0, 1'000'000},
      {"Floor", &Floor, -kMax, 0, kNull},
      {"Ceil", &Ceil, -1'500'000, 0, -1'000'000},
      {"Ceil", &Ceil, 2'000'000, 0, 2'000'000},
      {"Ceil", &Ceil, 1'000'001, 0, 2'000'000},
      {"Ceil", &Ceil, -kMax, 0, -999'999'999'999'000'000},
      {"Ceil", &Ceil, kMax, 0, kNull},
      {"Sqrt", &Sqrt, -1'000'000, 0, kNull},
      {"Sqrt", &Sqrt, 2'000'000, 0, 1'414'214},
      {"Sqrt", &Sqrt, 0, 0, 0},
      {"Log10", &Log10, 0, 0, kNull},
      {"Log10", &Log10, 1'000'000'000, 0, 3'000'000},
      {"Log10", &Log10, 1, 0, -6'000'000},
      {"Pow", &Number::Pow, -8'000'000, 333'333, kNull},
      {"Pow", &Number::Pow, -2'000'000, 3'000'000, -8'000'000},
      {"Pow", &Number::Pow, 0, 0, kNull},
      {"Pow", &Number::Pow, 0, -1'000'000, kNull},
      {"Pow", &Number::Pow, 0, 2'000'000, 0},
      {"Pow", &Number::Pow, 4'000'000, 500'000, 2'000'000},
      {"Pow", &Number::Pow, 10'000'000, 12'000'000, kNull},
  };
  for (const BinaryCase& c : cases) {
    EXPECT_EQ(Number{c.expected}, c.operation(Number{c.a}, Number{c.b})) << c.name << " " << c.a << " " << c.b;
  }
}

// The number of places is a raw Number too: 1'000'000 means one place.
struct RoundCase {
  int64_t value;
  int64_t places;
  int64_t expected;
};

TEST(NumberRound, HalfAwayFromZeroToWholePlaces) {
  // Negative places round to the left of the point: 1234.5 at -2 gives 1200. Six places or more
  // change nothing. The null value used as a number of places lies far below -12 and gives 0, but
  // a null value to be rounded stays null. Rounding up can leave the range: 999,999,999,999.95 at
  // one place would be 10^12 and gives null, whereas .94 goes down to .9. At -12 places,
  // 600,000,000,000 goes up to 10^12 and gives null, and -400,000,000,000 goes to 0.
  const RoundCase cases[] = {
      {2'450'000, 1'000'000, 2'500'000},
      {-2'450'000, 1'000'000, -2'500'000},
      {-2'400'000, 0, -2'000'000},
      {500'000, 0, 1'000'000},
      {-500'000, 0, -1'000'000},
      {1'234'500'000, -2'000'000, 1'200'000'000},
      // Places are truncated toward zero: -2.7 is -2, 1.9 is 1.
      {1'234'500'000, -2'700'000, 1'200'000'000},
      {2'450'000, 1'900'000, 2'500'000},
      {1'234'567, 5'000'000, 1'234'570},
      {1'234'567, 6'000'000, 1'234'567},
      {kNull, 7'000'000, kNull},
      {1'234'500'000, -12'999'999, 0},
      {1'234'500'000, -13'000'000, 0},
      {1'234'500'000, kNull, 0},
      {0, 2'000'000, 0},
      {999'999'999'999'950'000, 1'000'000, kNull},
      {999'999'999'999'940'000, 1'000'000, 999'999'999'999'900'000},
      {600'000'000'000'000'000, -12'000'000, kNull},
      {-400'000'000'000'000'000, -12'000'000, 0},
      {kNull, 0, kNull},
  };
  for (const RoundCase& c : cases) {
    EXPECT_EQ(Number{c.expected}, Number::Round(Number{c.value}, Number{c.places})) << c.value << " @ " << c.places;
  }
}

// The input is a count of millionths, not of units, just as FromDouble takes it.
struct DoubleCase {
  double millionths;
  int64_t expected;
};

TEST(NumberConversions, DoublesRoundHalfAwayFromZeroWithinTheRange) {
  // 999'999'999'999'999'872 is the greatest double below 10^18, since doubles of this size lie 128
  // apart. The next one is 10^18 itself and is already out of range. NaN and the infinities give
  // null as well.
  const DoubleCase cases[] = {
      {0.5, 1}, {-0.5, -1}, {0.49, 0}, {-0.49, 0}, {2.5, 3}, {1'500'000.0, 1'500'000},
      {999'999'999'999'999'872.0, 999'999'999'999'999'872}, {1e18, kNull}, {-1e18, kNull}, {1.5e18, kNull},
      {std::nan(""), kNull}, {INFINITY, kNull}, {-INFINITY, kNull},
  };
  for (const DoubleCase& c : cases) EXPECT_EQ(Number{c.expected}, Number::FromDouble(c.millionths)) << c.millionths;
}

TEST(NumberConversions, NaturalsIntegersValidityAndOrder) {
  EXPECT_EQ(Number{4'294'967'295'000'000}, Number::FromNatural(4'294'967'295u));
  // The least int is written as a difference because 2'147'483'648 alone doesn't fit an int.
  EXPECT_EQ(Number{-2'147'483'648'000'000}, Number::FromInteger(-2'147'483'647 - 1));
  // It starts at 5, so that the zero below can only come from SetZero.
  Number zero{5};
  zero.SetZero();
  EXPECT_EQ(Number{0}, zero);

  // The fraction is cut off, not rounded: 0.999999 gives 0, and 4294967295.9 still gives the
  // greatest natural. Whatever lies outside the naturals gives 0: negative numbers, null, and
  // values from 4294967296 up.
  const std::pair<int64_t, uint32_t> naturals[] = {
      {999'999, 0}, {1'000'000, 1}, {4'294'967'295'900'000, 4'294'967'295u}, {4'294'967'296'000'000, 0},
      {-1'000'000, 0}, {kNull, 0}, {kMax, 0},
  };
  for (auto [raw, natural] : naturals) EXPECT_EQ(natural, Number{raw}.ToNatural()) << raw;

  EXPECT_FALSE(Number::Null().IsValid());
  EXPECT_TRUE(Number::Null().IsNull());
  EXPECT_TRUE(Number{kMax}.IsValid());
  EXPECT_TRUE(Number{-kMax}.IsValid());
  EXPECT_FALSE(Number{Number::kLimit}.IsValid());
  // With true, a value out of range becomes null. With false it is copied as it is, so raw values
  // beyond the limit can get into later arithmetic.
  EXPECT_EQ(Number::Null(), Number::CopyValidated(Number{Number::kLimit}, true));
  EXPECT_EQ(Number{Number::kLimit}, Number::CopyValidated(Number{Number::kLimit}, false));
  EXPECT_EQ(Number{-kMax}, Number::CopyValidated(Number{-kMax}, true));

  // Null comes before even the least valid number.
  EXPECT_EQ(-1, Number::Compare(Number::Null(), Number{-kMax}));
  EXPECT_EQ(0, Number::Compare(Number{7}, Number{7}));
  EXPECT_EQ(1, Number::Compare(Number{8}, Number{7}));
}

TEST(NaturalArithmetic, DocumentedResultsInsteadOfOverflow) {
  // A sum or product that needs more than 32 bits gives 0: 65536 times 65536 is 2^32, while 65535
  // times 65536 still fits. A difference below zero gives 0 as well, and so do division and
  // remainder by zero. Pred differs from Sub here: from 0 it goes round to the greatest natural.
  EXPECT_EQ(0u, Natural_Add(4'294'967'295u, 1));
  EXPECT_EQ(4'294'967'295u, Natural_Add(4'294'967'294u, 1));
  EXPECT_EQ(0u, Natural_Sub(1, 2));
  EXPECT_EQ(1u, Natural_Sub(2, 1));
  EXPECT_EQ(0u, Natural_Multiply(65536, 65536));
  EXPECT_EQ(0u, Natural_Multiply(0, 7));
  EXPECT_EQ(4'294'901'760u, Natural_Multiply(65535, 65536));
  EXPECT_EQ(3u, Natural_Div(7, 2));
  EXPECT_EQ(1u, Natural_Mod(7, 3));
  EXPECT_EQ(0u, Natural_Div(7, 0));
  EXPECT_EQ(0u, Natural_Mod(7, 0));
  EXPECT_EQ(0u, Natural_Succ(4'294'967'295u));
  EXPECT_EQ(4'294'967'295u, Natural_Pred(0));
  EXPECT_EQ(1u, Bool_Or(0, 1));
  EXPECT_EQ(0u, Bool_And(1, 0));
  EXPECT_EQ(1u, Bool_And(1, 1));
  EXPECT_EQ(1u, Bool_Not(0));
  EXPECT_EQ(0u, Bool_Not(1));
}

TEST(NumberLess, SignedOrderOfTheRawValuesWithNullLeast) {
  // Null needs no case of its own, as its raw value is already below -kMax. The row with -1 and 0
  // would fail if the raw values were compared as unsigned.
  const struct {
    Number a, b;
    bool less;
  } cases[] = {
      {Number{1}, Number{2}, true},
      {Number{2}, Number{1}, false},
      {Number{1}, Number{1}, false},
      {Number{-1}, Number{0}, true},
      {Number::Null(), Number{-kMax}, true},
      {Number{-kMax}, Number::Null(), false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.less, Number_Less(c.a, c.b)) << c.a.raw << " < " << c.b.raw;
}

struct TextCase {
  int64_t raw;
  const char* text;
};

TEST(NumberText, PlainTextWithoutGrouping) {
  AutoUnlocker frame;
  // Trailing zeros are dropped, and so is the point when nothing follows it. The minus sign must
  // survive a whole part of zero, as in -0.25. Null gets no special text but is printed like any
  // other number. The least int64_t is included because its positive counterpart doesn't exist in
  // 64 bits.
  const TextCase cases[] = {
      {0, "0"}, {2'000'000, "2"}, {1'500'000, "1.5"}, {-250'000, "-0.25"}, {-1'000'001, "-1.000001"},
      {1'000'000'000'000, "1000000"}, {-500'000, "-0.5"}, {1, "0.000001"}, {-1, "-0.000001"},
      {kNull, "-1000000000000"}, {kMax, "999999999999.999999"}, {-kMax, "-999999999999.999999"},
      {std::numeric_limits<int64_t>::min(), "-9223372036854.775808"},
  };
  for (const TextCase& c : cases) EXPECT_EQ(c.text, Str(Number{c.raw}.Text())) << c.raw;
}

// The table row for both directions: the writing tests expect `text` from `raw`, the reading test
// expects `raw` from `text`.
struct LocaleTextCase {
  int64_t raw;
  const char* locale;
  const char* text;
};

// The C locale is process-wide: each test leaves it as "C".
class NumberLocaleTest : public testing::Test {
 protected:
  // This stands in the destructor so that it also runs after a test that ended early at a failure.
  ~NumberLocaleTest() override { std::setlocale(LC_ALL, "C"); }
  AutoUnlocker frame_;
};

TEST_F(NumberLocaleTest, Represent3PutsTheCLocaleRadixInThePlainText) {
  // Only the radix character follows the locale. No grouping is put in, so 1234.5 becomes "1234,5"
  // in German. Names such as "german" and "English" work as well as the short codes.
  const LocaleTextCase cases[] = {
      {1'500'000, "en", "1.5"}, {1'500'000, "de", "1,5"}, {-250'000, "german", "-0,25"},
      {12'000'000, "de", "12"}, {1'234'500'000, "de", "1234,5"}, {kMax, "de", "999999999999,999999"},
      {kNull, "de", "-1000000000000"}, {1'500'000, "English", "1.5"},
  };
  for (const LocaleTextCase& c : cases) {
    EXPECT_EQ(c.text, Str(Number::Represent3(Number{c.raw}, S(c.locale)))) << c.raw << " " << c.locale;
  }
  // The selected locale stays current.
  Number::Represent3(Number{1}, S("de"));
  // With a null pointer, setlocale only reports the current locale and sets nothing.
  EXPECT_STREQ("de_DE.UTF-8", std::setlocale(LC_ALL, nullptr));
}

TEST_F(NumberLocaleTest, Represent3RefusesATextLongerThan20Bytes) {
  // This text has 21 bytes: the sign, 13 digits, the point and 6 decimals. The longest valid
  // number, -kMax, has exactly 20, so only a raw value out of range gets here.
  EXPECT_DEATH(Number::Represent3(Number{std::numeric_limits<int64_t>::min()}, S("en")), "Error #7nu273");
}

TEST_F(NumberLocaleTest, Represent2TrimsZerosAndABareSeparator) {
  // This form has grouping and up to six decimals. The zeros are taken off the end of the
  // decimals, then a separator that is left bare: 12.000000 becomes "12." and then "12". Zeros in
  // the whole part are kept, as "100" shows.
  const LocaleTextCase cases[] = {
      {12'000'000, "en", "12"}, {1'234'500'000, "en", "1,234.5"}, {1'234'500'000, "de", "1.234,5"},
      {100'000'000, "en", "100"}, {0, "en", "0"}, {1, "en", "0.000001"}, {-2'500'000, "de", "-2,5"},
      {1'000'000'000'000'000, "en", "1,000,000,000"},
      // Digits that are not ASCII: the text does not end in "0" and stays whole.
      {12'000'000, "ar", "\xD9\xA1\xD9\xA2\xD9\xAB\xD9\xA0\xD9\xA0\xD9\xA0\xD9\xA0\xD9\xA0\xD9\xA0"},
  };
  for (const LocaleTextCase& c : cases) {
    EXPECT_EQ(c.text, Str(Number::Represent2(Number{c.raw}, S(c.locale)))) << c.raw << " " << c.locale;
  }
}

TEST_F(NumberLocaleTest, RepresentDecimalTakesTheCountFromTheFirstByte) {
  // The first byte counts as its distance from '0', and the rest is the locale: "3de" means three
  // decimals in German. "1" gives a count and no locale, and an empty text gives two decimals. '/'
  // comes just before '0' and so counts as -1. Rounding is half away from zero: 1234.5 without
  // decimals gives 1,235. A small negative number keeps its sign even when only zeros are left, as
  // in "-0.000".
  const LocaleTextCase cases[] = {
      {1'500'000, "2en", "1.50"}, {1'500'000, "", "1.50"}, {1'500'000, "1", "1.5"},
      {1'234'500'000, "3de", "1.234,500"}, {1'234'500'000, "0en", "1,235"},
      // A count below zero gives 2.
      {1'500'000, "/en", "1.50"}, {1, "6de", "0,000001"}, {-1, "3en", "-0.000"},
  };
  for (const LocaleTextCase& c : cases) {
    EXPECT_EQ(c.text, Str(Number::RepresentDecimal(Number{c.raw}, S(c.locale)))) << c.raw << " " << c.locale;
  }
  // The null String acts like the empty one.
  EXPECT_EQ("1.50", Str(Number::RepresentDecimal(Number{1'500'000}, String())));
}

TEST_F(NumberLocaleTest, FromLocaleTextReadsWhatTheQtLocaleAccepts) {
  // Separators have to suit the locale: "1.5" is refused in German, where the point groups
  // thousands, and "1,5" in English. Half a millionth is rounded away from zero to a whole one. An
  // exponent is accepted, so "1e3" is 1000. Empty text, text that is no number, and values out of
  // range give null.
  const LocaleTextCase cases[] = {
      {1'500'000, "german", "1,5"}, {1'234'500'000, "de", "1.234,5"}, {1'234'500'000, "en", "1,234.5"},
      {1'500'000, "en", "1.5"}, {-1, "en", "-0.000001"}, {1, "en", "0.0000005"}, {-1, "en", "-0.0000005"},
      {123'456'789'123'456, "en", "123456789.123456"}, {kNull, "en", "1000000000001"}, {kNull, "en", "abc"},
      // Eighteen digits pass through a double that rounds them up to 10^12.
      {kNull, "en", "999999999999.999999"},
      {kNull, "en", ""}, {kNull, "de", "1.5"}, {kNull, "en", "1,5"}, {1'000'000'000, "en", "1e3"},
  };
  for (const LocaleTextCase& c : cases) {
    EXPECT_EQ(Number{c.raw}, Number::FromLocaleText(c.text, c.locale)) << c.text << " " << c.locale;
  }
  // A null pointer is accepted and gives null, as does the null String two lines below.
  EXPECT_EQ(Number::Null(), Number::FromLocaleText(nullptr, "en"));
  EXPECT_EQ(Number{1'500'000}, Number::FromString(S("1,5"), S("de")));
  EXPECT_EQ(Number::Null(), Number::FromString(String(), S("de")));
}

// The reading that FromLocaleText defines: Qt's locale parser through a
// double. Texts of every shape, in every supported locale, must read alike.
TEST_F(NumberLocaleTest, FromLocaleTextReadsAsTheQtLocaleDoes) {
  const char* const names[] = {"ar", "bg", "ch", "cr", "cs", "da", "du", "de", "el", "et", "es", "en",
                               "fi", "fr", "hu", "hr", "he", "it", "is", "ja", "ko", "la", "lt", "nl",
                               "no", "pl", "pt", "ru", "ro", "se", "sv", "sl", "sk", "th", "tr", "uk"};
  // A fixed seed gives the same texts in each run, so a failure can be repeated. It must not be
  // zero: the shifts and exclusive-ors below would then yield nothing but zeros.
  uint64_t state = 0x9E3779B97F4A7C15ull;
  // Gives a number from 0 to n - 1 and moves the shared state on.
  auto next = [&state](uint32_t n) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return static_cast<uint32_t>(state % n);
  };
  for (const char* name : names) {
    QLocale locale = Locale_GetQLocale(name);
    // The separators come from the locale itself, and as strings, because they may take more than
    // one byte in UTF-8.
    std::string decimal = locale.decimalPoint().toStdString();
    std::string group = locale.groupSeparator().toStdString();
    // Shapes that the random texts below seldom or never take: groups of the wrong length,
    // separators at the start, at the end or after the decimal one, missing digits, spaces, signs,
    // an exponent, doubled marks, and values that round up to the limit or lie far beyond it.
    std::vector<std::string> texts = {"0", "-0", "007", "1" + group + "234", "12" + group + "345" + decimal + "5",
                                      "1234" + group + "567", "0" + group + "123", group + "123", "1" + group,
                                      "1" + decimal, decimal + "5", "-" + decimal + "5", "1" + decimal + "5" + group + "000",
                                      " 12", "12 ", "+12", "1e3", "--1", "1" + decimal + decimal + "2",
                                      "999999999999" + decimal + "9999995", "123456789012345678901234567890"};
    // Even rounds have no grouping; odd rounds have it.
    for (int i = 0; i < 300; ++i) {
      std::string text = next(4) == 0 ? "-" : "";
      uint32_t digits = 1 + next(15);
      for (uint32_t d = 0; d < digits; ++d) {
        text += static_cast<char>('0' + next(10));
        // The digits still to come decide where a group ends: of five digits, three are left after
        // the second, as in 12,345. There the separator is put in seven times out of eight,
        // elsewhere once in twenty, so both regular and broken grouping come up.
        uint32_t left = digits - d - 1;
        // Separators where the locale puts them, and now and then elsewhere.
        if (left > 0 && i % 2 && (left % 3 == 0 ? next(8) != 0 : next(20) == 0)) text += group;
      }
      if (next(2)) {
        text += decimal;
        // From none to eight decimals. More than six make the result depend on rounding, and none
        // leaves a bare decimal separator at the end.
        for (uint32_t d = next(9); d > 0; --d) text += static_cast<char>('0' + next(10));
      }
      texts.push_back(text);
    }
    for (const std::string& text : texts) {
      // The expected value is worked out here with Qt alone: its parser decides whether the text
      // is accepted, and FromDouble does the rounding and the range check. A refused text must
      // give null.
      bool ok = false;
      double parsed = locale.toDouble(QString::fromStdString(text), &ok);
      Number expected = ok ? Number::FromDouble(parsed * 1e6) : Number::Null();
      EXPECT_EQ(expected, Number::FromLocaleText(text.c_str(), name)) << name << " \"" << text << "\"";
    }
  }
}

// A byte stream with an ok flag.
class Bytes : public Readable, public Writable {
 public:
  void Write(const void* source, uint32_t n) override { bytes.append(static_cast<const char*>(source), n); }
  // A read that goes past the end fails as a whole: the destination is zeroed, the position stays
  // where it was, and the flag goes down for good, since nothing here raises it again.
  void Read(void* destination, uint32_t n) override {
    if (position + n > bytes.size()) {
      ok = false;
      std::memset(destination, 0, n);
      return;
    }
    std::memcpy(destination, bytes.data() + position, n);
    position += n;
  }
  bool IsOk() override { return ok; }
  // Lets a reader reject bytes that were there but hold no valid value.
  void SetFailed() override { ok = false; }
  std::string bytes;
  // Only reads move this, while writes append at the end, so one object can be filled first and
  // then read back from the start.
  size_t position = 0;
  bool ok = true;
};

TEST(NumberStream, EightLittleEndianBytesAndOnlyValidValuesReadBack) {
  Bytes stream;
  Number{1'500'000}.Write(stream);
  Number{-1}.Write(stream);
  // The length is given because the bytes contain zeros. 1'500'000 is 0x16E360, lowest byte first,
  // and -1 is eight times FF.
  EXPECT_EQ(std::string("\x60\xE3\x16\0\0\0\0\0\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 16), stream.bytes);
  Number read{0};
  read.Read(stream);
  EXPECT_EQ(Number{1'500'000}, read);
  read.Read(stream);
  EXPECT_EQ(Number{-1}, read);
  EXPECT_TRUE(stream.ok);

  // Writing doesn't check the range: these values go out as eight bytes like any other. The check
  // comes with reading, which fails the stream and leaves null. That holds for null itself too, so
  // a null number can't make the round trip.
  const int64_t refused[] = {kNull, Number::kLimit, std::numeric_limits<int64_t>::min()};
  for (int64_t raw : refused) {
    Bytes bad;
    Number{raw}.Write(bad);
    EXPECT_EQ(8u, bad.bytes.size());
    // It starts at 0, so the null below must have been set by Read.
    Number value{0};
    value.Read(bad);
    EXPECT_FALSE(bad.ok) << raw;
    EXPECT_EQ(Number::Null(), value);
  }
  // The greatest and the least valid number must still get through, so the check may refuse only
  // what lies beyond them.
  Bytes bound;
  Number{kMax}.Write(bound);
  Number{-kMax}.Write(bound);
  Number value{0};
  value.Read(bound);
  EXPECT_EQ(Number{kMax}, value);
  value.Read(bound);
  EXPECT_EQ(Number{-kMax}, value);
  EXPECT_TRUE(bound.ok);
}

}  // namespace
