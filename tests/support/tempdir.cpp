#include "support/tempdir.h"

#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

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

// A death test re-runs the test in a child process; the child's data
// directories must be the parent's, level by level, so that the parent can
// read its logs. The parent's stack of directories travels in the
// environment, one path per line, outermost first.
constexpr const char* kInheritedDirs = "ZUVTEST_DATADIRS";
std::vector<std::string> stack;   // the directories now made, outermost first

bool InDeathTestChild() { return ZuvTest_InDeathTestChild(); }

// The parent's directory at this depth, or nothing.
std::string Inherited(size_t level) {
  const char* inherited = getenv(kInheritedDirs);
  if (!inherited || !InDeathTestChild()) return std::string();
  std::istringstream lines(inherited);
  std::string line;
  for (size_t i = 0; std::getline(lines, line); ++i)
    if (i == level) return line;
  return std::string();
}

void Publish() {
  std::string joined;
  for (const std::string& path : stack) joined += path + "\n";
  setenv(kInheritedDirs, joined.c_str(), 1);
}

// Every test runs in a data directory of its own, also one whose fixture
// makes none, so that no death test's logs land in the working directory.
class PerTestDataDir : public testing::EmptyTestEventListener {
 public:
  void OnTestStart(const testing::TestInfo&) override { dir_ = std::make_unique<TempDataDir>(); }
  void OnTestEnd(const testing::TestInfo&) override { dir_.reset(); }

 private:
  std::unique_ptr<TempDataDir> dir_;
};

}  // namespace

void ZuvTest_RemoveInstanceKeys(const std::string& dir) {
  // Qt names each key file after the key's letters, and makes the objects
  // from the file with ftok(file, 'Q').
  std::string letters;
  for (char c : dir)
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) letters += c;
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::temp_directory_path(), ignored)) {
    std::string name = entry.path().filename().string();
    bool region = name.rfind("qipc_sharedmemory_", 0) == 0;
    bool semaphore = name.rfind("qipc_systemsem_", 0) == 0;
    if ((!region && !semaphore) || name.find(letters) == std::string::npos) continue;
    key_t key = ftok(entry.path().c_str(), 'Q');
    if (key != -1 && region) {
      int id = shmget(key, 0, 0);
      struct shmid_ds status;
      if (id >= 0 && shmctl(id, IPC_STAT, &status) == 0 && status.shm_nattch == 0) shmctl(id, IPC_RMID, nullptr);
    } else if (key != -1) {
      int id = semget(key, 0, 0);
      if (id >= 0) semctl(id, 0, IPC_RMID);
    }
    std::filesystem::remove(entry.path(), ignored);
  }
}

bool ZuvTest_InDeathTestChild() { return !GTEST_FLAG_GET(internal_run_death_test).empty(); }

// A death test's child ends inside the statement, past every destructor, so
// what it made for itself would stay in the temporary directory for good.
std::vector<std::string>& MadeByChild() {
  static std::vector<std::string>* paths = new std::vector<std::string>;
  return *paths;
}

void RemoveMadeByChild() {
  std::error_code ignored;
  for (const std::string& made : MadeByChild()) {
    ZuvTest_RemoveInstanceKeys(made);
    std::filesystem::remove_all(made, ignored);
  }
  MadeByChild().clear();
}

void ZuvTest_RemoveAtExit(const std::string& path) {
  if (MadeByChild().empty()) atexit(RemoveMadeByChild);
  MadeByChild().push_back(path);
}

void ZuvTest_Exit(int status) {
  RemoveMadeByChild();
  _exit(status);
}

void ZuvTest_GiveEveryTestADataDir() {
  if (InDeathTestChild()) {
    // A death test's child gets no test events: it starts in the parent's
    // per-test directory, and its fixtures' directories follow the parent's.
    std::string base = Inherited(0);
    if (base.empty()) return;
    stack.push_back(base);
    Setup_SetDataDirectory(base);
    Error_ForgetLogPaths();
    return;
  }
  testing::UnitTest::GetInstance()->listeners().Append(new PerTestDataDir);
}

TempDataDir::TempDataDir() {
  // The logs follow a test's own directories (the per-test one and its
  // fixture's), also when the cases share a process; a directory made
  // inside a test keeps the logs where they are.
  bool own = stack.size() <= 1;
  if (own) Error_ForgetLogPaths();
  std::string inherited = Inherited(stack.size());
  if (!inherited.empty()) {
    path_ = inherited;
    owned_ = false;
  } else {
    std::string base = std::filesystem::temp_directory_path().string() + "/zuvtest.XXXXXX";
    char* made = mkdtemp(base.data());
    path_ = made ? made : ".";
    if (made && InDeathTestChild()) ZuvTest_RemoveAtExit(path_);
  }
  stack.push_back(path_);
  Publish();
  previous_ = Setup_GetDataDirectory();
  Setup_SetDataDirectory(path_);
}

TempDataDir::~TempDataDir() {
  if (!stack.empty()) stack.pop_back();
  Publish();
  Setup_SetDataDirectory(previous_);
  if (stack.size() <= 1) Error_ForgetLogPaths();
  std::error_code ignored;
  if (owned_ && path_ != ".") {
    ZuvTest_RemoveInstanceKeys(path_);
    std::filesystem::remove_all(path_, ignored);
  }
}
