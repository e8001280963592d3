// persist/fastmem_new.h - the offset-addressed heaps (data file and private heap) and the chunk arena.
//
// A FastMemory_New heap is one contiguous image that refers to its own blocks
// only by offsets from its start, so it can be written to disk and read back
// at another address. Two exist: FastMemory_Shared is the data file (read
// at attach up to the start of its free tail, written back page by page),
// FastMemory_Private is a process-local heap of the same layout that is
// never written. The data file's image holds the heap's whole address range
// from the start and grows in place, by whole chunks, when an allocation
// does not fit, so its addresses stay valid. The private heap's image may
// move whenever it grows, which happens only in GrowIfNearlyFull; users keep
// offsets (the trie keeps offset / 8), never addresses, across it.
//
// Image layout; every number is an unsigned 64-bit little-endian value:
//
//   offset  size          meaning
//   0       8             total: bytes of the image, equal to the file's size
//   8       8             free: bytes of the tail, the free block that ends the heap
//   16      8             full: requested bytes of all live blocks
//   24      8             fragmented: bytes of all free blocks but the tail
//   32      8             rounded: rounding waste of all live blocks
//   40      504           heads of the free lists of 8k bytes, k = 1..63, at 40 + 8(k - 1)
//   544     448           heads of the lists of 512 + 64i bytes, i = 0..55, at 544 + 8i
//   992     448           heads of the lists of 4096 + 512i bytes, i = 0..55, at 992 + 8i
//   1440    8             head of the large list (free blocks of any size, the tail last)
//   1448    1             open flag: 1 while a process has the file attached
//   1449    1             write-back mark: set only by earlier versions, from
//                         before a write-back wrote its first page in place
//                         until its last page was synced; never set now
//   1450    2             reserved, zero (a flag of earlier versions, ignored)
//   1452    4             process id of the last process that attached the file
//                         (unsigned 32-bit); 0 in files of earlier versions
//   1456    8             generation: the number of the last write-back; 0 in
//                         files of earlier versions
//   1464    8             journal mark: the identity of the crash journal
//                         whose lines the file holds (0 for none) ...
//   1472    8             ... and the bytes of it that it holds
//   1480    2616          reserved, zero
//   4096    total - 4096  blocks
//
// and always 4096 + full + rounded + fragmented + free = total. A link is the
// offset of the next free block, 0 ending the list; a free class block holds
// its link, a free large block its link and then its size. Blocks are never
// coalesced. A request of n bytes takes e bytes, n rounded up to 8 (n <= 504),
// 64 (n <= 4032), 512 (n <= 32256) or 4096.
//
// Worked examples, on a fresh heap of 1 MiB (total 1048576, free 1044480,
// large head 4096; at 4096 link 0 and size 1044480):
//   - Allocate(20) gives offset 4096 (e = 24): full 20, rounded 4, free
//     1044456, the tail now at 4120 with size 1044456.
//   - Free of it pushes 4096 on the 24-byte list (head at 56): fragmented 24.
//   - Allocate(8) then finds the 8- and 16-byte lists empty and the 24-byte
//     list not: it returns 4096 and pushes 4104 (16 bytes) on the list at 48.
//
// A write-back can be cut at any instruction: it writes the dirty pages
// into a redo file beside the data file ("<name>.redo") and syncs it before
// it writes any page in place, and the next start first writes a complete
// redo file in place again (see the .cpp). A file left under ".lock" was
// being written when its process stopped: when that process is no longer
// running it is taken back, completed from its redo file and loaded as
// after an unclean end. Only a file whose process stopped while reading it
// (FastMemory_StopOnDamage left a note "<name>.fault") or that cannot be
// loaded (malformed) is set aside, and the start goes on with a new file.
// A run holds an exclusive flock on its file from Attach to Detach: a file
// that a live process holds, under either name, is skipped as busy.
//
// A write-back that the system refuses (a full disk, an unwritable redo
// file) fails before the data file is touched: it says so in
// "warnings.log" and on standard error, keeps the pages dirty, and
// WriteBackFailed tells the caller, which then keeps its journal.
//
// FastMemory_Pool, at the end, is a different allocator: a bump arena over
// chunks from the system for groups of small blocks released together.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

