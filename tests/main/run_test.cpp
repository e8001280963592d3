// The run of an application: zuv as a child process from start-up to its end, the journal and its replay.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>

#include "connect/protocol.h"
#include "events/depend.h"
#include "main/apptest.h"
#include "objects/bytecode.h"
#include "main/run.h"
#include "main/setup.h"
#include "objects/column.h"
#include "objects/loaded.h"
#include "objects/loader.h"
#include "persist/store.h"
#include "platform/setup.h"
#include "runtime/bagrt.h"
#include "runtime/columnrt.h"
#include "runtime/freeba_e.h"
#include "runtime/holderrt.h"
#include "runtime/shareabl.h"
#include "support/loading.h"
#include "support/tempdir.h"
#include "persist/exim.h"
#include "persist/guid.h"

using testing::HasSubstr;
using testing::Not;

namespace {

const char kSplash[] = "Tolvane\nStarting the application ...\n\n";
const char kClosing[] = "Closing ...\n";

// The application record is a natural: the byte count of the launch text
// (String::Size), so no start parameter gives no launch row. The idle
// method runs that many times per idle step and writes the number of the
// call into "Ticks" of the application record; a message is written into
// "Status" of the application record.
const std::string kCountingApplication = std::string(kZuvTest_NaturalApplication) + R"(
  msg: node 23 ref nat ref s
  nop: node 192 ref g
  node 196 ref nop str "main"
  noticks: node 64 ref nat ref nat
  ticks: node 78 ref noticks str "Ticks"
  app: node 88 ref pair
  call: node 89 ref pair
  tick: node 206 ref app ref ticks ref call
  node 196 ref tick str "Application_Idle"
  nostatus: node 64 ref nat ref s
  status: node 78 ref nostatus str "Status"
  to: node 88 ref msg
  text: node 89 ref msg
  remember: node 206 ref to ref status ref text
  node 196 ref remember str "Application_RemoteInvoke"
)";

class RunTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = home_.MakeDir("work");
    ASSERT_TRUE(ZuvTest_WriteTier(kCountingApplication, dir_ + "/DEFAULT.tier"));
  }
  std::string Warnings() { return ZuvTest_ReadFile(dir_ + "/warnings.log"); }
  std::string Journal() { return dir_ + "/backup.zbak"; }
  // Waits for this run's first idle step (the journal exists), then ends it with the signal.
  ZuvRun RunUntilIdle(const std::vector<std::string>& words, int signal = SIGTERM) {
    std::unique_ptr<QProcess> process = home_.Start(dir_, words);
    EXPECT_TRUE(ZuvTest_WaitForFile(Journal()));
    kill(static_cast<pid_t>(process->processId()), signal);
    return ZuvHome::Finish(*process);
  }

  ZuvHome home_;
  std::string dir_;
};

// In a death-test child: the application loaded over the directory's data
// file; exits with 0 when the free column's value at the natural record
// satisfies `check`.
[[noreturn]] void CheckStored(const std::string& dir, const std::string& name, uint32_t record,
                              const std::function<bool(const Recno_Ref&)>& check) {
  Setup_SetDataDirectory(dir);
  ByteCode code;
  if (!code.Read(dir + "/DEFAULT.tier")) ZuvTest_Exit(2);
  Run_SetDataFileStamp(code.Checksum() + 36);
  // The stores in the run's order: their numbers are drawn as they are made.
  Persist_Start();
  Protocol_Initialize();
  Guid_CreateTable();
  Depend_Start();
  Depend_LoadLastPrimary();
  HolderRunTime_RegisterFactories();
  ColumnRunTime_RegisterFactories();
  AutoUnlocker frame;
  if (!Loader_LoadAll(code)) ZuvTest_Exit(3);
  // Stores draw their numbers as their run times are made: the run makes
  // every definition's the last registered first (the message method's
  // column before the idle method's), and so does this.
  Column* wanted = nullptr;
  const std::vector<Object*>& objects = Run_GetLoadedObjects();
  for (auto it = objects.rbegin(); it != objects.rend(); ++it) {
    Object* object = *it;
    Column* column = object->AsColumn();
    if (!column || (column->GetName() != "Ticks" && column->GetName() != "Status")) continue;
    ColumnRunTime_Of(column, {});
    if (column->GetName() == name) wanted = column;
  }
  if (wanted) {
    int32_t state = 0;
    Recno_Ref key = ColumnRunTime_HolderRunTime(wanted->Domain())->MakeNatural(record);
    Recno_Ref value = ColumnRunTime_Of(wanted, {})->GetValueState(key, nullptr, state);
    ZuvTest_Exit(check(value) ? 0 : 1);
  }
  ZuvTest_Exit(4);
}

