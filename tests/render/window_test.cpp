// The window module: the bundled sample's main window, offscreen and on a real X server, and the
// opening statistics.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QColor>
#include <QComboBox>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLocale>
#include <QLabel>
#include <QLineEdit>
#include <QHeaderView>
#include <QPlainTextEdit>
#include <QTabBar>
#include <QTextBlock>
#include <QStyleOptionComboBox>
#include <QMainWindow>
#include <QMessageBox>
#include <QStyle>
#include <QStyleOptionToolButton>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <QPointer>
#include <QScrollArea>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <vector>
#include <string>

#include "main/apptest.h"
#include "main/run.h"
#include "render/guitest.h"
#include "render/control_bind.h"
#include "render/menu.h"
#include "render/toolbar.h"
#include "render/window.h"
#include "render/window_dialog.h"
#include "render/window_main.h"
#include "render/windowapp.h"
#include "runtime/holderrt.h"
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

// The visible widget of the kind with the text, if any.
template <class Kind>
Kind* Showing(QWidget* window, const QString& text) {
  for (Kind* widget : window->findChildren<Kind*>())
    if (widget->text() == text && widget->isVisible()) return widget;
  return nullptr;
}
QPushButton* Button(QWidget* window, const QString& text) { return Showing<QPushButton>(window, text); }

bool SampleChecked(GuiApp& app) {
  AutoUnlocker frame;
  int32_t state = 0;
  Recno_Ref value = app.Column("checked")->GetValueState(app.LaunchRow(), nullptr, state);
  return value && value->BoolValue();
}

// The sample opens its main window at the start: the bars and the content are
// there, a click on the button runs Control_Consume, and the label shows the
// changed Status after the next steps; the check box sets and clears the free
// column it shows; the close request ends the window.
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
    QWidget* content = window->centralWidget();
    ASSERT_NE(nullptr, content);
    EXPECT_NE(nullptr, Showing<QLabel>(content, "Status: started"));
    EXPECT_NE(nullptr, Showing<QLabel>(content, "Greeting: hello"));
    // The check box's focus reaches Control_Consume as "FOCUSIN", which leaves Status alone.
    QApplication::setActiveWindow(window);
    QCheckBox* box = Showing<QCheckBox>(content, "Checked");
    ASSERT_NE(nullptr, box);
    box->setFocus(Qt::TabFocusReason);
    app.Pump();
    EXPECT_EQ(box, QApplication::focusWidget());
    EXPECT_NE(nullptr, Showing<QLabel>(content, "Status: started"));
    QPushButton* set = Button(content, "Set the status");
    ASSERT_NE(nullptr, set);
    set->click();
    app.Pump();
    EXPECT_NE(nullptr, Showing<QLabel>(content, "Status: clicked"));
    EXPECT_EQ(nullptr, Showing<QLabel>(content, "Status: started"));
    QCheckBox* check = Showing<QCheckBox>(content, "Checked");
    ASSERT_NE(nullptr, check);
    EXPECT_FALSE(check->isChecked());
    EXPECT_FALSE(SampleChecked(app));
    for (bool expected : {true, false}) {
      check->click();
      app.Pump();
      EXPECT_EQ(expected, SampleChecked(app));
      EXPECT_EQ(expected, check->isChecked());
    }
    // The platform's close is refused and reported; the application stops the window and ends the run.
    QPointer<QMainWindow> closing = window;
    window->close();
    app.Pump();
    EXPECT_TRUE(closing.isNull());
    EXPECT_TRUE(Run_IsExiting());
  });
}

// The rows and columns of the picture that hold text: pixels nearer the text colour than the background.
struct Ink {
  int top = -1, bottom = -1, left = -1, right = -1;
};
Ink InkOf(const QImage& image, const QColor& text, const QColor& background) {
  Ink ink;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      int gray = qGray(image.pixel(x, y));
      if (std::abs(gray - qGray(text.rgb())) * 2 >= std::abs(gray - qGray(background.rgb()))) continue;
      if (ink.top < 0) ink.top = y;
      ink.bottom = y;
      ink.left = ink.left < 0 ? x : std::min(ink.left, x);
      ink.right = std::max(ink.right, x);
    }
  return ink;
}

