// List painting through real trees and tables of a real application: the shorter display texts, two-line rows
// and their sizes, cell and row panes with their hits, cell editors, tree painting (shading, the grid
// below the rows, the row limit), drop targets, the table's rows per page and header clicks, the column view's
// order, and the item model's change notices for distant rows.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QHeaderView>
#include <QElapsedTimer>
#include <QHelpEvent>
#include <QMainWindow>
#include <QPaintEvent>
#include <QMimeData>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <QToolTip>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <memory>
#include <string>
#include <vector>

#include "render/control_bind.h"
#include "render/control_columnview.h"
#include "render/control_delegate.h"
#include "render/control_frame.h"
#include "render/control_factory.h"
#include "render/control_header.h"
#include "render/control_proxy.h"
#include "render/control_table.h"
#include "render/control_tree.h"
#include "render/guitest.h"
#include "render/leafapp.h"
#include "render/listapp.h"
#include "render/listworld.h"
#include "render/model_bind.h"
#include "runtime/columnrt.h"

namespace {

// The list application with what these tests set made settable: panes at any size with a text, a foreground
// and hooks that record the event's name ("ClickName", "TipName"), rows per
// page, cell editors and the drop permissions of the top level and of rows. With `master` the lists bind
// Control_Master (see listapp.h); with `headerRow` a list's Control_Header is the row that its object carries
// in place of the master's number (see World::HeaderControl), a static member whose cells read as any row's.
std::string PaintApplication(bool master = false, bool headerRow = false) {
  std::string text = ListTest_Application(master);
  auto replace = [&text](const std::string& line, const std::string& by) {
    ControlTest_ReplaceLine(text, line, by, "listpaint_test: ");
  };
  replace(R"(node 69 ref panes str "Row_DisplayAtFor")", R"(anyPane0: node 64 ref rn ref pane
  anyPane: node 78 ref anyPane0 str "AnyPane"
  rnsFirst: node 88 ref rnsize
  panesAny: node 76 ref rnsFirst ref anyPane
  node 69 ref panesAny str "Row_DisplayAtFor")");
  const std::pair<const char*, const char*> kFree[] = {
      {"no_Pane_WidgetType", "Pane_WidgetType"}, {"no_Pane_TextContent", "Pane_TextContent"},
      {"no_Pane_InputEnabled", "Pane_InputEnabled"}, {"no_Pane_Foreground", "Pane_Foreground"},
      {"no_RGB_Red", "RGB_Red"}, {"no_RGB_Green", "RGB_Green"}, {"no_RGB_Blue", "RGB_Blue"},
      {"l_nullXMinSize", "Control_XMinSize"},
      {"l_nullContentAt", "Control_ContentAt"}, {"l_nullCanDropSelectionBefore", "Control_CanDropSelectionBefore"},
      {"rnB", "Row_CanDropSelectionBefore"},
  };
  for (const auto& [label, name] : kFree)
    replace(std::string("node 69 ref ") + label + " str \"" + name + "\"",
            std::string("f_") + name + ": node 78 ref " + label + " str \"f_" + name + "\"\n  node 69 ref f_" + name +
                " str \"" + name + "\"");
  ControlTest_RecordPaneMouse(text, R"(  node 196 ref paneClick str "Pane_ConsumeMouse"
  node 196 ref paneTip str "Pane_ConsumeMouse2")", "listpaint_test: ");
  if (headerRow) {
    replace("l_fm: node 23 ref nat ref nat", "l_fm: node 23 ref nat ref row");
    replace(R"(l_nullHeader: node 64 ref ctl ref row)", R"(l_headerOf: node 89 ref l_fm
  l_nullHeader: node 76 ref l_fmOf ref l_headerOf)");
  }
  return text;
}

// The painting application and the lists a test makes; what it sets beyond the list application's members.
class World : public ListTest_World {
 public:
  explicit World(bool master = false, bool headerRow = false) : ListTest_World(PaintApplication(master, headerRow)) {}
  static constexpr uint32_t kHeaderRow = 50;
  // A tree (9, (n, (flags, header row))) of the header-row application.
  Recno_Ref HeaderControl(uint32_t n, uint32_t flags = 0) {
    Recno_Ref fm = app.Holder("l_fm")->MakePair(values.Nat(flags | ListTest_App::kNoFlags), values.rows.Row(kHeaderRow));
    return app.Holder("ctl")->MakePair(values.Nat(9), app.Holder("l_nfm")->MakePair(values.Nat(n), fm));
  }
  // A free column's value at the key (null clears it).
  void Set(const std::string& column, const Recno_Ref& key, const Recno_Ref& value) {
    LeafTest_Set(app, column.c_str(), key, value);
  }
  void SetNatural(const std::string& column, const Recno_Ref& key, uint32_t n) {
    LeafTest_SetNatural(app, column.c_str(), key, n);
  }
  void SetText(const std::string& column, const Recno_Ref& key, const std::string& text) {
    LeafTest_SetText(app, column.c_str(), key, text);
  }
  std::string Text(const std::string& column, const Recno_Ref& key) {
    AutoUnlocker frame;
    int32_t state = 0;
    Recno_Ref value = app.Column(column)->GetValueState(key, nullptr, state);
    return value ? value->StringValue().ToStd() : std::string();
  }
  Recno_Ref Cell(const Recno_Ref& row, uint32_t column) {
    return app.Holder("rn")->MakePair(row, app.Holder("nat")->MakeNatural(column));
  }
  // A text pane (n, global) in red whose own hooks take clicks and tool tips.
  Recno_Ref RedPane(uint32_t n, const std::string& text) {
    Recno_Ref pane = values.rows.Pane(n);
    SetNatural("f_Pane_WidgetType", pane, 2);
    SetText("f_Pane_TextContent", pane, text);
    SetNatural("f_Pane_InputEnabled", pane, 3);
    Recno_Ref red = app.Holder("rgb")->MakePair(app.Holder("nat")->MakeNatural(900 + n), app.Holder("b")->MakeBool(true));
    SetNatural("f_RGB_Red", red, 100);
    Set("f_Pane_Foreground", pane, red);
    return pane;
  }
};

bool IsRed(QRgb pixel) { return qRed(pixel) > 200 && qGreen(pixel) < 80 && qBlue(pixel) < 80; }

int RedIn(const QImage& image, const QRect& area) {
  int n = 0;
  for (int y = std::max(area.top(), 0); y <= std::min(area.bottom(), image.height() - 1); ++y)
    for (int x = std::max(area.left(), 0); x <= std::min(area.right(), image.width() - 1); ++x)
      n += IsRed(image.pixel(x, y));
  return n;
}

}  // namespace

// --- delegate ------------------------------------------------------------------------------

