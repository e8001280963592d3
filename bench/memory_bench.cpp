// Memory: the resident bytes (VmRSS, and the peak VmHWM, from /proc/self/status) of a store of 10^6
// keys at the default 64 MiB chunk and at 1 GiB, beside LMDB and std::map holding the same keys; the
// zuv program on the bundled sample application beside an empty QCoreApplication process; and a
// replayed crash journal beside a run on the data it leaves. Every measurement runs in a process of
// its own, so that what one leaves resident does not count for the next.
#include <benchmark/benchmark.h>
#include <lmdb.h>
#include <signal.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "benchdir.h"
#include "benchkey.h"
#include "persist/fastmem_new.h"
#include "persist/store_t.h"
#include "platform/setup.h"
#include "tierwrite/tierwrite.h"
#include "type/strings_.h"
#include "util/fastmem.h"

#ifndef ZUV_PROGRAM
#error "ZUV_PROGRAM names the zuv program under test"
#endif
#ifndef ZUV_SAMPLE
#error "ZUV_SAMPLE names the bundled sample application's text"
#endif

namespace {

constexpr size_t kKeys = kBench_Keys;

// Kilobytes of a /proc status line ("VmRSS:", "VmHWM:") of a process.
uint64_t StatusKb(pid_t pid, const char* field) {
  std::ifstream status("/proc/" + (pid ? std::to_string(pid) : std::string("self")) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(field, 0) == 0) return std::stoull(line.substr(std::strlen(field)));
  return 0;
}

// What a child measured: numbers it writes to the pipe, one per line.
std::vector<double> InChild(const std::function<std::vector<double>()>& body) {
  int pipes[2];
  if (pipe(pipes) != 0) return {};
  pid_t child = fork();
  if (child == 0) {
    close(pipes[0]);
    std::ostringstream out;
    for (double value : body()) out << value << "\n";
    std::string text = out.str();
    ssize_t written = write(pipes[1], text.data(), text.size());
    (void)written;
    _exit(0);
  }
  close(pipes[1]);
  std::string text;
  char buffer[256];
  for (ssize_t n; (n = read(pipes[0], buffer, sizeof buffer)) > 0;) text.append(buffer, n);
  close(pipes[0]);
  int status = 0;
  waitpid(child, &status, 0);
  std::vector<double> values;
  std::istringstream in(text);
  for (double value; in >> value;) values.push_back(value);
  return values;
}

std::vector<std::string> MakeKeys() { return Bench_MakeKeys(1); }

using BenchStore = Store_Primary<BytesKey, Record_Natural>;

// The bytes the file takes on its disk (stat's blocks), under its name or its ".lock" name.
uint64_t AllocatedBytes(const std::string& name) {
  struct stat status;
  if (stat(name.c_str(), &status) != 0 && stat((name + ".lock").c_str(), &status) != 0) return 0;
  return static_cast<uint64_t>(status.st_blocks) * 512;
}

// Per key: [steady resident, peak resident, the data file's used and allocated bytes] over the keys, for a store
// whose data file grows by `megabytes`; resident bytes counted from before the data file.
std::vector<double> StoreOfKeys(uint32_t megabytes) {
  std::vector<std::string> keys = MakeKeys();
  FastMemory_Main::Init();
  FastMemory_Transient::Init();
  FastMemory_Startup::Init();
  std::string directory = Bench_Directory(megabytes > 64 ? "memory-large" : "memory");
  Setup_SetDataDirectory(directory);
  Setup_SetChunkSize(megabytes);
  uint64_t before = StatusKb(0, "VmRSS:");
  Persist_Start();
  auto* store = new BenchStore("BENCH");
  uint32_t n = 0;
  for (const std::string& key : keys) {
    AutoUnlocker frame;
    BenchStore::Item item;
    store->Seek(item, BytesKey(key));
    if (!store->Exists(item)) store->SetData(item, Record_Natural(n));
    store->Release(item);
    ++n;
  }
  FastMemory_Shared& heap = FastMemory_Shared::Instance();
  heap.WriteBack();
  double used = static_cast<double>(heap.Total() - heap.FreeBytes());
  double allocated = static_cast<double>(AllocatedBytes(heap.FileName()));
  double steady = (static_cast<double>(StatusKb(0, "VmRSS:")) - before) * 1024;
  double peak = (static_cast<double>(StatusKb(0, "VmHWM:")) - before) * 1024;
  std::filesystem::remove_all(directory);
  return {steady / kKeys, peak / kKeys, used / kKeys, allocated / kKeys};
}

std::vector<double> LmdbOfKeys() {
  std::vector<std::string> keys = MakeKeys();
  std::string directory = Bench_Directory("memory-lmdb");
  uint64_t before = StatusKb(0, "VmRSS:");
  MDB_env* env = nullptr;
  mdb_env_create(&env);
  mdb_env_set_mapsize(env, size_t{4} << 30);
  mdb_env_open(env, directory.c_str(), MDB_NOSYNC | MDB_WRITEMAP, 0664);
  MDB_txn* txn = nullptr;
  MDB_dbi dbi;
  mdb_txn_begin(env, nullptr, 0, &txn);
  mdb_dbi_open(txn, nullptr, 0, &dbi);
  uint32_t n = 0;
  for (const std::string& key : keys) {
    MDB_val k{key.size(), const_cast<char*>(key.data())}, v{4, &n};
    mdb_put(txn, dbi, &k, &v, 0);
    ++n;
  }
  mdb_txn_commit(txn);
  double steady = (static_cast<double>(StatusKb(0, "VmRSS:")) - before) * 1024;
  double peak = (static_cast<double>(StatusKb(0, "VmHWM:")) - before) * 1024;
  mdb_env_close(env);
  std::filesystem::remove_all(directory);
  return {steady / kKeys, peak / kKeys};
}

std::vector<double> MapOfKeys() {
  std::vector<std::string> keys = MakeKeys();
  uint64_t before = StatusKb(0, "VmRSS:");
  auto* map = new std::map<std::string, std::string>;
  uint32_t n = 0;
  for (const std::string& key : keys) map->emplace(key, std::string(reinterpret_cast<char*>(&n), 4)), ++n;
  double steady = (static_cast<double>(StatusKb(0, "VmRSS:")) - before) * 1024;
  double peak = (static_cast<double>(StatusKb(0, "VmHWM:")) - before) * 1024;
  return {steady / kKeys, peak / kKeys};
}

double store64[4], store1g[4], lmdb[2], map[2];

void BM_Memory_Store64(benchmark::State& state) {
  for (auto _ : state) {
    std::vector<double> got = InChild([] { return StoreOfKeys(0); });
    if (got.size() == 4) std::copy(got.begin(), got.end(), store64);
  }
  state.counters["resident_per_key"] = store64[0];
}

void BM_Memory_Store1G(benchmark::State& state) {
  for (auto _ : state) {
    std::vector<double> got = InChild([] { return StoreOfKeys(1024); });
    if (got.size() == 4) std::copy(got.begin(), got.end(), store1g);
  }
  state.counters["resident_per_key"] = store1g[0];
}

void BM_Memory_Lmdb(benchmark::State& state) {
  for (auto _ : state) {
    std::vector<double> got = InChild(LmdbOfKeys);
    if (got.size() == 2) std::copy(got.begin(), got.end(), lmdb);
  }
  state.counters["resident_per_key"] = lmdb[0];
}

void BM_Memory_Map(benchmark::State& state) {
  for (auto _ : state) {
    std::vector<double> got = InChild(MapOfKeys);
    if (got.size() == 2) std::copy(got.begin(), got.end(), map);
  }
  state.counters["resident_per_key"] = map[0];
}

// --- whole processes ----------------------------------------------------------------------

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The zuv program in `work` (BLIND), until `done` holds or 120 s pass; its peak and last resident KB.
std::vector<double> RunZuv(const std::string& work, const std::function<bool()>& done) {
  pid_t child = Bench_SpawnZuv(ZUV_PROGRAM, work);
  double peak = 0, resident = 0;
  auto start = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - start < std::chrono::seconds(120)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    uint64_t hwm = StatusKb(child, "VmHWM:");
    if (hwm == 0) break;   // ended
    peak = static_cast<double>(hwm);
    resident = static_cast<double>(StatusKb(child, "VmRSS:"));
    if (done()) break;
  }
  kill(child, SIGTERM);
  int status;
  waitpid(child, &status, 0);
  return {peak, resident};
}

