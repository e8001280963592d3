// util/alarm.cpp - time values, day numbers, time zones and the one-second alarm.
#include "util/alarm.h"

#include <langinfo.h>

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QTime>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <map>
#include <string>
#include <vector>

#include "error/errors.h"
#include "platform/locale.h"
#include "type/strings_.h"
#include "util/codepage.h"

namespace {

struct Subscriber {
  Alarm_Event* event;
  int32_t period;        // seconds when positive, else the negated bit mask
  uint32_t lastFiring;   // second count of the last timer pass that fired it
};

// Alarm_Start runs before the run resets the pools, so the alarm keeps its
// state on the system heap.
struct AlarmState {
  bool started = false;
  std::string defaultZone;
  std::string currentZone;
  std::map<std::string, std::string, std::less<>> tzValues;   // zone -> TZ value
  std::map<std::string, uint32_t, std::less<>> today;         // zone -> day number
  std::vector<Subscriber> subscribers;
  uint32_t pendingBits = 0;
  uint32_t lastPass = 0;                                      // second count
  Alarm_UptimeClock uptime = nullptr;
  Alarm_WallClock wall = nullptr;
};

AlarmState& state() {
  static AlarmState alarm;
  return alarm;
}

uint32_t MonotonicMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint32_t>(static_cast<uint64_t>(now.tv_sec) * 1000u +
                               static_cast<uint64_t>(now.tv_nsec) / 1000000u);
}

time_t WallClock() { return state().wall ? state().wall(nullptr) : time(nullptr); }

time_t Now() {
  time_t now = WallClock();
  if (now == static_cast<time_t>(-1)) Error_Raise(3, "util/alarm", 578);
  return now;
}

std::string_view ZoneOf(String zone) {
  return zone.data ? std::string_view(zone.data, zone.length) : std::string_view();
}

// The TZ value of a zone: offset-only rules get the abbreviations glibc
// insists on ("-1" becomes "ZUV-1", a "," after the offset gets "ZUV").
std::string TzValue(std::string_view zone) {
  std::string value(zone);
  size_t first = zone.find_first_of("0123456789+-,");
  if (first == std::string_view::npos) return value;
  size_t stop = first;
  while (stop < zone.size() &&
         ((zone[stop] >= '0' && zone[stop] <= '9') || zone[stop] == '+' || zone[stop] == '-' || zone[stop] == ':'))
    ++stop;
  if (stop < zone.size() && zone[stop] == ',') value.insert(stop, "ZUV");
  if (first == 0) value.insert(0, "ZUV");
  return value;
}

bool LocalIn(std::string_view zone, time_t time, tm& local) {
  Alarm_SetZone(zone);
  bool ok = localtime_r(&time, &local) != nullptr;
  Alarm_UseDefaultZone();
  return ok;
}

// The local date read back as UTC at noon; exact for dates before 1970 too.
int64_t NoonDay(tm date) {
  date.tm_hour = 12;
  date.tm_min = 0;
  date.tm_sec = 0;
  return (static_cast<int64_t>(timegm(&date)) - 43200) / 86400;
}

// Day numbers are unsigned: a date before 1970 wraps, as every natural does.
uint32_t DayOfDate(const tm& date) { return static_cast<uint32_t>(NoonDay(date)); }

tm DateOfDay(uint32_t day) {
  time_t noon = static_cast<time_t>(day) * 86400 + 43200;
  tm date{};
  gmtime_r(&noon, &date);
  return date;
}

uint32_t DayAt(std::string_view zone, time_t time) {
  tm local{};
  return LocalIn(zone, time, local) ? DayOfDate(local) : 0;
}

uint32_t TodayIn(std::string_view zone) { return DayAt(zone, Now()); }

bool IsDst(time_t time) {
  tm local{};
  return localtime_r(&time, &local) && local.tm_isdst > 0;
}

long OffsetAt(time_t time) {
  tm local{};
  return localtime_r(&time, &local) ? local.tm_gmtoff : 0;
}

// From `from` (in state `dst`), finds the last second before the state
// changes: 28-day strides, then halving. False after 100 looks without one.
bool FindTransition(time_t from, bool dst, time_t& last) {
  time_t step = 2419200;
  for (int looks = 0; looks < 100; ++looks) {
    if (IsDst(from + step) == dst) {
      from += step;
    } else if (step == 1) {
      last = from;
      return true;
    } else {
      step /= 2;
    }
  }
  return false;
}