TEST(ListDelegateTest, ATextThatDoesNotFitTakesTheModelsShorterTexts) {
  GuiTest_InChild([] {
    World world;
    Recno_Ref control = world.List(world.values.Control(1), 1, 3);
    const std::string wide(60, 'W');
    ModelTest_App& rows = world.values.rows;
    rows.SetText(rows.Row(1), 1, "fits");
    rows.SetCell(rows.Row(1), 1, 11, rows.Variant(1, 1, "two"));
    rows.SetText(rows.Row(2), 1, wide);
    rows.SetCell(rows.Row(2), 1, 11, rows.Variant(1, 1, wide + "2"));
    rows.SetCell(rows.Row(2), 1, 12, rows.Variant(1, 1, "three"));
    rows.SetText(rows.Row(3), 1, wide);   // no kind-2 text: the kind-1 text, elided by the style
    Control_TreeInstance* tree = world.Tree(control, 200, 200);
    Control_ListDelegate* delegate = tree->GetDelegate();
    struct Case {
      int row;
      QString shown;
    };
    const Case kCases[] = {{0, "fits"}, {1, "three"}, {2, QString(60, QLatin1Char('W'))}};
    for (const Case& c : kCases) {
      SCOPED_TRACE(c.row);
      QModelIndex index = tree->model()->index(c.row, 0);
      QStyleOptionViewItem option = tree->GetViewOptions();
      option.rect = QRect(0, 0, 120, 24);
      QImage painted(120, 24, QImage::Format_RGB32), expected(120, 24, QImage::Format_RGB32);
      painted.fill(Qt::white);
      expected.fill(Qt::white);
      QStyleOptionViewItem copy = option;
      QRect textRect = delegate->PrepareOption(copy, index, false);
      {
        QPainter painter(&painted);
        delegate->PaintItem(&painter, copy, textRect, index, false);
      }
      EXPECT_EQ(1, Model::DisplayKind());
      copy.text = c.shown;
      {
        QPainter painter(&expected);
        tree->style()->drawControl(QStyle::CE_ItemViewItem, &copy, &painter, tree);
      }
      EXPECT_TRUE(expected == painted) << "see headershort and headershort_expected";
    }
  });
}

TEST(ListDelegateTest, TwoLineRowsStackTheirLinesInSmallerFontsAndSumTheirHeights) {
  GuiTest_InChild([] {
    World world;
    Recno_Ref control = world.List(world.values.Control(1, 0x20000), 5, 2);
    ModelTest_App& rows = world.values.rows;
    // Without a header row every column is on the left: each column a line of its own.
    for (uint32_t c = 0; c < 5; ++c) rows.SetText(rows.Row(1), c + 1, "c" + std::to_string(c + 1));
    Control_TreeInstance* tree = world.Tree(control, 300, 200);
    Control_ListDelegate* delegate = tree->GetDelegate();
    QModelIndex index = tree->model()->index(0, 0);
    QStyleOptionViewItem option = tree->GetViewOptions();
    option.rect = QRect(0, 0, 280, 100);
    Control_LineLayout lines = delegate->LayoutLines(option, index);
    ASSERT_EQ(5u, lines.size());
    const int kLeft[] = {0, 1, 2, 3, 4}, kRightColumn[] = {-1, -1, -1, -1, -1};
    int sum = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(kLeft[i], lines[i].left.index.column());
      EXPECT_EQ(kRightColumn[i], lines[i].right.index.isValid() ? lines[i].right.index.column() : -1);
      // Later lines at 75 % of the first line's font and 12 x 12 icons.
      const QFont& font = lines[i].left.option.font;
      if (i > 0) {
        EXPECT_DOUBLE_EQ(lines[0].left.option.font.pointSizeF() * 0.75, font.pointSizeF());
        EXPECT_EQ(QSize(12, 12), lines[i].left.option.decorationSize);
      }
      // The right part ends where the line ends; the left part stops where the right part begins.
      if (lines[i].right.index.isValid()) {
        EXPECT_EQ(option.rect.right(), lines[i].right.option.rect.right());
        EXPECT_EQ(lines[i].right.option.rect.left() - 1, lines[i].left.option.rect.right());
      }
      sum += lines[i].left.option.rect.height();
      if (i > 0) {
        EXPECT_EQ(lines[i - 1].left.option.rect.bottom() + 1, lines[i].left.option.rect.top());
      }
    }
    EXPECT_EQ(sum - 1, delegate->CellSizeHint(option, index).height());
    world.values.SetBool("ShowHorizontalGrid", control, true);
    world.app.Pump();
    EXPECT_EQ(sum, delegate->CellSizeHint(option, index).height());
    // Rows are that high in the view, and the header is hidden.
    EXPECT_TRUE(tree->header()->isHidden());
  });
}

TEST(ListDelegateTest, TwoLineRowsShowOnlyTheFirstColumnAndTheHeaderOnlyWithFlag21) {
  GuiTest_InChild([] {
    World world;
    struct Case {
      uint32_t flags;
      bool header;
    };
    const Case kCases[] = {{0x20000, false}, {0x20000 | 0x200000, true}};
    uint32_t n = 1;
    for (const Case& c : kCases) {
      SCOPED_TRACE(c.flags);
      Recno_Ref control = world.List(world.values.Control(n++, c.flags), 2, 2);
      Control_TreeInstance* tree = world.Tree(control, 300, 200);
      EXPECT_EQ(c.header, tree->header()->isVisible());
      EXPECT_FALSE(tree->isColumnHidden(0));
      EXPECT_TRUE(tree->isColumnHidden(1));
    }
  });
}

TEST(ListDelegateTest, NonUniformRowsNeverMeasuredTakeTheLastMeasuredHeight) {
  GuiTest_InChild([] {
    World world;
    Recno_Ref control = world.List(world.values.Control(1), 1, 400);
    world.values.SetBoolAt("MultiLineAt", control, 1, true);
    world.values.rows.SetText(world.values.rows.Row(1), 1, "one\ntwo\nthree");
    Control_TreeInstance* tree = world.Tree(control, 200, 200);
    ASSERT_FALSE(tree->uniformRowHeights());
    // The first row was measured with its three lines; a row far below, never shown, takes that height.
    const int first = tree->visualRect(tree->model()->index(0, 0)).height();
    EXPECT_GT(first, 2 * tree->fontMetrics().height());
    QStyleOptionViewItem option = tree->GetViewOptions();
    EXPECT_EQ(first, tree->GetDelegate()->sizeHint(option, tree->model()->index(399, 0)).height());
  });
}

