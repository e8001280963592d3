// The scroll bar, the tool button, the tab bar and the text browser in a real application: what they
// show of the application's members and what the user's actions send back.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QSignalSpy>
#include <QWheelEvent>

#include <memory>
#include <string>
#include <vector>

#include "render/control_browser.h"
#include "render/control_custom.h"
#include "render/control_factory.h"
#include "render/control_scrollbar.h"
#include "render/control_tabbar.h"
#include "render/control_toolbutton.h"
#include "render/gui.h"
#include "render/guitest.h"
#include "render/leafapp.h"

namespace {

// Creates the control without a parent, so the returned pointer is its sole owner. The cast checks
// that the factory chose the expected kind. The pump after show lets pending updates run before a
// test reads the widget.
template <class Kind>
std::unique_ptr<Kind> Make(GuiApp& app, const Recno_Ref& object) {
  std::unique_ptr<Kind> instance(dynamic_cast<Kind*>(Control_Create(object, false, nullptr, true)));
  EXPECT_NE(nullptr, instance);
  instance->show();
  app.Pump();
  return instance;
}

uint32_t Natural(GuiApp& app, const char* column, const Recno_Ref& key) { return ContainerTest_Natural(app, column, key); }

// --- the scroll bar ------------------------------------------------------------------------

TEST(ScrollBarTest, TotalAndPageGiveTheRangeAndTheUsersPositionGoesBack) {
  GuiTest_InChild([] {
    auto app = StartLeaves();
    Recno_Ref object = ContainerTest_Object(22, 0, 1);
    // The maximum is the total less one page: 100 - 20 = 80. The column xoffset supplies the page
    // and yoffset the position.
    ControlTest_SetNatural(*app, "setCount", object, 100);
    LeafTest_SetNatural(*app, "xoffset", object, 20);
    LeafTest_SetNatural(*app, "yoffset", object, 30);
    auto bar = Make<Control_ScrollBarInstance>(*app, object);
    EXPECT_EQ(Qt::Horizontal, bar->orientation());
    EXPECT_EQ(0, bar->minimum());
    EXPECT_EQ(80, bar->maximum());
    EXPECT_EQ(20, bar->pageStep());
    EXPECT_EQ(30, bar->value());
    EXPECT_EQ(0u, Natural(*app, "changedValue", object));   // the application's values send nothing
    EXPECT_EQ(1, bar->sizePolicy().horizontalStretch());

    // triggerAction emits actionTriggered as a user's action does, which setValue would not. The
    // position is reported through the queue, so the pump has to come before the recorded value is
    // read.
    bar->triggerAction(QAbstractSlider::SliderToMaximum);
    app->Pump();
    EXPECT_EQ(80u, Natural(*app, "changedValue", object));
    EXPECT_EQ(0, bar->Pending());
    // Position 0 goes to Control_ClearValue, for which the test application records 1000. A 0 in
    // the column could not be told from a value that was never written.
    bar->triggerAction(QAbstractSlider::SliderToMinimum);
    app->Pump();
    EXPECT_EQ(1000u, Natural(*app, "changedValue", object));   // Control_ClearValue, not ChangeValue(0)
    // The refresh after the last handled position takes the application's values again.
    EXPECT_EQ(30, bar->value());

    // With a total of 10 and a page of 20 the difference is negative, and the range ends at 0
    // instead.
    ControlTest_SetNatural(*app, "setCount", object, 10);
    app->Pump();
    EXPECT_EQ(0, bar->maximum());
  });
}

TEST(ScrollBarTest, BitZeroMakesItVerticalAndAWheelAcrossGoesToTheParent) {
  GuiTest_InChild([] {
    auto app = StartLeaves();
    // The second argument holds the control's bits and the third its number, so the two bars
    // differ in bit zero and in identity.
    Recno_Ref across = ContainerTest_Object(22, 0, 1), down = ContainerTest_Object(22, 1, 2);
    for (const Recno_Ref& object : {across, down}) {
      ControlTest_SetNatural(*app, "setCount", object, 100);
      LeafTest_SetNatural(*app, "xoffset", object, 20);
      LeafTest_SetNatural(*app, "yoffset", object, 40);
    }
    auto horizontal = Make<Control_ScrollBarInstance>(*app, across);
    auto vertical = Make<Control_ScrollBarInstance>(*app, down);
    EXPECT_EQ(Qt::Vertical, vertical->orientation());
    EXPECT_EQ(1, vertical->sizePolicy().verticalStretch());
    // Sends the wheel event straight to the widget and returns whether it was accepted. Qt offers
    // an ignored wheel event to the parent, so false means that the surrounding area may scroll.
    auto wheel = [](QWidget* widget, QPoint delta) {
      QWheelEvent event(QPointF(2, 2), widget->mapToGlobal(QPointF(2, 2)), QPoint(), delta, Qt::NoButton,
                        Qt::NoModifier, Qt::NoScrollPhase, false);
      QApplication::sendEvent(widget, &event);
      return event.isAccepted();
    };
    EXPECT_FALSE(wheel(horizontal.get(), QPoint(0, 120)));
    EXPECT_FALSE(wheel(vertical.get(), QPoint(120, 0)));
    // The bar stands at 40 in a range of 0 to 80, so a turn along its own direction has room to
    // move it and is accepted.
    EXPECT_TRUE(wheel(vertical.get(), QPoint(0, -120)));
  });
}

// --- the tool button -----------------------------------------------------------------------

TEST(ToolButtonTest, ActiveMakesItCheckableAndAClickIsTheSpaceKey) {
  GuiTest_InChild([] {
    auto app = StartLeaves();
    Recno_Ref object = ContainerTest_Object(20, 0, 1);
    auto button = Make<Control_ToolButtonInstance>(*app, object);
    EXPECT_EQ(QKeySequence(QStringLiteral("Ctrl+S")), button->shortcut());
    struct Case {
      uint32_t active;
      bool checkable, checked;
    };
    // The cases run in order on the same button, so the last one also shows that a checked,
    // checkable button goes back to a plain one.
    for (const Case& c : {Case{1, true, false}, Case{2, true, true}, Case{0, false, false}}) {
      SCOPED_TRACE(c.active);
      // "Not active" is an absent value, not a natural 0, so the column is cleared with null.
      if (c.active) ControlTest_SetNatural(*app, "setActive", object, c.active);
      else LeafTest_Set(*app, "active", object, Recno_Ref());
      app->Pump();
      EXPECT_EQ(c.checkable, button->isCheckable());
      EXPECT_EQ(c.checked, button->isChecked());
    }
    // The click reaches the application as a key event named Space, which the consumed column
    // records.
    button->click();
    app->Pump();
    EXPECT_EQ("Space", ControlTest_Text(*app, "consumed", object));
  });
}

TEST(ToolButtonTest, BitFiveShowsTheLabelAsTextOtherwiseItIsAPicture) {
  GuiTest_InChild([] {
    auto app = StartLeaves();
    // Bit five is 0x20. The two buttons have the same kind, so every difference checked below
    // comes from that bit, apart from the icon size.
    Recno_Ref text = ContainerTest_Object(20, 0x20, 1), picture = ContainerTest_Object(20, 0, 2);
    // The minimum sizes become the icon's width and height, 24 by 16.
    LeafTest_SetNatural(*app, "xmin", picture, 24);
    LeafTest_SetNatural(*app, "ymin", picture, 16);
    auto withText = Make<Control_ToolButtonInstance>(*app, text);
    auto withPicture = Make<Control_ToolButtonInstance>(*app, picture);
    EXPECT_EQ(QStringLiteral("&Save"), withText->text());
    EXPECT_TRUE(withText->icon().isNull());
    EXPECT_EQ(QToolButton::InstantPopup, withText->popupMode());
    EXPECT_EQ(QSize(24, 16), withPicture->iconSize());
    EXPECT_EQ(QToolButton::DelayedPopup, withPicture->popupMode());
    EXPECT_TRUE(withPicture->text().isEmpty());
  });
}

// A field that notes its focus changes, with the application's Consumed at that moment.
class FocusField : public QLineEdit {
 public:
  // The log is borrowed, not owned, and must live as long as the field, since focus can still
  // change while the window is being destroyed.
  FocusField(QWidget* parent, std::vector<std::string>* log) : QLineEdit(parent), log_(log) {}

