// Stores: point inserts, lookups and ordered scans of random keys in
// Store_Primary beside std::map and LMDB, and the bytes a write-back writes.
#include <benchmark/benchmark.h>
#include <lmdb.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "benchdir.h"
#include "benchkey.h"
#include "persist/store_t.h"
#include "platform/setup.h"
#include "type/strings_.h"
#include "util/fastmem.h"
#include "persist/fastmem_new.h"

namespace {

constexpr size_t kKeys = kBench_Keys;

// A second set of keys of the same shape for misses.
const std::vector<std::string>& Keys() {
  static std::vector<std::string> keys = Bench_MakeKeys(1);
  return keys;
}

const std::vector<std::string>& Misses() {
  static std::vector<std::string> keys = Bench_MakeKeys(2);
  return keys;
}

// The value is small: one natural.
using BenchStore = Store_Primary<BytesKey, Record_Natural>;

std::vector<std::string> benchDirectories;  // removed when the run ends

std::string BenchDirectory(const char* name) {
  std::string path = Bench_Directory(name);
  benchDirectories.push_back(path);
  return path;
}

// The store's data file, set up once for the whole run.
BenchStore& Store() {
  static BenchStore* store = [] {
    FastMemory_Main::Init();
    FastMemory_Transient::Init();
    FastMemory_Startup::Init();
    Setup_SetDataDirectory(BenchDirectory("store"));
    Setup_SetChunkSize(1024);
    Persist_Start();
    return new BenchStore("BENCH");
  }();
  return *store;
}

double rates[3][4];  // [store, map, lmdb][insert, hit, miss, scan] in operations per second
double trieWalkRate = 0;  // the trie's own ordered walk, without the store's keys, in entries per second

template <typename Body>
void Timed(benchmark::State& state, int peer, int operation, Body body) {
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    size_t count = body();
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(seconds);
    rates[peer][operation] = static_cast<double>(count) / seconds;
    state.counters["ops_per_second"] = rates[peer][operation];
  }
}

void BM_Store_Insert(benchmark::State& state) {
  BenchStore& store = Store();
  Timed(state, 0, 0, [&] {
    uint32_t n = 0;
    for (const std::string& key : Keys()) {
      AutoUnlocker frame;
      BenchStore::Item item;
      store.Seek(item, BytesKey(key));
      if (!store.Exists(item)) store.SetData(item, Record_Natural(n));
      store.Release(item);
      // The run grows the heap at its commits; a bulk load does it here.
      if (++n % 4096 == 0) Store_Heap(true).GrowIfNearlyFull();
    }
    return Keys().size();
  });
}

template <bool Hit>
void BM_Store_Lookup(benchmark::State& state) {
  BenchStore& store = Store();
  Timed(state, 0, Hit ? 1 : 2, [&] {
    size_t found = 0;
    for (const std::string& key : Hit ? Keys() : Misses()) {
      AutoUnlocker frame;
      BenchStore::Item item;
      store.Seek(item, BytesKey(key));
      if (store.Exists(item)) found += store.GetData(item).value != 0xFFFFFFFF;
      store.Release(item);
    }
    benchmark::DoNotOptimize(found);
    return Keys().size();
  });
}

// The keys' texts are let go a few thousand at a time, as a run's step lets
// go of the texts it made: a String frame of its own for every key would
// weigh on the scan as much as the walk does.
size_t StoreScan() {
  BenchStore& store = Store();
  size_t count = 0;
  BenchStore::Item item;
  BytesKey key;
  bool more;
  {
    AutoUnlocker frame;
    more = store.SeekFirst(item, key);
  }
  while (more) {
    AutoUnlocker frame;
    for (int n = 0; more && n < 4096; ++n, more = store.StepNext(item, key)) ++count;
  }
  store.Release(item);
  return count;
}

void BM_Store_Scan(benchmark::State& state) { Timed(state, 0, 3, StoreScan); }

