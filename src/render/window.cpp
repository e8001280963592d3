// render/window.cpp - the "Window" members and their checks, the window foundry, the instance base with
// its update, events, showing and sizing, and opening and closing windows.
#include "render/window.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLayout>
#include <QPointer>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <array>
#include <iterator>
#include <memory>

#include "error/errors.h"
#include "events/depend.h"
#include "main/application.h"
#include "main/run.h"
#include "objects/column.h"
#include "objects/holder.h"
#include "objects/interface.h"
#include "objects/method.h"
#include "objects/runnable.h"
#include "render/control.h"
#include "render/control_bind.h"
#include "render/gui.h"
#include "render/input.h"
#include "render/menu.h"
#include "render/window_dialog.h"
#include "render/window_main.h"
#include "runtime/columnrt.h"
#include "runtime/holderrt.h"
#include "runtime/methodrt.h"
#include "type/strings_.h"
#include "util/timer.h"

namespace {

// A member's shape and the lines its checks fail at. Value letters: N
// natural, B bool, S String, C the "Control" class, W "Window", M "Menu".
// A product argument is (Window, second); its lines are the product, its
// first and its second component; a plain argument has only `domain`.
struct Member {
  std::string_view name;
  char second;          // 0: the argument is the Window class; else a product (Window, second)
  char value;           // 0 for the methods
  bool isStatic;
  bool required;
  // A 0 marks a line the checks do not reach: `first` and `secondLine` are used only for a product
  // argument, `staticLine` only when `isStatic` is set, and `valueLine` is not used for the
  // methods.
  int domain, first, secondLine, valueLine, staticLine;
};

// In the order of Window_Member.
constexpr Member kMembers[] = {
    {"Window_Flags", 0, 'N', true, true, 951, 0, 0, 952, 953},
    {"Window_IdleSteps", 0, 'N', true, true, 959, 0, 0, 960, 961},
    {"Window_CloseAll", 0, 'B', true, true, 967, 0, 0, 968, 969},
    {"Window_Hidden", 0, 'B', false, true, 975, 0, 0, 976, 0},
    {"Window_Title", 0, 'S', false, true, 982, 0, 0, 983, 0},
    {"Window_Text", 0, 'S', false, true, 989, 0, 0, 990, 0},
    {"Window_InformativeText", 0, 'S', false, true, 996, 0, 0, 997, 0},
    {"Window_DetailedText", 0, 'S', false, false, 1003, 0, 0, 1004, 0},
    {"Window_ButtonText", 'N', 'S', false, false, 1010, 1011, 1012, 1013, 0},
    {"Window_Style", 0, 'S', false, false, 1019, 0, 0, 1020, 0},
    {"Window_Icon", 0, 'S', false, true, 1035, 0, 0, 1036, 0},
    {"Window_Content", 0, 'C', false, true, 1026, 0, 0, 1027, 0},
    {"Window_CloseMessage", 0, 'W', false, true, 1042, 0, 0, 1043, 0},
    {"Window_MenuBar", 0, 'M', true, true, 1049, 0, 0, 1050, 1051},
    {"Window_ToolBar", 0, 'M', true, true, 1057, 0, 0, 1058, 1059},
    {"Window_ContextMenu", 0, 'M', true, true, 1075, 0, 0, 1076, 1077},
    {"Window_OtherToolBars", 'N', 'M', true, false, 1065, 1066, 1067, 1068, 1069},
    {"Window_BigToolBar", 0, 'B', false, true, 1083, 0, 0, 1084, 0},
    {"Window_Modified", 0, 'B', false, true, 1106, 0, 0, 1107, 0},
    {"Window_LeftStatus", 0, 'C', true, true, 1090, 0, 0, 1091, 1092},
    {"Window_RightStatus", 0, 'C', true, true, 1098, 0, 0, 1099, 1100},
    {"Window_Maximum", 0, 'N', false, true, 1113, 0, 0, 1114, 0},
    {"Window_Value", 0, 'N', false, true, 1120, 0, 0, 1121, 0},
};
// Window_Start stores the run time of kMembers[i] in columns[i], and readers index that array by
// Window_Member. The assertion catches a missing or extra row but not two rows swapped, so a new
// member must go at the same place in both lists.
static_assert(std::size(kMembers) == kWindow_MemberCount);

// Kept out of kMembers because methods are looked up and checked through other calls and have no
// column run time. The argument shape (Window, String) matters beyond the check: Window_Start
// takes the builders for event names from it.
constexpr Member kCloseRequested = {"Window_CloseRequested", 'S', 0, false, true, 1127, 1128, 1129, 0, 0};
constexpr Member kIdle = {"Window_Idle", 'N', 0, false, true, 1135, 1136, 1137, 0, 0};

struct Statistics {
  uint32_t within4 = 0, within8 = 0, within12 = 0, after12 = 0, pending = 0;
};

// One per process: filled while loading (the class), by Window_Start (the
// run times and the foundry) and Window_StartInvokers (the handles).
struct State {
  // Identity used only while the members are checked. A successful Window_Start sets it back to
  // null, after which Window_IsWindow answers false for every holder.
  Holder* windowClass = nullptr;
  bool started = false;
  HolderRunTime_Base* classRunTime = nullptr;
  std::array<ColumnRunTime*, kWindow_MemberCount> columns{};
  std::array<HolderRunTime_Base*, kWindow_BuilderCount> builders{};
  MethodRunTime_Base* closeRequested = nullptr;
  MethodRunTime_Base* idle = nullptr;
  std::unique_ptr<MethodRunTime_Handle> closeHandle;   // event bit 64
  std::unique_ptr<MethodRunTime_Handle> idleHandle;    // event bit 128
  std::unique_ptr<Window_Foundry> foundry;
  // Change ids, 0 until someone obtains one; Window_IdChanged skips a 0, so reporting a change
  // before then has no effect.
  uint32_t sharedRunning = 0, sharedPosition = 0, sharedSize = 0;
  // Carries the answer from Window_AbortClose back to the Window_MayClose that is running; each
  // close check clears it first.
  bool abort = false;
  // Set only around the close of another window, so that the check started by that close does not
  // begin closing all windows again.
  bool closingAll = false;
  // A QPointer, so it turns null by itself if the main window is destroyed while its idle call
  // runs.
  QPointer<QWidget> idleWindow;
  // A count and not a flag, because dialogs can nest: with two open, leaving the inner one still
  // leaves 1 and the timers keep waiting. Each enter needs exactly one leave.
  int modalDialogs = 0;
  Statistics statistics;
};
State state;

// Held outside State, so that Window_Stop, which replaces the whole State, leaves the installed
// hooks in place.
Window_LineEditHooks lineEdits{};

// A null holder or a letter not listed fails the check, so callers can pass a missing value or
// component without testing it first.
bool IsValue(Holder* holder, char letter) {
  if (!holder) return false;
  switch (letter) {
    case 'N': return holder->IsConstant();
    case 'B': return holder->IsBool();
    case 'S': return holder->IsString();
    case 'C': return Control_IsControl(holder);
    case 'W': return Window_IsWindow(holder);
    case 'M': return Menu_IsMenu(holder);
  }
  return false;
}

// Callers rely on this not returning: CheckArgument, for one, uses `domain` right after the line
// that fails a null one.
void Fail(int line) { Error_Raise(6, "render/window", line); }

// Goes from the outside in, so the line reported names the first part that is wrong. For
// Window_ButtonText, an argument that is no product fails at 1010, a product of another class with
// a natural at 1011, and (Window, String) at 1012.
void CheckArgument(const Member& member, Holder* domain) {
  if (!member.second) {
    if (!Window_IsWindow(domain)) Fail(member.domain);
    return;
  }
  if (!domain || !domain->IsBuild()) Fail(member.domain);
  if (!Window_IsWindow(domain->First())) Fail(member.first);
  if (!IsValue(domain->Second(), member.second)) Fail(member.secondLine);
}

// The checks of columns and methods compare their arguments with the holder bound here, so the
// class has to be seen before its members.
void CheckHolder(Holder* holder) { Window_BindWindowClass(holder); }

// A name that is not in the table passes without a check. The order is argument, value, static, so
// a member with several mistakes reports only the first.
void CheckColumn(std::string_view name, Column* column) {
  for (const Member& member : kMembers) {
    if (member.name != name) continue;
    CheckArgument(member, column->Domain());
    if (!IsValue(column->ValueHolder(), member.value)) Fail(member.valueLine);
    if (member.isStatic && !column->IsStatic()) Fail(member.staticLine);
    return;
  }
}

void CheckMethod(std::string_view name, Method* method) {
  for (const Member* member : {&kCloseRequested, &kIdle})
    if (member->name == name) CheckArgument(*member, method->Domain());
}

HolderRunTime_Base* HolderOf(Holder* holder) { return holder ? ColumnRunTime_HolderRunTime(holder) : nullptr; }

// Adapts Window_Create to the GUI core's hook. It passes no parent widget, so a window with the
// parent flag gets its parent from the event being delivered or from the running idle call.
bool Create(const Recno_Ref& window, uint32_t x, uint32_t y, uint32_t width, uint32_t height, uint32_t windowState) {
  Window_Create(window, x, y, width, height, windowState, nullptr);
  return true;
}

// The first visible widget from `start` up: a hidden one hands over to its parent object's window.
QWidget* VisibleParent(QWidget* start) {
  // Parenting a window to a hidden one would tie it to something the user cannot see, hence the
  // climb. It ends with null when there is no start, no parent object, or a parent that is not a
  // widget.
  QWidget* widget = start;
  while (widget && !widget->isVisible()) {
    QObject* parent = widget->parent();
    if (!parent) return nullptr;
    QWidget* parentWidget = qobject_cast<QWidget*>(parent);
    widget = parentWidget ? parentWidget->window() : nullptr;
  }
  return widget;
}

}  // namespace

