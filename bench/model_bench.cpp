// The item model over a large bag: a QTreeView (offscreen) over a Model whose one top-level row has N
// children in the application's Row_Children bag (N = 10^4, 10^5, 10^6), opened and scrolled to the
// end, against a QStandardItemModel filled with the same rows in the same run (the peer's cost is its
// fill alone). Row_ExpandedChildren is bound and empty, so only the rows the view asks for get
// instances: the counters "rows", "cells" and "instances" must not grow with N. "slots" is the model's
// per-child state, one slot per child.
//
// QTreeView itself lays out every child of an expanded row (one QTreeViewItem and one index() each), so
// its share grows with N on either side; BM_TreeOverStandardModel shows it over the peer's model. What
// the model adds to it is its child synchronisation: BM_ChildSync times one that finds nothing changed,
// BM_BagWalk the walk of the bag that any synchronisation reading the children pays, and
// BM_ChildSync's counters the two against each other and the reader entries that repeated
// synchronisations leave.
// The closing lines give the memory per shown and per unshown record.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <QApplication>
#include <QStandardItemModel>
#include <QTreeView>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "benchgui.h"
#include "events/depend.h"
#include "render/guiapp.h"
#include "render/model.h"
#include "render/model_bind.h"
#include "render/modelapp.h"
#include "runtime/bagrt.h"
#include "runtime/holderrt.h"
#include "util/fastmem.h"

namespace {

constexpr int64_t kSizes[] = {10000, 100000, 1000000};

// The model tests' application with the children of a row in a free bag ("addKid" (row, child) inserts
// one) and an empty expanded set.
const std::string kApplication = kModelApplication + R"(
  kids: node 142 ref row ref row str "Kids"
  node 133 ref kids str "Row_Children"
  kept: node 142 ref row ref row str "Kept"
  node 133 ref kept str "Row_ExpandedChildren"
  rrK: node 88 ref rr
  addKid: node 205 ref kids ref rrK ref sortKey
)";

std::string directory;
GuiApp* app = nullptr;
Recno_Ref parent;     // the one top-level row
uint32_t filled = 0;  // its children so far: the records 2 .. filled + 1

Recno_Ref Row(uint32_t n) { return app->Holder("row")->MakeFree(0, n); }

void StartApplication() {
  if (app) return;
  directory = Bench_StartGui("model");
  Model_InstallHooks();
  app = new GuiApp(kApplication);
  parent = Row(1);
  app->Invoke("setExpanded", app->Holder("rb")->MakePair(parent, app->Holder("b")->MakeBool(true)));
}

// Grows the bag to n children (sizes run in increasing order).
void Fill(int64_t n) {
  StartApplication();
  while (filled < n) {
    AutoUnlocker frame;
    ++filled;
    if (!app->Invoke("addKid", app->Holder("rr")->MakePair(parent, Row(filled + 1)))) std::abort();
  }
}

// The heap's bytes in use and the main pool's (record values live there).
size_t Bytes() { return mallinfo2().uordblks + FastMemory_Main::Pool().ByteCount(); }

// A tree over the model as the list control sets it up, shown.
struct Tree {
  Tree() : list(&view) {
    view.resize(400, 600);
    view.setUniformRowHeights(true);
    list.rows = {parent};
    list.hasExpandedRows = true;   // empty: only touched rows get instances
    model = new Model(&list, nullptr, nullptr, false, &view);
    view.setModel(model);
    model->ChangeColumns(0, 1);
    model->SetFirstColumn(0);
    view.show();
    app->Pump();
  }
  void ScrollToEnd() {
    view.scrollToBottom();
    app->Pump();
  }
  Model_RowInstance* Parent() const { return model->SlotAt(0).instance.get(); }

  QTreeView view;
  ModelTest_List list;
  Model* model;   // the view's child
};

struct Memory {
  double perUnshown = 0;   // bytes of the open, before the scroll, per child
  double perShown = 0;     // bytes of the scroll per row instance it made
  size_t rowsShown = 0;
};
Memory memory[3];
double peerPerRow[3];   // bytes of the peer's filled model per row

