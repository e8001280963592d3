// Imported bags beside a free bag in the same run. A full walk of an
// imported group of 10^5 items whose parts the test peer serves over
// loopback TCP (cipher and endpoint compression on): the reader walks from
// the start, as the dependency graph runs it again, until no part is pending
// (cold: from an empty part table; warm: every part valid), against the same
// walk of a free bag that holds the same items. Goal: within 3x. Beside
// them, the free bag storing the items and walking them once: the cold
// walk's work without a server. And the merge of one part answer per item at
// 10^3, 10^4 and 10^5 items (the sizes in turn, the fastest round of each),
// into empty groups and into groups that hold the items with a tenth of them
// changed on the server, each answer followed by the step's commit. Goal: flat.
// ZUV_BENCH_REPEAT=n repeats each body n times and keeps the fastest.
// A release build: make bench.
#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "benchpeer.h"
#include "benchrun.h"
#include "connect/blowfish.h"
#include "connect/client.h"
#include "connect/importba.h"
#include "connect/protocol.h"
#include "objects/bags.h"
#include "objects/clients.h"
#include "objects/holder.h"
#include "runtime/freeba_e.h"
#include "testpeer/partpeer.h"
#include "testpeer/protopeer.h"
#include "testpeer/testpeer.h"
#include "util/readtok.h"

namespace {

constexpr uint64_t kConstant = 0x0123456789ABCDEFull;
constexpr uint32_t kItems = 100000;
const uint32_t kMergeSizes[] = {1000, 10000, 100000};

// Only "S1" is reachable: the merge bag's server "S2" stays offline, its questions queued
// (the merge runs last: the walks wait for no question outstanding).
bool Lookup(const std::string& server, Client_Address& address) {
  if (server != "S1") return false;
  address.host = "127.0.0.1";
  address.port = Bench_PeerPort();
  return true;
}

void Put(std::string& bytes, uint32_t n) {
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>(n >> (8 * i)));
}

struct World : Bench_Application {
  std::string directory;
  testpeer::Peer peer{testpeer::Peer::kTcp};
  testpeer::ProtocolPeer protocol{peer};
  testpeer::PartServer server{protocol, "IMP"};
  ConstantHolder* naturals = nullptr;
  HolderRunTime_Base* holder = nullptr;
  BagRunTime* imported = nullptr;   // read-only, served by the peer
  BagRunTime* local = nullptr;      // a free bag of the same items
  BagRunTime* merging = nullptr;    // read-only, answered directly
  std::set<uint32_t> evens;         // 2, 4, ..., 2 x kItems

  World() {
    Client_RegisterServer("S1");   // the loader names the servers before the stores open
    Client_RegisterServer("S2");
    Run_SetDataFileStamp(4666);
    directory = Bench_StartRun("importba");
    Protocol_Initialize();
    Client_Initialize();
    Blowfish_SetConstant(kConstant);   // after the client read the environment's
    ImportedBag_RegisterFactory();
    naturals = new ConstantHolder("#natural");
    holder = ColumnRunTime_HolderRunTime(naturals);
    imported = BagRunTime_Of(new ImportedBag("IMP", naturals, naturals, false, "S1"), {});
    local = BagRunTime_Of(new FreeBag("LOCAL", naturals, naturals), {});
    merging = BagRunTime_Of(new ImportedBag("MERGE", naturals, naturals, false, "S2"), {});
    for (uint32_t i = 1; i <= kItems; ++i) evens.insert(2 * i);

    protocol.Configure(1, true, true, 7, 9, kConstant);
    peer.SetReply(testpeer::ReplyAssign(7, 9, 1, 0, 0));
    if (!peer.Listen()) std::abort();
    Bench_PeerPort() = peer.Port();
    Client_SetAddressLookup(&Lookup);
    Client_Start();
    if (!testpeer::WaitFor([] { return Client_Find(1) && Client_Find(1)->GetState() == Client::kHandedOver; }, 10000))
      std::abort();
  }

  Recno_Ref N(uint32_t n) { return holder->MakeNatural(n); }

  // The step's end as the run's commit leaves it: records written back, the queued reports gone.
  void Commit(BagRunTime* bag) {
    ImportedBag_Implementation(bag)->StorePart().WriteBack();
    Store_Heap(true).GrowIfNearlyFull();
    Depend_Flush();
  }

  // Runs both ends of the connection, without sleeping, until every question is answered.
  void Pump() {
    auto start = std::chrono::steady_clock::now();
    while (Protocol_OutstandingQuestions() != 0) {
      QCoreApplication::processEvents(QEventLoop::AllEvents);
      server.Serve();
      if (std::chrono::steady_clock::now() - start > std::chrono::minutes(1)) {
        std::fprintf(stderr, "the peer's answers did not come\n");
        std::abort();
      }
    }
  }
};

