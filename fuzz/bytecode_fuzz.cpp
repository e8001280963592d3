// fuzz/bytecode_fuzz.cpp - the bytecode file through its reader and the whole node loop.
//
// Documented stops: the loader's usage errors (kind 6) for content that the
// definitions cannot take, and the internal errors (kind 7) that take such
// content for a compiler fault: the pattern rewrites' (lines 13xx and 14xx)
// and the enumerated bag's check of its bags' domains. A malformed file is refused in the orderly way.
// Most mutations break the checksum, so an input whose header sizes fit it
// gets its checksum recomputed first, and the loader sees its nodes.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "objects/bytecode.h"
#include "objects/clients.h"
#include "objects/interface.h"
#include "objects/loaded.h"
#include "objects/loader.h"
#include "objects/runnable.h"
#include "objects/sharing.h"

namespace {

uint32_t Word(const std::vector<uint8_t>& file, size_t at) {
  uint32_t value;
  std::memcpy(&value, file.data() + at, 4);
  return value;
}

void FixChecksum(std::vector<uint8_t>& file) {
  if (file.size() < 72) return;
  uint64_t tiers = Word(file, 64);
  if (68 + 8 * tiers + 4 > file.size()) return;
  uint64_t interfaces = Word(file, 68 + 8 * tiers);
  uint64_t header = 72 + 8 * tiers + 4 * interfaces;
  uint64_t table = Word(file, 20), pool = Word(file, 32);
  if (header + table + pool > file.size()) return;
  uint32_t crc = ByteCode_Crc(file.data() + header, static_cast<uint32_t>(table), 0);
  crc = ByteCode_Crc(file.data() + header + table, static_cast<uint32_t>(pool), crc);
  std::memcpy(file.data() + 44, &crc, 4);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& directory = Fuzz_Init({"Error #6", "Error #7lo13", "Error #7lo14", "Error #7en25"});
  // As at start-up: the composites built by the nodes enter the sharing
  // registry. The phase stays open; nothing here pools what they share.
  static bool sharing = (Shareable_OpenPhase(), true);
  (void)sharing;
  Fuzz_TrimLogs(directory);
  std::vector<uint8_t> file(data, data + size);
  FixChecksum(file);
  std::string path = directory + "/app.tier";
  Fuzz_WriteFile(path, file.data(), file.size());
  try {
    ByteCode bytecode;
    if (bytecode.Read(path)) Loader_LoadAll(bytecode);
  } catch (const Fuzz_DocumentedStop&) {
    Loader_End();
  }
  Interface_Clear();
  Client_Clear();
  Run_DeleteLoadedObjects();
  Depletable_DeleteRegistry();
  return 0;
}
