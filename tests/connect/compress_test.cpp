// The move-to-front tables of a connection context, with a compressable of
// names as the protocol's endpoints use them, read back by the test peer's
// own name table.
#include "runtime/compress.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/tempdir.h"
#include "testpeer/testpeer.h"
#include "util/readtok.h"
#include "util/writetok.h"

namespace {

// Names by index into a fixed list; reading looks the name up, none is -1.
class NameCompressable : public Compressable_Simple<int32_t, int32_t> {
 public:
  explicit NameCompressable(std::vector<std::string> names) : names_(std::move(names)) {}
  bool Equal(const int32_t& entry, const int32_t& key) override { return entry == key; }
  // Both release methods add to one counter, so a value that leaves the writer's and the reader's
  // table counts twice.
  void ReleaseReadValue(Compressable_Context*, int32_t) override { ++released; }
  void ReleaseWriteValue(Compressable_Context*, int32_t) override { ++released; }
  // The full form is the length as a four-byte natural and then the characters: key 7 gives 02 00
  // 00 00 4E 37, "N7". The returned key is what the table keeps as its entry.
  int32_t WriteFull(Compressable_Context*, const int32_t& key, Writable& writer) override {
    const std::string& name = names_[static_cast<size_t>(key)];
    writer.WriteNatural(static_cast<uint32_t>(name.size()));
    writer.Write(name.data(), static_cast<uint32_t>(name.size()));
    return key;
  }
  int32_t ReadFull(Compressable_Context*, Readable& reader) override {
    uint32_t length = reader.ReadNatural();
    // The length is compared with the bytes that remain before a string of that size is made, so a
    // damaged length fails the stream instead of causing a huge allocation.
    if (!reader.IsOk() || length > reader.Remaining()) {
      reader.SetFailed();
      return -1;
    }
    std::string name(length, '\0');
    reader.Read(name.data(), length);
    for (size_t i = 0; i < names_.size(); ++i)
      if (names_[i] == name) return static_cast<int32_t>(i);
    // A name that is well formed but not in the list gives -1 without failing the stream, since
    // its bytes were consumed properly.
    return -1;
  }
  void HoldReadValue(Compressable_Context*, int32_t) override {}
  void HoldWriteValue(Compressable_Context*, int32_t) override {}
  int released = 0;

 private:
  std::vector<std::string> names_;
};

std::vector<std::string> Names(int count) {
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) names.push_back("N" + std::to_string(i));
  return names;
}

class CompressTest : public DataDirTest {
 protected:
  // The contexts are destroyed in the destructor's body, while names_ still exists to receive the
  // release calls for the values left in their tables.
  ~CompressTest() override {
    Compressable_Context::Destroy(writer_);
    Compressable_Context::Destroy(reader_);
  }
  QByteArray Write(int32_t key) {
    WriteToken token;
    names_.WriteValueTo(writer_, key, token);
    return QByteArray(reinterpret_cast<const char*>(token.Bytes()), static_cast<qsizetype>(token.Length()));
  }
  int32_t Read(const QByteArray& bytes) {
    ReadToken token(bytes.constData(), static_cast<uint32_t>(bytes.size()));
    int32_t value = names_.ReadValueFrom(reader_, token, -1);
    // Clears the failed state that the cut and invalid inputs leave behind, before the token ends.
    token.SetOk();
    return value;
  }

  FastMemory_Pool arena_;
  // There are more names than a table has places, so that the tests can push a value out.
  NameCompressable names_{Names(300)};
  Compressable_Context* writer_ = Compressable_Context::Create(arena_, 1, 0);
  Compressable_Context* reader_ = Compressable_Context::Create(arena_, 1, 0);
};

TEST_F(CompressTest, ANameWrittenTwiceIsTheFullFormThenTheOneByteHit) {
  // FF announces the full form; the length 2 and the characters "N7" follow. The second write
  // finds 7 at the front and sends its position, 0.
  EXPECT_EQ(QByteArray::fromHex("FF020000004E37"), Write(7));
  EXPECT_EQ(QByteArray::fromHex("00"), Write(7));
}

