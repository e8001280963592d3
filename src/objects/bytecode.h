// objects/bytecode.h - the reader of the compiled application file and its node operands.
//
// A ByteCode checks and opens one bytecode file, keeps its string pool and
// tier map, then hands out the node table one node at a time; the node
// loaders decode each node's operands through it before asking for the next.
//
// File layout. Every header word is an unsigned 32-bit little-endian natural;
// the parts follow one another with no gaps and are read front to back (the
// "beginning" and "offset" words are never used to seek). t = tiercount,
// c = interfacecount, H = 72 + 8t + 4c (the header's size):
//
//   offset     size   field                  meaning
//   0          4      "magic"                the bytes 5A 55 56 1A ("ZUV", 0x1A)
//   4          4      version                8, 10, 11, 12 or 13
//   8          4      "tierinfobeginning"    not used
//   12         4      "tierinfolength"       not used
//   16         4      "nodetablebeginning"   not used
//   20         4      "nodetablelength"      bytes of the node table, T
//   24         4      "nodecount"            nodes in the node table
//   28         4      "stringpoolbeginning"  not used
//   32         4      "stringpoollength"     bytes of the string pool, P
//   36         4      "numberofstrings"      strings in the pool
//   40         4      "tierstring"           pool index of this tier's name
//   44         4      "checksum"             ByteCode_Crc of node table, then pool
//   48         4      "interfacechecksum"    joins the interface checksum set
//   52         4      "systemchecksum"       the system library's checksum
//   56         4      "interfacelistoffset"  not used
//   60         4      "interfacelistsize"    not used
//   64         4      "tiercount"            t
//   68         8t     "tn", "tcs"            per tier: pool index of its name, its checksum
//   68+8t      4      "interfacecount"       c
//   72+8t      4c     "interfacecs"          one interface checksum each
//   H          T      node table             nodes: a kind byte, then its operands
//   H+T        P      string pool            per string: compact length, then the bytes
//
// Node operands are compact integers (util/compact.h, 32-bit form):
//
//   operand     coding                        value
//   reference   v (1 <= v <= N)               node N - v, N being the node loaded
//   string      i (i < "numberofstrings")     a copy of pool string i
//   natural     n                             n
//   Number      low, high                     the raw value high * 2^32 + low
//
// Examples. The node table 13 17 01 01 holds two nodes: node 0 of kind 19
// (0x13), no operands, and node 1 of kind 23 (0x17) whose two references
// v = 1 both name node 0. The Number 1.5 (raw 1500000 = 0x16E360) is the
// operand FE 60 E3 16 (low half), then 00 (high half). The pool 01 54 00
// holds "T" and "". The checksum of the bytes 10 01 54 (a one-node table,
// then a pool holding "T") is 0x00100154: up to four bytes are their own
// checksum.
//
// Malformed input: every fault of the file is refused in the orderly way,
// never by reading past a buffer: Read logs a usage warning and answers
// false. The file is read whole in one go; every length is checked against
// the bytes it holds, pool strings, "tierstring" and "tn" against the pool.
// Besides the header's own messages, a fault names the field it found broken:
// Usage Error: "<path>" is malformed (nodetablelength)!
// Every Read that gets as far as the checksum logs "Checksum is <stored>,
// should be <computed>"; a mismatch fails with that line alone.
//
// Faults inside the node table show only while the nodes are loaded. The
// first one (a node count running past the table, a reference of 0 or before
// node 0, a string index beyond the pool, an operand past the table's end)
// logs a usage warning naming the node and sets Failed():
// Usage Error: "<path>" node 7 is malformed (reference)!
// (or nodecount, string index, operand past the node table). From then on every
// decoder answers its null value without reading (ReadReference answers
// kByteCode_NoNode, which is never a node index) and NextNode answers false,
// so the node loop ends; the caller then tests Failed() and refuses the file
// as it refuses a failed Read.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "type/numbers.h"
#include "util/compact.h"
#include "util/registry.h"

// What ReadReference answers for a malformed reference.
constexpr uint32_t kByteCode_NoNode = 0xFFFFFFFF;
// The newest format version the reader accepts.
constexpr uint32_t kByteCode_MaximumVersion = 13;

