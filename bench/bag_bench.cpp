// Stored bags: a bulk insert of 10^6 items in 10^3 groups, a full ordered walk through the bags'
// cursors, point inserts and removes in groups of 10^4 to 10^6 items, and 10^6 single inserts into
// one group in one step, each beside a std::set of (group, item) pairs in the same run.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "benchdir.h"
#include "benchrun.h"
#include "events/depend.h"
#include "objects/holder.h"
#include "persist/store.h"
#include "platform/setup.h"
#include "runtime/columnrt.h"
#include "runtime/holderrt.h"
#include "runtime/permanba.h"
#include "type/recnocache.h"
#include "util/fastmem.h"
#include "persist/fastmem_new.h"

namespace {

constexpr uint32_t kGroups = 1000;
constexpr uint32_t kPerGroup = 1000;
constexpr uint32_t kPointChanges = 1000;
const uint32_t kLargeSizes[] = {10000, 100000, 1000000};

// A permanent bag that takes every restored change as it comes.
class BenchBag : public PermanentBag {
 public:
  using PermanentBag::PermanentBag;
  bool HasExportData(uint32_t&) override { return false; }
  void ChangeItem(const Recno_Ref& group, const Recno_Ref& item, uint32_t operation) override {
    Change(item, group, operation);
  }
};

std::string directory;

struct World {
  ConstantHolder naturals{"#natural"};
  HolderRunTime_Base* holder = nullptr;
  BenchBag* bag = nullptr;     // the 10^3 groups
  BenchBag* large = nullptr;   // one group per large size
  std::vector<Recno_Ref> items;   // the naturals 1 .. 2 x 10^6 + 2 (even ones stored, odd ones for point changes)
  std::vector<Recno_Ref> groups;  // the naturals 1 .. kGroups
  std::set<std::pair<uint32_t, uint32_t>> set;
  std::set<std::pair<uint32_t, uint32_t>> largeSets[3];

