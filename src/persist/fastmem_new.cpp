// persist/fastmem_new.cpp - the offset-addressed heaps (data file and private heap) and the chunk arena.
#include "persist/fastmem_new.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "error/errors.h"
#include "platform/files.h"
#include "platform/setup.h"
#include "util/fastmem.h"

static_assert(std::endian::native == std::endian::little, "the image is used in place as little-endian numbers");

namespace {

// Header fields (offsets into the image).
constexpr uint64_t kTotal = 0;  // read inline by FastMemory_New::Total
constexpr uint64_t kFree = 8;
constexpr uint64_t kFull = 16;
constexpr uint64_t kFragmented = 24;
constexpr uint64_t kRounded = 32;
constexpr uint64_t kSmallHeads = 40;     // lists of 8k bytes, k = 1..63
constexpr uint64_t kMediumHeads = 544;   // lists of 512 + 64i bytes
constexpr uint64_t kClassHeads = 992;    // lists of 4096 + 512i bytes
constexpr uint64_t kLargeHead = 1440;

constexpr uint64_t kSmallLimit = 504;
constexpr uint64_t kMediumLimit = 4032;
constexpr uint64_t kClassLimit = 32256;  // larger requests and remainders live on the large list
constexpr uint64_t kHeapLimit = kFastMemory_PageLimit * kFastMemory_PageSize;

// The address every zero-byte request shares; it lies outside every heap.
alignas(8) char emptyBlock[8];

uint64_t chunkSize = 0;  // bytes by which the data file grows; 0 until set

uint64_t RoundUp(uint64_t n, uint64_t step) { return (n + step - 1) / step * step; }

// The list head for free blocks of exactly `size` bytes (a class size).
uint64_t HeadOffset(uint64_t size) {
  if (size <= kSmallLimit) return kSmallHeads + 8 * (size / 8 - 1);
  if (size <= kMediumLimit) return kMediumHeads + 8 * ((size - 512) / 64);
  return kClassHeads + 8 * ((size - 4096) / 512);
}

// Lists of multiples of e are searched while the size stays below this.
uint64_t SearchLimit(uint64_t e) {
  if (e <= kSmallLimit) return 512;
  if (e <= kMediumLimit) return 4096;
  return 32768;
}

// Every class size, in list-head order.
template <typename F>
void ForEachClassSize(F visit) {
  for (uint64_t size = 8; size <= kSmallLimit; size += 8) visit(size);
  for (uint64_t size = 512; size <= kMediumLimit; size += 64) visit(size);
  for (uint64_t size = 4096; size <= kClassLimit; size += 512) visit(size);
}

uint64_t Read64(const char* image, uint64_t offset) {
  uint64_t value;
  std::memcpy(&value, image + offset, 8);
  return value;
}

// A block of `size` bytes at `offset` lies within the block area of the image.
bool InBlocks(uint64_t offset, uint64_t size, uint64_t total) {
  return offset % 8 == 0 && offset >= kFastMemory_HeaderSize && offset <= total && size <= total - offset;
}

// Everything later code follows in a loaded image stays inside it: the sizes
// add up, every list link and block size points into the block area, the
// lists hold exactly the fragmented bytes and the tail ends the heap. Walking
// the lists here, once, is what lets Allocate trust them afterwards (and a
// cycle in a list is caught by the byte count). Answers the fault, or null.
const char* CheckImage(const char* image, uint64_t total) {
  uint64_t free = Read64(image, kFree), full = Read64(image, kFull);
  uint64_t fragmented = Read64(image, kFragmented), rounded = Read64(image, kRounded);
  uint64_t blocks = total - kFastMemory_HeaderSize;
  if (free > blocks || full > blocks || fragmented > blocks || rounded > blocks ||
      free + full + fragmented + rounded != blocks)
    return "its sizes do not add up to its total";

  uint64_t listed = 0;  // bytes found on the lists, the tail included
  const char* fault = nullptr;
  ForEachClassSize([&](uint64_t size) {
    for (uint64_t block = Read64(image, HeadOffset(size)); block && !fault;) {
      listed += size;
      if (!InBlocks(block, size, total) || listed > fragmented + free)
        fault = "a free list leaves its blocks";
      else
        block = Read64(image, block);
    }
  });
  if (fault) return fault;
  uint64_t last = 0, lastSize = 0;
  for (uint64_t block = Read64(image, kLargeHead); block; block = Read64(image, block)) {
    if (!InBlocks(block, 16, total)) return "the large list leaves its blocks";
    lastSize = Read64(image, block + 8);
    listed += lastSize;
    if (lastSize < 16 || !InBlocks(block, lastSize, total) || listed > fragmented + free)
      return "the large list leaves its blocks";
    last = block;
  }
  if (free != 0 && (last == 0 || lastSize != free || last + free != total)) return "its tail does not end it";
  if (listed != fragmented + free) return "its free lists do not hold its free bytes";
  return nullptr;
}

// Reads a candidate data file whole into a new image. Answers the fault (the
// image is then null), or null with the image and its total set.
const char* LoadImage(int fd, char*& image, uint64_t& total) {
  image = nullptr;
  off_t size = File_Seek(fd, 0, false);
  char header[kFastMemory_HeaderSize];
  if (size < 0 || File_Seek(fd, 0, true) != 0) Error_Raise(3, "util/fastmem", 121);
  if (File_Read(fd, header, sizeof header) != static_cast<ssize_t>(sizeof header)) return "shorter than its header";
  total = Read64(header, kTotal);
  // A total taken on trust would size the image and every later read of it.
  if (total <= kFastMemory_HeaderSize) return "its total leaves no room for blocks";
  if (total % kFastMemory_PageSize != 0) return "its total is not a multiple of 4096";
  if (total > kHeapLimit) return "its total is above 32 GiB";
  if (total != static_cast<uint64_t>(size)) return "its total differs from its size";
  image = static_cast<char*>(std::malloc(total));
  if (!image) Error_Raise(3, "util/fastmem", 820);
  FastMemory_AdviseHugePages(image, total);
  std::memcpy(image, header, sizeof header);
  File_ReadAll(fd, image + sizeof header, total - sizeof header);
  if (const char* fault = CheckImage(image, total)) {
    std::free(image);
    image = nullptr;
    return fault;
  }
  return nullptr;
}

// --- crash safety: the write-back mark and the take-back of a locked file ---

FastMemory_WriteBackHook writeBackHook = nullptr;

// One header byte written straight to the file and synced, so that the
// order of the mark and the pages holds on the disk.
void WriteHeaderByte(int fd, uint64_t offset, char value) {
  if (pwrite(fd, &value, 1, static_cast<off_t>(offset)) != 1 || fdatasync(fd) != 0)
    Error_Raise(3, "util/fastmem", 480);
}

// Whether the process that attached the image may still be writing it; an
// image of an earlier version names no process and counts as in use.
bool WriterMayRun(const char* header) {
  uint32_t pid;
  std::memcpy(&pid, header + kFastMemory_WriterPid, 4);
  if (pid == 0) return true;
  if (static_cast<pid_t>(pid) == getpid()) return false;
  return kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;
}

// Decides on a file found under `lock`; closes fd. True when it is taken
// back: it then carries its own name again, for the caller to load.
bool TakeBackLocked(int fd, const std::string& name, const std::string& lock) {
  char header[kFastMemory_HeaderSize];
  bool whole = pread(fd, header, sizeof header, 0) == static_cast<ssize_t>(sizeof header);
  if (!File_Close(fd)) Error_Raise(3, "util/fastmem", 939);
  if (!whole || WriterMayRun(header)) return false;
  if (header[kFastMemory_WriteBackMark] != 0) {
    Log_Warning("Data file %s not used: %s", lock.c_str(), "it was cut inside a write-back");
    return false;
  }
  if (header[kFastMemory_TakenBack] != 0) {
    Log_Warning("Data file %s not used: %s", lock.c_str(), "it was taken back and stopped again before its first idle step");
    return false;
  }
  if (!File_Rename(lock.c_str(), name.c_str())) Error_Raise(3, "util/fastmem", 933);
  Log_Warning("Data file %s taken back after an unclean end", name.c_str());
  return true;
}

}  // namespace

