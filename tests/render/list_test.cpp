// The list controls through real trees of a real application: the window of model columns and the label
// diffs, section widths, order and per-page columns, offsets, the selection reports and the closing keys,
// master and slave lists, sorting through the proxy, the event table, and the proxy's order of keys.
// Every model and proxy runs under QAbstractItemModelTester in its fatal mode.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QCheckBox>
#include <QEventLoop>
#include <QLayout>
#include <QMainWindow>
#include <QHeaderView>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTest>
#include <QTimer>
#include <QToolTip>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <typeinfo>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "main/run.h"
#include "platform/setup.h"
#include "render/control_custom.h"
#include "render/control_factory.h"
#include "render/control_header.h"
#include "render/control_list.h"
#include "render/control_proxy.h"
#include "render/control_selection.h"
#include "render/control_tree.h"
#include "render/guitest.h"
#include "render/listapp.h"
#include "render/listworld.h"
#include "render/model_bind.h"
#include "support/tempdir.h"

namespace {

// One list application and the trees a test makes.
class World : public ListTest_World {
 public:
  // The flag selects the application variant in which a list can name another as its master. Tests
  // of coupled lists pass true.
  explicit World(bool master = false) : ListTest_World(ListTest_Application(master)) {}
};

// The row is counted in the model that the view shows, so under a sorting proxy it is the visible
// row, not the source row. The result is in viewport coordinates.
QPoint CenterOf(Control_TreeInstance* tree, int row, int column = 0) {
  return tree->visualRect(tree->model()->index(row, column)).center();
}

// The click goes to the viewport, because that is the widget whose coordinates CenterOf returns
// and which receives a tree's mouse events.
void Click(Control_TreeInstance* tree, int row, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QTest::mouseClick(tree->viewport(), Qt::LeftButton, modifiers, CenterOf(tree, row));
}

}  // namespace

// --- columns ---------------------------------------------------------------------------------

TEST(ListColumnsTest, TheModelShowsAWindowOfAtMost200ExistingColumns) {
  GuiTest_InChild([] {
    World world;
    Recno_Ref wide = world.values.Control(1);
    // One column more than the window holds: the model stops at 200 while the tree still reports
    // all 201.
    world.values.SetNatural("Count2", wide, 201);
    Control_TreeInstance* tree = world.Tree(wide);
    EXPECT_EQ(200, tree->GetModel()->ColumnCount());
    EXPECT_EQ(201, tree->ColumnCount());
    EXPECT_EQ(0, tree->FirstColumn());

    // 1000 columns, 5 per page: the first column follows Control_XOffset with a margin of 40 .. 160.
    Recno_Ref paged = world.values.Control(2);
    world.values.SetNatural("Count2", paged, 1000);
    world.values.SetNatural("YMinSize", paged, 5);
    Control_TreeInstance* pages = world.Tree(paged);
    EXPECT_EQ(0, pages->FirstColumn());
    struct Case {
      uint32_t xOffset;
      int32_t first, shown;
    };
    // The cases build on one another. Offset 500 is outside the first window, so it moves to 500 -
    // 100 = 400. Offset 450 is then 50 columns in, within the margin, and nothing moves. Offset
    // 999 gives 899, with 101 columns left. Offset 1200 is past the end, so the window starts at
    // the last page, 1000 - 5 = 995.
    const Case kCases[] = {{500, 400, 200}, {450, 400, 200}, {999, 899, 101}, {1200, 995, 5}};
    for (const Case& c : kCases) {
      SCOPED_TRACE(c.xOffset);
      world.values.SetNatural("XOffset", paged, c.xOffset);
      world.app.Pump();
      EXPECT_EQ(c.first, pages->FirstColumn());
      EXPECT_EQ(c.shown, pages->GetModel()->ColumnCount());
      // The total stays the same however the window moves, so code that needs all columns must not
      // ask the model for its count.
      EXPECT_EQ(1000, pages->ColumnCount());
    }
  });
}

TEST(ListColumnsTest, ChangedLabelsBecomeColumnInsertsAndRemoves) {
  GuiTest_InChild([] {
    World world;
    struct Case {
      std::vector<std::string> from, to;
      std::vector<std::pair<int, int>> removed, inserted;   // (first, last) of each signal
    };
    // Labels common to the start or the end are kept and only the stretch between them changes.
    // From A, B, C to A, X, B, C that is one insert at 1. From A, B to C, D nothing matches, so
    // both columns are removed and two are inserted.
    const Case kCases[] = {
        {{"A", "B", "C"}, {"A", "X", "B", "C"}, {}, {{1, 1}}},
        {{"A", "B", "C"}, {"A", "C"}, {{1, 1}}, {}},
        {{"A", "B"}, {"C", "D"}, {{0, 1}}, {{0, 1}}},
        {{"A", "B"}, {"A", "B", "E"}, {}, {{2, 2}}},
    };
    uint32_t n = 0;
    for (const Case& c : kCases) {
      SCOPED_TRACE(c.to.size());
      // A new control per case keeps the labels and the tree of one case out of the next.
      Recno_Ref control = world.values.Control(++n, 0x8);
      // Sets the labels and then the count. Going from three labels to two leaves the third in the
      // application, and the lower count hides it.
      auto label = [&](const std::vector<std::string>& labels) {
        for (size_t i = 0; i < labels.size(); ++i)
          world.values.SetTextAt("LabelAt", control, static_cast<uint32_t>(i + 1), labels[i]);
        world.values.SetNatural("Count2", control, static_cast<uint32_t>(labels.size()));
      };
      label(c.from);
      Control_TreeInstance* tree = world.Tree(control);
      ASSERT_EQ(static_cast<int>(c.from.size()), tree->GetModel()->ColumnCount());
      // The spies are attached after the first labels are shown, so the signals of the initial
      // fill are not counted.
      QSignalSpy inserted(tree->GetModel(), &QAbstractItemModel::columnsInserted);
      QSignalSpy removed(tree->GetModel(), &QAbstractItemModel::columnsRemoved);
      label(c.to);
      world.app.Pump();
      // The first argument of these signals is the parent index, so the range is in arguments 1
      // and 2.
      auto ranges = [](QSignalSpy& spy) {
        std::vector<std::pair<int, int>> all;
        for (const QList<QVariant>& signal : spy) all.emplace_back(signal.at(1).toInt(), signal.at(2).toInt());
        return all;
      };
      EXPECT_EQ(c.inserted, ranges(inserted));
      EXPECT_EQ(c.removed, ranges(removed));
      EXPECT_EQ(static_cast<int>(c.to.size()), tree->GetModel()->ColumnCount());
    }
  });
}

