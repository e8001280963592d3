// objects/bytecode.cpp - reading, checking and decoding the bytecode file.
#include "objects/bytecode.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "error/errors.h"
#include "platform/files.h"
#include "util/compact.h"

namespace {

constexpr uint32_t kMagic = 0x1A56555A;   // the bytes 5A 55 56 1A read as a little-endian word
constexpr uint32_t kPolynomial = 0xDAA97221;

const char* const kMalformedFile = "Usage Error: \"%s\" is malformed (%s)!";
const char* const kMalformedNode = "Usage Error: \"%s\" node %u is malformed (%s)!";

// Header fields 3 to 14, in file order.
enum Field {
  kTierInfoBeginning,
  kTierInfoLength,
  kNodeTableBeginning,
  kNodeTableLength,
  kNodeCount,
  kStringPoolBeginning,
  kStringPoolLength,
  kNumberOfStrings,
  kTierString,
  kChecksum,
  kInterfaceChecksum,
  kSystemChecksum,
  kFieldCount
};
const char* const kFieldNames[kFieldCount] = {
    "tierinfobeginning", "tierinfolength",   "nodetablebeginning", "nodetablelength",
    "nodecount",         "stringpoolbeginning", "stringpoollength", "numberofstrings",
    "tierstring",        "checksum",         "interfacechecksum",  "systemchecksum",
};

// Table k holds the remainder of byte i followed by 4 + k zero bytes; table 0
// is the one the definition uses: crc' = ((crc << 8) | b) ^ T0[crc >> 24].
// The bytes go in at the low end, so eight of them at once, as the words W1
// and W2 (first byte most significant), give crc' = W2 ^ T0..T3 of W1's bytes
// ^ T4..T7 of crc's bytes (byte j of a word, counted from the low end, through
// table j, or j + 4).
using CrcTables = std::array<std::array<uint32_t, 256>, 8>;

const CrcTables& CrcTable() {
  static const CrcTables tables = [] {
    CrcTables t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t entry = i << 24;
      for (int step = 0; step < 8; ++step) entry = (entry & 0x80000000u) ? (entry << 1) ^ kPolynomial : entry << 1;
      t[0][i] = entry;
    }
    for (size_t k = 1; k < t.size(); ++k) {
      for (uint32_t i = 0; i < 256; ++i) t[k][i] = (t[k - 1][i] << 8) ^ t[0][t[k - 1][i] >> 24];
    }
    return t;
  }();
  return tables;
}

uint32_t BigEndian32(const uint8_t* bytes) {
  return uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 | bytes[3];
}

bool IsAcceptedVersion(uint32_t version) { return version == 8 || (version >= 10 && version <= kByteCode_MaximumVersion); }

// The header words, front to back from the file's bytes; counts what it
// consumed so that the table lengths can be checked against the rest.
class HeaderReader {
 public:
  HeaderReader(const uint8_t* bytes, uint64_t size) : bytes_(bytes), size_(size) {}

  bool Natural(const char* name, uint32_t& value) {
    // The file ends inside the field: the short read of its word.
    if (size_ - consumed_ < 4) {
      Log_Warning("Unsuccessful BYTECODE_READNATURAL(%s)", name);
      return false;
    }
    const uint8_t* bytes = bytes_ + consumed_;
    consumed_ += 4;
    value = static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
            static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
    return true;
  }
  uint64_t Consumed() const { return consumed_; }

 private:
  const uint8_t* bytes_;
  uint64_t size_;
  uint64_t consumed_ = 0;
};

// Closes on every return path; only the close after a complete read is checked.
class OpenFile {
 public:
  explicit OpenFile(int fd) : fd_(fd) {}
  ~OpenFile() {
    if (open_) File_Close(fd_);
  }
  void Close() {
    open_ = false;
    if (!File_Close(fd_)) Error_Raise(3, "main/bytecode", 203);
  }

 private:
  int fd_;
  bool open_ = true;
};

// The block of the last file let go, kept for the next read: a run reads its
// bytecode once, but a reader that loads again would otherwise take a block
// of the file's size from malloc at every load, and one that large makes
// malloc first sort out every small block freed since its last such request.
// Blocks above kKeptLimit go back at once.
constexpr size_t kKeptLimit = size_t{64} << 20;
uint8_t* keptBlock = nullptr;
size_t keptSize = 0;

// A block of at least `size` bytes; `size` becomes the block's own.
uint8_t* TakeBlock(size_t& size) {
  if (keptBlock && keptSize >= size) {
    uint8_t* block = keptBlock;
    size = keptSize;
    keptBlock = nullptr;
    keptSize = 0;
    return block;
  }
  return static_cast<uint8_t*>(std::malloc(size));
}

