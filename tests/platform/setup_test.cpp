// Settings: the message files and the run hooks.
#include "platform/setup.h"

#include <gtest/gtest.h>

#include "support/tempdir.h"

namespace {

// Writes small message files into two directories and looks lines up through them, then checks
// that the run hooks do nothing until functions are installed; a missing file or line gives an
// empty string.
class SetupTest : public DataDirTest {};

TEST_F(SetupTest, MessageLinesComeFromTheFirstFileThatOpens) {
  TempDataDir install;
  ZuvTest_WriteFile(install.File("messages_ENGLISH.txt"), "one\r\ntwo\n");
  Setup_SetDataDirectory(dir_.Path());
  Setup_SetInstallDirectory(install.Path() + "/");
  EXPECT_EQ("one", Setup_ReadMessageLine("ENGLISH", 1));
  EXPECT_EQ("two", Setup_GetMessageText("ENGLISH", 2));
  EXPECT_EQ("", Setup_ReadMessageLine("ENGLISH", 3));
  EXPECT_EQ("", Setup_ReadMessageLine("CZECH", 1));
  ZuvTest_WriteFile(dir_.File("messages_ENGLISH.txt"), "local\n");
  EXPECT_EQ("local", Setup_ReadMessageLine("ENGLISH", 1));
  EXPECT_EQ("", Setup_ReadMessageLine("ENGLISH", 2));
}

int requests = 0;
int checks = 0;

TEST(SetupHooks, DoNothingUntilInstalled) {
  Run_RequestStep();
  Run_InvalidateMemoryCheck();
  Setup_SetRunHooks([] { ++requests; }, [] { ++checks; });
  Run_RequestStep();
  Run_InvalidateMemoryCheck();
  Run_InvalidateMemoryCheck();
  EXPECT_EQ(1, requests);
  EXPECT_EQ(2, checks);
  // Clears the process-wide hooks, so later tests do not reach these counters.
  Setup_SetRunHooks(nullptr, nullptr);
}

}  // namespace