 protected:
  void focusOutEvent(QFocusEvent* event) override {
    // Noted before the base class runs, so the entry precedes whatever the base handler sets off.
    log_->push_back("out");
    QLineEdit::focusOutEvent(event);
  }
  void focusInEvent(QFocusEvent* event) override {
    log_->push_back("in");
    QLineEdit::focusInEvent(event);
  }

 private:
  std::vector<std::string>* log_;
};

// The click takes the focus from the field and gives it back before it sends Space. An editor that
// reports its text on losing focus thus gets its turn before the application acts on the button.
TEST(ToolButtonTest, AClickLetsTheFieldBeingEditedReportItsFocusFirst) {
  GuiTest_InChild([] {
    auto app = StartLeaves();
    Recno_Ref object = ContainerTest_Object(20, 0, 1);
    std::vector<std::string> log;   // outlives the window, whose end moves the focus
    QWidget window;
    auto* field = new FocusField(&window, &log);
    // The button has both a Qt parent and this pointer. It is declared after the window and so
    // destroyed first, which removes it from the window's children; the other order would delete
    // it twice.
    std::unique_ptr<Control_ToolButtonInstance> button(
        dynamic_cast<Control_ToolButtonInstance*>(Control_Create(object, false, &window, true)));
    button->move(0, 40);
    window.show();
    window.activateWindow();
    field->setFocus();
    app->Pump();
    ASSERT_EQ(field, QApplication::focusWidget());
    // Showing the window and setting the focus has already written entries, which are dropped so
    // that the log holds just the click's.
    log.clear();
    button->click();
    // Read before the pump on purpose: the application has already consumed Space when click()
    // returns.
    log.push_back("consumed " + ControlTest_Text(*app, "consumed", object));
    app->Pump();
    EXPECT_EQ((std::vector<std::string>{"out", "in", "consumed Space"}), log);
    EXPECT_EQ(field, QApplication::focusWidget());
  });
}

// --- the tab bar ---------------------------------------------------------------------------

struct TabFixture {
  // Members are initialised in this order and destroyed in reverse, so the bar goes before the
  // application it reads from. The bar is made in the constructor's body because the labels must
  // be set first.
  std::unique_ptr<GuiApp> app = StartLeaves();
  Recno_Ref object = ContainerTest_Object(27, 0, 1);
  std::unique_ptr<Control_TabBarInstance> bar;