World& TheWorld() {
  static World* world = new World;   // left to the process's end: sockets and stores go with it
  return *world;
}

// One walk from the group's first item to its end, as a reader takes it
// (its reads collected at the end); the items' sum, the lowest level met.
uint64_t Walk(BagRunTime* bag, const Recno_Ref& group, int32_t& level) {
  uint64_t sum = 0;
  uint32_t mark = Depend_ReadMark();
  BagRunTime_Triple triple = bag->NewCursor(group, nullptr);
  level = triple.state;
  if (triple.item) {
    sum += triple.item->ConstantValue();
    int32_t state = 1;
    for (const Recno_Ref* item = triple.cursor->Step(state); item; item = triple.cursor->Step(state)) {
      sum += (*item)->ConstantValue();
      level = std::min(level, state);
    }
    level = std::min(level, state);
  }
  Depend_CollectReads(mark);
  return sum;
}

// The reader run again until its walk is no longer pending, the parts served in between; how many walks.
int FullWalk(World& world, const Recno_Ref& group, uint64_t& sum) {
  int walks = 0;
  for (int32_t level = -1; level < 0;) {
    sum = Walk(world.imported, group, level);
    ++walks;
    world.Commit(world.imported);
    if (level < 0) world.Pump();
  }
  return walks;
}

constexpr uint64_t kSum = uint64_t{kItems} * (kItems + 1);

double walkSeconds[4];   // cold imported, warm imported, free bag, free bag filled and walked
int coldWalks = 0;
uint32_t coldParts = 0;
uint32_t nextGroup = 1;

void BM_Imported_ColdWalk(benchmark::State& state) {
  World& world = TheWorld();
  uint64_t sum = 0;
  uint32_t parts = world.server.PartsServed();
  // A group new to the client for each walk.
  for (int i = 0; i < Bench_Repeats(); ++i) world.server.groups[nextGroup + i] = world.evens;
  Bench_Timed(state, walkSeconds[0], [&] { coldWalks = FullWalk(world, world.N(nextGroup++), sum); },
              Bench_Repeats());
  coldParts = (world.server.PartsServed() - parts) / Bench_Repeats();
  if (sum != kSum) state.SkipWithError("the walk missed items");
  state.counters["walks"] = coldWalks;
  state.counters["parts"] = coldParts;
  state.counters["items_per_second"] = kItems / walkSeconds[0];
}

void BM_Imported_WarmWalk(benchmark::State& state) {
  World& world = TheWorld();
  Recno_Ref group = world.N(1);   // the cold walk's first group: every part valid
  uint64_t sum = 0;
  Bench_Timed(state, walkSeconds[1], [&] {
    if (FullWalk(world, group, sum) != 1) state.SkipWithError("a part was not valid");
  }, Bench_Repeats());
  if (sum != kSum) state.SkipWithError("the walk missed items");
  state.counters["items_per_second"] = kItems / walkSeconds[1];
}

// The items into a group of the free bag in one bulk application, committed.
void Fill(World& world, const Recno_Ref& group) {
  auto& bag = static_cast<FreeBag_Adaptor*>(world.local)->Implementation();
  Recno_Vector list;
  list.Reserve(kItems);
  for (uint32_t item : world.evens) list.PushBack(world.N(item));
  PermanentBag::Tree::Workset workset(bag.StorePart(), group);
  bag.Apply(workset, list, false, false, nullptr, false, 0);
  workset.Flush();
  workset.Finish();
  bag.StorePart().WriteBack();
  Store_Heap(true).GrowIfNearlyFull();
  Depend_Flush();
}

void BM_Free_Walk(benchmark::State& state) {
  World& world = TheWorld();
  Recno_Ref group = world.N(1);
  Fill(world, group);
  int32_t level = 1;
  uint64_t sum = Walk(world.local, group, level);   // the first walk fills the memo, as the warm one had it
  Bench_Timed(state, walkSeconds[2], [&] { sum = Walk(world.local, group, level); }, Bench_Repeats());
  if (sum != kSum || level != 1) state.SkipWithError("the walk missed items");
  state.counters["items_per_second"] = kItems / walkSeconds[2];
}

// What the cold walk does without a server: the items stored into a new group of the free bag, then one walk.
void BM_Free_FillWalk(benchmark::State& state) {
  World& world = TheWorld();
  uint64_t sum = 0;
  Bench_Timed(state, walkSeconds[3], [&] {
    Recno_Ref group = world.N(nextGroup++);
    Fill(world, group);
    int32_t level = 1;
    sum = Walk(world.local, group, level);
  }, Bench_Repeats());
  if (sum != kSum) state.SkipWithError("the walk missed items");
  state.counters["items_per_second"] = kItems / walkSeconds[3];
}

// [fresh, refresh][10^3, 10^4, 10^5]: seconds per item of one answer's reading and merge.
double mergePerItem[2][3];

