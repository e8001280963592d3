// The gate between Qt's event loop and the runtime: every way Qt enters the runtime runs inside a
// unit-of-work frame, so that what it calls may make Strings. First each kind of delivery on its own
// (both application objects), then the entries of the real program that make Strings: a main window
// closed while Window_CloseAll compares the window's own title, a right-click on the menu bar
// evaluating Window_ContextMenu, a window's idle timer, a label's context menu built from a
// comparison of its text, a button's click slot, a remote-file reply, and a collection inside an
// event that made a String before it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QEventLoop>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>
#include <string>

#include "main/application.h"
#include "main/apptest.h"
#include "main/run.h"
#include "main/zuv.h"
#include "render/control.h"
#include "render/controlapp.h"
#include "render/control_factory.h"
#include "render/guitest.h"
#include "render/window.h"
#include "render/window_main.h"
#include "render/windowapp.h"
#include "runtime/holderrt.h"
#include "support/httpserver.h"
#include "support/loading.h"
#include "type/strings_.h"
#include "util/fastmem.h"

namespace {

// A String made where the handler runs: without an open frame the run stops ("AutoUnlocker top[0] == 0").
bool MakesAString(const char* text) { return String::FromCString(text).ToStd() == text; }

// Lets Qt's timers and sockets run for a while.
void Wait(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

// An object whose event handler, slot and timer each make a String.
class Maker : public QObject {
 public:
  bool Event() const { return event_; }
  bool Timer() const { return timer_; }
  void Slot() { slot = MakesAString("slot"); }
  bool slot = false;

 protected:
  bool event(QEvent* event) override {
    if (event->type() == QEvent::User) {
      event_ = MakesAString("event");
      return true;
    }
    return QObject::event(event);
  }
  void timerEvent(QTimerEvent* event) override {
    killTimer(event->timerId());
    timer_ = MakesAString("timer");
  }

 private:
  bool event_ = false;
  bool timer_ = false;
};

// A widget whose size hint, asked by its layout's pass, makes a String.
class Hinted : public QWidget {
 public:
  QSize sizeHint() const override {
    if (armed) asked = asked || MakesAString("hint");
    return QSize(20, 20);
  }
  bool armed = false;   // from when the event loop, not the test's own show(), lays it out
  mutable bool asked = false;
};

// Sent and posted events, a queued slot call, a timer event, a single-shot timer, a socket's notice.
void DeliverEveryKind() {
  Maker maker;
  QEvent sent(QEvent::User);
  QCoreApplication::sendEvent(&maker, &sent);
  EXPECT_TRUE(maker.Event());

  Maker posted;
  QCoreApplication::postEvent(&posted, new QEvent(QEvent::User));
  QMetaObject::invokeMethod(&posted, [&posted] { posted.Slot(); }, Qt::QueuedConnection);
  posted.startTimer(0);
  bool singleShot = false;
  QTimer::singleShot(0, &posted, [&] { singleShot = MakesAString("single shot"); });

  QTcpServer server;
  ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
  bool read = false;
  QObject::connect(&server, &QTcpServer::newConnection, [&] {
    QTcpSocket* socket = server.nextPendingConnection();
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [&read, socket] {
      socket->readAll();
      read = MakesAString("socket");
    });
  });
  QTcpSocket client;
  client.connectToHost(QHostAddress::LocalHost, server.serverPort());
  QObject::connect(&client, &QTcpSocket::connected, [&] { client.write("x", 1); });
  for (int i = 0; i < 250 && !read; ++i) Wait(20);
  EXPECT_TRUE(posted.Event());
  EXPECT_TRUE(posted.slot);
  EXPECT_TRUE(posted.Timer());
  EXPECT_TRUE(singleShot);
  EXPECT_TRUE(read);
}

TEST(GateTest, EveryKindOfDeliveryOfTheWindowedApplicationRunsInAFrame) {
  GuiTest_InChild([] {
    GuiTest_EnsureApplication();
    DeliverEveryKind();
    QWidget window;
    auto* hinted = new Hinted;
    (new QVBoxLayout(&window))->addWidget(hinted);
    window.show();
    hinted->armed = true;
    hinted->updateGeometry();   // the layout's pass comes as a posted event
    Wait(50);
    EXPECT_TRUE(hinted->asked);
  });
}

TEST(GateTest, EveryKindOfDeliveryOfTheBlindApplicationRunsInAFrame) {
  GuiTest_InChild([] {
    static int argc = 1;
    static char name[] = "zuv_gui_tests";
    static char* argv[] = {name, nullptr};
    Main_SetBlind(true);
    auto* application = new Main_Blind(argc, argv);
    DeliverEveryKind();
    delete application;
  });
}

// A collection inside an event empties the transient pool under the event's frame, which already holds a
// String: the frame forgets it instead of releasing it into the emptied pool when the event ends.
TEST(GateTest, ACollectionInsideAnEventLeavesTheEventsFrameSound) {
  GuiTest_InChild([] {
    GuiApp app(kGuiTest_Labels);
    bool done = false;
    QTimer::singleShot(0, [&] {
      EXPECT_TRUE(MakesAString("before"));
      Run_CollectGarbage();
      EXPECT_TRUE(MakesAString("after"));
      done = true;
    });
    Wait(20);
    EXPECT_TRUE(done);
    // With no frame open, no frame's list is counted in the pool: none was given back into the emptied one.
    EXPECT_EQ(0u, FastMemory_Transient::Pool().Category(5).current);
    app.Pump();
  });
}

// --- the real program's entries ---------------------------------------------------------------

std::string Replaced(std::string text, const std::string& line, const std::string& replacement) {
  ControlTest_ReplaceLine(text, line, replacement, "gate_test: ");
  return text;
}

// The bundled sample as the real program runs it, offscreen: its window closes all windows when its title is
// the sample's (a String comparison), and its first idle call closes it through "Window::Close", whose close
// check runs in a queued call of the event loop; the close request ends the run in order.
TEST(GateTest, TheProgramClosesTheSamplesWindowByComparingItsTitle) {
  std::string text = Replaced(GuiTest_Sample(), "node 69 ref wfalse str \"Window_CloseAll\"\n", "");
  text = Replaced(text, "node 69 ref title str \"Window_Title\"\n", R"(node 69 ref title str "Window_Title"
sametitle: node 86 ref win ref s str "Zuv sample"
closeall: node 99 ref b ref title ref sametitle
node 69 ref closeall str "Window_CloseAll"
)");
  text = Replaced(text, "idlewin: node 202 ref isshot ref shot ref nopwn\n", R"(closetext: node 86 ref wn ref s str "CLOSE"
closearg: node 87 ref ws ref wnfirst ref closetext
wclose: node 197 ref ws str "Window::Close"
closeit: node 201 ref closearg ref wclose
idlewin: node 202 ref isshot ref shot ref closeit
)");
  ZuvHome home;
  std::string dir = home.MakeDir("work");
  ASSERT_TRUE(ZuvTest_WriteTier(text, dir + "/DEFAULT.tier"));
  std::unique_ptr<QProcess> process = home.Start(dir, {"-current", "0"}, {"QT_QPA_PLATFORM=offscreen"});
  ZuvRun run = ZuvHome::Finish(*process);
  EXPECT_FALSE(run.crashed) << run.err;
  EXPECT_EQ(0, run.status) << run.err;
  EXPECT_NE(std::string::npos, run.err.find("Closing ...")) << run.err;
}

// The window application where what Qt asks for makes Strings: Window_CloseAll is whether the window's
// title is "Closing", Window_ContextMenu is menu 7 under the same condition, the menu bar is menu 8, each
// window has one idle step whose Window_Idle writes "Idle" into Requested, and a control's Control_Menu is
// menu 7 while its Control_Label is "&Save" (its default).
std::string GateApplication() {
  std::string text = WindowTest_Application();
  text = Replaced(text, "  node 69 ref wNullB str \"Window_CloseAll\"\n", "");
  text = Replaced(text, "  node 69 ref wNullN str \"Window_IdleSteps\"\n", "");
  text = Replaced(text, "  node 69 ref wNullM str \"Window_MenuBar\"\n", "");
  text = Replaced(text, "  node 69 ref wNullM str \"Window_ContextMenu\"\n", "");
  text = Replaced(text, "  node 196 ref wnop str \"Window_Idle\"\n", "");
  text = Replaced(text, "  node 69 ref menus str \"Control_Menu\"\n", "");
  return text + R"(
  closingText: node 86 ref win ref s str "Closing"
  isClosing: node 99 ref b ref title ref closingText
  node 69 ref isClosing str "Window_CloseAll"
  oneStep: node 84 ref win ref nat nat 1
  node 69 ref oneStep str "Window_IdleSteps"
  bar: node 84 ref win ref menu nat 8
  node 69 ref bar str "Window_MenuBar"
  popup: node 84 ref win ref menu nat 7
  context: node 77 ref isClosing ref popup ref wNullM
  node 69 ref context str "Window_ContextMenu"
  wnFirst: node 88 ref wn
  idleText: node 86 ref wn ref s str "Idle"
  idleWrite: node 206 ref wnFirst ref requested ref idleText
  node 196 ref idleWrite str "Window_Idle"
  cnCtl: node 88 ref cn
  cnLabel: node 76 ref cnCtl ref label
  saveText: node 86 ref cn ref s str "&Save"
  wantsMenu: node 99 ref b ref cnLabel ref saveText
  cnPopup: node 84 ref cn ref menu nat 7
  controlMenu: node 77 ref wantsMenu ref cnPopup ref noMenu
  node 69 ref controlMenu str "Control_Menu"
)";
}

