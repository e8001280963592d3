// The stream form of sorted nodes: exact bytes, reading back through a
// holder, long shared prefixes, and corrupt input.
#include "type/sorted.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "util/readtok.h"
#include "util/writetok.h"
#include "runtime/bldholdr.h"
#include "runtime/holders.h"
#include "runtime/numberho.h"
#include "runtime/stringho.h"

namespace {

// Writes sorted nodes to a token, compares the bytes as hexadecimal text and reads them back
// through the holder of their elements. A non-null node starts with a 4-byte count, whose top bit
// marks kind 1 or an empty node, and a 4-byte id. The first element follows in full, later ones as
// a code byte and the components not shared with the element before, and the naturals come last.
// Create and Read hand over a reference that the test releases. The final tests check that order
// keys agree with Compare and that nodes read back can be searched.
std::string Hex(const std::string& bytes) {
  std::string text;
  // Room for two digits, the space and the terminator.
  char digits[4];
  for (unsigned char byte : bytes) {
    std::snprintf(digits, sizeof digits, "%02X ", byte);
    text += digits;
  }
  // Removes the space after the last byte. The guard matters because pop_back on an empty string
  // is undefined.
  if (!text.empty()) text.pop_back();
  return text;
}

std::string FromHex(const std::string& hex) {
  std::string bytes;
  // Each byte takes three characters, two digits and a space. The last has no space, so the bound
  // asks for the two digits alone: "00 01" has length 5 and is read at 0 and 3.
  for (size_t i = 0; i + 1 < hex.size(); i += 3) bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return bytes;
}

// A pair of naturals; (0, 0) stands for null.
using Natural_Pair = std::pair<uint32_t, uint32_t>;

class SortedStreamTest : public HolderTest {
 protected:
  ConstantHolder_Adaptor naturals_;
  // Keeps the address of naturals_, which must therefore be declared first.
  BuildHolder_Adaptor pairs_{"#product(#natural,#natural)", &naturals_, &naturals_};

  Recno_Vector Elements(const std::vector<Natural_Pair>& pairs) {
    Recno_Vector vector;
    // There is no branch for (0, 0): the null comes out of the holders' own make calls.
    for (auto [a, b] : pairs) vector.PushBack(pairs_.MakePair(naturals_.MakeNatural(a), naturals_.MakeNatural(b)));
    return vector;
  }

  static std::string Written(const Sorted_Shared* node) {
    WriteToken token;
    Sorted_Shared::RefWrite(node, token);
    // Checks the announced size against the bytes really written, for each node that passes
    // through here. The node may be null, which is written as four zero bytes.
    EXPECT_EQ(token.Length(), Sorted_Shared::RefWriteSize(node));
    return token.ToString();
  }

  // Reads a node from the bytes; `ok` tells whether the stream held up and
  // was read to its end.
  const Sorted_Shared* ReadNode(const std::string& bytes, bool& ok) {
    ReadToken token(bytes);
    const Sorted_Shared* node = nullptr;
    Sorted_Shared::Read(&pairs_, token, node);
    ok = token.IsOk() && token.IsAtEnd();
    // Clears a failure after it has been recorded in ok; the other way round, a corrupt stream
    // would look intact. The node returned may be null or, after a failure, partly filled, and the
    // caller has to release it.
    token.SetOk();
    return node;
  }

