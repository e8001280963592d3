// List painting, offscreen.
//
// BM_TablePaint against BM_TablePaintPeer: a table control (Control_Type 10)
// showing 40 rows of 25 columns (10^3 cells, each with a text of two lines) painted
// whole into an image, against a QTableView over a QStandardItemModel of the
// same texts at the same size (goal <= 2x).
//
// BM_TableCellChange: a table of 10^3 or 10^6 rows in which one visible cell is
// refreshed as a changed value refreshes it, until the viewport has repainted;
// the counter "cells" is the number of cells the repaint covered (the goal is 1).
// The model announces a change 100 ms after it, so the time is that delay plus
// the refresh and the repaint.
//
// BM_TreePages: a tree of 10^5 rows shown at its first page and then at its
// last, with two-line rows whose first column wraps (measured rows, no longer
// of one uniform height) against the same tree with one-line rows (uniform;
// goal <= 5x, and within 100 ms). The tree is made untimed; "make_ms" says
// how long its making took. Laying it out asks each of the 10^5 rows for its
// height (the per-pixel scroll range is their sum); that happens while it is
// made. Shown at its real width before any row was shown, the varied tree keeps
// that layout, as no row's height can change then (only the rows shown are
// measured again), so the uniform tree is the peer of the same work.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHeaderView>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTableView>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "benchgui.h"
#include "render/control.h"
#include "render/control_factory.h"
#include "render/control_table.h"
#include "render/control_tree.h"
#include "render/guiapp.h"
#include "render/listapp.h"
#include "render/model.h"
#include "render/model_bind.h"
#include "runtime/holderrt.h"
#include "type/numbers.h"
#include "type/strings_.h"

namespace {

constexpr int kRows = 40, kColumns = 25;

// The list tests' application.
std::string Application() { return ListTest_Application(); }

std::string directory;
GuiApp* app = nullptr;
std::unique_ptr<ListTest_App> values;
std::map<uint32_t, uint32_t> filled;

void Start() {
  if (app) return;
  directory = Bench_StartGui("listpaint");
  Control_InstallHooks();
  Model_InstallHooks();
  app = new GuiApp(Application());
  values = std::make_unique<ListTest_App>(*app);
}

Recno_Ref Row(uint32_t n) { return app->Holder("row")->MakeFree(0, n); }

// The control n over the rows 1 .. rows (Control_RowAt and Control_Count).
Recno_Ref Fill(uint32_t n, uint32_t rows, uint32_t columns, uint32_t flags = 0, uint32_t kind = 9) {
  Start();
  Recno_Ref control = values->Control(n, flags, 0, kind);
  values->SetNatural("Count2", control, columns);
  for (uint32_t& r = filled[n]; r < rows;) {
    ++r;
    if (!values->SetRowAt(control, r, Row(r))) std::abort();
  }
  values->SetNatural("Count", control, rows);
  return control;
}

const std::string kCellText = "a cell's text\nand its second line";

// Row_ValueAtFor of (row, column) at item 1 (the display text) := a text Variant, as the model tests' setCell does.
void SetText(uint32_t row, uint32_t column, const std::string& value) {
  AutoUnlocker frame;
  HolderRunTime_Base* nat = app->Holder("nat");
  Recno_Ref tn = app->Holder("tn")->MakePair(nat->MakeNatural(1), nat->MakeNatural(1));
  Recno_Ref bu = app->Holder("bu")->MakePair(app->Holder("b")->MakeBool(false), app->Holder("num")->MakeNumber(Number{1}));
  Recno_Ref text = app->Holder("s")->MakeString(String::FromBytes(value.data(), static_cast<uint32_t>(value.size())));
  Recno_Ref variant = app->Holder("var")->MakePair(tn, app->Holder("sbu")->MakePair(text, bu));
  Recno_Ref at = app->Holder("rnn")->MakePair(app->Holder("rn")->MakePair(Row(row), nat->MakeNatural(column)),
                                              nat->MakeNatural(1));
  if (!app->Invoke("setCell", app->Holder("rnv")->MakePair(at, variant))) std::abort();
}

// The cells in view with a text, as a counter: both tables must show the same.
void Count(benchmark::State& state, QTableView& table) {
  int shown = 0;
  for (int r = 0; r < table.model()->rowCount(); ++r)
    for (int c = 0; c < table.model()->columnCount(); ++c) {
      QModelIndex index = table.model()->index(r, c);
      if (table.viewport()->rect().intersects(table.visualRect(index)) && !index.data().toString().isEmpty()) ++shown;
    }
  state.counters["cells"] = shown;
  state.counters["rows"] = table.model()->rowCount();
}

double timeTable = 0, timePeer = 0, timeVaried = 0, timeUniform = 0;

void BM_TablePaint(benchmark::State& state) {
  Recno_Ref control = Fill(1, kRows, kColumns, 0, 10);
  static bool texts = false;
  for (int r = 0; r < kRows && !texts; ++r)
    for (int c = 0; c < kColumns; ++c) SetText(static_cast<uint32_t>(r) + 1, static_cast<uint32_t>(c) + 1, kCellText);
  texts = true;
  std::unique_ptr<Control_Instance> instance(Control_Create(control, false, nullptr, true));
  auto* table = dynamic_cast<Control_TableInstance*>(instance.get());
  table->horizontalHeader()->setDefaultSectionSize(40);
  for (int c = 0; c < kColumns; ++c) table->setColumnWidth(c, 40);
  table->resize(40 * kColumns + 60, 30 * kRows + 60);
  table->show();
  app->Pump();
  QImage image(table->viewport()->size(), QImage::Format_RGB32);
  table->viewport()->render(&image);   // the cells' first reads, untimed
  for (auto _ : state) table->viewport()->render(&image);
  Count(state, *table);
  instance.reset();
  app->Pump();
}

void BM_TablePaintPeer(benchmark::State& state) {
  Start();
  QStandardItemModel model(kRows, kColumns);
  for (int r = 0; r < kRows; ++r)
    for (int c = 0; c < kColumns; ++c) model.setData(model.index(r, c), QString::fromStdString(kCellText));
  QTableView table;
  table.setModel(&model);
  table.setShowGrid(false);
  for (int c = 0; c < kColumns; ++c) table.setColumnWidth(c, 40);
  table.resize(40 * kColumns + 60, 30 * kRows + 60);
  table.show();
  QApplication::processEvents();
  QImage image(table.viewport()->size(), QImage::Format_RGB32);
  table.viewport()->render(&image);
  for (auto _ : state) table.viewport()->render(&image);
  Count(state, table);
}

// Notes the area of every paint of a viewport.
class PaintWatch : public QObject {
 public:
  QRegion painted;
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) painted += static_cast<QPaintEvent*>(event)->region();
    return false;
  }
};

