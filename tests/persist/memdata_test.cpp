// The key/value trie: node shapes, seeking and stepping, insertion and
// deletion, resized data, corrupt images, and agreement with std::map.
#include "persist/memdata.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "support/tempdir.h"
#include "persist/fastmem_new.h"

namespace {

using Bytes = std::string;  // keys and data

// "01 02 ff" -> the bytes; spaces and bars only help the eye.
Bytes H(const char* hex) {
  Bytes out;
  std::string digits;
  for (const char* p = hex; *p; ++p)
    if (std::isxdigit(static_cast<unsigned char>(*p))) digits += *p;
  for (size_t i = 0; i + 1 < digits.size(); i += 2) out += static_cast<char>(std::stoi(digits.substr(i, 2), nullptr, 16));
  return out;
}
Bytes Zeros(size_t n) { return Bytes(n, '\0'); }

std::string Hex(const Bytes& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

const uint8_t* U(const Bytes& bytes) { return reinterpret_cast<const uint8_t*>(bytes.data()); }

// Stores `data` under `key`; answers the entry's reference.
uint32_t PutIn(FastMemory_New& heap, const Bytes& key, const Bytes& data) {
  MemData_Cursor cursor;
  cursor.Seek(heap, U(key), key.size(), false);
  if (cursor.IsOnEntry())
    cursor.ResizeData(data.size());
  else
    cursor.Insert(data.size());
  MemData_Area area = cursor.DataArea();
  EXPECT_EQ(data.size(), area.length);
  if (!data.empty()) std::memcpy(area.address, data.data(), data.size());
  uint32_t reference = cursor.ChildRef();
  cursor.Release();
  return reference;
}

std::optional<Bytes> GetIn(FastMemory_New& heap, const Bytes& key) {
  MemData_Cursor cursor;
  cursor.Seek(heap, U(key), key.size(), false);
  if (!cursor.IsOnEntry()) return std::nullopt;
  MemData_Area area = cursor.Data();
  return Bytes(reinterpret_cast<const char*>(area.address), area.length);
}

// A private heap that records every byte marked as changed, so that a test
// can tell whether each change would reach the file in a write-back.
class RecordingHeap : public FastMemory_Private {
 public:
  void Touch(const void* address, uint64_t length) override {
    uint64_t offset = static_cast<const char*>(address) - Address();
    if (touched_.size() < offset + length) touched_.resize(offset + length);
    std::fill(touched_.begin() + offset, touched_.begin() + offset + length, true);
  }
  std::vector<bool> touched_;
};

class MemDataTest : public DataDirTest {
 protected:
  void SetUp() override {
    heap_.Create();
    heap_.GrowIfNearlyFull();
  }

  uint32_t Put(const Bytes& key, const Bytes& data) { return PutIn(heap_, key, data); }
  std::optional<Bytes> Get(const Bytes& key) { return GetIn(heap_, key); }
  bool Remove(const Bytes& key) {
    MemData_Cursor cursor;
    cursor.Seek(heap_, U(key), key.size(), false);
    if (!cursor.IsOnEntry()) return false;
    cursor.Delete();
    return true;
  }

  static Bytes KeyOf(const MemData_Cursor& cursor) {
    Bytes key;
    for (const MemData_Segment& segment : cursor.KeySegments()) {
      key += static_cast<char>(segment.byte);
      key.append(reinterpret_cast<const char*>(segment.bytes), segment.length);
    }
    return key;
  }
  static Bytes KeyOrNone(const MemData_Cursor& cursor) { return cursor.IsOnEntry() ? KeyOf(cursor) : "none"; }
  // The keys of a walk over the whole heap in hex, as Key() hands them out;
  // with `rebuilt`, each checked against the key rebuilt from the parent links.
  std::vector<Bytes> WalkKeys(bool backward = false, bool rebuilt = false) {
    std::vector<Bytes> keys;
    MemData_Cursor cursor;
    const uint8_t past = 0xff;  // backward from behind every key
    cursor.Seek(heap_, backward ? &past : nullptr, backward ? 1 : 0, true);
    for (cursor.Advance(backward); cursor.IsOnEntry(); cursor.Advance(backward)) {
      MemData_Bytes key = cursor.Key();
      keys.push_back(Hex(Bytes(reinterpret_cast<const char*>(key.bytes), key.length)));
      if (rebuilt) {
        EXPECT_EQ(keys.back(), Hex(KeyOf(cursor)));
      }
    }
    return keys;
  }
  // Both walks, each key checked against the one rebuilt from the parent links, give these keys.
  void ExpectWalksBothWays(const std::vector<Bytes>& inOrder) {
    ASSERT_EQ(inOrder, WalkKeys(false, true));
    ASSERT_EQ((std::vector<Bytes>(inOrder.rbegin(), inOrder.rend())), WalkKeys(true, true));
  }

  // Where Advance goes after a seek with the path; "none" off the end.
  Bytes Neighbour(const Bytes& key, bool backward) {
    MemData_Cursor cursor;
    cursor.Seek(heap_, U(key), key.size(), true);
    cursor.Advance(backward);
    return KeyOrNone(cursor);
  }

  Bytes At(uint64_t offset, uint64_t n) { return Bytes(heap_.Address() + offset, n); }
  uint64_t RootField(uint64_t offset) {
    uint64_t value;
    std::memcpy(&value, heap_.Address() + 4096 + offset, 8);
    return value;
  }
  void Poke(uint64_t offset, const Bytes& bytes) { std::memcpy(heap_.Address() + offset, bytes.data(), bytes.size()); }
  // A reference as the image holds it, and the one at an offset.
  static Bytes Ref(uint32_t reference) { return Bytes(reinterpret_cast<const char*>(&reference), 4); }
  uint32_t Get32(uint64_t offset) const {
    uint32_t value;
    std::memcpy(&value, heap_.Address() + offset, 4);
    return value;
  }
  struct Corruption {
    const char* what;
    uint64_t at;
    Bytes bytes;
    const char* error;
  };
  // Each corruption alone, undone after it: the walk must stop with its error.
  template <typename Walk>
  void ExpectEachStopsTheWalk(const std::vector<Corruption>& cases, Walk walk) {
    for (const Corruption& c : cases) {
      std::string saved = At(c.at, c.bytes.size());
      Poke(c.at, c.bytes);
      EXPECT_DEATH(walk(), c.error) << c.what;
      Poke(c.at, saved);
    }
  }

  RecordingHeap heap_;
};

// ---------------------------------------------------------------------------
// Shapes

TEST_F(MemDataTest, FirstInsertsBuildTheWorkedShapes) {
  EXPECT_EQ(nullptr, heap_.Root());
  EXPECT_EQ(656u, Put(H("01 02 03"), "abcd"));
  ASSERT_EQ(heap_.Address() + 4096, heap_.Root());
  EXPECT_EQ(0, At(4096 + 5, 1)[0]);
  EXPECT_EQ(Hex(H("02") + Zeros(31) + H("92020000")), Hex(At(4096 + 48, 36)));
  EXPECT_EQ(Hex(H("92020000 03 00 04") + "abcd"), Hex(At(5248, 11)));
  EXPECT_EQ(Hex(H("00020000 01 befe 02 0000000000 08") + Zeros(31) + H("90020000")), Hex(At(5264, 49)));

  // Into the node below 01, in place: 53 bytes still fit its block.
  EXPECT_EQ(665u, Put(H("01 02 04"), "efgh"));
  EXPECT_EQ(Hex(H("92020000 04 00 04") + "efgh"), Hex(At(5320, 11)));
  EXPECT_EQ(Hex(H("00020000 01 befe 02 0000000000 18") + Zeros(31) + H("90020000 99020000")), Hex(At(5264, 53)));

  // 05 differs from the fragment 02: the node splits.
  EXPECT_EQ(674u, Put(H("01 05 06"), "ijkl"));
  EXPECT_EQ(Hex(H("ab020000 02 beff 000000000000 18") + Zeros(31) + H("90020000 99020000")), Hex(At(5336, 53)));
  EXPECT_EQ(Hex(H("a4020000 06 00 04") + "ijkl"), Hex(At(5392, 11)));
  EXPECT_EQ(Hex(H("ab020000 05 beff 000000000000 40") + Zeros(31) + H("a2020000")), Hex(At(5408, 49)));
  EXPECT_EQ(Hex(H("00020000 01 beff 000000000000 24") + Zeros(31) + H("9b020000 a4020000")), Hex(At(5464, 53)));
  EXPECT_EQ(Hex(H("ab020000")), Hex(At(4096 + 80, 4)));
  EXPECT_EQ(Hex(H("9b020000")), Hex(At(5248, 4)));  // the old leaves hang in the remainder
  EXPECT_EQ(Hex(H("9b020000")), Hex(At(5320, 4)));
  EXPECT_EQ(56u, heap_.Fragmented());  // the node that split

  struct {
    uint64_t field, value;
  } counters[] = {{16, 3}, {24, 9}, {32, 3}, {40, 12}};
  for (auto& c : counters) EXPECT_EQ(c.value, RootField(c.field)) << c.field;
  EXPECT_EQ("abcd", Get(H("01 02 03")));
  EXPECT_EQ("efgh", Get(H("01 02 04")));
  EXPECT_EQ("ijkl", Get(H("01 05 06")));

  MemData_Cursor cursor;
  cursor.Seek(heap_, U(H("01 05 06")), 3, false);
  ASSERT_TRUE(cursor.IsOnEntry());
  std::vector<MemData_Segment> segments = cursor.KeySegments();
  ASSERT_EQ(3u, segments.size());
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ("\x01\x05\x06"[i], static_cast<char>(segments[i].byte));
    EXPECT_EQ(0u, segments[i].length);
  }
}

TEST_F(MemDataTest, LongKeyKeepsItsMiddleInOneFragment) {
  Bytes key = H("07 10 11 12 13 14 15 16 17 18 19");
  uint32_t leaf = Put(key, "x");
  MemData_Cursor cursor;
  cursor.SeekReference(heap_, leaf);
  std::vector<MemData_Segment> segments = cursor.KeySegments();
  ASSERT_EQ(2u, segments.size());
  EXPECT_EQ(0x07, segments[0].byte);
  EXPECT_EQ(Hex(H("10 11 12 13 14 15 16 17 18")), Hex(Bytes(reinterpret_cast<const char*>(segments[0].bytes), 9)));
  EXPECT_EQ(0x19, segments[1].byte);
  EXPECT_EQ(key, KeyOf(cursor));
  EXPECT_EQ(11u, RootField(24));
}

// ---------------------------------------------------------------------------
// Seeking and advancing

TEST_F(MemDataTest, AdvanceFindsTheNeighboursOfAnyKey) {
  for (const char* key : {"00 09 09", "01 02 03", "01 02 04", "01 05 06", "02 00", "03 00 07"}) Put(H(key), "d");
  struct {
    const char* key;
    bool onEntry;
    const char *forward, *backward;
  } cases[] = {
      {"", false, "00 09 09", "none"},                // a zero byte, then inside the fragment 09
      {"00 05", false, "00 09 09", "none"},           // fragment byte above the key's
      {"01", false, "01 02 03", "00 09 09"},          // a missing zero byte below 01
      {"01 02", false, "01 02 03", "00 09 09"},
      {"01 02 03", true, "01 02 04", "00 09 09"},
      {"01 03", false, "01 05 06", "01 02 04"},       // missing child between two
      {"02", true, "03 00 07", "01 05 06"},           // the missing bytes read as zeros
      {"03", false, "03 00 07", "02 00"},             // the key ends inside the fragment 00
      {"03 00 05", false, "03 00 07", "02 00"},
      {"03 01", false, "none", "03 00 07"},           // fragment byte below the key's
      {"04", false, "none", "03 00 07"},
  };
  for (auto& c : cases) {
    MemData_Cursor cursor;
    Bytes key = H(c.key);
    cursor.Seek(heap_, U(key), key.size(), true);
    EXPECT_EQ(c.onEntry, cursor.IsOnEntry()) << c.key;
    EXPECT_EQ(Hex(c.forward[0] == 'n' ? "none" : H(c.forward)), Hex(Neighbour(key, false))) << c.key;
    EXPECT_EQ(Hex(c.backward[0] == 'n' ? "none" : H(c.backward)), Hex(Neighbour(key, true))) << c.key;
  }
  EXPECT_DEATH(Get(H("01")), "Error #7me1040");  // a prefix of stored keys without the path
}

// Leaves with a key rest are never written here but are read when present.
TEST_F(MemDataTest, LeafWithAKeyRestIsComparedByItsRest) {
  Put(H("01 02 03"), "a");
  Put(H("05"), "");
  Put(H("06 00"), "c");
  char* leaf = static_cast<char*>(heap_.Allocate(11));
  uint32_t reference = MemData_Reference(heap_, leaf);
  std::memcpy(leaf, H("00020000 05 02 0708 02 7a7a").data(), 11);
  uint64_t slot = 4096 + 80 + 4;  // 05 is the root's second child
  std::memcpy(heap_.Address() + slot, &reference, 4);

  EXPECT_EQ("zz", Get(H("05 07 08")));
  struct {
    const char* key;
    const char *forward, *backward;
  } cases[] = {
      {"05 07", "05 07 08", "01 02 03"},     // the key ends inside the rest
      {"05 06", "05 07 08", "01 02 03"},     // the rest lies above the key
      {"05 09", "06 00", "05 07 08"},        // the rest lies below the key
      {"05 07 08", "06 00", "01 02 03"},
  };
  for (auto& c : cases) {
    EXPECT_EQ(Hex(H(c.forward)), Hex(Neighbour(H(c.key), false))) << c.key;
    EXPECT_EQ(Hex(H(c.backward)), Hex(Neighbour(H(c.key), true))) << c.key;
  }
  MemData_Cursor cursor;
  cursor.SeekReference(heap_, reference);
  EXPECT_EQ(Hex(H("05 07 08")), Hex(KeyOf(cursor)));
}

TEST_F(MemDataTest, StepWithoutPathClimbsTheParentFields) {
  const char* keys[] = {"01 02 03", "01 02 04", "01 05 06", "07 00"};
  std::vector<uint32_t> leaves;
  for (const char* key : keys) leaves.push_back(Put(H(key), "d"));
  for (size_t i = 0; i < 4; ++i) {
    MemData_Cursor cursor;
    cursor.SeekReference(heap_, leaves[i]);
    ASSERT_TRUE(cursor.IsOnEntry());
    MemData_Cursor back = cursor.Copy();
    cursor.Step(false, 1);
    EXPECT_EQ(i + 1 < 4 ? Hex(H(keys[i + 1])) : Hex("none"), Hex(KeyOrNone(cursor))) << i;
    back.Step(true, 1);
    EXPECT_EQ(i > 0 ? Hex(H(keys[i - 1])) : Hex("none"), Hex(KeyOrNone(back))) << i;
  }
}

// ---------------------------------------------------------------------------
// Deleting and resizing

// A walk that enters a key tail's node reads its leaf next: the two are
// taken side by side even when the heap holds a hole of the node's size.
TEST_F(MemDataTest, LeafAndItsTailNodeLieSideBySide) {
  Put(H("01 02 03"), "abcd");
  char* hole = static_cast<char*>(heap_.Allocate(49));
  heap_.Allocate(8);
  heap_.Free(hole, 49);
  uint32_t leaf = Put(H("07 08 09"), "abcd");
  uint32_t node = 0;
  std::memcpy(&node, heap_.Address() + uint64_t{leaf} * 8, 4);
  EXPECT_EQ(uint64_t{leaf} * 8 + 16, uint64_t{node} * 8);
  EXPECT_EQ(Hex(H("befe 08")), Hex(At(uint64_t{node} * 8 + 5, 3)));  // the tail node: fragment 08
  EXPECT_EQ("abcd", Get(H("07 08 09")));
  EXPECT_TRUE(Remove(H("07 08 09")));  // each half goes back on its own
  EXPECT_EQ("abcd", Get(H("01 02 03")));
  EXPECT_EQ(heap_.Total(), 4096 + heap_.Full() + heap_.Rounded() + heap_.Fragmented() + heap_.FreeBytes());
}

TEST_F(MemDataTest, DeletingTheOnlyEntryOfABranchFreesTheBranch) {
  Put(H("01 02 03"), "abcd");
  uint64_t full = heap_.Full();
  Put(H("01 02 04 05 06"), "efgh");  // a branch of a node and a leaf below 04
  EXPECT_GT(heap_.Full(), full);

  MemData_Cursor cursor;
  Bytes key = H("01 02 04 05 06");
  cursor.Seek(heap_, U(key), key.size(), true);
  cursor.Delete();
  EXPECT_FALSE(cursor.IsOnEntry());
  EXPECT_EQ(full, heap_.Full());  // the leaf and the node under 04 are free
  MemData_Cursor before = cursor.Copy();
  cursor.Advance(false);
  EXPECT_EQ("none", KeyOrNone(cursor));
  before.Advance(true);
  EXPECT_EQ(Hex(H("01 02 03")), Hex(KeyOrNone(before)));
  EXPECT_EQ(std::nullopt, Get(key));
  EXPECT_EQ("abcd", Get(H("01 02 03")));

  EXPECT_TRUE(Remove(H("01 02 03")));
  ASSERT_EQ(heap_.Address() + 4096, heap_.Root());  // the root stays
  EXPECT_EQ(1104u, heap_.Full());
  EXPECT_EQ(0u, RootField(16));
  EXPECT_EQ(0u, RootField(24));
  EXPECT_EQ(0u, RootField(40));
  EXPECT_EQ(Hex(Zeros(32)), Hex(At(4096 + 48, 32)));
  EXPECT_EQ("none", Neighbour("", false));
  Put(H("09"), "again");
  EXPECT_EQ("again", Get(H("09")));
}

TEST_F(MemDataTest, ResizeDataKeepsOrMovesTheLeaf) {
  struct {
    uint32_t from, to;
    bool sameBlock;
  } cases[] = {
      {4, 4, true},      {4, 8, true},      // 11 and 15 bytes share a 16-byte block
      {127, 128, true},  {128, 127, true},  // the length code grows to two bytes within 136
      {4, 100, false},   {100, 4, false},   {4, 0, false},
  };
  uint8_t name = 0x10;
  for (auto& c : cases) {
    Bytes key(1, static_cast<char>(name++));
    uint32_t before = Put(key, Bytes(c.from, 'a'));
    uint64_t data = RootField(40);
    MemData_Cursor cursor;
    cursor.Seek(heap_, U(key), 1, false);
    cursor.ResizeData(c.to);
    EXPECT_EQ(c.sameBlock, cursor.ChildRef() == before) << c.from << " " << c.to;
    EXPECT_EQ(data - c.from + c.to, RootField(40));
    heap_.touched_.assign(heap_.touched_.size(), false);
    MemData_Area area = cursor.DataArea();
    ASSERT_EQ(c.to, area.length);
    uint64_t at = reinterpret_cast<char*>(area.address) - heap_.Address();
    for (uint64_t i = 0; i < heap_.touched_.size(); ++i)
      ASSERT_EQ(i >= at && i < at + c.to, heap_.touched_[i]) << "only the data is marked: " << i;
    std::memset(area.address, 'b', c.to);
    uint32_t after = cursor.ChildRef();
    cursor.Release();
    EXPECT_EQ(Bytes(c.to, 'b'), Get(key));
    cursor.SeekReference(heap_, after);
    EXPECT_EQ(key, KeyOf(cursor));
  }
}

// ---------------------------------------------------------------------------
// Misuse and corrupt images

TEST_F(MemDataTest, MisuseStopsWithItsLine) {
  Put(H("01 02 03"), "abcd");  // the worked shapes: leaf 656, node 658
  Put(H("01 02 04"), "efgh");
  Put(H("05"), "c");
  auto seek = [this](MemData_Cursor& cursor, const char* key, bool path) {
    Bytes bytes = H(key);
    cursor.Seek(heap_, U(bytes), bytes.size(), path);
  };
  MemData_Cursor cursor;
  EXPECT_DEATH((seek(cursor, "05", false), seek(cursor, "05", false)), "Error #7me1021");
  EXPECT_DEATH((seek(cursor, "05", false), cursor.SeekReference(heap_, 656)), "Error #7me1091");
  EXPECT_DEATH(cursor.SeekReference(heap_, 0), "Error #7me24");
  EXPECT_DEATH(cursor.SeekReference(heap_, 658), "Error #7me1102");  // an inner node
  EXPECT_DEATH((seek(cursor, "06", false), cursor.ChildRef()), "Error #7me353");
  EXPECT_DEATH((seek(cursor, "05", false), cursor.Insert(1)), "Error #7me1168");
  EXPECT_DEATH((seek(cursor, "05", false), cursor.Advance(false)), "Error #7me1423");
  EXPECT_DEATH((seek(cursor, "06", true), cursor.KeySegments()), "Error #7me1470");
  EXPECT_DEATH(MemData_Resolve(heap_, 0), "Error #7me24");
  EXPECT_DEATH(MemData_Resolve(heap_, heap_.Total() / 8), "Error #7me267");
  EXPECT_DEATH(MemData_Reference(heap_, heap_.Address() + 4100),
               "Internal Error 7me30: start=0x[0-9a-f]+ p=0x[0-9a-f]+");
  FastMemory_Private empty;
  empty.Create();
  EXPECT_DEATH(cursor.SeekReference(empty, 512), "Error #7me1098");
  empty.Free(empty.Allocate(8), 8);  // the heap's first block is taken, though free again
  EXPECT_DEATH(MemData_CreateRoot(empty), "Error #7me275");
}

// The data file is outside input: whatever its nodes claim, the cursor
// stops before reading or writing outside the image.
TEST_F(MemDataTest, CorruptNodesStopTheCursor) {
  Put(H("01 02 03"), "abcd");  // node 658 at 5264 below 01, leaf 656 at 5248 under 03
  Put(H("01 02 04"), "efgh");  // leaf 665
  const uint64_t rootSlot = 4096 + 80, node = 5264, bitmap = 5264 + 13, leaf = 5248;
  struct {
    const char* what;
    uint64_t at;
    Bytes bytes;
    const char* key;  // sought with the path, then the action
    int action;       // 0 seek only, 1 delete, 2 insert, 3 advance, 4 reference 656
    const char* error;
  } cases[] = {
      {"child reference 0", rootSlot, Ref(0), "01 02 03", 0, "Error #7me940"},
      {"child past the image", rootSlot, Ref(262144 / 8), "01 02 03", 0, "Error #7me940"},
      {"child in the header", rootSlot, Ref(8), "01 02 03", 0, "Error #7me940"},
      {"fragment past the image", node + 5, H("ff 0f 00 00 80"), "01 02 03", 0, "Error #7me335"},
      {"data past the image", leaf + 6, H("fe ff ff 7f"), "01 02 03", 0, "Error #7me335"},
      {"bit lost under the cursor", bitmap, H("10"), "01 02 03", 1, "Error #7me1360"},
      {"bit gained under the cursor", bitmap, H("18 02"), "01 02 09", 2, "Error #7me1270"},
      {"split byte changed", node + 7, H("05"), "01 05 06", 2, "Error #7me1178"},
      {"node that holds itself", node + 45, Ref(658), "01 02 00", 3, "Error #7me335"},
      {"parents that loop", node, Ref(658), "", 4, "Error #7me335"},
      {"a leaf as parent", leaf, Ref(665), "", 4, "Error #7me335"},
  };
  for (auto& c : cases) {
    auto run = [&] {
      Bytes key = H(c.key);
      MemData_Cursor cursor;
      if (c.action == 4) {
        Poke(c.at, c.bytes);
        cursor.SeekReference(heap_, 656);
        return;
      }
      if (c.action == 0) Poke(c.at, c.bytes);
      cursor.Seek(heap_, U(key), key.size(), true);
      if (c.action != 0) Poke(c.at, c.bytes);
      if (c.action == 1) cursor.Delete();
      if (c.action == 2) cursor.Insert(1);
      if (c.action == 3) cursor.Advance(false);
    };
    EXPECT_DEATH(run(), c.error) << c.what;
  }
}

// A few changed bytes make node references loop while every range check
// still passes: the walks stop with the trie's error instead of hanging, and
// the whole-trie check of a loaded file names the fault without stopping.
TEST_F(MemDataTest, LoopingReferencesStopTheWalksAndFailTheCheck) {
  Put(H("01 02 03"), "abcd");  // node 658 at 5264 below 01 (bitmap at 5277, slots at 5309), leaf 656 under 03
  Put(H("01 02 04"), "efgh");  // leaf 665, node 658's second slot
  Put(H("05"), "ijkl");        // a leaf under the root's byte 05
  const uint64_t node = 5264, slots = 5264 + 45;
  ASSERT_EQ(nullptr, MemData_CheckTrie(heap_));
  struct {
    const char* what;
    uint64_t at;
    Bytes bytes;
    const char* fault;
  } cases[] = {
      // Node 658 hangs under 01 but claims 00: going up, the step would start
      // over below 01 for ever.
      {"a node's byte not its slot's", node + 4, H("00"), "a trie block is not where its parent holds it"},
      // The node's second slot names the root's child 658 itself: a cycle downward.
      {"a node that holds itself", slots + 4, Ref(658), "a trie block is not where its parent holds it"},
      {"a parent field elsewhere", node, Ref(665), "a trie block is not where its parent holds it"},
      {"a reference to the root", slots, Ref(512), "a trie reference leaves the file"},
  };
  for (auto& c : cases) {
    std::string saved = At(c.at, c.bytes.size());
    Poke(c.at, c.bytes);
    const char* fault = MemData_CheckTrie(heap_);
    EXPECT_STREQ(c.fault, fault) << c.what;
    Poke(c.at, saved);
  }
  // Walking the whole trie forward, as the store's iteration does, over the first two cases.
  auto walk = [this] {
    MemData_Cursor cursor;
    cursor.Seek(heap_, nullptr, 0, true);
    if (!cursor.IsOnEntry()) cursor.Advance(false);
    for (int guard = 0; cursor.IsOnEntry() && guard < 1000; ++guard) cursor.Advance(false);
  };
  Poke(node + 4, H("00"));
  EXPECT_DEATH(walk(), "Error #7me335");
  Poke(node + 4, H("01"));
  Poke(slots + 4, Ref(658));
  EXPECT_DEATH(walk(), "Error #7me335");
}

// The walk's common step, from one tail node's entry to the next tail
// node's under the same parent, checks what it reads as the generic walk
// does: each corruption of the second tail or its leaf stops the walk.
TEST_F(MemDataTest, CorruptTailsStopTheWalkAlongThem) {
  Put(H("01 02 03 04"), "abcd");  // under node N (byte 01): tail nodes under 02, 05 and 08, fragment 1 byte
  uint32_t leaf = Put(H("01 05 06 07"), "efgh");
  Put(H("01 08 09 0a"), "ijkl");
  const uint64_t leafAt = uint64_t{leaf} * 8, tail = uint64_t{Get32(leafAt)} * 8, node = uint64_t{Get32(tail)} * 8;
  ASSERT_EQ(leaf, Get32(tail + 45));      // the tail's only slot (code BE FE, fragment 06, bitmap at 13)
  ASSERT_EQ(tail / 8, Get32(node + 49));  // N's second slot (empty fragment: code BE FF)
  auto walk = [this] { return WalkKeys(); };
  ASSERT_EQ((std::vector<Bytes>{"01020304", "01050607", "0108090a"}), walk());
  ExpectEachStopsTheWalk(
      {
      {"the parent's slot 0", node + 49, Ref(0), "Error #7me940"},
      {"the tail's byte not its slot's", tail + 4, H("06"), "Error #7me335"},
      {"the tail's bitmap past the image", tail + 5, H("ff 0f 00 00 80"), "Error #7me335"},
      {"the tail's slot 0", tail + 45, Ref(0), "Error #7me940"},
      {"the leaf's byte not its slot's", leafAt + 4, H("08"), "Error #7me335"},
      {"the leaf's data past the image", leafAt + 6, H("fe ff ff 7f"), "Error #7me335"},
      },
      walk);
}

// The step from the last tail node of one node to the first tail node of
// the next node of its level goes up two levels and down two at once: it
// reads the next node and its first tail node, checked as the walk checks
// them one level at a time.
TEST_F(MemDataTest, CorruptNextNodeStopsTheWalkAcrossNodes) {
  // Under X (byte 07, empty fragment): N (01) and N' (02), each with tail nodes under 02 and 05.
  Put(H("07 01 02 03 04"), "abcd");
  Put(H("07 01 05 06 07"), "efgh");
  uint32_t leaf = Put(H("07 02 02 03 04"), "ijkl");
  Put(H("07 02 05 06 07"), "mnop");
  const uint64_t leafAt = uint64_t{leaf} * 8, tail = uint64_t{Get32(leafAt)} * 8, next = uint64_t{Get32(tail)} * 8,
                 x = uint64_t{Get32(next)} * 8;
  ASSERT_EQ(leaf, Get32(tail + 45));      // the tail's only slot (code BE FE, fragment 03)
  ASSERT_EQ(tail / 8, Get32(next + 45));  // N''s first slot (empty fragment: code BE FF)
  ASSERT_EQ(next / 8, Get32(x + 49));     // X's second slot
  ASSERT_NO_FATAL_FAILURE(ExpectWalksBothWays({"0701020304", "0701050607", "0702020304", "0702050607"}));
  ExpectEachStopsTheWalk(
      {
      {"X's slot 0", x + 49, Ref(0), "Error #7me940"},
      {"N''s byte not its slot's", next + 4, H("03"), "Error #7me335"},
      {"N''s bitmap past the image", next + 5, H("ff 0f 00 00 80"), "Error #7me335"},
      {"N''s first slot 0", next + 45, Ref(0), "Error #7me940"},
      {"the tail's byte not its slot's", tail + 4, H("05"), "Error #7me335"},
      {"the tail's slot 0", tail + 45, Ref(0), "Error #7me940"},
      {"the leaf's data past the image", leafAt + 6, H("fe ff ff 7f"), "Error #7me335"},
      },
      [&] { WalkKeys(false, true); });
}

// A node among the tail nodes is entered with its first tail node in one
// step, and from its last tail node the step goes up two levels to the
// next tail node of the level above; both read what the walk reads one
// level at a time, with its checks.
TEST_F(MemDataTest, CorruptNodeAmongTailsStopsTheWalkIntoAndOutOfIt) {
  // Under N (byte 01, empty fragment): a tail node under 02, C under 05 (empty
  // fragment) with tail nodes under 06 and 09, and a tail node under 08.
  Put(H("01 02 03 04"), "abcd");
  uint32_t leaf = Put(H("01 05 06 07 08"), "efgh");
  Put(H("01 05 09 0a 0b"), "ijkl");
  uint32_t lastLeaf = Put(H("01 08 09 0a"), "mnop");
  const uint64_t leafAt = uint64_t{leaf} * 8, tail = uint64_t{Get32(leafAt)} * 8, c = uint64_t{Get32(tail)} * 8,
                 n = uint64_t{Get32(c)} * 8, lastAt = uint64_t{lastLeaf} * 8, last = uint64_t{Get32(lastAt)} * 8;
  ASSERT_EQ(tail / 8, Get32(c + 45));     // C's first slot (code BE FF)
  ASSERT_EQ(leaf, Get32(tail + 45));      // the tail's only slot (code BE FE, fragment 07)
  ASSERT_EQ(last / 8, Get32(n + 53));     // N's third slot
  ASSERT_EQ(lastLeaf, Get32(last + 45));  // the last tail's only slot (fragment 09)
  ASSERT_NO_FATAL_FAILURE(ExpectWalksBothWays({"01020304", "0105060708", "0105090a0b", "0108090a"}));
  ExpectEachStopsTheWalk(
      {
      {"C's first slot 0", c + 45, Ref(0), "Error #7me940"},
      {"C's first tail's byte not its slot's", tail + 4, H("09"), "Error #7me335"},
      {"C's first tail's bitmap past the image", tail + 5, H("ff 0f 00 00 80"), "Error #7me335"},
      {"C's first tail's slot 0", tail + 45, Ref(0), "Error #7me940"},
      {"its leaf's data past the image", leafAt + 6, H("fe ff ff 7f"), "Error #7me335"},
      {"N's third slot 0", n + 53, Ref(0), "Error #7me940"},
      {"the last tail's byte not its slot's", last + 4, H("09"), "Error #7me335"},
      {"the last tail's slot 0", last + 45, Ref(0), "Error #7me940"},
      {"the last leaf's byte not its slot's", lastAt + 4, H("0b"), "Error #7me335"},
      {"the last leaf's data past the image", lastAt + 6, H("fe ff ff 7f"), "Error #7me335"},
      },
      [&] { WalkKeys(false, true); });
}

// ---------------------------------------------------------------------------
// Against std::map

// Store keys are prefix-free: texts with each zero byte written 00 01 and
// ended by 00 00 keep their order and never begin one another.
Bytes StoreKey(const Bytes& text) {
  Bytes key;
  for (char c : text) key += c == 0 ? Bytes("\0\1", 2) : Bytes(1, c);
  return key + Bytes(2, '\0');
}

class Model {
 public:
  explicit Model(uint32_t seed) : random_(seed) {}
  uint32_t Below(uint32_t n) { return std::uniform_int_distribution<uint32_t>(0, n - 1)(random_); }
  Bytes Text() {
    static const char alphabet[] = {0, 1, 2, 'a', 'b', '\xff'};
    Bytes text(Below(9), '\0');
    for (char& c : text) c = alphabet[Below(sizeof alphabet)];
    return text;
  }
  Bytes Data() {
    Bytes data(Below(10) == 0 ? 100 + Below(200) : Below(25), '\0');
    for (char& c : data) c = static_cast<char>(Below(256));
    return data;
  }
  std::mt19937 random_;
};

// Every byte an operation changed must have been marked, or a write-back
// would leave it behind.
void ExpectChangesTouched(const std::string& before, RecordingHeap& heap, const char* what) {
  ASSERT_EQ(before.size(), heap.Total());
  const char* now = heap.Address();
  for (uint64_t page = 0; page < before.size(); page += 4096) {
    uint64_t n = std::min<uint64_t>(4096, before.size() - page);
    if (std::memcmp(before.data() + page, now + page, n) == 0) continue;
    for (uint64_t i = page; i < page + n; ++i) {
      if (before[i] != now[i]) {
        ASSERT_TRUE(i < heap.touched_.size() && heap.touched_[i]) << what << " at " << i;
      }
    }
  }
}

TEST_F(MemDataTest, AgreesWithAnOrderedMap) {
  Model model(20240611);
  std::map<Bytes, Bytes> map;
  std::map<Bytes, uint32_t> leaves;
  auto expectAround = [&](const Bytes& key, bool backward, MemData_Cursor& cursor) {
    auto at = backward ? map.lower_bound(key) : map.upper_bound(key);
    Bytes expected = "none";
    if (!backward && at != map.end()) expected = at->first;
    if (backward && at != map.begin()) expected = std::prev(at)->first;
    ASSERT_EQ(Hex(expected), Hex(KeyOrNone(cursor))) << Hex(key) << (backward ? " backward" : " forward");
    // The cursor's own key buffer, also right after it inserted or deleted.
    if (cursor.IsOnEntry()) {
      MemData_Bytes bytes = cursor.Key();
      ASSERT_EQ(Hex(expected), Hex(Bytes(reinterpret_cast<const char*>(bytes.bytes), bytes.length))) << Hex(key);
    }
  };
  auto check = [&](int step) {
    uint64_t data = 0, keyBytes = 0;
    for (auto& [key, value] : map) data += value.size(), keyBytes += key.size();
    ASSERT_EQ(map.size(), RootField(16)) << step;
    ASSERT_EQ(keyBytes, RootField(24)) << step;
    ASSERT_EQ(data, RootField(40)) << step;
    ASSERT_EQ(heap_.Total(), 4096 + heap_.Full() + heap_.Rounded() + heap_.Fragmented() + heap_.FreeBytes());
    // Every shape the writers make passes the start-up check of a file.
    const char* fault = MemData_CheckTrie(heap_);
    ASSERT_EQ(nullptr, fault) << step << ": " << fault;
    for (bool backward : {false, true}) {
      MemData_Cursor cursor;
      Bytes start = backward ? Bytes(20, '\xff') : Bytes();
      cursor.Seek(heap_, U(start), start.size(), true);
      std::vector<Bytes> seen;
      // As the store iterates: a seek may already stand on the first entry.
      if (!cursor.IsOnEntry()) cursor.Advance(backward);
      for (; cursor.IsOnEntry(); cursor.Advance(backward)) {
        seen.push_back(KeyOf(cursor));
        MemData_Area area = cursor.Data();
        ASSERT_EQ(map[seen.back()], Bytes(reinterpret_cast<char*>(area.address), area.length));
      }
      std::vector<Bytes> expected;
      for (auto& entry : map) expected.push_back(entry.first);
      if (backward) std::reverse(expected.begin(), expected.end());
      ASSERT_EQ(expected, seen) << step;
    }
  };

  for (int step = 0; step < 8000; ++step) {
    heap_.GrowIfNearlyFull();  // between operations, as the store's commit does
    bool watch = step % 4 == 0;
    std::string before;
    if (watch) {
      before.assign(heap_.Address(), heap_.Total());
      heap_.touched_.assign(heap_.touched_.size(), false);
    }
    uint32_t choice = model.Below(100);
    Bytes key = StoreKey(model.Text());
    if (choice < 35) {
      Bytes data = model.Data();
      leaves[key] = Put(key, data);
      map[key] = data;
    } else if (choice < 50) {
      // Writing through a cursor with the path, which then steps on.
      Bytes data = model.Data();
      MemData_Cursor cursor;
      cursor.Seek(heap_, U(key), key.size(), true);
      if (cursor.IsOnEntry())
        cursor.ResizeData(data.size());
      else
        cursor.Insert(data.size());
      if (!data.empty()) std::memcpy(cursor.DataArea().address, data.data(), data.size());
      leaves[key] = cursor.ChildRef();
      map[key] = data;
      if (model.Below(4) == 0) {
        cursor.Delete();
        map.erase(key);
        leaves.erase(key);
      }
      bool backward = model.Below(2);
      cursor.Advance(backward);
      expectAround(key, backward, cursor);
    } else if (choice < 65) {
      if (!map.empty() && model.Below(3) != 0) {
        auto victim = map.begin();
        std::advance(victim, model.Below(map.size()));
        key = victim->first;
      }
      ASSERT_EQ(map.count(key) == 1, Remove(key)) << step;
      map.erase(key);
      leaves.erase(key);
    } else if (choice < 80) {
      auto found = map.find(key);
      ASSERT_EQ(found == map.end() ? std::nullopt : std::optional<Bytes>(found->second), Get(key)) << step;
    } else if (choice < 95) {
      bool backward = model.Below(2);
      MemData_Cursor cursor;
      cursor.Seek(heap_, U(key), key.size(), true);
      ASSERT_EQ(map.count(key) == 1, cursor.IsOnEntry()) << step;
      for (int i = 0; i < 3; ++i) {
        cursor.Advance(backward);
        expectAround(key, backward, cursor);
        if (!cursor.IsOnEntry()) break;
        key = KeyOf(cursor);
      }
      if (cursor.IsOnEntry() && model.Below(2)) {
        // Deleting where stepping arrived; the cursor then goes on from the gap.
        cursor.Delete();
        map.erase(key);
        leaves.erase(key);
        cursor.Advance(!backward);
        expectAround(key, !backward, cursor);
      }
    } else if (!leaves.empty()) {
      auto entry = leaves.begin();
      std::advance(entry, model.Below(leaves.size()));
      bool backward = model.Below(2);
      MemData_Cursor cursor;
      cursor.SeekReference(heap_, entry->second);
      ASSERT_EQ(Hex(entry->first), Hex(KeyOf(cursor)));
      cursor.Step(backward, 1);
      expectAround(entry->first, backward, cursor);
    }
    if (watch) ExpectChangesTouched(before, heap_, "operation");
    if (HasFatalFailure()) return;
    if (step % 1000 == 999) check(step);
    if (HasFatalFailure()) return;
  }
  ASSERT_GT(map.size(), 1000u);
  check(8000);

  std::vector<Bytes> keys;
  for (auto& entry : map) keys.push_back(entry.first);
  std::shuffle(keys.begin(), keys.end(), model.random_);
  for (const Bytes& key : keys) ASSERT_TRUE(Remove(key));
  EXPECT_EQ(0u, RootField(16));
  EXPECT_EQ(0u, RootField(24));
  EXPECT_EQ(0u, RootField(40));
  EXPECT_EQ(1152u, heap_.Full() + heap_.Rounded());  // the root alone
}

// Key() keeps the levels it read and reads again only what the cursor left:
// on a walk that turns, deletes and resizes as it goes, and on a cursor
// without a path, it must give what the parent fields give.
TEST_F(MemDataTest, KeyFollowsTheCursorAsItWalks) {
  Model model(77);
  std::map<Bytes, Bytes> map;
  for (int i = 0; i < 600; ++i) {
    Bytes key = StoreKey(model.Text() + model.Text());
    map[key] = model.Data();
    Put(key, map[key]);
  }
  MemData_Cursor cursor;
  cursor.Seek(heap_, nullptr, 0, true);
  cursor.Advance(false);
  bool backward = false;
  for (int step = 0; step < 3000 && cursor.IsOnEntry(); ++step) {
    MemData_Bytes key = cursor.Key();
    Bytes expected = KeyOf(cursor);
    ASSERT_EQ(Hex(expected), Hex(Bytes(reinterpret_cast<const char*>(key.bytes), key.length))) << step;
    ASSERT_TRUE(map.count(expected)) << step;
    uint32_t choice = model.Below(20);
    if (choice == 0 && map.size() > 2) {
      cursor.Delete();
      map.erase(expected);
    } else if (choice == 1) {
      cursor.ResizeData(model.Below(300));
    } else if (choice < 5) {
      backward = !backward;
    }
    cursor.Advance(backward);
    if (!cursor.IsOnEntry()) {
      // Off one end: turn round from the other.
      cursor.Release();
      backward = !backward;
      Bytes start = backward ? Bytes(40, '\xff') : Bytes();
      cursor.Seek(heap_, U(start), start.size(), true);
      cursor.Advance(backward);
    }
  }
  cursor.Release();
  MemData_Cursor plain;
  uint32_t reference = Put(map.begin()->first, "x");
  plain.SeekReference(heap_, reference);
  MemData_Bytes key = plain.Key();
  EXPECT_EQ(Hex(map.begin()->first), Hex(Bytes(reinterpret_cast<const char*>(key.bytes), key.length)));
}

// The walk's in-place steps keep the path's records from one step to the
// next: every step must land on the map's neighbour of the entry before it,
// also after the walk turns, resizes the entry (in its block or moved) or
// deletes it, and on a copy taken in the middle of the walk.
TEST_F(MemDataTest, WalkLandsOnTheNeighbourAfterEveryChange) {
  Model model(91);
  std::map<Bytes, Bytes> map;
  for (int i = 0; i < 800; ++i) {
    Bytes key = StoreKey(model.Text());
    map[key] = model.Data();
    Put(key, map[key]);
  }
  MemData_Cursor cursor;
  cursor.Seek(heap_, U(map.begin()->first), map.begin()->first.size(), true);
  ASSERT_TRUE(cursor.IsOnEntry());
  bool backward = false;
  for (int step = 0; step < 4000; ++step) {
    Bytes at = KeyOf(cursor);
    uint32_t choice = model.Below(16);
    bool deleted = false;
    if (choice == 0 && map.size() > 2) {
      cursor.Delete();
      map.erase(at);
      deleted = true;
    } else if (choice == 1) {
      cursor.ResizeData(model.Below(2) ? 1 : 200);
    } else if (choice == 2) {
      MemData_Cursor copy = cursor.Copy();
      copy.Advance(backward);
      if (copy.IsOnEntry()) {
        cursor.Release();
        cursor = copy;
        at = KeyOf(cursor);
      }
      copy.Release();
    } else if (choice < 6) {
      backward = !backward;
    }
    cursor.Advance(backward);
    auto next = backward ? map.lower_bound(at) : map.upper_bound(at);
    bool end = backward ? next == map.begin() : next == map.end();
    if (end) {
      ASSERT_FALSE(cursor.IsOnEntry()) << step;
      cursor.Release();
      backward = !backward;
      const Bytes& start = backward ? map.rbegin()->first : map.begin()->first;
      cursor.Seek(heap_, U(start), start.size(), true);
      ASSERT_TRUE(cursor.IsOnEntry()) << step;
      continue;
    }
    if (backward) --next;
    ASSERT_TRUE(cursor.IsOnEntry()) << step << (deleted ? " after a deletion" : "");
    MemData_Bytes key = cursor.Key();
    ASSERT_EQ(Hex(next->first), Hex(Bytes(reinterpret_cast<const char*>(key.bytes), key.length))) << step;
    ASSERT_EQ(Hex(next->first), Hex(KeyOf(cursor))) << step;
  }
  cursor.Release();
}

// ---------------------------------------------------------------------------
// In the data file

class MemDataFileTest : public DataDirTest {};

// The trie names its nodes by reference only, so the file loads back at any
// address; and every change it made was marked, so the file is the image.
// The chunk is small, so that the image grows under the changes many times.
TEST_F(MemDataFileTest, TrieReadsBackFromTheWrittenFile) {
  FastMemory_ClearChunkSize();   // other tests of the binary use other sizes
  FastMemory_SetChunkSize(16384);
  std::string path = dir_.File("primary.0000000042.mem");
  auto heap = std::make_unique<FastMemory_Shared>();
  heap->Attach(path);
  Model model(7);
  std::map<Bytes, Bytes> map;
  for (int step = 0; step < 3000; ++step) {
    Bytes key = StoreKey(model.Text());
    if (model.Below(4) == 0 && map.count(key)) {
      MemData_Cursor cursor;
      cursor.Seek(*heap, U(key), key.size(), false);
      cursor.Delete();
      map.erase(key);
    } else {
      Bytes data = model.Data();
      PutIn(*heap, key, data);
      map[key] = data;
    }
    if (step % 7 == 0) heap->WriteBack();
  }
  heap->WriteBack();
  EXPECT_GT(heap->Total(), 16 * 16384u);
  for (auto& [key, data] : map) EXPECT_EQ(data, GetIn(*heap, key)) << Hex(key);
  EXPECT_TRUE(ZuvTest_ReadFile(path + ".lock") == std::string(heap->Address(), heap->Total()));
  heap->Detach(false);
  heap.reset();

  auto again = std::make_unique<FastMemory_Shared>();
  EXPECT_EQ(1, again->Attach(path));
  for (auto& [key, data] : map) EXPECT_EQ(data, GetIn(*again, key)) << Hex(key);
  again->Detach(true);
}

}  // namespace