// --- the foundry ------------------------------------------------------------------------------

Window_Foundry::Window_Foundry(HolderRunTime_Base* windowClass) : Visual_Foundry("WINDOW", windowClass, true) {
  Alarm_Subscribe(this, -1);
}

// --- binding ------------------------------------------------------------------------------------

void Window_BindWindowClass(Holder* holder) { state.windowClass = holder; }
// The null test is needed because windowClass is itself null before binding and after the start;
// without it a missing holder would compare equal and count as a window.
bool Window_IsWindow(Holder* holder) { return holder && holder == state.windowClass; }

void Window_InstallHooks() {
  // Static because only the address is handed over; the tables have to outlive this call.
  static const Interface_Checks checks = {CheckHolder, CheckColumn, nullptr, CheckMethod};
  Interface_SetChecks("Window", &checks);
  static const Gui_WindowHooks core = {Create, Window_Dispose};
  Gui_SetWindowHooks(&core);
  Window_InstallActions();
}

void Window_UninstallHooks() {
  Interface_SetChecks("Window", nullptr);
  Gui_SetWindowHooks(nullptr);
  Window_UninstallActions();
}

void Window_FillRunHooks(Run_GuiHooks& hooks) {
  hooks.windowStart = Window_Start;
  hooks.windowStartInvokers = Window_StartInvokers;
  hooks.windowDetachAll = Window_DetachAll;
  hooks.windowReattachAll = Window_ReattachAll;
  hooks.windowStop = Window_Stop;
  hooks.windowIsReading = Window_IsReading;
  hooks.windowIsUpToDate = Window_IsUpToDate;
  hooks.windowProcessDirty = Window_ProcessDirty;
  // Looks up `lineEdits` at each call and not now, so hooks set later still take effect. With none
  // set the answer is false.
  hooks.lineEditIsFrameless = [](const QWidget* widget) {
    return lineEdits.isFrameless && lineEdits.isFrameless(widget);
  };
}

