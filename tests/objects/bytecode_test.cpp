// The bytecode reader: the header checks and their messages, the tier map and
// the pool, the nodes with every operand kind, the orderly refusal of
// malformed files and nodes, and the checksum's vectors.
#include "objects/bytecode.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/tempdir.h"
#include "tierwrite/tierwrite.h"

namespace {

using testing::HasSubstr;
using testing::Not;

// The size is that of 18 fields of four bytes each. The field list in the short-header test has 21
// names, of which tn, tcs and interfacecs belong to list entries.
constexpr uint32_t kHeaderSize = 72;  // without tier entries and interface checksums

class ByteCodeTest : public DataDirTest {
 protected:
  std::string Build(const std::string& description) {
    std::string bytes;
    std::string error;
    EXPECT_TRUE(TierWrite_Build(description, bytes, error)) << error;
    return bytes;
  }
  std::string Write(const std::string& description, const std::string& name = "app.tier") {
    std::string path = dir_.File(name);
    std::string error;
    EXPECT_TRUE(TierWrite_WriteFile(description, path, error)) << error;
    return path;
  }
  // The bytes go to the same path that Write uses by default, so each call replaces the file
  // before it.
  std::string WriteBytes(const std::string& bytes) {
    std::string path = dir_.File("app.tier");
    ZuvTest_WriteFile(path, bytes);
    return path;
  }
  // What "warnings.log" gained since the last call.
  std::string NewWarnings() {
    std::string all = ZuvTest_ReadFile(dir_.File("warnings.log"));
    // The minimum guards the case of a log shorter than before, where substr would throw for a
    // start beyond the end.
    std::string added = all.substr(std::min(seen_, all.size()));
    seen_ = all.size();
    return added;
  }
  static std::string Quoted(const std::string& format, const std::string& path) {
    // The text is cut around its first "%s" by hand, so the path is put in as it is. The format
    // has to contain that mark.
    return format.substr(0, format.find("%s")) + path + format.substr(format.find("%s") + 2);
  }

