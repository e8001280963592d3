// util/timer.h - the work counter, the watchdog timer and levels.
//
// A computation takes a stamp of the work counter when it starts; when it
// ends, the units spent since decide whether its result is worth caching,
// and folding them rewinds the counter so that enclosing computations do not
// count that work again. The nestable watchdog measures the current unit of
// work from its outermost start; an overdue watchdog together with enough
// folded work raises the too-long flag, on which computations give up and
// answer a pending value (a negative level). Main thread only.
#pragma once

#include <cstdint>
#include <map>

#include "util/fastmem.h"

// The work counter (util/timer.cpp keeps it), here for the inline Stamp_Tick:
// a walk ticks once per item. Hidden: reached directly, not through the
// global offset table.
struct Stamp_Counter {
  [[gnu::visibility("hidden")]] static uint32_t count;   // units since the outermost start, less those folded
};
inline void Stamp_Tick() { ++Stamp_Counter::count; }   // one unit of work
void Stamp_Add(uint32_t units);
uint32_t Stamp_Take(uint32_t& stamp);            // stamp = the count; returns it
uint32_t Stamp_Since(uint32_t stamp);            // units counted since the stamp
// Whether the work since the stamp was expensive (forced, or over 32 units);
// if so folds it away, possibly raising the too-long flag.
bool Stamp_Check(uint32_t stamp, bool force);
inline void Stamp_NoteQuestion() {}              // a queued server question: nothing to count

void Timer_Start();                              // the outermost start resets the work counter
uint32_t Timer_Stop();                           // returns the remaining depth
bool Timer_IsOverdue();                          // running for more than 500 ms
bool Timer_IsTooLong();
void Timer_FlagTooLong();                        // when running; asks for an immediate main step
void Timer_Reset();                              // the run's start hook: stopped, flag clear

// Run-time levels: from 32 up every level counts as the top.
uint32_t Level_Add(uint32_t a, uint32_t b);      // 32 when either is 32 or more, else the sum
uint32_t Level_Max(uint32_t a, uint32_t b);
// Value levels: the larger magnitude, negative (pending) when either is.
int32_t Level_Combine(int32_t a, int32_t b);
int32_t Level_Deeper(int32_t level);             // one more in magnitude, sign kept

// A multiset of value levels and their combination; level 1 is not counted.
class Levels {
 public:
  void Insert(int32_t level);
  void Remove(int32_t level);                    // the level must be held
  int32_t Level() const { return combined_; }

 private:
  static constexpr uint32_t kCategory = 27;      // transient pool
  using Counts = std::map<int32_t, uint32_t, std::less<int32_t>,
                          FastAllocator<std::pair<const int32_t, uint32_t>, 0, kCategory>>;
  int32_t combined_ = 1;
  Counts counts_;                                // level -> occurrences
};
