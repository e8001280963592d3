// render/window_actions.cpp - the "Window::" system actions and views, and the picture of a window.
#include <QColor>
#include <QGuiApplication>
#include <QMetaObject>
#include <QPixmap>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <string>

#include "error/errors.h"
#include "events/depend.h"
#include "main/application.h"
#include "render/input.h"
#include "render/rgb.h"
#include "render/toolkit.h"
#include "render/window.h"
#include "render/window_main.h"
#include "runtime/lowfile.h"
#include "runtime/sysseams.h"

namespace {

// Null stands for several cases at once: no foundry, a null object, no instance for the object, or
// an instance that is not a window. Callers therefore need just one test.
Window_Instance* FindWindow(const Recno_Ref& object) {
  Window_Foundry* foundry = Window_GetFoundry();
  Visual_Instance* found = foundry && object ? foundry->FindInstance(object) : nullptr;
  return found ? found->AsWindow() : nullptr;
}

Window_MainWindowInstance* FindMain(const Recno_Ref& object) {
  Window_Instance* window = FindWindow(object);
  return window ? window->AsMainWindow() : nullptr;
}

// Records the read of the id, made first when it is 0.
void ReadId(uint32_t& id) {
  // The id is a reference to the slot in the window or the shared slot, so a new id stays there
  // for later change reports. While the slot is 0, no view has read it.
  if (!id) id = Depend_NewPrimary(true);
  Depend_Read(id);
}

// Coordinates left of or above the screen origin are negative and wrap: -8 becomes 4294967288.
uint32_t Natural(int value) { return static_cast<uint32_t>(value); }

// A geometry view: the main window's value, or 0, reading its id or the shared one.
template <uint32_t (*Value)(Window_MainWindowInstance&), bool kPosition>
uint32_t GeometryView(const Recno_Ref& object) {
  Window_MainWindowInstance* window = FindMain(object);
  if (!window) {
    // Without a window the view still has to depend on something. The main window's constructor
    // reports these two shared ids, so a view that answered 0 can learn that a window has opened.
    ReadId(kPosition ? Window_SharedPositionId() : Window_SharedSizeId());
    return 0;
  }
  ReadId(kPosition ? window->PositionId() : window->SizeId());
  return Value(*window);
}

uint32_t XPos(Window_MainWindowInstance& w) { return Natural(w.x()); }
uint32_t YPos(Window_MainWindowInstance& w) { return Natural(w.y()); }
// Width and height are those of the client area, while x() and y() and the two frame sizes below
// include the window frame.
uint32_t Width(Window_MainWindowInstance& w) { return Natural(w.geometry().width()); }
uint32_t Height(Window_MainWindowInstance& w) { return Natural(w.geometry().height()); }
uint32_t FrameWidth(Window_MainWindowInstance& w) { return Natural(w.frameSize().width()); }
uint32_t FrameHeight(Window_MainWindowInstance& w) { return Natural(w.frameSize().height()); }
uint32_t State(Window_MainWindowInstance& w) {
  // The three Qt states keep their values 1, 2 and 4, and activation adds 8: a maximized, active
  // window gives 2 + 8 = 10. The masks drop every other Qt state bit.
  uint32_t bits = static_cast<uint32_t>(w.windowState() & (Qt::WindowMinimized | Qt::WindowMaximized |
                                                            Qt::WindowFullScreen));
  if (w.isActiveWindow()) bits |= 8;
  return bits;
}

bool Running(const Recno_Ref& object) {
  Window_Instance* window = FindWindow(object);
  if (!window) {
    ReadId(Window_SharedRunningId());
    return false;
  }
  ReadId(window->RunningId());
  // A window that is closing already counts as not running, although its instance can still be
  // found.
  return !window->IsClosing();
}

void Activate(const Recno_Ref& object) {
  Window_Instance* window = FindWindow(object);
  if (!window) return;
  QWidget* widget = window->GetWidget();
  if (!widget->isVisible()) return;
  // Only the minimized bit is cleared, so a window minimized from the maximized state (3) comes
  // back maximized (2).
  widget->setWindowState(widget->windowState() & ~Qt::WindowMinimized);
  widget->show();
  widget->activateWindow();
  widget->raise();
}

void Close(const Recno_Ref& object, const String& reason) {
  Window_Instance* window = FindWindow(object);
  if (!window) return;
  QString text = reason.ToQString();
  if (Window_MainWindowInstance* main = window->AsMainWindow()) {
    // The call is queued, so the close runs from the event loop and not inside the caller. The
    // slot is looked up by name at run time: renaming DelayedClose still compiles but breaks this
    // call.
    QMetaObject::invokeMethod(main, "DelayedClose", Qt::QueuedConnection, Q_ARG(QString, text));
    return;
  }
  Input_Event event;
  event.Parse(text.toStdString());
  window->Send(event);
}

}  // namespace

