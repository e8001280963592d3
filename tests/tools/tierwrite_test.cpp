// The fixture writer: its layout byte for byte, the operand codings, the
// defects it can write, its complaints about a faulty description, and its
// help text, whose example must read back.
#include "tierwrite/tierwrite.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "objects/bytecode.h"
#include "support/tempdir.h"

namespace {

// The bytes are read as unsigned char: with a signed char, 0xFE would shift to a negative index
// instead of giving the digits F and E.
std::string Hex(const std::string& bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char byte : bytes) {
    out += digits[byte >> 4];
    out += digits[byte & 15];
  }
  return out;
}

// A failed build is recorded with the writer's own message but doesn't end the test, so the caller
// still gets whatever bytes there are.
std::string Build(const std::string& description) {
  std::string bytes;
  std::string error;
  EXPECT_TRUE(TierWrite_Build(description, bytes, error)) << error;
  return bytes;
}

// The file's words are little-endian, so the bytes are taken from the highest down: 0D 00 00 00
// gives 13. at() throws on an offset past the end, which turns a file that is too short into a
// test failure rather than a stray read.
uint32_t WordAt(const std::string& bytes, size_t offset) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes.at(offset + i));
  return value;
}

// The header is 18 words, 72 bytes, which is why the node table starts at 72 and the pool at 72 +
// 1 = 73. The tier information and the interface list, at 64 and 68, are the two zero counts that
// end the header. The checksum covers the table and the pool: here its word reads as their three
// bytes in order, 10 01 54. The description gives no version, so 13 is the default.
TEST(TierWriteTest, MinimalFileByteForByte) {
  EXPECT_EQ(
      "5A55561A" "0D000000"                    // magic, version 13
      "40000000" "04000000"                    // tier information at 64, 4 bytes
      "48000000" "01000000" "01000000"         // node table at 72, 1 byte, 1 node
      "49000000" "02000000" "01000000"         // pool at 73, 2 bytes, 1 string
      "00000000" "54011000"                    // tierstring 0, checksum 0x00100154
      "00000000" "00000000"                    // interface and system checksums
      "44000000" "04000000"                    // interface list at 68, 4 bytes
      "00000000" "00000000"                    // no tiers, no interfaces
      "10" "0154",                             // node 0 of kind 16; the pool: "T"
      Hex(Build("tier \"T\"\nnode 16")));
}

TEST(TierWriteTest, OperandCodings) {
  std::string bytes = Build(
      "a: node 16\n"
      "node 23 ref a ref 0 rel -1 str \"x\" str \"x\" str 9 nat 128\n"
      "node 64 num 1.5 num null numraw -1 raw 0102\n"
      "string \"y\"");
  // A ref is stored as the distance back: from node 1, both "a" and 0 mean node 0 and give 01. The
  // second "x" reuses pool entry 0, while str 9 goes in unchecked as an index. 128 takes the lead
  // byte BF, and -1 is BE FF. A number is two words, the low one first: 1.5 is 1500000, or
  // 0x16E360, after the lead byte FE, then a zero high word. Null needs all four bytes of both
  // words, each behind FF. Raw bytes are copied as they stand.
  std::string table = "10"
                      "17" "01" "01" "BEFF" "00" "00" "09" "BF80"
                      "40" "FE60E316" "00" "FF00009C58" "FF4C491FF2" "BEFF" "BEFF" "0102";
  std::string pool = "0178" "0179" "00";  // "x", "y", then the default tier name ""
  // Cutting off the 72 header bytes leaves the node table with the pool right behind it.
  EXPECT_EQ(table + pool, Hex(bytes.substr(72)));
  EXPECT_EQ(2u, WordAt(bytes, 40));  // tierstring: the pooled ""
}

TEST(TierWriteTest, Defects) {
  const std::string base = "tier \"T\"\nnode 16\n";
  // The sound file gives the size that each damaged one must keep and the checksum that
  // "badchecksum" changes by one bit.
  std::string good = Build(base);
  struct Case {
    const char* directive;
    size_t offset;
    uint32_t word;
  };
  // Each row names the header word that its directive must change. The version row gives the
  // default 13 plus one. Setting a count replaces that field alone: "set nodecount 9" adds no
  // nodes. In the last row the checksum sees only 10 01, hence 0x00001001.
  const std::vector<Case> cases = {
      {"badmagic", 0, 0x1B56555A},
      {"badversion", 4, 14},
      {"set version 9", 4, 9},
      {"set nodecount 9", 24, 9},
      {"badchecksum", 44, WordAt(good, 44) ^ 1},
      {"set checksum 5", 44, 5},
      {"set interfacecount 3", 68, 3},
      // The checksum follows the lengths: a pool one byte short leaves out the "T".
      {"set stringpoollength 1", 44, 0x00001001},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.directive);
    std::string bytes = Build(base + c.directive);
    EXPECT_EQ(c.word, WordAt(bytes, c.offset));
    EXPECT_EQ(good.size(), bytes.size());
  }
  // A cut keeps the first bytes of the finished file. A cut beyond the file's 75 bytes changes
  // nothing and is no error.
  EXPECT_EQ(good.substr(0, 10), Build(base + "cut 10"));
  EXPECT_EQ(good, Build(base + "cut 1000"));
}