TEST(ListDelegateTest, ATreeMadeHiddenIsShownAtItsWidthAsARelayoutShowsItAndItsShownRowsFollowNewWidths) {
  GuiTest_InChild([] {
    World world;
    ModelTest_App& rows = world.values.rows;
    std::string words;
    for (int i = 0; i < 60; ++i) words += "ab ";
    rows.SetText(rows.Row(1), 1, words);
    for (uint32_t r = 2; r <= 8; ++r) rows.SetText(rows.Row(r), 1, r % 3 ? "one\ntwo" : "one");
    // Two-line rows (the first column the only one, as wide as the viewport) and a multi-line first column
    // beside a second one.
    struct Case {
      uint32_t flags;
      bool twoLine;
    };
    const Case kCases[] = {{0x20000, true}, {0, false}};
    uint32_t n = 1;
    for (const Case& c : kCases) {
      SCOPED_TRACE(c.flags);
      Recno_Ref control = world.List(world.values.Control(n++, c.flags), 2, 300);
      world.values.SetBoolAt("MultiLineAt", control, 1, true);
      Control_Instance* made = Control_Create(control, false, nullptr, true);
      world.lists.emplace_back(made);
      auto* tree = dynamic_cast<Control_TreeInstance*>(made);
      ASSERT_TRUE(tree);
      World::Watch(tree);
      tree->resize(300, 200);
      tree->ApplyDeferred();   // the rows read and laid out before the tree has its width
      world.app.Pump();
      tree->show();
      world.app.Pump();
      QApplication::processEvents();
      ASSERT_FALSE(tree->uniformRowHeights());
      auto heights = [tree] {
        std::vector<int> all;
        for (int r = 0; r < 300; ++r) all.push_back(tree->RowHeight(tree->model()->index(r, 0)));
        all.push_back(tree->verticalScrollBar()->maximum());
        return all;
      };
      const QImage shown = tree->viewport()->grab().toImage();
      const std::vector<int> before = heights();
      // Every row laid out and asked for its height again changes nothing that is shown.
      tree->RelayoutItems();
      tree->UpdateGeometries();
      world.app.Pump();
      EXPECT_EQ(before, heights());
      EXPECT_EQ(shown, tree->viewport()->grab().toImage());
      // Once shown, a row is measured again at a new width: the row of many words takes more lines when narrower.
      auto narrowed = [&](int width) {
        if (c.twoLine) tree->resize(width, 200);
        else tree->header()->resizeSection(0, width);
        world.app.Pump();
        QApplication::processEvents();
        tree->UpdateGeometries();
        tree->viewport()->grab();
        return tree->RowHeight(tree->model()->index(0, 0));
      };
      const int wider = narrowed(150);
      EXPECT_GT(narrowed(90), wider);
    }
  });
}

TEST(ListDelegateTest, AShownRowWhoseTextChangesIsMeasuredAgainAndAnUnshownOneKeepsTheMeasuredHeight) {
  GuiTest_InChild([] {
    World world;
    ModelTest_App& rows = world.values.rows;
    for (uint32_t r = 1; r <= 200; ++r) rows.SetText(rows.Row(r), 1, "one");
    Recno_Ref control = world.List(world.values.Control(1, 0), 2, 200);
    world.values.SetBoolAt("MultiLineAt", control, 1, true);
    auto* tree = world.Make<Control_TreeInstance>(control, 300, 200);
    tree->viewport()->grab();
    ASSERT_FALSE(tree->uniformRowHeights());
    const int one = tree->RowHeight(tree->model()->index(1, 0));
    const int last = tree->RowHeight(tree->model()->index(199, 0));
    // A shown row and one far below the page both get three lines.
    rows.SetText(rows.Row(2), 1, "one\ntwo\nthree");
    rows.SetText(rows.Row(200), 1, "one\ntwo\nthree");
    world.app.Pump();
    QTest::qWait(150);
    world.app.Pump();
    QApplication::processEvents();
    tree->viewport()->grab();
    EXPECT_GT(tree->RowHeight(tree->model()->index(1, 0)), one);
    EXPECT_EQ(last, tree->RowHeight(tree->model()->index(199, 0)));
  });
}

TEST(ListDelegateTest, TheHeaderRowsAlignmentsPairTheColumnsOfTwoLineRows) {
  GuiTest_InChild([] {
    World world(false, true);
    Recno_Ref control = world.List(world.HeaderControl(1, 0x20000), 5, 1);
    ModelTest_App& rows = world.values.rows;
    const Recno_Ref header = rows.Row(World::kHeaderRow);
    const uint32_t kAlignment[] = {Qt::AlignLeft, Qt::AlignLeft, Qt::AlignRight, Qt::AlignRight, Qt::AlignLeft};
    for (uint32_t c = 0; c < 5; ++c) {
      rows.SetText(header, c + 1, "h" + std::to_string(c + 1));
      rows.SetCell(header, c + 1, 4, rows.Variant(7, kAlignment[c]));
      rows.SetText(rows.Row(1), c + 1, "c" + std::to_string(c + 1));
    }
    Control_TreeInstance* tree = world.Tree(control, 300, 200);
    QModelIndex index = tree->model()->index(0, 0);
    QStyleOptionViewItem option = tree->GetViewOptions();
    option.rect = QRect(0, 0, 280, 100);
    Control_LineLayout lines = tree->GetDelegate()->LayoutLines(option, index);
    // Columns 1..5 aligned left, left, right, right, left: the lines (1, 3), (2, 4), (5, none).
    ASSERT_EQ(3u, lines.size());
    const int kLeft[] = {0, 1, 4}, kRight[] = {2, 3, -1};
    for (size_t i = 0; i < lines.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(kLeft[i], lines[i].left.index.column());
      EXPECT_EQ(kRight[i], lines[i].right.index.isValid() ? lines[i].right.index.column() : -1);
      if (!lines[i].right.index.isValid()) {
        EXPECT_EQ(option.rect.right(), lines[i].left.option.rect.right());
        continue;
      }
      // The right part ends where the line ends, its text right-aligned; the left part stops where it begins.
      EXPECT_EQ(option.rect.right(), lines[i].right.option.rect.right());
      EXPECT_EQ(lines[i].right.option.rect.left() - 1, lines[i].left.option.rect.right());
      EXPECT_TRUE(lines[i].right.option.displayAlignment & Qt::AlignRight);
      EXPECT_EQ(lines[i].left.option.rect.top(), lines[i].right.option.rect.top());
    }
  });
}