bool IsNatural(const Recno_Ref& value, uint32_t n) { return value && value->ConstantValue() == n; }

TEST_F(RunTest, ALaunchColumnThatAnswersNullEndsTheRunAtOnce) {
  // Without start parameters the launch text is empty: size 0, no record.
  ZuvRun run = home_.Run(dir_, {"-current", "0"});
  EXPECT_EQ(0, run.status);
  EXPECT_EQ(kClosing, run.err);
  std::string log = Warnings();
  size_t starting = log.find("Run::RunIt - starting main runtime activations");
  ASSERT_NE(std::string::npos, starting);
  EXPECT_NE(std::string::npos, log.find("Main without Launch", starting));
  EXPECT_THAT(log, Not(HasSubstr("Setting critical memory limit")));
  EXPECT_FALSE(std::filesystem::exists(Journal()));

  // The same with BLIND, whose launch text is null here as well.
  std::string nullLaunch = kCountingApplication;
  nullLaunch.replace(nullLaunch.find("node 71 ref s ref nat str \"String::Size\""), 40, "node 64 ref s ref nat");
  ASSERT_TRUE(ZuvTest_WriteTier(nullLaunch, dir_ + "/DEFAULT.tier"));
  ZuvRun blind = home_.Run(dir_, {"-current", "0", "BLIND"});
  EXPECT_EQ(0, blind.status);
  EXPECT_EQ(std::string(kSplash) + kClosing, blind.err);
  EXPECT_FALSE(std::filesystem::exists(Journal()));
}

TEST_F(RunTest, AnApplicationMissingARequiredMemberIsAUsageError) {
  std::string partial = kCountingApplication;
  partial.replace(partial.find("node 69 ref none str \"Application_Exporting\""), 44, "");
  ASSERT_TRUE(ZuvTest_WriteTier(partial, dir_ + "/DEFAULT.tier"));
  ZuvRun run = home_.Run(dir_, {"-current", "0", "x"});
  EXPECT_EQ(1, run.status);
  EXPECT_THAT(run.err, HasSubstr("Usage Error: The application does not export \"Application_Exporting\"!\n\n"));
  EXPECT_THAT(Warnings(), HasSubstr("Usage Error: The application does not export \"Application_Exporting\"!"));
}

// The start method makes a virtual value, long after start-up deleted the
// definitions: "Current" := the global record as the "Window" of "Control";
// then it writes "shown.txt" and ends the run.
const std::string kVirtualValueApplication = R"(
  tier "Main"
  g: node 16
  b: node 17
  nat: node 18
  s: node 20
  node 24 ref g str "Application"
  launch: node 90 ref s ref g
  node 69 ref launch str "Application"
  texts: node 64 ref g ref s
  node 69 ref texts str "Tier"
  picturing: node 82 ref g ref b
  node 69 ref picturing str "Application_Picturing"
  none: node 64 ref g ref nat
)" + std::string(kZuvTest_NullSettings) + R"(
  node 69 ref none str "Application_IdleSteps"
  nop: node 192 ref g
  node 196 ref nop str "Application_Idle"
  control: node 22 str "Control"
  window: node 91 ref control ref g str "Window"
  node 91 ref control ref g str "Dialog"
  nocurrent: node 64 ref g ref control
  current: node 78 ref nocurrent str "Current"
  self: node 81 ref g
  remember: node 206 ref self ref current ref window
  ss: node 23 ref s ref s
  create: node 197 ref s str "LowFile::Create"
  write: node 197 ref ss str "LowFile::Write"
  path: node 86 ref g ref s str "shown.txt"
  made: node 86 ref g ref s str "made"
  line: node 87 ref ss ref path ref made
  createfile: node 201 ref path ref create
  writeline: node 201 ref line ref write
  exit: node 197 ref g str "Toolkit::Exit"
  main: node 203 nat 4 ref remember ref createfile ref writeline ref exit
  node 196 ref main str "main"
)";

