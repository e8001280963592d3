#include "support/tempdir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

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

// A death test re-runs the test in a child process; the child's first data
// directory must be the parent's, so that the parent can read its logs.
constexpr const char* kInheritedDir = "ZUVTEST_DATADIR";
bool firstMade = false;

}  // namespace

TempDataDir::TempDataDir() {
  bool first = !firstMade;
  firstMade = true;
  const char* inherited = getenv(kInheritedDir);
  if (first && inherited) {
    path_ = inherited;
    owned_ = false;
  } else {
    std::string base = std::filesystem::temp_directory_path().string() + "/zuvtest.XXXXXX";
    char* made = mkdtemp(base.data());
    path_ = made ? made : ".";
    if (first) setenv(kInheritedDir, path_.c_str(), 1);
  }
  previous_ = Setup_GetDataDirectory();
  Setup_SetDataDirectory(path_);
}

TempDataDir::~TempDataDir() {
  Setup_SetDataDirectory(previous_);
  std::error_code ignored;
  if (owned_ && path_ != ".") std::filesystem::remove_all(path_, ignored);
}