 private:
  size_t seen_ = 0;
};

size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  // The search resumes one character further on, not after the match, so overlapping occurrences
  // count separately.
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

TEST(ByteCodeCrcTest, Vectors) {
  struct Case {
    std::string bytes;
    uint32_t start;
    uint32_t crc;
  };
  // No bytes leave the start value as it is. "abc" from 0 answers its own three bytes, because 24
  // bits do not yet push anything out of the 32-bit register and the polynomial is never applied.
  const std::vector<Case> cases = {
      {"", 0, 0},
      {"", 0xDEADBEEF, 0xDEADBEEF},
      {"abc", 0, 0x00616263},
      {"123456789", 0, 0x21A377C7},
      // One zero byte after a top byte i answers table entry i.
      {std::string(1, '\0'), 0u << 24, 0},
      {std::string(1, '\0'), 253u << 24, 0x9E3747DA},
      {std::string(1, '\0'), 254u << 24, 0x2B65A398},
      {std::string(1, '\0'), 255u << 24, 0xF1CCD1B9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(c.crc, ByteCode_Crc(c.bytes.data(), static_cast<uint32_t>(c.bytes.size()), c.start));
  }
  // The result for the first five bytes serves as the start value for the other four, and the
  // answer equals that for all nine at once.
  EXPECT_EQ(0x21A377C7u, ByteCode_Crc("6789", 4, ByteCode_Crc("12345", 5, 0)));
}

// The word-at-a-time checksum against the definition, bit by bit: every
// length around the eight-byte steps, from any start value.
TEST(ByteCodeCrcTest, ManyBytesAtOnceGiveTheBitwiseResult) {
  // The definition as a long division: the register and the message bits, the
  // polynomial x^32 + 0xDAA97221 subtracted wherever a top bit falls out.
  auto divide = [](const std::string& bytes, uint32_t crc) {
    for (unsigned char byte : bytes) {
      for (int bit = 7; bit >= 0; --bit) {
        // The top bit has to be saved before the shift, which discards it; it decides whether the
        // polynomial is subtracted.
        bool out = crc >> 31;
        // Message bits enter at the bottom, and no zero bits are appended at the end. This is why
        // a message shorter than the register comes out unchanged when the start is 0.
        crc = crc << 1 | ((byte >> bit) & 1u);
        if (out) crc ^= 0xDAA97221u;
      }
    }
    return crc;
  };
  // A fixed seed gives the same bytes in each run, so a failing length can be repeated.
  uint32_t seed = 12345;
  // Lengths up to 70 include the empty input, inputs below one eight-byte step, and each possible
  // remainder after several steps.
  for (uint32_t length = 0; length <= 70; ++length) {
    std::string bytes(length, '\0');
    // The shift takes higher bits of the generator, as its lowest bits repeat after very few
    // steps. Unsigned overflow wraps and is intended.
    for (char& byte : bytes) byte = static_cast<char>((seed = seed * 1103515245u + 12345u) >> 16);
    uint32_t start = seed * 2654435761u;
    EXPECT_EQ(divide(bytes, start), ByteCode_Crc(bytes.data(), length, start)) << length;
    // Split anywhere, the checksum continues.
    uint32_t half = length / 3;
    EXPECT_EQ(divide(bytes, 0), ByteCode_Crc(bytes.data() + half, length - half, ByteCode_Crc(bytes.data(), half, 0)));
  }
}

TEST_F(ByteCodeTest, ReadsHeaderTiersPoolAndNodes) {
  std::string path = Write(R"(
    version 12
    tier "Main"
    interfacechecksum 5
    systemchecksum 0xABCDEF01
    tierentry "Main" 11
    tierentry "Other" 22
    tierentry "Main" 33
    interface 7
    interface 5
    g: node 16
    n: node 19
    node 23 ref g ref n
    node 21 str "Person" str "Main" str "\0x"
    node 64 nat 4294967295 nat 127 nat 128 nat 16128 num 1.5 num -2.25 rel 3
  )");
  ByteCode code;
  ASSERT_TRUE(code.Read(path));
  EXPECT_TRUE(code.Succeeded());
  EXPECT_EQ(12u, code.Version());
  EXPECT_EQ("Main", code.TierName());
  // "Main" was written twice, with 11 and later 33. The first entry stays.
  EXPECT_EQ((std::map<std::string, uint32_t>{{"Main", 11}, {"Other", 22}}), code.TierChecksums());
  // The checksums come out sorted although 7 was written first, and 5 appears once although the
  // header field and the list both give it.
  EXPECT_EQ((std::set<uint32_t>{5, 7}), code.InterfaceChecksums());
  EXPECT_EQ(0xABCDEF01u, code.SystemChecksum());
  std::string checksum = std::to_string(code.Checksum());
  // The line is logged for a matching file too, with the same number in both places.
  EXPECT_THAT(NewWarnings(), HasSubstr("Checksum is " + checksum + ", should be " + checksum + "\n"));

  uint32_t index = 99;
  uint32_t kind = 99;
  // The operands of a node must be read between this call and the next. A failed assertion inside
  // the lambda leaves only the lambda.
  auto expectNode = [&](uint32_t expectedIndex, uint32_t expectedKind) {
    ASSERT_TRUE(code.NextNode(index, kind));
    EXPECT_EQ(expectedIndex, index);
    EXPECT_EQ(expectedKind, kind);
  };
  expectNode(0, 16);
  expectNode(1, 19);
  expectNode(2, 23);
  // The file stores how far back a reference points, and the reader turns that into a node index.
  // Node 2 refers to nodes 0 and 1 here.
  EXPECT_EQ(0u, code.ReadReference());
  EXPECT_EQ(1u, code.ReadReference());
  expectNode(3, 21);
  EXPECT_EQ("Person", code.ReadString());
  EXPECT_EQ("Main", code.ReadString());
  // The length is given because a plain C string would end at the leading zero byte.
  EXPECT_EQ(std::string("\0x", 2), code.ReadString());
  expectNode(4, 64);
  EXPECT_EQ(4294967295u, code.ReadNatural());
  EXPECT_EQ(127u, code.ReadNatural());
  EXPECT_EQ(128u, code.ReadNatural());
  EXPECT_EQ(16128u, code.ReadNatural());
  // A raw Number counts millionths, so 1.5 is 1500000.
  EXPECT_EQ(1500000, code.ReadNumber().raw);
  EXPECT_EQ(-2250000, code.ReadNumber().raw);
  EXPECT_EQ(1u, code.ReadReference());  // node 4 - 3
  // The regular end of the nodes returns false as a fault does; Failed tells the two apart. The
  // index keeps the last node's value.
  EXPECT_FALSE(code.NextNode(index, kind));
  EXPECT_EQ(4u, index);
  EXPECT_FALSE(code.Failed());
  EXPECT_THAT(NewWarnings(), Not(HasSubstr("Usage Error")));
}

TEST_F(ByteCodeTest, NumbersOutsideTheRangeBecomeNull) {
  // The largest magnitude kept is 10^18 - 1; from 10^18 on, either sign gives null. The last two
  // rows lie on both sides of 2^32, where the value passes from one 32-bit half to both.
  const std::vector<std::pair<int64_t, int64_t>> cases = {
      {0, 0},
      {-1, -1},
      {999999999999999999, 999999999999999999},
      {-999999999999999999, -999999999999999999},
      {1000000000000000000, Number::kNullRaw},
      {-1000000000000000000, Number::kNullRaw},
      {INT64_MAX, Number::kNullRaw},
      {INT64_MIN, Number::kNullRaw},
      {int64_t{1} << 32, int64_t{1} << 32},
      {0xFFFFFFFF, 0xFFFFFFFF},
  };
  std::string description = "node 64";
  // The values are written raw and into one node, so a null in the middle also shows that the
  // following operands are still read from the right place.
  for (const auto& c : cases) description += " numraw " + std::to_string(c.first);
  ByteCode code;
  ASSERT_TRUE(code.Read(Write(description)));
  uint32_t index = 0;
  uint32_t kind = 0;
  ASSERT_TRUE(code.NextNode(index, kind));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    EXPECT_EQ(c.second, code.ReadNumber().raw);
  }
  // A value outside the range is not a malformed file, and reading goes on.
  EXPECT_FALSE(code.Failed());
}

TEST_F(ByteCodeTest, AcceptsOnlyKnownVersions) {
  ByteCode code;
  // The list runs one past each end of the accepted range and includes the gap at 9.
  for (uint32_t version : {7u, 8u, 9u, 10u, 11u, 12u, 13u, 14u, 0u}) {
    SCOPED_TRACE(version);
    std::string path = Write("node 16\nversion " + std::to_string(version));
    bool known = version == 8 || (version >= 10 && version <= 13);
    EXPECT_EQ(known, code.Read(path));
    // A refused file leaves the version at 0, not at the number found in it.
    EXPECT_EQ(known ? version : 0, code.Version());
    std::string warnings = NewWarnings();
    // Both sides are truth values: the message occurs exactly once if and only if the version is
    // refused. The next check shows that a refused file never gets as far as the checksum.
    EXPECT_EQ(!known, Count(warnings, Quoted("Usage Error: \"%s\" version incompatible with the ZVM!\n", path)) == 1);
    EXPECT_EQ(known, Count(warnings, "Checksum is") == 1);
  }
}

TEST_F(ByteCodeTest, ShortHeaderNamesTheFirstMissingField) {
  const std::vector<std::string> fields = {
      "magic",           "version",           "tierinfobeginning", "tierinfolength",    "nodetablebeginning",
      "nodetablelength", "nodecount",         "stringpoolbeginning", "stringpoollength", "numberofstrings",
      "tierstring",      "checksum",          "interfacechecksum", "systemchecksum",    "interfacelistoffset",
      "interfacelistsize", "tiercount",       "tn",                "tcs",               "interfacecount",
      "interfacecs"};
  // One tier entry and one interface are needed so that the names at the end of the field list
  // have bytes in the file.
  std::string good = Build("tierentry \"T\" 1\ninterface 2\nnode 16");
  ByteCode code;
  for (size_t i = 0; i < fields.size(); ++i) {
    // Both cuts leave field i incomplete, one with none of its bytes and one with three of four.
    // For the version, field 1, the file ends after 4 or 7 bytes.
    for (size_t cut : {4 * i, 4 * i + 3}) {
      SCOPED_TRACE(cut);
      EXPECT_FALSE(code.Read(WriteBytes(good.substr(0, cut))));
      std::string warnings = NewWarnings();
      EXPECT_EQ(1u, Count(warnings, "Unsuccessful BYTECODE_READNATURAL(" + fields[i] + ")\n"));
      // Reading ends at the first missing field, so the fields after it must not be reported.
      EXPECT_EQ(1u, Count(warnings, "Unsuccessful"));
    }
  }
  // The uncut file is accepted, which ties the failures above to the cuts alone.
  EXPECT_TRUE(code.Read(WriteBytes(good)));
}

// Every refusal leaves an empty object, whatever was read before.
TEST_F(ByteCodeTest, RefusesMalformedFilesWithAUsageWarning) {
  struct Case {
    const char* name;
    std::string description;
    std::string message;  // "%s" stands for the path
  };
  const std::string malformed = "Usage Error: \"%s\" is malformed (";
  // Some rows claim more than the file has, others cut the file. A cut at 73 leaves one byte after
  // the 72-byte header, too few for two nodes. The first and the last rows go wrong before any
  // node is asked for, so each of these faults has to be found by Read itself.
  const std::vector<Case> cases = {
      {"not bytecode", "node 16\nbadmagic", "Usage Error: \"%s\" does not contain Zuv bytecode!"},
      {"node table past the file", "node 16\nset nodetablelength 0xFFFFFFFF", malformed + "nodetablelength)!"},
      {"node table cut", "node 16\nnode 16\ncut 73", malformed + "nodetablelength)!"},
      {"pool past the file", "node 16\nset stringpoollength 0xFFFFFFFF", malformed + "stringpoollength)!"},
      {"pool cut", "tier \"T\"\nnode 16\nnode 16\nnode 16\ncut 76", malformed + "stringpoollength)!"},
      {"more strings than the pool holds", "tier \"T\"\nset numberofstrings 2", malformed + "string length)!"},
      {"string past the pool", "tier \"T\"\nset numberofstrings 2\npoolbytes 0561", malformed + "string length)!"},
      {"string length cut", "tier \"T\"\nset numberofstrings 2\npoolbytes FE", malformed + "string length)!"},
      {"negative string length", "tier \"T\"\nset numberofstrings 2\npoolbytes BEFF", malformed + "string length)!"},
      {"tierstring beyond the pool", "tier 1\nstring \"a\"", malformed + "tierstring)!"},
      {"tn beyond the pool", "tierentry \"a\" 1\ntierentry 5 2", malformed + "tn)!"},
      {"tn negative", "tierentry -1 2", malformed + "tn)!"},
  };
  // The good file has its own name because each case writes over app.tier.
  std::string good = Write("tierentry \"A\" 1\nnode 16", "good.tier");
  ByteCode code;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A successful read comes first in each round, so that anything left over from it would show
    // in the checks after the refusal.
    ASSERT_TRUE(code.Read(good));
    std::string path = Write(c.description);
    EXPECT_FALSE(code.Read(path));
    EXPECT_FALSE(code.Succeeded());
    EXPECT_TRUE(code.TierChecksums().empty());
    EXPECT_EQ("", code.TierName());
    uint32_t index = 0;
    uint32_t kind = 0;
    EXPECT_FALSE(code.NextNode(index, kind));
    std::string warnings = NewWarnings();
    EXPECT_EQ(1u, Count(warnings, Quoted(c.message, path) + "\n")) << warnings;
    // One fault gives one warning: the reader stops at once and does not report what follows from
    // it.
    EXPECT_EQ(1u, Count(warnings, "Usage Error")) << warnings;
  }
  // Missing, a directory and a FIFO (which must not wait for a writer) do not open.
  std::filesystem::create_directory(dir_.File("directory.tier"));
  ASSERT_EQ(0, mkfifo(dir_.File("fifo.tier").c_str(), 0600));
  for (const char* name : {"missing.tier", "directory.tier", "fifo.tier"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(code.Read(dir_.File(name)));
    EXPECT_EQ(1u, Count(NewWarnings(), Quoted("Usage Error: Cannot open bytecode file \"%s\"!\n", dir_.File(name))));
  }
}

TEST_F(ByteCodeTest, ChecksumMismatchFailsAfterLoggingBothValues) {
  std::string good = Build("tier \"Main\"\nnode 21 str \"Person\"\nnode 16");
  // This works because the file has no tier entries and no interfaces, so its header is exactly
  // kHeaderSize long. The checksum covers what comes after the header.
  uint32_t tail = static_cast<uint32_t>(good.size() - kHeaderSize);
  uint32_t correct = ByteCode_Crc(good.data() + kHeaderSize, tail, 0);
  struct Case {
    const char* name;
    std::string bytes;
    uint32_t stored;
  };
  std::string inTable = good;
  // Flipping a bit keeps the length, so the header still fits and the checksum alone can notice
  // the change.
  inTable[kHeaderSize + 1] ^= 0x01;
  std::string inPool = good;
  inPool.back() ^= 0x80;
  // The first row changes the stored value and leaves the bytes alone. The other two keep the
  // stored value and change the bytes, so the computed one differs.
  const std::vector<Case> cases = {
      {"stored checksum wrong", Build("tier \"Main\"\nnode 21 str \"Person\"\nnode 16\nbadchecksum"), correct ^ 1u},
      {"bit flipped in the node table", inTable, correct},
      {"bit flipped in the pool", inPool, correct},
  };
  ByteCode code;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = c.bytes;
    uint32_t computed = ByteCode_Crc(bytes.data() + kHeaderSize, tail, 0);
    // This checks the test's own premise, that the two values really differ, before the reader is
    // asked.
    ASSERT_NE(c.stored, computed);
    EXPECT_FALSE(code.Read(WriteBytes(bytes)));
    std::string warnings = NewWarnings();
    EXPECT_EQ(1u, Count(warnings, "Checksum is " + std::to_string(c.stored) + ", should be " + std::to_string(computed) + "\n"));
    // A mismatch is told by the failed read and the line with both values; no usage warning is
    // added.
    EXPECT_EQ(0u, Count(warnings, "Usage Error"));
  }
}