constexpr uint64_t kFastMemory_PageSize = 4096;
constexpr uint64_t kFastMemory_HeaderSize = 4096;
constexpr uint64_t kFastMemory_PageLimit = 8388608;   // pages the dirty bitset covers: a heap of 32 GiB
constexpr uint64_t kFastMemory_PrivateSize = 131072;  // bytes of a new private heap, and of each growth
constexpr uint64_t kFastMemory_OpenFlag = 1448;       // offset of the open-flag byte
constexpr uint64_t kFastMemory_WriteBackMark = 1449;  // offset of the write-back mark
constexpr uint64_t kFastMemory_WriterPid = 1452;      // offset of the writer's process id
constexpr uint64_t kFastMemory_Generation = 1456;     // offset of the write-back generation
constexpr uint64_t kFastMemory_JournalMark = 1464;    // offset of the journal identity and its bytes

// Pages first .. first + count - 1 of an image.
struct FastMemory_PageRun {
  uint64_t first;
  uint64_t count;
};

// Test equipment: the moments of a write-back at which a test may stop the
// process, as a crash would; no hook by default.
enum FastMemory_WriteBackMoment : int {
  kFastMemory_RedoSynced = 0,    // the redo file is complete, no page written in place yet
  kFastMemory_BetweenPages = 1,  // between two runs of pages written in place (one page each under a hook)
  kFastMemory_PagesSynced = 2,   // every page in place and synced, the redo file not yet emptied
  kFastMemory_Done = 3,          // the write-back is complete
};
using FastMemory_WriteBackHook = void (*)(int moment);
void FastMemory_SetWriteBackHook(FastMemory_WriteBackHook hook);

// The bytes a request of n >= 1 bytes occupies.
uint64_t FastMemory_RoundedSize(uint64_t n);
// True when a block requested with a bytes serves b bytes unchanged.
bool FastMemory_SameBlockSize(uint64_t a, uint64_t b);

// Sets the process-wide growth of the data file once; another value later is fatal.
void FastMemory_SetChunkSize(uint64_t bytes);
uint64_t FastMemory_GetChunkSize();  // 0 until set
// Forgets the chunk size, so that the next setting fixes it afresh; only
// while the run's data file is not attached (a test that starts over).
void FastMemory_ClearChunkSize();
// The chunk size for a command-line setting in megabytes (0 when none was given).
uint64_t FastMemory_ChunkSizeFromSetting(uint32_t megabytes);
// "primary.<stamp as %010u>.mem" in the data directory.
std::string FastMemory_DataFilePath();
// Sets the chunk size from the command line, attaches the data file and
// creates the private heap; answers the Attach result.
int FastMemory_SetUpDataFile();

class FastMemory_New {
 public:
  virtual ~FastMemory_New() = default;

  // A block of at least n bytes; n = 0 gives one static empty block.
  void* Allocate(uint64_t n);
  // Two blocks as Allocate gives them, the second right behind the first
  // when both are small (8-byte class sizes together within 504 bytes), so
  // that a walk reading one finds the other in the next line; answers the
  // first and puts the second into *secondBlock.
  void* AllocatePair(uint64_t first, uint64_t second, void** secondBlock);
  // n is the size that was requested; n = 0 is ignored.
  void Free(void* address, uint64_t n);
  // The block at offset 4096 (the first one a fresh heap hands out) once anything is live.
  void* Root() const;
  void GrowIfNearlyFull();
  // Logs the four sizes to "warnings.log".
  void Report() const;

  virtual void Grow() = 0;
  virtual bool IsNearlyFull() const = 0;
  // Marks [address, address + length) as changed; only the data file cares.
  virtual void Touch(const void* address, uint64_t length);
  // Grows the heap, where it grows in place, until its tail takes e rounded
  // bytes; whether it does. Allocate asks before it gives up.
  virtual bool MakeRoom(uint64_t e);

  char* Address() const { return base_; }  // start of the image, null while there is none
  // The header's first field; inline, as every guarded read of the trie asks for it.
  uint64_t Total() const {
    if (!base_) return 0;
    uint64_t total;
    std::memcpy(&total, base_, sizeof total);
    return total;
  }
  uint64_t FreeBytes() const;
  uint64_t Full() const;
  uint64_t Fragmented() const;
  uint64_t Rounded() const;

 protected:
  uint64_t Get(uint64_t offset) const;
  void Put(uint64_t offset, uint64_t value);  // writes and touches
  void FreshHeader(uint64_t total);
  uint64_t LastLargeBlock() const;  // 0 when the large list is empty
  // Adds `bytes` (already in the image) at the end of the heap to the tail.
  void Extend(uint64_t bytes);

  char* base_ = nullptr;  // the image; the private heap's moves when it grows

