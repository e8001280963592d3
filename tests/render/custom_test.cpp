// The custom control and the custom popup button in a real application: the pane painted through the
// control frame, clicks and tool tips offered to the pane, the shortcut, the size policy; the popup's content.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QShortcut>
#include <QTest>
#include <QToolTip>

#include <memory>
#include <string>

#include "render/control_custom.h"
#include "render/control_factory.h"
#include "render/control_popup.h"
#include "render/guitest.h"
#include "render/leafapp.h"

namespace {

// A custom control (kind 26) under a green parent, showing a text pane.
struct CustomFixture {
  // Members are built in this order and destroyed in reverse, so the application exists before the
  // parent widget and outlives it.
  std::unique_ptr<GuiApp> app = StartLeaves();
  QWidget parent;
  Recno_Ref control = ContainerTest_Object(26, 0, 1);
  Recno_Ref pane;
  // The fixture never deletes this pointer. The widget is created with the parent passed in and is
  // used only while the fixture lives.
  Control_CustomInstance* custom = nullptr;

  // The pane and the minimum sizes are set before Control_Create, so the control finds them when
  // it is built. Passing false for transparent gives the variant that fills its background, and
  // withPane false leaves the control without content.
  explicit CustomFixture(bool transparent = true, bool withPane = true) {
    QPalette palette = parent.palette();
    palette.setColor(QPalette::Window, Qt::green);
    parent.setPalette(palette);
    parent.setAutoFillBackground(true);
    parent.resize(120, 60);
    if (withPane) {
      pane = LeafTest_TextPane(*app, 7, "MMMM");
      LeafTest_Set(*app, "paneContent", control, pane);
    }
    LeafTest_SetNatural(*app, "xmin", control, 100);
    LeafTest_SetNatural(*app, "ymin", control, 40);
    custom = dynamic_cast<Control_CustomInstance*>(Control_Create(control, false, &parent, transparent));
    custom->move(0, 0);
    parent.show();
    app->Pump();
    // The parent has no layout, so the control is placed by hand: 100 by 40 inside 120 by 60
    // leaves a green strip to the right and below.
    custom->resize(100, 40);
    app->Pump();
  }
  std::string Clicked() { return pane ? ControlTest_Text(*app, "clickName", pane) : std::string(); }
  // Sends the press straight to the control without pumping. Results are to be read only after the
  // matching Release, which pumps.
  void Press(QPoint at, Qt::MouseButton button = Qt::LeftButton, Qt::KeyboardModifiers modifiers = {}) {
    QMouseEvent press(QEvent::MouseButtonPress, at, custom->mapToGlobal(at), button, button, modifiers);
    QApplication::sendEvent(custom, &press);
  }
  void Release(QPoint at, Qt::MouseButton button = Qt::LeftButton, Qt::KeyboardModifiers modifiers = {}) {
    // The state of held buttons is NoButton here because Qt leaves the button that caused a
    // release out of it, while a press includes it.
    QMouseEvent release(QEvent::MouseButtonRelease, at, custom->mapToGlobal(at), button, Qt::NoButton, modifiers);
    QApplication::sendEvent(custom, &release);
    app->Pump();
  }
};

// Pixels of the colour in the image.
int Count(const QImage& image, QRgb colour) {
  int n = 0;
  // The masks drop the alpha byte, so an opaque pixel 0xFF00FF00 counts for the colour 0x00FF00.
  // The comparison is exact, so blended pixels at glyph edges are not counted.
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) n += (image.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF);
  return n;
}

