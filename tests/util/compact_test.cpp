// The compact integers: both forms byte for byte, round trips across every
// size boundary, and the end-limit guard.
#include "util/compact.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "util/readtok.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Records every Write call, so that "one call per value" can be checked.
class Calls : public Writable {
 public:
  void Write(const void* source, uint32_t n) override {
    // The bytes are copied because the source may be a buffer local to the writer, gone by the
    // time the calls are compared.
    auto* bytes = static_cast<const uint8_t*>(source);
    calls.emplace_back(bytes, bytes + n);
  }
  std::vector<Bytes> calls;
};

template <typename Value>
struct Case {
  Value value;
  Bytes bytes;
  bool written;  // false: a form readers accept but writers never produce
};

// Decoding: from memory with and without a limit, and from a stream.
template <typename Value, typename DecodeAt, typename Read>
void ExpectDecodes(const Case<Value>& c, DecodeAt decodeAt, Read read) {
  // The limit sits exactly behind the form, so a decoder that demanded spare bytes would fail
  // here. A null limit means reading without a bound. The stream has to be consumed to its last
  // byte and still be ok, which shows that neither too little nor too much was requested.
  auto limited = decodeAt(c.bytes.data(), c.bytes.data() + c.bytes.size());
  EXPECT_EQ(c.value, limited.value);
  EXPECT_EQ(c.bytes.size(), limited.size);
  auto open = decodeAt(c.bytes.data(), nullptr);
  EXPECT_EQ(c.value, open.value);
  EXPECT_EQ(c.bytes.size(), open.size);
  ReadToken stream(c.bytes.data(), static_cast<uint32_t>(c.bytes.size()));
  EXPECT_EQ(c.value, read(stream));
  EXPECT_TRUE(stream.IsOk());
  EXPECT_TRUE(stream.IsAtEnd());
}

