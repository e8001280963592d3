// WriteToken: the growth rule, its serialised form, value semantics, and the
// reader over its bytes.
#include "util/writetok.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "util/fastmem.h"

namespace {

// Checks how WriteToken grows its buffer, what it serialises, how copying, assigning and swapping
// treat the bytes, and how WriteToken_Reader reads them back. Sink collects output for comparison,
// and Serialized also confirms that SerializedSize matches what was really written. Capacity is
// part of the observable behaviour: it is serialised, copied and counted in the pool, but ignored
// by equality.
class Sink : public Writable {
 public:
  void Write(const void* source, uint32_t n) override { bytes.append(static_cast<const char*>(source), n); }
  std::string bytes;
};

std::string Serialized(const WriteToken& token) {
  Sink sink;
  token.WriteTo(sink);
  EXPECT_EQ(sink.bytes.size(), token.SerializedSize());
  return sink.bytes;
}

WriteToken FromString(const std::string& bytes) {
  WriteToken token;
  token.Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
  return token;
}

TEST(WriteTokenTest, GrowsGeometricallyThenLinearlyAndKeepsTheBytes) {
  WriteToken token;
  std::vector<uint32_t> capacities;
  // The loop writes 2638401 bytes, one more than the capacity 2638400, to force the last growth to
  // 3638400.
  for (uint32_t i = 0; i <= 2638400; ++i) {
    // The pattern repeats every 251 bytes, which divides none of the capacities, so bytes
    // displaced by a whole buffer would show.
    uint8_t byte = static_cast<uint8_t>(i * 7 % 251);
    token.Write(&byte, 1);
    if (capacities.empty() || capacities.back() != token.Capacity()) capacities.push_back(token.Capacity());
  }
  std::vector<uint32_t> expected;
  // Doubling goes on while the capacity is at most 1000000, so 819200 still becomes 1638400. From
  // there each step adds 1000000.
  for (uint32_t c = 100; c <= 1000000; c *= 2) expected.push_back(c);
  for (uint32_t c : {1638400u, 2638400u, 3638400u}) expected.push_back(c);
  EXPECT_EQ(expected, capacities);
  bool intact = true;
  for (uint32_t i = 0; i < token.Length(); ++i) intact &= token.Bytes()[i] == static_cast<uint8_t>(i * 7 % 251);
  EXPECT_TRUE(intact);

  // One large write grows as many steps as it needs.
  EXPECT_EQ(400u, FromString(std::string(250, 'x')).Capacity());
}

TEST(WriteTokenTest, ConstructorsSetTheCapacity) {
  std::string bytes(150, 'b');
  // A constructor given bytes allocates exactly their length but at least 100, without rounding
  // 150 up to the 200 of the growth steps.
  EXPECT_EQ(150u, WriteToken(bytes.data(), 150).Capacity());
  WriteToken small(bytes.data(), 10);
  EXPECT_EQ(100u, small.Capacity());
  WriteToken copy(small);
  EXPECT_EQ(100u, copy.Capacity());
  EXPECT_EQ(std::string(10, 'b'), copy.ToString());
  EXPECT_NE(small.Bytes(), copy.Bytes());
  WriteToken empty;
  // A default token has no buffer until something is written to it.
  EXPECT_EQ(0u, empty.Capacity());
  EXPECT_EQ(nullptr, empty.Bytes());
}

TEST(WriteTokenTest, SerialisedFormRoundTrips) {
  WriteToken grown;
  // One byte beyond 819200 takes the capacity to 1638400, or 0x190000, and the length is 0x0C8001.
  // These are the two little-endian numbers in the third prefix.
  std::string chunk(819201, 'g');
  grown.Write(chunk.data(), static_cast<uint32_t>(chunk.size()));
  ASSERT_EQ(1638400u, grown.Capacity());
  // The form is capacity, length, then bytes. A token without a buffer writes only its zero
  // capacity, with no length behind it.
  struct Case {
    WriteToken token;
    std::string prefix;
  } cases[] = {
      {WriteToken(), std::string("\0\0\0\0", 4)},
      {WriteToken("abc", 3), std::string("\x64\0\0\0\x03\0\0\0abc", 11)},
      {grown, std::string("\0\0\x19\0\x01\x80\x0C\0", 8)},
  };
  for (const Case& c : cases) {
    std::string bytes = Serialized(c.token);
    EXPECT_EQ(c.prefix, bytes.substr(0, c.prefix.size()));
    ReadToken stream(bytes);
    WriteToken back(Token_Serialized{}, stream);
    EXPECT_TRUE(stream.IsOk());
    EXPECT_TRUE(stream.IsAtEnd());
    EXPECT_EQ(c.token.Capacity(), back.Capacity());
    EXPECT_TRUE(back == c.token);
  }
}

// The stream is a WriteToken_Reader, so its soft failure is exercised too.
TEST(WriteTokenTest, CorruptSerialisedFormFailsTheStream) {
  // In the third string all three bytes are there, so the capacity alone gets it refused.
  const std::string cases[] = {
      std::string("\x02\0\0\0\x05\0\0\0abcde", 13),      // more bytes than capacity
      std::string("\x64\0\0\0\x05\0\0\0abc", 11),        // more bytes than the stream holds
      std::string("\xFF\xFF\xFF\xFF\x03\0\0\0abc", 11),  // capacity of 4 GiB for 3 bytes
      std::string("\x64\0\0\0\x03\0", 6),                // cut inside the length
  };
  for (const std::string& bytes : cases) {
    SCOPED_TRACE(testing::PrintToString(bytes));
    WriteToken source = FromString(bytes);
    // Unlike a ReadToken, this reader may be destroyed with its failure unacknowledged, so the
    // loop needs no SetOk.
    WriteToken_Reader stream(source);
    WriteToken token(Token_Serialized{}, stream);
    EXPECT_FALSE(stream.IsOk());
    EXPECT_EQ(0u, token.Capacity());
    EXPECT_EQ(0u, token.Length());
  }
}

TEST(WriteTokenTest, ValueSemantics) {
  WriteToken a("abc", 3);
  // The temporary string is gone after this statement, so the token must have copied its bytes by
  // then.
  WriteToken b(std::string(200, 'z').data(), 200);
  WriteToken c;
  c.Write("abc", 3);
  EXPECT_TRUE(a == c);  // capacity does not take part
  EXPECT_FALSE(a == b);

  c = b;
  // Assignment takes over the capacity of the source as well as its bytes.
  EXPECT_EQ(200u, c.Capacity());
  EXPECT_TRUE(c == b);

  a.Swap(b);
  EXPECT_EQ(200u, a.Capacity());
  EXPECT_EQ("abc", b.ToString());

  // Clearing gives up the buffer and not just the length, yet the token can be written to again.
  a.Clear();
  EXPECT_EQ(0u, a.Capacity());
  EXPECT_EQ(0u, a.Length());
  EXPECT_EQ(nullptr, a.Bytes());
  EXPECT_TRUE(a == WriteToken());
  a.Write("q", 1);
  EXPECT_EQ("q", a.ToString());

  // Appending its own bytes across a growth reads them from the new buffer.
  WriteToken twice(std::string(100, 'w').data(), 100);
  // The buffer is full at 100 bytes, so this Write has to grow while its source pointer still
  // refers to the old buffer.
  twice.Write(twice.Bytes(), twice.Length());
  EXPECT_EQ(std::string(200, 'w'), twice.ToString());

  Sink sink;
  // WriteBytes puts out the bare contents, without the capacity and length that WriteTo places in
  // front.
  b.WriteBytes(sink);
  EXPECT_EQ("abc", sink.bytes);
}

TEST(WriteTokenTest, BuffersAreCountedInTheTransientPool) {
  const FastMemory_Category& category = FastMemory_Transient::Pool().Category(2);
  uint32_t before = category.current;
  {
    WriteToken token("abc", 3);
    WriteToken copy(token);
    copy.Write(std::string(100, 'x').data(), 100);
    // The pool counts capacity, not length: 100 for the first token, and 200 for the copy, whose 3
    // + 100 bytes no longer fit in 100. Clearing the copy returns its 200.
    EXPECT_EQ(before + 300, category.current);
    copy.Clear();
    EXPECT_EQ(before + 100, category.current);
  }
  EXPECT_EQ(before, category.current);
}

TEST(WriteTokenReaderTest, ReadsTheBytesAndFailsSoftlyPastThem) {
  WriteToken token;
  token.WriteNatural(0x01020304);
  token.WriteByte(9);
  WriteToken_Reader reader(token);
  EXPECT_EQ(5u, reader.Remaining());
  EXPECT_EQ(0x01020304u, reader.ReadNatural());
  char out[2] = {'-', '-'};
  // One byte is left, so a read of two copies nothing and does not advance. That is why the 9 can
  // still be read once the flag is cleared.
  reader.Read(out, 2);
  EXPECT_FALSE(reader.IsOk());
  EXPECT_EQ('-', out[0]);
  reader.SetOk();
  EXPECT_EQ(9, reader.ReadByte());
  EXPECT_TRUE(reader.IsOk());
  EXPECT_EQ(0u, reader.Remaining());
  // The reader does not support IsAtEnd and dies even with nothing left; Remaining answers that
  // question instead.
  EXPECT_DEATH(reader.IsAtEnd(), "Error #7wr50");
}

}  // namespace
