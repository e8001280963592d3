// Benchmark helpers: a fresh data directory of this process, in memory where
// /dev/shm exists, so that the file system does not enter the timings.
#pragma once

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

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
