// Time zones, day numbers, date texts and the one-second alarm.
#include "util/alarm.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/locale.h"
#include "support/tempdir.h"
#include "type/strings_.h"

namespace {

constexpr time_t kJanuary2024 = 1705320000;   // 2024-01-15 12:00 UTC
constexpr time_t kJuly2024 = 1721044800;      // 2024-07-15 12:00 UTC
// Half an hour before midnight UTC, so the date depends on the zone: an hour east it is already
// day 19783 at 1800 seconds, while UTC and zones west of it are still on day 19782.
constexpr uint32_t kLateFeb29 = 1709249400;   // 2024-02-29 23:30 UTC
constexpr uint32_t kMarch1 = 19783;           // day number of 2024-03-01

uint32_t fakeMs = 0;
time_t fakeWall = kJanuary2024;
uint32_t FakeUptime() { return fakeMs; }
time_t FakeWall(time_t* out) {
  if (out) *out = fakeWall;
  return fakeWall;
}
time_t BrokenWall(time_t*) { return static_cast<time_t>(-1); }

std::vector<std::string> fired;

class Recorder : public Alarm_Event {
 public:
  explicit Recorder(std::string name) : name_(std::move(name)) {}
  void Fire() override { fired.push_back(name_); }

 private:
  std::string name_;
};

// Subscribes a second recorder with its own mask while the pass runs.
class Spawner : public Alarm_Event {
 public:
  void Fire() override {
    fired.push_back("spawner");
    // Only the first firing creates the child; another one would lose the pointer that the
    // destructor deletes. The subscription grows the list while Alarm_Tick is in the middle of a
    // pass, which is the situation under test.
    if (!child_) Alarm_Subscribe(child_ = new Recorder("child"), -1);
  }
  ~Spawner() override { delete child_; }

 private:
  Recorder* child_ = nullptr;
};

std::string Text(String value) { return std::string(value.data ? value.data : "", value.length); }
String S(const char* text) { return String::FromCString(text); }

class AlarmTest : public DataDirTest {
 protected:
  void SetUp() override {
    // Both clocks go in before StartIn because Alarm_Start reads the wall clock, as its death test
    // shows. Alarm_Clear comes before the draining ticks so that they cannot fire a subscriber of
    // an earlier test.
    Alarm_SetUptimeClock(FakeUptime);
    Alarm_SetWallClock(FakeWall);
    fakeWall = kJanuary2024;
    StartIn("UTC");
    Alarm_Clear();
    // Drains bits left by earlier tests and brings the last pass to second 0.
    fakeMs = 0;
    // One tick would not do: a tick that answers signals leaves the timer pass to the next one,
    // and a timer pass that notices a changed day signals in turn for the tick after it.
    for (int i = 0; i < 3; ++i) Alarm_Tick();
    fired.clear();
  }
  void TearDown() override {
    Alarm_Clear();
    Alarm_SetUptimeClock(nullptr);
    Alarm_SetWallClock(nullptr);
    setenv("TZ", "UTC", 1);
    tzset();
  }
  static void StartIn(const char* tz) {
    setenv("TZ", tz, 1);
    Alarm_Start();
  }
  static std::string Tz() { return getenv("TZ") ? getenv("TZ") : "(unset)"; }
  // Ticks at `ms` and returns what fired, joined by spaces.
  static std::string TickAt(uint32_t ms, bool* any = nullptr) {
    fakeMs = ms;
    fired.clear();
    bool result = Alarm_Tick();
    if (any) *any = result;
    std::string names;
    for (const std::string& name : fired) names += (names.empty() ? "" : " ") + name;
    return names;
  }

