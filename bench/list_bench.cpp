// The list controls over large bags of rows, offscreen.
//
// BM_TreeControl: a tree control (Control_Type 9) whose rows are the
// application's Control_Rows bag of N rows (N = 10^4, 10^6), with
// Control_ExpandedRows bound and empty: opened, scrolled to the end and its
// last row selected. The counters "rows", "cells" and "instances" (row and
// cell instances and control instances together) must not grow with N.
//
// BM_SortThroughProxy against BM_SortPeer: 10^5 rows sorted by their keys
// (texts in a shuffled order, as the model answers them under Qt::UserRole:
// bytes), ascending and descending in turn; the list's sort proxy over a
// QStandardItemModel of the keys against QSortFilterProxyModel over the
// same model, and, for the whole chain, the sort proxy over the list's own
// item model of 10^5 rows (BM_SortListModel). The ratios are printed at the end.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QScrollBar>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "benchgui.h"
#include "render/control.h"
#include "render/control_factory.h"
#include "render/control_proxy.h"
#include "render/control_tree.h"
#include "render/guiapp.h"
#include "render/listapp.h"
#include "render/model_bind.h"
#include "runtime/holderrt.h"
#include "type/numbers.h"
#include "type/strings_.h"

namespace {

// The list tests' application with the rows in free bags: "Rows" (Control_Rows, filled by "addRow"
// (control, row)) and "Kept" (Control_ExpandedRows, empty); a row's sort key is the row itself.
std::string Application() {
  std::string text = ListTest_Application();
  std::string null = "l_nullSortKeyFor: node 64 ref l_cr ref row";
  text.replace(text.find(null), null.size(), "l_nullSortKeyFor: node 89 ref l_cr");
  return text + R"(
  l_rows: node 142 ref ctl ref row str "Rows"
  node 133 ref l_rows str "Control_Rows"
  l_kept: node 142 ref ctl ref row str "Kept"
  node 133 ref l_kept str "Control_ExpandedRows"
  addRow: node 205 ref l_rows ref l_ccrK ref l_ccrV
)";
}

std::string directory;
GuiApp* app = nullptr;
std::unique_ptr<ListTest_App> values;
std::map<uint32_t, uint32_t> filled;   // rows so far in the bag of control n

Recno_Ref Row(uint32_t n) { return app->Holder("row")->MakeFree(0, n); }

// Row_ValueAtFor of (row, column 1) at item 2 (the sort key) := a text Variant, as the model tests' setCell does.
void SetKey(uint32_t row, const QByteArray& key) {
  AutoUnlocker frame;
  HolderRunTime_Base* nat = app->Holder("nat");
  Recno_Ref tn = app->Holder("tn")->MakePair(nat->MakeNatural(1), nat->MakeNatural(1));
  Recno_Ref bu = app->Holder("bu")->MakePair(app->Holder("b")->MakeBool(false), app->Holder("num")->MakeNumber(Number{1}));
  Recno_Ref text = app->Holder("s")->MakeString(String::FromBytes(key.constData(), static_cast<uint32_t>(key.size())));
  Recno_Ref variant = app->Holder("var")->MakePair(tn, app->Holder("sbu")->MakePair(text, bu));
  Recno_Ref at = app->Holder("rnn")->MakePair(app->Holder("rn")->MakePair(Row(row), nat->MakeNatural(1)),
                                              nat->MakeNatural(2));
  if (!app->Invoke("setCell", app->Holder("rnv")->MakePair(at, variant))) std::abort();
}

void Start() {
  if (app) return;
  directory = Bench_StartGui("list");
  Control_InstallHooks();
  Model_InstallHooks();
  app = new GuiApp(Application());
  values = std::make_unique<ListTest_App>(*app);
}

// The control n with `rows` rows (the records 1 .. rows) and `columns` columns.
Recno_Ref Fill(uint32_t n, uint32_t rows, uint32_t columns) {
  Start();
  Recno_Ref control = values->Control(n);
  values->SetNatural("Count2", control, columns);
  for (uint32_t& r = filled[n]; r < rows;) {
    AutoUnlocker frame;
    ++r;
    if (!app->Invoke("addRow", app->Holder("l_ccr")->MakePair(control, Row(r)))) std::abort();
  }
  return control;
}

size_t Instances() {
  return Model_RowFoundry()->Instances().size() + Model_ItemFoundry()->Instances().size() +
         Control_GetFoundry()->Instances().size();
}

