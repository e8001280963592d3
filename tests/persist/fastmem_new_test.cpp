// The offset heaps: size classes, allocation and growth, the data file's
// names, write-back of dirty pages, loaded-file checks, restarts and the arena.
#include "persist/fastmem_new.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <vector>

#include "error/errors.h"
#include "platform/setup.h"
#include "support/tempdir.h"

namespace {

constexpr uint64_t kMiB = 1048576;
// Every test of this binary grows the data file by the same chunk: it is
// set once per process.
constexpr uint64_t kChunk = kMiB;

bool Exists(const std::string& path) { return std::filesystem::exists(path); }
uint64_t SizeOf(const std::string& path) { return std::filesystem::file_size(path); }

uint64_t Word(const std::string& bytes, uint64_t offset) {
  uint64_t value = 0;
  std::memcpy(&value, bytes.data() + offset, 8);
  return value;
}
void SetWord(std::string& bytes, uint64_t offset, uint64_t value) { std::memcpy(bytes.data() + offset, &value, 8); }

bool RedoIsEmpty(const std::string& path) {
  std::string redo = ZuvTest_ReadFile(path);
  return redo.find_first_not_of('\0') >= 8;
}

void ExpectBalanced(const FastMemory_New& heap) {
  EXPECT_EQ(heap.Total(), 4096 + heap.Full() + heap.Rounded() + heap.Fragmented() + heap.FreeBytes());
}

uint64_t OffsetOf(const FastMemory_New& heap, const void* block) {
  return static_cast<const char*>(block) - heap.Address();
}

TEST(FastMemoryNewSizes, RoundingAndSameBlockSize) {
  struct {
    uint64_t n, e;
  } rounding[] = {{1, 8},      {504, 504},     {505, 512},     {4032, 4032},
                  {4033, 4096}, {32256, 32256}, {32257, 32768}, {40000, 40960}};
  for (auto& c : rounding) EXPECT_EQ(c.e, FastMemory_RoundedSize(c.n)) << c.n;

  struct {
    uint64_t a, b;
    bool same;
  } pairs[] = {{0, 0, true},        {0, 8, false},       {5, 8, true},        {8, 9, false},
               {497, 504, true},    {504, 505, false},   {505, 512, true},    {4000, 4032, true},
               {4032, 4033, false}, {32256, 32257, false}, {32257, 32768, true}, {36864, 36865, false}};
  for (auto& c : pairs) EXPECT_EQ(c.same, FastMemory_SameBlockSize(c.a, c.b)) << c.a << " " << c.b;
}

TEST(FastMemoryNewSetUp, ChunkSizeFromTheCommandLine) {
  struct {
    uint32_t megabytes;
    uint64_t bytes;
  } cases[] = {{0, 64 * kMiB},       {20, 64 * kMiB},     {64, 64 * kMiB},         {65, 65 * kMiB},
               {1024, 1024 * kMiB}, {1025, 1024 * kMiB}, {5000, 1024 * kMiB}, {4294967295u, 1024 * kMiB}};
  for (auto& c : cases) EXPECT_EQ(c.bytes, FastMemory_ChunkSizeFromSetting(c.megabytes)) << c.megabytes;
}

TEST(FastMemoryNewSetUp, DataFileName) {
  Setup_SetDataDirectory("/data/");
  Run_SetDataFileStamp(1234);
  EXPECT_EQ("/data/primary.0000001234.mem", FastMemory_DataFilePath());
  Run_SetDataFileStamp(4294967295u);
  EXPECT_EQ("/data/primary.4294967295.mem", FastMemory_DataFilePath());
  Setup_SetDataDirectory(".");
}

// ---------------------------------------------------------------------------
// Allocation, on the private heap: the same code without files.

class PrivateHeapTest : public DataDirTest {
 protected:
  void SetUp() override { heap_.Create(); }
  FastMemory_Private heap_;
};

TEST_F(PrivateHeapTest, FreshHeapGrowsOnceAndReports) {
  EXPECT_EQ(131072u, heap_.Total());
  EXPECT_TRUE(heap_.IsNearlyFull());
  EXPECT_EQ(nullptr, heap_.Root());
  heap_.GrowIfNearlyFull();
  EXPECT_EQ(262144u, heap_.Total());
  EXPECT_EQ(258048u, heap_.FreeBytes());
  EXPECT_FALSE(heap_.IsNearlyFull());

  void* first = heap_.Allocate(20);
  EXPECT_EQ(4096u, OffsetOf(heap_, first));
  EXPECT_EQ(first, heap_.Root());
  EXPECT_EQ(heap_.Allocate(0), heap_.Allocate(0));
  heap_.Report();
  EXPECT_NE(std::string::npos, ZuvTest_ReadFile(dir_.File("warnings.log"))
                                   .find(" full 20 rounded 4 fragmented 0 free 258024"));
  ExpectBalanced(heap_);
  heap_.Destroy();
  EXPECT_EQ(nullptr, heap_.Address());
  EXPECT_FALSE(heap_.IsNearlyFull());
}

TEST_F(PrivateHeapTest, SmallRequestSplitsALargerListBlock) {
  char* a48 = static_cast<char*>(heap_.Allocate(48));
  heap_.Allocate(8);
  heap_.Free(a48, 48);
  EXPECT_EQ(48u, heap_.Fragmented());
  EXPECT_EQ(a48, heap_.Allocate(24));  // the 24-byte list was empty
  EXPECT_EQ(24u, heap_.Fragmented());
  EXPECT_EQ(a48 + 24, heap_.Allocate(17));  // the other half went to the 24-byte list
  EXPECT_EQ(0u, heap_.Fragmented());
  ExpectBalanced(heap_);
}

// A pair is one block of both rounded sizes, booked as two requests; each
// half is freed on its own; beyond the 8-byte class the two are plain requests.
TEST_F(PrivateHeapTest, PairsLieSideBySideAndAreFreedApart) {
  char* hole = static_cast<char*>(heap_.Allocate(72));  // a hole of the pair's joint size
  heap_.Allocate(8);
  heap_.Free(hole, 72);
  void* second = nullptr;
  char* first = static_cast<char*>(heap_.AllocatePair(11, 53, &second));
  EXPECT_EQ(hole, first);  // taken from the 72-byte list, as one request of 72 would be
  EXPECT_EQ(first + 16, second);
  EXPECT_EQ(8u + 11 + 53, heap_.Full());
  EXPECT_EQ(5u + 3, heap_.Rounded());
  EXPECT_EQ(0u, heap_.Fragmented());
  ExpectBalanced(heap_);
  heap_.Free(second, 53);
  EXPECT_EQ(second, heap_.Allocate(56));  // the half went to its own list
  heap_.Free(first, 11);
  EXPECT_EQ(first, heap_.Allocate(16));
  ExpectBalanced(heap_);

  struct {
    uint64_t a, b;
    bool adjacent;
  } cases[] = {{248, 256, true}, {256, 256, false}, {1, 600, false}, {0, 8, false}};
  for (auto& c : cases) {
    uint64_t full = heap_.Full();
    char* a = static_cast<char*>(heap_.AllocatePair(c.a, c.b, &second));
    if (c.adjacent) {
      EXPECT_EQ(a + FastMemory_RoundedSize(c.a), second) << c.a << " " << c.b;
    }
    EXPECT_NE(nullptr, second);
    EXPECT_EQ(full + c.a + c.b, heap_.Full());
    ExpectBalanced(heap_);
  }
}

TEST_F(PrivateHeapTest, TailShrinksByTheRoundedSize) {
  uint64_t free = heap_.FreeBytes();
  char* block = static_cast<char*>(heap_.Allocate(600));
  EXPECT_EQ(free - 640, heap_.FreeBytes());
  EXPECT_EQ(block + 640, heap_.Allocate(1));
  EXPECT_EQ(601u, heap_.Full());
  EXPECT_EQ(47u, heap_.Rounded());
  ExpectBalanced(heap_);
}

TEST_F(PrivateHeapTest, LargeBlocksFirstFitAndKeepTheirRest) {
  char* big = static_cast<char*>(heap_.Allocate(65536));
  heap_.Allocate(8);
  heap_.Free(big, 65536);
  EXPECT_EQ(big, heap_.Allocate(32768));
  EXPECT_EQ(big + 32768, heap_.Allocate(32257));  // the rest stayed in the freed block's place
  EXPECT_EQ(0u, heap_.Fragmented());
  ExpectBalanced(heap_);
}

// The tail is used up when its rest would be 32256 bytes or less: the rest
// goes to the class lists in three pieces, free becomes 0, and the next
// growth must start a new tail instead of growing a block inside the heap.
TEST_F(PrivateHeapTest, UsedUpTailRestGoesToTheClassesAndGrowthStartsANewTail) {
  char* large = static_cast<char*>(heap_.Allocate(40960));
  heap_.Allocate(7168);
  heap_.Allocate(504);
  uint64_t tail = heap_.FreeBytes();
  ASSERT_EQ(131072u - 4096 - 40960 - 7168 - 504, tail);
  uint64_t rest = 4096 + 512 + 8;
  char* last = static_cast<char*>(heap_.Allocate(tail - rest));
  std::memset(last, 0x5a, tail - rest);
  EXPECT_EQ(0u, heap_.FreeBytes());
  EXPECT_EQ(rest, heap_.Fragmented());
  EXPECT_DEATH(heap_.Allocate(8), "Error #6fa410");  // nothing until the heap grows

  heap_.Free(large, 40960);  // the large list is now this block alone
  heap_.Grow();
  EXPECT_EQ(262144u, heap_.Total());
  EXPECT_EQ(131072u, heap_.FreeBytes());
  ExpectBalanced(heap_);
  last = heap_.Address() + 4096 + 40960 + 7168 + 504;
  char* restAt = last + (tail - rest);
  EXPECT_EQ(restAt, heap_.Allocate(8));
  EXPECT_EQ(restAt + 8, heap_.Allocate(512));
  EXPECT_EQ(restAt + 520, heap_.Allocate(4096));
  EXPECT_EQ(heap_.Address() + 4096, heap_.Allocate(40960));
  EXPECT_EQ(heap_.Address() + 131072, heap_.Allocate(65536));
  for (uint64_t i = 0; i < tail - rest; ++i) ASSERT_EQ(0x5a, last[i]) << i;
  ExpectBalanced(heap_);
}

TEST_F(PrivateHeapTest, FatalLines) {
  heap_.Allocate(8);
  EXPECT_DEATH(heap_.Allocate(heap_.FreeBytes() + 1), "Error #6fa410");
  // Within free, but its rounded size is not.
  EXPECT_DEATH(heap_.Allocate(heap_.FreeBytes()), "Error #3fa454");
  static char outside[64];
  EXPECT_DEATH(heap_.Free(outside, 8), "Error #7fa302");
}

// ---------------------------------------------------------------------------
// The data file.

class DataFileTest : public DataDirTest {
 protected:
  void SetUp() override {
    FastMemory_ClearChunkSize();   // other tests of the binary use other sizes
    FastMemory_SetChunkSize(kChunk);
    path_ = dir_.File("primary.0000000042.mem");
  }
  std::unique_ptr<FastMemory_Shared> NewHeap() { return std::make_unique<FastMemory_Shared>(); }
  std::string Warnings() { return ZuvTest_ReadFile(dir_.File("warnings.log")); }
  std::string path_;
};

TEST_F(DataFileTest, NewFileIsCreatedLockedAndGrowsInPlaceWhenAnAllocationDoesNotFit) {
  auto heap = NewHeap();
  EXPECT_EQ(0, heap->Attach(path_));
  EXPECT_TRUE(heap->IsLocked());
  EXPECT_FALSE(Exists(path_));
  std::string file = ZuvTest_ReadFile(path_ + ".lock");
  ASSERT_EQ(kChunk, file.size());
  EXPECT_EQ(kChunk, Word(file, 0));
  EXPECT_EQ(1, file[kFastMemory_OpenFlag]);
  EXPECT_EQ(kChunk, heap->Total());  // no growth before it is needed
  EXPECT_FALSE(heap->IsNearlyFull());
  heap->Flush();
  EXPECT_EQ(kChunk, heap->Total());
  ExpectBalanced(*heap);

  // A block that does not fit grows the image by whole chunks, where it is: the blocks before stay.
  char* start = heap->Address();
  char* first = static_cast<char*>(heap->Allocate(kChunk / 2));
  std::memset(first, 7, kChunk / 2);
  heap->Touch(first, kChunk / 2);
  char* big = static_cast<char*>(heap->Allocate(2 * kChunk));
  EXPECT_EQ(start, heap->Address());
  EXPECT_EQ(3 * kChunk, heap->Total());  // two chunks more: one would not have done
  EXPECT_EQ(7, first[kChunk / 2 - 1]);
  EXPECT_EQ(0, big[2 * kChunk - 1]) << "the new pages read as zeros";
  ExpectBalanced(*heap);
  EXPECT_FALSE(heap->IsNearlyFull());
  EXPECT_EQ(kChunk, SizeOf(path_ + ".lock"));
  EXPECT_TRUE(heap->WriteBack());  // the growth itself is a change
  EXPECT_EQ(3 * kChunk, SizeOf(path_ + ".lock"));
  std::string image(heap->Address(), heap->Total());
  heap->Detach(false);

  // Loaded again: the same image, the tail read as zeros.
  EXPECT_EQ(1, heap->Attach(path_));
  image[kFastMemory_WriterPid] = heap->Address()[kFastMemory_WriterPid];
  EXPECT_EQ(3 * kChunk, heap->Total());
  EXPECT_TRUE(std::string(heap->Address() + 4096, heap->Total() - 4096) == image.substr(4096));
  heap->Detach(false);
}

// The disk space of the file follows its used bytes: a write-back reserves
// only the pages it writes, and the free tail stays a hole, however large
// the chunk the image grew by.
TEST_F(DataFileTest, TheFileTakesOnDiskWhatItUsesNotItsTotal) {
  FastMemory_ClearChunkSize();
  FastMemory_SetChunkSize(64 * kMiB);
  auto allocated = [](const std::string& path) {
    struct stat status;
    EXPECT_EQ(0, stat(path.c_str(), &status)) << path;
    return static_cast<uint64_t>(status.st_blocks) * 512;
  };
  auto heap = NewHeap();
  ASSERT_EQ(0, heap->Attach(path_));
  EXPECT_EQ(64 * kMiB, SizeOf(path_ + ".lock"));
  EXPECT_LE(allocated(path_ + ".lock"), 16 * kFastMemory_PageSize) << "a new file is its header";

  // Past one chunk: the image grows to two, a little more than one is used.
  for (int i = 0; i < 700; ++i) {
    char* block = static_cast<char*>(heap->Allocate(100000));
    std::memset(block, 1, 100000);
  }
  ASSERT_EQ(128 * kMiB, heap->Total());
  ASSERT_TRUE(heap->WriteBack());
  uint64_t used = heap->Total() - heap->FreeBytes();
  EXPECT_EQ(128 * kMiB, SizeOf(path_ + ".lock"));
  EXPECT_LE(allocated(path_ + ".lock"), used + used / 5);
  EXPECT_GE(allocated(path_ + ".lock"), used - kFastMemory_PageSize);
  heap->Detach(false);

  // Loaded again and written back once more: the tail is still no disk space.
  EXPECT_EQ(1, heap->Attach(path_));
  EXPECT_LE(allocated(path_ + ".lock"), used + used / 5);
  heap->Detach(false);
  EXPECT_LE(allocated(path_), used + used / 5);
}

// Whatever the heap writes into its image (links, sizes, header) must be
// marked, or a write-back would leave the file behind the image.
TEST_F(DataFileTest, AfterMixedWorkTheFileIsTheImageAndLoadsBack) {
  auto heap = NewHeap();
  heap->Attach(path_);
  struct Live {
    uint64_t offset, n;
  };
  std::vector<Live> live;
  uint32_t seed = 12345;
  auto next = [&seed](uint32_t bound) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % bound;
  };
  const uint64_t sizes[] = {600, 4100, 33000, 100000};
  for (int step = 0; step < 3000; ++step) {
    uint64_t n = 1 + next(static_cast<uint32_t>(sizes[next(4)]));
    bool fits = heap->FreeBytes() > 2 * n + 65536;  // blocks are not coalesced: keep clear of 410
    if (fits && (live.empty() || next(3) != 0)) {
      char* block = static_cast<char*>(heap->Allocate(n));
      std::memset(block, static_cast<int>(step), n);
      heap->Touch(block, n);
      live.push_back({OffsetOf(*heap, block), n});
    } else if (!live.empty()) {
      size_t victim = next(static_cast<uint32_t>(live.size()));
      heap->Free(heap->Address() + live[victim].offset, live[victim].n);
      live[victim] = live.back();
      live.pop_back();
    }
    if (step % 3 == 0) heap->WriteBack();  // a change left unmarked stays behind on disk
  }
  ExpectBalanced(*heap);
  ASSERT_GT(heap->Fragmented(), 0u);
  heap->WriteBack();
  std::string image(heap->Address(), heap->Total());
  EXPECT_TRUE(ZuvTest_ReadFile(path_ + ".lock") == image);
  heap->Detach(false);