bool Window_Grab(const Recno_Ref& object, const std::string& path) {
  Window_Instance* window = FindWindow(object);
  if (!window) return false;
  QWidget* widget = window->GetWidget();
  // The handle is null until Qt has made a native window for the widget; the grab then counts as
  // failed.
  QWindow* handle = widget->windowHandle();
  QScreen* screen = handle ? handle->screen() : nullptr;
  bool saved = false;
  if (screen) {
    // grabWindow takes x and y relative to the window: the frame's own area starts at the
    // frame's offset from the client area, not at its place on the screen.
    QRect frame = widget->frameGeometry();
    // With the frame at (100, 100) and the client area at (108, 131), the offset is (-8, -31).
    QPoint offset = frame.topLeft() - widget->geometry().topLeft();
    QPixmap picture = screen->grabWindow(widget->winId(), offset.x(), offset.y(), frame.width(), frame.height());
    saved = !picture.isNull() && picture.save(QString::fromUtf8(path.data(), static_cast<int>(path.size())), "PNG", -1);
  }
  // The notice goes out on failure too, since a failed save may already have touched the file.
  LowFile_NotifyPathChanged(path);
  if (!saved) Log_Warning("Grab write unsuccessful %s", path.c_str());
  return saved;
}

// The actions of the system methods, from the GUI's hooks.
void Window_Action(const std::string& name, const Recno_Ref& object) {
  if (name == "Window::Activate") Activate(object);
}

void Window_ActionText(const std::string& name, const Recno_Ref& object, const String& text) {
  // A null data pointer is swapped for an empty literal because std::string must not be built from
  // null; this holds only when the length is then 0.
  if (name == "Window::Close") Close(object, text);
  else if (name == "Window::Grab") Window_Grab(object, std::string(text.data ? text.data : "", text.length));
}

void Window_GetColor(const Recno_Ref& object, const Recno_Ref& rgb, const String& title) {
  Window_MainWindowInstance* window = FindMain(object);
  if (!window) return;
  QColor initial = Toolkit_ReadColour(rgb).ToQColor();
  // The choice does not come back to the caller: DelayedGetColor sends it later as an input event
  // to the window.
  QMetaObject::invokeMethod(window, "DelayedGetColor", Qt::QueuedConnection, Q_ARG(QColor, initial),
                            Q_ARG(QString, title.ToQString()));
}

void Window_InstallActions() {
  // The table is static because its address is handed over and used after this call returns. The
  // entries are positional, so their order must match the fields of SystemFunctions_Windows.
  static const SystemFunctions_Windows views = {
      GeometryView<XPos, true>,        GeometryView<YPos, true>,         GeometryView<Width, false>,
      GeometryView<Height, false>,     GeometryView<FrameWidth, false>,  GeometryView<FrameHeight, false>,
      GeometryView<State, false>,      Running,
  };
  SystemFunctions_InstallWindows(&views);
}

void Window_UninstallActions() { SystemFunctions_InstallWindows(nullptr); }
