// Imported column values read through the test peer in the same run, over
// loopback TCP with the cipher and endpoint compression, against free-column
// values set locally. Per iteration N new records each get a reader (a
// secondary item of the dependency graph): on the imported side the read is
// pending and asks, the peer answers, the answer is applied (value stored,
// record valid, change keys registered) and the reader recalculated; on the
// local side the reader reads the free column, the value is set and the
// reader recalculated. Goal: the imported cost per record within 3x of the
// local one ("ratio_to_local"), flat from N = 10^3 to 10^5.
// A release build: make bench.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTimer>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "benchdir.h"
#include "benchpeer.h"
#include "connect/blowfish.h"
#include "connect/client.h"
#include "connect/importco.h"
#include "connect/protocol.h"
#include "events/depend.h"
#include "objects/bytecode.h"
#include "objects/clients.h"
#include "objects/loaded.h"
#include "objects/loader.h"
#include "objects/runnable.h"
#include "persist/fastmem_new.h"
#include "persist/store.h"
#include "platform/setup.h"
#include "runtime/columnrt.h"
#include "runtime/holderrt.h"
#include "runtime/methodrt.h"
#include "testpeer/datapeer.h"
#include "testpeer/protopeer.h"
#include "testpeer/testpeer.h"
#include "tierwrite/tierwrite.h"
#include "util/fastmem.h"

namespace {

constexpr uint64_t kConstant = 0x0123456789ABCDEFull;
// Naturals keyed by naturals: "Stock" from the server S1, "Local" kept here.
constexpr const char* kApplication = R"(
  g: node 16
  c: node 18
  k: node 64 ref c ref c
  stock: node 68 ref k str "S1" str "Stock"
  local: node 78 ref k str "Local"
)";

// One reader per record of a column; counts the reads that found a complete value.
class Readers : public Depend {
 public:
  Readers(ColumnRunTime* column, HolderRunTime_Base* naturals)
      : Depend("BENCH-READERS"), column_(column), naturals_(naturals) {}
  void Add(uint32_t record) {
    uint32_t mark = Depend_ReadMark();
    Read(record);
    RegisterItem(Depend_Key{record, this}, mark, 1, 0);
  }
  bool RecalculateItem(Depend_Key& key, uint32_t&, int32_t&, uint32_t) override {
    Read(key.number);
    return false;
  }
  uint64_t complete = 0;

 private:
  void Read(uint32_t record) {
    int32_t state = 0;
    Recno_Ref value = column_->GetValueState(naturals_->MakeNatural(record), nullptr, state);
    if (state >= 0 && value) ++complete;
  }
  ColumnRunTime* column_;
  HolderRunTime_Base* naturals_;
};

// The peer, the loaded application and one handed-over connection, once per process.
struct World : Bench_PeerProcess {
  std::string directory;
  testpeer::Peer peer{testpeer::Peer::kTcp};
  testpeer::ProtocolPeer protocol{peer};
  testpeer::DataPeer data{protocol};
  AutoUnlocker frame;
  HolderRunTime_Base* naturals = nullptr;
  ColumnRunTime* stock = nullptr;
  ColumnRunTime* local = nullptr;
  Readers* stockReaders = nullptr;
  Readers* localReaders = nullptr;
  uint32_t nextRecord = 1;   // every iteration reads records never read before

  World() {
    directory = Bench_Directory("importco");
    Setup_SetDataDirectory(directory);
    Setup_SetChunkSize(1024);
    Run_SetDataFileStamp(4666);
    Setup_SetByteCodeVersion(12);
    HolderRunTime_RegisterFactories();
    ColumnRunTime_RegisterFactories();
    MethodRunTime_RegisterFactories();
    ImportedData_RegisterFactories();
    Load();
    protocol.Configure(1, true, true, 7, 9, kConstant);
    peer.SetReply(testpeer::ReplyAssign(7, 9, 1, 0, 0));
    if (!peer.Listen()) std::abort();
    Bench_PeerPort() = peer.Port();
    data.Serve("Stock", false);
    Client_SetAddressLookup(&Bench_PeerLookup);
    Persist_Start();
    Protocol_Initialize();
    Depend_Start();
    Client_Initialize();
    Blowfish_SetConstant(kConstant);
    naturals = ColumnRunTime_HolderRunTime(Run_GetLoadedObjects().at(1)->AsHolder());
    stock = ColumnRunTime_Of(Run_GetLoadedObjects().at(3)->AsColumn(), {});
    local = ColumnRunTime_Of(Run_GetLoadedObjects().at(4)->AsColumn(), {});
    stockReaders = new Readers(stock, naturals);
    localReaders = new Readers(local, naturals);
    Client_Start();
    if (!testpeer::WaitFor([] { return Client_Find(1) && Client_Find(1)->GetState() == Client::kHandedOver; }, 10000))
      std::abort();
  }
  ~World() { std::filesystem::remove_all(directory); }