  EXPECT_EQ(1, heap->Attach(path_));
  for (auto& block : live) heap->Free(heap->Address() + block.offset, block.n);
  EXPECT_EQ(0u, heap->Full());
  EXPECT_EQ(0u, heap->Rounded());
  ExpectBalanced(*heap);
  heap->Detach(true);
}

// Taking a block from the middle of the large list rewrites its
// predecessor's link, and a rest that stays large gets a header on a page
// of its own; both pages are otherwise clean.
TEST_F(DataFileTest, LargeListChangesReachTheFile) {
  const uint64_t requests[] = {40960, 57344};  // the rest stays large; the rest goes to the classes
  for (uint64_t request : requests) {
    auto heap = NewHeap();
    heap->Attach(path_);
    char* a = static_cast<char*>(heap->Allocate(36864));
    char* b = static_cast<char*>(heap->Allocate(81920));
    heap->Allocate(8);
    ASSERT_EQ(4096u + 36864, OffsetOf(*heap, b));  // page-aligned
    heap->Free(b, 81920);
    heap->Free(a, 36864);
    heap->WriteBack();
    EXPECT_EQ(b, heap->Allocate(request));  // a is too small
    heap->WriteBack();
    EXPECT_TRUE(ZuvTest_ReadFile(path_ + ".lock") == std::string(heap->Address(), heap->Total())) << request;
    heap->Detach(true);
  }
}

