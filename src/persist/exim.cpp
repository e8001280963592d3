// persist/exim.cpp - the Exim registry, the export file stack, groups, and the restore of export lines.
#include "persist/exim.h"

#include "platform/files.h"
#include "platform/setup.h"

#include <set>
#include <vector>

#include "error/errors.h"

namespace {

constexpr uint32_t kMaxFiles = 5;
// One-second waits without a new byte after which a growing file is taken
// to be complete: a restore from a file that lacks its closing marker ends
// instead of waiting for ever.
constexpr uint32_t kIdleRetries = 3;

using Registry = std::set<Exim*>;
Registry& registry() {
  static Registry* set = new Registry;
  return *set;
}

FILE* files[kMaxFiles];  // the open export files; lines go to all of them
Exim_FailureHandler handlers[kMaxFiles];
uint64_t fileLines[kMaxFiles];
uint32_t fileCount = 0;
bool groupOpen = false;
uint32_t linesWritten = 0;

Exim_EnterHook enterMessage = nullptr;
Exim_Hook leaveMessage = nullptr;
Exim_Hook restoreSleep = Sleep_Second;

// A failed write: the file's handler hears of it, or the process stops.
void Failed(uint32_t i, const char* module, int line) {
  if (!handlers[i]) Error_Raise(3, module, line);
  std::clearerr(files[i]);
  handlers[i](files[i]);
}

// Every open file gets the line: the others first, the first one last.
void Emit(Export& out) {
  for (uint32_t i = 1; i < fileCount; ++i) {
    bool ok = std::fwrite(out.line.data(), 1, out.line.size(), files[i]) == out.line.size();
    ++fileLines[i];
    if (std::fputc('\n', files[i]) == EOF || !ok || std::ferror(files[i])) Failed(i, "util/exim", 240);
  }
  ++fileLines[0];
  if (!Export_WriteLine(out)) Failed(0, "util/export", 73);
}

void WriteMarker() {
  if (fileCount == 0) return;
  Export out(files[0]);
  Export_Name(out, "");
  Emit(out);
}

void WriteLine(std::string_view name, uint32_t type, ExportRow* const* rows, size_t rowCount) {
  Exim_BeginGroup();
  if (fileCount > 0) {
    Export out(files[0]);
    Export_Name(out, name);
    Export_Type(out, type);
    for (size_t r = 0; r < rowCount; ++r) {
      for (const ExportValue& value : rows[r]->values) {
        Export_Separator(out);
        Export_Value(out, value);
      }
    }
    Emit(out);
    ++linesWritten;
  }
  for (size_t r = 0; r < rowCount; ++r) rows[r]->values.clear();
}

void LogFailedLine(const std::string& line) {
  // The data directory holds every file the run writes.
  std::string path = File_JoinPath(Setup_GetDataDirectory(), "restore.log");
  FILE* log = std::fopen(path.c_str(), "a");
  if (!log) Error_Raise(3, "util/exim", 354);
  std::fwrite(line.data(), 1, line.size(), log);
  std::fputc('\n', log);
  if (std::fclose(log) != 0) Error_Raise(3, "util/exim", 358);
}

// Hands the rest of one line (its name read) to its owner; true when it failed.
bool RestoreOne(Import& import, String name, bool report) {
  // A name without a separator: the line holds nothing to restore.
  if (Import_HasFailed(import)) return true;
  uint32_t type = Import_ReadType(import);
  Exim* owner = Exim_FindByName(std::string_view(name.data, name.length));
  if (!owner) {
    Import_SkipLine(import);
    if (!report) return false;
    Import_MarkEnded(import);
    return true;
  }
  if (enterMessage) enterMessage(owner->Name().c_str());
  switch (type) {
    case 0:
      owner->RestoreInsert(import);
      break;
    case 1:
      owner->RestoreDelete(import);
      break;
    case 2:
      owner->RestoreChange(import);
      break;
    case 3:
      owner->RestoreRecord(import);
      break;
    default:
      owner->RestoreOther(import);
      break;
  }
  if (leaveMessage) leaveMessage();
  return Import_HasFailed(import) || !Import_LineDone(import);
}

// Exim_RestoreLines, also telling how many lines it handled.
int RestoreLines(Import& import, bool report, uint32_t budget, uint32_t& handled) {
  handled = 0;
  while (!Import_AtEnd(import)) {
    AutoUnlocker frame;  // the Strings of one line; an owner keeps what it needs with AddRef
    // Read from its start, also when a marker line is met a second time.
    import.position = 0;
    import.ended = false;
    String name = Import_ReadName(import);
    // Only "; " is a marker; an empty line or a damaged name is a failed line.
    if (name.length == 0 && !Import_HasFailed(import)) return kExim_AtMarker;
    if (RestoreOne(import, name, report)) LogFailedLine(import.line);
    Import_NextLine(import, 5);
    ++handled;
    if (budget != 0 && handled == budget) return kExim_BudgetDone;
  }
  return kExim_AtEnd;
}

// Waits a second for more of a growing file; false once it has stopped growing.
bool WaitForMore(Import& import, uint32_t& idle) {
  size_t before = import.line.size();
  restoreSleep();
  Import_Retry(import, 5);
  if (!Import_AtEnd(import) || import.line.size() != before) {
    idle = 0;
    return true;
  }
  return ++idle < kIdleRetries;
}

}  // namespace

