// The zuv program run as a child process: usage, usage errors, data
// directories, the splash line and the choice of the bytecode.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "main/apptest.h"
#include "main/setup.h"
#include "main/zuv.h"
#include "objects/clients.h"
#include "objects/loaded.h"
#include "objects/runnable.h"
#include "platform/setup.h"
#include "support/loading.h"
#include "support/tempdir.h"

using testing::EndsWith;
using testing::HasSubstr;
using testing::Not;

namespace {

// Starts the zuv program in directories of its own and compares exit status, error output and the
// log files it leaves with exact expected texts. ZuvHome supplies the install and application data
// directories, and a test puts DEFAULT.tier into the install or the data directory before the run
// that is to load it. Logs stay in a directory from one run to the next, so tests either take a
// new directory or allow for earlier lines. The last test calls Run_OpenByteCode in the test
// process instead, to see what loading publishes.
const char kUsage[] =
    "Usage: \n"
    "\n"
    "to run in interactive mode:\n"
    "         zuv [-join] ( [-current] | -appdata [datadir] ) [backend] [memory [server[:serverport] [reserved [lang [imagedir]]]]\n"
    "\n"
    "to run import or export in unattended mode:\n"
    "         zuv ( [-current] | -appdata [datadir] ) [backend] memory IMPORT import file [LOGIN login password] server [reserved [BLIND]]\n"
    "         zuv ( [-current] | -appdata [datadir] ) [backend] memory EXPORT export file [LOGIN login password] server [reserved [BLIND]]\n"
    "\n"
    "to open a record link file:\n"
    "         zuv [-join] ( [-current] | -appdata [datadir] ) [backend] memory OPEN linkfile\n"
    "\n"
    "to show this usage:\n"
    "         zuv ( -? | -h | --help )\n"
    "\n"
    "zuv         path to this executable\n"
    "-join       do not start a new application instance if one is already running\n"
    "-current    instruction to create auxilliary files in the current directory (this is the default when the executable name is \"zuv\")\n"
    "-appdata    instruction to create auxilliary files in the user's application data directory (this is the default when the executable\n"
    "            name is not \"zuv\")\n"
    "datadir     name of the subdirectory in the user's application data directory (\"Tolvane\" by default or the executable name when\n"
    "            not equal \"zuv\")\n"
    "backend     preferred application server instance designated by capitalized letter, ie. A, B, ...\n"
    "memory      memory limit in megabytes, 0 for automatic memory sizing (default and recommended)\n"
    "dbmem       extend step for database memory files\n"
    "server      ip address of the server proxy\n"
    "serverport  ip port of the server proxy (defaults to 5370 for raw socket connections and 80 for http connections)\n"
    "reserved    currently unused\n"
    "lang        login language CZECH for Czech, ENGLISH for English (default)\n"
    "imagedir    where to look for various image files (the directory of the executable by default)\n"
    "IMPORT      do not start interactive mode but run a saved import instead\n"
    "import      name of the saved import\n"
    "file        name of the file to import or export\n"
    "LOGIN       change user identity for the import/export first\n"
    "login       login name of the user on whose behalf to run the import/export\n"
    "password    login password of the user on whose behalf to run the import/export\n"
    "BLIND       do not show graphical user interface during the import/export\n"
    "EXPORT      do not start interactive mode but run a saved export instead\n"
    "OPEN        open a specified record link file after start\n"
    "linkfile    record link file name including path and extension\n"
    "\n";

// Looked for in warnings.log: it must appear when the data directory's copy is there but does not
// load, and must be absent when there is no such file.
const char kCompromised[] = "Working directory bytecode compromised - using the one the install directory";
// Expected on the error output of BLIND runs only; a run with windows writes just the closing line
// there.
const char kSplash[] = "Tolvane\nStarting the application ...\n\n";
const char kClosing[] = "Closing ...\n";

class ZuvProgramTest : public testing::Test {
 protected:
  ZuvHome home_;
};

TEST_F(ZuvProgramTest, HelpAndNoWordsPrintTheUsageAndEndWithStatusOne) {
  std::string dir = home_.MakeDir("work");
  // The empty list relies on the program being called zuv: under another name, no words mean a
  // normal start. "-h" wins over the BLIND that follows it.
  for (std::vector<std::string> words : {std::vector<std::string>{}, {"-h"}, {"-?"}, {"--help"}, {"-h", "BLIND"}}) {
    ZuvRun run = home_.Run(dir, words);
    EXPECT_EQ(1, run.status) << testing::PrintToString(words);
    EXPECT_EQ(kUsage, run.err) << testing::PrintToString(words);
  }
  // The usage text writes nothing into the directory.
  EXPECT_TRUE(std::filesystem::is_empty(dir));
}

TEST_F(ZuvProgramTest, UsageErrorsEndTheProcessAndGoToTheErrorLog) {
  struct Case {
    std::vector<std::string> words;
    std::string message;
  };
  const std::string longName(300, 'n');   // longer than a directory's name may be
  // A backend is exactly one capital letter, so "Ab" and "AA" are read as the memory limit and
  // refused there. After the backend "B" the next word must be the limit too. 4001 and ":19" lie
  // just outside the bounds of 4000 and 20, and ":0" has a message of its own.
  const Case cases[] = {
      {{"-current", "Ab"}, "Usage Error: Cannot interpret memory limit \"Ab\"!"},
      {{"-current", "x"}, "Usage Error: Cannot interpret memory limit \"x\"!"},
      {{"-current", "-5"}, "Usage Error: Memory limit must not be negative!"},
      {{"-current", "4001"}, "Usage Error: Memory limit too big, must be <= 4000!"},
      {{"-current", "0.5"}, "Usage Error: Memory limit too big, must be <= 4000!"},
      {{"-current", "100", ":19"}, "Usage Error: Chunk size must be at least 20 (MB)"},
      {{"-current", "100", ":0"}, "Usage Error: Chunk size must be positive!"},
      {{"-current", "100", ":big"}, "Usage Error: Cannot interpret chunk size \"big\"!"},
      {{"-current", "B", "Ab", "BLIND"}, "Usage Error: Cannot interpret memory limit \"Ab\"!"},
      {{"-current", "AA", "BLIND"}, "Usage Error: Cannot interpret memory limit \"AA\"!"},
      {{"-current", "server:99999", "BLIND"}, "Usage Error: Cannot interpret memory limit \"server:99999\"!"},
      {{"-appdata", longName, "0", "BLIND"}, "Usage Error: Cannot use data directory \"" + longName + "\"!"},
  };
  int n = 0;
  for (const Case& c : cases) {
    // A new directory for each case keeps errors.log down to the lines of one run, which the check
    // of its start and end depends on.
    std::string dir = home_.MakeDir("case" + std::to_string(n++));
    ZuvRun run = home_.Run(dir, c.words);
    SCOPED_TRACE(testing::PrintToString(c.words));
    // A usage error is the user's: status 1, no abort.
    EXPECT_FALSE(run.crashed);
    EXPECT_EQ(1, run.status);
    // On the error output the message stands between one line break and two; in the log it ends a
    // line that begins with the title and process id. Only the two ends of that line are compared,
    // since the process id differs with each run.
    EXPECT_EQ(std::string("\n") + c.message + "\n\n", run.err);
    std::string log = ZuvTest_ReadFile(dir + "/errors.log");
    EXPECT_THAT(log, testing::StartsWith("Tolvane (pid="));
    EXPECT_THAT(log, EndsWith(std::string(" : ") + c.message + "\n"));
  }
}

TEST_F(ZuvProgramTest, BlindRunWritesTheSplashLinesAndClosing) {
  std::string dir = home_.MakeDir("work");
  ASSERT_TRUE(ZuvTest_WriteTier(kZuvTest_SmallApplication, dir + "/DEFAULT.tier"));
  // The whole error output is compared, so a stray warning from the program or from Qt would fail
  // the test as well.
  ZuvRun blind = home_.Run(dir, {"-current", "0", "BLIND"});
  EXPECT_EQ(0, blind.status);
  EXPECT_EQ(std::string(kSplash) + kClosing, blind.err);
  // "blind" in lower case is a start parameter like any other: a window system run.
  ZuvRun shown = home_.Run(dir, {"-current", "0", "blind"});
  EXPECT_EQ(0, shown.status);
  EXPECT_EQ(kClosing, shown.err);
  // The copy in the data directory was the one loaded, so there was nothing to fall back from.
  EXPECT_THAT(ZuvTest_ReadFile(dir + "/warnings.log"), Not(HasSubstr(kCompromised)));
}

// Without BLIND and without a window system the program ends with its own
// message before it touches the directory; the usage words and BLIND runs
// need none.
TEST_F(ZuvProgramTest, WithoutAWindowSystemOnlyTheUsageAndBlindRunsGoOn) {
  const char kNoWindowSystem[] = "no window system: set DISPLAY, or add BLIND to run without windows\n";
  std::string dir = home_.MakeDir("work");
  ASSERT_TRUE(ZuvTest_WriteTier(kZuvTest_SmallApplication, dir + "/DEFAULT.tier"));
  // Emptying QT_QPA_PLATFORM matters as much as emptying the two displays: a platform named there
  // could let the program start without either of them.
  const std::vector<std::string> none = {"QT_QPA_PLATFORM=", "DISPLAY=", "WAYLAND_DISPLAY="};
  // An X display that nobody serves: Qt's platform fails, and the message is ours alone.
  const std::vector<std::string> unserved = {"QT_QPA_PLATFORM=xcb", "DISPLAY=:397", "WAYLAND_DISPLAY="};
  for (const auto& environment : {none, unserved}) {
    SCOPED_TRACE(testing::PrintToString(environment));
    std::unique_ptr<QProcess> process = home_.Start(dir, {"-current", "0"}, environment);
    ZuvRun run = ZuvHome::Finish(*process);
    EXPECT_EQ(1, run.status);
    EXPECT_FALSE(run.crashed);
    EXPECT_EQ(kNoWindowSystem, run.err);
    // The bytecode file put there above is still the only entry, so the program stopped before it
    // made a log or a data file. With a single name expected, the order of the directory listing
    // does not matter.
    EXPECT_EQ(std::vector<std::string>{"DEFAULT.tier"}, [&] {
      std::vector<std::string> names;
      for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename());
      return names;
    }());
  }
  // The same empty environment as in the first round, so the usage text and the BLIND run are
  // shown to work without a display.
  std::unique_ptr<QProcess> usage = home_.Start(dir, {"-h"}, none);
  ZuvRun help = ZuvHome::Finish(*usage);
  EXPECT_EQ(1, help.status);
  EXPECT_EQ(kUsage, help.err);
  std::unique_ptr<QProcess> blindProcess = home_.Start(dir, {"-current", "0", "BLIND"}, none);
  ZuvRun blind = ZuvHome::Finish(*blindProcess);
  EXPECT_EQ(0, blind.status);
  EXPECT_EQ(std::string(kSplash) + kClosing, blind.err);
}

