// The GUI test harness: a real application run in this process, step by step.
#include "render/guiapp.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <QCoreApplication>
#include <QEvent>

#include "error/errors.h"
#include "main/application.h"
#include "main/run.h"
#include "main/setup.h"
#include "objects/bytecode.h"
#include "objects/column.h"
#include "objects/holder.h"
#include "objects/loaded.h"
#include "objects/loader.h"
#include "objects/method.h"
#include "objects/runnable.h"
#include "platform/setup.h"
#include "render/hooks.h"
#include "runtime/columnrt.h"
#include "runtime/holderrt.h"
#include "runtime/methodrt.h"
#include "runtime/shareabl.h"
#include "tierwrite/tierwrite.h"
#include "type/strings_.h"

namespace {

// The event bit of the test's invokers: one that no interface member uses.
constexpr uint32_t kTestEventBit = 0x80000000u;

// What the hooks below reach: the one application of the process.
struct Harness {
  // Points at the objects_ map of the GuiApp under construction: the load fills it, and
  // TakeRunTimes empties it before the definitions go.
  std::map<std::string, Object*>* objects = nullptr;
  std::map<std::string, HolderRunTime_Base*> holders;
  std::map<std::string, ColumnRunTime*> columns;
  std::map<std::string, MethodRunTime_Base*> methods;
  // One handle per label, made by the first Invoke of that label and reused until ~GuiApp.
  std::map<std::string, std::unique_ptr<MethodRunTime_Handle>> invokers;
  std::vector<std::unique_ptr<Visual_Foundry>> foundries;
  Run_GuiHooks gui{};   // the library's own, which the chains below call first
  // Set once and not reset by ~GuiApp, so a second GuiApp ends the process even when the first is
  // already gone.
  bool started = false;
};
Harness harness;

[[noreturn]] void Fail(const char* what) {
  // _Exit runs no destructors or atexit handlers, so a half-started run is not torn down, and the
  // message is flushed by hand first.
  std::fprintf(stderr, "GuiApp: %s\n", what);
  std::fflush(stderr);
  std::_Exit(90);
}

// Every labelled node of the description ("label: node ..."), by node index.
std::map<uint32_t, std::string> Labels(const std::string& description) {
  // The count has to agree with the indices that NextNode gives in the constructor. It starts at
  // 0, and lines such as `tier "Main"` take no number. In kGuiTest_Labels, g is 0 and idle is 5;
  // the unlabelled node after idle takes 6, so launch is 7.
  std::map<uint32_t, std::string> labels;
  std::istringstream lines(description);
  std::string line;
  uint32_t node = 0;
  while (std::getline(lines, line)) {
    std::string code = line.substr(0, line.find('#'));
    std::istringstream words(code);
    std::string first, second;
    words >> first >> second;
    if (first == "node") {
      ++node;
    } else if (second == "node" && first.size() > 1 && first.back() == ':') {
      labels[node] = first.substr(0, first.size() - 1);
      ++node;
    }
  }
  return labels;
}

// Taken while the definitions still exist: the run times that the start-up made for them.
void TakeRunTimes() {
  // An object is filed under the first kind that matches. One that is none of the three is
  // dropped, and its label then answers null in every lookup.
  for (const auto& [label, object] : *harness.objects) {
    if (Holder* holder = object->AsHolder()) harness.holders[label] = ColumnRunTime_HolderRunTime(holder);
    else if (Column* column = object->AsColumn()) harness.columns[label] = ColumnRunTime_Of(column, {});
    else if (Method* method = object->AsMethod())
      harness.methods[label] = Runnable<MethodRunTime>::GetRunTime(method, {});
  }
  harness.objects->clear();
  // The start-up calls TakeRunTimes in place of the library's hook, so that hook has to be passed
  // on here. It comes after the harness's own work, unlike in the other chains.
  if (harness.gui.toolkitStartInvokers) harness.gui.toolkitStartInvokers();
}

// ProcessDirty stands on the left of `||` so that every foundry gets its turn; with `worked`
// first, the first one to report work would keep the later ones from being refreshed.
bool Refresh() {
  bool worked = harness.gui.menuProcessDirty && harness.gui.menuProcessDirty();
  for (auto& foundry : harness.foundries) worked = foundry->ProcessDirty() || worked;
  return worked;
}
void DetachAll() {
  if (harness.gui.menuDetachAll) harness.gui.menuDetachAll();
  for (auto& foundry : harness.foundries)
    if (!foundry->IsDetached()) foundry->Detach();
}
// The counterpart of DetachAll, in the same order: menus first, then the test's foundries.
void ReattachAll() {
  if (harness.gui.menuReattachAll) harness.gui.menuReattachAll();
  for (auto& foundry : harness.foundries) foundry->Reattach();
}
// A pure question, so it may stop at the first reader, where Refresh has to visit them all.
bool Reading() {
  if (harness.gui.menuIsReading && harness.gui.menuIsReading()) return true;
  for (auto& foundry : harness.foundries)
    if (foundry->IsReading()) return true;
  return false;
}

}  // namespace