struct IoCounts {
  uint64_t bytes = 0, calls = 0;
};

// What this process has written so far, as the kernel counts it.
bool ReadIo(IoCounts& counts) {
  std::ifstream in("/proc/self/io");
  std::string key;
  uint64_t value;
  bool bytes = false, calls = false;
  while (in >> key >> value) {
    if (key == "wchar:") counts.bytes = value, bytes = true;
    if (key == "syscw:") counts.calls = value, calls = true;
  }
  return bytes && calls;
}

TEST_F(DataFileTest, WriteBackWritesOnlyDirtyPagesOneWritePerRun) {
  IoCounts before, after;
  if (!ReadIo(before)) GTEST_SKIP() << "no write counters in /proc/self/io";
  auto heap = NewHeap();
  heap->Attach(path_);
  char* block = static_cast<char*>(heap->Allocate(16 * 4096));
  heap->WriteBack();
  EXPECT_FALSE(heap->WriteBack());

  // Small values on pages 2, 3 and 7 of the block: two runs, three pages.
  uint64_t page = OffsetOf(*heap, block) / 4096;
  struct {
    uint64_t at;
    char value;
  } changes[] = {{2 * 4096 + 100, 'a'}, {3 * 4096 + 4000, 'b'}, {7 * 4096, 'c'}};
  for (auto& c : changes) {
    block[c.at] = c.value;
    heap->Touch(block + c.at, 1);
  }
  ASSERT_TRUE(ReadIo(before));
  EXPECT_TRUE(heap->WriteBack());
  ASSERT_TRUE(ReadIo(after));
  // Three runs of pages (the header's generation, pages 2 and 3, page 7):
  // into the redo file (its head with the run table, the pages in one
  // gathered write, its checksum), then one write per run in place, then
  // the redo file's head cleared.
  EXPECT_EQ(7u, after.calls - before.calls);
  EXPECT_EQ(8u * 4096 + 32 + 3 * 16 + 16 + 8, after.bytes - before.bytes);

  std::string file = ZuvTest_ReadFile(path_ + ".lock");
  for (auto& c : changes) EXPECT_EQ(c.value, file[page * 4096 + c.at]);
  heap->Detach(false);
}