TEST(ListColumnsTest, WidthsOrderAndHiddenColumnsComeFromTheApplication) {
  GuiTest_InChild([] {
    World world;
    struct Case {
      std::vector<uint32_t> positions;   // Control_PositionAt of columns 1..3 (0: none)
      std::vector<int> visual;           // the visual index of each logical column
      const char* warning;               // a line the warnings log must have, or ""
    };
    // Positions count from 1 and visual indexes from 0. Positions 3, 1, 2 put the first column
    // last, at visual index 2. In the second case the first two columns both ask for position 2:
    // the first gets index 1, the other moves on to 2, and the third takes 0. In the last two
    // cases the order stays as it was and a warning is logged.
    const Case kCases[] = {
        {{3, 1, 2}, {2, 0, 1}, ""},
        {{2, 2, 1}, {1, 2, 0}, ""},   // two claim position 2: the first column gets it
        {{1, 2, 7}, {0, 1, 2}, "Strange position of column 3 - 6"},
        {{2, 0, 0}, {0, 1, 2}, "Skipping moveSection 0 -> 1"},
    };
    uint32_t n = 0;
    for (const Case& c : kCases) {
      SCOPED_TRACE(n);
      Recno_Ref control = world.values.Control(++n);
      world.values.SetNatural("Count2", control, 3);
      for (uint32_t k = 1; k <= 3; ++k) {
        // The widths are 50, 60 and 70, different for each column so that a mix-up between logical
        // and visual indexes would show.
        world.values.SetNaturalAt("SizeHintAt", control, k, 40 + 10 * k);
        world.values.SetNaturalAt("PositionAt", control, k, c.positions[k - 1]);
      }
      // A collapsible column starts hidden here. It still has a visual index, which the loop below
      // checks for all three.
      world.values.SetBoolAt("CollapsibleAt", control, 3, true);
      Control_TreeInstance* tree = world.Tree(control);
      QHeaderView* header = tree->header();
      EXPECT_EQ(50, header->sectionSize(0));
      EXPECT_EQ(60, header->sectionSize(1));
      EXPECT_TRUE(tree->isColumnHidden(2));
      EXPECT_FALSE(tree->isColumnHidden(1));
      for (int logical = 0; logical < 3; ++logical) EXPECT_EQ(c.visual[logical], header->visualIndex(logical));
      // All cases share one log, which keeps earlier lines, so a case without a warning cannot
      // check that the log is empty.
      if (*c.warning) {
        EXPECT_NE(std::string::npos, world.app.Warnings().find(c.warning));
      }
    }
  });
}

