// Strings: null versus empty, the length limit, counting and frames.
#include "type/strings_.h"

#include <gtest/gtest.h>

#include <QString>
#include <string>

#include "persist/rw.h"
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

TEST(StringFrames, NoFrameIsFatal) {
  EXPECT_DEATH(String::FromCString("x"), "AutoUnlocker top\\[0\\] == 0");
}

}  // namespace
