// main/application.cpp - the Qt application object between the process and the runtime.
#include "main/application.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <QClipboard>
#include <QEvent>
#include <QFileOpenEvent>
#include <QKeyEvent>
#include <QMainWindow>
#include <QSessionManager>
#include <QStyleOption>
#include <QTimerEvent>
#include <QToolButton>
#include <QUrl>
#include <QWidget>

#include "error/errors.h"
#include "main/instance.h"
#include "main/run.h"
#include "main/setup.h"
#include "util/fastmem.h"

namespace {

bool blind = false;
bool sessionClosing = false;
// Backs every argument vector handed out; never freed before the process ends.
std::vector<QByteArray>* argumentStore = nullptr;

// The numbers the style's rules are written in (Qt 6's enumerations).
static_assert(QStyle::PE_IndicatorArrowDown == 19);
static_assert(QStyle::CT_ToolButton == 3);
static_assert(QStyle::PM_MenuButtonIndicator == 2);
static_assert(QStyle::PM_ToolBarIconSize == 59);
static_assert(QStyle::SH_ItemView_ChangeHighlightOnFocus == 22);
static_assert(QStyle::SH_ItemView_ShowDecorationSelected == 60);
static_assert(QStyle::SH_ToolButtonStyle == 94);

// --- no window system ------------------------------------------------------------

const char kNoWindowSystem[] = "no window system: set DISPLAY, or add BLIND to run without windows\n";

[[noreturn]] void NoWindowSystem() {
  std::fputs(kNoWindowSystem, stderr);
  std::fflush(stderr);
  // Nothing is open yet, and Qt is half made: no exit handlers.
  _exit(1);
}

bool IsSet(const char* name) {
  const char* value = std::getenv(name);
  return value && *value;
}

// Whether a window system can be asked for at all: a platform named on the
// command line or in QT_QPA_PLATFORM (the X and Wayland ones need their
// display), else an X or Wayland display.
bool MayHaveWindowSystem(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (argv[i] && std::strcmp(argv[i], "-platform") == 0) return true;
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  if (platform && *platform) {
    if (std::strncmp(platform, "xcb", 3) == 0) return IsSet("DISPLAY");
    if (std::strncmp(platform, "wayland", 7) == 0) return IsSet("WAYLAND_DISPLAY");
    return true;
  }
  return IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY");
}

// While the application object connects to the window system, Qt's own
// platform messages are held back: a failure ends with our message alone,
// a success lets them through.
struct HeldMessage {
  QtMsgType type;
  const char* file;       // the context's texts are Qt's literals and category names
  int line;
  const char* function;
  const char* category;
  QString text;
};
QtMessageHandler previousHandler = nullptr;
std::vector<HeldMessage>* heldMessages = nullptr;

void HoldPlatformMessages(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (type == QtFatalMsg) NoWindowSystem();
  if (context.category && std::strncmp(context.category, "qt.qpa", 6) == 0) {
    heldMessages->push_back({type, context.file, context.line, context.function, context.category, text});
    return;
  }
  previousHandler(type, context, text);
}

QCoreApplication* MakeApplication(int& argc, char** argv) {
  if (blind || Setup_IsUsageRequest(argc, argv)) return new Main_Blind(argc, argv);
  if (!MayHaveWindowSystem(argc, argv)) NoWindowSystem();
  std::vector<HeldMessage> held;
  heldMessages = &held;
  previousHandler = qInstallMessageHandler(HoldPlatformMessages);
  QCoreApplication* application = new Main_Application(argc, argv);
  qInstallMessageHandler(previousHandler);
  heldMessages = nullptr;
  for (const HeldMessage& message : held)
    previousHandler(message.type, QMessageLogContext(message.file, message.line, message.function, message.category),
                    message.text);
  return application;
}

}  // namespace

void Main_Run(int argc, char** argv, Main_Entry entry) {
  if (FastMemory_Main::Pool().IsInitialised()) Error_Raise(7, "util/fastmem", 131);
  FastMemory_Main::Init();
  for (int i = 1; i < argc; ++i)
    if (argv[i] && std::strcmp(argv[i], "BLIND") == 0) blind = true;

  // Qt keeps a reference to the count for the object's lifetime.
  static int count;
  count = argc;
  QCoreApplication* application = MakeApplication(count, argv);
  QStringList arguments = QCoreApplication::arguments();
  char** vector = Main_ArgumentsToUtf8(arguments);
  entry(static_cast<int>(arguments.size()), vector);
  delete[] vector;
  delete application;
}

char** Main_ArgumentsToUtf8(const QStringList& arguments) {
  if (!argumentStore) argumentStore = new std::vector<QByteArray>();
  argumentStore->reserve(argumentStore->size() + arguments.size());
  char** vector = new char*[arguments.size() + 1];
  size_t first = argumentStore->size();
  for (const QString& argument : arguments) argumentStore->push_back(argument.toUtf8());
  for (qsizetype i = 0; i < arguments.size(); ++i) vector[i] = (*argumentStore)[first + i].data();
  vector[arguments.size()] = nullptr;
  return vector;
}

bool Main_IsBlind() { return blind; }
void Main_SetBlind(bool value) { blind = value; }
bool Main_IsSessionClosing() { return sessionClosing; }
void Main_Exit(int status) { std::exit(status); }

// ---------------------------------------------------------------------------
// Main_Application

Main_Application::Main_Application(int& argc, char** argv) : Gate_Application<QApplication>(argc, argv) {
  connect(clipboard(), &QClipboard::dataChanged, this, &Main_Application::ClipboardChanged);
  connect(this, &QApplication::focusChanged, this, &Main_Application::FocusChanged);
  connect(this, &QGuiApplication::commitDataRequest, this, &Main_Application::CommitDataRequest);
  installEventFilter(this);
  setQuitOnLastWindowClosed(false);
  setAttribute(Qt::AA_DontShowIconsInMenus);
  setStyle(new Main_Style(nullptr));
}