Recno_Ref Win(GuiApp& app, uint32_t n) { return app.Holder("win")->MakeNatural(n); }

std::string Requested(GuiApp& app, uint32_t window) {
  AutoUnlocker frame;
  int32_t level = 0;
  Recno_Ref value = app.Column("requested")->GetValueState(Win(app, window), nullptr, level);
  return value ? value->StringValue().ToStd() : std::string();
}

bool SetText(GuiApp& app, const char* setter, const char* holder, const Recno_Ref& key, const char* text) {
  AutoUnlocker frame;
  return app.Invoke(setter, app.Holder(holder)->MakePair(key, app.Holder("s")->MakeString(String::FromCString(text))));
}

// Menus 7 and 8 hold one item each, menu 2 with the text "Item".
void MakeMenus(GuiApp& app) {
  HolderRunTime_Base* menus = app.Holder("menu");
  HolderRunTime_Base* naturals = app.Holder("nat");
  for (uint32_t menu : {7u, 8u}) {
    ASSERT_TRUE(app.Invoke("setItemCount", app.Holder("mn")->MakePair(menus->MakeNatural(menu), naturals->MakeNatural(1))));
    Recno_Ref at = app.Holder("mn")->MakePair(menus->MakeNatural(menu), naturals->MakeNatural(1));
    ASSERT_TRUE(app.Invoke("setItemAt", app.Holder("mnm")->MakePair(at, menus->MakeNatural(2))));
  }
  ASSERT_TRUE(SetText(app, "setMenuText", "ms", menus->MakeNatural(2), "Item"));
}

