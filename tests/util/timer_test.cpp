// The work counter, the watchdog and levels.
#include "util/timer.h"

#include <gtest/gtest.h>

#include <climits>

#include "platform/setup.h"
#include "support/tempdir.h"
#include "util/alarm.h"

namespace {

// Checks the work counter, the watchdog that uses it and the level arithmetic. Time comes from
// fakeMs and step requests are counted in stepRequests, so the fixture can place a run exactly on
// either side of a limit without waiting. Work raises a counter, a stamp remembers an earlier
// count, and Stamp_Check decides whether the work since then was expensive.
uint32_t fakeMs = 0;
uint32_t FakeUptime() { return fakeMs; }
int stepRequests = 0;
void CountStep() { ++stepRequests; }

class TimerTest : public testing::Test {
 protected:
  void SetUp() override {
    Alarm_SetUptimeClock(FakeUptime);
    Setup_SetRunHooks(CountStep, nullptr);
    stepRequests = 0;
    fakeMs = 1000;
    Timer_Reset();
    // Starting reads the clock, so FakeUptime and fakeMs must be in place first; the run begins at
    // 1000.
    Timer_Start();
  }
  void TearDown() override {
    Timer_Reset();
    Setup_SetRunHooks(nullptr, nullptr);
    Alarm_SetUptimeClock(nullptr);
  }
};

TEST_F(TimerTest, CheckFoldsOnlyExpensiveWork) {
  struct Case {
    uint32_t spent;
    bool force;
    bool expensive;
  } cases[] = {{32, false, false}, {33, false, true}, {0, true, true}, {0, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spent);
    uint32_t stamp = 0;
    Stamp_Add(5);
    EXPECT_EQ(Stamp_Take(stamp), stamp);
    for (uint32_t i = 0; i < c.spent; ++i) Stamp_Tick();
    EXPECT_EQ(c.spent, Stamp_Since(stamp));
    EXPECT_EQ(c.expensive, Stamp_Check(stamp, c.force));
    // Up to 32 units stay in the counter and keep adding up. From 33 on, or when forced, they are
    // folded away and nothing is left since the stamp.
    EXPECT_EQ(c.expensive ? 0 : c.spent, Stamp_Since(stamp));
  }
  EXPECT_FALSE(Timer_IsTooLong());
}

TEST_F(TimerTest, OverdueAfter500MsFromTheOutermostStart) {
  // Overdue means more than 500 ms: 502 - 1 = 501 is, 501 - 1 = 500 is not. Across the wrap, 0x100
  // - 0xFFFFFF00 gives 0x200, or 512 ms.
  struct Case {
    uint32_t start, now;
    bool overdue;
  } cases[] = {
      {1000, 1500, false},
      {1000, 1501, true},
      {0, 501, false},               // a start at 0 is recorded as 1
      {0, 502, true},
      {0xFFFFFF00, 0x100, true},     // across the wrap of the uptime
      {5000, 4000, false},           // a clock that went back
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.now);
    Timer_Reset();
    fakeMs = c.start;
    Timer_Start();
    fakeMs = c.start + 200;
    Timer_Start();                   // nested: the outermost start counts
    fakeMs = c.now;
    EXPECT_EQ(c.overdue, Timer_IsOverdue());
  }
  // The last case left two starts open, so the first Stop reports one remaining and the second
  // none; a third has nothing to match and dies.
  EXPECT_EQ(1u, Timer_Stop());
  EXPECT_EQ(0u, Timer_Stop());
  EXPECT_FALSE(Timer_IsOverdue());
  EXPECT_DEATH(Timer_Stop(), "Error #7ti74");
}

TEST_F(TimerTest, OverdueExpensiveWorkRaisesTheTooLongFlag) {
  uint32_t stamp = 0;
  Stamp_Add(2);
  Stamp_Take(stamp);
  Stamp_Add(40);
  EXPECT_TRUE(Stamp_Check(stamp, false));   // total 40 > 2 * 10, but not overdue
  EXPECT_FALSE(Timer_IsTooLong());
  fakeMs = 1501;
  Stamp_Add(100);
  uint32_t late = 0;
  // The earlier check folded its 40 units into a separate total and put the counter back to 2, so
  // this stamp is 102. Its tenfold, 1020, is far above the folded 73, and the flag stays down
  // although the run is overdue.
  Stamp_Take(late);                          // 102 * 10 is not below the total
  Stamp_Add(33);
  EXPECT_TRUE(Stamp_Check(late, false));
  EXPECT_FALSE(Timer_IsTooLong());
  Stamp_Add(33);
  EXPECT_TRUE(Stamp_Check(stamp, false));    // 20 < 40 + 33 + 133
  EXPECT_TRUE(Timer_IsTooLong());
  // Raising the flag requests a step once.
  EXPECT_EQ(1, stepRequests);
  Timer_Stop();
  EXPECT_FALSE(Timer_IsTooLong());
  Timer_FlagTooLong();                       // not running: nothing
  EXPECT_FALSE(Timer_IsTooLong());
  EXPECT_EQ(1, stepRequests);
}

TEST(LevelTest, AddMaxCombineDeeper) {
  struct Add {
    // Two levels below 32 are simply added, even to 62; as soon as either is 32 or more, the
    // result is 32.
    uint32_t a, b, sum;
  } adds[] = {{31, 31, 62}, {32, 0, 32}, {0, 40, 32}, {20, 20, 40}, {40, 5, 32}, {0, 0, 0}};
  for (const Add& c : adds) EXPECT_EQ(c.sum, Level_Add(c.a, c.b)) << c.a << "+" << c.b;
  EXPECT_EQ(7u, Level_Max(7, 3));
  EXPECT_EQ(40u, Level_Max(2, 40));
  struct Combine {
    // The larger magnitude wins and the result is negative if either level is, so 3 and -2 give
    // -3. INT_MIN has no positive counterpart in 32 bits and must still come through.
    int32_t a, b, level;
  } combines[] = {{3, -2, -3}, {-1, 1, -1}, {2, 5, 5}, {-4, -6, -6}, {1, 1, 1}, {INT_MIN, 1, INT_MIN}};
  for (const Combine& c : combines) {
    EXPECT_EQ(c.level, Level_Combine(c.a, c.b)) << c.a << "," << c.b;
    EXPECT_EQ(c.level, Level_Combine(c.b, c.a)) << c.b << "," << c.a;
  }
  EXPECT_EQ(2, Level_Deeper(1));
  EXPECT_EQ(-2, Level_Deeper(-1));
  EXPECT_EQ(1, Level_Deeper(0));
}

TEST(LevelTest, MultisetCombinesWhatItHolds) {
  Levels levels;
  levels.Insert(1);
  EXPECT_EQ(1, levels.Level());
  for (int32_t level : {3, 3, -2}) levels.Insert(level);
  EXPECT_EQ(-3, levels.Level());
  struct Step {
    // Duplicates are counted: the first removal of 3 leaves another 3 behind. The last step
    // empties the set, whose level is then 1.
    int32_t removed, level;
  } steps[] = {{-2, 3}, {1, 3}, {3, 3}, {3, 1}};
  for (const Step& step : steps) {
    levels.Remove(step.removed);
    EXPECT_EQ(step.level, levels.Level()) << "after removing " << step.removed;
  }
  EXPECT_DEATH(levels.Remove(3), "Error #7ti118");
}

}  // namespace
