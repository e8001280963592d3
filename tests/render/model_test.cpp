// The item model under plain Qt views over a real application's rows: the Row and Variant binding, the
// Variant conversion, the synchronisation of children, cells and their coalesced changes, rows' events,
// and the QAbstractItemModel answers, with QAbstractItemModelTester watching in its fatal mode.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QBrush>
#include <QDate>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMimeData>
#include <QPersistentModelIndex>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QTime>
#include <QTimer>
#include <QTreeView>

#include <algorithm>
#include <functional>
#include <cstdio>
#include <memory>
#include <string>

#include "error/errors.h"
#include "events/depend.h"
#include "main/run.h"
#include "platform/setup.h"
#include "render/guitest.h"
#include "render/model.h"
#include "render/model_bind.h"
#include "render/model_variant.h"
#include "render/modelapp.h"
#include "render/toolkit.h"
#include "support/tempdir.h"
#include "type/strings_.h"

// --- the application's helpers ---------------------------------------------------------------

std::string ModelTest_Variant(const std::string& line, const std::string& replacement) {
  std::string text = kModelApplication;
  size_t at = text.find(line);
  if (at == std::string::npos) {
    std::fprintf(stderr, "no line %s\n", line.c_str());
    std::abort();
  }
  return text.replace(at, line.size(), replacement);
}

Recno_Ref ModelTest_App::Row(uint32_t n) const { return app.Holder("row")->MakeFree(0, n); }

Recno_Ref ModelTest_App::Variant(uint32_t type, uint32_t natural, const std::string& text, bool flag,
                                 int64_t millionths) const {
  AutoUnlocker frame;
  Recno_Ref tn = app.Holder("tn")->MakePair(app.Holder("nat")->MakeNatural(type), app.Holder("nat")->MakeNatural(natural));
  Recno_Ref bu = app.Holder("bu")->MakePair(app.Holder("b")->MakeBool(flag), app.Holder("num")->MakeNumber(Number{millionths}));
  Recno_Ref string = app.Holder("s")->MakeString(String::FromBytes(text.data(), static_cast<uint32_t>(text.size())));
  return app.Holder("var")->MakePair(tn, app.Holder("sbu")->MakePair(string, bu));
}

bool ModelTest_App::SetCell(const Recno_Ref& row, uint32_t column, uint32_t item, const Recno_Ref& variant) {
  Recno_Ref at = app.Holder("rnn")->MakePair(app.Holder("rn")->MakePair(row, app.Holder("nat")->MakeNatural(column)),
                                             app.Holder("nat")->MakeNatural(item));
  return app.Invoke("setCell", app.Holder("rnv")->MakePair(at, variant));
}
bool ModelTest_App::SetCount(const Recno_Ref& row, uint32_t count) {
  return app.Invoke("setCount", app.Holder("rn")->MakePair(row, app.Holder("nat")->MakeNatural(count)));
}
bool ModelTest_App::SetChild(const Recno_Ref& row, uint32_t position, const Recno_Ref& child) {
  Recno_Ref at = app.Holder("rn")->MakePair(row, app.Holder("nat")->MakeNatural(position));
  return app.Invoke("setChild", app.Holder("rnr")->MakePair(at, child));
}
bool ModelTest_App::SetFlag(const char* setter, const Recno_Ref& row, bool flag) {
  return app.Invoke(setter, app.Holder("rb")->MakePair(row, app.Holder("b")->MakeBool(flag)));
}
Recno_Ref ModelTest_App::Pane(uint32_t type) const {
  return app.Holder("pane")->MakePair(app.Holder("nat")->MakeNatural(type), app.Holder("g")->GetGlobal());
}
bool ModelTest_App::SetPane(const Recno_Ref& row, uint32_t column, uint32_t width, uint32_t height,
                            const Recno_Ref& pane) {
  HolderRunTime_Base* nat = app.Holder("nat");
  Recno_Ref at = app.Holder("rnsize")->MakePair(app.Holder("rn")->MakePair(row, nat->MakeNatural(column)),
                                                app.Holder("nn")->MakePair(nat->MakeNatural(width), nat->MakeNatural(height)));
  return app.Invoke("setPane", app.Holder("rsp")->MakePair(at, pane));
}
uint32_t ModelTest_App::NaturalAt(const char* column, const Recno_Ref& row, uint32_t n) const {
  int32_t state = 0;
  Recno_Ref value =
      app.Column(column)->GetValueState(app.Holder("rn")->MakePair(row, app.Holder("nat")->MakeNatural(n)), nullptr, state);
  return value ? value->ConstantValue() : 0;
}
uint32_t ModelTest_App::NaturalOf(const char* column, const Recno_Ref& row) const {
  int32_t state = 0;
  Recno_Ref value = app.Column(column)->GetValueState(row, nullptr, state);
  return value ? value->ConstantValue() : 0;
}

