// The test entry: death tests re-run the binary so that each child starts
// with the process-wide state (once-only error flag, cached log paths) fresh.
#include <gtest/gtest.h>

#include "support/tempdir.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ZuvTest_InitPools();
  ZuvTest_GiveEveryTestADataDir();
  return RUN_ALL_TESTS();
}
