// The default stream slots: little-endian naturals and the hard failures.
#include "util/rw.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Exercises the stream methods inherited from Writable and Readable on a class that supplies just
// raw Write and Read over one string. Writes append at the end while reads advance a separate
// position, so values come back in the order they were written.
class Bytes : public Writable, public Readable {
 public:
  void Write(const void* source, uint32_t n) override { bytes.append(static_cast<const char*>(source), n); }
  void Read(void* destination, uint32_t n) override {
    std::memcpy(destination, bytes.data() + position, n);
    position += n;
  }
  std::string bytes;
  size_t position = 0;
};

TEST(StreamsTest, NumbersAreLittleEndian) {
  Bytes stream;
  stream.WriteByte(0xAB);
  stream.WriteNatural(0x01020304);
  stream.WriteLong(0x0102030405060708ull);
  stream.WriteBlock("xy", 2);
  stream.WriteBlock(nullptr, 0);
  // The sizes add up as 1 + 4 + 8 + (4 + 2) + 4 = 23: a block is its length as a natural followed
  // by its bytes, and an empty block is the length alone.
  EXPECT_EQ(std::string("\xAB\x04\x03\x02\x01\x08\x07\x06\x05\x04\x03\x02\x01\x02\0\0\0xy\0\0\0\0", 23), stream.bytes);
  EXPECT_EQ(0xAB, stream.ReadByte());
  EXPECT_EQ(0x01020304u, stream.ReadNatural());
  EXPECT_EQ(0x0102030405060708ull, stream.ReadLong());
  EXPECT_TRUE(stream.IsOk());
  EXPECT_FALSE(stream.IsAtEnd());
}

TEST(StreamsTest, StreamsWithoutAFlagFailHard) {
  Bytes stream;
  EXPECT_DEATH(stream.SetFailed(), "Error #7rw24");
  EXPECT_DEATH(stream.ReserveByte(0), "Error #7rw114");
  EXPECT_DEATH(stream.PatchByte(0), "Error #7rw116");
}

}  // namespace
