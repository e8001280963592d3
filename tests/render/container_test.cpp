// Containers and state controls of a real application: the member walk of a box, the box's layouts and
// flags, the label's variants and the check box's round trip.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QGridLayout>
#include <QPushButton>
#include <QSplitterHandle>
#include <QTabBar>
#include <QWheelEvent>

#include <memory>
#include <string>
#include <vector>

#include "render/containerapp.h"
#include "render/control_container.h"
#include "render/control_factory.h"
#include "render/control_label.h"
#include "render/control_layout.h"
#include "render/control_pages.h"
#include "render/control_splitter.h"
#include "render/control_state.h"
#include "render/gui.h"
#include "render/guitest.h"

namespace {

// A box (flags) listing labels with the given ids; the ids are the labels' objects.
struct BoxFixture {
  // Declared first because app reads it in the initializer list, and because members are destroyed
  // in reverse: the instance has to go before the application.
  std::unique_ptr<GuiApp> own;   // the application, unless one is given
  GuiApp* app;
  Recno_Ref box;
  std::unique_ptr<Control_BoxInstance> instance;

  // A test with several boxes shares one application through given and gives each box its own id,
  // as equal kind, flags and id would make equal objects.
  explicit BoxFixture(uint32_t flags = 0, bool topLevel = false, GuiApp* given = nullptr, uint32_t id = 1)
      : own(given ? nullptr : StartContainers()), app(given ? given : own.get()) {
    box = ContainerTest_Object(2, flags, id);
    instance.reset(dynamic_cast<Control_BoxInstance*>(Control_Create(box, topLevel, nullptr, true)));
  }
  // Writes the ids to the indexes from 1 on and then the count. Entries left above a smaller count
  // stay in place but are not read. An id of 0 writes a null reference.
  void List(const std::vector<uint32_t>& ids) {
    for (size_t i = 0; i < ids.size(); ++i)
      ContainerTest_SetContent(*app, box, static_cast<uint32_t>(i + 1), ids[i] ? Label(ids[i]) : Recno_Ref());
    // The natural 0 is null and cannot be set, so an empty list is expressed by clearing the
    // count.
    if (ids.empty()) app->Invoke("clearCount", box);
    else ControlTest_SetNatural(*app, "setCount", box, static_cast<uint32_t>(ids.size()));
    app->Pump();
  }
  // Equal ids give equal objects, which is how a box recognises a member listed again.
  static Recno_Ref Label(uint32_t id) { return ContainerTest_Object(8, 0, id); }
  // The id sits innermost in the object, behind two Second steps. A box skips null entries, so its
  // children are read without a check.
  std::vector<uint32_t> Ids() const {
    std::vector<uint32_t> ids;
    for (int32_t i = 0; i < instance->GetChildCount(); ++i)
      ids.push_back(instance->GetChild(i)->GetObject()->Second()->Second()->ConstantValue());
    return ids;
  }
  // QPointer turns null when its widget is deleted, which is how a test sees that a member was
  // rebuilt.
  std::vector<QPointer<QWidget>> Widgets() const {
    std::vector<QPointer<QWidget>> widgets;
    for (int32_t i = 0; i < instance->GetChildCount(); ++i) widgets.emplace_back(instance->GetChild(i)->GetWidget());
    return widgets;
  }
};

// Whether a member keeps its widget depends on the order, not just on the ids. In the rotated case
// 3 is first in the old list and last in the new one: its widget is destroyed and a new one is
// made at the end, while 1 and 2 keep theirs.
TEST(ContainerWalkTest, MembersSurviveAsTheWalkFromTheEndPredicts) {
  GuiTest_InChild([] {
    auto app = StartContainers();
    uint32_t id = 1;
    struct Case {
      const char* name;
      std::vector<uint32_t> before, after;
      std::vector<bool> survives;   // per member of `before`
    };
    const Case kCases[] = {
        {"unchanged", {1, 2, 3}, {1, 2, 3}, {true, true, true}},
        {"appended", {1, 2}, {1, 2, 3}, {true, true}},
        {"rotated", {3, 1, 2}, {1, 2, 3}, {false, true, true}},
        {"reversed", {1, 2}, {2, 1}, {false, true}},
        {"emptied", {1, 2}, {}, {false, false}},
        {"moved to the end", {1, 2, 3, 4}, {2, 3, 4, 1}, {false, true, true, true}},
        {"a repeat and a null", {1, 2}, {1, 0, 1, 2}, {true, true}},
    };
    for (const Case& c : kCases) {
      SCOPED_TRACE(c.name);
      BoxFixture box(0, false, app.get(), id++);
      box.List(c.before);
      std::vector<QPointer<QWidget>> before = box.Widgets();
      box.List(c.after);
      std::vector<uint32_t> expected;
      // Null entries drop out and a repeat counts once, at its first place: {1, 0, 1, 2} is
      // expected as {1, 2}.
      for (uint32_t id : c.after)
        if (id && std::find(expected.begin(), expected.end(), id) == expected.end()) expected.push_back(id);
      EXPECT_EQ(expected, box.Ids());
      for (size_t i = 0; i < before.size(); ++i) {
        EXPECT_EQ(c.survives[i], !before[i].isNull()) << "member " << i;
        if (c.survives[i] && before[i]) {
          EXPECT_EQ(box.instance.get(), before[i]->parentWidget());
        }
      }
      // An item left behind by a removed or rebuilt member would make the layout's count too
      // large.
      EXPECT_EQ(static_cast<int>(expected.size()), box.instance->layout()->count());
    }
  });
}

TEST(ContainerWalkTest, ACountAbove150ReadsTheFirst150) {
  GuiTest_InChild([] {
    BoxFixture box;
    ContainerTest_SetContent(*box.app, box.box, 150, BoxFixture::Label(150));
    ContainerTest_SetContent(*box.app, box.box, 151, BoxFixture::Label(151));
    // Entries 1 to 149 were never set and read as null, which the walk skips, so the one label is
    // 150; 151 lies beyond the cap although the count says 1000.
    ControlTest_SetNatural(*box.app, "setCount", box.box, 1000);
    box.app->Pump();
    EXPECT_EQ(std::vector<uint32_t>{150}, box.Ids());
  });
}

TEST(BoxTest, TheFlagsChooseLayoutMarginsSpacingAndAlignment) {
  GuiTest_InChild([] {
    struct Case {
      uint32_t flags;
      bool topLevel;
      const char* layout;   // "row", "column", "equal", "flow"
      // By default a top-level box has margins and a nested one has none. 0x40 keeps them in a
      // nested box, 0x800 drops them at top level, and with both set 0x40 wins.
      bool zeroMargins;
      int spacing;          // -2: the layout's default
      Qt::Alignment alignment;
    };
    // Flags combine by rules the rows pin down. 0x8 centres and 0x200 aligns to the end; in a row
    // both together mean baseline. 0x2 gives spacing 0 and 0x4 spacing 1, but both together (0x6)
    // leave the default. 0x10 wins over 0x100, and 0x100 over the column bit 0x1.
    const Case kCases[] = {
        {0x0, false, "row", true, -2, Qt::AlignTop},
        {0x0, true, "row", false, -2, Qt::AlignTop},
        {0x1, false, "column", true, 0 - 2, Qt::AlignLeft},
        {0x1 | 0x200, false, "column", true, -2, Qt::AlignRight},
        {0x1 | 0x8, false, "column", true, -2, Qt::AlignHCenter},
        {0x8 | 0x200, false, "row", true, -2, Qt::AlignBaseline},
        {0x200, false, "row", true, -2, Qt::AlignBottom},
        {0x8 | 0x2, false, "row", true, 0, Qt::AlignVCenter},
        {0x4, false, "row", true, 1, Qt::AlignTop},
        {0x6, false, "row", true, -2, Qt::AlignTop},
        {0x10 | 0x100, false, "equal", true, -2, Qt::AlignTop},
        {0x100 | 0x1, false, "flow", true, -2, Qt::AlignTop},
        {0x40, false, "row", false, -2, Qt::AlignTop},
        {0x800, true, "row", true, -2, Qt::AlignTop},
        {0x40 | 0x800, true, "row", false, -2, Qt::AlignTop},
    };
    auto app = StartContainers();
    uint32_t id = 1;
    for (const Case& c : kCases) {
      SCOPED_TRACE(c.flags);
      BoxFixture box(c.flags, c.topLevel, app.get(), id++);
      box.List({1});
      QLayout* layout = box.instance->layout();
      // The two special layouts must be ruled out first: the static cast to QBoxLayout holds only
      // for what is left.
      std::string kind = dynamic_cast<Control_HlEqLayout*>(layout) ? "equal"
                         : dynamic_cast<Control_FlowLayout*>(layout) ? "flow"
                         : static_cast<QBoxLayout*>(layout)->direction() == QBoxLayout::TopToBottom ? "column"
                                                                                                     : "row";
      EXPECT_EQ(c.layout, kind);
      EXPECT_EQ(c.zeroMargins, layout->contentsMargins() == QMargins());
      // A spacing of -2 marks rows that keep the default, so no number is compared.
      if (c.spacing >= 0) {
        EXPECT_EQ(c.spacing, layout->spacing());
      }
      EXPECT_EQ(c.alignment, layout->itemAt(0)->alignment());
    }
  });
}

TEST(BoxTest, AMemberThatStretchesAcrossTheColumnFillsIt) {
  GuiTest_InChild([] {
    BoxFixture box(0x1 | 0x200);
    // A word-wrapping label has horizontal stretch 1.
    ContainerTest_SetContent(*box.app, box.box, 1, ContainerTest_Object(8, 16, 1));
    ContainerTest_SetContent(*box.app, box.box, 2, BoxFixture::Label(2));
    ControlTest_SetNatural(*box.app, "setCount", box.box, 2);
    box.app->Pump();
    QLayout* layout = box.instance->layout();
    // An alignment would hold the label at its own width, so a member that stretches across gets
    // none and fills the column, while the plain label keeps the 0x200 side.
    EXPECT_EQ(Qt::Alignment(), layout->itemAt(0)->alignment());
    EXPECT_EQ(Qt::AlignRight, layout->itemAt(1)->alignment());
    QSizePolicy policy = box.instance->sizePolicy();
    EXPECT_EQ(1, policy.horizontalStretch());   // the largest across
    // Policies are joined bit by bit: MinimumExpanding is grow and expand (1 | 2), Preferred is
    // grow and shrink (1 | 4), together 7, which is Expanding.
    EXPECT_EQ(QSizePolicy::MinimumExpanding | QSizePolicy::Preferred, policy.horizontalPolicy());
  });
}

TEST(BoxTest, ReturnClicksTheVisibleDefaultButtonOrTravelsOn) {
  GuiTest_InChild([] {
    BoxFixture box;
    Recno_Ref button = ContainerTest_Object(18, 0, 7);
    ContainerTest_SetContent(*box.app, box.box, 1, button);
    ControlTest_SetNatural(*box.app, "setCount", box.box, 1);
    box.app->Pump();
    box.instance->show();
    // Key events start out accepted, so a false result shows that the box ignored it, which lets
    // Qt pass the key on to the parent.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(box.instance.get(), &press);
    EXPECT_FALSE(press.isAccepted());   // no default button yet
    ControlTest_SetBool(*box.app, "setDefault", button, true);
    box.app->Pump();
    QKeyEvent again(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(box.instance.get(), &again);
    EXPECT_TRUE(again.isAccepted());
    box.app->Pump();
    EXPECT_EQ("Space", ControlTest_Text(*box.app, "consumed", button));
  });
}

TEST(BoxTest, TheLineEditLookTakesTheFrameInsetsAsMargins) {
  GuiTest_InChild([] {
    BoxFixture box(0x80, true);
    QMargins margins = box.instance->layout()->contentsMargins();
    EXPECT_GE(margins.left(), 1);
    EXPECT_EQ(QPalette::Base, box.instance->backgroundRole());
  });
}

// --- layouts ------------------------------------------------------------------------------

// A widget of a given size hint; fixed at it unless told otherwise.
class Sized : public QWidget {
 public:
  // With Fixed a layout takes the hint as minimum and maximum; with Preferred the widget may be
  // stretched or squeezed, as the flow tests need.
  Sized(QWidget* parent, QSize hint, QSizePolicy::Policy policy) : QWidget(parent), hint_(hint) {
    setSizePolicy(policy, policy);
  }
  QSize sizeHint() const override { return hint_; }

 private:
  QSize hint_;
};

// Zero margins put the first cell at 0, 0, so the expected rectangles follow from hints and
// spacing alone. The widgets belong to the parent, which deletes them.
template <class Layout>
std::vector<QWidget*> Fill(QWidget* parent, Layout* layout, std::vector<QSize> hints, QSizePolicy::Policy policy) {
  layout->setContentsMargins(0, 0, 0, 0);
  parent->setLayout(layout);
  std::vector<QWidget*> widgets;
  for (QSize hint : hints) {
    widgets.push_back(new Sized(parent, hint, policy));
    layout->InsertWidget(static_cast<int>(widgets.size()) - 1, widgets.back(), {});
  }
  return widgets;
}

TEST(LayoutTest, EqualWidthCellsShareTheWidth) {
  GuiTest_InChild([] {
    GuiTest_EnsureApplication();
    QWidget parent;
    auto* layout = new Control_HlEqLayout();
    // Two gaps of 6 leave 88 of the 100 pixels; a third of that, rounded down, is 29, and the
    // cells start at 0, 29 + 6 = 35 and 70.
    layout->setSpacing(6);
    std::vector<QWidget*> widgets = Fill(&parent, layout, {{10, 10}, {10, 10}, {10, 10}}, QSizePolicy::Fixed);
    // Fixed widgets keep their size and sit at the top left of cells 29 wide at 0, 35 and 70.
    layout->setGeometry(QRect(0, 0, 100, 20));
    EXPECT_EQ(QRect(0, 0, 10, 10), widgets[0]->geometry());
    EXPECT_EQ(QRect(35, 0, 10, 10), widgets[1]->geometry());
    EXPECT_EQ(QRect(70, 0, 10, 10), widgets[2]->geometry());
    // An expanding widget takes the whole cell width of 29 while its fixed height stays 10; the
    // same rectangle is laid out again to show the change.
    widgets[1]->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    layout->setGeometry(QRect(0, 0, 100, 20));
    EXPECT_EQ(QRect(35, 0, 29, 10), widgets[1]->geometry());
    EXPECT_EQ(QSize(3 * 10 + 2 * 6, 10), layout->minimumSize());
    // Callers in Qt loop until takeAt gives null, so an index out of range must answer with it.
    EXPECT_EQ(nullptr, layout->takeAt(-1));
    EXPECT_EQ(nullptr, layout->takeAt(3));
  });
}

TEST(LayoutTest, AFlowWrapsAndJustifiesItsLines) {
  GuiTest_InChild([] {
    GuiTest_EnsureApplication();
    QWidget parent;
    auto* layout = new Control_FlowLayout();
    layout->setSpacing(0);
    std::vector<QWidget*> widgets =
        Fill(&parent, layout, {{20, 20}, {30, 30}, {40, 10}, {200, 10}}, QSizePolicy::Preferred);
    // Width 100: 20 + 30 + 40 on the first line (10 free), the wide one cut to 100 on the second.
    layout->setGeometry(QRect(0, 0, 100, 100));
    EXPECT_EQ(QRect(0, 0, 20, 20), widgets[0]->geometry());
    EXPECT_EQ(QRect(20, 0, 30, 30), widgets[1]->geometry());
    EXPECT_EQ(QRect(50, 0, 40, 10), widgets[2]->geometry());
    EXPECT_EQ(QRect(0, 30, 100, 10), widgets[3]->geometry());
    EXPECT_EQ(40, layout->heightForWidth(100));
    EXPECT_EQ(QSize(290, 30), layout->sizeHint());

    // Justified, the first line's cells widen by 3, 3 and 4 and the items fill them.
    layout->SetJustify(true);
    layout->setGeometry(QRect(0, 0, 100, 100));
    EXPECT_EQ(QRect(0, 0, 23, 30), widgets[0]->geometry());
    EXPECT_EQ(QRect(23, 0, 33, 30), widgets[1]->geometry());
    EXPECT_EQ(QRect(56, 0, 44, 30), widgets[2]->geometry());
    EXPECT_EQ(QRect(0, 30, 100, 10), widgets[3]->geometry());
  });
}

TEST(LayoutTest, BaselineItemsShareTheBottomBandOfTheirLine) {
  GuiTest_InChild([] {
    GuiTest_EnsureApplication();
    QWidget parent;
    auto* layout = new Control_FlowLayout();
    layout->setSpacing(0);
    std::vector<QWidget*> widgets = Fill(&parent, layout, {{10, 16}, {10, 22}, {10, 40}}, QSizePolicy::Preferred);
    // Only aligned items shape the band, so the taller of them sets its 22 pixels: it starts at 40
    // - 22 = 18, and the 16-pixel item sits (22 - 16) / 2 = 3 lower. The unaligned item keeps the
    // top.
    layout->itemAt(0)->setAlignment(Qt::AlignBaseline);
    layout->itemAt(1)->setAlignment(Qt::AlignBaseline);
    layout->setGeometry(QRect(0, 0, 100, 100));
    // The band is the bottom 22 pixels of the 40-pixel line; each small item is centred in it.
    EXPECT_EQ(QRect(0, 18 + 3, 10, 16), widgets[0]->geometry());
    EXPECT_EQ(QRect(10, 18, 10, 22), widgets[1]->geometry());
    EXPECT_EQ(QRect(20, 0, 10, 40), widgets[2]->geometry());
  });
}

// A word-wrapping label answers a height for its width; a button without it counts at its minimum height.
TEST(LayoutTest, AColumnCountsMembersWithoutHeightForWidthAtTheirMinimum) {
  GuiTest_InChild([] {
    GuiTest_EnsureApplication();
    QWidget parent;
    auto* layout = new Control_BoxLayout(QBoxLayout::TopToBottom);
    parent.setLayout(layout);
    auto* label = new QLabel("Some words that wrap over lines", &parent);
    label->setWordWrap(true);
    auto* button = new Sized(&parent, QSize(50, 40), QSizePolicy::Preferred);
    button->setMinimumHeight(25);
    layout->addWidget(label);
    layout->addWidget(button);
    ASSERT_TRUE(layout->hasHeightForWidth());
    // The base class counts the button at its hint of 40, this layout at its minimum of 25, hence
    // 15 less. The qualified call reaches the base version on the same object.
    EXPECT_EQ(layout->QBoxLayout::heightForWidth(80) - 15, layout->heightForWidth(80));
    Control_BoxLayout row(QBoxLayout::LeftToRight);
    EXPECT_EQ(-1, row.heightForWidth(80));
  });
}

TEST(BoxTest, AnEqualWidthBoxWithoutStretchExpands) {
  GuiTest_InChild([] {
    BoxFixture box(0x10);
    box.List({1, 2});
    EXPECT_EQ(QSizePolicy::Expanding, box.instance->sizePolicy().horizontalPolicy());
    EXPECT_EQ(1, box.instance->sizePolicy().horizontalStretch());
    // Borrows the application of the first box, which outlives it because locals are destroyed in
    // reverse.
    BoxFixture flow(0x100, false, box.app, 2);
    flow.List({1});
    // A flow may get narrower than its hint and then needs more lines, hence shrink across and
    // grow down.
    EXPECT_TRUE(flow.instance->sizePolicy().horizontalPolicy() & QSizePolicy::ShrinkFlag);
    EXPECT_TRUE(flow.instance->sizePolicy().verticalPolicy() & QSizePolicy::GrowFlag);
  });
}

TEST(LayoutTest, AnEmptyFlowIsMinusOnePlusItsMargins) {
  GuiTest_InChild([] {
    GuiTest_EnsureApplication();
    Control_FlowLayout layout;
    layout.setContentsMargins(2, 3, 4, 5);
    // Without items the size is -1 each way, like an invalid QSize, plus the margins 2 + 4 and 3 +
    // 5: 5 by 7.
    EXPECT_EQ(QSize(-1 + 6, -1 + 8), layout.minimumSize());
  });
}

// --- labels ----------------------------------------------------------------------------------

struct LabelFixture {
  std::unique_ptr<GuiApp> app = StartContainers();
  Recno_Ref object;
  std::unique_ptr<Control_LabelInstance> label;

  explicit LabelFixture(uint32_t flags, const char* text) {
    object = ContainerTest_Object(8, flags, 1);
    ControlTest_SetText(*app, "setLabel", object, text);
    label.reset(dynamic_cast<Control_LabelInstance*>(Control_Create(object, false, nullptr, true)));
    label->show();
    app->Pump();
  }
};

TEST(LabelTest, AnElidingLabelCutsItsTextAndShowsItWholeAsToolTip) {
  GuiTest_InChild([] {
    LabelFixture fixture(64, "A rather long text that will not fit");
    Control_LabelInstance& label = *fixture.label;
    int dots = QFontMetrics(label.font()).horizontalAdvance("...");
    EXPECT_LE(label.minimumSizeHint().width(), dots);
    label.resize(label.sizeHint().width() + 10, 20);
    EXPECT_EQ("A rather long text that will not fit", label.text());
    EXPECT_EQ("", label.toolTip());
    label.resize(60, 20);
    EXPECT_TRUE(label.text().endsWith(QChar(0x2026)) || label.text().endsWith("...")) << label.text().toStdString();
    EXPECT_EQ("A rather long text that will not fit", label.toolTip());
    // The application's own tool tip stays, cut or not.
    ControlTest_SetText(*fixture.app, "setTip", fixture.object, "mine");
    fixture.app->Pump();
    EXPECT_EQ("mine", label.toolTip());
    label.resize(label.sizeHint().width() + 10, 20);
    EXPECT_EQ("mine", label.toolTip());
    // With the application's tip gone the text's own tip could return, but the label is wide
    // enough again, so none is shown.
    ControlTest_SetText(*fixture.app, "setTip", fixture.object, "");
    fixture.app->Pump();
    EXPECT_EQ("", label.toolTip());
  });
}

TEST(LabelTest, ALinkLabelShowsOneEscapedLinkAndTriggers) {
  GuiTest_InChild([] {
    LabelFixture fixture(256, "a <b> & c");
    // For a link label this text goes into the style attribute. Its quote would end the attribute
    // and start an onclick, so it has to arrive escaped.
    ControlTest_SetText(*fixture.app, "setIcon", fixture.object, "color: red\" onclick=\"x");
    fixture.app->Pump();
    EXPECT_EQ(Qt::RichText, fixture.label->textFormat());
    EXPECT_EQ("<html><a href=\"open()\" style=\"color: red&quot; onclick=&quot;x\">a &lt;b&gt; &amp; c</a></html>",
              fixture.label->text().toStdString());
    fixture.label->LinkActivated("open()");
    fixture.app->Pump();
    EXPECT_EQ("TRIGGER", ControlTest_Text(*fixture.app, "consumed", fixture.object));
  });
}

TEST(LabelTest, TextIsPlainUnlessItAsksForRichText) {
  GuiTest_InChild([] {
    LabelFixture fixture(0, "<img src=\"file:///etc/passwd\">");
    // This tag alone does not make the text rich; the leading html tag further down does. Qt's
    // automatic detection would have taken this one as an image.
    EXPECT_EQ(Qt::PlainText, fixture.label->textFormat());
    ControlTest_SetText(*fixture.app, "setTip", fixture.object, "<img src=\"file:///etc/passwd\">");
    fixture.app->Pump();
    // Tool tips have no format setting, Qt guesses from the text. Plain text is therefore escaped
    // and wrapped in a paragraph, which keeps the tag visible as text; quotes need no escape
    // outside an attribute.
    EXPECT_EQ("<p>&lt;img src=\"file:///etc/passwd\"&gt;</p>", fixture.label->toolTip().toStdString());
    ControlTest_SetText(*fixture.app, "setLabel", fixture.object, "<html><b>bold</b></html>");
    fixture.app->Pump();
    EXPECT_EQ(Qt::RichText, fixture.label->textFormat());
  });
}

TEST(LabelTest, DesktopLinksAreOnlyWebAndMail) {
  GuiTest_InChild([] {
    LabelFixture fixture(1024, "<html><a href=\"file:///etc/passwd\">x</a></html>");
    // The handler is called as a click would. A file address is neither web nor mail, so it ends
    // in a log line and the application is not told.
    fixture.label->LinkActivated("file:///etc/passwd");
    fixture.app->Pump();
    EXPECT_NE(std::string::npos, fixture.app->Warnings().find("Link not opened: file:///etc/passwd"));
    EXPECT_EQ("", ControlTest_Text(*fixture.app, "consumed", fixture.object));
  });
}

TEST(LabelTest, AlignedLabelsShareTheWidestWidthOfTheirScope) {
  GuiTest_InChild([] {
    // The box opens the scope with 0x20 and the labels join it with 32; the widest label then sets
    // the width that the other reports in both hints.
    BoxFixture box(0x1 | 0x20);
    Recno_Ref shortLabel = ContainerTest_Object(8, 32, 1), longLabel = ContainerTest_Object(8, 32, 2);
    ControlTest_SetText(*box.app, "setLabel", shortLabel, "Id");
    ControlTest_SetText(*box.app, "setLabel", longLabel, "A much longer label");
    ContainerTest_SetContent(*box.app, box.box, 1, shortLabel);
    ContainerTest_SetContent(*box.app, box.box, 2, longLabel);
    ControlTest_SetNatural(*box.app, "setCount", box.box, 2);
    box.app->Pump();
    QWidget* first = box.instance->GetChild(0)->GetWidget();
    QWidget* second = box.instance->GetChild(1)->GetWidget();
    EXPECT_EQ(second->sizeHint().width(), first->sizeHint().width());
    EXPECT_EQ(second->minimumSizeHint().width(), first->minimumSizeHint().width());
    // Equal widths alone would also hold if both labels were narrow; three times the width of Id
    // shows that the short one grew.
    EXPECT_GT(first->minimumSizeHint().width(), QFontMetrics(first->font()).horizontalAdvance("Id") * 3);
  });
}

// --- the check box -----------------------------------------------------------------------------

TEST(CheckBoxTest, ATristateBoxCyclesAndTheApplicationHearsOneMore) {
  GuiTest_InChild([] {
    auto app = StartContainers();
    Recno_Ref object = ContainerTest_Object(14, 0x08, 1);
    std::unique_ptr<Control_CheckBoxInstance> box(
        dynamic_cast<Control_CheckBoxInstance*>(Control_Create(object, false, nullptr, true)));
    box->show();
    app->Pump();
    EXPECT_TRUE(box->isTristate());
    EXPECT_EQ(Qt::ClickFocus, box->focusPolicy());
    EXPECT_EQ(box->sizeHint(), box->minimumSizeHint());
    // The application hears the wanted Qt state plus one: 0 to 1 sends 2, 1 to 2 sends 3, 2 back
    // to 0 sends 1.
    const uint32_t kHeard[] = {2, 3, 1};
    uint32_t active = 0;
    // In each round the box is back at its old state after the click, until the application sets
    // the active number, heard - 1. In the last round that would be 0, so the box stays at 2.
    for (uint32_t heard : kHeard) {
      box->click();
      app->Pump();
      EXPECT_EQ(heard, ContainerTest_Natural(*app, "gotActive", object));
      EXPECT_EQ(0, box->Pending());
      // The application has not set Control_Active yet: the box snaps back to it.
      EXPECT_EQ(static_cast<Qt::CheckState>(active), box->checkState());
      if (heard == 1) continue;   // the natural 0 is null, which no setter takes
      active = heard - 1;
      ControlTest_SetNatural(*app, "setActive", object, active);
      app->Pump();
      EXPECT_EQ(static_cast<Qt::CheckState>(active), box->checkState());
    }
  });
}

// --- radio button, progress bar, group box, space ------------------------------------------------

TEST(StateControlTest, ARadioClickIsSpaceAndTheStateFollowsTheApplication) {
  GuiTest_InChild([] {
    auto app = StartContainers();
    Recno_Ref object = ContainerTest_Object(17, 0, 1);
    auto radio = GuiTest_Make<Control_RadioButtonInstance>(object);
    app->Pump();
    EXPECT_FALSE(radio->isChecked());
    // Qt checks a radio button on its own when clicked; the instance has to undo that until the
    // application agrees.
    radio->click();
    app->Pump();
    EXPECT_EQ("Space", ControlTest_Text(*app, "consumed", object));
    EXPECT_EQ(0, radio->Pending());
    EXPECT_FALSE(radio->isChecked());   // Control_IsDefault still says no
    ControlTest_SetBool(*app, "setDefault", object, true);
    app->Pump();
    EXPECT_TRUE(radio->isChecked());
  });
}

TEST(StateControlTest, TheProgressBarRangeIsZeroToTheCount) {
  GuiTest_InChild([] {
    auto app = StartContainers();
    Recno_Ref object = ContainerTest_Object(15, 0, 1);
    auto bar = GuiTest_Make<Control_ProgressBarInstance>(object);
    app->Pump();
    EXPECT_EQ(0, bar->minimum());
    EXPECT_EQ(0, bar->maximum());   // the busy indicator
    ControlTest_SetNatural(*app, "setCount", object, 40);
    ControlTest_SetNatural(*app, "setActive", object, 10);
    app->Pump();
    EXPECT_EQ(40, bar->maximum());
    EXPECT_EQ(10, bar->value());
  });
}

TEST(GroupBoxTest, ACheckableBoxSendsOneOrTwoAndFollowsActive) {
  GuiTest_InChild([] {
    auto app = StartContainers();
    Recno_Ref object = ContainerTest_Object(5, 0x20, 1);
    auto group = GuiTest_Make<Control_GroupInstance>(object);
    app->Pump();
    ASSERT_TRUE(group->isCheckable());
    EXPECT_FALSE(group->isChecked());
    group->setChecked(true);   // as a click would: Qt toggles, then clicked(bool)
    group->Clicked(true);
    app->Pump();
    EXPECT_EQ(1u, ContainerTest_Natural(*app, "gotActive", object));
    EXPECT_FALSE(group->isChecked());   // Control_Active is not 1 yet
    ControlTest_SetNatural(*app, "setActive", object, 1);
    app->Pump();
    EXPECT_TRUE(group->isChecked());
    // Off arrives as 2; a 0 would be null and could not be told from no answer.
    group->Clicked(false);
    app->Pump();
    EXPECT_EQ(2u, ContainerTest_Natural(*app, "gotActive", object));
    ControlTest_SetNatural(*app, "setActive", object, 2);
    app->Pump();
    EXPECT_FALSE(group->isChecked());
  });
}

TEST(GroupBoxTest, TheContentFollowsContent2) {
  GuiTest_InChild([] {
    auto app = StartContainers();
    Recno_Ref object = ContainerTest_Object(5, 0, 1);
    auto group = GuiTest_Make<Control_GroupInstance>(object);
    EXPECT_FALSE(group->isCheckable());
    // The group reports its one place even when it is empty, so callers of GetChild have to expect
    // null.
    EXPECT_EQ(1, group->GetChildCount());
    EXPECT_EQ(nullptr, group->GetChild(0));
    ControlTest_SetText(*app, "setLabel", object, "Title");
    ContainerTest_SetContent2(*app, object, ContainerTest_Object(8, 0, 2));
    app->Pump();
    EXPECT_EQ("Title", group->title());
    ASSERT_NE(nullptr, group->GetChild(0));
    QPointer<QWidget> content = group->GetChild(0)->GetWidget();
    EXPECT_EQ(group.get(), content->parentWidget());
    // An equal object must not rebuild the content. The label changes along with it, so a refresh
    // really runs and the widget has to survive it.
    ContainerTest_SetContent2(*app, object, ContainerTest_Object(8, 0, 2));   // an equal object
    ControlTest_SetText(*app, "setLabel", object, "Again");
    app->Pump();
    EXPECT_FALSE(content.isNull());
    ContainerTest_SetContent2(*app, object, ContainerTest_Object(8, 0, 3));
    app->Pump();
    EXPECT_TRUE(content.isNull());
  });
}

TEST(SpaceTest, TheFirstBitMakesItVertical) {
  GuiTest_InChild([] {
    auto app = StartContainers();
    auto across = GuiTest_Make<Control_SpaceInstance>(ContainerTest_Object(6, 0, 1));
    auto down = GuiTest_Make<Control_SpaceInstance>(ContainerTest_Object(6, 1, 2));
    EXPECT_EQ(QSizePolicy::MinimumExpanding, across->sizePolicy().horizontalPolicy());
    EXPECT_EQ(QSizePolicy::Fixed, across->sizePolicy().verticalPolicy());
    EXPECT_EQ(1, across->sizePolicy().horizontalStretch());
    EXPECT_EQ(QSizePolicy::MinimumExpanding, down->sizePolicy().verticalPolicy());
    EXPECT_EQ(1, down->sizePolicy().verticalStretch());
  });
}

// --- the grid ----------------------------------------------------------------------------------

TEST(GridTest, CellsReshapeRowByRowAndMembersKeepTheirCell) {
  GuiTest_InChild([] {
    auto app = StartContainers();
    Recno_Ref object = ContainerTest_Object(3, 0, 1);
    auto grid = GuiTest_Make<Control_GridInstance>(object);
    auto label = [](uint32_t id) { return ContainerTest_Object(8, 0, id); };
    // Two columns, two rows: 11 12 / 21 22.
    for (uint32_t r = 1; r <= 2; ++r)
      for (uint32_t c = 1; c <= 2; ++c) ContainerTest_SetContentAt2(*app, object, c, r, label(10 * r + c));
    ControlTest_SetNatural(*app, "setCount", object, 2);
    ControlTest_SetNatural(*app, "setCount2", object, 2);
    app->Pump();
    ASSERT_EQ(4, grid->GetChildCount());
    QPointer<QWidget> first = grid->GetChild(0)->GetWidget(), last = grid->GetChild(3)->GetWidget();
    auto* layout = static_cast<QGridLayout*>(grid->layout());
    int row = 0, column = 0, span = 0;
    // Children run row by row, so index 3 is the lower right cell, counted from 0 at 1, 1. Both
    // spans share a variable because only the position is used, and Qt writes through all four
    // pointers.
    layout->getItemPosition(layout->indexOf(last.data()), &row, &column, &span, &span);
    EXPECT_EQ(1, row);
    EXPECT_EQ(1, column);

    // Three columns: one empty entry at each row's end, then (3, r) is read.
    ContainerTest_SetContentAt2(*app, object, 3, 2, label(23));
    ControlTest_SetNatural(*app, "setCount", object, 3);
    app->Pump();
    ASSERT_EQ(6, grid->GetChildCount());
    EXPECT_EQ(nullptr, grid->GetChild(2));
    ASSERT_NE(nullptr, grid->GetChild(5));
    EXPECT_EQ(first.data(), grid->GetChild(0)->GetWidget());
    EXPECT_EQ(last.data(), grid->GetChild(4)->GetWidget());

    // One column: the others go, column 1 stays.
    ControlTest_SetNatural(*app, "setCount", object, 1);
    app->Pump();
    EXPECT_EQ(2, grid->GetChildCount());
    EXPECT_FALSE(first.isNull());
    EXPECT_TRUE(last.isNull());
    app->Invoke("clearCount", object);
    app->Pump();
    EXPECT_EQ(0, grid->GetChildCount());
    EXPECT_TRUE(first.isNull());
  });
}

// --- tabs and variants ---------------------------------------------------------------------------------

struct TabFixture {
  std::unique_ptr<GuiApp> app = StartContainers();
  Recno_Ref object = ContainerTest_Object(4, 0, 1);
  std::unique_ptr<Control_TabInstance> tab;

  // The attributes are set before the instance is made, and the application is declared first so
  // that it outlives the tabs.
  TabFixture() {
    for (uint32_t i = 1; i <= 3; ++i) {
      ContainerTest_SetContent(*app, object, i, ContainerTest_Object(8, 0, i));
      ContainerTest_SetLabelAt(*app, object, i, ("Tab " + std::to_string(i)).c_str());
    }
    ControlTest_SetNatural(*app, "setCount", object, 3);
    tab = GuiTest_Make<Control_TabInstance>(object);
    app->Pump();
  }
};

TEST(TabTest, LabelsComeFromTheIndexesAndTheFirstPageIsCurrent) {
  GuiTest_InChild([] {
    TabFixture f;
    ASSERT_EQ(3, f.tab->count());
    EXPECT_EQ("Tab 2", f.tab->tabText(1));
    EXPECT_EQ(0, f.tab->currentIndex());
    // A repeated member: one page less, one warning, and each tab keeps its member's label.
    ContainerTest_SetContent(*f.app, f.object, 2, ContainerTest_Object(8, 0, 1));
    f.app->Pump();
    ASSERT_EQ(2, f.tab->count());
    EXPECT_EQ("Tab 1", f.tab->tabText(0));
    EXPECT_EQ("Tab 3", f.tab->tabText(1));
    EXPECT_NE(std::string::npos, f.app->Warnings().find("Duplicate or null variant member "));
  });
}

TEST(TabTest, ActiveDoesNotPullTheTabBackWhileAChangeIsPending) {
  GuiTest_InChild([] {
    TabFixture f;
    ControlTest_SetNatural(*f.app, "setActive", f.object, 3);
    f.app->Pump();
    EXPECT_EQ(2, f.tab->currentIndex());
    Gui_PauseActions();   // the user's change waits in the queue
    f.tab->setCurrentIndex(0);
    // While a change is pending, a refresh must not apply the old active number, or the user's
    // click would jump back before the application has heard of it.
    EXPECT_EQ(1, f.tab->Pending());
    Control_GetFoundry()->MarkDirty(f.object);
    Control_ProcessDirty();   // a refresh before the queue's turn
    EXPECT_EQ(0, f.tab->currentIndex());   // Control_Active still says 3
    Gui_ResumeActions();
    f.app->Pump();
    EXPECT_EQ(1u, ContainerTest_Natural(*f.app, "gotActive", f.object));
    EXPECT_EQ(0, f.tab->Pending());
    EXPECT_EQ(2, f.tab->currentIndex());   // the application did not follow: back to 3
  });
}

TEST(TabTest, TheWheelOverTheTabBarIsSwallowed) {
  GuiTest_InChild([] {
    TabFixture f;
    QTabBar* bar = f.tab->tabBar();
    // A turn of -120 is one notch down, which a plain QTabBar answers by going to the next tab;
    // upwards it would stay on the first anyway and prove nothing.
    QWheelEvent wheel(QPointF(5, 5), bar->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(bar, &wheel);
    EXPECT_EQ(0, f.tab->currentIndex());
    EXPECT_EQ(0, f.tab->Pending());
  });
}

TEST(VariantTest, ActiveChoosesThePage) {
  GuiTest_InChild([] {
    auto app = StartContainers();
    Recno_Ref object = ContainerTest_Object(7, 0, 1);
    ContainerTest_SetContent(*app, object, 1, ContainerTest_Object(8, 0, 1));
    ContainerTest_SetContent(*app, object, 2, ContainerTest_Object(8, 0, 2));
    ControlTest_SetNatural(*app, "setCount", object, 2);
    auto variant = GuiTest_Make<Control_VariantInstance>(object);
    app->Pump();
    EXPECT_EQ(2, variant->count());
    EXPECT_EQ(0, variant->currentIndex());
    ControlTest_SetNatural(*app, "setActive", object, 2);
    app->Pump();
    EXPECT_EQ(1, variant->currentIndex());
    ControlTest_SetNatural(*app, "setActive", object, 9);   // beyond the pages: Qt keeps the page
    app->Pump();
    EXPECT_EQ(1, variant->currentIndex());
  });
}

// --- the splitter ------------------------------------------------------------------------------------

struct SplitterFixture {
  std::unique_ptr<GuiApp> app = StartContainers();
  Recno_Ref object;
  std::unique_ptr<Control_SplitterInstance> splitter;

  explicit SplitterFixture(uint32_t flags, std::vector<uint32_t> hints) {
    object = ContainerTest_Object(1, flags, 1);
    for (uint32_t i = 1; i <= hints.size(); ++i) {
      ContainerTest_SetContent(*app, object, i, ContainerTest_Object(8, 0, i));
      ContainerTest_SetSizeAt(*app, object, i, hints[i - 1]);
    }
    ControlTest_SetNatural(*app, "setCount", object, static_cast<uint32_t>(hints.size()));
    splitter = GuiTest_Make<Control_SplitterInstance>(object, false);
  }
};

TEST(SplitterTest, FixedHintsTakeTheirPixelsAndTheRestIsShared) {
  GuiTest_InChild([] {
    SplitterFixture f(0x8, {200, 1000000, 1000000});
    // Without handle width the panes share exactly 800: 200 is fixed, and the remaining 600 go
    // half to each flexible pane.
    f.splitter->setHandleWidth(0);
    f.splitter->resize(800, 100);
    f.splitter->show();
    f.app->Pump();
    ASSERT_EQ(3, f.splitter->count());
    Control_GetFoundry()->MarkDirty(f.object);
    f.app->Pump();
    EXPECT_EQ((QList<int>{200, 300, 300}), f.splitter->sizes());
    // The stretch factor tells fixed panes from flexible ones: 0 keeps the size on a resize, 1
    // takes the change.
    EXPECT_EQ(0, f.splitter->widget(0)->sizePolicy().horizontalStretch());
    EXPECT_EQ(1, f.splitter->widget(1)->sizePolicy().horizontalStretch());
  });
}

// A negative hint counts as a fixed 0, so the flexible pane gets everything the splitter has.
TEST(SplitterTest, ANegativeHintIsFixedAtZero) {
  GuiTest_InChild([] {
    // The -5 travels as the unsigned 4294967291; a stretch of 0 shows that it is read back as
    // negative and not as a huge flexible hint.
    SplitterFixture f(0, {static_cast<uint32_t>(-5), 1000000});
    f.splitter->resize(300, 100);
    f.splitter->show();
    f.app->Pump();
    Control_GetFoundry()->MarkDirty(f.object);
    f.app->Pump();
    EXPECT_EQ(0, f.splitter->widget(0)->sizePolicy().horizontalStretch());
    EXPECT_EQ(1, f.splitter->widget(1)->sizePolicy().horizontalStretch());
    QList<int> sizes = f.splitter->sizes();
    // Qt may keep pane 0 at its minimum width rather than 0, so the flexible pane is only
    // guaranteed what handle and minimum leave.
    EXPECT_GE(sizes[1], 300 - f.splitter->handleWidth() - f.splitter->widget(0)->minimumSizeHint().width());
  });
}

TEST(SplitterTest, ADragAsksForItsLabelAndTheReleaseCountsFromOneThousand) {
  GuiTest_InChild([] {
    SplitterFixture f(0x2, {100, 100});
    f.splitter->resize(300, 100);
    f.splitter->show();
    f.app->Pump();
    // The label is looked up at a million plus the distance for a move to the left: -12 gives
    // 1000012.
    ContainerTest_SetLabelAt(*f.app, f.object, 1000012, "12 to the left");
    f.splitter->ShowHandleToolTip(-12, false);
    EXPECT_TRUE(f.splitter->IsLabelledDrag());
    f.splitter->SendSizes();
    f.app->Pump();
    EXPECT_FALSE(f.splitter->IsLabelledDrag());
    // Pane 0 always arrives as 1; pane 1 after a labelled drag as 1001.
    EXPECT_EQ(static_cast<uint32_t>(f.splitter->sizes()[0] + 1), ContainerTest_NaturalAt(*f.app, "split", f.object, 1));
    EXPECT_EQ(static_cast<uint32_t>(f.splitter->sizes()[1] + 1),
              ContainerTest_NaturalAt(*f.app, "split", f.object, 1001));
    f.splitter->ShowHandleToolTip(-12, true);   // Alt: no label
    EXPECT_FALSE(f.splitter->IsLabelledDrag());
  });
}

TEST(SplitterTest, ARubberBandDragOfTheHandleShowsTheLabel) {
  GuiTest_InChild([] {
    SplitterFixture f(0x2, {100, 1000000});
    f.splitter->resize(300, 100);
    f.splitter->show();
    f.app->Pump();
    ContainerTest_SetLabelAt(*f.app, f.object, 1000012, "12 to the left");
    QSplitterHandle* handle = f.splitter->handle(1);
    QPointF inside(handle->width() / 2.0, 10);
    QMouseEvent press(QEvent::MouseButtonPress, inside, handle->mapToGlobal(inside), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(handle, &press);
    // Twelve pixels left of the press, so the drag asks for the same label 1000012.
    QPointF moved = inside - QPointF(12, 0);
    QMouseEvent move(QEvent::MouseMove, moved, handle->mapToGlobal(moved), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(handle, &move);
    EXPECT_TRUE(f.splitter->IsLabelledDrag());
    // Same place, now with Alt held: the modifier alone withdraws the label in the middle of a
    // drag.
    QMouseEvent alt(QEvent::MouseMove, moved, handle->mapToGlobal(moved), Qt::NoButton, Qt::LeftButton,
                    Qt::AltModifier);
    QApplication::sendEvent(handle, &alt);
    EXPECT_FALSE(f.splitter->IsLabelledDrag());
  });
}

TEST(SplitterTest, AResizeBeforeTheFirstPaintSendsNothing) {
  GuiTest_InChild([] {
    SplitterFixture f(0, {100, 100});
    // There is no show here, so nothing has been painted when the resize is handled. Sent sizes
    // are at least 1, so a 0 means that none arrived.
    f.splitter->resize(300, 100);
    f.app->Pump();
    EXPECT_EQ(0u, ContainerTest_NaturalAt(*f.app, "split", f.object, 1));
  });
}

}  // namespace
