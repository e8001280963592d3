// main/run.h - the run: start-up, main loop and shut-down of the application.
//
// Until the run core exists these are its seams, answering what a run
// without an application loop answers: the application returns at once,
// no step runs, and messages for the application are kept in arrival order
// because nothing can take them yet.
#pragma once

#include <string>
#include <vector>

// Start-up, main loop, shut-down and the modules' stop hooks.
void Run_RunApplication();
// One main step, from the application object's timer slot.
void Run_MainStep();
// The run's shut-down and the stop hooks, at once (the session ends).
void Run_ShutDownNow();
// A message for the application's "Application_RemoteInvoke" (a second
// start's parameters, a desktop file-open request).
void Run_DeliverMessage(const std::string& message);
// The messages delivered and not yet taken by the application, oldest first.
const std::vector<std::string>& Run_PendingMessages();
// "Run::ReportErrorOnExit": the process ends with status 1.
bool Run_IsErrorExitRequested();