TEST_F(DataFileTest, TouchMarksThePagesARangeOverlaps) {
  auto heap = NewHeap();
  heap->Attach(path_);
  heap->WriteBack();
  struct {
    uint64_t offset, length, first, last;
  } cases[] = {{4096, 4096, 1, 1}, {8192, 0, 2, 2}, {16383, 2, 3, 4}, {20480 + 17, 1, 5, 5}};
  for (auto& c : cases) {
    heap->Touch(heap->Address() + c.offset, c.length);
    for (uint64_t p = c.first; p <= c.last; ++p) EXPECT_TRUE(heap->IsPageDirty(p)) << c.offset << " page " << p;
    EXPECT_FALSE(heap->IsPageDirty(c.last + 1)) << c.offset;
    heap->WriteBack();
    EXPECT_FALSE(heap->IsPageDirty(c.first));
  }
  const void* beyond = reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(heap->Address()) +
                                                     kFastMemory_PageLimit * 4096);
  EXPECT_DEATH(heap->Touch(beyond, 1), "bitset test argument out of range");
  heap->Detach(false);
}

TEST_F(DataFileTest, UnlockTakesEffectAtTheNextWriteThatWritesSomething) {
  auto heap = NewHeap();
  heap->Attach(path_);
  heap->WriteBack();
  heap->Unlock();
  EXPECT_DEATH(heap->Unlock(), "Error #7fa1008");
  EXPECT_FALSE(heap->WriteBack());
  EXPECT_TRUE(Exists(path_ + ".lock"));  // nothing dirty: no rename either
  EXPECT_EQ(std::string::npos, Warnings().find("mem file unlocked"));

  heap->Allocate(8);
  EXPECT_TRUE(heap->WriteBack());
  EXPECT_FALSE(heap->IsLocked());
  EXPECT_TRUE(Exists(path_));
  EXPECT_FALSE(Exists(path_ + ".lock"));
  EXPECT_NE(std::string::npos, Warnings().find("mem file unlocked"));
  EXPECT_DEATH(heap->Unlock(), "Error #7fa1008");

  heap->Allocate(8);
  EXPECT_TRUE(heap->WriteBack());  // renamed to ".lock" and back
  EXPECT_TRUE(Exists(path_));
  EXPECT_FALSE(Exists(path_ + ".lock"));
  heap->Detach(false);
}

