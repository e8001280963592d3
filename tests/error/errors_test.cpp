// The fatal path and the logs: code texts, the once-only flag, line form.
#include "error/errors.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <regex>
#include <string>

#include "platform/setup.h"
#include "support/tempdir.h"

namespace {

// These tests drive the error and warning calls, then compare the exact bytes on stderr and in
// errors.log or warnings.log. Calls that end the process run inside gtest death tests, in a child
// process, so the parent survives to read the log the child left behind. State set in a child,
// such as the failing clock or the record of a first error, is lost with it. The table below pairs
// the parts of an error code with the text they must produce.
struct CodeCase {
  int kind;
  const char* file;
  int line;
  const char* text;
};

// The code is the kind, up to two characters of the base name, then the line. A backslash wins
// over a slash: "C:\src\x/errors" has the base name "x/errors", hence "x/". A name of one
// character is not padded, so 7, "1", 159 gives "71159".
TEST(ErrorCodeText, BaseNameRule) {
  const CodeCase cases[] = {
      {7, "util/fastmem", 159, "Error #7fa159"},
      {7, "/a/b/fastmem", 159, "Error #7fa159"},
      {3, "C:\\src\\x/errors", 143, "Error #3x/143"},
      {7, "1", 159, "Error #71159"},
      {6, "main/run", 98, "Error #6ru98"},
  };
  for (const CodeCase& c : cases) {
    char text[200];
    Error_CodeText(text, c.kind, c.file, c.line);
    EXPECT_STREQ(c.text, text) << c.file;
  }
}

class ErrorsTest : public DataDirTest {
 protected:
  // Later tests in the same process expect an empty title in their log lines.
  void TearDown() override { Setup_SetApplicationTitle(""); }
  std::string ErrorsLog() { return ZuvTest_ReadFile(dir_.File("errors.log")); }
  std::string WarningsLog() { return ZuvTest_ReadFile(dir_.File("warnings.log")); }
};

// "<title> (pid=<pid>) <24-character time> : <message>\n"
void ExpectLogLine(const std::string& line, const std::string& title, const std::string& message) {
  // The title goes into the pattern unescaped, so it must hold no regex metacharacters. The day
  // may be padded with a space, which keeps the time at 24 characters.
  std::regex form("^" + title + R"( \(pid=\d+\) (\w{3} \w{3} [ \d]\d \d\d:\d\d:\d\d \d{4}) : )");
  std::smatch match;
  ASSERT_TRUE(std::regex_search(line, match, form)) << line;
  EXPECT_EQ(24u, match[1].length());
  // Comparing all the rest, not a prefix, also proves that no further line follows.
  EXPECT_EQ(message + "\n", line.substr(match[0].length()));
}

TEST_F(ErrorsTest, RaiseAbortsWithCodeOnStderrAndInLog) {
  Setup_SetApplicationTitle("Sample");
  EXPECT_DEATH(Error_Raise(7, "util/fastmem", 159), "^\nError #7fa159\n\n$");
  ExpectLogLine(ErrorsLog(), "Sample", "Error #7fa159");
}

// A usage error or a malformed import line is the user's input gone wrong:
// exit status 1 without a core, the reason beside the code when the last
// warning gave one.
TEST_F(ErrorsTest, UsageAndImportErrorsExitWithStatusOneAndTheirReason) {
  // Each statement has its own child, so a warning logged in one cannot become the reason printed
  // by the next.
  EXPECT_EXIT(Error_Raise(6, "main/run", 98), testing::ExitedWithCode(1), "^\nError #6ru98\n\n$");
  EXPECT_EXIT(
      {
        Log_Warning("Usage Error: node %u refers to node %u, which built no object!", 3u, 9u);
        Error_Raise(6, "objects/loader", 30);
      },
      testing::ExitedWithCode(1), "^\nError #6lo30 Usage Error: node 3 refers to node 9, which built no object!\n\n$");
  // An unrelated warning is no reason.
  EXPECT_EXIT(
      {
        Log_Warning("Setting critical memory limit to %u", 5u);
        Error_Raise(5, "util/import", 104);
      },
      testing::ExitedWithCode(1), "^\nError #5im104\n\n$");
  EXPECT_EXIT(Error_Exit("Data file %s cannot be opened: %s", "x", "Permission denied"), testing::ExitedWithCode(1),
              "Data file x cannot be opened: Permission denied");
  // Several children have appended to this log by now, so the text is searched for instead of
  // matching one line.
  EXPECT_NE(std::string::npos, ErrorsLog().find("Data file x cannot be opened: Permission denied"));
}

TEST_F(ErrorsTest, FatalFormatsAndCutsAt499) {
  std::string longText(600, 'x');
  EXPECT_DEATH(Error_Fatal("Internal Error 7hp275: %s - %s - %s", "a", "b", longText.c_str()), "Internal Error 7hp275");
  // The text before the x's takes 31 characters, so 468 of the 600 remain.
  std::string expected = ("Internal Error 7hp275: a - b - " + longText).substr(0, 499);
  ExpectLogLine(ErrorsLog(), "", expected);
}

// The silent first error uses up the record: the raise after it still aborts, but adds nothing to
// stderr or the log.
TEST_F(ErrorsTest, OnlyTheFirstErrorIsRecorded) {
  EXPECT_EXIT(
      {
        Error_Log(true, "LoadMessages consumed %u bytes of MSGMEMORY after loading %u messages", 10u, 2u);
        Error_Raise(7, "util/fastmem", 159);
      },
      testing::KilledBySignal(SIGABRT), "^$");
  std::string log = ErrorsLog();
  ExpectLogLine(log, "", "LoadMessages consumed 10 bytes of MSGMEMORY after loading 2 messages");
}

TEST_F(ErrorsTest, NotSilentLogPrintsAndDoesNotStop) {
  testing::internal::CaptureStderr();
  Error_Log(false, "first %d", 1);
  Error_Log(false, "second %d", 2);
  // The second message is missing here and in the log, though both calls return.
  EXPECT_EQ("\nfirst 1\n\n", testing::internal::GetCapturedStderr());
  ExpectLogLine(ErrorsLog(), "", "first 1");
}

// Returns the value by which time() reports failure.
time_t FailingClock(time_t*) { return static_cast<time_t>(-1); }

TEST_F(ErrorsTest, FailingClockWhileRecordingWritesNothingMore) {
  EXPECT_EXIT(
      {
        Error_SetClock(&FailingClock);
        Error_Fatal("first failure");
      },
      testing::KilledBySignal(SIGABRT), "^\nfirst failure\n\n$");
  // The message reached stderr, but without a time no log line is written, and the clock's failure
  // does not replace the first error.
  EXPECT_EQ("", ErrorsLog());
}

// Outside a fatal error the same clock failure is itself fatal, and its code replaces the warning.
TEST_F(ErrorsTest, FailingClockForAWarningIsKind3) {
  EXPECT_DEATH(
      {
        Error_SetClock(&FailingClock);
        Log_Warning("w");
      },
      "^\nError #3er143\n\n$");
}

TEST_F(ErrorsTest, WarningsAreCutAt4999AndNeverPrinted) {
  testing::internal::CaptureStderr();
  std::string text(6000, 'w');
  Log_Warning("%s", text.c_str());
  Log_Warning("n=%d", 7);
  EXPECT_EQ("", testing::internal::GetCapturedStderr());
  std::string log = WarningsLog();
  // The long text has no newline, so the first one found ends the cut line: the newline is added
  // after the cut.
  size_t firstEnd = log.find('\n');
  ExpectLogLine(log.substr(0, firstEnd + 1), "", text.substr(0, 4999));
  ExpectLogLine(log.substr(firstEnd + 1), "", "n=7");
}

// The first warning settles the path, so a directory set up afterwards gets no log.
TEST_F(ErrorsTest, SecondWarningKeepsTheFirstPath) {
  Log_Warning("one");
  TempDataDir other;
  Log_Warning("two");
  EXPECT_EQ("", ZuvTest_ReadFile(other.File("warnings.log")));
  EXPECT_NE(std::string::npos, WarningsLog().find(" : two\n"));
}

// The log stays open between lines, yet every line goes to the file its
// path names then: a log moved away keeps what it had, a removed one is
// made again.
TEST_F(ErrorsTest, EveryLineGoesToTheFileThePathNames) {
  std::string path = dir_.File("warnings.log");
  Log_Warning("one");
  // A renamed file stays reachable through an open handle, so "two" would land in moved.log if the
  // path were not checked before writing.
  ASSERT_EQ(0, std::rename(path.c_str(), dir_.File("moved.log").c_str()));
  Log_Warning("two");
  ASSERT_EQ(0, std::remove(path.c_str()));
  Log_Warning("three");
  Log_Warning("four");
  std::string moved = ZuvTest_ReadFile(dir_.File("moved.log"));
  EXPECT_NE(std::string::npos, moved.find(" : one\n"));
  EXPECT_EQ(std::string::npos, moved.find("two"));
  std::string log = WarningsLog();
  EXPECT_EQ(std::string::npos, log.find("two"));
  EXPECT_NE(std::string::npos, log.find(" : three\n"));
  // Also shows that "four" is appended to the remade file instead of replacing it.
  EXPECT_LT(log.find(" : three\n"), log.find(" : four\n"));
}

TEST_F(ErrorsTest, UnusableDataDirectoryFallsBackToCurrentDirectory) {
  Setup_SetDataDirectory(dir_.Path() + "/missing");
  TempDataDir cwd;
  ASSERT_EQ(0, chdir(cwd.Path().c_str()));
  Log_Warning("here");
  EXPECT_NE(std::string::npos, ZuvTest_ReadFile(cwd.File("warnings.log")).find(" : here\n"));
}

TEST_F(ErrorsTest, AssertionTexts) {
  // The two lengths straddle the limit: 49 characters print as they are, 50 are followed by three
  // dots.
  std::string name50(50, 'f');
  std::string name49(49, 'g');
  EXPECT_DEATH(Error_AssertionFailed("bad", "x.cpp", 3, name49.c_str()),
               "\nbad, file x.cpp, line 3, function " + name49 + "\n");
  EXPECT_DEATH(Error_AssertionFailed(nullptr, "x.cpp", 4, name50.c_str()),
               "\nfile x.cpp, line 4, function " + name50 + "\\.\\.\\.\n");
  // A null message or function drops its part together with the comma.
  EXPECT_DEATH(Error_AssertionFailed(nullptr, "y.cpp", 5, nullptr), "^\nfile y.cpp, line 5\n\n$");
}

}  // namespace