void Window_Start() {
  // The members every window kind uses without a test; an application
  // without the class has no windows and the module stays off.
  Interface_Required required{
      {"Window_Flags", "Window_IdleSteps", "Window_CloseAll", "Window_Hidden", "Window_Title", "Window_Text",
       "Window_InformativeText", "Window_Icon", "Window_Content", "Window_CloseMessage", "Window_MenuBar",
       "Window_ToolBar", "Window_ContextMenu", "Window_BigToolBar", "Window_Modified", "Window_LeftStatus",
       "Window_RightStatus", "Window_Maximum", "Window_Value"},
      {},
      {"Window_CloseRequested", "Window_Idle"}};
  // An application that names the class only for the shapes of other members, with none of its
  // own, has no windows; a partial set is a usage error.
  bool any = Interface_Method(kCloseRequested.name) || Interface_Method(kIdle.name);
  for (const Member& member : kMembers) any = any || Interface_Column(member.name);
  // On this return the foundry stays null and `started` false. Window_Create, Window_Dispose and
  // the run hooks test these, which is what keeps the module off.
  if (!any || !Interface_RequireClass("Window", required, "render/window", 1150)) return;

  // An optional member the application does not have leaves its entry null, and the read functions
  // turn that into a null value.
  for (size_t i = 0; i < kWindow_MemberCount; ++i)
    if (Column* column = Interface_Column(kMembers[i].name)) state.columns[i] = ColumnRunTime_Of(column, {});
  Method* closeRequested = Interface_Method(kCloseRequested.name);
  Method* idle = Interface_Method(kIdle.name);
  state.closeRequested = Runnable<MethodRunTime>::GetRunTime(closeRequested, {});
  state.idle = Runnable<MethodRunTime>::GetRunTime(idle, {});
  // The builders come from the domains of the two methods, whose shapes CheckMethod has checked:
  // the domain of Window_CloseRequested makes the (window, name) pairs and its second component
  // the names. The natural pairs of Window_Idle also serve the columns with a (Window, natural)
  // argument, such as Window_ButtonText.
  state.builders[kWindow_StringPairBuilder] = HolderOf(closeRequested->Domain());
  state.builders[kWindow_StringBuilder] = HolderOf(closeRequested->Domain()->Second());
  state.builders[kWindow_NaturalPairBuilder] = HolderOf(idle->Domain());
  state.builders[kWindow_NaturalBuilder] = HolderOf(idle->Domain()->Second());
  state.classRunTime = HolderOf(Interface_Holder("Window"));
  state.foundry = std::make_unique<Window_Foundry>(state.classRunTime);
  state.windowClass = nullptr;
  state.started = true;
}

