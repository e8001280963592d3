// Owners of primary data and their lines: the line writers and groups, the
// export file stack, full export, the restore of lines with its codes and
// budget, failed lines in the journal and in a user's restore, a restore
// from a growing file, and a journal that outlives a killed process.
#include "persist/exim.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/tempdir.h"

namespace {

String Str(const std::string& s) { return String::FromBytes(s.data(), static_cast<uint32_t>(s.size())); }
std::string Bytes(String s) { return s.data ? std::string(s.data, s.length) : std::string(); }

ExportRow RowOf(const std::vector<ExportValue>& values) {
  ExportRow row;
  for (const ExportValue& value : values) ExportRow_Append(row, value);
  return row;
}

// A test owner: texts by natural key. A change journals a "C" line; an "N"
// line removes a key. Its restore applies nothing from a failed line, nor
// from one that holds more than its values.
class Ledger : public Exim {
 public:
  explicit Ledger(std::string_view name) : Exim(name) {}

  void Set(uint32_t key, const std::string& text) {
    values[key] = text;
    if (!IsExporting()) return;
    ExportRow keyRow = RowOf({ExportValue_FromNatural(key)});
    ExportRow valueRow = RowOf({ExportValue_FromString(Str(text))});
    ExportChange(Name(), keyRow, valueRow);
  }

  bool HasExportData(uint32_t&) override { return !values.empty(); }
  void ExportData(uint32_t) override {
    for (const auto& [key, text] : values) {
      ExportRow keyRow = RowOf({ExportValue_FromNatural(key)});
      ExportRow valueRow = RowOf({ExportValue_FromString(Str(text))});
      ExportChange(Name(), keyRow, valueRow);
    }
  }
  void PrepareRestore() override {
    values.clear();
    ++prepared;
  }
  void EndPass() override { ++passes; }
  void RestoreChange(Import& line) override {
    ExportValue key = ExportValue_Read(ExportValue::kNatural, line);
    ExportValue text = ExportValue_Read(ExportValue::kText, line);
    if (!Import_HasFailed(line) && Import_LineDone(line)) values[key.natural] = Bytes(text.text);
  }
  void RestoreRecord(Import& line) override {
    ExportValue key = ExportValue_Read(ExportValue::kNatural, line);
    if (!Import_HasFailed(line) && Import_LineDone(line)) values.erase(key.natural);
  }
  void FinishRestore() override { ++finished; }

  std::map<uint32_t, std::string> values;
  int prepared = 0, passes = 0, finished = 0;
};

std::vector<std::string> entered;
int left = 0;
void Enter(const char* name) { entered.push_back(name); }
void Leave() { ++left; }

// The sleep of a restore: counts, and may feed the file like a writer would.
int sleeps = 0;
std::function<void()> onSleep;
void TestSleep() {
  ++sleeps;
  if (onSleep) onSleep();
}

class EximTest : public DataDirTest {
 protected:
  void SetUp() override {
    // "restore.log" goes to the working directory, which is the data directory.
    char* cwd = getcwd(nullptr, 0);
    previous_ = cwd ? cwd : ".";
    free(cwd);
    ASSERT_EQ(0, chdir(dir_.Path().c_str()));
    entered.clear();
    left = 0;
    sleeps = 0;
    onSleep = nullptr;
    Exim_SetRestoreSleep(TestSleep);
  }
  void TearDown() override {
    for (FILE* file : pushed_) {
      Exim_RemoveFile(file);
      std::fclose(file);
    }
    Exim_EndGroup();  // with no file open it only closes the group
    Exim_SetMessageHooks(nullptr, nullptr);
    Exim_SetRestoreSleep(nullptr);
    onSleep = nullptr;
    ASSERT_EQ(0, chdir(previous_.c_str()));
  }