  World() {
    directory = Bench_StartRun("bag");
    holder = ColumnRunTime_HolderRunTime(&naturals);
    bag = new BenchBag(holder, holder, "BAG");
    large = new BenchBag(holder, holder, "LARGE");
    for (uint32_t n = 1; n <= 2 * kLargeSizes[2] + 2; ++n) items.push_back(holder->MakeNatural(n));
    for (uint32_t g = 1; g <= kGroups + 3; ++g) groups.push_back(holder->MakeNatural(g));
  }
  // The even naturals 2, 4, ... of the first `count`, sorted.
  Recno_Vector Evens(uint32_t count) {
    Recno_Vector list;
    list.Reserve(count);
    for (uint32_t i = 1; i <= count; ++i) list.PushBack(items[2 * i - 1]);
    return list;
  }
  void Fill(BenchBag& into, const Recno_Ref& group, const Recno_Vector& list) {
    PermanentBag::Tree::Workset workset(into.StorePart(), group);
    into.Apply(workset, list, false, false, nullptr, false, 0);
    workset.Flush();
    workset.Finish();
    into.StorePart().WriteBack();   // as the step's commit would
    Store_Heap(true).GrowIfNearlyFull();
    Depend_Flush();   // the queued reports of the merge
  }
};

World& TheWorld() {
  static World* world = new World;
  return *world;
}

double seconds[2][2];       // [bag, set][bulk insert, ordered walk]
double pointSeconds[2][3];  // [bag, set][group of 10^4, 10^5, 10^6 items]

void BM_Bag_BulkInsert(benchmark::State& state) {
  World& world = TheWorld();
  Recno_Vector list = world.Evens(kPerGroup);
  Store_Heap(true).GrowIfNearlyFull();   // the data file's first growth is not the bags' work
  Bench_Timed(state, seconds[0][0], [&] {
    for (uint32_t g = 0; g < kGroups; ++g) {
      AutoUnlocker frame;
      world.Fill(*world.bag, world.groups[g], list);
    }
  });
  state.counters["items_per_second"] = kGroups * kPerGroup / seconds[0][0];
}

void BM_Set_BulkInsert(benchmark::State& state) {
  World& world = TheWorld();
  Bench_Timed(state, seconds[1][0], [&] {
    for (uint32_t g = 1; g <= kGroups; ++g)
      for (uint32_t i = 1; i <= kPerGroup; ++i) world.set.emplace(g, 2 * i);
  });
  state.counters["items_per_second"] = kGroups * kPerGroup / seconds[1][0];
}

// Every group from its first item to its end, as a reader walks it (the
// cursor's Step: the reader takes no use of the items it looks at): the
// reads of one walk are collected at its end.
uint64_t WalkAll(World& world) {
  uint64_t sum = 0;
  uint32_t mark = Depend_ReadMark();
  for (uint32_t g = 0; g < kGroups; ++g) {
    BagRunTime_Triple triple = world.bag->NewCursor(world.groups[g], nullptr);
    if (!triple.item) continue;
    sum += triple.item->ConstantValue();
    int32_t state = 0;
    for (const Recno_Ref* item = triple.cursor->Step(state); item; item = triple.cursor->Step(state))
      sum += (*item)->ConstantValue();
  }
  Depend_CollectReads(mark);
  return sum;
}

void BM_Bag_Walk(benchmark::State& state) {
  World& world = TheWorld();
  WalkAll(world);   // the first walk fills the memo from the store
  uint64_t sum = 0;
  // ZUV_BENCH_WALKS=n walks n times more first, for a profile of the walk alone.
  for (int i = getenv("ZUV_BENCH_WALKS") ? atoi(getenv("ZUV_BENCH_WALKS")) : 0; i > 0; --i) sum += WalkAll(world);
  Bench_Timed(state, seconds[0][1], [&] { sum = WalkAll(world); }, Bench_Repeats());
  benchmark::DoNotOptimize(sum);
  state.counters["items_per_second"] = kGroups * kPerGroup / seconds[0][1];
}

void BM_Set_Walk(benchmark::State& state) {
  World& world = TheWorld();
  uint64_t sum = 0;
  Bench_Timed(state, seconds[1][1], [&] {
    sum = 0;
    for (const auto& pair : world.set) sum += pair.second;
  }, Bench_Repeats());
  benchmark::DoNotOptimize(sum);
  state.counters["items_per_second"] = kGroups * kPerGroup / seconds[1][1];
}

// kPointChanges inserts of odd naturals, then their removes, in a group of `size` even ones.
void BM_Bag_PointChange(benchmark::State& state) {
  World& world = TheWorld();
  int which = static_cast<int>(state.range(0));
  uint32_t size = kLargeSizes[which];
  const Recno_Ref& group = world.groups[kGroups + which];
  world.Fill(*world.large, group, world.Evens(size));
  uint32_t stride = size / kPointChanges;
  Bench_Timed(state, pointSeconds[0][which], [&] {
    for (uint32_t k = 0; k < kPointChanges; ++k) world.large->Change(world.items[2 * k * stride], group, 0);
    for (uint32_t k = 0; k < kPointChanges; ++k) world.large->Change(world.items[2 * k * stride], group, 1);
    world.large->StorePart().WriteBack();   // the records the changes left, as the step's commit writes them
    Depend_Flush();
  }, Bench_Repeats());
  state.counters["us_per_change"] = pointSeconds[0][which] * 1e6 / (2 * kPointChanges);
}

void BM_Set_PointChange(benchmark::State& state) {
  World& world = TheWorld();
  int which = static_cast<int>(state.range(0));
  uint32_t size = kLargeSizes[which];
  auto& set = world.largeSets[which];
  for (uint32_t i = 1; i <= size; ++i) set.emplace(1, 2 * i);
  uint32_t stride = size / kPointChanges;
  Bench_Timed(state, pointSeconds[1][which], [&] {
    for (uint32_t k = 0; k < kPointChanges; ++k) set.emplace(1, 2 * k * stride + 1);
    for (uint32_t k = 0; k < kPointChanges; ++k) set.erase({1, 2 * k * stride + 1});
  }, Bench_Repeats());
  state.counters["us_per_change"] = pointSeconds[1][which] * 1e6 / (2 * kPointChanges);
}

// 10^6 single inserts, ascending, into one new group within one step (no
// propagation between them), and the records written back at its end.
constexpr uint32_t kOneGroupInserts = 1000000;
constexpr uint32_t kOneGroupTenth = kOneGroupInserts / 10;
double oneGroupSeconds[2];
double oneGroupTenths[2];   // the first and the last 10^5 inserts, without the write-back

void BM_Bag_OneGroupInserts(benchmark::State& state) {
  World& world = TheWorld();
  const Recno_Ref& group = world.groups[kGroups + 2];
  BenchBag bag(world.holder, world.holder, "ONE");
  Bench_Timed(state, oneGroupSeconds[0], [&] {
    auto tenth = std::chrono::steady_clock::now();
    for (uint32_t i = 0; i < kOneGroupInserts; ++i) {
      bag.Change(world.items[i], group, 0);
      if (i % 4096 == 0) Store_Heap(true).GrowIfNearlyFull();
      if (i + 1 == kOneGroupTenth || i + 1 == kOneGroupInserts) {
        auto now = std::chrono::steady_clock::now();
        oneGroupTenths[i + 1 == kOneGroupInserts] = std::chrono::duration<double>(now - tenth).count();
      }
      if (i + 1 == kOneGroupInserts - kOneGroupTenth) tenth = std::chrono::steady_clock::now();
    }
    bag.StorePart().WriteBack();   // as the step's commit would
  });
  Depend_Flush();
  state.counters["us_per_insert"] = oneGroupSeconds[0] * 1e6 / kOneGroupInserts;
}

void BM_Set_OneGroupInserts(benchmark::State& state) {
  World& world = TheWorld();
  std::set<std::pair<uint32_t, uint32_t>> set;
  Bench_Timed(state, oneGroupSeconds[1], [&] {
    for (uint32_t i = 0; i < kOneGroupInserts; ++i) set.emplace(1, i + 1);
  });
  benchmark::DoNotOptimize(world);
  state.counters["us_per_insert"] = oneGroupSeconds[1] * 1e6 / kOneGroupInserts;
}

}  // namespace

