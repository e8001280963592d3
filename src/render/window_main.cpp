// render/window_main.cpp - the main window kind.
#include "render/window_main.h"

#include <QApplication>
#include <QCloseEvent>
#include <QColorDialog>
#include <QInputDialog>
#include <QKeyEvent>
#include <QPointer>
#include <QScrollArea>
#include <QShortcut>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>

#include <string>

#include "events/depend.h"
#include "main/application.h"
#include "main/run.h"
#include "render/control.h"
#include "render/control_bind.h"
#include "render/control_factory.h"
#include "render/input.h"
#include "render/menu.h"
#include "type/strings_.h"
#include "util/registry.h"
#include "util/timer.h"

// Builds the window invisibly, from the content outwards to the bars, and only notes the requested
// geometry and state for later. With a parent it becomes a window-modal dialog, otherwise an
// independent window.
Window_MainWindowInstance::Window_MainWindowInstance(const Recno_Ref& object, QWidget* parent, uint32_t x,
                                                     uint32_t y, uint32_t width, uint32_t height,
                                                     uint32_t windowState)
    : Window_MainWindow(parent, parent ? Qt::Dialog : Qt::Window), Window_Instance(object) {
  if (parent) setWindowModality(Qt::WindowModal);

  if (Recno_Ref content = Window_Evaluate(kWindow_Content, object)) {
    content_ = Control_CreateForWindow(content, true, nullptr);
    QWidget* central = content_ ? content_->GetWidget() : nullptr;
    if (central && (Window_NaturalOf(Window_Evaluate(kWindow_Flags, object)) & kWindowFlag_Scroll)) {
      auto* scroll = new QScrollArea;
      // Ownership passes along: the scroll area owns the content and the main window owns the
      // scroll area, so deleting the central widget later deletes both.
      scroll->setWidget(central);
      scroll->setWidgetResizable(true);
      // The scroll area itself is no stop of the tab order: Tab goes from control to control.
      scroll->setFocusPolicy(Qt::NoFocus);
      central = scroll;
    }
    if (central) setCentralWidget(central);
  }

  Recno_Ref menuBar = Window_Evaluate(kWindow_MenuBar, object);
  // Remembered for keyPressEvent, which lets Escape close only windows without a menu bar.
  noMenuBar_ = !menuBar;
  if (menuBar) setMenuBar(static_cast<QMenuBar*>(Menu_MenuBarInstance::Create(menuBar, this)->GetWidget()));
  if (Recno_Ref toolBar = Window_Evaluate(kWindow_ToolBar, object)) {
    toolBar_ = Menu_ToolBarInstance::Create(toolBar, this, false);
    addToolBar(static_cast<QToolBar*>(toolBar_->GetWidget()));
  }
  if (Window_Column(kWindow_OtherToolBars))
    if (Recno_Ref other = Window_EvaluateAt(kWindow_OtherToolBars, object, 1))
      addToolBar(Qt::LeftToolBarArea, static_cast<QToolBar*>(Menu_ToolBarInstance::Create(other, this, true)->GetWidget()));

  Recno_Ref left = Window_Evaluate(kWindow_LeftStatus, object);
  Recno_Ref right = Window_Evaluate(kWindow_RightStatus, object);
  if (left || right) {
    // The first call of statusBar() creates the bar, so a window with neither status control shows
    // none.
    statusBar()->setStyleSheet(QStringLiteral("QStatusBar::item { border: 0 }"));
    if (left)
      if (Control_Instance* control = Control_CreateForWindow(left, false, nullptr))
        statusBar()->addWidget(control->GetWidget(), 1);
    if (right)
      if (Control_Instance* control = Control_CreateForWindow(right, false, nullptr))
        statusBar()->addPermanentWidget(control->GetWidget(), 0);
  }

  uint32_t steps = Window_NaturalOf(Window_Evaluate(kWindow_IdleSteps, object));
  // One timer for each step, all at the same interval. The order of the ids matters: timerEvent
  // turns the position into the idle number.
  for (uint32_t i = 0; i < steps; ++i) idleTimers_.push_back(startTimer(500, Qt::CoarseTimer));

  requested_ = QRect(static_cast<int>(x), static_cast<int>(y), static_cast<int>(width), static_cast<int>(height));
  // A position alone does not count as a request: 100, 50 with size 0 by 0 leaves this false, and
  // one nonzero dimension is enough to set it.
  requestedSet_ = width != 0 || height != 0;
  // Bit 2 or bit 4 gives 10, anything else 8; so 4 becomes 10 and 1 becomes 8.
  initialState_ = windowState & (2 | 4) ? 10 : 8;

  // Views asked about this object before it had a window recorded the shared ids; reporting them
  // lets those views see the new window.
  Window_IdChanged(Window_SharedPositionId());
  Window_IdChanged(Window_SharedSizeId());
  createdAt_ = Alarm_UptimeMs();
  QTimer::singleShot(16000, this, &Window_MainWindow::TimeOut);
  auto* f12 = new QShortcut(QKeySequence(Qt::Key_F12), this, nullptr, nullptr, Qt::WindowShortcut);
  // The shortcut is a child of the window and works wherever the focus is inside it.
  connect(f12, &QShortcut::activated, this, &Window_MainWindow::F12Activated);
}

