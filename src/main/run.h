// main/run.h - the run: start-up, main step and idle, collection, exit and shut-down, configuration.
//
// After loading, Run_RunApplication starts every module from the run's
// ordered hook table, builds the run-time callers of the interface members
// the application exports, deletes the definitions and evaluates the launch
// row. With one, the main loop runs: one QTimer drives Run_Step, which does
// one piece of queued work or the modules' periodic work and recalculation,
// and otherwise the application's start or idle method. A signal only sets
// a flag; the next step turns it into an exit request, the event loop ends,
// the run shuts down and the modules' stop hooks run in their fixed order.
//
// The GUI modules live above the run: their hooks and the predicates that
// the invocation and the shut-down ask go through Run_GuiHooks, which
// answers what a run without a window system answers until the GUI installs
// its own. Main thread only; the signal handler only writes one flag.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "type/recno.h"
#include "type/strings_.h"

class QIcon;
class QMenu;
class QString;

// The hooks of the modules above the run (windows, controls, item models,
// menus, the GUI action queue, the toolkit, the screen) and of the bag
// run times. Every member may be null: a null hook does nothing, a null
// predicate answers what a run without a window system answers
// (nothing is reading, everything is up to date, nothing was processed).
struct Run_GuiHooks {
  void (*toolkitStart)();
  void (*guiStart)();
  void (*modelStart)();
  void (*menuStart)();
  void (*controlStart)();
  void (*windowStart)();
  void (*controlStartInvokers)();
  void (*menuStartInvokers)();
  void (*modelStartInvokers)();
  void (*windowStartInvokers)();
  void (*toolkitStartInvokers)();
  void (*windowDetachAll)();
  void (*controlDetachAll)();
  void (*modelDetachAll)();
  void (*menuDetachAll)();
  void (*guiSaveActionQueue)();
  void (*guiRestoreActionQueue)();
  void (*menuReattachAll)();
  void (*modelReattachAll)();
  void (*controlReattachAll)();
  void (*windowReattachAll)();
  void (*windowStop)();
  void (*controlStop)();
  void (*menuStop)();
  void (*screenStop)();
  void (*toolkitStop)();
  bool (*modelIsReading)();
  bool (*controlIsReading)();
  bool (*windowIsReading)();
  bool (*menuIsReading)();
  bool (*windowIsUpToDate)();
  bool (*controlIsUpToDate)();
  bool (*modelIsUpToDate)();
  bool (*guiProcessActions)(bool first);
  bool (*windowProcessDirty)();
  bool (*controlProcessDirty)();
  bool (*modelProcessDirty)();
  bool (*menuProcessDirty)();
  // The action queue: Escape (true: the key press is eaten) and whether an event is being delivered.
  bool (*guiCancelActions)();
  bool (*guiIsDelivering)();
  // The page set-up dialog, queued on the application object ("DelayedPageSetup").
  void (*guiDelayedPageSetup)();
  // The application's print margins in 1/2400 inch, from each configuration pass with a visual interface.
  void (*guiSetMargins)(uint32_t left, uint32_t right, uint32_t top, uint32_t bottom);
  // The control module: a widget lost or got the keyboard focus (the application object's report).
  void (*controlNotifyFocusChanged)(class QObject* widget);
  // The text controls: a read-only line edit of this widget is drawn without a frame.
  bool (*lineEditIsFrameless)(const class QWidget* widget);
  // The application's custom cursor file from each configuration pass; null removes it.
  void (*screenSetCursorFile)(const std::string* path);
  // The screen services: a new clipboard snapshot (the clipboard changed, or the event loop starts).
  void (*screenReadClipboard)();
  // The menus: a pop-up menu instance of the row without a parent widget, for the tray icon (null: none).
  QMenu* (*menuCreatePopup)(const Recno_Ref& row);
};
// Installs the hooks (copied); null restores the answers of a run without a window system.
void Run_SetGuiHooks(const Run_GuiHooks* hooks);
const Run_GuiHooks& Run_GetGuiHooks();

// --- start-up ---------------------------------------------------------------

// Start-up, main loop, shut-down and the modules' stop hooks.
void Run_RunApplication();
// The module start hooks, the callers, the definitions deleted, the launch row.
void Run_RunIt();
// The set-up before the main loop: the configuration pass, the picturing flag, the journal's
// replay, the signal handlers (Run_RunApplication calls it; tests that step by hand too).
void Run_SetUp();
// The start parameters joined with one zero byte between neighbours.
std::string Run_LaunchText(const std::vector<std::string>& parameters);
Recno_Ref Run_GetLaunchRow();
bool Run_IsPicturing();

// --- the main step ----------------------------------------------------------

// One main step, from the application object's timer slot (skipped before the start and inside a step).
void Run_MainStep();
void Run_Step();
bool Run_WorkStep();
void Run_StartSlice();
bool Run_IsSliceExhausted();
bool Run_RecalculateInSlice(uint32_t level);
bool Run_IsEventLoopRunning();
// Set around the exec of a modal dialog (its own event loop): the idle method waits meanwhile.
bool Run_IsModalDialogOpen();
void Run_EnterModalDialog();
void Run_LeaveModalDialog();
// The main timer's interval in milliseconds (0 or 500); -1 without a timer.
int Run_TimerInterval();
// Whether the main step asks for 0 ms ticks (also before the timer exists).
bool Run_IsTimerAtZero();