// An answer for part 0 of the group, complete: the items 2, 4, ..., 2n, each
// tenth one odd (one below) when `changed`.
std::string Answer(uint32_t group, uint32_t n, bool changed) {
  std::string bytes;
  Put(bytes, 0);   // no change keys
  Put(bytes, 0);   // part 0: no start-after
  Put(bytes, group);
  Put(bytes, n);
  for (uint32_t i = 1; i <= n; ++i) Put(bytes, changed && i % 10 == 0 ? 2 * i - 1 : 2 * i);
  return bytes;
}

// One round: answers of n items into kItems / n groups of the merge bag,
// each group's part asked by a walk first (and, for a refresh, answered,
// then invalidated); the answers read as the engine hands them, each
// followed by the step's commit. Seconds of the reading.
double MergeRound(World& world, uint32_t n, bool refresh, bool& refused) {
  ImportedBag_RunTime<-1>& bag = *ImportedBag_Implementation(world.merging);
  std::vector<std::string> answers;
  for (uint32_t k = 0; k < kItems / n; ++k) {
    uint32_t id = nextGroup++;
    int32_t level = 0;
    if (refresh) {
      Walk(world.merging, world.N(id), level);
      ReadToken token(Answer(id, n, false));
      bag.ReadPartAnswer(nullptr, token, false);
      world.Commit(world.merging);
      bag.ForgetPart(world.N(id), nullptr);
    }
    Walk(world.merging, world.N(id), level);
    answers.push_back(Answer(id, n, refresh));
  }
  world.Commit(world.merging);
  return Bench_Seconds([&] {
    for (const std::string& answer : answers) {
      ReadToken token(answer);
      bag.ReadPartAnswer(nullptr, token, false);
      refused = refused || !token.IsOk();
      world.Commit(world.merging);
    }
  });
}

// The three answer sizes in turn, so that each meets the store grown alike;
// the fastest round of each is kept.
void BM_Imported_Merge(benchmark::State& state) {
  World& world = TheWorld();
  bool refresh = state.range(0) != 0;
  double* perItem = mergePerItem[refresh];
  bool refused = false;
  for (auto _ : state) {
    double total = 0;
    for (int repeat = 0; repeat < std::max(3, Bench_Repeats()); ++repeat) {
      for (int which = 0; which < 3; ++which) {
        double seconds = MergeRound(world, kMergeSizes[which], refresh, refused) / kItems;
        if (repeat == 0 || seconds < perItem[which]) perItem[which] = seconds;
        total += seconds * kItems;
      }
    }
    state.SetIterationTime(total);
  }
  if (refused) state.SkipWithError("an answer was refused");
  state.SetLabel(refresh ? "over held items, 1/10 changed" : "into empty groups");
  state.counters["ns_per_item_1e3"] = perItem[0] * 1e9;
  state.counters["ns_per_item_1e4"] = perItem[1] * 1e9;
  state.counters["ns_per_item_1e5"] = perItem[2] * 1e9;
}

}  // namespace

BENCHMARK(BM_Imported_ColdWalk)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Imported_WarmWalk)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Free_Walk)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Free_FillWalk)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Imported_Merge)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("\nA walk of %u items, imported over the peer against a free bag (goal: within 3x):\n", kItems);
  std::printf("  cold (%d walks, %u parts)  %8.2f ms  free %7.2f ms  imported/free %6.2f\n", coldWalks, coldParts,
              walkSeconds[0] * 1e3, walkSeconds[2] * 1e3, walkSeconds[2] ? walkSeconds[0] / walkSeconds[2] : 0.0);
  std::printf("  warm (every part valid)  %8.2f ms  free %7.2f ms  imported/free %6.2f\n", walkSeconds[1] * 1e3,
              walkSeconds[2] * 1e3, walkSeconds[2] ? walkSeconds[1] / walkSeconds[2] : 0.0);
  std::printf("  cold against the free bag's store and walk of the same items  %7.2f ms  imported/free %6.2f\n",
              walkSeconds[3] * 1e3, walkSeconds[3] ? walkSeconds[0] / walkSeconds[3] : 0.0);
  std::printf("One answer's merge per item (goal: flat):\n");
  const char* names[] = {"into an empty group", "over held items, 1/10 changed"};
  for (int r = 0; r < 2; ++r)
    std::printf("  %-30s 10^3 %6.1f ns  10^4 %6.1f ns  10^5 %6.1f ns  10^5/10^3 %5.2f\n", names[r],
                mergePerItem[r][0] * 1e9, mergePerItem[r][1] * 1e9, mergePerItem[r][2] * 1e9,
                mergePerItem[r][0] ? mergePerItem[r][2] / mergePerItem[r][0] : 0.0);
  if (Client_IsStarted()) Client_StopAll();
  std::filesystem::remove_all(TheWorld().directory);
  return 0;
}
