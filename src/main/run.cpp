// main/run.cpp - the run: start-up, main step and idle, collection, exit and shut-down, configuration.
#include "main/run.h"
#include "main/runacts.h"

#include <signal.h>

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QMenu>
#include <QMetaObject>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QTranslator>
#include <QWidget>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>

#include "connect/client.h"
#include "connect/importba.h"
#include "connect/importco.h"
#include "error/errors.h"
#include "connect/protocol.h"
#include "events/depend.h"
#include "main/setup.h"
#include "objects/column.h"
#include "objects/holder.h"
#include "objects/interface.h"
#include "objects/loaded.h"
#include "runtime/sorter.h"
#include "objects/method.h"
#include "objects/runnable.h"
#include "runtime/lowfile.h"
#include "persist/fastmem_new.h"
#include "persist/store.h"
#include "main/application.h"
#include "platform/security.h"
#include "platform/files.h"
#include "platform/locale.h"
#include "platform/setup.h"
#include "main/system.h"
#include "runtime/bagrt.h"
#include "runtime/columnrt.h"
#include "runtime/compress.h"
#include "runtime/holderrt.h"
#include "runtime/methodrt.h"
#include "runtime/shareabl.h"
#include "type/recnocache.h"
#include "type/strings_.h"
#include "util/alarm.h"
#include "persist/exim.h"
#include "util/fastmem.h"
#include "persist/guid.h"
#include "util/import.h"
#include "util/registry.h"
#include "util/timer.h"

namespace {

// --- the GUI seams ------------------------------------------------------------

Run_GuiHooks gui{};

void Call(void (*hook)()) {
  if (hook) hook();
}
bool Ask(bool (*predicate)(), bool blind) { return predicate ? predicate() : blind; }

// --- run state ------------------------------------------------------------------

// The run-time callers of the interface members; cleared by the stop hooks.
struct Callers {
  HolderRunTime_Base* mainHolder = nullptr;
  HolderRunTime_Base* boolHolder = nullptr;       // Application_Picturing's values
  HolderRunTime_Base* naturalHolder = nullptr;    // Application_IdleSteps' values
  HolderRunTime_Base* textHolder = nullptr;       // Tier's values
  HolderRunTime_Base* applicationHolder = nullptr;
  HolderRunTime_Base* idleHolder = nullptr;       // (Application, natural)
  HolderRunTime_Base* remoteInvokeHolder = nullptr;  // (Application, text)
  HolderRunTime_Base* trayClickHolder = nullptr;     // (Application, text)
  HolderRunTime_Base* dialogHolder = nullptr;        // (Application, (text, text))
  HolderRunTime_Base* positionHolder = nullptr;      // (Application, ((Number, Number), Number))
  HolderRunTime_Base* uploadHolder = nullptr;        // (Application, (text, text))
  HolderRunTime_Base* imageHolder = nullptr;         // the "Image" class: new image records
  HolderRunTime_Base* menuHolder = nullptr;          // Application_SystemTrayMenu's values
  ColumnRunTime* picturing = nullptr;
  ColumnRunTime* printRoot = nullptr;
  ColumnRunTime* connectivity = nullptr;
  ColumnRunTime* connectivityAddress = nullptr;  // (connectivity, server name) -> address text
  ColumnRunTime* connectivityPort = nullptr;     // (connectivity, server name) -> port
  ColumnRunTime* idleSteps = nullptr;
  ColumnRunTime* margins[4] = {};
  ColumnRunTime* importing = nullptr;
  ColumnRunTime* exporting = nullptr;
  ColumnRunTime* launch = nullptr;
  ColumnRunTime* tier = nullptr;
  ColumnRunTime* language = nullptr;
  ColumnRunTime* overrideCursor = nullptr;
  ColumnRunTime* trayCount = nullptr;
  ColumnRunTime* trayMenu = nullptr;
  ColumnRunTime* imageSizeLimit = nullptr;
  ColumnRunTime* imageSectionCount = nullptr;
  ColumnRunTime* imageSectionContent = nullptr;
  std::unique_ptr<MethodRunTime_Handle> start;
  std::unique_ptr<MethodRunTime_Handle> idle;
  std::unique_ptr<MethodRunTime_Handle> remoteInvoke;
  std::unique_ptr<MethodRunTime_Handle> trayClick;
  std::unique_ptr<MethodRunTime_Handle> dialogCompleted;
  std::unique_ptr<MethodRunTime_Handle> uploadImage;
  std::unique_ptr<MethodRunTime_Handle> api;
  std::unique_ptr<MethodRunTime_Handle> positionUnavailable;
  std::unique_ptr<MethodRunTime_Handle> positionUpdated;
};
Callers callers;

// The item of the configuration pass.
class Run_Secondary : public Depend {
 public:
  Run_Secondary() : Depend("RUN") {}
  bool RecalculateItem(Depend_Key&, uint32_t&, int32_t&, uint32_t) override;
};

class Run_Utilization : public Alarm_Event {
 public:
  void Fire() override;
};

struct State {
  // Flags reset by Run_RunIt.
  bool exiting = false;
  bool restartRequested = false;
  bool errorStatus = false;
  bool exitRequested = false;
  bool startMethodDone = false;
  bool setUp = false;
  bool started = false;          // the main loop may step
  bool picturing = false;
  uint32_t idleSteps = 0;
  Recno_Saved launchRow;
  Recno_Ref printRoot;
  Recno_Ref connectivity;
  bool clientPending = false;  // the client module is initialised and starts at the first configuration pass
  Recno_Saved trayMenuRow;
  uint32_t lastTrayCount = 4294967295u;   // no count shown yet
  std::string lastTrayMessage;            // the identifier of the last message shown through the tray icon
  bool trayMessageShown = false;
  bool languageHeld = false;
  std::string language;
  Run_Secondary* secondary = nullptr;
  int secondarySlot = 0;
  // Step state.
  uint32_t sliceStart = 0;
  bool stepInProgress = false;
  bool timerAtZero = true;
  bool previousBusy = true;
  bool idleCompleted = true;
  bool firstIdleDone = false;
  uint32_t keptCommitments = 0;   // Protocol_Commitments at the last write-back that reached the disk
  uint32_t idleCount = 0;
  bool modalDialogOpen = false;
  bool eventLoopRunning = false;
  QTimer* timer = nullptr;
  // Journals.
  FILE* replayFile = nullptr;
  Import* replay = nullptr;
  std::string replayPath;
  bool replayFinished = false;   // its lines are in memory; the file goes once the data file holds them
  uint64_t replayIdentity = 0;   // the replayed journal's identity (0: an earlier version's, without one)
  uint64_t replayEnd = 0;        // and its bytes
  FILE* journal = nullptr;
  uint64_t journalIdentity = 0;
  uint64_t journalSyncedLines = 0;
  bool journalFailed = false;    // a line did not reach the journal: a write-back secures the data
  std::string journalPath;       // this run's journal, named after its data file (JournalPath)
  int journalHold = -1;          // the flock on the journal's inode, from its first use to its removal
  // Memory.
  uint32_t criticalLimit = 40000000;
  bool criticalValid = false;
  bool criticalAnswer = false;
  bool forced = false;
  uint32_t lastCollection = 0;
  uint32_t factor = 1;
  uint32_t measureEnd = 0, measureReset = 0, measureStart = 0;
  // Signals.
  struct sigaction previous[3] = {};
};
State state;

volatile sig_atomic_t signalReceived = 0;
Run_JournalHook journalHook = nullptr;
Run_JournalOpener journalOpener = std::fopen;
int SyncJournalFile(FILE* journal) { return fdatasync(fileno(journal)); }
Run_JournalSync journalSync = SyncJournalFile;
uint64_t journalLineBound = 100000;  // lines of a journal before the data file takes them over
constexpr int kSignals[3] = {SIGINT, SIGHUP, SIGTERM};

// Each run's journal belongs to the data file it writes: "backup.zbak" for
// the data file under its own name, "backup.zbak.<k>" for the run that took
// the name "<data file>.<k>" (another run holds the others). Kept once the
// store is detached, for the journal's removal at the stop.
std::string JournalPath() {
  const std::string& file = FastMemory_Shared::Instance().FileName();
  if (!file.empty()) {
    state.journalPath = Setup_GetJournalPath();
    size_t mem = file.rfind(".mem.");
    if (mem != std::string::npos && mem + 5 < file.size() &&
        file.find_first_not_of("0123456789", mem + 5) == std::string::npos)
      state.journalPath += file.substr(mem + 4);
  }
  return state.journalPath.empty() ? Setup_GetJournalPath() : state.journalPath;
}

void ReleaseJournalHold() {
  if (state.journalHold >= 0) File_Close(state.journalHold);
  state.journalHold = -1;
}

// A journal is held by the run that writes or replays it (an exclusive flock
// on its inode) until it is removed: a journal that another live run holds
// is never replayed, removed or replaced. Takes the hold on the journal at
// `path` unless this run has it already; stops the run when another has it.
void HoldJournal(const std::string& path) {
  if (state.journalHold >= 0) return;
  int hold = File_Hold(path.c_str());
  if (hold == kFile_HeldElsewhere)
    Error_Exit("Journal %s belongs to another run that is still going: this run stops and leaves it alone",
               path.c_str());
  state.journalHold = hold;
}

std::vector<std::string>& pendingMessages() {
  static std::vector<std::string> messages;
  return messages;
}

// The other queues, newest last; and the pending position reports.
struct Queues {
  std::vector<std::string> trayClicks;
  std::vector<std::pair<std::string, std::string>> dialogResults;
  struct Upload {
    uint32_t next;       // the next chunk's number
    std::string key;
    std::string bytes;
  };
  std::vector<Upload> uploads;
  bool positionUnavailable = false;
  bool positionUpdated = false;
  double position[3] = {};
};
Queues queues;

// --- the tray icon ----------------------------------------------------------------

class QtTrayIcon final : public Run_TrayIcon {
 public:
  QtTrayIcon() {
    if (auto* application = qobject_cast<Main_Application*>(QCoreApplication::instance()))
      QObject::connect(&icon_, &QSystemTrayIcon::messageClicked, application,
                       &Main_Application::SystemTrayIconMessageClicked);
  }
  void SetIcon(const QIcon& icon) override { icon_.setIcon(icon); }
  void SetContextMenu(QMenu* menu) override { icon_.setContextMenu(menu); }
  void SetVisible(bool visible) override { icon_.setVisible(visible); }
  void ShowMessage(const QString& title, const QString& text) override {
    icon_.showMessage(title, text, QSystemTrayIcon::NoIcon);
  }