TEST_F(DataFileTest, DetachLeavesTheFileUnderItsOwnNameOrRemovesIt) {
  struct {
    bool unlock, remove;
    bool own, lock;
  } cases[] = {{false, false, true, false}, {true, false, true, false}, {false, true, false, false},
               {true, true, false, false}};
  for (auto& c : cases) {
    auto heap = NewHeap();
    ASSERT_EQ(0, heap->Attach(path_));
    if (c.unlock) heap->Unlock();
    heap->Detach(c.remove);
    EXPECT_EQ("", heap->FileName());
    EXPECT_EQ(c.own, Exists(path_)) << c.unlock << c.remove;
    EXPECT_EQ(c.lock, Exists(path_ + ".lock")) << c.unlock << c.remove;
    if (c.own) {
      EXPECT_EQ(0, ZuvTest_ReadFile(path_)[kFastMemory_OpenFlag]);
      EXPECT_EQ(kChunk, SizeOf(path_));
      std::filesystem::remove(path_);
    }
  }
}

// A new file killed before its first write-back reached it is all zeros
// under its lock name: it holds nothing and makes way for a new file under
// the same name, not for the next name.
TEST_F(DataFileTest, ALockedFileThatNeverGotItsHeaderIsMadeAnewUnderItsName) {
  ZuvTest_WriteFile(path_ + ".lock", std::string(3 * 4096, '\0'));
  auto heap = NewHeap();
  EXPECT_EQ(0, heap->Attach(path_));
  EXPECT_EQ(path_, heap->FileName());
  EXPECT_TRUE(Exists(path_ + ".lock"));
  EXPECT_FALSE(Exists(path_ + ".1.lock"));
  heap->Detach(true);
}

// A second instance takes any file that no live process holds (see the
// test after this one); files that do not load are skipped all the same.
TEST_F(DataFileTest, BusyNamesAreSkipped) {
  struct {
    std::vector<std::string> present;
    bool secondInstance;
    std::string used;
  } cases[] = {{{".lock"}, false, ".1"},
               {{""}, true, ".1"},
               {{".lock", ".1.lock"}, false, ".2"},
               {{"", ".1"}, true, ".2"}};
  for (auto& c : cases) {
    for (auto& suffix : c.present) ZuvTest_WriteFile(path_ + suffix, "busy");
    Main_SetSecondInstance(c.secondInstance);
    auto heap = NewHeap();
    EXPECT_EQ(0, heap->Attach(path_));
    Main_SetSecondInstance(false);
    EXPECT_EQ(path_ + c.used, heap->FileName());
    EXPECT_TRUE(Exists(path_ + c.used + ".lock"));
    for (auto& suffix : c.present) EXPECT_EQ("busy", ZuvTest_ReadFile(path_ + suffix)) << suffix;
    heap->Detach(true);
    for (auto& suffix : c.present) std::filesystem::remove(path_ + suffix);
  }
}