void AppendHours(std::string& out, int hours, int minutes) {
  out += std::to_string(hours);
  if (minutes) {
    out += ':';
    if (minutes < 10) out += '0';
    out += std::to_string(minutes);
  }
}

// ",Mmonth.week.weekday[/h[:mm]]" for a transition whose old state ends at
// `last`; its time is the wall clock of the old offset one second later, so
// 23:59:59 becomes 0:00 of the next day.
std::string RuleText(time_t last) {
  time_t wall = last + 1 + OffsetAt(last);
  tm at{};
  gmtime_r(&wall, &at);
  int week = at.tm_mday >= 22 ? 5 : (at.tm_mday - 1) / 7 + 1;
  std::string rule = ",M" + std::to_string(at.tm_mon + 1) + "." + std::to_string(week) + "." +
                     std::to_string(at.tm_wday);
  if (at.tm_hour != 2 || at.tm_min != 0) {
    rule += '/';
    AppendHours(rule, at.tm_hour, at.tm_min);
  }
  return rule;
}

// The transitions of 2006, the one into daylight saving first.
std::string Rules2006() {
  tm noon{};
  noon.tm_year = 106;
  noon.tm_mday = 1;
  noon.tm_hour = 12;
  noon.tm_isdst = -1;
  time_t start = mktime(&noon);
  if (start == static_cast<time_t>(-1)) return std::string();
  bool dst = IsDst(start);
  time_t first = 0, second = 0;
  if (!FindTransition(start, dst, first) || !FindTransition(first + 1, !dst, second)) return std::string();
  return dst ? RuleText(second) + RuleText(first) : RuleText(first) + RuleText(second);
}

// TZ's sign convention: positive west of Greenwich.
std::string OffsetText(long secondsEast) {
  long west = -secondsEast / 60;
  std::string text(1, west >= 0 ? '+' : '-');
  long minutes = west >= 0 ? west : -west;
  AppendHours(text, static_cast<int>(minutes / 60), static_cast<int>(minutes % 60));
  return text;
}

String EmptyString() { return String::FromCString(""); }

// Splits a language-and-zone argument; one too short for its language code
// means the system language in the default zone.
std::string_view SplitLanguage(String languageAndZone, char (&language)[3], const char*& name) {
  if (!languageAndZone.data || languageAndZone.length < 2) {
    name = nullptr;
    return state().defaultZone;
  }
  language[0] = languageAndZone.data[0];
  language[1] = languageAndZone.data[1];
  language[2] = 0;
  name = language;
  return std::string_view(languageAndZone.data + 2, languageAndZone.length - 2);
}

String TimeStamp(String languageAndZone, uint32_t time, QLocale::FormatType type) {
  char language[3];
  const char* name = nullptr;
  std::string_view zone = SplitLanguage(languageAndZone, language, name);
  tm local{};
  if (!LocalIn(zone, time, local)) return EmptyString();
  QLocale locale = Locale_GetQLocale(name);
  QDateTime moment(QDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday),
                   QTime(local.tm_hour, local.tm_min, std::min(local.tm_sec, 59)), Qt::UTC);
  return String::FromQString(locale.toString(moment, locale.dateFormat(type) + QStringLiteral(" h:mm")));
}

String DayText(String language, uint32_t day, QLocale::FormatType type) {
  QLocale locale = Locale_GetQLocale(language.data);
  return String::FromQString(locale.toString(QDate(1970, 1, 1).addDays(day), locale.dateFormat(type)));
}

String MonthName(String language, uint32_t month, nl_item first) {
  if (month < 1 || month > 12) return EmptyString();
  Locale_Select(language.data);
  // The name is in the codeset of the language's locale, which may differ
  // from the system's: decode it now, while that locale is current.
  const char* name = nl_langinfo(static_cast<nl_item>(first + static_cast<int>(month) - 1));
  std::vector<wchar_t> wide(std::strlen(name) + 1);
  mbstate_t shift{};
  size_t count = mbsrtowcs(wide.data(), &name, wide.size(), &shift);
  if (count == static_cast<size_t>(-1)) return EmptyString();
  std::vector<int32_t> codePoints(wide.begin(), wide.begin() + static_cast<ptrdiff_t>(std::min<size_t>(count, 80)));
  std::string utf8;
  Utf8_EncodeAll(codePoints.data(), static_cast<uint32_t>(codePoints.size()), utf8);
  return String::FromBytes(utf8.data(), static_cast<uint32_t>(utf8.size()));
}