// Top-level widgets still alive are destroyed by QApplication's destructor,
// which moves the focus: by then this object is only a QApplication, so its
// own slots must be gone.
Main_Application::~Main_Application() {
  removeEventFilter(this);
  disconnect(this, nullptr, this, nullptr);
  disconnect(clipboard(), nullptr, this, nullptr);
}

bool Main_Application::eventFilter(QObject* watched, QEvent* event) {
  // Escape cancels waiting GUI actions; with none waiting the key reaches the focused widget.
  if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
    const Run_GuiHooks& hooks = Run_GetGuiHooks();
    if (hooks.guiCancelActions && hooks.guiCancelActions()) return true;
  }
  if (event->type() == QEvent::FileOpen) {
    auto* open = static_cast<QFileOpenEvent*>(event);
    QByteArray target = open->file().isEmpty() ? open->url().toEncoded(QUrl::FullyEncoded) : open->file().toUtf8();
    std::string message("OPEN", 4);
    message += '\0';
    message.append(target.constData(), static_cast<size_t>(target.size()));
    Run_DeliverMessage(message);
    return true;
  }
  return QApplication::eventFilter(watched, event);
}

void Main_Application::MainStep() { Run_MainStep(); }

void Main_Application::DelayedPageSetup() {
  const Run_GuiHooks& hooks = Run_GetGuiHooks();
  if (hooks.guiDelayedPageSetup) hooks.guiDelayedPageSetup();
}

// The clipboard snapshot belongs to the screen services (no hook: nothing to tell).
void Main_Application::ClipboardChanged() {
  if (const auto read = Run_GetGuiHooks().screenReadClipboard) read();
}

// The controls around both widgets answer "Control::HasFocus" anew; only
// while the event loop runs (start-up and shut-down move the focus too).
void Main_Application::FocusChanged(QWidget* oldw, QWidget* neww) {
  const Run_GuiHooks& hooks = Run_GetGuiHooks();
  if (!Run_IsEventLoopRunning() || !hooks.controlNotifyFocusChanged) return;
  hooks.controlNotifyFocusChanged(oldw);
  hooks.controlNotifyFocusChanged(neww);
}

void Main_Application::CommitDataRequest(QSessionManager&) {
  sessionClosing = true;
  Run_ShutDownNow();
  for (QWidgetList windows = topLevelWidgets(); !windows.isEmpty(); windows = topLevelWidgets())
    delete windows.first();
}

void Main_Application::SystemTrayIconMessageClicked() { Run_DeliverLastTrayMessageClick(); }

void Main_Application::timerEvent(QTimerEvent* event) {
  if (event->timerId() != Main_InstancePollTimer() || Main_InstancePollTimer() == 0) {
    QApplication::timerEvent(event);
    return;
  }
  Main_PollInstance();
}

// ---------------------------------------------------------------------------
// Main_Blind

Main_Blind::Main_Blind(int& argc, char** argv) : Gate_Application<QCoreApplication>(argc, argv) {}

void Main_Blind::MainStep() { Run_MainStep(); }

// ---------------------------------------------------------------------------
// Main_Style

Main_Style::Main_Style(QStyle* base) : QProxyStyle(base) {}

void Main_Style::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                               const QWidget* widget) const {
  // A read-only line edit of the runtime's own kind with the frameless flag has no frame.
  if (element == PE_FrameLineEdit && option && (option->state & State_ReadOnly) && widget) {
    const Run_GuiHooks& hooks = Run_GetGuiHooks();
    if (hooks.lineEditIsFrameless && hooks.lineEditIsFrameless(widget)) return;
  }
  if (element == PE_IndicatorArrowDown && option && qobject_cast<const QToolButton*>(widget)) {
    int indicator = pixelMetric(PM_MenuButtonIndicator, option, widget);
    const QRect& rect = option->rect;
    if (indicator < rect.width() && indicator < rect.height()) {
      QStyleOption square(*option);
      square.rect = QRect(rect.x() + (rect.width() - indicator) / 2, rect.y() + (rect.height() - indicator) / 2,
                          indicator, indicator);
      QProxyStyle::drawPrimitive(element, &square, painter, widget);
      return;
    }
  }
  QProxyStyle::drawPrimitive(element, option, painter, widget);
}

QSize Main_Style::sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                                   const QWidget* widget) const {
  QSize result = QProxyStyle::sizeFromContents(type, option, size, widget);
  if (type != CT_ToolButton || !widget) return result;
  const auto* button = qstyleoption_cast<const QStyleOptionToolButton*>(option);
  if (!button || button->text.isEmpty() || button->toolButtonStyle == Qt::ToolButtonIconOnly) return result;
  const auto* mainWindow = qobject_cast<const QMainWindow*>(widget->window());
  if (mainWindow && mainWindow->toolButtonStyle() == Qt::ToolButtonFollowStyle)
    result.setWidth(static_cast<int>(2.4 * pixelMetric(PM_ToolBarIconSize, option, widget)));
  return result;
}

int Main_Style::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                          QStyleHintReturn* returnData) const {
  if (hint == SH_ItemView_ChangeHighlightOnFocus || hint == SH_ItemView_ShowDecorationSelected) return 1;
  if (hint == SH_ToolButtonStyle) return Qt::ToolButtonTextUnderIcon;
  return QProxyStyle::styleHint(hint, option, widget, returnData);
}