TEST(ListColumnsTest, AResizeOfAPerPageColumnShowsTheCountAndReportsANegativeWidth) {
  GuiTest_InChild([] {
    World world;
    struct Case {
      uint32_t maxColumns;
      int perPage;   // after the release
    };
    // Four columns share 400 pixels, 100 each. Dragged to 130, 400 / 130 leaves room for 3 whole
    // columns. An upper bound of 2 cuts that to 2, while 10 changes nothing.
    const Case kCases[] = {{10, 3}, {0, 3}, {2, 2}};   // 0 sets no upper bound
    uint32_t n = 0;
    for (const Case& c : kCases) {
      SCOPED_TRACE(c.maxColumns);
      Recno_Ref control = world.values.Control(++n);
      world.values.SetNatural("Count2", control, 8);
      world.values.SetNatural("YMinSize", control, 4);
      world.values.SetNatural("MaxColumns", control, c.maxColumns);
      world.values.SetText("Label", control, "Columns: @");
      Control_TreeInstance* tree = world.Tree(control);
      // The difference between tree and viewport is added so that the viewport, which the columns
      // share, is exactly 400 wide. The numbers below depend on that.
      tree->resize(400 + tree->width() - tree->viewport()->width(), 300);
      world.app.Pump();
      ASSERT_EQ(400, tree->viewport()->width());
      QHeaderView* header = tree->header();
      EXPECT_EQ(100, header->sectionSize(0));
      EXPECT_EQ(100, header->sectionSize(7));

      // The user drags the handle between the first two sections from 100 to 130.
      QWidget* handle = header->viewport();
      int y = header->height() / 2;
      // x = 99 is the last pixel of the first section, inside the zone where the header starts a
      // resize instead of a click.
      QTest::mousePress(handle, Qt::LeftButton, Qt::NoModifier, QPoint(99, y));
      // The move is built by hand with the left button held, so that the header takes it as a
      // drag. From 99 to 129 is 30 pixels, which makes 130 of 100.
      QMouseEvent move(QEvent::MouseMove, QPointF(129, y), handle->mapToGlobal(QPointF(129, y)), Qt::NoButton,
                       Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(handle, &move);
      EXPECT_EQ(130, header->sectionSize(0));
      EXPECT_EQ(130, header->sectionSize(5)) << "every later column takes the new width";
      // The label's @ is replaced by the number of columns that fit. The text is checked for the
      // cases that end with 3.
      if (c.perPage == 3) {
        EXPECT_EQ(QString("Columns: 3"), QToolTip::text());
      }
      // While the button is down the width is just noted under its column. The minus sign marks it
      // as the width of a per-page column.
      EXPECT_EQ(-130, tree->PendingSectionSizes().value(0));
      QTest::mouseRelease(handle, Qt::LeftButton, Qt::NoModifier, QPoint(129, y));
      world.app.Pump();
      EXPECT_TRUE(tree->PendingSectionSizes().isEmpty());
      // The application takes naturals, so the negative width -130 is sent as 1000000 + 130, and
      // column 0 as 1.
      EXPECT_TRUE(world.Got("SplitterMoved", control, world.values.Args(control, 1, 1000130)));
      EXPECT_EQ(c.perPage, tree->ColumnsPerPage());
      // After the release the columns fill the viewport evenly again: 133 pixels for three, 200
      // for two. The dragged width of 130 served only to find the count.
      EXPECT_EQ(400 / c.perPage, header->sectionSize(0));
    }
  });
}

// --- offsets ---------------------------------------------------------------------------------

TEST(ListOffsetTest, TheApplicationsVerticalOffsetIsAppliedOnceAndReportsAreNotEchoed) {
  GuiTest_InChild([] {
    World world;
    // Sixty rows in a view 200 pixels high give the scroll bar a range that reaches past the
    // offsets used here.
    Recno_Ref control = world.List(world.values.Control(1), 1, 60);
    world.values.SetNatural("YOffset", control, 40);
    Control_TreeInstance* tree = world.Tree(control, 300, 200);
    EXPECT_EQ(40, tree->verticalScrollBar()->value());

    // Later offsets from the application are not applied. Otherwise its answer to a report could
    // pull the view back while the user is still scrolling.
    world.values.SetNatural("YOffset", control, 100);
    world.app.Pump();
    EXPECT_EQ(40, tree->verticalScrollBar()->value()) << "applied only once";

    tree->verticalScrollBar()->setValue(70);
    world.app.Pump();
    EXPECT_EQ(0, tree->PendingYOffsetReports());
    // The report is the offset plus one, so 70 arrives as 71.
    EXPECT_TRUE(world.Got("YOffsetChanged", control, world.values.Args(control, 71)));
    // The application's own offset is still 100 at this point, and the view stays where the user
    // put it.
    EXPECT_EQ(70, tree->verticalScrollBar()->value());
  });
}

// --- selection -------------------------------------------------------------------------------

TEST(ListSelectionTest, ClicksAreReportedAsSelectEventsAndClearingAsEscape) {
  GuiTest_InChild([] {
    World world;
    Recno_Ref control = world.List(world.values.Control(1, 0x100), 2, 6);
    Control_TreeInstance* tree = world.Tree(control);
    // Checks the last recorded selection event: its kind, then the first and last row, both
    // counted from 1. A click on row index 1 is therefore 2, 2.
    auto selected = [&](uint32_t kind, uint32_t top, uint32_t bottom) {
      return world.Got("Select", control, world.values.Args(control, kind, top, bottom));
    };

    Click(tree, 1);
    world.app.Pump();
    EXPECT_TRUE(selected(1, 2, 2));
    EXPECT_TRUE(world.Got("MakeCurrent", control, world.values.Args(control, 1, 2))) << "the current row moved";
    // The block must be back at zero after each round trip. If it stayed raised, the selection
    // would remain out of step with the application.
    EXPECT_EQ(0, tree->SelectionSyncBlock());

    // The record is cleared first, since the earlier and equal report would otherwise hide whether
    // a new one came.
    world.values.Clear("Select", control);
    Click(tree, 1);
    world.app.Pump();
    EXPECT_FALSE(world.values.Last("Select", control)) << "the same single row again";

    // The top row is still 2 and only the bottom moves, from 2 to 4. That is enough of a
    // difference to be reported.
    Click(tree, 3, Qt::ShiftModifier);
    world.app.Pump();
    Recno_Ref extended = world.values.Last("Select", control);
    EXPECT_TRUE(extended) << "the bottom row changed";
    // Which flags the view selects with is Qt's choice, so several kinds are accepted but the row
    // range is fixed.
    EXPECT_TRUE(selected(1, 2, 4) || selected(2, 2, 4) || selected(5, 2, 4));

    Click(tree, 5, Qt::ControlModifier);
    world.app.Pump();
    // Qt 6 selects an unselected row on a Ctrl press (and deselects a selected one) rather than toggling it.
    EXPECT_TRUE(selected(2, 6, 6) || selected(4, 6, 6) || selected(7, 6, 6));

    // The kinds of the flags Qt or the list select with.
    using F = QItemSelectionModel;
    struct Case {
      QItemSelectionModel::SelectionFlags flags;
      uint32_t kind;
    };
    // Clear-and-select is 1; select, deselect and toggle are 2, 3 and 4; the same three with
    // Current are 5, 6 and 7.
    const Case kKinds[] = {{F::ClearAndSelect, 1}, {F::Select, 2}, {F::Deselect, 3}, {F::Toggle, 4},
                           {F::Select | F::Current, 5}, {F::Deselect | F::Current, 6}, {F::Toggle | F::Current, 7}};
    for (const Case& k : kKinds) {
      SCOPED_TRACE(k.kind);
      world.values.Clear("Select", control);
      // The remainder gives rows 1, 2, 3, 4, 0, 1, 2. Neighbouring cases use different rows, so
      // the rule against repeating a single row does not swallow a report.
      QModelIndex row = tree->model()->index(k.kind % 5, 0);
      tree->selectionModel()->select(QItemSelection(row, row), k.flags | F::Rows);
      world.app.Pump();
      uint32_t n = static_cast<uint32_t>(k.kind % 5) + 1;
      EXPECT_TRUE(selected(k.kind, n, n));
    }
    // Two ranges: the second is kind 8.
    QItemSelection two(tree->model()->index(0, 0), tree->model()->index(0, 0));
    two.select(tree->model()->index(3, 0), tree->model()->index(4, 0));
    tree->selectionModel()->select(two, F::Select | F::Rows);
    world.app.Pump();
    EXPECT_TRUE(selected(8, 4, 5));

    // clear() drops the selection and the current index together. The first is reported as the key
    // Esc, the second as ClearCurrent.
    tree->selectionModel()->clear();
    world.app.Pump();
    EXPECT_TRUE(world.Got("Consume", control, world.values.Key(control, "Esc")));
    EXPECT_TRUE(world.Got("ClearCurrent", control, world.app.Holder("b")->MakeBool(true)));
    EXPECT_EQ(0, tree->SelectionSyncBlock());
  });
}

TEST(ListSelectionTest, AMasterShowsItsSelectionInItsSlaveWithoutASecondReport) {
  GuiTest_InChild([] {
    World world(true);
    Recno_Ref a = world.values.Control(1);   // its master, tree 999, does not exist
    // The third argument is the number of the master, so this list follows list 1.
    Recno_Ref b = world.values.Control(2, 0x100, 1);
    for (const Recno_Ref& control : {a, b}) {
      world.values.SetNatural("Count2", control, 1);
      world.values.SetRows(control, 4);
    }
    Control_TreeInstance* master = world.Tree(a);
    EXPECT_NE(std::string::npos, world.app.Warnings().find("Master ")) << world.app.Warnings();
    EXPECT_NE(std::string::npos, world.app.Warnings().find(" not found"));
    // The master is made first, because the slave looks for it when it is created. The coupling
    // then goes both ways: each has the other as its sibling.
    Control_TreeInstance* slave = world.Tree(b);
    EXPECT_EQ(slave, master->GetSibling());
    EXPECT_EQ(master, slave->GetSibling());
    EXPECT_TRUE(slave->HasMaster());

    Click(master, 2);
    world.app.Pump();
    EXPECT_TRUE(world.Got("Select", a, world.values.Args(a, 1, 3, 3)));
    // The slave's selection was set by its master and not by the user. A report from here would
    // tell the application about the same click twice.
    EXPECT_FALSE(world.values.Last("Select", b));
    EXPECT_TRUE(slave->selectionModel()->isRowSelected(2, QModelIndex()));
    EXPECT_FALSE(slave->selectionModel()->isRowSelected(1, QModelIndex()));

    // A second slave keeps its master but is not coupled; a master that is no list couples nothing.
    Recno_Ref c = world.values.Control(3, 0, 1);
    world.values.SetNatural("Count2", c, 1);
    // A master has one sibling. A further slave logs a warning and leaves the existing pair as it
    // was, though it still counts as having a master.
    Control_TreeInstance* second = world.Tree(c);
    EXPECT_NE(std::string::npos, world.app.Warnings().find("Cannot attach sibling"));
    EXPECT_TRUE(second->HasMaster());
    EXPECT_EQ(slave, master->GetSibling());
    // Number 4 is a custom control and no tree, so list 5, which names it as its master, finds a
    // control it cannot couple with.
    world.lists.emplace_back(new Control_CustomInstance(world.values.Control(4), nullptr, true));
    Recno_Ref d = world.values.Control(5, 0, 4);
    world.values.SetNatural("Count2", d, 1);
    Control_TreeInstance* orphan = world.Tree(d);
    EXPECT_NE(std::string::npos, world.app.Warnings().find("Master not a list"));
    EXPECT_TRUE(orphan->HasMaster());
    EXPECT_EQ(nullptr, orphan->GetSibling());

    // Destroying the slave uncouples the master.
    for (auto& tree : world.lists)
      if (tree.get() == slave) tree.reset();
    EXPECT_EQ(nullptr, master->GetSibling());
    // The slave was the coupled sibling, so detaching it must pass without a warning.
    EXPECT_EQ(std::string::npos, world.app.Warnings().find("Cannot detach sibling"));
  });
}

// --- sorting -----------------------------------------------------------------------------------

TEST(ListSortTest, ControlActiveChoosesTheSortColumnAndOrder) {
  GuiTest_InChild([] {
    World world;
    Recno_Ref control = world.List(world.values.Control(1), 3, 4);
    // In ascending order the keys a, b, c, d are in source rows 2, 0, 3, 1. Descending is the
    // exact reverse.
    const char* const kKeys[] = {"b", "d", "a", "c"};   // rows 1..4, column 3
    for (uint32_t i = 1; i <= 4; ++i)
      world.values.rows.SetCell(world.values.rows.Row(i), 3, 2, world.values.rows.Variant(1, 1, kKeys[i - 1]));
    Control_TreeInstance* tree = world.Tree(control);
    // Maps each visible row back to its source row, which shows the order without relying on the
    // displayed texts.
    auto order = [&] {
      std::vector<int> rows;
      for (int r = 0; r < tree->model()->rowCount(); ++r)
        rows.push_back(tree->GetProxy()->mapToSource(tree->model()->index(r, 0)).row());
      return rows;
    };
    struct Case {
      uint32_t active;
      int column;
      Qt::SortOrder order;
      std::vector<int> rows;   // source rows from the top
    };
    // The value is the column counted from 1, plus 1000000 for descending: 1000003 sorts by column
    // index 2 downwards. A 0 turns sorting off, which Qt expresses as column -1, and the rows
    // return to source order.
    const Case kCases[] = {
        {1000003, 2, Qt::DescendingOrder, {1, 3, 0, 2}},
        {3, 2, Qt::AscendingOrder, {2, 0, 3, 1}},
        {0, -1, Qt::AscendingOrder, {0, 1, 2, 3}},
    };
    for (const Case& c : kCases) {
      SCOPED_TRACE(c.active);
      world.values.SetNatural("Active", control, c.active);
      world.app.Pump();
      EXPECT_EQ(c.column, tree->GetProxy()->sortColumn());
      // Without a sort column the direction has no effect on the rows, so it is not compared.
      if (c.column >= 0) {
        EXPECT_EQ(c.order, tree->GetProxy()->sortOrder());
      }
      EXPECT_EQ(c.rows, order());
    }
  });
}

TEST(ListSortTest, TheProxysOrderIsTotal) {
  GuiTest_InChild([] {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
      const char* name;
      std::vector<QVariant> keys;   // by source row
      std::vector<int> ascending;   // source rows from the top
    };
    // Ties keep source order: keys 2, 1, 2, 1 give rows 1, 3, 0, 2. Invalid keys come first and
    // numbers before texts. The largest unsigned value must come after -1 and 7; converted to a
    // signed 64-bit number it would equal -1.
    const Case kCases[] = {
        {"equal keys keep model order", {QVariant(2), QVariant(1), QVariant(2), QVariant(1)}, {1, 3, 0, 2}},
        {"an invalid key first", {QVariant(QString("x")), QVariant(), QVariant(3), QVariant()}, {1, 3, 2, 0}},
        {"case-sensitive texts", {QVariant(QString("a")), QVariant(QString("B"))}, {1, 0}},
        {"NaN after every number", {QVariant(nan), QVariant(5.0), QVariant(nan), QVariant(-1.0)}, {3, 1, 0, 2}},
        {"integers exactly", {QVariant(qulonglong(18446744073709551615ull)), QVariant(qlonglong(-1)), QVariant(7)}, {1, 2, 0}},
        {"bytes bytewise", {QVariant(QByteArray("b")), QVariant(QByteArray("a\xff")), QVariant(QByteArray("a"))}, {2, 1, 0}},
    };
    for (const Case& c : kCases) {
      SCOPED_TRACE(c.name);
      QStandardItemModel source;
      for (const QVariant& key : c.keys) {
        auto* item = new QStandardItem;
        // The key is stored under the role that the proxy is told to sort by below. Under the
        // default display role the proxy would compare something else.
        item->setData(key, Qt::UserRole);
        source.appendRow(item);
      }
      Control_ProxyModel proxy(nullptr);
      // The tester is attached before the source is set, so it also watches the reset and the sort
      // that follow.
      QAbstractItemModelTester tester(&proxy, QAbstractItemModelTester::FailureReportingMode::Fatal);
      proxy.setSourceModel(&source);
      proxy.setSortRole(Qt::UserRole);
      proxy.sort(0, Qt::AscendingOrder);
      std::vector<int> rows;
      for (int r = 0; r < proxy.rowCount(); ++r) rows.push_back(proxy.mapToSource(proxy.index(r, 0)).row());
      EXPECT_EQ(c.ascending, rows);
      // Never both ways round.
      for (const QVariant& l : c.keys)
        for (const QVariant& r : c.keys)
          EXPECT_FALSE(Control_ProxyModel::CompareKeys(l, r) < 0 && Control_ProxyModel::CompareKeys(r, l) < 0);
    }
  });
}

