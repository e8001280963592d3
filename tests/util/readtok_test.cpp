// ReadToken: its serialised form, the ok flag that must be acknowledged, and
// refusing serialised lengths the stream cannot back.
#include "util/readtok.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/tempdir.h"
#include "type/strings_.h"
#include "util/fastmem.h"

namespace {

// Drives ReadToken from both ends: tokens are built from literal bytes, serialised into a Sink
// that gathers the output in a string, and rebuilt from a second ReadToken acting as the stream.
// Contents shows the bytes a token holds whatever its position, Serialized the exact form it
// writes. A failed read sets a flag that must be cleared with SetOk before the token is destroyed
// or assigned over, so cases that provoke a failure end with SetOk unless they expect the process
// to die.
class Sink : public Writable {
 public:
  void Write(const void* source, uint32_t n) override { bytes.append(static_cast<const char*>(source), n); }
  std::string bytes;
};

std::string Contents(const Token& token) {
  return std::string(reinterpret_cast<const char*>(token.Bytes()), token.Length());
}

std::string Serialized(const ReadToken& token) {
  Sink sink;
  token.WriteTo(sink);
  return sink.bytes;
}

TEST(ReadTokenTest, SerialisedFormRoundTrips) {
  ReadToken token(std::string("ab"));
  token.ReadByte();
  // Length 2 in four little-endian bytes, the bytes themselves, position 1 in four bytes and a
  // final 1 for a token that is ok: 4 + 2 + 4 + 1 = 11. The size is passed explicitly because the
  // literal contains zero bytes.
  EXPECT_EQ(std::string("\x02\0\0\0ab\x01\0\0\0\x01", 11), Serialized(token));
  EXPECT_EQ(std::string("\0\0\0\0\0\0\0\0\x01", 9), Serialized(ReadToken()));

  ReadToken stream(Serialized(token));
  ReadToken back(Token_Serialized{}, stream);
  EXPECT_TRUE(stream.IsOk());
  EXPECT_TRUE(stream.IsAtEnd());
  EXPECT_EQ("ab", Contents(back));
  EXPECT_EQ(1u, back.Position());
  EXPECT_EQ('b', back.ReadByte());
  EXPECT_TRUE(back.IsOk());
}

TEST(ReadTokenTest, ConstructorsCopyOrAdopt) {
  // The block comes from the main pool because the adopting token takes it over; the test itself
  // does not free it.
  uint8_t* block = static_cast<uint8_t*>(FastMemory_Main::Allocate(3));
  std::memcpy(block, "xyz", 3);
  ReadToken adopted(Token_Adopt{}, block, 3);
  EXPECT_EQ(block, adopted.Bytes());
  ReadToken copied("xyz", 3);
  EXPECT_NE(copied.Bytes(), adopted.Bytes());
  EXPECT_EQ("xyz", Contents(copied));

  adopted.ReadByte();
  adopted.ReadNatural();  // fails: 2 bytes left
  // Copy construction carries over position 1 and the failed flag, whereas assignment restarts at
  // 0. Two tokens now hold an unacknowledged failure, so each needs its own SetOk.
  ReadToken copy(adopted);
  EXPECT_EQ(1u, copy.Position());
  EXPECT_FALSE(copy.IsOk());
  copy.SetOk();
  adopted.SetOk();

  ReadToken empty;
  EXPECT_NE(nullptr, empty.Bytes());
  EXPECT_TRUE(empty.IsAtEnd());
}

TEST(ReadTokenTest, ShortReadCopiesNothingAndMustBeAcknowledged) {
  {
    ReadToken token("abc", 3);
    // The dashes would reveal a partial copy of the three bytes that are there.
    char out[4] = {'-', '-', '-', '-'};
    token.Read(out, 4);
    EXPECT_FALSE(token.IsOk());
    EXPECT_EQ(std::string("----", 4), std::string(out, 4));
    EXPECT_EQ(0u, token.Position());
    EXPECT_EQ(0u, token.ReadNatural());
    token.SetOk();
  }
  EXPECT_DEATH(
      {
        ReadToken token("abc", 3);
        token.ReadNatural();
      },
      "Error #7re19");
  // Assigning over an unacknowledged token is the same loss.
  EXPECT_DEATH(
      {
        ReadToken token("abc", 3);
        token.SetFailed();
        token = ReadToken();
      },
      "Error #7re19");
}

TEST(ReadTokenTest, AssignmentCopiesBytesAndFlagAndRestarts) {
  ReadToken source("hello", 5);
  source.ReadByte();
  ReadToken target("xy", 2);
  target = source;
  EXPECT_EQ("hello", Contents(target));
  EXPECT_EQ(0u, target.Position());
  EXPECT_TRUE(target.IsOk());
}

TEST(ReadTokenTest, WriteRestWritesTheUnreadBytes) {
  ReadToken token("header:body", 11);
  char header[7];
  token.Read(header, 7);
  Sink sink;
  token.WriteRest(sink);
  EXPECT_EQ("body", sink.bytes);
  EXPECT_TRUE(token.IsAtEnd());
  token.WriteRest(sink);
  EXPECT_EQ("body", sink.bytes);
}

TEST(ReadTokenTest, SerialisedLengthsBeyondTheStreamFailIt) {
  // The third string has all 11 bytes of a two-byte token and is refused only because position 3
  // lies beyond length 2; the others run out of bytes.
  const std::string cases[] = {
      std::string("\xFF\xFF\xFF\xFF", 4),            // length of 4 GiB, nothing behind it
      std::string("\x05\0\0\0abc", 7),               // length 5, three bytes left
      std::string("\x02\0\0\0ab\x03\0\0\0\x01", 11),  // position past the bytes
      std::string("\x02\0\0\0ab\x01\0", 8),           // cut inside the position
      std::string("\x01\0", 2),                       // cut inside the length
  };
  for (const std::string& bytes : cases) {
    SCOPED_TRACE(testing::PrintToString(bytes));
    ReadToken stream(bytes);
    ReadToken token(Token_Serialized{}, stream);
    EXPECT_FALSE(stream.IsOk());
    // The failure is reported on the stream alone. The token comes out empty and ok, so only the
    // stream has to be acknowledged.
    EXPECT_EQ(0u, token.Length());
    EXPECT_TRUE(token.IsOk());
    stream.SetOk();
  }
}

TEST(ReadTokenTest, BuffersAreCountedInTheMainPool) {
  const FastMemory_Category& category = FastMemory_Main::Pool().Category(1);
  uint32_t before = category.current;
  {
    ReadToken token("abcdef", 6);
    ReadToken empty;
    EXPECT_EQ(before + 7, category.current);
  }
  EXPECT_EQ(before, category.current);
}

// Its own data directory keeps the warning out of the working directory.
class ReadTokenStringTest : public DataDirTest {};

TEST_F(ReadTokenStringTest, OverlongStringFailsTheToken) {
  AutoUnlocker frame;
  std::string bytes("\x40\x9C\0\0", 4);  // 40000
  // All 40000 announced bytes are present, so it is the length that makes the read fail and not a
  // short token.
  bytes.append(40000, 'x');
  ReadToken token(bytes);
  String out;
  token.ReadString(out);
  // The warning line itself is the String reader's; here the token must fail.
  EXPECT_FALSE(token.IsOk());
  EXPECT_TRUE(out.IsNull());
  token.SetOk();
}

}  // namespace