// A data file is outside input: a file whose header or lists would lead
// later code outside the image is left alone, and the run takes the next name.
TEST_F(DataFileTest, MalformedFilesAreLeftAloneAndTheNextNameIsUsed) {
  std::string good;
  {
    auto heap = NewHeap();
    heap->Attach(path_);
    void* a = heap->Allocate(24);
    void* b = heap->Allocate(24);
    void* big = heap->Allocate(40000);
    heap->Allocate(8);
    heap->Free(a, 24);
    heap->Free(b, 24);
    heap->Free(big, 40000);
    heap->Detach(false);
    good = ZuvTest_ReadFile(path_);
  }
  const uint64_t total = good.size(), list24 = 56, large = 1440;
  const uint64_t block24 = Word(good, list24);  // b, linking a
  ASSERT_NE(0u, block24);
  struct {
    const char* why;
    std::function<void(std::string&)> spoil;
    const char* fault;
  } cases[] = {
      {"empty", [](std::string& f) { f.clear(); }, "shorter than its header"},
      {"total 0", [](std::string& f) { SetWord(f, 0, 0); }, "no room for blocks"},
      {"total is the header", [](std::string& f) { SetWord(f, 0, 4096); }, "no room for blocks"},
      {"total off the page size", [&](std::string& f) { SetWord(f, 0, total - 8); }, "not a multiple of 4096"},
      {"total above the file", [&](std::string& f) { SetWord(f, 0, total + 4096); }, "differs from its size"},
      {"total below the file", [&](std::string& f) { SetWord(f, 0, total - 4096); }, "differs from its size"},
      {"total beyond 32 GiB", [](std::string& f) { SetWord(f, 0, uint64_t{64} << 30); }, "above 32 GiB"},
      {"sizes off by 8", [](std::string& f) { SetWord(f, 8, Word(f, 8) + 8); }, "do not add up"},
      // A free size below a tail's 16 bytes must not put the used end past the file's end.
      {"free 8", [](std::string& f) { SetWord(f, 8, 8); }, "do not add up"},
      {"free 15, the sizes still adding up",
       [](std::string& f) {
         SetWord(f, 16, Word(f, 16) + Word(f, 8) - 15);
         SetWord(f, 8, 15);
       },
       "large list leaves"},
      {"free 1, the rest fragmented",
       [](std::string& f) {
         SetWord(f, 24, Word(f, 24) + Word(f, 8) - 1);
         SetWord(f, 8, 1);
       },
       "tail does not end it"},
      {"head past the end", [&](std::string& f) { SetWord(f, list24, total); }, "free list leaves"},
      {"head in the header", [&](std::string& f) { SetWord(f, list24, 1024); }, "free list leaves"},
      {"link past the end", [&](std::string& f) { SetWord(f, block24, total + 8); }, "free list leaves"},
      {"list in a cycle", [&](std::string& f) { SetWord(f, Word(f, block24), block24); }, "free list leaves"},
      {"large list empty", [&](std::string& f) { SetWord(f, large, 0); }, "tail does not end it"},
      {"large size past the end",
       [&](std::string& f) { SetWord(f, Word(f, large) + 8, total); }, "large list leaves"},
      {"fragmented bytes not on the lists",
       [](std::string& f) {
         SetWord(f, 24, Word(f, 24) + 8);
         SetWord(f, 16, Word(f, 16) - 8);
       },
       "do not hold its free bytes"},
  };
  for (auto& c : cases) {
    std::string spoiled = good;
    c.spoil(spoiled);
    ZuvTest_WriteFile(path_, spoiled);
    auto heap = NewHeap();
    EXPECT_EQ(0, heap->Attach(path_)) << c.why;
    EXPECT_EQ(path_ + ".1", heap->FileName()) << c.why;
    EXPECT_TRUE(ZuvTest_ReadFile(path_) == spoiled) << c.why;
    EXPECT_NE(std::string::npos, Warnings().find("Data file " + path_ + " not used: ")) << c.why;
    EXPECT_NE(std::string::npos, Warnings().find(c.fault)) << c.why;
    heap->Detach(true);
    std::filesystem::remove(dir_.File("warnings.log"));
  }

  ZuvTest_WriteFile(path_, good);
  auto heap = NewHeap();
  EXPECT_EQ(1, heap->Attach(path_));  // the untouched image is accepted
  ExpectBalanced(*heap);
  heap->Detach(true);
}

