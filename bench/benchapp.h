// Benchmark helper: the Qt application of a process whose connections run on its event loop.
#pragma once

#include <QCoreApplication>

#include "type/gate.h"

struct Bench_Application {
  int argc = 1;
  char name[8] = "bench";
  char* argv[1] = {name};
  Gate_Application<QCoreApplication> application{argc, argv};
};
