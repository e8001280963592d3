// Benchmark helper for the run-time layer: the run's start over a fresh data directory.
#pragma once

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