TEST(ListDelegateTest, AColumn0CellOfARootDecoratedTreeIsMeasuredNarrowerByItsDepthAndTheRoot) {
  GuiTest_InChild([] {
    World world;
    Recno_Ref control = world.List(world.values.Control(1, 0x200), 2, 1);
    world.values.SetNaturalAt("SizeHintAt", control, 1, 200);
    world.values.SetBoolAt("MultiLineAt", control, 1, true);
    ModelTest_App& rows = world.values.rows;
    rows.SetCount(rows.Row(1), 1);
    rows.SetChild(rows.Row(1), 1, rows.Row(20));
    rows.SetCount(rows.Row(20), 1);
    rows.SetChild(rows.Row(20), 1, rows.Row(21));
    std::string words;
    for (int i = 0; i < 300; ++i) words += "ab ";
    rows.SetText(rows.Row(21), 1, words);
    Control_TreeInstance* tree = world.Tree(control, 500, 600);
    ASSERT_TRUE(tree->rootIsDecorated());
    QModelIndex deep;
    for (int turn = 0; turn < 4 && !deep.isValid(); ++turn) {   // a row lists its children once painted
      tree->expandAll();
      world.app.Pump();
      QApplication::processEvents();
      deep = tree->model()->index(0, 0, tree->model()->index(0, 0, tree->model()->index(0, 0)));
    }
    ASSERT_TRUE(deep.isValid());
    Control_ListDelegate* delegate = tree->GetDelegate();
    auto heightAt = [&](int width) {
      QStyleOptionViewItem option = tree->GetViewOptions();
      option.rect = QRect(0, 0, width, tree->viewport()->height());
      QRect text = delegate->PrepareOption(option, deep, false);
      return delegate->MeasureItem(option, text, deep, false, false).height();
    };
    const int section = tree->header()->sectionSize(0);
    // The text wraps differently 20 pixels either way, so the height tells the width measured with.
    ASSERT_NE(heightAt(section - 60), heightAt(section - 40));
    ASSERT_NE(heightAt(section - 60), heightAt(section - 80));
    EXPECT_EQ(heightAt(section - 60), delegate->CellSizeHint(tree->GetViewOptions(), deep).height());
  });
}

// --- header --------------------------------------------------------------------------------

TEST(ListHeaderTest, ALabelThatDoesNotFitTakesTheShorterTextsAndOnlyANarrowSectionShowsItsTip) {
  GuiTest_InChild([] {
    World world(false, true);
    Recno_Ref control = world.List(world.HeaderControl(1), 3, 2);
    for (uint32_t c = 1; c <= 3; ++c) world.values.SetNaturalAt("SizeHintAt", control, c, 100);
    ModelTest_App& rows = world.values.rows;
    const Recno_Ref header = rows.Row(World::kHeaderRow);
    const std::string wide(40, 'W');
    struct Case {
      std::string kind1, kind2, kind3, shown;
    };
    const Case kCases[] = {{"Fits", "XX", "YY", "Fits"}, {wide, "Two", "ZZ", "Two"}, {wide, wide, "Three", "Three"}};
    auto setLabels = [&](bool asShown) {
      for (uint32_t c = 0; c < 3; ++c) {
        const Case& k = kCases[c];
        rows.SetText(header, c + 1, asShown ? k.shown : k.kind1);
        rows.SetCell(header, c + 1, 11, rows.Variant(1, 1, asShown ? k.shown : k.kind2));
        rows.SetCell(header, c + 1, 12, rows.Variant(1, 1, asShown ? k.shown : k.kind3));
        rows.SetCell(header, c + 1, 7, rows.Variant(1, 1, "tip " + std::to_string(c + 1)));
      }
      world.app.Pump();
      QApplication::processEvents();
    };
    setLabels(false);
    Control_TreeInstance* tree = world.Tree(control, 400, 200);
    QHeaderView* view = tree->header();
    ASSERT_TRUE(view->isVisible());
    ASSERT_EQ(100, view->sectionSize(1));
    const QImage painted = view->grab().toImage();
    GuiTest_SaveImage(painted, "headershort");
    EXPECT_EQ(1, Model::DisplayKind());
    // The same header with the texts it should have chosen as its only texts.
    setLabels(true);
    const QImage expected = view->grab().toImage();
    GuiTest_SaveImage(expected, "headershort_expected");
    EXPECT_TRUE(expected == painted) << "see headershort and headershort_expected";

    // The tip of a section wide enough for its label is swallowed; a narrow one shows it.
    setLabels(false);
    auto tipOver = [&](int section) {
      QToolTip::hideText();
      const QPoint at(view->sectionViewportPosition(section) + 20, view->height() / 2);
      QHelpEvent help(QEvent::ToolTip, at, view->viewport()->mapToGlobal(at));
      QApplication::sendEvent(view->viewport(), &help);
      return QToolTip::isVisible() ? QToolTip::text().toStdString() : std::string();
    };
    EXPECT_EQ("", tipOver(0));
    EXPECT_EQ("tip 2", tipOver(1));
    QToolTip::hideText();
  });
}

// --- panes ---------------------------------------------------------------------------------

TEST(ListPanesTest, ARowPaneIsPaintedOnceAcrossTheCellsAndEachPaneGetsItsHits) {
  GuiTest_InChild([] {
    AutoUnlocker frame;   // the test calls into the runtime outside Qt's event loop
    World world;
    Recno_Ref control = world.List(world.values.Control(1), 3, 3);
    ModelTest_App& rows = world.values.rows;
    // Row 2 has a pane across the viewport (its second row cell); row 1 a pane in column 2.
    Recno_Ref across = world.RedPane(1, std::string(40, 'M'));
    world.Set("anyPane", world.Cell(rows.Row(2), 1000001), across);
    Recno_Ref own = world.RedPane(2, "MM");
    world.Set("anyPane", world.Cell(rows.Row(1), 2), own);
    for (uint32_t c = 1; c <= 3; ++c) world.values.SetNaturalAt("SizeHintAt", control, c, 100);
    Control_TreeInstance* tree = world.Tree(control, 400, 200);
    QImage image = tree->viewport()->grab().toImage();
    GuiTest_SaveImage(image, "listpanes");
    auto cellRect = [&](int row, int column) { return tree->visualRect(tree->model()->index(row, column)); };
    for (int c = 0; c < 3; ++c) {
      SCOPED_TRACE(c);
      EXPECT_GT(RedIn(image, cellRect(1, c)), 0);    // the row pane, each cell its slice
      EXPECT_EQ(0, RedIn(image, cellRect(2, c)));
    }
    EXPECT_GT(RedIn(image, cellRect(0, 1)), 0);
    EXPECT_EQ(0, RedIn(image, cellRect(0, 0)));
    EXPECT_EQ(0, RedIn(image, cellRect(0, 2)));

    // A left click, a right click and a tool-tip request reach the cell's pane under their names.
    const QPoint at = cellRect(0, 1).topLeft() + QPoint(6, 4);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    world.app.Pump();
    EXPECT_EQ("SINGLE", world.Text("clickName", own));
    QTest::mousePress(tree->viewport(), Qt::RightButton, Qt::NoModifier, at);
    QTest::mouseRelease(tree->viewport(), Qt::RightButton, Qt::NoModifier, at);
    world.app.Pump();
    EXPECT_EQ("RIGHTSINGLE", world.Text("clickName", own));
    QHelpEvent help(QEvent::ToolTip, at, tree->viewport()->mapToGlobal(at));
    QApplication::sendEvent(tree->viewport(), &help);
    world.app.Pump();
    EXPECT_EQ("TOOLTIP", world.Text("tipName", own));
    // The row pane of row 2 takes a click anywhere along the row.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, cellRect(1, 2).center());
    world.app.Pump();
    EXPECT_EQ("SINGLE", world.Text("clickName", across));
  });
}