// A separate step after Window_Start. Until the handles exist, HandleEvent and Window_InvokeIdle
// do not call the application and answer true, as if the call had run.
void Window_StartInvokers() {
  if (!state.started) return;
  state.closeHandle = std::make_unique<MethodRunTime_Handle>();
  state.closeHandle->Init(state.closeRequested, 64);
  state.idleHandle = std::make_unique<MethodRunTime_Handle>();
  state.idleHandle->Init(state.idle, 128);
}

void Window_Stop() {
  // Has to come first: the counters are part of the State that is replaced below.
  Window_WriteStatistics();
  state.closeHandle.reset();
  state.idleHandle.reset();
  state.foundry.reset();
  state = State{};
}

// Without a foundry these three give the idle answers (not reading, up to date, nothing
// processed), so a program without windows does not hold up the main step.
bool Window_IsReading() { return state.foundry && state.foundry->IsReading(); }
bool Window_IsUpToDate() { return !state.foundry || state.foundry->IsUpToDate(); }
bool Window_ProcessDirty() { return state.foundry && state.foundry->ProcessDirty(); }
void Window_DetachAll() {
  if (state.foundry && !state.foundry->IsDetached()) state.foundry->Detach();
}
void Window_ReattachAll() {
  if (state.foundry && state.foundry->IsDetached()) state.foundry->Reattach();
}

Window_Foundry* Window_GetFoundry() { return state.foundry.get(); }
ColumnRunTime* Window_Column(Window_Member member) { return state.columns[member]; }
HolderRunTime_Base* Window_BuilderOf(Window_Builder builder) { return state.builders[builder]; }

// For decisions made once, such as the kind of a new window. The value is not tied to an instance,
// so a later change of it refreshes nothing; use ReadMember where the window has to follow the
// value. An unbound member and a null object both give null.
Recno_Ref Window_Evaluate(Window_Member member, const Recno_Ref& object) {
  ColumnRunTime* column = state.columns[member];
  if (!column || !object) return nullptr;
  int32_t level = 0;
  return column->GetValueState(object, nullptr, level);
}

