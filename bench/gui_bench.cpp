// The refresh road: one application value changed among N labels bound in one window (N = 10^2, 10^3,
// 10^4), from the change (the method that writes it) until its label holds the new text, against a plain
// QLabel::setText on the same label in the same run. Offscreen. The repaint that follows is Qt's alike on
// both sides and grows with the window's children: it runs after each timed change, outside the timing.
//
// Only the changed label's object is dirty, so the cost per change should stay flat as N grows: the
// foundry finds the instance by its slot and the object's instances by a binary search.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include "benchdir.h"
#include "main/run.h"
#include "platform/setup.h"
#include "render/guiapp.h"
#include "runtime/holderrt.h"
#include "type/strings_.h"
#include "util/fastmem.h"

namespace {

constexpr int kSizes[] = {100, 1000, 10000};
constexpr int kVisible = 50;   // the labels that change: the first row, on screen
// Qt's repaint walks every child of the window; done after each change it
// leaves the caches cold for the next, so it runs once per row of changes.
constexpr int kRepaintEvery = kVisible;

struct Figures {
  double boundNs = 0;   // per change through the application
  double plainNs = 0;   // per QLabel::setText
};
Figures figures[3];

GuiApp* app = nullptr;
Visual_Foundry* foundry = nullptr;

bool Set(uint32_t n, const char* text) {
  AutoUnlocker frame;
  Recno_Ref pair = app->Holder("pair")->MakePair(app->Holder("nat")->MakeNatural(n),
                                                 app->Holder("s")->MakeString(String::FromCString(text)));
  return app->Invoke("setlabel", pair);
}

// N labels in one window; each object gets a value of its own first, so that a change invalidates its own label only.
struct Window {
  explicit Window(int n) {
    window.resize(1200, 800);
    for (int i = 1; i <= n; ++i) {
      Set(static_cast<uint32_t>(i), "start");
      AutoUnlocker frame;
      labels.push_back(std::make_unique<GuiTest_Label>(foundry, app->Holder("nat")->MakeNatural(i),
                                                       app->Column("label"), &window));
      labels.back()->setGeometry((i - 1) % kVisible * 24, (i - 1) / kVisible % 40 * 20, 24, 20);
    }
    window.show();
    app->Pump();
  }
  QWidget window;
  std::vector<std::unique_ptr<GuiTest_Label>> labels;
};

void BM_Gui_BoundChange(benchmark::State& state) {
  int size = static_cast<int>(state.range(0));
  Window window(kSizes[size]);
  int turn = 0;
  int steps = 0;
  int refreshes = 0;
  double setSeconds = 0;
  for (auto _ : state) {
    uint32_t n = static_cast<uint32_t>(turn % kVisible + 1);
    const char* text = turn / kVisible % 2 ? "odd" : "even";
    GuiTest_Label& label = *window.labels[n - 1];
    int before = label.updates;
    double seconds = Bench_Seconds([&] {
      setSeconds += Bench_Seconds([&] { Set(n, text); });
      while (label.text() != QLatin1String(text) && steps < 1000000) {
        Run_Step();
        ++steps;
      }
    });
    if (turn % kRepaintEvery == 0) QCoreApplication::processEvents();
    refreshes += label.updates - before;
    state.SetIterationTime(seconds);
    ++turn;
  }
  state.counters["steps_per_change"] = static_cast<double>(steps) / static_cast<double>(state.iterations());
  state.counters["refreshes_per_change"] = static_cast<double>(refreshes) / static_cast<double>(state.iterations());
  state.counters["labels"] = kSizes[size];
  state.counters["set_us"] = 1e6 * setSeconds / static_cast<double>(state.iterations());
}

void BM_Gui_PlainSetText(benchmark::State& state) {
  int size = static_cast<int>(state.range(0));
  Window window(kSizes[size]);
  int turn = 0;
  for (auto _ : state) {
    GuiTest_Label& label = *window.labels[turn % kVisible];
    QString text = turn / kVisible % 2 ? QStringLiteral("odd") : QStringLiteral("even");
    double seconds = Bench_Seconds([&] { label.setText(text); });
    if (turn % kRepaintEvery == 0) QCoreApplication::processEvents();
    state.SetIterationTime(seconds);
    ++turn;
  }
  state.counters["labels"] = kSizes[size];
}

BENCHMARK(BM_Gui_BoundChange)->DenseRange(0, 2)->UseManualTime()->Iterations(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Gui_PlainSetText)->DenseRange(0, 2)->UseManualTime()->Iterations(2000)->Unit(benchmark::kMicrosecond);

// Keeps each run's mean time per iteration for the closing table.
class Collector : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration) continue;
      double ns = run.GetAdjustedRealTime() * 1000.0;   // microseconds as reported
      int size = static_cast<int>(run.counters.at("labels").value);
      int index = size == 100 ? 0 : size == 1000 ? 1 : 2;
      if (run.benchmark_name().find("Bound") != std::string::npos) figures[index].boundNs = ns;
      else figures[index].plainNs = ns;
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  setenv("QT_LOGGING_RULES", "default.warning=false", 0);
  FastMemory_Main::Init();
  FastMemory_Transient::Init();
  FastMemory_Startup::Init();
  std::string directory = Bench_Directory("gui");
  Setup_SetDataDirectory(directory);
  benchmark::Initialize(&argc, argv);
  app = new GuiApp(kGuiTest_Labels);
  foundry = app->AddFoundry(std::make_unique<Visual_Foundry>("LABELS", app->Holder("nat"), false));
  Collector collector;
  benchmark::RunSpecifiedBenchmarks(&collector);
  benchmark::Shutdown();
  std::printf("\nPer change (ns): bound = the method's change until the label shows it; plain = QLabel::setText\n");
  std::printf("  %8s %12s %12s %8s\n", "labels", "bound", "plain", "ratio");
  for (int i = 0; i < 3; ++i)
    std::printf("  %8d %12.0f %12.0f %8.1f\n", kSizes[i], figures[i].boundNs, figures[i].plainNs,
                figures[i].plainNs > 0 ? figures[i].boundNs / figures[i].plainNs : 0.0);
  if (figures[0].boundNs > 0)
    std::printf("  bound cost 10^4 / 10^2: %.2f (goal: at most 2)\n", figures[2].boundNs / figures[0].boundNs);
  delete app;
  std::filesystem::remove_all(directory);
  return 0;
}
