// Our own pieces in place of the desktop's: the signature pad's sizes, strokes and results, the
// notification click, and the alert window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QSplashScreen>
#include <QTimer>

#include <string>

#include "main/run.h"
#include "main/runacts.h"
#include "render/dialogtest.h"
#include "render/guitest.h"
#include "render/native.h"
#include "runtime/columnrt.h"
#include "runtime/holderrt.h"

namespace {

// A side of 0 is derived from the other side through the view's shape: width 400 over a 1600 x
// 1000 view gives 400 * 1000 / 1600 = 250, and height 500 gives 800. In these cases 1000000
// behaves like 0, two given sides are taken as they are, and two open sides or an empty view fall
// back to 100 x 100.
TEST(SignPadTest, OutputSizesFollowTheRequestAndTheViewsShape) {
  struct Case {
    uint32_t width, height;
    QSize view, expected;
  } cases[] = {
      {400, 0, {1600, 1000}, {400, 250}},     {0, 500, {1600, 1000}, {800, 500}},
      {300, 200, {1600, 1000}, {300, 200}},   {1000000, 1000000, {1600, 1000}, {100, 100}},
      {0, 0, {1600, 1000}, {100, 100}},       {400, 1000000, {1600, 1000}, {400, 250}},
      {400, 0, {0, 0}, {100, 100}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.expected, Sign_OutputSize(c.width, c.height, c.view)) << c.width << "x" << c.height;
}

// The application keeps the last dialog result (tag, path) in "Chosen".
const std::string kDialogApplication = std::string(kGuiTest_Labels) + kDialogTest_Members + R"(
  t1: node 23 ref s ref s
  t2: node 23 ref t1 ref nat
  t3: node 23 ref t2 ref nat
  t4: node 23 ref t3 ref nat
  sign: node 197 ref t4 str "Screen::InputSignature"
  carg: node 23 ref g ref s
  cfirst: node 88 ref carg
  csecond: node 89 ref carg
  noclicked: node 64 ref g ref s
  clicked: node 78 ref noclicked str "Clicked"
  click: node 206 ref cfirst ref clicked ref csecond
  node 196 ref click str "Application_SystemTrayIconMessageClicked"
)";

std::pair<std::string, std::string> Chosen(GuiApp& app) { return DialogTest_Chosen(app); }

// The buttons argument is the state after the event, so a release reports none held while press
// and move report the left one. sendEvent delivers before it returns, which is why the event can
// live on the stack.
void Mouse(QWidget* pad, QEvent::Type type, QPointF at) {
  QMouseEvent event(type, at, pad->mapToGlobal(at), Qt::LeftButton,
                    type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(pad, &event);
}
// The moves divide the way into four equal steps and the last lands on the end point: from x 200
// to 1400 they are at 500, 800, 1100 and 1400.
void Drag(QWidget* pad, QPointF from, QPointF to) {
  Mouse(pad, QEvent::MouseButtonPress, from);
  for (int i = 1; i <= 4; ++i) Mouse(pad, QEvent::MouseMove, from + (to - from) * i / 4);
  Mouse(pad, QEvent::MouseButtonRelease, to);
}
void Key(QWidget* pad, Qt::Key key) {
  QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
  QApplication::sendEvent(pad, &event);
}

TEST(SignPadTest, ReturnWritesTheStrokesAsAJpegAndEscapeReportsNothing) {
  GuiTest_InChild([] {
    GuiApp app(kDialogApplication);
    // Without strokes: a white image of the requested shape, its path delivered.
    QWidget* pad = Sign_OpenPadOn(QRect(0, 0, 1600, 1000), "sig1", 400, 0);
    ASSERT_TRUE(pad);
    EXPECT_FALSE(Sign_OpenPadOn(QRect(0, 0, 1600, 1000), "sig2", 400, 0));   // not over the first
    Key(pad, Qt::Key_Return);
    // The result is read only after the queued work has run; by then the pad must be gone as well.
    app.Pump();
    EXPECT_FALSE(Sign_Pad());
    auto [tag, path] = Chosen(app);
    EXPECT_EQ("sig1", tag);
    // The format is named because the file name has no suffix that tells it.
    QImage white(QString::fromStdString(path), "JPG");
    ASSERT_EQ(QSize(400, 250), white.size());
    // JPEG is lossy, so the grey levels here and below are compared with thresholds, not exact
    // values.
    EXPECT_GT(qGray(white.pixel(200, 125)), 245);
    EXPECT_EQ(std::string::npos, path.substr(path.rfind('/')).find('.'));   // a UUID without extension
    QFile::remove(QString::fromStdString(path));

    // A stroke across the middle shows dark in the scaled image.
    pad = Sign_OpenPadOn(QRect(0, 0, 1600, 1000), "sig3", 0, 0);
    ASSERT_TRUE(pad);
    Drag(pad, QPointF(200, 500), QPointF(1400, 500));
    Key(pad, Qt::Key_Return);
    app.Pump();
    std::tie(tag, path) = Chosen(app);
    EXPECT_EQ("sig3", tag);
    QImage stroke(QString::fromStdString(path), "JPG");
    ASSERT_EQ(QSize(100, 100), stroke.size());
    // 1600 x 1000 into 100 x 100: scale 1/16, 18.75 pixels above and below; y 500 lands on 50.
    EXPECT_LT(qGray(stroke.pixel(50, 50)), 160);
    // Row 40 lies inside the scaled view, (40 - 18.75) * 16 = 340 in pad coordinates, well above
    // the stroke at 500.
    EXPECT_GT(qGray(stroke.pixel(50, 40)), 230);
    EXPECT_GT(qGray(stroke.pixel(5, 50)), 230);   // the stroke starts at x 12.5
    QFile::remove(QString::fromStdString(path));

    pad = Sign_OpenPadOn(QRect(0, 0, 1600, 1000), "sig4", 0, 0);
    ASSERT_TRUE(pad);
    Key(pad, Qt::Key_Escape);
    app.Pump();
    EXPECT_FALSE(Sign_Pad());
    // The application keeps its last result, so still finding the previous tag shows that Escape
    // delivered none.
    EXPECT_EQ("sig3", Chosen(app).first);
  });
}

TEST(SignPadTest, TheSystemMethodOpensThePadAfterItsStep) {
  GuiTest_InChild([] {
    GuiApp app(kDialogApplication);
    {
      AutoUnlocker frame;
      auto text = [&](const char* t) { return app.Holder("s")->MakeString(String::FromCString(t)); };
      auto n = [&](uint32_t v) { return app.Holder("nat")->MakeNatural(v); };
      // The nesting must match t4 of the application text: the innermost pair holds the two
      // strings, and each level outward adds one natural.
      Recno_Ref argument = app.Holder("t4")->MakePair(
          app.Holder("t3")->MakePair(app.Holder("t2")->MakePair(app.Holder("t1")->MakePair(text("viarun"), text("x.jpg")),
                                                                 n(1000000)),
                                     n(1000000)),
          n(1));
      EXPECT_TRUE(app.Invoke("sign", argument));
      EXPECT_FALSE(Sign_Pad());   // not inside the method
    }
    app.Pump();
    // The assertion leaves the lambda on a null pad, before the key event would be sent to it.
    ASSERT_TRUE(Sign_Pad());
    Key(Sign_Pad(), Qt::Key_Return);
    app.Pump();
    auto [tag, path] = Chosen(app);
    EXPECT_EQ("viarun", tag);
    EXPECT_EQ(QSize(100, 100), QImage(QString::fromStdString(path), "JPG").size());
    QFile::remove(QString::fromStdString(path));
  });
}

// Two notifications are delivered before the one click, so the test also settles that the click
// carries the identifier of the latest.
TEST(NativeTest, ANotificationsClickReachesTheApplicationWithItsIdentifier) {
  GuiTest_InChild([] {
    GuiApp app(kDialogApplication);
    Notify_Deliver("Title", "Text", "first");
    Notify_Deliver("Title", "Text", "note7");
    Notify_Clicked();
    app.Pump();
    AutoUnlocker frame;
    int32_t state = 0;
    // The click event writes its string at the global it gets as first argument, so the column is
    // read at that same key.
    const Recno_Ref clicked = app.Column("clicked")->GetValueState(app.Holder("g")->GetGlobal(), nullptr, state);
    ASSERT_TRUE(clicked);
    EXPECT_EQ("note7", clicked->StringValue().ToStd());
  });
}

TEST(NativeTest, AlertWindowIsGreyAndHidesAfterFourSeconds) {
  GuiTest_InChild([] {
    GuiTest_EnsureApplication();
    Native_ShowAlert("Saved");
    auto* alert = dynamic_cast<QSplashScreen*>(Native_AlertWindow());
    ASSERT_TRUE(alert);
    EXPECT_TRUE(alert->isVisible());
    EXPECT_EQ(40, alert->font().pixelSize());
    EXPECT_EQ(QFont::Black, alert->font().weight());
    EXPECT_TRUE(alert->windowFlags() & Qt::WindowTransparentForInput);
    const QImage image = alert->pixmap().toImage();
    EXPECT_EQ(QColor(Qt::gray).rgb(), image.pixel(2, 2));
    EXPECT_GT(image.width(), 80);
    // The timer is looked up among the window's children, so it has to stay parented to the alert.
    auto* timer = alert->findChild<QTimer*>();
    ASSERT_TRUE(timer);
    EXPECT_EQ(4000, timer->interval());
    EXPECT_TRUE(timer->isActive());
    // Rich text loads no local file: an image of the file system shows nothing.
    Native_ShowAlert("<b>bold</b><img src=\"file:///usr/share/pixmaps/debian-logo.png\">");
    // Window and timer are still the pointers from the first alert, so the second call must reuse
    // both.
    EXPECT_TRUE(alert->isVisible());
    // Firing the signal by name spares the test the four seconds; in the same thread the slots run
    // directly, so the window is already hidden on the next line.
    QMetaObject::invokeMethod(timer, "timeout");
    EXPECT_FALSE(alert->isVisible());
  });
}

}  // namespace
