// main/runacts.cpp - backup, restore and dump, the location request, notifications and alerts, the
// utilisation measure and the start-state word.
#include "main/runacts.h"

#include <cstdio>

#include <QString>

#include "error/errors.h"
#include "main/run.h"
#include "main/setup.h"
#include "persist/store.h"
#include "main/application.h"
#include "platform/setup.h"
#include "main/system.h"
#include "runtime/sysmethrt.h"
#include "persist/exim.h"
#include "util/import.h"

namespace {

RunActions_GuiHooks gui{};
std::string deferredBackup;
uint32_t utilization = 0;

void CloseOrDie(FILE* file) {
  if (std::fclose(file) != 0) Error_Raise(3, "main/run", __LINE__);
}

// One line of the restore: true when one was handled, false at a marker or the end.
bool RestoreOne(Import& import, int& result) {
  result = Exim_RestoreLines(import, true, 1);
  return result == kExim_BudgetDone;
}

}  // namespace

void RunActions_SetGuiHooks(const RunActions_GuiHooks* hooks) { gui = hooks ? *hooks : RunActions_GuiHooks{}; }

void Run_ExportAll(const std::string& path) {
  FILE* file = std::fopen(path.c_str(), "w");
  if (!file) return;
  std::setvbuf(file, nullptr, _IOLBF, 1024);
  // A journal group still open is closed before the file joins, so the
  // backup holds exactly one group: the export's.
  Exim_EndGroup();
  Exim_PushFile(file);
  Exim_ExportAll();
  Exim_EndGroup();
  Exim_RemoveFile(file);
  CloseOrDie(file);
}

void Run_Backup(const std::string& path) {
  if (!Run_IsRestartRequested()) {
    Run_ExportAll(path);
    return;
  }
  deferredBackup = path;
  Run_CloseJournal();
}

void Run_WriteDeferredBackup() {
  if (deferredBackup.empty()) return;
  std::string path;
  path.swap(deferredBackup);
  Run_ExportAll(path);
}

const std::string& Run_DeferredBackupPath() { return deferredBackup; }

void Run_Dump() {
  Exim_EndGroup();
  Exim_ExportAll();
  Exim_EndGroup();
}

void Run_Restore(const std::string& path) {
  FILE* file = std::fopen(path.c_str(), "r");
  if (!file) return;
  std::setvbuf(file, nullptr, _IOLBF, 1024);
  Exim_PrepareRestore();
  {
    // Outside input: a malformed line fails alone and is reported.
    Import import(file, Import_Mode::Journal);
    int result = kExim_AtEnd;
    while (RestoreOne(import, result)) {
    }
    // Then one group; empty groups (an export begun while a journal group
    // was open) are passed over. A file cut short ends where it ends.
    bool restored = false;
    while (result == kExim_AtMarker) {
      Import_NextLine(import, 5);
      while (RestoreOne(import, result)) restored = true;
      if (restored) break;
    }
  }
  Exim_FinishRestore();
  CloseOrDie(file);
}

// Without the GUI's position source none is available: the application hears so at the next main step.
void Run_AskForPosition() {
  Log_Warning("Requesting location permission");
  if (gui.askForPosition) {
    gui.askForPosition();
    return;
  }
  Log_Warning("Geo position info default source not available");
  Run_QueuePositionUnavailable();
}

void Run_SplitTrayMessage(const std::string& message, std::string& title, std::string& text) {
  QString whole = QString::fromUtf8(message.data(), static_cast<qsizetype>(message.size()));
  qsizetype bar = whole.indexOf(QLatin1Char('|'));
  QString head = (bar < 0 ? whole : whole.left(bar)).trimmed();
  QString tail = bar < 0 ? QString() : whole.mid(bar + 1).trimmed();
  if (head.isEmpty()) {
    title = "Tolvane";
    text = message;
    return;
  }
  title = head.toUtf8().toStdString();
  text = tail.toUtf8().toStdString();
}

void Run_ShowTrayIconMessage(const std::string& message, const std::string& identifier) {
  // Without a tray icon (no visual interface) the notification is dropped.
  if (!Run_HasTrayIcon()) return;
  std::string title, text;
  Run_SplitTrayMessage(message, title, text);
  (gui.notify ? gui.notify : Run_ShowTrayMessage)(title, text, identifier);
}

void Run_ShowEphemeralAlert(const std::string& text) {
  if (Main_IsBlind() || !gui.showAlert) return;
  gui.showAlert(text);
}

void Run_UtilizationTick(uint32_t idleEntries) {
  // An idle run enters idle about 20 times in 10 s; the measure stays at 0 then.
  utilization = idleEntries >= 10 ? 0 : 100 - 10 * idleEntries;
  Run_InvalidateMemoryCheck();
}

uint32_t Run_GetUtilization() { return utilization; }

uint32_t Setup_ZvmCloneWord(bool isNew, bool wasUnclean, bool clone) {
  uint32_t word = 62u | (22u << 16) | (1u << 27);
  if (isNew) word |= 1u << 24;
  else if (wasUnclean) word |= 1u << 25;
  if (clone) word |= 1u << 26;
  return word;
}

uint32_t Setup_ZvmClone() { return Setup_ZvmCloneWord(Store_IsNew(), Store_WasUnclean(), Setup_IsZvmClone()); }

void RunActions_Install() {
  SystemMethod_SetCollectionRequest(&Run_ForceGarbageCollection);
  SystemMethod_SetTextOperation("Run::Backup", &Run_Backup);
  SystemMethod_SetTextOperation("Run::Restore", &Run_Restore);
  SystemMethod_SetTextOperation("Run::ShowEphemeralAlert", &Run_ShowEphemeralAlert);
  SystemMethod_SetTextTextOperation("Run::ShowSystemTrayIconMessage", &Run_ShowTrayIconMessage);
  SystemMethod_SetSimpleOperation("Run::Dump", &Run_Dump);
  SystemMethod_SetSimpleOperation("Run::RequestPosition", &Run_AskForPosition);
  SystemMethod_SetSimpleOperation("Run::ResetAndRestartOnExit", [] { Run_SetRestartRequested(true); });
  SystemMethod_SetSimpleOperation("Run::ReportErrorOnExit", &Run_RequestErrorExit);
  SystemMethod_SetSimpleOperation("Toolkit::Exit", &RequestExit);
  SystemMethod_SetTextOperation("Screen::Execute", &System_Execute);
}

void RunActions_Reset() {
  gui = {};
  deferredBackup.clear();
  utilization = 0;
}
