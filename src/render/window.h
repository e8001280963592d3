// render/window.h - the window module: the application's "Window" objects shown as top-level Qt windows.
//
// A window is one object of the interface class "Window". "Gui::Start"
// opens one through Window_Create and "Gui::Stop" closes it through
// Window_Dispose; in between the window shows what the object's "Window_"
// members say, read in read scopes of the window foundry so that a change
// of a value read refreshes the window from the main step. The kind is
// chosen once, at creation, by Window_Flags:
//
//   bit 1      main window (QMainWindow: content control, bars, idle timers)
//   bit 8      progress dialog (bit 1 clear); neither bit: message box
//   bit 2      the window gets a parent: the window of the event being
//              delivered, else the main window whose idle call runs
//   bit 4      main window: content in a scroll area, a stretch 0 counts 1
//   bit 16     progress dialog shown at once
//   32 .. 512  message box buttons Ok, Cancel, Yes, No, Yes to All
//   bit 1024   message box icon Information (else Warning)
//
// Everything a window produces for the application (its close request, the
// buttons of a message box, a colour chosen) is an input event handed to
// Window_CloseRequested with the event's name. A window that sent one
// counts it as pending until the application took it, and is neither shown
// nor sized meanwhile. Only the application ends a window: the platform's
// close of a main window is always refused and reported as "CLOSE".
//
// Fatal usage errors of "render/window": the member checks (951 .. 1137).
// Main thread only.
#pragma once

#include <QRect>
#include <QString>

#include <cstdint>
#include <string>

#include "render/visual.h"
#include "type/recno.h"
#include "type/strings_.h"
#include "util/alarm.h"

class ColumnRunTime;
class Control_Instance;
class Holder;
class HolderRunTime_Base;
class Input_Event;
class QWidget;
class Window_MainWindowInstance;
struct Run_GuiHooks;

// The column members.
enum Window_Member : uint8_t {
  kWindow_Flags, kWindow_IdleSteps, kWindow_CloseAll, kWindow_Hidden, kWindow_Title, kWindow_Text,
  kWindow_InformativeText, kWindow_DetailedText, kWindow_ButtonText, kWindow_Style, kWindow_Icon, kWindow_Content,
  kWindow_CloseMessage, kWindow_MenuBar, kWindow_ToolBar, kWindow_ContextMenu, kWindow_OtherToolBars,
  kWindow_BigToolBar, kWindow_Modified, kWindow_LeftStatus, kWindow_RightStatus, kWindow_Maximum, kWindow_Value,
  kWindow_MemberCount
};

// The holders that build the arguments of reads and event calls.
enum Window_Builder : uint8_t {
  kWindow_StringBuilder,          // the event's name
  kWindow_NaturalBuilder,         // a button bit, a tool-bar or idle number
  kWindow_StringPairBuilder,      // (window, name)
  kWindow_NaturalPairBuilder,     // (window, natural)
  kWindow_BuilderCount
};

// Window_Flags bits by name.
enum : uint32_t {
  kWindowFlag_Main = 1, kWindowFlag_Parent = 2, kWindowFlag_Scroll = 4, kWindowFlag_Progress = 8,
  kWindowFlag_ShowAtOnce = 16, kWindowFlag_Ok = 32, kWindowFlag_Cancel = 64, kWindowFlag_Yes = 128,
  kWindowFlag_No = 256, kWindowFlag_YesToAll = 512, kWindowFlag_Information = 1024,
};

class Window_Foundry : public Visual_Foundry, public Alarm_Event {
 public:
  explicit Window_Foundry(HolderRunTime_Base* windowClass);
  // Trigger 1: a connection's state or counters changed; every window refreshes.
  void Fire() override { Resort(); }
};

class Window_Instance : public Visual_Instance {
 public:
  // Registers with the window foundry; reports the shared running id changed.
  explicit Window_Instance(const Recno_Ref& object);
  ~Window_Instance() override;

  bool HandleEvent(const Input_Event& event, bool forced) override;
  Window_Instance* AsWindow() override { return this; }
  QWidget* GetTopWidget() override { return GetWidget(); }
  void Update() override;
  bool AcceptsEvents() override { return true; }

  virtual Control_Instance* GetContent() { return nullptr; }
  virtual QWidget* GetWidget() = 0;
  virtual bool IsMain() = 0;
  // Just before the window first becomes visible.
  virtual void Shown() {}
  virtual void UpdateAppearance() = 0;
  virtual void UpdateContent() = 0;
  virtual Window_MainWindowInstance* AsMainWindow() { return nullptr; }

  // Hides, holds back or shows the window; sizes and places it at the first showing.
  void PlaceAndShow();
  // The last step of every kind's appearance update.
  void UpdateTitleAndStyle();
  // Every sender: pending events + 1, then the event through the action queue.
  void Send(const Input_Event& event);
  // The member read in this instance's scope for the bound object; null for an unbound member.
  Recno_Ref ReadMember(Window_Member member);
  // The member for (object, n), read in scope.
  Recno_Ref ReadMemberAt(Window_Member member, uint32_t n);