void GiveBlock(uint8_t* block, size_t size) {
  if (!block) return;
  if (size > kKeptLimit || (keptBlock && keptSize >= size)) {
    std::free(block);
    return;
  }
  std::free(keptBlock);
  keptBlock = block;
  keptSize = size;
}

}  // namespace

ByteCode::ByteCode() = default;

ByteCode::~ByteCode() { GiveBlock(file_, fileSize_); }

// A failed object holds nothing, so that NextNode yields no node from it.
bool ByteCode::Refuse() {
  nodeTable_ = nodeEnd_ = cursor_ = nullptr;
  strings_.clear();
  GiveBlock(file_, fileSize_);
  file_ = nullptr;
  fileSize_ = 0;
  nodeCount_ = nodeIndex_ = 0;
  version_ = checksum_ = systemChecksum_ = 0;
  tierName_.clear();
  interfaceChecksums_.clear();
  tierMap_.clear();
  success_ = failed_ = false;
  return false;
}

bool ByteCode::Read(const std::string& path) {
  Refuse();
  path_ = path;
  const char* name = path.c_str();

  int fd = -1;
  // Not blocking: a FIFO named like the file must not hang the start.
  if (!File_Open(fd, name, O_RDONLY | O_NONBLOCK | O_CLOEXEC)) {
    Log_Warning("Usage Error: Cannot open bytecode file \"%s\"!", name);
    return Refuse();
  }
  OpenFile file(fd);
  // The size bounds every length the header declares. Only a regular file
  // has one: a directory or a device is a bytecode file that does not open.
  struct stat status;
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    Log_Warning("Usage Error: Cannot open bytecode file \"%s\"!", name);
    return Refuse();
  }
  off_t size = status.st_size;

  // The whole file in one read: the header is parsed from it, and the node
  // table and the string pool stay in it while the object lives.
  uint64_t held = 0;
  if (size > 0) {
    fileSize_ = static_cast<size_t>(size);
    file_ = TakeBlock(fileSize_);
    if (!file_) Error_Raise(3, "main/bytecode", 170);
    ssize_t got = File_Read(fd, file_, static_cast<size_t>(size));
    held = got > 0 ? static_cast<uint64_t>(got) : 0;
  }
  HeaderReader header(file_, held);
  uint32_t magic = 0;
  if (!header.Natural("magic", magic)) return Refuse();
  if (magic != kMagic) {
    Log_Warning("Usage Error: \"%s\" does not contain Zuv bytecode!", name);
    return Refuse();
  }
  uint32_t version = 0;
  if (!header.Natural("version", version)) return Refuse();
  if (!IsAcceptedVersion(version)) {
    Log_Warning("Usage Error: \"%s\" version incompatible with the ZVM!", name);
    return Refuse();
  }
  version_ = version;

  uint32_t field[kFieldCount];
  for (int i = 0; i < kFieldCount; ++i) {
    if (!header.Natural(kFieldNames[i], field[i])) return Refuse();
  }
  nodeCount_ = field[kNodeCount];
  nodeIndex_ = 0;
  checksum_ = field[kChecksum];
  systemChecksum_ = field[kSystemChecksum];
  interfaceChecksums_.insert(field[kInterfaceChecksum]);

  uint32_t ignored = 0;
  uint32_t tierCount = 0;
  if (!header.Natural("interfacelistoffset", ignored) || !header.Natural("interfacelistsize", ignored) ||
      !header.Natural("tiercount", tierCount)) {
    return Refuse();
  }
  // Grows with the pairs actually read, so a huge count cannot allocate ahead of the file.
  std::vector<std::pair<uint32_t, uint32_t>> tiers;
  for (uint32_t i = 0; i < tierCount; ++i) {
    uint32_t nameIndex = 0;
    uint32_t tierChecksum = 0;
    if (!header.Natural("tn", nameIndex) || !header.Natural("tcs", tierChecksum)) return Refuse();
    tiers.emplace_back(nameIndex, tierChecksum);
  }
  uint32_t interfaceCount = 0;
  if (!header.Natural("interfacecount", interfaceCount)) return Refuse();
  for (uint32_t i = 0; i < interfaceCount; ++i) {
    uint32_t interfaceChecksum = 0;
    if (!header.Natural("interfacecs", interfaceChecksum)) return Refuse();
    interfaceChecksums_.insert(interfaceChecksum);
  }

  // Guards the reads of the tables below against lengths the file cannot back.
  uint64_t rest = held - header.Consumed();
  uint32_t tableLength = field[kNodeTableLength];
  uint32_t poolLength = field[kStringPoolLength];
  if (tableLength > rest) {
    Log_Warning(kMalformedFile, name, "nodetablelength");
    return Refuse();
  }
  if (poolLength > rest - tableLength) {
    Log_Warning(kMalformedFile, name, "stringpoollength");
    return Refuse();
  }

  const uint8_t* tables = file_ + header.Consumed();
  nodeTable_ = tableLength > 0 ? tables : nullptr;
  nodeEnd_ = nodeTable_ ? nodeTable_ + tableLength : nullptr;
  cursor_ = nodeTable_;
  const uint8_t* pool = poolLength > 0 ? tables + tableLength : nullptr;

  uint32_t computed = ByteCode_Crc(nodeTable_, tableLength, 0);
  computed = ByteCode_Crc(pool, poolLength, computed);
  Log_Warning("Checksum is %u, should be %u", checksum_, computed);
  if (computed != checksum_) return Refuse();

  // Each string takes at least its length byte, which bounds the reservation.
  strings_.reserve(std::min(field[kNumberOfStrings], poolLength));
  const uint8_t* at = pool;
  const uint8_t* poolEnd = pool ? pool + poolLength : nullptr;
  for (uint32_t i = 0; i < field[kNumberOfStrings]; ++i) {
    Compact_Decoded length;
    // A length code cut by the pool's end, or a length past it, is no string of the pool.
    if (!Compact_TryDecode(at, poolEnd, length) || length.value > static_cast<uint64_t>(poolEnd - at) - length.size) {
      Log_Warning(kMalformedFile, name, "string length");
      return Refuse();
    }
    at += length.size;
    strings_.emplace_back(reinterpret_cast<const char*>(at), length.value);
    at += length.value;
  }

  file.Close();

  if (field[kTierString] >= strings_.size()) {
    Log_Warning(kMalformedFile, name, "tierstring");
    return Refuse();
  }
  tierName_ = std::string(strings_[field[kTierString]]);
  for (const auto& [nameIndex, tierChecksum] : tiers) {
    if (nameIndex >= strings_.size()) {
      Log_Warning(kMalformedFile, name, "tn");
      return Refuse();
    }
    tierMap_.emplace(std::string(strings_[nameIndex]), tierChecksum);  // keeps the first entry of a name
  }

  success_ = true;
  return true;
}