// --- events ----------------------------------------------------------------------------------

TEST(ListEventTest, EachEventReachesItsMethod) {
  GuiTest_InChild([] {
    World world;
    Recno_Ref c = world.values.Control(1);
    ListTest_App& v = world.values;
    // Coordinates stand for column and row here, not pixels, and Alt is the one modifier the cases
    // vary.
    auto mouse = [](int32_t code, int32_t x, int32_t y, int32_t button, bool alt = false) {
      Input_Event event;
      event.InitMouse(code, x, y, false, false, alt, button);
      return event;
    };
    auto key = [](int32_t code, bool ctrl = false) {
      Input_Event event;
      event.InitKey(code, false, ctrl, false);
      return event;
    };
    struct Case {
      const char* name;
      Input_Event event;
      const char* method;
      Recno_Ref argument;
    };
    // The events that carry no argument of their own are recorded as true under the control.
    Recno_Ref yes = world.app.Holder("b")->MakeBool(true);
    // Columns and rows are sent counted from 1, so x = 4, y = 2 becomes 5, 3. Values below zero
    // cannot be naturals and are moved above 1000000: a drop at row -1 gives 1000001, no current
    // row gives 1000000, and width -150 gives 1000150. For code 200002 the button tells the axis,
    // 1 for x and 2 for y.
    const Case kCases[] = {
        {"drop above the top", mouse(200011, 2, -1, 1), "DropBefore", v.Args(c, 3, 1000001)},
        {"drop at 0", mouse(200011, 0, 0, 1), "DropBefore", v.Args(c, 1, 1)},
        {"drag move", mouse(200034, 4, 2, 1), "DragMoveBefore", v.Args(c, 5, 3)},
        {"header click", mouse(200010, 4, 0, 1), "ActiveChanged", v.Args(c, 5)},
        {"x offset", mouse(200002, 7, 0, 1), "XOffsetChanged", v.Args(c, 8)},
        {"y offset", mouse(200002, 0, 30, 2), "YOffsetChanged", v.Args(c, 31)},
        {"section moved", mouse(200000, 1, 2, 1, true), "MovedAt", v.Args(c, 2, 3)},
        {"width", mouse(200012, 0, 80, 1), "SplitterMoved", v.Args(c, 1, 80)},
        {"per-page width", mouse(200012, 2, -150, 1), "SplitterMoved", v.Args(c, 3, 1000150)},
        {"toggle", mouse(200016, 3, 0, 1, true), "ToggleAt", v.Args(c, 4)},
        {"current without a row", mouse(200017, 1, -1, 0), "MakeCurrent", v.Args(c, 2, 1000000)},
        {"current", mouse(200017, 1, 4, 0), "MakeCurrent", v.Args(c, 2, 5)},
        {"no current", mouse(200017, -1, -1, 0), "ClearCurrent", yes},
        {"select", mouse(200003, 2, 3, 1), "Select", v.Args(c, 1, 3, 4)},
        {"drag left", key(100028), "LeaveDrag", yes},
        {"a key", key(27), "Consume", v.Key(c, "Esc")},
        {"a key with Ctrl", key(32, true), "Consume", v.Key(c, "Ctrl+Space")},
    };
    for (const Case& k : kCases) {
      SCOPED_TRACE(k.name);
      // Several cases use the same method, so the last record is cleared to keep an earlier one
      // from passing for this event's.
      v.Clear(k.method, c);
      // The handler is called directly, without a tree or the queue, so the record is there as
      // soon as it returns.
      EXPECT_TRUE(Control_HandleListEvent(c, k.event));
      EXPECT_TRUE(world.Got(k.method, c, k.argument));
    }
    // Down is handled without a method; a cell hit without Alt is thrown out.
    EXPECT_TRUE(Control_HandleListEvent(c, key(100025)));
    // The same code with Alt was a moved section in the table above. Without Alt it has no method,
    // but it still counts as handled and leaves a line in the log.
    EXPECT_TRUE(Control_HandleListEvent(c, mouse(200000, 5, 5, 1)));
    EXPECT_NE(std::string::npos, world.app.Warnings().find("Throwing out key SINGLE"));
  });
}