void BM_ModelTreeOpenAndScroll(benchmark::State& state) {
  const int64_t n = state.range(0);
  Fill(n);
  size_t rows = 0, cells = 0, slots = 0;
  for (auto _ : state) {
    auto tree = std::make_unique<Tree>();
    tree->ScrollToEnd();
    state.PauseTiming();
    rows = Model_RowFoundry()->Instances().size();
    cells = Model_ItemFoundry()->Instances().size();
    slots = static_cast<size_t>(tree->Parent() ? tree->Parent()->SlotCount() : 0);
    tree.reset();
    app->Pump();
    state.ResumeTiming();
  }
  state.counters["rows"] = static_cast<double>(rows);
  state.counters["cells"] = static_cast<double>(cells);
  state.counters["instances"] = static_cast<double>(rows + cells);
  state.counters["slots"] = static_cast<double>(slots);
  if (slots != static_cast<size_t>(n)) state.SkipWithError("the view does not show every child");

  // The memory of one more tree, outside the timing, next to a first one that warmed the bag's caches.
  auto warm = std::make_unique<Tree>();
  warm->ScrollToEnd();
  size_t before = Bytes();
  auto tree = std::make_unique<Tree>();
  size_t opened = Bytes();
  size_t rowsBefore = Model_RowFoundry()->Instances().size();
  tree->ScrollToEnd();
  size_t made = Model_RowFoundry()->Instances().size() - rowsBefore;
  Memory& m = memory[n == kSizes[0] ? 0 : n == kSizes[1] ? 1 : 2];
  m.perUnshown = static_cast<double>(opened - before) / static_cast<double>(n);
  m.perShown = made ? static_cast<double>(Bytes() - opened) / static_cast<double>(made) : 0;
  m.rowsShown = made;
}

// The walk of the bag alone, outside a read scope: the floor of any synchronisation that reads the children.
// Its reads are pushed as a synchronisation's are, then dropped: outside a scope nobody takes them, and
// left on the read stack they would grow it by a walk's worth at every call, so that the walk's mean
// would time the stack's growth (its best of a few rounds would not).
size_t WalkBag() {
  AutoUnlocker frame;
  const uint32_t mark = Depend_ReadMark();
  BagRunTime_Triple first = Model_BagOf(kRow_Children)->NewCursor(parent, nullptr);
  size_t count = first.item ? 1 : 0;
  int32_t walkState = 1;
  while (first.cursor && first.cursor->Step(walkState)) ++count;
  Depend_DropReads(mark);
  return count;
}

void Synchronise(const Recno_Ref& object) {
  Model_RowFoundry()->MarkDirty(object);
  if (!Model_ProcessDirty()) std::abort();
}

// The reader entries of the ids the row reads: the persistent ids, which count up from 1 as the
// records were made (two per child at most), summed.
size_t ReaderEntries() {
  size_t entries = 0;
  for (uint32_t id = 1; id <= 2 * filled + 100; ++id) entries += Depend_ReaderEntries(id);
  return entries;
}

// One synchronisation of the row's children that finds nothing changed, as a refresh of the row causes
// (the bag walk, the compare with the slots, the registration of the reads; the sort keys are the row's
// cache, read again only when something they read has changed).
// "syncOverWalk" is its time over the bare walk's, each the best of rounds that alternate the two in
// this run (goal: at most 3); "entriesAfter1" and "entriesAfter100" are the reader entries after one
// and after 100 such synchronisations (goal: the same).
void BM_ChildSync(benchmark::State& state) {
  Fill(state.range(0));
  if (filled != state.range(0)) state.SkipWithError("the bag has grown past the size");
  Tree tree;
  Recno_Ref object = tree.Parent()->GetObject();
  size_t before = Bytes();
  for (auto _ : state) Synchronise(object);
  // What each synchronisation leaves behind until the next collection, per child.
  state.counters["bytesLeft"] = static_cast<double>(Bytes() - before) / static_cast<double>(state.iterations()) /
                                static_cast<double>(state.range(0));

  using Clock = std::chrono::steady_clock;
  double walk = 1e300, sync = 1e300;
  const int rounds = state.range(0) >= 1000000 ? 5 : 30;
  for (int r = 0; r < rounds; ++r) {
    auto t0 = Clock::now();
    if (WalkBag() != static_cast<size_t>(state.range(0))) state.SkipWithError("the walk missed children");
    auto t1 = Clock::now();
    Synchronise(object);
    auto t2 = Clock::now();
    walk = std::min(walk, std::chrono::duration<double>(t1 - t0).count());
    sync = std::min(sync, std::chrono::duration<double>(t2 - t1).count());
  }
  state.counters["syncOverWalk"] = sync / walk;

  Tree fresh;
  Recno_Ref freshObject = fresh.Parent()->GetObject();
  Synchronise(freshObject);
  const size_t one = ReaderEntries();
  for (int i = 1; i < 100; ++i) Synchronise(freshObject);
  const size_t hundred = ReaderEntries();
  state.counters["entriesAfter1"] = static_cast<double>(one);
  state.counters["entriesAfter100"] = static_cast<double>(hundred);
}

