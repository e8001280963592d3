// Strings: null versus empty, the length limit, counting and frames.
#include "type/strings_.h"

#include <gtest/gtest.h>

#include <QString>
#include <climits>
#include <functional>
#include <qrcodegen.hpp>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "util/rw.h"
#include "type/numbers.h"
#include "support/tempdir.h"
#include "support/texts.h"
#include "util/fastmem.h"

namespace {

// A reader over a byte string with an ok flag.
class BytesReader : public Readable {
 public:
  // The bytes are taken by value and moved in, so the reader keeps its own copy and a test may
  // pass a temporary.
  explicit BytesReader(std::string bytes) : bytes_(std::move(bytes)) {}
  // A read is all or nothing. When fewer than n bytes remain, the destination and the position
  // stay as they were and only the flag changes, so a test that reads must look at IsOk() to tell
  // a failed read from a good one.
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

// Collects what is written in a public string, so a test can compare it byte by byte and then hand
// it to a BytesReader for the way back.
class BytesWriter : public Writable {
 public:
  void Write(const void* source, uint32_t n) override { bytes.append(static_cast<const char*>(source), n); }
  std::string bytes;
};

// Gives the four bytes of n in the machine's own byte order. The tests put it in front of a text
// to build the stream form of a String: Natural(3) + "hey" is seven bytes.
std::string Natural(uint32_t n) { return std::string(reinterpret_cast<const char*>(&n), 4); }

class StringTest : public DataDirTest {
 protected:
  // Open for the whole test body, as Strings need a current frame when they are made; the last
  // test in the file shows that making one without a frame ends the process. As a member it is
  // built before the body runs and destroyed after the body's local Strings.
  AutoUnlocker frame_;
};

// Equals and Compare treat null and empty as the same text, so IsNull() is what tells them apart.
// Code that uses null as its failure result has to test IsNull() and not compare with "".
TEST_F(StringTest, NullDiffersFromEmpty) {
  String null;
  String empty = String::FromCString("");
  EXPECT_TRUE(null.IsNull());
  EXPECT_FALSE(empty.IsNull());
  EXPECT_EQ('\0', empty.data[0]);
  EXPECT_TRUE(String::Equals(null, empty));
  EXPECT_EQ(0, String::Compare(null, empty));
  // Joining two nulls gives an empty String that is not null. A null from Concat can therefore be
  // read as "too long", as in the next test.
  String both = String::Concat(null, null);
  EXPECT_FALSE(both.IsNull());
  EXPECT_EQ(0u, both.ByteCount());
}

// The limit is 32768 bytes and is inclusive: 20000 + 13000 = 33000 gives null, while 20000 + 12768
// = 32768 still fits. The closing NUL does not count towards it, so it sits at index 32768, one
// past the last counted byte.
TEST_F(StringTest, ConcatLimit) {
  String a = String::Fill('a', 20000);
  EXPECT_TRUE(String::Concat(a, String::Fill('b', 13000)).IsNull());
  String joined = String::Concat(a, String::Fill('b', 12768));
  EXPECT_EQ(32768u, joined.ByteCount());
  EXPECT_EQ('b', joined.data[32767]);
  EXPECT_EQ('\0', joined.data[32768]);
}

TEST_F(StringTest, SizeLengthAndCompare) {
  // Length counts a whole two-byte or three-byte sequence as one, so the euro sign and "!" make 2
  // from four bytes. The four-byte sequence counts as 4, one for each byte, and a stray 0x80
  // counts as 1. The literal is split before "b" because b is a hex digit and would otherwise
  // become part of the \x80 escape; other literals below are split for the same reason.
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
  // Bytes compare as unsigned values. With signed chars 0xFF would be -1 and sort before "a".
  EXPECT_EQ(1, String::Compare(String::FromCString("\xFF"), String::FromCString("a")));
  EXPECT_EQ(QString::fromUtf8("\xC3\xA9"), String::FromQString(QString::fromUtf8("\xC3\xA9")).ToQString());
}

TEST_F(StringTest, StreamForms) {
  BytesWriter writer;
  String::FromCString("hey").Write(writer);
  // The stream form is a four-byte length followed by the bytes, with no closing NUL.
  EXPECT_EQ(Natural(3) + "hey", writer.bytes);

  BytesReader reader(writer.bytes);
  String back;
  String::Read(reader, back);
  EXPECT_TRUE(reader.IsOk());
  EXPECT_TRUE(String::Equals(back, String::FromCString("hey")));

  // The announced length is one over the limit and just three bytes follow. The log line checked
  // below proves that the length itself was refused, since a plain short read would also leave the
  // reader failed. The String that held "hey" must end up null, not keep its old text.
  BytesReader tooLong(Natural(32769) + "xyz");
  String::Read(tooLong, back);
  EXPECT_TRUE(back.IsNull());
  EXPECT_FALSE(tooLong.IsOk());
  EXPECT_NE(std::string::npos, ZuvTest_ReadFile(dir_.File("warnings.log")).find(" : l > MAXSTRINGLENGTH (32769)\n"));
}

TEST_F(StringTest, FramesReleaseWhatTheyOwn) {
  FastMemory_Classes& pool = FastMemory_Transient::Pool();
  // Counted after the fixture's frame is open, so the checks below measure differences and do not
  // depend on what else is in the pool.
  uint32_t before = pool.Category(40).current;
  String kept;
  {
    AutoUnlocker inner;
    // The result is thrown away, yet its memory stays counted until the inner frame closes,
    // because the frame holds a reference of its own.
    String::FromCString("dropped");
    kept = String::FromCString("kept");
    // Without this extra reference the text would be freed when the inner frame closes, and kept
    // would point to released memory.
    kept.AddRef();
    // A String costs four bytes in front of the text, the text and a closing NUL: 4 + 7 + 1 = 12
    // for "dropped" and 4 + 4 + 1 = 9 for "kept".
    EXPECT_EQ(before + 12 + 9, pool.Category(40).current);
  }
  EXPECT_EQ(before + 9, pool.Category(40).current);
  EXPECT_STREQ("kept", kept.Data());
  // Balances the AddRef above. The frame's reference is already gone, so this is the last one and
  // the nine bytes return to the pool.
  kept.Release();
  EXPECT_EQ(before, pool.Category(40).current);
}

// CopyInto lays a String out in memory that the caller provides and moves the cursor past it, so
// several can be placed one after another. "abc" takes 4 + 3 + 1 = 8 bytes, with the text starting
// at offset 4. The copy points into the buffer, so the buffer must outlive it. A null String needs
// no bytes at all.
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
  // UINT32_MAX stands for "no length given", and the text then ends at its first NUL. A literal
  // with a NUL inside needs its length spelled out, as in Arg("a\0b", 3), or the part after the
  // NUL is lost.
  return length == UINT32_MAX ? String::FromCString(text) : String::FromBytes(text, length);
}

TEST_F(StringTest, TextFunctionsGiveTheSameStringNewStringsOrNull) {
  struct Case {
    const char* name;
    // The call is stored and not its result, so it runs inside the loop under the trace that
    // carries the case's name.
    std::function<String()> call;
    const char* expected;   // nullptr: the null String
  };
  // These two are kept outside the table because the checks at the end compare data pointers,
  // which needs the very String that was passed in.
  String trimmed = Arg("ab");
  String word = Arg("hello");
  // Positions differ between the functions: ByteSlice counts bytes from 0, so (1, 3) of "hello" is
  // "ell", while ByteSliceFrom counts from 1 and needs (2, 3) for the same text. At counts
  // characters from 1. WordRange takes a first word and a number of words and joins them with
  // single spaces. A NUL in its separators starts a second set whose characters are words
  // themselves, so "a,b" becomes "a , b". Running past the words gives an empty text; a first word
  // or a count of 0 gives null.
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
    // The text "<null>" stands for a null String, which keeps a null result apart from an empty
    // one; comparing with Equals would let them pass for each other.
    EXPECT_EQ(c.expected ? std::string(c.expected) : "<null>", ZuvTest_Shown(result));
  }
  // The same String, not a copy, where nothing is cut.
  EXPECT_EQ(trimmed.data, String::Trim(trimmed).data);
  EXPECT_EQ(word.data, String::ByteLeft(word, 5).data);
  // The count of 9 runs past the five bytes and is cut to the end, so the slice is the whole text
  // and shares its storage.
  EXPECT_EQ(word.data, String::ByteSlice(word, 0, 9).data);
  EXPECT_EQ(word.data, String_ByteSliceFrom(word, 1, 5).data);
}