Recno_Ref Window_EvaluateAt(Window_Member member, const Recno_Ref& object, uint32_t n) {
  ColumnRunTime* column = state.columns[member];
  if (!column || !object) return nullptr;
  HolderRunTime_Base* pair = state.builders[kWindow_NaturalPairBuilder];
  int32_t level = 0;
  return column->GetValueState(pair->MakePair(object, state.builders[kWindow_NaturalBuilder]->MakeNatural(n)), nullptr,
                               level);
}

// A missing value counts as 0, so for Window_Flags it reads as no bit set.
uint32_t Window_NaturalOf(const Recno_Ref& value) { return value ? value->ConstantValue() : 0; }

bool Window_InvokeIdle(const Recno_Ref& object, uint32_t n) {
  if (!state.idleHandle) return true;
  HolderRunTime_Base* pair = state.builders[kWindow_NaturalPairBuilder];
  return MethodRunTime::Invoke(*state.idleHandle,
                               pair->MakePair(object, state.builders[kWindow_NaturalBuilder]->MakeNatural(n)), true);
}

QWidget* Window_CurrentIdleWindow() { return state.idleWindow; }
void Window_SetCurrentIdleWindow(QWidget* widget) { state.idleWindow = widget; }
// Returned by reference so that the user of the id can fill it in on first need.
uint32_t& Window_SharedRunningId() { return state.sharedRunning; }
uint32_t& Window_SharedPositionId() { return state.sharedPosition; }
uint32_t& Window_SharedSizeId() { return state.sharedSize; }
void Window_IdChanged(uint32_t id) {
  if (id) Depend_PrimaryChanged(id);
}
bool Window_IsModalDialogOpen() { return state.modalDialogs > 0; }
void Window_EnterModalDialog() { ++state.modalDialogs; }
void Window_LeaveModalDialog() { --state.modalDialogs; }

// Each call raises exactly one counter. The limits are inclusive: 4000 ms counts as within 4 s,
// 4001 ms as within 8 s, and 12001 ms as after 12 s. Incomplete content counts as pending whatever
// the time.
void Window_CountShown(uint32_t elapsed, bool incomplete) {
  Statistics& s = state.statistics;
  if (incomplete) ++s.pending;
  else if (elapsed <= 4000) ++s.within4;
  else if (elapsed <= 8000) ++s.within8;
  else if (elapsed <= 12000) ++s.within12;
  else ++s.after12;
}

void Window_WriteStatistics() {
  const Statistics& s = state.statistics;
  Log_Warning("%u windows opened within 4s, %u within 8s, %u withing 12s, %u after 12s not pending, %u pending",
              s.within4, s.within8, s.within12, s.after12, s.pending);
}

// The table is copied, so the caller's need not stay alive; null puts back the empty table.
void Window_SetLineEditHooks(const Window_LineEditHooks* hooks) { lineEdits = hooks ? *hooks : Window_LineEditHooks{}; }
const Window_LineEditHooks& Window_GetLineEditHooks() { return lineEdits; }

// --- the instance ------------------------------------------------------------------------------

Window_Instance::Window_Instance(const Recno_Ref& object) : Visual_Instance(state.foundry.get(), object) {
  // Whoever asked about this object while it had no window depends on the shared id, not on the id
  // of this instance, and has to be told that a window now exists.
  Window_IdChanged(state.sharedRunning);
}

Window_Instance::~Window_Instance() = default;

void Window_Instance::RunningChanged() { Window_IdChanged(runningId_); }

// Must run between BeginRead and EndRead of this instance, as Window_MayClose shows, so that the
// read is recorded and a change of the value refreshes the window.
Recno_Ref Window_Instance::ReadMember(Window_Member member) {
  ColumnRunTime* column = state.columns[member];
  return column ? Read(column) : Recno_Ref();
}

Recno_Ref Window_Instance::ReadMemberAt(Window_Member member, uint32_t n) {
  ColumnRunTime* column = state.columns[member];
  if (!column) return nullptr;
  return ReadValueFor(column, state.builders[kWindow_NaturalPairBuilder]->MakePair(
                                  GetObject(), state.builders[kWindow_NaturalBuilder]->MakeNatural(n)));
}

