// Start-up to the first idle step: the zuv program on an application of
// 10^3, 10^4 and 10^5 nodes, measured from the spawn of the process to the
// crash journal that the first idle step creates. The empty application is
// the peer: its time is the process's and Qt's start, which every size pays.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "benchdir.h"
#include "tierwrite/tierwrite.h"

#ifndef ZUV_PROGRAM
#error "ZUV_PROGRAM names the zuv program under test"
#endif

namespace {

// The interface every run needs (the launch column answers the global record),
// then `extra` nodes: free columns over naturals with a constant initial value,
// each with a store of its own, two nodes per column.
std::string Application(int extra) {
  std::string text = R"(
    g: node 16
    b: node 17
    nat: node 18
    s: node 20
    idle: node 23 ref g ref nat
    node 24 ref g str "Application"
    launch: node 90 ref s ref g
    node 69 ref launch str "Application"
    texts: node 64 ref g ref s
    node 69 ref texts str "Tier"
    picturing: node 82 ref g ref b
    node 69 ref picturing str "Application_Picturing"
    none: node 64 ref g ref nat
    node 69 ref none str "Application_PrintRoot"
    node 69 ref none str "Application_Connectivity"
    node 69 ref none str "Application_Importing"
    node 69 ref none str "Application_Exporting"
    node 69 ref none str "Application_IdleSteps"
    node 69 ref none str "Application_LeftMargin"
    node 69 ref none str "Application_RightMargin"
    node 69 ref none str "Application_TopMargin"
    node 69 ref none str "Application_BottomMargin"
    main: node 192 ref g
    node 196 ref main str "main"
    idler: node 192 ref idle
    node 196 ref idler str "Application_Idle"
  )";
  for (int i = 0; i < extra / 2; ++i) {
    text += "c" + std::to_string(i) + ": node 84 ref nat ref nat nat " + std::to_string(i) + "\n";
    text += "node 78 ref c" + std::to_string(i) + " str \"F" + std::to_string(i) + "\"\n";
  }
  return text;
}

void StartUpToFirstIdle(benchmark::State& state) {
  int nodes = static_cast<int>(state.range(0));
  std::string base = std::filesystem::temp_directory_path().string() + "/zuvbench.XXXXXX";
  std::string dir = mkdtemp(base.data());
  std::string tier = dir + "/app.tier";
  std::string error;
  if (!TierWrite_WriteFile(Application(nodes), tier, error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  for (auto _ : state) {
    std::string work = dir + "/work";
    std::filesystem::remove_all(work);
    std::filesystem::create_directories(work);
    std::filesystem::copy_file(tier, work + "/DEFAULT.tier");
    std::string journal = work + "/backup.zbak";
    auto start = std::chrono::steady_clock::now();
    pid_t child = Bench_SpawnZuv(ZUV_PROGRAM, work);
    while (!std::filesystem::exists(journal)) {
      int status;
      if (waitpid(child, &status, WNOHANG) == child) {
        state.SkipWithError("zuv ended before its first idle step");
        return;
      }
      usleep(200);
    }
    auto idle = std::chrono::steady_clock::now();
    state.SetIterationTime(std::chrono::duration<double>(idle - start).count());
    kill(child, SIGTERM);
    int status;
    waitpid(child, &status, 0);
  }
  state.counters["nodes"] = nodes;
  std::filesystem::remove_all(dir);
}

BENCHMARK(StartUpToFirstIdle)
    ->Arg(0)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(200000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(15);

}  // namespace

BENCHMARK_MAIN();