// The same walk one layer down: the trie cursor alone, each entry's key
// taken as the key reader takes it but not decoded, to tell the trie's part
// of the scan from the store's.
// The best of three walks counts, as for the scans that take turns.
void BM_Trie_Walk(benchmark::State& state) {
  Store();
  for (auto _ : state) {
    double total = 0;
    for (int round = 0; round < 3; ++round) {
      auto start = std::chrono::steady_clock::now();
      size_t count = 0;
      MemData_Cursor cursor;
      cursor.Seek(Store_Heap(true), nullptr, 0, true);
      for (cursor.Advance(false); cursor.IsOnEntry(); cursor.Advance(false)) count += cursor.Key().length != 0;
      cursor.Release();
      double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      total += seconds;
      trieWalkRate = std::max(trieWalkRate, static_cast<double>(count) / seconds);
    }
    state.SetIterationTime(total);
    state.counters["ops_per_second"] = trieWalkRate;
  }
}

std::map<std::string, std::string>& Map() {
  static std::map<std::string, std::string> map;
  return map;
}

void BM_Map_Insert(benchmark::State& state) {
  Timed(state, 1, 0, [&] {
    uint32_t n = 0;
    for (const std::string& key : Keys()) Map().emplace(key, std::string(reinterpret_cast<char*>(&n), 4)), ++n;
    return Keys().size();
  });
}

template <bool Hit>
void BM_Map_Lookup(benchmark::State& state) {
  Timed(state, 1, Hit ? 1 : 2, [&] {
    size_t found = 0;
    for (const std::string& key : Hit ? Keys() : Misses()) found += Map().count(key);
    benchmark::DoNotOptimize(found);
    return Keys().size();
  });
}

size_t MapScan() {
  size_t count = 0;
  for (auto& entry : Map()) count += entry.second.size() != 0;
  benchmark::DoNotOptimize(count);
  return Map().size();
}

void BM_Map_Scan(benchmark::State& state) { Timed(state, 1, 3, MapScan); }

struct Lmdb {
  MDB_env* env = nullptr;
  MDB_dbi dbi = 0;
  Lmdb() {
    std::string path = BenchDirectory("lmdb");
    mdb_env_create(&env);
    mdb_env_set_mapsize(env, size_t{4} << 30);
    mdb_env_open(env, path.c_str(), MDB_NOSYNC | MDB_WRITEMAP, 0664);
    MDB_txn* txn;
    mdb_txn_begin(env, nullptr, 0, &txn);
    mdb_dbi_open(txn, nullptr, 0, &dbi);
    mdb_txn_commit(txn);
  }
};

Lmdb& Lm() {
  static Lmdb lmdb;
  return lmdb;
}

void BM_Lmdb_Insert(benchmark::State& state) {
  Timed(state, 2, 0, [&] {
    MDB_txn* txn;
    mdb_txn_begin(Lm().env, nullptr, 0, &txn);
    uint32_t n = 0;
    for (const std::string& key : Keys()) {
      MDB_val k{key.size(), const_cast<char*>(key.data())}, v{4, &n};
      mdb_put(txn, Lm().dbi, &k, &v, 0);
      ++n;
    }
    mdb_txn_commit(txn);
    return Keys().size();
  });
}

template <bool Hit>
void BM_Lmdb_Lookup(benchmark::State& state) {
  Timed(state, 2, Hit ? 1 : 2, [&] {
    MDB_txn* txn;
    mdb_txn_begin(Lm().env, nullptr, MDB_RDONLY, &txn);
    size_t found = 0;
    for (const std::string& key : Hit ? Keys() : Misses()) {
      MDB_val k{key.size(), const_cast<char*>(key.data())}, v;
      found += mdb_get(txn, Lm().dbi, &k, &v) == 0;
    }
    mdb_txn_abort(txn);
    benchmark::DoNotOptimize(found);
    return Keys().size();
  });
}

size_t LmdbScan() {
  MDB_txn* txn;
  mdb_txn_begin(Lm().env, nullptr, MDB_RDONLY, &txn);
  MDB_cursor* cursor;
  mdb_cursor_open(txn, Lm().dbi, &cursor);
  MDB_val k, v;
  size_t count = 0;
  for (int rc = mdb_cursor_get(cursor, &k, &v, MDB_FIRST); rc == 0; rc = mdb_cursor_get(cursor, &k, &v, MDB_NEXT))
    ++count;
  mdb_cursor_close(cursor);
  mdb_txn_abort(txn);
  return count;
}