Window_MainWindowInstance* OpenMain(GuiApp& app, uint32_t window) {
  QWidget* widget;
  {
    AutoUnlocker frame;
    widget = Window_Create(Win(app, window), 1000000, 1000000, 0, 0, 0, nullptr);
  }
  app.Pump();
  return dynamic_cast<Window_MainWindowInstance*>(widget);
}

QMenu* VisiblePopup() {
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (auto* menu = qobject_cast<QMenu*>(widget); menu && menu->isVisible()) return menu;
  return nullptr;
}

// The main window whose title says "Closing" closes every other window first: the close check compares
// the title inside the platform's close event; a window with another title closes alone.
TEST(GateTest, ClosingAMainWindowComparesItsTitleInTheCloseEvent) {
  GuiTest_InChild([] {
    GuiApp app(GateApplication());
    Window_MainWindowInstance* closing = OpenMain(app, 3);
    Window_MainWindowInstance* other = OpenMain(app, 5);
    Window_MainWindowInstance* alone = OpenMain(app, 7);
    ASSERT_TRUE(closing && other && alone);
    ASSERT_TRUE(SetText(app, "setTitle", "ws", Win(app, 3), "Closing"));
    ASSERT_TRUE(SetText(app, "setTitle", "ws", Win(app, 7), "Open"));
    app.Pump();
    alone->close();
    app.Pump();
    EXPECT_EQ("CLOSE", Requested(app, 7));
    EXPECT_EQ("", Requested(app, 5));
    closing->close();
    app.Pump();
    EXPECT_EQ("CLOSE", Requested(app, 3));
    EXPECT_EQ("CLOSE", Requested(app, 5));
  });
}