TEST_F(CompressTest, WriterAndReaderTablesStayInStep) {
  testpeer::NameTable peer;
  // A, B, A: full, full, then the byte 1; the reader follows the same steps.
  const int32_t sequence[] = {0, 1, 0, 2, 1, 1, 0};
  // After 0, 1, 0 the table is 0, 1; adding 2 makes it 2, 0, 1. The next 1 sits at position 2 and
  // moves to the front, the repeated 1 is at position 0, and the last 0 comes from position 2,
  // which leaves 0, 1, 2.
  for (int32_t key : sequence) {
    QByteArray bytes = Write(key);
    EXPECT_EQ(key, Read(bytes));
    testpeer::Reader peerReader(bytes);
    bool ok = false;
    EXPECT_EQ(QByteArray::fromStdString("N" + std::to_string(key)), peer.Read(peerReader, ok));
    EXPECT_TRUE(ok);
  }
  EXPECT_EQ(QByteArray::fromHex("02"), Write(2));  // the table is 0, 1, 2
}

TEST_F(CompressTest, The256thDistinctValueReleasesTheLeastRecentlyUsed) {
  // Keys 0 to 254 fill all 255 places on both sides, so nothing has been released yet.
  for (int32_t key = 0; key < 255; ++key) ASSERT_EQ(key, Read(Write(key)));
  EXPECT_EQ(0, names_.released);
  EXPECT_EQ(QByteArray::fromHex("FE"), Write(0));   // the oldest is at 254
  // The reader has to make the same move to the front as the writer did above. Otherwise the two
  // sides would drop different values at the next new name.
  EXPECT_EQ(0, Read(QByteArray::fromHex("FE")));
  EXPECT_EQ(255, Read(Write(255)));                 // releases 1, now the oldest
  EXPECT_EQ(2, names_.released);                    // one per side
  EXPECT_EQ(static_cast<char>(0xFF), Write(1)[0]);  // 1 was dropped: in full again
}

TEST_F(CompressTest, BadIndexesAndCutStreamsGiveNone) {
  // Puts one entry in the reader's table, so position 0 is the one valid position for the cases
  // below.
  Read(Write(3));
  const struct {
    const char* bytes;
    const char* line;
  } cases[] = {
      {"", "Compressable_Readable - recno not identified"},
      {"01", "Compressable_Readable - recno not identified (3) "},
      {"FE", ": 254 >= 1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(-1, Read(QByteArray::fromHex(c.bytes))) << c.bytes;
    EXPECT_THAT(ZuvTest_ReadFile(dir_.File("warnings.log")), testing::HasSubstr(c.line)) << c.bytes;
  }
  // A full value that cannot be read still takes its place: the tables stay in step.
  EXPECT_EQ(-1, Read(QByteArray::fromHex("FF0200000058")));
  EXPECT_EQ(-1, Read(QByteArray::fromHex("00")));
  EXPECT_EQ(3, Read(QByteArray::fromHex("01")));
}

TEST_F(CompressTest, ACompressableRegisteredLaterGrowsTheContext) {
  NameCompressable later(Names(2));
  WriteToken token;
  later.WriteValueTo(writer_, 1, token);
  // One marker byte, four bytes of length and the two characters of "N1".
  EXPECT_EQ(7u, token.Length());
  EXPECT_NE(nullptr, writer_->GetState(later.Index(), true));
  // Destroyed here and not in the fixture's destructor, because the context still holds a value of
  // later, a local that would be gone by then. The pointer is cleared so that the destructor does
  // not destroy the context a second time.
  Compressable_Context::Destroy(writer_);
  writer_ = nullptr;
  EXPECT_EQ(1, later.released);
}

}  // namespace
