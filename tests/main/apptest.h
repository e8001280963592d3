// Test support for the run layer: the one application object of the test
// process and runs of the real zuv program as child processes.
#pragma once

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include <memory>
#include <string>
#include <vector>

// The Main_Application of the test process (created once, offscreen).
void ZuvTest_EnsureApplication();

// What one run of the program showed.
struct ZuvRun {
  int status = -1;          // the exit status; -1 when it did not exit normally
  bool crashed = false;     // ended by a signal (a fatal error aborts)
  std::string err;          // standard error, byte for byte
  std::string out;
};

// A home for child runs: XDG directories of its own, and a copy of the
// program in its own install directory so that the install directory's
// bytecode can be chosen per test.
class ZuvHome {
 public:
  explicit ZuvHome(const std::string& programName = "zuv");
  ~ZuvHome();
  const std::string& Root() const { return root_; }
  std::string Program() const { return install_ + "/" + programName_; }
  const std::string& Install() const { return install_; }
  // A fresh directory below the root, canonical (as "-current" sees it).
  std::string MakeDir(const std::string& name) const;
  // Where the application-data directory of `name` lives.
  std::string AppData(const std::string& name) const;
  // Runs the program in `cwd` with the words; waits for its end.
  ZuvRun Run(const std::string& cwd, const std::vector<std::string>& words) const;
  // Starts the program and returns at once; `environment` adds NAME=VALUE
  // entries; a `launcher` (a program and its words, such as setpriv) runs
  // the program.
  std::unique_ptr<QProcess> Start(const std::string& cwd, const std::vector<std::string>& words,
                                  const std::vector<std::string>& environment = {},
                                  const std::vector<std::string>& launcher = {}) const;
  // Waits for the end of a started program.
  static ZuvRun Finish(QProcess& process, int timeoutMs = 60000);

 private:
  std::string root_;
  std::string install_;
  std::string programName_;
};

// A valid little application: three holders.
extern const char kZuvTest_SmallApplication[];
// The settings that every application exports, left null by the column "none".
extern const char kZuvTest_NullSettings[];
// The head of an application over naturals: the holders g, b, nat, s and
// pair (nat, nat); the application record is a natural, the byte count of
// the launch text ("String::Size": no start parameter, no launch row); no
// visual interface, every setting null, and as many idle calls per idle
// step as the record says ("steps"). The application adds its methods.
extern const char kZuvTest_NaturalApplication[];

// Waits up to `timeoutMs` for the file to exist and (when given) to contain `text`.
bool ZuvTest_WaitForFile(const std::string& path, const std::string& text = "", int timeoutMs = 20000);
