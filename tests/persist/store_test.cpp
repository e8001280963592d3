// The store core and the typed stores: key encoding and its reader, cursors
// and the generation check, entry data, commit and flush, and a restart.
#include "persist/store.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "persist/store_t.h"
#include "platform/setup.h"
#include "support/stores.h"
#include "support/tempdir.h"
#include "type/strings_.h"
#include "persist/fastmem_new.h"
#include "util/compact.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The key bytes that `fields` writes through the key writer.
Bytes KeyOf(const std::function<void(Writable&)>& fields) {
  Store_Cursor cursor;
  fields(Store_BeginKey(cursor));
  Store_EndKey(cursor);
  Bytes bytes(cursor.key->Bytes(), cursor.key->Bytes() + cursor.key->length);
  Store_FreeKey(cursor);
  return bytes;
}

// The text as a regular expression that matches exactly it.
std::string Literally(const std::string& text) {
  std::string pattern;
  for (char c : text) {
    if (std::strchr(".[]()*+?{}|^$\\", c)) pattern += '\\';
    pattern += c;
  }
  return pattern;
}

// A key of every field kind, in the order the encoding sorts.
struct MixedKey {
  static constexpr std::string_view kStoreTypeName = "MixedKey";
  bool flag = false;
  uint32_t natural = 0;
  int64_t number = 0;
  std::string text;

  MixedKey() = default;
  MixedKey(bool f, uint32_t n, int64_t l, std::string t) : flag(f), natural(n), number(l), text(std::move(t)) {}
  explicit MixedKey(Readable& reader) {
    flag = reader.ReadByte() != 0;
    natural = reader.ReadNatural();
    number = static_cast<int64_t>(reader.ReadLong());
    String value;
    reader.ReadString(value);
    text.assign(value.Data(), value.ByteCount());
  }
  void WriteTo(Writable& writer) const {
    writer.WriteByte(flag);
    writer.WriteNatural(natural);
    writer.WriteLong(static_cast<uint64_t>(number));
    writer.WriteBlock(text.data(), static_cast<uint32_t>(text.size()));
  }
  bool operator==(const MixedKey&) const = default;
};

// A key of raw bytes: stands for a corrupt key in the data file.
struct RawKey {
  static constexpr std::string_view kStoreTypeName = "RawKey";
  Bytes bytes;
  RawKey() = default;
  explicit RawKey(Bytes b) : bytes(std::move(b)) {}
  explicit RawKey(Readable&) {}
  void WriteTo(Writable& writer) const { writer.Write(bytes.data(), static_cast<uint32_t>(bytes.size())); }
};

// Data of any length: the bytes themselves.
struct Blob {
  static constexpr std::string_view kStoreTypeName = "Blob";
  std::string bytes;
  Blob() = default;
  explicit Blob(std::string b) : bytes(std::move(b)) {}
  explicit Blob(Readable& reader) {
    bytes.resize(reader.Remaining());
    reader.Read(bytes.data(), static_cast<uint32_t>(bytes.size()));
  }
  uint32_t SerializedSize() const { return static_cast<uint32_t>(bytes.size()); }
  void WriteTo(Writable& writer) const { writer.Write(bytes.data(), SerializedSize()); }
};

// ---------------------------------------------------------------------------
// Key encoding