TEST_F(StringTest, SearchesSeeTheirTextsUpToTheFirstNul) {
  struct Case {
    const char* name;
    // Here the results are plain numbers, worked out while the table is built; the loop below
    // merely compares them.
    uint32_t result, expected;
  };
  // Results count from 1 and 0 means not found; an empty or null pattern matches at 1 in a text
  // that is not null. Pos takes the pattern first, String_Contains the text first. FindInWindow
  // takes pattern, text, start and window size, and counts its result from the start: "c" in "abc"
  // from 2 gives 2, not 3. The whole match must lie in the window: "bc" in "abcbc" from 3 with
  // size 3 sees "cbc" and fits at 2, while "c" in "abc" from 1 with size 2 is out of reach.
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
  // The text is 24000 bytes and so within the limit, but its 24000 words with spaces between them
  // would take 47999. Asking for 30000 words leaves the byte limit as the one thing that can end
  // the range.
  for (int i = 0; i < 12000; ++i) text += "a,";
  // Every comma is a word of its own and gains a space on each side.
  String range = String_WordRange(Arg(text.data(), static_cast<uint32_t>(text.size())), Arg(" \0,", 3), 1, 30000);
  // n words of one byte take 2n - 1 bytes. The range is shortened to whole words and not turned
  // into null, unlike Concat and Repeat when they pass the limit.
  EXPECT_EQ(32767u, range.ByteCount());   // 16384 words; the next would make 32769 bytes
  EXPECT_EQ("a , a", ZuvTest_Shown(range).substr(0, 5));
}

