// persist/fastmem_new.cpp - the offset-addressed heaps (data file and private heap) and the chunk arena.
#include "persist/fastmem_new.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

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

// --- the data file's image ---
//
// The image takes the heap's whole address range (32 GiB) once, with no
// memory behind it; its first `total` bytes are usable, and growth makes the
// bytes after them usable in place, so the image never moves and is never
// copied. Pages the image has not touched are not resident and read as
// zeros, as the system gives them: nothing is zeroed by hand.

// A new image of `total` usable bytes, or null when the system refuses.
char* NewImage(uint64_t total) {
  void* range = mmap(nullptr, kHeapLimit, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (range == MAP_FAILED) return nullptr;
  char* image = static_cast<char*>(range);
  if (mprotect(image, total, PROT_READ | PROT_WRITE) != 0) {
    munmap(image, kHeapLimit);
    return nullptr;
  }
  FastMemory_AdviseHugePages(image, total);
  return image;
}

// Makes [total, total + bytes) of the image usable; false when the system refuses.
bool GrowImage(char* image, uint64_t total, uint64_t bytes) {
  if (mprotect(image + total, bytes, PROT_READ | PROT_WRITE) != 0) return false;
  FastMemory_AdviseHugePages(image + total, bytes);
  return true;
}

void FreeImage(char* image) {
  if (image) munmap(image, kHeapLimit);
}

// Reads a candidate data file into a new image. Answers the fault (the
// image is then null), or null with the image and its total set. The tail
// past its link and size has never been part of a block, so it is zero in
// the file as in a fresh image: it is not read, and stays unresident.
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
  image = NewImage(total);
  if (!image) Error_Raise(3, "util/fastmem", 820);
  std::memcpy(image, header, sizeof header);
  uint64_t free = Read64(header, kFree);
  // A tail that does not end the heap is refused by the check below; until
  // then the whole file is read. A tail holds its link and size (16 bytes):
  // a smaller free size would put the used end past the file's end.
  uint64_t used = free >= 16 && free <= total - kFastMemory_HeaderSize - 16 ? total - free + 16 : total;
  File_ReadAll(fd, image + sizeof header, used - sizeof header);
  if (const char* fault = CheckImage(image, total)) {
    FreeImage(image);
    image = nullptr;
    return fault;
  }
  return nullptr;
}

// --- crash safety: the redo file, and the take-back of a locked file ---
//
// A write-back first writes every dirty page, with its place, into the redo
// file beside the data file ("<name>.redo"), ended by a checksum, and syncs
// it; only then are the pages written in place and synced, and the redo file
// emptied. A write-back cut anywhere therefore leaves either an incomplete
// redo file and an untouched data file, or a complete redo file that the
// next start writes in place again before it reads the data file. Each
// write-back raises the generation in the header; a redo file is applied
// only to the generation it was made for (or one it already reached), so
// that a redo file whose emptying never reached the disk cannot undo a
// later write-back.
//
// Redo file (little-endian numbers):
//   0     8     "ZuvRedo1"
//   8     8     generation of the write-back
//   16    8     total of the image written back
//   24    8     R, the number of runs of pages
//   32    16R   each run: first page, page count
//   ...         the pages of the runs, in order
//   ...   8     CRC-32 of everything before
//   ...   8     the byte count of everything before

FastMemory_WriteBackHook writeBackHook = nullptr;

constexpr char kRedoMagic[8] = {'Z', 'u', 'v', 'R', 'e', 'd', 'o', '1'};
constexpr uint64_t kRedoHeader = 32;
constexpr uint64_t kRedoTrailer = 16;

void CallHook(FastMemory_WriteBackMoment moment) {
  if (writeBackHook) writeBackHook(moment);
}

std::string RedoName(const std::string& name) { return name + ".redo"; }
std::string NoteName(const std::string& name) { return name + ".fault"; }

// A rename the system refuses (a read-only data directory, say): the user
// can mend it, so the message names both names and the reason.
[[noreturn]] void CannotRename(const std::string& from, const std::string& to) {
  Error_Exit("Data file %s cannot be renamed to %s: %s", from.c_str(), to.c_str(), std::strerror(errno));
}

