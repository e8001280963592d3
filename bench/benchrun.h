// Benchmark helpers for the run-time layer: the run's start over a fresh data directory, manual timing.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>

#include "benchdir.h"
#include "events/depend.h"
#include "persist/store.h"
#include "platform/setup.h"
#include "runtime/bagrt.h"
#include "runtime/columnrt.h"
#include "runtime/holderrt.h"
#include "util/fastmem.h"

// The run's start over a fresh Bench_Directory(name), returned: the memory pools, small chunks, the
// stores, the dependency engine and the holder, column and bag run-time factories.
inline std::string Bench_StartRun(const char* name) {
  FastMemory_Main::Init();
  FastMemory_Transient::Init();
  FastMemory_Startup::Init();
  std::string directory = Bench_Directory(name);
  Setup_SetDataDirectory(directory);
  Setup_SetChunkSize(1024);
  Persist_Start();
  Depend_Start();
  Depend_LoadLastPrimary();
  HolderRunTime_RegisterFactories();
  ColumnRunTime_RegisterFactories();
  BagRunTime_RegisterFactories();
  return directory;
}

// ZUV_BENCH_REPEAT=n times a repeatable body n times and keeps the fastest, for a loaded machine.
inline int Bench_Repeats() { return getenv("ZUV_BENCH_REPEAT") ? std::max(1, atoi(getenv("ZUV_BENCH_REPEAT"))) : 1; }

// The body timed as the iteration's manual time, the fastest of `repeats`, also kept in `slot`.
template <typename Body>
void Bench_Timed(benchmark::State& state, double& slot, Body body, int repeats = 1) {
  for (auto _ : state) {
    double best = 0;
    for (int i = 0; i < repeats; ++i) {
      auto start = std::chrono::steady_clock::now();
      body();
      double spent = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      if (i == 0 || spent < best) best = spent;
    }
    state.SetIterationTime(best);
    slot = best;
  }
}