TEST(TierWriteTest, FaultyDescriptionsNameTheLine) {
  // Lines count from one. In "node 23 ref 0" the node is itself number 0, so it has no earlier
  // node to point to. 256 and 4294967296 are the first values that no longer fit a byte and a
  // 32-bit word.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"node 16\nfrobnicate", "line 2: unknown directive: frobnicate"},
      {"node 23 ref nowhere", "line 1: unknown node label: nowhere"},
      {"node 23 ref 0", "line 1: ref must name an earlier node"},
      {"node 256", "line 1: a kind is one byte: 256"},
      {"tier \"open", "line 1: text without its closing quote"},
      {"node 64 num 1.1234567", "line 1: more than 6 decimals: 1.1234567"},
      {"node 64 nat 4294967296", "line 1: not a 32-bit word: 4294967296"},
      {"node 64 nat", "line 1: operand nat without its value"},
      {"node 64 raw 123", "line 1: pairs of hexadecimal digits expected: 123"},
      {"set nosuch 1", "line 1: unknown header field: nosuch"},
      {"a: node 16\na: node 16", "line 2: label defined twice: a"},
      {"7: node 16", "line 1: a label must not be a number: 7"},
  };
  for (const auto& [description, message] : cases) {
    std::string bytes;
    std::string error;
    EXPECT_FALSE(TierWrite_Build(description, bytes, error)) << description;
    // The message must stand at the very start of the error text; what follows it is left open.
    EXPECT_EQ(0u, error.find(message)) << error;
  }
}

TEST(TierWriteTest, HelpDocumentsEveryWordAndItsExampleReadsBack) {
  std::string help = TierWrite_HelpText();
  for (const char* word :
       {"--bad-checksum", "--bad-magic", "--bad-version", "--cut", "--set", "version", "tier STRING",
        "interfacechecksum", "systemchecksum", "tierentry", "interface NUMBER", "string TEXT", "poolbytes", "node KIND",
        "ref TARGET", "rel NUMBER", "str STRING", "nat NUMBER", "num DECIMAL", "numraw NUMBER", "raw HEX",
        "badchecksum", "badmagic", "badversion", "set FIELD", "cut NUMBER", "tierinfobeginning", "tierinfolength",
        "nodetablebeginning", "nodetablelength", "nodecount", "stringpoolbeginning", "stringpoollength",
        "numberofstrings", "tierstring", "interfacelistoffset", "interfacelistsize", "tiercount", "interfacecount"}) {
    EXPECT_NE(std::string::npos, help.find(word)) << word;
  }

  std::string example;
  size_t at = help.find("Example:\n");
  ASSERT_NE(std::string::npos, at);
  // The example runs from behind the heading, which is 9 characters with its line break, to the
  // end of the help text.
  for (size_t line = at + 9; line < help.size();) {
    size_t end = help.find('\n', line);
    example += help.substr(line, end - line) + "\n";
    line = end + 1;
  }
  TempDataDir dir;
  std::string error;
  // Without the file, the reads below would mean nothing, so a failure here ends the test.
  ASSERT_TRUE(TierWrite_WriteFile(example, dir.File("example.tier"), error)) << error;
  ByteCode code;
  ASSERT_TRUE(code.Read(dir.File("example.tier")));
  EXPECT_EQ(12u, code.Version());
  EXPECT_EQ("Main", code.TierName());
  uint32_t index = 0;
  uint32_t kind = 0;
  std::vector<uint32_t> kinds;
  // Operands have to be read in the order in which the example writes them, since each read goes
  // on where the last one stopped. References come back as node numbers, no longer as distances,
  // and the number comes back in millionths: 1500000 is 1.5.
  while (code.NextNode(index, kind)) {
    kinds.push_back(kind);
    if (kind == 23) {
      EXPECT_EQ(0u, code.ReadReference());
      EXPECT_EQ(1u, code.ReadReference());
    }
    if (kind == 21) {
      EXPECT_EQ("Person", code.ReadString());
    }
    if (kind == 64) {
      EXPECT_EQ(3u, code.ReadNatural());
      EXPECT_EQ(1500000, code.ReadNumber().raw);
      EXPECT_EQ(3u, code.ReadReference());
    }
  }
  // This also proves that the three branches above were entered: a node that never turned up would
  // otherwise have left its checks out without a failure.
  EXPECT_EQ((std::vector<uint32_t>{16, 19, 23, 21, 64}), kinds);
  EXPECT_FALSE(code.Failed());
}

}  // namespace
