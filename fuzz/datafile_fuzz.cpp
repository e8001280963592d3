// fuzz/datafile_fuzz.cpp - the data file through the store's start-up and a walk over its whole trie.
//
// Documented stops: the trie's internal errors ("Error #7me"), which stop
// the first start on a damaged trie; the start after it sets the file aside
// (the input is also tried as such an unclean file). A fault of the header or
// the free lists is refused at attach time with "Data file %s not used".
// A file that passes its checks also loads the Guid table kept in it.
// The chunk size is the smallest that lets the allocator keep its tail.
// An input of at most 40 bytes is not a file but the header's five size
// fields (total, free, full, fragmented, rounded; missing bytes zero) over a
// sound new file of one chunk: small and inconsistent sizes, whose reads
// must stay inside the file.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "persist/memdata.h"
#include "persist/store.h"
#include "util/readtok.h"
#include "persist/fastmem_new.h"
#include "type/strings_.h"
#include "persist/guid.h"

namespace {

constexpr uint64_t kChunk = 65536;

void FixedGuid(uint8_t bytes[16]) { std::memset(bytes, 'F', 16); }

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

// With `stores`, the identifier module also loads its table from the file
// (store "J", read through the store templates) and reads Guids from the
// input's last bytes. The table is not written back: the trie's writer takes
// the store keys on trust, which a file can break (see the closing note).
void Start(const std::string& directory, const std::vector<uint8_t>& file, bool stores) {
  std::string path = directory + "/primary.0000000001.mem";
  for (const auto& entry : std::filesystem::directory_iterator(directory))
    if (entry.path().filename().string().rfind("primary.", 0) == 0) std::filesystem::remove(entry.path());
  Fuzz_WriteFile(path, file.data(), file.size());
  AutoUnlocker frame;   // owns the Strings of the Guids' texts
  try {
    Store_AttachDataFile(path);
    Walk();
    if (stores) {
      Guid_CreateTable();   // drops the table of the input before, left open
      Guid_Open();
      size_t tail = std::min<size_t>(file.size(), 64);
      ReadToken guids(file.data() + file.size() - tail, static_cast<uint32_t>(tail));
      while (guids.IsOk() && guids.Remaining() >= 16)
        if (uint32_t id = Guid_Read(guids)) Guid_ToString(id);
      guids.SetOk();
    }
  } catch (const Fuzz_DocumentedStop&) {
  }
  FastMemory_Shared::Instance().Detach(true);
  FastMemory_Private::Instance().Destroy();
}

constexpr size_t kSizeFields = 40;

// A new file's image, its size fields replaced by the input's bytes.
std::vector<uint8_t> SizedFile(const uint8_t* data, size_t size) {
  std::vector<uint8_t> file(kChunk, 0);
  auto put = [&file](size_t at, uint64_t value) { std::memcpy(file.data() + at, &value, 8); };
  put(1440, kFastMemory_HeaderSize);                     // the large list: the tail alone
  put(kFastMemory_HeaderSize + 8, kChunk - kFastMemory_HeaderSize);
  std::memcpy(file.data(), data, std::min(size, kSizeFields));
  return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& directory = Fuzz_Init({});
  static bool sized = (FastMemory_SetChunkSize(kChunk), Guid_SetGenerator(&FixedGuid), true);
  (void)sized;
  Fuzz_TrimLogs(directory);
  std::vector<uint8_t> file = size <= kSizeFields ? SizedFile(data, size) : std::vector<uint8_t>(data, data + size);
  Fuzz_Documented() = {"Error #7me", "Data file "};
  Start(directory, file, false);
  // The same file as a run that stopped on it leaves it: checked whole, so
  // the walk over it never stops; then the stores read what it holds, where
  // data that does not read back exactly is the stores' documented stop.
  if (file.size() > kFastMemory_OpenFlag) {
    file[kFastMemory_OpenFlag] = 1;
    Fuzz_Documented() = {"Internal Error 7hp275", "Data file "};
    Start(directory, file, true);
  }
  return 0;
}
