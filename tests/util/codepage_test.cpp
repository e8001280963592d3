// Code pages: UTF-8 decoding at the text's end, encoding, counting, and the
// conversions to and from the C locale's multibyte encoding.
#include "util/codepage.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <clocale>
#include <memory>
#include <string>
#include <vector>

#include "platform/locale.h"
#include "support/tempdir.h"
#include "type/strings_.h"

namespace {

// A copy of the bytes in a block of exactly their size, so that a read past
// the end is caught by the address sanitizer.
struct ExactBytes {
  explicit ExactBytes(const std::string& bytes)
      : size(static_cast<int32_t>(bytes.size())), data(new char[bytes.size()]) {
    std::copy(bytes.begin(), bytes.end(), data.get());
  }
  int32_t size;
  std::unique_ptr<char[]> data;
};

struct Step {
  int32_t codePoint;
  int32_t cursorAfter;
};

TEST(Utf8Test, DecodeOneStopsAtTheEnd) {
  // A hex escape swallows every hex digit after it, so a literal such as "\x80" "A" is split to
  // keep the letter apart. In the row "\xE2" "A" "B" the lead byte wants a continuation, fails on
  // 'A' with the cursor at 2, and decoding resumes at 'B'.
  struct {
    std::string bytes;
    std::vector<Step> steps;
  } cases[] = {
      {"A", {{'A', 1}}},
      {"\xC3\xA9", {{0xE9, 2}}},
      {"\xE2\x82\xAC", {{0x20AC, 3}}},
      {"\xF0\x9F\x98\x80", {{0x1F600, 4}}},
      {"\xF7\xBF\xBF\xBF", {{0x1FFFFF, 4}}},
      {"\xC0\x80", {{0, 2}}},              // overlong, accepted
      {"\xED\xA0\x80", {{0xD800, 3}}},     // surrogate, accepted
      {"\x80" "A", {{-1, 1}, {'A', 2}}},   // stray continuation byte
      {"\xF8\xFF", {{-1, 1}, {-1, 2}}},    // bytes that start nothing
      {"\xE2" "A" "B", {{-1, 2}, {'B', 3}}},  // the breaking byte is consumed
      {"\xE2\x82", {{-1, 2}}},             // cut by the end
      {"\xF0\x9F\x98", {{-1, 3}}},
      {"\xDF", {{-1, 1}}},
  };
  for (auto& c : cases) {
    ExactBytes text(c.bytes);
    const char* cursor = text.data.get();
    const char* end = cursor + text.size;
    std::vector<Step> steps;
    while (cursor < end) {
      // The cursor is passed by reference and moves by at least one byte while it is before `end`,
      // even on failure; this loop depends on that to finish.
      int32_t codePoint = Utf8_DecodeOne(cursor, end);
      steps.push_back({codePoint, static_cast<int32_t>(cursor - text.data.get())});
    }
    ASSERT_EQ(c.steps.size(), steps.size()) << testing::PrintToString(c.bytes);
    for (size_t i = 0; i < steps.size(); ++i) {
      EXPECT_EQ(c.steps[i].codePoint, steps[i].codePoint) << testing::PrintToString(c.bytes) << " step " << i;
      EXPECT_EQ(c.steps[i].cursorAfter, steps[i].cursorAfter) << testing::PrintToString(c.bytes) << " step " << i;
    }
  }
  // A sequence whose continuation lies beyond `end` is cut, not read on.
  const char euro[] = "\xE2\x82\xAC";
  const char* cursor = euro;
  EXPECT_EQ(-1, Utf8_DecodeOne(cursor, euro + 2));
  EXPECT_EQ(euro + 2, cursor);
  // This call starts at `end`: it reports -1 and leaves the cursor in place, so a caller has to
  // loop on the position and not on the result.
  EXPECT_EQ(-1, Utf8_DecodeOne(cursor, euro + 2));
  EXPECT_EQ(euro + 2, cursor);
}

// What Utf8_DecodeOne reports as -1 leaves no trace in the output. "\xE2\x41" yields nothing
// because the 'A' that breaks the sequence goes with it, while a zero byte is an ordinary
// character.
TEST(Utf8Test, DecodeDropsInvalidSequences) {
  struct {
    std::string bytes;
    std::vector<int32_t> codePoints;
  } cases[] = {
      {"", {}},
      {"\xE2\x82\xAC", {0x20AC}},
      {"\xE2\x41", {}},
      {"a\x80" "b\xFF" "c", {'a', 'b', 'c'}},
      {"x\xC3\xA9y\xE2\x82", {'x', 0xE9, 'y'}},
      {std::string("a\0b", 3), {'a', 0, 'b'}},
  };
  for (auto& c : cases) {
    ExactBytes text(c.bytes);
    // The documented capacity: one code point per byte.
    std::unique_ptr<int32_t[]> output(new int32_t[c.bytes.size() + 1]);
    int32_t* end = Utf8_Decode(text.data.get(), text.size, output.get());
    EXPECT_EQ(c.codePoints, std::vector<int32_t>(output.get(), end)) << testing::PrintToString(c.bytes);
  }
  int32_t untouched[1] = {7};
  // A negative size counts as empty: the returned end equals the start and nothing is written.
  EXPECT_EQ(untouched, Utf8_Decode("abc", -1, untouched));
  EXPECT_EQ(7, untouched[0]);
}

// The width grows after 0x7F, 0x7FF and 0xFFFF. 0x20AC needs three bytes: its bits split into
// 0010, 000010 and 101100, giving E2 82 AC. Code points below zero or above 0x1FFFFF produce no
// bytes, so there is nothing to decode back for them.
TEST(Utf8Test, EncodeEveryWidthAndRefuseOutOfRange) {
  struct {
    int32_t codePoint;
    std::string bytes;
  } cases[] = {
      {0, std::string(1, '\0')},
      {0x7F, "\x7F"},
      {0x80, "\xC2\x80"},
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {0x20AC, "\xE2\x82\xAC"},
      {0xFFFF, "\xEF\xBF\xBF"},
      {0x10000, "\xF0\x90\x80\x80"},
      {0x1FFFFF, "\xF7\xBF\xBF\xBF"},
      {0x200000, ""},
      {-1, ""},
  };
  std::vector<int32_t> all;
  std::string expectedAll;
  for (auto& c : cases) {
    std::string appended = "<";
    Utf8_Append(c.codePoint, appended);
    EXPECT_EQ("<" + c.bytes, appended) << c.codePoint;
    char buffer[4];
    char* cursor = buffer;
    Utf8_Encode(c.codePoint, cursor);
    EXPECT_EQ(c.bytes, std::string(buffer, cursor)) << c.codePoint;
    if (!c.bytes.empty()) {
      const char* in = c.bytes.data();
      EXPECT_EQ(c.codePoint, Utf8_DecodeOne(in, c.bytes.data() + c.bytes.size()));
    }
    all.push_back(c.codePoint);
    expectedAll += c.bytes;
  }
  std::string viaString = "x";
  Utf8_EncodeAll(all.data(), static_cast<uint32_t>(all.size()), viaString);
  EXPECT_EQ("x" + expectedAll, viaString);
  std::vector<char> buffer(4 * all.size());
  char* cursor = buffer.data();
  Utf8_EncodeAll(all.data(), static_cast<uint32_t>(all.size()), cursor);
  EXPECT_EQ(expectedAll, std::string(buffer.data(), cursor));
}

// In "a\xE2" the lead byte claims three bytes, which would put the end of the second character at
// 4; the offset is capped at the text size, 2. A stray continuation byte counts as one character
// of its own.
TEST(Utf8Test, CountsAndOffsetsStayInsideTheText) {
  const std::string three = "\xC3\xA9\xC3\xA9\xC3\xA9";
  struct {
    std::string bytes;
    int32_t length;
    int32_t n, offset;
  } cases[] = {
      {three, 3, 2, 4},
      {three, 3, 5, 6},
      {three, 3, 0, 0},
      {"", 0, 3, 0},
      {"\xF0\x9F\x98\x80", 4, 1, 1},   // four-byte sequences count per byte
      {"a\x80" "b", 3, 2, 2},
      {"a\xE2", 2, 2, 2},               // a cut lead counts once, offset capped
      {"\xE2\x82\xAC!", 2, 1, 3},
  };
  for (auto& c : cases) {
    ExactBytes text(c.bytes);
    EXPECT_EQ(c.length, Utf8_Length(text.data.get(), text.size)) << testing::PrintToString(c.bytes);
    EXPECT_EQ(c.offset, Utf8_OffsetOfChars(text.data.get(), c.n, text.size)) << testing::PrintToString(c.bytes);
  }
  EXPECT_EQ(0, Utf8_Length("abc", -3));
  EXPECT_EQ(0, Utf8_OffsetOfChars("abc", 2, -3));
}

// Each test picks the system locale through the environment, as a user's
// session would, and gets the previous C locale back afterwards.
class SystemEncodingTest : public DataDirTest {
 protected:
  // setlocale returns storage that a later call may overwrite, so the name is copied.
  void SetUp() override { saved_ = setlocale(LC_ALL, nullptr); }
  void TearDown() override {
    setlocale(LC_ALL, saved_.c_str());
    Codepage_SetWideToMultibyte(nullptr);
  }
  // The environment is set first because the detection reads it. The closing check turns a locale
  // that is not installed into a failure here instead of puzzling byte differences later.
  void Use(const char* locale) {
    setenv("LC_ALL", locale, 1);
    Locale_DetectSystem();
    Locale_Select(nullptr);
    ASSERT_STREQ(locale, setlocale(LC_ALL, nullptr));
  }
  std::string Warnings() { return ZuvTest_ReadFile(dir_.File("warnings.log")); }
  std::vector<int32_t> FromSystem(const std::string& bytes) {
    ExactBytes text(bytes);
    // One slot per byte is enough, as a character takes at least one byte; the returned count
    // trims the rest.
    std::vector<int32_t> output(bytes.size());
    uint32_t count = Codepage_FromSystem(text.data.get(), static_cast<uint32_t>(text.size), output.data());
    output.resize(count);
    return output;
  }
  std::string ToSystem(const std::vector<int32_t>& codePoints) {
    return Codepage_ToSystem(codePoints.data(), static_cast<uint32_t>(codePoints.size()));
  }