  AutoUnlocker frame_;
};

// Offsets carry the POSIX sign, positive to the west, so Kolkata at UTC+5:30 reads -5:30. A switch
// time appears only when it is not 2:00. The rules are dated in 2006, when the fourth Sunday of
// October was the 22nd and 24:00 on the second Saturday of March was 0:00 on the second Sunday; so
// M10.4.0 turns into M10.5.0 and M3.2.6/24 into M3.2.0/0.
TEST_F(AlarmTest, DefaultZoneFromTheSystemZone) {
  struct Case {
    const char* tz;
    time_t now;
    const char* zone;
  } cases[] = {
      {"Europe/Prague", kJanuary2024, "-1,M3.5.0,M10.5.0/3"},
      {"Europe/Prague", kJuly2024, "-1,M3.5.0,M10.5.0/3"},   // standard offset while in summer time
      {"America/New_York", kJanuary2024, "+5,M4.1.0,M10.5.0"},   // the rules of 2006
      {"Australia/Sydney", kJanuary2024, "-10,M10.5.0,M4.1.0/3"},
      {"Asia/Kolkata", kJanuary2024, "-5:30"},
      {"UTC", kJuly2024, "+0"},
      {"Europe/Moscow", kJanuary2024, "-3"},   // summer time in 2006, none now
      {"AST4ADT,M3.2.0,M10.4.0", kJanuary2024, "+4,M3.2.0,M10.5.0"},   // day 22 counts as the last
      {"XST3XDT,M3.2.6/24,M11.1.0", kJanuary2024, "+3,M3.2.0/0,M11.1.0"},   // 24:00 is 0:00 next day
      {"YST-5:45YDT,M4.1.0/2:30,M9.5.0/3", kJanuary2024, "-5:45,M4.1.0/2:30,M9.5.0/3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tz);
    fakeWall = c.now;
    StartIn(c.tz);
    EXPECT_EQ(c.zone, Text(Alarm::LocalTimeZone(0)));
  }
}

// A POSIX TZ text needs a name before the offset and, when rules follow, another for summer time.
// ZUV fills whichever is absent: "-1,M3.5.0,M10.5.0/3" gets it in front and again before the first
// comma, "A-2,M3.5.0,M10.5.0" only before the comma. Zone names and complete texts pass unchanged.
TEST_F(AlarmTest, SwitchingRewritesTzAndSwitchesBack) {
  struct Case {
    const char* zone;
    const char* tz;
  } cases[] = {
      {"-1", "ZUV-1"},
      {"-1,M3.5.0,M10.5.0/3", "ZUV-1ZUV,M3.5.0,M10.5.0/3"},
      {"+5:30", "ZUV+5:30"},
      {"A-2,M3.5.0,M10.5.0", "A-2ZUV,M3.5.0,M10.5.0"},
      {"Europe/Prague", "Europe/Prague"},
      {"CET-1CEST,M3.5.0,M10.5.0/3", "CET-1CEST,M3.5.0,M10.5.0/3"},
      {"Etc/GMT+1", "Etc/GMT+1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.zone);
    Alarm_SetZone(c.zone);
    EXPECT_EQ(c.tz, Tz());
    Alarm_UseDefaultZone();
    EXPECT_EQ("ZUV+0", Tz());
  }
  // The default zone is current after the start, so nothing is switched yet.
  StartIn("Europe/Prague");
  Alarm_SetZone("-1,M3.5.0,M10.5.0/3");
  EXPECT_EQ("Europe/Prague", Tz());
  // StripDay visits "+5" and returns to the current zone by its text, so TZ now holds the
  // rewritten rules instead of the name it was started with.
  Alarm::StripDay(S("+5"), kLateFeb29);
  EXPECT_EQ("ZUV-1ZUV,M3.5.0,M10.5.0/3", Tz());
}

TEST_F(AlarmTest, LocalDayAndTimeInAZone) {
  struct Case {
    const char* zone;
    uint32_t day;
    uint32_t seconds;
  } cases[] = {
      {"-1", kMarch1, 1800},   // just after local midnight east of Greenwich
      {"Europe/Prague", kMarch1, 1800},
      {"-1,M3.5.0,M10.5.0/3", kMarch1, 1800},
      {"+5", kMarch1 - 1, 66600},
      {"", kMarch1 - 1, 84600},   // an empty TZ is UTC
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.zone);
    EXPECT_EQ(c.day, Alarm::StripDay(S(c.zone), kLateFeb29));
    EXPECT_EQ(c.day, Alarm_DayInZone(c.zone, kLateFeb29));
    EXPECT_EQ(c.seconds, Alarm::StripTime(S(c.zone), kLateFeb29));
  }
  // The way back gives the UTC second of a local midnight. Prague is one hour ahead on 1 March and
  // two on day 19905, which is 1 July, hence 3600 and 7200.
  EXPECT_EQ(kMarch1 * 86400u - 3600, Alarm::TimeFromDay(S("Europe/Prague"), kMarch1));
  EXPECT_EQ(19905u * 86400 - 7200, Alarm::TimeFromDay(S("Europe/Prague"), 19905));   // summer time
  EXPECT_EQ(19905u * 86400 - 7200, Alarm::TimeFromDay(S("-1,M3.5.0,M10.5.0/3"), 19905));
  EXPECT_EQ(0u, Alarm::TimeFromDay(S("-5"), 0));   // local midnight lies before 1970
}

// Week 1 is the week, counted from Sunday, that holds 1 January. 2024 began on a Monday, so its
// week 1 starts on day 19722, although that Sunday itself converts to week 53 of 2023.
TEST_F(AlarmTest, CalendarOfDayNumbers) {
  struct Case {
    uint32_t day, year, month, week;
  } cases[] = {
      {0, 1970, 1, 1},
      {kMarch1, 2024, 3, 9},
      {19722, 2023, 12, 53},   // Sunday 31 December 2023
      {36524, 2069, 12, 53},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.day);
    EXPECT_EQ(c.year, Alarm::TimeToYear(c.day));
    EXPECT_EQ(c.month, Alarm::TimeToMonth(c.day));
    EXPECT_EQ(c.week, Alarm::TimeToWeek(c.day));
  }
  EXPECT_EQ(kMarch1, Alarm::TimeFromMonth(2024, 3));
  EXPECT_EQ(0u, Alarm::TimeFromMonth(1970, 1));
  EXPECT_EQ(0u, Alarm::TimeFromMonth(1899, 12));
  EXPECT_EQ(19722u, Alarm::TimeFromWeek(2024, 1));   // week 1 of 2024 begins in 2023
  EXPECT_EQ(0u, Alarm::TimeFromWeek(1899, 1));
  // Every day lies in the week that begins on its Sunday.
  for (uint32_t day = 19700; day < 20500; ++day) {
    // Day 0 was a Thursday, index 4 counted from Sunday. For day 19783, (19783 + 4) % 7 is 5, a
    // Friday, so its week began on day 19778. The range crosses three New Years that fall inside a
    // week.
    uint32_t sunday = day - (day + 4) % 7;
    ASSERT_EQ(sunday, Alarm::TimeFromWeek(Alarm::TimeToYear(day), Alarm::TimeToWeek(day))) << day;
  }
}

// Elapsed time counts in whole seconds and has to be greater than the period. After the firing at
// second 11, second 21 makes 10 and stays silent, second 22 makes 11 and fires.
TEST_F(AlarmTest, PeriodMustBeExceeded) {
  Recorder every10("every10");
  Alarm_Subscribe(&every10, 10);
  struct Step {
    uint32_t ms;
    const char* fired;
    bool result;
  } steps[] = {
      {10000, "", false},         // 10 seconds since the last firing at 0
      {11000, "every10", true},
      {11999, "", false},         // the same second: no pass at all
      {21000, "", false},
      {22000, "every10", true},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.ms);
    bool result = false;
    EXPECT_EQ(step.fired, TickAt(step.ms, &result));
    EXPECT_EQ(step.result, result);
  }
}

