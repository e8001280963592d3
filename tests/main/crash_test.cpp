// The data file and the crash journal under kills, full disks, refused files and damage: zuv as a child process.
//
// The ledger application adds one numbered record at every idle call: Seen(n) := n, the item n in Tags, and
// Count := n. A change is acknowledged once its line is complete in the journal (or the data file held it at
// a completed write-back, which only removes lines that were in the journal before). After every stop the
// test reads the highest Count of the journal's complete lines; a clean run then exports everything at its
// start ("main" calls "Run::Backup"), and the export must hold a Count at least that high, with every record
// below it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <set>
#include <sstream>

#include "main/apptest.h"
#include "persist/fastmem_new.h"
#include "util/compact.h"
#include "support/loading.h"
#include "support/tempdir.h"

using testing::HasSubstr;
using testing::Not;

namespace {

const std::string kLedger = std::string(kZuvTest_NaturalApplication) + R"(
  num: node 19
  nn: node 23 ref num ref num
  where: node 86 ref g ref s str "export.txt"
  backup: node 197 ref s str "Run::Backup"
  export: node 201 ref where ref backup
  node 196 ref export str "main"
  app: node 88 ref pair
  zero: node 85 ref nat ref num num 0
  count: node 78 ref zero str "Count"
  one: node 85 ref nat ref num num 1
  both: node 87 ref nn ref count ref one
  add: node 71 ref nn ref num str "Number::Add"
  next: node 76 ref both ref add
  appnext: node 76 ref app ref next
  noseen: node 64 ref num ref num
  seen: node 78 ref noseen str "Seen"
  mark: node 206 ref appnext ref seen ref appnext
  bump: node 206 ref app ref count ref appnext
  tags: node 142 ref nat ref num str "Tags"
  tag: node 205 ref tags ref app ref appnext
  tick: node 203 nat 3 ref mark ref tag ref bump
  node 196 ref tick str "Application_Idle"
)";

// The number at the end of "<name>; <type>; ...; <number>".
uint32_t LastNumber(const std::string& line) {
  size_t at = line.rfind("; ");
  return at == std::string::npos ? 0 : static_cast<uint32_t>(std::strtoul(line.c_str() + at + 2, nullptr, 10));
}

// The complete lines of a file (a last line without its line feed is left out).
std::vector<std::string> CompleteLines(const std::string& path) {
  std::string text = ZuvTest_ReadFile(path);
  std::vector<std::string> lines;
  for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  return lines;
}

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Bit flips that leave the trie's shape sound, so that the whole-trie check
// of an unclean file passes them, but break what a seek or an insert relies
// on: a leaf's key-rest length 0 made 1 (the insert beside it met a leaf),
// and an inner node's fragment made one byte longer where its bitmap stays
// in place (a point seek ran out of key inside the trie). Found by walking
// the good file's trie from its root; the positions are bits of the file.
struct TrieFlips {
  std::vector<uint64_t> keyRest, longerFragment;
};
TrieFlips FindTrieFlips(const std::string& file) {
  const uint8_t* image = reinterpret_cast<const uint8_t*>(file.data());
  const uint8_t* end = image + file.size();
  auto bitsBetween = [](uint64_t at, uint32_t from, uint32_t to) {
    uint8_t a[8] = {}, b[8] = {};
    std::vector<uint64_t> bits;
    if (Compact_Encode(from, a) - a != Compact_Encode(to, b) - b) return bits;
    for (int i = 0; i < 8; ++i)
      for (int bit = 0; bit < 8; ++bit)
        if ((a[i] ^ b[i]) >> bit & 1) bits.push_back((at + i) * 8 + bit);
    return bits;
  };
  // In key order; the last candidates lie where the ledger adds its records.
  TrieFlips flips;
  std::function<void(uint64_t)> walk = [&](uint64_t bitmap) {
    uint32_t index = 0;
    for (int byte = 0; byte < 256; ++byte) {
      if (!(image[bitmap + byte / 8] >> (byte % 8) & 1)) continue;
      uint32_t reference;
      std::memcpy(&reference, image + bitmap + 32 + 4 * index++, 4);
      uint64_t child = uint64_t{reference} * 8;
      Compact_Decoded code = Compact_DecodeAt(image + child + 5, end);
      if (static_cast<int32_t>(code.value) >= 0) {
        if (code.value == 0 && !bitsBetween(child + 5, 0, 1).empty()) flips.keyRest = bitsBetween(child + 5, 0, 1);
        continue;
      }
      uint32_t length = ~code.value;
      uint64_t used = code.size + length;
      std::vector<uint64_t> longer = bitsBetween(child + 5, ~length, ~(length + 1));
      if ((used + 7) / 8 == (used + 8) / 8 && !longer.empty()) flips.longerFragment = longer;
      walk(child + 5 + (used + 7) / 8 * 8);
    }
  };
  walk(4096 + 48);
  return flips;
}

