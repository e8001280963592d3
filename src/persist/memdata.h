// persist/memdata.h - the ordered key/value trie inside one offset-addressed heap.
//
// Every store of a heap shares its one trie: an ordered map from byte-string
// keys to byte-string data. The trie branches on one key byte per level, with
// a 256-bit child bitmap per node and the child references packed in bitmap
// order, and keeps runs of single-child levels as fragments inside the nodes.
// Nodes name each other by 32-bit references (block offset / 8, 0 for none),
// never by address, so the image can be written to disk, loaded anywhere and
// moved when the heap grows: a 32 GiB heap at most. Numbers are
// little-endian; length codes are the 32-bit compact integers of
// util/compact.h. Keys compare as unsigned bytes, and the trie relies on the
// keys it holds being prefix-free (the store's key encoding sees to that).
//
// Root: one per heap, 1104 bytes, the heap's first block (offset 4096,
// reference 512), found through FastMemory_New::Root:
//
//   offset  size   meaning
//   0       5      not used
//   5       1      0: marks the root (the length code of an inner node never starts with 0)
//   6       10     not used
//   16      8      number of entries
//   24      8      key-byte counter: bytes of all keys
//   32      8      key-rest counter: key bytes below the insertion points (kept, never read)
//   40      8      total data bytes of all entries
//   48      32     child bitmap: bit b (byte b / 8, bit b % 8, least significant first)
//                  is set when a child hangs under key byte b
//   80      1024   room for 256 child references, the first k in use, in byte order
//
// Inner node, with a fragment of L bytes whose length code takes c bytes, and
// n children; r is c + L rounded up to a multiple of 8:
//
//   offset        size   meaning
//   0             4      reference of the parent node
//   4             1      the key byte under which the node hangs in its parent
//   5             c      compact integer of ~L (negative: tells an inner node from a leaf)
//   5 + c         L      fragment: the key bytes every key below has right after that byte
//   5 + c + L     ..     padding to 5 + r, zero
//   5 + r         32     child bitmap, as in the root
//   37 + r        4n     child references in byte order; the block is 37 + r + 4n bytes
//
// Leaf, one per entry, with K key-rest bytes and D data bytes:
//
//   offset        size   meaning
//   0             4      reference of the parent node
//   4             1      the key's last byte, under which the leaf hangs
//   5             c1     compact integer of K (0 or positive); this system writes K = 0
//   5 + c1        K      key bytes below the leaf's position (compared when present)
//   5 + c1 + K    c2     compact integer of D
//   ...           D      the data; the block is 5 + c1 + K + c2 + D bytes
//
// A child's slot is the number of set bitmap bits below its byte. A key is
// the concatenation, from the root down, of each branching byte and the
// fragment of the node it reaches; the leaf hangs under the key's last byte.
//
// Worked shapes, in a fresh heap (blocks handed out in order from 4096), with
// four data bytes per entry:
//   - Insert 01 02 03: the root (4096, rounded to 1152 bytes) gets bit 1 and
//     the child 658; the leaf at 5248 (reference 656, 11 bytes in 16) reads
//     92 02 00 00 | 03 | 00 | 04 | data; the node at 5264 (658, 49 bytes in
//     56) reads 00 02 00 00 | 01 | BE FE | 02 | 5 zero bytes | bitmap with bit
//     3 (08, 31 zero bytes) | 90 02 00 00. Entries 1, key bytes 3, data 4.
//   - Insert 01 02 04: the leaf 665 at 5320; node 658 grows in place (53
//     bytes still fit its 56): bitmap 18, children 656 665.
//   - Insert 01 05 06: node 658 splits. 667 (5336) takes its remainder: empty
//     fragment (BE FF), bits 3 and 4, children 656 665, whose parent fields
//     now name 667; the new leaf 674 (5392) hangs under 06 in 676 (5408,
//     empty fragment); 683 (5464, parent 512, byte 01, empty fragment) holds
//     667 under 02 and 676 under 05; the root's slot names 683, and 658 is
//     freed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class FastMemory_New;

// The reference of a block of the heap (its offset / 8); a misaligned address is fatal.
uint32_t MemData_Reference(const FastMemory_New& heap, const void* address);
// The address of the block a reference names; 0 or a reference past the heap is fatal.
char* MemData_Resolve(const FastMemory_New& heap, uint32_t reference);
// Allocates the root as the heap's first block when the heap has none.
void MemData_CreateRoot(FastMemory_New& heap);

// Checks the whole trie of a heap loaded from a file, reading nothing outside
// it and stopping at nothing: null when it is sound, else what is broken.
const char* MemData_CheckTrie(const FastMemory_New& heap);