TEST(ListPanesTest, MeasuringWithoutAPainterPaintsNothingAndMeasuresTheText) {
  GuiTest_InChild([] {
    AutoUnlocker frame;   // the test calls into the runtime outside Qt's event loop
    World world;
    Recno_Ref control = world.List(world.values.Control(1), 1, 1);
    world.Set("anyPane", world.Cell(world.values.rows.Row(1), 1), world.RedPane(1, "MMMM"));
    Control_TreeInstance* tree = world.Tree(control, 300, 100);
    QModelIndex index = tree->model()->index(0, 0);
    Control_MeasuredExtent.verticalEmpty = Control_MeasuredExtent.horizontalEmpty = true;
    tree->DrawCellPanes(false, false, false, 0, index, nullptr, 1, tree->GetViewOptions(), QRect(0, 0, 200, 30), true,
                        false, false);
    EXPECT_FALSE(Control_MeasuredExtent.horizontalEmpty);
    EXPECT_GE(Control_MeasuredExtent.right - Control_MeasuredExtent.left,
              tree->fontMetrics().horizontalAdvance(QStringLiteral("MMMM")) * 3 / 4);
  });
}

// --- editors -------------------------------------------------------------------------------

TEST(ListEditorTest, EscapeClosesTheEditorOneTurnLaterAfterTheEditorSawTheKey) {
  GuiTest_InChild([] {
    World world;
    Recno_Ref control = world.List(world.values.Control(1), 1, 2);
    world.values.SetBoolAt("CanEditAt", control, 1, true);
    Recno_Ref editor = world.values.Control(7, 0, 0, 6);   // a space control edits column 1
    world.Set("f_Control_ContentAt", world.values.At(control, 1), editor);
    Control_TreeInstance* tree = world.Tree(control);
    tree->setCurrentIndex(tree->model()->index(0, 0));
    world.app.Pump();
    tree->Edit(0);
    ASSERT_NE(nullptr, Control_CellEditor());
    QPointer<QWidget> widget = Control_CellEditor()->GetWidget();
    QSignalSpy closes(tree->GetDelegate(), &QAbstractItemDelegate::closeEditor);
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(widget, &escape);
    // Qt's own filter would have closed it at once; it stays until the next turn.
    EXPECT_EQ(0, closes.count());
    EXPECT_FALSE(widget.isNull());
    world.app.Pump();
    QApplication::processEvents();
    ASSERT_EQ(1, closes.count());
    EXPECT_EQ(QAbstractItemDelegate::RevertModelCache, closes.at(0).at(1).value<QAbstractItemDelegate::EndEditHint>());
    QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(widget.isNull());
    EXPECT_EQ(nullptr, Control_CellEditor());
  });
}

TEST(ListEditorTest, ReturnInASpinBoxWithoutKeyboardTrackingCommits) {
  GuiTest_InChild([] {
    World world;
    Recno_Ref control = world.values.Control(1);
    world.values.SetNatural("Count2", control, 1);
    Control_TreeInstance* tree = world.Tree(control);
    Control_ListDelegate* delegate = tree->GetDelegate();
    QSpinBox spin;
    spin.setKeyboardTracking(false);
    spin.installEventFilter(delegate);
    QSignalSpy commits(delegate, &QAbstractItemDelegate::commitData);
    QSignalSpy closes(delegate, &QAbstractItemDelegate::closeEditor);
    QTest::keyClick(&spin, Qt::Key_Return);
    EXPECT_EQ(0, commits.count());   // queued: the spin box handles the key first
    QApplication::processEvents();
    ASSERT_EQ(1, commits.count());
    EXPECT_EQ(&spin, commits.at(0).at(0).value<QWidget*>());
    EXPECT_EQ(1, closes.count());
  });
}

// --- tree painting -------------------------------------------------------------------------

TEST(TreePaintTest, AShadedColumnIsGreyBelowTheRowsAndGridLinesGoOnBelowThem) {
  GuiTest_InChild([] {
    World world;
    Recno_Ref control = world.List(world.values.Control(1), 3, 2);
    for (uint32_t c = 1; c <= 3; ++c) world.values.SetNaturalAt("SizeHintAt", control, c, 100);
    world.values.SetBoolAt("IsHolidayAt", control, 2, true);
    world.values.SetBool("ShowHorizontalGrid", control, true);
    Control_TreeInstance* tree = world.Tree(control, 400, 250);
    QImage image = tree->viewport()->grab().toImage();
    GuiTest_SaveImage(image, "treeshading");
    const QRect last = tree->visualRect(tree->model()->index(1, 1));
    const int below = last.bottom() + 4;
    const QRgb shade = qRgb(0xF7, 0xF7, 0xF7);
    EXPECT_EQ(shade, image.pixel(last.center().x(), below) | 0xFF000000);
    EXPECT_NE(shade, image.pixel(tree->visualRect(tree->model()->index(1, 0)).center().x(), below) | 0xFF000000);
    EXPECT_NE(shade, image.pixel(tree->visualRect(tree->model()->index(1, 2)).center().x(), below) | 0xFF000000);
    // Grid lines every row height below the last row, in the style's grid colour.
    QStyleOptionViewItem option = tree->GetViewOptions();
    const QRgb grid = static_cast<QRgb>(tree->style()->styleHint(QStyle::SH_Table_GridLineColor, &option, tree));
    const int h = tree->visualRect(tree->model()->index(0, 0)).height();
    EXPECT_EQ(grid | 0xFF000000, image.pixel(tree->visualRect(tree->model()->index(1, 0)).center().x(), 4 * h - 1) | 0xFF000000);
  });
}

TEST(TreePaintTest, ARowLimitSizesTheTreeThroughTheTimerAndDrawsItsLineOnlyWhenTheRowsAreThere) {
  GuiTest_InChild([] {
    World world;
    struct Case {
      uint32_t rows;
      bool line;
    };
    const Case kCases[] = {{3, false}, {7, true}};
    uint32_t n = 1;
    for (const Case& c : kCases) {
      SCOPED_TRACE(c.rows);
      Recno_Ref control = world.List(world.values.Control(n++), 1, c.rows);
      world.values.SetNatural("MaxRows", control, 5);
      Control_TreeInstance* tree = world.Tree(control, 300, 400);
      world.app.Pump();
      QApplication::processEvents();
      const int counted = std::min<int>(5, static_cast<int>(c.rows));
      const QRect lastRow = tree->visualRect(tree->model()->index(counted - 1, 0));
      int expected = lastRow.bottom() + 1 + tree->verticalScrollBar()->value() + 4;
      if (!tree->header()->isHidden()) expected += tree->header()->sizeHint().height();
      if (tree->horizontalScrollBar()->isVisible()) expected += tree->horizontalScrollBar()->height();
      EXPECT_EQ(expected, tree->minimumHeight());
      QImage image = tree->viewport()->grab().toImage();
      const QRgb text = tree->palette().color(QPalette::Text).rgb();
      const QRgb atLine = image.pixel(tree->viewport()->width() - 3, lastRow.bottom() + 1) | 0xFF000000;
      EXPECT_EQ(c.line, atLine == (text | 0xFF000000));
    }
  });
}