 private:
  QSystemTrayIcon icon_;
};

Run_TrayIcon* MakeQtTrayIcon() { return new QtTrayIcon(); }

struct Tray {
  Run_TrayIconFactory factory = MakeQtTrayIcon;
  std::unique_ptr<Run_TrayIcon> icon;
  QPointer<QMenu> menu;   // the menu instance of the kept tray-menu row; the menus' stop may delete it first
};
Tray tray;

void DeleteTrayMenu() {
  if (tray.icon) tray.icon->SetContextMenu(nullptr);
  delete tray.menu.data();
  tray.menu = nullptr;
}

// Shown with a new pop-up menu of the row, or hidden without one.
void ApplyTrayMenu(const Recno_Ref& row) {
  DeleteTrayMenu();
  if (!row) {
    tray.icon->SetVisible(false);
    return;
  }
  tray.menu = gui.menuCreatePopup ? gui.menuCreatePopup(row) : nullptr;
  tray.icon->SetContextMenu(tray.menu);
  tray.icon->SetVisible(true);
}

// Holder run times are not registered with the objects module; the run deletes them at its stop.
std::vector<HolderRunTime*>& holderRunTimes() {
  static std::vector<HolderRunTime*> list;
  return list;
}

void OnSignal(int) { signalReceived = 1; }

// --- callers -----------------------------------------------------------------------

HolderRunTime_Base* HolderCaller(Holder* holder) { return holder ? ColumnRunTime_HolderRunTime(holder) : nullptr; }
ColumnRunTime* ColumnCaller(const char* name) {
  Column* column = Interface_Column(name);
  return column ? ColumnRunTime_Of(column, {}) : nullptr;
}
std::unique_ptr<MethodRunTime_Handle> MakeInvoker(const char* name) {
  Method* method = Interface_Method(name);
  if (!method) return nullptr;
  auto handle = std::make_unique<MethodRunTime_Handle>();
  // Init comes in step 5; the run time is built now.
  Runnable<MethodRunTime>::GetRunTime(method, {});
  return handle;
}
void InitInvoker(std::unique_ptr<MethodRunTime_Handle>& handle, const char* name, uint32_t bit) {
  if (!handle) return;
  handle->Init(Runnable<MethodRunTime>::GetRunTime(Interface_Method(name), {}), bit);
}

// The required members, all of them bound, or none: an application that
// exports no interface at all has no launch row. Anything in between is a
// usage error, reported before an empty reference could be used.
bool CheckRequiredMembers() {
  static const char* const kColumns[] = {
      "Tier", "Application", "Application_Picturing", "Application_PrintRoot", "Application_Connectivity",
      "Application_Importing", "Application_Exporting", "Application_IdleSteps", "Application_LeftMargin",
      "Application_RightMargin", "Application_TopMargin", "Application_BottomMargin",
  };
  static const char* const kMethods[] = {"main", "Application_Idle"};
  const char* missing = nullptr;
  bool any = false;
  for (const char* name : kColumns) {
    if (Interface_Column(name)) any = true;
    else if (!missing) missing = name;
  }
  for (const char* name : kMethods) {
    if (Interface_Method(name)) any = true;
    else if (!missing) missing = name;
  }
  if (!any) return false;
  if (missing) {
    Log_Warning("Usage Error: The application does not export \"%s\"!", missing);
    Error_Raise(6, "main/run", __LINE__);
  }
  return true;
}

// Read with their state: a member may be a settable column, which has no plain value read.
Recno_Ref ValueAt(ColumnRunTime* column, const Recno_Ref& record) {
  if (!column || !record) return nullptr;
  int32_t valueState = 0;
  return column->GetValueState(record, nullptr, valueState);
}
uint32_t NaturalAt(ColumnRunTime* column, const Recno_Ref& record) {
  Recno_Ref value = ValueAt(column, record);
  return value ? value->ConstantValue() : 0;
}

Recno_Ref TextRecord(const std::string& text) {
  if (!callers.textHolder) return nullptr;
  return callers.textHolder->MakeString(String::FromBytes(text.data(), static_cast<uint32_t>(text.size())));
}

// The address of a server from the application's Connectivity_Address and
// Connectivity_Port, for the current connectivity value.
bool LookupServer(const std::string& name, Client_Address& address) {
  ColumnRunTime* hostColumn = callers.connectivityAddress;
  ColumnRunTime* portColumn = callers.connectivityPort;
  if (!hostColumn || !portColumn || !state.connectivity) return false;
  // The columns are the application's: a shape other than (pair -> text, pair -> number) gives no address.
  HolderRunTime_Base* texts = hostColumn->GetValueHolder();
  if (texts->GetKind() != 4 || portColumn->GetDomainHolder()->GetKind() != 7) return false;
  Recno_Ref serverName = texts->MakeString(String::FromBytes(name.data(), static_cast<uint32_t>(name.size())));
  Recno_Ref pair = portColumn->GetDomainHolder()->MakePair(state.connectivity, serverName);
  Recno_Ref port = ValueAt(portColumn, pair);
  if (!port) return false;
  uint32_t kind = portColumn->GetValueHolder()->GetKind();
  uint32_t number = kind == 3 ? port->NumberValue().ToNatural() : kind == 2 ? port->ConstantValue() : 0;
  if (number < 1 || number > 65535) {
    Log_Warning("Server %s skipped: its port is not 1 to 65535", name.c_str());
    return false;
  }
  Recno_Ref host = ValueAt(hostColumn, pair);
  if (!host) return false;
  String text = host->StringValue();
  address.host.assign(text.Data(), text.Length());
  address.port = number;
  return true;
}

// --- module hooks, in their fixed orders -----------------------------------------------

// Every loaded definition's run time, the last registered first (each run
// time made so far is handed to the objects module by RegisterRunTimes).
// Stores draw their numbers as their run times are made, and a store finds
// its data again only under the same number in every run: so these are made
// before the GUI's start hooks, which make the run times of the members they
// bind, and which a run without a window system does not have. Otherwise a
// windowed run and a BLIND one over the same data file would number the
// application's stores differently, and each would read the other's keys as
// its own.
//
// The bags come in a pass of their own, after the others: the free and
// imported bags own stores, and a bag that a column or method reaches has
// its run time from that one already, under the number that data files
// written so far hold it by; the pass gives the bags that nothing reached
// (the GUI's bound rows, the implementations of a virtual bag) theirs in
// the same fixed order.
void MakeRunTimes() {
  const std::vector<Object*>& objects = Run_GetLoadedObjects();
  for (auto it = objects.rbegin(); it != objects.rend(); ++it) {
    Object* object = *it;
    if (Holder* holder = object->AsHolder()) ColumnRunTime_HolderRunTime(holder);
    else if (Method* method = object->AsMethod()) Runnable<MethodRunTime>::GetRunTime(method, {});
    else if (Column* column = object->AsColumn()) ColumnRunTime_Of(column, {});
  }
  for (auto it = objects.rbegin(); it != objects.rend(); ++it)
    if (Bag* bag = (*it)->AsBag()) BagRunTime_Of(bag, {});
}

void StartModules() {
  // work counter: nothing to start
  // the unit-of-work frames: none is open outside the start-up's own
  Timer_Reset();
  state.exiting = false;
  state.restartRequested = false;
  state.errorStatus = false;
  state.exitRequested = false;
  signalReceived = 0;
  Run_SetRestartRequested(false);
  Object_StartRunTimes();
  Shareable_PoolAll();
  // alarms, strings: nothing to start
  Persist_Start();
  static const Protocol_RunHooks protocolHooks = {&Run_CollectGarbageIfDue, &Setup_GetPreferredBackend, nullptr,
                                                  nullptr};
  Protocol_SetRunHooks(&protocolHooks);
  Protocol_Initialize();
  Guid_CreateTable();
  Depend_Start();
  // free holders: their run times come with the holders'
  MakeRunTimes();
  Call(gui.toolkitStart);
  Call(gui.guiStart);
  Call(gui.modelStart);
  Call(gui.menuStart);
  Call(gui.controlStart);
  Call(gui.windowStart);
  state.clientPending = false;
  if (!Client_HasNoServers()) {
    Client_Initialize();
    state.clientPending = true;
  }
}

void RegisterRunTimes() {
  for (Object* object : Run_GetLoadedObjects()) {
    if (Holder* holder = object->AsHolder())
      for (const auto& entry : holder->RunTimes()) holderRunTimes().push_back(entry.second);
    if (Column* column = object->AsColumn())
      for (const auto& entry : column->RunTimes()) Object_RegisterRunTime(entry.second);
    if (Method* method = object->AsMethod())
      for (const auto& entry : method->RunTimes()) Object_RegisterRunTime(entry.second);
  }
}

void SecondStartModules() {
  Recursive_ActivateAll();
  Preparable_PrepareAll();
  RegisterRunTimes();
  Call(gui.controlStartInvokers);
  Call(gui.menuStartInvokers);
  Call(gui.modelStartInvokers);
  Call(gui.windowStartInvokers);
  Call(gui.toolkitStartInvokers);
}

void StopHooks() {
  Call(gui.windowStop);
  Call(gui.controlStop);
  Call(gui.menuStop);
  Call(gui.screenStop);
  Call(gui.toolkitStop);
  Depend_Destroy();
  Guid_DeleteTable();
  if (!Client_HasNoServers()) Client_Destroy();
  Protocol_Destroy();
  Object_DeleteRunTimes();
  for (HolderRunTime* runTime : holderRunTimes()) delete runTime;
  holderRunTimes().clear();
  Sorter_Registry::DestroyAll();
  Object_EndRun();
  Persist_Stop();
  // strings, alarms: nothing to stop
  Compressable_Context::Shutdown();
}

// --- the environment of MethodRunTime::Invoke ----------------------------------------

bool RecalculateForInvoke() { return Run_RecalculateInSlice(0); }
bool ModelReading() { return Ask(gui.modelIsReading, false); }
bool ControlReading() { return Ask(gui.controlIsReading, false); }
bool WindowReading() { return Ask(gui.windowIsReading, false); }
bool MenuReading() { return Ask(gui.menuIsReading, false); }
bool WindowUpToDate() { return Ask(gui.windowIsUpToDate, true); }
bool ControlUpToDate() { return Ask(gui.controlIsUpToDate, true); }
bool ModelUpToDate() { return Ask(gui.modelIsUpToDate, true); }

void InstallEnvironment() {
  MethodRunTime_Environment environment = MethodRunTime_DefaultEnvironment();
  environment.startSlice = Run_StartSlice;
  environment.isSliceExhausted = Run_IsSliceExhausted;
  environment.recalculateInSlice = RecalculateForInvoke;
  environment.isModelReading = ModelReading;
  environment.isControlReading = ControlReading;
  environment.isWindowReading = WindowReading;
  environment.isMenuReading = MenuReading;
  environment.isWindowUpToDate = WindowUpToDate;
  environment.isControlUpToDate = ControlUpToDate;
  environment.isModelUpToDate = ModelUpToDate;
  environment.isClientOffline = Client_IsOffline;
  environment.clashCount = Client_ClashCount;
  environment.filerClashed = Client_FilerClashed;
  MethodRunTime_SetEnvironment(&environment);
}

void RequestStepNow() {
  if (state.timerAtZero) return;
  state.timerAtZero = true;
  if (state.timer) state.timer->setInterval(0);
}

void Configure();

}  // namespace

