// main/bytecode.cpp - reading, checking and decoding the bytecode file.
#include "main/bytecode.h"

#include <fcntl.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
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

const uint32_t* CrcTable() {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> entries{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t entry = i << 24;
      for (int step = 0; step < 8; ++step) entry = (entry & 0x80000000u) ? (entry << 1) ^ kPolynomial : entry << 1;
      entries[i] = entry;
    }
    return entries;
  }();
  return table.data();
}

bool IsAcceptedVersion(uint32_t version) { return version == 8 || (version >= 10 && version <= kByteCode_MaximumVersion); }

// A bounded reader over bytes in memory whose reads past the end copy
// nothing and fail softly: the string pool and the operands are split with
// it, so that a corrupt length or lead byte ends in a refusal, not an overread.
class ByteCode_Readable : public Readable {
 public:
  ByteCode_Readable(const uint8_t* position, const uint8_t* end) : position_(position), end_(end) {}

  void Read(void* destination, uint32_t n) override {
    if (!ok_ || n > Remaining()) {
      ok_ = false;
      if (n) std::memset(destination, 0, n);
      return;
    }
    if (n) std::memcpy(destination, position_, n);
    position_ += n;
  }
  bool IsOk() override { return ok_; }
  void SetOk() override { ok_ = true; }
  void SetFailed() override { ok_ = false; }
  bool IsAtEnd() override { return position_ == end_; }
  uint32_t Remaining() override { return static_cast<uint32_t>(end_ - position_); }
  const uint8_t* Position() const { return position_; }

 private:
  const uint8_t* position_;  // next byte to read
  const uint8_t* end_;       // first byte not to read
  bool ok_ = true;
};

// The header words, read with the ordinary read; counts what it consumed so
// that the table lengths can be checked against the rest of the file.
class HeaderReader {
 public:
  explicit HeaderReader(int fd) : fd_(fd) {}

  bool Natural(const char* name, uint32_t& value) {
    uint8_t bytes[4];
    if (File_Read(fd_, bytes, 4) != 4) {
      Log_Warning("Unsuccessful BYTECODE_READNATURAL(%s)", name);
      return false;
    }
    consumed_ += 4;
    value = static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
            static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
    return true;
  }
  void Consumed(uint64_t bytes) { consumed_ += bytes; }
  uint64_t Consumed() const { return consumed_; }

 private:
  int fd_;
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

struct FreeBlock {
  void operator()(uint8_t* block) const { std::free(block); }
};

}  // namespace

ByteCode::ByteCode() = default;

ByteCode::~ByteCode() { std::free(nodeTable_); }

// A failed object holds nothing, so that NextNode yields no node from it.
bool ByteCode::Refuse() {
  std::free(nodeTable_);
  nodeTable_ = nullptr;
  nodeEnd_ = cursor_ = nullptr;
  nodeCount_ = nodeIndex_ = 0;
  version_ = checksum_ = systemChecksum_ = 0;
  tierName_.clear();
  interfaceChecksums_.clear();
  strings_.clear();
  tierMap_.clear();
  success_ = failed_ = false;
  return false;
}