TEST_F(RunTest, AVirtualValueMadeAfterStartUpFindsItsDescendants) {
  ASSERT_TRUE(ZuvTest_WriteTier(kVirtualValueApplication, dir_ + "/DEFAULT.tier"));
  ZuvRun run = home_.Run(dir_, {"-current", "0", "BLIND"});
  EXPECT_FALSE(run.crashed) << run.err;
  EXPECT_EQ(0, run.status);
  EXPECT_EQ(std::string(kSplash) + kClosing, run.err);
  EXPECT_EQ("made", ZuvTest_ReadFile(dir_ + "/shown.txt"));
}

TEST_F(RunTest, AnIdleBlindRunEndsSoonAfterSigtermAndRemovesItsJournal) {
  std::unique_ptr<QProcess> process = home_.Start(dir_, {"-current", "0", "BLIND"});
  ASSERT_TRUE(ZuvTest_WaitForFile(Journal()));
  // Let the timer reach its 500 ms interval.
  usleep(700000);
  auto sent = std::chrono::steady_clock::now();
  kill(static_cast<pid_t>(process->processId()), SIGTERM);
  ZuvRun run = ZuvHome::Finish(*process);
  auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - sent);
  EXPECT_EQ(0, run.status);
  EXPECT_EQ(std::string(kSplash) + kClosing, run.err);
  // One 500 ms tick, and the shut-down of a sanitized build, whose last
  // write-back syncs its redo file and the data file: seconds, not a hang.
  EXPECT_LT(took.count(), 3000);
  EXPECT_FALSE(std::filesystem::exists(Journal()));
  std::string log = Warnings();
  EXPECT_THAT(log, HasSubstr("Setting critical memory limit to "));
  EXPECT_THAT(log, HasSubstr("mem file unlocked"));
}

TEST_F(RunTest, StartParametersReachTheLaunchColumnJoinedByOneZeroByte) {
  // "a", NUL, "BLIND": 7 bytes, so 7 idle calls per idle step; the last writes 7.
  ZuvRun run = RunUntilIdle({"-current", "0", "a", "BLIND"}, SIGINT);
  EXPECT_EQ(0, run.status);
  EXPECT_EXIT(CheckStored(dir_, "Ticks", 7, [](const Recno_Ref& v) { return IsNatural(v, 7); }),
              testing::ExitedWithCode(0), "");
  EXPECT_EXIT(CheckStored(dir_, "Ticks", 6, [](const Recno_Ref& v) { return !v; }), testing::ExitedWithCode(0), "");
}

TEST_F(RunTest, AKilledRunsJournalledChangesAreThereAtTheNextStart) {
  std::unique_ptr<QProcess> first = home_.Start(dir_, {"-current", "0", "x"});
  ASSERT_TRUE(ZuvTest_WaitForFile(Journal()));
  // A second start hands its parameter to the running instance, which writes it into Status.
  ZuvRun join = home_.Run(dir_, {"-join", "-current", "0", "hello"});
  EXPECT_EQ(0, join.status);
  ASSERT_TRUE(ZuvTest_WaitForFile(Journal(), "Status; C; "));
  kill(static_cast<pid_t>(first->processId()), SIGKILL);
  ZuvHome::Finish(*first);
  ASSERT_TRUE(std::filesystem::exists(Journal()));

  // The next start replays the journal before its first idle step, which
  // begins a journal of its own (empty), then ends cleanly.
  std::unique_ptr<QProcess> next = home_.Start(dir_, {"-current", "0", "x"});
  bool idle = false;
  for (int i = 0; i < 2000 && !idle; ++i, usleep(10000)) {
    std::string log = Warnings();
    idle = log.find("mem file unlocked") != log.rfind("mem file unlocked");
  }
  ASSERT_TRUE(idle);
  kill(static_cast<pid_t>(next->processId()), SIGTERM);
  ZuvRun second = ZuvHome::Finish(*next);
  EXPECT_EQ(0, second.status);
  EXPECT_FALSE(std::filesystem::exists(Journal()));
  EXPECT_EXIT(CheckStored(dir_, "Status", 1,
                          [](const Recno_Ref& v) { return v && v->StringValue().ToStd().rfind("hello", 0) == 0; }),
              testing::ExitedWithCode(0), "");
}

