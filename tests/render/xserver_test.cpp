// The harness on a real X server that the test starts itself.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QPalette>

#include <cstdlib>
#include <memory>

#include "main/apptest.h"
#include "render/guitest.h"
#include "runtime/holderrt.h"
#include "support/loading.h"
#include "type/strings_.h"

namespace {

// Both tests start their own server and stop at once if it is not running. This one drives the
// whole program as a separate process, the other builds a widget in a child and reads its pixels
// back.
TEST(XServerTest, TheProgramRunsWithoutBlindOnTheTestsOwnServer) {
  GuiTest_Xvfb server;
  ASSERT_TRUE(server.IsRunning());
  ZuvHome home;
  std::string dir = home.MakeDir("work");
  ASSERT_TRUE(ZuvTest_WriteTier(kZuvTest_SmallApplication, dir + "/DEFAULT.tier"));
  std::unique_ptr<QProcess> process =
      home.Start(dir, {"-current", "0"}, {"QT_QPA_PLATFORM=xcb", "DISPLAY=" + server.Display()});
  ZuvRun run = ZuvHome::Finish(*process);
  EXPECT_EQ(0, run.status);
  EXPECT_EQ("Closing ...\n", run.err);
}

// A label bound to Label[1] shows the application's text in its window:
// some pixels of the grab are nearer the palette's text colour than its background.
TEST(XServerTest, ABoundLabelShowsTheApplicationsTextInItsGrab) {
  GuiTest_Xvfb server;
  ASSERT_TRUE(server.IsRunning());
  GuiTest_InChild([] {
    GuiApp app(kGuiTest_Labels);
    EXPECT_EQ("xcb", QGuiApplication::platformName().toStdString());
    Visual_Foundry* foundry = app.AddFoundry(std::make_unique<Visual_Foundry>("TEST", app.Holder("nat"), false));
    // Declared after the application, so a failed ASSERT, which only leaves the lambda, still
    // destroys the label first; declared outside the block, so it outlives the frame.
    std::unique_ptr<GuiTest_Label> label;
    {
      AutoUnlocker frame;
      label = std::make_unique<GuiTest_Label>(foundry, app.Holder("nat")->MakeNatural(1), app.Column("label"));
      // Key 1 is the one the label is already bound to.
      Recno_Ref pair = app.Holder("pair")->MakePair(app.Holder("nat")->MakeNatural(1),
                                                    app.Holder("s")->MakeString(String::FromCString("MMMM")));
      ASSERT_TRUE(app.Invoke("setlabel", pair));
    }
    label->resize(200, 40);
    label->show();
    app.Pump();
    ASSERT_EQ("MMMM", label->text().toStdString());
    QImage image = label->grab().toImage();
    int text = qGray(label->palette().color(QPalette::WindowText).rgb());
    int background = qGray(label->palette().color(QPalette::Window).rgb());
    int inText = 0;
    // Each pixel strictly nearer the text's grey adds one: with text 0 and background 240, grey
    // 100 counts (100 < 140), while 120 is a tie and does not. Equal greys would count nothing.
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        inText += std::abs(qGray(image.pixel(x, y)) - text) < std::abs(qGray(image.pixel(x, y)) - background);
    // The image is saved only on failure, since the streamed part is not evaluated otherwise.
    EXPECT_GT(inText, 20) << GuiTest_SaveImage(image, "label");
    label.reset();
  });
}

}  // namespace
