// fuzz/fuzz_support.h - what every fuzz target shares: the documented stops and a scratch data directory.
//
// A target states which stops its reader documents (by the prefix of the
// error text, such as "Error #6" for the loader's usage errors). The stop
// hook turns exactly those into an exception that the target catches, so
// the run goes on with the next input; any other stop aborts as it would in
// the runtime, and libFuzzer keeps the input as a fault. The same sources
// build the replayers of the committed reproducers under `make test`.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "error/errors.h"
#include "platform/setup.h"
#include "util/fastmem.h"

// Thrown by the stop hook for a documented stop.
struct Fuzz_DocumentedStop {};

inline std::vector<std::string>& Fuzz_Documented() {
  static std::vector<std::string> prefixes;
  return prefixes;
}

inline void Fuzz_StopHook(const char* message) {
  for (const std::string& prefix : Fuzz_Documented())
    if (std::strncmp(message, prefix.c_str(), prefix.size()) == 0) throw Fuzz_DocumentedStop{};
}

// Once per process: the pools, a data directory of its own, and the hook.
inline const std::string& Fuzz_Init(std::initializer_list<const char*> documented) {
  static std::string directory;
  if (!directory.empty()) return directory;
  FastMemory_Main::Init();
  FastMemory_Transient::Init();
  FastMemory_Startup::Init();
  const char* base = std::getenv("TMPDIR");
  directory = std::string(base && *base ? base : "/tmp") + "/zuv-fuzz-" + std::to_string(getpid());
  std::filesystem::create_directories(directory);
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(directory, ignored);
  });
  Setup_SetDataDirectory(directory);
  for (const char* prefix : documented) Fuzz_Documented().emplace_back(prefix);
  Error_SetStopHook(Fuzz_StopHook);
  return directory;
}

// The logs grow with every input; a run of millions must not fill the disk.
inline void Fuzz_TrimLogs(const std::string& directory) {
  static uint32_t inputs = 0;
  if (++inputs % 1024 != 0) return;
  std::filesystem::remove(directory + "/warnings.log");
  std::filesystem::remove(directory + "/errors.log");
}

inline void Fuzz_WriteFile(const std::string& path, const uint8_t* data, size_t size) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) std::abort();
  if (size && std::fwrite(data, 1, size, file) != size) std::abort();
  std::fclose(file);
}
