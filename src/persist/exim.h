// persist/exim.h - the owners of primary data, the export files their lines go to, and the restore.
//
// Every object that owns primary data derives from Exim and is registered
// under its name while it lives. It writes one export line (util/export.h)
// per change through the line writers below while Exim::IsExporting, and
// reads its lines back in the Restore operations, which the restore calls
// by the line's type letter. The same lines serve the crash journal
// "backup.zbak", full exports to a named file, and restores from one.
//
// What the run calls:
//   start-up    a "backup.zbak" left by a crashed run is opened as an Import
//               in Import_Mode::Journal, from where the data file's hold of
//               it ends; every step replays it with Exim_RestoreLines
//               (reporting, budget 1000), passing each group marker with
//               Import_NextLine; at its end the Import is deleted, the file
//               closed and Exim_FinishRestore called; the file stays until
//               the data file holding its lines is written back
//   first idle  the data file is written back, then "backup.zbak" is created
//               afresh (mode "w", line-buffered, 1024 bytes) and
//               Exim_PushFile'd with a failure handler; a journal past its
//               bound is begun afresh the same way at a later idle step
//   each step   Exim_EndGroup once a burst of changes is over
//   collection  Exim_FinishRestore before anything else
//   stop        Exim_RemoveFile, close and remove "backup.zbak"
//   "Run::Backup"  push a new file, Exim_EndGroup, Exim_ExportAll,
//               Exim_EndGroup, Exim_RemoveFile, close
//   "Run::Restore" Exim_PrepareRestore, then Exim_Restore on the opened file
#pragma once

#include <cstdint>
#include <cstdio>
#include <string_view>

#include "util/export.h"
#include "util/import.h"
#include "util/registry.h"

class Exim : public Namable<Exim> {
 public:
  // Registers the object; it takes part in exports unless its name holds "__".
  explicit Exim(std::string_view name);
  virtual ~Exim();

  // Whether there is data for a full export, and what to hand to ExportData.
  virtual bool HasExportData(uint32_t& argument) = 0;
  virtual void ExportData(uint32_t argument);
  virtual void PrepareRestore();
  // After the export pass and after the restore preparation.
  virtual void EndPass();
  // One per type letter: C, N, I, D, and G or any other. Each reads the rest
  // of the line and must consume it completely, else the line has failed.
  virtual void RestoreChange(Import& line);
  virtual void RestoreRecord(Import& line);
  virtual void RestoreInsert(Import& line);
  virtual void RestoreDelete(Import& line);
  virtual void RestoreOther(Import& line);
  virtual void FinishRestore();

  // Export files are open and this object takes part in exports.
  bool IsExporting() const;

  // The line writers: name, type letter, then the rows' values, which are
  // consumed. Each opens a group when none is open.
  static void ExportChange(std::string_view name, ExportRow& key, ExportRow& value);  // "C"
  static void ExportInsert(std::string_view name, ExportRow& key, ExportRow& item);   // "I"
  static void ExportDelete(std::string_view name, ExportRow& key, ExportRow& item);   // "D"
  static void ExportRecord(const Exim& object, ExportRow& row);                       // "N"
  static void ExportGeneric(std::string_view name, std::vector<ExportRow>& rows);     // "G"

 private:
  bool exporting_;  // the name holds no "__"
};

Exim* Exim_FindByName(std::string_view name);

// At most five files at once; every line goes to all of them. A failed
// write to a file stops the process, unless the file came with a handler
// (the crash journal): the handler is called instead, once per failed
// line, with the file's error flag cleared again.
using Exim_FailureHandler = void (*)(FILE* file);
void Exim_PushFile(FILE* file, Exim_FailureHandler onFailure = nullptr);
void Exim_RemoveFile(FILE* file);
// Lines written to the file since it was pushed (group markers included).
uint64_t Exim_LinesInFile(FILE* file);

// Opens a group with a marker line "; " when none is open.
void Exim_BeginGroup();
// Closes the open group with a marker line; nothing when none is open.
void Exim_EndGroup();
// Lines written since the last full export began.
uint32_t Exim_LinesWritten();

// Every owner's data, then every owner's EndPass.
void Exim_ExportAll();
// Every owner's PrepareRestore, then every owner's EndPass.
void Exim_PrepareRestore();
void Exim_FinishRestore();

enum Exim_RestoreResult : int {
  kExim_AtEnd = 0,      // no further line is available
  kExim_AtMarker = 1,   // the current line is a group marker, not consumed
  kExim_BudgetDone = 2, // the budget of lines was handled
};
// Restores lines from the current one on; `budget` lines at most (0: no
// limit). A line that fails (not read to its end, malformed, or for an
// unregistered name when `report`) is skipped and appended to "restore.log"
// in the working directory; without `report` a line for an unregistered
// name is skipped silently.
int Exim_RestoreLines(Import& import, bool report, uint32_t budget);
// Restores an export file in Import_Mode::Fatal: the lines before its first
// marker, then its group (an empty group passed over), then
// Exim_FinishRestore. While the file is still being written it waits a
// second whenever the lines run out; three waits that bring nothing end it.
void Exim_Restore(FILE* file, bool report);

// Hooks filled in by higher layers; they do nothing until then. The message
// hooks bracket every restore call to an owner; the sleep (one second)
// waits for a growing file in Exim_Restore.
using Exim_EnterHook = void (*)(const char* name);
using Exim_Hook = void (*)();
void Exim_SetMessageHooks(Exim_EnterHook enter, Exim_Hook leave);
void Exim_SetRestoreSleep(Exim_Hook sleep);  // Sleep_Second by default