TEST_F(ZuvProgramTest, TheTitleComesFromLine214OfTheEnglishMessages) {
  std::string dir = home_.MakeDir("work");
  ASSERT_TRUE(ZuvTest_WriteTier(kZuvTest_SmallApplication, dir + "/DEFAULT.tier"));
  std::string lines;
  for (int i = 1; i <= 213; ++i) lines += "line " + std::to_string(i) + "\n";
  ZuvTest_WriteFile(dir + "/messages_en.txt", lines);
  EXPECT_EQ(std::string(kSplash) + kClosing, home_.Run(dir, {"0", "BLIND"}).err);
  // The install directory's file counts only when the data directory has none.
  ZuvTest_WriteFile(home_.Install() + "/messages_en.txt", lines + "R@\n");
  EXPECT_EQ(std::string(kSplash) + kClosing, home_.Run(dir, {"0", "BLIND"}).err);
  std::filesystem::remove(dir + "/messages_en.txt");
  ZuvRun run = home_.Run(dir, {"0", "BLIND"});
  EXPECT_EQ(std::string("Tolvane R62\nStarting the application ...\n\n") + kClosing, run.err);
  EXPECT_THAT(ZuvTest_ReadFile(dir + "/warnings.log"), HasSubstr("Tolvane R62 (pid="));
}

