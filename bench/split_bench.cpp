// A sum column over one group of 10^4, 10^5 and 10^6 items of a free bag: the first full computation,
// then the cost of one changed item's value with its recalculation, beside a full recomputation of
// the group's sum (a walk of all its items through the bag's cursor and the column) in the same run.
// The sizes' changes are measured one size after the other and then once more in turns: the ratio
// of the turns is the one to read on a machine whose speed changes from one second to the next.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <string>

#include "benchrun.h"
#include "events/depend.h"
#include "objects/agrcolum.h"
#include "objects/bags.h"
#include "objects/holder.h"
#include "persist/store.h"
#include "platform/setup.h"
#include "runtime/agrcolum_e.h"
#include "runtime/columnrt.h"
#include "runtime/freeba_e.h"
#include "runtime/holderrt.h"
#include "runtime/valuert.h"
#include "type/recnocache.h"
#include "util/fastmem.h"
#include "persist/fastmem_new.h"

namespace {

const uint32_t kSizes[] = {10000, 100000, 1000000};
// ZUV_BENCH_CHANGES=n measures n changes per size instead, for a profile of the change alone.
const uint32_t kChanges = getenv("ZUV_BENCH_CHANGES") ? static_cast<uint32_t>(atoi(getenv("ZUV_BENCH_CHANGES"))) : 1000;

// The amount of item n of group g and its primary id: amounts[g][n - 1]. One record per item, in
// memory asked for in huge pages as the data file's image is, so that the stand-in for a stored
// column costs what a stored record does: one line, and no walk of small pages' tables at 10^6.
struct Amount {
  int64_t value;
  uint32_t id;
};
struct Amounts {
  Amount* records = nullptr;
  void Assign(uint32_t size) {
    std::free(records);
    constexpr size_t kHuge = size_t{2} << 20;
    size_t bytes = (size * sizeof(Amount) + kHuge - 1) / kHuge * kHuge;
    records = static_cast<Amount*>(std::aligned_alloc(kHuge, bytes));
    if (!records) {
      std::fprintf(stderr, "no memory for %u amounts\n", size);
      std::exit(1);
    }
    FastMemory_AdviseHugePages(records, bytes);
    for (uint32_t n = 0; n < size; ++n) records[n] = Amount{1, 0};
  }
  Amount& operator[](uint32_t index) { return records[index]; }
};
Amounts amounts[3];

class AmountColumn : public Column {
 public:
  AmountColumn(Holder* items, Holder* numbers) : Column("amount"), items_(items), numbers_(numbers) {}
  Holder* Domain() override { return items_; }
  Holder* ValueHolder() override { return numbers_; }
  ColumnRunTime* NewRunTime(const Object_Context& key) override;

 private:
  Holder* items_;
  Holder* numbers_;
};

// Items of group g are the naturals g x 10^7 + n.
class AmountRunTime : public TestValueRunTime {
 public:
  using TestValueRunTime::TestValueRunTime;
  Recno_Ref GetValue(const Recno_Ref& record, ArgumentFrame*) override {
    uint32_t n = record->ConstantValue();
    uint32_t g = n / 10000000 - 1;
    uint32_t index = n % 10000000 - 1;
    Amount& amount = amounts[g][index];
    if (!amount.id) amount.id = Depend_NewPrimary(true);
    Depend_Read(amount.id);
    Stamp_Tick();
    return valueHolder_->MakeNumber(Number{amount.value * Number::kOne});
  }
};

ColumnRunTime* AmountColumn::NewRunTime(const Object_Context& key) { return new AmountRunTime(*this, key); }

std::string directory;

struct World {
  ConstantHolder naturals{"#natural"};
  NumberHolder numbers{"#number"};
  FreeBag* bag = nullptr;
  AmountColumn* amount = nullptr;
  AgregateColumn<Number>* sum = nullptr;
  HolderRunTime_Base* holder = nullptr;
  BagRunTime* bagRunTime = nullptr;
  ColumnRunTime* sumRunTime = nullptr;
  ColumnRunTime* amountRunTime = nullptr;

