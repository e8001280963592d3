// Test support: a fresh data directory per test and the pools initialised.
#pragma once

#include <gtest/gtest.h>

#include <string>

void ZuvTest_InitPools();
// Makes every test run in a temporary data directory of its own (the test entry calls it).
void ZuvTest_GiveEveryTestADataDir();

bool ZuvTest_InDeathTestChild();
// Removes a directory when the process exits (for what a death test's child makes).
void ZuvTest_RemoveAtExit(const std::string& path);
// _exit, after removing those directories.
[[noreturn]] void ZuvTest_Exit(int status);

// Removes what the instance regions of data directories under `dir` left in
// the system: a run stopped by a signal cannot, and its next start, under
// another temporary directory, never takes them over.
void ZuvTest_RemoveInstanceKeys(const std::string& dir);

// Reads a whole file; empty when it does not exist.
std::string ZuvTest_ReadFile(const std::string& path);
void ZuvTest_WriteFile(const std::string& path, const std::string& content);

// A temporary data directory, made the run's data directory for the test's
// lifetime and removed afterwards.
class TempDataDir {
 public:
  TempDataDir();
  ~TempDataDir();
  const std::string& Path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
  std::string previous_;
  bool owned_ = true;
};

// A fixture whose tests run in their own data directory.
class DataDirTest : public testing::Test {
 protected:
  TempDataDir dir_;
};