TEST_F(ZuvProgramTest, TheBytecodeOfTheDataDirectoryElseOfTheInstallDirectory) {
  std::string dir = home_.MakeDir("work");
  // Installed first and left there for the runs below, so each of them has something to fall back
  // to until the test removes it.
  ASSERT_TRUE(ZuvTest_WriteTier(kZuvTest_SmallApplication, home_.Install() + "/DEFAULT.tier"));

  // None in the data directory: the install directory's, without a warning.
  EXPECT_EQ(0, home_.Run(dir, {"-current"}).status);
  EXPECT_THAT(ZuvTest_ReadFile(dir + "/warnings.log"), Not(HasSubstr(kCompromised)));

  // A data directory copy with a wrong checksum falls back with the warning.
  ASSERT_TRUE(ZuvTest_WriteTier(std::string(kZuvTest_SmallApplication) + "badchecksum\n", dir + "/DEFAULT.tier"));
  // The fallback shows in the log alone: the run still ends with status 0 and writes only the
  // closing line to its error output.
  ZuvRun run = home_.Run(dir, {"-current"});
  EXPECT_EQ(0, run.status);
  EXPECT_EQ(kClosing, run.err);
  EXPECT_THAT(ZuvTest_ReadFile(dir + "/warnings.log"), HasSubstr(std::string(" : ") + kCompromised + "\n"));

  // A directory named like the file is no bytecode file: the install directory's, without a warning.
  std::filesystem::remove(dir + "/DEFAULT.tier");
  std::filesystem::create_directory(dir + "/DEFAULT.tier");
  ZuvRun directory = home_.Run(dir, {"-current"});
  EXPECT_EQ(0, directory.status) << directory.err;
  EXPECT_EQ(kClosing, directory.err);
  // The log still holds the warning from the run with the wrong checksum. A count of 1 therefore
  // means that the directory named DEFAULT.tier added none; a plain search for the text could not
  // tell.
  EXPECT_EQ(1u, [&] {
    std::string log = ZuvTest_ReadFile(dir + "/warnings.log");
    size_t n = 0;
    for (size_t at = log.find(kCompromised); at != std::string::npos; at = log.find(kCompromised, at + 1)) ++n;
    return n;
  }());

  // Neither loads: the reader's warning, then the fatal usage error of the run.
  std::filesystem::remove(home_.Install() + "/DEFAULT.tier");
  // The data directory still holds the directory named DEFAULT.tier, so with the install file gone
  // neither place has bytecode to load.
  ZuvRun none = home_.Run(dir, {"-current"});
  EXPECT_EQ(1, none.status);
  // MatchesRegex has to match the entire output, so nothing else may be printed. The pattern
  // leaves open the digits of the error number and the path; the log check that follows pins the
  // path to the install directory.
  EXPECT_THAT(none.err, testing::MatchesRegex("\nError #6ru[0-9]+ Usage Error: Cannot open bytecode file \".*\"!\n\n"));
  EXPECT_THAT(ZuvTest_ReadFile(dir + "/warnings.log"),
              HasSubstr("Usage Error: Cannot open bytecode file \"" + home_.Install() + "/DEFAULT.tier\"!"));
  // So does a directory in the install directory: the same orderly stop.
  std::filesystem::create_directory(home_.Install() + "/DEFAULT.tier");
  ZuvRun installDirectory = home_.Run(dir, {"-current"});
  EXPECT_EQ(1, installDirectory.status);
  EXPECT_FALSE(installDirectory.crashed);
  EXPECT_THAT(installDirectory.err, testing::MatchesRegex("\nError #6ru[0-9]+ Usage Error: Cannot open bytecode file \".*\"!\n\n"));
}