// Every text of the sample's window is whole in its picture: each control is inside the window at
// least as large as its size hint asks, its text fits its width, and its grabbed ink keeps off its
// edges (a cut line of text runs into them); the tool bar's button is two lines high; the window
// is wide enough for its title and three title-bar buttons. Returns the window's picture.
QImage ExpectEveryTextWhole(QMainWindow* window, const std::string& name) {
  QFontMetrics windowMetrics(window->font());
  QString title = window->windowTitle().remove(QStringLiteral("[*]"));
  EXPECT_GE(window->width(), windowMetrics.horizontalAdvance(title) +
                                 3 * window->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, window))
      << name;
  QRect inside = window->rect();
  // `framed`: the text sits inside a frame or margin, so its ink keeps off the edges; a label is as
  // high as its font, and its descenders reach the last row.
  auto expectWhole = [&](QWidget* widget, const QString& text, QPalette::ColorRole ink, QPalette::ColorRole ground,
                         bool framed) {
    SCOPED_TRACE(name + ": " + text.toStdString());
    ASSERT_TRUE(widget->isVisible());
    QRect at(widget->mapTo(window, QPoint(0, 0)), widget->size());
    EXPECT_TRUE(inside.contains(at)) << at.x() << "," << at.y() << " " << at.width() << "x" << at.height();
    QSize hint = widget->sizeHint();
    EXPECT_GE(widget->width(), hint.width());
    EXPECT_GE(widget->height(), hint.height());
    QFontMetrics metrics(widget->font());
    EXPECT_LE(metrics.horizontalAdvance(text), widget->width());
    EXPECT_GE(widget->height(), metrics.height());
    QImage picture = widget->grab().toImage();
    Ink found = InkOf(picture, widget->palette().color(ink), widget->palette().color(ground));
    ASSERT_GE(found.top, 0) << GuiTest_SaveImage(picture, name + "-blank");
    if (!framed) return;
    EXPECT_GT(found.top, 0) << GuiTest_SaveImage(picture, name + "-cut");
    EXPECT_LT(found.bottom, picture.height() - 1) << GuiTest_SaveImage(picture, name + "-cut");
    EXPECT_GT(found.left, 0) << GuiTest_SaveImage(picture, name + "-cut");
    EXPECT_LT(found.right, picture.width() - 1) << GuiTest_SaveImage(picture, name + "-cut");
  };
  int shown = 0;
  for (QToolButton* button : window->findChildren<QToolButton*>())
    if (button->isVisible() && qobject_cast<QToolBar*>(button->parentWidget())) {
      ++shown;
      QFontMetrics metrics(button->font());
      EXPECT_GE(button->height(), metrics.size(0, QStringLiteral("X\nX")).height()) << name;
      expectWhole(button, button->text(), QPalette::ButtonText, QPalette::Button, true);
    }
  EXPECT_EQ(1, shown) << name;
  for (QLabel* label : window->findChildren<QLabel*>())
    if (label->isVisible() && !label->text().isEmpty()) {
      ++shown;
      expectWhole(label, label->text(), QPalette::WindowText, QPalette::Window, false);
    }
  for (QAbstractButton* button : window->findChildren<QAbstractButton*>())
    if (button->isVisible() && !qobject_cast<QToolButton*>(button) && !button->text().isEmpty()) {
      ++shown;
      expectWhole(button, button->text(), QPalette::ButtonText, QPalette::Button, true);
    }
  EXPECT_GE(shown, 6) << name;   // the tool bar's button, two labels, the button, the check box, the status text

  // Texts that Qt draws inside a control's own parts, each checked against the part that holds it.
  auto expectInside = [&](QWidget* widget, const QString& text, const QRect& part, const QRect& visible) {
    SCOPED_TRACE(name + ": " + text.toStdString());
    EXPECT_TRUE(visible.contains(part)) << part.x() << "," << part.y() << " " << part.width() << "x" << part.height();
    EXPECT_LE(QFontMetrics(widget->font()).horizontalAdvance(text), part.width());
  };
  int navigation = 0, tools = 0, tabs = 0, edits = 0, combos = 0, lines = 0, sections = 0;
  for (QToolButton* button : window->findChildren<QToolButton*>()) {
    if (!button->isVisible() || button->text().isEmpty() || qobject_cast<QToolBar*>(button->parentWidget())) continue;
    QFontMetrics metrics(button->font());
    expectInside(button, button->text(), button->rect().adjusted(metrics.horizontalAdvance(' '), 0,
                                                                 -metrics.horizontalAdvance(' '), 0),
                 button->rect());
    if (button->parentWidget()->objectName() == QLatin1String("qt_calendar_navigationbar")) {
      // The calendar draws its month and year in the highlighted text colour on the highlight.
      ++navigation;
      QRect at(button->mapTo(window, QPoint(0, 0)), button->size());
      QImage picture = window->grab(at).toImage();
      QPalette palette = button->parentWidget()->palette();
      Ink found = InkOf(picture, palette.color(QPalette::HighlightedText), palette.color(QPalette::Highlight));
      SCOPED_TRACE(name + ": " + button->text().toStdString());
      EXPECT_TRUE(inside.contains(at));
      EXPECT_GE(found.top, 0) << GuiTest_SaveImage(picture, name + "-blank");
      if (found.top < 0) continue;
      EXPECT_GT(found.left, 0) << GuiTest_SaveImage(picture, name + "-cut");
      EXPECT_LT(found.right, picture.width() - 1) << GuiTest_SaveImage(picture, name + "-cut");
    } else {
      ++tools;
      expectWhole(button, button->text(), QPalette::ButtonText, QPalette::Button, true);
    }
  }
  // Every tab inside its bar, no scroll arrow showing, each text beside its close button.
  for (QTabBar* bar : window->findChildren<QTabBar*>()) {
    if (!bar->isVisible()) continue;
    EXPECT_GE(bar->width(), bar->sizeHint().width()) << name;
    for (QToolButton* arrow : bar->findChildren<QToolButton*>()) EXPECT_FALSE(arrow->isVisible()) << name;
    for (int i = 0; i < bar->count(); ++i, ++tabs) {
      QRect tab = bar->tabRect(i);
      QWidget* close = bar->tabButton(i, QTabBar::RightSide);
      expectInside(bar, bar->tabText(i), tab.adjusted(0, 0, close ? -close->width() : 0, 0), bar->rect());
    }
  }
  // A line edit's text (also inside a spin box, a date-time edit or a combo box) is not scrolled
  // and ends inside the field.
  for (QLineEdit* edit : window->findChildren<QLineEdit*>()) {
    if (!edit->isVisible() || edit->displayText().isEmpty()) continue;
    ++edits;
    SCOPED_TRACE(name + ": " + edit->displayText().toStdString());
    int middle = edit->height() / 2;
    EXPECT_EQ(0, edit->cursorPositionAt(QPoint(0, middle)));
    EXPECT_EQ(edit->displayText().size(), edit->cursorPositionAt(QPoint(edit->width() - 1, middle)));
    EXPECT_LE(QFontMetrics(edit->font()).horizontalAdvance(edit->displayText()), edit->width());
  }
  for (QComboBox* combo : window->findChildren<QComboBox*>()) {
    if (!combo->isVisible() || combo->currentText().isEmpty()) continue;
    ++combos;
    EXPECT_GE(combo->width(), combo->sizeHint().width()) << name;
    QStyleOptionComboBox option;
    option.initFrom(combo);
    option.editable = combo->isEditable();
    option.frame = combo->hasFrame();
    QRect field = combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo);
    expectInside(combo, combo->currentText(), field, combo->rect());
  }
  // Every line of a plain text edit that shows, shows whole.
  for (QPlainTextEdit* edit : window->findChildren<QPlainTextEdit*>()) {
    if (!edit->isVisible()) continue;
    QRect viewport = edit->viewport()->rect();
    for (QTextBlock block = edit->document()->begin(); block.isValid(); block = block.next()) {
      QTextCursor start(block), end(block);
      end.movePosition(QTextCursor::EndOfBlock);
      QRect line = edit->cursorRect(start).united(edit->cursorRect(end));
      if (!viewport.intersects(line)) continue;
      ++lines;
      SCOPED_TRACE(name + ": " + block.text().toStdString());
      EXPECT_TRUE(viewport.contains(line)) << line.y() << " " << line.height() << " in " << viewport.height();
    }
  }
  for (QHeaderView* header : window->findChildren<QHeaderView*>()) {
    if (!header->isVisible() || !header->model()) continue;
    int margin = header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
    for (int i = 0; i < header->count(); ++i) {
      if (header->isSectionHidden(i)) continue;
      ++sections;
      QString text = header->model()->headerData(i, header->orientation()).toString();
      QRect section(header->sectionViewportPosition(i), 0, header->sectionSize(i), header->height());
      expectInside(header, text, section.adjusted(margin, 0, -margin, 0), header->viewport()->rect());
    }
  }
  // The calendar's month and year, the tool button, the tab bar's three tabs, the line edit, the
  // spin box and the date-time edit, the combo box, the plain text's lines and the tree's header.
  EXPECT_EQ(2, navigation) << name;
  EXPECT_GE(tools, 1) << name;
  EXPECT_GE(tabs, 3) << name;
  EXPECT_GE(edits, 3) << name;
  EXPECT_GE(combos, 1) << name;
  EXPECT_GE(lines, 1) << name;
  EXPECT_GE(sections, 2) << name;
  return window->grab().toImage();
}

