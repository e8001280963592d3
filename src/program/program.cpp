// program/program.cpp - the zuv program's main function.
#include <signal.h>

#include <cstdlib>
#include <cstring>

#include "main/zuv.h"
#include "main/application.h"
#include "persist/fastmem_new.h"
#include "render/hooks.h"

namespace {

// Test equipment: ZUV_TEST_KILL_IN_WRITEBACK=page:N (or done:N) stops the
// process with SIGKILL at the N-th gap between two pages of a write-back
// (or after the N-th complete write-back), the way a crash would.
int killMoment = -1;
long killCount = 0;

void KillAtMoment(int moment) {
  if (moment == killMoment && --killCount == 0) raise(SIGKILL);
}

void InstallTestHooks() {
  const char* setting = std::getenv("ZUV_TEST_KILL_IN_WRITEBACK");
  if (!setting) return;
  if (std::strncmp(setting, "page:", 5) == 0) killMoment = 0;
  else if (std::strncmp(setting, "done:", 5) == 0) killMoment = 1;
  else return;
  killCount = std::strtol(setting + 5, nullptr, 10);
  if (killCount > 0) FastMemory_SetWriteBackHook(KillAtMoment);
}

// A run with a window system gets the GUI's seams; a BLIND one keeps the run's own answers.
int Entry(int argc, char** argv) {
  if (!Main_IsBlind()) Gui_InstallHooks();
  return Run_Entry(argc, argv);
}

}  // namespace

int main(int argc, char** argv) {
  InstallTestHooks();
  Main_Run(argc, argv, &Entry);
  return 0;
}