  // A file of the data directory, created and pushed as an export file.
  FILE* Push(const std::string& name) {
    FILE* file = std::fopen(dir_.File(name).c_str(), "w");
    std::setvbuf(file, nullptr, _IOLBF, 1024);
    Exim_PushFile(file);
    pushed_.push_back(file);
    return file;
  }
  void Pop(FILE* file) {
    Exim_RemoveFile(file);
    std::fclose(file);
    std::erase(pushed_, file);
  }
  std::string Read(const std::string& name) { return ZuvTest_ReadFile(dir_.File(name)); }

  // Replays `text` as a journal with no budget: the codes up to the end,
  // each marker passed.
  std::vector<int> Replay(const std::string& text, bool report, uint32_t budget = 0) {
    ZuvTest_WriteFile(dir_.File("backup.zbak"), text);
    FILE* file = std::fopen(dir_.File("backup.zbak").c_str(), "r");
    std::vector<int> codes;
    {
      Import import(file, Import_Mode::Journal);
      for (;;) {
        codes.push_back(Exim_RestoreLines(import, report, budget));
        if (codes.back() == kExim_AtEnd) break;
        if (codes.back() == kExim_AtMarker) Import_NextLine(import, 5);
      }
    }
    std::fclose(file);
    return codes;
  }