// A negative subscription is a bit mask given by its magnitude: -5 stands for bits 1 and 4. Signal
// -1 matches it, -2 does not, and -1 followed by -4 sets both bits but causes one firing.
TEST_F(AlarmTest, SignalsFireMasksInOnePassWithoutATimerPass) {
  Recorder masked("masked"), periodic("periodic");
  Alarm_Subscribe(&masked, -5);
  Alarm_Subscribe(&periodic, 3);
  Alarm_Signal(-1);
  EXPECT_EQ("masked", TickAt(0));
  Alarm_Signal(-2);
  bool result = true;
  EXPECT_EQ("", TickAt(0, &result));
  EXPECT_FALSE(result);
  EXPECT_EQ("periodic", TickAt(4000));   // timer passes never fire masks
  Alarm_Signal(-1);
  Alarm_Signal(-4);
  EXPECT_EQ("masked", TickAt(8000));     // one firing; the due periodic waits
  // The tick before answered signals only and did not count second 8 as passed, so the same `ms`
  // still gets its timer pass.
  EXPECT_EQ("periodic", TickAt(8000));
}

TEST_F(AlarmTest, SubscribersAddedDuringAPassFireInIt) {
  Spawner spawner;
  Alarm_Subscribe(&spawner, -1);
  Alarm_Signal(-1);
  EXPECT_EQ("spawner child", TickAt(0));
  Alarm_Clear();
  Alarm_Signal(-1);
  EXPECT_EQ("", TickAt(0));
}