// The distance from the top of the first label with the text to the top of the second.
int Distance(QWidget* window, const QString& first, const QString& second) {
  QLabel* a = Showing<QLabel>(window, first);
  QLabel* b = Showing<QLabel>(window, second);
  if (!a || !b) return -1;
  return b->mapTo(window, QPoint(0, 0)).y() - a->mapTo(window, QPoint(0, 0)).y();
}

// The sample on a real X server, at its opening size and resized larger: every text whole, and the
// extra height stays below the controls. The pictures are kept as sample-opened.png and
// sample-resized.png under build/.
TEST(WindowTest, TheSamplesWindowShowsEveryTextWholeAtItsOpeningSizeAndResized) {
  GuiTest_Xvfb server;
  ASSERT_TRUE(server.IsRunning());
  GuiTest_InChild([] {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    GuiApp app(Sample(), {"WINDOW"});
    app.Pump();
    ASSERT_EQ("xcb", QGuiApplication::platformName().toStdString());
    QMainWindow* window = TheMainWindow();
    ASSERT_NE(nullptr, window);
    std::cerr << GuiTest_SaveImage(ExpectEveryTextWhole(window, "opened"), "sample-opened") << "\n";
    const QString status = QStringLiteral("Status: started"), greeting = QStringLiteral("Greeting: hello");
    const int apart = Distance(window, status, greeting);
    ASSERT_GT(apart, 0);
    const QSize opened = window->size();
    window->resize(opened + QSize(300, 240));
    app.Pump();
    QCoreApplication::processEvents();
    ASSERT_EQ(opened + QSize(300, 240), window->size());
    std::cerr << GuiTest_SaveImage(ExpectEveryTextWhole(window, "resized"), "sample-resized") << "\n";
    EXPECT_EQ(apart, Distance(window, status, greeting));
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

// --- message boxes and menus over the test application ---------------------------------------

Recno_Ref Win(GuiApp& app, uint32_t n) { return app.Holder("win")->MakeNatural(n); }
Recno_Ref MenuObject(GuiApp& app, uint32_t n) { return app.Holder("menu")->MakeNatural(n); }

std::string Requested(GuiApp& app, uint32_t window) {
  AutoUnlocker frame;
  int32_t level = 0;
  Recno_Ref value = app.Column("requested")->GetValueState(Win(app, window), nullptr, level);
  return value ? value->StringValue().ToStd() : std::string();
}

Window_MessageBoxInstance* OpenBox(GuiApp& app, uint32_t flags) {
  AutoUnlocker frame;
  QWidget* widget = Window_Create(Win(app, flags), 1000000, 1000000, 0, 0, 0, nullptr);
  app.Pump();
  return dynamic_cast<Window_MessageBoxInstance*>(widget);
}

// Icon, buttons and default by Window_Flags; each button's event, and the close control's "CLOSE".
TEST(WindowTest, AMessageBoxTakesItsIconAndButtonsFromTheFlagsAndSendsEachButtonsEvent) {
  GuiTest_InChild([] {
    GuiApp app(WindowTest_Application());
    {
      AutoUnlocker frame;
      Recno_Ref at = app.Holder("wn")->MakePair(Win(app, 1120), app.Holder("nat")->MakeNatural(32));
      ASSERT_TRUE(app.Invoke("setButtonText", app.Holder("wns")->MakePair(at, app.Holder("s")->MakeString(
                                                                              String::FromCString("Fine")))));
    }
    struct Case {
      uint32_t flags;
      QMessageBox::Icon icon;
      QMessageBox::StandardButtons buttons;
      QMessageBox::StandardButton defaultButton;
    };
    const Case cases[] = {
        {32 + 64 + 1024, QMessageBox::Information, QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok},
        {32 + 128, QMessageBox::Warning, QMessageBox::Ok | QMessageBox::Yes, QMessageBox::Yes},
        {256 + 512, QMessageBox::Warning, QMessageBox::No | QMessageBox::YesToAll, QMessageBox::NoButton},
    };
    for (const Case& c : cases) {
      Window_MessageBoxInstance* box = OpenBox(app, c.flags);
      ASSERT_NE(nullptr, box) << c.flags;
      EXPECT_TRUE(box->isVisible()) << c.flags;
      EXPECT_EQ(c.icon, box->icon()) << c.flags;
      EXPECT_EQ(c.buttons, box->standardButtons()) << c.flags;
      EXPECT_EQ(c.defaultButton, box->defaultButton() ? box->standardButton(box->defaultButton())
                                                      : QMessageBox::NoButton)
          << c.flags;
    }
    Window_MessageBoxInstance* box = OpenBox(app, 1120);
    EXPECT_EQ("Fine", box->button(QMessageBox::Ok)->text().toStdString());
    EXPECT_FALSE(box->button(QMessageBox::Cancel)->text().isEmpty());
    EXPECT_NE("Fine", box->button(QMessageBox::Cancel)->text().toStdString());
    const std::pair<QMessageBox::StandardButton, const char*> clicks[] = {
        {QMessageBox::Ok, "Enter"}, {QMessageBox::Cancel, "Esc"}};
    for (const auto& [button, name] : clicks) {
      box->button(button)->click();
      app.Pump();
      EXPECT_EQ(name, Requested(app, 1120));
    }
    Window_MessageBoxInstance* yes = OpenBox(app, 128 + 256 + 512);
    const std::pair<QMessageBox::StandardButton, const char*> letters[] = {
        {QMessageBox::Yes, "Y"}, {QMessageBox::No, "N"}, {QMessageBox::YesToAll, "A"}};
    for (const auto& [button, name] : letters) {
      yes->button(button)->click();
      app.Pump();
      EXPECT_EQ(name, Requested(app, 128 + 256 + 512));
    }
    box->close();
    app.Pump();
    EXPECT_EQ("CLOSE", Requested(app, 1120));
    // "Gui::Stop": the window is closing at once and goes when the event loop runs.
    QPointer<QWidget> gone = box;
    {
      AutoUnlocker frame;
      Window_Dispose(Win(app, 1120));
    }
    EXPECT_TRUE(box->IsClosing());
    app.Pump();
    EXPECT_TRUE(gone.isNull());
  });
}

bool SetItem(GuiApp& app, uint32_t menu, uint32_t index, uint32_t item) {
  AutoUnlocker frame;
  Recno_Ref at = app.Holder("mn")->MakePair(MenuObject(app, menu), app.Holder("nat")->MakeNatural(index));
  return app.Invoke("setItemAt", app.Holder("mnm")->MakePair(at, item ? MenuObject(app, item) : Recno_Ref()));
}
bool SetCount(GuiApp& app, uint32_t menu, uint32_t count) {
  AutoUnlocker frame;
  return app.Invoke("setItemCount",
                    app.Holder("mn")->MakePair(MenuObject(app, menu), app.Holder("nat")->MakeNatural(count)));
}
std::vector<uint32_t> Shown(Menu_Instance* menu) {
  std::vector<uint32_t> objects;
  for (Menu_ActionInstance* item : menu->Items()) objects.push_back(item->GetObject()->ConstantValue());
  return objects;
}

// At most 500 items are asked for, a repeated one is shown once, and a reordering keeps
// the instance of the item that can stay; ordinary items are buttons, a line is a separator.
TEST(WindowTest, AToolBarRebuildCapsDropsRepeatsAndKeepsWhatItCan) {
  GuiTest_InChild([] {
    GuiApp app(WindowTest_Application());
    QMainWindow window;
    ASSERT_TRUE(SetCount(app, 1, 600));
    ASSERT_TRUE(SetItem(app, 1, 1, 2));
    ASSERT_TRUE(SetItem(app, 1, 2, 2));
    ASSERT_TRUE(SetItem(app, 1, 501, 3));
    Menu_ToolBarInstance* bar;
    {
      AutoUnlocker frame;
      bar = Menu_ToolBarInstance::Create(MenuObject(app, 1), &window, false);
    }
    window.addToolBar(bar);
    app.Pump();
    EXPECT_EQ(std::vector<uint32_t>({2}), Shown(bar));

    ASSERT_TRUE(SetCount(app, 1, 3));
    ASSERT_TRUE(SetItem(app, 1, 2, 3));
    ASSERT_TRUE(SetItem(app, 1, 3, 901));
    app.Pump();
    ASSERT_EQ(std::vector<uint32_t>({2, 3, 901}), Shown(bar));
    Menu_ActionInstance* two = bar->Items()[0];
    Menu_ActionInstance* three = bar->Items()[1];
    EXPECT_NE(nullptr, three->toolBarButton);
    EXPECT_EQ(nullptr, bar->Items()[2]->toolBarButton);
    EXPECT_TRUE(bar->Items()[2]->GetAction()->isSeparator());

    ASSERT_TRUE(SetCount(app, 1, 2));
    ASSERT_TRUE(SetItem(app, 1, 1, 3));
    ASSERT_TRUE(SetItem(app, 1, 2, 2));
    app.Pump();
    ASSERT_EQ(std::vector<uint32_t>({3, 2}), Shown(bar));
    EXPECT_EQ(three, bar->Items()[0]);
    EXPECT_NE(two, bar->Items()[1]);
    QList<QAction*> actions = bar->actions();
    ASSERT_EQ(2, actions.size());
    EXPECT_EQ(bar->Items()[0]->ShownAction(), actions[0]);
    EXPECT_EQ(bar->Items()[1]->ShownAction(), actions[1]);
  });
}

// A spacer item's length is its own Menu_ItemCount; 1 is two icon sizes, 3 six plus two spacings, 0 stretches.
TEST(WindowTest, SpacerSizesFollowTheirLength) {
  GuiTest_InChild([] {
    GuiTest_EnsureApplication();
    QWidget parent;
    int icon = parent.style()->pixelMetric(QStyle::PM_ToolBarIconSize);
    int spacing = parent.style()->pixelMetric(QStyle::PM_ToolBarItemSpacing);
    const std::pair<int, int> cases[] = {{0, 0}, {1, 2 * icon}, {3, 6 * icon + 2 * spacing}};
    for (const auto& [length, extent] : cases) {
      Menu_SeparatorWidget horizontal(&parent, length, Qt::Horizontal);
      Menu_SeparatorWidget vertical(&parent, length, Qt::Vertical);
      EXPECT_EQ(QSize(extent, 0), horizontal.sizeHint()) << length;
      EXPECT_EQ(QSize(0, extent), vertical.sizeHint()) << length;
      QSizePolicy::Policy along = length == 0 ? QSizePolicy::Expanding : QSizePolicy::Maximum;
      EXPECT_EQ(along, horizontal.sizePolicy().horizontalPolicy()) << length;
      EXPECT_EQ(along, vertical.sizePolicy().verticalPolicy()) << length;
    }
  });
}

class LabelProbe : public Menu_ToolBarButton {
 public:
  using Menu_ToolBarButton::Menu_ToolBarButton;
  QString Label() const {
    QStyleOptionToolButton option;
    initStyleOption(&option);
    return option.text;
  }
};

// With the platform's tool-button style a label goes on two lines, split at the last
// space that lets the first line fit; a label that fits gets an empty second line.
TEST(WindowTest, ToolBarLabelsTakeTwoLinesWhileTheWindowFollowsTheStyle) {
  GuiTest_InChild([] {
    GuiTest_EnsureApplication();
    QMainWindow window;
    window.setToolButtonStyle(Qt::ToolButtonFollowStyle);
    auto* bar = window.addToolBar("bar");
    QAction longOne("Set the status now"), shortOne("Go");
    LabelProbe button(bar, &longOne), fits(bar, &shortOne);
    QFontMetrics metrics(button.font());
    int width = metrics.horizontalAdvance("Set the") + 10 + 4;
    button.resize(width, 40);
    fits.resize(width, 40);
    QString second = metrics.elidedText("status now", Qt::ElideRight, width - 10);
    EXPECT_EQ(("Set the\n" + second).toStdString(), button.Label().toStdString());
    EXPECT_EQ("Go\n", fits.Label().toStdString());
    window.setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    EXPECT_EQ("Go", fits.Label().toStdString());
  });
}

Window_MainWindowInstance* OpenMain(GuiApp& app, uint32_t window, const Recno_Ref& content, uint32_t width,
                                    uint32_t height) {
  AutoUnlocker frame;
  if (content) {
    EXPECT_TRUE(app.Invoke("setWContent", app.Holder("wc")->MakePair(Win(app, window), content)));
  }
  QWidget* widget = Window_Create(Win(app, window), 1000000, 1000000, width, height, 0, nullptr);
  app.Pump();
  return dynamic_cast<Window_MainWindowInstance*>(widget);
}

// A bar's button made before the bar is in its main window, as the main window makes its bars: once
// there and following the platform's style (which shows icons alone here), every label is whole on
// the first of two lines, in the button's own font and style, however narrow it was made.
TEST(WindowTest, ToolBarButtonsAreSizedOnTheirTwoLineLabelsInTheirOwnFont) {
  GuiTest_InChild([] {
    GuiTest_EnsureApplication();
    QMainWindow window;
    QToolBar bar;
    QAction longOne("Set the status"), shortOne("New");
    LabelProbe button(&bar, &longOne), small(&bar, &shortOne);
    small.setStyleSheet("QToolButton { font: bold; }");
    button.resize(10, 10);
    window.addToolBar(&bar);
    window.setToolButtonStyle(Qt::ToolButtonFollowStyle);
    for (LabelProbe* probe : {&button, &small}) {
      SCOPED_TRACE(probe->text().toStdString());
      probe->ensurePolished();
      QFontMetrics metrics(probe->font());
      QSize hint = probe->sizeHint();
      EXPECT_GE(hint.height(), metrics.size(0, QStringLiteral("X\nX")).height());
      EXPECT_GE(hint.width(), metrics.horizontalAdvance(probe->text()) + 10);
      probe->resize(hint);
      EXPECT_EQ((probe->text() + "\n").toStdString(), probe->Label().toStdString());
    }
    // Bold is wider: the hint follows the font the button is shown with.
    QFont bold = button.font();
    bold.setBold(true);
    EXPECT_GE(small.sizeHint().width(), QFontMetrics(bold).horizontalAdvance("New") + 10);
    // Without the platform's style the standard one-line hint.
    window.setToolButtonStyle(Qt::ToolButtonTextOnly);
    EXPECT_EQ("New", small.Label().toStdString());
  });
}

// The title is set before the modified mark, so Qt finds its "[*]" placeholder and says nothing.
QtMessageHandler previousHandler = nullptr;
std::vector<std::string> qtMessages;
void KeepMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  qtMessages.push_back(text.toStdString());
  if (previousHandler) previousHandler(type, context, text);
}

TEST(WindowTest, AModifiedMainWindowShowsWithoutAPlaceholderWarning) {
  GuiTest_InChild([] {
    std::string application = WindowTest_Application();
    const std::string unmodified = "node 69 ref wNullB str \"Window_Modified\"";
    size_t at = application.find(unmodified);
    ASSERT_NE(std::string::npos, at);
    application.replace(at, unmodified.size(), "wTrue: node 83 ref win ref b\n  node 69 ref wTrue str \"Window_Modified\"");
    GuiApp app(application);
    previousHandler = qInstallMessageHandler(KeepMessage);
    Window_MainWindowInstance* window = OpenMain(app, 1, nullptr, 0, 0);
    qInstallMessageHandler(previousHandler);
    ASSERT_NE(nullptr, window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->isWindowModified());
    for (const std::string& message : qtMessages) EXPECT_EQ(std::string::npos, message.find("[*]")) << message;
  });
}

// In a main window with the scroll flag, Tab goes from the first button to the second: the scroll
// area between them takes no focus.
TEST(WindowTest, TabSkipsTheScrollAreaOfAScrollingMainWindow) {
  GuiTest_InChild([] {
    GuiApp app(WindowTest_Application());
    Recno_Ref box = ControlTest_Object(2, 1);
    Recno_Ref first = ControlTest_Object(18, 1), second = ControlTest_Object(18, 2);
    ASSERT_TRUE(ControlTest_SetNatural(app, "setCount", box, 2));
    ASSERT_TRUE(ControlTest_SetAt(app, "setContent", "cnc", box, 1, first));
    ASSERT_TRUE(ControlTest_SetAt(app, "setContent", "cnc", box, 2, second));
    Window_MainWindowInstance* window = OpenMain(app, 5, box, 600, 300);
    ASSERT_NE(nullptr, window);
    auto* scroll = qobject_cast<QScrollArea*>(window->centralWidget());
    ASSERT_NE(nullptr, scroll);
    EXPECT_EQ(Qt::NoFocus, scroll->focusPolicy());
    QList<QPushButton*> buttons = scroll->widget()->findChildren<QPushButton*>();
    ASSERT_EQ(2, buttons.size());
    QApplication::setActiveWindow(window);
    buttons[0]->setFocus(Qt::OtherFocusReason);
    app.Pump();
    ASSERT_EQ(buttons[0], QApplication::focusWidget());
    QTest::keyClick(buttons[0], Qt::Key_Tab);
    app.Pump();
    EXPECT_EQ(buttons[1], QApplication::focusWidget());
  });
}

// The first showing's size: a stretching content follows the request below 1000000 and its
// hint plus stretch character widths from it; a fixed one keeps its hint unless scrolled.
TEST(WindowTest, TheFirstShowingSizesTheWindowFromTheRequestAndItsContent) {
  GuiTest_InChild([] {
    GuiApp app(WindowTest_Application());
    Window_MainWindowInstance* box = OpenMain(app, 1, ControlTest_Object(19, 1), 1000000, 1000000);
    ASSERT_NE(nullptr, box);
    ASSERT_TRUE(box->isVisible());
    QFontMetrics metrics(box->font());
    QSize hint = box->GetContent()->GetWidget()->minimumSizeHint();
    EXPECT_EQ(hint.width() + metrics.averageCharWidth(), box->width());
    EXPECT_FALSE(box->windowFlags() & Qt::MSWindowsFixedSizeDialogHint);

    Window_MainWindowInstance* fixed = OpenMain(app, 65, ControlTest_Object(18, 1), 600, 300);
    ASSERT_NE(nullptr, fixed);
    EXPECT_EQ(fixed->GetContent()->GetWidget()->minimumSizeHint().width(), fixed->width());
    EXPECT_TRUE(fixed->windowFlags() & Qt::MSWindowsFixedSizeDialogHint);

    Window_MainWindowInstance* scrolled = OpenMain(app, 5, ControlTest_Object(18, 2), 600, 300);
    ASSERT_NE(nullptr, scrolled);
    EXPECT_EQ(QSize(600, 300), scrolled->size());
    EXPECT_TRUE(scrolled->windowFlags() & Qt::WindowMaximizeButtonHint);

    // No geometry at all: shown where the platform puts it, decorations untouched.
    Window_MainWindowInstance* plain = OpenMain(app, 3, nullptr, 0, 0);
    ASSERT_NE(nullptr, plain);
    EXPECT_TRUE(plain->isVisible());
    EXPECT_FALSE(plain->windowFlags() & Qt::MSWindowsFixedSizeDialogHint);
    EXPECT_EQ(nullptr, plain->parentWidget());
  });
}

// The colour dialog: what it was asked with, and its answer.
struct ColourDialog {
  int asked = 0;
  bool modal = true;   // the run's modal flag and the window module's were set whenever it was open
  QString title;
  QColor answer;
} colourDialog;
QColor ChooseColour(const QColor&, QWidget* parent, const QString& title) {
  ++colourDialog.asked;
  colourDialog.modal = colourDialog.modal && Run_IsModalDialogOpen() && Window_IsModalDialogOpen();
  colourDialog.title = title;
  EXPECT_TRUE(qobject_cast<QMainWindow*>(parent));
  return colourDialog.answer;
}

// "Window::GetColor" opens the colour dialog after the method's step; the choice reaches the window's
// Window_CloseRequested as "#rrggbb", a cancel as "Esc"; on a window that is not a main window nothing.
TEST(WindowTest, GetColorAsksAfterTheMethodAndTheWindowHearsTheChoiceOrEsc) {
  GuiTest_InChild([] {
    GuiApp app(WindowTest_Application() + R"(
  wr: node 23 ref win ref rgb
  wrs: node 23 ref wr ref s
  getcolor: node 197 ref wrs str "Window::GetColor"
)");
    Window_SetColorChooser(ChooseColour);
    Window_MainWindowInstance* window = OpenMain(app, 3, nullptr, 0, 0);
    ASSERT_NE(nullptr, window);
    auto ask = [&](uint32_t object, const char* title) {
      AutoUnlocker frame;
      Recno_Ref rgb = app.Holder("rgb")->MakePair(app.Holder("nat")->MakeNatural(1), app.Holder("b")->MakeBool(true));
      Recno_Ref argument = app.Holder("wrs")->MakePair(app.Holder("wr")->MakePair(Win(app, object), rgb),
                                                       app.Holder("s")->MakeString(String::FromCString(title)));
      EXPECT_TRUE(app.Invoke("getcolor", argument));
    };
    colourDialog.answer = QColor(0x12, 0xAB, 0x34);
    ask(3, "Ink");
    EXPECT_EQ(0, colourDialog.asked);   // not inside the method
    app.Pump();
    EXPECT_EQ(1, colourDialog.asked);
    EXPECT_EQ("Ink", colourDialog.title.toStdString());
    EXPECT_TRUE(colourDialog.modal);
    EXPECT_FALSE(Run_IsModalDialogOpen());
    EXPECT_EQ("#12ab34", Requested(app, 3));

    colourDialog.answer = QColor();
    ask(3, "Again");
    app.Pump();
    EXPECT_EQ(2, colourDialog.asked);
    EXPECT_EQ("Esc", Requested(app, 3));

    // A message box has no colour dialog.
    ASSERT_TRUE(OpenBox(app, 1120));
    ask(1120, "Box");
    app.Pump();
    EXPECT_EQ(2, colourDialog.asked);
    Window_SetColorChooser(nullptr);
  });
}

// "Window::Close" queues a main window's close check and then sends the reason's event; any other window
// hears the reason at once. "Window::Activate" brings a minimised visible window back.
TEST(WindowTest, CloseAndActivateThroughTheSystemMethods) {
  GuiTest_InChild([] {
    GuiApp app(WindowTest_Application() + R"(
  close: node 197 ref ws str "Window::Close"
  activate: node 197 ref win str "Window::Activate"
)");
    Window_MainWindowInstance* window = OpenMain(app, 3, nullptr, 0, 0);
    ASSERT_NE(nullptr, window);
    ASSERT_TRUE(OpenBox(app, 1120));
    auto close = [&](uint32_t object, const char* reason) {
      AutoUnlocker frame;
      return app.Invoke("close", app.Holder("ws")->MakePair(Win(app, object),
                                                            app.Holder("s")->MakeString(String::FromCString(reason))));
    };
    ASSERT_TRUE(close(3, "CLOSE"));
    EXPECT_EQ("", Requested(app, 3));   // the close check runs after the method's step
    app.Pump();
    EXPECT_EQ("CLOSE", Requested(app, 3));
    ASSERT_TRUE(close(1120, "CLOSE"));
    app.Pump();
    EXPECT_EQ("CLOSE", Requested(app, 1120));

    window->setWindowState(Qt::WindowMinimized);
    {
      AutoUnlocker frame;
      ASSERT_TRUE(app.Invoke("activate", Win(app, 3)));
    }
    app.Pump();
    EXPECT_FALSE(window->windowState() & Qt::WindowMinimized);
    EXPECT_TRUE(window->isVisible());
  });
}

// Each wrong shape stops the load at its own line.
TEST(WindowTest, EachWrongMemberShapeStopsTheLoadAtItsLine) {
  const std::pair<const char*, const char*> kWrong[] = {
      {"wrongDomain: node 84 ref nat ref nat nat 1\n  node 69 ref wrongDomain str \"Window_Flags\"", "Error #6wi951"},
      {"freeN: node 78 ref wNullN str \"FreeN\"\n  node 69 ref freeN str \"Window_Flags\"", "Error #6wi953"},
      {"node 69 ref wNullN str \"Window_Title\"", "Error #6wi983"},
      {"node 69 ref wNullS str \"Window_ButtonText\"", "Error #6wi1010"},
      {"wnopS: node 192 ref ws\n  node 196 ref wnopS str \"Window_Idle\"", "Error #6wi1137"},
      {"node 69 ref wNullM str \"Window_Content\"", "Error #6wi1027"},
      {"mns: node 23 ref menu ref s\n  atS: node 64 ref mns ref menu\n  node 69 ref atS str \"Menu_ItemAt\"",
       "Error #6me717"},
      {"node 69 ref mNullB str \"Menu_Text\"", "Error #6me739"},
  };
  for (const auto& [lines, error] : kWrong) {
    SCOPED_TRACE(lines);
    EXPECT_DEATH(
        {
          Control_InstallHooks();
          Window_InstallHooks();
          Menu_InstallHooks();
          GuiApp app(WindowTest_Application() + lines + "\n");
        },
        error);
  }
}

// A progress dialog with flag 16 is shown at the next turn of the event loop, without it only after
// the platform's delay; its Cancel sends "CLOSE" and it stays until "Gui::Stop".
TEST(WindowTest, AProgressDialogShowsAtOnceWithFlag16AndCancelSendsClose) {
  GuiTest_InChild([] {
    GuiApp app(WindowTest_Application());
    auto open = [&](uint32_t flags) {
      AutoUnlocker frame;
      return dynamic_cast<Window_ProgressDialogInstance*>(
          Window_Create(Win(app, flags), 1000000, 1000000, 0, 0, 0, nullptr));
    };
    Window_ProgressDialogInstance* atOnce = open(8 + 16);
    Window_ProgressDialogInstance* later = open(8);
    ASSERT_NE(nullptr, atOnce);
    ASSERT_NE(nullptr, later);
    app.Pump();
    EXPECT_TRUE(atOnce->isVisible());
    EXPECT_FALSE(later->isVisible());
    ASSERT_NE(nullptr, atOnce->findChild<QPushButton*>());
    atOnce->findChild<QPushButton*>()->click();
    app.Pump();
    EXPECT_EQ("CLOSE", Requested(app, 8 + 16));
    EXPECT_FALSE(atOnce->IsClosing());
  });
}

}  // namespace
