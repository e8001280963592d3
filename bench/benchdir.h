// Benchmark helpers: a fresh data directory of this process, in memory where
// /dev/shm exists, so that the file system does not enter the timings; the run's
// start for benchmarks over the run-time layer.
#pragma once

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "events/depend.h"
#include "persist/store.h"
#include "platform/setup.h"
#include "runtime/bagrt.h"
#include "runtime/columnrt.h"
#include "runtime/holderrt.h"
#include "util/fastmem.h"

// "zuvbench-<name>-<pid>" under /dev/shm (else the temporary directory),
// emptied and made; the caller removes it when the run ends.
inline std::string Bench_Directory(const char* name) {
  std::string base = std::filesystem::exists("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path().string();
  std::string path = base + "/zuvbench-" + name + "-" + std::to_string(getpid());
  std::filesystem::remove_all(path);
  std::filesystem::create_directories(path);
  return path;
}

// Wall-clock seconds the body takes.
template <typename Body>
double Bench_Seconds(Body body) {
  auto start = std::chrono::steady_clock::now();
  body();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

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
