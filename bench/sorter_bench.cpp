// A sorter over one group of 10^5 and 10^6 items of a free bag, keyed by a column: after the first fill, one
// item inserted and the sorted order read around it, beside a re-sort of the whole group (the walk of all
// items with their keys, then the sort of the pairs) in the same run.
//
// The first open stores the group as one long partition (it is cut only after 501 ms of walking), so the
// first change re-walks that partition and cuts it into small pieces; the one after it also frees what
// that re-walk decoded of the stored bag (at 10^6 more records than its store part keeps past a
// propagation, so it drops them all). Those two are reported apart; the steady cost is the mean of the
// later changes.
// On a loaded machine the walk of the open may pass 501 ms and be cut into a few long partitions: a later
// change that falls into one of those re-walks it as the first change did. Such a change (more than
// kLongWalk walk steps, where a recalculated piece takes a few dozen) is counted apart from the steady ones,
// and so is the change after it, which frees what the re-walk decoded as the second change does.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "benchrun.h"
#include "events/depend.h"
#include "objects/bags.h"
#include "objects/holder.h"
#include "persist/store.h"
#include "platform/setup.h"
#include "runtime/columnrt.h"
#include "runtime/freeba_e.h"
#include "runtime/holderrt.h"
#include "runtime/valuert.h"
#include "runtime/sorter.h"
#include "type/recnocache.h"
#include "util/fastmem.h"
#include "persist/fastmem_new.h"

namespace {

const uint32_t kSizes[] = {100000, 1000000};
const uint32_t kChanges = 200;
const uint64_t kLongWalk = 1000;

// The key of item n: a scramble of n, under one primary id per item.
uint32_t KeyOf(uint32_t n) { return (n * 2654435761u) % 1000003u; }
std::vector<uint32_t> ids;   // by item number

class KeyColumn : public Column {
 public:
  explicit KeyColumn(Holder* naturals) : Column("key"), naturals_(naturals) {}
  Holder* Domain() override { return naturals_; }
  Holder* ValueHolder() override { return naturals_; }
  ColumnRunTime* NewRunTime(const Object_Context& key) override;

 private:
  Holder* naturals_;
};

class KeyRunTime : public TestValueRunTime {
 public:
  using TestValueRunTime::TestValueRunTime;
  Recno_Ref GetValue(const Recno_Ref& record, ArgumentFrame*) override {
    uint32_t n = record->ConstantValue() % 10000000;
    if (n >= ids.size()) ids.resize(n + 1, 0);
    if (!ids[n]) ids[n] = Depend_NewPrimary(true);
    Depend_Read(ids[n]);
    Stamp_Tick();
    return valueHolder_->MakeNatural(KeyOf(n));
  }
};

ColumnRunTime* KeyColumn::NewRunTime(const Object_Context& key) { return new KeyRunTime(*this, key); }

std::string directory;

struct World {
  ConstantHolder naturals{"#natural"};
  BuildHolder pairs{"#product(#natural,#natural)", &naturals, &naturals};
  FreeBag* bag = nullptr;
  KeyColumn* key = nullptr;
  HolderRunTime_Base* holder = nullptr;
  BagRunTime* bagRunTime = nullptr;
  ColumnRunTime* keyRunTime = nullptr;
  Sorter<-1>* sorter = nullptr;

