// util/fastmem.h - the size-class pool allocator behind almost all memory.
//
// Four pools share one implementation and differ only in their number and in
// when they are emptied:
//
//   N     pool        holds                                   emptied
//   100   main        long-lived containers, stores, texts    never
//   0     transient   Strings, record payloads, tokens        at every garbage collection
//   400   start-up    loader temporaries, registration lists  once, after start-up
//   200   messages    the protocol's message memory           by the protocol
//
// Blocks carry no header: Free must be given a size of the same class as the
// one allocated. Size classes (bytes):
//
//   classes    requests            class sizes                 step
//   0..31      1..256              8, 16, ..., 256             8
//   32..94     257..16384          512, 768, ..., 16384        256
//   95..157    16385..1048576      32768, 49152, ..., 1048576  16384
//
// Larger requests are blocks of their own from the system, recorded in the
// chunk table with the 1 MiB chunks the classes are carved from. With the
// system's own allocator the chunks come from regions that ask for huge
// pages, and a released pool's chunks serve later refills (of any pool).
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>

#include "error/errors.h"

constexpr uint32_t kFastMemory_ClassCount = 158;
constexpr uint32_t kFastMemory_CategoryCount = 100;
constexpr uint32_t kFastMemory_ChunkSize = 1048576;
constexpr uint32_t kFastMemory_ChunkLimit = 30000;
constexpr uint32_t kFastMemory_RefillCount = 20;
// Storage that no category counter tracks (the start-up pool's).
constexpr uint32_t kFastMemory_NoCategory = kFastMemory_CategoryCount;

// The class that serves a request of `size` bytes (1 .. 1 MiB).
uint32_t FastMemory_ClassIndex(uint32_t size);
uint32_t FastMemory_ClassSize(uint32_t index);

struct FastMemory_Category {
  uint32_t current;       // bytes now allocated under this category
  uint32_t peak;          // largest value `current` reached
  uint32_t allocations;   // number of allocations counted
};

struct FastMemory_ChunkEntry {
  void* pointer;
  uint32_t size;
};

// The state and code of one pool; FastMemory<N> gives each pool number one
// instance of it, so the allocation code exists once.
class FastMemory_Classes {
 public:
  explicit FastMemory_Classes(int number) : number_(number) {}

  // The small blocks a free list holds are taken and given back inline;
  // everything else (and the error paths) out of line.
  void* Allocate(uint32_t size) {
    if (size - 1 < kSmallest && initialised_) {
      uint32_t index = (size + 7) / 8 - 1;
      if (FreeBlock* head = freeLists_[index]) {
        byteCount_ += size;
        freeLists_[index] = head->next;
        return head;
      }
    }
    return AllocateOutOfLine(size);
  }
  void Free(void* block, uint32_t size) {
    if (block && size - 1 < kSmallest) {
      byteCount_ -= size;
      Push((size + 7) / 8 - 1, block);
      return;
    }
    FreeOutOfLine(block, size);
  }
  // Keeps the first min(oldSize, newSize) bytes; blocks over 1 MiB are
  // resized through the chunk table instead of copied.
  void* Reallocate(void* block, uint32_t oldSize, uint32_t newSize);
  void Init();
  void Release();

  void* AllocateChunk(uint32_t size);
  // Carves up to `wanted` blocks of `blockSize` bytes; returns the first and
  // sets `delivered`.
  char* Refill(uint32_t blockSize, uint32_t wanted, uint32_t& delivered);

  // The allocating code counts its own categories; the pool never does.
  void CountCategory(uint32_t category, uint32_t size) {
    FastMemory_Category& counter = categories_[category];
    counter.current += size;
    if (counter.current > counter.peak) counter.peak = counter.current;
    ++counter.allocations;
  }
  void UncountCategory(uint32_t category, uint32_t size) { categories_[category].current -= size; }
  const FastMemory_Category& Category(uint32_t category) const { return categories_[category]; }
  // The category with the largest peak, the first on a tie.
  uint32_t PeakCategory() const;

  int Number() const { return number_; }
  bool IsInitialised() const { return initialised_; }
  uint32_t ByteCount() const { return byteCount_; }
  uint32_t ChunkBytes() const { return chunkBytes_; }
  uint32_t ChunkCount() const { return chunkCount_; }
  void* FreeListHead(uint32_t index) const { return freeLists_[index]; }
  uint32_t ChunkRest() const { return static_cast<uint32_t>(chunkEnd_ - chunkStart_); }
  bool HoldsChunk(const void* pointer) const;

 private:
  struct FreeBlock {
    FreeBlock* next;
  };

  static constexpr uint32_t kSmallest = 256;   // the requests of the classes of step 8
  void* AllocateOutOfLine(uint32_t size);
  void FreeOutOfLine(void* block, uint32_t size);
  void Push(uint32_t index, void* block) {
    FreeBlock* free = static_cast<FreeBlock*>(block);
    free->next = freeLists_[index];
    freeLists_[index] = free;
  }
  void PushRest();