// A right-click on the menu bar reaches the main window, whose popup builder evaluates Window_ContextMenu:
// menu 7 for the window titled "Closing", none for another.
TEST(GateTest, ARightClickOnTheMenuBarBuildsTheContextMenuFromAComparison) {
  for (const char* title : {"Closing", "Open"}) {
    SCOPED_TRACE(title);
    GuiTest_InChild([title] {
      GuiApp app(GateApplication());
      MakeMenus(app);
      Window_MainWindowInstance* window = OpenMain(app, 3);
      ASSERT_NE(nullptr, window);
      ASSERT_TRUE(SetText(app, "setTitle", "ws", Win(app, 3), title));
      app.Pump();
      auto* bar = qobject_cast<QMenuBar*>(window->menuWidget());
      ASSERT_NE(nullptr, bar);
      ASSERT_TRUE(bar->isVisible());
      QPoint at = bar->rect().center();
      QContextMenuEvent click(QContextMenuEvent::Mouse, at, bar->mapToGlobal(at));
      QCoreApplication::sendEvent(bar, &click);
      app.Pump();
      QMenu* popup = VisiblePopup();
      EXPECT_EQ(std::string(title) == "Closing", popup != nullptr);
      if (popup) {
        EXPECT_EQ("Item", popup->actions().value(0)->text().toStdString());
      }
    });
  }
}

// The window's idle timer runs Window_Idle, which writes a String.
TEST(GateTest, AWindowsIdleTimerRunsItsIdleMethod) {
  GuiTest_InChild([] {
    GuiApp app(GateApplication());
    ASSERT_NE(nullptr, OpenMain(app, 3));
    for (int i = 0; i < 100 && Requested(app, 3).empty(); ++i) {
      Wait(50);
      app.Pump();
    }
    EXPECT_EQ("Idle", Requested(app, 3));
  });
}

// A control's event override builds its popup: the label's context menu is menu 7 while its text is
// "&Save"; the button's click slot, reached by a real mouse click, sends "Space" to Control_Consume.
TEST(GateTest, AControlsContextMenuAndClickSlotReachTheApplication) {
  GuiTest_InChild([] {
    GuiApp app(GateApplication());
    MakeMenus(app);
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    std::unique_ptr<Control_Instance> label, button, other;
    {
      AutoUnlocker frame;
      label.reset(Control_Create(ControlTest_Object(8, 1), false, nullptr, true));
      other.reset(Control_Create(ControlTest_Object(8, 2), false, nullptr, true));
      button.reset(Control_Create(ControlTest_Object(18, 3), false, nullptr, true));
    }
    ASSERT_TRUE(ControlTest_SetText(app, "setLabel", ControlTest_Object(8, 2), "Other"));
    for (Control_Instance* control : {label.get(), other.get(), button.get()}) layout->addWidget(control->GetWidget());
    window.show();
    app.Pump();
    for (Control_Instance* control : {label.get(), other.get()}) {
      QWidget* widget = control->GetWidget();
      QPoint at = widget->rect().center();
      QContextMenuEvent click(QContextMenuEvent::Mouse, at, widget->mapToGlobal(at));
      QCoreApplication::sendEvent(widget, &click);
      app.Pump();
      QMenu* popup = VisiblePopup();
      EXPECT_EQ(control == label.get(), popup != nullptr);
      if (popup) popup->close();
    }
    auto* push = qobject_cast<QPushButton*>(button->GetWidget());
    ASSERT_NE(nullptr, push);
    QTest::mouseClick(push, Qt::LeftButton);
    app.Pump();
    EXPECT_EQ("Space", ControlTest_Text(app, "consumed", ControlTest_Object(18, 3)));
  });
}

// A label showing the first block of a remote file: empty until the reply, whose arrival makes the label
// read the String body.
TEST(GateTest, ARemoteFilesReplyReachesTheLabelThatShowsIt) {
  GuiTest_InChild([] {
    Run_InstallSystemValues();   // the remote files' seams, as the program's entry installs them
    GuiApp app(std::string(kGuiTest_Labels) + R"(
  un: node 23 ref s ref nat
  remote: node 70 ref un ref s str "LowFile::GetRemoteLargeBlock"
)");
    HttpServer server("remote body");
    Visual_Foundry* foundry = app.AddFoundry(std::make_unique<Visual_Foundry>("TEST", app.Holder("un"), false));
    std::unique_ptr<GuiTest_Label> label;
    {
      AutoUnlocker frame;
      std::string url = server.Url("/file");
      Recno_Ref object = app.Holder("un")->MakePair(
          app.Holder("s")->MakeString(String::FromBytes(url.data(), static_cast<uint32_t>(url.size()))),
          app.Holder("nat")->MakeNatural(1));
      label = std::make_unique<GuiTest_Label>(foundry, object, app.Column("remote"));
    }
    EXPECT_EQ("", label->text().toStdString());
    for (int i = 0; i < 250 && label->text().isEmpty(); ++i) {
      Wait(20);
      app.Pump();
    }
    EXPECT_EQ("remote body", label->text().toStdString());
  });
}

}  // namespace
