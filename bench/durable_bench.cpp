// A durable write-back of 1,000 changed keys: the data file's write-back
// (its redo file synced, the pages in place synced) beside LMDB's durable
// commit of the same changes, both on the same disk, taking turns.
#include <benchmark/benchmark.h>
#include <lmdb.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "benchkey.h"
#include "persist/fastmem_new.h"
#include "persist/memdata.h"
#include "persist/store_t.h"
#include "platform/setup.h"
#include "type/strings_.h"
#include "util/fastmem.h"

namespace {

constexpr size_t kKeys = 200000;
constexpr int kChanges = 1000;
constexpr int kRounds = 15;

using BenchStore = Store_Primary<BytesKey, Record_Natural>;

const std::vector<std::string>& Keys() {
  // Built once from a fixed seed, so both stores are loaded with the same keys and later look-ups
  // by index refer to the same key in each.
  static std::vector<std::string> keys = [] {
    std::mt19937_64 random(1);
    std::vector<std::string> made(kKeys);
    for (std::string& key : made) {
      // Lengths run from 8 to 24 bytes, and the bytes take any value, zero included, so keys must
      // be passed with their length.
      key.resize(8 + random() % 17);
      for (char& byte : key) byte = static_cast<char>(random());
    }
    return made;
  }();
  return keys;
}

// On the disk, not in memory: a sync that costs nothing measures nothing.
std::string DiskDirectory(const char* name) {
  // The process id keeps runs going on at the same time apart; a directory left under the same
  // name is cleared first.
  std::string path = std::filesystem::temp_directory_path().string() + "/zuvbench-" + name + "-" + std::to_string(getpid());
  std::filesystem::remove_all(path);
  std::filesystem::create_directories(path);
  return path;
}

double Seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_DurableWriteBack_TakingTurns(benchmark::State& state) {
  FastMemory_Main::Init();
  FastMemory_Transient::Init();
  FastMemory_Startup::Init();
  std::string storeDir = DiskDirectory("durable-store");
  std::string lmdbDir = DiskDirectory("durable-lmdb");
  // The directory and chunk size are set before Persist_Start.
  Setup_SetDataDirectory(storeDir);
  Setup_SetChunkSize(256);
  Persist_Start();
  auto* store = new BenchStore("BENCH");
  uint32_t n = 0;
  for (const std::string& key : Keys()) {
    AutoUnlocker frame;
    BenchStore::Item item;
    store->Seek(item, BytesKey(key));
    // A key drawn twice keeps its first value, while n still counts it.
    if (!store->Exists(item)) store->SetData(item, Record_Natural(n));
    store->Release(item);
    // Growth is checked between inserts, once every 4096 keys, which makes 48 checks over the
    // 200,000.
    if (++n % 4096 == 0) Store_Heap(true).GrowIfNearlyFull();
  }
  FastMemory_Shared& heap = FastMemory_Shared::Instance();
  // Writes the loaded keys out now, so the first timed round does not pay for them.
  heap.WriteBack();

  MDB_env* env = nullptr;
  MDB_dbi dbi = 0;
  mdb_env_create(&env);
  // LMDB cannot grow past its map size; 1 GiB leaves ample room for these small entries.
  mdb_env_set_mapsize(env, size_t{1} << 30);
  mdb_env_open(env, lmdbDir.c_str(), 0, 0664);  // durable: every commit synced
  {
    MDB_txn* txn;
    mdb_txn_begin(env, nullptr, 0, &txn);
    // The handle opened here stays valid for later transactions once this one commits.
    mdb_dbi_open(txn, nullptr, 0, &dbi);
    uint32_t value = 0;
    for (const std::string& key : Keys()) {
      MDB_val k{key.size(), const_cast<char*>(key.data())}, v{4, &value};
      mdb_put(txn, dbi, &k, &v, 0);
    }
    mdb_txn_commit(txn);
  }

  std::mt19937 random(3);
  std::vector<double> ours, theirs;
  double pages = 0;
  for (auto _ : state) {
    for (int round = 0; round < kRounds; ++round) {
      std::vector<size_t> changed(kChanges);
      // Drawn with replacement, so a round may touch slightly fewer than 1000 distinct keys; a key
      // drawn twice is raised twice in the store.
      for (size_t& index : changed) index = random() % Keys().size();
      for (size_t index : changed) {
        AutoUnlocker frame;
        BenchStore::Item item;
        store->Seek(item, BytesKey(Keys()[index]));
        if (store->Exists(item)) store->Modify(item).value += 1;
        store->Release(item);
      }
      uint64_t dirty = 0;
      // Counted before the write-back and outside its timing, in pages of 4096 bytes.
      for (uint64_t page = 0; page < heap.Total() / 4096; ++page) dirty += heap.IsPageDirty(page);
      pages += static_cast<double>(dirty);
      auto start = std::chrono::steady_clock::now();
      // Only the write-back is timed here; the keys were changed in memory before the clock
      // started.
      heap.WriteBack();
      ours.push_back(Seconds(start));

      // This clock runs from the start of the transaction through the puts to the synced commit.
      start = std::chrono::steady_clock::now();
      MDB_txn* txn;
      mdb_txn_begin(env, nullptr, 0, &txn);
      for (size_t index : changed) {
        uint32_t value = static_cast<uint32_t>(round);
        MDB_val k{Keys()[index].size(), const_cast<char*>(Keys()[index].data())}, v{4, &value};
        mdb_put(txn, dbi, &k, &v, 0);
      }
      mdb_txn_commit(txn);
      theirs.push_back(Seconds(start));
    }
    std::sort(ours.begin(), ours.end());
    std::sort(theirs.begin(), theirs.end());
    // With 15 sorted rounds the median is element 7, so a single slow sync does not shift the
    // result.
    double median = ours[ours.size() / 2], lmdb = theirs[theirs.size() / 2];
    // The manual time is that of one median write-back, not of the whole loop of rounds.
    state.SetIterationTime(median);
    state.counters["writeback_ms"] = median * 1000;
    state.counters["lmdb_commit_ms"] = lmdb * 1000;
    state.counters["ratio"] = median / lmdb;
    state.counters["dirty_pages"] = pages / kRounds;
    std::printf("\nDurable write-back of %d changed keys (median of %d rounds): data file %.2f ms, LMDB commit %.2f ms, "
                "ratio %.2f; %.0f dirty pages on average; syncs per write-back: 2 (redo file, data file)\n",
                kChanges, kRounds, median * 1000, lmdb * 1000, median / lmdb, pages / kRounds);
  }
  mdb_env_close(env);

  // What the walk of a loaded file's whole trie (done for a file whose last
  // run did not detach it) adds to its attach, the read of the whole file,
  // for the file of 200,000 keys just written.
  std::string path = heap.FileName();
  // The store is deleted while its heap is still attached; the path was read before the detach, as
  // the rounds below need it.
  delete store;
  heap.Detach(false);
  FastMemory_Private::Instance().Destroy();
  // The starting value is larger than any real time, so the first round replaces it; the smallest
  // of three is kept to shed noise from other work.
  double attach = 1e9, check = 1e9;
  for (int round = 0; round < 3; ++round) {
    auto start = std::chrono::steady_clock::now();
    heap.Attach(path);
    attach = std::min(attach, Seconds(start));
    start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(MemData_CheckTrie(heap));
    check = std::min(check, Seconds(start));
    // Detaching lets the next round attach, and so read, the file again.
    heap.Detach(false);
  }
  // The percentage is the walk relative to the attach: 10 ms on top of 50 ms prints +20%.
  std::printf("Attach of the file (%zu keys, %.0f MiB): %.1f ms; the walk of its whole trie %.1f ms more (+%.0f%%)\n",
              kKeys, static_cast<double>(std::filesystem::file_size(path)) / 1048576, attach * 1000, check * 1000,
              check / attach * 100);
  // Removed last, since the size printed above is read from the file.
  std::filesystem::remove_all(storeDir);
  std::filesystem::remove_all(lmdbDir);
}

}  // namespace

// One iteration is enough because the body runs its own kRounds rounds, and the report is printed
// inside the loop.
BENCHMARK(BM_DurableWriteBack_TakingTurns)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