void FastMemory_SetWriteBackHook(FastMemory_WriteBackHook hook) { writeBackHook = hook; }

uint64_t FastMemory_RoundedSize(uint64_t n) {
  if (n <= kSmallLimit) return RoundUp(n, 8);
  if (n <= kMediumLimit) return RoundUp(n, 64);
  if (n <= kClassLimit) return RoundUp(n, 512);
  return RoundUp(n, 4096);
}

bool FastMemory_SameBlockSize(uint64_t a, uint64_t b) {
  if (a == b) return true;
  if (a == 0 || b == 0) return false;
  auto sizeClass = [](uint64_t n) { return n <= kSmallLimit ? 0 : n <= kMediumLimit ? 1 : n <= kClassLimit ? 2 : 3; };
  return sizeClass(a) == sizeClass(b) && FastMemory_RoundedSize(a) == FastMemory_RoundedSize(b);
}

void FastMemory_SetChunkSize(uint64_t bytes) {
  if (chunkSize != 0) {
    if (bytes != chunkSize) Error_Raise(7, "util/fastmem", 330);
    return;
  }
  // The image grows by whole chunks, and the page walk of the write-back and
  // the check of a loaded file rely on a total of whole pages.
  if (bytes < 2 * kFastMemory_PageSize || bytes % kFastMemory_PageSize != 0 || bytes > kHeapLimit)
    Error_Raise(7, "util/fastmem", 165);
  chunkSize = bytes;
}