TEST(CustomControlTest, ThePaneIsPaintedWithoutBackgroundFillsUnlessItIsACellEditor) {
  GuiTest_InChild([] {
    CustomFixture fixture;
    // Grabbing the parent rather than the control puts the green behind the pane into the image,
    // which is what shows whether something was filled over it.
    QImage image = fixture.parent.grab().toImage();
    EXPECT_TRUE(fixture.custom->isVisible());
    // The text shows in the palette's text colour on the parent's green: no white fill.
    EXPECT_EQ(0, Count(image, 0xFFFFFF));
    EXPECT_GT(Count(image, QApplication::palette().color(QPalette::Text).rgb()), 0);
    GuiTest_SaveImage(image, "custom");
  });
  GuiTest_InChild([] {
    // With transparent false the same pane keeps its white fill, so this half also proves that the
    // zero count above is not a matter of the pane itself.
    CustomFixture editor(false);
    QImage image = editor.parent.grab().toImage();
    EXPECT_GT(Count(image, 0xFFFFFF), 0);   // the text widget's background fill
  });
}

TEST(CustomControlTest, WithoutContentItPaintsNothingAndClicksAreHandledWithoutOffer) {
  GuiTest_InChild([] {
    CustomFixture fixture(true, false);
    QImage image = fixture.parent.grab().toImage();
    // The whole image has to be green, the area under the control included.
    EXPECT_EQ(image.width() * image.height(), Count(image, 0x00FF00));
    fixture.Press(QPoint(5, 5));
    fixture.Release(QPoint(5, 5));
    EXPECT_EQ("", ControlTest_Text(*fixture.app, "consumed", fixture.control));
  });
}

TEST(CustomControlTest, AClickWithin2PixelsIsOfferedAsSingleWithItsPrefixes) {
  GuiTest_InChild([] {
    CustomFixture fixture;
    struct Case {
      QPoint press, release;
      Qt::MouseButton button;
      Qt::KeyboardModifiers modifiers;
      const char* offered;   // "" when nothing is offered
    };
    // The distance is taken per axis: (5,5) to (7,7) moves 2 in x and 2 in y and still counts,
    // although the diagonal is about 2.8, while (8,5) moves 3 in x and does not. The prefixes come
    // in a fixed order, so Control combined with Alt gives "Alt+Ctrl+".
    const Case kCases[] = {
        {{5, 5}, {5, 5}, Qt::LeftButton, {}, "SINGLE"},
        {{5, 5}, {7, 7}, Qt::LeftButton, {}, "SINGLE"},
        {{5, 5}, {8, 5}, Qt::LeftButton, {}, ""},
        {{5, 5}, {5, 5}, Qt::RightButton, Qt::ShiftModifier, "Shift+RIGHTSINGLE"},
        {{5, 5}, {5, 5}, Qt::LeftButton, Qt::ControlModifier | Qt::AltModifier, "Alt+Ctrl+SINGLE"},
    };
    for (const Case& c : kCases) {
      SCOPED_TRACE(c.offered);
      // The name from the case before would otherwise remain, and the third case, which expects
      // nothing, would still read "SINGLE".
      LeafTest_SetText(*fixture.app, "clickName", fixture.pane, "");
      fixture.app->Pump();
      fixture.Press(c.press, c.button, c.modifiers);
      fixture.Release(c.release, c.button, c.modifiers);
      EXPECT_EQ(c.offered, fixture.Clicked());
    }
    // A release without a press offers nothing.
    LeafTest_SetText(*fixture.app, "clickName", fixture.pane, "");
    // The presses in the loop were each ended by a release, so no press is pending here.
    fixture.Release(QPoint(5, 5));
    EXPECT_EQ("", fixture.Clicked());
    // The offers go to the pane alone: after all these clicks the control's own "consumed" is
    // still empty.
    EXPECT_EQ("", ControlTest_Text(*fixture.app, "consumed", fixture.control));
  });
}