  void Load() {
    std::string path = directory + "/app.tier";
    std::string error;
    ByteCode code;
    if (!TierWrite_WriteFile(kApplication, path, error) || !code.Read(path)) std::abort();
    Depletable_StartRegistry();
    Loader_Begin();
    uint32_t index = 0, kind = 0;
    while (code.NextNode(index, kind)) Loader_LoadNode(kind, code, index);
    Loader_End();
    if (code.Failed()) std::abort();
  }
  // Runs the event loop and the recalculation until `done`, waiting only
  // while nothing is to do (a timer wakes the wait); false after 10 minutes.
  template <class Done>
  bool Pump(Done done) {
    QTimer wake;
    wake.start(100);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(10);
    for (;;) {
      while (Depend_Recalculate()) {
      }
      if (done()) return true;
      if (std::chrono::steady_clock::now() > deadline) return false;
      QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
  }
  // What the run's idle step does between bursts: confirmations out, queues into the message memory.
  void Idle() {
    Protocol_FlushConnections();
    Protocol_SaveState();
    Store_Heap(true).GrowIfNearlyFull();
    protocol.Forget();
  }
};

World& TheWorld() {
  static World* world = new World;  // left to the process's end: sockets and stores go with it
  return *world;
}

// Per record, by N: the local side's seconds, for the imported side's ratio.
std::map<int64_t, double>& LocalCost() {
  static std::map<int64_t, double> cost;
  return cost;
}

void BM_LocalFreeColumnSet(benchmark::State& state) {
  World& world = TheWorld();
  const uint32_t n = static_cast<uint32_t>(state.range(0));
  double seconds = 0;
  for (auto _ : state) {
    uint32_t first = world.nextRecord;
    world.nextRecord += n;
    uint64_t before = world.localReaders->complete;
    seconds += Bench_Seconds([&] {
      for (uint32_t r = first; r < first + n; ++r) world.localReaders->Add(r);
      for (uint32_t r = first; r < first + n; ++r) {
        int32_t changeState = -1;
        Change change = Change::MakeReplace(Change::REPLACE, world.naturals->MakeNatural(r));
        world.local->Changed(world.naturals->MakeNatural(r), changeState, change);
      }
      while (Depend_Recalculate()) {
      }
    });
    if (world.localReaders->complete - before != n) {
      state.SkipWithError("not every reader read its new value");
      break;
    }
    state.PauseTiming();
    world.Idle();
    state.ResumeTiming();
  }
  LocalCost()[n] = seconds / (double(state.iterations()) * n);
  state.SetItemsProcessed(int64_t(state.iterations()) * n);
}

void BM_ImportedColumnRead(benchmark::State& state) {
  World& world = TheWorld();
  const uint32_t n = static_cast<uint32_t>(state.range(0));
  double seconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    uint32_t first = world.nextRecord;
    world.nextRecord += n;
    for (uint32_t r = first; r < first + n; ++r) world.data.SetValue("Stock", r, r);
    uint64_t before = world.stockReaders->complete;
    state.ResumeTiming();
    bool done = true;
    seconds += Bench_Seconds([&] {
      for (uint32_t r = first; r < first + n; ++r) world.stockReaders->Add(r);
      // The answers arrive while the event loop runs; each recalculates its reader.
      done = world.Pump([&] { return world.stockReaders->complete - before >= n; });
    });
    if (!done) {
      state.SkipWithError("the peer's answers did not all come");
      break;
    }
    state.PauseTiming();
    world.Idle();
    state.ResumeTiming();
  }
  double perRecord = seconds / (double(state.iterations()) * n);
  auto local = LocalCost().find(n);
  if (local != LocalCost().end() && local->second > 0) state.counters["ratio_to_local"] = perRecord / local->second;
  state.counters["us_per_record"] = perRecord * 1e6;
  state.SetItemsProcessed(int64_t(state.iterations()) * n);
}

// The local side first, so that the imported side can give its ratio.
BENCHMARK(BM_LocalFreeColumnSet)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ImportedColumnRead)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
