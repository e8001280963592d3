// Benchmark helpers: a fresh data directory of this process, in memory where
// /dev/shm exists, so that the file system does not enter the timings.
#pragma once

#include <stdlib.h>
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

// Starts the zuv program at `program` in `work` as a blind run on Qt's offscreen platform
// ("-current 0 BLIND"); the child's process id.
inline pid_t Bench_SpawnZuv(const char* program, const std::string& work) {
  pid_t child = fork();
  if (child == 0) {
    if (chdir(work.c_str()) != 0) _exit(127);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    execl(program, program, "-current", "0", "BLIND", static_cast<char*>(nullptr));
    _exit(127);
  }
  return child;
}