// A message for "Application_RemoteInvoke" (a second start's parameters, a
// desktop file-open request); true when the application took it.
bool Run_DeliverMessage(const std::string& message);
// The messages waiting for the application, newest last.
const std::vector<std::string>& Run_PendingMessages();
// A notification click for "Application_SystemTrayIconMessageClicked"; queued when refused.
bool Run_DeliverTrayClick(const std::string& text);
// The click on the last message shown through the tray icon: its identifier to Run_DeliverTrayClick.
void Run_DeliverLastTrayMessageClick();
// The clicks waiting for the application, newest last.
const std::vector<std::string>& Run_PendingTrayClicks();
// A dialog's result for "Application_FileDialogCompleted", delivered by a later step.
void Run_QueueDialogCompleted(const std::string& identifier, const std::string& result);
// Queues an image for "Application_UploadImage", delivered in 32768-byte
// chunks under the answered key (a new "Image" record's identity in hex).
std::string Run_UploadImage(const std::string& bytes);
// Position reports; true when delivered or nobody takes them, else kept for a later step.
bool Run_PositionUnavailable();
// The next main step tells the application that no position is available.
void Run_QueuePositionUnavailable();
bool Run_PositionUpdated(double latitude, double longitude, double altitude);

// Crash-journal replay: opens the journal for reading (Run_SetUp does it when one exists).
void Run_StartReplay(const std::string& path);
bool Run_IsReplaying();
// Feeds the replay one step: at most 1000 lines; at the end the journal is
// closed, and kept until the data file holding its lines is written back.
void Run_ReplayStep();

// --- memory and collection --------------------------------------------------

bool Run_IsMemoryCritical();
void Run_ForceGarbageCollection();
void Run_CollectGarbageIfDue();
void Run_CollectGarbage();

// --- exit -------------------------------------------------------------------

void RequestExit();
bool Run_IsExiting();
bool Run_IsErrorExitRequested();
void Run_RequestErrorExit();
void Run_Shutdown();
void Run_StopModules();
// Closes this run's journal and removes it, or a replayed journal, once the
// data file holds their lines; after a refused write-back it stays, said so.
void Run_CloseJournal();
// Test equipment: called right after a journal was removed (moment 0), so
// that a test can stop the process there; and the opening of the journal
// (std::fopen by default, which a null opener restores) with the sync of
// its written lines to the disk (fdatasync of its descriptor by default,
// which a null sync restores; 0 when it worked, else -1 with errno set).
enum Run_JournalMoment : int { kRun_JournalRemoved = 0 };
using Run_JournalHook = void (*)(int moment);
void Run_SetJournalHook(Run_JournalHook hook);
using Run_JournalOpener = FILE* (*)(const char* path, const char* mode);
using Run_JournalSync = int (*)(FILE* journal);
void Run_SetJournalOpener(Run_JournalOpener opener, Run_JournalSync sync = nullptr);
// The lines of a journal (100000, which 0 restores; or 64 MiB) past which
// the next idle step writes the data file back and begins a new journal.
void Run_SetJournalBound(uint64_t lines);
// The run's shut-down and the stop hooks, at once (the desktop session ends).
void Run_ShutDownNow();

// --- configuration ------------------------------------------------------------

void Run_ConfigurationPass(uint32_t item);
// Replaces the translator by one for the kept language (none without one).
void Run_LoadTranslations();
std::string Run_GetKeptLanguage();   // "en" when none is kept
Recno_Ref Run_GetConnectivity();
Recno_Ref Run_GetPrintRoot();
// The number of sections of the application's image of that name (0 for none), and section n (from 1):
// the empty text for a null value, the null String when the member is not bound.
uint32_t Run_GetImageSectionCount(const std::string& name);
String Run_GetImageSectionContent(const std::string& name, uint32_t section);
// Application_ImageSizeLimit: the most bytes of an image the user may paste or drop (0 when not given).
uint32_t Run_GetImageSizeLimit();

// --- the tray icon ------------------------------------------------------------

// The tray icon behind a small layer: the set-up makes it through the
// factory (a QSystemTrayIcon by default, whose message clicks reach the
// application object's SystemTrayIconMessageClicked), and tests install
// their own to see what was set. It exists from a set-up with a visual
// interface to the shut-down.
class Run_TrayIcon {
 public:
  virtual ~Run_TrayIcon() = default;
  virtual void SetIcon(const QIcon& icon) = 0;
  // Not owned: the run deletes the menu it handed over once it is replaced.
  virtual void SetContextMenu(QMenu* menu) = 0;
  virtual void SetVisible(bool visible) = 0;
  virtual void ShowMessage(const QString& title, const QString& text) = 0;
};
using Run_TrayIconFactory = Run_TrayIcon* (*)();
// Null restores the QSystemTrayIcon.
void Run_SetTrayIconFactory(Run_TrayIconFactory factory);
Run_TrayIcon* Run_GetTrayIcon();
bool Run_HasTrayIcon();
// The image of the resource added to the icon: grey when asked, the count (unless 0) drawn over it.
void Run_AddTrayPixmap(QIcon& icon, const QString& resource, uint32_t count, bool grey);
// The icon of the four tray images ":/icon16.png" .. ":/icon256.png".
QIcon Run_TrayImages(uint32_t count, bool grey);
// A desktop notification through the tray icon; its click hands the identifier to the application.
void Run_ShowTrayMessage(const std::string& title, const std::string& text, const std::string& identifier);