TEST(StoreKeyWriter, EncodesEachFieldKind) {
  struct {
    const char* name;
    std::function<void(Writable&)> write;
    Bytes bytes;
  } cases[] = {
      {"natural 1", [](Writable& w) { w.WriteNatural(1); }, {0, 0, 0, 1}},
      {"natural 0x01020304", [](Writable& w) { w.WriteNatural(0x01020304); }, {1, 2, 3, 4}},
      {"long -1", [](Writable& w) { w.WriteLong(static_cast<uint64_t>(-1)); },
       {0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"long 0", [](Writable& w) { w.WriteLong(0); }, {0x80, 0, 0, 0, 0, 0, 0, 0}},
      {"long 258", [](Writable& w) { w.WriteLong(258); }, {0x80, 0, 0, 0, 0, 0, 1, 2}},
      {"text a NUL b", [](Writable& w) { w.WriteBlock("a\0b", 3); }, {0x61, 0, 1, 0x62, 0, 0}},
      {"text empty", [](Writable& w) { w.WriteBlock("", 0); }, {0, 0}},
      {"text NUL NUL", [](Writable& w) { w.WriteBlock("\0\0", 2); }, {0, 1, 0, 1, 0, 0}},
      {"booleans", [](Writable& w) { w.WriteByte(0), w.WriteByte(1); }, {0, 1}},
      {"raw", [](Writable& w) { w.Write("\0\xff", 2); }, {0, 0xFF}},
      {"store 3, natural 258", [](Writable& w) { w.WriteNatural(3), w.WriteNatural(258); }, {0, 0, 0, 3, 0, 0, 1, 2}},
  };
  for (auto& c : cases) EXPECT_EQ(c.bytes, KeyOf(c.write)) << c.name;
}

TEST(StoreKeyWriter, ByteOrderIsValueOrder) {
  auto longKey = [](int64_t v) { return KeyOf([v](Writable& w) { w.WriteLong(static_cast<uint64_t>(v)); }); };
  auto textKey = [](std::string t) {
    return KeyOf([&t](Writable& w) { w.WriteBlock(t.data(), static_cast<uint32_t>(t.size())); });
  };
  auto naturalKey = [](uint32_t v) { return KeyOf([v](Writable& w) { w.WriteNatural(v); }); };
  const int64_t longs[] = {INT64_MIN, -65536, -256, -1, 0, 1, 255, 256, INT64_MAX};
  for (size_t i = 0; i + 1 < std::size(longs); ++i) EXPECT_LT(longKey(longs[i]), longKey(longs[i + 1])) << longs[i];
  const uint32_t naturals[] = {0, 1, 255, 256, 65536, 4294967295u};
  for (size_t i = 0; i + 1 < std::size(naturals); ++i) EXPECT_LT(naturalKey(naturals[i]), naturalKey(naturals[i + 1]));
  // A text sorts before its extensions, also those that go on with NUL.
  const std::string texts[] = {"", std::string("\0", 1), std::string("\0\0", 2), std::string("\x01", 1), "a",
                               std::string("a\0", 2), "ab", "b", "\xff"};
  for (size_t i = 0; i + 1 < std::size(texts); ++i) EXPECT_LT(textKey(texts[i]), textKey(texts[i + 1])) << i;
  // A text field ends before the next field starts: ("a", 9) < ("ab", 0).
  EXPECT_LT(KeyOf([](Writable& w) { w.WriteBlock("a", 1), w.WriteNatural(9); }),
            KeyOf([](Writable& w) { w.WriteBlock("ab", 2), w.WriteNatural(0); }));
}

TEST(StoreKeyWriter, GrowsPastTheFirstBufferAndKeepsTheBytes) {
  std::string text(5000, 'k');
  for (size_t i = 0; i < text.size(); i += 7) text[i] = static_cast<char>(i % 251);
  Bytes key = KeyOf([&](Writable& w) {
    w.WriteNatural(7);
    w.Write(text.data(), static_cast<uint32_t>(text.size()));
  });
  ASSERT_EQ(5004u, key.size());
  EXPECT_EQ(0, std::memcmp(key.data() + 4, text.data(), text.size()));
}

TEST(StoreKeyWriterDeath, OneKeyAtATime) {
  Store_Cursor a;
  Store_Cursor b;
  Store_BeginKey(a);
  EXPECT_DEATH(Store_BeginKey(b), "Error #7st165");
  Store_EndKey(a);
  EXPECT_DEATH(Store_BeginKey(a), "Error #7st167");  // a still holds its key
  Store_FreeKey(a);
}

// ---------------------------------------------------------------------------
// Stores in a data file


class StoreTest : public DataDirTest {
 protected:
  void SetUp() override {
    // The chunk size is fixed once per process; other tests of the binary use other sizes.
    FastMemory_ClearChunkSize();
    Run_SetDataFileStamp(4660);
    Persist_Start();
  }
  void TearDown() override {
    if (FastMemory_Shared::Instance().Address()) Persist_Stop();
  }

  // Writes `data` under the key through the core alone.
  static void Put(const Bytes& key, const std::string& data, bool shared = true) {
    Store_Cursor cursor;
    Store_BeginKey(cursor).Write(key.data(), static_cast<uint32_t>(key.size()));
    Store_EndKey(cursor);
    Store_Seek(cursor, 1, shared, 0, false);
    Store_DataWriter& writer = Store_BeginWrite(cursor, static_cast<uint32_t>(data.size()));
    writer.Write(data.data(), static_cast<uint32_t>(data.size()));
    Store_EndWrite(cursor);
    cursor.modified = true;
    Store_ReleaseCursor(cursor);
  }
  // The data under the key, or "-" when there is no entry.
  static std::string Get(const Bytes& key, bool shared = true) {
    return ZuvTest_StoreData(key.data(), static_cast<uint32_t>(key.size()), shared).value_or("-");
  }
  // Positions the cursor, fresh, on the key of one natural, as a point read does.
  static void SeekNatural(Store_Cursor& cursor, uint32_t n) {
    Store_BeginKey(cursor).WriteNatural(n);
    Store_EndKey(cursor);
    Store_Seek(cursor, 1, true, 0, false);
  }
  static Bytes Natural(uint32_t n) { return KeyOf([n](Writable& w) { w.WriteNatural(n); }); }
  static Bytes Pair(uint32_t a, uint32_t b) { return KeyOf([=](Writable& w) { w.WriteNatural(a), w.WriteNatural(b); }); }

  // Positions a cursor on the first entry of store `number` by SeekOrStep.
  static Store_KeyReader& SeekStore(Store_Cursor& cursor, uint32_t number) {
    Store_BeginKey(cursor).WriteNatural(number);
    Store_EndKey(cursor);
    return Store_SeekOrStep(cursor, true, 0, false);
  }
};

TEST_F(StoreTest, SetUpStartsTheNumbersAndTheGenerationAfresh) {
  EXPECT_TRUE(Store_IsNew());
  EXPECT_FALSE(Store_WasUnclean());
  EXPECT_EQ(0u, Store_Generation());
  EXPECT_EQ(1u, Store_NewNumber());
  EXPECT_EQ(2u, Store_NewNumber());
  uint32_t reference = Store_NewBlock(0, 40, true);
  EXPECT_EQ(1u, Store_Generation());
  // The trie's root stays the heap's first block.
  EXPECT_EQ(FastMemory_Shared::Instance().Root(), FastMemory_Shared::Instance().Address() + 4096);
  EXPECT_GT(uint64_t{reference} * 8, 4096u);
  Persist_Stop();
  Persist_Start();
  EXPECT_FALSE(Store_IsNew());
  EXPECT_EQ(1u, Store_NewNumber());
  EXPECT_EQ(0u, Store_Generation());
}

TEST_F(StoreTest, StopKeepsTheDataFileUnlessARestartWasRequested) {
  std::string name = dir_.File("primary.0000004660.mem");
  Persist_Stop();
  EXPECT_TRUE(std::filesystem::exists(name));
  Persist_Start();
  EXPECT_TRUE(std::filesystem::exists(name + ".lock"));
  Run_SetRestartRequested(true);
  Persist_Stop();
  Run_SetRestartRequested(false);
  EXPECT_FALSE(std::filesystem::exists(name));
  EXPECT_FALSE(std::filesystem::exists(name + ".lock"));
}

// A run that stopped on a damaged trie after the file got its own name back
// leaves it there with the open flag set. The next start must not stop on it
// again: it sets the file aside and starts a new one for the journal's replay.
TEST_F(StoreTest, AnUncleanFileWithADamagedTrieIsSetAside) {
  std::string name = dir_.File("primary.0000004660.mem");
  Put(Natural(7), "seven");
  Persist_Stop();
  std::string image = ZuvTest_ReadFile(name);
  ASSERT_GT(image.size(), 8192u);
  uint32_t child;
  std::memcpy(&child, image.data() + 4096 + 80, 4);   // the root's first child
  image[1448] = 1;                                    // the open flag of a run that stopped
  std::string sound = image;
  image[uint64_t{child} * 8 + 4] ^= 0x40;             // the byte it hangs under

  ZuvTest_WriteFile(name, sound);                     // unclean but sound: used
  Persist_Start();
  EXPECT_FALSE(Store_IsNew());
  EXPECT_TRUE(Store_WasUnclean());
  EXPECT_EQ("seven", Get(Natural(7)));
  Persist_Stop();

  ZuvTest_WriteFile(name, image);
  Persist_Start();
  EXPECT_TRUE(Store_IsNew());
  EXPECT_TRUE(Store_WasUnclean());
  EXPECT_EQ("-", Get(Natural(7)));
  EXPECT_TRUE(ZuvTest_ReadFile(name + ".damaged") == image);
  EXPECT_TRUE(std::filesystem::exists(name + ".lock"));   // the new file
  EXPECT_NE(std::string::npos, ZuvTest_ReadFile(dir_.File("warnings.log"))
                                   .find("Data file " + name + " not used: a trie block is not where its parent holds it"));
}

// A flipped length code that makes a leaf's key rest 1 leaves the trie's
// shape sound: the seek for the leaf's key stops there unmatched, and the
// insert beside it met a leaf (formerly "Error #7me1168", the file kept
// under ".lock"). An unclean file's whole-trie check refuses it (nothing
// writes key rests), and a cleanly closed one stops its run in order.
TEST_F(StoreTest, ALeafWithAKeyRestIsDamageThatStopsInOrder) {
  std::string name = dir_.File("primary.0000004660.mem");
  Put(Natural(7), "seven");
  Persist_Stop();
  std::string image = ZuvTest_ReadFile(name);
  // Down the root's first child to the entry's leaf (the only one).
  uint64_t block = 4096;
  for (uint64_t bitmap = 4096 + 48;;) {
    uint32_t child;
    std::memcpy(&child, image.data() + bitmap + 32, 4);
    block = uint64_t{child} * 8;
    const uint8_t* at = reinterpret_cast<const uint8_t*>(image.data()) + block + 5;
    Compact_Decoded code = Compact_DecodeAt(at, reinterpret_cast<const uint8_t*>(image.data()) + image.size());
    if (static_cast<int32_t>(code.value) >= 0) break;
    uint32_t length = ~code.value;
    bitmap = block + 5 + (code.size + length + 7) / 8 * 8;
  }
  ASSERT_EQ(0, image[block + 5]) << "the leaf's key-rest length";
  image[block + 5] = 1;

  std::string unclean = image;
  unclean[kFastMemory_OpenFlag] = 1;
  ZuvTest_WriteFile(name, unclean);
  Persist_Start();
  EXPECT_TRUE(Store_IsNew());
  EXPECT_NE(std::string::npos,
            ZuvTest_ReadFile(dir_.File("warnings.log")).find("Data file " + name + " not used: a trie leaf holds a key rest"))
      << ZuvTest_ReadFile(dir_.File("warnings.log"));
  Persist_Stop();

  std::filesystem::remove(name);
  std::filesystem::remove(name + ".damaged");
  ZuvTest_WriteFile(name, image);
  EXPECT_EXIT(
      {
        Persist_Stop();
        Persist_Start();
        Put(Natural(7), "again");
      },
      testing::ExitedWithCode(1), "is damaged: a node of its trie does not add up \\(Error #7me1168\\)");
}

TEST_F(StoreTest, PressureAndReport) {
  // A fresh private heap counts as nearly full until the first commit ends.
  EXPECT_TRUE(Store_IsNearlyFull());
  Store_CommitAll();
  Store_EndCommit();
  EXPECT_FALSE(Store_IsNearlyFull());
  Store_Report();
  std::string warnings = ZuvTest_ReadFile(dir_.File("warnings.log"));
  size_t first = warnings.find("SharedData ");
  ASSERT_NE(std::string::npos, first);
  EXPECT_NE(std::string::npos, warnings.find("SharedData ", first + 1));
}

TEST_F(StoreTest, KeyReaderReadsBackEveryFieldInKeyOrder) {
  Store_Primary<MixedKey, Record_Natural> store("MIXED");
  const MixedKey keys[] = {
      {false, 0, INT64_MIN, ""},        {false, 0, -1, std::string("\0", 1)}, {false, 0, -1, "a"},
      {false, 0, 0, ""},                {false, 7, 0, std::string(32768, 'x')}, {true, 0, 0, ""},
      {true, 4294967295u, INT64_MAX, "end"},
  };
  // Inserted in reverse, found in key order.
  for (size_t i = std::size(keys); i-- > 0;) {
    Store_Primary<MixedKey, Record_Natural>::Item item;
    store.Seek(item, keys[i]);
    store.SetData(item, Record_Natural(static_cast<uint32_t>(i)));
    store.Release(item);
  }
  Put(Natural(store.StoreNumber() + 1), "other store");
  AutoUnlocker frame;
  Store_Primary<MixedKey, Record_Natural>::Item item;
  MixedKey key;
  size_t seen = 0;
  for (bool more = store.SeekFirst(item, key); more; more = store.StepNext(item, key), ++seen) {
    ASSERT_LT(seen, std::size(keys));
    EXPECT_EQ(keys[seen], key) << seen;
    EXPECT_EQ(seen, store.GetData(item).value);
  }
  store.Release(item);
  EXPECT_EQ(std::size(keys), seen);
}

// A key type that keeps its text in a std::string reads it as bytes, and a
// scan refills it in place.
struct BytesTextKey {
  static constexpr std::string_view kStoreTypeName = "BytesTextKey";
  std::string text;
  BytesTextKey() = default;
  explicit BytesTextKey(std::string t) : text(std::move(t)) {}
  explicit BytesTextKey(Readable& reader) { reader.ReadText(text); }
  void ReadFrom(Readable& reader) { reader.ReadText(text); }
  void WriteTo(Writable& writer) const { writer.WriteBlock(text.data(), static_cast<uint32_t>(text.size())); }
};

using TextStore = Store_Primary<BytesTextKey, Record_Natural>;

// Each text as a key whose data is its index, the last first, so that the
// store does not get them in key order.
template <typename Texts>
void PutTexts(TextStore& store, const Texts& texts) {
  for (size_t i = std::size(texts); i-- > 0;) {
    TextStore::Item item;
    store.Seek(item, BytesTextKey(texts[i]));
    store.SetData(item, Record_Natural(static_cast<uint32_t>(i)));
    store.Release(item);
  }
}

TEST_F(StoreTest, TextsReadAsBytesComeBackWithTheirNuls) {
  Store_Primary<BytesTextKey, Record_Natural> store("BYTES");
  const std::string texts[] = {"", std::string("\0", 1), std::string("\0\0", 2), "a", std::string("a\0b", 3),
                               std::string("a\0b\0c", 5), "ab", std::string(32768, 'x'), "z"};
  PutTexts(store, texts);
  Store_Primary<BytesTextKey, Record_Natural>::Item item;
  BytesTextKey key;
  size_t seen = 0;
  for (bool more = store.SeekFirst(item, key); more; more = store.StepNext(item, key), ++seen) {
    ASSERT_LT(seen, std::size(texts));
    EXPECT_EQ(texts[seen], key.text) << seen;
    EXPECT_EQ(seen, store.GetData(item).value);
  }
  store.Release(item);
  EXPECT_EQ(std::size(texts), seen);
  // Through the constructor, as a reference reopens an entry.
  Store_Primary<BytesTextKey, Record_Natural>::Item again;
  store.Seek(again, BytesTextKey(texts[4]));
  store.Modify(again).value += 100;
  uint32_t reference = store.Release(again);
  Store_Primary<BytesTextKey, Record_Natural>::Item reopened;
  EXPECT_EQ(texts[4], store.SeekReference(reopened, reference).text);
  store.Release(reopened);
}

// The reader finds a text's end in 16- and 8-byte loads whose shape
// depends on where the text starts and ends in the key: every length up to
// 40 bytes, with and without NULs, after 0 to 12 bytes of other fields and
// before other fields or none, read back the same as bytes and as Strings;
// one std::string takes every text in turn, growing and shrinking.
TEST_F(StoreTest, TextsOfEveryLengthAndPlaceInTheKeyReadBack) {
  struct Case {
    uint32_t number;
    size_t before;
    std::string text;
    Bytes after;
  };
  std::vector<Case> cases;
  uint32_t number = 1;
  for (size_t before : {0u, 3u, 12u})
    for (size_t length = 0; length <= 40; ++length)
      for (int nul : {-1, 0, 1, 2}) {  // none, first, middle, last
        if (nul >= 0 && length == 0) continue;
        std::string text(length, 'a');
        for (size_t i = 0; i < length; ++i) text[i] = static_cast<char>('a' + i % 26);
        if (nul >= 0) text[nul == 0 ? 0 : nul == 1 ? length / 2 : length - 1] = '\0';
        for (const Bytes& after : {Bytes{}, Bytes{7, 0, 0, 0, 9}}) cases.push_back({number++, before, text, after});
      }
  for (const Case& c : cases) {
    Bytes key = Natural(c.number);
    key.insert(key.end(), c.before, 0xEE);
    Bytes text = KeyOf([&](Writable& w) { w.WriteBlock(c.text.data(), static_cast<uint32_t>(c.text.size())); });
    key.insert(key.end(), text.begin(), text.end());
    key.insert(key.end(), c.after.begin(), c.after.end());
    Put(key, "");
  }
  std::string bytes = "left over from before";
  for (const Case& c : cases) {
    for (bool asBytes : {true, false}) {
      AutoUnlocker frame;
      Store_Cursor cursor;
      Store_KeyReader& reader = SeekStore(cursor, c.number);
      ASSERT_EQ(c.number, reader.ReadNatural());
      Bytes before(c.before);
      reader.Read(before.data(), static_cast<uint32_t>(c.before));
      if (asBytes) {
        reader.ReadText(bytes);
        EXPECT_EQ(c.text, bytes) << c.number;
      } else {
        String value;
        reader.ReadString(value);
        EXPECT_EQ(c.text, std::string(value.Data(), value.ByteCount())) << c.number;
      }
      ASSERT_EQ(c.after.size(), reader.Remaining()) << c.number;
      Bytes after(c.after.size());
      reader.Read(after.data(), static_cast<uint32_t>(after.size()));
      EXPECT_EQ(c.after, after) << c.number;
      Store_ReleaseCursor(cursor);
    }
  }
}

TEST_F(StoreTest, MalformedKeysStopTheKeyReader) {
  struct {
    const char* name;
    Bytes field;
    std::function<void(Readable&)> read;
    const char* error;
  } cases[] = {
      {"boolean 2", {2}, [](Readable& r) { r.ReadByte(); }, "Error #7st249"},
      {"00 02 in a text", {0x61, 0, 2, 0, 0}, [](Readable& r) { String s; r.ReadString(s); }, "Error #7st275"},
      {"text without end", {0x61, 0x62}, [](Readable& r) { String s; r.ReadString(s); }, "Error #7st288"},
      {"natural past the key", {1, 2}, [](Readable& r) { r.ReadNatural(); }, "Error #7st288"},
      {"00 02 in a text as bytes", {0x61, 0, 2, 0, 0}, [](Readable& r) { std::string s; r.ReadText(s); }, "Error #7st275"},
      {"text as bytes without end", {0x61, 0x62}, [](Readable& r) { std::string s; r.ReadText(s); }, "Error #7st288"},
      {"text as bytes ending in half a terminator", {0x61, 0}, [](Readable& r) { std::string s; r.ReadText(s); },
       "Error #7st288"},
      {"00 02 after an escaped NUL, as bytes", {0x61, 0, 1, 0x62, 0, 2, 0, 0},
       [](Readable& r) { std::string s; r.ReadText(s); }, "Error #7st275"},
      {"escaped NUL, then no end, as bytes", {0x61, 0, 1, 0x62}, [](Readable& r) { std::string s; r.ReadText(s); },
       "Error #7st288"},
  };
  uint32_t number = 1;
  for (auto& c : cases) {
    Bytes key = Natural(number);
    key.insert(key.end(), c.field.begin(), c.field.end());
    Put(key, "");
    EXPECT_DEATH(
        {
          AutoUnlocker frame;
          Store_Cursor cursor;
          Store_KeyReader& reader = SeekStore(cursor, number);
          reader.ReadNatural();
          c.read(reader);
        },
        c.error)
        << c.name;
    ++number;
  }
}

TEST_F(StoreTest, TextKeyFieldsAreBoundedAt32768Bytes) {
  Store_Primary<RawKey, Record_Natural> store("TEXT");
  for (uint32_t length : {32768u, 32769u}) {
    Store_Primary<RawKey, Record_Natural>::Item item;
    Bytes text(length, 'z');
    store.Seek(item, RawKey(KeyOf([&](Writable& w) { w.WriteBlock(text.data(), length); })));
    store.SetData(item, Record_Natural(length));
    store.Release(item);
  }
  auto readTexts = [&](uint32_t count) {
    AutoUnlocker frame;
    Store_Cursor cursor;
    Store_KeyReader* reader = &SeekStore(cursor, store.StoreNumber());
    for (uint32_t i = 0; i < count; ++i) {
      reader->ReadNatural();
      String text;
      reader->ReadString(text);
      EXPECT_EQ(32768u, text.ByteCount());
      EXPECT_TRUE(reader->IsAtEnd());
      reader = &Store_Step(cursor, false, 1);
    }
    Store_ReleaseCursor(cursor);
  };
  readTexts(1);
  EXPECT_DEATH(readTexts(2), "Error #7st278");
}

TEST_F(StoreTest, EntryDataIsWrittenExactlyAndReadWithinTheEntry) {
  Put(Natural(5), "abc");
  EXPECT_EQ("abc", Get(Natural(5)));
  Put(Natural(5), std::string(3000, 'q'));  // resized
  EXPECT_EQ(std::string(3000, 'q'), Get(Natural(5)));

  Store_Cursor cursor;
  SeekNatural(cursor, 5);
  ASSERT_TRUE(cursor.trie.IsOnEntry());
  Store_DataReader& reader = Store_BeginRead(cursor);
  char bytes[3001];
  std::memset(bytes, '#', sizeof bytes);
  reader.Read(bytes, 3001);  // one byte past the entry: nothing copied
  EXPECT_FALSE(reader.IsOk());
  EXPECT_EQ('#', bytes[0]);
  reader.SetOk();
  reader.Read(bytes, 2999);
  EXPECT_TRUE(reader.IsOk());
  EXPECT_FALSE(reader.IsAtEnd());
  reader.Read(bytes, 1);
  EXPECT_TRUE(reader.IsAtEnd());

  Store_DataWriter& writer = Store_BeginWrite(cursor, 4);
  writer.ReserveByte(0);
  writer.Write("xyz", 3);
  writer.PatchByte('w');
  Store_EndWrite(cursor);
  cursor.modified = true;
  Store_ReleaseCursor(cursor);
  EXPECT_EQ("wxyz", Get(Natural(5)));
}

// Stream numbers are little-endian; one past the entry reads 0, clears the
// ok flag and leaves the position, as a read of its bytes would.
TEST_F(StoreTest, DataReaderReadsStreamNumbersWithinTheEntry) {
  Put(Natural(6), "\x01\x02\x03\x04\x05\x06\x07\x08\x09");
  Store_Cursor cursor;
  SeekNatural(cursor, 6);
  Store_DataReader& reader = Store_BeginRead(cursor);
  EXPECT_EQ(0x01u, reader.ReadByte());
  EXPECT_EQ(0x05040302u, reader.ReadNatural());
  EXPECT_EQ(0u, reader.ReadLong());  // four bytes left
  EXPECT_FALSE(reader.IsOk());
  reader.SetOk();
  EXPECT_EQ(0x09080706u, reader.ReadNatural());
  EXPECT_TRUE(reader.IsAtEnd());
  EXPECT_EQ(0u, reader.ReadByte());
  EXPECT_FALSE(reader.IsOk());
  Store_ReleaseCursor(cursor);
  Put(Natural(7), "\x10\x32\x54\x76\x98\xBA\xDC\xFE");
  SeekNatural(cursor, 7);
  EXPECT_EQ(0xFEDCBA9876543210u, Store_BeginRead(cursor).ReadLong());
  Store_ReleaseCursor(cursor);
}

TEST_F(StoreTest, DataWriterMisuse) {
  Store_Cursor cursor;
  SeekNatural(cursor, 9);
  EXPECT_DEATH(
      {
        Store_BeginWrite(cursor, 10).Write("123456789", 9);
        Store_EndWrite(cursor);
      },
      "Error #7st360");
  EXPECT_DEATH(Store_BeginWrite(cursor, 2).Write("123", 3), "Error #7st364");
  EXPECT_DEATH(
      {
        Store_BeginWrite(cursor, 2);
        Store_BeginWrite(cursor, 2);
      },
      "Error #7st355");
  EXPECT_DEATH(Store_BeginWrite(cursor, 2).PatchByte(1), "Error #7st376");
  Store_ReleaseCursor(cursor);
}

TEST_F(StoreTest, RawBlocks) {
  uint32_t reference = Store_NewBlock(0, 12, true);
  Store_DataWriter& writer = Store_WriteBlock(0, reference, 12, true);
  writer.WriteNatural(77);
  writer.Write("12345678", 8);
  uint64_t page = uint64_t{reference} * 8 / 4096;
  EXPECT_TRUE(FastMemory_Shared::Instance().IsPageDirty(page));
  Store_DataReader& reader = Store_ReadBlock(0, reference, true);
  EXPECT_EQ(77u, reader.ReadNatural());
  // The reader reaches no further than the heap.
  EXPECT_EQ(FastMemory_Shared::Instance().Total() - uint64_t{reference} * 8 - 4, reader.Remaining());
  Store_FreeBlock(0, reference, 12, true);
  EXPECT_DEATH(Store_ReadBlock(0, 0, true), "Error #7st115");
  uint32_t beyond = static_cast<uint32_t>(FastMemory_Shared::Instance().Total() / 8);
  EXPECT_DEATH(Store_WriteBlock(0, beyond - 1, 16, true), "Error #7st115");
}

// ---------------------------------------------------------------------------
// The generation check

TEST_F(StoreTest, AWriteMakesOtherCursorsStaleUntilRevalidated) {
  Put(Pair(3, 1), "one");
  Put(Pair(3, 2), "two");
  Put(Pair(3, 3), "three");

  Bytes first = Pair(3, 1);
  Store_Cursor b;
  Store_BeginKey(b).Write(first.data(), 8);
  Store_EndKey(b);
  Store_Seek(b, 1, true, 0, true);
  ASSERT_TRUE(b.trie.IsOnEntry());

  Put(Pair(3, 2), "TWO");  // through another cursor, released modified
  EXPECT_DEATH(Store_Step(b, false, 1), "Error #7st1667");
  Store_Revalidate(b);
  Store_KeyReader& reader = Store_Step(b, false, 1);
  EXPECT_EQ(3u, reader.ReadNatural());
  EXPECT_EQ(2u, reader.ReadNatural());
  EXPECT_TRUE(reader.IsAtEnd());
  Store_Step(b, false, 5);  // past the last entry
  EXPECT_FALSE(b.trie.IsOnEntry());
  Store_ReleaseCursor(b);

  // A released cursor that changed nothing leaves the others valid.
  uint32_t generation = Store_Generation();
  EXPECT_EQ("TWO", Get(Pair(3, 2)));
  EXPECT_EQ(generation, Store_Generation());
}

TEST_F(StoreTest, RevalidatingAnEntryThatWentAwayFails) {
  Put(Natural(8), "x");
  Store_Cursor b;
  SeekNatural(b, 8);
  // Delete it behind b's back.
  Store_Cursor a;
  SeekNatural(a, 8);
  a.trie.Delete();
  a.modified = true;
  Store_ReleaseCursor(a);
  EXPECT_DEATH(Store_Revalidate(b), "Error #7st1750");
  Store_ReleaseCursor(b);
}

// ---------------------------------------------------------------------------
// Store_Primary

using NaturalStore = Store_Primary<Record_Natural, Blob>;

TEST_F(StoreTest, PrimaryItemsSetReadChangeAndRemove) {
  NaturalStore store("PRIMARY");
  uint32_t reference;
  {
    NaturalStore::Item item;
    store.Seek(item, Record_Natural(10));
    EXPECT_FALSE(store.Exists(item));
    store.SetData(item, Blob("ten"));
    EXPECT_TRUE(store.Exists(item));
    EXPECT_EQ("ten", store.GetData(item).bytes);
    reference = store.Release(item);
    EXPECT_NE(0u, reference);
  }
  EXPECT_EQ("ten", Get(KeyOf([&](Writable& w) { w.WriteNatural(store.StoreNumber()), w.WriteNatural(10); })));
  {
    NaturalStore::Item item;
    store.Seek(item, Record_Natural(10));
    store.Modify(item).bytes += "!";
    store.Release(item);
  }
  {
    NaturalStore::Item item;
    EXPECT_EQ(10u, store.SeekReference(item, reference).value);
    EXPECT_EQ("ten!", store.GetData(item).bytes);
    store.Remove(item);
    EXPECT_FALSE(store.Exists(item));
    EXPECT_EQ(0u, store.Release(item));  // deleted
  }
  NaturalStore::Item item;
  store.Seek(item, Record_Natural(10));
  EXPECT_FALSE(store.Exists(item));
  // Changed without data where no entry exists: nothing to delete.
  item.modified = true;
  EXPECT_EQ(0u, store.Release(item));
  store.Seek(item, Record_Natural(10));
  EXPECT_FALSE(item.trie.IsOnEntry());
  store.Release(item);
}

TEST_F(StoreTest, PrimaryMisuseIsFatal) {
  NaturalStore store("PRIMARY");
  {
    NaturalStore::Item item;
    store.Seek(item, Record_Natural(1));
    store.SetData(item, Blob("x"));
    store.Release(item);
  }
  NaturalStore::Item item;
  store.Seek(item, Record_Natural(1));
  EXPECT_DEATH(store.SetData(item, Blob("y")), "Error #7st358");
  store.Release(item);
  store.Seek(item, Record_Natural(2));
  EXPECT_DEATH(store.GetData(item), "Error #7st311");
  EXPECT_DEATH(store.Remove(item), "Error #7st382");
  EXPECT_DEATH({ NaturalStore::Item inUse; store.Seek(inUse, Record_Natural(1)); }, "Error #7st166");
  store.Release(item);
}

TEST_F(StoreTest, DataThatDoesNotReadBackExactlyIsFatal) {
  Store_Primary<Record_Empty, Record_Natural> store("NATURAL");
  const char* signature =
      "const D &Store_Primary<Record_Empty, Record_Natural>::GetData(Item &) [K = Record_Empty, D = Record_Natural]";
  struct {
    std::string data;
    std::string state;
  } cases[] = {{"12345", "ok - not exhausted"}, {"123", "not ok - not exhausted"}};
  for (auto& c : cases) {
    Put(Natural(store.StoreNumber()), c.data);
    Store_Primary<Record_Empty, Record_Natural>::Item item;
    store.Seek(item, Record_Empty());
    EXPECT_DEATH(store.GetData(item), Literally("Internal Error 7hp275: " + c.state + " - " + signature)) << c.data;
    store.Release(item);
  }
  Put(Natural(store.StoreNumber()), "1234");
  Store_Primary<Record_Empty, Record_Natural>::Item item;
  store.Seek(item, Record_Empty());
  EXPECT_EQ(0x34333231u, store.GetData(item).value);
  store.Release(item);
}

// A scan's step reads the next entry's store number before it knows whose
// entry that is: a key too short to hold one stops the process.
TEST_F(StoreTest, AScanStepOntoAKeyTooShortForAStoreNumberStops) {
  NaturalStore store("SHORT");
  Put(Pair(store.StoreNumber(), 7), "");
  Bytes next = Natural(store.StoreNumber() + 256);
  next.resize(3);  // right behind the store's keys, and no prefix of them
  Put(next, "");
  EXPECT_DEATH(
      {
        NaturalStore::Item item;
        Record_Natural key;
        ASSERT_TRUE(store.SeekFirst(item, key));
        store.StepNext(item, key);
      },
      "Error #7st288");
}

TEST_F(StoreTest, IterationWritesChangesBackAndStaysInItsStore) {
  NaturalStore before("BEFORE");
  NaturalStore store("ITERATED");
  NaturalStore after("AFTER");
  for (NaturalStore* s : {&before, &store, &after})
    for (uint32_t k : {30u, 10u, 20u}) {
      NaturalStore::Item item;
      s->Seek(item, Record_Natural(k));
      s->SetData(item, Blob(std::string(k / 10, 'v')));
      s->Release(item);
    }
  std::vector<uint32_t> keys;
  NaturalStore::Item item;
  Record_Natural key;
  for (bool more = store.SeekFirst(item, key); more; more = store.StepNext(item, key)) {
    keys.push_back(key.value);
    store.Modify(item).bytes += std::string(100, '+');  // grows each entry while stepping
  }
  store.Release(item);
  EXPECT_EQ((std::vector<uint32_t>{10, 20, 30}), keys);
  for (uint32_t k : {10u, 20u, 30u}) {
    store.Seek(item, Record_Natural(k));
    EXPECT_EQ(std::string(k / 10, 'v') + std::string(100, '+'), store.GetData(item).bytes);
    store.Release(item);
    after.Seek(item, Record_Natural(k));
    EXPECT_EQ(std::string(k / 10, 'v'), after.GetData(item).bytes);
    after.Release(item);
  }
  // An empty store ends at once.
  NaturalStore empty("EMPTY");
  EXPECT_FALSE(empty.SeekFirst(item, key));
  empty.Release(item);
}

// A scan's item keeps each entry's key as its own: when a write through
// another cursor makes it stale, the next step seeks that key again and
// goes on in order. Keys of 1 to 40 bytes take every way of copying a key.
TEST_F(StoreTest, AScanGoesOnInOrderAfterWritesElsewhere) {
  Store_Primary<BytesTextKey, Record_Natural> store("SCANNED");
  Store_Primary<Record_Natural, Record_Natural> other("OTHER");
  std::vector<std::string> texts;
  for (size_t length = 1; length <= 40; ++length) texts.push_back(std::string(length, static_cast<char>('A' + length)));
  PutTexts(store, texts);
  Store_Primary<BytesTextKey, Record_Natural>::Item item;
  BytesTextKey key;
  size_t seen = 0;
  for (bool more = store.SeekFirst(item, key); more; more = store.StepNext(item, key), ++seen) {
    ASSERT_LT(seen, texts.size());
    EXPECT_EQ(texts[seen], key.text);
    EXPECT_EQ(seen, store.GetData(item).value);
    uint32_t generation = Store_Generation();
    Store_Primary<Record_Natural, Record_Natural>::Item elsewhere;
    other.Seek(elsewhere, Record_Natural(static_cast<uint32_t>(seen)));
    other.SetData(elsewhere, Record_Natural(1));
    other.Release(elsewhere);
    ASSERT_NE(generation, Store_Generation());  // the scan's item is stale now
  }
  store.Release(item);
  EXPECT_EQ(texts.size(), seen);
}

// A scan's step leaves the entry's key where the trie cursor keeps it and
// copies it only when the item needs it: to seek again after a write
// elsewhere, to write the item back, to delete its entry. The scan takes
// each of those ways in turn, with entries inserted behind the current one
// and the next one deleted through other items, mirrored in a map.
TEST_F(StoreTest, AScanKeepsEachKeyUntilItIsNeeded) {
  // The scanned store draws the last number: its scans end past the trie's last entry.
  Store_Primary<Record_Natural, Record_Natural> elsewhere("ELSEWHERE");
  TextStore store("LAZY");
  std::map<std::string, uint32_t> model;
  auto put = [&](const std::string& text, uint32_t value) {
    TextStore::Item other;
    store.Seek(other, BytesTextKey(text));
    store.SetData(other, Record_Natural(value));
    store.Release(other);
    model[text] = value;
  };
  auto erase = [&](const std::string& text) {
    TextStore::Item other;
    store.Seek(other, BytesTextKey(text));
    store.Remove(other);
    store.Release(other);
    model.erase(text);
  };
  auto touchElsewhere = [&] {
    uint32_t generation = Store_Generation();
    Store_Primary<Record_Natural, Record_Natural>::Item other;
    elsewhere.Seek(other, Record_Natural(generation));
    elsewhere.SetData(other, Record_Natural(1));
    elsewhere.Release(other);
    ASSERT_NE(generation, Store_Generation());
  };
  // Every store's content in key order, through a scan of its own.
  auto contents = [&] {
    std::map<std::string, uint32_t> found;
    TextStore::Item item;
    BytesTextKey key;
    for (bool more = store.SeekFirst(item, key); more; more = store.StepNext(item, key))
      found[key.text] = store.GetData(item).value;
    store.Release(item);
    return found;
  };
  for (uint32_t i = 0; i < 60; ++i) put(std::string(1 + i % 23, static_cast<char>('a' + i % 26)) + std::to_string(i), i);

  std::vector<std::string> seen;
  TextStore::Item item;
  BytesTextKey key;
  for (bool more = store.SeekFirst(item, key); more; more = store.StepNext(item, key)) {
    seen.push_back(key.text);
    if (key.text.back() == '+') continue;  // put by the scan itself
    switch (seen.size() % 5) {
      case 0:  // a plain step
        break;
      case 1:  // an entry just behind this one: the step seeks this key again and finds it next
        put(key.text + "+", 1000);
        break;
      case 2:  // the next entry goes: the step passes over where it was
        if (auto next = model.upper_bound(key.text); next != model.end()) erase(next->first);
        break;
      case 3:  // a change through the item, written back by the step
        store.Modify(item).value += 100;
        model[key.text] += 100;
        break;
      case 4:  // read and changed after a write elsewhere
        touchElsewhere();
        EXPECT_EQ(model[key.text], store.GetData(item).value) << key.text;
        store.Modify(item).value += 200;
        model[key.text] += 200;
        break;
    }
  }
  store.Release(item);
  EXPECT_EQ(nullptr, item.key);
  std::vector<std::string> expected;
  for (const auto& entry : model) expected.push_back(entry.first);
  EXPECT_EQ(expected, seen);
  EXPECT_EQ(model, contents());

  // Deleting the entry a step stopped on, at once and after a write elsewhere.
  for (bool stale : {false, true}) {
    ASSERT_TRUE(store.SeekFirst(item, key));
    ASSERT_TRUE(store.StepNext(item, key));
    std::string stoppedOn = key.text;
    if (stale) touchElsewhere();
    store.Remove(item);
    store.Release(item);
    model.erase(stoppedOn);
    EXPECT_EQ(model, contents()) << stale;
  }
  // A scan past the end keeps no key; its release is all that is left.
  ASSERT_TRUE(store.SeekFirst(item, key));
  while (store.StepNext(item, key)) {
  }
  EXPECT_EQ(nullptr, item.key);
  store.Release(item);
}

TEST_F(StoreTest, AReferenceOfAnotherStoreDoesNotReopen) {
  NaturalStore store("ONE");
  Store_Primary<Record_Empty, Blob> other("TWO");
  Store_Primary<Record_Empty, Blob>::Item item;
  other.Seek(item, Record_Empty());
  other.SetData(item, Blob("b"));
  uint32_t reference = other.Release(item);
  NaturalStore::Item mine;
  EXPECT_DEATH(store.SeekReference(mine, reference), "Error #7st296");
  store.Release(mine);
}

// ---------------------------------------------------------------------------
// Store_Variable, Store_Secondary, commit and flush

TEST_F(StoreTest, VariableIsLoadedOnUseAndWrittenOnlyWhenSet) {
  Store_Variable<Record_Natural> unset("UNSET");
  Store_Variable<Record_Natural> counter("COUNTER");
  EXPECT_EQ(0u, unset.Get().value);
  EXPECT_EQ(0u, counter.Get().value);
  counter.Set(Record_Natural(41));
  Store_FlushAll();
  EXPECT_FALSE(unset.IsLoaded());
  EXPECT_FALSE(counter.IsLoaded());
  EXPECT_EQ("-", Get(Natural(unset.StoreNumber())));  // never written
  EXPECT_EQ(std::string("\x29\0\0\0", 4), Get(Natural(counter.StoreNumber())));
  counter.Set(Record_Natural(counter.Get().value + 1));
  Persist_Commit();
  Store_EndCommit();
  EXPECT_EQ(42u, counter.Get().value);
}

TEST_F(StoreTest, CommitSequencing) {
  EXPECT_DEATH(Store_EndCommit(), "Error #7st645");
  Store_Variable<Record_Natural> variable("VARIABLE");
  EXPECT_DEATH(variable.Commit(), "Error #7st952");
  static int saved;
  saved = 0;
  Persist_SetProtocolSaveState([] { ++saved; });
  Persist_Commit();
  Persist_SetProtocolSaveState(nullptr);
  EXPECT_EQ(1, saved);
  EXPECT_TRUE(Store_IsCommitOpen());
  EXPECT_DEATH(Store_CommitAll(), "Error #7st629");
  EXPECT_DEATH(variable.Get(), "Error #7st907");  // its commit ran already
  Store_EndCommit();
  EXPECT_FALSE(Store_IsCommitOpen());
}

TEST_F(StoreTest, CommitVisitsEveryStoreInAddressOrder) {
  static std::vector<const void*> visits;
  struct Probe : Store_Flushable {
    void Commit() override { visits.push_back(this); }
    void Flush() override { visits.push_back(this); }
  };
  visits.clear();
  Probe probes[3];
  Store_CommitAll();
  Store_EndCommit();
  Store_FlushAll();
  std::vector<const void*> order = {&probes[0], &probes[1], &probes[2]};
  std::vector<const void*> twice = order;
  twice.insert(twice.end(), order.begin(), order.end());
  EXPECT_EQ(twice, visits);
}

TEST_F(StoreTest, CommitEmptiesSecondaryStoresAndThePrivateHeap) {
  Store_Secondary<Record_Natural, std::string> names("NAMES");
  Store_Secondary<Record_Natural, int> counts("COUNTS");
  names.Insert(Record_Natural(1)) = "one";
  names.Insert(Record_Natural(2)) = "two";
  counts.Insert(Record_Natural(7)) += 3;
  counts.Insert(Record_Natural(7)) += 4;
  EXPECT_EQ(7, *counts.Find(Record_Natural(7)));
  EXPECT_EQ("two", *names.Find(Record_Natural(2)));
  EXPECT_TRUE(names.Remove(Record_Natural(2)));
  EXPECT_FALSE(names.Remove(Record_Natural(2)));
  EXPECT_EQ(nullptr, names.Find(Record_Natural(2)));
  Put(Natural(99), "private", false);
  EXPECT_EQ("private", Get(Natural(99), false));
  Put(Natural(99), "shared");

  Persist_Commit();
  Store_EndCommit();
  EXPECT_EQ(0u, names.Count());
  EXPECT_EQ(0u, counts.Count());
  EXPECT_EQ(nullptr, counts.Find(Record_Natural(7)));
  EXPECT_EQ("-", Get(Natural(99), false));
  EXPECT_EQ("shared", Get(Natural(99)));
  // Usable again at once.
  names.Insert(Record_Natural(1)) = "again";
  EXPECT_EQ(1u, names.Count());
}

// ---------------------------------------------------------------------------
// A restart: what one process flushed, the next one reads.

TEST(StoreRestart, TheNextProcessReadsWhatThisOneFlushed) {
  TempDataDir dir;
  using Counts = Store_Primary<Record_Natural, Record_Natural>;
  // The stores of a run, constructed in the same order every time.
  struct Run {
    Store_Variable<Record_Natural> variable{"VARIABLE"};
    Counts counts{"COUNTS"};
    Store_Secondary<Record_Natural, int> cache{"CACHE"};
  };
  auto start = [] {
    Run_SetDataFileStamp(99);
    Persist_Start();
  };
  EXPECT_EXIT(
      {
        start();
        Run run;
        run.variable.Set(Record_Natural(123));
        for (uint32_t k = 1; k <= 50; ++k) {
          Counts::Item item;
          run.counts.Seek(item, Record_Natural(k));
          run.counts.SetData(item, Record_Natural(k * k));
          run.counts.Release(item);
        }
        Store_UnlockDataFile();
        Store_FlushAll();
        Persist_Stop();
        _exit(Store_IsNew() ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
  EXPECT_EXIT(
      {
        start();
        Run run;
        bool ok = !Store_IsNew() && !Store_WasUnclean() && run.variable.Get().value == 123;
        Counts::Item item;
        Record_Natural key;
        uint32_t expected = 1;
        for (bool more = run.counts.SeekFirst(item, key); more; more = run.counts.StepNext(item, key), ++expected)
          ok = ok && key.value == expected && run.counts.GetData(item).value == expected * expected;
        run.counts.Release(item);
        ok = ok && expected == 51;
        Persist_Stop();
        _exit(ok ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
