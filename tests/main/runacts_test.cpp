// The run's actions without a run: backup and restore files, the notification text, the utilisation
// measure and the start-state word.
#include "main/runacts.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "platform/setup.h"
#include "support/loading.h"
#include "support/tempdir.h"
#include "persist/exim.h"

namespace {

String Str(const std::string& s) { return String::FromBytes(s.data(), static_cast<uint32_t>(s.size())); }
std::string Bytes(String s) { return s.data ? std::string(s.data, s.length) : std::string(); }

ExportRow RowOf(const std::vector<ExportValue>& values) {
  ExportRow row;
  for (const ExportValue& value : values) ExportRow_Append(row, value);
  return row;
}

// Texts by natural key; a restored line applies only when it was read whole.
class Ledger : public Exim {
 public:
  explicit Ledger(std::string_view name) : Exim(name) {}
  bool HasExportData(uint32_t&) override { return !values.empty(); }
  void ExportData(uint32_t) override {
    for (const auto& [key, text] : values) {
      ExportRow keyRow = RowOf({ExportValue_FromNatural(key)});
      ExportRow valueRow = RowOf({ExportValue_FromString(Str(text))});
      ExportChange(Name(), keyRow, valueRow);
    }
  }
  void PrepareRestore() override { values.clear(); }
  void RestoreChange(Import& line) override {
    ExportValue key = ExportValue_Read(ExportValue::kNatural, line);
    ExportValue text = ExportValue_Read(ExportValue::kText, line);
    if (!Import_HasFailed(line) && Import_LineDone(line)) values[key.natural] = Bytes(text.text);
  }
  void FinishRestore() override { ++finished; }

  std::map<uint32_t, std::string> values;
  int finished = 0;
};

class RunActionsTest : public DataDirTest {
 protected:
  void SetUp() override {
    char* cwd = getcwd(nullptr, 0);
    previous_ = cwd ? cwd : ".";
    free(cwd);
    ASSERT_EQ(0, chdir(dir_.Path().c_str()));   // "restore.log" goes here
    ledger_.values = {{1, "one"}, {2, "two"}};
  }
  void TearDown() override {
    Exim_EndGroup();
    Run_SetRestartRequested(false);
    RunActions_Reset();
    ASSERT_EQ(0, chdir(previous_.c_str()));
  }
  std::string previous_;
  AutoUnlocker frame_;
  Ledger ledger_{"Ledger"};
};

TEST_F(RunActionsTest, ABackupHoldsOneGroupAndRestoresWhatItHolds) {
  std::string path = dir_.File("backup.txt");
  Run_Backup(path);
  std::string text = ZuvTest_ReadFile(path);
  ASSERT_GE(text.size(), 4u);
  EXPECT_EQ("; \n", text.substr(0, 3));
  EXPECT_EQ("\n; \n", text.substr(text.size() - 4));
  EXPECT_EQ(4, std::count(text.begin(), text.end(), '\n'));   // marker, two export lines, marker

  ledger_.values = {{9, "nine"}};
  Run_Restore(path);
  EXPECT_EQ((std::map<uint32_t, std::string>{{1, "one"}, {2, "two"}}), ledger_.values);
  EXPECT_EQ(1, ledger_.finished);

  // Into a directory that does not exist nothing is written; a missing restore file does nothing.
  Run_Backup(dir_.File("missing/backup.txt"));
  EXPECT_NE(0, access(dir_.File("missing/backup.txt").c_str(), F_OK));
  Run_Restore(dir_.File("missing.txt"));
  EXPECT_EQ(1, ledger_.finished);
}

// A restore file is outside input: a bad line is reported and skipped, the good ones apply, and a file
// cut short before its closing marker keeps what was read.
TEST_F(RunActionsTest, ABadRestoreLineIsReportedAndSkipped) {
  std::string path = dir_.File("restore.txt");
  Run_Backup(path);
  std::string text = ZuvTest_ReadFile(path);
  std::string good = text.substr(3, text.find('\n', 3) - 3 + 1);   // the first export line
  std::string bad = "Ledger; C; not a number; \"x\"\n";
  ZuvTest_WriteFile(path, "; \n" + bad + good);   // no closing marker
  ledger_.values.clear();
  Run_Restore(path);
  EXPECT_EQ((std::map<uint32_t, std::string>{{1, "one"}}), ledger_.values);
  EXPECT_NE(std::string::npos, ZuvTest_ReadFile(dir_.File("restore.log")).find("not a number"));
  EXPECT_EQ(1, ledger_.finished);
}

// A dump goes, as one group, to the export files open now (the crash journal in a run).
TEST_F(RunActionsTest, ADumpWritesOneGroupToTheOpenExportFiles) {
  std::string path = dir_.File("journal.txt");
  FILE* journal = std::fopen(path.c_str(), "w");
  ASSERT_NE(nullptr, journal);
  std::setvbuf(journal, nullptr, _IOLBF, 1024);
  Exim_PushFile(journal);
  Run_Dump();
  Exim_RemoveFile(journal);
  std::fclose(journal);
  std::string text = ZuvTest_ReadFile(path);
  EXPECT_EQ(4, std::count(text.begin(), text.end(), '\n'));
  EXPECT_EQ("; \n", text.substr(0, 3));
  EXPECT_NE(std::string::npos, text.find("two"));
}

TEST_F(RunActionsTest, WhileARestartIsRequestedTheBackupWaitsForTheExit) {
  Run_SetRestartRequested(true);
  Run_Backup(dir_.File("first.txt"));
  Run_Backup(dir_.File("second.txt"));
  EXPECT_NE(0, access(dir_.File("second.txt").c_str(), F_OK));
  Run_WriteDeferredBackup();
  EXPECT_NE(0, access(dir_.File("first.txt").c_str(), F_OK));
  EXPECT_NE(std::string::npos, ZuvTest_ReadFile(dir_.File("second.txt")).find("one"));
  EXPECT_EQ("", Run_DeferredBackupPath());
}

TEST(RunActions, TheNotificationTextIsSplitAtTheFirstBar) {
  struct Case {
    const char* message;
    const char* title;
    const char* text;
  };
  for (const Case& c : {Case{" Title | the text | more ", "Title", "the text | more"},
                        Case{"  no bar  ", "no bar", ""}, Case{"| starts with a bar", "Tolvane", "| starts with a bar"},
                        Case{"", "Tolvane", ""}}) {
    std::string title, text;
    Run_SplitTrayMessage(c.message, title, text);
    EXPECT_EQ(c.title, title) << c.message;
    EXPECT_EQ(c.text, text) << c.message;
  }
}

TEST(RunActions, UtilisationAndTheStartStateWord) {
  EXPECT_EQ(0u, Run_GetUtilization());
  Run_UtilizationTick(3);
  EXPECT_EQ(70u, Run_GetUtilization());
  Run_UtilizationTick(0);
  EXPECT_EQ(100u, Run_GetUtilization());
  Run_UtilizationTick(20);   // idle all the time: no wrap below 0
  EXPECT_EQ(0u, Run_GetUtilization());
  RunActions_Reset();

  EXPECT_EQ(135659582u, Setup_ZvmCloneWord(false, false, false));
  EXPECT_EQ(135659582u | 1u << 24, Setup_ZvmCloneWord(true, true, false));   // new is never unclean
  EXPECT_EQ(135659582u | 1u << 25, Setup_ZvmCloneWord(false, true, false));
  EXPECT_EQ(135659582u | 1u << 26, Setup_ZvmCloneWord(false, false, true));
}

}  // namespace
