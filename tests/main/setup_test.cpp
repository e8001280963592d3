// The command line parsed in this process: the words, the settings they
// give and the values derived from them.
#include "main/setup.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <cstdlib>
#include <filesystem>

#include "main/apptest.h"
#include "platform/files.h"
#include "platform/setup.h"
#include "main/system.h"
#include "support/tempdir.h"

namespace {

// Feeds command lines to Setup_ParseCommandLine inside the test process and checks what the Setup
// getters then answer. The settings belong to the whole process, so the table tests call
// Setup_Reset before each row's parse. A parse also makes the chosen data directory the working
// directory, so the fixture saves the old one, starts in its temporary directory and goes back at
// the end.
class SetupTest : public DataDirTest {
 protected:
  void SetUp() override {
    ZuvTest_EnsureApplication();
    Setup_Reset();
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.Path());
    // Data directories chosen by "-appdata" or by the program name then land below the temporary
    // directory, where AppData expects them, and not in the user's own.
    setenv("XDG_DATA_HOME", (dir_.Path() + "/xdg").c_str(), 1);
  }
  void TearDown() override {
    std::filesystem::current_path(previous_);
    unsetenv("XDG_DATA_HOME");
    // Repeated here because a failed ASSERT in CriticalMemoryLimit leaves that test before its own
    // reset.
    System_SetMemorySource(nullptr);
    Setup_Reset();
  }
  // The pointers in argv point into the strings of words, a copy that lives until the call
  // returns. The count leaves out the closing null: {"-current", "0"} gives a count of 3 and an
  // argv of 4 entries.
  bool Parse(std::vector<std::string> words, std::string program = "/opt/x/zuv") {
    words.insert(words.begin(), program);
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    return Setup_ParseCommandLine(static_cast<int>(words.size()), argv.data());
  }
  std::string Real() const { return File_RealPath(dir_.Path().c_str()); }
  std::string AppData(const std::string& name) const { return dir_.Path() + "/xdg/Quillmoor/" + name; }

  std::filesystem::path previous_;
};

TEST_F(SetupTest, WordsGiveTheirSettings) {
  struct Case {
    std::vector<std::string> words;
    bool join;
    uint8_t backend;
    uint32_t memory;
    uint32_t chunk;   // Setup_GetMemoryChunk
    std::vector<std::string> parameters;
  };
  // One capital letter is the backend, counted from A = 1, so C is 3 and Z is 26. A ":" word right
  // after the memory limit is the chunk; without one the chunk equals the limit. "1,000.9" reads
  // as 1000: the comma is dropped and the fraction cut. What follows is kept as parameters, even
  // an empty word or a late "-join".
  const Case cases[] = {
      {{"-current"}, false, 0, 0, 0, {}},
      {{"-current", "C", "0", "IMPORT", "x"}, false, 3, 0, 0, {"IMPORT", "x"}},
      {{"-current", "Z", "4000"}, false, 26, 4000, 4000, {}},
      {{"-current", "100", ":20", "x"}, false, 0, 100, 20, {"x"}},
      {{"-current", "100", "x"}, false, 0, 100, 100, {"x"}},
      {{"-current", "1,000.9", ":20.5", ":x", "BLIND"}, false, 0, 1000, 20, {":x", "BLIND"}},
      {{"-join", "-current", "A", "0", "a", "", "c"}, true, 1, 0, 0, {"a", "", "c"}},
      {{"-current", "0", "-join"}, false, 0, 0, 0, {"-join"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.words));
    Setup_Reset();
    ASSERT_TRUE(Parse(c.words));
    EXPECT_EQ(c.join, Setup_IsJoin());
    EXPECT_EQ(c.backend, Setup_GetPreferredBackend());
    EXPECT_EQ(c.memory, Setup_GetMemoryLimit());
    EXPECT_EQ(c.memory == 0, Setup_IsAutomaticMemory());
    EXPECT_EQ(c.chunk, Setup_GetMemoryChunk());
    EXPECT_EQ(c.chunk, Setup_GetChunkSize());   // what the store sizes its data file by
    EXPECT_EQ(c.parameters, Setup_GetStartParameters());
    EXPECT_EQ(Real(), Setup_GetDataDirectory());
  }
}