class CrashTest : public testing::Test {
 protected:
  void SetUp() override { UseDirectory("work"); }
  void UseDirectory(const std::string& name) {
    dir_ = home_.MakeDir(name);
    ASSERT_TRUE(ZuvTest_WriteTier(kLedger, dir_ + "/DEFAULT.tier"));
  }
  std::string Journal() const { return dir_ + "/backup.zbak"; }
  std::string Warnings() const { return ZuvTest_ReadFile(dir_ + "/warnings.log"); }
  std::string DataFile() const {
    for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
      std::string name = entry.path().filename().string();
      if (name.rfind("primary.", 0) == 0 && name.size() == 22 && name.substr(18) == ".mem") return entry.path().string();
    }
    return "";
  }

  std::unique_ptr<QProcess> Start(const std::vector<std::string>& environment = {},
                                  const std::vector<std::string>& launcher = {}) {
    return StartWith(words_, environment, launcher);
  }
  std::unique_ptr<QProcess> StartWith(const std::vector<std::string>& words,
                                      const std::vector<std::string>& environment = {},
                                      const std::vector<std::string>& launcher = {}) {
    return home_.Start(dir_, words, environment, launcher);
  }
  // The highest Count of the journal's complete lines.
  uint32_t JournalCount() const {
    uint32_t highest = 0;
    for (const std::string& line : CompleteLines(Journal()))
      if (line.rfind("Count; C; ", 0) == 0) highest = std::max(highest, LastNumber(line));
    return highest;
  }
  // Waits until the run's first idle step: one more "mem file unlocked" than `before`.
  bool WaitForIdle(size_t before, int timeoutMs = 30000) {
    for (int waited = 0; waited < timeoutMs; waited += 10, usleep(10000))
      if (Count(Warnings(), "mem file unlocked") > before) return true;
    return false;
  }
  bool WaitForJournalBeyond(uint32_t count, int timeoutMs = 30000) {
    for (int waited = 0; waited < timeoutMs; waited += 10, usleep(10000))
      if (JournalCount() > count) return true;
    return false;
  }
  static void Signal(QProcess& process, int signal) { kill(static_cast<pid_t>(process.processId()), signal); }

  // Root opens any file: a test of refused permissions runs zuv as nobody,
  // over directories and files everybody may use. False when it cannot.
  bool PermissionsHold(std::vector<std::string>& launcher) {
    if (geteuid() != 0) return true;
    if (system("setpriv --version > /dev/null 2>&1") != 0) return false;
    launcher = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
    for (std::filesystem::path p = dir_; p != p.parent_path() && p.string().rfind(home_.Root(), 0) == 0; p = p.parent_path())
      std::filesystem::permissions(p, std::filesystem::perms::all);
    for (const char* sub : {"/install", "/data", "/runtime"})
      if (std::filesystem::exists(home_.Root() + sub)) std::filesystem::permissions(home_.Root() + sub, std::filesystem::perms::all);
    for (const auto& entry : std::filesystem::directory_iterator(dir_))
      if (entry.is_regular_file()) std::filesystem::permissions(entry.path(), std::filesystem::perms::all);
    return true;
  }

  // Runs until its journal acknowledges `more` records beyond the last stop's, then kills it.
  void RunAndKill(uint32_t more = 3) {
    std::unique_ptr<QProcess> run = Start();
    EXPECT_TRUE(WaitForJournalBeyond(acknowledged_ + more));
    Signal(*run, SIGKILL);
    EXPECT_TRUE(ZuvHome::Finish(*run).crashed);
    Acknowledge();
  }
  // A run that the test hook stops at `moment`; with `terminate`, once idle
  // it is asked to end, so that the hook stops it inside the shut-down.
  void RunUntilHook(const std::string& moment, bool terminate = false) {
    size_t idle = Count(Warnings(), "mem file unlocked");
    std::unique_ptr<QProcess> run = Start({"ZUV_TEST_KILL_AT=" + moment});
    if (terminate) {
      // Idle, and a few records on, so that the shut-down has pages to write.
      EXPECT_TRUE(WaitForIdle(idle));
      EXPECT_TRUE(WaitForJournalBeyond(acknowledged_ + 3));
      Signal(*run, SIGTERM);
    }
    ZuvRun stopped = ZuvHome::Finish(*run);
    EXPECT_TRUE(stopped.crashed) << moment << " " << stopped.err << Warnings();
    Acknowledge();
  }
  void Acknowledge() { acknowledged_ = std::max(acknowledged_, JournalCount()); }

  // One start that the write-back hook (half of the starts, at a random
  // moment of one of its first write-backs) or a kill at a random time stops.
  ZuvRun StartAndKillAtRandom(std::mt19937& random, const std::vector<std::string>& words) {
    static const char* const kMoments[] = {"redo", "page", "synced", "done", "journal"};
    std::string moment;
    if (random() % 2) moment = std::string(kMoments[random() % 5]) + ":" + std::to_string(1 + random() % 3);
    std::unique_ptr<QProcess> run =
        StartWith(words, moment.empty() ? std::vector<std::string>{} : std::vector<std::string>{"ZUV_TEST_KILL_AT=" + moment});
    // A hook that is not reached in time, and a plain kill, come at a random moment.
    int wait = static_cast<int>(random() % 1500);
    run->waitForFinished(moment.empty() ? wait : 1500 + wait);
    if (run->state() != QProcess::NotRunning) Signal(*run, SIGKILL);
    ZuvRun stopped = ZuvHome::Finish(*run);
    EXPECT_TRUE(stopped.crashed) << moment << stopped.err;
    return stopped;
  }

  // A clean run: it replays what is left, exports at its start and ends at
  // SIGTERM; every acknowledged record is in the export, none is missing
  // below its Count, and no start refused the data file.
  void ExpectEverythingAcknowledged() {
    std::filesystem::remove(dir_ + "/export.txt");
    size_t idle = Count(Warnings(), "mem file unlocked");
    std::unique_ptr<QProcess> run = Start();
    ASSERT_TRUE(WaitForIdle(idle));
    Signal(*run, SIGTERM);
    ZuvRun ended = ZuvHome::Finish(*run);
    EXPECT_EQ(0, ended.status) << ended.err;
    uint32_t count = 0;
    std::set<uint32_t> seen, tags;
    for (const std::string& line : CompleteLines(dir_ + "/export.txt")) {
      if (line.rfind("Count; C; ", 0) == 0) count = LastNumber(line);
      if (line.rfind("Seen; C; ", 0) == 0) seen.insert(LastNumber(line));
      if (line.rfind("Tags; I; ", 0) == 0) tags.insert(static_cast<uint32_t>(std::strtoul(line.c_str() + 9, nullptr, 10)));
    }
    EXPECT_GE(count, acknowledged_);
    // Every record up to Count. The journal keeps lines, not the idle
    // call's three lines as one: a stop between them (a kill, a full disk)
    // may leave the record after Count in Seen and Tags without its Count.
    std::set<uint32_t> all, more;
    for (uint32_t n = 1; n <= count; ++n) all.insert(n);
    more = all;
    more.insert(count + 1);
    EXPECT_TRUE(seen == all || seen == more) << "count " << count << ", " << seen.size() << " seen up to "
                                             << (seen.empty() ? 0 : *seen.rbegin());
    EXPECT_TRUE(tags == all || tags == more) << "count " << count << ", " << tags.size() << " tags up to "
                                             << (tags.empty() ? 0 : *tags.rbegin());
    EXPECT_THAT(Warnings(), Not(HasSubstr("not used")));
    for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
      std::string name = entry.path().filename().string();
      EXPECT_EQ(std::string::npos, name.find(".mem.")) << name;  // no other name, no file set aside
    }
    Acknowledge();
    acknowledged_ = std::max(acknowledged_, count);
  }

  ZuvHome home_;
  std::string dir_;
  std::vector<std::string> words_ = {"-current", "0", "x", "BLIND"};
  uint32_t acknowledged_ = 0;
};

