// main/run.cpp - the run: start-up, main loop and shut-down of the application.
#include "main/run.h"

namespace {

std::vector<std::string>& pending() {
  static std::vector<std::string> messages;
  return messages;
}

}  // namespace

void Run_RunApplication() {}
void Run_MainStep() {}
void Run_ShutDownNow() {}
void Run_DeliverMessage(const std::string& message) { pending().push_back(message); }
const std::vector<std::string>& Run_PendingMessages() { return pending(); }
bool Run_IsErrorExitRequested() { return false; }