TEST_F(StringTest, SlicingCountsCharactersAndRepetitionKeepsTheLimit) {
  struct Case {
    const char* name;
    std::function<String()> call;
    const char* expected;   // nullptr: the null String
  };
  // ByteSlice2 packs its start and count into one number, start * 65536 + count, so 65539 means
  // three bytes from offset 1. ByteMid gives null for a negative start or one past the end, but an
  // empty text exactly at the end. WordAt gets text and separators in one String, split at the
  // first NUL; without that NUL the result is null. A further NUL does not start a second set
  // here: in "a,b" word 2 is "b", where WordRange would count the comma as a word.
  const Case cases[] = {
      {"Left 1", [] { return String::Left(Arg("a\xC3\xA9"), 1); }, "a"},
      {"Left 0", [] { return String::Left(Arg("ab"), 0); }, ""},
      {"Left a character cut by the end", [] { return String::Left(Arg("a\xE2\x82"), 2); }, "a\xE2\x82"},
      {"Right 1", [] { return String::Right(Arg("a\xC3\xA9"), 1); }, "\xC3\xA9"},
      {"Right 0", [] { return String::Right(Arg("ab"), 0); }, ""},
      {"ByteRight 2", [] { return String::ByteRight(Arg("hello"), 2); }, "lo"},
      {"ByteSlice2", [] { return String::ByteSlice2(Arg("hello"), 1 * 65536 + 3); }, "ell"},
      {"ByteSlice2 of no bytes", [] { return String::ByteSlice2(Arg("hello"), 1 * 65536); }, ""},
      {"ByteSlice2 past the end", [] { return String::ByteSlice2(Arg("hello"), 9 * 65536 + 3); }, ""},
      {"ByteMid", [] { return String::ByteMid(Arg("hello"), 3, 9); }, "lo"},
      {"ByteMid negative", [] { return String::ByteMid(Arg("hello"), -1, 2); }, nullptr},
      {"ByteMid past the end", [] { return String::ByteMid(Arg("hello"), 6, 2); }, nullptr},
      {"ByteMid at the end", [] { return String::ByteMid(Arg("hello"), 5, 2); }, ""},
      {"ByteMid of a null text", [] { return String::ByteMid(String(), 0, 2); }, ""},
      {"Repeat", [] { return String::Repeat(Arg("ab"), 3); }, "ababab"},
      {"Repeat 0", [] { return String::Repeat(Arg("ab"), 0); }, ""},
      {"Repeat past the limit", [] { return String::Repeat(Arg("ab"), 16385); }, nullptr},
      {"Repeat more than the limit's count", [] { return String::Repeat(Arg("a"), 32769); }, nullptr},
      // 2^31 copies of two bytes wrap to 0 in 32 bits.
      {"Repeat whose size wraps in 32 bits", [] { return String::Repeat(Arg("ab"), 0x80000000u); }, nullptr},
      {"WordAt 2", [] { return String::WordAt(Arg("one, two\0, ", 11), 2); }, "two"},
      {"WordAt with the second part as one set", [] { return String::WordAt(Arg("a,b\0 \0,", 7), 2); }, "b"},
      {"WordAt past the words", [] { return String::WordAt(Arg("one\0 ", 5), 2); }, ""},
      {"WordAt without separators", [] { return String::WordAt(Arg("one two"), 1); }, nullptr},
      {"WordAt 0", [] { return String::WordAt(Arg("one\0 ", 5), 0); }, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.expected ? std::string(c.expected) : "<null>", ZuvTest_Shown(c.call()));
  }
  // Three bytes but two characters: Left and Right reach the whole text with 2, ByteRight needs 3.
  // A call that cuts nothing hands back the same storage.
  String word = Arg("a\xC3\xA9");
  EXPECT_EQ(word.data, String::Left(word, 5).data);
  EXPECT_EQ(word.data, String::Left(word, 2).data);
  EXPECT_EQ(word.data, String::Right(word, 2).data);
  EXPECT_EQ(word.data, String::ByteRight(word, 3).data);
  EXPECT_EQ(word.data, String::Repeat(word, 1).data);
  // 16384 copies of two bytes are exactly 32768, the largest result allowed; one copy more is the
  // null case in the table.
  String full = String::Repeat(Arg("ab"), 16384);
  EXPECT_EQ(32768u, full.ByteCount());
  EXPECT_EQ("ab", ZuvTest_Shown(full).substr(32766));
}

