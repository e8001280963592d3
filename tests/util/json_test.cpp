// JSON text functions: the member path walk, string literal decoding, the tokenizer's messages, and
// random or cut documents that must never be read past their end.
#include "util/json.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>

#include "support/tempdir.h"
#include "support/texts.h"
#include "type/strings_.h"

namespace {

using testing::HasSubstr;


// Checks the JSON functions in three layers: the lookup of a member's raw value by path, the
// tokenizer that steps over one token, and the decoding of a string literal. Expected failures are
// recognised by a null or empty result together with the text in warnings.log, which the table
// loops empty before each case. The last test feeds cut and random documents to all three and
// checks no result, only that they finish without reading outside the text.
class JsonTest : public DataDirTest {
 protected:
  std::string Warnings() { return ZuvTest_ReadFile(dir_.File("warnings.log")); }
  AutoUnlocker frame_;
};

TEST_F(JsonTest, MemberValuesAreFoundByTheirContainerPath) {
  struct Case {
    const char* document;
    const char* path;   // nullptr: the null path
    const char* expected;
    const char* warning;   // the last warning, or nullptr for none
  };
  const Case cases[] = {
      {R"({"a":{"b":5}})", "a|b", "5", nullptr},
      {R"({"a":{"b":5}})", "a", "<null>", "error: unexpected eos, next member expected"},
      {R"({"list":[1,2]})", "list", "1", nullptr},
      {R"({"x":[{"n":"v\"w"}]})", "x|n", R"("v\"w")", nullptr},
      {R"( { "a" : 1 , "b" : true } )", "b", "true", nullptr},
      {R"({"a":[[],2]})", "a", "<null>", "error: value expected"},
      {R"({"a":1,"b":{"c":-1.5e3},"d":null})", "d", "null", nullptr},
      {R"({"a":1,"b":{"c":-1.5e3},"d":null})", "b|c", "-1.5e3", nullptr},
      {R"({"a\u0062":7})", "ab", "7", nullptr},
      {R"([{"n":3}])", "|n", "3", nullptr},   // an object in an outer array: its member paths begin with "|"
      {R"({"a":1})", nullptr, "<null>", "error: unexpected eos, next member expected"},
      {"{}", "a", "<null>", "error: string expected as member name"},
      {"{", "a", "<null>", "error: missing member name"},
      {R"({1:2})", "a", "<null>", "error: string expected as member name"},
      {R"({"a" 1})", "a", "<null>", "error: ':' expected"},
      {R"({"a")", "a", "<null>", "error: unexpected eos, ':' expected"},
      {R"({"a":1,2:3})", "b", "<null>", "error: member name should be a string"},
      {R"({"a":1,)", "b", "<null>", "error: unexpected eos, member name expected"},
      {R"({"a":1])", "b", "<null>", "error: unexpected eoa"},
      {R"([1})", "b", "<null>", "error: unexpected eoo"},
      {R"({"a":1 2})", "b", "<null>", "error: unexpected token"},
      {R"({"a":01})", "b", "<null>", "error: unexpected token"},
      {R"({"a":,})", "a", "<null>", "error: value expected"},
      {R"({"a":x})", "a", "<null>", "eos"},
      {"", "a", "<null>", "eos"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.document);
    ZuvTest_WriteFile(dir_.File("warnings.log"), "");
    // A null path is passed as a null String, not as an empty one.
    String path = c.path ? String::FromCString(c.path) : String();
    EXPECT_EQ(c.expected, ZuvTest_Shown(String_JsonMemberValue(String::FromCString(c.document), path)));
    std::string warnings = Warnings();
    if (!c.warning) {
      EXPECT_EQ("", warnings);
    } else {
      // Fatal, because the slicing below needs at least one line; on an empty log the last substr
      // would start beyond the end and throw.
      ASSERT_FALSE(warnings.empty());
      std::string last = warnings.substr(0, warnings.size() - 1);
      // The final newline is already gone, so this keeps what follows the last " : " in the log,
      // the newest message. It works because no expected message contains a colon with blanks on
      // both sides.
      last = last.substr(last.rfind(" : ") + 3);
      EXPECT_EQ(c.warning, last);
    }
  }
  // A null document gives null as well, whatever the path.
  EXPECT_TRUE(String_JsonMemberValue(String(), String::FromCString("a")).IsNull());
}