TEST_F(AlarmTest, TodayIsMemoisedUntilTheTickSeesTheDayChange) {
  Recorder dayChange("dayChange");
  Alarm_Subscribe(&dayChange, -4);
  fakeWall = 1709333999;   // 2024-03-01 22:59:59 UTC, 23:59:59 at -1
  EXPECT_EQ(kMarch1, Alarm::Today(S("-1")));
  fakeWall += 1;
  // It is now midnight at -1, which StripDay works out afresh while Today answers from its memo.
  // The timer pass at second 1 renews the memo and signals bit 4, and the second tick at the same
  // `ms` answers that signal.
  EXPECT_EQ(kMarch1, Alarm::Today(S("-1")));
  EXPECT_EQ(kMarch1 + 1, Alarm::StripDay(S("-1"), static_cast<uint32_t>(fakeWall)));
  EXPECT_EQ("", TickAt(1000));   // sees the change and signals it for the next tick
  EXPECT_EQ(kMarch1 + 1, Alarm::Today(S("-1")));
  EXPECT_EQ("dayChange", TickAt(1000));
  EXPECT_NE(std::string::npos, ZuvTest_ReadFile(dir_.File("warnings.log")).find(" : Today changed for zone -1\n"));
  EXPECT_EQ("", TickAt(2000));
}

TEST_F(AlarmTest, UptimeIsTheMonotonicClockInMilliseconds) {
  Alarm_SetUptimeClock(nullptr);
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  auto expected = static_cast<uint32_t>(now.tv_sec * 1000 + now.tv_nsec / 1000000);
  EXPECT_LT(Alarm_UptimeMs() - expected, 1000u);
  Alarm_SetUptimeClock(FakeUptime);
  fakeMs = 0xFFFFFFFF;
  EXPECT_EQ(0xFFFFFFFFu, Alarm_UptimeMs());
}

// EXPECT_DEATH runs its block in a child process, so the broken clock does not reach this one, as
// the last line confirms. In the third block Today comes first: it leaves a remembered zone whose
// day the tick has to check, and that check reads the clock.
TEST_F(AlarmTest, UnreadableClockIsFatal) {
  EXPECT_DEATH(
      {
        Alarm_SetWallClock(BrokenWall);
        Alarm::EpochNow();
      },
      "Error #3al578");
  EXPECT_DEATH(
      {
        Alarm_SetWallClock(BrokenWall);
        Alarm_Start();
      },
      "Error #3al1119");
  EXPECT_DEATH(
      {
        Alarm::Today(S("+2"));
        Alarm_SetWallClock(BrokenWall);
        TickAt(5000);
      },
      "Error #3al578");
  EXPECT_EQ(static_cast<uint32_t>(kJanuary2024), Alarm::EpochNow());
}