  World() {
    directory = Bench_StartRun("split");
    holder = ColumnRunTime_HolderRunTime(&naturals);
    bag = new FreeBag("Tags", &naturals, &naturals);
    amount = new AmountColumn(&naturals, &numbers);
    sum = new AgregateColumn<Number>(bag, amount, "Sum", "sum");
    bagRunTime = BagRunTime_Of(bag, {});
    sumRunTime = ColumnRunTime_Of(sum, {});
    amountRunTime = ColumnRunTime_Of(amount, {});
  }
  Recno_Ref Group(int which) { return holder->MakeNatural(which + 1); }
  // The group's items, in one merge.
  void Fill(int which) {
    uint32_t size = kSizes[which];
    amounts[which].Assign(size);
    Recno_Vector list;
    list.Reserve(size);
    for (uint32_t n = 1; n <= size; ++n) list.PushBack(holder->MakeNatural((which + 1) * 10000000 + n));
    auto& permanent = static_cast<FreeBag_Adaptor*>(bagRunTime)->Implementation();
    PermanentBag::Tree::Workset workset(permanent.StorePart(), Group(which));
    permanent.Apply(workset, list, false, false, nullptr, false, 0);
    workset.Flush();
    workset.Finish();
    Store_Heap(true).GrowIfNearlyFull();
    Depend_Flush();
  }
  int64_t Sum(int which) {
    int32_t state = 0;
    Recno_Ref value = sumRunTime->GetValueState(Group(which), nullptr, state);
    return value ? value->NumberValue().raw / Number::kOne : -1;
  }
  // The group's sum read until every pending range is counted.
  int64_t Complete(int which) {
    auto& splitting = static_cast<AgregateColumn_Adaptor<Number>*>(sumRunTime)->Implementation().Splitting();
    for (;;) {
      int64_t total = Sum(which);
      const auto* record = splitting.FindGroup(Group(which));
      if (!record || record->pending.empty()) return total;
    }
  }
  // What a column without parts does at every change: the whole group again.
  int64_t FullRecomputation(int which) {
    int64_t total = 0;
    uint32_t mark = Depend_ReadMark();
    BagRunTime_Triple triple = bagRunTime->NewCursor(Group(which), nullptr);
    for (Recno_Ref item = triple.item; item;) {
      total += amountRunTime->GetValue(item, nullptr)->NumberValue().raw / Number::kOne;
      int32_t state = 0;
      item = triple.cursor->Next(nullptr, state);
    }
    Depend_CollectReads(mark);
    return total;
  }
};

World& TheWorld() {
  static World* world = new World;
  return *world;
}

// The measured changes, `count` of them from change number `first` on, apart so that a profiler
// can be switched on for them alone (valgrind --tool=callgrind --toggle-collect='*MeasureChanges*').
__attribute__((noinline)) int64_t MeasureChanges(World& world, int which, uint32_t first = 0,
                                                 uint32_t count = kChanges) {
  uint32_t size = kSizes[which];
  int64_t total = 0;
  for (uint32_t k = first; k < first + count; ++k) {
    uint32_t index = static_cast<uint32_t>(uint64_t{k} * 7919u % size);
    Amount& amount = amounts[which][index];
    amount.value += 2;
    if (amount.id) Depend_PrimaryChanged(amount.id);
    while (Depend_Recalculate()) {
    }
    total = world.Sum(which);
  }
  return total;
}

// The same changes once more, after them: the leaves they touch are decoded by then, at every size;
// apart for a profiler too (--toggle-collect='*MeasureChangesAgain*').
__attribute__((noinline)) int64_t MeasureChangesAgain(World& world, int which) { return MeasureChanges(world, which); }

// What every change pays before its part is scanned: the memo cleared by the propagation, then the bag
// cursor opened at an item of the group.
__attribute__((noinline)) void MeasureCursorOpens(World& world, int which) {
  uint32_t size = kSizes[which];
  for (uint32_t k = 0; k < kChanges; ++k) {
    RecnoCache_Clear();
    uint32_t index = (k * 7919u) % size;
    uint32_t mark = Depend_ReadMark();
    BagRunTime_Triple triple =
        world.bagRunTime->NewCursor(world.Group(which), world.holder->MakeNatural((which + 1) * 10000000 + index + 1));
    benchmark::DoNotOptimize(triple.item.Get());
    Depend_CollectReads(mark);
  }
}

double firstSeconds[3];
double alternatedSeconds[3];   // per change, the sizes measured in turns
double openSeconds[3];     // per cursor opened after a memo clear
double changeSeconds[3];   // per change
double againSeconds[3];    // per change, the same changes again
double fullSeconds[3];     // per recomputation
size_t partCounts[3];

void BM_Sum_OneChange(benchmark::State& state) {
  World& world = TheWorld();
  int which = static_cast<int>(state.range(0));
  uint32_t size = kSizes[which];
  world.Fill(which);
  for (auto _ : state) {
    AutoUnlocker frame;
    int64_t total = 0;
    firstSeconds[which] = Bench_Seconds([&] { total = world.Complete(which); });
    if (total != size) state.SkipWithError("wrong first sum");
    // One change first: the first propagation also clears the value memo of the whole first computation.
    Amount& middle = amounts[which][size / 2];
    middle.value += 2;
    total += 2;
    if (middle.id) Depend_PrimaryChanged(middle.id);
    while (Depend_Recalculate()) {
    }
    Depend_Flush();
    int64_t expected = total + 2 * int64_t{kChanges};
    double spent = Bench_Seconds([&] { total = MeasureChanges(world, which); });
    if (total != expected) state.SkipWithError("wrong sum after the changes");
    changeSeconds[which] = spent / kChanges;
    expected = total + 2 * int64_t{kChanges};
    againSeconds[which] = Bench_Seconds([&] { total = MeasureChangesAgain(world, which); }) / kChanges;
    if (total != expected) state.SkipWithError("wrong sum after the changes again");
    openSeconds[which] = Bench_Seconds([&] { MeasureCursorOpens(world, which); }) / kChanges;
    state.SetIterationTime(spent);
    partCounts[which] = static_cast<AgregateColumn_Adaptor<Number>*>(world.sumRunTime)
                            ->Implementation().Splitting().PartCount();
  }
  state.counters["us_per_change"] = changeSeconds[which] * 1e6;
}

// More changes, the three sizes in ten turns of a tenth of their changes each, so that a machine
// whose speed drifts within the run measures every size in the same spells. Each turn begins with
// as many changes, not timed, as a size's own measurement makes, going on where the changes before
// stopped (at 10^4 they come round to items changed before): the caches then hold that size's lines
// as in a run of changes at that size alone. The groups are those the one-change runs filled.
void BM_Sum_ChangesAlternated(benchmark::State& state) {
  World& world = TheWorld();
  for (const Amounts& group : amounts)
    if (!group.records) {
      state.SkipWithError("the one-change runs of every size come first");
      return;
    }
  constexpr uint32_t kTurns = 10;
  const uint32_t timed = kChanges / kTurns > 0 ? kChanges / kTurns : 1;
  const uint32_t untimed = kChanges;
  for (auto _ : state) {
    AutoUnlocker frame;
    double spent[3] = {};
    int64_t sums[3];
    for (int which = 0; which < 3; ++which) sums[which] = world.Sum(which);
    uint32_t next = kChanges;   // the earlier measurements changed the items from 0 on
    for (uint32_t turn = 0; turn < kTurns; ++turn)
      for (int which = 0; which < 3; ++which) {
        int64_t expected = sums[which] + 2 * int64_t{untimed + timed};
        MeasureChanges(world, which, next, untimed);
        spent[which] += Bench_Seconds([&] { sums[which] = MeasureChanges(world, which, next + untimed, timed); });
        if (sums[which] != expected) state.SkipWithError("wrong sum after the alternated changes");
        next += untimed + timed;
      }
    for (int which = 0; which < 3; ++which) alternatedSeconds[which] = spent[which] / (kTurns * timed);
    state.SetIterationTime(spent[0] + spent[1] + spent[2]);
  }
  state.counters["ratio"] = alternatedSeconds[0] ? alternatedSeconds[2] / alternatedSeconds[0] : 0.0;
}

void BM_Sum_FullRecomputation(benchmark::State& state) {
  World& world = TheWorld();
  int which = static_cast<int>(state.range(0));
  const int rounds = which == 2 ? 3 : 20;
  for (auto _ : state) {
    AutoUnlocker frame;
    int64_t total = 0;
    double spent = Bench_Seconds([&] {
      for (int r = 0; r < rounds; ++r) total = world.FullRecomputation(which);
    });
    benchmark::DoNotOptimize(total);
    fullSeconds[which] = spent / rounds;
    state.SetIterationTime(spent);
  }
  state.counters["us_per_recomputation"] = fullSeconds[which] * 1e6;
}

}  // namespace

