// Benchmark helper: what a GUI benchmark's process sets up before its application loads.
#pragma once

#include <stdlib.h>

#include <string>

#include "benchdir.h"
#include "platform/setup.h"
#include "util/fastmem.h"

// Qt's offscreen platform (unless QT_QPA_PLATFORM says otherwise), the memory pools and a fresh data
// directory named for the benchmark, made current; the directory is returned for the caller to remove.
inline std::string Bench_StartGui(const char* name) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  FastMemory_Main::Init();
  FastMemory_Transient::Init();
  FastMemory_Startup::Init();
  std::string directory = Bench_Directory(name);
  Setup_SetDataDirectory(directory);
  return directory;
}