 private:
  void Push(uint64_t offset, uint64_t size);
  // Finds and unlinks a block of e rounded bytes, the rest back on the lists; answers its offset.
  uint64_t Take(uint64_t e);
};

// The data file. Only the main thread uses it; the run attaches it once.
class FastMemory_Shared : public FastMemory_New {
 public:
  static FastMemory_Shared& Instance();
  ~FastMemory_Shared() override;

  // 0 created, 1 loaded, 2 loaded although the last run did not detach.
  int Attach(const std::string& path);
  // Writes the dirty pages; true when anything was written.
  bool WriteBack();
  void Flush();  // WriteBack, then GrowIfNearlyFull
  // The next write-back that writes anything gives the file its own name back.
  void Unlock();
  // Writes the closed state back and lets the file go, removing it when asked.
  void Detach(bool remove);
  // Lets a file just attached go unchanged as damaged: logs "Data file %s not
  // used: <reason>" and renames it to its name + ".damaged", so that no later
  // start takes it again and the next Attach of the path starts a new file.
  void SetAside(const char* reason);
  // True when the last write-back (or the one of the last Detach) was
  // refused by the system: the file holds the state of the write-back before.
  bool WriteBackFailed() const { return writeBackFailed_; }
  // A check of what a loaded file holds, run before anything is written to
  // a file whose last run did not detach it; a fault sets the file aside
  // unchanged as "<name>.damaged" and a new file is created in its place.
  // None by default.
  using LoadCheck = const char* (*)(const FastMemory_New& heap);
  void SetLoadCheck(LoadCheck check) { loadCheck_ = check; }
  // Which journal's lines the image holds, and how many bytes of it; the
  // next write-back records it with the pages.
  void SetJournalMark(uint64_t identity, uint64_t bytes);
  uint64_t JournalIdentity() const { return base_ ? Get(kFastMemory_JournalMark) : 0; }
  uint64_t JournalBytes() const { return base_ ? Get(kFastMemory_JournalMark + 8) : 0; }
  // The last Attach set a file aside (a check's fault, or a note of its last run).
  bool SetAsideAtAttach() const { return setAside_; }

  void Grow() override;
  bool IsNearlyFull() const override;
  void Touch(const void* address, uint64_t length) override;
  bool MakeRoom(uint64_t e) override;

  const std::string& FileName() const { return fileName_; }  // empty while detached
  bool IsLocked() const { return locked_; }
  bool IsPageDirty(uint64_t page) const;

 private:
  void ClearDirty();
  std::vector<FastMemory_PageRun> DirtyRuns(uint64_t pages) const;
  // Writes the runs into the redo file and syncs it; answers the system's reason when it cannot.
  const char* WriteRedo(const std::vector<FastMemory_PageRun>& runs, uint64_t generation);
  void WritePages(int fd, const std::vector<FastMemory_PageRun>& runs);
  bool RefuseWriteBack(const char* reason);
  const char* CheckLoaded(char* image);
  void CloseRedo();
  void ReleaseHold();

  std::string fileName_;          // name without ".lock"; empty while detached
  bool locked_ = false;           // the file carries ".lock"
  bool unlockRequested_ = false;  // never cleared once set
  bool writeBackFailed_ = false;
  bool setAside_ = false;
  LoadCheck loadCheck_ = nullptr;
  uint64_t generation_ = 0;       // the generation the file holds on disk
  int redoFd_ = -1;               // the redo file, open from the first write-back on
  int holdFd_ = -1;               // the flock on the file's inode, from Attach to Detach
  uint64_t dirtyWords_ = 0;       // words of dirty_ that may hold a set bit; 0 when none is set
  uint64_t dirty_[kFastMemory_PageLimit / 64] = {};  // one bit per 4 KiB page of the image
};

// Ends the process in order when a record read from the heap does not add
// up. For the data file: a note "<name>.fault" with the reason makes the
// next start set the file aside (the crash journal is then replayed into a
// new file), and the process ends with exit status 1, the reason on
// standard error. A heap that is not the data file holds nothing read from
// outside: the error is internal then (kind 7 at module and line, or the
// reason as the fatal text when no module is given).
[[noreturn]] void FastMemory_StopOnDamage(const FastMemory_New& heap, const char* reason, const char* module, int line);

// The process-local heap, dropped and made afresh at every store commit.
class FastMemory_Private : public FastMemory_New {
 public:
  static FastMemory_Private& Instance();
  ~FastMemory_Private() override;

  void Create();   // 131072 bytes with a fresh header
  void Destroy();  // gives the memory back

  void Grow() override;
  bool IsNearlyFull() const override;
};