// Content comes first because whether it is complete decides if the window can be shown. For a
// window not yet visible the appearance is only noted as pending, and PlaceAndShow applies it just
// before showing.
void Window_Instance::Update() {
  if (closing_) return;
  UpdateContent();
  if (Timer_IsTooLong()) return;
  if (GetWidget()->isVisible()) UpdateAppearance();
  else appearancePending_ = true;
}

void Window_Instance::UpdateTitleAndStyle() {
  Recno_Ref title = ReadMember(kWindow_Title);
  // When time has run out the value just read is not used and the widget keeps its old title; the
  // style below is treated the same way.
  if (Timer_IsTooLong()) return;
  QWidget* widget = GetWidget();
  // Qt replaces "[*]" with the platform's mark for unsaved changes while the widget is flagged as
  // modified, and hides it otherwise.
  widget->setWindowTitle(QStringLiteral("[*]") + (title ? title->StringValue().ToQString() : QString()));
  if (!state.columns[kWindow_Style]) return;
  Recno_Ref style = ReadMember(kWindow_Style);
  if (Timer_IsTooLong()) return;
  QString sheet = style ? style->StringValue().ToQString() : QString();
  // Setting a style sheet makes Qt restyle the widget and its children even when the text is the
  // same, so equal sheets are skipped.
  if (widget->styleSheet() != sheet) widget->setStyleSheet(sheet);
}

bool Window_Instance::HandleEvent(const Input_Event& event, bool forced) {
  String name = event.GetName();
  Recno_Ref argument = state.builders[kWindow_StringPairBuilder]->MakePair(
      GetObject(), state.builders[kWindow_StringBuilder]->MakeString(name));
  bool ran = !state.closeHandle || MethodRunTime::Invoke(*state.closeHandle, argument, false);
  // A refused event that is not forced stays pending. With two events sent, the first one taken
  // leaves 1 and the second 0; only then is the window marked dirty, because PlaceAndShow did
  // nothing while the count was above 0. The test for > 0 keeps events that did not come through
  // Send from driving the count negative.
  if ((ran || forced) && Run_IsPicturing() && pending_ > 0 && --pending_ == 0) GetFoundry()->MarkDirty(GetObject());
  return ran;
}

void Window_Instance::Send(const Input_Event& event) {
  // Counted before the hand-over, so that HandleEvent finds the event in the count even if it is
  // delivered at once.
  ++pending_;
  SendEvent(event);
}

// Can be called on every refresh: it does the showing steps only for a hidden window whose content
// is ready, and otherwise just adjusts visibility and the layout constraint.
void Window_Instance::PlaceAndShow() {
  if (pending_ != 0 || Run_IsExiting()) return;
  Recno_Ref hidden = ReadMember(kWindow_Hidden);
  if (Timer_IsTooLong()) return;
  QWidget* widget = GetWidget();
  if (hidden && hidden->BoolValue()) {
    if (widget->isVisible()) widget->setVisible(false);
    return;
  }
  Control_Instance* content = GetContent();
  // After the timeout incomplete content no longer holds the window back, so it is shown with what
  // is there.
  bool incomplete = content && content->IsIncomplete() && !timedOut_;
  // While the content is incomplete the layout must not impose a minimum size computed from
  // half-built controls; the default constraint returns once it is ready.
  if (QLayout* layout = widget->layout())
    layout->setSizeConstraint(incomplete ? QLayout::SetNoConstraint : QLayout::SetDefaultConstraint);
  if (widget->isVisible() || incomplete) return;
  // The order counts: geometry and window flags are set while the widget is hidden, then the
  // pending appearance, so the first picture on screen already has its final size, title and
  // style.
  if (requestedSet_) SizeAndPlace();
  Shown();
  if (appearancePending_) {
    appearancePending_ = false;
    UpdateAppearance();
  }
  widget->setVisible(true);
}

