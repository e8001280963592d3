#include "support/tempdir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "error/errors.h"
#include "platform/setup.h"
#include "util/fastmem.h"

void ZuvTest_InitPools() {
  FastMemory_Main::Init();
  FastMemory_Transient::Init();
  FastMemory_Startup::Init();
}

std::string ZuvTest_ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void ZuvTest_WriteFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary);
  out << content;
}

namespace {

// A death test re-runs the test in a child process; the child's outermost
// data directory must be the parent's, so that the parent can read its logs.
constexpr const char* kInheritedDir = "ZUVTEST_DATADIR";
int depth = 0;

bool InDeathTestChild() { return !GTEST_FLAG_GET(internal_run_death_test).empty(); }

}  // namespace

TempDataDir::TempDataDir() {
  bool outermost = depth++ == 0;
  // Each test case logs into its own directory, also when the cases share a
  // process.
  if (outermost) Error_ForgetLogPaths();
  const char* inherited = getenv(kInheritedDir);
  if (outermost && inherited && InDeathTestChild()) {
    path_ = inherited;
    owned_ = false;
  } else {
    std::string base = std::filesystem::temp_directory_path().string() + "/zuvtest.XXXXXX";
    char* made = mkdtemp(base.data());
    path_ = made ? made : ".";
    if (outermost) setenv(kInheritedDir, path_.c_str(), 1);
  }
  previous_ = Setup_GetDataDirectory();
  Setup_SetDataDirectory(path_);
}

TempDataDir::~TempDataDir() {
  --depth;
  Setup_SetDataDirectory(previous_);
  std::error_code ignored;
  if (owned_ && path_ != ".") std::filesystem::remove_all(path_, ignored);
}
