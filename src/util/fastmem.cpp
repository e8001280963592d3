// util/fastmem.cpp - the size-class pool allocator behind almost all memory.
#include "util/fastmem.h"

#include <sys/mman.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/setup.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

FastMemory_SystemAllocator systemAllocator = &std::malloc;

// The 1 MiB chunks the classes are carved from, taken from regions that ask
// for huge pages where the system gives them on request: the blocks of a
// large model (items, tree nodes, tables) are touched all over their chunks,
// and with 4 KiB pages nearly every cold read also misses the address
// translation cache. A chunk given back is kept for the next one (the
// regions are never unmapped); a region the system refuses leaves the
// chunks to the system allocator. Any thread.
constexpr size_t kHugePage = size_t{2} << 20;

class HugeChunks {
 public:
  void* Take() {
    std::lock_guard<std::mutex> hold(lock_);
    if (free_) {
      void* chunk = free_;
      free_ = *static_cast<void**>(chunk);
      return chunk;
    }
    if (next_ == end_ && !Reserve()) return nullptr;
    void* chunk = next_;
    next_ += kFastMemory_ChunkSize;
    return chunk;
  }
  // Whether the chunk is one of ours; if so it is kept for the next Take.
  bool Give(void* chunk) {
    std::lock_guard<std::mutex> hold(lock_);
    for (const char* region : regions_)
      if (static_cast<char*>(chunk) >= region && static_cast<char*>(chunk) < region + kRegion) {
        *static_cast<void**>(chunk) = free_;
        free_ = chunk;
        return true;
      }
    return false;
  }

 private:
  static constexpr size_t kRegion = size_t{64} << 20;

  bool Reserve() {
    if (refused_) return false;
    // Over-reserved by one huge page, so that the region can start on one.
    void* mapped = mmap(nullptr, kRegion + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) {
      refused_ = true;
      return false;
    }
    uintptr_t start = (reinterpret_cast<uintptr_t>(mapped) + kHugePage - 1) & ~(kHugePage - 1);
    size_t head = start - reinterpret_cast<uintptr_t>(mapped);
    if (head) munmap(mapped, head);
    if (kHugePage - head) munmap(reinterpret_cast<char*>(start) + kRegion, kHugePage - head);
    FastMemory_AdviseHugePages(reinterpret_cast<void*>(start), kRegion);
    next_ = reinterpret_cast<char*>(start);
    end_ = next_ + kRegion;
#if defined(__SANITIZE_ADDRESS__)
    // The leak checker looks for live blocks through the chunks, as through the system's.
    __lsan_register_root_region(next_, kRegion);
#endif
    regions_.push_back(next_);
    return true;
  }

  std::mutex lock_;
  std::vector<char*> regions_;
  char* next_ = nullptr;   // the uncarved rest of the last region
  char* end_ = nullptr;
  void* free_ = nullptr;   // chunks given back, linked through their first word
  bool refused_ = false;
};

HugeChunks& TheHugeChunks() {
  static HugeChunks* chunks = new HugeChunks;   // never destroyed: pools outlive static destruction
  return *chunks;
}

// A block of its own from the system allocator (a large table) asks for
// huge pages too; one from a swapped-in allocator is left as it is.
void AdviseOwnBlock(void* block, size_t size) {
  if (systemAllocator == &std::malloc) FastMemory_AdviseHugePages(block, size);
}

// Frees a chunk of the chunk table, wherever it came from.
void FreeChunk(void* chunk) {
  if (!TheHugeChunks().Give(chunk)) std::free(chunk);
}

// The address every zero-byte allocation shares.
alignas(8) char emptyObject[8];

}  // namespace

void FastMemory_SetSystemAllocator(FastMemory_SystemAllocator allocator) {
  systemAllocator = allocator ? allocator : &std::malloc;
}

void FastMemory_AdviseHugePages(void* block, size_t bytes) {
#if defined(MADV_HUGEPAGE)
  uintptr_t start = (reinterpret_cast<uintptr_t>(block) + kHugePage - 1) & ~(kHugePage - 1);
  uintptr_t end = (reinterpret_cast<uintptr_t>(block) + bytes) & ~(kHugePage - 1);
  if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
#else
  (void)block;
  (void)bytes;
#endif
}

void FastMemory_ForgetMemoryCheck() { Run_InvalidateMemoryCheck(); }

uint32_t FastMemory_ClassIndex(uint32_t size) {
  if (size <= 256) return (size + 7) / 8 - 1;
  if (size <= 16384) return (size + 255) / 256 + 30;
  return (size + 16383) / 16384 + 93;
}

