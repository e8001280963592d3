// The window module: the bundled sample's main window, offscreen and on a real X server, and the
// opening statistics.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QMainWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <QToolBar>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "main/apptest.h"
#include "render/guitest.h"
#include "render/window.h"
#include "support/loading.h"

namespace {

std::string Sample() {
  std::ifstream in(std::string(ZUV_SOURCE_DIR) + "/samples/sample.txt");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

QMainWindow* TheMainWindow() {
  QMainWindow* found = nullptr;
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (auto* window = qobject_cast<QMainWindow*>(widget); window && window->isVisible()) found = window;
  return found;
}

QPushButton* Button(QWidget* window, const QString& text) {
  for (QPushButton* button : window->findChildren<QPushButton*>())
    if (button->text() == text) return button;
  return nullptr;
}

// The sample opens its main window at the start: the bars and the content are
// there, a click on the button runs Control_Consume, and the label shows the
// changed Status after the next steps; the close request ends the window.
TEST(WindowTest, TheSamplesMainWindowShowsItsBarsAndContentAndAClickChangesTheLabel) {
  GuiTest_InChild([] {
    GuiApp app(Sample(), {"WINDOW"});
    app.Pump();
    QMainWindow* window = TheMainWindow();
    ASSERT_NE(nullptr, window);
    EXPECT_EQ("[*]Zuv sample", window->windowTitle().toStdString());
    ASSERT_NE(nullptr, window->menuWidget());
    auto* menuBar = qobject_cast<QMenuBar*>(window->menuWidget());
    ASSERT_NE(nullptr, menuBar);
    ASSERT_EQ(1, menuBar->actions().size());
    EXPECT_EQ("&File", menuBar->actions()[0]->text().toStdString());
    ASSERT_NE(nullptr, menuBar->actions()[0]->menu());
    QList<QToolBar*> bars = window->findChildren<QToolBar*>();
    ASSERT_EQ(1, bars.size());
    EXPECT_EQ(1, bars[0]->actions().size());
    EXPECT_NE(nullptr, Button(window->statusBar(), "Sample ready"));
    ASSERT_NE(nullptr, Button(window, "started"));
    QPushButton* set = Button(window, "Set the status");
    ASSERT_NE(nullptr, set);
    set->click();
    app.Pump();
    EXPECT_NE(nullptr, Button(window, "clicked"));
    EXPECT_EQ(nullptr, Button(window, "started"));
  });
}

// The counters by the time from creation to showing, and the pending one.
TEST(WindowTest, TheStatisticsLineCountsWindowsByTheirOpeningTime) {
  GuiTest_InChild([] {
    GuiApp app(kGuiTest_Labels);
    for (uint32_t elapsed : {1000u, 5000u, 20000u}) Window_CountShown(elapsed, false);
    Window_CountShown(16000, true);
    Window_CountShown(4000, false);
    Window_CountShown(12000, false);
    Window_WriteStatistics();
    EXPECT_NE(std::string::npos,
              app.Warnings().find("2 windows opened within 4s, 1 within 8s, 1 withing 12s, 1 after 12s not pending, "
                                  "1 pending"))
        << app.Warnings();
  });
}

// The program on the test's own X server: the window is shown within 4 s,
// its first idle call grabs it into window.png and ends the run in order.
TEST(WindowTest, TheSampleGrabsItsMainWindowOnARealServerAndEnds) {
  GuiTest_Xvfb server;
  ASSERT_TRUE(server.IsRunning());
  ZuvHome home;
  std::string dir = home.MakeDir("work");
  ASSERT_TRUE(ZuvTest_WriteTier(Sample(), dir + "/DEFAULT.tier"));
  std::unique_ptr<QProcess> process =
      home.Start(dir, {"-current", "0", "SCREENSHOT"}, {"QT_QPA_PLATFORM=xcb", "DISPLAY=" + server.Display()});
  ZuvRun run = ZuvHome::Finish(*process);
  EXPECT_EQ(0, run.status) << run.err;
  EXPECT_NE(std::string::npos, run.err.find("Closing ...")) << run.err;
  QImage picture(QString::fromStdString(dir + "/window.png"));
  ASSERT_FALSE(picture.isNull());
  EXPECT_GT(picture.width(), 100);
  EXPECT_GT(picture.height(), 50);
  std::ifstream log(dir + "/warnings.log");
  std::stringstream warnings;
  warnings << log.rdbuf();
  EXPECT_NE(std::string::npos,
            warnings.str().find("1 windows opened within 4s, 0 within 8s, 0 withing 12s, 0 after 12s not pending, 0 "
                                "pending"))
      << warnings.str();
}

}  // namespace