BENCHMARK(BM_Bag_BulkInsert)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Set_BulkInsert)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Bag_Walk)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Set_Walk)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Bag_PointChange)->Arg(0)->Arg(1)->Arg(2)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Set_PointChange)->Arg(0)->Arg(1)->Arg(2)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Bag_OneGroupInserts)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Set_OneGroupInserts)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("\nSeconds and the bag's time over std::set's (below 1: the bag is faster):\n");
  const char* names[] = {"bulk insert", "ordered walk"};
  for (int i = 0; i < 2; ++i)
    std::printf("  %-26s bag %9.4f  set %9.4f  bag/set %6.2f\n", names[i], seconds[0][i], seconds[1][i],
                seconds[1][i] ? seconds[0][i] / seconds[1][i] : 0.0);
  for (int i = 0; i < 3; ++i)
    std::printf("  point change, %7u items  bag %7.2f us  set %7.3f us  bag/set %6.1f\n", kLargeSizes[i],
                pointSeconds[0][i] * 1e6 / (2 * kPointChanges), pointSeconds[1][i] * 1e6 / (2 * kPointChanges),
                pointSeconds[1][i] ? pointSeconds[0][i] / pointSeconds[1][i] : 0.0);
  std::printf("  one group, %u single inserts  bag %7.3f s  set %7.3f s  bag/set %6.1f\n", kOneGroupInserts,
              oneGroupSeconds[0], oneGroupSeconds[1], oneGroupSeconds[1] ? oneGroupSeconds[0] / oneGroupSeconds[1] : 0.0);
  std::printf("  one group, per insert: first 10^5 %6.3f us  last 10^5 %6.3f us  last/first %5.2f\n",
              oneGroupTenths[0] * 1e6 / kOneGroupTenth, oneGroupTenths[1] * 1e6 / kOneGroupTenth,
              oneGroupTenths[0] ? oneGroupTenths[1] / oneGroupTenths[0] : 0.0);
  if (FastMemory_Shared::Instance().Address()) Persist_Stop();
  std::filesystem::remove_all(directory);
  return 0;
}