uint32_t FastMemory_ClassSize(uint32_t index) {
  if (index < 32) return (index + 1) * 8;
  if (index < 95) return (index - 30) * 256;
  return (index - 93) * 16384;
}

// The rest of a chunk too small for a refill goes to the largest class that
// fits in it, so it is served later instead of lost.
void FastMemory_Classes::PushRest() {
  uint32_t rest = ChunkRest();
  if (rest >= 8) {
    uint32_t index;
    if (rest < 512)
      index = rest >= 256 ? 31 : rest / 8 - 1;
    else if (rest < 16384)   // above it the classes step by 16384
      index = rest / 256 + 30;
    else
      index = rest / 16384 + 93;
    Push(index, chunkStart_);
  }
  chunkStart_ = chunkEnd_ = nullptr;
}

void* FastMemory_Classes::AllocateChunk(uint32_t size) {
  void* memory = nullptr;
  if (size == kFastMemory_ChunkSize && systemAllocator == &std::malloc) memory = TheHugeChunks().Take();
  if (!memory) {
    memory = systemAllocator(size);
    if (memory && size > kFastMemory_ChunkSize) AdviseOwnBlock(memory, size);
  }
  if (!memory) {
    Log_Warning("FsstMemory<%d>::AllocateChunk %u failed - chunk count %u - allocated %u", number_, size,
                chunkCount_, chunkBytes_);
    Error_Raise(3, "util/fastmem", 107);
  }
  chunks_[chunkCount_] = {memory, size};
  ++chunkCount_;
  if (chunkCount_ >= kFastMemory_ChunkLimit) Error_Raise(7, "util/fastmem", 110);
  chunkBytes_ += size;
  FastMemory_ForgetMemoryCheck();
  return memory;
}

char* FastMemory_Classes::Refill(uint32_t blockSize, uint32_t wanted, uint32_t& delivered) {
  if (blockSize % 8 != 0) Error_Raise(7, "util/fastmem", 42);
  uint32_t fits = ChunkRest() / blockSize;
  if (fits == 0) {
    PushRest();
    chunkStart_ = static_cast<char*>(AllocateChunk(kFastMemory_ChunkSize));
    chunkEnd_ = chunkStart_ + kFastMemory_ChunkSize;
    fits = kFastMemory_ChunkSize / blockSize;
  }
  delivered = fits < wanted ? fits : wanted;
  char* first = chunkStart_;
  chunkStart_ += static_cast<size_t>(delivered) * blockSize;
  return first;
}

void* FastMemory_Classes::AllocateOutOfLine(uint32_t size) {
  if (!initialised_) {
    // Set first, so that recording the error can still allocate.
    initialised_ = true;
    Error_Raise(7, "util/fastmem", 159);
  }
  if (size == 0) return emptyObject;
  byteCount_ += size;
  if (size > kFastMemory_ChunkSize) return AllocateChunk(size);

  uint32_t index = FastMemory_ClassIndex(size);
  if (FreeBlock* head = freeLists_[index]) {
    freeLists_[index] = head->next;
    return head;
  }
  uint32_t blockSize = FastMemory_ClassSize(index);
  uint32_t delivered = 0;
  char* first = Refill(blockSize, kFastMemory_RefillCount, delivered);
  // Link the others in address order, the last one ending the list.
  FreeBlock* next = nullptr;
  for (uint32_t i = delivered; i-- > 1;) {
    FreeBlock* block = reinterpret_cast<FreeBlock*>(first + static_cast<size_t>(i) * blockSize);
    block->next = next;
    next = block;
  }
  freeLists_[index] = next;
  return first;
}

void FastMemory_Classes::FreeOutOfLine(void* block, uint32_t size) {
  if (!block || size == 0) return;
  byteCount_ -= size;
  if (size <= kFastMemory_ChunkSize) {
    Push(FastMemory_ClassIndex(size), block);
    return;
  }
  // Find the entry before giving the block back: a block the table does not
  // hold was never the system's to take.
  uint32_t entry = 0;
  while (entry < chunkCount_ && chunks_[entry].pointer != block) ++entry;
  if (entry == chunkCount_) Error_Raise(7, "util/fastmem", 232);
  chunkBytes_ -= size;
  std::free(block);
  chunks_[entry] = chunks_[chunkCount_ - 1];
  --chunkCount_;
}

