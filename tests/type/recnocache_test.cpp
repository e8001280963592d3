// The value memo: hits replay cost and reads, stores overwrite, owners are
// kept apart, and a clear empties it.
#include "type/recnocache.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "support/tempdir.h"
#include "util/timer.h"

namespace {

// The hash and IsEqual together let two separately made words with the same number act as one key
// in the memo.
struct Word_Value {
  uint32_t word;
  uint64_t ComputeHash() const { return word; }
  bool IsEqual(const Word_Value& other) const { return word == other.word; }
};

// Makes a new object on each call, so a test comparing pointers checks for the very object that
// was stored, not an equal one.
Recno_Ref Word(uint32_t word) { return Recno_Ref::Adopt(new Recno_Generic<Word_Value>(Word_Value{word})); }

// A read stack that hands out chosen marks and summaries and records what
// the memo asks of it.
struct FakeReads {
  // The members are static because the memo reaches them through plain function pointers, which
  // carry no object.
  static inline uint32_t mark = 1;
  static inline uint64_t summary = 0;
  static inline std::vector<uint32_t> collected;
  static inline std::vector<std::pair<uint32_t, uint32_t>> replayed;

  static uint32_t Mark() { return mark; }
  static uint64_t Collect(uint32_t at) {
    collected.push_back(at);
    return summary;
  }
  // Like the engine, a summary whose first word is 0 pushes nothing.
  static void Replay(uint32_t first, uint32_t second) {
    if (first != 0) replayed.emplace_back(first, second);
  }
};

// Lives at namespace scope, since SetUp installs its address and the memo calls through it
// afterwards.
const RecnoCache_Reads kFakeReads = {FakeReads::Mark, FakeReads::Collect, FakeReads::Replay};

class RecnoCacheTest : public DataDirTest {
 protected:
  // Resets the static state left by the previous test and draws a new owner id, so entries are
  // looked up under an id of this test's own.
  void SetUp() override {
    FakeReads::mark = 1;
    FakeReads::summary = 0;
    FakeReads::collected.clear();
    FakeReads::replayed.clear();
    RecnoCache_SetReads(&kFakeReads);
    RecnoCache_NewColumnId(owner_);
  }
  void TearDown() override {
    // The memo outlives the fixture, and its entries would go on holding references to their keys
    // and results.
    RecnoCache_Clear();
    RecnoCache_SetReads(nullptr);
  }

  // Looks (owner, value) up; the work units the lookup added.
  bool Find(uint32_t owner, uint32_t value, Recno_Ref& result, int32_t& tag, uint32_t& units) {
    uint32_t stamp;
    // Taken right before the lookup so that the difference holds just the cost replayed by a hit.
    Stamp_Take(stamp);
    bool found = RecnoCache_Key(owner, Word(value)).Find(result, tag);
    units = Stamp_Since(stamp);
    return found;
  }