void Window_Instance::SizeAndPlace() {
  QWidget* widget = GetWidget();
  int x = requested_.left(), y = requested_.top();
  // A coordinate of 1000000 or more means no position was asked for. One such coordinate is enough
  // to skip the move below and leave the placing to the platform.
  bool placed = x <= 999999 && y <= 999999;
  int requestedWidth = requested_.width(), requestedHeight = requested_.height();

  QScreen* screen = placed ? QGuiApplication::screenAt(QPoint(x, y)) : nullptr;
  if (!screen) screen = QGuiApplication::primaryScreen();
  QRect available = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);

  // Requested sizes are for the client area, while the screen must hold the frame too, so the
  // available area is shrunk by the borders. With 1920 x 1040 available at (0, 0) and borders of 8
  // left, right and bottom and 31 on top, the client area may span 8 to 1911 and 31 to 1031, that
  // is 1904 x 1001.
  QRect client = widget->geometry(), frame = widget->frameGeometry();
  int leftBorder = client.left() - frame.left(), topBorder = client.top() - frame.top();
  int rightBorder = frame.right() - client.right(), bottomBorder = frame.bottom() - client.bottom();
  QRect allowed(QPoint(available.left() + leftBorder, available.top() + topBorder),
                QPoint(available.right() - rightBorder, available.bottom() - bottomBorder));

  QSizePolicy policy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  QSize hint(-1, -1);
  int sh = 0, sv = 0;
  if (Control_Instance* content = GetContent()) {
    QWidget* contentWidget = content->GetWidget();
    policy = contentWidget->sizePolicy();
    hint = contentWidget->minimumSizeHint();
    sh = policy.horizontalStretch();
    sv = policy.verticalStretch();
    // Content in a scroll area can take any size, so the window is made resizable even if the
    // content itself does not stretch. This also gives it the maximize button below.
    if (Window_NaturalOf(Window_Evaluate(kWindow_Flags, GetObject())) & kWindowFlag_Scroll) {
      if (sh == 0) sh = 1;
      if (sv == 0) sv = 1;
    }
  }

  // Hints are only added to the flags the widget already has. A window that stretches in just one
  // direction gets neither the maximize button nor the fixed-size hint.
  Qt::WindowFlags flags = widget->windowFlags();
  bool stretches = sh != 0 && sv != 0;
  if (!widget->parentWidget())
    flags |= Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint |
             Qt::CustomizeWindowHint | Qt::MacWindowToolBarButtonHint;
  else if (stretches)
    flags |= Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint |
             Qt::MacWindowToolBarButtonHint;
  else
    flags |= Qt::WindowTitleHint | Qt::CustomizeWindowHint | Qt::MacWindowToolBarButtonHint;
  if (stretches) flags |= Qt::WindowMaximizeButtonHint;
  if (sh == 0 && sv == 0) flags |= Qt::MSWindowsFixedSizeDialogHint;
  // Qt hides a widget when its flags are set, which is why this happens before PlaceAndShow makes
  // the window visible.
  widget->setWindowFlags(flags);

  QFontMetrics metrics(widget->font());
  // The request counts only in a direction that can stretch and below 1000000. Otherwise the
  // minimum hint is widened by the stretch in characters: a hint of 200, an average character of 7
  // and a stretch of 40 give 200 + 280 = 480.
  int width = sh != 0 && requestedWidth < 1000000 ? requestedWidth : hint.width() + metrics.averageCharWidth() * sh;
  int height = sv != 0 && requestedHeight < 1000000 ? requestedHeight : hint.height() + metrics.height() * sv;
  width = std::min(width, allowed.width());
  height = std::min(height, allowed.height());
  widget->resize(width, height);
  widget->setSizePolicy(policy);

  if (placed) {
    int right = x + width - 1, bottom = y + height - 1;
    if (QWidget* parent = widget->parentWidget()) {
      QPoint origin = parent->mapToGlobal(QPoint(0, 0));
      x += origin.x(), right += origin.x();
      y += origin.y(), bottom += origin.y();
    }
    // Shifts left or up only as far as the window sticks out. With an allowed right edge of 1911,
    // x = 1500 and width 600, the right edge is 2099, so x moves by -188 to 1312. The left and top
    // limits are applied last and therefore win.
    x += std::min(0, allowed.right() - right);
    y += std::min(0, allowed.bottom() - bottom);
    x = std::max(x, allowed.left());
    y = std::max(y, allowed.top());
    widget->move(x, y);
  }
  // The geometry is applied once; when the window is hidden and shown again later, the size and
  // place the user gave it remain.
  requestedSet_ = false;
  widget->setWindowState(Qt::WindowStates(static_cast<int>(initialState_)));
}