  int number_;
  bool initialised_ = false;
  uint32_t byteCount_ = 0;        // requested bytes allocated minus freed
  uint32_t chunkBytes_ = 0;       // sum of the sizes in the chunk table
  uint32_t chunkCount_ = 0;       // live entries of the chunk table
  char* chunkStart_ = nullptr;    // uncarved rest of the current chunk
  char* chunkEnd_ = nullptr;
  FreeBlock* freeLists_[kFastMemory_ClassCount] = {};
  FastMemory_Category categories_[kFastMemory_CategoryCount] = {};
  FastMemory_ChunkEntry chunks_[kFastMemory_ChunkLimit] = {};
};

template <int N>
class FastMemory {
 public:
  static FastMemory_Classes& Pool() {
    static FastMemory_Classes pool(N);
    return pool;
  }
  static void* Allocate(uint32_t size) { return Pool().Allocate(size); }
  static void Free(void* block, uint32_t size) { Pool().Free(block, size); }
  static void* Reallocate(void* block, uint32_t oldSize, uint32_t newSize) {
    return Pool().Reallocate(block, oldSize, newSize);
  }
  static void Init() { Pool().Init(); }
  static void Release() { Pool().Release(); }
};

using FastMemory_Main = FastMemory<100>;
using FastMemory_Transient = FastMemory<0>;
using FastMemory_Startup = FastMemory<400>;
using FastMemory_Messages = FastMemory<200>;

// Tells the run loop to re-evaluate memory pressure at its next check.
void FastMemory_ForgetMemoryCheck();

// Asks for huge pages where the system gives them on request, for the whole
// 2 MiB pages inside [block, block + bytes), before the block is first
// touched: walks and lookups touch blocks all over a large one, and with
// 4 KiB pages nearly every one of those reads also misses the address
// translation cache. A refusal changes nothing but the speed.
void FastMemory_AdviseHugePages(void* block, size_t bytes);

// The system allocator behind the chunks; tests replace it to make it refuse.
using FastMemory_SystemAllocator = void* (*)(size_t);
void FastMemory_SetSystemAllocator(FastMemory_SystemAllocator allocator);

constexpr uint32_t kFastMemory_PoolChunkSize = 1048576;
constexpr uint32_t kFastMemory_PoolChunkLimit = 30000;

// A bump arena: blocks are carved from 1 MiB chunks and never reused one by
// one; everything goes back to the system when the last live block is freed.
class FastMemory_Pool {
 public:
  FastMemory_Pool();
  ~FastMemory_Pool();  // fatal while blocks are live

  void* Allocate(uint32_t n);  // n = 0 gives one static empty block
  void Free(void* address, uint32_t n);
  void Release();  // every chunk back, no block live

  uint32_t ChunkCount() const { return chunkCount_; }
  uint32_t LiveCount() const { return liveCount_; }
  uint32_t BytesLeft() const { return bytesLeft_; }

 private:
  void* TakeChunk(uint32_t size);
  void ReleaseChunks();

  struct Chunk {
    void* address;
    uint32_t size;
  };

  Chunk chunks_[kFastMemory_PoolChunkLimit];  // every chunk taken from the system
  uint32_t chunkCount_ = 0;                   // entries of chunks_ in use
  uint32_t liveCount_ = 0;                    // blocks allocated and not freed
  uint32_t bytesLeft_ = 0;                    // bytes left in the current chunk
  char* position_ = nullptr;                  // next free byte of the current chunk
};

// Standard-container storage from pool N under one category.
template <typename T, int N, uint32_t Category>
struct FastAllocator {
  using value_type = T;
  template <typename U>
  struct rebind {
    using other = FastAllocator<U, N, Category>;
  };
  FastAllocator() = default;
  template <typename U>
  FastAllocator(const FastAllocator<U, N, Category>&) {}

  T* allocate(size_t count) {
    // Pool sizes are 32-bit; a container asking for more is a broken invariant.
    if (count > std::numeric_limits<uint32_t>::max() / sizeof(T)) Error_Raise(7, "util/fastmem", 300);
    uint32_t size = static_cast<uint32_t>(count * sizeof(T));
    if constexpr (Category != kFastMemory_NoCategory) FastMemory<N>::Pool().CountCategory(Category, size);
    return static_cast<T*>(FastMemory<N>::Allocate(size));
  }
  void deallocate(T* pointer, size_t count) {
    uint32_t size = static_cast<uint32_t>(count * sizeof(T));
    if constexpr (Category != kFastMemory_NoCategory) FastMemory<N>::Pool().UncountCategory(Category, size);
    FastMemory<N>::Free(pointer, size);
  }
  template <typename U>
  bool operator==(const FastAllocator<U, N, Category>&) const {
    return true;
  }
};