  std::string saved_;
  AutoUnlocker frame_;
};

// Latin-1 has 0xE9 but neither 0x20AC nor 0x1F600, so those two vanish, the others keep their
// order, and one warning gives the count. The log is cumulative, so the check for no warning comes
// first.
TEST_F(SystemEncodingTest, ToSystemDropsAndCountsWhatTheEncodingLacks) {
  Use("en_US.UTF-8");
  EXPECT_EQ("\xE2\x82\xAC" "a", ToSystem({0x20AC, 'a'}));
  EXPECT_EQ("", ToSystem({}));
  EXPECT_EQ(std::string::npos, Warnings().find("Conversion"));

  Use("en_US.ISO-8859-1");
  EXPECT_EQ("a\xE9" "b", ToSystem({'a', 0xE9, 0x20AC, 'b', 0x1F600}));
  EXPECT_NE(std::string::npos, Warnings().find(" : Conversion to system encoding failed on 2 characters\n"));
}

size_t FailingConversion(char*, wchar_t, mbstate_t*) {
  // wcrtomb reports a character that the encoding lacks with EILSEQ. Another errno means a
  // different failure, for which the whole result is given up instead of single characters.
  errno = EINVAL;
  return static_cast<size_t>(-1);
}

TEST_F(SystemEncodingTest, ToSystemOtherFailureGivesNothing) {
  Use("en_US.UTF-8");
  Codepage_SetWideToMultibyte(FailingConversion);
  EXPECT_EQ("", ToSystem({'a', 'b'}));
  std::string log = Warnings();
  EXPECT_NE(std::string::npos, log.find(" : Conversion to system encoding failed\n"));
  EXPECT_EQ(std::string::npos, log.find("characters"));
}

// A character cut off at the end is dropped quietly, but an invalid byte discards the whole
// result, even the "ab" before it. 0xFF is invalid in UTF-8 and an ordinary character in Latin-1,
// so the same byte fails or converts depending on the selected locale.
TEST_F(SystemEncodingTest, FromSystemConvertsTheWholeText) {
  Use("en_US.UTF-8");
  EXPECT_EQ((std::vector<int32_t>{'c', 0xE9, 0x20AC}), FromSystem("c\xC3\xA9\xE2\x82\xAC"));
  EXPECT_EQ((std::vector<int32_t>{'a', 0, 'b'}), FromSystem(std::string("a\0b", 3)));
  EXPECT_EQ((std::vector<int32_t>{'a'}), FromSystem("a\xC3"));  // cut character dropped
  EXPECT_EQ(std::vector<int32_t>{}, FromSystem(""));
  std::vector<int32_t> many(700, 0xE9);  // longer than one conversion chunk
  std::string manyBytes;
  for (int i = 0; i < 700; ++i) manyBytes += "\xC3\xA9";
  EXPECT_EQ(many, FromSystem(manyBytes));
  EXPECT_EQ(std::string::npos, Warnings().find("Conversion"));

  EXPECT_EQ(std::vector<int32_t>{}, FromSystem("ab\xFF"));
  EXPECT_NE(std::string::npos, Warnings().find(" : Conversion from system encoding failed\n"));

  Use("en_US.ISO-8859-1");
  EXPECT_EQ((std::vector<int32_t>{'a', 0xE9, 0xFF}), FromSystem("a\xE9\xFF"));
}

// The limit holds for the input and for the result. 16384 bytes of 0xE9 double to exactly 32768 in
// UTF-8 and fit; one more would need 32770 and gives a null String. Behind 32767 letters, a
// two-byte character straddles the input cut.
TEST_F(SystemEncodingTest, BuiltinsConvertAtMostTheFirst32768Bytes) {
  Use("en_US.ISO-8859-1");
  auto utf8ToSystem = [](const std::string& s) {
    return String_Utf8ToSystemEncoding(String::FromBytes(s.data(), static_cast<uint32_t>(s.size())));
  };
  auto systemToUtf8 = [](const std::string& s) {
    return String_SystemToUtf8Encoding(String::FromBytes(s.data(), static_cast<uint32_t>(s.size())));
  };
  auto bytes = [](String s) { return std::string(s.data, s.length); };

  EXPECT_EQ("caf\xE9", bytes(utf8ToSystem("caf\xC3\xA9")));
  EXPECT_EQ("caf\xC3\xA9", bytes(systemToUtf8("caf\xE9")));
  // The cut falls inside the last character, which is dropped as broken.
  EXPECT_EQ(std::string(32767, 'a'), bytes(utf8ToSystem(std::string(32767, 'a') + "\xC3\xA9")));
  EXPECT_EQ(std::string(32768, 'a'), bytes(systemToUtf8(std::string(32768, 'a') + "b")));
  EXPECT_EQ(32768u, systemToUtf8(std::string(16384, '\xE9')).length);
  EXPECT_TRUE(systemToUtf8(std::string(16385, '\xE9')).IsNull());

  String empty = utf8ToSystem("");
  EXPECT_FALSE(empty.IsNull());
  EXPECT_EQ(0u, empty.length);
  // A null result is left to the overlong case: null input, empty input and a failed conversion
  // all give an empty String that is not null.
  EXPECT_FALSE(String_Utf8ToSystemEncoding(String()).IsNull());

  Use("en_US.UTF-8");
  String failed = systemToUtf8("\xFF");
  EXPECT_FALSE(failed.IsNull());
  EXPECT_EQ(0u, failed.length);
}

}  // namespace