// Qt deletes child widgets with their parent, so windows opened from this one are moved up first.
// Without a grandparent they become windows with no parent.
void Window_Instance::ReparentChildren() {
  QWidget* widget = GetWidget();
  QWidget* parent = widget->parentWidget();
  for (QWidget* child : QApplication::topLevelWidgets()) {
    if (child->parentWidget() != widget) continue;
    // Setting a new parent hides a widget and can move it, so flags, position and visibility are
    // saved here and restored afterwards.
    Qt::WindowFlags flags = child->windowFlags();
    QPoint position = child->pos();
    bool visible = child->isVisible();
    child->setParent(parent, flags);
    child->move(position);
    child->setVisible(visible);
  }
}

// --- opening and closing -----------------------------------------------------------------------

QWidget* Window_Create(const Recno_Ref& object, uint32_t x, uint32_t y, uint32_t width, uint32_t height,
                       uint32_t windowState, QWidget* parentWidget) {
  if (!state.foundry || !object) return nullptr;
  // Evaluated outside a read scope because the kind is fixed for the life of the window. Without a
  // value the result is a message box with no parent; if both kind bits are set, the main window
  // wins.
  Recno_Ref flagValue = Window_Evaluate(kWindow_Flags, object);
  Window_Instance* window;
  if (!flagValue) {
    window = new Window_MessageBoxInstance(object, nullptr);
  } else {
    uint32_t flags = flagValue->ConstantValue();
    QWidget* parent = nullptr;
    if (flags & kWindowFlag_Parent) {
      QWidget* start = parentWidget;
      if (!start) start = Visual_CurrentTopWidget();
      if (!start) start = state.idleWindow;
      parent = VisibleParent(start);
    }
    if (flags & kWindowFlag_Main)
      window = new Window_MainWindowInstance(object, parent, x, y, width, height, windowState);
    else if (flags & kWindowFlag_Progress)
      window = new Window_ProgressDialogInstance(object, parent);
    else
      window = new Window_MessageBoxInstance(object, parent);
  }
  // Refreshing can run code that ends the window again; the QPointer then returns null and not a
  // dangling address.
  QPointer<QWidget> widget = window->GetWidget();
  window->Refresh();
  return widget;
}

// Closing is set first so that refreshes caused by the next steps are ignored. The widget
// disappears at once but is deleted later from the event loop, since this call may come from one
// of its own event handlers. An object without a window is ignored.
void Window_Dispose(const Recno_Ref& object) {
  if (!state.foundry) return;
  Visual_Instance* found = state.foundry->FindInstance(object);
  Window_Instance* window = found ? found->AsWindow() : nullptr;
  if (!window) return;
  window->SetClosing();
  window->RunningChanged();
  window->GetWidget()->setVisible(false);
  window->GetWidget()->deleteLater();
}

bool Window_MayClose(Window_Instance* window) {
  state.abort = false;
  if (!state.closingAll) {
    Recno_Ref all = Window_Evaluate(kWindow_CloseAll, window->GetObject());
    if (all && all->BoolValue()) {
      QPointer<QWidget> self = window->GetWidget();
      // A close handled meanwhile may delete windows further down the list.
      QList<QPointer<QWidget>> others;
      for (QWidget* other : QApplication::topLevelWidgets()) others.append(other);
      for (const QPointer<QWidget>& other : others) {
        if (!other || other == self) continue;
        state.closingAll = true;
        other->close();
        state.closingAll = false;
        // Has to be tested after each close, because the check of the next window clears the flag
        // again and the refusal would be lost.
        if (state.abort) return false;
      }
      // The window itself was deleted meanwhile, so `window` must not be used any more.
      if (!self) return false;
    }
  }
  window->BeginRead();
  Recno_Ref message = window->ReadMember(kWindow_CloseMessage);
  window->EndRead();
  if (message) {
    auto* box = new Window_MessageBoxInstance(message, window->GetWidget());
    box->Refresh();
    // Blocks until the box is answered, and the application can call Window_AbortClose during that
    // time; this is why the flag is read only afterwards.
    box->exec();
  }
  return !state.abort;
}

// Has an effect only while a close check is running, since the next check starts by clearing the
// flag.
void Window_AbortClose() { state.abort = true; }
