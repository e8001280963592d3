// util/alarm.h - time values, day numbers, time zones and the one-second alarm.
//
// A time is an unsigned 32-bit count of seconds since 1970-01-01 UTC. A day
// number counts days since 1970-01-01: day d is the UTC date of the moment
// d * 86400 + 43200 (noon), so turning a day number into a date needs no
// zone. A zone is any text TZ accepts, or an offset rule such as the default
// zone "-1,M3.5.0,M10.5.0/3". Zone-dependent functions switch TZ, convert
// with the C library and switch back to the default zone; nothing else may
// convert local times in between (main thread only).
#pragma once

#include <cstdint>
#include <ctime>
#include <mutex>
#include <string_view>

#include "util/registry.h"

class String;

// A subscriber of the alarm, fired on the main thread when its period is due
// or one of its event bits was signalled.
class Alarm_Event : public Distinct {
 public:
  virtual void Fire() = 0;
};

// Computes the default zone from the system's zone and makes it current.
void Alarm_Start();
// Appends a subscriber: a positive period is seconds, a negative one the
// negated mask of event bits it answers. There is no unsubscription.
void Alarm_Subscribe(Alarm_Event* event, int32_t period);
// Whether the event is in the subscriber list (a subscription outlives the
// subscriber, so an owner that starts again asks before subscribing).
bool Alarm_IsSubscribed(const Alarm_Event* event);
// Empties the subscriber list (shut-down).
void Alarm_Clear();
// Adds the bits to the pending ones; -1 is bit 1, -4 bit 4.
void Alarm_Signal(int32_t negatedBits);
// One alarm pass, first in every main step; whether any subscriber fired.
bool Alarm_Tick();
// Milliseconds of the monotonic clock, wrapping at 2^32: compare by
// unsigned subtraction only.
uint32_t Alarm_UptimeMs();
// Held around every change of the process environment (the zone's TZ) and by
// any other thread while it is inside a library that reads the environment.
std::mutex& Alarm_EnvironmentMutex();

// Makes the zone current (TZ rewritten and cached); nothing when it is.
void Alarm_SetZone(std::string_view zone);
// Switches back to the default zone; nothing before Alarm_Start.
void Alarm_UseDefaultZone();
// The day number of the local date of `time` in the zone.
uint32_t Alarm_DayInZone(std::string_view zone, uint32_t time);

// Clocks that tests replace; null restores the system's.
using Alarm_UptimeClock = uint32_t (*)();
void Alarm_SetUptimeClock(Alarm_UptimeClock clock);
using Alarm_WallClock = time_t (*)(time_t*);
void Alarm_SetWallClock(Alarm_WallClock clock);

// The built-in functions "Alarm::...". A language is a locale name; a
// language-and-zone is a two-letter language code followed by the zone.
namespace Alarm {
uint32_t EpochNow();                                         // the current time
uint32_t Today(String zone);                                 // memoised per zone
String LocalTimeZone(uint32_t unused);                       // the default zone text
uint32_t StripDay(String zone, uint32_t time);               // the local day number
uint32_t StripTime(String zone, uint32_t time);              // seconds since local midnight
uint32_t TimeFromDay(String zone, uint32_t day);             // local midnight; 0 on failure
uint32_t TimeToYear(uint32_t day);
uint32_t TimeToMonth(uint32_t day);                          // 1 to 12
uint32_t TimeToWeek(uint32_t day);                           // Sunday weeks, week 1 holds 1 January
uint32_t TimeFromMonth(uint32_t year, uint32_t month);       // first day; 0 below 1900
uint32_t TimeFromWeek(uint32_t year, uint32_t week);         // its Sunday; 0 below 1900
String Timestamp(String languageAndZone, uint32_t time);     // long date and " h:mm"
String ShortTimeStamp(String languageAndZone, uint32_t time);
String DayStamp(String language, uint32_t day);              // long date
String ShortDayStamp(String language, uint32_t day);
String MonthStamp(String language, uint32_t month);          // empty outside 1 to 12
String ShortMonthStamp(String language, uint32_t month);
uint32_t DayFromStr(String language, String text);           // short date format; 0 when invalid
}  // namespace Alarm