std::string sampleDirectory;
double sampleAllocated = 0, samplePeak = 0, emptyQtPeak = 0, replayPeak = 0, rerunPeak = 0;

// A fresh work directory with the sample application as DEFAULT.tier.
std::string SampleWork(const char* name) {
  std::string work = Bench_Directory(name);
  std::string error;
  if (!TierWrite_WriteFile(ReadFile(ZUV_SAMPLE), work + "/DEFAULT.tier", error)) return "";
  return work;
}

bool WarningsSay(const std::string& work, const char* text, int times) {
  std::string log = ReadFile(work + "/warnings.log");
  int found = 0;
  for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++found;
  return found >= times;
}

// The sample application's first start, up to a second after its first idle step made the journal.
void BM_Memory_Sample(benchmark::State& state) {
  for (auto _ : state) {
    std::string work = SampleWork("memory-sample");
    std::chrono::steady_clock::time_point idle{};
    std::vector<double> got = RunZuv(work, [&] {
      if (idle == std::chrono::steady_clock::time_point{}) {
        if (std::filesystem::exists(work + "/backup.zbak")) idle = std::chrono::steady_clock::now();
        return false;
      }
      return std::chrono::steady_clock::now() - idle > std::chrono::seconds(1);
    });
    samplePeak = got.empty() ? 0 : got[0];
    for (const auto& entry : std::filesystem::directory_iterator(work))
      if (entry.path().filename().string().rfind("primary.", 0) == 0 && entry.path().extension() == ".mem")
        sampleAllocated = static_cast<double>(AllocatedBytes(entry.path().string()));
    std::filesystem::remove_all(work);
  }
  state.counters["peak_kb"] = samplePeak;
  state.counters["datafile_allocated_kb"] = sampleAllocated / 1024;
}

