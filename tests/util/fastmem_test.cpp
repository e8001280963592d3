// The pool allocator: classes, refills, chunk rests and the fatal lines.
#include "util/fastmem.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "support/tempdir.h"

namespace {

// A private pool number, so the tests never disturb the pools in use.
using TestPool = FastMemory<7>;

class FastMemoryTest : public DataDirTest {
 protected:
  void SetUp() override {
    TestPool::Release();
    TestPool::Init();
  }
  void TearDown() override { TestPool::Release(); }
  FastMemory_Classes& pool() { return TestPool::Pool(); }
};

TEST(FastMemoryClasses, IndexAndSizeTable) {
  struct {
    uint32_t request, index, size;
  } cases[] = {{1, 0, 8},          {8, 0, 8},           {9, 1, 16},          {256, 31, 256},
               {257, 32, 512},     {512, 32, 512},      {513, 33, 768},      {16384, 94, 16384},
               {16385, 95, 32768}, {32768, 95, 32768},  {1048576, 157, 1048576}};
  for (auto& c : cases) {
    EXPECT_EQ(c.index, FastMemory_ClassIndex(c.request)) << c.request;
    EXPECT_EQ(c.size, FastMemory_ClassSize(c.index)) << c.request;
  }
}

TEST_F(FastMemoryTest, RefillServesTwentyInAddressOrder) {
  char* first = static_cast<char*>(TestPool::Allocate(8));
  for (int i = 1; i < 20; ++i) EXPECT_EQ(first + 8 * i, TestPool::Allocate(1 + i % 8)) << i;
  EXPECT_EQ(nullptr, pool().FreeListHead(0));
  EXPECT_EQ(first + 160, TestPool::Allocate(8));
  EXPECT_EQ(1u, pool().ChunkCount());
}

TEST_F(FastMemoryTest, LargeRequestsAndZero) {
  void* pooled = TestPool::Allocate(1048576);
  EXPECT_EQ(1u, pool().ChunkCount());
  EXPECT_NE(nullptr, pooled);
  void* system = TestPool::Allocate(1048577);
  EXPECT_TRUE(pool().HoldsChunk(system));
  EXPECT_EQ(2u, pool().ChunkCount());
  TestPool::Free(system, 1048577);
  EXPECT_EQ(1u, pool().ChunkCount());
  EXPECT_EQ(1048576u, pool().ChunkBytes());

  void* empty = TestPool::Allocate(0);
  EXPECT_NE(nullptr, empty);
  EXPECT_EQ(empty, TestPool::Allocate(0));
  TestPool::Free(empty, 0);
  EXPECT_EQ(1048576u, pool().ByteCount());
}

TEST_F(FastMemoryTest, FreeWithAnySizeOfTheClass) {
  void* block = TestPool::Allocate(260);
  TestPool::Free(block, 500);
  EXPECT_EQ(block, pool().FreeListHead(32));
  EXPECT_EQ(block, TestPool::Allocate(511));
}

TEST_F(FastMemoryTest, SmallRestIsServedLater) {
  // 20 blocks of 49152 leave 65536 bytes of the chunk, which hold one more;
  // the 16384 left over is pushed to the 16384-byte class when a 32768
  // refill needs a new chunk, and serves the next request of that class.
  for (int i = 0; i < 21; ++i) TestPool::Allocate(49152);
  EXPECT_EQ(16384u, pool().ChunkRest());
  void* fresh = TestPool::Allocate(32768);
  EXPECT_EQ(2u, pool().ChunkCount());
  void* rest = TestPool::Allocate(16384);
  EXPECT_NE(fresh, rest);
  EXPECT_EQ(nullptr, pool().FreeListHead(94));
}

TEST_F(FastMemoryTest, AChunkRestGoesToTheLargestClassItHolds) {
  // One large block and one refill of small blocks leave the rest; a request
  // larger than it takes a new chunk and pushes the rest to a class. A rest
  // between 16640 and 32767 bytes once went to a 16384-step class far larger
  // than itself, so a later request of that class wrote past the chunk.
  struct {
    uint32_t large, small, rest, trigger, index;
  } cases[] = {{1015808, 512, 22528, 32768, 94},   // 16384 of 22528
               {983040, 1024, 45056, 65536, 95},   // 32768 of 45056
               {1032192, 256, 11264, 16384, 74}};  // all 11264
  for (auto& c : cases) {
    TestPool::Release();
    TestPool::Init();
    TestPool::Allocate(c.large);
    char* small = static_cast<char*>(TestPool::Allocate(c.small));
    ASSERT_EQ(c.rest, pool().ChunkRest()) << c.rest;
    TestPool::Allocate(c.trigger);
    EXPECT_EQ(small + 20 * c.small, pool().FreeListHead(c.index)) << c.rest;
    EXPECT_LE(FastMemory_ClassSize(c.index), c.rest);
  }
}

TEST_F(FastMemoryTest, ReleaseAndInitEmptyThePool) {
  for (int i = 0; i < 30; ++i) TestPool::Allocate(100);
  TestPool::Release();
  TestPool::Init();
  EXPECT_EQ(0u, pool().ChunkBytes());
  EXPECT_EQ(0u, pool().ByteCount());
  for (uint32_t i = 0; i < kFastMemory_ClassCount; ++i) EXPECT_EQ(nullptr, pool().FreeListHead(i));
}

TEST_F(FastMemoryTest, CategoriesAndPeak) {
  pool().CountCategory(18, 100);
  pool().CountCategory(13, 300);
  pool().UncountCategory(13, 250);
  pool().CountCategory(40, 300);
  EXPECT_EQ(13u, pool().PeakCategory());
  EXPECT_EQ(50u, pool().Category(13).current);
  EXPECT_EQ(1u, pool().Category(13).allocations);
}

TEST_F(FastMemoryTest, FatalLines) {
  EXPECT_DEATH(FastMemory<8>::Allocate(8), "Error #7fa159");
  EXPECT_DEATH(
      {
        TestPool::Allocate(8);
        TestPool::Init();
      },
      "Error #7fa131");
  EXPECT_DEATH(
      {
        uint32_t got;
        pool().Refill(12, 20, got);
      },
      "Error #7fa42");
  EXPECT_DEATH(
      {
        static char outside[8];
        TestPool::Free(outside, 2000000);
      },
      "Error #7fa232");
}

TEST_F(FastMemoryTest, RefusedChunkWarnsAndIsKind3) {
  EXPECT_DEATH(
      {
        FastMemory_SetSystemAllocator([](size_t) -> void* { return nullptr; });
        TestPool::Allocate(8);
      },
      "Error #3fa107");
  EXPECT_NE(std::string::npos, ZuvTest_ReadFile(dir_.File("warnings.log"))
                                   .find("FsstMemory<7>::AllocateChunk 1048576 failed - chunk count 0 - allocated 0"));
}

// The classes' chunks come from regions of whole chunks, and a released pool's chunks serve the next
// refill instead of new memory.
TEST_F(FastMemoryTest, ReleasedChunksAreTakenAgain) {
  char* first = static_cast<char*>(TestPool::Allocate(8));
  ASSERT_TRUE(pool().HoldsChunk(first)) << "the first block of a new pool starts its chunk";
  EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(first) % kFastMemory_ChunkSize);
  std::memset(first, 0x5A, kFastMemory_ChunkSize);
  TestPool::Release();
  TestPool::Init();
  char* again = static_cast<char*>(TestPool::Allocate(8));
  EXPECT_EQ(first, again);
  EXPECT_TRUE(pool().HoldsChunk(again));
  std::memset(again, 0, kFastMemory_ChunkSize);
}