// Each way of stopping follows a run that was killed at an idle moment, so
// that a journal is replayed; two runs killed in their start-up in a row are
// two power cuts. The shut-down's write-back is the third of a run that
// reaches its idle step (start-up, first idle, detach).
TEST_F(CrashTest, NoAcknowledgedChangeIsLostAtAnyMomentOfAWriteBack) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, bool>> stops;  // hook moments, and whether the run is asked to end first
  } cases[] = {
      {"the start-up's write-back, its redo file complete", {{"redo:1", false}}},
      {"between two pages of the first idle step's write-back", {{"page:1", false}}},
      {"the first idle step's pages synced, its redo file not yet emptied", {{"synced:2", false}}},
      {"right after the replayed journal was removed", {{"journal:1", false}}},
      {"the shut-down's write-back, its redo file complete", {{"redo:3", true}}},
      {"between two pages of the shut-down's write-back", {{"page:1@3", true}}},
      {"two start-ups in a row", {{"redo:1", false}, {"done:1", false}}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UseDirectory("case" + std::to_string(n++));
    acknowledged_ = 0;
    RunAndKill();
    for (const auto& stop : c.stops) RunUntilHook(stop.first, stop.second);
    ExpectEverythingAcknowledged();
    if (HasFailure()) break;
  }
}