TEST_F(RunTest, TheConfigurationPassLoadsTheApplicationsLanguage) {
  std::string withLanguage = std::string(kCountingApplication) +
                             "lang: node 86 ref nat ref s str \"CZECH\"\nnode 69 ref lang str \"Application_Language\"\n";
  ASSERT_TRUE(ZuvTest_WriteTier(withLanguage, dir_ + "/DEFAULT.tier"));
  EXPECT_EQ(0, RunUntilIdle({"-current", "0", "BLIND"}).status);
  std::string log = Warnings();
  size_t loading = log.find("Loading messages " + home_.Install() + "/messages_CZECH\n");
  ASSERT_NE(std::string::npos, loading) << log;
  EXPECT_NE(std::string::npos, log.find("Translations cannot be loaded!", loading));
  EXPECT_NE(std::string::npos, log.rfind("Setting default locale ", loading));
}

// The replay of a journal left in the data directory, fed step by step.
class ReplayTest : public DataDirTest {};

TEST_F(ReplayTest, A2500LineJournalIsReplayedIn1000LineStepsThenRemoved) {
  std::string journal = dir_.File("backup.zbak");
  std::string lines;
  for (int i = 0; i < 2500; ++i) lines += "Unknown" + std::to_string(i) + "; C; 1\n";
  ZuvTest_WriteFile(journal, lines);
  std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(dir_.Path());
  auto logged = [&] {
    std::string log = ZuvTest_ReadFile(dir_.File("restore.log"));
    return std::count(log.begin(), log.end(), '\n');
  };
  Run_StartReplay(journal);
  std::vector<long> after;
  while (Run_IsReplaying() && after.size() < 5) {
    Run_ReplayStep();
    after.push_back(logged());
  }
  std::filesystem::current_path(previous);
  EXPECT_EQ((std::vector<long>{1000, 2000, 2500}), after);
  // The journal stays until the data file holds its lines; the stop then removes it.
  EXPECT_TRUE(std::filesystem::exists(journal));
  Run_CloseJournal();
  EXPECT_FALSE(std::filesystem::exists(journal));
}

// In a death-test child: the set-up of `zuv -current 0 abc` over the
// directory and its application loaded, as the run finds them before
// Run_RunIt; exits with 2, 3 or 4 where a step fails.
void LoadInProcess(const std::string& dir) {
  Setup_SetDataDirectory(dir);
  std::filesystem::current_path(dir);
  char program[] = "zuv";
  char current[] = "-current";
  char zero[] = "0";
  char word[] = "abc";
  char* argv[] = {program, current, zero, word, nullptr};
  if (!Setup_ParseCommandLine(4, argv)) ZuvTest_Exit(2);
  ByteCode code;
  if (!code.Read(dir + "/DEFAULT.tier")) ZuvTest_Exit(3);
  Run_SetDataFileStamp(code.Checksum() + 36);
  Shareable_OpenPhase();
  if (!Loader_LoadAll(code)) ZuvTest_Exit(4);
}

// Run_RunIt and the stop hooks in this process (a death-test child): the
// seams of the modules above the run are called in their fixed orders, the
// definitions are gone and the launch row is known.
std::vector<std::string> calls;
template <const char* Name>
void Record() {
  calls.push_back(Name);
}
[[noreturn]] void StartAndStop(const std::string& dir) {
  LoadInProcess(dir);
  Run_GuiHooks hooks{};
  static constexpr char kStart[] = "toolkitStart", kGui[] = "guiStart", kModel[] = "modelStart",
                        kMenu[] = "menuStart", kControl[] = "controlStart", kWindow[] = "windowStart",
                        kControlInv[] = "controlStartInvokers", kMenuInv[] = "menuStartInvokers",
                        kModelInv[] = "modelStartInvokers", kWindowInv[] = "windowStartInvokers",
                        kToolkitInv[] = "toolkitStartInvokers", kWindowStop[] = "windowStop",
                        kControlStop[] = "controlStop", kMenuStop[] = "menuStop", kScreenStop[] = "screenStop",
                        kToolkitStop[] = "toolkitStop";
  hooks.toolkitStart = Record<kStart>;
  hooks.guiStart = Record<kGui>;
  hooks.modelStart = Record<kModel>;
  hooks.menuStart = Record<kMenu>;
  hooks.controlStart = Record<kControl>;
  hooks.windowStart = Record<kWindow>;
  hooks.controlStartInvokers = Record<kControlInv>;
  hooks.menuStartInvokers = Record<kMenuInv>;
  hooks.modelStartInvokers = Record<kModelInv>;
  hooks.windowStartInvokers = Record<kWindowInv>;
  hooks.toolkitStartInvokers = Record<kToolkitInv>;
  hooks.windowStop = Record<kWindowStop>;
  hooks.controlStop = Record<kControlStop>;
  hooks.menuStop = Record<kMenuStop>;
  hooks.screenStop = Record<kScreenStop>;
  hooks.toolkitStop = Record<kToolkitStop>;
  Run_SetGuiHooks(&hooks);
  Run_RunIt();
  bool started = calls == std::vector<std::string>{kStart,     kGui,        kModel,     kMenu,
                                                   kControl,   kWindow,     kControlInv, kMenuInv,
                                                   kModelInv,  kWindowInv,  kToolkitInv};
  // "abc": three bytes, record 3.
  bool launched = Run_GetLaunchRow() && Run_GetLaunchRow()->ConstantValue() == 3;
  bool deleted = Run_GetLoadedObjects().empty();
  calls.clear();
  Run_StopModules();
  bool stopped = calls == std::vector<std::string>{kWindowStop, kControlStop, kMenuStop, kScreenStop, kToolkitStop};
  std::string log = ZuvTest_ReadFile(dir + "/warnings.log");
  size_t starting = log.find("Run::RunIt - starting main runtime activations");
  bool logged = starting != std::string::npos && log.find("Generated ", starting) != std::string::npos;
  std::fprintf(stderr, "started %d launched %d deleted %d stopped %d logged %d\n", started, launched, deleted,
               stopped, logged);
  ZuvTest_Exit(started && launched && deleted && stopped && logged ? 0 : 1);
}