TEST_F(AlarmTest, DateTextsInTheLanguage) {
  struct Case {
    String (*function)(String, uint32_t);
    const char* argument;
    // The meaning depends on the function: UTC seconds for the time stamps, a day number for the
    // day stamps, a month from 1 to 12 for the month names. The argument starts with the language
    // and adds a zone where a time is shown.
    uint32_t value;
    const char* text;
  } cases[] = {
      {Alarm::Timestamp, "en-1", kLateFeb29, "Friday, March 1, 2024 0:30"},
      {Alarm::Timestamp, "de+5", kLateFeb29, "Donnerstag, 29. Februar 2024 18:30"},
      {Alarm::ShortTimeStamp, "de-1", kLateFeb29, "01.03.24 0:30"},
      {Alarm::DayStamp, "de", kMarch1, "Freitag, 1. März 2024"},
      {Alarm::ShortDayStamp, "en_US", kMarch1, "3/1/24"},
      {Alarm::MonthStamp, "de", 3, "März"},
      {Alarm::ShortMonthStamp, "de", 3, "Mär"},
      {Alarm::MonthStamp, "en", 12, "December"},
      {Alarm::MonthStamp, "en", 13, ""},
      {Alarm::ShortMonthStamp, "en", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.text, Text(c.function(S(c.argument), c.value)));
  }
  // Too short for a language code: the system language in the default zone.
  std::string fallback = Text(Alarm::Timestamp(S("e"), kLateFeb29));
  EXPECT_EQ(fallback, Text(Alarm::Timestamp(String(), kLateFeb29)));
  EXPECT_EQ(" 23:30", fallback.substr(fallback.size() - 6));
  EXPECT_FALSE(Alarm::MonthStamp(String(), 1).IsEmpty());
}

TEST_F(AlarmTest, MonthNamesKeepTheirLettersUnderASingleByteSystemLocale) {
  const char* before = getenv("LC_ALL");
  std::string saved = before ? before : "";
  setenv("LC_ALL", "en_US.ISO-8859-1", 1);
  Locale_DetectSystem();
  EXPECT_EQ("März", Text(Alarm::MonthStamp(S("de"), 3)));
  EXPECT_EQ("Mär", Text(Alarm::ShortMonthStamp(S("de"), 3)));
  if (before) setenv("LC_ALL", saved.c_str(), 1);
  else unsetenv("LC_ALL");
}

TEST_F(AlarmTest, DayFromShortDateText) {
  struct Case {
    const char* language;
    const char* text;
    uint32_t day;
  } cases[] = {
      {"en", "3/1/24", kMarch1},
      {"de", "01.03.24", kMarch1},
      {"en", "12/31/69", 36524},   // two-digit years below 70 are this century
      {"en", "1/2/70", 1},
      {"en", "1/1/70", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.day, Alarm::DayFromStr(S(c.language), S(c.text)));
  }
  // A valid 1 January 1970 and an unreadable text both give 0, so the warning is what tells them
  // apart. The log keeps growing, so its absence is checked before the bad texts are tried.
  EXPECT_EQ(std::string::npos, ZuvTest_ReadFile(dir_.File("warnings.log")).find("Value invalid"));
  EXPECT_EQ(0u, Alarm::DayFromStr(S("en"), S("yesterday")));
  EXPECT_EQ(0u, Alarm::DayFromStr(S("en"), String()));
  EXPECT_NE(std::string::npos, ZuvTest_ReadFile(dir_.File("warnings.log")).find(" : Value invalid\n"));
}

}  // namespace
