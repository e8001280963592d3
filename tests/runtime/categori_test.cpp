// The categorizer's cost rules over a scripted walk: what is stored, where walks are cut, pending ranges,
// the watchdog, and the drop at commit. The walk's cost, clock and watchdog are driven by the test.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "runtime/bags.h"
#include "runtime/categori.h"
#include "util/alarm.h"
#include "util/timer.h"

namespace {

uint32_t now = 1000;
uint32_t Clock() { return now; }
std::vector<uint32_t> picks;   // the n of every random choice
uint32_t PickLast(uint32_t n) {
  picks.push_back(n);
  return n - 1;
}

// Positions 1..length of every group; position k produces element k when it is in `produce`.
// Each step costs `cost` units and `ms` milliseconds; at step number `tooLongAt` the watchdog fires.
class Scripted final : public Categorizer_Base {
 public:
  Scripted(HolderRunTime_Base* naturals) : Categorizer_Base(naturals, naturals, nullptr, naturals, true), nat_(naturals) {}
  bool NeedsSort() override { return false; }
  bool NeedsUnique() override { return false; }
  bool HoldsStartKey() override { return false; }
  Categorizer_Walk Begin(const Recno_Ref&, const Recno_Ref& key, const Recno_Ref&) override {
    Categorizer_Walk walk;
    walk.key = key ? key : length ? nat_->MakeNatural(1) : Recno_Ref();
    return walk;
  }
  Categorizer_Step Advance(Categorizer_Walk& walk) override {
    uint32_t k = walk.key->ConstantValue();
    if (!id) id = Depend_NewPrimary(true);
    Depend_Read(id);
    Stamp_Add(cost);
    now += ms;
    if (++advanced == tooLongAt) Timer_FlagTooLong();
    Categorizer_Step step;
    if (produce.count(k)) step.produced = walk.key;
    step.level = level;
    walk.key = k < length ? nat_->MakeNatural(k + 1) : Recno_Ref();
    return step;
  }

  uint32_t length = 0, cost = 1, ms = 0, advanced = 0, tooLongAt = 0, id = 0;
  int32_t level = 1;
  std::set<uint32_t> produce;

 private:
  HolderRunTime_Base* nat_;
};

// A registered reader of a categorizer's group: the first element at or after its start.
class Reader final : public Depend {
 public:
  Reader(Categorizer_Base& categorizer, Recno_Ref group, Recno_Ref start)
      : Depend("READER"), categorizer_(categorizer), group_(std::move(group)), start_(std::move(start)) {}
  void Register() {
    uint32_t mark = Depend_ReadMark();
    Compute();
    RegisterItem(Depend_Key{0, this}, mark, 2, 0);
  }
  bool RecalculateItem(Depend_Key&, uint32_t&, int32_t& value, uint32_t) override {
    ++recalculated;
    Compute();
    value = 2;
    return false;
  }
  uint32_t found = 0, recalculated = 0;