namespace {

// Lets Qt's timers run for a while (the cells' 100 ms notice), the run's main step included.
void Wait(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

std::unique_ptr<GuiApp> Load(const std::string& text) {
  Model_InstallHooks();
  return std::make_unique<GuiApp>(text);
}

// One application, one view with the stand-in list and one model, watched by the model tester.
class World {
 public:
  explicit World(const std::string& text = kModelApplication, bool tree = true)
      : owned(Load(text)), app(*owned), values(app) {
    if (tree) view = std::make_unique<QTreeView>();
    else view = std::make_unique<QTableView>();
    list = std::make_unique<ModelTest_List>(view.get());
  }
  ~World() {
    view.reset();   // the model with it
    Model_Stop();
  }

  // The model over the rows with `columns` columns, set up as the list control does.
  Model& Make(std::vector<Recno_Ref> rows, int32_t columns, const Recno_Ref& header = nullptr,
              const Recno_Ref& empty = nullptr, int32_t first = 0) {
    list->rows = std::move(rows);
    model = new Model(list.get(), header, empty, false, view.get());
    new QAbstractItemModelTester(model, QAbstractItemModelTester::FailureReportingMode::Fatal, model);
    view->setModel(model);
    model->ChangeColumns(0, columns);
    model->SetFirstColumn(first);
    app.Pump();
    return *model;
  }
  Recno_Ref Row(uint32_t n) const { return values.Row(n); }

  std::unique_ptr<GuiApp> owned;
  GuiApp& app;
  ModelTest_App values;
  std::unique_ptr<QAbstractItemView> view;
  std::unique_ptr<ModelTest_List> list;
  Model* model = nullptr;
};

// A stop hook of a death test's child: the warnings written so far go to standard error.
void PrintWarnings(const char*) {
  std::fputs(ZuvTest_ReadFile(Setup_GetDataDirectory() + "/warnings.log").c_str(), stderr);
}

// --- binding ---------------------------------------------------------------------------------

TEST(ModelBindTest, EachWrongShapeStopsTheLoad) {
  const char* const kWrong[] = {
      "node 69 ref count str \"Row_ChildAt\"",           // a single Row, not (Row, Natural)
      "node 69 ref childAt str \"Row_ChildrenCount\"",   // (Row, Natural), not a Row
      "node 69 ref count str \"Row_Selected\"",          // a natural, not a Bool
      "node 69 ref cells str \"Row_SortKeyFor\"",        // no (Row, Row) argument
      "node 69 ref vNat str \"Variant_String\"",         // a natural, not a String
      "vNo: node 64 ref var ref nat\nvFree: node 78 ref vNo str \"VF\"\nnode 69 ref vFree str \"Variant_Type\"",  // not static
      "node 196 ref drop str \"Row_Select\"",            // too few parameters
      "node 196 ref drop str \"Row_SetExpanded\"",       // (Row, Natural), not (Row, Bool)
  };
  for (const char* line : kWrong) {
    SCOPED_TRACE(line);
    EXPECT_DEATH(Load(std::string(kModelApplication) + line + "\n"), "Error #6mo");
  }
}

TEST(ModelBindTest, AMissingRequiredMemberStopsTheStartAndIsNamed) {
  std::string missing = ModelTest_Variant("node 69 ref expanded str \"Row_Expanded\"", "");
  EXPECT_DEATH(
      {
        Error_SetStopHook(PrintWarnings);
        Load(missing);
      },
      "\"Row\" without \"Row_Expanded\"");
}

// Classes without any member are applications without lists (the window tests' sample exports them so).
TEST(ModelBindTest, RowsNeedEveryVariantMember) {
  std::string missing = ModelTest_Variant("node 69 ref vBool str \"Variant_Bool\"", "");
  EXPECT_DEATH(
      {
        Error_SetStopHook(PrintWarnings);
        Load(missing);
      },
      "\"Variant\" without \"Variant_Bool\"");
}

TEST(ModelBindTest, TheStartMakesRunTimesHandlesAndBothFoundries) {
  GuiTest_InChild([] {
    auto app = Load(kModelApplication);
    EXPECT_TRUE(Model_IsStarted());
    ASSERT_NE(nullptr, Model_RowFoundry());
    ASSERT_NE(nullptr, Model_ItemFoundry());
    EXPECT_EQ(app->Column("cells"), Model_Column(kRow_ValueAtFor));
    EXPECT_EQ(nullptr, Model_Column(kRow_Parent));
    EXPECT_EQ(nullptr, Model_BagOf(kRow_Children));
    EXPECT_FALSE(Model_CanDropTakesColumn());
    EXPECT_FALSE(Model_DropTakesColumn());
    EXPECT_FALSE(Model_HasSelect1());
    EXPECT_FALSE(Model_HasMakeCurrent1());
    Model_Stop();
  });
}

// --- conversion ------------------------------------------------------------------------------

TEST(ModelVariantTest, EachTypeCodeInEachForm) {
  GuiTest_InChild([] {
    World world;
    Visual_Foundry* foundry = world.app.AddFoundry(
        std::make_unique<Visual_Foundry>("TEST", world.app.Holder("nat"), false));
    GuiTest_Label reader(foundry, world.app.Holder("nat")->MakeNatural(1), world.app.Column("none"));
    ModelTest_App& v = world.values;
    reader.BeginRead();
    auto value = [&](const Recno_Ref& variant) { return Model_VariantToQVariant(reader, variant, false, false); };
    auto display = [&](const Recno_Ref& variant) { return Model_VariantToQVariant(reader, variant, true, false); };

    EXPECT_FALSE(value(nullptr).isValid());
        EXPECT_EQ(QDate(1970, 1, 2), value(v.Variant(5, 1)).toDate());
    EXPECT_EQ(QString("24:00"), display(v.Variant(6, 86400)).toString());
    EXPECT_EQ(QTime(23, 59, 59), value(v.Variant(6, 86400)).toTime());
    EXPECT_EQ(QString("1:05"), display(v.Variant(6, 3900)).toString());
    EXPECT_EQ(2, value(v.Variant(9, 1, "x", true)).toInt());
    EXPECT_EQ(0, value(v.Variant(9, 1, "x", false)).toInt());
    EXPECT_EQ(QMetaType::Bool, value(v.Variant(8, 1, "x", true)).typeId());
    QRgba64 rgba = value(v.Variant(10, 0x00FF80)).value<QBrush>().color().rgba64();
    EXPECT_EQ(0, rgba.red());
    EXPECT_EQ(65535, rgba.green());
    EXPECT_EQ(32896, rgba.blue());
    EXPECT_EQ(65535, rgba.alpha());
    EXPECT_EQ(Qt::SolidPattern, value(v.Variant(10, 0x00FF80)).value<QBrush>().style());
    EXPECT_EQ(QColor(0x12, 0x34, 0x56), Model_ColorFromRgb(0xFF123456));
    EXPECT_EQ(1500000, value(v.Variant(12, 1, "x", false, 1500000)).toLongLong());
    EXPECT_EQ(QMetaType::LongLong, value(v.Variant(12, 1, "x", false, 1500000)).typeId());
    EXPECT_EQ(-1, value(v.Variant(7, 0xFFFFFFFF)).toInt());
    EXPECT_EQ(QMetaType::UInt, value(v.Variant(2, 7)).typeId());
    EXPECT_EQ(QString("h\xc3\xa9"), value(v.Variant(1, 1, "h\xc3\xa9")).toString());
    EXPECT_EQ(QByteArray("a\xff\xfe"), Model_VariantToQVariant(reader, v.Variant(1, 1, "a\xff\xfe"), false, true)
                                           .toByteArray());
    EXPECT_EQ(QMetaType::QFont, value(v.Variant(4, 1, "x")).typeId());
    // Codes without a meaning of their own are dates of seconds since 1970; a date and time shows its time.
    EXPECT_EQ(QDate(1970, 1, 2), value(v.Variant(99, 86400 + 3600)).toDate());
    EXPECT_EQ(QDate(1970, 1, 2), value(v.Variant(13, 86400 + 3600)).toDate());
    EXPECT_EQ(QMetaType::QDateTime, value(v.Variant(3, 1)).typeId());
    QString shortDate = QLocale().toString(QDate(1970, 1, 2), QLocale::ShortFormat);
    EXPECT_EQ(shortDate + " 1:00", display(v.Variant(3, 86400 + 3600)).toString());
    EXPECT_EQ(shortDate, display(v.Variant(5, 1)).toString());
    reader.EndRead();
  });
}

// Natural 0 is the null value, so day 0 and midnight come from a member that reads null, as zero.
TEST(ModelVariantTest, ANullMemberReadsAsZero) {
  GuiTest_InChild([] {
    World world(ModelTest_Variant("node 69 ref vNat str \"Variant_Natural\"",
                                  "vNone: node 64 ref var ref nat\nnode 69 ref vNone str \"Variant_Natural\""));
    Visual_Foundry* foundry = world.app.AddFoundry(
        std::make_unique<Visual_Foundry>("TEST", world.app.Holder("nat"), false));
    GuiTest_Label reader(foundry, world.app.Holder("nat")->MakeNatural(1), world.app.Column("none"));
    reader.BeginRead();
    EXPECT_EQ(QDate(1970, 1, 1), Model_VariantToQVariant(reader, world.values.Variant(5, 9), false, false).toDate());
    EXPECT_EQ(QString("0:00"), Model_VariantToQVariant(reader, world.values.Variant(6, 9), true, false).toString());
    EXPECT_EQ(QTime(0, 0), Model_VariantToQVariant(reader, world.values.Variant(6, 9), false, false).toTime());
    reader.EndRead();
  });
}

// --- the node tree ---------------------------------------------------------------------------

TEST(ModelTreeTest, AReorderIsOneLayoutChangeAndIndexesAndSelectionFollowTheObjects) {
  GuiTest_InChild([] {
    World world;
    Recno_Ref a = world.Row(1), b = world.Row(2), c = world.Row(3);
    Model& model = world.Make({a, b, c}, 2);
    ASSERT_EQ(3, model.rowCount());
    for (int r = 0; r < 3; ++r) ASSERT_NE(nullptr, model.SlotAt(r).instance) << r;   // the root is expanded
    Model_RowInstance* rowB = model.SlotAt(1).instance.get();
    QPersistentModelIndex onB(model.index(1, 1));
    world.view->selectionModel()->select(model.index(1, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    world.view->selectionModel()->setCurrentIndex(model.index(1, 0), QItemSelectionModel::NoUpdate);

    QSignalSpy layouts(&model, &QAbstractItemModel::layoutChanged);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    world.list->rows = {c, a, b};
    model.UpdateChildren();
    EXPECT_EQ(1, layouts.count());
    EXPECT_EQ(0, inserted.count());
    EXPECT_EQ(0, removed.count());
    EXPECT_EQ(2, onB.row());
    EXPECT_EQ(1, onB.column());
    EXPECT_EQ(rowB, model.SlotAt(2).instance.get());
    EXPECT_EQ(2, rowB->Row());
    EXPECT_TRUE(world.view->selectionModel()->isRowSelected(2, QModelIndex()));
    EXPECT_FALSE(world.view->selectionModel()->isRowSelected(1, QModelIndex()));
    EXPECT_EQ(2, world.view->selectionModel()->currentIndex().row());

    // The same children again: nothing is announced.
    model.UpdateChildren();
    EXPECT_EQ(1, layouts.count());

    // B goes away: its index becomes invalid and its instance is destroyed; then all go.
    world.list->rows = {c, a};
    model.UpdateChildren();
    EXPECT_EQ(2, layouts.count());
    EXPECT_FALSE(onB.isValid());
    EXPECT_EQ(2u, Model_RowFoundry()->Instances().size());
    QPersistentModelIndex onA(model.index(1, 0));
    world.list->rows = {};
    model.UpdateChildren();
    EXPECT_EQ(3, layouts.count());
    EXPECT_FALSE(onA.isValid());
    EXPECT_EQ(0, model.rowCount());
    EXPECT_EQ(0, inserted.count() + removed.count());
  });
}

// Row_Parent as a free column "Parent" with its setter "setParent" (row, parent).
const char kParentMember[] = R"(
  noParent: node 64 ref row ref row
  parentOf: node 78 ref noParent str "Parent"
  node 69 ref parentOf str "Row_Parent"
  rrK: node 88 ref rr
  rrV: node 89 ref rr
  setParent: node 206 ref rrK ref parentOf ref rrV
)";

// The current last row that the application puts under a parent moves there only when the parent is a
// row of the same model outside it; else it stays at the root with a warning. Either way it is one layout
// change without insertions or removals, and the row keeps its instance, subtree, indexes and selection.
TEST(ModelTreeTest, ACurrentLastRowMovesUnderItsParentOnlyWhenThatIsARowOfTheModelOutsideIt) {
  enum Parent { kRowOfTheModel, kItself, kItsChild, kRowOfAnotherModel, kRowWithoutInstance };
  const struct {
    const char* name;
    Parent parent;
  } kCases[] = {
      {"a row of the model", kRowOfTheModel},     {"itself", kItself},
      {"its own child", kItsChild},               {"a row of another model", kRowOfAnotherModel},
      {"a row without an instance", kRowWithoutInstance},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.name);
    GuiTest_InChild([&] {
      TempDataDir dir;   // each case starts from a fresh store
      World world(std::string(kModelApplication) + kParentMember);
      Recno_Ref a = world.Row(1), b = world.Row(2), c = world.Row(3), d = world.Row(4), x = world.Row(5);
      ASSERT_TRUE(world.values.SetCount(c, 1));
      ASSERT_TRUE(world.values.SetChild(c, 1, d));
      ASSERT_TRUE(world.values.SetFlag("setExpanded", c, true));
      ASSERT_TRUE(world.values.SetFlag("setExpanded", a, true));
      Model& model = world.Make({a, b, c}, 2);
      QTreeView otherView;   // x is a row of a second model
      ModelTest_List otherList(&otherView);
      otherList.rows = {x};
      auto* other = new Model(&otherList, nullptr, nullptr, false, &otherView);
      otherView.setModel(other);
      other->ChangeColumns(0, 2);
      other->SetFirstColumn(0);
      world.app.Pump();

      Model_RowInstance* rowA = model.SlotAt(0).instance.get();
      Model_RowInstance* rowC = model.SlotAt(2).instance.get();
      ASSERT_NE(nullptr, rowA);
      ASSERT_NE(nullptr, rowC);
      ASSERT_EQ(1, rowC->SlotCount());
      Model_RowInstance* rowD = rowC->SlotAt(0).instance.get();
      ASSERT_NE(nullptr, rowD);
      ASSERT_NE(nullptr, other->SlotAt(0).instance);
      QPersistentModelIndex onC(model.index(2, 1));
      QPersistentModelIndex onD(model.index(0, 1, model.index(2, 0)));
      QItemSelectionModel& selection = *world.view->selectionModel();
      selection.select(model.index(2, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
      selection.setCurrentIndex(model.index(2, 0), QItemSelectionModel::NoUpdate);

      const Recno_Ref parents[] = {a, c, d, x, world.Row(9)};
      ASSERT_TRUE(world.app.Invoke("setParent", world.app.Holder("rr")->MakePair(c, parents[test.parent])));
      bool moves = test.parent == kRowOfTheModel;
      if (moves) world.list->rows = {a, b};   // the application no longer lists it at the top
      QSignalSpy layouts(&model, &QAbstractItemModel::layoutChanged);
      QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
      QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
      QSignalSpy rowsMoved(&model, &QAbstractItemModel::rowsMoved);
      model.UpdateChildren();
      EXPECT_EQ(1, layouts.count());
      EXPECT_EQ(0, inserted.count() + removed.count() + rowsMoved.count());
      EXPECT_NE(std::string::npos, world.app.Warnings().find("current changing parent"));
      EXPECT_EQ(!moves, world.app.Warnings().find("new parent does not exist") != std::string::npos);

      Model_Node* parent = moves ? static_cast<Model_Node*>(rowA) : &model;
      QModelIndex under = moves ? model.index(0, 0) : QModelIndex();
      int row = moves ? 0 : 2;
      EXPECT_EQ(moves ? 2 : 3, model.rowCount());
      EXPECT_EQ(rowC, parent->SlotAt(row).instance.get());
      EXPECT_EQ(parent, rowC->Parent());
      EXPECT_EQ(row, rowC->Row());
      EXPECT_EQ(moves ? 2 : 1, rowC->Depth());
      EXPECT_EQ(moves ? 3 : 2, rowD->Depth());   // the subtree goes along
      EXPECT_EQ(model.index(row, 1, under), QModelIndex(onC));
      EXPECT_EQ(model.index(row, 0, under), selection.currentIndex());
      EXPECT_TRUE(selection.isRowSelected(row, under));
      EXPECT_EQ(rowD, rowC->SlotAt(0).instance.get());
      EXPECT_EQ(model.index(0, 1, model.index(row, 0, under)), QModelIndex(onD));
      EXPECT_EQ(0, other->SlotAt(0).instance->SlotCount());

      // The application lists it under its parent: the next refresh of the parent finds it in place.
      if (moves) {
        ASSERT_TRUE(world.values.SetCount(a, 1));
        ASSERT_TRUE(world.values.SetChild(a, 1, c));
        world.app.Pump();
        EXPECT_EQ(rowC, rowA->SlotAt(0).instance.get());
        EXPECT_EQ(1, layouts.count());
      }
    });
  }
}

TEST(ModelTreeTest, ChildrenFromTheRowsBagGoThroughTheSortKeyInEitherDirection) {
  GuiTest_InChild([] {
    World world;
    Recno_Ref a = world.Row(1), b = world.Row(2), c = world.Row(3);
    world.list->hasRows = true;
    world.list->descending = true;
    Model& model = world.Make({a, b, c}, 1);
    ASSERT_EQ(3u, world.list->sortKeysAsked.size());
    EXPECT_TRUE(Visual_ObjectLess()(c, b) || world.list->sortKeysAsked[0].Get() == c.Get());
    EXPECT_EQ(c.Get(), world.list->sortKeysAsked[0].Get());
    EXPECT_EQ(b.Get(), world.list->sortKeysAsked[1].Get());
    EXPECT_EQ(a.Get(), world.list->sortKeysAsked[2].Get());
    EXPECT_TRUE(model.SlotAt(0).object->IsEqual(*c));
    EXPECT_TRUE(model.SlotAt(2).object->IsEqual(*a));
  });
}

TEST(ModelTreeTest, KeptRowsGetInstancesAndATwinGetsNone) {
  GuiTest_InChild([] {
    World world;
    Recno_Ref a = world.Row(1), b = world.Row(2);
    world.list->hasExpandedRows = true;   // with an expanded set only asked-for and kept rows get instances
    world.list->expandedRows = {b};
    Model& model = world.Make({a, b, a}, 1);
    EXPECT_NE(nullptr, model.SlotAt(1).instance);
    EXPECT_NE(nullptr, model.GetChild(0));      // asked for: made, and the slot is used
    EXPECT_TRUE(model.SlotAt(0).used);
    EXPECT_EQ(nullptr, model.GetChild(2));      // the second A: shown, but never an instance
    EXPECT_FALSE(model.data(model.index(2, 0), Qt::DisplayRole).isValid());
    Model_RowInstance* rowA = model.SlotAt(0).instance.get();
    model.GetChild(1);   // the view asks for row 1, so position 1 is used
    world.list->rows = {b, a};
    model.UpdateChildren();
    EXPECT_NE(nullptr, model.SlotAt(0).instance);   // B, kept
    EXPECT_EQ(rowA, model.SlotAt(1).instance.get());   // A moved to a used position with its instance
    EXPECT_EQ(1, rowA->Row());
  });
}

TEST(ModelTreeTest, ACollapsedUnpaintedRowHasNoChildrenUntilPaintedOrExpanded) {
  GuiTest_InChild([] {
    World world;
    Recno_Ref parent = world.Row(1), x = world.Row(10), y = world.Row(11);
    ASSERT_TRUE(world.values.SetCount(parent, 2));
    ASSERT_TRUE(world.values.SetChild(parent, 1, x));
    ASSERT_TRUE(world.values.SetChild(parent, 2, y));
    Model& model = world.Make({parent}, 1);
    QModelIndex top = model.index(0, 0);
    EXPECT_EQ(0, model.rowCount(top));
    EXPECT_FALSE(model.hasChildren(top));
    model.MarkPainted(top);
    world.app.Pump();
    EXPECT_EQ(2, model.rowCount(top));
    EXPECT_TRUE(model.hasChildren(top));
    // The expansion comes from the application: Row_Expanded true expands the view's row.
    auto* tree = static_cast<QTreeView*>(world.view.get());
    EXPECT_FALSE(tree->isExpanded(top));
    ASSERT_TRUE(world.values.SetFlag("setExpanded", parent, true));
    world.app.Pump();
    EXPECT_TRUE(tree->isExpanded(top));
    // The view's collapse goes back to the application through Row_SetExpanded.
    model.ExpandFromView(top, false);
    world.app.Pump();
    int32_t state = 0;
    EXPECT_FALSE(world.app.Column("expanded")->GetValueState(parent, nullptr, state)->BoolValue());
    EXPECT_FALSE(tree->isExpanded(top));
  });
}

// A subtree that goes drops every index into it before its rows are freed: the current index two levels
// down, in an expanded child, becomes invalid whether its grandparent row is removed, its parent is removed
// from that row, or the never-painted row above collapses and so lists nothing; the view's next key presses
// find only live rows.
TEST(ModelTreeTest, IndexesIntoADroppedSubtreeBecomeInvalidBeforeItsRowsGo) {
  enum Drop { kTopRowRemoved, kChildWithChildrenRemoved, kUnpaintedRowCollapsed };
  for (Drop drop : {kTopRowRemoved, kChildWithChildrenRemoved, kUnpaintedRowCollapsed}) {
    SCOPED_TRACE(drop);
    GuiTest_InChild([drop] {
      World world;
      Recno_Ref a = world.Row(1), b = world.Row(2), x = world.Row(10), p = world.Row(20), q = world.Row(21);
      ASSERT_TRUE(world.values.SetCount(a, 1));
      ASSERT_TRUE(world.values.SetChild(a, 1, x));
      ASSERT_TRUE(world.values.SetCount(x, 2));
      ASSERT_TRUE(world.values.SetChild(x, 1, p));
      ASSERT_TRUE(world.values.SetChild(x, 2, q));
      for (const Recno_Ref& row : {a, x}) ASSERT_TRUE(world.values.SetFlag("setExpanded", row, true));
      Model& model = world.Make({a, b}, 2);
      world.view->show();
      world.view->setFocus();
      world.app.Pump();
      QModelIndex onX = model.index(0, 0, model.index(0, 0));
      ASSERT_EQ(2, model.rowCount(onX));
      QPersistentModelIndex onP(model.index(0, 1, onX)), onQ(model.index(1, 0, onX)), keptX(onX);
      world.view->selectionModel()->setCurrentIndex(onQ, QItemSelectionModel::NoUpdate);
      world.view->selectionModel()->select(onP, QItemSelectionModel::Select | QItemSelectionModel::Rows);
      QTest::keyClick(world.view.get(), Qt::Key_Up);   // the current row becomes p, by the view's own move
      ASSERT_EQ(QModelIndex(onP).row(), world.view->selectionModel()->currentIndex().row());

      if (drop == kTopRowRemoved) {
        world.list->rows = {b};
        model.UpdateChildren();
      } else if (drop == kChildWithChildrenRemoved) {
        ASSERT_TRUE(world.values.SetChild(a, 1, world.Row(11)));   // x makes room for a row without children
      } else {
        ASSERT_TRUE(world.values.SetFlag("setExpanded", a, false));
      }
      world.app.Pump();
      EXPECT_FALSE(keptX.isValid());
      EXPECT_FALSE(onP.isValid());
      EXPECT_FALSE(onQ.isValid());
      EXPECT_EQ(drop == kTopRowRemoved ? 1 : 2, model.rowCount());
      EXPECT_EQ(drop == kChildWithChildrenRemoved ? 1 : 0, model.rowCount(model.index(0, 0)));
      // Nothing selected or current lies two levels down any more.
      auto shallow = [&](const QModelIndex& index) { return !index.isValid() || !index.parent().parent().isValid(); };
      for (const QModelIndex& index : world.view->selectionModel()->selectedIndexes())
        EXPECT_TRUE(shallow(index)) << index.row();
      for (Qt::Key key : {Qt::Key_Down, Qt::Key_Up, Qt::Key_Right, Qt::Key_End, Qt::Key_Home}) {
        QTest::keyClick(world.view.get(), key);
        world.app.Pump();
        EXPECT_TRUE(shallow(world.view->selectionModel()->currentIndex())) << key;
      }
    });
  }
}

// --- cells -----------------------------------------------------------------------------------

TEST(ModelCellTest, RolesComeFromTheirItemsAndChangesCoalesceIntoOneDataChanged) {
  GuiTest_InChild([] {
    World world(kModelApplication, false);
    Recno_Ref a = world.Row(1);
    ModelTest_App& v = world.values;
    ASSERT_TRUE(v.SetText(a, 1, "one"));
    ASSERT_TRUE(v.SetText(a, 2, "two"));
    ASSERT_TRUE(v.SetCell(a, 1, 7, v.Variant(1, 1, "tip")));
    ASSERT_TRUE(v.SetCell(a, 1, 5, v.Variant(9, 1, "x", true)));
    ASSERT_TRUE(v.SetCell(a, 1, 11, v.Variant(1, 1, "eleven")));
    ASSERT_TRUE(v.SetCell(a, 1, 2, v.Variant(1, 1, "bytes")));
    Model& model = world.Make({a}, 2);
    QModelIndex cell = model.index(0, 0);
    EXPECT_EQ(QString("one"), model.data(cell, Qt::DisplayRole).toString());
    EXPECT_EQ(QString("two"), model.data(model.index(0, 1), Qt::DisplayRole).toString());
    EXPECT_EQ(QString("tip"), model.data(cell, Qt::ToolTipRole).toString());
    EXPECT_EQ(2, model.data(cell, Qt::CheckStateRole).toInt());
    EXPECT_EQ(QByteArray("bytes"), model.data(cell, Qt::UserRole).toByteArray());
    EXPECT_EQ(QString("eleven"), model.data(cell, Qt::UserRole + 1).toString());
    EXPECT_FALSE(model.data(cell, Qt::EditRole).isValid());
    EXPECT_FALSE(model.data(cell, Qt::StatusTipRole).isValid());
    EXPECT_FALSE(model.data(model.index(0, 2), Qt::DisplayRole).isValid());
    Model::SetDisplayKind(2);
    EXPECT_EQ(QString("eleven"), model.data(cell, Qt::DisplayRole).toString());
    Model::SetDisplayKind(1);
    EXPECT_EQ(QString("one"), model.data(cell, Qt::DisplayRole).toString());

    // Two changes of one row within 100 ms: one dataChanged over both, after the delay.
    world.app.Pump();
    Wait(150);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QElapsedTimer sinceFirst;
    sinceFirst.start();
    ASSERT_TRUE(v.SetText(a, 1, "uno"));
    ASSERT_TRUE(v.SetText(a, 2, "dos"));
    world.app.Pump();
    // Nothing before the delay; a machine too loaded to pump within it cannot tell.
    if (sinceFirst.elapsed() < 100) {
      EXPECT_EQ(0, changed.count());
    }
    Wait(150);
    ASSERT_EQ(1, changed.count());
    EXPECT_EQ(model.index(0, 0), changed[0][0].value<QModelIndex>());
    EXPECT_EQ(model.index(0, 1), changed[0][1].value<QModelIndex>());
    EXPECT_EQ(QString("uno"), model.data(cell, Qt::DisplayRole).toString());
    EXPECT_EQ(QString("dos"), model.data(model.index(0, 1), Qt::DisplayRole).toString());
  });
}

TEST(ModelCellTest, TheHeaderRowAnnouncesHeaderChangesAndWrapsItsAlignment) {
  GuiTest_InChild([] {
    World world(kModelApplication, false);
    Recno_Ref header = world.Row(100), a = world.Row(1);
    ModelTest_App& v = world.values;
    ASSERT_TRUE(v.SetText(header, 1, "Name"));
    ASSERT_TRUE(v.SetCell(header, 1, 4, v.Variant(7, Qt::AlignLeft)));
    Model& model = world.Make({a}, 1, header);
    EXPECT_EQ(QString("Name"), model.headerData(0, Qt::Horizontal, Qt::DisplayRole).toString());
    EXPECT_FALSE(model.headerData(0, Qt::Vertical, Qt::DisplayRole).isValid());
    EXPECT_FALSE(model.headerData(1, Qt::Horizontal, Qt::DisplayRole).isValid());
    EXPECT_EQ(1, model.headerData(0, Qt::Horizontal, Qt::TextAlignmentRole).toInt());
    world.app.Pump();
    Wait(150);
    QSignalSpy headers(&model, &QAbstractItemModel::headerDataChanged);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    ASSERT_TRUE(v.SetText(header, 1, "Title"));
    world.app.Pump();
    Wait(150);
    ASSERT_EQ(1, headers.count());
    EXPECT_EQ(Qt::Horizontal, headers[0][0].value<Qt::Orientation>());
    EXPECT_EQ(0, headers[0][1].toInt());
    EXPECT_EQ(0, headers[0][2].toInt());
    EXPECT_EQ(0, changed.count());
    EXPECT_EQ(QString("Title"), model.headerData(0, Qt::Horizontal, Qt::DisplayRole).toString());
  });
}

TEST(ModelCellTest, WrapHeadersAddTheWordWrapFlag) {
  GuiTest_InChild([] {
    World world(kModelApplication, false);
    Recno_Ref header = world.Row(100);
    ASSERT_TRUE(world.values.SetCell(header, 1, 4, world.values.Variant(7, Qt::AlignLeft)));
    world.list->rows = {};
    auto* model = new Model(world.list.get(), header, nullptr, true, world.view.get());
    world.view->setModel(model);
    model->ChangeColumns(0, 1);
    model->SetFirstColumn(0);
    EXPECT_EQ(0x1001, model->headerData(0, Qt::Horizontal, Qt::TextAlignmentRole).toInt());
  });
}

TEST(ModelCellTest, RowsAreRefreshedBeforeCells) {
  GuiTest_InChild([] {
    World world(kModelApplication, false);
    Recno_Ref a = world.Row(1);
    ASSERT_TRUE(world.values.SetText(a, 1, "one"));
    Model& model = world.Make({a}, 1);
    model.data(model.index(0, 0), Qt::DisplayRole);   // a cell that reads, and selection tracking starts
    world.app.Pump();
    ASSERT_TRUE(world.values.SetFlag("setSelected", a, true));   // the tracked selection reaches the view
    world.app.Pump();
    EXPECT_TRUE(world.view->selectionModel()->isRowSelected(0, QModelIndex()));
    Model_RowFoundry()->MarkDirty(a);
    Model_ItemFoundry()->MarkDirty(Model_CellObject(a, 1));
    ASSERT_EQ(1u, Model_RowFoundry()->DirtyCount());
    ASSERT_EQ(1u, Model_ItemFoundry()->DirtyCount());
    EXPECT_TRUE(Model_ProcessDirty());
    EXPECT_EQ(0u, Model_RowFoundry()->DirtyCount());
    EXPECT_EQ(1u, Model_ItemFoundry()->DirtyCount());
    EXPECT_TRUE(Model_ProcessDirty());
    EXPECT_EQ(0u, Model_ItemFoundry()->DirtyCount());
    EXPECT_TRUE(Model_IsUpToDate());
  });
}

// A pane's widget type is the first part of its object, so each pane of a test says which it is.
std::string WithPaneTypes() {
  return ModelTest_Variant("node 69 ref no_Pane_WidgetType str \"Pane_WidgetType\"",
                           "paneType: node 88 ref pane\n  node 69 ref paneType str \"Pane_WidgetType\"");
}

uint32_t TypeOf(const Toolkit_Pane* pane) { return pane ? pane->WidgetType() : 0; }

TEST(ModelCellTest, PanesComeFromTheCellAndTheRowCellsAtTheirOwnSizes) {
  GuiTest_InChild([] {
    World world(WithPaneTypes(), false);
    ModelTest_App& v = world.values;
    Recno_Ref header = world.Row(100), empty = world.Row(200), a = world.Row(1);
    // View column 1 is application column 2; the row cells are the columns 1000000 to 1000002.
    ASSERT_TRUE(v.SetPane(a, 2, 40, 20, v.Pane(2)));
    ASSERT_TRUE(v.SetPane(a, 1000001, 300, 20, v.Pane(8)));
    ASSERT_TRUE(v.SetPane(a, 1000002, 500, 20, v.Pane(9)));
    ASSERT_TRUE(v.SetPane(a, 1000000, 30, 20, v.Pane(10)));
    ASSERT_TRUE(v.SetPane(header, 2, 40, 20, v.Pane(3)));
    ASSERT_TRUE(v.SetPane(header, 1000002, 500, 20, v.Pane(5)));
    ASSERT_TRUE(v.SetPane(empty, 1, 40, 20, v.Pane(4)));
    Model& model = world.Make({a, a}, 2, header, empty);

    Model_Panes cell = model.PanesForCell(model.index(0, 1), 20, 40, 300, 500);
    EXPECT_EQ(2u, TypeOf(cell.cell));
    EXPECT_EQ(8u, TypeOf(cell.row));
    EXPECT_EQ(9u, TypeOf(cell.all));
    // The same sizes again, or no sizes (a hit test), give the panes built last without building anew.
    Model_Panes again = model.PanesForCell(model.index(0, 1), 20, 40, 300, 500);
    Model_Panes hit = model.PanesForCell(model.index(0, 1), 0, 0, 0, 0);
    EXPECT_EQ(cell.cell, again.cell);
    EXPECT_EQ(cell.all, again.all);
    EXPECT_EQ(cell.cell, hit.cell);
    EXPECT_EQ(cell.row, hit.row);
    // A changed pane comes with the cell's refresh; the application has no pane at another size.
    ASSERT_TRUE(v.SetPane(a, 2, 40, 20, v.Pane(6)));
    world.app.Pump();
    EXPECT_EQ(6u, TypeOf(model.PanesForCell(model.index(0, 1), 20, 40, 300, 500).cell));
    EXPECT_EQ(nullptr, model.PanesForCell(model.index(0, 1), 20, 41, 300, 500).cell);

    // A row header has only its row cell's pane; a column header the header row's three.
    Model_Panes rowHeader = model.PanesForHeader(true, 0, 20, 30, 300, 500);
    EXPECT_EQ(10u, TypeOf(rowHeader.cell));
    EXPECT_EQ(nullptr, rowHeader.row);
    EXPECT_EQ(nullptr, rowHeader.all);
    Model_Panes columnHeader = model.PanesForHeader(false, 1, 20, 40, 300, 500);
    EXPECT_EQ(3u, TypeOf(columnHeader.cell));
    EXPECT_EQ(nullptr, columnHeader.row);
    EXPECT_EQ(5u, TypeOf(columnHeader.all));
    EXPECT_EQ(4u, TypeOf(model.PanesForEmpty(0, 20, 40, 300, 500).cell));

    // Nothing where there is no cell: an invalid index, a twin without an instance, sections and columns
    // outside the model, and a model without header and empty rows.
    auto none = [](const Model_Panes& panes) { return !panes.cell && !panes.row && !panes.all; };
    EXPECT_TRUE(none(model.PanesForCell(QModelIndex(), 20, 40, 300, 500)));
    ASSERT_EQ(nullptr, model.SlotAt(1).instance);
    EXPECT_TRUE(none(model.PanesForCell(model.index(1, 1), 20, 40, 300, 500)));
    EXPECT_TRUE(none(model.PanesForHeader(true, 2, 20, 30, 300, 500)));
    EXPECT_TRUE(none(model.PanesForHeader(true, -1, 20, 30, 300, 500)));
    EXPECT_TRUE(none(model.PanesForHeader(false, 2, 20, 40, 300, 500)));
    EXPECT_TRUE(none(model.PanesForEmpty(2, 20, 40, 300, 500)));
    Model bare(world.list.get(), nullptr, nullptr, false, nullptr);
    bare.ChangeColumns(0, 2);
    EXPECT_TRUE(none(bare.PanesForHeader(false, 1, 20, 40, 300, 500)));
    EXPECT_TRUE(none(bare.PanesForEmpty(0, 20, 40, 300, 500)));
  });
}

// --- the Qt interface and the rows' events ---------------------------------------------------

TEST(ModelQtTest, IndexesExistOnlyWhereRowsAndColumnsDo) {
  GuiTest_InChild([] {
    World world(kModelApplication, false);
    std::vector<Recno_Ref> rows;
    for (uint32_t n = 1; n <= 6; ++n) rows.push_back(world.Row(n));
    Model& model = world.Make(rows, 3);
    EXPECT_EQ(5, model.index(5, 2).row());
    EXPECT_EQ(2, model.index(5, 2).column());
    EXPECT_FALSE(model.index(5, 9).isValid());
    EXPECT_FALSE(model.index(6, 0).isValid());
    EXPECT_FALSE(model.index(-1, 0).isValid());
    EXPECT_FALSE(model.parent(model.index(0, 0)).isValid());
    model.ChangeColumns(0, -3);
    EXPECT_FALSE(model.index(0, 0).isValid());
    EXPECT_EQ(-1, model.IndexUnder(5, 9, &model).column());   // the clamp without columns
  });
}

TEST(ModelQtTest, ColumnChangesDropCachedCells) {
  GuiTest_InChild([] {
    World world(kModelApplication, false);
    Recno_Ref a = world.Row(1);
    Model& model = world.Make({a}, 4);
    Model_RowInstance* row = model.GetChild(0);
    for (int c = 0; c < 4; ++c) model.data(model.index(0, c), Qt::DisplayRole);
    EXPECT_EQ(4u, row->CellCount());
    QSignalSpy inserted(&model, &QAbstractItemModel::columnsInserted);
    model.ChangeColumns(1, 2);
    ASSERT_EQ(1, inserted.count());
    EXPECT_EQ(1, inserted[0][1].toInt());
    EXPECT_EQ(2, inserted[0][2].toInt());
    EXPECT_EQ(1u, row->CellCount());
    for (int c = 0; c < 6; ++c) model.data(model.index(0, c), Qt::DisplayRole);
    model.SetFirstColumn(2);   // keys 0 and 1 go
    EXPECT_EQ(4u, row->CellCount());
    int updates = world.list->hiddenUpdates;
    model.SetFirstColumn(2);
    EXPECT_EQ(updates + 1, world.list->hiddenUpdates);
  });
}

TEST(ModelQtTest, RowEventsReachTheRowMethods) {
  GuiTest_InChild([] {
    World world;
    Recno_Ref parent = world.Row(1);
    ModelTest_App& v = world.values;
    ASSERT_TRUE(v.SetCount(parent, 3));
    for (uint32_t n = 1; n <= 3; ++n) ASSERT_TRUE(v.SetChild(parent, n, world.Row(10 + n)));
    ASSERT_TRUE(v.SetFlag("setExpanded", parent, true));
    Model& model = world.Make({parent}, 3, nullptr, nullptr, 1);
    world.app.Pump();
    QModelIndex top = model.index(0, 0);
    ASSERT_EQ(3, model.rowCount(top));

    // The third child current at view column 2, first column 1: Row_MakeCurrent (parent, 4, 3).
    model.SetChildCurrentFromView(top, 2, 2);
    world.app.Pump();
    EXPECT_EQ(3u, v.NaturalAt("madeCurrent", parent, 4));

    // A drop before the end of the row's children: Row_DropSelectionBefore (row, 1000000).
    QMimeData* data = model.mimeData({top});
    ASSERT_NE(nullptr, data);
    EXPECT_EQ(QStringList{"application/x-current-selection"}, data->formats());
    EXPECT_TRUE(data->data("application/x-current-selection").isEmpty());
    EXPECT_FALSE(model.dropMimeData(data, Qt::CopyAction, -1, 0, top));
    EXPECT_TRUE(model.dropMimeData(data, Qt::MoveAction, -1, 0, top));
    world.app.Pump();
    EXPECT_EQ(1000000u, v.NaturalOf("dropped", parent));
    // On the empty area the list control is told; a parent without an instance hears nothing.
    EXPECT_TRUE(model.dropMimeData(data, Qt::MoveAction, -1, 1, QModelIndex()));
    ASSERT_EQ(1u, world.list->drops.size());
    EXPECT_EQ(999999, world.list->drops[0].first);
    EXPECT_EQ(1, world.list->drops[0].second);
    delete data;
    EXPECT_EQ(nullptr, model.mimeData({}));

    // Only the check state can be set, and then only through the list's toggle.
    EXPECT_FALSE(model.setData(top, true, Qt::EditRole));
    EXPECT_TRUE(model.setData(top, 2, Qt::CheckStateRole));
    EXPECT_EQ(std::vector<int32_t>{0}, world.list->toggles);
    EXPECT_EQ(Qt::MoveAction, model.supportedDropActions());
    EXPECT_FALSE(model.flags(top) & (Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled));

    // A selection range balances the sync counter: two at once, the third when the row handled it.
    int unblocks = world.list->unblocks;
    model.SelectRange(top, 3, 0, 1);
    world.app.Pump();
    EXPECT_EQ(unblocks + 3, world.list->unblocks);
    model.SelectRange(QModelIndex(), 3, 0, 1);
    EXPECT_EQ(unblocks + 6, world.list->unblocks);
  });
}

TEST(ModelQtTest, TheApplicationsCurrentRowBecomesCurrentAndGoToFindsChildren) {
  GuiTest_InChild([] {
    World world;
    Recno_Ref a = world.Row(1), b = world.Row(2), x = world.Row(10);
    world.list->hasExpandedRows = true;
    world.list->currentRow = b;
    world.list->currentColumn = 1;
    Model& model = world.Make({a, b}, 2);
    EXPECT_EQ(model.index(1, 1), world.view->selectionModel()->currentIndex());
    EXPECT_NE(nullptr, model.SlotAt(1).instance);   // the current row is kept
    EXPECT_FALSE(Model::IsEcho());

    ASSERT_TRUE(world.values.SetCount(b, 1));
    ASSERT_TRUE(world.values.SetChild(b, 1, x));
    ASSERT_TRUE(world.values.SetFlag("setExpanded", b, true));
    world.app.Pump();
    Model::GoTo(b, x, 2);
    QModelIndex current = world.view->selectionModel()->currentIndex();
    EXPECT_EQ(0, current.row());
    EXPECT_EQ(1, current.column());
    EXPECT_EQ(model.index(1, 0), current.parent());
  });
}

TEST(ModelQtTest, SelectionsGoRowByRowAndOnlyTheFirstGetsTheCommand) {
  GuiTest_InChild([] {
    World world(ModelTest_Variant("node 196 ref select str \"Row_Select\"", R"(node 196 ref select str "Row_Select"
  noS1: node 64 ref row ref nat
  selects1: node 78 ref noS1 str "Selects1"
  select1: node 206 ref rnK ref selects1 ref rnV
  node 196 ref select1 str "Row_Select1")"), false);
    std::vector<Recno_Ref> rows;
    for (uint32_t n = 1; n <= 9; ++n) rows.push_back(world.Row(n));
    Model& model = world.Make(rows, 1);
    ASSERT_TRUE(Model_HasSelect1());
    QItemSelection ranges;
    ranges.select(model.index(2, 0), model.index(3, 0));
    ranges.select(model.index(7, 0), model.index(7, 0));
    EXPECT_TRUE(model.SelectRows(ranges, 3));
    world.app.Pump();
    // Row_Select1 (row, command) keeps the last command of each row.
    EXPECT_EQ(3u, world.values.NaturalOf("selects1", rows[2]));
    EXPECT_EQ(8u, world.values.NaturalOf("selects1", rows[3]));
    EXPECT_EQ(8u, world.values.NaturalOf("selects1", rows[7]));
    EXPECT_EQ(0u, world.values.NaturalOf("selects1", rows[4]));
    // A range the view no longer has (its rows went away) sends nothing.
    QItemSelection gone;
    gone.select(model.index(8, 0), model.index(8, 0));
    world.list->rows.resize(8);
    model.UpdateChildren();
    EXPECT_FALSE(model.SelectRows(gone, 3));
  });
}

TEST(ModelQtTest, DropBeforeTakesTheColumnAndNegativesCountFromAMillion) {
  GuiTest_InChild([] {
    World world(ModelTest_Variant("node 196 ref drop str \"Row_DropSelectionBefore\"", R"(
  rnnK2: node 88 ref rnn
  noRNN2: node 64 ref rn ref nat
  droppedAt: node 78 ref noRNN2 str "DroppedAt"
  dropBefore: node 206 ref rnnK2 ref droppedAt ref rnnV
  node 196 ref dropBefore str "Row_DropBefore")"), false);
    Recno_Ref a = world.Row(1);
    Model& model = world.Make({a}, 1);
    ASSERT_TRUE(Model_DropTakesColumn());
    QMimeData data;
    data.setData("application/x-current-selection", QByteArray());
    EXPECT_TRUE(model.dropMimeData(&data, Qt::MoveAction, -1, -1, model.index(0, 0)));
    world.app.Pump();
    EXPECT_EQ(1000001u, world.values.NaturalAt("droppedAt", a, 1000000));
  });
}

// The model tests' application with a row's children in its own bag: "addKid" and "dropKid" over
// (row, child) put a child in and take it out.
const std::string kKidsApplication = kModelApplication + R"(
  kids: node 142 ref row ref row str "Kids"
  node 133 ref kids str "Row_Children"
  rrK: node 88 ref rr
  addKid: node 205 ref kids ref rrK ref sortKey
  dropKid: node 204 ref kids ref rrK ref sortKey
)";

// The reader entries of the persistent ids a small application hands out.
size_t ReaderEntries() {
  size_t entries = 0;
  for (uint32_t id = 1; id <= 5000; ++id) entries += Depend_ReaderEntries(id);
  return entries;
}

// A row's children come from its Row_Children bag through Row_SortKeyFor, in bag order or reversed; a
// child that leaves the bag leaves the row; and refreshes that find nothing changed keep the row's
// dependency item, so the reader entries stay as they were.
TEST(ModelTreeTest, ARowsBagGivesItsChildrenAndUnchangedRefreshesAddNoReaders) {
  for (bool descending : {false, true}) {
    SCOPED_TRACE(descending ? "descending" : "ascending");
    GuiTest_InChild([descending] {
      World world(kKidsApplication);
      Recno_Ref parent = world.Row(1);
      auto kid = [&](const char* method, uint32_t n) {
        AutoUnlocker frame;
        return world.app.Invoke(method, world.app.Holder("rr")->MakePair(parent, world.Row(n)));
      };
      {
        AutoUnlocker frame;
        ASSERT_TRUE(world.app.Invoke("setExpanded", world.app.Holder("rb")->MakePair(parent, world.app.Holder("b")->MakeBool(true))));
      }
      for (uint32_t n : {2u, 3u, 4u, 5u}) ASSERT_TRUE(kid("addKid", n));
      world.list->descending = descending;
      Model& model = world.Make({parent}, 1);
      world.view->show();
      world.app.Pump();
      Model_RowInstance* row = model.SlotAt(0).instance.get();
      ASSERT_NE(nullptr, row);
      auto children = [&] {
        std::vector<uint32_t> found;
        for (int32_t i = 0; i < row->SlotCount(); ++i)
          for (uint32_t n = 2; n <= 5; ++n)
            if (row->SlotAt(i).object && row->SlotAt(i).object->IsEqual(*world.Row(n))) found.push_back(n);
        return found;
      };
      auto inOrder = [&](std::vector<uint32_t> ascending) {
        if (descending) std::reverse(ascending.begin(), ascending.end());
        return ascending;
      };
      EXPECT_EQ(inOrder({2, 3, 4, 5}), children());

      const size_t entries = ReaderEntries();
      for (int i = 0; i < 20; ++i) {
        Model_RowFoundry()->MarkDirty(parent);
        world.app.Pump();
      }
      EXPECT_EQ(entries, ReaderEntries());
      EXPECT_EQ(inOrder({2, 3, 4, 5}), children());

      ASSERT_TRUE(kid("dropKid", 3));
      world.app.Pump();
      EXPECT_EQ(inOrder({2, 4, 5}), children());
      ASSERT_TRUE(kid("addKid", 3));
      world.app.Pump();
      EXPECT_EQ(inOrder({2, 3, 4, 5}), children());
    });
  }
}

// The model tests' application with a row's children in its own bag and Row_SortKeyFor a free column
// "KeyOf" ((row, child) -> row) that "setKey" (((row, child), key)) writes.
std::string KeyedKidsApplication() {
  return ModelTest_Variant("node 69 ref sortKey str \"Row_SortKeyFor\"", R"(noKey: node 64 ref rr ref row
  keyOf: node 78 ref noKey str "KeyOf"
  node 69 ref keyOf str "Row_SortKeyFor"
  rrr: node 23 ref rr ref row
  rrrK: node 88 ref rrr
  rrrV: node 89 ref rrr
  setKey: node 206 ref rrrK ref keyOf ref rrrV
  kids: node 142 ref row ref row str "Kids"
  node 133 ref kids str "Row_Children"
  rrK: node 88 ref rr
  addKid: node 205 ref kids ref rrK ref sortKey
  dropKid: node 204 ref kids ref rrK ref sortKey)");
}

// A row keeps its children's sort keys between refreshes that something else caused, under an item of
// their own: a key that changes, a child that leaves or comes back, a change of the bag and of a key
// in one step, and a collection each show the keys as they are now; refreshes that find nothing
// changed add no reader entries.
TEST(ModelTreeTest, ARowKeepsItsChildrensSortKeysUntilOneChanges) {
  GuiTest_InChild([] {
    World world(KeyedKidsApplication());
    Recno_Ref parent = world.Row(1);
    auto kid = [&](const char* method, uint32_t n) {
      AutoUnlocker frame;
      return world.app.Invoke(method, world.app.Holder("rr")->MakePair(parent, world.Row(n)));
    };
    auto setKey = [&](uint32_t n, uint32_t key) {
      AutoUnlocker frame;
      Recno_Ref at = world.app.Holder("rr")->MakePair(parent, world.Row(n));
      return world.app.Invoke("setKey", world.app.Holder("rrr")->MakePair(at, world.Row(key)));
    };
    {
      AutoUnlocker frame;
      ASSERT_TRUE(world.app.Invoke("setExpanded", world.app.Holder("rb")->MakePair(parent, world.app.Holder("b")->MakeBool(true))));
    }
    for (uint32_t n : {2u, 3u, 4u, 5u}) {
      ASSERT_TRUE(kid("addKid", n));
      ASSERT_TRUE(setKey(n, n + 10));
    }
    Model& model = world.Make({parent}, 1);
    world.view->show();
    world.app.Pump();
    Model_RowInstance* row = model.SlotAt(0).instance.get();
    ASSERT_NE(nullptr, row);
    // The rows the slots show, by number (0: another object).
    auto keys = [&] {
      std::vector<uint32_t> found;
      for (int32_t i = 0; i < row->SlotCount(); ++i) {
        const Recno_Ref& object = row->SlotAt(i).object;
        uint32_t number = 0;
        for (uint32_t n = 2; n <= 50 && object && !number; ++n)
          if (object->IsEqual(*world.Row(n))) number = n;
        found.push_back(number);
      }
      return found;
    };
    using Keys = std::vector<uint32_t>;
    EXPECT_EQ((Keys{12, 13, 14, 15}), keys());

    const size_t entries = ReaderEntries();
    for (int i = 0; i < 20; ++i) {
      Model_RowFoundry()->MarkDirty(parent);
      world.app.Pump();
    }
    EXPECT_EQ(entries, ReaderEntries());
    EXPECT_EQ((Keys{12, 13, 14, 15}), keys());

    struct Step {
      const char* what;
      std::function<bool()> change;
      Keys expected;
    };
    const Step steps[] = {
        {"a key changes", [&] { return setKey(3, 23); }, {12, 23, 14, 15}},
        {"its child leaves", [&] { return kid("dropKid", 3); }, {12, 14, 15}},
        {"a left child's key changes", [&] { return setKey(3, 33); }, {12, 14, 15}},
        {"it comes back with that key", [&] { return kid("addKid", 3); }, {12, 33, 14, 15}},
        {"a key takes its neighbour's", [&] { return setKey(4, 33); }, {12, 33, 33, 15}},
        {"the bag and a key in one step",
         [&] { return kid("dropKid", 2) && setKey(5, 25) && kid("addKid", 6) && setKey(6, 16); },
         {33, 33, 25, 16}},
        // The first slot keeps its key for another child; the one it had before must not get it back.
        {"a child gives way to one of its key, and its own key changes",
         [&] { return kid("dropKid", 3) && setKey(2, 33) && kid("addKid", 2) && setKey(3, 43); },
         {33, 33, 25, 16}},
        {"it comes back in its place", [&] { return kid("dropKid", 2) && kid("addKid", 3); }, {43, 33, 25, 16}},
        {"nothing but a refresh",
         [&] {
           Model_RowFoundry()->MarkDirty(parent);
           return true;
         },
         {43, 33, 25, 16}},
    };
    for (const Step& step : steps) {
      SCOPED_TRACE(step.what);
      ASSERT_TRUE(step.change());
      world.app.Pump();
      EXPECT_EQ(step.expected, keys());
    }

    // A collection forgets the kept keys: they are read again, and a change after it still shows. Values
    // do not outlive a collection: the test's own go first, and come back after it.
    parent.Clear();
    world.list->rows.clear();
    Run_CollectGarbage();
    parent = world.Row(1);
    world.list->rows = {parent};
    model.UpdateChildren();
    world.app.Pump();
    ASSERT_EQ(row, model.SlotAt(0).instance.get());
    EXPECT_EQ((Keys{43, 33, 25, 16}), keys());
    ASSERT_TRUE(setKey(4, 24));
    world.app.Pump();
    EXPECT_EQ((Keys{43, 24, 25, 16}), keys());
  });
}

TEST(ModelTreeTest, RowsKeepTheirInstancesAcrossACollection) {
  GuiTest_InChild([] {
    World world;
    Recno_Ref a = world.Row(1), b = world.Row(2);
    ASSERT_TRUE(world.values.SetText(b, 1, "bee"));
    Model& model = world.Make({a, b}, 1);
    Model_RowInstance* rowB = model.GetChild(1);
    EXPECT_EQ(QString("bee"), model.data(model.index(1, 0), Qt::DisplayRole).toString());
    // Values do not outlive a collection: the test's own go first, and come back after it.
    a.Clear();
    b.Clear();
    world.list->rows.clear();
    Run_CollectGarbage();
    EXPECT_FALSE(Model_RowFoundry()->IsDetached());
    a = world.Row(1);
    b = world.Row(2);
    world.list->rows = {a, b};
    model.UpdateChildren();
    world.app.Pump();
    EXPECT_EQ(rowB, model.SlotAt(1).instance.get());
    EXPECT_TRUE(model.SlotAt(1).object->IsEqual(*b));
    EXPECT_TRUE(rowB->GetObject()->IsEqual(*b));
    ASSERT_TRUE(world.values.SetText(b, 1, "bea"));
    world.app.Pump();
    EXPECT_EQ(QString("bea"), model.data(model.index(1, 0), Qt::DisplayRole).toString());
  });
}

}  // namespace