TEST(ListEventTest, TheHeaderAndTheViewReportThroughTheQueue) {
  GuiTest_InChild([] {
    World world;
    Recno_Ref c = world.values.Control(1, 0x8);
    world.values.SetNatural("Count2", c, 3);
    for (uint32_t k = 1; k <= 3; ++k) world.values.SetTextAt("LabelAt", c, k, "L" + std::to_string(k));
    world.values.SetRows(c, 3);
    world.values.SetBool("CanReorderColumns", c, true);
    world.values.SetBool("CustomTab", c, true);   // sortable: the sections take clicks
    Control_TreeInstance* tree = world.Tree(c);
    QHeaderView* header = tree->header();
    // Five pixels into the section keeps the click clear of the resize zone at its edge, where it
    // would not count as a click on the header.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(header->sectionViewportPosition(1) + 5, header->height() / 2));
    world.app.Pump();
    EXPECT_TRUE(world.Got("ActiveChanged", c, world.values.Args(c, 2)));
    // Moving the section in code sends the same signal as a drag by the user. Visual index 0 to 2
    // is reported as 1 to 3.
    header->moveSection(0, 2);
    world.app.Pump();
    EXPECT_TRUE(world.Got("MovedAt", c, world.values.Args(c, 1, 3)));

    // Services: the current row is not read once the view has one; edit and toggle reads need their calls.
    Click(tree, 0);
    world.app.Pump();
    // The application now names row 3 while the view stands on the first row. A plain read leaves
    // the view's row alone, and passing true takes the application's.
    world.values.rows.app.Invoke("l_setCurrentRow", world.app.Holder("l_ccr")->MakePair(c, world.values.rows.Row(3)));
    EXPECT_FALSE(tree->ReadCurrentRow(false));
    EXPECT_TRUE(tree->ReadCurrentRow(true));
    world.values.SetBoolAt("CanEditAt", c, 1, true);
    EXPECT_FALSE(tree->ReadCanEdit(0));
    EXPECT_FALSE(tree->ReadCanToggle(0));
  });
}

