// main/runacts.h - the run's system actions ("Run::", "Toolkit::Exit"), the utilisation measure and the
// start-state word.
//
// Backup writes a full export of all data into a named file as one group
// (marker "; ", the export lines, marker "; "); while a restart on exit is
// requested it only keeps the path, and the shut-down writes the export
// there. Restore reads such a file as outside input: every line that fails
// is appended to "restore.log" and skipped, the rest is applied, and a file
// cut short ends the restore where it ends. Position requests are answered
// as on a system without a position source. Notifications and the alert
// window need a window system: RunActions_GuiHooks, null without one.
// Main thread only.
#pragma once

#include <cstdint>
#include <string>

// The actions that need a window system; null members do nothing (a run without one).
struct RunActions_GuiHooks {
  // A notification under the run's tray icon (null: through the tray icon at once).
  void (*notify)(const std::string& title, const std::string& text, const std::string& identifier);
  void (*showAlert)(const std::string& text);
  // The position request through the platform's position source (without it: none is available).
  void (*askForPosition)();
};
void RunActions_SetGuiHooks(const RunActions_GuiHooks* hooks);

// Binds the run's system actions by name (after MethodRunTime_RegisterFactories).
void RunActions_Install();

void Run_Backup(const std::string& path);
// A full export into the file as one group; nothing when the file does not open.
void Run_ExportAll(const std::string& path);
void Run_Restore(const std::string& path);
void Run_Dump();
void Run_AskForPosition();
void Run_ShowTrayIconMessage(const std::string& message, const std::string& identifier);
void Run_ShowEphemeralAlert(const std::string& text);
// The message split into title and text, as the notification shows them.
void Run_SplitTrayMessage(const std::string& message, std::string& title, std::string& text);

// The shut-down: writes the export to the deferred path, if one is kept, and forgets the path.
void Run_WriteDeferredBackup();
const std::string& Run_DeferredBackupPath();

// The utilisation tick: 100 - 10 x idle entries since the last tick, at least 0.
void Run_UtilizationTick(uint32_t idleEntries);
uint32_t Run_GetUtilization();

// "Setup::ZvmClone": 62 | 22 << 16 | new << 24 | unclean << 25 | clone << 26 | 1 << 27.
uint32_t Setup_ZvmClone();
uint32_t Setup_ZvmCloneWord(bool isNew, bool wasUnclean, bool clone);

// Forgets the kept path, the utilisation and the hooks (tests).
void RunActions_Reset();
