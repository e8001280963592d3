// Benchmark helper: the Qt application of a process whose connections run on its event loop.
#pragma once

#include <QCoreApplication>

struct Bench_Application {
  int argc = 1;
  char name[8] = "bench";
  char* argv[1] = {name};
  QCoreApplication application{argc, argv};
};