  void SetClosing() { closing_ = true; }
  bool IsClosing() const { return closing_; }
  bool IsTimedOut() const { return timedOut_; }
  int32_t PendingEvents() const { return pending_; }
  // Reports the running id changed, when there is one.
  void RunningChanged();
  // The running id, made on first use.
  uint32_t& RunningId() { return runningId_; }
  // Before the destruction of the widget part: child windows go to this window's parent.
  void ReparentChildren();

 protected:
  QRect requested_{0, 0, 0, 0};   // client area asked for by "Gui::Start"; null when 0 x 0
  bool requestedSet_ = false;     // the geometry is still to be applied
  uint32_t initialState_ = 8;     // Qt window-state bits applied with the geometry
  bool closing_ = false;          // after Window_Dispose; refreshes are ignored
  bool appearancePending_ = false;
  int32_t pending_ = 0;           // events sent and not yet taken by the application
  bool timedOut_ = false;         // 16 s after creation (main windows, message boxes)
  uint32_t runningId_ = 0;        // temporary primary id of "Window::Running"

 private:
  void SizeAndPlace();
};

// --- binding, during loading ------------------------------------------------------------

void Window_BindWindowClass(Holder* holder);
bool Window_IsWindow(Holder* holder);

// --- the module's hooks ---------------------------------------------------------------------

// Installs the member checks, the "Window::" system functions and the GUI core's window seams.
void Window_InstallHooks();
void Window_UninstallHooks();
void Window_FillRunHooks(Run_GuiHooks& hooks);

void Window_Start();
void Window_StartInvokers();
void Window_Stop();
bool Window_IsReading();
bool Window_IsUpToDate();
bool Window_ProcessDirty();
void Window_DetachAll();
void Window_ReattachAll();

// --- opening and closing ------------------------------------------------------------------

// The new window's widget; none when the module is off. Width and height 0: no geometry.
QWidget* Window_Create(const Recno_Ref& object, uint32_t x, uint32_t y, uint32_t width, uint32_t height,
                       uint32_t state, QWidget* parent);
void Window_Dispose(const Recno_Ref& object);
// The close check of a main window: false when the application aborted the close.
bool Window_MayClose(Window_Instance* window);
// "Window::AbortClose": the close check now running answers that the window may not close.
void Window_AbortClose();

// --- for the kinds ---------------------------------------------------------------------------

Window_Foundry* Window_GetFoundry();
// The run time of a member; null for an unbound optional one (or before the start).
ColumnRunTime* Window_Column(Window_Member member);
HolderRunTime_Base* Window_BuilderOf(Window_Builder builder);
// Plain evaluation for an object, outside any read scope.
Recno_Ref Window_Evaluate(Window_Member member, const Recno_Ref& object);
Recno_Ref Window_EvaluateAt(Window_Member member, const Recno_Ref& object, uint32_t n);
uint32_t Window_NaturalOf(const Recno_Ref& value);
// Invokes Window_Idle with (object, n) as a callback; false when refused.
bool Window_InvokeIdle(const Recno_Ref& object, uint32_t n);
// The main window whose idle call runs, else none.
QWidget* Window_CurrentIdleWindow();
void Window_SetCurrentIdleWindow(QWidget* widget);
// The shared change ids for objects without a window of the needed kind.
uint32_t& Window_SharedRunningId();
uint32_t& Window_SharedPositionId();
uint32_t& Window_SharedSizeId();
// Reports an id changed when it is not 0.
void Window_IdChanged(uint32_t id);
// A modal dialog of the window module is open (the idle timers wait).
bool Window_IsModalDialogOpen();
void Window_EnterModalDialog();
void Window_LeaveModalDialog();

// The opening statistics: a main window shown after `elapsed` ms, or with its content still incomplete.
void Window_CountShown(uint32_t elapsed, bool incomplete);
// The warnings line of the statistics ("%u windows opened within 4s, ...").
void Window_WriteStatistics();

// The line edit of the text controls as the main window and the style see it. Until that
// module installs its own, every widget answers as one that is no such line edit.
struct Window_LineEditHooks {
  bool (*acceptsLinks)(QWidget* widget);                   // a line edit whose Control_Flags has 4096
  void (*takeLink)(QWidget* widget, const QString& text);  // the text as the control's text input
  bool (*isFrameless)(const QWidget* widget);              // a line edit with bit 10 of its Control_Flags
};
void Window_SetLineEditHooks(const Window_LineEditHooks* hooks);
const Window_LineEditHooks& Window_GetLineEditHooks();

// The system actions and views on windows (window_actions).
void Window_InstallActions();
void Window_UninstallActions();
// The system methods' window kinds: "Window::Activate"; "Window::Close" and "Window::Grab"; "Window::GetColor".
void Window_Action(const std::string& name, const Recno_Ref& object);
void Window_ActionText(const std::string& name, const Recno_Ref& object, const String& text);
void Window_GetColor(const Recno_Ref& object, const Recno_Ref& rgb, const String& title);
// "Window::Grab": false when the picture could not be written.
bool Window_Grab(const Recno_Ref& object, const std::string& path);