  // The node must not be null, and the reference is good only as long as the node is held.
  static const Recno_Vector& ElementsOf(const Sorted_Shared* node) {
    return node->Kind() == 0 ? Sorted_Shared0::VectorOf(node) : Sorted_Shared1::VectorOf(node);
  }
  static std::vector<std::string> Texts(const Sorted_Shared* node) {
    std::vector<std::string> texts;
    for (const Recno_Ref& element : ElementsOf(node)) texts.push_back(TextOf(element));
    return texts;
  }
};

TEST_F(SortedStreamTest, NodesWriteAndReadBack) {
  struct Case {
    const char* name;
    uint32_t kind;
    std::vector<Natural_Pair> elements;
    Sorted_Naturals naturals;
    uint32_t id;
    std::string bytes;
    std::vector<std::string> readBack;  // the elements read back
    // Differs from kind for an empty kind 1 node: the stream has one form for empty nodes, and it
    // reads back as kind 0.
    uint32_t readKind;
  };
  // The code byte is the number of shared components plus one, and 0 is a null. So (1, 3) after
  // (1, 2) is 02 and then 3, a repeated pair is 03 alone, and 01 shares nothing. After a null the
  // next element has no code byte. A leading null and the second of two nulls have no form, so
  // they are dropped with their naturals: 1 2 3 4 5 becomes 2 3 5, written as the differences 2 1
  // 2.
  const Case cases[] = {
      {"null reference", 0, {}, {}, 0, "00 00 00 00", {}, 0},
      {"kind 0 without elements", 0, {}, {}, 7, "00 00 00 80 07 00 00 00", {}, 0},
      {"kind 1 without elements reads as kind 0", 1, {}, {}, 7, "00 00 00 80 07 00 00 00", {}, 0},
      {"equal first parts share one component", 0, {{1, 2}, {1, 3}}, {5, 7}, 9,
       "02 00 00 00 09 00 00 00 01 00 00 00 02 00 00 00 02 03 00 00 00 05 02", {"(1x2)", "(1x3)"}, 0},
      {"kind 1 writes 4-byte naturals", 1, {{1, 2}, {1, 3}}, {5, 7}, 9,
       "02 00 00 80 09 00 00 00 01 00 00 00 02 00 00 00 02 03 00 00 00 05 00 00 00 07 00 00 00",
       {"(1x2)", "(1x3)"}, 1},
      {"naturals as compact differences", 0, {{1, 1}, {2, 2}, {2, 2}, {3, 1}}, {5, 7, 7, 1000}, 0,
       "04 00 00 00 00 00 00 00 01 00 00 00 01 00 00 00 01 02 00 00 00 02 00 00 00 03 "
       "01 03 00 00 00 01 00 00 00 05 02 00 C2 E1",
       {"(1x1)", "(2x2)", "(2x2)", "(3x1)"}, 0},
      {"falling naturals wrap", 0, {{5, 5}, {6, 6}}, {10, 3}, 0,
       "02 00 00 00 00 00 00 00 05 00 00 00 05 00 00 00 01 06 00 00 00 06 00 00 00 0A BE F9", {"(5x5)", "(6x6)"}, 0},
      {"after a null the element is whole", 0, {{1, 2}, {0, 0}, {1, 3}}, {1, 2, 3}, 1,
       "03 00 00 00 01 00 00 00 01 00 00 00 02 00 00 00 00 01 00 00 00 03 00 00 00 01 01 01",
       {"(1x2)", "null", "(1x3)"}, 0},
      {"nulls without a coding are left out", 0, {{0, 0}, {4, 4}, {0, 0}, {0, 0}, {4, 5}}, {1, 2, 3, 4, 5}, 2,
       "03 00 00 00 02 00 00 00 04 00 00 00 04 00 00 00 00 04 00 00 00 05 00 00 00 02 01 02",
       {"(4x4)", "null", "(4x5)"}, 0},
      {"kind 1 leaves them out too", 1, {{0, 0}, {4, 4}}, {1, 2}, 2,
       "01 00 00 80 02 00 00 00 04 00 00 00 04 00 00 00 02 00 00 00", {"(4x4)"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Recno_Vector elements = Elements(c.elements);
    // The two kinds take the id and the naturals in opposite order. Without elements, id 0 gives a
    // null node, while id 7 gives an empty one that still carries its id.
    const Sorted_Shared* node = c.kind == 0 ? Sorted_Shared0::Create(elements, c.id, c.naturals)
                                            : Sorted_Shared1::Create(elements, c.naturals, c.id);
    std::string bytes = Written(node);
    EXPECT_EQ(c.bytes, Hex(bytes));

    bool ok = false;
    const Sorted_Shared* back = ReadNode(bytes, ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(node == nullptr, back == nullptr);
    if (back) {
      EXPECT_EQ(c.readKind, back->Kind());
      EXPECT_EQ(c.id, back->PrimaryId());
      EXPECT_EQ(1u, back->UseCount());
      EXPECT_EQ(c.readBack, Texts(back));
      // Writing the copy must give the same bytes even where nulls were dropped, since the copy no
      // longer holds any that would be left out.
      EXPECT_EQ(bytes, Written(back));
      back->Release();
    }
    if (node) node->Release();
  }
}

TEST_F(SortedStreamTest, LongPrefixesShareAtMost254Components) {
  // Left-nested pairs of 301 naturals, built from 300 pair holders.
  std::vector<std::unique_ptr<BuildHolder_Adaptor>> holders;
  HolderRunTime_Base* holder = &naturals_;
  for (int i = 0; i < 300; ++i) {
    // Each holder takes the one before it as its first part. The holders are owned through
    // pointers, so their addresses stay valid while the vector grows. After the loop "holder" is
    // the outermost one, the holder of a whole chain.
    holders.push_back(std::make_unique<BuildHolder_Adaptor>("#nested", holder, &naturals_));
    holder = holders.back().get();
  }
  // Builds the components 1, 2, 3 and so on up to 300, followed by the given last one. Each
  // component but the last thus equals its position, which lets the checks below tell where the
  // written part starts.
  auto chain = [&](uint32_t last) {
    Recno_Ref value = naturals_.MakeNatural(1);
    for (uint32_t i = 0; i < 300; ++i)
      value = holders[i]->MakePair(value, naturals_.MakeNatural(i == 299 ? last : i + 2));
    return value;
  };
  Recno_Vector elements;
  elements.PushBack(chain(301));
  elements.PushBack(chain(999));
  // Makes sure that the chains share more than a code byte can express; otherwise the limit would
  // not be tested.
  ASSERT_EQ(300u, elements.At(0)->CommonPrefix(*elements.At(1)));

  const Sorted_Shared* node = Sorted_Shared0::Create(elements, 0, {0, 0});
  std::string bytes = Written(node);
  // Head, the first in full, the code byte, the 47 components after the
  // 254 shared ones, two naturals.
  ASSERT_EQ(8u + 301 * 4 + 1 + 47 * 4 + 2, bytes.size());
  const std::string rest = bytes.substr(8 + 301 * 4);
  EXPECT_EQ('\xFF', rest[0]);
  uint32_t firstUnshared, lastWritten;
  // Copied with memcpy because the values sit at odd offsets in the text. The first unshared
  // component is the 255th, and the last of the 47 starts 46 words later.
  std::memcpy(&firstUnshared, rest.data() + 1, 4);
  std::memcpy(&lastWritten, rest.data() + 1 + 46 * 4, 4);
  EXPECT_EQ(255u, firstUnshared);
  EXPECT_EQ(999u, lastWritten);

  ReadToken token(bytes);
  const Sorted_Shared* back = nullptr;
  // Reads with the outermost holder; ReadNode would use the holder of plain pairs.
  Sorted_Shared::Read(holder, token, back);
  ASSERT_TRUE(token.IsOk() && token.IsAtEnd());
  ASSERT_NE(nullptr, back);
  const Recno_Vector& read = Sorted_Shared0::VectorOf(back);
  ASSERT_EQ(2u, read.Size());
  EXPECT_TRUE(read.At(0)->IsEqual(*elements.At(0)));
  EXPECT_TRUE(read.At(1)->IsEqual(*elements.At(1)));
  back->Release();
  node->Release();
}

TEST_F(SortedStreamTest, CorruptStreamsFailTheReader) {
  // A count that the remaining bytes cannot hold, or a cut head, gives no node at all. A failure
  // further on keeps what was read: code 05 claims four shared components where the previous pair
  // has two, so the first pair alone survives. In the last case both pairs are complete and just
  // one natural is present.
  struct {
    const char* name;
    std::string bytes;
    std::vector<std::string> kept;  // the elements read before the failure; none for a null node
    bool node;
  } cases[] = {
      {"count beyond the bytes", "05 00 00 00 00 00 00 00 01 00 00 00", {}, false},
      {"kind 1 count beyond the bytes", "02 00 00 80 00 00 00 00 01 00 00 00 02 00 00", {}, false},
      {"cut id", "01 00 00 00 00 00", {}, false},
      {"cut element", "02 00 00 00 00 00 00 00 01 00 00 00 02 00 00 00 02 03 00 00", {"(1x2)"}, true},
      {"more shared components than the previous has", "02 00 00 00 00 00 00 00 01 00 00 00 02 00 00 00 05 01 01",
       {"(1x2)"}, true},
      {"cut naturals", "02 00 00 00 00 00 00 00 01 00 00 00 02 00 00 00 03 05", {"(1x2)", "(1x2)"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bool ok = true;
    const Sorted_Shared* node = ReadNode(FromHex(c.bytes), ok);
    EXPECT_FALSE(ok);
    ASSERT_EQ(c.node, node != nullptr);
    if (!node) continue;
    EXPECT_EQ(c.kept, Texts(node));
    // One natural per element survives, so the node can still be written.
    EXPECT_EQ(c.kept.size(), node->Naturals().size());
    WriteToken token;
    // The bytes are not compared; the write has to get through a partly read node.
    node->Write(token);
    node->Release();
  }
}

// Every pair of values: a word before another means the value before it, an
// equal value the same word, and an equal exact word an equal value.
void ExpectKeysOrderLikeCompare(const std::vector<Recno_Ref>& values) {
  // Visits each pair in both directions and each value against itself, so the equal case is
  // covered even when all values differ.
  for (const Recno_Ref& a : values)
    for (const Recno_Ref& b : values) {
      Recno_OrderKey ka = a->OrderKey(), kb = b->OrderKey();
      ASSERT_TRUE(ka.present && kb.present);
      int order = a->Compare(*b);
      SCOPED_TRACE(TextOf(a) + " against " + TextOf(b));
      if (ka.word != kb.word) {
        // Expects exactly -1 or 1 from Compare, not just the right sign.
        EXPECT_EQ(ka.word < kb.word ? -1 : 1, order);
      }
      if (order == 0) {
        EXPECT_EQ(ka.word, kb.word);
      }
      // Looks at the exact flag of a alone; that of b is covered when the pair comes up the other
      // way round.
      if (ka.word == kb.word && ka.exact) {
        EXPECT_EQ(0, order);
      }
    }
}

TEST_F(SortedStreamTest, HolderOrderKeysOrderLikeCompare) {
  std::vector<Recno_Ref> naturals;
  // The values around 0x80000000 would come out in the wrong order if words were compared as
  // signed numbers.
  for (uint32_t n : {1u, 2u, 255u, 256u, 65536u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFEu, 0xFFFFFFFFu})
    naturals.push_back(naturals_.MakeNatural(n));
  ExpectKeysOrderLikeCompare(naturals);

  NumberHolder_Adaptor numbers;
  std::vector<Recno_Ref> amounts;
  // Far apart, around 0, and neighbours a float cannot tell apart (equal words, not exact).
  for (int64_t raw : {-Number::kLimit + 1, int64_t{-5000000000}, int64_t{-1}, int64_t{0}, int64_t{1}, int64_t{999999},
                      int64_t{1000000}, int64_t{123456789012}, int64_t{123456789013}, Number::kLimit - 1})
    amounts.push_back(numbers.MakeNumber(Number{raw}));
  ExpectKeysOrderLikeCompare(amounts);
  // The entries 123456789012 and 123456789013. Floats of that size are 8192 apart, so both get the
  // same word. Without this check the test could pass without ever meeting a tie between unequal
  // values.
  EXPECT_EQ(amounts[7]->OrderKey().word, amounts[8]->OrderKey().word);

  StringHolder_Adaptor texts;
  std::vector<Recno_Ref> words;
  // The explicit lengths keep the trailing zero bytes, so "a" and "a" with one to three zeros are
  // four different texts that a word padded with zeros could confuse. The 0xFF texts check that
  // bytes are ordered as unsigned.
  for (std::string text : {std::string(), std::string("a"), std::string("a\0", 2), std::string("a\0\0", 3),
                           std::string("a\0\0\0", 4), std::string("ab"), std::string("abc"), std::string("abcd"),
                           std::string("abd"), std::string("\xFF"), std::string("\xFF\xFF\xFF\xFF")})
    words.push_back(texts.MakeString(String::FromBytes(text.data(), static_cast<uint32_t>(text.size()))));
  ExpectKeysOrderLikeCompare(words);
  EXPECT_TRUE(words[5]->OrderKey().exact);    // "ab": the only text with its word
  EXPECT_FALSE(words[6]->OrderKey().exact);   // "abc" shares it with "abcd"

  BoolHolder_Adaptor flags;
  ExpectKeysOrderLikeCompare({flags.MakeBool(false), flags.MakeBool(true)});
}

TEST_F(SortedStreamTest, ReadNodesSearchByTheirKeys) {
  // An inner node over naturals 2 4 6 and 8: the keys come with the read, from the items just made.
  Recno_Vector elements;
  for (uint32_t n : {2u, 4u, 6u, 8u}) elements.PushBack(naturals_.MakeNatural(n));
  const Sorted_Shared* node = Sorted_Shared1::Create(elements, {1, 2, 3, 4}, 3);
  std::string bytes = Written(node);
  // Released before the read, so the keys found below cannot come from the original node.
  node->Release();
  ReadToken token(bytes);
  const Sorted_Shared* back = nullptr;
  Sorted_Shared::Read(&naturals_, token, back);
  ASSERT_NE(nullptr, back);
  EXPECT_TRUE(back->HasOrderKeys());
  // The result is the index of the first item not below n: 1 and 2 give 0, 3 and 4 give 1, and 9
  // gives 4, the size, because no item qualifies.
  for (uint32_t n = 1; n <= 9; ++n)
    EXPECT_EQ((n - 1) / 2, back->LowerBoundFrom(0, *naturals_.MakeNatural(n), true)) << n;
  back->Release();

  // The pairs have no keys of their own: the search compares them.
  const Sorted_Shared* written = Sorted_Shared1::Create(Elements({{1, 2}, {3, 1}}), {0, 0}, 1);
  bool ok = false;
  const Sorted_Shared* pairs = ReadNode(Written(written), ok);
  written->Release();
  ASSERT_TRUE(ok);
  EXPECT_FALSE(pairs->HasOrderKeys());
  // The pair (2, 9) lies between (1, 2) and (3, 1), because the first components decide before the
  // second ones are looked at.
  EXPECT_EQ(1u, pairs->LowerBoundFrom(0, *Elements({{2, 9}}).At(0), true));
  pairs->Release();
}

}  // namespace