using RunInProcessTest = DataDirTest;

TEST_F(RunInProcessTest, RunItCallsTheModuleSeamsInOrderAndDeletesTheDefinitions) {
  ASSERT_TRUE(ZuvTest_WriteTier(kCountingApplication, dir_.File("DEFAULT.tier")));
  EXPECT_EXIT(StartAndStop(dir_.Path()), testing::ExitedWithCode(0), "");
}

// Two free bags that no column or method reaches, the second defined last.
const std::string kUnreachedBagsApplication = std::string(kCountingApplication) + R"(
  first: node 142 ref g ref nat str "First"
  second: node 142 ref g ref nat str "Second"
)";

Bag* LoadedBag(const std::string& name) {
  for (Object* object : Run_GetLoadedObjects())
    if (Bag* bag = object->AsBag(); bag && bag->GetName() == name) return bag;
  return nullptr;
}
// The free bag's store number, 0 while it has no run time.
uint32_t FreeBagStore(const std::string& name) {
  Bag* bag = LoadedBag(name);
  auto* runTime = bag ? dynamic_cast<FreeBag_Adaptor*>(bag->FindRunTime({})) : nullptr;
  return runTime ? runTime->Implementation().StoreNumber() : 0;
}
// A GUI start hook whose bindings meet the bags in their definitions' order
// (start-up makes the last defined first).
void BindBags() {
  BagRunTime_Of(LoadedBag("First"), {});
  BagRunTime_Of(LoadedBag("Second"), {});
}
// The last start hook, while the definitions still exist: what start-up numbered.
std::string numbered;
void RecordBagStores() { numbered = std::to_string(FreeBagStore("First")) + " " + std::to_string(FreeBagStore("Second")); }

// In a death-test child: start-up with the GUI start hook above (windowed)
// or without it, writing "<first's store> <second's store>" to `out`.
[[noreturn]] void NumberUnreachedBags(const std::string& dir, bool windowed, const std::string& out) {
  LoadInProcess(dir);
  Run_GuiHooks hooks{};
  if (windowed) hooks.guiStart = BindBags;
  hooks.toolkitStartInvokers = RecordBagStores;
  Run_SetGuiHooks(&hooks);
  Run_RunIt();
  ZuvTest_WriteFile(out, numbered);
  ZuvTest_Exit(0);
}

// A store finds its data under its number only: the free bags that nothing
// else reaches are numbered at start-up with the other definitions' stores
// (the last defined first), before the GUI's start hooks, so a windowed run
// (whose GUI binds them in another order) and one without a window system
// (which binds none) number them, and every store after them, alike.
TEST_F(RunInProcessTest, FreeBagsThatNothingReachesAreNumberedAtStartUpAlikeWindowedAndBlind) {
  // A data directory each: the numbers do not depend on what the data file holds.
  for (const char* run : {"windowed", "blind"}) {
    std::filesystem::create_directories(dir_.File(run));
    ASSERT_TRUE(ZuvTest_WriteTier(kUnreachedBagsApplication, dir_.File(run) + "/DEFAULT.tier"));
  }
  EXPECT_EXIT(NumberUnreachedBags(dir_.File("windowed"), true, dir_.File("windowed.txt")), testing::ExitedWithCode(0),
              "");
  EXPECT_EXIT(NumberUnreachedBags(dir_.File("blind"), false, dir_.File("blind.txt")), testing::ExitedWithCode(0), "");
  std::string windowed = ZuvTest_ReadFile(dir_.File("windowed.txt"));
  std::string blind = ZuvTest_ReadFile(dir_.File("blind.txt"));
  EXPECT_EQ(windowed, blind);
  unsigned first = 0, second = 0;
  ASSERT_EQ(2, std::sscanf(windowed.c_str(), "%u %u", &first, &second)) << windowed;
  EXPECT_NE(0u, first);
  EXPECT_EQ(second + 1, first);
}