void* FastMemory_Classes::Reallocate(void* block, uint32_t oldSize, uint32_t newSize) {
  if (block && oldSize > kFastMemory_ChunkSize && newSize > kFastMemory_ChunkSize) {
    uint32_t entry = 0;
    while (entry < chunkCount_ && chunks_[entry].pointer != block) ++entry;
    if (entry == chunkCount_) Error_Raise(7, "util/fastmem", 232);
    void* resized = std::realloc(block, newSize);
    if (!resized) {
      Log_Warning("FsstMemory<%d>::AllocateChunk %u failed - chunk count %u - allocated %u", number_, newSize,
                  chunkCount_, chunkBytes_);
      Error_Raise(3, "util/fastmem", 107);
    }
    AdviseOwnBlock(resized, newSize);
    chunks_[entry] = {resized, newSize};
    chunkBytes_ = chunkBytes_ - oldSize + newSize;
    byteCount_ = byteCount_ - oldSize + newSize;
    FastMemory_ForgetMemoryCheck();
    return resized;
  }
  void* fresh = Allocate(newSize);
  if (block && oldSize && newSize) std::memcpy(fresh, block, oldSize < newSize ? oldSize : newSize);
  Free(block, oldSize);
  return fresh;
}

void FastMemory_Classes::Init() {
  if (byteCount_ != 0) Error_Raise(7, "util/fastmem", 131);
  std::memset(freeLists_, 0, sizeof freeLists_);
  std::memset(categories_, 0, sizeof categories_);
  chunkStart_ = chunkEnd_ = nullptr;
  chunkCount_ = 0;
  chunkBytes_ = 0;
  initialised_ = true;
}

void FastMemory_Classes::Release() {
  for (uint32_t i = 0; i < chunkCount_; ++i) FreeChunk(chunks_[i].pointer);
  chunkCount_ = 0;
  chunkBytes_ = 0;
  byteCount_ = 0;
  std::memset(freeLists_, 0, sizeof freeLists_);
  chunkStart_ = chunkEnd_ = nullptr;
}

bool FastMemory_Classes::HoldsChunk(const void* pointer) const {
  for (uint32_t i = 0; i < chunkCount_; ++i)
    if (chunks_[i].pointer == pointer) return true;
  return false;
}

uint32_t FastMemory_Classes::PeakCategory() const {
  uint32_t best = 0;
  for (uint32_t i = 1; i < kFastMemory_CategoryCount; ++i)
    if (categories_[i].peak > categories_[best].peak) best = i;
  return best;
}

// FastMemory_Pool: the bump arena.

FastMemory_Pool::FastMemory_Pool() { std::memset(chunks_, 0, sizeof chunks_); }

FastMemory_Pool::~FastMemory_Pool() {
  if (liveCount_ != 0) {
    Log_Warning("~FastMemory_Pool %p allocated=%u", static_cast<void*>(this), liveCount_);
    Error_Raise(7, "util/fastmem", 142);
  }
  ReleaseChunks();
}

void* FastMemory_Pool::TakeChunk(uint32_t size) {
  if (chunkCount_ == kFastMemory_PoolChunkLimit) Error_Raise(7, "util/fastmem", 157);
  void* chunk = std::malloc(size);
  if (!chunk) Error_Raise(3, "util/fastmem", 576);
  chunks_[chunkCount_++] = {chunk, size};
  return chunk;
}

void FastMemory_Pool::ReleaseChunks() {
  for (uint32_t i = 0; i < chunkCount_; ++i) std::free(chunks_[i].address);
  chunkCount_ = 0;
  bytesLeft_ = 0;
  position_ = nullptr;
}

void* FastMemory_Pool::Allocate(uint32_t n) {
  if (n == 0) return emptyObject;
  ++liveCount_;
  if (bytesLeft_ < n) {
    // A block above a chunk gets a chunk of its own and leaves the current one alone.
    char* chunk = static_cast<char*>(TakeChunk(n > kFastMemory_PoolChunkSize ? n : kFastMemory_PoolChunkSize));
    if (n > kFastMemory_PoolChunkSize) return chunk;
    position_ = chunk;
    bytesLeft_ = kFastMemory_PoolChunkSize;
  }
  // bytesLeft_ stays a multiple of 8, so the rounded size still fits.
  uint32_t rounded = (n + 7) / 8 * 8;
  char* block = position_;
  position_ += rounded;
  bytesLeft_ -= rounded;
  return block;
}

void FastMemory_Pool::Free(void* address, uint32_t n) {
  if (!address || n == 0) return;
  if (n > kFastMemory_PoolChunkSize) {
    uint32_t entry = 0;
    while (entry < chunkCount_ && chunks_[entry].address != address) ++entry;
    if (entry == chunkCount_) Error_Raise(7, "util/fastmem", 189);
    std::free(address);
    chunks_[entry] = chunks_[--chunkCount_];
  }
  // A block freed after Release has nothing left to count down.
  if (liveCount_ != 0 && --liveCount_ == 0) ReleaseChunks();
}

void FastMemory_Pool::Release() {
  liveCount_ = 0;
  ReleaseChunks();
}