bool ByteCode::NextNode(uint32_t& index, uint32_t& kind) {
  if (failed_ || nodeCount_ == 0) return false;
  if (cursor_ == nodeEnd_) {
    FailNode(nodeIndex_, "nodecount");
    return false;
  }
  index = nodeIndex_++;
  kind = *cursor_++;
  --nodeCount_;
  return true;
}

void ByteCode::FailNode(uint32_t node, const char* what) {
  Log_Warning(kMalformedNode, path_.c_str(), node, what);
  failed_ = true;
}

uint32_t ByteCode::NodesAhead() const {
  return static_cast<uint32_t>(std::min<uint64_t>(nodeCount_, static_cast<uint64_t>(nodeEnd_ - cursor_)));
}

std::string ByteCode::ReadString() {
  uint32_t index = 0;
  if (!NextCompact(index)) return {};
  // Read as a signed index, a negative one lies beyond the pool as well.
  if (index >= strings_.size()) {
    FailNode(nodeIndex_ - 1, "string index");
    return {};
  }
  return std::string(strings_[index]);
}

Number ByteCode::ReadNumber() {
  uint32_t low = 0;
  uint32_t high = 0;
  if (!NextCompact(low) || !NextCompact(high)) return Number::Null();
  Number number{static_cast<int64_t>(static_cast<uint64_t>(high) << 32 | low)};
  return Number::CopyValidated(number, true);
}

uint32_t ByteCode_Crc(const void* bytes, uint32_t length, uint32_t start) {
  const CrcTables& t = CrcTable();
  const uint8_t* byte = static_cast<const uint8_t*>(bytes);
  const uint8_t* end = byte + length;
  uint32_t crc = start;
  for (; end - byte >= 8; byte += 8) {
    uint32_t first = BigEndian32(byte);
    crc = BigEndian32(byte + 4) ^ t[7][crc >> 24] ^ t[6][crc >> 16 & 255] ^ t[5][crc >> 8 & 255] ^ t[4][crc & 255] ^
          t[3][first >> 24] ^ t[2][first >> 16 & 255] ^ t[1][first >> 8 & 255] ^ t[0][first & 255];
  }
  for (; byte < end; ++byte) crc = ((crc << 8) | *byte) ^ t[0][crc >> 24];
  return crc;
}