TEST(CustomControlTest, ToolTipsAskThePaneAndTheApplicationAnswers) {
  GuiTest_InChild([] {
    CustomFixture fixture;
    // A tip is put up first, so that its absence further down shows that the request removed it.
    QToolTip::showText(fixture.custom->mapToGlobal(QPoint(1, 1)), QStringLiteral("left from before"));
    QHelpEvent help(QEvent::ToolTip, QPoint(4, 6), fixture.custom->mapToGlobal(QPoint(4, 6)));
    // The result of sendEvent and the accepted flag are separate: the event counts as handled here
    // even though it stays unaccepted.
    EXPECT_TRUE(QApplication::sendEvent(fixture.custom, &help));
    fixture.app->Pump();
    EXPECT_EQ("TOOLTIP", ControlTest_Text(*fixture.app, "tipName", fixture.pane));
    // The application showed nothing: the old tip is gone and the event is left unaccepted.
    EXPECT_FALSE(help.isAccepted());
    QTest::qWait(500);   // a tool tip hides after a short delay
    EXPECT_FALSE(QToolTip::isVisible());
    // The application answers through "Gui::ToolTip" while the request runs: shown, the event accepted.
    LeafTest_Set(*fixture.app, "paneControl", fixture.pane, fixture.control);
    LeafTest_SetText(*fixture.app, "tipAnswer", fixture.pane, "from the application");
    // The link and the answer must have taken effect before the next event is sent, since the
    // checks after it run without a Pump: the answer has to arrive while sendEvent is still
    // running.
    fixture.app->Pump();
    QHelpEvent answered(QEvent::ToolTip, QPoint(4, 6), fixture.custom->mapToGlobal(QPoint(4, 6)));
    EXPECT_TRUE(QApplication::sendEvent(fixture.custom, &answered));
    EXPECT_TRUE(answered.isAccepted());
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_NE(-1, QToolTip::text().indexOf(QStringLiteral("from the application")));
    // An answer outside a request: plain text shown as it is, rich text without outside resources.
    fixture.custom->ShowToolTip(3, 3, QStringLiteral("a < b"));
    EXPECT_TRUE(QToolTip::isVisible());
    // The tip's text holds "a &lt; b", so the sign is displayed as a character and not read as the
    // start of a tag.
    EXPECT_NE(-1, QToolTip::text().indexOf(QStringLiteral("&lt;")));
    fixture.custom->ShowToolTip(3, 3, QStringLiteral("<b>x</b><img src=\"file:///etc/hostname\">"));
    EXPECT_EQ(-1, QToolTip::text().indexOf(QStringLiteral("file:")));
    fixture.custom->ShowToolTip(3, 3, QString());   // empty, and no request running: nothing changes
    EXPECT_TRUE(QToolTip::isVisible());
  });
}

TEST(CustomControlTest, WeightsGiveThePolicyAndTheMinimumIsTheHint) {
  GuiTest_InChild([] {
    CustomFixture fixture;
    // A stretch in QSizePolicy ends at 255, so the weight 300 must arrive as 255. No horizontal
    // weight is set, which gives Fixed and a stretch of 0.
    LeafTest_SetNatural(*fixture.app, "yweight", fixture.control, 300);
    fixture.app->Pump();
    QSizePolicy policy = fixture.custom->sizePolicy();
    EXPECT_EQ(QSizePolicy::Fixed, policy.horizontalPolicy());
    EXPECT_EQ(QSizePolicy::MinimumExpanding, policy.verticalPolicy());
    EXPECT_EQ(0, policy.horizontalStretch());
    EXPECT_EQ(255, policy.verticalStretch());
    // Both hints repeat the 100 by 40 that the fixture set as "xmin" and "ymin"; the weight does
    // not change them.
    EXPECT_EQ(QSize(100, 40), fixture.custom->sizeHint());
    EXPECT_EQ(QSize(100, 40), fixture.custom->minimumSizeHint());
  });
}