// Many stops on one data directory, kills at random moments and the
// write-back hook mixed, with the same seed every time.
TEST_F(CrashTest, ThirtyRandomKillsInARowLoseNothing) {
  std::mt19937 random(38);
  for (int cycle = 0; cycle < 32; ++cycle) {
    SCOPED_TRACE(cycle);
    StartAndKillAtRandom(random, words_);
    Acknowledge();
    if (HasFailure()) break;
  }
  ExpectEverythingAcknowledged();
}

// What a live run holds of the directory, read through its open files: the
// number k of its data file ("<name>.<k>", 0 for the name itself), and the
// highest Count of the complete lines of the journal it writes, read
// through its descriptor (so that a journal someone removed still counts).
struct Held {
  int dataFile = -1;
  uint32_t count = 0;
};
Held HeldBy(pid_t pid, const std::string& dir) {
  Held held;
  std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(fds, error)) {
    std::string target = std::filesystem::read_symlink(entry.path(), error).string();
    if (target.rfind(dir + "/", 0) != 0) continue;
    std::string name = target.substr(dir.size() + 1);
    if (name.rfind("primary.", 0) == 0 && name.find(".mem") == 18 && name.find(".redo") == std::string::npos) {
      std::string rest = name.substr(22);
      if (rest.rfind(".lock", 0) == 0 || rest.empty()) held.dataFile = 0;
      else held.dataFile = std::atoi(rest.c_str() + 1);
    }
    if (name.rfind("backup.zbak", 0) == 0) {
      for (const std::string& line : CompleteLines(entry.path().string()))
        if (line.rfind("Count; C; ", 0) == 0) held.count = std::max(held.count, LastNumber(line));
    }
  }
  return held;
}

// Two runs on one data directory: the second takes the data file's next
// name, and each keeps its own journal, which no other process replays,
// removes or replaces while it runs. Both are killed at random moments,
// round after round; nothing either acknowledged in its journal is lost.
// At the end a clean run on each data file (the second while the first
// holds its file) exports what it holds.
TEST_F(CrashTest, TwoRunsOnOneDirectoryKilledAtRandomLoseNothingEitherAcknowledged) {
  std::mt19937 random(55);
  uint32_t acknowledged[2] = {0, 0};
  auto kill = [&](QProcess& run) {
    Held held = HeldBy(static_cast<pid_t>(run.processId()), dir_);
    Signal(run, SIGKILL);
    ZuvHome::Finish(run);
    if (held.dataFile == 0 || held.dataFile == 1)
      acknowledged[held.dataFile] = std::max(acknowledged[held.dataFile], held.count);
    EXPECT_TRUE(held.dataFile <= 1) << "a third data file " << held.dataFile;
  };
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE(round);
    std::unique_ptr<QProcess> first = Start();
    usleep(static_cast<useconds_t>(random() % 1500) * 1000 + 300000);
    std::unique_ptr<QProcess> second = Start();
    usleep(static_cast<useconds_t>(random() % 2000) * 1000 + 300000);
    if (random() % 2) std::swap(first, second);
    kill(*first);
    usleep(static_cast<useconds_t>(random() % 800) * 1000);
    kill(*second);
    if (HasFailure()) break;
  }
  EXPECT_GT(acknowledged[0] + acknowledged[1], 0u);

  // A clean run on each file: it replays its own journal and exports at its start.
  std::vector<std::unique_ptr<QProcess>> clean;
  for (int file = 0; file < 2; ++file) {
    SCOPED_TRACE(file);
    std::filesystem::remove(dir_ + "/export.txt");
    size_t idle = Count(Warnings(), "mem file unlocked");
    clean.push_back(Start());
    ASSERT_TRUE(WaitForIdle(idle));
    EXPECT_EQ(file, HeldBy(static_cast<pid_t>(clean.back()->processId()), dir_).dataFile);
    uint32_t count = 0;
    std::set<uint32_t> seen;
    for (const std::string& line : CompleteLines(dir_ + "/export.txt")) {
      if (line.rfind("Count; C; ", 0) == 0) count = LastNumber(line);
      if (line.rfind("Seen; C; ", 0) == 0) seen.insert(LastNumber(line));
    }
    EXPECT_GE(count, acknowledged[file]);
    for (uint32_t n = 1; n <= count; ++n) EXPECT_TRUE(seen.count(n)) << "record " << n << " of " << count;
  }
  for (auto& run : clean) Signal(*run, SIGTERM);
  for (auto& run : clean) EXPECT_EQ(0, ZuvHome::Finish(*run).status);
  EXPECT_THAT(Warnings(), Not(HasSubstr("not used")));
}