uint64_t FastMemory_GetChunkSize() { return chunkSize; }

void FastMemory_ClearChunkSize() {
  // An attached file grows by the chunk size it was set up with.
  if (FastMemory_Shared::Instance().Address()) Error_Raise(7, "util/fastmem", 171);
  chunkSize = 0;
}

uint64_t FastMemory_ChunkSizeFromSetting(uint32_t megabytes) {
  uint64_t m = megabytes > 1024 ? 1024 : megabytes;
  return (m >= 65 ? m : 64) * 1048576;
}

std::string FastMemory_DataFilePath() {
  char name[32];
  std::snprintf(name, sizeof name, "primary.%010u.mem", Run_GetDataFileStamp());
  return File_JoinPath(Setup_GetDataDirectory(), name);
}

int FastMemory_SetUpDataFile() {
  uint64_t chunk = FastMemory_ChunkSizeFromSetting(Setup_GetChunkSize());
  Log_Warning("Setting up memchunk to %zu", static_cast<size_t>(chunk));
  FastMemory_SetChunkSize(chunk);
  int result = FastMemory_Shared::Instance().Attach(FastMemory_DataFilePath());
  FastMemory_Private::Instance().Create();
  return result;
}

// ---------------------------------------------------------------------------
// FastMemory_New

uint64_t FastMemory_New::Get(uint64_t offset) const { return Read64(base_, offset); }

// Header fields and list links change only here, so their pages are marked
// without further touches.
void FastMemory_New::Put(uint64_t offset, uint64_t value) {
  std::memcpy(base_ + offset, &value, 8);
  Touch(base_ + offset, 8);
}

uint64_t FastMemory_New::FreeBytes() const { return base_ ? Get(kFree) : 0; }
uint64_t FastMemory_New::Full() const { return base_ ? Get(kFull) : 0; }
uint64_t FastMemory_New::Fragmented() const { return base_ ? Get(kFragmented) : 0; }
uint64_t FastMemory_New::Rounded() const { return base_ ? Get(kRounded) : 0; }

void FastMemory_New::Touch(const void*, uint64_t) {}

void FastMemory_New::FreshHeader(uint64_t total) {
  std::memset(base_, 0, kFastMemory_HeaderSize);
  uint64_t free = total - kFastMemory_HeaderSize;
  Put(kTotal, total);
  Put(kFree, free);
  Put(kLargeHead, kFastMemory_HeaderSize);
  Put(kFastMemory_HeaderSize, 0);
  Put(kFastMemory_HeaderSize + 8, free);
}

void FastMemory_New::Push(uint64_t offset, uint64_t size) {
  uint64_t head = HeadOffset(size);
  Put(offset, Get(head));
  Put(head, offset);
  Touch(base_ + offset, 16);
}

void* FastMemory_New::Allocate(uint64_t n) {
  if (n == 0) return emptyBlock;
  if (!base_ || Get(kFree) < n) Error_Raise(6, "util/fastmem", 410);
  uint64_t e = FastMemory_RoundedSize(n);
  Put(kFull, Get(kFull) + n);
  Put(kRounded, Get(kRounded) + (e - n));
  return base_ + Take(e);
}

