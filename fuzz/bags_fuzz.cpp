// fuzz/bags_fuzz.cpp - a stored bag's node records read back by the walks, the full export and a merge.
//
// The input is one group's records: each a node number (one byte), a data
// length (two bytes, little-endian) and that many bytes, stored under a free
// bag of naturals grouped by naturals (group 4, root node 0; see the record
// layout in runtime/perbag.h). Then the group is walked from its start and
// from the item that the input's first byte names, every group is exported,
// and one item goes in and out again. Documented stops: a record that does
// not add up ("Internal Error 7hp275") and the internal errors of the tree
// and of the store (kind 7 in runtime/perbag and persist/store), which every
// inconsistency of a tree is. Every input runs over a data file of its own.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "events/depend.h"
#include "fuzz/fuzz_support.h"
#include "objects/bags.h"
#include "objects/holder.h"
#include "persist/exim.h"
#include "persist/fastmem_new.h"
#include "persist/store.h"
#include "runtime/bagrt.h"
#include "runtime/columnrt.h"
#include "runtime/freeba_e.h"
#include "runtime/holderrt.h"
#include "type/recnocache.h"

namespace {

constexpr uint32_t kGroup = 4;
constexpr uint32_t kRecords = 8;   // at most this many records from one input

std::string KeyNatural(uint32_t n) {
  return {static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8), static_cast<char>(n)};
}

void PutRecord(uint32_t store, uint32_t node, const uint8_t* data, uint32_t size) {
  std::string key = KeyNatural(store) + KeyNatural(kGroup) + KeyNatural(node);
  Store_Cursor cursor;
  Store_BeginKey(cursor).Write(key.data(), static_cast<uint32_t>(key.size()));
  Store_EndKey(cursor);
  Store_Seek(cursor, 1, true, 0, false);
  Store_DataWriter& writer = Store_BeginWrite(cursor, size);
  if (size) writer.Write(data, size);
  Store_EndWrite(cursor);
  cursor.modified = true;
  Store_ReleaseCursor(cursor);
}

void Walk(BagRunTime* bag, const Recno_Ref& group, const Recno_Ref& start) {
  BagRunTime_Triple triple = bag->NewCursor(group, start);
  int steps = 0;
  for (Recno_Ref item = triple.item; item && steps < 100000; ++steps) {
    item->ConstantValue();
    int32_t state = 0;
    item = triple.cursor->Next(nullptr, state);
  }
}

void Run(const std::string& directory, const uint8_t* data, size_t size) {
  for (const auto& entry : std::filesystem::directory_iterator(directory))
    if (entry.path().filename().string().rfind("primary.", 0) == 0) std::filesystem::remove(entry.path());
  Store_AttachDataFile(directory + "/primary.mem");
  Depend_Start();
  Depend_LoadLastPrimary();
  RecnoCache_Clear();
  ConstantHolder* naturals = new ConstantHolder("#natural");
  FreeBag* tags = new FreeBag("Tags", naturals, naturals);
  {
    AutoUnlocker frame;
    try {
      BagRunTime* bag = BagRunTime_Of(tags, {});
      FreeBag_RunTime<-1>& stored = static_cast<FreeBag_Adaptor*>(bag)->Implementation();
      HolderRunTime_Base* holder = ColumnRunTime_HolderRunTime(naturals);
      uint32_t start = size ? data[0] : 0;
      size_t at = size ? 1 : 0;
      for (uint32_t records = 0; records < kRecords && at + 3 <= size; ++records) {
        uint32_t node = data[at];
        uint32_t length = data[at + 1] | static_cast<uint32_t>(data[at + 2]) << 8;
        at += 3;
        if (length > size - at) length = static_cast<uint32_t>(size - at);
        PutRecord(stored.StoreNumber(), node, data + at, length);
        at += length;
      }
      Recno_Ref group = holder->MakeNatural(kGroup);
      Walk(bag, group, nullptr);
      Walk(bag, group, holder->MakeNatural(start));
      stored.ExportAll();
      Exim_EndGroup();
      bag->Insert(holder->MakeNatural(start), group);
      bag->Remove(holder->MakeNatural(start), group);
      Walk(bag, group, nullptr);
    } catch (const Fuzz_DocumentedStop&) {
    }
  }
  for (const auto& entry : tags->RunTimes()) delete entry.second;
  for (const auto& entry : naturals->RunTimes()) delete entry.second;
  delete tags;
  delete naturals;
  RecnoCache_Clear();
  RecnoCache_SetReads(nullptr);
  Depend_Destroy();
  // Cursors a stop left behind go with the heaps.
  Store_DetachDataFile();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& directory =
      Fuzz_Init({"Internal Error 7hp275", "Error #7pe", "Error #7st", "Data file "});
  static bool once = [] {
    FastMemory_SetChunkSize(65536);   // the least that lets the allocator keep its tail
    HolderRunTime_RegisterFactories();
    ColumnRunTime_RegisterFactories();
    BagRunTime_RegisterFactories();
    // The export's lines go nowhere.
    Exim_PushFile(std::fopen("/dev/null", "w"));
    return true;
  }();
  (void)once;
  Fuzz_TrimLogs(directory);
  Run(directory, data, size);
  return 0;
}