// An empty QCoreApplication process through one turn of its event loop: what every Qt program pays.
void BM_Memory_EmptyQt(benchmark::State& state) {
  for (auto _ : state) {
    std::vector<double> got = InChild([] {
      int argc = 1;
      char name[] = "empty";
      char* argv[] = {name, nullptr};
      QCoreApplication application(argc, argv);
      QTimer::singleShot(200, &application, &QCoreApplication::quit);
      application.exec();
      return std::vector<double>{static_cast<double>(StatusKb(0, "VmHWM:"))};
    });
    emptyQtPeak = got.empty() ? 0 : got[0];
  }
  state.counters["peak_kb"] = emptyQtPeak;
}

// A crash journal of 10^6 lines (125,000 groups of six changes of distinct records of the
// sample's free column "Walked", each between two markers) replayed at a start, beside the
// next start on the data it left.
void BM_Memory_Replay(benchmark::State& state) {
  for (auto _ : state) {
    std::string work = SampleWork("memory-replay");
    // A first start makes the data file; it ends in order.
    RunZuv(work, [&] { return std::filesystem::exists(work + "/backup.zbak") && WarningsSay(work, "mem file unlocked", 1); });
    {
      std::ofstream journal(work + "/backup.zbak");
      char line[64];
      uint32_t record = 0;
      for (int group = 0; group < 125000; ++group) {
        journal << "; \n";
        for (int k = 0; k < 6; ++k) {
          std::snprintf(line, sizeof line, "Walked; C; %10u; %10u\n", ++record, 2u);
          journal << line;
        }
        journal << "; \n";
      }
    }
    std::filesystem::remove(work + "/warnings.log");
    std::vector<double> got = RunZuv(work, [&] { return WarningsSay(work, "mem file unlocked", 1); });
    replayPeak = got.empty() ? 0 : got[0];
    std::filesystem::remove(work + "/warnings.log");
    got = RunZuv(work, [&] { return WarningsSay(work, "mem file unlocked", 1); });
    rerunPeak = got.empty() ? 0 : got[0];
    std::filesystem::remove_all(work);
  }
  state.counters["replay_peak_kb"] = replayPeak;
  state.counters["rerun_peak_kb"] = rerunPeak;
}

}  // namespace

BENCHMARK(BM_Memory_Store64)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Memory_Store1G)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Memory_Lmdb)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Memory_Map)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Memory_Sample)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Memory_EmptyQt)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Memory_Replay)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("\nResident bytes per key of 10^6 keys (steady, peak), and the data file's used bytes per key:\n");
  std::printf("  store, 64 MiB chunk   %7.1f  %7.1f   used %6.1f   resident/used %5.2f\n", store64[0], store64[1],
              store64[2], store64[2] ? store64[0] / store64[2] : 0.0);
  std::printf("  store, 1 GiB chunk    %7.1f  %7.1f   used %6.1f   resident/used %5.2f  peak/steady %5.2f\n",
              store1g[0], store1g[1], store1g[2], store1g[2] ? store1g[0] / store1g[2] : 0.0,
              store1g[0] ? store1g[1] / store1g[0] : 0.0);
  std::printf("Data file bytes per key on disk (stat's blocks) against its used bytes:\n");
  std::printf("  store, 64 MiB chunk   allocated %6.1f   used %6.1f   allocated/used %5.2f\n", store64[3], store64[2],
              store64[2] ? store64[3] / store64[2] : 0.0);
  std::printf("  store, 1 GiB chunk    allocated %6.1f   used %6.1f   allocated/used %5.2f\n", store1g[3], store1g[2],
              store1g[2] ? store1g[3] / store1g[2] : 0.0);
  std::printf("  LMDB                  %7.1f  %7.1f\n", lmdb[0], lmdb[1]);
  std::printf("  std::map              %7.1f  %7.1f\n", map[0], map[1]);
  std::printf("Peak resident MB: sample application %.1f, empty QCoreApplication %.1f, difference %.1f\n",
              samplePeak / 1024, emptyQtPeak / 1024, (samplePeak - emptyQtPeak) / 1024);
  std::printf("The sample's data file takes %.1f KB on disk\n", sampleAllocated / 1024);
  std::printf("Peak resident MB: journal replay %.1f, the next run on its data %.1f, replay/run %.2f\n",
              replayPeak / 1024, rerunPeak / 1024, rerunPeak ? replayPeak / rerunPeak : 0.0);
  return 0;
}