TEST_F(ZuvProgramTest, DataDirectoriesByWordAndByProgramName) {
  std::string dir = home_.MakeDir("work");
  ASSERT_TRUE(ZuvTest_WriteTier(kZuvTest_SmallApplication, home_.Install() + "/DEFAULT.tier"));
  // "-appdata B 0": B is the directory's name, not a backend.
  EXPECT_EQ(0, home_.Run(dir, {"-appdata", "B", "0", "BLIND"}).status);
  // Finding the log in this place shows both that "B" was taken as the directory name and that the
  // run used that directory for its files.
  EXPECT_THAT(ZuvTest_ReadFile(home_.AppData("B") + "/warnings.log"), HasSubstr("System locale"));
  // "-appdata" alone: "Tolvane".
  EXPECT_EQ(0, home_.Run(dir, {"-appdata"}).status);
  EXPECT_TRUE(std::filesystem::exists(home_.AppData("Tolvane") + "/warnings.log"));
  // The working directory is the data directory only for the runtime's own name.
  EXPECT_TRUE(std::filesystem::is_empty(dir));

  // A second home whose program is called "report". Without any words it starts normally, where
  // zuv would print its usage, and its files go to an application data directory of that name.
  ZuvHome report("report");
  ASSERT_TRUE(ZuvTest_WriteTier(kZuvTest_SmallApplication, report.Install() + "/DEFAULT.tier"));
  std::string reportDir = report.MakeDir("work");
  ZuvRun run = report.Run(reportDir, {});
  EXPECT_EQ(0, run.status);
  EXPECT_EQ(kClosing, run.err);
  EXPECT_TRUE(std::filesystem::exists(report.AppData("report") + "/warnings.log"));
  EXPECT_TRUE(std::filesystem::is_empty(reportDir));
}

