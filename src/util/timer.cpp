// util/timer.cpp - the work counter, the watchdog timer and levels.
#include "util/timer.h"

#include <limits>

#include "error/errors.h"
#include "platform/setup.h"
#include "util/alarm.h"

namespace {

// The work counter and the watchdog; Timer_Start and Timer_Reset clear them.
struct TimerState {
  uint32_t total = 0;       // units folded by Stamp_Check
  uint32_t startMs = 0;     // uptime of the outermost start; 0 when stopped
  uint32_t depth = 0;
  bool tooLong = false;
};

TimerState timer;

constexpr uint32_t kOverdueMs = 500;
// A larger difference comes from a wrap of the uptime, not from work.
constexpr uint32_t kWrapMs = 1000000000;

uint32_t Magnitude(int32_t level) {
  // Negating as unsigned keeps the lowest int32_t defined: its magnitude 2147483648 does not fit a
  // signed value.
  return level < 0 ? 0u - static_cast<uint32_t>(level) : static_cast<uint32_t>(level);
}

}  // namespace

uint32_t Stamp_Counter::count = 0;

void Stamp_Add(uint32_t units) { Stamp_Counter::count += units; }

uint32_t Stamp_Take(uint32_t& stamp) { return stamp = Stamp_Counter::count; }

uint32_t Stamp_Since(uint32_t stamp) { return Stamp_Counter::count - stamp; }

bool Stamp_Check(uint32_t stamp, bool force) {
  uint32_t spent = Stamp_Counter::count - stamp;
  // Cheap work stays in the counter, so an enclosing computation still counts it towards its own
  // 32 units.
  if (!force && spent <= 32) return false;
  timer.total += spent;
  Stamp_Counter::count = stamp;
  // The flag needs folded work above ten times the count before this stamp: with stamp 100, total
  // must exceed 1000. The product is 64-bit so a large stamp cannot wrap it.
  if (Timer_IsOverdue() && static_cast<uint64_t>(stamp) * 10 < timer.total) Timer_FlagTooLong();
  return true;
}

void Timer_Start() {
  if (timer.depth == 0) {
    if (timer.startMs != 0 || timer.tooLong) Error_Raise(7, "util/timer", 53);
    uint32_t now = Alarm_UptimeMs();
    timer.startMs = now ? now : 1;   // 0 means stopped
    Stamp_Counter::count = 0;
    timer.total = 0;
  }
  ++timer.depth;
}

uint32_t Timer_Stop() {
  if (timer.depth == 0) Error_Raise(7, "util/timer", 74);
  if (--timer.depth == 0) {
    if (timer.startMs == 0) Error_Raise(7, "util/timer", 76);
    timer.startMs = 0;
    timer.tooLong = false;
  }
  return timer.depth;
}

bool Timer_IsOverdue() {
  if (timer.startMs == 0) return false;
  // If Timer_Start stored 1 for an uptime of 0, a check in that same millisecond wraps to
  // 4294967295, which the kWrapMs bound rejects.
  uint32_t elapsed = Alarm_UptimeMs() - timer.startMs;
  return elapsed > kOverdueMs && elapsed <= kWrapMs;
}

bool Timer_IsTooLong() { return timer.tooLong; }

void Timer_FlagTooLong() {
  // A flag set while stopped would make the next outermost Timer_Start raise its error.
  if (timer.startMs == 0) return;
  timer.tooLong = true;
  Run_RequestStep();
}

void Timer_Reset() {
  timer.startMs = 0;
  timer.depth = 0;
  timer.tooLong = false;
}

// Both operands are tested before adding, so the sum cannot overflow; it may still pass 32, as 20
// and 15 give 35.
uint32_t Level_Add(uint32_t a, uint32_t b) { return a >= 32 || b >= 32 ? 32 : a + b; }

uint32_t Level_Max(uint32_t a, uint32_t b) { return a > b ? a : b; }

int32_t Level_Combine(int32_t a, int32_t b) {
  uint32_t magnitude = Level_Max(Magnitude(a), Magnitude(b));
  // The sign is applied after the maximum, so -3 and 5 give -5.
  return a < 0 || b < 0 ? static_cast<int32_t>(0u - magnitude) : static_cast<int32_t>(magnitude);
}

int32_t Level_Deeper(int32_t level) {
  // Saturates at the ends of the range instead of overflowing.
  if (level >= 0) return level == std::numeric_limits<int32_t>::max() ? level : level + 1;
  return level == std::numeric_limits<int32_t>::min() ? level : level - 1;
}

void Levels::Insert(int32_t level) {
  // Level 1 is what combined_ starts from, so it needs no entry.
  if (level == 1) return;
  // A repeated level only raises its count, since combining it again would change nothing.
  auto [entry, added] = counts_.emplace(level, 1);
  if (added)
    combined_ = Level_Combine(combined_, level);
  else
    ++entry->second;
}

void Levels::Remove(int32_t level) {
  if (level == 1) return;
  auto entry = counts_.find(level);
  if (entry == counts_.end()) Error_Raise(7, "util/timer", 118);
  if (entry->second >= 2) {
    --entry->second;
    return;
  }
  counts_.erase(entry);
  combined_ = 1;
  // A maximum cannot be undone, so it is rebuilt from the levels left: removing -3 from {-3, 5}
  // turns -5 into 5.
  for (const auto& [held, count] : counts_) combined_ = Level_Combine(combined_, held);
}
