// The GUI test harness, test side: each application runs in a child process of its own, and a real X
// server when the test needs one.
//
//   TEST(WindowTest, Something) {
//     GuiTest_InChild([] {
//       GuiApp app(kApplication);
//       ...
//       app.Pump();
//       EXPECT_EQ(...);
//     });
//   }
//
// The body runs in a death-test child (the run's state is process-wide);
// its failed expectations are printed there and make the child, and so
// the test, fail. Qt's "offscreen" platform is the default. A test whose
// behaviour needs a window manager's X server, focus or grabbing makes a
// GuiTest_Xvfb first: the child then runs on that server ("xcb").
// GuiTest_SaveImage keeps a grabbed picture under build/ for a reader.
#pragma once

#include <gtest/gtest.h>

#include <QImage>
#include <QProcess>
#include <QRect>

#include <functional>
#include <memory>
#include <string>

#include "render/control_factory.h"
#include "render/guiapp.h"

// Runs the body in a child and expects it to pass.
void GuiTest_InChild(const std::function<void()>& body);

// An Xvfb server of this test on a free display, started by the test run
// itself; while it lives DISPLAY names it and QT_QPA_PLATFORM is "xcb".
class GuiTest_Xvfb {
 public:
  GuiTest_Xvfb();
  ~GuiTest_Xvfb();
  bool IsRunning() const { return display_ >= 0; }
  std::string Display() const { return ":" + std::to_string(display_); }

 private:
  std::unique_ptr<QProcess> server_;
  int display_ = -1;
  std::string previousDisplay_, previousPlatform_;
  bool hadDisplay_ = false, hadPlatform_ = false;
};

// Writes the image as build/gui-images/<test name>-<name>.png; answers the path.
std::string GuiTest_SaveImage(const QImage& image, const std::string& name);
// The bundled sample application's text.
std::string GuiTest_Sample();
// The share of pixels in the rectangle that differ from its first one: 0 for a uniform area.
double GuiTest_Busy(const QImage& image, QRect rect);

// The object's control made on its own (no parent, the custom flag on) as a `Kind`, shown unless `show` is
// false; a failed expectation when it is no `Kind`.
template <class Kind>
std::unique_ptr<Kind> GuiTest_Make(const Recno_Ref& object, bool show = true) {
  std::unique_ptr<Kind> made(dynamic_cast<Kind*>(Control_Create(object, false, nullptr, true)));
  EXPECT_NE(nullptr, made);
  if (made && show) made->show();
  return made;
}