bool ByteCode::Read(const std::string& path) {
  Refuse();
  path_ = path;
  const char* name = path.c_str();

  int fd = -1;
  if (!File_Open(fd, name, O_RDONLY)) {
    Log_Warning("Usage Error: Cannot open bytecode file \"%s\"!", name);
    return Refuse();
  }
  OpenFile file(fd);
  // The size bounds every length the header declares; reading goes on from the start.
  off_t size = File_Seek(fd, 0, false);
  if (size < 0 || File_Seek(fd, 0, true) != 0) {
    Log_Warning("Usage Error: Cannot open bytecode file \"%s\"!", name);
    return Refuse();
  }

  HeaderReader header(fd);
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

  // Guards the two allocations below against lengths the file cannot back.
  uint64_t rest = static_cast<uint64_t>(size) > header.Consumed() ? static_cast<uint64_t>(size) - header.Consumed() : 0;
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

  if (tableLength > 0) {
    nodeTable_ = static_cast<uint8_t*>(std::malloc(tableLength));
    if (!nodeTable_) Error_Raise(3, "main/bytecode", 170);
    if (File_Read(fd, nodeTable_, tableLength) != static_cast<ssize_t>(tableLength)) return Refuse();
  }
  nodeEnd_ = nodeTable_ ? nodeTable_ + tableLength : nullptr;
  cursor_ = nodeTable_;

  std::unique_ptr<uint8_t, FreeBlock> pool;
  if (poolLength > 0) {
    pool.reset(static_cast<uint8_t*>(std::malloc(poolLength)));
    if (!pool) Error_Raise(3, "main/bytecode", 179);
    if (File_Read(fd, pool.get(), poolLength) != static_cast<ssize_t>(poolLength)) return Refuse();
  }

  uint32_t computed = ByteCode_Crc(nodeTable_, tableLength, 0);
  computed = ByteCode_Crc(pool.get(), poolLength, computed);
  Log_Warning("Checksum is %u, should be %u", checksum_, computed);
  if (computed != checksum_) return Refuse();

  // Each string takes at least its length byte, which bounds the reservation.
  strings_.reserve(std::min(field[kNumberOfStrings], poolLength));
  ByteCode_Readable reader(pool.get(), pool.get() + poolLength);
  for (uint32_t i = 0; i < field[kNumberOfStrings]; ++i) {
    uint32_t length = Compact_Read(reader);
    if (!reader.IsOk() || length > reader.Remaining()) {
      Log_Warning(kMalformedFile, name, "string length");
      return Refuse();
    }
    std::string text(length, '\0');
    reader.Read(text.data(), length);
    strings_.push_back(std::move(text));
  }
  pool.reset();

  file.Close();

  if (field[kTierString] >= strings_.size()) {
    Log_Warning(kMalformedFile, name, "tierstring");
    return Refuse();
  }
  tierName_ = strings_[field[kTierString]];
  for (const auto& [nameIndex, tierChecksum] : tiers) {
    if (nameIndex >= strings_.size()) {
      Log_Warning(kMalformedFile, name, "tn");
      return Refuse();
    }
    tierMap_.emplace(strings_[nameIndex], tierChecksum);  // keeps the first entry of a name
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

bool ByteCode::NextCompact(uint32_t& value) {
  if (failed_) return false;
  ByteCode_Readable reader(cursor_, nodeEnd_);
  value = Compact_Read(reader);
  if (!reader.IsOk()) {
    FailNode(nodeIndex_ - 1, "operand past the node table");
    return false;
  }
  cursor_ = reader.Position();
  return true;
}

uint32_t ByteCode::ReadReference() {
  uint32_t distance = 0;
  if (!NextCompact(distance)) return kByteCode_NoNode;
  // The counter stands at N + 1 while node N loads: 1 <= v <= N.
  if (distance == 0 || distance >= nodeIndex_) {
    FailNode(nodeIndex_ - 1, "reference");
    return kByteCode_NoNode;
  }
  return nodeIndex_ + ~distance;
}

std::string ByteCode::ReadString() {
  uint32_t index = 0;
  if (!NextCompact(index)) return {};
  // Read as a signed index, a negative one lies beyond the pool as well.
  if (index >= strings_.size()) {
    FailNode(nodeIndex_ - 1, "string index");
    return {};
  }
  return strings_[index];
}

uint32_t ByteCode::ReadNatural() {
  uint32_t value = 0;
  return NextCompact(value) ? value : 0;
}

Number ByteCode::ReadNumber() {
  uint32_t low = 0;
  uint32_t high = 0;
  if (!NextCompact(low) || !NextCompact(high)) return Number::Null();
  Number number{static_cast<int64_t>(static_cast<uint64_t>(high) << 32 | low)};
  return Number::CopyValidated(number, true);
}

uint32_t ByteCode_Crc(const void* bytes, uint32_t length, uint32_t start) {
  const uint32_t* table = CrcTable();
  const uint8_t* byte = static_cast<const uint8_t*>(bytes);
  uint32_t crc = start;
  for (uint32_t i = 0; i < length; ++i) crc = ((crc << 8) | byte[i]) ^ table[crc >> 24];
  return crc;
}
