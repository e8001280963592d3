// The member walk of a box: reconciling a box of N label members after one member moved to the end,
// against building the box of N members from nothing in the same run (the peer). A moved member is
// destroyed and made again; every other one is kept, so the walk's cost should stay near that of
// one member as N grows.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "benchgui.h"
#include "render/containerapp.h"
#include "render/control_container.h"
#include "render/control_factory.h"
#include "render/guiapp.h"

namespace {

GuiApp* app = nullptr;

void StartApplication() {
  if (app) return;
  Bench_StartGui("container");
  Control_InstallHooks();
  app = StartContainers().release();
}

std::vector<Recno_Ref> Labels(int n) {
  std::vector<Recno_Ref> labels;
  for (int i = 1; i <= n; ++i) labels.push_back(ContainerTest_Object(8, 0, static_cast<uint32_t>(i)));
  return labels;
}

std::unique_ptr<Control_BoxInstance> NewBox(uint32_t id) {
  return std::unique_ptr<Control_BoxInstance>(
      dynamic_cast<Control_BoxInstance*>(Control_Create(ContainerTest_Object(2, 1, id), false, nullptr, true)));
}

void BM_ReconcileOneMoved(benchmark::State& state) {
  StartApplication();
  auto n = static_cast<int>(state.range(0));
  std::vector<Recno_Ref> order = Labels(n);
  std::unique_ptr<Control_BoxInstance> box = NewBox(1);
  std::vector<Recno_Ref> wanted = order;
  box->Reconcile(wanted);
  for (auto _ : state) {
    // The first member moves to the end.
    std::rotate(order.begin(), order.begin() + 1, order.end());
    wanted = order;
    box->Reconcile(wanted);
  }
  state.counters["members"] = box->GetChildCount();
}

void BM_RebuildBox(benchmark::State& state) {
  StartApplication();
  auto n = static_cast<int>(state.range(0));
  std::vector<Recno_Ref> order = Labels(n);
  for (auto _ : state) {
    std::unique_ptr<Control_BoxInstance> box = NewBox(2);
    std::vector<Recno_Ref> wanted = order;
    box->Reconcile(wanted);
    benchmark::DoNotOptimize(box.get());
  }
}

BENCHMARK(BM_ReconcileOneMoved)->Arg(250)->Arg(500)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RebuildBox)->Arg(250)->Arg(500)->Arg(1000)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // The run's stop hooks are not needed at the end of the process.
  std::_Exit(0);
}