// Lives for the start-up sequence: Read (again when the first file fails),
// iterate the nodes, destroy. Only Read changes the header state; NextNode
// and the decoders move the cursor.
class ByteCode : public Distinct {
 public:
  ByteCode();
  ~ByteCode() override;
  ByteCode(const ByteCode&) = delete;
  ByteCode& operator=(const ByteCode&) = delete;

  // Reads and checks the file; answers the success flag. Forgets any file read before.
  bool Read(const std::string& path);
  bool Succeeded() const { return success_; }
  // True once a malformed node or operand was met (see above).
  bool Failed() const { return failed_; }

  uint32_t Version() const { return version_; }
  uint32_t Checksum() const { return checksum_; }
  uint32_t SystemChecksum() const { return systemChecksum_; }
  const std::string& TierName() const { return tierName_; }
  const std::map<std::string, uint32_t>& TierChecksums() const { return tierMap_; }
  const std::set<uint32_t>& InterfaceChecksums() const { return interfaceChecksums_; }

  // Nodes still to come, at most one per byte left in the node table: what
  // a node table can reserve without trusting the header's count.
  uint32_t NodesAhead() const;
  // The next node's index and kind byte, the cursor left on its first
  // operand; false when no node remains or after a fault.
  bool NextNode(uint32_t& index, uint32_t& kind);
  // Operands of the node NextNode gave last, in the order the node holds
  // them. The two read with every node are inline: a call each would cost
  // about as much as the decoding.
  uint32_t ReadReference() {
    uint32_t distance = 0;
    if (!NextCompact(distance)) return kByteCode_NoNode;
    // The counter stands at N + 1 while node N loads: 1 <= v <= N.
    if (distance == 0 || distance >= nodeIndex_) {
      FailNode(nodeIndex_ - 1, "reference");
      return kByteCode_NoNode;
    }
    return nodeIndex_ + ~distance;
  }
  std::string ReadString();
  uint32_t ReadNatural() {
    uint32_t value = 0;
    return NextCompact(value) ? value : 0;
  }
  Number ReadNumber();

 private:
  bool Refuse();
  void FailNode(uint32_t node, const char* what);
  bool NextCompact(uint32_t& value) {
    if (failed_) return false;
    Compact_Decoded decoded;
    if (!Compact_TryDecode(cursor_, nodeEnd_, decoded)) {
      FailNode(nodeIndex_ - 1, "operand past the node table");
      return false;
    }
    value = decoded.value;
    cursor_ += decoded.size;
    return true;
  }

  uint32_t version_ = 0;                     // header field 2
  std::string tierName_;                     // the pool string "tierstring" names
  uint32_t checksum_ = 0;                    // header field 12, as stored
  uint32_t systemChecksum_ = 0;              // header field 14
  std::set<uint32_t> interfaceChecksums_;    // field 13 and every "interfacecs"
  uint8_t* file_ = nullptr;                  // owned: the file's bytes, behind the table and the strings
  size_t fileSize_ = 0;                      // the bytes of file_'s block
  std::vector<std::string_view> strings_;    // the string pool in pool order, views into file_
  std::map<std::string, uint32_t> tierMap_;  // tier name -> checksum, first entry of a name
  uint32_t nodeCount_ = 0;                   // nodes not yet handed out
  uint32_t nodeIndex_ = 0;                   // index of the next node
  const uint8_t* nodeTable_ = nullptr;       // inside file_; null when the table is empty
  const uint8_t* nodeEnd_ = nullptr;         // guards every operand read against overrun
  const uint8_t* cursor_ = nullptr;          // next byte of the node table
  std::string path_;                         // for the warnings of node faults
  bool success_ = false;                     // set only when a Read completed
  bool failed_ = false;                      // a node fault was met
};

// CRC-32 of the bytes, continued from `start`: polynomial 0xDAA97221, most
// significant bit first, the bytes shifted in at the low end, no final XOR.
uint32_t ByteCode_Crc(const void* bytes, uint32_t length, uint32_t start);
