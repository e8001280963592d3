// The sample's pane-drawn and leaf controls: the chart painted through the control frame, the scroll
// bar over its own free column, the tool button and the tab bar, in the sample's main window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QMainWindow>

#include <fstream>
#include <sstream>
#include <string>

#include "render/control_custom.h"
#include "render/control_scrollbar.h"
#include "render/control_tabbar.h"
#include "render/control_toolbutton.h"
#include "render/guitest.h"
#include "render/rgb.h"

namespace {

std::string Sample() {
  std::ifstream in(std::string(ZUV_SOURCE_DIR) + "/samples/sample.txt");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

QMainWindow* TheMainWindow() {
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (auto* window = qobject_cast<QMainWindow*>(widget)) return window;
  return nullptr;
}

QColor Colour(int32_t r, int32_t g, int32_t b) {
  Gui_Rgb rgb;
  rgb.Set(r, g, b);
  return rgb.ToQColor();
}

TEST(SampleLeavesTest, TheChartTheScrollBarTheToolButtonAndTheTabBarShowTheirData) {
  GuiTest_InChild([] {
    GuiApp app(Sample(), {"WINDOW"});
    app.Pump();
    QMainWindow* window = TheMainWindow();
    ASSERT_NE(nullptr, window);
    auto* chart = window->findChild<Control_CustomInstance*>();
    auto* bar = window->findChild<Control_ScrollBarInstance*>();
    auto* tool = window->findChild<Control_ToolButtonInstance*>();
    auto* tabs = window->findChild<Control_TabBarInstance*>();
    ASSERT_TRUE(chart && bar && tool && tabs);

    // The chart: the polygon in pane 2's colour, outlined in pane 3's.
    EXPECT_EQ(QSize(140, 60), chart->minimumSize());
    QImage image = chart->parentWidget()->grab(chart->geometry()).toImage();
    int fill = 0, line = 0;
    QRgb fillColour = Colour(55, 85, 85).rgb(), lineColour = Colour(5, 25, 50).rgb();
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) {
        fill += image.pixel(x, y) == fillColour;
        line += image.pixel(x, y) == lineColour;
      }
    EXPECT_GT(fill, 2000) << GuiTest_SaveImage(image, "chart");
    EXPECT_GT(line, 100);
    // No background fill: outside the chart the row box's own background shows.
    EXPECT_EQ(chart->parentWidget()->palette().color(QPalette::Window).rgb(), image.pixel(2, 2));

    EXPECT_EQ(QStringLiteral("Zoom"), tool->text());
    ASSERT_EQ(3, tabs->count());
    EXPECT_EQ(QStringLiteral("Week"), tabs->tabText(1));

    // The scroll bar keeps its position in Scrolled and reads it back.
    EXPECT_EQ(80, bar->maximum());
    EXPECT_EQ(20, bar->pageStep());
    EXPECT_EQ(0, bar->value());
    bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
    app.Pump();
    EXPECT_EQ(20, bar->value());
    bar->triggerAction(QAbstractSlider::SliderToMinimum);
    app.Pump();
    EXPECT_EQ(0, bar->value());

    // Choosing a tab leaves the check box alone; the tool button sets Status as the button does.
    auto* check = window->findChild<QCheckBox*>();
    ASSERT_NE(nullptr, check);
    tabs->setCurrentIndex(2);
    app.Pump();
    EXPECT_FALSE(check->isChecked());
    tool->click();
    app.Pump();
    EXPECT_NE(nullptr, window->findChild<QLabel*>());
    bool clicked = false;
    for (QLabel* label : window->findChildren<QLabel*>()) clicked |= label->text() == QStringLiteral("Status: clicked");
    EXPECT_TRUE(clicked);
  });
}

}  // namespace