bool FirstOfMonth(uint32_t year, uint32_t month, int64_t& day) {
  if (year < 1900 || year > INT32_MAX || month > INT32_MAX) return false;
  tm date{};
  date.tm_year = static_cast<int>(year) - 1900;
  date.tm_mon = static_cast<int>(month) - 1;
  date.tm_mday = 1;
  day = NoonDay(date);
  return true;
}

}  // namespace

void Alarm_Start() {
  AlarmState& alarm = state();
  tzset();
  time_t now = WallClock();
  tm local{};
  if (now == static_cast<time_t>(-1) || !localtime_r(&now, &local)) Error_Raise(3, "util/alarm", 1119);
  // The rule text needs the standard offset: during daylight saving it is
  // the one in force after the current state ends.
  long standard = local.tm_gmtoff;
  bool observes = local.tm_isdst > 0;
  time_t last = 0;
  if (observes) {
    if (FindTransition(now, true, last)) standard = OffsetAt(last + 1);
  } else {
    observes = FindTransition(now, false, last);
  }
  std::string zone = OffsetText(standard);
  if (observes) zone += Rules2006();
  alarm.defaultZone = zone;
  alarm.currentZone = zone;
  alarm.started = true;
}

void Alarm_Subscribe(Alarm_Event* event, int32_t period) { state().subscribers.push_back({event, period, 0}); }

bool Alarm_IsSubscribed(const Alarm_Event* event) {
  for (const Subscriber& subscriber : state().subscribers)
    if (subscriber.event == event) return true;
  return false;
}

void Alarm_Clear() { state().subscribers.clear(); }

void Alarm_Signal(int32_t negatedBits) { state().pendingBits |= 0u - static_cast<uint32_t>(negatedBits); }

bool Alarm_Tick() {
  AlarmState& alarm = state();
  bool fired = false;
  // Subscribers added by a Fire are visited in the same pass, hence indices.
  if (alarm.pendingBits) {
    uint32_t bits = alarm.pendingBits;
    alarm.pendingBits = 0;
    for (size_t i = 0; i < alarm.subscribers.size(); ++i) {
      const Subscriber& entry = alarm.subscribers[i];
      if (entry.period < 0 && ((0u - static_cast<uint32_t>(entry.period)) & bits)) {
        entry.event->Fire();
        fired = true;
      }
    }
    return fired;
  }
  uint32_t count = Alarm_UptimeMs() / 1000;
  if (count == alarm.lastPass) return false;
  alarm.lastPass = count;
  bool dayChanged = false;
  for (auto& [zone, day] : alarm.today) {
    uint32_t now = TodayIn(zone);
    if (now != day) {
      day = now;
      Log_Warning("Today changed for zone %s", zone.c_str());
      dayChanged = true;
    }
  }
  if (dayChanged) alarm.pendingBits |= 4;
  for (size_t i = 0; i < alarm.subscribers.size(); ++i) {
    Subscriber& entry = alarm.subscribers[i];
    if (entry.period > 0 && static_cast<uint32_t>(entry.period) < count - entry.lastFiring) {
      entry.lastFiring = count;
      entry.event->Fire();   // may append and move the list: `entry` is not used after
      fired = true;
    }
  }
  return fired;
}

std::mutex& Alarm_EnvironmentMutex() {
  static auto* mutex = new std::mutex;
  return *mutex;
}

uint32_t Alarm_UptimeMs() { return state().uptime ? state().uptime() : MonotonicMs(); }

void Alarm_SetZone(std::string_view zone) {
  AlarmState& alarm = state();
  if (zone == alarm.currentZone) return;
  alarm.currentZone.assign(zone);
  auto value = alarm.tzValues.find(zone);
  if (value == alarm.tzValues.end()) value = alarm.tzValues.emplace(std::string(zone), TzValue(zone)).first;
  // A security worker may be inside a library that reads the environment.
  std::lock_guard<std::mutex> environment(Alarm_EnvironmentMutex());
  setenv("TZ", value->second.c_str(), 1);
  tzset();
}

