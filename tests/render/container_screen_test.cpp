// A window with every container and state control, on the test's own X server: the grab is kept under
// build/gui-images for a reader, and checked for the pixels the controls fix.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QSplitter>
#include <QSplitterHandle>

#include <memory>
#include <string>
#include <vector>

#include "render/containerapp.h"
#include "render/control_container.h"
#include "render/control_factory.h"
#include "render/control_pages.h"
#include "render/control_splitter.h"
#include "render/guitest.h"

namespace {

// Describes ten controls as objects with their attributes, hangs them in one column box, builds a
// real window from it and inspects a grab of that window. The objects are filled before
// Control_CreateForWindow turns the column into widgets. The checks then walk the window's
// children, whose order is that of the list given to the column: the splitter is found by its
// index 4.
TEST(ContainerScreenTest, AWindowOfEveryContainerAndStateControl) {
  GuiTest_Xvfb server;
  ASSERT_TRUE(server.IsRunning());
  GuiTest_InChild([] {
    auto app = StartContainers();
    EXPECT_EQ("xcb", QGuiApplication::platformName().toStdString());
    uint32_t id = 1;
    // The running id keeps objects of equal kind and flags distinct; a null label leaves the label
    // unset.
    auto make = [&](uint32_t kind, uint32_t flags, const char* label) {
      Recno_Ref object = ContainerTest_Object(kind, flags, id++);
      if (label) ControlTest_SetText(*app, "setLabel", object, label);
      return object;
    };
    // Member indexes start at 1, and the count limits how many are read.
    auto list = [&](const Recno_Ref& container, const std::vector<Recno_Ref>& members) {
      for (size_t i = 0; i < members.size(); ++i)
        ContainerTest_SetContent(*app, container, static_cast<uint32_t>(i + 1), members[i]);
      ControlTest_SetNatural(*app, "setCount", container, static_cast<uint32_t>(members.size()));
    };

    Recno_Ref check = make(14, 0x08, "Tristate check box");
    ControlTest_SetNatural(*app, "setActive", check, 1);
    Recno_Ref radio = make(17, 0, "Radio button");
    ControlTest_SetBool(*app, "setDefault", radio, true);
    Recno_Ref progress = make(15, 0, nullptr);
    // The count is 100 and the active number 60, so the bar stands at 60 percent.
    ControlTest_SetNatural(*app, "setCount", progress, 100);
    ControlTest_SetNatural(*app, "setActive", progress, 60);
    Recno_Ref group = make(5, 0x20, "Group box");
    ContainerTest_SetContent2(*app, group, make(8, 0, "Inside the group"));
    ControlTest_SetNatural(*app, "setActive", group, 1);
    Recno_Ref splitter = make(1, 0x8, nullptr);
    // The word-wrapping right pane stretches, so the splitter fills the width of the column.
    list(splitter, {make(8, 0, "Left pane"), make(8, 16, "Right pane")});
    // A hint of 150 is taken as pixels, while the million marks the pane that takes the rest.
    ContainerTest_SetSizeAt(*app, splitter, 1, 150);
    ContainerTest_SetSizeAt(*app, splitter, 2, 1000000);
    Recno_Ref grid = make(3, 0, nullptr);
    // The column comes before the row: this is two columns in one row.
    ContainerTest_SetContentAt2(*app, grid, 1, 1, make(8, 0, "Grid 1, 1"));
    ContainerTest_SetContentAt2(*app, grid, 2, 1, make(8, 0, "Grid 2, 1"));
    ControlTest_SetNatural(*app, "setCount", grid, 2);
    ControlTest_SetNatural(*app, "setCount2", grid, 1);
    Recno_Ref tabs = make(4, 0, nullptr);
    list(tabs, {make(8, 0, "First page"), make(8, 0, "Second page")});
    ContainerTest_SetLabelAt(*app, tabs, 1, "One");
    ContainerTest_SetLabelAt(*app, tabs, 2, "Two");
    Recno_Ref variant = make(7, 0, nullptr);
    list(variant, {make(8, 0, "Variant page")});
    Recno_Ref row = make(2, 0x8, nullptr);
    list(row, {make(8, 64, "An eliding label with a long text"), make(6, 0, nullptr), make(8, 256, "A link")});
    Recno_Ref flow = make(2, 0x100 | 0x1000, nullptr);
    list(flow, {make(8, 0, "Flow"), make(8, 0, "layout"), make(8, 0, "justified")});
    Recno_Ref top = make(2, 0x1, nullptr);
    std::vector<Recno_Ref> all = {check, radio, progress, group, splitter, grid, tabs, variant, row, flow};
    list(top, all);

    std::unique_ptr<Control_Instance> window(Control_CreateForWindow(top, true, nullptr));
    QWidget* widget = window->GetWidget();
    widget->resize(420, 560);
    widget->show();
    app->Pump();
    ASSERT_EQ(static_cast<int32_t>(all.size()), window->GetChildCount());
    QImage image = widget->grab().toImage();
    // Saved before the checks, so a failing one can name the picture.
    std::string saved = GuiTest_SaveImage(image, "containers");
    for (int32_t i = 0; i < window->GetChildCount(); ++i) {
      QWidget* member = window->GetChild(i)->GetWidget();
      SCOPED_TRACE(member->metaObject()->className());
      EXPECT_TRUE(member->isVisible());
      // Children report positions relative to their parent; the grab needs window coordinates.
      QRect at(member->mapTo(widget, QPoint(0, 0)), member->size());
      EXPECT_FALSE(at.isEmpty());
      EXPECT_GT(GuiTest_Busy(image, at), 0.01) << saved;   // something is drawn there
    }
    // The splitter's thin handle is a solid #919191 line.
    auto* split = dynamic_cast<QSplitter*>(window->GetChild(4)->GetWidget());
    ASSERT_NE(nullptr, split);
    EXPECT_EQ(150, split->sizes().value(0));
    QSplitterHandle* handle = split->handle(1);
    // Qt widens a thin handle's grab area with margins and paints only its contents.
    QRect line = handle->contentsRect();
    ASSERT_EQ(1, line.width());
    // One pixel halfway down the line is sampled, at the left edge of the contents, which are only
    // one pixel wide.
    QPoint middle = handle->mapTo(widget, QPoint(line.left(), handle->height() / 2));
    // The grabbed image may carry no alpha value, so it is forced to opaque to match rgb(), here
    // 0xFF919191.
    EXPECT_EQ(QColor(0x91, 0x91, 0x91).rgb(), image.pixel(middle) | 0xFF000000u) << saved;
    // The widgets go before the application they belong to.
    window.reset();
  });
}

}  // namespace
