// The test entry: death tests re-run the binary so that each child starts
// with the process-wide state (once-only error flag, cached log paths) fresh.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "support/tempdir.h"

// The sanitizers read these before main; a binary run directly gets them too.
// Weak: a test binary may give options of its own.
extern "C" __attribute__((weak)) const char* __asan_default_options() { return "abort_on_error=0"; }
extern "C" const char* __ubsan_default_options() { return "print_stacktrace=1:halt_on_error=1"; }

int main(int argc, char** argv) {
  // Every expectation on local time is written for UTC; a test that needs
  // another zone sets it itself.
  setenv("TZ", "UTC", 1);
  tzset();
  testing::InitGoogleTest(&argc, argv);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ZuvTest_InitPools();
  ZuvTest_GiveEveryTestADataDir();
  return RUN_ALL_TESTS();
}