 private:
  void Compute() {
    Categorizer_Path path;
    int32_t state = 0;
    Recno_Ref first = categorizer_.NewCursor(group_, start_, path, state);
    found = first ? first->ConstantValue() : 0;
  }
  Categorizer_Base& categorizer_;
  Recno_Ref group_, start_;
};

class CategorizerTest : public BagTest {
 protected:
  void SetUp() override {
    BagTest::SetUp();
    Alarm_SetUptimeClock(&Clock);
    Categorizer_SetRandom(&PickLast);
    picks.clear();
    walk_ = std::make_unique<Scripted>(HolderOf(&naturals_));
    Timer_Start();
  }
  void TearDown() override {
    Timer_Stop();
    walk_.reset();
    Categorizer_SetRandom(nullptr);
    Alarm_SetUptimeClock(nullptr);
    BagTest::TearDown();
  }
  void Produce(uint32_t from, uint32_t to) {
    walk_->produce.clear();
    for (uint32_t k = from; k <= to; ++k) walk_->produce.insert(k);
  }
  // The group's elements through a cursor, as "a b c"; the open's state in `state`.
  std::string Read(int32_t* state = nullptr) {
    Stamp_Add(1000);   // earlier work in this unit, so folding the open's work does not flag the watchdog
    BagRunTime_Triple triple = Categorizer_OpenCursor(*walk_, Nat(7), nullptr);
    if (state) *state = triple.state;
    std::string text;
    for (Recno_Ref item = triple.item; item;) {
      text += (text.empty() ? "" : " ") + std::to_string(item->ConstantValue());
      int32_t s = 0;
      item = triple.cursor->Next(nullptr, s);
    }
    return text;
  }
  // What the walk reads is reported changed and the change propagated, which empties the memo.
  void Changed() {
    if (walk_->id) Depend_PrimaryChanged(walk_->id);
    Recalculate();
  }
  static std::string Range(uint32_t from, uint32_t to) {
    std::string text;
    for (uint32_t k = from; k <= to; ++k) text += (text.empty() ? "" : " ") + std::to_string(k);
    return text;
  }
  std::unique_ptr<Scripted> walk_;
};

TEST_F(CategorizerTest, ACheapGroupIsServedWithoutStoringAndACostlyOneIsOnePartition) {
  walk_->length = 3;
  walk_->level = 2;
  Produce(1, 3);
  int32_t state = 0;
  EXPECT_EQ("1 2 3", Read(&state));
  EXPECT_EQ(2, state);                          // the walk's level, not one deeper
  EXPECT_EQ(nullptr, walk_->FindGroup(Nat(7)));
  EXPECT_EQ(0u, walk_->PartCount());
  EXPECT_EQ("1 2 3", Read());                   // held by the memo: not walked again
  EXPECT_EQ(3u, walk_->advanced);
  Changed();
  EXPECT_EQ("1 2 3", Read());                   // something it read changed: walked again
  EXPECT_EQ(6u, walk_->advanced);

  walk_->length = 40;                           // 40 units: stored
  Produce(1, 40);
  Changed();
  EXPECT_EQ(Range(1, 40), Read(&state));
  EXPECT_EQ(Level_Deeper(2), state);
  Categorizer_Last* last = walk_->FindGroup(Nat(7));
  ASSERT_NE(nullptr, last);
  EXPECT_TRUE(last->pending.empty());
  EXPECT_EQ(1u, walk_->PartCount());
}

TEST_F(CategorizerTest, AnOpenCutsAfter501MsAndGoesOnWithThePendingRangesUntilTheWatchdogStopsIt) {
  walk_->length = 100;
  walk_->ms = 100;                              // the sixth step passes 501 ms
  Produce(1, 100);
  EXPECT_EQ(Range(1, 100), Read());
  EXPECT_EQ(100u, walk_->advanced);
  EXPECT_EQ(4u, walk_->PartCount());            // cut after 33 units each: 33 + 33 + 33 + 1
  EXPECT_TRUE(walk_->FindGroup(Nat(7))->pending.empty());

  // Dropped at commit; the next open stops at the watchdog after two partitions.
  Timer_Stop();
  Depend_Collect();
  Store_CommitAll();
  Store_EndCommit();
  Depend_SetClosedState(0);
  EXPECT_EQ(0u, walk_->PartCount());
  EXPECT_EQ(nullptr, walk_->FindGroup(Nat(7)));
  Timer_Start();
  walk_->advanced = 0;
  walk_->tooLongAt = 14;
  int32_t state = 0;
  EXPECT_EQ("", Read(&state));
  EXPECT_EQ(-1, state);
  ASSERT_NE(nullptr, walk_->FindGroup(Nat(7)));
  EXPECT_FALSE(walk_->FindGroup(Nat(7))->pending.empty());
  size_t parts = walk_->PartCount();
  EXPECT_GT(parts, 0u);
  Timer_Stop();                                 // a new unit of work: the flag is clear
  Timer_Start();
  EXPECT_EQ(Range(1, 100), Read());
  EXPECT_GT(walk_->PartCount(), parts);
  EXPECT_TRUE(walk_->FindGroup(Nat(7))->pending.empty());
}

TEST_F(CategorizerTest, AnOpenAbortedBeforeItsFirstCutLeavesNothing) {
  walk_->length = 100;
  walk_->tooLongAt = 2;
  Produce(1, 100);
  int32_t state = 0;
  EXPECT_EQ("", Read(&state));
  EXPECT_EQ(-1, state);
  EXPECT_EQ(nullptr, walk_->FindGroup(Nat(7)));
  EXPECT_EQ(0u, walk_->PartCount());
}

TEST_F(CategorizerTest, ARecalculationCutsThePartitionByCostAndKeepsTheResult) {
  walk_->length = 100;
  Produce(1, 100);
  EXPECT_EQ(Range(1, 100), Read());
  EXPECT_EQ(1u, walk_->PartCount());

  // Nothing changes: the partition is cut into pieces of just over 32 units, the result stays.
  Depend_PrimaryChanged(walk_->id);
  Recalculate();
  EXPECT_EQ(Range(1, 100), Read());
  EXPECT_EQ(4u, walk_->PartCount());                       // 100 steps of 1 unit, cut after 33

}

TEST_F(CategorizerTest, ARepeatedOpenOfAnUnchangedGroupIsServedByTheMemoWithTheSameStateCostAndReads) {
  // A second open answers as the first without walking: element, state, work and the last read.
  auto same = [&](const char* what, uint32_t group, uint32_t length, uint32_t cost) {
    SCOPED_TRACE(what);
    walk_->length = length;
    walk_->cost = cost;
    Produce(1, length);
    Changed();
    walk_->advanced = 0;
    Stamp_Add(1000);
    uint32_t answers[2][4];
    for (auto& answer : answers) {
      uint32_t stamp;
      Stamp_Take(stamp);
      int32_t state = 0;
      Categorizer_Path path;
      Recno_Ref first = walk_->NewCursor(Nat(group), Nat(2), path, state);
      answer[0] = first ? first->ConstantValue() : 0;
      answer[1] = static_cast<uint32_t>(state);
      answer[2] = Stamp_Since(stamp);
      answer[3] = Depend_LastRead();
    }
    EXPECT_EQ(length, walk_->advanced);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(answers[0][k], answers[1][k]) << k;
    return answers[0][3];
  };
  EXPECT_EQ(walk_->id, same("a cheap group: the walk's reads", 7, 3, 5));
  EXPECT_EQ(nullptr, walk_->FindGroup(Nat(7)));
  uint32_t read = same("a stored group: the read of the element found", 8, 40, 1);
  ASSERT_NE(nullptr, walk_->FindGroup(Nat(8)));
  EXPECT_EQ(walk_->FindGroup(Nat(8))->items.at(Nat(2)).id, read);

  // A cursor that seeks again inside a cheap group does not walk it again either.
  walk_->length = 3;
  Produce(1, 3);
  Changed();                                    // group 8's partition is walked again here
  walk_->advanced = 0;
  BagRunTime_Triple triple = Categorizer_OpenCursor(*walk_, Nat(9), nullptr);
  ASSERT_TRUE(triple.cursor);
  int32_t next = 0;
  Recno_Ref found = triple.cursor->Next(Nat(3), next);
  ASSERT_TRUE(found);
  EXPECT_EQ(3u, found->ConstantValue());
  EXPECT_EQ(3u, walk_->advanced);
}

TEST_F(CategorizerTest, AChangeInvalidatesOnlyTheReadersOfThatPartOfTheResultAndALevelChangeAllOfThem) {
  walk_->length = 100;
  Produce(1, 100);
  walk_->produce.erase(50);
  Reader low(*walk_, Nat(7), Nat(10)), middle(*walk_, Nat(7), Nat(50)), end(*walk_, Nat(7), Nat(101));
  for (Reader* reader : {&low, &middle, &end}) reader->Register();
  EXPECT_EQ(10u, low.found);
  EXPECT_EQ(51u, middle.found);
  EXPECT_EQ(0u, end.found);
  ASSERT_NE(nullptr, walk_->FindGroup(Nat(7)));

  struct Case {
    const char* what;
    uint32_t toggle;   // the element that comes or goes (0: none)
    int32_t level;     // the walk's level
    uint32_t low, middle, end;   // what each reader finds afterwards (recalculated when it changed)
    bool recalculated[3];
  };
  const Case cases[] = {
      {"nothing changes: nobody", 0, 1, 10, 51, 0, {false, false, false}},
      {"50 comes: the reader that found 51 after it", 50, 1, 10, 50, 0, {false, true, false}},
      {"10 goes: the reader that found it", 10, 1, 11, 50, 0, {true, false, false}},
      {"100 goes: nobody read it", 100, 1, 11, 50, 0, {false, false, false}},
      {"101 comes past the end: the reader of the end", 101, 1, 11, 50, 101, {false, false, true}},
      {"the walk turns pending: every reader, through the group's id", 0, -1, 11, 50, 101, {true, true, true}},
      {"and back", 0, 1, 11, 50, 101, {true, true, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    walk_->level = c.level;
    if (c.toggle > walk_->length) walk_->length = c.toggle;
    if (c.toggle && !walk_->produce.erase(c.toggle)) walk_->produce.insert(c.toggle);
    for (Reader* reader : {&low, &middle, &end}) reader->recalculated = 0;
    Changed();
    EXPECT_EQ(c.low, low.found);
    EXPECT_EQ(c.middle, middle.found);
    EXPECT_EQ(c.end, end.found);
    EXPECT_EQ(c.recalculated[0], low.recalculated != 0);
    EXPECT_EQ(c.recalculated[1], middle.recalculated != 0);
    EXPECT_EQ(c.recalculated[2], end.recalculated != 0);
  }
}

TEST_F(CategorizerTest, ASeekNearTheRememberedElementFindsWhatASearchFromTheRootFinds) {
  // Elements 10..40 in both orders; the finger on each element in turn (or on none), every start sought.
  for (bool ascending : {true, false}) {
    Categorizer_Last last(ascending);
    for (uint32_t k : {10, 20, 30, 40}) last.Add(Nat(k));
    for (int place = -1; place < 4; ++place) {
      for (uint32_t start = 5; start <= 45; start += 5) {
        SCOPED_TRACE(std::to_string(ascending) + " finger " + std::to_string(place) + " start " + std::to_string(start));
        last.finger.valid = false;
        if (place >= 0) last.finger.Set(std::next(last.items.begin(), place));
        auto expected = last.items.lower_bound(Nat(start));
        EXPECT_TRUE(expected == last.LowerBound(Nat(start)));
      }
    }
    // The remembered element erased: the finger leaves it (else the next seek reads freed memory).
    auto at = last.items.find(Nat(20));
    last.finger.Set(at);
    last.Forget(at);
    last.items.erase(at);
    EXPECT_TRUE(last.items.lower_bound(Nat(15)) == last.LowerBound(Nat(15)));
  }
}

}  // namespace