TEST(ListEventTest, DownAfterAnEditMovesOnlyWhenEverythingIsUpToDate) {
  GuiTest_InChild([] {
    World world;
    Recno_Ref c = world.List(world.values.Control(1), 1, 3);
    Control_TreeInstance* tree = world.Tree(c);
    // The click gives the tree a current row, from which Down can move on.
    Click(tree, 0);
    world.app.Pump();
    Input_Event down;
    down.InitKey(100025, false, false, false);
    // With the control marked dirty its rows may still change, so Down is refused: the call
    // returns false and the current row stays. After the pump the same event moves one row and
    // selects it.
    Control_GetFoundry()->MarkDirty(c);
    EXPECT_FALSE(tree->HandleEvent(down, false));
    EXPECT_EQ(0, tree->currentIndex().row());
    world.app.Pump();
    EXPECT_TRUE(tree->HandleEvent(down, false));
    EXPECT_EQ(1, tree->currentIndex().row());
    EXPECT_TRUE(tree->selectionModel()->isRowSelected(1, QModelIndex()));
  });
}

// --- the sample ------------------------------------------------------------------------------

TEST(ListSampleTest, TheSamplesTreeShowsItsRecordsSortsByAHeaderClickAndIsInThePicture) {
  GuiTest_InChild([] {
    GuiApp app(GuiTest_Sample(), {"WINDOW"});
    app.Pump();
    // This test runs the sample application and not a World, so its window and tree have to be
    // looked up.
    QMainWindow* window = ListTest_SampleWindow();
    ASSERT_NE(nullptr, window);
    auto* tree = window->centralWidget()->findChild<Control_TreeInstance*>();
    ASSERT_NE(nullptr, tree);
    ASSERT_TRUE(tree->isVisible());
    // Trees made through World are watched already; this one comes from the sample and has to be
    // handed over.
    World::Watch(tree);
    QAbstractItemModel* model = tree->model();
    ASSERT_EQ(2, model->columnCount());
    EXPECT_EQ("Field", model->headerData(0, Qt::Horizontal).toString().toStdString());
    EXPECT_EQ("Value", model->headerData(1, Qt::Horizontal).toString().toStdString());
    // Reads the texts of the top-level rows in visible order. Children are left out, so the counts
    // do not depend on what is expanded.
    auto column = [&](int c) {
      std::vector<std::string> texts;
      for (int r = 0; r < model->rowCount(); ++r) texts.push_back(model->index(r, c).data().toString().toStdString());
      return texts;
    };
    // Before the click the rows stand in the application's order, which is not alphabetical. The
    // check after the click can therefore fail if no sorting took place.
    EXPECT_EQ((std::vector<std::string>{"Status", "Greeting", "Window"}), column(0));
    EXPECT_EQ((std::vector<std::string>{"started", "hello", "Zuv sample"}), column(1));
    EXPECT_TRUE(model->hasChildren(model->index(2, 0)));

    // The rows are two-line: the header shows the one column their rows show, and a click on it sorts by the
    // fields; the application's TreeSort follows.
    ASSERT_TRUE(tree->IsTwoLineRows());
    QHeaderView* header = tree->header();
    ASSERT_TRUE(header->isVisible());
    EXPECT_TRUE(tree->isColumnHidden(1));
    // The click goes to the first section, the one that is still shown while the second is hidden.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(header->sectionViewportPosition(0) + 5, header->height() / 2));
    app.Pump();
    // (The focus the click gave the tree reached Control_Consume, which the sample answers by setting Status.)
    std::vector<std::string> fields = column(0), sorted = fields;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, fields);
    EXPECT_EQ("Greeting", fields.front());
    EXPECT_EQ(0, tree->GetProxy()->sortColumn());
    {
      AutoUnlocker frame;
      int32_t state = 0;
      Recno_Ref sorted = app.Column("treesort")->GetValueState(app.LaunchRow(), nullptr, state);
      ASSERT_TRUE(sorted);
      // The application keeps the column counted from 1, so 1 here matches sort column 0 in the
      // proxy.
      EXPECT_EQ(1u, sorted->ConstantValue());
    }
    // The check box is untouched by the tree's header.
    EXPECT_FALSE(window->centralWidget()->findChild<QCheckBox*>()->isChecked());

    // The window's picture holds the tree as the tree draws itself.
    app.Pump();
    // Pumped just before, so that the picture shows the sorted rows and not a state with updates
    // still waiting.
    QImage picture = window->grab().toImage();
    EXPECT_TRUE(ListTest_ShowsAsDrawn(window, picture, tree)) << GuiTest_SaveImage(picture, "window");

    // Expanding "Window" shows its child.
    const QModelIndex windowRow = model->index(2, 0);   // the last row by field now
    // The index was taken after sorting, when Window is the last of Greeting, Status and Window.
    // An index found by row before the click could name another record.
    ASSERT_EQ("Window", windowRow.data().toString().toStdString());
    tree->expand(windowRow);
    app.Pump();
    QModelIndex child = model->index(0, 0, windowRow);
    ASSERT_TRUE(child.isValid());
    EXPECT_EQ("Tree", child.data().toString().toStdString());
    EXPECT_TRUE(tree->isExpanded(windowRow));
    // Having a child in the model does not prove that it is displayed; indexBelow asks the view
    // for the next visible row.
    EXPECT_EQ("Tree", tree->indexBelow(windowRow).data().toString().toStdString()) << "shown below its parent";
  });
}