  AutoUnlocker frame_;
  std::string previous_;
  std::vector<FILE*> pushed_;
};

TEST_F(EximTest, LineWritersGroupsAndTheFileStack) {
  Ledger ledger("Ledger");
  Ledger hidden("Ledger__draft");
  EXPECT_FALSE(ledger.IsExporting());
  FILE* first = Push("first.txt");
  FILE* middle = Push("middle.txt");
  Push("last.txt");
  EXPECT_TRUE(ledger.IsExporting());
  EXPECT_FALSE(hidden.IsExporting());

  uint32_t before = Exim_LinesWritten();
  struct {
    std::function<void()> write;
    std::string line;
  } cases[] = {
      {[&] { ledger.Set(5, "a b"); }, "Ledger; C;          5; \"a%20b\""},
      {[] {
         ExportRow key = RowOf({ExportValue_FromNumber(Number{-1250000})});
         ExportRow item = RowOf({ExportValue_FromBool(true)});
         Exim::ExportInsert("Orders", key, item);
         EXPECT_TRUE(key.values.empty() && item.values.empty());
       },
       "Orders; I; -1.25; Y"},
      {[] {
         ExportRow key, item = RowOf({ExportValue_FromBool(false)});
         Exim::ExportDelete("Orders", key, item);
       },
       "Orders; D; N"},
      {[&] {
         ExportRow row = RowOf({ExportValue_FromNatural(7)});
         Exim::ExportRecord(ledger, row);
       },
       "Ledger; N;          7"},
      {[] {
         std::vector<ExportRow> rows = {RowOf({ExportValue_FromNatural(1)}), RowOf({ExportValue_FromString(Str("x"))})};
         Exim::ExportGeneric("Misc", rows);
       },
       "Misc; G;          1; x"},
  };
  std::string lines = "; \n";  // the first line opens the group
  for (const auto& c : cases) {
    c.write();
    lines += c.line + "\n";
  }
  EXPECT_EQ(before + 5, Exim_LinesWritten());
  Exim_EndGroup();
  Exim_EndGroup();  // no group open: nothing
  lines += "; \n";

  // A file taken out of the middle gets no more lines; the later ones move down.
  Pop(middle);
  ledger.Set(6, "six");
  Exim_EndGroup();
  std::fflush(first);
  EXPECT_EQ(lines, Read("middle.txt"));
  std::string more = "; \nLedger; C;          6; six\n; \n";
  EXPECT_EQ(lines + more, Read("first.txt"));
  EXPECT_EQ(lines + more, Read("last.txt"));
}

TEST_F(EximTest, AtMostFiveExportFiles) {
  EXPECT_DEATH(Exim_RemoveFile(stdout), "Error #7ex291");
  for (int i = 0; i < 5; ++i) Push("file" + std::to_string(i));
  EXPECT_DEATH(Exim_PushFile(stdout), "Error #7ex284");
}

// A write that fails on a full disk shows only in a line-buffered stream's
// error flag: a file pushed with a handler (the journal) hands each failed
// line to it and goes on; any other stops the process, first or not.
std::vector<FILE*> failedFiles;
void NoteFailure(FILE* file) { failedFiles.push_back(file); }

TEST_F(EximTest, AFailedWriteGoesToTheFilesHandlerOrStopsTheProcess) {
  FILE* full = std::fopen("/dev/full", "w");
  if (!full) GTEST_SKIP() << "no /dev/full";
  std::setvbuf(full, nullptr, _IOLBF, 1024);
  Ledger ledger("Customer");
  failedFiles.clear();
  Exim_PushFile(full, NoteFailure);
  ledger.Set(1, "a");
  ledger.Set(2, "b");
  Exim_EndGroup();
  // The group's opening marker, two lines and the closing marker.
  EXPECT_EQ(std::vector<FILE*>(4, full), failedFiles);
  EXPECT_EQ(4u, Exim_LinesInFile(full));
  EXPECT_FALSE(std::ferror(full));
  Exim_RemoveFile(full);
  Exim_PushFile(full);
  EXPECT_DEATH(ledger.Set(3, "c"), "Error #3ex73");
  FILE* ok = std::fopen("other.txt", "w");
  Exim_PushFile(ok);
  Exim_RemoveFile(full);
  Exim_PushFile(full);   // now a second file
  EXPECT_DEATH(ledger.Set(4, "d"), "Error #3ex240");
  Exim_RemoveFile(full);
  Exim_RemoveFile(ok);
  std::fclose(ok);
  std::fclose(full);
}

TEST_F(EximTest, AFullExportWhileAGroupIsOpenRestoresWhole) {
  Ledger ledger("Ledger");
  Push("backup.zbak");
  ledger.Set(1, "one");  // the journal's group stays open
  ledger.Set(2, "two; 2");

  FILE* backup = Push("export.txt");
  Exim_EndGroup();
  Exim_ExportAll();
  Exim_EndGroup();
  Pop(backup);
  EXPECT_EQ(2u, Exim_LinesWritten());
  EXPECT_EQ(1, ledger.passes);

  std::string exported = "Ledger; C;          1; one\nLedger; C;          2; \"two%3B%202\"\n";
  EXPECT_EQ("; \n; \n" + exported + "; \n", Read("export.txt"));
  std::string journal = Read("backup.zbak");
  EXPECT_EQ("; \n" + exported + "; \n; \n" + exported + "; \n", journal);

  // The closing marker of the journal's group at the head of the export is
  // an empty group, not the end of the restore.
  ledger.values.clear();
  FILE* file = std::fopen(dir_.File("export.txt").c_str(), "r");
  Exim_PrepareRestore();
  Exim_Restore(file, true);
  std::fclose(file);
  EXPECT_EQ((std::map<uint32_t, std::string>{{1, "one"}, {2, "two; 2"}}), ledger.values);
  EXPECT_EQ(1, ledger.prepared);
  EXPECT_EQ(2, ledger.passes);
  EXPECT_EQ(1, ledger.finished);
  EXPECT_EQ(0, sleeps);
}

TEST_F(EximTest, RestoreLinesCodesAndBudget) {
  Ledger ledger("Ledger");
  std::string text;
  for (uint32_t i = 0; i < 3; ++i) text += "Ledger; C; " + std::to_string(i) + "; x\n";
  text += "; \n";
  for (uint32_t i = 100; i < 2600; ++i) text += "Ledger; C; " + std::to_string(i) + "; y\n";
  text += "; \nLedger; N; 100\n";

  // Budget 2: two lines, then the marker (met again until passed).
  ZuvTest_WriteFile(dir_.File("lines.txt"), text);
  FILE* file = std::fopen(dir_.File("lines.txt").c_str(), "r");
  {
    Import import(file, Import_Mode::Journal);
    EXPECT_EQ(kExim_BudgetDone, Exim_RestoreLines(import, true, 2));
    EXPECT_EQ(2u, ledger.values.size());
    EXPECT_EQ(kExim_AtMarker, Exim_RestoreLines(import, true, 2));
    EXPECT_EQ(kExim_AtMarker, Exim_RestoreLines(import, true, 0));
    EXPECT_EQ(3u, ledger.values.size());
  }
  std::fclose(file);

  // Budget 1000 over 2500 lines: two full steps, then the rest up to the marker.
  ledger.values.clear();
  EXPECT_EQ((std::vector<int>{kExim_AtMarker, kExim_BudgetDone, kExim_BudgetDone, kExim_AtMarker, kExim_AtEnd}),
            Replay(text, true, 1000));
  EXPECT_EQ(2502u, ledger.values.size());
  EXPECT_EQ(0u, ledger.values.count(100));
  EXPECT_EQ(std::string(), Read("restore.log"));
}

TEST_F(EximTest, FailedJournalLinesAreLoggedAndTheReplayGoesOn) {
  Ledger ledger("Ledger");
  Exim_SetMessageHooks(Enter, Leave);
  struct {
    std::string line;
    bool logged;          // with unregistered names reported
    bool loggedUnreported;
  } cases[] = {
      {"Ledger; C;          1; one", false, false},
      {"Ghost; C;          2; x", true, false},
      {"Ledger;C; 3; x", true, true},                 // separator
      {"Ledger; C; x; y", true, true},                // natural
      {"Ledger; C;          4; \"%G0\"", true, true}, // escape
      {"Ledger; C;          5; a; extra", true, true},
      {"", true, true},
      {"Ledger", true, true},
      {"Ledger; C;          6", true, true},          // a value missing
      {"Ledger; X;          7; x", true, true},       // no such type letter
      {"Ledger; C;          8; eight", false, false},
      {"Ledger; N;          1", false, false},
  };
  for (bool report : {true, false}) {
    std::string text, log;
    for (const auto& c : cases) {
      text += c.line + "\n";
      if (report ? c.logged : c.loggedUnreported) log += c.line + "\n";
    }
    ledger.values.clear();
    std::remove("restore.log");
    EXPECT_EQ(std::vector<int>{kExim_AtEnd}, Replay(text, report));
    EXPECT_EQ((std::map<uint32_t, std::string>{{8, "eight"}}), ledger.values);
    EXPECT_EQ(log, Read("restore.log"));
  }
  // The owner was called for every line whose name it could read, inside the hooks.
  EXPECT_EQ(std::vector<std::string>(16, "Ledger"), entered);
  EXPECT_EQ(16, left);
}

TEST_F(EximTest, AUserRestoreStopsAtAMalformedLine) {
  Ledger ledger("Ledger");
  struct {
    std::string line;
    const char* code;
  } cases[] = {{"Ledger; C; x; y", "Error #5im180"},
               {"Ledger;C; 3; x", "Error #5im104"},
               {"Ledger; C;          6", "Error #5im103"}};
  for (const auto& c : cases) {
    ZuvTest_WriteFile(dir_.File("user.txt"), "; \n" + c.line + "\n; \n");
    FILE* file = std::fopen(dir_.File("user.txt").c_str(), "r");
    EXPECT_DEATH(Exim_Restore(file, true), c.code) << c.line;
    std::fclose(file);
  }
  // What the user's restore does not stop for: a line for a name the
  // application lacks, and one the owner left unread, go to the log.
  ZuvTest_WriteFile(dir_.File("user.txt"),
                    "; \nGhost; C; 1; x\nLedger; C; 1; one\nLedger; C; 2; two; 3\n; \nLedger; C; 9; later\n");
  FILE* file = std::fopen(dir_.File("user.txt").c_str(), "r");
  Exim_Restore(file, true);
  std::fclose(file);
  EXPECT_EQ((std::map<uint32_t, std::string>{{1, "one"}}), ledger.values);
  EXPECT_EQ("Ghost; C; 1; x\nLedger; C; 2; two; 3\n", Read("restore.log"));
}

TEST_F(EximTest, ARestoreFollowsAGrowingFile) {
  Ledger ledger("Ledger");
  std::string path = dir_.File("growing.txt");
  ZuvTest_WriteFile(path, "Ledger; C; 1; early\n; \nLedger; C; 2; tw");
  FILE* writer = std::fopen(path.c_str(), "a");
  // Each wait, the other process writes a little more.
  std::vector<std::string> pieces = {"o\n", "", "Ledger; C; 3; three\n; \nLedger; C; 4; after\n"};
  onSleep = [&] {
    if (static_cast<size_t>(sleeps) > pieces.size()) return;
    std::fputs(pieces[static_cast<size_t>(sleeps) - 1].c_str(), writer);
    std::fflush(writer);
  };
  FILE* file = std::fopen(path.c_str(), "r");
  Exim_Restore(file, true);
  std::fclose(file);
  std::fclose(writer);
  EXPECT_EQ((std::map<uint32_t, std::string>{{1, "early"}, {2, "two"}, {3, "three"}}), ledger.values);
  EXPECT_EQ(3, sleeps);
  EXPECT_EQ(1, ledger.finished);

  // A file that never gets its closing marker ends after a few quiet waits.
  ledger.values.clear();
  sleeps = 0;
  onSleep = nullptr;
  ZuvTest_WriteFile(path, "; \nLedger; C; 5; five\n");
  file = std::fopen(path.c_str(), "r");
  Exim_Restore(file, true);
  std::fclose(file);
  EXPECT_EQ((std::map<uint32_t, std::string>{{5, "five"}}), ledger.values);
  EXPECT_EQ(3, sleeps);
  EXPECT_EQ(2, ledger.finished);
}

TEST_F(EximTest, TheFirstOwnerOfANameGetsItsLines) {
  auto* first = new Ledger("Ledger");
  Ledger second("Ledger");
  EXPECT_EQ(first, Exim_FindByName("Ledger"));
  Replay("Ledger; C; 1; one\n", true);
  EXPECT_EQ(1u, first->values.size());
  delete first;
  EXPECT_EQ(&second, Exim_FindByName("Ledger"));
  EXPECT_EQ(nullptr, Exim_FindByName("Ledge"));
  Replay("Ledger; C; 2; two\n", true);
  EXPECT_EQ(1u, second.values.count(2));
}

// The journal as the first idle step opens it, in a process that is killed
// in the middle of its work; the next start replays it as the run does.
TEST_F(EximTest, TheJournalOutlivesAKilledProcess) {
  constexpr uint32_t kChanges = 2500;
  auto text = [](uint32_t i) { return "change " + std::to_string(i) + (i % 3 ? "; \"%+\xc3\xa9" : ""); };
  EXPECT_EXIT(
      {
        Ledger ledger("Ledger");
        Push("backup.zbak");
        for (uint32_t i = 0; i < kChanges; ++i) {
          ledger.Set(i, text(i));
          if (i % 1200 == 1199) Exim_EndGroup();  // a step ends
        }
        std::raise(SIGKILL);
      },
      testing::KilledBySignal(SIGKILL), "");

  Ledger ledger("Ledger");
  FILE* journal = std::fopen(dir_.File("backup.zbak").c_str(), "r");
  ASSERT_NE(nullptr, journal);
  int steps = 0;
  {
    Import import(journal, Import_Mode::Journal);
    for (int code = kExim_BudgetDone; code != kExim_AtEnd; ++steps) {
      code = Exim_RestoreLines(import, true, 1000);
      if (code == kExim_AtMarker) Import_NextLine(import, 5);
    }
  }
  std::fclose(journal);
  Exim_FinishRestore();
  ASSERT_EQ(kChanges, ledger.values.size());
  for (uint32_t i = 0; i < kChanges; ++i) EXPECT_EQ(text(i), ledger.values[i]) << i;
  EXPECT_EQ(1, ledger.finished);
  EXPECT_EQ(std::string(), Read("restore.log"));
  // A step ends at a marker or after 1000 lines: the three groups of 1200,
  // 1200 and 100 lines and their five markers take eight steps.
  EXPECT_EQ(8, steps);
}

}  // namespace