BENCHMARK(BM_Sum_OneChange)->Arg(0)->Arg(1)->Arg(2)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sum_ChangesAlternated)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sum_FullRecomputation)->Arg(0)->Arg(1)->Arg(2)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("\nA sum over one group: one changed value recalculated, beside the whole group summed again:\n");
  for (int i = 0; i < 3; ++i)
    std::printf("  %7u items  first %8.1f ms  parts %6zu  change %8.2f us  full %10.1f us  full/change %8.0f\n",
                kSizes[i], firstSeconds[i] * 1e3, partCounts[i], changeSeconds[i] * 1e6, fullSeconds[i] * 1e6,
                changeSeconds[i] ? fullSeconds[i] / changeSeconds[i] : 0.0);
  std::printf("  change at 10^6 over change at 10^4: %.2f\n", changeSeconds[0] ? changeSeconds[2] / changeSeconds[0] : 0.0);
  std::printf("The changes with the sizes in turns, in the same spells of the machine:\n");
  for (int i = 0; i < 3; ++i)
    std::printf("  %7u items  change %8.2f us  full/change %8.0f\n", kSizes[i], alternatedSeconds[i] * 1e6,
                alternatedSeconds[i] ? fullSeconds[i] / alternatedSeconds[i] : 0.0);
  std::printf("  change at 10^6 over change at 10^4, in turns: %.2f\n",
              alternatedSeconds[0] ? alternatedSeconds[2] / alternatedSeconds[0] : 0.0);
  std::printf("The same changes again, the leaves they touch decoded by the first round:\n");
  for (int i = 0; i < 3; ++i) std::printf("  %7u items  change %8.2f us\n", kSizes[i], againSeconds[i] * 1e6);
  std::printf("  again at 10^6 over again at 10^4: %.2f\n", againSeconds[0] ? againSeconds[2] / againSeconds[0] : 0.0);
  std::printf("Of which the bag cursor opened after a memo clear (every change opens one):\n");
  for (int i = 0; i < 3; ++i)
    std::printf("  %7u items  open %8.2f us  change without it %8.2f us\n", kSizes[i], openSeconds[i] * 1e6,
                (changeSeconds[i] - openSeconds[i]) * 1e6);
  if (FastMemory_Shared::Instance().Address()) Persist_Stop();
  std::filesystem::remove_all(directory);
  return 0;
}
