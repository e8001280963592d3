// Test support for the run layer: the application object and child runs of zuv.
#include "main/apptest.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "main/application.h"
#include "platform/files.h"
#include "support/tempdir.h"

#ifndef ZUV_PROGRAM
#error "ZUV_PROGRAM names the zuv program under test"
#endif

// Font look-ups keep a cache that fontconfig never frees; the splash's text
// makes one.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

// Creates the application on the first call only and leaves it alive until the process ends. Qt
// keeps references to argc and argv for the application's whole life, so both are static.
void ZuvTest_EnsureApplication() {
  static int argc = 1;
  static char name[] = "zuv_run_tests";
  static char* argv[] = {name, nullptr};
  if (!QCoreApplication::instance()) new Main_Application(argc, argv);
}

const char kZuvTest_SmallApplication[] = R"(
  version 13
  tier "Main"
  tierentry "Main" 77
  node 16
  node 19
  node 20
)";

// One literal for both texts below, so that both are constant arrays: the
// applications of the tests are built from them during static initialisation.
#define ZUV_TEST_NULL_SETTINGS \
  "  node 69 ref none str \"Application_PrintRoot\"\n" \
  "  node 69 ref none str \"Application_Connectivity\"\n" \
  "  node 69 ref none str \"Application_Importing\"\n" \
  "  node 69 ref none str \"Application_Exporting\"\n" \
  "  node 69 ref none str \"Application_LeftMargin\"\n" \
  "  node 69 ref none str \"Application_RightMargin\"\n" \
  "  node 69 ref none str \"Application_TopMargin\"\n" \
  "  node 69 ref none str \"Application_BottomMargin\"\n"

// These lines refer to a label "none" that they don't declare, so the application they are added
// to must declare it, as kZuvTest_NaturalApplication does just ahead of them.
const char kZuvTest_NullSettings[] = ZUV_TEST_NULL_SETTINGS;

const char kZuvTest_NaturalApplication[] = R"(
  tier "Main"
  g: node 16
  b: node 17
  nat: node 18
  s: node 20
  pair: node 23 ref nat ref nat
  node 24 ref nat str "Application"
  launch: node 71 ref s ref nat str "String::Size"
  node 69 ref launch str "Application"
  texts: node 64 ref g ref s
  node 69 ref texts str "Tier"
  picturing: node 82 ref nat ref b
  node 69 ref picturing str "Application_Picturing"
  none: node 64 ref nat ref nat
)" ZUV_TEST_NULL_SETTINGS R"(
  steps: node 81 ref nat
  node 69 ref steps str "Application_IdleSteps"
)";
#undef ZUV_TEST_NULL_SETTINGS

ZuvHome::ZuvHome(const std::string& programName) : programName_(programName) {
  std::string base = std::filesystem::temp_directory_path().string() + "/zuvhome.XXXXXX";
  // mkdtemp writes the unique name over the X's in base itself, so base must be a writable string.
  root_ = File_RealPath(mkdtemp(base.data()));
  install_ = root_ + "/install";
  std::filesystem::create_directories(install_);
  std::filesystem::create_directories(root_ + "/runtime");
  // A runtime directory must be open to its owner only, whatever the umask left after
  // create_directories.
  chmod((root_ + "/runtime").c_str(), 0700);
  std::filesystem::copy_file(ZUV_PROGRAM, Program());
  // A death test's child can end without running destructors, so the removal of the root is also
  // registered for its exit.
  if (ZuvTest_InDeathTestChild()) ZuvTest_RemoveAtExit(root_);
}

ZuvHome::~ZuvHome() {
  ZuvTest_RemoveInstanceKeys(root_);
  // With an error code remove_all does not throw; an exception leaving the destructor would end
  // the test process.
  std::error_code ignored;
  std::filesystem::remove_all(root_, ignored);
}

std::string ZuvHome::MakeDir(const std::string& name) const {
  std::string path = root_ + "/" + name;
  std::filesystem::create_directories(path);
  return File_RealPath(path.c_str());
}

// Follows the XDG_DATA_HOME that Start sets, so the two must change together. The path is only
// composed here, not created.
std::string ZuvHome::AppData(const std::string& name) const { return root_ + "/data/Quillmoor/" + name; }