TEST_F(JsonTest, TheTokenizerNamesWhatIsWrong) {
  struct Case {
    std::string token;
    const char* warning;
  };
  // The explicit length 5 keeps the zero byte inside the second token, which is reported like a
  // missing end quote although a quote follows.
  const Case cases[] = {
      {"\"ab", "error: unexpected end of string"},
      {std::string("\"a\0b\"", 5), "error: unexpected end of string"},
      {"\"a\\x\"", "error: unknown escape sequence"},
      {"\"\\u12g4\"", "error: unicode escape non-hexadecimal"},
      {"\"\\u12", "error: unicode escape non-hexadecimal"},
      {"\"a\tb\"", "error: control character within string"},
      {"-x", "error: digit expected after -"},
      {"1.e5", "error: digit expected after ."},
      {"1e+", "error: digit expected in exponent"},
      {"nul", "error: unexpected keyword nul"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.token);
    ZuvTest_WriteFile(dir_.File("warnings.log"), "");
    // Named, not temporary, since both pointers passed below must lie in the same buffer.
    ZuvTest_ExactText text(c.token);
    EXPECT_EQ(nullptr, Json_SkipToken(text.Get().data, text.Get().data + c.token.size()));
    EXPECT_THAT(Warnings(), HasSubstr(std::string(" : ") + c.warning + "\n"));
  }
  const std::string good[] = {"\"\\\"\\/\\\\\\b\\f\\n\\r\\t\\uAbC9\"", "-0.5E-10", "0", "falsely", "{"};
  // The expected result points just behind the token. For "falsely" that is after 5 bytes: the
  // keyword is matched without a look at the letters that follow.
  const size_t lengths[] = {good[0].size(), 8, 1, 5, 1};
  for (size_t i = 0; i < std::size(good); ++i) {
    ZuvTest_ExactText text(good[i]);
    EXPECT_EQ(text.Get().data + lengths[i], Json_SkipToken(text.Get().data, text.Get().data + good[i].size()))
        << good[i];
  }
}

TEST_F(JsonTest, StringLiteralsDecodeTheirEscapes) {
  struct Case {
    std::string literal;
    std::string expected;
  };
  const Case cases[] = {
      {R"("A\u00e9\n")", "A\xC3\xA9\n"},
      {R"("\f")", "\x0C"},
      {R"("\"\\\/\q")", "\"\\/q"},
      {R"("\u0041\u07FF\u20AC")", "A\xDF\xBF\xE2\x82\xAC"},
      {R"("\ud83d\ude00")", "\xED\xA0\xBD\xED\xB8\x80"},   // surrogate halves one by one
      {R"("\uZZZZ")", "\xE5\x95\x93"},   // unchecked digits: Z counts 35, and the unit keeps 16 bits
      {R"("abc)", ""},
      {R"("ab\)", ""},
      {R"("\u00)", ""},
      {R"(abc")", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.literal);
    // The source text is destroyed at the end of this statement, so the result read below must not
    // point into it.
    String result = String_ParseJsonString(ZuvTest_ExactText(c.literal).Get());
    // Broken literals give an empty String, not a null one, so a caller cannot detect them with
    // IsNull.
    EXPECT_FALSE(result.IsNull());
    EXPECT_EQ(c.expected, ZuvTest_Shown(result));
  }
}

TEST_F(JsonTest, RandomAndCutDocumentsAreNeverReadPastTheirEnd) {
  const std::string documents[] = {
      R"({"a":{"b":[1,-2.5e+3,"x\u00e9\"y",true,false,null,{"c":"d"}]},"e":[[],{}]})",
      R"({"s":"\\\/\b\f\n\r\t","n":-0.0E-1})",
  };
  // The last name occurs in neither document, which forces the walk to go on until the text ends
  // or an error stops it.
  const char* paths[] = {"a|b", "a|b|c", "e", "zz"};
  for (const std::string& document : documents)
    for (size_t cut = 0; cut <= document.size(); ++cut) {
      // The lookup gets the part before the cut and the literal decoder the part behind it, so the
      // decoder also starts in the middle of tokens and escapes.
      ZuvTest_ExactText text(document.substr(0, cut));
      for (const char* path : paths) String_JsonMemberValue(text.Get(), String::FromCString(path));
      String_ParseJsonString(ZuvTest_ExactText(document.substr(cut)).Get());
    }
  std::mt19937 random(21);
  // Besides JSON's own characters this holds blanks, a control byte and two bytes above 127, so
  // the string checks are reached often.
  const std::string alphabet = "{}[]:,\"\\u0123456789abcdefABCDEF-+.eE ntrlsx\t\n\x01\xC3\xA9";
  for (int round = 0; round < 3000; ++round) {
    std::string bytes(random() % 40, ' ');
    for (char& byte : bytes)
      byte = random() % 8 ? alphabet[random() % alphabet.size()] : static_cast<char>(random() % 256);
    ZuvTest_ExactText text(bytes);
    AutoUnlocker frame;
    // The four paths take turns, 750 rounds each.
    String_JsonMemberValue(text.Get(), String::FromCString(paths[round % 4]));
    String_ParseJsonString(text.Get());
    // Walks token by token until one is refused or the end is reached. The loop ends only because
    // each accepted token moves the pointer forward.
    const char* at = text.Get().data;
    const char* end = at + bytes.size();
    while (at && at < end) at = Json_SkipToken(at, end);
  }
}

}  // namespace