TEST_F(ByteCodeTest, ReadAgainForgetsTheFirstFile) {
  ByteCode code;
  ASSERT_TRUE(code.Read(Write("tier \"A\"\ntierentry \"A\" 1\ninterface 9\nnode 16\nnode 17")));
  ASSERT_TRUE(code.Read(Write("version 8\ntier \"B\"\ntierentry \"B\" 2\nnode 18")));
  EXPECT_EQ(8u, code.Version());
  EXPECT_EQ("B", code.TierName());
  EXPECT_EQ((std::map<std::string, uint32_t>{{"B", 2}}), code.TierChecksums());
  // The 9 of the first file is gone. What remains is one entry of 0, not an empty set, although
  // the second file lists no interface.
  EXPECT_EQ((std::set<uint32_t>{0}), code.InterfaceChecksums());
  uint32_t index = 0;
  uint32_t kind = 0;
  ASSERT_TRUE(code.NextNode(index, kind));
  // Counting starts at 0 again, and the one node has kind 18, so neither the position nor the
  // nodes of the first file remain.
  EXPECT_EQ(0u, index);
  EXPECT_EQ(18u, kind);
  EXPECT_FALSE(code.NextNode(index, kind));
}

// The block of a file let go serves a later read: readers alive at once
// keep bytes of their own, whichever file is the larger.
TEST_F(ByteCodeTest, LiveReadersKeepTheirOwnBytes) {
  std::string big = "tier \"BIG\"\n";
  for (int i = 0; i < 200; ++i) big += "node 21 str \"holder" + std::to_string(i) + "\"\n";
  std::string bigPath = Write(big, "big.tier");
  {
    // The inner block destroys this reader before the next one starts, which makes its memory free
    // for reuse.
    ByteCode first;
    ASSERT_TRUE(first.Read(bigPath));
  }
  ByteCode small;
  ASSERT_TRUE(small.Read(Write("tier \"S\"\nnode 21 str \"tiny\"", "small.tier")));
  ByteCode large;
  // The small reader is still alive here, so the large file must get memory of its own even if the
  // small one took over the freed block.
  ASSERT_TRUE(large.Read(bigPath));
  uint32_t index = 0;
  uint32_t kind = 0;
  ASSERT_TRUE(small.NextNode(index, kind));
  // The small file is decoded after the large one was read. Had they shared a block, its text
  // would be overwritten by now.
  EXPECT_EQ("tiny", small.ReadString());
  for (int i = 0; i < 200; ++i) {
    ASSERT_TRUE(large.NextNode(index, kind));
    // A stopping assertion is used because one wrong string would make the rest of the 200 fail as
    // well.
    ASSERT_EQ("holder" + std::to_string(i), large.ReadString());
  }
  EXPECT_EQ("S", small.TierName());
  EXPECT_EQ("BIG", large.TierName());
}