// --- set-up and loop ------------------------------------------------------------------

void Run_SetUp() {
  if (state.setUp) Error_Raise(7, "main/run", __LINE__);
  state.setUp = true;
  Guid_Open();
  AutoUnlocker frame;
  // The picturing flag and the tray icon come before the first configuration pass: that pass
  // reads and applies the margins and the tray menu, and a change of them runs it again.
  Recno_Ref launch = state.launchRow.value;
  Recno_Ref picturing = ValueAt(callers.picturing, launch);
  state.picturing = picturing && picturing->BoolValue() && !Main_IsBlind();
  if (state.picturing) {
    tray.icon.reset(tray.factory());
    tray.icon->SetIcon(Run_TrayImages(0, false));
  }
  Configure();
  state.printRoot = ValueAt(callers.printRoot, launch);
  state.idleSteps = NaturalAt(callers.idleSteps, launch);
  const std::string journal = JournalPath();
  if (access(journal.c_str(), F_OK) == 0) Run_StartReplay(journal);
  if (!state.replay) Splash_Close();
  struct sigaction action = {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  for (int i = 0; i < 3; ++i)
    if (sigaction(kSignals[i], &action, &state.previous[i]) != 0) Error_Raise(3, "main/run", __LINE__);
  Startable_RequestStart();
  state.lastCollection = Alarm_UptimeMs();
  state.criticalLimit = Setup_GetCriticalMemoryLimit() * 1048576u;
  Log_Warning("Setting critical memory limit to %u", state.criticalLimit);
  state.criticalValid = false;
}

namespace {

void Run_Loop() {
  Run_SetUp();
  QCoreApplication* application = QCoreApplication::instance();
  state.timer = new QTimer(application);
  QObject::connect(state.timer, SIGNAL(timeout()), application, SLOT(MainStep()));
  state.timer->start(0);
  state.timerAtZero = true;
  state.started = true;
  state.eventLoopRunning = true;
  if (const auto read = Run_GetGuiHooks().screenReadClipboard) {
    AutoUnlocker frame;   // before the loop: no event's frame around it
    read();
  }
  QCoreApplication::exec();
  state.eventLoopRunning = false;
  state.started = false;
  delete state.timer;
  state.timer = nullptr;
  if (!Main_IsSessionClosing()) Run_Shutdown();
}

// --- idle ----------------------------------------------------------------------------

void Run_IdleStep() {
  state.idleCompleted = true;
  AutoUnlocker frame;
  if (!state.startMethodDone) {
    if (callers.start) {
      Recno_Ref record = callers.mainHolder ? callers.mainHolder->GetGlobal() : nullptr;
      state.startMethodDone = MethodRunTime::Invoke(*callers.start, record, false);
      if (state.startMethodDone) Log_Warning("Start method committed");
    }
    return;
  }
  if (state.modalDialogOpen || !callers.idle) return;
  for (uint32_t i = 1; i <= state.idleSteps; ++i) {
    if (Main_IsSessionClosing()) continue;
    Recno_Ref argument = callers.idleHolder->MakePair(state.launchRow.value, callers.naturalHolder->MakeNatural(i));
    MethodRunTime::Invoke(*callers.idle, argument, false);
    if (MethodRunTime_InvokeTimedOut()) state.idleCompleted = false;
  }
}

// The first line of every journal names it, so that the data file can say
// how much of which journal it holds (Store_MarkJournal). An earlier
// version's reader takes it for a line of an unknown object and skips it.
constexpr char kJournalIdentityLine[] = "__journal; G; ";

uint64_t NewJournalIdentity() {
  std::random_device device;
  uint64_t identity = (uint64_t{device()} << 32) | device();
  return identity ? identity : 1;
}

// The data file's next write-back holds every line of the journal written so far.
void MarkJournalInDataFile() {
  if (state.journal) {
    std::fflush(state.journal);
    long at = std::ftell(state.journal);
    if (state.journalIdentity && at >= 0) Store_MarkJournal(state.journalIdentity, static_cast<uint64_t>(at));
  } else if (state.replayFinished && state.replayIdentity) {
    Store_MarkJournal(state.replayIdentity, state.replayEnd);
  }
}

// Everything the run holds goes to the data file, as at the first idle step.
void WriteEverythingBack() {
  MarkJournalInDataFile();
  Depend_SaveLastPrimary();
  Guid_Flush();
  Store_FlushAll();
}

void OnJournalFailed(FILE*) {
  if (!state.journalFailed) {
    Log_Warning("Journal %s cannot be written: %s; the data are written back", JournalPath().c_str(),
                std::strerror(errno));
    std::fprintf(stderr, "\nJournal %s cannot be written: %s; the data are written back\n\n",
                 JournalPath().c_str(), std::strerror(errno));
    std::fflush(stderr);
  }
  state.journalFailed = true;
}

// This run's journal, begun once the data file holds everything before it:
// after a write-back that reached the disk the old journal (a replayed one,
// or this run's earlier one) is removed and a new one begun; after a refused
// write-back the old one is kept and the new lines follow it.
void BeginJournal() {
  std::string path = JournalPath();
  bool fresh = true;
  HoldJournal(path);
  if (Store_IsDataFileDurable()) {
    // The new journal is made under a name of its own and held before it
    // replaces the old one in one rename: the journal's name never names a
    // file that this run does not hold.
    std::string made = path + ".new." + std::to_string(getpid());
    state.replayFinished = false;
    state.journal = journalOpener(made.c_str(), "w");
    int hold = state.journal ? File_Hold(made.c_str()) : -1;
    if (hold >= 0 && File_Rename(made.c_str(), path.c_str())) {
      bool replaced = state.journalHold >= 0;
      ReleaseJournalHold();
      state.journalHold = hold;
      if (replaced && journalHook) journalHook(kRun_JournalRemoved);
    } else {
      int error = errno;
      if (hold >= 0) File_Close(hold);
      if (state.journal) std::fclose(state.journal);
      File_Remove(made.c_str());
      state.journal = nullptr;
      // The data file holds the old journal's lines, and it must not come
      // back over the changes the run makes without a journal.
      if (File_Remove(path.c_str()) && journalHook) journalHook(kRun_JournalRemoved);
      ReleaseJournalHold();
      errno = error;
    }
  } else {
    state.journal = journalOpener(path.c_str(), "a+");
    if (state.journal) HoldJournal(path);
    // A line cut by the stop of the run that wrote it is ended, so that it fails alone.
    if (state.journal && std::fseek(state.journal, -1, SEEK_END) == 0) {
      fresh = false;
      if (std::fgetc(state.journal) != '\n') {
        std::fseek(state.journal, 0, SEEK_END);
        std::fputc('\n', state.journal);
      }
    }
  }
  state.journalSyncedLines = 0;
  if (!state.journal) {
    Log_Warning("Journal %s cannot be created: %s; the data are written back at every idle step", path.c_str(),
                std::strerror(errno));
    return;
  }
  std::setvbuf(state.journal, nullptr, _IOLBF, 1024);
  state.journalIdentity = fresh ? NewJournalIdentity() : state.replayIdentity;
  bool named = !fresh || (std::fprintf(state.journal, "%s%016llx\n", kJournalIdentityLine,
                                       static_cast<unsigned long long>(state.journalIdentity)) > 0 &&
                          !std::ferror(state.journal));
  Exim_PushFile(state.journal, OnJournalFailed);
  if (!named) {
    // The journal fails already: said as any failed line, and the error
    // flag goes, so that the next line that does reach it is not taken for
    // failed. A journal without its name is replayed whole, which is safe:
    // nothing of it is marked as held by the data file.
    state.journalIdentity = 0;
    std::clearerr(state.journal);
    OnJournalFailed(state.journal);
  }
}

void EndJournal() {
  if (!state.journal) return;
  Exim_RemoveFile(state.journal);
  // A stream that failed is gone all the same; its data are written back.
  if (std::fclose(state.journal) != 0 && !state.journalFailed) Error_Raise(3, "main/run", __LINE__);
  state.journal = nullptr;
}

// A journal that failed: the data file takes what the journal could not,
// and a new journal begins; a data file that cannot take it either ends the
// run before it changes data it cannot keep.
void SecureData() {
  Protocol_SaveState();
  WriteEverythingBack();
  if (!Store_IsDataFileDurable())
    Error_Exit("The run stops: neither its journal %s nor its data file can be written; the changes since the data "
               "file's last write-back are lost",
               JournalPath().c_str());
  EndJournal();
  state.journalFailed = false;
  BeginJournal();
}

// A journal past its bound: the data file takes its lines and a new journal
// begins, so that a crash never replays more than the bound.
constexpr long kJournalByteBound = 64L << 20;

bool JournalIsFull() {
  if (!state.journal) return false;
  return Exim_LinesInFile(state.journal) >= journalLineBound || std::ftell(state.journal) >= kJournalByteBound;
}

void Run_EnterIdle() {
  // Every idle step: confirmations go out and the queues reach the message memory.
  Protocol_FlushConnections();
  Protocol_SaveState();
  uint32_t commitments = Protocol_Commitments();
  if (!state.firstIdleDone) {
    Store_UnlockDataFile();
    WriteEverythingBack();
    BeginJournal();
    state.firstIdleDone = true;
  } else if (!state.journal || JournalIsFull()) {
    // Without a journal every idle step writes the data back.
    WriteEverythingBack();
    if (Store_IsDataFileDurable()) {
      EndJournal();
      BeginJournal();
    } else if (!state.journal) {
      Error_Exit("The run stops: neither its journal %s nor its data file can be written",
                 JournalPath().c_str());
    }
  } else {
    // Server data lives in the data file, not in the journal: once a server
    // may hold a change or a confirmation of this run, a crash must not take
    // the message memory and the numbering back. The journal goes on; its mark
    // in the data file says how much of it the file holds.
    if (commitments != state.keptCommitments) WriteEverythingBack();
    if (Exim_LinesInFile(state.journal) != state.journalSyncedLines) {
      // A burst of changes is over: its lines go to the disk.
      if (std::fflush(state.journal) != 0 || journalSync(state.journal) != 0) OnJournalFailed(state.journal);
      state.journalSyncedLines = Exim_LinesInFile(state.journal);
    }
  }
  // Every branch that met new commitments wrote the data file back.
  if (Store_IsDataFileDurable()) state.keptCommitments = commitments;
  if (state.timerAtZero) {
    state.timerAtZero = false;
    if (state.timer) state.timer->setInterval(500);
  }
  ++state.idleCount;
}

void Run_Utilization::Fire() {
  Run_UtilizationTick(state.idleCount);
  state.idleCount = 0;
}

void FinishMeasurement() {
  uint32_t now = Alarm_UptimeMs();
  uint32_t seconds = now / 1000;
  state.factor = seconds - state.measureReset;
  if (state.factor == 0) state.factor = 1;
  state.measureReset = 0;
  Log_Warning("Garbage collection finished in %u milliseconds, pending writes=%u", now - state.measureStart, 0u);
}

// --- configuration -----------------------------------------------------------------

void Configure() {
  if (!state.secondary) return;
  AutoUnlocker frame;
  uint32_t mark = Depend_ReadMark();
  Run_ConfigurationPass(0);
  state.secondary->RegisterItem(Depend_Key{0, &state.secondarySlot}, mark, 1000, 0);
}

bool Run_Secondary::RecalculateItem(Depend_Key&, uint32_t&, int32_t&, uint32_t) {
  Run_ConfigurationPass(0);
  return false;
}

}  // namespace

// ---------------------------------------------------------------------------
// Hooks

void Run_SetGuiHooks(const Run_GuiHooks* hooks) { gui = hooks ? *hooks : Run_GuiHooks{}; }
const Run_GuiHooks& Run_GetGuiHooks() { return gui; }

// ---------------------------------------------------------------------------
// Start-up

std::string Run_LaunchText(const std::vector<std::string>& parameters) {
  std::string text;
  for (size_t i = 0; i < parameters.size(); ++i) {
    if (i) text += '\0';
    text += parameters[i];
  }
  return text;
}

void Run_RunIt() {
  HolderRunTime_RegisterFactories();
  ColumnRunTime_RegisterFactories();
  BagRunTime_RegisterFactories();
  ImportedBag_RegisterFactory();
  MethodRunTime_RegisterFactories();
  ImportedData_RegisterFactories();
  RunActions_Install();
  Setup_SetRunHooks(RequestStepNow, [] { state.criticalValid = false; });
  InstallEnvironment();
  Client_SetAddressLookup(LookupServer);
  StartModules();
  Log_Warning("Run::RunIt - starting main runtime activations");

  bool complete = CheckRequiredMembers();
  if (complete) {
    callers.mainHolder = HolderCaller(Interface_Method("main")->Domain());
    callers.boolHolder = HolderCaller(Interface_Column("Application_Picturing")->ValueHolder());
    callers.naturalHolder = HolderCaller(Interface_Column("Application_IdleSteps")->ValueHolder());
    callers.textHolder = HolderCaller(Interface_Column("Tier")->ValueHolder());
    callers.applicationHolder = HolderCaller(Interface_Column("Application_Picturing")->Domain());
    callers.idleHolder = HolderCaller(Interface_Method("Application_Idle")->Domain());
    // Each optional event method's records are built with its own holder.
    if (Method* remote = Interface_Method("Application_RemoteInvoke"))
      callers.remoteInvokeHolder = HolderCaller(remote->Domain());
    if (Method* click = Interface_Method("Application_SystemTrayIconMessageClicked"))
      callers.trayClickHolder = HolderCaller(click->Domain());
    if (Method* dialog = Interface_Method("Application_FileDialogCompleted"))
      callers.dialogHolder = HolderCaller(dialog->Domain());
    if (Method* position = Interface_Method("Application_PositionUpdated"))
      callers.positionHolder = HolderCaller(position->Domain());
    if (Method* upload = Interface_Method("Application_UploadImage")) callers.uploadHolder = HolderCaller(upload->Domain());
    callers.imageHolder = HolderCaller(Interface_Holder("Image"));
    if (Column* menu = Interface_Column("Application_SystemTrayMenu")) callers.menuHolder = HolderCaller(menu->ValueHolder());
    callers.picturing = ColumnCaller("Application_Picturing");
    callers.printRoot = ColumnCaller("Application_PrintRoot");
    callers.connectivity = ColumnCaller("Application_Connectivity");
    callers.connectivityAddress = ColumnCaller("Connectivity_Address");
    callers.connectivityPort = ColumnCaller("Connectivity_Port");
    callers.idleSteps = ColumnCaller("Application_IdleSteps");
    callers.margins[0] = ColumnCaller("Application_LeftMargin");
    callers.margins[1] = ColumnCaller("Application_RightMargin");
    callers.margins[2] = ColumnCaller("Application_TopMargin");
    callers.margins[3] = ColumnCaller("Application_BottomMargin");
    callers.importing = ColumnCaller("Application_Importing");
    callers.exporting = ColumnCaller("Application_Exporting");
    callers.launch = ColumnCaller("Application");
    callers.tier = ColumnCaller("Tier");
    callers.language = ColumnCaller("Application_Language");
    callers.overrideCursor = ColumnCaller("Application_OverrideCursor");
    callers.trayCount = ColumnCaller("Application_SystemTrayCount");
    callers.trayMenu = ColumnCaller("Application_SystemTrayMenu");
    callers.imageSizeLimit = ColumnCaller("Application_ImageSizeLimit");
    callers.imageSectionCount = ColumnCaller("Application_ImageSectionCount");
    callers.imageSectionContent = ColumnCaller("Application_ImageSectionContent");
    callers.start = MakeInvoker("main");
    callers.idle = MakeInvoker("Application_Idle");
    callers.remoteInvoke = MakeInvoker("Application_RemoteInvoke");
    callers.trayClick = MakeInvoker("Application_SystemTrayIconMessageClicked");
    callers.dialogCompleted = MakeInvoker("Application_FileDialogCompleted");
    callers.uploadImage = MakeInvoker("Application_UploadImage");
    callers.api = MakeInvoker("Application_Api");
    callers.positionUnavailable = MakeInvoker("Application_PositionUnavailable");
    callers.positionUpdated = MakeInvoker("Application_PositionUpdated");
  }

  SecondStartModules();

  InitInvoker(callers.idle, "Application_Idle", 32);
  InitInvoker(callers.remoteInvoke, "Application_RemoteInvoke", 256);
  InitInvoker(callers.trayClick, "Application_SystemTrayIconMessageClicked", 0x10000000);
  InitInvoker(callers.dialogCompleted, "Application_FileDialogCompleted", 512);
  InitInvoker(callers.uploadImage, "Application_UploadImage", 512);
  InitInvoker(callers.api, "Application_Api", 0x8000000);
  InitInvoker(callers.positionUnavailable, "Application_PositionUnavailable", 0x40000000);
  InitInvoker(callers.positionUpdated, "Application_PositionUpdated", 0x40000000);
  InitInvoker(callers.start, "main", 1);

  Interface_Clear();

  Depletable_DeleteRegistry();
  Object_BeginDeletion();
  Run_DeleteLoadedObjects();
  Object_Start();
  Shareable_ClosePhase();
  FastMemory_Startup::Release();

  Startable_RequestStart();
  state.startMethodDone = false;
  Object_LogGenerated();
  Depend_LoadLastPrimary();

  state.secondary = new Run_Secondary();

  AutoUnlocker frame;
  state.launchRow.value = nullptr;
  if (callers.launch) {
    Recno_Ref text = TextRecord(Run_LaunchText(Setup_GetStartParameters()));
    state.launchRow.value = callers.launch->GetValue(text, nullptr);
  }
}

void Run_RunApplication() {
  Run_RunIt();
  // There is no unsubscription: the list is emptied before the event goes.
  auto utilization = std::make_unique<Run_Utilization>();
  Alarm_Subscribe(utilization.get(), 10);
  if (state.launchRow.value) Run_Loop();
  else Log_Warning("Main without Launch");
  if (!Main_IsSessionClosing()) Run_StopModules();
  Alarm_Clear();
}

Recno_Ref Run_GetLaunchRow() { return state.launchRow.value; }
bool Run_IsPicturing() { return state.picturing; }

// ---------------------------------------------------------------------------
// The main step

void Run_MainStep() {
  if (!state.started || state.stepInProgress || Ask(gui.guiIsDelivering, false)) return;
  Run_Step();
}

void Run_Step() {
  System_StatusHook(1, 0, 0);
  Run_CollectGarbageIfDue();
  bool busy = Run_WorkStep();
  if (busy && !state.timerAtZero) {
    state.timerAtZero = true;
    if (state.timer) state.timer->setInterval(0);
  }
  if (!busy) {
    if (state.idleCompleted && state.measureReset != 0) FinishMeasurement();
    if (!state.previousBusy) Run_EnterIdle();
  }
  state.previousBusy = busy;
  if (state.journalFailed) SecureData();
  if (state.exitRequested && !state.replay) RequestExit();
}

bool Run_WorkStep() {
  AutoUnlocker frame;
  state.sliceStart = Alarm_UptimeMs();
  state.stepInProgress = true;
  struct Done {
    ~Done() { state.stepInProgress = false; }
  } done;

  Alarm_Tick();
  Protocol_Step();
  if (!Client_HasNoServers()) Client_MainStep();
  if (signalReceived) state.exitRequested = true;

  if (!queues.trayClicks.empty()) {
    std::string click = std::move(queues.trayClicks.back());
    queues.trayClicks.pop_back();
    if (Run_DeliverTrayClick(click)) return true;
  }
  std::vector<std::string>& messages = pendingMessages();
  if (!messages.empty()) {
    std::string message = std::move(messages.back());
    messages.pop_back();
    if (Run_DeliverMessage(message)) return true;
  }
  if (!queues.dialogResults.empty()) {
    std::pair<std::string, std::string> result = std::move(queues.dialogResults.back());
    queues.dialogResults.pop_back();
    if (!callers.dialogCompleted) return false;
    HolderRunTime_Base* texts = callers.dialogHolder->GetSecondHolder();
    Recno_Ref argument = callers.dialogHolder->MakePair(
        state.launchRow.value, texts->MakePair(TextRecord(result.first), TextRecord(result.second)));
    if (MethodRunTime::Invoke(*callers.dialogCompleted, argument, false)) return true;
    queues.dialogResults.push_back(std::move(result));
  }
  if (!queues.uploads.empty()) {
    Queues::Upload& upload = queues.uploads.back();
    if (!callers.uploadImage) {
      queues.uploads.pop_back();
      return false;
    }
    constexpr size_t kChunk = 32768;
    size_t from = upload.next * kChunk;
    std::string chunk = upload.bytes.substr(from, kChunk);
    HolderRunTime_Base* texts = callers.uploadHolder->GetSecondHolder();
    Recno_Ref argument =
        callers.uploadHolder->MakePair(state.launchRow.value, texts->MakePair(TextRecord(upload.key), TextRecord(chunk)));
    if (MethodRunTime::Invoke(*callers.uploadImage, argument, false)) {
      if ((upload.next + 1) * kChunk < upload.bytes.size()) ++upload.next;
      else queues.uploads.pop_back();
      return true;
    }
  }
  if (queues.positionUnavailable && Run_PositionUnavailable()) {
    queues.positionUnavailable = false;
    return true;
  }
  if (queues.positionUpdated && Run_PositionUpdated(queues.position[0], queues.position[1], queues.position[2])) {
    queues.positionUpdated = false;
    return true;
  }
  if (state.replay) {
    Run_ReplayStep();
    return true;
  }
  // client, file back end: not built
  if (Security_Poll()) return true;
  if (Run_RecalculateInSlice(0)) return true;
  if (state.picturing && gui.guiProcessActions && gui.guiProcessActions(true)) return true;
  Exim_EndGroup();
  Run_IdleStep();
  if (!state.picturing) return false;
  if (Ask(gui.windowProcessDirty, false)) return true;
  if (Ask(gui.controlProcessDirty, false)) return true;
  if (Ask(gui.modelProcessDirty, false)) return true;
  if (gui.guiProcessActions && gui.guiProcessActions(false)) return true;
  return Ask(gui.menuProcessDirty, false);
}

void Run_StartSlice() { state.sliceStart = Alarm_UptimeMs(); }

bool Run_IsSliceExhausted() {
  if (state.exitRequested && !state.replay) return true;
  if (Run_IsMemoryCritical()) return true;
  return Alarm_UptimeMs() - state.sliceStart > 50;
}

bool Run_RecalculateInSlice(uint32_t level) {
  (void)level;   // the graph recalculates every level in one step
  if (state.exitRequested && !state.replay) return true;
  bool worked = false;
  for (;;) {
    if (Run_IsMemoryCritical()) return true;
    if (Alarm_UptimeMs() - state.sliceStart > 50) return true;
    if (!Depend_Recalculate()) return worked;
    worked = true;
    if (state.exitRequested && !state.replay) return true;
  }
}

bool Run_IsEventLoopRunning() { return state.eventLoopRunning; }
int Run_TimerInterval() { return state.timer ? state.timer->interval() : -1; }
bool Run_IsTimerAtZero() { return state.timerAtZero; }

bool Run_DeliverMessage(const std::string& message) {
  if (!callers.remoteInvoke) {
    if (!state.eventLoopRunning) pendingMessages().push_back(message);
    return false;
  }
  AutoUnlocker frame;
  Recno_Ref argument = callers.remoteInvokeHolder->MakePair(state.launchRow.value, TextRecord(message));
  if (MethodRunTime::Invoke(*callers.remoteInvoke, argument, false)) return true;
  pendingMessages().push_back(message);
  return false;
}

const std::vector<std::string>& Run_PendingMessages() { return pendingMessages(); }

bool Run_DeliverTrayClick(const std::string& text) {
  if (!callers.trayClick) return false;
  AutoUnlocker frame;
  Recno_Ref argument = callers.trayClickHolder->MakePair(state.launchRow.value, TextRecord(text));
  if (MethodRunTime::Invoke(*callers.trayClick, argument, false)) return true;
  queues.trayClicks.push_back(text);
  return false;
}

// Our notifications are shown through the tray icon itself, so its click names the last one.
void Run_DeliverLastTrayMessageClick() {
  if (state.trayMessageShown) Run_DeliverTrayClick(state.lastTrayMessage);
}

const std::vector<std::string>& Run_PendingTrayClicks() { return queues.trayClicks; }

std::string Run_UploadImage(const std::string& bytes) {
  // Without the "Image" class there is no record to name the image by.
  if (!callers.imageHolder) return "";
  AutoUnlocker frame;
  Recno_Ref record = callers.imageHolder->NewFree();
  String identity = record ? record->FreeIdentity() : String();
  static const char kHex[] = "0123456789ABCDEF";
  std::string key;
  for (uint32_t i = 0; i < identity.length; ++i) {
    unsigned char byte = static_cast<unsigned char>(identity.Data()[i]);
    key += kHex[byte >> 4];
    key += kHex[byte & 15];
  }
  queues.uploads.push_back({0, key, bytes});
  return key;
}

void Run_QueueDialogCompleted(const std::string& identifier, const std::string& result) {
  queues.dialogResults.emplace_back(identifier, result);
}

void Run_QueuePositionUnavailable() { queues.positionUnavailable = true; }

bool Run_PositionUnavailable() {
  if (!callers.positionUnavailable) return true;
  AutoUnlocker frame;
  if (MethodRunTime::Invoke(*callers.positionUnavailable, state.launchRow.value, false)) return true;
  queues.positionUnavailable = true;
  return false;
}

bool Run_PositionUpdated(double latitude, double longitude, double altitude) {
  if (!callers.positionUpdated) return true;
  AutoUnlocker frame;
  HolderRunTime_Base* coordinates = callers.positionHolder->GetSecondHolder();
  HolderRunTime_Base* plane = coordinates->GetFirstHolder();
  HolderRunTime_Base* numbers = plane->GetFirstHolder();
  auto number = [&](double x) { return std::isfinite(x) ? numbers->MakeNumber(Number::FromDouble(x)) : nullptr; };
  Recno_Ref argument = callers.positionHolder->MakePair(
      state.launchRow.value,
      coordinates->MakePair(plane->MakePair(number(latitude), number(longitude)), number(altitude)));
  if (MethodRunTime::Invoke(*callers.positionUpdated, argument, false)) return true;
  queues.positionUpdated = true;
  queues.position[0] = latitude;
  queues.position[1] = longitude;
  queues.position[2] = altitude;
  return false;
}

// ---------------------------------------------------------------------------
// Crash-journal replay

void Run_StartReplay(const std::string& path) {
  HoldJournal(path);
  // The user can mend what keeps a journal from being read: the message names the file and the reason.
  state.replayFile = std::fopen(path.c_str(), "r");
  if (!state.replayFile) Error_Exit("Journal %s cannot be read: %s", path.c_str(), std::strerror(errno));
  struct stat journalStatus;
  if (fstat(fileno(state.replayFile), &journalStatus) != 0 || !S_ISREG(journalStatus.st_mode))
    Error_Exit("Journal %s cannot be read: %s", path.c_str(), "it is not a regular file");
  std::setvbuf(state.replayFile, nullptr, _IOLBF, 1024);
  // A journal that names itself is replayed from where the data file's hold of it ends.
  char first[64] = "";
  state.replayIdentity = 0;
  size_t prefix = sizeof kJournalIdentityLine - 1;
  if (std::fgets(first, sizeof first, state.replayFile) && std::strncmp(first, kJournalIdentityLine, prefix) == 0)
    state.replayIdentity = std::strtoull(first + prefix, nullptr, 16);
  if (state.replayIdentity == 0) {
    std::rewind(state.replayFile);
  } else if (state.replayIdentity == Store_JournalIdentity() &&
             Store_JournalBytes() > static_cast<uint64_t>(std::ftell(state.replayFile))) {
    std::fseek(state.replayFile, static_cast<long>(Store_JournalBytes()), SEEK_SET);
  }
  state.replayPath = path;
  state.replay = new Import(state.replayFile, Import_Mode::Journal);
}

bool Run_IsReplaying() { return state.replay != nullptr; }

// The transient bytes a replay holds before it collects: the run that
// wrote the journal held its changes only until its next collection, and a
// replay that never recalculates would otherwise hold every line's changes
// until the pool reached the critical limit. The bound is the replay's peak
// above a run on the same data (32 MiB made a replay of 10^6 lines peak at
// 1.5 times such a run); the collections it costs are cheap, as a replay
// makes no secondary items to rebuild.
constexpr uint32_t kRun_ReplayTransientBytes = 8u << 20;

void Run_ReplayStep() {
  if (!state.replay) return;
  int result = Exim_RestoreLines(*state.replay, true, 1000);
  // Between two lines: the collection at the next step commits what the replay holds.
  if (FastMemory_Transient::Pool().ByteCount() > kRun_ReplayTransientBytes) Run_ForceGarbageCollection();
  if (result == kExim_AtMarker) {
    Import_NextLine(*state.replay, 5);
    return;
  }
  if (result != kExim_AtEnd) return;
  delete state.replay;
  state.replay = nullptr;
  struct stat status;
  state.replayEnd = fstat(fileno(state.replayFile), &status) == 0 ? static_cast<uint64_t>(status.st_size) : 0;
  if (std::fclose(state.replayFile) != 0) Error_Raise(3, "main/run", __LINE__);
  state.replayFile = nullptr;
  Exim_FinishRestore();
  // The journal stays until the data file that holds its lines is on the
  // disk: the write-back of the first idle step, or of the detach.
  state.replayFinished = true;
  Splash_Close();
}

// ---------------------------------------------------------------------------
// Memory and collection

bool Run_IsMemoryCritical() {
  if (!state.launchRow.value && !state.launchRow.IsPending()) return false;
  if (state.criticalValid) return state.criticalAnswer;
  state.criticalValid = true;
  state.criticalAnswer = Depend_IsScratchOversized() || Store_IsNearlyFull() ||
                         FastMemory_Transient::Pool().ByteCount() > state.criticalLimit;
  return state.criticalAnswer;
}

void Run_ForceGarbageCollection() { state.forced = true; }

void Run_CollectGarbageIfDue() {
  if (state.stepInProgress) return;
  if (!state.forced) {
    uint32_t elapsed = Alarm_UptimeMs() - state.lastCollection;
    if (!Run_IsMemoryCritical() && elapsed <= 3600000u) {
      if (elapsed <= state.factor * 100000u) return;
      if (state.measureReset != 0) return;
    }
  }
  if (Protocol_MessageMemorySize() < 50000 || Main_IsBlind()) Protocol_FlushConnections();
  Run_CollectGarbage();
  state.forced = false;
  state.lastCollection = Alarm_UptimeMs();
  if (!state.timerAtZero) {
    state.timerAtZero = true;
    if (state.timer) state.timer->setInterval(0);
  }
}

void Run_CollectGarbage() {
  uint32_t start = Alarm_UptimeMs();
  FastMemory_Classes& pool = FastMemory_Main::Pool();
  uint32_t category = pool.PeakCategory();
  Log_Warning("Maximum memory (%lu bytes) consumed by %d (current %d)",
              static_cast<unsigned long>(pool.Category(category).peak), static_cast<int>(category),
              static_cast<int>(pool.Category(category).current));
  if (state.picturing) {
    if (Ask(gui.windowIsReading, false)) Error_Raise(7, "main/run", __LINE__);
    Call(gui.windowDetachAll);
    Call(gui.controlDetachAll);
    Call(gui.modelDetachAll);
    Call(gui.menuDetachAll);
    Call(gui.guiSaveActionQueue);
  }
  state.printRoot = nullptr;
  state.connectivity = nullptr;
  if (callers.trayMenu) state.trayMenuRow.Save();
  state.launchRow.Save();
  {
    AutoUnlocker frame;
    Exim_FinishRestore();
  }
  Depend_Collect();
  Depend_SetClosedState(8);
  Persist_Commit();
  Depend_SetClosedState(6);
  // The registry holds temporary primary ids that the collection gives out afresh.
  LowFile_ClearWatches();
  Depend_SetClosedState(5);
  Depend_SetClosedState(4);
  Depend_SetClosedState(3);
  RecnoCache_Clear();
  Depend_SetClosedState(2);
  FastMemory_Transient::Release();
  FastMemory_Transient::Init();
  AutoUnlocker::ForgetAll();
  uint32_t reset = Alarm_UptimeMs();
  AutoUnlocker frame;
  Depend_SetClosedState(1);
  Store_EndCommit();
  Depend_SetClosedState(0);
  if (callers.trayMenu) state.trayMenuRow.Restore(callers.menuHolder);
  state.launchRow.Restore(callers.applicationHolder);
  state.printRoot = ValueAt(callers.printRoot, state.launchRow.value);
  if (state.picturing) {
    Call(gui.guiRestoreActionQueue);
    Call(gui.menuReattachAll);
    Call(gui.modelReattachAll);
    Call(gui.controlReattachAll);
    Call(gui.windowReattachAll);
  }
  Configure();
  state.criticalValid = false;
  if (Setup_IsAutomaticMemory()) {
    state.measureEnd = Alarm_UptimeMs() / 1000;
    state.measureReset = reset / 1000 == 0 ? 1 : reset / 1000;
    state.measureStart = start;
  }
}

// ---------------------------------------------------------------------------
// Exit

void RequestExit() {
  state.exiting = true;
  if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      if (widget->windowModality() == Qt::NonModal) continue;
      Log_Warning("RequestExit is deleting modal widget %p %s", static_cast<void*>(widget),
                  widget->windowTitle().toLatin1().constData());
      widget->deleteLater();
    }
  }
  // Qt 6's quit() first asks every window to close and gives up when one
  // refuses; the main window refuses and hands the close to the
  // application, so an exit request would never end the loop (and every
  // step would queue another close). exit(0) ends the loop as it is.
  QMetaObject::invokeMethod(QCoreApplication::instance(), [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
}

bool Run_IsExiting() { return state.exiting; }
bool Run_IsErrorExitRequested() { return state.errorStatus; }
void Run_RequestErrorExit() { state.errorStatus = true; }

void Run_Shutdown() {
  if (Run_IsRestartRequested()) Splash_Show();
  if (!state.setUp) Error_Raise(7, "main/run", __LINE__);
  state.setUp = false;
  System_StatusHook(2, 0, 0);
  if (Client_IsStarted()) Client_StopAll();
  // The tray menu is a menu instance: it goes while its foundry can still take it back.
  DeleteTrayMenu();
  Call(gui.windowDetachAll);
  Call(gui.controlDetachAll);
  Call(gui.modelDetachAll);
  Call(gui.menuDetachAll);
  Call(gui.guiSaveActionQueue);
  Run_WriteDeferredBackup();
  for (int i = 2; i >= 0; --i)
    if (sigaction(kSignals[i], &state.previous[i], nullptr) != 0) Error_Raise(3, "main/run", __LINE__);
  tray.icon.reset();
  state.lastTrayCount = 4294967295u;
  state.trayMessageShown = false;
  Alarm_Clear();
  Depend_Close();
  Guid_Close();
  Store_Report();
  Depend_Collect();
  Depend_SetClosedState(8);
  Persist_Commit();
  Depend_SetClosedState(7);
  Store_EndCommit();
  Depend_SetClosedState(0);
  LowFile_ClearWatches();
  state.printRoot = nullptr;
  state.connectivity = nullptr;
  state.launchRow.value = nullptr;
  state.trayMenuRow.value = nullptr;
  state.picturing = false;
}

void Run_StopModules() {
  // The detach's write-back holds every journal line written so far.
  if (Store_IsAttached()) MarkJournalInDataFile();
  delete state.secondary;
  state.secondary = nullptr;
  callers = Callers();
  StopHooks();
  Run_CloseJournal();
  MethodRunTime_SetEnvironment(nullptr);
  Setup_SetRunHooks(nullptr, nullptr);
}

void Run_CloseJournal() {
  // This run's journal, or a replayed journal whose lines the run holds.
  if (!state.journal && !state.replayFinished) {
    ReleaseJournalHold();
    return;
  }
  EndJournal();
  state.replayFinished = false;
  std::string path = JournalPath();
  if (!Store_IsDataFileDurable()) {
    Log_Warning("Journal %s kept: the data file was not written back", path.c_str());
    std::fprintf(stderr, "\nJournal %s kept: the data file was not written back\n\n", path.c_str());
    ReleaseJournalHold();
    return;
  }
  // Removed while held: a start that opened it meanwhile finds it gone once it holds it.
  if (!File_Remove(path.c_str()) && errno != ENOENT) Error_Raise(3, "main/run", __LINE__);
  ReleaseJournalHold();
  if (journalHook) journalHook(kRun_JournalRemoved);
}

void Run_SetJournalHook(Run_JournalHook hook) { journalHook = hook; }
void Run_SetJournalBound(uint64_t lines) { journalLineBound = lines ? lines : 100000; }
void Run_SetJournalOpener(Run_JournalOpener opener, Run_JournalSync sync) {
  journalOpener = opener ? opener : std::fopen;
  journalSync = sync ? sync : SyncJournalFile;
}

void Run_ShutDownNow() {
  if (!state.setUp) return;
  Run_Shutdown();
  Run_StopModules();
}

// ---------------------------------------------------------------------------
// Configuration

void Run_ConfigurationPass(uint32_t item) {
  if (item != 0) Error_Raise(7, "main/run", __LINE__);
  Recno_Ref launch = state.launchRow.value;
  Recno_Ref connectivity = ValueAt(callers.connectivity, launch);
  if (!Recno_Same(connectivity, state.connectivity)) state.connectivity = connectivity;
  // The lookups read the address columns inside the pass, so a change of them runs it again.
  if (state.clientPending) {
    state.clientPending = false;
    Client_Start();
  } else {
    Client_Reconfigure();
  }
  if (state.picturing && gui.guiSetMargins)
    gui.guiSetMargins(NaturalAt(callers.margins[0], launch), NaturalAt(callers.margins[1], launch),
                      NaturalAt(callers.margins[2], launch), NaturalAt(callers.margins[3], launch));
  if (callers.overrideCursor && gui.screenSetCursorFile) {
    Recno_Ref cursor = ValueAt(callers.overrideCursor, launch);
    std::string path = cursor ? cursor->StringValue().ToStd() : std::string();
    gui.screenSetCursorFile(cursor ? &path : nullptr);
  }
  if (tray.icon && callers.trayMenu) {
    Recno_Ref menu = ValueAt(callers.trayMenu, launch);
    if (!Recno_Same(menu, state.trayMenuRow.value)) {
      state.trayMenuRow.value = menu;
      ApplyTrayMenu(menu);
    }
  }
  if (callers.trayCount) {
    uint32_t count = NaturalAt(callers.trayCount, launch);
    if (count != state.lastTrayCount) {
      if (tray.icon) tray.icon->SetIcon(Run_TrayImages(count, count == 0));
      // The dock badge: Qt 6.4 has no badge number, so the count is only kept.
      state.lastTrayCount = count;
    }
  }
  Recno_Ref value = ValueAt(callers.language, launch);
  if (!value) {
    if (state.languageHeld) {
      state.languageHeld = false;
      state.language.clear();
      Run_SetLanguage("en");
      Run_LoadTranslations();
    }
    return;
  }
  String text = value->StringValue();
  std::string language(text.Data(), text.Length());
  if (state.languageHeld && language == state.language) return;
  state.languageHeld = true;
  state.language = language;
  Run_SetLanguage(language);
  Run_LoadTranslations();
}

void Run_LoadTranslations() {
  static QTranslator* translator = nullptr;
  if (translator) {
    QCoreApplication::removeTranslator(translator);
    delete translator;
    translator = nullptr;
  }
  if (!state.languageHeld) return;
  QLocale locale = Locale_GetQLocale(Locale_Supported(state.language.c_str()));
  QLocale::setDefault(locale);
  Log_Warning("Setting default locale %s", locale.name().toLatin1().constData());
  translator = new QTranslator();
  std::string file = Setup_GetInstallDirectory() + "messages_" + state.language;
  Log_Warning("Loading messages %s", file.c_str());
  if (!translator->load(QString::fromStdString(file))) Log_Warning("Translations cannot be loaded!");
  // Installed whether or not it loaded: the application then runs with an empty translator.
  QCoreApplication::installTranslator(translator);
  if (qobject_cast<QApplication*>(QCoreApplication::instance()))
    for (QWidget* widget : QApplication::topLevelWidgets()) widget->setLocale(locale);
}

std::string Run_GetKeptLanguage() { return state.languageHeld ? state.language : "en"; }
Recno_Ref Run_GetConnectivity() { return state.connectivity; }
Recno_Ref Run_GetPrintRoot() { return state.printRoot; }

bool Run_IsModalDialogOpen() { return state.modalDialogOpen; }
void Run_EnterModalDialog() { state.modalDialogOpen = true; }
void Run_LeaveModalDialog() { state.modalDialogOpen = false; }

// The application's images: (launch row, name) and (launch row, (name, section)) keys of the two members,
// made with the members' own domain holders. Read with their state: the members may be free columns.
uint32_t Run_GetImageSectionCount(const std::string& name) {
  ColumnRunTime* column = callers.imageSectionCount;
  if (!column || !state.launchRow.value) return 0;
  HolderRunTime_Base* domain = column->GetDomainHolder();
  Recno_Ref text = domain->GetSecondHolder()->MakeString(String::FromBytes(name.data(), static_cast<uint32_t>(name.size())));
  int32_t valueState = 0;
  Recno_Ref value = column->GetValueState(domain->MakePair(state.launchRow.value, text), nullptr, valueState);
  return value ? value->ConstantValue() : 0;
}

uint32_t Run_GetImageSizeLimit() { return NaturalAt(callers.imageSizeLimit, state.launchRow.value); }

String Run_GetImageSectionContent(const std::string& name, uint32_t section) {
  ColumnRunTime* column = callers.imageSectionContent;
  if (!column || !state.launchRow.value) return String();
  HolderRunTime_Base* domain = column->GetDomainHolder();
  HolderRunTime_Base* part = domain->GetSecondHolder();
  Recno_Ref text = part->GetFirstHolder()->MakeString(String::FromBytes(name.data(), static_cast<uint32_t>(name.size())));
  Recno_Ref key = domain->MakePair(state.launchRow.value, part->MakePair(text, part->GetSecondHolder()->MakeNatural(section)));
  int32_t valueState = 0;
  Recno_Ref value = column->GetValueState(key, nullptr, valueState);
  return value ? value->StringValue() : String::FromBytes("", 0);
}

// ---------------------------------------------------------------------------
// The tray icon

void Run_SetTrayIconFactory(Run_TrayIconFactory factory) { tray.factory = factory ? factory : MakeQtTrayIcon; }
Run_TrayIcon* Run_GetTrayIcon() { return tray.icon.get(); }
bool Run_HasTrayIcon() { return tray.icon != nullptr; }

void Run_AddTrayPixmap(QIcon& icon, const QString& resource, uint32_t count, bool grey) {
  QImage image = QImage(resource).convertToFormat(QImage::Format_ARGB32);
  if (grey) {
    for (int y = 0; y < image.height(); ++y) {
      auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
      for (int x = 0; x < image.width(); ++x) {
        const int v = (qRed(line[x]) + qGreen(line[x]) + qBlue(line[x])) / 3;
        line[x] = qRgba(v, v, v, qAlpha(line[x]));
      }
    }
  }
  if (count != 0) {
    QPainter painter(&image);
    QFont font = painter.font();
    font.setPixelSize(2 * image.height() / 3);
    painter.setFont(font);
    painter.setPen(QGuiApplication::palette().color(QPalette::Text));
    painter.drawText(image.rect(), Qt::AlignCenter, QString::number(count));
  }
  icon.addPixmap(QPixmap::fromImage(image), QIcon::Normal, QIcon::Off);
}

QIcon Run_TrayImages(uint32_t count, bool grey) {
  QIcon icon;
  for (const char* name : {":/icon16.png", ":/icon32.png", ":/icon48.png", ":/icon256.png"})
    Run_AddTrayPixmap(icon, QString::fromLatin1(name), count, grey);
  return icon;
}

void Run_ShowTrayMessage(const std::string& title, const std::string& text, const std::string& identifier) {
  if (!tray.icon) return;
  state.lastTrayMessage = identifier;
  state.trayMessageShown = true;
  tray.icon->ShowMessage(QString::fromStdString(title), QString::fromStdString(text));
}