ZuvRun ZuvHome::Run(const std::string& cwd, const std::vector<std::string>& words) const {
  std::unique_ptr<QProcess> process = Start(cwd, words);
  return Finish(*process);
}

// Builds the child's environment from the test's own, redirected into this home, then the command
// line. With launcher {"a", "b"} and words {"w"} it starts a with the arguments b, Program() and
// w; without a launcher it starts Program() with w.
std::unique_ptr<QProcess> ZuvHome::Start(const std::string& cwd, const std::vector<std::string>& words,
                                         const std::vector<std::string>& extra,
                                         const std::vector<std::string>& launcher) const {
  auto process = std::make_unique<QProcess>();
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("HOME", QString::fromStdString(root_));
  environment.insert("XDG_DATA_HOME", QString::fromStdString(root_ + "/data"));
  environment.insert("XDG_RUNTIME_DIR", QString::fromStdString(root_ + "/runtime"));
  environment.insert("QT_QPA_PLATFORM", "offscreen");
  environment.insert("LANG", "C");
  // Run times made after the start-up (in argument contexts) are not all
  // registered for deletion, and nothing else is freed at exit.
  environment.insert("ASAN_OPTIONS", "detect_leaks=0:abort_on_error=0");
  // The offscreen platform warns of what it cannot do (raising the splash).
  environment.insert("QT_LOGGING_RULES", "default.warning=false");
  // LC_ALL and LC_MESSAGES take precedence over LANG, so a value inherited from the tester's shell
  // would defeat the "C" above.
  environment.remove("LC_ALL");
  environment.remove("LC_MESSAGES");
  // Applied last, so an entry can replace a setting made above. The split is at the first '=',
  // which each entry must have: "A=b=c" sets A to "b=c".
  for (const std::string& entry : extra) {
    size_t equals = entry.find('=');
    environment.insert(QString::fromStdString(entry.substr(0, equals)), QString::fromStdString(entry.substr(equals + 1)));
  }
  process->setProcessEnvironment(environment);
  process->setWorkingDirectory(QString::fromStdString(cwd));
  QStringList arguments;
  for (size_t i = 1; i < launcher.size(); ++i) arguments << QString::fromStdString(launcher[i]);
  if (!launcher.empty()) arguments << QString::fromStdString(Program());
  for (const std::string& word : words) arguments << QString::fromStdString(word);
  process->start(QString::fromStdString(launcher.empty() ? Program() : launcher[0]), arguments);
  // Once started, the child has a process id, which callers use to send it signals.
  process->waitForStarted();
  return process;
}

// On a timeout the child is killed, the test fails and the result keeps its defaults: status -1,
// not crashed, no output.
ZuvRun ZuvHome::Finish(QProcess& process, int timeoutMs) {
  ZuvRun run;
  // A process that has ended (by a signal too) is not waited for again: waiting answers false then.
  if (process.state() != QProcess::NotRunning && !process.waitForFinished(timeoutMs)) {
    process.kill();
    process.waitForFinished();
    ADD_FAILURE() << "zuv did not end";
    return run;
  }
  run.crashed = process.exitStatus() == QProcess::CrashExit;
  // The exit code means something only after a normal exit.
  run.status = run.crashed ? -1 : process.exitCode();
  run.err = process.readAllStandardError().toStdString();
  run.out = process.readAllStandardOutput().toStdString();
  return run;
}

// Looks every 10 ms, so 20000 allows 2000 looks. Only the sleeps are counted, so the real wait can
// be somewhat longer, and a timeout of 0 returns false without looking.
bool ZuvTest_WaitForFile(const std::string& path, const std::string& text, int timeoutMs) {
  for (int waited = 0; waited < timeoutMs; waited += 10) {
    if (std::filesystem::exists(path)) {
      if (text.empty()) return true;
      // The whole file is read afresh at each look, since its writer may still be adding to it; a
      // failed open is simply tried again.
      FILE* file = std::fopen(path.c_str(), "r");
      if (file) {
        std::string content;
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) content.append(buffer, n);
        std::fclose(file);
        if (content.find(text) != std::string::npos) return true;
      }
    }
    usleep(10000);
  }
  return false;
}