  uint32_t owner_ = 0;
};

// A summary is two words packed into 64 bits, the low one first: 0x0000000200000001 replays as (1,
// 2), and 100000005 fits the low word, so its second word is 0.
TEST_F(RecnoCacheTest, HitReplaysCostAndReads) {
  struct {
    uint32_t cost;
    uint64_t summary;
    bool nullResult;
    std::vector<std::pair<uint32_t, uint32_t>> replay;
  } cases[] = {
      {0, 0, false, {}},
      {7, 0x0000000200000001ull, false, {{1, 2}}},
      {40, 100000005, true, {{100000005, 0}}},
  };
  uint32_t value = 0;
  for (const auto& c : cases) {
    ++value;
    // Differs from case to case, so the check on the collected mark shows that Store used the mark
    // its own key took when it was built.
    FakeReads::mark = 10 + value;
    FakeReads::summary = c.summary;
    RecnoCache_Key key(owner_, Word(value));
    Recno_Ref result = c.nullResult ? nullptr : Word(100 + value);
    key.Store(result, c.cost, -static_cast<int32_t>(value));
    EXPECT_EQ(10 + value, FakeReads::collected.back());

    // Starts as something other than the expected result. In the null case a hit must overwrite it
    // with null, which shows that a stored null is told apart from a miss by the return value.
    Recno_Ref found = Word(999);
    int32_t tag = 0;
    uint32_t units = 99;
    FakeReads::replayed.clear();
    ASSERT_TRUE(Find(owner_, value, found, tag, units)) << value;
    EXPECT_EQ(result.Get(), found.Get());
    EXPECT_EQ(-static_cast<int32_t>(value), tag);
    EXPECT_EQ(c.cost, units);
    EXPECT_EQ(c.replay, FakeReads::replayed);
  }
}

TEST_F(RecnoCacheTest, NothingIsCachedBeforeStoreAndAfterClear) {
  Recno_Ref result;
  // A value the stored tag does not have, so the check near the end shows that the misses left it
  // alone.
  int32_t tag = 5;
  uint32_t units = 0;
  EXPECT_FALSE(Find(owner_, 1, result, tag, units));

  Recno_Ref value = Word(1);
  Recno_Ref stored = Word(2);
  RecnoCache_Key(owner_, value).Store(stored, 3, 1);
  EXPECT_FALSE(Find(owner_, 8, result, tag, units));
  // The temporary key dropped its own reference at the end of the statement above.
  EXPECT_EQ(2u, value->UseCount());  // ours and the table's
  RecnoCache_Clear();
  EXPECT_EQ(1u, value->UseCount());
  EXPECT_EQ(1u, stored->UseCount());
  EXPECT_FALSE(Find(owner_, 1, result, tag, units));
  EXPECT_EQ(0u, units);
  EXPECT_TRUE(FakeReads::replayed.empty());
  EXPECT_EQ(5, tag);

  // Clearing leaves the memo usable, and the same value can be stored again.
  RecnoCache_Key(owner_, value).Store(stored, 0, 1);
  EXPECT_TRUE(Find(owner_, 1, result, tag, units));
}

TEST_F(RecnoCacheTest, StoreUnderAnEqualKeyReplacesTheResult) {
  Recno_Ref first = Word(10);
  Recno_Ref second = Word(20);
  RecnoCache_Key(owner_, Word(1)).Store(first, 0, 1);
  EXPECT_EQ(2u, first->UseCount());
  // A separate but equal key object finds the old entry. Its result is released, and cost and tag
  // are replaced along with it.
  RecnoCache_Key(owner_, Word(1)).Store(second, 4, 2);
  EXPECT_EQ(1u, first->UseCount());

  Recno_Ref result;
  int32_t tag = 0;
  uint32_t units = 0;
  ASSERT_TRUE(Find(owner_, 1, result, tag, units));
  EXPECT_EQ(second.Get(), result.Get());
  EXPECT_EQ(2, tag);
  EXPECT_EQ(4u, units);
}

// Owners and columns draw ids from one counter, hence the consecutive numbers, so a column can't
// share entries with an owner over the same value.
TEST_F(RecnoCacheTest, OwnersKeepEntriesApart) {
  Recno_ValueUser user;
  RecnoCache_NewOwnerId(user);
  uint32_t column = 0;
  RecnoCache_NewColumnId(column);
  EXPECT_EQ(owner_ + 1, user.ownerId);
  EXPECT_EQ(owner_ + 2, column);

  RecnoCache_Key(user.ownerId, Word(7)).Store(Word(1), 0, 1);
  RecnoCache_Key(column, Word(7)).Store(Word(2), 0, 1);
  Recno_Ref result;
  int32_t tag = 0;
  uint32_t units = 0;
  ASSERT_TRUE(Find(user.ownerId, 7, result, tag, units));
  // The cast relies on the result having been made by Word, as the stores above do.
  EXPECT_EQ(1u, static_cast<const Recno_Generic<Word_Value>&>(*result).payload.word);
  ASSERT_TRUE(Find(column, 7, result, tag, units));
  EXPECT_EQ(2u, static_cast<const Recno_Generic<Word_Value>&>(*result).payload.word);
  // The third owner stored nothing for 7, and the entries of the other two don't answer for it.
  EXPECT_FALSE(Find(owner_, 7, result, tag, units));
}

// A key takes its mark when built, here 4. Restamp replaces it with the current 9, and Store then
// collects reads from there.
TEST_F(RecnoCacheTest, RestampMovesTheScopeStart) {
  FakeReads::mark = 4;
  RecnoCache_Key key(owner_, Word(1));
  EXPECT_EQ(4u, key.Mark());
  FakeReads::mark = 9;
  key.Restamp();
  key.Store(Word(2), 0, 1);
  EXPECT_EQ((std::vector<uint32_t>{9}), FakeReads::collected);
}

// With no read functions installed, storing and finding still work, and just the collecting and
// replaying are left out.
TEST_F(RecnoCacheTest, WithoutAnEngineNothingIsRecorded) {
  RecnoCache_SetReads(nullptr);
  RecnoCache_Key(owner_, Word(1)).Store(Word(2), 0, 1);
  Recno_Ref result;
  int32_t tag = 0;
  uint32_t units = 0;
  EXPECT_TRUE(Find(owner_, 1, result, tag, units));
  EXPECT_TRUE(FakeReads::collected.empty());
  EXPECT_TRUE(FakeReads::replayed.empty());
}

}  // namespace