// Change reports and reparenting are skipped when the session closes. Otherwise the children are
// moved away first, before the deletes below can take them along.
Window_MainWindowInstance::~Window_MainWindowInstance() {
  bool closing = Main_IsSessionClosing();
  if (!closing) {
    ReparentChildren();
    Window_IdChanged(positionId_);
    Window_IdChanged(sizeId_);
  }
  // With the list empty, a timer event arriving during the deletes below matches no idle number.
  idleTimers_.clear();
  // The bars and the content are Qt children: they go before the instance part does.
  delete menuWidget();
  // findChildren returns its own list, so deleting the bars does not disturb the loop. Only direct
  // children are taken, which leaves tool bars inside the content to the central widget.
  for (QToolBar* bar : findChildren<QToolBar*>(Qt::FindDirectChildrenOnly)) delete bar;
  // takeCentralWidget hands ownership back, so the content must be deleted here.
  delete takeCentralWidget();
  delete statusBar();
  if (!closing) RunningChanged();
}

void Window_MainWindowInstance::UpdateContent() {
  ReadMember(kWindow_CloseMessage);
  // The value of the close message is not used here; the window is placed and shown only if
  // reading it stayed within the time.
  if (!Timer_IsTooLong()) PlaceAndShow();
}

void Window_MainWindowInstance::UpdateAppearance() {
  Recno_Ref big = ReadMember(kWindow_BigToolBar);
  if (Timer_IsTooLong()) return;
  // Three cases: no value follows the platform style, true puts the text under the icon, false
  // shows icons only.
  setToolButtonStyle(!big ? Qt::ToolButtonFollowStyle
                          : big->BoolValue() ? Qt::ToolButtonTextUnderIcon : Qt::ToolButtonIconOnly);
  // The title first: Qt wants its "[*]" placeholder there before the window is marked modified.
  UpdateTitleAndStyle();
  if (!Timer_IsTooLong()) UpdateModified();
}

void Window_MainWindowInstance::UpdateModified() {
  Recno_Ref modified = ReadMember(kWindow_Modified);
  // A missing value counts as not modified.
  if (!Timer_IsTooLong()) setWindowModified(modified && modified->BoolValue());
}

void Window_MainWindowInstance::Shown() {
  bool incomplete = content_ && content_->IsIncomplete();
  Window_CountShown(Alarm_UptimeMs() - createdAt_, incomplete);
  // The first control gets the focus only if nothing in the window has it yet, so a focus set
  // earlier is kept.
  if (!focusWidget() && content_) Control_FocusFirst(content_);
  setUnifiedTitleAndToolBarOnMac(true);
}

void Window_MainWindowInstance::RestoreObject() {
  // Ids from before the restore must not be used again. At 0, the next view that reads them gets
  // new ones; the shared slots are cleared as well.
  positionId_ = sizeId_ = 0;
  Window_SharedPositionId() = Window_SharedSizeId() = 0;
  Window_Instance::RestoreObject();
}

void Window_MainWindowInstance::TimeOut() {
  timedOut_ = true;
  if (!closing_) Refresh();
}

void Window_MainWindowInstance::DelayedClose(const QString& reason) {
  // Whether the window may close is asked now, when the queued call runs, not when the close was
  // requested. On a refusal no event is sent.
  if (!Window_MayClose(this)) return;
  Input_Event event;
  event.Parse(reason.toStdString());
  Send(event);
}

namespace {
QColor AskQtColor(const QColor& initial, QWidget* parent, const QString& title) {
  return QColorDialog::getColor(initial, parent, title);
}
// Looked up at each use, so a replacement applies from the next colour dialog on.
Window_ColorChooser colorChooser = AskQtColor;
}  // namespace

void Window_SetColorChooser(Window_ColorChooser chooser) { colorChooser = chooser ? chooser : AskQtColor; }

void Window_MainWindowInstance::DelayedGetColor(const QColor& initial, const QString& title) {
  // The dialog's own event loop: the run's idle method and this module's idle timers wait.
  Run_EnterModalDialog();
  Window_EnterModalDialog();
  QColor chosen = colorChooser(initial, GetTopWidget(), title);
  // Left in the reverse order of entering, and before the event is sent, so the handling of the
  // answer does not count as inside the dialog.
  Window_LeaveModalDialog();
  Run_LeaveModalDialog();
  Input_Event event;
  // The colour travels as text in the form "#rrggbb", pure red as "#ff0000", without its alpha.
  // Cancelling sends Escape instead.
  if (chosen.isValid()) event.InitText(0, chosen.name(QColor::HexRgb).toStdString());
  else event.InitKey(Input_Event::kEscape, false, false, false);
  Send(event);
}