// Each ref names a label defined further up, so a new node goes below the ones it uses. The eight
// strings from Application_PrintRoot to Application_BottomMargin all refer to the single node
// `none`.
const char kGuiTest_Labels[] = R"(
  tier "Main"
  g: node 16
  b: node 17
  nat: node 18
  s: node 20
  pair: node 23 ref nat ref s
  idle: node 23 ref g ref nat
  node 24 ref g str "Application"
  launch: node 90 ref s ref g
  node 69 ref launch str "Application"
  tiercol: node 64 ref g ref s
  node 69 ref tiercol str "Tier"
  picturing: node 83 ref g ref b
  node 69 ref picturing str "Application_Picturing"
  steps: node 84 ref g ref nat nat 0
  node 69 ref steps str "Application_IdleSteps"
  none: node 64 ref g ref nat
  node 69 ref none str "Application_PrintRoot"
  node 69 ref none str "Application_Connectivity"
  node 69 ref none str "Application_Importing"
  node 69 ref none str "Application_Exporting"
  node 69 ref none str "Application_LeftMargin"
  node 69 ref none str "Application_RightMargin"
  node 69 ref none str "Application_TopMargin"
  node 69 ref none str "Application_BottomMargin"
  nop: node 192 ref g
  node 196 ref nop str "main"
  idlenop: node 192 ref idle
  node 196 ref idlenop str "Application_Idle"
  nolabel: node 64 ref nat ref s
  label: node 78 ref nolabel str "Label"
  key: node 88 ref pair
  text: node 89 ref pair
  setlabel: node 206 ref key ref label ref text
)";

void GuiTest_EnsureApplication() {
  // Qt keeps references to argc and argv for as long as the application object lives, so these are
  // static. An application that already exists is left in place.
  static int argc = 1;
  static char name[] = "zuv_gui_tests";
  static char* argv[] = {name, nullptr};
  if (!QCoreApplication::instance()) new Main_Application(argc, argv);
}

GuiApp::GuiApp(const std::string& description, const std::vector<std::string>& words) {
  if (harness.started) Fail("one application per process");
  harness.started = true;
  GuiTest_EnsureApplication();
  directory_ = Setup_GetDataDirectory();
  // Written to disk and read back below, so the test passes through the real bytecode reader.
  std::string path = directory_ + "/DEFAULT.tier";
  std::string error;
  if (!TierWrite_WriteFile(description, path, error)) Fail(error.c_str());

  // The set-up of `zuv -current 0 WORDS`.
  std::filesystem::current_path(directory_);
  std::vector<std::string> line = {"zuv", "-current", "0"};
  line.insert(line.end(), words.begin(), words.end());
  std::vector<char*> argv;
  // The pointers lead into the strings of `line`, which must not grow from here on. With the
  // default words there are four arguments and five pointers, the last one null and not counted.
  for (std::string& word : line) argv.push_back(word.data());
  argv.push_back(nullptr);
  if (!Setup_ParseCommandLine(static_cast<int>(line.size()), argv.data())) Fail("command line");
  ByteCode code;
  if (!code.Read(path)) Fail("bytecode");
  Run_SetDataFileStamp(code.Checksum() + 36);
  Shareable_OpenPhase();

  // The loader's node loop, keeping the labelled nodes' objects.
  std::map<uint32_t, std::string> labels = Labels(description);
  harness.objects = &objects_;
  {
    AutoUnlocker frame;
    Depletable_StartRegistry();
    Loader_Begin();
    uint32_t index = 0;
    uint32_t kind = 0;
    while (code.NextNode(index, kind)) {
      Loader_LoadNode(kind, code, index);
      // A labelled node for which the loader holds no object is left out. When two nodes share a
      // label, the later one replaces the earlier.
      auto label = labels.find(index);
      if (label != labels.end())
        if (Object* object = Loader_Object(index)) objects_[label->second] = object;
    }
    Loader_End();
  }
  if (code.Failed()) Fail("loading");

  Gui_InstallHooks();
  // Read after Gui_InstallHooks, so that `harness.gui` holds the library's hooks for the chains to
  // call. `hooks` is a copy with five members replaced; the others keep the library's functions.
  // It has to be set before Run_RunIt, because TakeRunTimes runs during the start-up.
  harness.gui = Run_GetGuiHooks();
  Run_GuiHooks hooks = harness.gui;
  hooks.toolkitStartInvokers = TakeRunTimes;
  hooks.menuProcessDirty = Refresh;
  hooks.menuDetachAll = DetachAll;
  hooks.menuReattachAll = ReattachAll;
  hooks.menuIsReading = Reading;
  Run_SetGuiHooks(&hooks);
  Run_RunIt();
  if (!Run_GetLaunchRow()) Fail("no launch row");
  Run_SetUp();
  // The first step collects (a fresh heap counts as nearly full) and runs the start method:
  // values made before it would not survive.
  Pump();
}