TEST_F(ByteCodeTest, NoNodesYieldsNothing) {
  ByteCode code;
  ASSERT_TRUE(code.Read(Write("tier \"T\"")));
  uint32_t index = 7;
  uint32_t kind = 8;
  EXPECT_FALSE(code.NextNode(index, kind));
  // Without a node the two outputs are left untouched, and the end counts as regular.
  EXPECT_EQ(7u, index);
  EXPECT_EQ(8u, kind);
  EXPECT_FALSE(code.Failed());
}

// A fault met while the nodes load: one warning, the decoder's null value,
// and the node loop ends.
TEST_F(ByteCodeTest, MalformedNodesStopTheNodeLoop) {
  struct Case {
    const char* name;
    std::string description;
    char decoder;  // r(eference), s(tring), n(atural), N(umber); 0: none
    uint32_t node;
    const char* detail;
  };
  // A reference must lead back to an earlier node: from node 2, a distance of 3 would be node -1,
  // and a distance of 0 would be the node itself. One string in the pool makes 0 the only valid
  // index, so 1 is refused. A Number is stored as two naturals, so a single one runs past the
  // table.
  const std::vector<Case> cases = {
      {"node count past the table", "node 16\nset nodecount 2", 0, 1, "nodecount"},
      {"reference 0", "node 16\nnode 23 rel 0", 'r', 1, "reference"},
      {"reference before node 0", "node 16\nnode 16\nnode 23 rel 3", 'r', 2, "reference"},
      {"reference from node 0", "node 23 rel 1", 'r', 0, "reference"},
      {"negative reference", "node 16\nnode 23 rel -1", 'r', 1, "reference"},
      {"string index at the pool size", "tier \"T\"\nnode 21 str 1", 's', 0, "string index"},
      {"negative string index", "tier \"T\"\nnode 21 str -1", 's', 0, "string index"},
      {"no operand left", "node 16\nnode 64", 'n', 1, "operand past the node table"},
      {"operand cut", "node 64 raw FE0102", 'n', 0, "operand past the node table"},
      {"reference cut", "node 16\nnode 23 raw BF", 'r', 1, "operand past the node table"},
      {"string index cut", "node 21 raw FF00", 's', 0, "operand past the node table"},
      {"Number without its high half", "node 64 nat 5", 'N', 0, "operand past the node table"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = Write(c.description);
    ByteCode code;
    ASSERT_TRUE(code.Read(path));
    // This drops the checksum line of the successful read, so the later count concerns the node
    // loop alone.
    NewWarnings();
    uint32_t index = 0;
    uint32_t kind = 0;
    uint32_t nodes = 0;
    while (code.NextNode(index, kind)) {
      ++nodes;
      // Skipping is possible because the other nodes in these files have no operands that would
      // have to be read first.
      if (index != c.node) continue;
      switch (c.decoder) {
        case 'r': EXPECT_EQ(kByteCode_NoNode, code.ReadReference()); break;
        case 's': EXPECT_EQ("", code.ReadString()); break;
        case 'n': EXPECT_EQ(0u, code.ReadNatural()); break;
        case 'N': EXPECT_TRUE(code.ReadNumber().IsNull()); break;
      }
    }
    // A fault in an operand appears after its node was handed out, so that node is counted. With a
    // wrong node count the missing node is never handed out: node 1 is at fault and one node was
    // seen.
    EXPECT_EQ(c.decoder ? c.node + 1 : c.node, nodes);
    EXPECT_TRUE(code.Failed());
    // Once failed, nothing more is read or reported.
    EXPECT_EQ(kByteCode_NoNode, code.ReadReference());
    EXPECT_EQ("", code.ReadString());
    EXPECT_EQ(0u, code.ReadNatural());
    EXPECT_TRUE(code.ReadNumber().IsNull());
    EXPECT_FALSE(code.NextNode(index, kind));
    std::string warnings = NewWarnings();
    std::string expected = "Usage Error: \"" + path + "\" node " + std::to_string(c.node) + " is malformed (" +
                           c.detail + ")!\n";
    EXPECT_EQ(1u, Count(warnings, expected)) << warnings;
    // The count also covers the five calls made after the failure, which must stay silent.
    EXPECT_EQ(1u, Count(warnings, "Usage Error")) << warnings;
  }
}

}  // namespace