// Uploads in this process (a death-test child): an image of 70,000 bytes
// reaches the application in three chunks, one per work step, under a key
// of 40 hexadecimal digits (the new image record's identity).
[[noreturn]] void UploadInSteps(const std::string& dir) {
  LoadInProcess(dir);
  Run_RunIt();
  Guid_Open();   // the set-up's identifier gate
  auto busySteps = [] {
    int busy = 0;
    while (Run_WorkStep() && busy < 10) ++busy;
    return busy;
  };
  // A fresh private heap counts as nearly full: the first step's collection
  // ends that, as it does at a run's first step.
  Run_CollectGarbageIfDue();
  busySteps();
  std::string key = Run_UploadImage(std::string(70000, 'x'));
  int chunks = busySteps();
  std::fprintf(stderr, "key %s chunks %d\n", key.c_str(), chunks);
  ZuvTest_Exit(key.size() == 40 && key.find_first_not_of("0123456789ABCDEF") == std::string::npos && chunks == 3 ? 0 : 1);
}

TEST_F(RunInProcessTest, AnUploadedImageArrivesInChunksOf32768Bytes) {
  std::string application = std::string(kCountingApplication) + R"(
    image: node 21 str "Image"
    node 24 ref image str "Image"
    texts2: node 23 ref s ref s
    upload: node 23 ref nat ref texts2
    taken: node 192 ref upload
    node 196 ref taken str "Application_UploadImage"
  )";
  ASSERT_TRUE(ZuvTest_WriteTier(application, dir_.File("DEFAULT.tier")));
  EXPECT_EXIT(UploadInSteps(dir_.Path()), testing::ExitedWithCode(0), "");
}

// Main steps in this process (a death-test child): the first quiet step
// keeps 0 ms ticks, the second enters idle: the data file is written back,
// the journal begins and the ticks go to 500 ms; new work brings them back.
[[noreturn]] void StepsToIdle(const std::string& dir) {
  LoadInProcess(dir);
  Run_RunIt();
  Guid_Open();
  std::string journal = dir + "/backup.zbak";
  std::vector<int> zero0;   // per step: timer at zero, journal there
  for (int i = 0; i < 6; ++i) {
    Run_Step();
    zero0.push_back((Run_IsTimerAtZero() ? 1 : 0) + (std::filesystem::exists(journal) ? 2 : 0));
  }
  Run_RequestStep();
  bool woken = Run_IsTimerAtZero();
  Guid_Close();   // the shut-down's
  Run_StopModules();
  std::string seen;
  for (int v : zero0) seen += std::to_string(v);
  std::fprintf(stderr, "steps %s woken %d journal left %d\n", seen.c_str(), woken, std::filesystem::exists(journal));
  // Step 1 collects and the start method runs (quiet, after a busy start),
  // step 2 is the second quiet step: idle, 500 ms, the journal.
  ZuvTest_Exit(seen == "122222" && woken && !std::filesystem::exists(journal) ? 0 : 1);
}

TEST_F(RunInProcessTest, TheSecondQuietStepEntersIdle) {
  ASSERT_TRUE(ZuvTest_WriteTier(kCountingApplication, dir_.File("DEFAULT.tier")));
  EXPECT_EXIT(StepsToIdle(dir_.Path()), testing::ExitedWithCode(0), "");
}

TEST(RunLaunchText, ParametersAreJoinedWithOneZeroByteBetweenNeighbours) {
  EXPECT_EQ("", Run_LaunchText({}));
  EXPECT_EQ("a", Run_LaunchText({"a"}));
  EXPECT_EQ(std::string("a\0b", 3), Run_LaunchText({"a", "b"}));
}

}  // namespace
