// URL coding: which texts are quoted, the escapes both ways, and the limit.
#include "util/url.h"

#include <gtest/gtest.h>

#include <string>

#include "support/tempdir.h"
#include "type/strings_.h"

namespace {

// Checks that Url_Quote and Url_Unquote undo each other, which bytes they treat specially, and
// what happens to texts that are malformed or too long. Make and Bytes convert between std::string
// and String by explicit length, so zero bytes inside a text survive. The fixture's data directory
// receives the warnings.log that the limit test reads.
class UrlTest : public DataDirTest {
 protected:
  static String Make(const std::string& s) { return String::FromBytes(s.data(), static_cast<uint32_t>(s.size())); }
  static std::string Bytes(String s) { return std::string(s.data, s.length); }
  AutoUnlocker frame_;
};

TEST_F(UrlTest, QuoteEscapesTheSpecialSet) {
  // Needing quotes and being escaped are different things: ~ brings on the quotes but stays as it
  // is. A plus sign has to be escaped because unquoting turns it into a space, and bytes above
  // ASCII are escaped one at a time.
  struct {
    std::string text, quoted;
  } cases[] = {
      {"a b", "\"a%20b\""},
      {"a~b", "\"a~b\""},
      {"\xC3\xA9", "\"%C3%A9\""},
      {"a;b+c", "\"a%3Bb%2Bc\""},
      {"\"%", "\"%22%25\""},
      {std::string("\0\x1F\x7F", 3), "\"%00%1F%7F\""},
      {"!#$&'()*,-./09:<=>?@AZ[\\]^_`az{|}~", "\"!#$&'()*,-./09:<=>?@AZ[\\]^_`az{|}~\""},
  };
  for (auto& c : cases) EXPECT_EQ(c.quoted, Bytes(Url_Quote(Make(c.text)))) << c.text;

  for (const char* plain : {"abc", "", "a!#$&'()*,-./:<=>?@[\\]^_`{|}"}) {
    String text = Make(plain);
    EXPECT_EQ(text.data, Url_Quote(text).data) << plain;  // the same String, not a copy
  }
  EXPECT_TRUE(Url_Quote(String()).IsNull());
}

TEST_F(UrlTest, EveryByteSurvivesQuoteAndUnquote) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  std::string quoted = Bytes(Url_Quote(Make(all)));
  ASSERT_EQ('"', quoted.front());
  ASSERT_EQ('"', quoted.back());
  String decoded;
  // The outer quotes are stripped first because Url_Unquote passes a quote through as ordinary
  // text.
  ASSERT_TRUE(Url_Unquote(Make(quoted.substr(1, quoted.size() - 2)), decoded));
  EXPECT_EQ(all, Bytes(decoded));
}

TEST_F(UrlTest, UnquoteEscapesAndFailures) {
  // A doubled percent sign stands for one, so %%% is a complete pair followed by an escape with no
  // digits. Hex digits may be in either case.
  struct {
    std::string text;
    bool ok;
    std::string decoded;
  } cases[] = {
      {"a+b%2Bc%%d", true, "a b+c%d"},
      {"%c3%A9", true, "\xC3\xA9"},
      {"\"~;", true, "\"~;"},
      {"", true, ""},
      {"%%%", false, ""},
      {"a%", false, ""},
      {"a%4", false, ""},
      {"a%G1", false, ""},
      {"a%4G", false, ""},
  };
  for (auto& c : cases) {
    // The preset text shows that a failure leaves the result alone, even when, as in a%4, a valid
    // part came first.
    String result = Make("untouched");
    EXPECT_EQ(c.ok, Url_Unquote(Make(c.text), result)) << c.text;
    EXPECT_EQ(c.ok ? c.decoded : "untouched", Bytes(result)) << c.text;
  }
  String empty;
  ASSERT_TRUE(Url_Unquote(String(), empty));
  EXPECT_FALSE(empty.IsNull());

  // An escape cut by the text's length is not completed from the bytes after it.
  String cut = Make("a%41");
  // Length 3 leaves a%4 and length 2 leaves a%, while the remaining digits still lie in memory
  // behind them.
  cut.length = 3;
  String result;
  EXPECT_FALSE(Url_Unquote(cut, result));
  cut.length = 2;
  EXPECT_FALSE(Url_Unquote(cut, result));
}

TEST_F(UrlTest, TextsAreLimitedTo33000Bytes) {
  String result;
  EXPECT_TRUE(Url_Unquote(Make(std::string(33000, 'a')), result));
  EXPECT_EQ(33000u, result.length);
  EXPECT_FALSE(Url_Unquote(Make(std::string(33001, 'a')), result));
  std::string escapes;
  // The limit counts decoded bytes: these 99000 characters decode to exactly 33000, and the extra
  // plus sign below would be byte 33001.
  for (int i = 0; i < 33000; ++i) escapes += "%41";
  EXPECT_TRUE(Url_Unquote(Make(escapes), result));
  EXPECT_FALSE(Url_Unquote(Make(escapes + "+"), result));

  // A longer text that needs quoting is cut so that it can be read back.
  std::string longText = std::string(32999, 'x') + " tail";
  // The text has 32999 + 5 = 33004 bytes. The cut is made on the source at 33000, before escaping,
  // so the space is kept whole as %20 and only the word after it is lost.
  std::string quoted = Bytes(Url_Quote(Make(longText)));
  EXPECT_EQ("\"" + std::string(32999, 'x') + "%20\"", quoted);
  EXPECT_NE(std::string::npos,
            ZuvTest_ReadFile(dir_.File("warnings.log")).find("Url_Quote: text of 33004 bytes cut to 33000 bytes"));
  // One without special bytes needs no quoting and stays whole.
  EXPECT_EQ(40000u, Url_Quote(Make(std::string(40000, 'x'))).length);
}

TEST(UrlHexDigit, UpperCaseDigits) {
  std::string digits;
  for (uint32_t n = 0; n < 16; ++n) digits += Url_HexDigit(n);
  EXPECT_EQ("0123456789ABCDEF", digits);
  // Only the low four bits select the digit, so 0x1F gives the same as 0xF.
  EXPECT_EQ('F', Url_HexDigit(0x1F));
}

}  // namespace