  explicit TabFixture(uint32_t count) {
    Label(count);
    bar = Make<Control_TabBarInstance>(*app, object);
  }
  // Labels are written before the count, so a raised count finds its labels in place. Labels
  // beyond a lowered count stay in the application but are not shown.
  void Label(uint32_t count, const char* prefix = "tab ") {
    for (uint32_t i = 1; i <= count; ++i)
      ContainerTest_SetLabelAt(*app, object, i, (prefix + std::to_string(i)).c_str());
    ControlTest_SetNatural(*app, "setCount", object, count);
  }
  // Joins the tabs' texts from left to right as the bar holds them, so a moved tab shows in the
  // result.
  std::string Texts() {
    std::string texts;
    for (int i = 0; i < bar->count(); ++i) texts += (i ? "," : "") + bar->tabText(i).toStdString();
    return texts;
  }
};

TEST(TabBarTest, TabsFollowTheCountAndTheLabels) {
  GuiTest_InChild([] {
    TabFixture tabs(5);
    EXPECT_EQ("tab 1,tab 2,tab 3,tab 4,tab 5", tabs.Texts());
    EXPECT_EQ(0, tabs.bar->currentIndex());
    EXPECT_TRUE(tabs.bar->tabsClosable());
    EXPECT_TRUE(tabs.bar->isMovable());
    tabs.bar->setCurrentIndex(1);   // the user's choice
    tabs.app->Pump();
    // Qt's index 1 is reported as 2, because the application counts tabs from 1.
    EXPECT_EQ(2u, ContainerTest_Natural(*tabs.app, "gotActive", tabs.object));
    tabs.Label(3, "new ");
    tabs.app->Pump();
    EXPECT_EQ("new 1,new 2,new 3", tabs.Texts());
    EXPECT_EQ(1, tabs.bar->currentIndex());   // Control_Active 0 leaves it
    // The application's choice sends nothing back.
    LeafTest_Set(*tabs.app, "gotActive", tabs.object, Recno_Ref());
    // The recorded choice was cleared just above, so a 0 after the pump proves that setting tab 3
    // (index 2) from the application was not reported as a user's choice.
    ControlTest_SetNatural(*tabs.app, "setActive", tabs.object, 3);
    tabs.app->Pump();
    EXPECT_EQ(2, tabs.bar->currentIndex());
    EXPECT_EQ(0u, ContainerTest_Natural(*tabs.app, "gotActive", tabs.object));
  });
}

TEST(TabBarTest, AMoveHoldsTheUpdatesUntilHandledAndACloseRequestIsToggleAt) {
  GuiTest_InChild([] {
    TabFixture tabs(3);
    Gui_PauseActions();
    // Moving the first tab to the end leaves tab 2, tab 3, tab 1. It is recorded as a move from 1
    // to 3, both counted from 1.
    tabs.bar->moveTab(0, 2);
    Gui_ResumeActions();   // the move waits in the queue
    EXPECT_EQ(1, tabs.bar->Pending());
    ContainerTest_SetLabelAt(*tabs.app, tabs.object, 1, "renamed");
    // Refresh is called directly while one move is pending. Rewriting the texts now would put the
    // old order over the tabs that the user has just moved.
    tabs.bar->Refresh();
    EXPECT_EQ("tab 2,tab 3,tab 1", tabs.Texts());   // not rewritten in the old order meanwhile
    tabs.app->Pump();
    EXPECT_EQ(3u, ContainerTest_NaturalAt(*tabs.app, "movedAt", tabs.object, 1));
    EXPECT_EQ(0, tabs.bar->Pending());
    // The test application records the move but does not reorder its labels. Once nothing is
    // pending the bar follows those labels again, including the changed first one.
    EXPECT_EQ("renamed,tab 2,tab 3", tabs.Texts());

    // The signal is emitted by hand in place of a click on the close button. Index 1 becomes 2 for
    // the application.
    Q_EMIT tabs.bar->tabCloseRequested(1);
    tabs.app->Pump();
    EXPECT_EQ(2u, ContainerTest_Natural(*tabs.app, "toggled", tabs.object));
    EXPECT_EQ(3, tabs.bar->count());   // until the application lowers the count
  });
}

// --- the text browser ----------------------------------------------------------------------

TEST(TextBrowserTest, ThePiecesAreJoinedAndSetOnlyWhenTheyChange) {
  GuiTest_InChild([] {
    auto app = StartLeaves();
    Recno_Ref object = ContainerTest_Object(28, 0, 1);
    ControlTest_SetText(*app, "setLabel", object, "<b>whole</b>");
    auto browser = Make<Control_TextBrowserInstance>(*app, object);
    EXPECT_EQ(QStringLiteral("<b>whole</b>"), browser->ShownHtml());
    EXPECT_TRUE(browser->isReadOnly());
    EXPECT_FALSE(browser->openLinks());
    // The tag opens in the first piece and closes in the third, and the pieces carry their own
    // spaces. They make sense as HTML only when joined without a separator.
    ContainerTest_SetLabelAt(*app, object, 1, "<p>one ");
    ContainerTest_SetLabelAt(*app, object, 2, "two ");
    ContainerTest_SetLabelAt(*app, object, 3, "three</p>");
    // Without a count the browser showed the whole label; with a count of 3 it shows pieces 1 to 3
    // instead.
    ControlTest_SetNatural(*app, "setCount", object, 3);
    app->Pump();
    EXPECT_EQ(QStringLiteral("<p>one two three</p>"), browser->ShownHtml());
    EXPECT_EQ(QStringLiteral("one two three"), browser->toPlainText());
    // A refresh that changes nothing of the HTML does not set it again.
    QSignalSpy changes(browser->document(), &QTextDocument::contentsChange);
    // The changed tip causes a refresh whose HTML is the same. Setting it again would rebuild the
    // document and lose a reader's selection and scroll position.
    ControlTest_SetText(*app, "setTip", object, "tip");
    app->Pump();
    EXPECT_EQ(0, changes.count());
    ContainerTest_SetLabelAt(*app, object, 2, "2 ");
    app->Pump();
    EXPECT_EQ(QStringLiteral("one 2 three"), browser->toPlainText());
  });
}

TEST(TextBrowserTest, PicturesComeOnlyFromTheApplicationAndNothingIsReadFromFiles) {
  GuiTest_InChild([] {
    auto app = StartLeaves();
    // A picture a file: or relative URL would find if the browser read files.
    QImage red(4, 4, QImage::Format_RGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(QStringLiteral("local.png")));
    // The same file is named twice, once relative and once as an absolute file URL, because a
    // browser could resolve either one by itself.
    QString absolute = QUrl::fromLocalFile(QFileInfo(QStringLiteral("local.png")).absoluteFilePath()).toString();
    Recno_Ref object = ContainerTest_Object(28, 0, 1);
    std::string html = "<img src=\"local.png\"><img src=\"" + absolute.toStdString() +
                       "\"><link rel=\"stylesheet\" href=\"local.css\">";
    ControlTest_SetText(*app, "setLabel", object, html.c_str());
    auto browser = Make<Control_TextBrowserInstance>(*app, object);
    browser->resize(200, 100);
    app->Pump();
    (void)browser->grab();   // lays out and asks for the pictures
    // Each of the two URLs has its own cache entry, although both lead to the same file.
    EXPECT_EQ(2, browser->CachedPictures());
    for (const QString& name : {QStringLiteral("local.png"), absolute}) {
      QVariant resource = browser->document()->resource(QTextDocument::ImageResource, QUrl(name));
      QImage image = resource.value<QImage>();
      // A missing picture may come back as null or as some other image. What must not appear is
      // the red of the file on disk.
      EXPECT_FALSE(!image.isNull() && image.pixel(0, 0) == red.pixel(0, 0)) << name.toStdString();
    }
    EXPECT_EQ(QVariant(QByteArray()), browser->loadResource(QTextDocument::StyleSheetResource, QUrl("local.css")));
    // The pictures are asked again at every state update; new HTML trims the cache.
    ControlTest_SetText(*app, "setLabel", object, "plain");
    app->Pump();
    // The new text refers to no picture, so both entries are dropped.
    EXPECT_EQ(0, browser->CachedPictures());
  });
}

TEST(TextBrowserTest, AClickedLinkIsReportedPercentEncoded) {
  GuiTest_InChild([] {
    auto app = StartLeaves();
    Recno_Ref object = ContainerTest_Object(28, 0, 1);
    auto browser = Make<Control_TextBrowserInstance>(*app, object);
    // Emitting the signal stands in for a click. The space must arrive as %20, and the second
    // link's letter as the two escaped bytes of its UTF-8 form.
    Q_EMIT browser->anchorClicked(QUrl(QStringLiteral("http://x/a b")));
    app->Pump();
    AutoUnlocker frame;
    // Control_ChangeText is recorded under the pair of control and index, so the lookup needs a
    // pair with index 1 and not the control alone.
    Recno_Ref at = app->Holder("cn")->MakePair(object, app->Holder("nat")->MakeNatural(1));
    EXPECT_EQ("http://x/a%20b", ControlTest_Text(*app, "changedText", at));
    Q_EMIT browser->anchorClicked(QUrl(QStringLiteral("http://x/\u00e4")));
    app->Pump();
    EXPECT_EQ("http://x/%C3%A4", ControlTest_Text(*app, "changedText", at));
  });
}

// --- the web view's seam --------------------------------------------------------------------

TEST(WebViewSeamTest, WithoutAWebEngineTheKindIsTheCustomControl) {
  GuiTest_InChild([] {
    auto app = StartLeaves();
    // Held by the base type because the kind is what is being tested; the cast below tells which
    // class the factory chose.
    std::unique_ptr<Control_Instance> view(Control_Create(ContainerTest_Object(25, 0, 1), false, nullptr, true));
    EXPECT_NE(nullptr, dynamic_cast<Control_CustomInstance*>(view.get()));
  });
}

}  // namespace