// Two small blocks side by side are one block of their rounded sizes taken
// at once, booked as the two requests: both are 8-byte-class sizes, so the
// joint block needs no rounding of its own and each half is freed on its own
// later like any block of its size.
void* FastMemory_New::AllocatePair(uint64_t first, uint64_t second, void** secondBlock) {
  uint64_t e1 = FastMemory_RoundedSize(first), e2 = FastMemory_RoundedSize(second);
  if (first == 0 || second == 0 || e1 + e2 > kSmallLimit) {
    void* block = Allocate(first);
    *secondBlock = Allocate(second);
    return block;
  }
  if (!base_ || Get(kFree) < first + second) Error_Raise(6, "util/fastmem", 410);
  Put(kFull, Get(kFull) + first + second);
  Put(kRounded, Get(kRounded) + (e1 - first) + (e2 - second));
  char* block = base_ + Take(e1 + e2);
  *secondBlock = block + e1;
  return block;
}

uint64_t FastMemory_New::Take(uint64_t e) {
  uint64_t link = 0;  // the link field (a list head or a block's first word) that names the block
  uint64_t block = 0, size = 0;
  bool large = false;
  if (e <= kClassLimit) {
    for (uint64_t s = e; s < SearchLimit(e) && !block; s += e) {
      if (uint64_t first = Get(HeadOffset(s))) {
        link = HeadOffset(s);
        block = first;
        size = s;
      }
    }
  }
  if (!block) {
    for (uint64_t at = kLargeHead, next = Get(at); next; at = next, next = Get(next)) {
      if (Get(next + 8) >= e) {
        link = at;
        block = next;
        size = Get(next + 8);
        large = true;
        break;
      }
    }
    if (!block) Error_Raise(3, "util/fastmem", 454);
  }

  uint64_t following = Get(block);
  uint64_t rest = size - e;
  if (large && following == 0) {
    // The tail: a small rest would only be a stranded large block, so it goes to the classes.
    if (rest > kClassLimit) {
      Put(kFree, Get(kFree) - e);
    } else {
      Put(kFree, Get(kFree) - size);
      Put(kFragmented, Get(kFragmented) + rest);
    }
    Run_InvalidateMemoryCheck();
  } else {
    Put(kFragmented, Get(kFragmented) - e);
  }

  uint64_t restAt = block + e;
  if (rest > kClassLimit) {
    Put(restAt, following);
    Put(restAt + 8, rest);
    Put(link, restAt);
  } else {
    Put(link, following);
    // Low pieces first: what breaks 512, then 4096, then 32768.
    uint64_t pieces[3] = {rest % 512, 0, 0};
    pieces[1] = (rest - pieces[0]) % 4096;
    pieces[2] = (rest - pieces[0] - pieces[1]) % 32768;
    for (uint64_t piece : pieces) {
      if (piece == 0) continue;
      Push(restAt, piece);
      restAt += piece;
    }
  }
  Touch(base_ + block, e);
  return block;
}

void FastMemory_New::Free(void* address, uint64_t n) {
  if (n == 0) return;
  uint64_t e = FastMemory_RoundedSize(n);
  uint64_t offset = reinterpret_cast<uintptr_t>(address) - reinterpret_cast<uintptr_t>(base_);
  // A block that is not one of this heap's would link foreign memory into its lists.
  if (!base_ || !InBlocks(offset, e, Get(kTotal))) Error_Raise(7, "util/fastmem", 302);
  Put(kFull, Get(kFull) - n);
  Put(kRounded, Get(kRounded) - (e - n));
  Put(kFragmented, Get(kFragmented) + e);
  if (e <= kClassLimit) {
    Push(offset, e);
  } else {
    Put(offset, Get(kLargeHead));
    Put(offset + 8, e);
    Put(kLargeHead, offset);
  }
}

void* FastMemory_New::Root() const { return base_ && Get(kFull) != 0 ? base_ + kFastMemory_HeaderSize : nullptr; }

void FastMemory_New::GrowIfNearlyFull() {
  if (IsNearlyFull()) Grow();
}