// --- drag and drop -------------------------------------------------------------------------

TEST(TreeDropTest, TheThreeTriesAndThePositionInPercentOfTheParentColumn) {
  GuiTest_InChild([] {
    AutoUnlocker frame;   // the test calls into the runtime outside Qt's event loop
    World world;
    Recno_Ref control = world.values.Control(1);
    world.values.SetNatural("Count2", control, 2);   // two columns: the first keeps its 200 pixels
    world.values.SetRows(control, 3);
    world.values.SetNaturalAt("SizeHintAt", control, 1, 200);
    ModelTest_App& rows = world.values.rows;
    rows.SetCount(rows.Row(1), 1);
    rows.SetChild(rows.Row(1), 1, rows.Row(20));
    Control_TreeInstance* tree = world.Tree(control, 400, 300);
    tree->expand(tree->model()->index(0, 0));
    world.app.Pump();
    const QModelIndex second = tree->model()->index(2, 0);   // the top-level row below the child
    const QRect area = tree->visualRect(second);
    const QPoint top(area.left() + 40, area.top() + 1);
    // Press at x 40, the pointer 30 pixels right of it.
    QTest::mousePress(tree->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(40, area.center().y()));
    QTest::mouseRelease(tree->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(40, area.center().y()));
    world.app.Pump();
    QCursor::setPos(tree->viewport()->mapToGlobal(QPoint(70, area.top() + 1)));
    int32_t row = 0, position = 0;
    QModelIndex parent;
    // Nothing accepts: no target, an empty indicator.
    EXPECT_FALSE(tree->FindDropTarget(top, row, position, parent));
    EXPECT_TRUE(tree->GetDropIndicatorRect().isEmpty());
    // The top level accepts before row 3: a line at that row's top, position 30.
    world.Set("f_Control_CanDropSelectionBefore", world.values.At(control, 3), world.app.Holder("b")->MakeBool(true));
    world.app.Pump();
    ASSERT_TRUE(tree->FindDropTarget(top, row, position, parent));
    EXPECT_EQ(2, row);
    EXPECT_EQ(30, position);
    EXPECT_FALSE(parent.isValid());
    EXPECT_EQ(area.top(), tree->GetDropIndicatorRect().top());
    EXPECT_EQ(0, tree->GetDropIndicatorRect().height());
    // Over the child row with its parent accepting a drop onto it: the movement in percent of 200 pixels.
    world.Set("f_Control_CanDropSelectionBefore", world.values.At(control, 3), nullptr);
    world.Set("f_Row_CanDropSelectionBefore", world.Cell(rows.Row(1), 1000000), world.app.Holder("b")->MakeBool(true));
    world.Set("f_Row_CanDropSelectionBefore", world.Cell(rows.Row(1), 1), world.app.Holder("b")->MakeBool(true));
    world.Set("f_Row_CanDropSelectionBefore", world.Cell(rows.Row(1), 2), world.app.Holder("b")->MakeBool(true));
    world.app.Pump();
    const QRect child = tree->visualRect(tree->model()->index(0, 0, tree->model()->index(0, 0)));
    ASSERT_TRUE(tree->FindDropTarget(QPoint(child.left() + 5, child.top() + 1), row, position, parent));
    EXPECT_TRUE(parent.isValid());
    EXPECT_EQ(15, position);
  });
}