void Window_MainWindowInstance::F12Activated() {
  // Taken before the input dialog moves the focus to itself. The QPointer turns null if the widget
  // is destroyed while the dialog is open.
  QPointer<QWidget> focus = QApplication::focusWidget();
  bool ok = false;
  QString text = QInputDialog::getText(this, QStringLiteral("F12"), QStringLiteral("URL:"), QLineEdit::Normal,
                                       QString(), &ok);
  if (!ok || text.isEmpty()) return;
  if (text.startsWith(QLatin1String("tolvane:"))) {
    const Window_LineEditHooks& lineEdits = Window_GetLineEditHooks();
    // A focused line edit that accepts links comes first; the link is then not delivered to the
    // run.
    if (focus && lineEdits.acceptsLinks && lineEdits.acceptsLinks(focus)) {
      if (lineEdits.takeLink) lineEdits.takeLink(focus, text);
      return;
    }
    std::string message("FOLLOW");
    // The zero bytes are appended one by one because a string literal would end at the first.
    // "FOLLOW" and a link of 10 bytes give 6 + 1 + 10 + 1 = 18 bytes.
    message += '\0';
    message += text.toStdString();
    message += '\0';
    Run_DeliverMessage(message);
    return;
  }
  QApplication::beep();
}

// Qt calls this for a context menu on the bars and takes ownership of the result. Null means no
// menu, and replaces Qt's standard list for switching bars on and off.
QMenu* Window_MainWindowInstance::createPopupMenu() {
  Recno_Ref menu = Window_Evaluate(kWindow_ContextMenu, GetObject());
  if (!menu) return nullptr;
  return Menu_MenuInstance::Create(menu, this);
}

void Window_MainWindowInstance::keyPressEvent(QKeyEvent* event) {
  bool escape = event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier;
  bool period = event->key() == Qt::Key_Period && event->modifiers() == Qt::ControlModifier;
  if (noMenuBar_ && (escape || period)) {
    // close() goes through closeEvent, so the key only asks for closing, like the window's close
    // button. On macOS Qt's ControlModifier is the Command key.
    close();
    return;
  }
  QMainWindow::keyPressEvent(event);
}

void Window_MainWindowInstance::customEvent(QEvent* event) {
  if (event->type() == Control_IncompleteEventType()) {
    // This event arrives outside a refresh, so the reads made while placing the window are
    // bracketed here.
    BeginRead();
    PlaceAndShow();
    EndRead();
    return;
  }
  QMainWindow::customEvent(event);
}

void Window_MainWindowInstance::moveEvent(QMoveEvent* event) {
  // Qt has already updated the geometry when it delivers this event, so a view that reads again
  // gets the new position.
  Window_IdChanged(positionId_);
  QMainWindow::moveEvent(event);
}

void Window_MainWindowInstance::resizeEvent(QResizeEvent* event) {
  Window_IdChanged(sizeId_);
  QMainWindow::resizeEvent(event);
}

void Window_MainWindowInstance::changeEvent(QEvent* event) {
  // The state view records the size id, not one of its own, so a state change has to be reported
  // through it.
  if (event->type() == QEvent::WindowStateChange) Window_IdChanged(sizeId_);
  QMainWindow::changeEvent(event);
}

bool Window_MainWindowInstance::event(QEvent* event) {
  switch (event->type()) {
    case QEvent::WindowActivate:
    // Activation changes the value 8 in the state view, which also depends on the size id.
    case QEvent::WindowDeactivate: Window_IdChanged(sizeId_); break;
    case QEvent::EnterWhatsThisMode:
    case QEvent::LeaveWhatsThisMode: Startable_RequestStart(); break;
    default: break;
  }
  return QMainWindow::event(event);
}

void Window_MainWindowInstance::closeEvent(QCloseEvent* event) {
  bool may = Window_MayClose(this);
  // The event is ignored in every case, so Qt never hides the window by itself. When closing is
  // allowed, the request goes out as an input event and the window stays open until something acts
  // on it.
  event->ignore();
  if (!may) return;
  Input_Event close;
  close.InitCode(Input_Event::kClose);
  Send(close);
}

void Window_MainWindowInstance::timerEvent(QTimerEvent* event) {
  // Idle ticks during a modal dialog are dropped, not saved up; the next tick after it works as
  // usual.
  if (Window_IsModalDialogOpen()) {
    QMainWindow::timerEvent(event);
    return;
  }
  for (size_t i = 0; i < idleTimers_.size(); ++i) {
    if (idleTimers_[i] != event->timerId()) continue;
    Window_SetCurrentIdleWindow(this);
    // Idle numbers start at 1: the timer at position 0 calls step 1. The current idle window is
    // set just for this call, and no member is used after it.
    Window_InvokeIdle(GetObject(), static_cast<uint32_t>(i + 1));
    Window_SetCurrentIdleWindow(nullptr);
    return;
  }
  // Timers that are not in the list belong to Qt's base classes and must be passed on.
  QMainWindow::timerEvent(event);
}