// The bundled sample with its window (offscreen), killed at random moments,
// and between them BLIND starts over the same data file, as an export job
// would make: every start finds its stores where the last one left them
// (the GUI's start hooks make run times that a BLIND run does not have, so
// they must not move the application's store numbers), and SIGTERM ends a
// windowed run in order (its main window refuses a close and hands it to
// the application, which must not keep the event loop from ending).
TEST_F(CrashTest, TheWindowedSampleKilledAtRandomMomentsStartsAgainWindowedAndBlind) {
  dir_ = home_.MakeDir("sample");
  ASSERT_TRUE(ZuvTest_WriteTier(ZuvTest_ReadFile(std::string(ZUV_SOURCE_DIR) + "/samples/sample.txt"),
                                dir_ + "/DEFAULT.tier"));
  const std::vector<std::string> windowed = {"-current", "0", "WINDOW"}, blind = {"-current", "0", "BLIND"};
  // Ends a run that reached its idle step with SIGTERM; it ends in order.
  auto terminate = [&](const std::vector<std::string>& words) {
    size_t idle = Count(Warnings(), "mem file unlocked");
    std::unique_ptr<QProcess> run = StartWith(words);
    EXPECT_TRUE(WaitForIdle(idle));
    Signal(*run, SIGTERM);
    ZuvRun ended = ZuvHome::Finish(*run, 20000);
    EXPECT_EQ(0, ended.status) << ended.err;
    EXPECT_THAT(ended.err, HasSubstr("Closing ..."));
  };
  std::mt19937 random(51);
  for (int cycle = 0; cycle < 16; ++cycle) {
    SCOPED_TRACE(cycle);
    ZuvRun killed = StartAndKillAtRandom(random, random() % 3 ? windowed : blind);
    EXPECT_THAT(killed.err, Not(HasSubstr("\nError #")));
    EXPECT_THAT(killed.err, Not(HasSubstr("stored keys begin with")));
    if (cycle % 4 == 3) terminate(cycle % 8 == 3 ? windowed : blind);
    if (HasFailure()) break;
  }
  terminate(blind);
  terminate(windowed);
  EXPECT_THAT(Warnings(), Not(HasSubstr("not used")));
}

// A journal past its bound is taken over by the data file at the next idle
// step and begun anew, so that a kill replays at most about that much.
TEST_F(CrashTest, AJournalPastItsBoundIsWrittenBackAndBegunAnew) {
  std::unique_ptr<QProcess> run = Start({"ZUV_TEST_JOURNAL_BOUND=40"});
  ASSERT_TRUE(WaitForJournalBeyond(60));
  size_t longest = 0;
  for (int i = 0; i < 50; ++i, usleep(20000)) longest = std::max(longest, CompleteLines(Journal()).size());
  Signal(*run, SIGKILL);
  ZuvHome::Finish(*run);
  Acknowledge();
  // The bound, and the lines of the steps until the next idle step (a burst of 7 records, 3 lines each, and markers).
  EXPECT_LT(longest, 40u + 60u);
  EXPECT_LT(CompleteLines(Journal()).size(), 40u + 60u);
  ExpectEverythingAcknowledged();
}