TEST_F(FastMemoryTest, ReallocateKeepsBytes) {
  char* small = static_cast<char*>(TestPool::Allocate(16));
  std::memcpy(small, "0123456789abcdef", 16);
  char* bigger = static_cast<char*>(TestPool::Reallocate(small, 16, 2000000));
  EXPECT_EQ(0, std::memcmp(bigger, "0123456789abcdef", 16));
  char* biggest = static_cast<char*>(TestPool::Reallocate(bigger, 2000000, 3000000));
  EXPECT_EQ(0, std::memcmp(biggest, "0123456789abcdef", 16));
  EXPECT_TRUE(pool().HoldsChunk(biggest));
  TestPool::Free(biggest, 3000000);
}

constexpr uint32_t kMiB = 1048576;

// The chunk arena.

class PoolTest : public DataDirTest {
 protected:
  std::unique_ptr<FastMemory_Pool> pool_ = std::make_unique<FastMemory_Pool>();
};

TEST_F(PoolTest, CarvesChunksAndGivesEverythingBackWithTheLastBlock) {
  EXPECT_EQ(pool_->Allocate(0), pool_->Allocate(0));
  EXPECT_EQ(0u, pool_->LiveCount());
  char* a = static_cast<char*>(pool_->Allocate(5));
  EXPECT_EQ(a + 8, pool_->Allocate(8));
  EXPECT_EQ(1u, pool_->ChunkCount());
  EXPECT_EQ(kMiB - 16, pool_->BytesLeft());

  void* big = pool_->Allocate(2 * kMiB);  // a chunk of its own; the current one stays
  EXPECT_EQ(2u, pool_->ChunkCount());
  EXPECT_EQ(kMiB - 16, pool_->BytesLeft());
  EXPECT_EQ(a + 16, pool_->Allocate(kMiB - 16));
  EXPECT_EQ(0u, pool_->BytesLeft());
  pool_->Allocate(1);
  EXPECT_EQ(3u, pool_->ChunkCount());
  EXPECT_EQ(kMiB - 8, pool_->BytesLeft());

  pool_->Free(big, 2 * kMiB);
  EXPECT_EQ(2u, pool_->ChunkCount());
  EXPECT_EQ(4u, pool_->LiveCount());
  pool_->Free(nullptr, 8);
  pool_->Free(a, 0);
  EXPECT_EQ(4u, pool_->LiveCount());
  for (int i = 0; i < 3; ++i) pool_->Free(a, 8);
  EXPECT_EQ(2u, pool_->ChunkCount());
  pool_->Free(a, 8);
  EXPECT_EQ(0u, pool_->ChunkCount());
  EXPECT_EQ(0u, pool_->BytesLeft());

  pool_->Allocate(100);
  pool_->Release();
  EXPECT_EQ(0u, pool_->LiveCount());
  EXPECT_EQ(0u, pool_->ChunkCount());
}

TEST_F(PoolTest, FatalLines) {
  static char outside[16];
  EXPECT_DEATH(pool_->Free(outside, 2 * kMiB), "Error #7fa189");
  EXPECT_DEATH(
      {
        pool_->Allocate(8);
        pool_.reset();
      },
      "Error #7fa142");
  EXPECT_NE(std::string::npos, ZuvTest_ReadFile(dir_.File("warnings.log")).find(" allocated=1"));
}

}  // namespace