void FastMemory_New::Report() const {
  Log_Warning("SharedData %p full %zu rounded %zu fragmented %zu free %zu", static_cast<void*>(base_),
              static_cast<size_t>(Full()), static_cast<size_t>(Rounded()), static_cast<size_t>(Fragmented()),
              static_cast<size_t>(FreeBytes()));
}

uint64_t FastMemory_New::LastLargeBlock() const {
  uint64_t last = 0;
  for (uint64_t block = Get(kLargeHead); block; block = Get(block)) last = block;
  return last;
}

void FastMemory_New::Extend(uint64_t bytes) {
  uint64_t total = Get(kTotal), free = Get(kFree), last = LastLargeBlock();
  if (free != 0) {
    ZUV_ASSERT(last + Get(last + 8) == total, "the tail ends the heap");
    Put(last + 8, Get(last + 8) + bytes);
  } else {
    // The tail was used up, so the last large block lies inside the heap;
    // growing it would run over live blocks. The new space becomes a tail
    // of its own behind it.
    Put(total, 0);
    Put(total + 8, bytes);
    Put(last ? last : kLargeHead, total);
  }
  Put(kTotal, total + bytes);
  Put(kFree, free + bytes);
}

// ---------------------------------------------------------------------------
// FastMemory_Shared

FastMemory_Shared& FastMemory_Shared::Instance() {
  static FastMemory_Shared heap;
  return heap;
}

FastMemory_Shared::~FastMemory_Shared() { std::free(base_); }

void FastMemory_Shared::Touch(const void* address, uint64_t length) {
  uint64_t offset = reinterpret_cast<uintptr_t>(address) - reinterpret_cast<uintptr_t>(base_);
  uint64_t first = offset / kFastMemory_PageSize;
  if (first >= kFastMemory_PageLimit || length > kHeapLimit) Error_Fatal("%s", "bitset test argument out of range");
  uint64_t last = length == 0 ? first : (offset + length - 1) / kFastMemory_PageSize;
  if (last >= kFastMemory_PageLimit) Error_Fatal("%s", "bitset test argument out of range");
  for (uint64_t page = first; page <= last; ++page) dirty_[page / 64] |= uint64_t{1} << (page % 64);
  if (last / 64 + 1 > dirtyWords_) dirtyWords_ = last / 64 + 1;
}

bool FastMemory_Shared::IsPageDirty(uint64_t page) const {
  return page < kFastMemory_PageLimit && (dirty_[page / 64] >> (page % 64) & 1) != 0;
}

bool FastMemory_Shared::IsNearlyFull() const { return base_ && Get(kFree) < chunkSize; }

void FastMemory_Shared::Grow() {
  ZUV_ASSERT(base_, "Grow needs an attached data file");
  if (Get(kFree) != 0 && LastLargeBlock() == 0) Error_Raise(7, "util/fastmem", 1025);
  uint64_t total = Get(kTotal);
  // Past 32 GiB neither the dirty bitset nor 32-bit references reach.
  if (total + chunkSize > kHeapLimit) Error_Raise(3, "util/fastmem", 820);
  // Not realloc: for a block this large it copies the image into pages it
  // has just taken, in small pages, before they could be asked for in huge
  // ones. The copy here goes into pages asked for first.
  char* grown = static_cast<char*>(std::malloc(total + chunkSize));
  if (!grown) Error_Raise(3, "util/fastmem", 820);
  FastMemory_AdviseHugePages(grown, total + chunkSize);
  std::memcpy(grown, base_, total);
  std::free(base_);
  base_ = grown;
  std::memset(base_ + total, 0, chunkSize);
  Extend(chunkSize);
}