void BM_TableCellChange(benchmark::State& state) {
  const uint32_t rows = static_cast<uint32_t>(state.range(0));
  Recno_Ref control = Fill(rows == 1000 ? 2 : 5, rows, 4, 0, 10);
  std::unique_ptr<Control_Instance> instance(Control_Create(control, false, nullptr, true));
  auto* table = dynamic_cast<Control_TableInstance*>(instance.get());
  table->resize(400, 400);
  table->show();
  app->Pump();
  PaintWatch watch;
  table->viewport()->installEventFilter(&watch);
  int cells = 0;
  for (auto _ : state) {
    watch.painted = QRegion();
    {
      // What a changed value of the cell does: its ITEM instance refreshes. In a frame, as every entry from
      // the event loop into the runtime is.
      AutoUnlocker frame;
      Model_RowInstance* row = table->GetModel()->RowForIndex(table->ToSource(table->model()->index(3, 1)));
      if (!row) std::abort();
      Model_ItemFoundry()->MarkDirty(row->GetCell(1)->GetObject());
    }
    app->Pump();
    // The announcement comes from a timer: wait in Qt's loop for it (processEvents alone returns at once).
    for (int w = 0; w < 50 && watch.painted.isEmpty(); ++w) {
      QEventLoop wait;
      QTimer::singleShot(10, &wait, &QEventLoop::quit);
      wait.exec();
      app->Pump();
    }
    state.PauseTiming();
    cells = 0;
    for (int r = table->rowAt(0); r >= 0 && r <= table->rowAt(table->viewport()->height() - 1); ++r)
      for (int c = 0; c < 4; ++c)
        if (watch.painted.intersects(table->visualRect(table->model()->index(r, c)))) ++cells;
    state.ResumeTiming();
  }
  state.counters["cells"] = cells;
  table->viewport()->removeEventFilter(&watch);
  instance.reset();
  app->Pump();
}