// The bare walk alone, for scale.
void BM_BagWalk(benchmark::State& state) {
  Fill(state.range(0));
  if (filled != state.range(0)) state.SkipWithError("the bag has grown past the size");
  size_t count = 0;
  for (auto _ : state) count = WalkBag();
  if (count != static_cast<size_t>(state.range(0))) state.SkipWithError("the walk missed children");
}

// The peer: a QStandardItemModel with the same rows, its fill alone.
std::unique_ptr<QStandardItemModel> StandardModel(int64_t n) {
  auto model = std::make_unique<QStandardItemModel>();
  auto* top = new QStandardItem(QStringLiteral("1"));
  top->setRowCount(static_cast<int>(n));
  for (int64_t i = 0; i < n; ++i) top->setChild(static_cast<int>(i), new QStandardItem(QString::number(i + 2)));
  model->appendRow(top);
  return model;
}

void BM_StandardModelFill(benchmark::State& state) {
  StartApplication();
  for (auto _ : state) {
    auto model = StandardModel(state.range(0));
    state.PauseTiming();
    model.reset();
    state.ResumeTiming();
  }
  size_t before = Bytes();
  auto model = StandardModel(state.range(0));
  peerPerRow[state.range(0) == kSizes[0] ? 0 : state.range(0) == kSizes[1] ? 1 : 2] =
      static_cast<double>(Bytes() - before) / static_cast<double>(state.range(0));
}

// For scale: the same tree over the peer's filled model, opened, expanded and scrolled to the end (the fill untimed).
void BM_TreeOverStandardModel(benchmark::State& state) {
  StartApplication();
  for (auto _ : state) {
    state.PauseTiming();
    auto model = StandardModel(state.range(0));
    state.ResumeTiming();
    {
      QTreeView view;
      view.resize(400, 600);
      view.setUniformRowHeights(true);
      view.setModel(model.get());
      view.show();
      view.expand(model->index(0, 0));
      QCoreApplication::processEvents();
      view.scrollToBottom();
      QCoreApplication::processEvents();
    }
    state.PauseTiming();
    model.reset();
    state.ResumeTiming();
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Size by size, since the bag only grows.
  for (int64_t n : kSizes) {
    benchmark::RegisterBenchmark("BM_ModelTreeOpenAndScroll", BM_ModelTreeOpenAndScroll)->Arg(n)
        ->Unit(benchmark::kMillisecond)->Iterations(3);
    benchmark::RegisterBenchmark("BM_ChildSync", BM_ChildSync)->Arg(n)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_BagWalk", BM_BagWalk)->Arg(n)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_StandardModelFill", BM_StandardModelFill)->Arg(n)
        ->Unit(benchmark::kMillisecond)->Iterations(3);
    benchmark::RegisterBenchmark("BM_TreeOverStandardModel", BM_TreeOverStandardModel)->Arg(n)
        ->Unit(benchmark::kMillisecond)->Iterations(3);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("\nBytes of the model's tree, heap and main pool (the view's own items included):\n");
  for (size_t i = 0; i < 3; ++i)
    if (memory[i].rowsShown)
      std::printf("  %8lld children: %6.1f per unshown child, %8.0f per shown row (%zu rows made by the scroll)\n",
                  static_cast<long long>(kSizes[i]), memory[i].perUnshown, memory[i].perShown, memory[i].rowsShown);
  for (size_t i = 0; i < 3; ++i)
    if (peerPerRow[i] > 0)
      std::printf("  %8lld rows of the peer: %6.1f per row\n", static_cast<long long>(kSizes[i]), peerPerRow[i]);
  std::printf("  sizeof: slot %zu, row instance %zu, cell %zu\n", sizeof(Model_Slot), sizeof(Model_RowInstance),
              sizeof(Model_ItemInstance));
  std::fflush(stdout);
  std::filesystem::remove_all(directory);
  std::_Exit(0);
}