void BM_TreeControl(benchmark::State& state) {
  const auto n = static_cast<uint32_t>(state.range(0));
  Recno_Ref control = Fill(n == 10000 ? 1 : 2, n, 1);
  size_t rows = 0, cells = 0, instances = 0;
  int shown = 0;
  for (auto _ : state) {
    std::unique_ptr<Control_Instance> instance(Control_Create(control, false, nullptr, true));
    auto* tree = dynamic_cast<Control_TreeInstance*>(instance.get());
    tree->resize(400, 600);
    tree->show();
    app->Pump();
    tree->verticalScrollBar()->setValue(tree->verticalScrollBar()->maximum());
    app->Pump();
    QModelIndex last = tree->model()->index(tree->model()->rowCount() - 1, 0);
    tree->selectionModel()->setCurrentIndex(last, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    app->Pump();
    state.PauseTiming();
    shown = tree->model()->rowCount();
    rows = Model_RowFoundry()->Instances().size();
    cells = Model_ItemFoundry()->Instances().size();
    instances = Instances();
    instance.reset();
    app->Pump();
    state.ResumeTiming();
  }
  state.counters["rows"] = static_cast<double>(rows);
  state.counters["cells"] = static_cast<double>(cells);
  state.counters["instances"] = static_cast<double>(instances);
  if (shown != static_cast<int>(n)) state.SkipWithError("the tree does not list every row");
}

constexpr int kSortRows = 100000;

// The keys in a shuffled order, the same in every run.
QByteArray KeyOf(int i) {
  uint32_t x = static_cast<uint32_t>(i) * 2654435761u;
  return QByteArray("k") + QByteArray::number(x % 10000000u).rightJustified(7, '0');
}

std::unique_ptr<QStandardItemModel> Keys() {
  auto model = std::make_unique<QStandardItemModel>(kSortRows, 1);
  for (int i = 0; i < kSortRows; ++i) model->setData(model->index(i, 0), KeyOf(i), Qt::UserRole);
  return model;
}

double timeOurs = 0, timePeer = 0, timeList = 0;

void SortLoop(benchmark::State& state, QSortFilterProxyModel& proxy) {
  bool descending = false;
  for (auto _ : state) {
    proxy.sort(0, descending ? Qt::DescendingOrder : Qt::AscendingOrder);
    descending = !descending;
  }
}

void BM_SortThroughProxy(benchmark::State& state) {
  Start();
  auto keys = Keys();
  Control_ProxyModel proxy(nullptr);
  proxy.setSortRole(Qt::UserRole);
  proxy.setSourceModel(keys.get());
  SortLoop(state, proxy);
}

void BM_SortPeer(benchmark::State& state) {
  Start();
  auto keys = Keys();
  QSortFilterProxyModel proxy;
  proxy.setSortRole(Qt::UserRole);
  proxy.setSourceModel(keys.get());
  SortLoop(state, proxy);
}

// The whole chain: the tree's own proxy over its item model, the keys in the rows' first cells.
void BM_SortListModel(benchmark::State& state) {
  Recno_Ref control = Fill(3, kSortRows, 1);
  static bool keyed = false;
  if (!keyed) {
    for (int i = 0; i < kSortRows; ++i) SetKey(static_cast<uint32_t>(i) + 1, KeyOf(i));
    keyed = true;
  }
  std::unique_ptr<Control_Instance> instance(Control_Create(control, false, nullptr, true));
  auto* tree = dynamic_cast<Control_TreeInstance*>(instance.get());
  tree->resize(400, 600);
  tree->show();
  app->Pump();
  Control_ProxyModel* proxy = tree->GetProxy();
  proxy->sort(0, Qt::AscendingOrder);   // the cells' first reads, untimed
  app->Pump();
  SortLoop(state, *proxy);
  instance.reset();
  app->Pump();
}

// Collects each run's real time per iteration for the closing ratios.
class Ratios : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      std::string name = run.benchmark_name();
      double t = run.GetAdjustedRealTime();
      if (name.find("BM_SortThroughProxy") == 0) timeOurs = t;
      else if (name.find("BM_SortPeer") == 0) timePeer = t;
      else if (name.find("BM_SortListModel") == 0) timeList = t;
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  for (int64_t n : {10000, 1000000})
    benchmark::RegisterBenchmark("BM_TreeControl", BM_TreeControl)->Arg(n)->Unit(benchmark::kMillisecond)->Iterations(3);
  benchmark::RegisterBenchmark("BM_SortThroughProxy", BM_SortThroughProxy)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_SortPeer", BM_SortPeer)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_SortListModel", BM_SortListModel)->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  Ratios reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  if (timePeer > 0) {
    std::printf("\nSorting %d rows against QSortFilterProxyModel over the same QStandardItemModel:\n", kSortRows);
    if (timeOurs > 0) std::printf("  the sort proxy: %.2fx (goal <= 3x)\n", timeOurs / timePeer);
    if (timeList > 0) std::printf("  the sort proxy over the list's item model: %.2fx\n", timeList / timePeer);
  }
  std::fflush(stdout);
  std::filesystem::remove_all(directory);
  std::_Exit(0);
}