// The directory entry of a file just created reaches the disk before
// anything relies on the file.
bool SyncDirectoryOf(const std::string& path) {
  size_t slash = path.rfind('/');
  std::string directory = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = fsync(fd) == 0;
  close(fd);
  return ok;
}

bool WriteFully(int fd, const char* bytes, uint64_t length, uint64_t offset) {
  while (length > 0) {
    ssize_t n = pwrite(fd, bytes, length, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    bytes += n;
    length -= static_cast<uint64_t>(n);
    offset += static_cast<uint64_t>(n);
  }
  return true;
}

// The disk space of the pages a write-back is about to write, taken before
// any page is written in place: a full disk then fails here, with the
// file's content untouched. Only those pages: the rest of the image (the
// free tail above all) stays a hole in the file, so that the space the file
// takes follows its used bytes, not its total. Ranges the file already
// holds cost nothing. The file then reaches the image's total, sparsely.
bool ReserveSpace(int fd, const std::vector<FastMemory_PageRun>& runs, uint64_t total) {
  struct stat status;
  if (fstat(fd, &status) != 0) return false;
  for (const FastMemory_PageRun& run : runs) {
    off_t at = static_cast<off_t>(run.first * kFastMemory_PageSize);
    off_t length = static_cast<off_t>(run.count * kFastMemory_PageSize);
    if (fallocate(fd, 0, at, length) == 0) continue;
    int error = errno;
    if (error == EOPNOTSUPP) break;  // a file system that cannot reserve: the writes find out
    // A failed reservation may have grown the file; a longer file than its total is refused.
    if (ftruncate(fd, status.st_size) != 0) {}
    errno = error;
    return false;
  }
  return status.st_size >= static_cast<off_t>(total) || File_Truncate(fd, static_cast<off_t>(total));
}

uint64_t Crc(uint64_t crc, const char* bytes, uint64_t length) {
  while (length > 0) {
    uInt n = static_cast<uInt>(std::min<uint64_t>(length, 1u << 30));
    crc = crc32(static_cast<uLong>(crc), reinterpret_cast<const Bytef*>(bytes), n);
    bytes += n;
    length -= n;
  }
  return crc;
}

// A redo file read whole and found complete.
struct Redo {
  uint64_t generation = 0;
  uint64_t total = 0;
  std::vector<FastMemory_PageRun> runs;
  const char* pages = nullptr;  // the runs' pages, in order, inside `bytes`
  std::string bytes;
};

// Answers the fault of an incomplete or malformed redo file, or null.
const char* ParseRedo(Redo& redo) {
  const std::string& b = redo.bytes;
  // Emptied: the head cleared after a completed write-back (the ordinary case, said nowhere).
  if (b.size() >= 8 && b.find_first_not_of('\0', 0) >= 8) return "";
  if (b.size() < kRedoHeader + kRedoTrailer || std::memcmp(b.data(), kRedoMagic, 8) != 0) return "it is incomplete";
  redo.generation = Read64(b.data(), 8);
  redo.total = Read64(b.data(), 16);
  uint64_t count = Read64(b.data(), 24);
  if (count > (b.size() - kRedoHeader) / 16) return "it is incomplete";
  uint64_t pages = 0, limit = redo.total / kFastMemory_PageSize;
  if (redo.total <= kFastMemory_HeaderSize || redo.total % kFastMemory_PageSize != 0 || redo.total > kHeapLimit)
    return "its total is not one of an image";
  for (uint64_t i = 0; i < count; ++i) {
    FastMemory_PageRun run{Read64(b.data(), kRedoHeader + 16 * i), Read64(b.data(), kRedoHeader + 16 * i + 8)};
    if (run.count == 0 || run.first >= limit || run.count > limit - run.first) return "a run of pages leaves the image";
    pages += run.count;
    redo.runs.push_back(run);
  }
  uint64_t content = kRedoHeader + 16 * count;
  if (pages > (b.size() - content) / kFastMemory_PageSize) return "it is incomplete";
  content += pages * kFastMemory_PageSize;
  if (b.size() - content < kRedoTrailer) return "it is incomplete";
  if (Read64(b.data(), content + 8) != content || Read64(b.data(), content) != Crc(crc32(0, nullptr, 0), b.data(), content))
    return "it is incomplete";
  redo.pages = b.data() + kRedoHeader + 16 * count;
  return nullptr;
}

// A redo file is emptied by clearing its head, not by truncating it: the
// next write-back writes into blocks the file already has, so that its sync
// has no allocation to commit. Not synced: a redo file that comes back
// after a crash is applied again to the generation it has reached, which
// writes the same pages.
void EmptyRedo(int fd) {
  static const char kNone[8] = {};
  if (pwrite(fd, kNone, sizeof kNone, 0) != static_cast<ssize_t>(sizeof kNone)) {}
}

[[noreturn]] void CannotComplete(const std::string& name, const char* reason) {
  Error_Exit("Data file %s cannot be completed from its redo file: %s", name.c_str(), reason);
}

// Before a data file is read: a complete redo file made for it is written
// in place and synced, then removed; any other redo file is removed (its
// write-back had not touched the data file yet).
void CompleteFromRedo(int fd, const std::string& name) {
  std::string redoName = RedoName(name);
  int redoFd = -1;
  if (!File_Open(redoFd, redoName.c_str(), O_RDONLY)) {
    if (errno == ENOENT) return;
    CannotComplete(name, std::strerror(errno));
  }
  Redo redo;
  struct stat status;
  if (fstat(redoFd, &status) != 0) CannotComplete(name, std::strerror(errno));
  redo.bytes.resize(static_cast<size_t>(status.st_size));
  bool read = File_Read(redoFd, redo.bytes.data(), redo.bytes.size()) == static_cast<ssize_t>(redo.bytes.size());
  File_Close(redoFd);
  if (!read) CannotComplete(name, std::strerror(errno));

  const char* fault = redo.bytes.empty() ? "" : ParseRedo(redo);
  if (!fault) {
    char header[kFastMemory_HeaderSize] = {};
    ssize_t got = pread(fd, header, sizeof header, 0);
    uint64_t generation = got == static_cast<ssize_t>(sizeof header) ? Read64(header, kFastMemory_Generation) : 0;
    if (redo.generation != generation + 1 && redo.generation != generation) fault = "it belongs to another write-back";
  }
  if (fault) {
    // An empty redo file is the ordinary trace of a completed write-back.
    if (*fault) Log_Warning("Redo file %s not used: %s", redoName.c_str(), fault);
    if (!File_Remove(redoName.c_str())) CannotComplete(name, std::strerror(errno));
    return;
  }
  if (fstat(fd, &status) != 0) CannotComplete(name, std::strerror(errno));
  if (static_cast<uint64_t>(status.st_size) < redo.total && !File_Truncate(fd, static_cast<off_t>(redo.total)))
    CannotComplete(name, std::strerror(errno));
  const char* pages = redo.pages;
  for (const FastMemory_PageRun& run : redo.runs) {
    if (!WriteFully(fd, pages, run.count * kFastMemory_PageSize, run.first * kFastMemory_PageSize))
      CannotComplete(name, std::strerror(errno));
    pages += run.count * kFastMemory_PageSize;
  }
  if (fdatasync(fd) != 0) CannotComplete(name, std::strerror(errno));
  if (!File_Remove(redoName.c_str())) CannotComplete(name, std::strerror(errno));
  Log_Warning("Data file %s completed from its redo file", name.c_str());
}

// A redo file whose head is not cleared: a write-back may be in it.
bool RedoHoldsWriteBack(const std::string& name) {
  int fd = -1;
  if (!File_Open(fd, RedoName(name).c_str(), O_RDONLY)) return false;
  char head[8] = {};
  bool holds = File_Read(fd, head, sizeof head) == static_cast<ssize_t>(sizeof head) &&
               std::string_view(head, sizeof head).find_first_not_of('\0') != std::string_view::npos;
  File_Close(fd);
  return holds;
}

// Whether the process that attached the image may still be writing it; an
// image of an earlier version names no process and counts as in use, except
// one whose header is still empty: a new file stopped before its first
// write-back reached it.
bool WriterMayRun(const char* header) {
  uint32_t pid;
  std::memcpy(&pid, header + kFastMemory_WriterPid, 4);
  if (pid == 0) return Read64(header, kTotal) != 0;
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
  // A new file whose first write-back never reached it holds nothing: it
  // makes way for a new one under its own name (a complete redo file still
  // completes it).
  if (Read64(header, kTotal) == 0 && !RedoHoldsWriteBack(name)) {
    if (!File_Remove(lock.c_str())) Error_Raise(3, "util/fastmem", 933);
    Log_Warning("Data file %s taken back after an unclean end", name.c_str());
    return true;
  }
  // Only an earlier version wrote pages in place under this mark, without a redo file.
  if (header[kFastMemory_WriteBackMark] != 0 && !RedoHoldsWriteBack(name)) {
    Log_Warning("Data file %s not used: %s", lock.c_str(), "it was cut inside a write-back");
    return false;
  }
  if (!File_Rename(lock.c_str(), name.c_str())) CannotRename(lock, name);
  Log_Warning("Data file %s taken back after an unclean end", name.c_str());
  return true;
}

// A file that stopped its last run while it was being read carries a note
// with the reason: it is set aside under "<name>.damaged" (for inspection)
// before anything reads it again. True when it was.
bool SetAsideNoted(const std::string& name) {
  std::string note = NoteName(name);
  int fd = -1;
  if (!File_Open(fd, note.c_str(), O_RDONLY)) return false;
  char reason[512] = {};
  ssize_t n = File_Read(fd, reason, sizeof reason - 1);
  File_Close(fd);
  reason[n > 0 ? n : 0] = '\0';
  if (char* end = std::strchr(reason, '\n')) *end = '\0';
  std::string aside = name + ".damaged";
  if (!File_Rename(name.c_str(), aside.c_str())) CannotRename(name, aside);
  Log_Warning("Data file %s not used: %s", name.c_str(), reason);
  File_Remove(note.c_str());
  return true;
}

[[noreturn]] void CannotOpen(const std::string& name, const char* what) {
  Error_Exit("Data file %s cannot be %s: %s", name.c_str(), what, std::strerror(errno));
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

bool FastMemory_New::MakeRoom(uint64_t) { return false; }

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
  uint64_t e = FastMemory_RoundedSize(n);
  if (base_ && Get(kFree) < e) MakeRoom(e);
  if (!base_ || Get(kFree) < n) Error_Raise(6, "util/fastmem", 410);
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
  if (base_ && Get(kFree) < e1 + e2) MakeRoom(e1 + e2);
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

FastMemory_Shared::~FastMemory_Shared() {
  CloseRedo();
  ReleaseHold();
  FreeImage(base_);
}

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

// The data file grows when an allocation does not fit (MakeRoom), so it is
// nearly full only when it can no longer grow by a chunk.
bool FastMemory_Shared::IsNearlyFull() const {
  return base_ && Get(kFree) < chunkSize && Get(kTotal) + chunkSize > kHeapLimit;
}

void FastMemory_Shared::Grow() {
  ZUV_ASSERT(base_, "Grow needs an attached data file");
  if (Get(kFree) != 0 && LastLargeBlock() == 0) Error_Raise(7, "util/fastmem", 1025);
  uint64_t total = Get(kTotal);
  // Past 32 GiB neither the dirty bitset nor 32-bit references reach.
  if (total + chunkSize > kHeapLimit) Error_Raise(3, "util/fastmem", 820);
  if (!GrowImage(base_, total, chunkSize)) Error_Raise(3, "util/fastmem", 820);
  Extend(chunkSize);
}

bool FastMemory_Shared::MakeRoom(uint64_t e) {
  // In place: the blocks handed out before keep their addresses.
  while (Get(kFree) < e && Get(kTotal) + chunkSize <= kHeapLimit) Grow();
  return Get(kFree) >= e;
}

int FastMemory_Shared::Attach(const std::string& path) {
  locked_ = true;
  unlockRequested_ = false;
  writeBackFailed_ = false;
  setAside_ = false;
  if (chunkSize == 0) Error_Raise(7, "util/fastmem", 893);
  if (path.empty()) Error_Raise(7, "util/fastmem", 895);
  ZUV_ASSERT(!base_, "Attach while a data file is attached");

  int fd = -1;
  // A run holds an exclusive flock on its data file's inode from Attach to
  // Detach (File_Hold); renames keep the inode, so the hold covers the file
  // under its own name and under ".lock" alike, and a file that a live run
  // holds is never taken, renamed or written by another process, whatever the
  // second-instance check says.
  int hold = -1;  // the flock on the candidate's inode, once taken
  auto release = [&hold] {
    if (hold >= 0) File_Close(hold);
    hold = -1;
  };
  char* loaded = nullptr;
  for (uint64_t k = 0;; ++k) {
    release();
    fileName_ = k == 0 ? path : path + "." + std::to_string(k);
    std::string lock = fileName_ + ".lock";
    // A lock name left behind is in use, or was being written when its process stopped.
    hold = File_Hold(lock.c_str());
    if (hold == kFile_HeldElsewhere) continue;
    if (hold >= 0) {
      if (!File_Open(fd, lock.c_str(), O_RDWR)) CannotOpen(lock, "opened");
      if (!TakeBackLocked(fd, fileName_, lock)) continue;
    } else if (errno != ENOENT) {
      CannotOpen(lock, "opened");
    } else {
      hold = File_Hold(fileName_.c_str());
      if (hold == kFile_HeldElsewhere) continue;
      if (hold < 0 && errno != ENOENT) CannotOpen(fileName_, "opened");
    }
    // A file held by no live run is free, for a second instance as well:
    // the hold tells exactly what the second-instance check could only
    // guess, and a file a second instance left would otherwise never be
    // read again (nor its journal).
    if (File_Open(fd, fileName_.c_str(), O_RDWR)) {
      CompleteFromRedo(fd, fileName_);
      uint64_t total = 0;
      const char* fault = nullptr;
      if (SetAsideNoted(fileName_)) {
        if (!File_Close(fd)) Error_Raise(3, "util/fastmem", 417);
        setAside_ = true;
      } else if ((fault = LoadImage(fd, loaded, total))) {
        // Left as it is for inspection; the run goes on with the next name.
        Log_Warning("Data file %s not used: %s", fileName_.c_str(), fault);
        if (!File_Close(fd)) Error_Raise(3, "util/fastmem", 417);
        continue;
      } else if ((fault = CheckLoaded(loaded))) {
        // Sound as a heap, but what it holds does not add up: set aside unchanged.
        FreeImage(loaded);
        loaded = nullptr;
        if (!File_Close(fd)) Error_Raise(3, "util/fastmem", 417);
        Log_Warning("Data file %s not used: %s", fileName_.c_str(), fault);
        if (!File_Rename(fileName_.c_str(), (fileName_ + ".damaged").c_str())) CannotRename(fileName_, fileName_ + ".damaged");
        setAside_ = true;
      } else {
        if (!File_Rename(fileName_.c_str(), lock.c_str())) CannotRename(fileName_, lock);
        break;
      }
    } else if (errno != ENOENT) {
      // Anything but a missing file is kept as it is: nothing is created over it.
      CannotOpen(fileName_, "opened");
    }
    release();  // a file set aside, or none: a new one takes the name
    if (!File_OpenPrivate(fd, lock.c_str(), O_RDWR | O_CREAT | O_EXCL)) CannotOpen(lock, "created");
    // Nobody else holds a file just made: a start that opened it in between
    // finds it shorter than a header, takes it for in use and lets it go.
    hold = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (hold < 0 || flock(hold, LOCK_EX) != 0) CannotOpen(lock, "locked");
    // A redo file without its data file belongs to nothing.
    File_Remove(RedoName(fileName_).c_str());
    break;
  }
  holdFd_ = hold;

  ClearDirty();
  int result;
  if (!loaded) {
    base_ = NewImage(chunkSize);
    if (!base_) Error_Raise(3, "util/fastmem", 808);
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
  generation_ = Get(kFastMemory_Generation);

  base_[kFastMemory_OpenFlag] = 1;
  Touch(base_ + kFastMemory_OpenFlag, 1);
  uint32_t pid = static_cast<uint32_t>(getpid());
  std::memcpy(base_ + kFastMemory_WriterPid, &pid, 4);
  base_[kFastMemory_WriteBackMark] = 0;
  base_[kFastMemory_WriteBackMark + 1] = 0;
  Touch(base_ + kFastMemory_WriteBackMark, 8);
  WriteBack();
  // A run that cannot write its data file cannot keep what it would change.
  if (writeBackFailed_) Error_Exit("Data file %s cannot be written: the disk refused its write-back", fileName_.c_str());
  GrowIfNearlyFull();
  return result;
}

// Only a file whose last run did not detach it: the whole trie's walk adds
// about an eighth to the attach of a 512 MiB file of 200,000 keys (more
// than the tenth a clean start may spend on it), while the heap's own check
// (LoadImage) comes with the read. A cleanly closed file that does
// not read stops its run in order and is set aside by its note.
const char* FastMemory_Shared::CheckLoaded(char* image) {
  if (!loadCheck_ || image[kFastMemory_OpenFlag] == 0) return nullptr;
  base_ = image;
  const char* fault = loadCheck_(*this);
  base_ = nullptr;
  return fault;
}

void FastMemory_Shared::ClearDirty() {
  std::memset(dirty_, 0, dirtyWords_ * sizeof dirty_[0]);
  dirtyWords_ = 0;
}

// The maximal runs of dirty pages below `pages`; pages at or past the end (a
// touch may reach over it) are never written: there is no image there.
// Under a write-back hook every page is a run of its own, so that the hook
// runs between any two.
std::vector<FastMemory_PageRun> FastMemory_Shared::DirtyRuns(uint64_t pages) const {
  std::vector<FastMemory_PageRun> runs;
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
    runs.push_back({first, page - first});
  }
  return runs;
}

const char* FastMemory_Shared::WriteRedo(const std::vector<FastMemory_PageRun>& runs, uint64_t generation) {
  std::string name = RedoName(fileName_);
  if (redoFd_ < 0) {
    if (!File_Open(redoFd_, name.c_str(), O_RDWR | O_CLOEXEC)) {
      // It holds the data file's pages: owner-only, as the data file.
      if (errno != ENOENT || !File_OpenPrivate(redoFd_, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC))
        return std::strerror(errno);
      if (!SyncDirectoryOf(name)) return std::strerror(errno);
    }
  }
  std::string head(kRedoHeader + 16 * runs.size(), '\0');
  auto put = [&head](uint64_t at, uint64_t value) { std::memcpy(head.data() + at, &value, 8); };
  std::memcpy(head.data(), kRedoMagic, 8);
  put(8, generation);
  put(16, Get(kTotal));
  put(24, runs.size());
  for (size_t i = 0; i < runs.size(); ++i) {
    put(kRedoHeader + 16 * i, runs[i].first);
    put(kRedoHeader + 16 * i + 8, runs[i].count);
  }
  // The header, then the pages straight from the image, a batch of runs per call.
  uint64_t crc = Crc(crc32(0, nullptr, 0), head.data(), head.size());
  if (!WriteFully(redoFd_, head.data(), head.size(), 0)) return std::strerror(errno);
  uint64_t at = head.size();
  for (size_t i = 0; i < runs.size();) {
    iovec parts[IOV_MAX];
    int n = 0;
    uint64_t bytes = 0;
    for (; i < runs.size() && n < IOV_MAX; ++i, ++n) {
      parts[n].iov_base = base_ + runs[i].first * kFastMemory_PageSize;
      parts[n].iov_len = runs[i].count * kFastMemory_PageSize;
      bytes += parts[n].iov_len;
      crc = Crc(crc, static_cast<const char*>(parts[n].iov_base), parts[n].iov_len);
    }
    ssize_t written = pwritev(redoFd_, parts, n, static_cast<off_t>(at));
    if (written < 0 && errno != EINTR) return std::strerror(errno);
    // A short or interrupted batch goes again run by run.
    if (static_cast<uint64_t>(written < 0 ? 0 : written) != bytes) {
      uint64_t done = written < 0 ? 0 : static_cast<uint64_t>(written);
      for (int j = 0; j < n; ++j) {
        uint64_t length = parts[j].iov_len;
        if (done >= length) {
          done -= length;
          continue;
        }
        if (!WriteFully(redoFd_, static_cast<const char*>(parts[j].iov_base) + done, length - done, at + done))
          return std::strerror(errno);
        done = 0;
        at += length;
      }
      continue;
    }
    at += bytes;
  }
  char trailer[kRedoTrailer];
  std::memcpy(trailer, &crc, 8);
  std::memcpy(trailer + 8, &at, 8);
  if (!WriteFully(redoFd_, trailer, sizeof trailer, at)) return std::strerror(errno);
  if (fdatasync(redoFd_) != 0) return std::strerror(errno);
  return nullptr;
}

bool FastMemory_Shared::RefuseWriteBack(const char* reason) {
  writeBackFailed_ = true;
  // Nothing of it may count as written: the redo file is emptied again.
  if (redoFd_ >= 0) EmptyRedo(redoFd_);
  Put(kFastMemory_Generation, generation_);
  Log_Warning("Data file %s not written back: %s", fileName_.c_str(), reason);
  std::fprintf(stderr, "\nData file %s not written back: %s\n\n", fileName_.c_str(), reason);
  std::fflush(stderr);
  return false;
}

bool FastMemory_Shared::WriteBack() {
  if (dirtyWords_ == 0) return false;
  uint64_t total = Get(kTotal);
  uint64_t generation = generation_ + 1;
  Put(kFastMemory_Generation, generation);
  std::vector<FastMemory_PageRun> runs = DirtyRuns(total / kFastMemory_PageSize);
  if (const char* reason = WriteRedo(runs, generation)) return RefuseWriteBack(reason);
  CallHook(kFastMemory_RedoSynced);

  std::string lock = fileName_ + ".lock";
  if (!locked_ && !File_Rename(fileName_.c_str(), lock.c_str())) CannotRename(fileName_, lock);
  int fd;
  if (!File_Open(fd, lock.c_str(), O_RDWR)) Error_Raise(3, "util/fastmem", 835);
  if (!ReserveSpace(fd, runs, total)) {
    const char* reason = std::strerror(errno);
    File_Close(fd);
    if (!locked_ && !File_Rename(lock.c_str(), fileName_.c_str())) CannotRename(lock, fileName_);
    return RefuseWriteBack(reason);
  }
  WritePages(fd, runs);
  // From here on the redo file holds the write-back: a failure stops the
  // run, and the next start completes the file from it.
  if (fdatasync(fd) != 0) Error_Exit("Data file %s cannot be written: %s", lock.c_str(), std::strerror(errno));
  CallHook(kFastMemory_PagesSynced);
  EmptyRedo(redoFd_);
  generation_ = generation;
  writeBackFailed_ = false;

  ClearDirty();
  if (!File_Close(fd)) Error_Raise(3, "util/fastmem", 863);
  if (!locked_ || unlockRequested_) {
    if (!File_Rename(lock.c_str(), fileName_.c_str())) CannotRename(lock, fileName_);
    if (locked_) {
      Log_Warning("mem file unlocked");
      locked_ = false;
    }
  }
  CallHook(kFastMemory_Done);
  return true;
}

// One seek and one write per run of dirty pages, the hook called between two runs.
void FastMemory_Shared::WritePages(int fd, const std::vector<FastMemory_PageRun>& runs) {
  for (size_t i = 0; i < runs.size(); ++i) {
    if (i > 0) CallHook(kFastMemory_BetweenPages);
    uint64_t at = runs[i].first * kFastMemory_PageSize;
    if (!WriteFully(fd, base_ + at, runs[i].count * kFastMemory_PageSize, at))
      Error_Exit("Data file %s cannot be written: %s", fileName_.c_str(), std::strerror(errno));
  }
}

void FastMemory_Shared::Flush() {
  WriteBack();
  GrowIfNearlyFull();
}

void FastMemory_Shared::Unlock() {
  if (!locked_ || unlockRequested_) Error_Raise(7, "util/fastmem", 1008);
  unlockRequested_ = true;
}

void FastMemory_Shared::SetJournalMark(uint64_t identity, uint64_t bytes) {
  if (!base_ || (JournalIdentity() == identity && JournalBytes() == bytes)) return;
  Put(kFastMemory_JournalMark, identity);
  Put(kFastMemory_JournalMark + 8, bytes);
}

void FastMemory_Shared::ReleaseHold() {
  if (holdFd_ >= 0) File_Close(holdFd_);
  holdFd_ = -1;
}

void FastMemory_Shared::CloseRedo() {
  if (redoFd_ >= 0) File_Close(redoFd_);
  redoFd_ = -1;
}

void FastMemory_Shared::Detach(bool remove) {
  if (!base_) return;
  base_[kFastMemory_OpenFlag] = 0;
  Touch(base_ + kFastMemory_OpenFlag, 1);
  WriteBack();
  CloseRedo();
  std::string lock = fileName_ + ".lock";
  const std::string& current = locked_ ? lock : fileName_;
  if (remove) {
    if (!File_Remove(current.c_str())) Log_Warning("Cannot remove file %s in Detach", current.c_str());
    File_Remove(RedoName(fileName_).c_str());
  } else {
    // An empty redo file is no longer needed; a refused write-back left nothing in it either.
    File_Remove(RedoName(fileName_).c_str());
    if (locked_ && !File_Rename(lock.c_str(), fileName_.c_str())) CannotRename(lock, fileName_);
  }
  fileName_.clear();
  locked_ = false;
  ReleaseHold();
  ClearDirty();
  FreeImage(base_);
  base_ = nullptr;
}

void FastMemory_Shared::SetAside(const char* reason) {
  if (!base_) return;
  Log_Warning("Data file %s not used: %s", fileName_.c_str(), reason);
  std::string current = locked_ ? fileName_ + ".lock" : fileName_;
  std::string aside = fileName_ + ".damaged";
  if (!File_Rename(current.c_str(), aside.c_str())) CannotRename(current, aside);
  CloseRedo();
  File_Remove(RedoName(fileName_).c_str());
  ClearDirty();
  fileName_.clear();
  locked_ = false;
  unlockRequested_ = false;
  ReleaseHold();
  FreeImage(base_);
  base_ = nullptr;
}

void FastMemory_StopOnDamage(const FastMemory_New& heap, const char* reason, const char* module, int line) {
  const FastMemory_Shared* file = &FastMemory_Shared::Instance();
  if (&heap != file || file->FileName().empty()) {
    if (module) Error_Raise(7, module, line);
    Error_Fatal("%s", reason);
  }
  char code[200] = "";
  if (module) Error_CodeText(code, 7, module, line);
  std::string text = module ? std::string(reason) + " (" + code + ")" : std::string(reason);
  std::string name = file->FileName();
  std::string note = NoteName(name);
  int fd = -1;
  if (File_Open(fd, note.c_str(), O_WRONLY | O_CREAT | O_TRUNC)) {
    std::string line = "the last run stopped reading it: " + text + "\n";
    WriteFully(fd, line.data(), line.size(), 0);
    fsync(fd);
    File_Close(fd);
  }
  Error_Exit("Data file %s is damaged: %s; it is set aside at the next start", name.c_str(), text.c_str());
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