// A file that a live process holds is never taken by another, under its
// ".lock" name or (after its first unlocked write-back) its own, even when
// the second-instance check does not say so; once that process is gone the
// file is taken again.
TEST_F(DataFileTest, AFileThatALiveProcessHoldsIsSkippedUnderEitherName) {
  for (bool unlocked : {false, true}) {
    SCOPED_TRACE(unlocked ? "under its own name" : "under .lock");
    int ready[2];
    ASSERT_EQ(0, pipe(ready));
    pid_t child = fork();
    ASSERT_NE(-1, child);
    if (child == 0) {
      FastMemory_Shared* heap = &FastMemory_Shared::Instance();
      if (heap->Attach(path_) != 0) _exit(10);
      char* root = static_cast<char*>(heap->Allocate(6));
      std::memcpy(root, "hello", 6);
      heap->Touch(root, 6);
      if (unlocked) heap->Unlock();
      heap->WriteBack();
      if (write(ready[1], "x", 1) != 1) _exit(11);
      pause();
      _exit(0);
    }
    char byte;
    ASSERT_EQ(1, read(ready[0], &byte, 1));
    close(ready[0]);
    close(ready[1]);
    std::string held = path_ + (unlocked ? "" : ".lock");
    std::string before = ZuvTest_ReadFile(held);
    auto heap = NewHeap();
    EXPECT_EQ(0, heap->Attach(path_));
    EXPECT_EQ(path_ + ".1", heap->FileName());
    heap->Detach(true);
    EXPECT_TRUE(ZuvTest_ReadFile(held) == before);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    EXPECT_EQ(2, heap->Attach(path_));
    EXPECT_EQ(path_, heap->FileName());
    ASSERT_NE(nullptr, heap->Root());
    EXPECT_STREQ("hello", static_cast<char*>(heap->Root()));
    heap->Detach(true);
  }
}

// The first process writes a value and stops in one of these ways; a second
// process attaches and finds what the first left on disk. A file left under
// ".lock" by a process that has ended is taken back, however often that
// happened before; only a file cut by an earlier version inside its in-place
// write-back (its mark set, no redo file) or one whose run stopped reading
// it (its note) is left, for a new file.
TEST_F(DataFileTest, RestartInASecondProcess) {
  enum Stop {
    kDetach,
    kCrashAfterUnlockedWrite,
    kCrashWhileLocked,
    kCrashAfterTakeBackFlag,
    kKilledAfterRedo,
    kKilledBetweenPages,
    kKilledAfterPages,
    kOldCutInsideWriteBack,
    kNoted,
  };
  struct {
    Stop stop;
    int result;
    const char* name;
    bool kept;
    const char* warning;
  } cases[] = {{kDetach, 1, "", true, ""},
               {kCrashAfterUnlockedWrite, 2, "", true, ""},
               {kCrashWhileLocked, 2, "", true, "taken back"},
               {kCrashAfterTakeBackFlag, 2, "", true, "taken back"},
               {kKilledAfterRedo, 2, "", true, "completed from its redo file"},
               {kKilledBetweenPages, 2, "", true, "completed from its redo file"},
               {kKilledAfterPages, 2, "", true, "completed from its redo file"},
               {kOldCutInsideWriteBack, 0, ".1", false, "not used: it was cut inside a write-back"},
               {kNoted, 0, "", false, "not used: the last run stopped reading it: a record"}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.stop);
    std::filesystem::remove(dir_.File("warnings.log"));
    Error_ForgetLogPaths();
    pid_t child = fork();
    ASSERT_NE(-1, child);
    if (child == 0) {
      FastMemory_Shared* heap = &FastMemory_Shared::Instance();
      if (heap->Attach(path_) != 0) _exit(10);
      char* root = static_cast<char*>(heap->Allocate(6));
      std::memcpy(root, "hello", 6);
      heap->Touch(root, 6);
      // A second block a few pages on: the write-back has several runs.
      char* far = static_cast<char*>(heap->Allocate(5 * 4096));
      far[4 * 4096] = 'x';
      heap->Touch(far + 4 * 4096, 1);
      if (c.stop == kKilledAfterRedo || c.stop == kKilledBetweenPages || c.stop == kKilledAfterPages) {
        static int moment;
        moment = c.stop == kKilledAfterRedo ? kFastMemory_RedoSynced
                 : c.stop == kKilledBetweenPages ? kFastMemory_BetweenPages
                                                 : kFastMemory_PagesSynced;
        FastMemory_SetWriteBackHook([](int m) {
          if (m == moment) _exit(0);
        });
        heap->WriteBack();
        _exit(11);
      }
      if (c.stop != kDetach && c.stop != kCrashAfterUnlockedWrite) {
        heap->WriteBack();
        char one = 1;
        int fd = open((path_ + ".lock").c_str(), O_RDWR);
        // What a cut write-back of an earlier version, or its taken-back flag, left in the header.
        if (c.stop == kOldCutInsideWriteBack) pwrite(fd, &one, 1, kFastMemory_WriteBackMark);
        if (c.stop == kCrashAfterTakeBackFlag) pwrite(fd, &one, 1, kFastMemory_WriteBackMark + 1);
        close(fd);
        if (c.stop == kNoted) FastMemory_StopOnDamage(*heap, "a record does not add up", nullptr, 0);
        _exit(0);
      }
      heap->Unlock();
      heap->Flush();
      if (c.stop == kDetach) heap->Detach(false);
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == (c.stop == kNoted ? 1 : 0)) << status;

    auto heap = NewHeap();
    EXPECT_EQ(c.result, heap->Attach(path_));
    EXPECT_EQ(path_ + c.name, heap->FileName());
    // The attach's own write-back leaves an emptied redo file (its head clear), reused by the next.
    EXPECT_TRUE(RedoIsEmpty(path_ + ".redo"));
    if (c.kept) {
      ASSERT_NE(nullptr, heap->Root());
      EXPECT_STREQ("hello", static_cast<char*>(heap->Root()));
      EXPECT_EQ(6u + 5 * 4096, heap->Full());
    } else {
      EXPECT_EQ(nullptr, heap->Root());
      EXPECT_TRUE(Exists(path_ + (c.stop == kNoted ? ".damaged" : ".lock")));
    }
    EXPECT_NE(std::string::npos, Warnings().find(c.warning)) << Warnings();
    heap->Detach(true);
    std::filesystem::remove(path_ + ".lock");
    std::filesystem::remove(path_ + ".damaged");
  }
}

