// The dependency engine: registration, propagation and recalculation per
// invalidated item, and memory per item, over fan-out, chain and sparse graphs.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "benchdir.h"
#include "events/depend.h"
#include "persist/store.h"
#include "platform/setup.h"
#include "util/fastmem.h"

namespace {

// fan-out: every item reads one id. chain: item i reads id i and its
// recalculation changes id i + 1, so each item is a level of its own.
// sparse: item i reads id i and 1000 items spread over the graph are
// invalidated, whatever its size: the others must cost nothing.
enum Shape { kFanOut, kChain, kSparse };
const char* const kShapeNames[] = {"fan-out", "chain", "sparse"};
constexpr int kSizes[] = {10000, 100000, 1000000};
constexpr uint32_t kSparseChanged = 1000;

class BenchOwner : public Depend {
 public:
  BenchOwner() : Depend("BENCH") {}
  bool RecalculateItem(Depend_Key& key, uint32_t&, int32_t&, uint32_t) override {
    uint32_t node = key.number;
    Depend_Read(reads[node]);
    if (outputs[node]) Depend_PrimaryChanged(outputs[node]);
    ++recalculated;
    return false;
  }
  std::vector<uint32_t> reads;    // the id node i reads
  std::vector<uint32_t> outputs;  // the id its recalculation changes; 0 = none
  std::vector<char> slots;        // the key objects
  uint64_t recalculated = 0;
};

struct Figures {
  double registerNs = 0;    // per item, building the graph
  double updateNs = 0;      // per invalidated item, propagate + recalculate
  double bytesPerItem = 0;  // main-pool bytes held per item after a round of updates (as requested)
};
Figures figures[3][3];

std::string dataDirectory;

void SetUpOnce() {
  static bool done = false;
  if (done) return;
  done = true;
  FastMemory_Main::Init();
  FastMemory_Transient::Init();
  FastMemory_Startup::Init();
  dataDirectory = Bench_Directory("depend");
  Setup_SetDataDirectory(dataDirectory);
  Run_SetDataFileStamp(4102);
  Persist_Start();
}

double Seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_Depend(benchmark::State& state) {
  SetUpOnce();
  Shape shape = static_cast<Shape>(state.range(0));
  int sizeIndex = static_cast<int>(state.range(1));
  uint32_t n = static_cast<uint32_t>(kSizes[sizeIndex]);
  Depend_Start();
  FastMemory_Classes& pool = FastMemory_Main::Pool();

  BenchOwner owner;
  owner.reads.resize(n);
  owner.outputs.assign(n, 0);
  owner.slots.resize(n);
  std::vector<uint32_t> ids(shape == kFanOut ? 1 : n + 1);
  for (uint32_t& id : ids) id = Depend_NewPrimary(true);
  for (uint32_t i = 0; i < n; ++i) {
    owner.reads[i] = shape == kFanOut ? ids[0] : ids[i];
    if (shape == kChain && i + 1 < n) owner.outputs[i] = ids[i + 1];
  }
  // The owner's own vectors are not the engine's: count from here.
  uint64_t bytesBefore = pool.ByteCount();
  auto start = std::chrono::steady_clock::now();
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t mark = Depend_ReadMark();
    Depend_Read(owner.reads[i]);
    owner.RegisterItem({i, &owner.slots[i]}, mark, 1, 0);
  }
  double registerSeconds = Seconds(start);

  uint64_t invalidated = shape == kSparse ? kSparseChanged : n;
  uint32_t stride = n / kSparseChanged;
  double updateSeconds = 0;
  uint64_t rounds = 0;
  for (auto _ : state) {
    owner.recalculated = 0;
    start = std::chrono::steady_clock::now();
    if (shape == kSparse) {
      for (uint32_t i = 0; i < n; i += stride) Depend_PrimaryChanged(ids[i]);
    } else {
      Depend_PrimaryChanged(ids[0]);
    }
    while (Depend_Recalculate()) {
    }
    double seconds = Seconds(start);
    state.SetIterationTime(seconds);
    updateSeconds += seconds;
    ++rounds;
    if (owner.recalculated != invalidated) state.SkipWithError("wrong number of recalculations");
  }

  Figures& f = figures[shape][sizeIndex];
  f.registerNs = registerSeconds * 1e9 / n;
  f.updateNs = updateSeconds * 1e9 / static_cast<double>(rounds * invalidated);
  f.bytesPerItem = static_cast<double>(pool.ByteCount() - bytesBefore) / n;
  state.counters["update_ns_per_item"] = f.updateNs;
  state.counters["register_ns_per_item"] = f.registerNs;
  state.counters["bytes_per_item"] = f.bytesPerItem;
  state.SetLabel(kShapeNames[shape]);
  Depend_Collect();
  Depend_SetClosedState(8);
  Persist_Commit();
  Store_EndCommit();
  Depend_SetClosedState(0);
  Depend_Destroy();
}

}  // namespace

// Every round invalidates the whole fan-out or chain; sparse rounds are short, so more of them.
BENCHMARK(BM_Depend)
    ->ArgsProduct({{kFanOut, kChain}, {0, 1, 2}})
    ->ArgNames({"shape", "size"})
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Depend)
    ->ArgsProduct({{kSparse}, {0, 1, 2}})
    ->ArgNames({"shape", "size"})
    ->UseManualTime()
    ->Iterations(200)
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("\nPer item (update = propagate + recalculate, per invalidated item; bytes = main-pool bytes\n"
              "the engine holds per item after a round of updates):\n");
  std::printf("  %-8s %9s %12s %12s %10s\n", "shape", "items", "register ns", "update ns", "bytes");
  for (int shape = 0; shape < 3; ++shape) {
    for (int size = 0; size < 3; ++size) {
      const Figures& f = figures[shape][size];
      std::printf("  %-8s %9d %12.1f %12.1f %10.1f\n", kShapeNames[shape], kSizes[size], f.registerNs, f.updateNs,
                  f.bytesPerItem);
    }
    const Figures& small = figures[shape][0];
    const Figures& large = figures[shape][2];
    if (small.updateNs > 0)
      std::printf("  %-8s update cost 10^6 / 10^4: %.2f\n", kShapeNames[shape], large.updateNs / small.updateNs);
  }
  if (!dataDirectory.empty()) {
    Persist_Stop();
    std::filesystem::remove_all(dataDirectory);
  }
  return 0;
}