  World() {
    directory = Bench_StartRun("sorter");
    holder = ColumnRunTime_HolderRunTime(&naturals);
    bag = new FreeBag("Tags", &naturals, &naturals);
    key = new KeyColumn(&naturals);
    bagRunTime = BagRunTime_Of(bag, {});
    keyRunTime = ColumnRunTime_Of(key, {});
    sorter = Sorter_Registry::Obtain(&pairs, bag, key, true);
  }
  Recno_Ref Group(int which) { return holder->MakeNatural(which + 1); }
  // Item k of group g is the natural (g + 1) x 10^7 + 2k: the odd ones are free for insertions.
  Recno_Ref Item(int which, uint32_t n) { return holder->MakeNatural((which + 1) * 10000000 + n); }
  void Fill(int which) {
    uint32_t size = kSizes[which];
    Recno_Vector list;
    list.Reserve(size);
    for (uint32_t k = 1; k <= size; ++k) list.PushBack(Item(which, 2 * k));
    auto& permanent = static_cast<FreeBag_Adaptor*>(bagRunTime)->Implementation();
    PermanentBag::Tree::Workset workset(permanent.StorePart(), Group(which));
    permanent.Apply(workset, list, false, false, nullptr, false, 0);
    workset.Flush();
    workset.Finish();
    Store_Heap(true).GrowIfNearlyFull();
    Depend_Flush();
  }
  // The sorted order read from the pair with the key on: `count` pairs; the item of the first.
  uint32_t ReadAround(int which, uint32_t k, uint32_t count) {
    Categorizer_Path path;
    int32_t state = 0;
    Recno_Ref pair = sorter->NewCursor(Group(which), sorter->StartOf(holder->MakeNatural(k)), path, state);
    uint32_t first = pair ? sorter->Pairs()->GetSecond(pair)->ConstantValue() % 10000000 : 0;
    for (uint32_t i = 1; pair && i < count; ++i) pair = sorter->StepCursor(path);
    sorter->ReleasePath(path);
    return first;
  }
  // What a sorter without partitions does at every change: every pair made and sorted again.
  uint32_t Resort(int which) {
    uint32_t mark = Depend_ReadMark();
    Recno_Vector all;
    HolderRunTime_Base* pairHolder = sorter->Pairs();
    BagRunTime_Triple triple = bagRunTime->NewCursor(Group(which), nullptr);
    for (Recno_Ref item = triple.item; item;) {
      all.PushBack(pairHolder->MakePair(keyRunTime->GetValue(item, nullptr), item));
      int32_t state = 0;
      item = triple.cursor->Next(nullptr, state);
    }
    all.Sort(true);
    Depend_CollectReads(mark);
    return all.Size();
  }
};

World& TheWorld() {
  static World* world = new World;
  return *world;
}

double firstSeconds[2];
double changeSeconds[2];         // the mean over all changes
double firstChangeSeconds[2];
double secondChangeSeconds[2];
double steadySeconds[2];         // the mean over the changes after the second
double medianSeconds[2];         // and their median
double resortSeconds[2];
size_t partCounts[2];
size_t openPartCounts[2];        // what the first open stored
uint32_t rewalkCounts[2];        // later changes that re-walked a partition the open stored
double rewalkSeconds[2];         // their mean
double afterRewalkSeconds[2];    // the mean of the changes right after them

void BM_Sorter_OneInsert(benchmark::State& state) {
  World& world = TheWorld();
  int which = static_cast<int>(state.range(0));
  uint32_t size = kSizes[which];
  world.Fill(which);
  for (auto _ : state) {
    AutoUnlocker frame;
    const size_t partsBefore = world.sorter->PartCount();   // the other size's group shares the sorter
    firstSeconds[which] = Bench_Seconds([&] { world.ReadAround(which, 0, 10); });
    openPartCounts[which] = world.sorter->PartCount() - partsBefore;
    double rewalks = 0;
    double afterRewalks = 0;
    bool rewalked = false;   // the change before re-walked a partition of the open
    bool right = true;
    double spent = 0;
    double later = 0;
    std::vector<double> each;
    for (uint32_t c = 0; c < kChanges; ++c) {
      uint32_t n = 2 * ((c * 7919u) % size) + 1;   // an odd item: a new one between two stored ones
      const uint64_t stepsBefore = world.sorter->Steps();
      double one = Bench_Seconds([&] {
        world.bagRunTime->Insert(world.Item(which, n), world.Group(which));
        while (Depend_Recalculate()) {
        }
        uint32_t found = world.ReadAround(which, KeyOf(n), 10);
        right = right && (found == n || KeyOf(found) == KeyOf(n));
      });
      spent += one;
      if (c < 2) (c == 0 ? firstChangeSeconds : secondChangeSeconds)[which] = one;
      else if (world.sorter->Steps() - stepsBefore > kLongWalk) {
        ++rewalkCounts[which];
        rewalks += one;
        rewalked = true;
      } else if (rewalked) {
        afterRewalks += one;
        rewalked = false;
      } else {
        later += one;
        each.push_back(one);
      }
    }
    if (!right) state.SkipWithError("the inserted item is not where its key puts it");
    changeSeconds[which] = spent / kChanges;
    steadySeconds[which] = later / each.size();
    rewalkSeconds[which] = rewalkCounts[which] ? rewalks / rewalkCounts[which] : 0;
    afterRewalkSeconds[which] = rewalkCounts[which] ? afterRewalks / rewalkCounts[which] : 0;
    std::sort(each.begin(), each.end());
    medianSeconds[which] = each[each.size() / 2];
    partCounts[which] = world.sorter->PartCount() - partsBefore;
    state.SetIterationTime(spent);
  }
  state.counters["us_per_change"] = changeSeconds[which] * 1e6;
  state.counters["us_first_change"] = firstChangeSeconds[which] * 1e6;
  state.counters["us_steady_change"] = steadySeconds[which] * 1e6;
  state.counters["us_median_change"] = medianSeconds[which] * 1e6;
}

void BM_Sorter_Resort(benchmark::State& state) {
  World& world = TheWorld();
  int which = static_cast<int>(state.range(0));
  const int rounds = which == 1 ? 3 : 10;
  for (auto _ : state) {
    AutoUnlocker frame;
    uint32_t total = 0;
    double spent = Bench_Seconds([&] {
      for (int r = 0; r < rounds; ++r) total = world.Resort(which);
    });
    benchmark::DoNotOptimize(total);
    resortSeconds[which] = spent / rounds;
    state.SetIterationTime(spent);
  }
  state.counters["us_per_resort"] = resortSeconds[which] * 1e6;
}

}  // namespace