// Values are unsigned but sized as if signed: 4294967295 is treated as -1 and takes two bytes. Two
// bytes reach from -16128 to 16127; 16128 moves on to four, 0xFE and then 0x003F00 with the low
// byte first. The unwritten rows at the end are longer spellings of values that have a shorter
// form, so only decoding is checked for them.
TEST(CompactTest, Form32ByteForByte) {
  const std::vector<Case<uint32_t>> cases = {
      {0, {0x00}, true},
      {127, {0x7F}, true},
      {128, {0xBF, 0x80}, true},
      {static_cast<uint32_t>(-1), {0xBE, 0xFF}, true},
      {4294967295u, {0xBE, 0xFF}, true},
      {static_cast<uint32_t>(-128), {0xBE, 0x80}, true},
      {16127, {0xFD, 0xFF}, true},
      {16128, {0xFE, 0x00, 0x3F, 0x00}, true},
      {static_cast<uint32_t>(-16128), {0x80, 0x00}, true},
      {static_cast<uint32_t>(-16129), {0xFE, 0xFF, 0xC0, 0xFF}, true},
      {8388607, {0xFE, 0xFF, 0xFF, 0x7F}, true},
      {static_cast<uint32_t>(-8388608), {0xFE, 0x00, 0x00, 0x80}, true},
      {8388608, {0xFF, 0x00, 0x00, 0x80, 0x00}, true},
      {static_cast<uint32_t>(-8388609), {0xFF, 0xFF, 0xFF, 0x7F, 0xFF}, true},
      {0x7FFFFFFF, {0xFF, 0xFF, 0xFF, 0xFF, 0x7F}, true},
      {0x80000000, {0xFF, 0x00, 0x00, 0x00, 0x80}, true},
      {5, {0xBF, 0x05}, false},
      {static_cast<uint32_t>(-1), {0xFE, 0xFF, 0xFF, 0xFF}, false},
      {1, {0xFF, 0x01, 0x00, 0x00, 0x00}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    if (c.written) {
      EXPECT_EQ(c.bytes.size(), Compact_Size(c.value));
      uint8_t out[5] = {};
      uint8_t* end = Compact_Encode(c.value, out);
      EXPECT_EQ(c.bytes, Bytes(out, end));
      Calls writer;
      // The form has to be handed over in a single call: comparing the list of calls fails even
      // when the right bytes arrive in pieces.
      Compact_Write(c.value, writer);
      EXPECT_EQ(std::vector<Bytes>{c.bytes}, writer.calls);
    }
    ExpectDecodes(c, Compact_DecodeAt, [](Readable& r) { return Compact_Read(r); });
  }
}

// The two-byte range ends earlier than in the 32-bit form, at 15103 instead of 16127, while -16128
// still fits. Writers leave out 0xFB with its four payload bytes: 8388608 goes straight from three
// payload bytes to five. Readers accept 0xFB and extend its sign to 64 bits.
TEST(CompactTest, Form64ByteForByte) {
  const std::vector<Case<uint64_t>> cases = {
      {0, {0x00}, true},
      {127, {0x7F}, true},
      {128, {0xBF, 0x80}, true},
      {~0ull, {0xBE, 0xFF}, true},
      {static_cast<uint64_t>(-16128), {0x80, 0x00}, true},
      {15103, {0xF9, 0xFF}, true},
      {15104, {0xFA, 0x00, 0x3B, 0x00}, true},
      {static_cast<uint64_t>(-16129), {0xFA, 0xFF, 0xC0, 0xFF}, true},
      {8388607, {0xFA, 0xFF, 0xFF, 0x7F}, true},
      {8388608, {0xFC, 0x00, 0x00, 0x80, 0x00, 0x00}, true},
      {(1ull << 39) - 1, {0xFC, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}, true},
      {static_cast<uint64_t>(-(1ll << 39)), {0xFC, 0x00, 0x00, 0x00, 0x00, 0x80}, true},
      {1ull << 39, {0xFD, 0x00, 0x00, 0x00, 0x00, 0x80, 0x00}, true},
      {1ull << 47, {0xFE, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x00}, true},
      {(1ull << 55) - 1, {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}, true},
      {1ull << 55, {0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x00}, true},
      {1ull << 63, {0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80}, true},
      {~0ull, {0xFB, 0xFF, 0xFF, 0xFF, 0xFF}, false},
      {static_cast<uint64_t>(-(1ll << 31)), {0xFB, 0x00, 0x00, 0x00, 0x80}, false},
      {0x7FFFFFFF, {0xFB, 0xFF, 0xFF, 0xFF, 0x7F}, false},
      {5, {0xBF, 0x05}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    if (c.written) {
      EXPECT_EQ(c.bytes.size(), Compact_Size64(c.value));
      uint8_t out[9] = {};
      uint8_t* end = Compact_Encode64(c.value, out);
      EXPECT_EQ(c.bytes, Bytes(out, end));
      Calls writer;
      Compact_Write64(c.value, writer);
      EXPECT_EQ(std::vector<Bytes>{c.bytes}, writer.calls);
    }
    ExpectDecodes(c, Compact_DecodeAt64, [](Readable& r) { return Compact_Read64(r); });
  }
}

// Values on both sides of every power of two, and every value around the
// one- and two-byte ranges, come back with the size the writer announces.
template <typename Value, typename Size, typename Encode, typename DecodeAt>
void ExpectRoundTrips(Size size, Encode encode, DecodeAt decodeAt) {
  std::vector<Value> values;
  // The plain range covers both ends of the two-byte form in either width: 16127 and 15103 at the
  // top, -16128 at the bottom.
  for (int64_t v = -17000; v <= 17000; ++v) values.push_back(static_cast<Value>(v));
  for (unsigned bit = 0; bit < 8 * sizeof(Value); ++bit)
    for (int64_t delta = -2; delta <= 2; ++delta) {
      // The shift is done on Value(1), because a plain int cannot be shifted by 32 or more. Sums
      // below zero wrap to the top of the range, so bit 0 with delta -2 tests the largest value.
      values.push_back(static_cast<Value>((Value(1) << bit) + delta));
      values.push_back(static_cast<Value>(-(Value(1) << bit) + delta));
    }
  for (Value v : values) {
    uint8_t out[9];
    uint8_t* end = encode(v, out);
    ASSERT_EQ(size(v), static_cast<uint32_t>(end - out)) << v;
    auto decoded = decodeAt(out, end);
    ASSERT_EQ(v, decoded.value);
    ASSERT_EQ(size(v), decoded.size);
  }
}

TEST(CompactTest, RoundTripsAcrossEverySizeBoundary) {
  ExpectRoundTrips<uint32_t>(Compact_Size, Compact_Encode, Compact_DecodeAt);
  ExpectRoundTrips<uint64_t>(Compact_Size64, Compact_Encode64, Compact_DecodeAt64);
}

// Decoding with a limit is meant for data known to be complete: one byte short and no byte at all
// both end the process. Compact_TryDecode, tested below, answers false for such cuts.
TEST(CompactTest, EndLimitCuttingAFormIsAnInternalError) {
  const uint8_t four[] = {0xFE, 0x00, 0x3F, 0x00};
  const uint8_t nine[] = {0xFF, 0, 0, 0, 0, 0, 0, 0x80, 0};
  EXPECT_DEATH(Compact_DecodeAt(four, four + 3), "Error #7co53");
  EXPECT_DEATH(Compact_DecodeAt(four, four), "Error #7co53");
  EXPECT_DEATH(Compact_DecodeAt64(nine, nine + 8), "Error #7co53");
  // Without a limit the reader goes on past what a limit would have allowed.
  const uint8_t run[] = {0xFE, 0x00, 0x3F, 0x00, 0x7F};
  EXPECT_EQ(16128u, Compact_DecodeAt(run, nullptr).value);
}

// The direct decoder agrees with the stream decoder on every form, and any
// cut of a form is refused without reading at or past the limit.
TEST(CompactTest, TryDecodeMatchesTheDecoderAndRefusesEveryCut) {
  const Bytes forms[] = {{0x00}, {0x7F}, {0xBF, 0x80}, {0xBE, 0xFF}, {0x80, 0x00}, {0xFD, 0xFF}, {0xBF, 0x05},
                         {0xFE, 0x00, 0x3F, 0x00}, {0xFE, 0xFF, 0xC0, 0xFF}, {0xFE, 0xFF, 0xFF, 0x7F},
                         {0xFF, 0x00, 0x00, 0x80, 0x00}, {0xFF, 0xFF, 0xFF, 0x7F, 0xFF}, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF}};
  for (const Bytes& form : forms) {
    Compact_Decoded expected = Compact_DecodeAt(form.data(), form.data() + form.size());
    // No form here is 7 bytes long, so a call that returned true without filling `decoded` would
    // be noticed by its size.
    Compact_Decoded decoded{7, 7};
    ASSERT_TRUE(Compact_TryDecode(form.data(), form.data() + form.size(), decoded));
    EXPECT_EQ(expected.value, decoded.value);
    EXPECT_EQ(expected.size, decoded.size);
    for (size_t cut = 0; cut < form.size(); ++cut) {
      // A copy of exactly the bytes before the cut: an overread shows under the sanitizer.
      std::vector<uint8_t> head(form.begin(), form.begin() + static_cast<long>(cut));
      // The data() of an empty vector may be null, so the empty cut points at the form itself,
      // with start and limit equal.
      const uint8_t* start = head.empty() ? form.data() : head.data();
      EXPECT_FALSE(Compact_TryDecode(start, start + cut, decoded)) << cut;
    }
  }
}

TEST(CompactTest, ExhaustedStreamLeavesTheVerdictToItsFlag) {
  // The length is given because the text ends in a zero byte, which construction from a plain
  // literal would drop. 0xFE announces three more bytes and only one follows; the returned value
  // is ignored, and the stream's flag tells that the read failed.
  ReadToken cut(std::string("\xFE\x00", 2));
  Compact_Read(cut);
  EXPECT_FALSE(cut.IsOk());
  cut.SetOk();
}

}  // namespace
