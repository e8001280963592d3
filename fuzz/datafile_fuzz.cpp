// fuzz/datafile_fuzz.cpp - the data file through the store's start-up and a walk over its whole trie.
//
// Documented stops: the trie's internal errors ("Error #7me"), which stop
// the first start on a damaged trie; the start after it sets the file aside
// (the input is also tried as such an unclean file). A fault of the header or
// the free lists is refused at attach time with "Data file %s not used".
// The chunk size is the smallest the heap takes, so inputs stay small.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "persist/memdata.h"
#include "persist/store.h"
#include "util/fastmem_new.h"

namespace {

constexpr uint64_t kChunk = 8192;

// Forward over every entry, as the store's iteration goes.
void Walk() {
  FastMemory_Shared& heap = FastMemory_Shared::Instance();
  MemData_Cursor cursor;
  cursor.Seek(heap, nullptr, 0, true);
  if (!cursor.IsOnEntry()) cursor.Advance(false);
  while (cursor.IsOnEntry()) {
    cursor.KeySegments();
    cursor.Data();
    cursor.Advance(false);
  }
  cursor.Release();
}

void Start(const std::string& directory, const std::vector<uint8_t>& file) {
  std::string path = directory + "/primary.0000000001.mem";
  for (const auto& entry : std::filesystem::directory_iterator(directory))
    if (entry.path().filename().string().rfind("primary.", 0) == 0) std::filesystem::remove(entry.path());
  Fuzz_WriteFile(path, file.data(), file.size());
  try {
    Store_AttachDataFile(path);
    Walk();
  } catch (const Fuzz_DocumentedStop&) {
  }
  FastMemory_Shared::Instance().Detach(true);
  FastMemory_Private::Instance().Destroy();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& directory = Fuzz_Init({"Error #7me"});
  static bool sized = (FastMemory_SetChunkSize(kChunk), true);
  (void)sized;
  Fuzz_TrimLogs(directory);
  std::vector<uint8_t> file(data, data + size);
  Start(directory, file);
  // The same file as a run that stopped on it leaves it: checked whole, never a stop.
  if (file.size() > kFastMemory_OpenFlag) {
    file[kFastMemory_OpenFlag] = 1;
    Fuzz_Documented().clear();
    Start(directory, file);
    Fuzz_Documented().emplace_back("Error #7me");
  }
  return 0;
}