// Journal lines that stop reaching the disk are said at once, and the run
// secures the data by writing the data file back at the end of the step
// (every step while the journal fails, as the journal begun after each
// write-back fails too); it goes on when that works. A line that failed was
// never acknowledged: a kill in the step that wrote it, before that step's
// write-back, may lose it even when later lines of the step reached the
// journal. So the kill waits for the first journal begun after the failures
// ended (it names itself in its first line, which no failing journal
// could): everything before it was written back, and all of its lines are
// there, so nothing may be missing.
TEST_F(CrashTest, AJournalThatStopsBeingWritableIsReportedAndTheDataWrittenBack) {
  std::string flag = dir_ + "/journal.fails";
  std::unique_ptr<QProcess> run = Start({"ZUV_TEST_JOURNAL_FAILS_WHILE=" + flag});
  ASSERT_TRUE(WaitForJournalBeyond(5));
  auto firstLine = [this] {
    std::vector<std::string> lines = CompleteLines(Journal());
    return lines.empty() ? std::string() : lines.front();
  };
  std::string name = firstLine();
  ASSERT_EQ(0u, name.rfind("__journal; G; ", 0)) << name;
  ZuvTest_WriteFile(flag, "");
  ASSERT_TRUE(ZuvTest_WaitForFile(dir_ + "/warnings.log", "cannot be written: No space left on device; the data are written back"));
  usleep(500000);
  std::filesystem::remove(flag);
  bool named = false;
  for (int waited = 0; waited < 30000 && !named; waited += 10, usleep(10000)) {
    std::string line = firstLine();
    named = line.rfind("__journal; G; ", 0) == 0 && line != name;
  }
  ASSERT_TRUE(named) << "no journal begun after the failures";
  uint32_t before = JournalCount();
  ASSERT_TRUE(WaitForJournalBeyond(before + 3));
  Signal(*run, SIGKILL);
  ZuvRun killed = ZuvHome::Finish(*run);
  EXPECT_THAT(killed.err, HasSubstr("Journal " + Journal() + " cannot be written: No space left on device"));
  Acknowledge();
  // The journal as the kill left it: the clean run replays and removes it.
  std::string journal = ZuvTest_ReadFile(Journal());
  ExpectEverythingAcknowledged();
  if (HasFailure()) {
    // The directory goes with the home: a copy is kept for inspection.
    std::string kept = std::filesystem::temp_directory_path().string() + "/zuv-journal-fails." + std::to_string(getpid());
    std::error_code ignored;
    std::filesystem::copy(dir_, kept, std::filesystem::copy_options::recursive, ignored);
    ADD_FAILURE() << "directory kept in " << kept << "\nthe killed run's errors:\n" << killed.err
                  << "\nits journal at the kill:\n" << journal << "\nrestore.log:\n"
                  << ZuvTest_ReadFile(dir_ + "/restore.log") << "\nwarnings.log:\n" << Warnings();
  }
}