int FastMemory_Shared::Attach(const std::string& path) {
  locked_ = true;
  unlockRequested_ = false;
  if (chunkSize == 0) Error_Raise(7, "util/fastmem", 893);
  if (path.empty()) Error_Raise(7, "util/fastmem", 895);
  ZUV_ASSERT(!base_, "Attach while a data file is attached");

  int fd = -1;
  char* loaded = nullptr;
  bool takenBack = false;
  for (uint64_t k = 0;; ++k) {
    fileName_ = k == 0 ? path : path + "." + std::to_string(k);
    std::string lock = fileName_ + ".lock";
    // A lock name left behind is in use, or was being written when its process stopped.
    if (File_Open(fd, lock.c_str(), O_RDWR)) {
      if (!TakeBackLocked(fd, fileName_, lock)) continue;
      takenBack = true;
    }
    if (File_Open(fd, fileName_.c_str(), O_RDWR)) {
      if (Main_IsSecondInstance()) {
        if (!File_Close(fd)) Error_Raise(3, "util/fastmem", 925);
        continue;
      }
      uint64_t total = 0;
      if (const char* fault = LoadImage(fd, loaded, total)) {
        takenBack = false;
        // Left as it is for inspection; the run goes on with the next name.
        Log_Warning("Data file %s not used: %s", fileName_.c_str(), fault);
        if (!File_Close(fd)) Error_Raise(3, "util/fastmem", 417);
        continue;
      }
      if (!File_Rename(fileName_.c_str(), lock.c_str())) Error_Raise(3, "util/fastmem", 933);
      break;
    }
    if (!File_OpenPrivate(fd, lock.c_str(), O_RDWR | O_CREAT | O_EXCL)) Error_Raise(3, "util/fastmem", 918);
    break;
  }

  ClearDirty();
  int result;
  if (!loaded) {
    base_ = static_cast<char*>(std::calloc(1, chunkSize));
    if (!base_) Error_Raise(3, "util/fastmem", 808);
    FastMemory_AdviseHugePages(base_, chunkSize);
    if (!File_Truncate(fd, static_cast<off_t>(chunkSize))) {
      std::string text = Setup_GetMessageText(Run_GetLanguage(), 202);
      Error_Fatal("%s", text.empty() ? "Cannot resize data file. Disk full?" : text.c_str());
    }
    FreshHeader(chunkSize);
    result = 0;
  } else {
    base_ = loaded;
    result = base_[kFastMemory_OpenFlag] != 0 ? 2 : 1;
  }
  if (!File_Close(fd)) Error_Raise(3, "util/fastmem", 973);

  base_[kFastMemory_OpenFlag] = 1;
  Touch(base_ + kFastMemory_OpenFlag, 1);
  uint32_t pid = static_cast<uint32_t>(getpid());
  std::memcpy(base_ + kFastMemory_WriterPid, &pid, 4);
  base_[kFastMemory_WriteBackMark] = 0;
  base_[kFastMemory_TakenBack] = takenBack ? 1 : 0;
  Touch(base_ + kFastMemory_WriteBackMark, 8);
  WriteBack();
  GrowIfNearlyFull();
  return result;
}

void FastMemory_Shared::ClearDirty() {
  std::memset(dirty_, 0, dirtyWords_ * sizeof dirty_[0]);
  dirtyWords_ = 0;
}

bool FastMemory_Shared::WriteBack() {
  if (dirtyWords_ == 0) return false;
  std::string lock = fileName_ + ".lock";
  if (!locked_ && !File_Rename(fileName_.c_str(), lock.c_str())) Error_Raise(3, "util/fastmem", 831);
  int fd;
  if (!File_Open(fd, lock.c_str(), O_RDWR)) Error_Raise(3, "util/fastmem", 835);
  uint64_t total = Get(kTotal);
  if (!File_Truncate(fd, static_cast<off_t>(total))) Error_Raise(3, "util/fastmem", 837);

  // The mark goes to the disk before the first page and is cleared only
  // after the last page is synced, so a file cut inside a write-back says so.
  base_[kFastMemory_WriteBackMark] = 1;
  WriteHeaderByte(fd, kFastMemory_WriteBackMark, 1);
  WritePages(fd, total / kFastMemory_PageSize);
  if (fdatasync(fd) != 0) Error_Raise(3, "util/fastmem", 480);
  base_[kFastMemory_WriteBackMark] = 0;
  WriteHeaderByte(fd, kFastMemory_WriteBackMark, 0);

  ClearDirty();
  if (!File_Close(fd)) Error_Raise(3, "util/fastmem", 863);
  if (!locked_ || unlockRequested_) {
    if (!File_Rename(lock.c_str(), fileName_.c_str())) Error_Raise(3, "util/fastmem", 866);
    if (locked_) {
      Log_Warning("mem file unlocked");
      locked_ = false;
    }
  }
  if (writeBackHook) writeBackHook(1);
  return true;
}