GuiApp::~GuiApp() {
  // The run stops first, while the foundries still exist, because the hooks walk through
  // harness.foundries. The hooks are uninstalled last.
  Run_Shutdown();
  Run_StopModules();
  harness.invokers.clear();
  harness.foundries.clear();
  Gui_UninstallHooks();
}

// Looks among columns only: the label of a holder, such as "nat", answers null here. `find` leaves
// the map unchanged for an unknown label.
ColumnRunTime* GuiApp::Column(const std::string& label) const {
  auto found = harness.columns.find(label);
  return found == harness.columns.end() ? nullptr : found->second;
}
HolderRunTime_Base* GuiApp::Holder(const std::string& label) const {
  auto found = harness.holders.find(label);
  return found == harness.holders.end() ? nullptr : found->second;
}
MethodRunTime_Base* GuiApp::Method(const std::string& label) const {
  auto found = harness.methods.find(label);
  return found == harness.methods.end() ? nullptr : found->second;
}
Recno_Ref GuiApp::LaunchRow() const { return Run_GetLaunchRow(); }

bool GuiApp::Invoke(const std::string& label, const Recno_Ref& argument) {
  // A reference into the map: the first call creates an empty slot and fills it below, and later
  // calls find the handle ready. An unknown label ends the process instead of returning false.
  std::unique_ptr<MethodRunTime_Handle>& invoker = harness.invokers[label];
  if (!invoker) {
    MethodRunTime_Base* method = Method(label);
    if (!method) Fail("no such method");
    invoker = std::make_unique<MethodRunTime_Handle>();
    invoker->Init(method, kTestEventBit);
  }
  AutoUnlocker frame;
  return MethodRunTime::Invoke(*invoker, argument, false);
}

Visual_Foundry* GuiApp::AddFoundry(std::unique_ptr<Visual_Foundry> foundry) {
  harness.foundries.push_back(std::move(foundry));
  // The pointer stays valid when more foundries are added, since the vector moves only the owning
  // pointers. ~GuiApp ends its life.
  return harness.foundries.back().get();
}

void GuiApp::Step() {
  Run_Step();
  QCoreApplication::processEvents();
  // processEvents leaves deleteLater requests pending when no event loop is running, so they are
  // delivered here; the null receiver means all objects.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Takes at least one step for a positive limit. If the timer first leaves zero after the third
// step, the answer is 3; an answer equal to `limit` may mean that the run was still busy.
int GuiApp::Pump(int limit) {
  int steps = 0;
  // After two quiet steps in a row the main step slows to 500 ms: nothing is left.
  while (steps < limit) {
    Step();
    ++steps;
    if (!Run_IsTimerAtZero()) break;
  }
  return steps;
}

std::string GuiApp::Warnings() const {
  // A file that can't be opened gives an empty string, the same as an empty log.
  std::ifstream in(directory_ + "/warnings.log", std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// ---------------------------------------------------------------------------
// GuiTest_Label

GuiTest_Label::GuiTest_Label(Visual_Foundry* foundry, const Recno_Ref& object, ColumnRunTime* text, QWidget* parent)
    : QLabel(parent), Visual_Instance(foundry, object), column(text) {
  // onUpdate is still empty at this point, so a callback set by the test misses this first
  // refresh.
  Refresh();
}

void GuiTest_Label::Update() {
  // Counted before the callback, which therefore sees the new number and the new text. With no
  // column, or no value for the object, the text is cleared.
  ++updates;
  Recno_Ref value = column ? Read(column) : Recno_Ref();
  setText(value ? value->StringValue().ToQString() : QString());
  if (onUpdate) onUpdate(*this);
}

bool GuiTest_Label::HandleEvent(const Input_Event& event, bool forced) {
  // Recorded before the decision, so refused events are listed too.
  events.push_back(event.NameBytes() + (forced ? "!" : ""));
  return onEvent ? onEvent(*this, event, forced) : consume;
}