BENCHMARK(BM_Sorter_OneInsert)->Arg(0)->Arg(1)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sorter_Resort)->Arg(0)->Arg(1)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("\nA sorter over one group: one insertion recalculated and read around, beside a re-sort:\n");
  for (int i = 0; i < 2; ++i) {
    std::printf("  %7u items  first open %8.1f ms  partitions %6zu (the open stored %zu)  re-sort %10.1f us\n",
                kSizes[i], firstSeconds[i] * 1e3, partCounts[i], openPartCounts[i], resortSeconds[i] * 1e6);
    std::printf("                 change: first %10.1f us  second %8.1f us  steady %8.2f us (median %8.2f us)"
                "  mean of all %8.2f us\n",
                firstChangeSeconds[i] * 1e6, secondChangeSeconds[i] * 1e6, steadySeconds[i] * 1e6,
                medianSeconds[i] * 1e6, changeSeconds[i] * 1e6);
    if (rewalkCounts[i])
      std::printf("                 later changes that re-walked a partition of the open: %u, mean %10.1f us;"
                  " the change after each: mean %8.1f us\n",
                  rewalkCounts[i], rewalkSeconds[i] * 1e6, afterRewalkSeconds[i] * 1e6);
    std::printf("                 re-sort/steady %8.0f  re-sort/first change %6.2f  re-sort/mean of all %6.0f\n",
                steadySeconds[i] ? resortSeconds[i] / steadySeconds[i] : 0.0,
                firstChangeSeconds[i] ? resortSeconds[i] / firstChangeSeconds[i] : 0.0,
                changeSeconds[i] ? resortSeconds[i] / changeSeconds[i] : 0.0);
  }
  std::printf("  10^6 over 10^5: steady change %.2f (median %.2f)  mean of all changes %.2f  first change %.2f\n",
              steadySeconds[0] ? steadySeconds[1] / steadySeconds[0] : 0.0,
              medianSeconds[0] ? medianSeconds[1] / medianSeconds[0] : 0.0,
              changeSeconds[0] ? changeSeconds[1] / changeSeconds[0] : 0.0,
              firstChangeSeconds[0] ? firstChangeSeconds[1] / firstChangeSeconds[0] : 0.0);
  Sorter_Registry::DestroyAll();
  if (FastMemory_Shared::Instance().Address()) Persist_Stop();
  std::filesystem::remove_all(directory);
  return 0;
}