// A synthetic drag (Qt leaves its source empty, so the tree takes drags from anywhere) entering and moving
// over the viewport point, with the pointer there.
static void DragOver(Control_TreeInstance* tree, const QPoint& at, QMimeData& data) {
  tree->setDragDropMode(QAbstractItemView::DragDrop);
  data.setData(QStringLiteral("application/x-current-selection"), QByteArray());
  QCursor::setPos(tree->viewport()->mapToGlobal(at));
  QDragEnterEvent enter(at, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(tree->viewport(), &enter);
  QDragMoveEvent move(at, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(tree->viewport(), &move);
}

TEST(TreeDropTest, ASlaveDrawsItsMastersDropIndicatorAcrossItsOwnWidth) {
  GuiTest_InChild([] {
    AutoUnlocker frame;   // the test calls into the runtime outside Qt's event loop
    World world(true);
    Recno_Ref a = world.values.Control(1);
    Recno_Ref b = world.values.Control(2, 0, 1);
    for (const Recno_Ref& control : {a, b}) {
      world.values.SetNatural("Count2", control, 1);
      world.values.SetRows(control, 4);
    }
    Control_TreeInstance* master = world.Tree(a, 300, 200);
    Control_TreeInstance* slave = world.Tree(b, 300, 200);
    ASSERT_EQ(master, slave->GetSibling());
    world.Set("f_Control_CanDropSelectionBefore", world.values.At(a, 3), world.app.Holder("b")->MakeBool(true));
    world.app.Pump();
    const QRect third = master->visualRect(master->model()->index(2, 0));
    ASSERT_EQ(third, slave->visualRect(slave->model()->index(2, 0)));
    const QImage before = slave->viewport()->grab().toImage();
    QMimeData data;
    DragOver(master, QPoint(third.center().x(), third.top() + 1), data);
    ASSERT_TRUE(master->IsDragging());
    ASSERT_EQ(third.top(), master->GetDropIndicatorRect().top());
    const QImage own = master->viewport()->grab().toImage();
    const QImage mirrored = slave->viewport()->grab().toImage();
    GuiTest_SaveImage(mirrored, "slaveindicator");
    // Along the line the slave shows what the master shows, up to its header's length less 2.
    const int right = std::min(slave->header()->length() - slave->header()->offset(), slave->viewport()->width()) - 2;
    int changed = 0, differ = 0;
    for (int y = third.top() - 1; y <= third.top() + 1; ++y) {
      for (int x = 0; x < slave->viewport()->width(); ++x) {
        differ += own.pixel(x, y) != mirrored.pixel(x, y);
        if (x > right + 1) EXPECT_EQ(before.pixel(x, y), mirrored.pixel(x, y)) << x << "," << y;
        else changed += before.pixel(x, y) != mirrored.pixel(x, y);
      }
    }
    EXPECT_EQ(0, differ);
    EXPECT_GE(changed, right);
    // The drag over, the slave draws no indicator.
    QDragLeaveEvent leave;
    QApplication::sendEvent(master->viewport(), &leave);
    EXPECT_FALSE(master->IsDragging());
    EXPECT_EQ(before, slave->viewport()->grab().toImage());
  });
}

TEST(TreeDropTest, ADragAtAnEdgeScrollsEvery50MsOnePixelFasterEachTickUntilThePointerLeavesIt) {
  GuiTest_InChild([] {
    AutoUnlocker frame;   // the test calls into the runtime outside Qt's event loop
    World world;
    Recno_Ref control = world.List(world.values.Control(1), 1, 60);
    Control_TreeInstance* tree = world.Tree(control, 300, 200);
    ASSERT_EQ(QAbstractItemView::ScrollPerPixel, tree->verticalScrollMode());
    QScrollBar* bar = tree->verticalScrollBar();
    std::vector<int> values;
    QElapsedTimer clock;
    std::vector<qint64> times;
    QObject::connect(bar, &QScrollBar::valueChanged, bar, [&](int value) {
      values.push_back(value);
      times.push_back(clock.elapsed());
    });
    QMimeData data;
    clock.start();
    DragOver(tree, QPoint(tree->viewport()->width() / 2, tree->viewport()->height() - 5), data);
    QTRY_VERIFY_WITH_TIMEOUT(values.size() >= 3, 3000);
    // Down, by 1, 2, 3 pixels, a tick about 50 ms after the last (a coarse timer may fire somewhat early).
    EXPECT_EQ(1, values[0]);
    EXPECT_EQ(3, values[1]);
    EXPECT_EQ(6, values[2]);
    EXPECT_GE(times[0], 35);
    EXPECT_GE(times[1] - times[0], 35);
    EXPECT_TRUE(tree->GetDropIndicatorRect().isEmpty());
    // The pointer in the middle: the next tick stops the timer.
    QCursor::setPos(tree->viewport()->mapToGlobal(tree->viewport()->rect().center()));
    QTest::qWait(150);
    const size_t ticks = values.size();
    QTest::qWait(150);
    EXPECT_EQ(ticks, values.size());
    QDragLeaveEvent leave;
    QApplication::sendEvent(tree->viewport(), &leave);
  });
}

// --- table ---------------------------------------------------------------------------------

TEST(TableTest, RowsPerPageShareTheViewportAndTheLastRowOfAPageTakesTheRest) {
  GuiTest_InChild([] {
    World world;
    Recno_Ref control = world.List(world.values.Control(1, 0, 0, 10), 2, 9);
    world.SetNatural("f_Control_XMinSize", control, 4);
    auto* table = world.Make<Control_TableInstance>(control, 300, 200);
    const int header = table->horizontalHeader()->isHidden() ? 0 : table->horizontalHeader()->height();
    table->resize(300, 103 + header + 2 * table->frameWidth() +
                           (table->horizontalScrollBar()->isVisible() ? table->horizontalScrollBar()->height() : 0));
    world.app.Pump();
    ASSERT_EQ(103, table->viewport()->height());
    const int kHeights[] = {25, 25, 25, 28, 25, 25, 25, 28, 25};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(kHeights[i], table->rowHeight(i)) << i;
    // A changed cell is shown (and announced) by itself.
    QSignalSpy changes(table->GetModel(), &QAbstractItemModel::dataChanged);
    world.values.rows.SetText(world.values.rows.Row(4), 2, "changed");
    world.app.Pump();
    QTest::qWait(150);
    world.app.Pump();
    EXPECT_EQ("changed", table->model()->index(3, 1).data().toString().toStdString());
    ASSERT_GE(changes.count(), 1);
    for (const QList<QVariant>& change : changes) EXPECT_LE(change.at(1).value<QModelIndex>().row(), 3);
    EXPECT_EQ(Control_TableInstance::StandardHeaderHeight(), table->horizontalHeader()->maximumHeight());
  });
}

TEST(TableTest, AHeaderClickReportsTheApplicationsColumnAndASingleClickTriggersWithFlag6) {
  GuiTest_InChild([] {
    World world;
    Recno_Ref control = world.List(world.values.Control(1, 0x40, 0, 10), 3, 2);
    auto* table = world.Make<Control_TableInstance>(control, 400, 200);
    QHeaderView* header = table->horizontalHeader();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(header->sectionViewportPosition(1) + 5, header->height() / 2));
    world.app.Pump();
    EXPECT_TRUE(world.Got("ActiveChanged", control, world.values.Args(control, 2)));
    world.values.Clear("Consume", control);
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier,
                      table->visualRect(table->model()->index(1, 0)).center());
    world.app.Pump();
    EXPECT_TRUE(world.Got("Consume", control, world.values.Key(control, "TRIGGER")));
  });
}

// --- column view ---------------------------------------------------------------------------

TEST(ColumnViewTest, RowsShowSortedByTheFirstColumnAndActivationTriggers) {
  GuiTest_InChild([] {
    World world;
    Recno_Ref control = world.List(world.values.Control(1, 0, 0, 24), 1, 3);
    const char* kTexts[] = {"c", "a", "b"};
    for (uint32_t i = 0; i < 3; ++i) {
      ModelTest_App& rows = world.values.rows;
      rows.SetText(rows.Row(i + 1), 1, kTexts[i]);
      rows.SetCell(rows.Row(i + 1), 1, 2, rows.Variant(1, 1, kTexts[i]));   // the sort key
    }
    auto* view = world.Make<Control_ColumnInstance>(control, 400, 200);
    QAbstractItemModel* shown = view->model();
    ASSERT_EQ(3, shown->rowCount());
    EXPECT_EQ("a", shown->index(0, 0).data().toString().toStdString());
    EXPECT_EQ("b", shown->index(1, 0).data().toString().toStdString());
    EXPECT_EQ("c", shown->index(2, 0).data().toString().toStdString());
    world.values.Clear("Consume", control);
    Q_EMIT view->activated(shown->index(0, 0));
    world.app.Pump();
    EXPECT_TRUE(world.Got("Consume", control, world.values.Key(control, "TRIGGER")));
  });
}

// --- the model's notices ---------------------------------------------------------------------

TEST(ModelNoticeTest, ChangesOfDistantRowsAreAnnouncedApart) {
  GuiTest_InChild([] {
    World world;
    Recno_Ref control = world.List(world.values.Control(1), 1, 2000);
    Control_TreeInstance* tree = world.Tree(control, 300, 200);
    tree->scrollToBottom();
    world.app.Pump();
    QSignalSpy changes(tree->GetModel(), &QAbstractItemModel::dataChanged);
    world.values.rows.SetText(world.values.rows.Row(1), 1, "first");
    world.values.rows.SetText(world.values.rows.Row(2000), 1, "last");
    world.app.Pump();
    QTest::qWait(150);
    world.app.Pump();
    ASSERT_GE(changes.count(), 2);
    for (const QList<QVariant>& change : changes) {
      const QModelIndex from = change.at(0).value<QModelIndex>(), to = change.at(1).value<QModelIndex>();
      EXPECT_LT(to.row() - from.row(), 100);
    }
  });
}

// --- the sample ----------------------------------------------------------------------------