TEST(ListSelectionTest, ASlaveRetriesTheMastersScrollPositionUntilItsRangeAllowsIt) {
  GuiTest_InChild([] {
    World world(true);
    Recno_Ref a = world.values.Control(1);
    Recno_Ref b = world.values.Control(2, 0, 1);
    world.values.SetNatural("Count2", a, 1);
    world.values.SetNatural("Count2", b, 1);
    // Sixty rows against three: the master can scroll to 300 while the slave has no such range
    // yet.
    world.values.SetRows(a, 60);
    world.values.SetRows(b, 3);
    Control_TreeInstance* master = world.Tree(a, 300, 200);
    Control_TreeInstance* slave = world.Tree(b, 300, 200);
    ASSERT_EQ(master, slave->GetSibling());
    master->verticalScrollBar()->setValue(300);
    world.app.Pump();
    EXPECT_EQ(300, master->verticalScrollBar()->value());
    // The position is not lost when the slave cannot take it. It is kept and tried again once more
    // rows have arrived.
    EXPECT_EQ(0, slave->verticalScrollBar()->value()) << "the slave's range is too short yet";
    world.values.SetRows(b, 60);
    world.app.Pump();
    QEventLoop loop;
    // The retry depends on time passing, so a real event loop runs for 700 milliseconds where a
    // pump might return too early.
    QTimer::singleShot(700, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_EQ(300, slave->verticalScrollBar()->value());
    // In step again: the slave's own scrolling moves the master.
    slave->verticalScrollBar()->setValue(120);
    // Checked without a pump: the slave's scroll bar moves the master's directly.
    EXPECT_EQ(120, master->verticalScrollBar()->value());
  });
}

TEST(ListSelectionTest, WithoutTheProxyTheViewAndSelectionWorkOnTheModel) {
  GuiTest_InChild([] {
    World world;
    // The bit 0x800 leaves the proxy out, so the tree, its selection and the reports use the
    // model's own indexes.
    Recno_Ref c = world.List(world.values.Control(1, 0x800), 1, 4);
    Control_TreeInstance* tree = world.Tree(c);
    EXPECT_EQ(nullptr, tree->GetProxy());
    EXPECT_EQ(tree->GetModel(), tree->model());
    EXPECT_EQ(tree->GetModel(), tree->selectionModel()->model());
    Click(tree, 2);
    world.app.Pump();
    EXPECT_TRUE(world.Got("Select", c, world.values.Args(c, 1, 3, 3)));
    // Without a proxy there is nothing to map, and the source index is the view's index itself.
    // Code that calls GetProxy must allow for null here.
    EXPECT_EQ(tree->GetModel()->index(2, 0), tree->CurrentSourceIndex());
  });
}

TEST(ListEventTest, TabMovesBetweenEditableCellsAndOnToTheNextRow) {
  GuiTest_InChild([] {
    World world;
    Recno_Ref c = world.values.Control(1, 0x800000);   // cells one by one, Tab between them
    world.values.SetNatural("Count2", c, 3);
    for (uint32_t k = 1; k <= 3; ++k) world.values.SetNaturalAt("SizeHintAt", c, k, 80);
    world.values.SetRows(c, 3);
    // Columns 1 and 2 can be edited and column 3 cannot, which makes Tab and the arrow keys behave
    // differently.
    world.values.SetBoolAt("CanEditAt", c, 1, true);
    world.values.SetBoolAt("CanEditAt", c, 2, true);
    Control_TreeInstance* tree = world.Tree(c);
    tree->setFocus();
    // NoUpdate sets the starting cell without selecting it, so the steps begin from a current cell
    // alone.
    tree->selectionModel()->setCurrentIndex(tree->model()->index(0, 0), QItemSelectionModel::NoUpdate);
    struct Step {
      Qt::Key key;
      int row, column;
    };
    const Step kSteps[] = {{Qt::Key_Tab, 0, 1},     // the next editable cell
                           {Qt::Key_Tab, 1, 0},     // column 3 cannot be edited: the next row's first cell
                           {Qt::Key_Right, 1, 1},   // arrows move to any visible cell
                           {Qt::Key_Right, 1, 2},
                           {Qt::Key_Right, 1, 2}};  // and stop at the end
    // Each step starts where the last one ended, so one wrong move also fails those after it. The
    // last Right repeats the cell before it, because there is no further column to move to.
    for (const Step& step : kSteps) {
      QTest::keyClick(tree, step.key);
      world.app.Pump();
      EXPECT_EQ(step.row, tree->currentIndex().row());
      EXPECT_EQ(step.column, tree->currentIndex().column());
    }
  });
}