TEST_F(SetupTest, StartParametersAsTheApplicationReadsThem) {
  AutoUnlocker frame;
  ASSERT_TRUE(Parse({"-current", "C", "0", "IMPORT", "x"}));
  EXPECT_EQ(2u, Setup_ParamCount());
  EXPECT_EQ("IMPORT", Setup_ParamString(1).ToStd());
  EXPECT_EQ("x", Setup_ParamString(2).ToStd());
  // Parameters count from 1, so 0 and 3 both lie outside the two given and read as empty.
  EXPECT_EQ("", Setup_ParamString(0).ToStd());
  EXPECT_EQ("", Setup_ParamString(3).ToStd());
  // Each parameter ends with a zero byte and one more closes the list: 6 + 1 + 1 + 1 + 1 = 10. The
  // length is passed because the text would otherwise stop at its first zero.
  EXPECT_EQ(std::string("IMPORT\0x\0\0", 10), Setup_JoinStartParameters());

  Setup_Reset();
  ASSERT_TRUE(Parse({"-join", "-current", "0", "a", "b", "c"}));
  EXPECT_EQ(std::string("a\0b\0c\0\0", 7), Setup_JoinStartParameters());
  Setup_Reset();
  ASSERT_TRUE(Parse({"-join"}));
  EXPECT_EQ(std::string(1, '\0'), Setup_JoinStartParameters());
}

TEST_F(SetupTest, DataDirectoryByWordAndProgramName) {
  struct Case {
    std::vector<std::string> words;
    std::string program;
    std::string appData;   // empty: the working directory
  };
  // The name comparison respects case and ignores ".exe": "zuv.exe" keeps the working directory,
  // while "Zuv" counts as another program.
  const Case cases[] = {
      {{"-appdata", "B", "0"}, "zuv", "B"},
      {{"-appdata"}, "zuv", "Tolvane"},
      {{"-appdata"}, "/usr/bin/report", "report"},
      {{}, "/usr/bin/report", "report"},
      {{"-current"}, "/usr/bin/report", ""},
      {{"0"}, "zuv.exe", ""},
      {{"0"}, "Zuv", "Zuv"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program + " " + testing::PrintToString(c.words));
    Setup_Reset();
    // The row before left the process in its own data directory, and rows that expect the working
    // directory need the temporary one.
    std::filesystem::current_path(dir_.Path());
    ASSERT_TRUE(Parse(c.words, c.program));
    std::string expected = c.appData.empty() ? Real() : AppData(c.appData);
    EXPECT_EQ(expected, Setup_GetDataDirectory());
    EXPECT_EQ(File_RealPath(expected.c_str()), File_RealPath("."));
    EXPECT_EQ(File_JoinPath(expected, "backup.zbak"), Setup_GetJournalPath());
    EXPECT_EQ(0u, Setup_GetPreferredBackend());
  }
}

TEST_F(SetupTest, InstallAndBytecodePaths) {
  ASSERT_TRUE(Parse({"-current"}));
  std::string install = QCoreApplication::applicationDirPath().toStdString() + "/";
  EXPECT_EQ(install, Setup_GetInstallDirectory());
  EXPECT_EQ(install + "DEFAULT.tier", Setup_GetInstallByteCodePath());
  EXPECT_EQ("", Setup_GetDataByteCodePath());
  EXPECT_EQ(QCoreApplication::applicationFilePath().toStdString(), Setup_GetExecutablePath());
  EXPECT_FALSE(Setup_HasJournal());

  // The content is no bytecode and the journal below is empty: being there is enough for both
  // answers.
  ZuvTest_WriteFile(dir_.File("DEFAULT.tier"), "anything");
  ZuvTest_WriteFile(dir_.File("backup.zbak"), "");
  Setup_Reset();
  ASSERT_TRUE(Parse({"-current"}));
  EXPECT_EQ(Real() + "/DEFAULT.tier", Setup_GetDataByteCodePath());
  EXPECT_TRUE(Setup_HasJournal());
}

TEST_F(SetupTest, CriticalMemoryLimit) {
  struct Case {
    uint64_t physical;
    std::vector<std::string> words;
    uint32_t limit;
  };
  // 682 is a third of 2048 MB, rounded down. A third of 16384 MB would be 5461, yet 1024 is
  // expected. A limit given in words is taken as it is.
  const Case cases[] = {
      {uint64_t{16} << 30, {"-current"}, 1024},
      {uint64_t{2} << 30, {"-current", "0"}, 682},
      {uint64_t{2} << 30, {"-current", "100"}, 100},
  };
  // Static, so that the lambda can read it without a capture.
  static uint64_t physical;
  System_SetMemorySource([] { return physical; });
  for (const Case& c : cases) {
    Setup_Reset();
    physical = c.physical;
    ASSERT_TRUE(Parse(c.words));
    EXPECT_EQ(c.limit, Setup_GetCriticalMemoryLimit());
  }
  System_SetMemorySource(nullptr);
  EXPECT_GT(System_PhysicalMemory(), uint64_t{1} << 26);
}

TEST_F(SetupTest, ProgramsOfAnotherNameStartWithoutWords) {
  EXPECT_TRUE(Parse({}, "/usr/bin/report"));
  EXPECT_FALSE(Parse({"--help"}, "/usr/bin/report"));
}

}  // namespace