// A redo file that does not hold a whole write-back made for this file is
// removed unused: the data file was not touched by its write-back.
TEST_F(DataFileTest, AnIncompleteOrForeignRedoFileIsNotApplied) {
  auto heap = NewHeap();
  heap->Attach(path_);
  char* block = static_cast<char*>(heap->Allocate(6));
  std::memcpy(block, "first", 6);
  heap->Touch(block, 6);
  heap->Unlock();
  heap->Flush();
  // The redo file the next write-back makes, kept before it is emptied.
  std::string redo;
  static std::string* saved;
  static std::string redoPath;
  saved = &redo;
  redoPath = path_ + ".redo";
  FastMemory_SetWriteBackHook([](int moment) {
    if (moment == kFastMemory_RedoSynced) *saved = ZuvTest_ReadFile(redoPath);
  });
  std::memcpy(block, "later", 6);
  heap->Touch(block, 6);
  heap->Flush();
  FastMemory_SetWriteBackHook(nullptr);
  uint64_t offset = block - heap->Address();
  heap->Detach(false);
  ASSERT_GT(redo.size(), 4096u);
  std::string file = ZuvTest_ReadFile(path_);
  // The file as before that write-back: "first", and the generation before.
  std::string before = file;
  std::memcpy(before.data() + offset, "first", 6);
  SetWord(before, kFastMemory_Generation, Word(file, kFastMemory_Generation) - 2);

  struct Case {
    const char* what;
    std::function<void(std::string&)> damage;
    const char* text;  // in the file's first block after the attach
    int result = 1;    // the redo file holds the open flag of its run
  } cases[] = {
      {"complete", [](std::string&) {}, "later", 2},
      {"cut in its pages", [](std::string& r) { r.resize(r.size() / 2); }, "first"},
      {"cut before its checksum", [](std::string& r) { r.resize(r.size() - 1); }, "first"},
      {"a flipped page byte", [](std::string& r) { r[200] ^= 4; }, "first"},
      {"a run past the image", [](std::string& r) { SetWord(r, 32, 1u << 30); }, "first"},
      {"an older generation", [](std::string& r) { SetWord(r, 8, Word(r, 8) - 2); }, "first"},
      {"empty", [](std::string& r) { r.clear(); }, "first"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ZuvTest_WriteFile(path_, before);
    std::string damaged = redo;
    c.damage(damaged);
    ZuvTest_WriteFile(path_ + ".redo", damaged);
    auto again = NewHeap();
    EXPECT_EQ(c.result, again->Attach(path_));
    EXPECT_STREQ(c.text, again->Address() + offset);
    EXPECT_TRUE(RedoIsEmpty(path_ + ".redo"));
    again->Detach(false);
  }
}

TEST_F(DataFileTest, FailedResizeOfANewFileIsFatalWithTheMessage) {
  auto run = [this] {
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = {65536, 65536};
    setrlimit(RLIMIT_FSIZE, &limit);
    NewHeap()->Attach(path_);
  };
  EXPECT_DEATH(run(), "Cannot resize data file. Disk full\\?");
  // The localised text is an argument, never a format.
  std::string lines;
  for (int i = 1; i < 202; ++i) lines += "line\n";
  ZuvTest_WriteFile(dir_.File("messages_en.txt"), lines + "Disque %s plein %n\n");
  EXPECT_DEATH(run(), "Disque %s plein %n");
}

TEST_F(DataFileTest, FatalLines) {
  EXPECT_DEATH(FastMemory_SetChunkSize(kChunk + 4096), "Error #7fa330");
  EXPECT_DEATH(NewHeap()->Attach(""), "Error #7fa895");
  EXPECT_DEATH(NewHeap()->Unlock(), "Error #7fa1008");
}

TEST(DataFileFresh, AttachNeedsAChunkSize) {
  TempDataDir dir;
  EXPECT_DEATH(std::make_unique<FastMemory_Shared>()->Attach(dir.File("x")), "Error #7fa893");
}

// Set-up in a process of its own, where the chunk size is still unset.
TEST(DataFileFresh, SetUpAttachesTheNamedFileWithTheChunkFromTheCommandLine) {
  TempDataDir dir;
  EXPECT_EXIT(
      {
        Run_SetDataFileStamp(1234);
        Setup_SetChunkSize(20);
        bool ok = FastMemory_SetUpDataFile() == 0 && FastMemory_GetChunkSize() == 64 * kMiB &&
                  FastMemory_Shared::Instance().FileName() == dir.File("primary.0000001234.mem") &&
                  FastMemory_Shared::Instance().IsLocked() && FastMemory_Private::Instance().Total() == 131072;
        _exit(ok ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
  EXPECT_EQ(64 * kMiB, SizeOf(dir.File("primary.0000001234.mem.lock")));
  EXPECT_NE(std::string::npos, ZuvTest_ReadFile(dir.File("warnings.log")).find("Setting up memchunk to 67108864"));
}

}  // namespace