// A data file that exists but cannot be opened is never replaced: the run
// ends with status 1 naming the file and the reason, and leaves it as it is.
TEST_F(CrashTest, AReadOnlyDataFileIsAFatalErrorAndStaysAsItIs) {
  RunAndKill();
  ExpectEverythingAcknowledged();
  std::string file = DataFile();
  std::string before = ZuvTest_ReadFile(file);
  std::vector<std::string> launcher;
  if (!PermissionsHold(launcher)) GTEST_SKIP() << "setpriv is not there to run as nobody";
  std::filesystem::permissions(file, std::filesystem::perms::owner_read | std::filesystem::perms::group_read |
                                         std::filesystem::perms::others_read);
  std::unique_ptr<QProcess> run = Start({}, launcher);
  ZuvRun refused = ZuvHome::Finish(*run);
  if (refused.err.find("Permission denied") == std::string::npos && launcher.size())
    GTEST_SKIP() << "the run as nobody did not start: " << refused.err;
  EXPECT_EQ(1, refused.status) << refused.err;
  EXPECT_THAT(refused.err, HasSubstr("Data file " + file + " cannot be opened: Permission denied"));
  EXPECT_TRUE(ZuvTest_ReadFile(file) == before);
  EXPECT_FALSE(std::filesystem::exists(file + ".1.lock"));
  EXPECT_FALSE(std::filesystem::exists(file + ".1"));
  std::filesystem::permissions(file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  ExpectEverythingAcknowledged();
}

// What the user can mend ends with the file and the system's reason and
// status 1, never an abort: a journal the run may not read, and a data
// directory it may not write. Once mended, nothing acknowledged is lost.
TEST_F(CrashTest, AnUnreadableJournalAndAReadOnlyDirectoryStopNamingTheFileAndTheReason) {
  RunAndKill();
  std::vector<std::string> launcher;
  if (!PermissionsHold(launcher)) GTEST_SKIP() << "setpriv is not there to run as nobody";
  std::string journal = ZuvTest_ReadFile(Journal());
  std::filesystem::permissions(Journal(), std::filesystem::perms::none);
  ZuvRun unreadable = ZuvHome::Finish(*Start({}, launcher));
  EXPECT_FALSE(unreadable.crashed) << unreadable.err;
  EXPECT_EQ(1, unreadable.status) << unreadable.err;
  EXPECT_THAT(unreadable.err, HasSubstr("Journal " + Journal() + " cannot be read: Permission denied"));
  EXPECT_TRUE(ZuvTest_ReadFile(Journal()) == journal);
  std::filesystem::permissions(Journal(), std::filesystem::perms::all);

  std::filesystem::permissions(dir_, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec |
                                         std::filesystem::perms::group_read | std::filesystem::perms::group_exec |
                                         std::filesystem::perms::others_read | std::filesystem::perms::others_exec);
  ZuvRun readOnly = ZuvHome::Finish(*Start({}, launcher));
  std::filesystem::permissions(dir_, std::filesystem::perms::all);
  EXPECT_FALSE(readOnly.crashed) << readOnly.err;
  EXPECT_EQ(1, readOnly.status) << readOnly.err;
  EXPECT_THAT(readOnly.err, HasSubstr("Data file " + dir_ + "/primary."));
  EXPECT_THAT(readOnly.err, HasSubstr(": Permission denied"));
  EXPECT_THAT(readOnly.err, Not(HasSubstr("Error #")));
  ExpectEverythingAcknowledged();
}

// A full disk: the run's journal and write-back fail before the data file
// is touched, the run says so and stops; once there is room again nothing
// acknowledged is missing. Needs a small file system of its own (root),
// room for the data file's 128 MiB and its redo file.
TEST_F(CrashTest, AFullDiskFailsBeforeTheDataFileIsTouched) {
  std::string mounted = home_.MakeDir("small");
  if (geteuid() != 0 || mount("tmpfs", mounted.c_str(), "tmpfs", 0, "size=320m") != 0)
    GTEST_SKIP() << "no small tmpfs can be mounted here (needs root)";
  struct Unmount {
    std::string path;
    ~Unmount() { umount2(path.c_str(), MNT_DETACH); }
  } unmount{mounted};
  dir_ = mounted;
  ASSERT_TRUE(ZuvTest_WriteTier(kLedger, dir_ + "/DEFAULT.tier"));
  RunAndKill();
  for (bool terminate : {false, true}) {
    SCOPED_TRACE(terminate ? "at the shut-down" : "while the run adds records");
    std::unique_ptr<QProcess> run = Start();
    ASSERT_TRUE(WaitForJournalBeyond(acknowledged_ + 3));
    // The redo file keeps the blocks of its last write-back for the next:
    // without them the next write-back needs room. Between write-backs its
    // head is clear, so nothing in it is lost.
    ASSERT_EQ(0, truncate((DataFile() + ".redo").c_str(), 0));
    // Fill the disk.
    {
      std::ofstream filler(dir_ + "/filler", std::ios::binary);
      std::string block(1 << 20, 'f');
      while (filler.write(block.data(), block.size()) && filler.flush()) {}
    }
    if (terminate) Signal(*run, SIGTERM);
    ZuvRun full = ZuvHome::Finish(*run);
    EXPECT_EQ(1, full.status) << full.err;
    EXPECT_THAT(full.err, HasSubstr("not written back: No space left on device"));
    // Either the journal failed first and the run stopped, or the shut-down kept it.
    EXPECT_THAT(full.err, testing::AnyOf(HasSubstr("The run stops: neither its journal"),
                                         HasSubstr("Journal " + Journal() + " kept: the data file was not written back")));
    EXPECT_TRUE(std::filesystem::exists(Journal()));
    Acknowledge();
    std::filesystem::remove(dir_ + "/filler");
    ExpectEverythingAcknowledged();
  }
}

// Damaged copies of a good data file: every start ends in order, with exit
// status 0 or 1 and never an internal error; a start that stops on the
// damage sets the file aside at the next start, which then runs. Enough
// records that the bag's item tree has inner nodes, so that a walk steps
// from leaf to leaf. The good file differs from run to run (the kill comes
// at no fixed record): a start that reaches an internal error keeps the
// good file and its damaged copy, and the trace names the flipped bits.
TEST_F(CrashTest, BitFlipsInTheDataFileEndInOrder) {
  RunAndKill(150);
  ExpectEverythingAcknowledged();
  std::string name = std::filesystem::path(DataFile()).filename().string();
  std::string good = ZuvTest_ReadFile(DataFile());
  // The used pages: those holding anything past the header.
  std::vector<uint64_t> used;
  for (uint64_t page = 1; page < good.size() / 4096; ++page)
    if (std::string_view(good).substr(page * 4096, 4096).find_first_not_of('\0') != std::string_view::npos)
      used.push_back(page);
  ASSERT_FALSE(used.empty());
  std::mt19937_64 random(9);
  struct Case {
    std::string what;
    std::vector<uint64_t> bits;  // bit positions in the file
  };
  std::vector<Case> cases = {{"the free size", {8 * 8 + 3}},
                             {"the large list's head", {1440 * 8 + 5}},
                             {"the first block's first byte", {4096 * 8 + 1}}};
  TrieFlips trie = FindTrieFlips(good);
  ASSERT_FALSE(trie.keyRest.empty());
  ASSERT_FALSE(trie.longerFragment.empty());
  cases.push_back({"a leaf's key rest", trie.keyRest});
  cases.push_back({"an inner node's fragment one byte longer", trie.longerFragment});
  for (int i = 0; i < 12; ++i) {
    Case c{"random flips " + std::to_string(i) + ", bits", {}};
    int flips = 1 + static_cast<int>(random() % 4);
    for (int f = 0; f < flips; ++f) {
      uint64_t page = used[random() % used.size()];
      c.bits.push_back((page * 4096 + random() % 4096) * 8 + random() % 8);
      c.what += " " + std::to_string(c.bits.back());
    }
    cases.push_back(c);
  }
  int n = 0;
  int setAside = 0;
  // Each damage in a cleanly closed file, and in one whose run did not
  // close it (its open flag set), which the start checks whole.
  for (const Case& c : cases)
    for (bool unclean : {false, true}) {
    SCOPED_TRACE(c.what + (unclean ? ", unclean" : ", clean"));
    UseDirectory("flip" + std::to_string(n++));
    std::string damaged = good;
    if (unclean) damaged[kFastMemory_OpenFlag] = 1;
    for (uint64_t bit : c.bits) damaged[bit / 8] ^= static_cast<char>(1 << (bit % 8));
    ZuvTest_WriteFile(dir_ + "/" + name, damaged);
    for (int start = 0; start < 2; ++start) {
      size_t idle = Count(Warnings(), "mem file unlocked");
      std::unique_ptr<QProcess> run = Start();
      bool reached = false;
      for (int waited = 0; waited < 20000 && !reached && run->state() != QProcess::NotRunning; waited += 10) {
        reached = Count(Warnings(), "mem file unlocked") > idle;
        run->waitForFinished(10);
      }
      if (reached) Signal(*run, SIGTERM);
      ZuvRun ended = ZuvHome::Finish(*run);
      EXPECT_FALSE(ended.crashed) << ended.err;
      EXPECT_THAT(ended.err, Not(HasSubstr("\nError #7")));  // an internal error's own line
      if (ended.err.find("\nError #7") != std::string::npos) {
        std::string kept = std::filesystem::temp_directory_path().string() + "/zuv-bit-flips." + std::to_string(getpid());
        std::filesystem::create_directories(kept);
        ZuvTest_WriteFile(kept + "/good.mem", good);
        ZuvTest_WriteFile(kept + "/damaged.mem", damaged);
        ADD_FAILURE() << "the good file and its damaged copy are kept in " << kept;
      }
      if (ended.status == 0) break;
      EXPECT_EQ(1, ended.status);
      EXPECT_EQ(0, start) << "a start after the one that stopped on the damage runs";
      EXPECT_THAT(ended.err, HasSubstr("is damaged"));
    }
    if (Warnings().find("not used") != std::string::npos) ++setAside;
    }
  std::printf("%d of %zu damaged files were set aside\n", setAside, 2 * cases.size());
}

}  // namespace