// One piece of an entry's key: a branching byte, then a fragment or key rest.
// The bytes lie in the heap and stay valid until the heap next changes.
struct MemData_Segment {
  uint8_t byte;
  const uint8_t* bytes;
  uint32_t length;
};

// Bytes of a key, valid as long as the one who handed them out says.
struct MemData_Bytes {
  const uint8_t* bytes;
  uint32_t length;
  // Bytes that may be read from `bytes` on (at least `length`; 0: just
  // those): a reader may then load in fixed-size pieces past the key's end.
  uint32_t room = 0;
};

// An entry's data in the heap: valid until the heap next changes.
struct MemData_Area {
  uint8_t* address;
  uint32_t length;
};

// A position in the trie, kept on its owner's stack: seek, read or write,
// release. All of its state is offsets into the heap, so it stays valid when
// the image moves; a cursor whose trie changed under it must seek again.
// Without a path it goes up through the nodes' parent fields.
class MemData_Cursor {
 public:
  // The heap the cursor walks; none while it is fresh.
  const FastMemory_New* Heap() const { return heap_; }
  // Walks down along the key; a cursor that has sought before must be released
  // first. With the path, an exhausted key continues as if followed by zero bytes.
  void Seek(FastMemory_New& heap, const uint8_t* key, uint32_t length, bool path);
  // A leaf was reached and all of it matched.
  bool IsOnEntry() const { return leaf_.offset != 0 && unmatched_ == 0; }
  // The reference in the current node's slot for the examined byte: on an entry, its leaf.
  uint32_t ChildRef() const;
  // Opens a fresh cursor (without path) on the entry whose leaf is given.
  void SeekReference(FastMemory_New& heap, uint32_t leaf);
  // Moves count set bits on from the examined byte (count 0: the first or
  // last), then down to an entry; off the end the cursor is on none.
  void Step(bool backward, uint32_t count);
  // From an entry the next (previous) one; after a seek that found nothing,
  // the first entry after (the last before) the sought key. Needs the path.
  void Advance(bool backward) {
    // A walk's steps start on an entry with the path; anything else has a call of its own.
    if ((!hasPath_ || unmatched_ > 0 || !root_) && AdvanceOffEntry(backward)) return;
    if (backward)
      StepOn<true>();
    else
      StepOn<false>();
  }
  // Adds the sought key with room for size data bytes; the cursor then stands on it.
  void Insert(uint32_t size);
  // Gives the entry new room; its old data bytes are not kept.
  void ResizeData(uint32_t size);
  // The entry's data for writing: its bytes are marked changed.
  MemData_Area DataArea();
  // The entry's data for reading.
  MemData_Area Data() const;
  // Removes the entry with every node it leaves empty; the cursor stays
  // where the entry was, so Advance finds its neighbours.
  void Delete();
  // The entry's key in key order, root side first.
  std::vector<MemData_Segment> KeySegments() const;
  // The entry's whole key in one buffer of the cursor's own, valid until the
  // cursor next moves. With the path only the levels entered since the last
  // call are read again, so a walk in key order reads each node's bytes once.
  MemData_Bytes Key() {
    // The step that reached the entry wrote its key already (every move
    // clears keyLeaf_, and only a cursor on an entry with its path sets it).
    if (keyLeaf_ == leaf_.offset && keyLeaf_)
      return {keyBytes_.data(), keyLength_, static_cast<uint32_t>(keyBytes_.size())};
    return ReadKey();
  }
  // A cursor at the same place with its own copy of the path.
  MemData_Cursor Copy() const;
  // Frees the path and makes the cursor fresh.
  void Release();
  bool HasPath() const { return hasPath_; }

 private:
  // A root or inner node, as offsets into the image.
  // (The two 32-bit fields last: 40 bytes, copied in a few moves.)
  struct Node {
    uint64_t offset = 0;          // the block; the root's is 4096
    uint64_t fragment = 0;        // first fragment byte
    uint64_t bitmap = 0;          // the 32 bitmap bytes
    uint64_t children = 0;        // the first child reference
    uint32_t fragmentLength = 0;  // L
    uint32_t count = 0;           // children: the bitmap's set bits
  };
  struct Leaf {
    uint64_t offset = 0;         // the block; 0 when no leaf was reached
    uint64_t keyRest = 0;        // first key-rest byte
    uint32_t keyRestLength = 0;  // K
    uint64_t data = 0;           // first data byte (behind the data-length code)
    uint32_t dataLength = 0;     // D
  };
  // The node a path level was entered from, as decoded then, and the slot it was entered through.
  struct Above {
    Node node;
    uint32_t index = 0;
  };
  class Image;

