// fuzz/lines_fuzz.cpp - journal and import lines through the line splitter and the field readers.
//
// The first byte chooses the mode and the order of field reads. In the
// journal's mode a syntax error fails its line only: no stop is documented.
// An import file stops on a syntax error with the caller's kind (6 here) or
// the reader's own kind 5 for a bad separator: those stops are documented.
#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz/fuzz_support.h"
#include "type/strings_.h"
#include "util/import.h"

namespace {

void ReadFields(Import& import, uint8_t plan) {
  for (int field = 0; field < 16 && !Import_LineDone(import) && !Import_HasFailed(import); ++field) {
    switch ((plan >> (field % 4 * 2)) & 3) {
      case 0: Import_ReadType(import); break;
      case 1: Import_ReadText(import, 6); break;
      case 2: Import_ReadNatural(import, 6); break;
      default: Import_ReadNumber(import, 6); break;
    }
    if (!Import_NextField(import)) break;
  }
  String name = Import_ReadName(import);
  (void)name;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& directory = Fuzz_Init({"Error #6", "Error #5"});
  Fuzz_TrimLogs(directory);
  if (size < 1) return 0;
  AutoUnlocker frame;
  uint8_t plan = data[0];
  Import_Mode mode = plan & 1 ? Import_Mode::Journal : Import_Mode::Fatal;
  FILE* file = fmemopen(const_cast<uint8_t*>(data + 1), size - 1 ? size - 1 : 1, "rb");
  if (!file) return 0;
  try {
    Import import(file, mode);
    for (int line = 0; line < 64 && !Import_AtEnd(import); ++line) {
      ReadFields(import, plan);
      if (Import_AtEnd(import)) break;
      Import_SkipLine(import);
      if (Import_AtEnd(import)) break;
      Import_NextLine(import, 6);
    }
  } catch (const Fuzz_DocumentedStop&) {
  }
  std::fclose(file);
  // One line as a text, as the journal's lines are read again.
  try {
    Import line(String::FromBytes(reinterpret_cast<const char*>(data + 1), static_cast<uint32_t>(size - 1)),
                Import_Mode::Journal);
    ReadFields(line, plan);
  } catch (const Fuzz_DocumentedStop&) {
  }
  return 0;
}