// BytePos counts bytes where Pos counts characters, so "c" after "a" and a two-byte letter is at 4
// and not 3. RPos and FindOf look past NUL bytes, unlike Pos. CountPos goes on after the end of a
// match, so "aa" is found once in "aaa". RFindOf compares whole characters: the lead byte 0xC3 in
// the set does not match a letter that begins with it.
TEST_F(StringTest, SearchesAndWordsFindPositions) {
  struct Case {
    const char* name;
    uint32_t result, expected;
  };
  // SliceBytePos2 gets pattern and text in one String, split at the first NUL, and start * 65536 +
  // window with the start counted from 0. For "abcbc", start 3 and window 2 it sees "bc" and finds
  // "c" at 2; a window of 1 sees just "b" and gives 0. LinePos gives the position of the nth line
  // break, not of a line's first character: the second one in "a\nbc\nd" is at 5, and there is no
  // third. In WordCount a run from the second set is one word, so "a,,b" has 3.
  const Case cases[] = {
      {"BytePos counts bytes", String::BytePos(Arg("c"), Arg("a\xC3\xA9" "c")), 4},
      {"BytePos of a null pattern", String::BytePos(String(), Arg("abc")), 1},
      {"BytePos in a null text", String::BytePos(Arg("a"), String()), 0},
      {"RPos", String::RPos(Arg("b"), Arg("abcb")), 4},
      {"RPos counts characters", String::RPos(Arg("b"), Arg("\xC3\xA9" "b")), 2},
      {"RPos sees NUL bytes", String::RPos(Arg("b"), Arg("b\0b", 3)), 3},
      {"RPos of an empty pattern", String::RPos(Arg(""), Arg("a\xC3\xA9")), 2},
      {"RPos of a longer pattern", String::RPos(Arg("abc"), Arg("ab")), 0},
      {"RPos without a match", String::RPos(Arg("x"), Arg("ab")), 0},
      {"CountPos does not overlap", String::CountPos(Arg("aa"), Arg("aaaa")), 2},
      {"CountPos resumes after a match", String::CountPos(Arg("aa"), Arg("aaa")), 1},
      {"CountPos of an empty pattern", String::CountPos(Arg(""), Arg("aaa")), 0},
      {"CountPos of a pattern that begins with NUL", String::CountPos(Arg("\0a", 2), Arg("aaa")), 0},
      {"FindOf", String::FindOf(Arg("x\xC3\xA9yz"), Arg("zy")), 3},
      {"FindOf skips NUL bytes", String::FindOf(Arg("\0a", 2), Arg("a")), 2},
      {"FindOf none", String::FindOf(Arg("abc"), Arg("x")), 0},
      {"FindOf with a null set", String::FindOf(Arg("abc"), String()), 0},
      {"FindNotOf", String::FindNotOf(Arg("aab"), Arg("a")), 3},
      {"FindNotOf all in the set", String::FindNotOf(Arg("aa"), Arg("a")), 0},
      {"FindNotOf with a null set", String::FindNotOf(Arg(""), String()), 1},
      {"FindNotOf in a null text", String::FindNotOf(String(), Arg("a")), 0},
      {"RFindOf", String::RFindOf(Arg("abab"), Arg("a")), 3},
      {"RFindOf a whole character", String::RFindOf(Arg("\xC3\xA9x"), Arg("\xC3\xA9")), 1},
      {"RFindOf a character only partly in the set", String::RFindOf(Arg("\xC3\xA9x"), Arg("\xC3")), 0},
      {"RFindOf with an empty set", String::RFindOf(Arg("ab"), Arg("")), 0},
      {"RFindNotOf", String::RFindNotOf(Arg("abaa"), Arg("a")), 2},
      {"RFindNotOf none", String::RFindNotOf(Arg("aa"), Arg("a")), 0},
      {"SliceBytePos2", String::SliceBytePos2(Arg("c\0abcbc", 7), 2 * 65536 + 2), 1},
      {"SliceBytePos2 counted from start", String::SliceBytePos2(Arg("c\0abcbc", 7), 3 * 65536 + 2), 2},
      {"SliceBytePos2 past the window", String::SliceBytePos2(Arg("c\0abcbc", 7), 3 * 65536 + 1), 0},
      {"SliceBytePos2 an empty pattern", String::SliceBytePos2(Arg("\0abc", 4), 0 * 65536 + 5), 1},
      {"SliceBytePos2 from the end", String::SliceBytePos2(Arg("\0abc", 4), 3 * 65536 + 5), 0},
      {"SliceBytePos2 without separator", String::SliceBytePos2(Arg("abc"), 5), 0},
      {"SliceBytePos2 a window of 0", String::SliceBytePos2(Arg("a\0a", 3), 0), 0},
      {"LinePos 2", String::LinePos(Arg("a\nbc\nd"), 2), 5},
      {"LinePos past the lines", String::LinePos(Arg("a\nbc\nd"), 3), 0},
      {"LinePos 0", String::LinePos(Arg("a\nb"), 0), 0},
      {"WordCount one set", String::WordCount(Arg("a, b"), Arg(" ,")), 2},
      {"WordCount two sets", String::WordCount(Arg("a, b"), Arg(" \0,", 3)), 3},
      {"WordCount a run of the second set", String::WordCount(Arg("a,,b"), Arg(" \0,", 3)), 3},
      {"WordCount of a null text", String::WordCount(String(), Arg(" ")), 0},
      {"WordCount with null separators", String::WordCount(Arg("a b"), String()), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(c.expected, c.result) << c.name;
}

// Capitalize and Decapitalize change every letter, not just the first. Broken UTF-8 is treated in
// two ways. Capitalize drops it: in the second case 0xC3 takes the "b" after it along and the
// stray 0x80 goes too, leaving "AC". RemoveAccents puts a three-byte replacement character in its
// place, so 20000 bad bytes would become 60000, over the limit.
TEST_F(StringTest, CaseMappingAndAccentsWorkOnCodePoints) {
  struct Case {
    const char* name;
    std::function<String()> call;
    const char* expected;
  };
  // RemoveAccents strips marks from letters that Unicode can split into a base letter and a mark.
  // Sharp s and the o with a stroke have no such split, so they come back unchanged.
  const Case cases[] = {
      {"Capitalize", [] { return String::Capitalize(Arg("a\xC3\xA9z"), Arg("en_US")); }, "A\xC3\x89Z"},
      {"Capitalize drops broken sequences", [] { return String::Capitalize(Arg("a\xC3" "b\x80" "c"), Arg("de_DE")); },
       "AC"},
      {"Capitalize an empty text", [] { return String::Capitalize(String(), Arg("en_US")); }, ""},
      {"Decapitalize", [] { return String::Decapitalize(Arg("\xC3\x80" "B"), Arg("de_DE")); }, "\xC3\xA0" "b"},
      {"RemoveAccents", [] { return String::RemoveAccents(Arg("Cr\xC3\xA8me br\xC3\xBBl\xC3\xA9" "e")); },
       "Creme brulee"},
      {"RemoveAccents of a decomposed mark", [] { return String::RemoveAccents(Arg("e\xCC\x81")); }, "e"},
      {"RemoveAccents keeps other letters", [] { return String::RemoveAccents(Arg("\xC3\x9F\xC3\xB8")); },
       "\xC3\x9F\xC3\xB8"},
      {"RemoveAccents of an empty text", [] { return String::RemoveAccents(Arg("")); }, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.expected, ZuvTest_Shown(c.call()));
  }
  // Broken UTF-8 grows as replacement characters: past the limit it is null, never an overlong String.
  EXPECT_TRUE(String::RemoveAccents(String::Fill('\x80', 20000)).IsNull());
}

TEST_F(StringTest, CollationKeysOrderTextsAsTheLanguageDoes) {
  // A key is meant for String::Compare and Equals against keys of the same language, as its bytes
  // carry the order; it is not a text to show.
  auto key = [](const char* text, const char* language = "de_DE") {
    return String::Collate(Arg(text), Arg(language));
  };
  // Bytewise the UTF-8 of a-umlaut sorts after z; in German it sorts with a.
  const char* ordered[] = {"a", "A", "\xC3\xA4", "\xC3\x84", "b", "cote", "c\xC3\xB4te", "z"};
  // Comparing neighbours is enough, since a strict order between each pair carries over to the
  // whole list. Accents weigh more than case: both plain forms of "a" come before both forms with
  // an umlaut.
  for (size_t i = 0; i + 1 < std::size(ordered); ++i) {
    SCOPED_TRACE(ordered[i]);
    EXPECT_LT(String::Compare(key(ordered[i]), key(ordered[i + 1])), 0) << ordered[i + 1];
  }
  // Composition and width do not count; case, accents and punctuation do.
  EXPECT_TRUE(String::Equals(key("\xC3\xA4"), key("a\xCC\x88")));
  EXPECT_TRUE(String::Equals(key("A1"), key("\xEF\xBC\xA1\xEF\xBC\x91")));   // full-width A and 1
  EXPECT_FALSE(String::Equals(key("a-b"), key("ab")));
  // A locale change makes a new collator; Swedish puts a-umlaut after z.
  EXPECT_GT(String::Compare(key("\xC3\xA4", "sv_SE"), key("z", "sv_SE")), 0);
  // German again after Swedish: a collator left over from the previous call would still put the
  // umlaut after z.
  EXPECT_LT(String::Compare(key("\xC3\xA4"), key("z")), 0);
  String empty = String::Collate(Arg(""), Arg("de_DE"));
  EXPECT_FALSE(empty.IsNull());
  EXPECT_EQ(0u, empty.ByteCount());
}

// The dark modules that the runs of the pages draw, and the pages' module counts.
struct QrDrawing {
  // Column and row pairs, quiet zone included. A set makes the comparison independent of how the
  // modules are divided into runs and pages.
  std::set<std::pair<int, int>> modules;
  // Adds up run lengths, so a module drawn twice counts twice here though the set holds it once.
  std::vector<int> perPage;
};
QrDrawing DrawPages(const std::vector<std::string>& pages) {
  QrDrawing drawing;
  // A run is a rectangle one module high: "M4,4h7v1h-7z" covers columns 4 to 10 of row 4. The
  // width appears again on the way back, and the loop checks that both agree.
  std::regex run("M(\\d+),(\\d+)h(\\d+)v1h-(\\d+)z");
  for (const std::string& page : pages) {
    // The 9 steps over the marker, which is nine characters long, to the first character of the
    // path data.
    size_t begin = page.find("<path d=\"") + 9;
    std::string path = page.substr(begin, page.find('"', begin) - begin);
    int taken = 0;
    for (auto it = std::sregex_iterator(path.begin(), path.end(), run); it != std::sregex_iterator(); ++it) {
      int x = std::stoi((*it)[1]), y = std::stoi((*it)[2]), n = std::stoi((*it)[3]);
      EXPECT_EQ(n, std::stoi((*it)[4]));
      for (int i = 0; i < n; ++i) drawing.modules.insert({x + i, y});
      taken += n;
    }
    drawing.perPage.push_back(taken);
  }
  return drawing;
}

TEST_F(StringTest, QrCodePagesDrawTheSymbolInRunsOfAtMostAThousandModules) {
  // The view box is 21 + 2 * 4 = 29 wide, and the first run is the seven-module top edge of the
  // corner pattern, moved to 4,4 by the quiet zone.
  const std::string header =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
      "<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" \"http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd\">"
      "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" viewBox=\"0 0 29 29\" stroke=\"none\">"
      "<rect width=\"100%\" height=\"100%\" fill=\"none\"/><path d=\"M4,4h7v1h-7z M";
  std::string small = ZuvTest_Shown(String::QrCode(Arg("HELLO"), 1));
  EXPECT_EQ(header, small.substr(0, header.size()));   // version 1: 21 modules and the quiet zone
  EXPECT_EQ("\" fill=\"#000000\"/></svg>", small.substr(small.size() - 24));
  // The first and the last match are the same, so the page has a single path element.
  EXPECT_EQ(small.find("<path"), small.rfind("<path"));

  // "HELLO" has at most 21 * 21 = 441 dark modules and fits one page; 400 characters need a far
  // larger symbol and so exercise the joins between pages.
  for (std::string text : {std::string("HELLO"), std::string(400, 'x')}) {
    SCOPED_TRACE(text.size());
    std::vector<std::string> pages;
    // Pages are asked for from 1 upwards until one closes the svg element, the way a caller would.
    // The test for empty comes first because back() needs an element.
    for (uint32_t page = 1; pages.empty() || pages.back().find("</svg>") == std::string::npos; ++page) {
      // Ends the test if the closing tag never comes, which would otherwise keep the loop running.
      ASSERT_LT(page, 20u);
      pages.push_back(ZuvTest_Shown(String::QrCode(Arg(text.c_str()), page)));
      EXPECT_EQ(page == 1, pages.back().rfind("<?xml", 0) == 0);
    }
    QrDrawing drawing = DrawPages(pages);
    // Encodes the same text directly with the library at the lowest correction level. The expected
    // modules thus come from the symbol itself, shifted by the four modules of the quiet zone.
    qrcodegen::QrCode code = qrcodegen::QrCode::encodeText(text.c_str(), qrcodegen::QrCode::Ecc::LOW);
    std::set<std::pair<int, int>> expected;
    for (int y = 0; y < code.getSize(); ++y)
      for (int x = 0; x < code.getSize(); ++x)
        if (code.getModule(x, y)) expected.insert({x + 4, y + 4});
    EXPECT_EQ(expected, drawing.modules);
    // Pages before the last are exactly full, so a run that crosses the thousandth module has to
    // be split, with its rest on the next page.
    for (size_t i = 0; i + 1 < pages.size(); ++i) EXPECT_EQ(1000, drawing.perPage[i]);
    EXPECT_LE(drawing.perPage.back(), 1000);
    // A page past the last draws nothing and does not end the drawing.
    std::string after = ZuvTest_Shown(String::QrCode(Arg(text.c_str()), static_cast<uint32_t>(pages.size() + 1)));
    EXPECT_EQ("<path d=\"\" fill=\"#000000\"/>", after);
  }
  // Version 40 holds 2953 bytes at the lowest correction level. 3000 is well within the String
  // limit, so the null comes from the encoding and not from the length check.
  EXPECT_TRUE(String::QrCode(String::Fill('x', 3000), 1).IsNull());   // beyond version 40
}

// Uses TEST and not the fixture, whose frame_ would supply the frame that must be absent here. The
// statement runs in a child process, so the abort does not end the test program, and the brackets
// are escaped because the message is matched as a regular expression.
TEST(StringFrames, NoFrameIsFatal) {
  EXPECT_DEATH(String::FromCString("x"), "AutoUnlocker top\\[0\\] == 0");
}

}  // namespace