TEST(CustomControlTest, ItNeverTakesTheFocusAndItsShortcutWorksWindowWide) {
  GuiTest_InChild([] {
    CustomFixture fixture;
    EXPECT_EQ(Qt::NoFocus, fixture.custom->focusPolicy());
    // Control_Shortcut is "Ctrl+S": a shortcut event on the window triggers it.
    auto* shortcut = fixture.custom->findChild<QShortcut*>();
    // The shortcut is looked up among the control's own children. The test stops here if there is
    // none, because the next lines dereference it.
    ASSERT_NE(nullptr, shortcut);
    EXPECT_EQ(QKeySequence(QStringLiteral("Ctrl+S")), shortcut->key());
    EXPECT_EQ(Qt::WindowShortcut, shortcut->context());
    // Emitting the signal directly needs no key event and no active window. The effect is visible
    // only after the Pump, as "TRIGGER" in "consumed".
    Q_EMIT shortcut->activated();
    fixture.app->Pump();
    EXPECT_EQ("TRIGGER", ControlTest_Text(*fixture.app, "consumed", fixture.control));
  });
}

TEST(CustomPopupButtonTest, TheContentControlIsReplacedKeptAndClosed) {
  GuiTest_InChild([] {
    auto app = StartLeaves();
    Recno_Ref button = ContainerTest_Object(30, 0, 1);
    ControlTest_SetText(*app, "setLabel", button, "Pick");
    // No parent widget is passed, so the unique_ptr is the owner. It is declared after the
    // application and therefore destroyed before it. A control of another type would give null
    // from the cast and stop at the assertion.
    std::unique_ptr<Control_CustomPopupButtonInstance> popup(
        dynamic_cast<Control_CustomPopupButtonInstance*>(Control_Create(button, false, nullptr, true)));
    ASSERT_NE(nullptr, popup);
    popup->show();
    app->Pump();
    EXPECT_EQ("Pick", popup->findChild<QLineEdit*>()->text().toStdString());
    EXPECT_EQ(nullptr, popup->PopupContent());
    EXPECT_EQ(0, popup->GetChildCount());

    Recno_Ref first = ContainerTest_Object(26, 0, 2), second = ContainerTest_Object(26, 0, 3);
    ContainerTest_SetContent2(*app, button, first);
    app->Pump();
    ASSERT_NE(nullptr, popup->PopupContent());
    EXPECT_TRUE(Control_SameObject(first, popup->PopupContent()->GetObject()));
    // A QPointer turns null when its widget is deleted, which lets the test see below that
    // replacing the content destroys the old widget and does not merely hide it.
    QPointer<QWidget> firstWidget = popup->PopupContent()->GetWidget();
    EXPECT_EQ(firstWidget.data(), popup->Popup()->Content());

    ContainerTest_SetContent2(*app, button, second);
    app->Pump();
    EXPECT_TRUE(firstWidget.isNull());
    EXPECT_TRUE(Control_SameObject(second, popup->PopupContent()->GetObject()));
    QPointer<QWidget> secondWidget = popup->Popup()->Content();

    // No object: the popup keeps showing the last content.
    LeafTest_Set(*app, "content2", button, Recno_Ref());
    app->Pump();
    // From here the two accessors differ: PopupContent() is null, while Popup()->Content() still
    // returns the second widget, which is alive.
    EXPECT_EQ(nullptr, popup->PopupContent());
    EXPECT_FALSE(secondWidget.isNull());
    EXPECT_EQ(secondWidget.data(), popup->Popup()->Content());

    // ClearFormat closes an open popup.
    popup->Popup()->show();
    EXPECT_TRUE(popup->Popup()->isVisible());
    popup->ClearFormat();
    EXPECT_FALSE(popup->Popup()->isVisible());

    // A disabled button is read-only; a key reaches Control_Consume.
    ControlTest_SetBool(*app, "setEnabled", button, false);
    app->Pump();
    EXPECT_TRUE(popup->isReadOnly());
    Input_Event f5;
    // The key code 100005 is what reaches the application as the text "F5".
    f5.InitKey(100005, false, false, false);
    // The key is taken although the button was disabled above; its text can be read only after the
    // Pump.
    bool sent = popup->SendEvent(f5);
    app->Pump();
    EXPECT_TRUE(sent);
    EXPECT_EQ("F5", ControlTest_Text(*app, "consumed", button));
  });
}

}  // namespace