// Showing the first page and then the last of 10^5 rows: the tree is made and its state applied (the model
// reads its rows) untimed, that making's time the counter "make_ms"; timed are showing it, painting its first
// page, scrolling to the bottom and painting the last page there.
void Pages(benchmark::State& state, uint32_t n, bool varied) {
  Recno_Ref control = Fill(n, 100000, 2, varied ? 0x20000 : 0, 9);
  static std::map<uint32_t, bool> prepared;
  if (!prepared[n]) {
    prepared[n] = true;
    if (varied) values->SetBoolAt("MultiLineAt", control, 1, true);   // the first column wraps: measured rows
    // Texts of one to three lines on the two pages.
    for (uint32_t r : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 99993u, 99994u, 99995u, 99996u, 99997u, 99998u, 99999u, 100000u}) {
      std::string text = "row " + std::to_string(r);
      for (uint32_t k = 0; k < r % 3; ++k) text += "\nline " + std::to_string(k + 2);
      SetText(r, 1, text);
    }
  }
  double making = 0;
  for (auto _ : state) {
    state.PauseTiming();
    QElapsedTimer made;
    made.start();
    std::unique_ptr<Control_Instance> instance(Control_Create(control, false, nullptr, true));
    auto* tree = dynamic_cast<Control_TreeInstance*>(instance.get());
    tree->resize(400, 600);
    tree->ApplyDeferred();   // the state a first show applies: the model reads its 10^5 rows
    app->Pump();
    making += static_cast<double>(made.nsecsElapsed()) / 1e6;
    state.ResumeTiming();
    tree->show();
    app->Pump();
    QImage page(tree->viewport()->size(), QImage::Format_RGB32);
    tree->viewport()->render(&page);
    tree->scrollToBottom();
    app->Pump();
    QApplication::processEvents();
    app->Pump();
    tree->viewport()->render(&page);
    state.PauseTiming();
    if (tree->indexAt(QPoint(5, tree->viewport()->height() - 5)).row() < 99000) std::abort();   // not at the last page
    instance.reset();
    app->Pump();
    state.ResumeTiming();
  }
  state.counters["make_ms"] = making / static_cast<double>(state.iterations());
}
void BM_TreePagesVaried(benchmark::State& state) { Pages(state, 3, true); }
void BM_TreePagesUniform(benchmark::State& state) { Pages(state, 4, false); }

class Ratios : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      // With repetitions the median stands for the runs (it comes after them); the other aggregates do not.
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") continue;
      std::string name = run.benchmark_name();
      double t = run.GetAdjustedRealTime();
      if (name.find("BM_TablePaintPeer") == 0) timePeer = t;
      else if (name.find("BM_TablePaint") == 0) timeTable = t;
      else if (name.find("BM_TreePagesVaried") == 0) timeVaried = t;
      else if (name.find("BM_TreePagesUniform") == 0) timeUniform = t;
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::RegisterBenchmark("BM_TablePaint", BM_TablePaint)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_TablePaintPeer", BM_TablePaintPeer)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_TableCellChange", BM_TableCellChange)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(5)
      ->Arg(1000)
      ->Arg(1000000);
  benchmark::RegisterBenchmark("BM_TreePagesVaried", BM_TreePagesVaried)->Unit(benchmark::kMillisecond)->Iterations(3);
  benchmark::RegisterBenchmark("BM_TreePagesUniform", BM_TreePagesUniform)->Unit(benchmark::kMillisecond)->Iterations(3);
  benchmark::Initialize(&argc, argv);
  Ratios reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  if (timePeer > 0 && timeTable > 0)
    std::printf("\nPainting %d cells against QTableView over QStandardItemModel: %.2fx (goal <= 2x)\n",
                kRows * kColumns, timeTable / timePeer);
  if (timeUniform > 0 && timeVaried > 0)
    std::printf("First and last page of 10^5 rows of different heights: %.1f ms (goal <= 100 ms), against one-line "
                "rows (%.1f ms): %.2fx (goal <= 5x)\n",
                timeVaried, timeUniform, timeVaried / timeUniform);
  std::fflush(stdout);
  std::filesystem::remove_all(directory);
  std::_Exit(0);
}