  MemData_Bytes ReadKey();
  bool AdvanceOffEntry(bool backward);
  bool AdvanceFromMismatch(bool backward);
  void Enter(const Node& node);
  bool Up();
  enum { kStepNone, kStepDone, kStepInto };
  template <bool backward>
  void StepIn(uint32_t count);
  template <bool backward>
  void StepOn();
  template <bool backward>
  void WalkOn(const Image& image, int along, uint64_t child);
  template <bool backward>
  void Walk(const Image& image, uint32_t count, bool alone, int along, uint64_t child);
  template <bool backward>
  int StepAlongTails(const Image& image, uint64_t* child, bool inStep);
  template <bool backward>
  bool StepIntoNode(const Image& image, uint32_t index, int next, uint64_t found, uint32_t tailFragment);
  template <bool backward>
  bool StepAcrossNodes(const Image& image);
  void PutKeyRun(const Image& image, uint64_t& end, uint8_t byte, uint64_t from, uint32_t length, bool inNode);
  void StandOnTailEntry(const Node& tail, int bit);
  void RewriteKeyTail(const Image& image, size_t levels, uint32_t count, const uint8_t* bytes, const Node* const* nodes,
                      uint8_t leafByte, uint64_t leafAt);
  void SettleInFragment();
  uint32_t Branch(uint32_t size, uint8_t byte, uint64_t* leaf);
  void EnterBranch(uint32_t child, uint32_t rest);
  uint32_t InsertIntoFragment(uint32_t size, uint64_t* leaf);
  uint32_t InsertAtNode(uint32_t size, uint64_t* leaf);
  void PutChild(uint32_t child);
  void RemoveChild();
  void UpdatePath(uint32_t from, uint32_t to);
  // After an insertion or deletion: the records of decoded nodes are dropped.
  void ForgetDecoded();
  // Fetches ahead of a walk that stands at slot `index` of `node`, the node
  // of path level `level` (0: the root).
  template <bool backward>
  void Prefetch(const Image& image, const Node& node, uint32_t index, size_t level);
  template <bool backward>
  void PrefetchStep(const Image& image, const Node& node, uint32_t index, size_t level);
  static bool LookInto(const Image& image, uint64_t offset, bool backward);
  static bool LookIntoNode(const Image& image, uint64_t children, bool backward);
  template <bool backward>
  void PrefetchAheadChild(const Image& image, uint32_t left) const;

  FastMemory_New* heap_ = nullptr;  // none while the cursor is fresh
  uint64_t root_ = 0;               // the root's offset; 0 while the heap has none
  const uint8_t* key_ = nullptr;    // the next key byte not consumed
  uint32_t keyLeft_ = 0;            // key bytes not consumed
  Node node_;                       // the current node
  uint8_t byte_ = 0;                // the key byte under examination
  uint32_t index_ = 0;              // its child index in node_: the set bits below it
  bool padded_ = false;             // byte_ stands in for a key already exhausted
  Leaf leaf_;                       // the entry's leaf when one was reached
  uint32_t unmatched_ = 0;          // fragment or key-rest bytes that did not match
  uint32_t depth_ = 0;              // key bytes consumed, the examined byte included
  uint32_t levels_ = 0;             // inner nodes from the root down to node_
  bool hasPath_ = false;
  std::vector<uint32_t> path_;      // references of the inner nodes entered, root side first
  std::vector<Above> above_;        // with the path: for each of its levels, where it was entered from
  // The key of Key(): the bytes of path levels 0 .. keyLevels_ - 1 (each a
  // branching byte and a fragment, level i ending at keyEnds_[i]), then the
  // leaf's. A level left by Up, and every level after an insertion or a
  // deletion, is read again.
  std::vector<uint8_t> keyBytes_;
  std::vector<uint32_t> keyEnds_;
  uint32_t keyLevels_ = 0;
  // The leaf whose whole key, keyLength_ bytes, the buffer holds (0: none).
  uint64_t keyLeaf_ = 0;
  uint32_t keyLength_ = 0;
  // The node whose children the walk found to be tail nodes with their leaves
  // beside them (nothing to look into ahead of the walk); 0 for none.
  uint64_t plainTails_ = 0;
  // The next node of the current node's level in the walk's direction, as
  // read for fetching ahead (count 0: none), and the node it is next to.
  Node ahead_;
  uint64_t aheadOf_ = 0;
  // The leaf a step along the tails (or across nodes) reached, leaving the
  // path's last records in step for the next such step; any other move
  // clears it, and a cursor on another leaf has its records checked.
  uint64_t walkLeaf_ = 0;
};