// One seek and one write per run of dirty pages; with a write-back hook one
// page at a time, the hook called between two pages. Pages at or past the
// end (a touch may reach over it) are never written: there is no image there.
void FastMemory_Shared::WritePages(int fd, uint64_t pages) {
  bool written = false;
  for (uint64_t page = 0; page < pages;) {
    if (dirty_[page / 64] >> (page % 64) == 0) {
      page = (page / 64 + 1) * 64;
      continue;
    }
    if (!IsPageDirty(page)) {
      ++page;
      continue;
    }
    uint64_t first = page;
    while (page < pages && IsPageDirty(page) && (!writeBackHook || page == first)) ++page;
    if (written && writeBackHook) writeBackHook(0);
    if (File_Seek(fd, static_cast<off_t>(first * kFastMemory_PageSize), true) < 0)
      Error_Raise(3, "util/fastmem", 480);
    File_WriteAll(fd, base_ + first * kFastMemory_PageSize, (page - first) * kFastMemory_PageSize);
    written = true;
  }
}

void FastMemory_Shared::Flush() {
  WriteBack();
  GrowIfNearlyFull();
}

void FastMemory_Shared::Unlock() {
  if (!locked_ || unlockRequested_) Error_Raise(7, "util/fastmem", 1008);
  unlockRequested_ = true;
  // The run reached its first idle step: a later stop may be taken back again.
  if (base_[kFastMemory_TakenBack] != 0) {
    base_[kFastMemory_TakenBack] = 0;
    Touch(base_ + kFastMemory_TakenBack, 1);
  }
}

void FastMemory_Shared::Detach(bool remove) {
  if (!base_) return;
  base_[kFastMemory_OpenFlag] = 0;
  Touch(base_ + kFastMemory_OpenFlag, 1);
  WriteBack();
  std::string lock = fileName_ + ".lock";
  const std::string& current = locked_ ? lock : fileName_;
  if (remove) {
    if (!File_Remove(current.c_str())) Log_Warning("Cannot remove file %s in Detach", current.c_str());
  } else if (locked_) {
    if (!File_Rename(lock.c_str(), fileName_.c_str())) Error_Raise(3, "util/fastmem", 993);
  }
  fileName_.clear();
  locked_ = false;
  std::free(base_);
  base_ = nullptr;
}

void FastMemory_Shared::SetAside(const char* reason) {
  if (!base_) return;
  Log_Warning("Data file %s not used: %s", fileName_.c_str(), reason);
  std::string current = locked_ ? fileName_ + ".lock" : fileName_;
  std::string aside = fileName_ + ".damaged";
  if (!File_Rename(current.c_str(), aside.c_str())) Error_Raise(3, "util/fastmem", 933);
  ClearDirty();
  fileName_.clear();
  locked_ = false;
  unlockRequested_ = false;
  std::free(base_);
  base_ = nullptr;
}

// ---------------------------------------------------------------------------
// FastMemory_Private

FastMemory_Private& FastMemory_Private::Instance() {
  static FastMemory_Private heap;
  return heap;
}

FastMemory_Private::~FastMemory_Private() { std::free(base_); }

void FastMemory_Private::Create() {
  ZUV_ASSERT(!base_, "Create while the private heap exists");
  base_ = static_cast<char*>(std::calloc(1, kFastMemory_PrivateSize));
  if (!base_) Error_Raise(3, "util/fastmem", 537);
  FreshHeader(kFastMemory_PrivateSize);
}

void FastMemory_Private::Destroy() {
  std::free(base_);
  base_ = nullptr;
}

bool FastMemory_Private::IsNearlyFull() const { return base_ && Get(kFree) < kFastMemory_PrivateSize; }

void FastMemory_Private::Grow() {
  ZUV_ASSERT(base_, "Grow needs a private heap");
  if (Get(kFree) != 0 && LastLargeBlock() == 0) Error_Raise(7, "util/fastmem", 1374);
  uint64_t total = Get(kTotal);
  if (total + kFastMemory_PrivateSize > kHeapLimit) Error_Raise(3, "util/fastmem", 552);
  char* grown = static_cast<char*>(std::realloc(base_, total + kFastMemory_PrivateSize));
  if (!grown) Error_Raise(3, "util/fastmem", 554);
  base_ = grown;
  std::memset(base_ + total, 0, kFastMemory_PrivateSize);
  Extend(kFastMemory_PrivateSize);
}