void BM_Lmdb_Scan(benchmark::State& state) { Timed(state, 2, 3, LmdbScan); }

// The three scans again, taking turns for a few rounds once all three hold
// their keys, the best of each kept: on a shared machine the memory's speed
// drifts between benchmarks far more than within one round. These rates are
// the ones the summary compares.
void BM_Scans_TakingTurns(benchmark::State& state) {
  size_t (*const scans[3])() = {StoreScan, MapScan, LmdbScan};
  double best[3] = {};
  for (auto _ : state) {
    double total = 0;
    for (int round = 0; round < 3; ++round) {
      for (int peer = 0; peer < 3; ++peer) {
        auto start = std::chrono::steady_clock::now();
        size_t count = scans[peer]();
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        total += seconds;
        best[peer] = std::max(best[peer], static_cast<double>(count) / seconds);
      }
    }
    state.SetIterationTime(total);
  }
  for (int peer = 0; peer < 3; ++peer) rates[peer][3] = best[peer];
  state.counters["store_per_second"] = best[0];
  state.counters["map_per_second"] = best[1];
  state.counters["lmdb_per_second"] = best[2];
}

// 1,000 random updates, then one write-back: the bytes of the dirty pages
// it writes, beside the file's size.
void BM_Store_WriteBackAfterUpdates(benchmark::State& state) {
  BenchStore& store = Store();
  FastMemory_Shared& heap = FastMemory_Shared::Instance();
  heap.WriteBack();
  std::mt19937 random(3);
  for (auto _ : state) {
    for (int i = 0; i < 1000; ++i) {
      AutoUnlocker frame;
      BenchStore::Item item;
      store.Seek(item, BytesKey(Keys()[random() % Keys().size()]));
      if (store.Exists(item)) {
        store.Modify(item).value += 1;
      }
      store.Release(item);
    }
    uint64_t dirty = 0;
    for (uint64_t page = 0; page < heap.Total() / 4096; ++page) dirty += heap.IsPageDirty(page);
    heap.WriteBack();
    state.counters["written_bytes"] = static_cast<double>(dirty * 4096);
    state.counters["file_bytes"] = static_cast<double>(heap.Total());
  }
}

}  // namespace

BENCHMARK(BM_Store_Insert)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Store_Lookup<true>)->Name("BM_Store_LookupHit")->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Store_Lookup<false>)->Name("BM_Store_LookupMiss")->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Store_Scan)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Trie_Walk)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Map_Insert)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Map_Lookup<true>)->Name("BM_Map_LookupHit")->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Map_Lookup<false>)->Name("BM_Map_LookupMiss")->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Map_Scan)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lmdb_Insert)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lmdb_Lookup<true>)->Name("BM_Lmdb_LookupHit")->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lmdb_Lookup<false>)->Name("BM_Lmdb_LookupMiss")->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lmdb_Scan)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Store_WriteBackAfterUpdates)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Scans_TakingTurns)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const char* operations[] = {"insert", "lookup hit", "lookup miss", "ordered scan"};
  std::printf("\nOperations per second and the store's ratio to each peer (above 1: the store is faster):\n");
  for (int op = 0; op < 4; ++op)
    std::printf("  %-13s store %12.0f  map %12.0f  lmdb %12.0f  store/map %5.2f  store/lmdb %5.2f\n", operations[op],
                rates[0][op], rates[1][op], rates[2][op], rates[1][op] ? rates[0][op] / rates[1][op] : 0.0,
                rates[2][op] ? rates[0][op] / rates[2][op] : 0.0);
  if (trieWalkRate > 0)
    std::printf("  %-13s trie  %12.0f  (the scan's walk without the store's keys)  trie/map %5.2f  trie/lmdb %5.2f\n",
                "trie walk", trieWalkRate, rates[1][3] ? trieWalkRate / rates[1][3] : 0.0,
                rates[2][3] ? trieWalkRate / rates[2][3] : 0.0);
  if (FastMemory_Shared::Instance().Address()) Persist_Stop();
  for (const std::string& path : benchDirectories) std::filesystem::remove_all(path);
  return 0;
}