// Run_OpenByteCode in this process: what loading publishes.
class OpenByteCodeTest : public DataDirTest {
 protected:
  // Clears beforehand what the test later reads, the interface checksums and the bytecode version,
  // so that the values found can only come from the load.
  void SetUp() override {
    ZuvTest_EnsureApplication();
    Setup_Reset();
    Client_Clear();
    Setup_SetByteCodeVersion(0);
  }
  void TearDown() override {
    ZuvTest_DeleteLoaded();
    Setup_Reset();
  }
  // Parses "-current" in the data directory.
  void Parse() {
    // "-current" takes the working directory as the data directory, so the process has to stand in
    // the temporary one during the parse. It goes back afterwards because the working directory is
    // shared by the whole test program.
    std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(dir_.Path());
    // The parser takes pointers to writable characters, which string literals are not, hence the
    // local arrays.
    char program[] = "zuv";
    char current[] = "-current";
    char* argv[] = {program, current, nullptr};
    ASSERT_TRUE(Setup_ParseCommandLine(2, argv));
    std::filesystem::current_path(previous);
  }
};

TEST_F(OpenByteCodeTest, PublishesVersionTierChecksumsAndAnswersTheChecksum) {
  ASSERT_TRUE(ZuvTest_WriteTier(kZuvTest_SmallApplication, dir_.File("DEFAULT.tier")));
  Parse();
  // A separate read of the same file supplies the expected checksum, so the test holds when the
  // small application's text changes. The version 13, the checksum 77 of "Main" and the 3 objects
  // below are fixed and would have to follow such a change.
  ByteCode expected;
  ASSERT_TRUE(expected.Read(dir_.File("DEFAULT.tier")));

  EXPECT_EQ(expected.Checksum(), Run_OpenByteCode());
  EXPECT_EQ(13u, Setup_GetByteCodeVersion());
  EXPECT_EQ((std::map<std::string, uint32_t>{{"Main", 77}}), Client_GetInterfaceChecksums());
  EXPECT_EQ(3u, Run_GetLoadedObjects().size());
  EXPECT_FALSE(Setup_IsZvmClone());
}

}  // namespace
