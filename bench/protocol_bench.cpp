// Protocol engine throughput against the test peer in the same run, over
// loopback TCP with the cipher and endpoint compression: per iteration N
// change messages are queued (numbered, copied into the queue, enciphered
// and written at once), then the peer's confirmations are read and each
// message is accounted and removed. Goal: the cost per message flat within
// 2x between N = 10^3 and N = 10^5; the memory per queued message is given
// as counters (the node pool and the connection's payload arena).
// A release build: make bench.
#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <cstdio>
#include <filesystem>
#include <string>

#include "benchdir.h"
#include "benchpeer.h"
#include "connect/blowfish.h"
#include "connect/client.h"
#include "connect/connect_modules.h"
#include "connect/communic.h"
#include "connect/protconn.h"
#include "connect/protocol.h"
#include "events/depend.h"
#include "objects/clients.h"
#include "persist/store.h"
#include "platform/setup.h"
#include "testpeer/protopeer.h"
#include "testpeer/testpeer.h"
#include "util/fastmem.h"

namespace {

constexpr uint64_t kConstant = 0x0123456789ABCDEFull;

// The peer, the client's modules and one handed-over connection, once per process.
struct World : Bench_PeerProcess {
  std::string directory;
  testpeer::Peer peer{testpeer::Peer::kTcp};
  testpeer::ProtocolPeer protocol{peer};
  Communicable_Writable endpoint{"BENCH-CONNECT-SET-QUESTION"};

  World() {
    directory = Bench_Directory("protocol");
    Setup_SetDataDirectory(directory);
    Setup_SetChunkSize(1024);
    Run_SetDataFileStamp(4665);
    protocol.Configure(1, true, true, 7, 9, kConstant);
    protocol.autoConfirm = true;
    peer.SetReply(testpeer::ReplyAssign(7, 9, 1, 0, 0));
    if (!peer.Listen()) std::abort();
    Bench_PeerPort() = peer.Port();
    Client_SetAddressLookup(&Bench_PeerLookup);
    ConnectTest_StartModules(kConstant);
    Client_Start();
    if (!testpeer::WaitFor([] { return Protocol_HasConnection(1); }, 10000)) std::abort();
  }
  ~World() { std::filesystem::remove_all(directory); }
};

World& TheWorld() {
  static World* world = new World;  // left to the process's end: sockets and stores go with it
  return *world;
}

void BM_QueueSendConfirmRemove(benchmark::State& state) {
  World& world = TheWorld();
  const uint32_t n = static_cast<uint32_t>(state.range(0));
  const std::string payload = "0123456789abcdef";
  double nodeBytes = 0, arenaBytes = 0;
  for (auto _ : state) {
    for (uint32_t i = 0; i < n; ++i) {
      WriteToken token(payload.data(), static_cast<uint32_t>(payload.size()));
      Communicable_Writable_Send(world.endpoint, token, kCommunicable_Change, 1, 0);
    }
    // All n are queued now: what they hold.
    nodeBytes = Protocol_MessageMemorySize();
    Protocol_Connection* connection = Protocol_GetEngine()->Find(1);
    // The arena carves its chunks from the front: what is taken is what they hold but the rest of the last.
    arenaBytes = connection ? double(connection->payloads.ChunkCount()) * kFastMemory_PoolChunkSize -
                                  connection->payloads.BytesLeft()
                            : 0;
    if (!testpeer::WaitFor([] { return Protocol_PendingWrites() == 0; }, 600000)) {
      state.SkipWithError("the peer's confirmations did not all come");
      break;
    }
    state.PauseTiming();
    Protocol_FlushConnections();   // the idle step: the empty queue and the node pool
    Protocol_SaveState();
    world.protocol.Forget();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * n);
  state.counters["node_bytes_per_queued"] = nodeBytes / n;
  state.counters["payload_bytes_per_queued"] = arenaBytes / n;
}
BENCHMARK(BM_QueueSendConfirmRemove)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
