// Strings: null versus empty, the length limit, counting and frames.
#include "type/strings_.h"

#include <gtest/gtest.h>

#include <QString>
#include <climits>
#include <functional>
#include <string>

#include "persist/rw.h"
#include "type/numbers.h"
#include "support/tempdir.h"
#include "util/fastmem.h"

namespace {

// A reader over a byte string with an ok flag.
class BytesReader : public Readable {
 public:
  explicit BytesReader(std::string bytes) : bytes_(std::move(bytes)) {}
  void Read(void* destination, uint32_t n) override {
    if (position_ + n > bytes_.size()) {
      ok_ = false;
      return;
    }
    std::memcpy(destination, bytes_.data() + position_, n);
    position_ += n;
  }
  bool IsOk() override { return ok_; }
  void SetFailed() override { ok_ = false; }

 private:
  std::string bytes_;
  size_t position_ = 0;
  bool ok_ = true;
};

class BytesWriter : public Writable {
 public:
  void Write(const void* source, uint32_t n) override { bytes.append(static_cast<const char*>(source), n); }
  std::string bytes;
};

std::string Natural(uint32_t n) { return std::string(reinterpret_cast<const char*>(&n), 4); }

class StringTest : public DataDirTest {
 protected:
  AutoUnlocker frame_;
};

TEST_F(StringTest, NullDiffersFromEmpty) {
  String null;
  String empty = String::FromCString("");
  EXPECT_TRUE(null.IsNull());
  EXPECT_FALSE(empty.IsNull());
  EXPECT_EQ('\0', empty.data[0]);
  EXPECT_TRUE(String::Equals(null, empty));
  EXPECT_EQ(0, String::Compare(null, empty));
  String both = String::Concat(null, null);
  EXPECT_FALSE(both.IsNull());
  EXPECT_EQ(0u, both.ByteCount());
}

TEST_F(StringTest, ConcatLimit) {
  String a = String::Fill('a', 20000);
  EXPECT_TRUE(String::Concat(a, String::Fill('b', 13000)).IsNull());
  String joined = String::Concat(a, String::Fill('b', 12768));
  EXPECT_EQ(32768u, joined.ByteCount());
  EXPECT_EQ('b', joined.data[32767]);
  EXPECT_EQ('\0', joined.data[32768]);
}

TEST_F(StringTest, SizeLengthAndCompare) {
  struct {
    const char* text;
    uint32_t size, length;
  } cases[] = {{"\xC3\xA9", 2, 1}, {"\xF0\x9F\x98\x80", 4, 4}, {"a\x80" "b", 3, 3}, {"\xE2\x82\xAC!", 4, 2}};
  for (auto& c : cases) {
    String s = String::FromCString(c.text);
    EXPECT_EQ(c.size, s.ByteCount()) << c.text;
    EXPECT_EQ(c.length, s.Length()) << c.text;
  }
  String ab = String::FromCString("ab"), abc = String::FromCString("abc");
  EXPECT_EQ(-1, String::Compare(ab, abc));
  EXPECT_EQ(1, String::Compare(abc, ab));
  EXPECT_TRUE(String::LessThan(ab, abc));
  EXPECT_EQ(1, String::Compare(String::FromCString("\xFF"), String::FromCString("a")));
  EXPECT_EQ(QString::fromUtf8("\xC3\xA9"), String::FromQString(QString::fromUtf8("\xC3\xA9")).ToQString());
}

TEST_F(StringTest, StreamForms) {
  BytesWriter writer;
  String::FromCString("hey").Write(writer);
  EXPECT_EQ(Natural(3) + "hey", writer.bytes);

  BytesReader reader(writer.bytes);
  String back;
  String::Read(reader, back);
  EXPECT_TRUE(reader.IsOk());
  EXPECT_TRUE(String::Equals(back, String::FromCString("hey")));

  BytesReader tooLong(Natural(32769) + "xyz");
  String::Read(tooLong, back);
  EXPECT_TRUE(back.IsNull());
  EXPECT_FALSE(tooLong.IsOk());
  EXPECT_NE(std::string::npos, ZuvTest_ReadFile(dir_.File("warnings.log")).find(" : l > MAXSTRINGLENGTH (32769)\n"));
}

TEST_F(StringTest, FramesReleaseWhatTheyOwn) {
  FastMemory_Classes& pool = FastMemory_Transient::Pool();
  uint32_t before = pool.Category(40).current;
  String kept;
  {
    AutoUnlocker inner;
    String::FromCString("dropped");
    kept = String::FromCString("kept");
    kept.AddRef();
    EXPECT_EQ(before + 12 + 9, pool.Category(40).current);
  }
  EXPECT_EQ(before + 9, pool.Category(40).current);
  EXPECT_STREQ("kept", kept.Data());
  kept.Release();
  EXPECT_EQ(before, pool.Category(40).current);
}

TEST_F(StringTest, CopyIntoABuffer) {
  String text = String::FromCString("abc");
  alignas(8) char buffer[16];
  char* cursor = buffer;
  EXPECT_EQ(8u, text.MemorySize());
  String copy = text.CopyInto(cursor);
  EXPECT_EQ(buffer + 8, cursor);
  EXPECT_EQ(buffer + 4, copy.data);
  EXPECT_TRUE(String::Equals(copy, text));
  EXPECT_EQ(0u, String().MemorySize());
}

// A text argument: null for nullptr; `length` for texts with NUL bytes.
String Arg(const char* text, uint32_t length = UINT32_MAX) {
  if (!text) return String();
  return length == UINT32_MAX ? String::FromCString(text) : String::FromBytes(text, length);
}

// "<null>" for the null String.
std::string Shown(String text) { return text.IsNull() ? "<null>" : std::string(text.data, text.length); }

TEST_F(StringTest, TextFunctionsGiveTheSameStringNewStringsOrNull) {
  struct Case {
    const char* name;
    std::function<String()> call;
    const char* expected;   // nullptr: the null String
  };
  String trimmed = Arg("ab");
  String word = Arg("hello");
  const Case cases[] = {
      {"Trim spaces", [] { return String::Trim(Arg("  a b  ")); }, "a b"},
      {"Trim no-break spaces", [] { return String::Trim(Arg("\xC2\xA0x\xC2\xA0")); }, "x"},
      {"Trim a lone C2", [] { return String::Trim(Arg(" \xC2")); }, "\xC2"},
      {"Trim all spaces", [] { return String::Trim(Arg("   ")); }, ""},
      {"Trim null", [] { return String::Trim(String()); }, ""},
      {"At 1", [] { return String::At(Arg("a\xC3\xA9"), 1); }, "a"},
      {"At a two-byte character", [] { return String::At(Arg("a\xC3\xA9"), 2); }, "\xC3\xA9"},
      {"At past the last character", [] { return String::At(Arg("a\xC3\xA9"), 3); }, nullptr},
      {"At 0", [] { return String::At(Arg("a"), 0); }, nullptr},
      {"At a character cut by the end", [] { return String::At(Arg("a\xC3"), 2); }, "\xC3"},
      {"ByteSlice at 0", [] { return String::ByteSlice(Arg("hello"), 0, 2); }, "he"},
      {"ByteSlice inside", [] { return String::ByteSlice(Arg("hello"), 1, 3); }, "ell"},
      {"ByteSlice past the end of the text", [] { return String::ByteSlice(Arg("hello"), 3, 9); }, "lo"},
      {"ByteSlice of no bytes", [] { return String::ByteSlice(Arg("hello"), 1, 0); }, ""},
      {"ByteSlice at the end", [] { return String::ByteSlice(Arg("hello"), 5, 1); }, ""},
      {"FromCode 65", [] { return String_FromCode(65); }, "A"},
      {"FromCode 255", [] { return String_FromCode(255); }, "\xFF"},
      {"FromCode 0", [] { return String_FromCode(0); }, nullptr},
      {"FromCode 256", [] { return String_FromCode(256); }, nullptr},
      {"ByteSliceFrom the whole text", [] { return String_ByteSliceFrom(Arg("hello"), 1, 9); }, "hello"},
      {"ByteSliceFrom position 2", [] { return String_ByteSliceFrom(Arg("hello"), 2, 3); }, "ell"},
      {"ByteSliceFrom past the text", [] { return String_ByteSliceFrom(Arg("hello"), 6, 1); }, ""},
      {"ByteSliceFrom position 0", [] { return String_ByteSliceFrom(Arg("hello"), 0, 3); }, ""},
      {"WordRange with single spaces", [] { return String_WordRange(Arg("one,  two three"), Arg(" ,"), 1, 3); },
       "one two three"},
      {"WordRange from word 2", [] { return String_WordRange(Arg("one,  two three"), Arg(" ,"), 2, 1); }, "two"},
      {"WordRange ending with the text", [] { return String_WordRange(Arg(" one two "), Arg(" "), 2, 5); }, "two"},
      {"WordRange past the words", [] { return String_WordRange(Arg("one two"), Arg(" "), 3, 1); }, ""},
      {"WordRange with a second set", [] { return String_WordRange(Arg("a,b"), Arg(" \0,", 3), 1, 3); },
       "a , b"},
      {"WordRange of a null text", [] { return String_WordRange(String(), Arg(" "), 1, 1); }, nullptr},
      {"WordRange with null separators", [] { return String_WordRange(Arg("a"), String(), 1, 1); }, nullptr},
      {"WordRange from 0", [] { return String_WordRange(Arg("a"), Arg(" "), 0, 1); }, nullptr},
      {"WordRange of 0 words", [] { return String_WordRange(Arg("a"), Arg(" "), 1, 0); }, nullptr},
      {"Dummy", [] { return String_Dummy(Arg("x"), Number{0}); }, "DUMMY"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    String result = c.call();
    EXPECT_EQ(c.expected ? std::string(c.expected) : "<null>", Shown(result));
  }
  // The same String, not a copy, where nothing is cut.
  EXPECT_EQ(trimmed.data, String::Trim(trimmed).data);
  EXPECT_EQ(word.data, String::ByteLeft(word, 5).data);
  EXPECT_EQ(word.data, String::ByteSlice(word, 0, 9).data);
  EXPECT_EQ(word.data, String_ByteSliceFrom(word, 1, 5).data);
}

TEST_F(StringTest, SearchesSeeTheirTextsUpToTheFirstNul) {
  struct Case {
    const char* name;
    uint32_t result, expected;
  };
  const Case cases[] = {
      {"Pos", String::Pos(Arg("b"), Arg("abc")), 2},
      {"Pos counts characters", String::Pos(Arg("c"), Arg("a\xC3\xA9" "c")), 3},
      {"Pos of a substring", String::Pos(Arg("bc"), Arg("abc")), 2},
      {"Pos without a match", String::Pos(Arg("x"), Arg("abc")), 0},
      {"Pos of a null pattern", String::Pos(String(), Arg("abc")), 1},
      {"Pos in a null text", String::Pos(Arg("a"), String()), 0},
      {"Pos after a NUL", String::Pos(Arg("b"), Arg("a\0b", 3)), 0},
      {"Code", String::Code(Arg("ABC"), 2), 66},
      {"Code of a high byte", String::Code(Arg("\xFF"), 1), 255},
      {"Code at 0", String::Code(Arg("ABC"), 0), 0},
      {"Code past the end", String::Code(Arg("ABC"), 4), 0},
      {"Contains a character", String_Contains(Arg("abc"), Arg("c")), 1},
      {"Contains a substring", String_Contains(Arg("abc"), Arg("bc")), 1},
      {"Contains no match", String_Contains(Arg("abc"), Arg("d")), 0},
      {"Contains the empty text", String_Contains(Arg("abc"), Arg("")), 1},
      {"Contains a null pattern", String_Contains(Arg("abc"), String()), 1},
      {"Contains in a null text", String_Contains(String(), Arg("")), 0},
      {"Contains after a NUL", String_Contains(Arg("a\0b", 3), Arg("b")), 0},
      {"FindInWindow an empty pattern", String_FindInWindow(Arg(""), Arg("abc"), 1, 5), 1},
      {"FindInWindow from beyond the text", String_FindInWindow(Arg(""), Arg("abc"), 4, 5), 0},
      {"FindInWindow from 0", String_FindInWindow(Arg("a"), Arg("abc"), 0, 5), 0},
      {"FindInWindow a window of 0", String_FindInWindow(Arg("a"), Arg("abc"), 1, 0), 0},
      {"FindInWindow a match that fits", String_FindInWindow(Arg("c"), Arg("abc"), 1, 3), 3},
      {"FindInWindow a match past the window", String_FindInWindow(Arg("c"), Arg("abc"), 1, 2), 0},
      {"FindInWindow counted from the start", String_FindInWindow(Arg("c"), Arg("abc"), 2, 2), 2},
      {"FindInWindow a substring", String_FindInWindow(Arg("bc"), Arg("abcbc"), 3, 3), 2},
      {"FindInWindow no match", String_FindInWindow(Arg("x"), Arg("abc"), 1, 9), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(c.expected, c.result) << c.name;
}

TEST_F(StringTest, AWordRangeStopsBeforeTheWordThatWouldPassTheLimit) {
  std::string text;
  for (int i = 0; i < 12000; ++i) text += "a,";
  // Every comma is a word of its own and gains a space on each side.
  String range = String_WordRange(Arg(text.data(), static_cast<uint32_t>(text.size())), Arg(" \0,", 3), 1, 30000);
  EXPECT_EQ(32767u, range.ByteCount());   // 16384 words; the next would make 32769 bytes
  EXPECT_EQ("a , a", Shown(range).substr(0, 5));
}

TEST(StringFrames, NoFrameIsFatal) {
  EXPECT_DEATH(String::FromCString("x"), "AutoUnlocker top\\[0\\] == 0");
}

}  // namespace