TEST(ListPaintSampleTest, TheSamplesTwoLineTreeBesideItsTableTheShadedValuesAndTheTreesEditorInThePicture) {
  GuiTest_InChild([] {
    GuiApp app(GuiTest_Sample(), {"WINDOW"});
    app.Pump();
    QMainWindow* window = ListTest_SampleWindow();
    ASSERT_NE(nullptr, window);
    auto* table = window->centralWidget()->findChild<Control_TableInstance*>();
    auto* tree = window->centralWidget()->findChild<Control_TreeInstance*>();
    ASSERT_NE(nullptr, table);
    ASSERT_NE(nullptr, tree);
    ASSERT_TRUE(table->isVisible());
    QAbstractItemModel* model = table->model();
    ASSERT_EQ(3, model->rowCount());
    ASSERT_EQ(2, model->columnCount());
    EXPECT_EQ("Status", model->index(0, 0).data().toString().toStdString());
    EXPECT_EQ("started", model->index(0, 1).data().toString().toStdString());
    // The table stands beside the tree, in the same row.
    const QRect treeArea(tree->mapTo(window, QPoint(0, 0)), tree->size());
    const QRect tableArea(table->mapTo(window, QPoint(0, 0)), table->size());
    EXPECT_GT(tableArea.left(), treeArea.right());
    EXPECT_EQ(treeArea.top(), tableArea.top());

    app.Pump();
    QImage picture = window->grab().toImage();
    GuiTest_SaveImage(picture, "sample");
    EXPECT_TRUE(ListTest_ShowsAsDrawn(window, picture, table));
    const qreal ratio = picture.devicePixelRatio();
    const QRgb shade = qRgb(0xF7, 0xF7, 0xF7);
    auto pixel = [&](QAbstractItemView* view, QPoint at) {
      return picture.pixel(view->viewport()->mapTo(window, at) * ratio) | 0xFF000000;
    };
    // The table's Value cells are shaded where no text is, its Field cells not.
    // (Row 1 is an alternate row, whose base is that grey in the style's palette.)
    for (int row : {0, 2}) {
      SCOPED_TRACE(row);
      QRect value = table->visualRect(model->index(row, 1)), field = table->visualRect(model->index(row, 0));
      EXPECT_EQ(shade, pixel(table, QPoint(value.right() - 3, value.bottom() - 2)));
      EXPECT_NE(shade, pixel(table, QPoint(field.right() - 3, field.bottom() - 2)));
    }
    // Each tree row shows its Field and, below it in the smaller font, its Value: the two lines of the delegate's
    // layout, the second shaded where no text is and the first not, each with its text in dark pixels.
    QAbstractItemModel* rows = tree->model();
    for (int row = 0; row < 3; ++row) {
      SCOPED_TRACE(row);
      const QModelIndex index = rows->index(row, 0);
      QStyleOptionViewItem option = tree->GetViewOptions();
      option.rect = tree->visualRect(index);
      Control_LineLayout lines = tree->GetDelegate()->LayoutLines(option, index);
      ASSERT_EQ(2u, lines.size());
      EXPECT_EQ(0, lines[0].left.index.column());
      EXPECT_EQ(1, lines[1].left.index.column());
      EXPECT_LT(lines[1].left.option.font.pointSizeF(), lines[0].left.option.font.pointSizeF());
      const QRect first = lines[0].left.option.rect, second = lines[1].left.option.rect;
      EXPECT_EQ(first.bottom() + 1, second.top());
      EXPECT_EQ(shade, pixel(tree, QPoint(second.right() - 3, second.center().y())));
      EXPECT_NE(shade, pixel(tree, QPoint(first.right() - 3, first.center().y())));
      for (const QRect& line : {first, second}) {
        QRect area(tree->viewport()->mapTo(window, line.topLeft()) * ratio, line.size() * ratio);
        int dark = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
          for (int x = area.left(); x <= area.right(); ++x) dark += qGray(picture.pixel(x, y)) < 128;
        EXPECT_GT(dark, 0) << "no text in the line at y " << line.top();
      }
    }
    // The tree's Field cell, the one its two-line rows show, is edited with the text block's line edit over the
    // cell: in the window's picture the selected row's highlight gives way there to the editor's base, in which
    // the editor's selected text is highlighted.
    const QModelIndex edited = rows->index(1, 0);
    tree->setCurrentIndex(edited);
    app.Pump();
    QImage selected = window->grab().toImage();
    tree->Edit(0);
    app.Pump();
    ASSERT_NE(nullptr, Control_CellEditor());
    QWidget* editor = Control_CellEditor()->GetWidget();
    EXPECT_TRUE(tree->isAncestorOf(editor));
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(23u, Control_Evaluate(kControl_Type, Control_CellEditor()->GetObject())->ConstantValue());
    EXPECT_TRUE(tree->visualRect(edited).contains(editor->geometry().center()));
    QImage editing = window->grab().toImage();
    const QRect area(editor->mapTo(window, QPoint(0, 0)) * ratio, editor->size() * ratio);
    auto share = [&](const QImage& image, QColor colour) {
      int n = 0;
      for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) n += (image.pixel(x, y) | 0xFF000000) == (colour.rgb() | 0xFF000000);
      return double(n) / (area.width() * area.height());
    };
    const QColor highlight = editor->palette().color(QPalette::Active, QPalette::Highlight);
    const QColor base = editor->palette().color(QPalette::Active, QPalette::Base);
    EXPECT_GT(share(selected, highlight), 0.5);
    EXPECT_GT(share(editing, base), 0.5) << GuiTest_SaveImage(editing, "editing");
    EXPECT_GT(share(editing, highlight), 0.02);
  });
}

TEST(TableTest, AChangedCellOfALongTableIsRefreshedAlone) {
  GuiTest_InChild([] {
    World world;
    Recno_Ref control = world.List(world.values.Control(1, 0, 0, 10), 4, 1000);
    auto* table = world.Make<Control_TableInstance>(control, 400, 400);
    for (int wait = 0; wait < 3; ++wait) {   // the rows' first notices go out
      QTest::qWait(120);
      world.app.Pump();
    }
    // The area the viewport repaints after each change: that one cell.
    struct Watch : QObject {
      QRegion painted;
      bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) painted += static_cast<QPaintEvent*>(event)->region();
        return false;
      }
    } watch;
    table->viewport()->installEventFilter(&watch);
    for (int turn = 0; turn < 3; ++turn) {
      SCOPED_TRACE(turn);
      watch.painted = QRegion();
      world.values.rows.SetText(world.values.rows.Row(4), 2, "changed " + std::to_string(turn));
      world.app.Pump();
      QTest::qWait(120);
      world.app.Pump();
      QApplication::processEvents();
      EXPECT_EQ("changed " + std::to_string(turn), table->model()->index(3, 1).data().toString().toStdString());
      int cells = 0;
      for (int r = 0; r < table->model()->rowCount(); ++r)
        for (int c = 0; c < 4; ++c) cells += watch.painted.intersects(table->visualRect(table->model()->index(r, c)));
      // (The first change also announces the rows the first paint made, a range over the page.)
      if (turn > 0) {
        EXPECT_EQ(1, cells);
      }
    }
    table->viewport()->removeEventFilter(&watch);
  });
}