Exim::Exim(std::string_view name) : Namable<Exim>(name), exporting_(name.find("__") == std::string_view::npos) {
  registry().insert(this);
}

Exim::~Exim() { registry().erase(this); }

void Exim::ExportData(uint32_t) {}
void Exim::PrepareRestore() {}
void Exim::EndPass() {}
void Exim::RestoreChange(Import&) {}
void Exim::RestoreRecord(Import&) {}
void Exim::RestoreInsert(Import&) {}
void Exim::RestoreDelete(Import&) {}
void Exim::RestoreOther(Import&) {}
void Exim::FinishRestore() {}

bool Exim::IsExporting() const { return fileCount > 0 && exporting_; }

void Exim::ExportChange(std::string_view name, ExportRow& key, ExportRow& value) {
  ExportRow* rows[] = {&key, &value};
  WriteLine(name, 2, rows, 2);
}

void Exim::ExportInsert(std::string_view name, ExportRow& key, ExportRow& item) {
  ExportRow* rows[] = {&key, &item};
  WriteLine(name, 0, rows, 2);
}

void Exim::ExportDelete(std::string_view name, ExportRow& key, ExportRow& item) {
  ExportRow* rows[] = {&key, &item};
  WriteLine(name, 1, rows, 2);
}

void Exim::ExportRecord(const Exim& object, ExportRow& row) {
  ExportRow* rows[] = {&row};
  WriteLine(object.Name(), 3, rows, 1);
}

void Exim::ExportGeneric(std::string_view name, std::vector<ExportRow>& rows) {
  std::vector<ExportRow*> pointers;
  for (ExportRow& row : rows) pointers.push_back(&row);
  WriteLine(name, 4, pointers.data(), pointers.size());
}

Exim* Exim_FindByName(std::string_view name) { return Exim::FindByName(name); }

void Exim_PushFile(FILE* file, Exim_FailureHandler onFailure) {
  if (fileCount == kMaxFiles) Error_Raise(7, "util/exim", 284);
  handlers[fileCount] = onFailure;
  fileLines[fileCount] = 0;
  files[fileCount++] = file;
}

void Exim_RemoveFile(FILE* file) {
  if (fileCount == 0) Error_Raise(7, "util/exim", 291);
  for (uint32_t i = 0; i < fileCount; ++i) {
    if (files[i] != file) continue;
    for (uint32_t j = i + 1; j < fileCount; ++j) {
      files[j - 1] = files[j];
      handlers[j - 1] = handlers[j];
      fileLines[j - 1] = fileLines[j];
    }
    --fileCount;
    return;
  }
}

uint64_t Exim_LinesInFile(FILE* file) {
  for (uint32_t i = 0; i < fileCount; ++i)
    if (files[i] == file) return fileLines[i];
  return 0;
}

void Exim_BeginGroup() {
  if (groupOpen) return;
  groupOpen = true;
  WriteMarker();
}

void Exim_EndGroup() {
  if (!groupOpen) return;
  groupOpen = false;
  WriteMarker();
}

uint32_t Exim_LinesWritten() { return linesWritten; }

void Exim_ExportAll() {
  linesWritten = 0;
  // A copy: an owner may come or go while the others export.
  std::vector<Exim*> owners(registry().begin(), registry().end());
  for (Exim* owner : owners) {
    uint32_t argument = 0;
    if (owner->HasExportData(argument)) owner->ExportData(argument);
  }
  for (Exim* owner : owners) owner->EndPass();
}

void Exim_PrepareRestore() {
  std::vector<Exim*> owners(registry().begin(), registry().end());
  for (Exim* owner : owners) owner->PrepareRestore();
  for (Exim* owner : owners) owner->EndPass();
}

void Exim_FinishRestore() {
  std::vector<Exim*> owners(registry().begin(), registry().end());
  for (Exim* owner : owners) owner->FinishRestore();
}

int Exim_RestoreLines(Import& import, bool report, uint32_t budget) {
  uint32_t handled = 0;
  return RestoreLines(import, report, budget, handled);
}

void Exim_Restore(FILE* file, bool report) {
  Import import(file, Import_Mode::Fatal);
  uint32_t handled = 0;
  uint32_t idle = 0;
  // The lines before the first marker, waiting for them while the file grows.
  for (;;) {
    if (RestoreLines(import, report, 0, handled) == kExim_AtMarker) break;
    if (!WaitForMore(import, idle)) {
      Exim_FinishRestore();
      return;
    }
  }
  // The group up to its closing marker. An export made while a group of
  // journal lines was open begins with that group's closing marker and then
  // the export's opening one: an empty group is passed over, not taken for
  // the end of the export.
  bool restored = false;
  Import_NextLine(import, 5);
  for (;;) {
    int result = RestoreLines(import, report, 0, handled);
    restored = restored || handled > 0;
    if (result == kExim_AtMarker) {
      if (restored) break;
      Import_NextLine(import, 5);
    } else if (!WaitForMore(import, idle)) {
      break;
    }
  }
  Exim_FinishRestore();
}

void Exim_SetMessageHooks(Exim_EnterHook enter, Exim_Hook leave) {
  enterMessage = enter;
  leaveMessage = leave;
}

void Exim_SetRestoreSleep(Exim_Hook sleep) { restoreSleep = sleep ? sleep : Sleep_Second; }
