// fuzz/lines_fuzz.cpp - journal and import lines: the journal's replay, a restore file, and the field readers.
//
// The first byte chooses how the rest is read and which kinds the owner's
// restore reads from each line:
//   - as the crash journal at start-up (Import_Mode::Journal, Exim_RestoreLines
//     with report and budget, markers passed): a bad line fails alone, no
//     stop is documented;
//   - as a restore file (Exim_Restore, Import_Mode::Fatal) or an import file
//     read field by field: a syntax error stops with kind 5 (the reader's
//     own) or 6 (the kind the caller gives); those stops are documented.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz/fuzz_support.h"
#include "type/strings_.h"
#include "persist/exim.h"
#include "util/export.h"
#include "util/import.h"

namespace {

uint8_t plan = 0;   // the input's first byte

// Reads values of the kinds the plan gives until the line is used up.
void ReadValues(Import& line) {
  for (int field = 0; field < 16 && !Import_LineDone(line) && !Import_HasFailed(line); ++field)
    ExportValue_Read((plan >> (field % 4 * 2)) & 3, line);
}

// An owner of primary data that reads back any line of its name.
class Owner : public Exim {
 public:
  Owner() : Exim("Person") {}
  bool HasExportData(uint32_t&) override { return false; }
  void RestoreChange(Import& line) override { ReadValues(line); }
  void RestoreRecord(Import& line) override { ReadValues(line); }
  void RestoreInsert(Import& line) override { ReadValues(line); }
  void RestoreDelete(Import& line) override { ReadValues(line); }
  void RestoreOther(Import& line) override { ReadValues(line); }
};

void NoSleep() {}

void ReadFields(Import& import) {
  for (int field = 0; field < 16 && !Import_LineDone(import) && !Import_HasFailed(import); ++field) {
    switch ((plan >> (field % 4 * 2)) & 3) {
      case 0: Import_ReadType(import); break;
      case 1: Import_ReadText(import, 6); break;
      case 2: Import_ReadNatural(import, 6); break;
      default: Import_ReadNumber(import, 6); break;
    }
    if (!Import_NextField(import)) break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& directory = Fuzz_Init({"Error #6", "Error #5"});
  static bool once = [&] {
    // "restore.log" goes to the working directory.
    if (chdir(directory.c_str()) != 0) std::abort();
    Exim_SetRestoreSleep(&NoSleep);
    new Owner;
    return true;
  }();
  (void)once;
  Fuzz_TrimLogs(directory);
  std::filesystem::remove(directory + "/restore.log");
  if (size < 1) return 0;
  AutoUnlocker frame;
  plan = data[0];
  FILE* file = fmemopen(const_cast<uint8_t*>(data + 1), size - 1 ? size - 1 : 1, "rb");
  if (!file) return 0;
  try {
    switch (plan % 3) {
      case 0: {
        // As the run replays a crash journal: budgets of lines, each marker passed.
        Import import(file, Import_Mode::Journal);
        for (int step = 0; step < 1000 && !Import_AtEnd(import); ++step) {
          if (Exim_RestoreLines(import, true, 7) == kExim_AtMarker) Import_NextLine(import, 5);
        }
        Exim_FinishRestore();
        break;
      }
      case 1:
        Exim_PrepareRestore();
        Exim_Restore(file, plan & 8);
        break;
      default: {
        Import import(file, plan & 8 ? Import_Mode::Journal : Import_Mode::Fatal);
        for (int line = 0; line < 64 && !Import_AtEnd(import); ++line) {
          ReadFields(import);
          Import_SkipLine(import);
          if (Import_AtEnd(import)) break;
          Import_NextLine(import, 6);
        }
        break;
      }
    }
  } catch (const Fuzz_DocumentedStop&) {
  }
  std::fclose(file);
  return 0;
}