void Alarm_UseDefaultZone() {
  if (state().started) Alarm_SetZone(state().defaultZone);
}

uint32_t Alarm_DayInZone(std::string_view zone, uint32_t time) { return DayAt(zone, time); }

void Alarm_SetUptimeClock(Alarm_UptimeClock clock) { state().uptime = clock; }

void Alarm_SetWallClock(Alarm_WallClock clock) { state().wall = clock; }

namespace Alarm {

uint32_t EpochNow() { return static_cast<uint32_t>(Now()); }

uint32_t Today(String zone) {
  std::map<std::string, uint32_t, std::less<>>& today = state().today;
  std::string_view name = ZoneOf(zone);
  auto known = today.find(name);
  if (known != today.end()) return known->second;
  uint32_t day = TodayIn(name);
  today.emplace(std::string(name), day);
  return day;
}

String LocalTimeZone(uint32_t) {
  const std::string& zone = state().defaultZone;
  return String::FromBytes(zone.data(), static_cast<uint32_t>(zone.size()));
}

uint32_t StripDay(String zone, uint32_t time) { return Alarm_DayInZone(ZoneOf(zone), time); }

uint32_t StripTime(String zone, uint32_t time) {
  tm local{};
  if (!LocalIn(ZoneOf(zone), time, local)) return 0;
  return static_cast<uint32_t>(local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec);
}

uint32_t TimeFromDay(String zone, uint32_t day) {
  tm midnight = DateOfDay(day);
  midnight.tm_hour = 0;
  midnight.tm_min = 0;
  midnight.tm_sec = 0;
  midnight.tm_isdst = -1;
  Alarm_SetZone(ZoneOf(zone));
  time_t time = mktime(&midnight);
  Alarm_UseDefaultZone();
  return time >= 0 && time <= static_cast<time_t>(UINT32_MAX) ? static_cast<uint32_t>(time) : 0;
}

uint32_t TimeToYear(uint32_t day) { return static_cast<uint32_t>(DateOfDay(day).tm_year + 1900); }

uint32_t TimeToMonth(uint32_t day) { return static_cast<uint32_t>(DateOfDay(day).tm_mon + 1); }

uint32_t TimeToWeek(uint32_t day) {
  tm date = DateOfDay(day);
  return static_cast<uint32_t>((date.tm_yday - date.tm_wday + 6) / 7 + 1);
}

uint32_t TimeFromMonth(uint32_t year, uint32_t month) {
  int64_t day = 0;
  return FirstOfMonth(year, month, day) ? static_cast<uint32_t>(day) : 0;
}

uint32_t TimeFromWeek(uint32_t year, uint32_t week) {
  int64_t first = 0;
  if (!FirstOfMonth(year, 1, first)) return 0;
  int64_t sunday = first - DateOfDay(static_cast<uint32_t>(first)).tm_wday;
  return static_cast<uint32_t>(sunday + 7 * (static_cast<int64_t>(week) - 1));
}

String Timestamp(String languageAndZone, uint32_t time) {
  return TimeStamp(languageAndZone, time, QLocale::LongFormat);
}

String ShortTimeStamp(String languageAndZone, uint32_t time) {
  return TimeStamp(languageAndZone, time, QLocale::ShortFormat);
}

String DayStamp(String language, uint32_t day) { return DayText(language, day, QLocale::LongFormat); }

String ShortDayStamp(String language, uint32_t day) { return DayText(language, day, QLocale::ShortFormat); }

String MonthStamp(String language, uint32_t month) { return MonthName(language, month, MON_1); }

String ShortMonthStamp(String language, uint32_t month) { return MonthName(language, month, ABMON_1); }

uint32_t DayFromStr(String language, String text) {
  // Qt reads two-digit years from the base year 1900.
  QDate date = Locale_GetQLocale(language.data).toDate(text.ToQString(), QLocale::ShortFormat);
  if (!date.isValid()) {
    Log_Warning("Value invalid");
    return 0;
  }
  int year = date.year();
  if (year < 1970) {
    int twoDigits = (year % 100 + 100) % 100;
    year = twoDigits < 70 ? 2000 + twoDigits : 1900 + twoDigits;
  }
  int64_t days = QDate(1970, 1, 1).daysTo(QDate(year, date.month(), date.day()));
  return days > 0 ? static_cast<uint32_t>(days) : 0;
}

}  // namespace Alarm
