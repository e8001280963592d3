// persist/memdata.cpp - the key/value trie: node decoding, seeking, stepping, insertion and deletion.
//
// The heap is outside input when it is the data file: every reference, length
// code and child count read from it is checked against the image before the
// bytes behind it are used, and a check that fails stops the process. The
// cursor never keeps an address across a call; it resolves offsets again.
#include "persist/memdata.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

#include "error/errors.h"
#include "util/compact.h"
#include "persist/fastmem_new.h"

namespace {

constexpr uint64_t kRootOffset = kFastMemory_HeaderSize;  // the heap's first block
constexpr uint32_t kRootReference = kRootOffset / 8;
constexpr uint64_t kRootSize = 1104;
constexpr uint64_t kRootEntries = 16;
constexpr uint64_t kRootKeyBytes = 24;
constexpr uint64_t kRootKeyRest = 32;
constexpr uint64_t kRootData = 40;
constexpr uint64_t kRootBitmap = 48;
constexpr uint64_t kRootChildren = 80;
constexpr uint64_t kHead = 5;  // parent reference and byte, ahead of every length code
constexpr uint64_t kBitmapBytes = 32;
// The smallest inner node takes 56 bytes, so no chain of nodes from the root
// is longer than the heap's size / 56; a longer one is a cycle in a corrupt file.
constexpr uint64_t kSmallestInner = 56;
constexpr uint32_t kLargestLength = std::numeric_limits<int32_t>::max();  // length codes are signed
// The bytes of a block that fetching ahead may touch from its start: an
// entry's lines (PrefetchEntry) and a node's head, up to a 5-byte length code.
constexpr uint64_t kQuietBytes = 72;

uint64_t RoundUp8(uint64_t n) { return (n + 7) / 8 * 8; }

// A hint to load the line of `address` into the caches. The optimizer drops
// __builtin_prefetch on the walk's guarded paths, so on x86 it is spelled out.
inline void FetchLine(const void* address) {
#if defined(__x86_64__) || defined(__i386__)
  asm volatile("prefetcht0 %0" : : "m"(*static_cast<const char*>(address)));
#else
  __builtin_prefetch(address);
#endif
}

// The set bits of words[0 .. full) and of `partial`. The x86-64 baseline has
// no population-count instruction (std::popcount becomes a library call), so
// a copy compiled for it serves the machines that have one.
[[gnu::noinline]] uint32_t CountBitsPortable(const uint64_t* words, unsigned full, uint64_t partial) {
  uint32_t n = std::popcount(partial);
  for (unsigned w = 0; w < full; ++w) n += std::popcount(words[w]);
  return n;
}
#if defined(__x86_64__) && !defined(__POPCNT__)
__attribute__((target("popcnt"))) uint32_t CountBitsPopcnt(const uint64_t* words, unsigned full, uint64_t partial) {
  uint32_t n = std::popcount(partial);
  for (unsigned w = 0; w < full; ++w) n += std::popcount(words[w]);
  return n;
}
// Set once at start-up; read before that (by another file's start-up code)
// it is false, and the portable copy answers the same.
const bool hasPopcnt = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("popcnt") != 0;
}();
uint32_t CountBits(const uint64_t* words, unsigned full, uint64_t partial) {
  return hasPopcnt ? CountBitsPopcnt(words, full, partial) : CountBitsPortable(words, full, partial);
}
#else
uint32_t CountBits(const uint64_t* words, unsigned full, uint64_t partial) {
  return CountBitsPortable(words, full, partial);
}
#endif

// Bit b is bit b % 8 of byte b / 8: bit b % 64 of the little-endian word b / 64.
struct Bitmap {
  uint64_t words[4] = {};

  // The bitmap whose 32 bytes lie at `at`.
  static Bitmap At(const uint8_t* at) {
    Bitmap bitmap;
    std::memcpy(bitmap.words, at, sizeof bitmap.words);
    return bitmap;
  }
  uint64_t Any() const { return words[0] | words[1] | words[2] | words[3]; }
  uint32_t NonZeroWords() const { return (words[0] != 0) + (words[1] != 0) + (words[2] != 0) + (words[3] != 0); }

  bool Has(unsigned b) const { return words[b / 64] >> (b % 64) & 1; }
  void Set(unsigned b) { words[b / 64] |= uint64_t{1} << (b % 64); }
  void Clear(unsigned b) { words[b / 64] &= ~(uint64_t{1} << (b % 64)); }
  uint32_t Count() const { return CountBits(words, 4, 0); }
  // The child index of byte b: the set bits below it.
  uint32_t Below(unsigned b) const {
    return CountBits(words, b / 64, b % 64 ? words[b / 64] & ((uint64_t{1} << (b % 64)) - 1) : 0);
  }
  // The first set bit above `from` (forward from -1: the first bit), or below
  // it backward (from 256: the last); -1 when there is none.
  int Next(int from, bool backward) const {
    if (!backward) {
      for (int b = from + 1; b < 256; b = (b / 64 + 1) * 64) {
        if (uint64_t bits = words[b / 64] >> (b % 64)) return b + std::countr_zero(bits);
      }
    } else {
      for (int b = from - 1; b >= 0; b = b / 64 * 64 - 1) {
        if (uint64_t bits = words[b / 64] << (63 - b % 64)) return b - std::countl_zero(bits);
      }
    }
    return -1;
  }
};

// A path level's record still holds: the node it recorded is the one at
// `offset`, and its recorded slot still names `child`. The record's
// references were checked to lie inside the image when it was decoded.
template <class Image, class Record>
[[gnu::always_inline]] inline bool RecordHolds(const Image& image, const Record& record, uint64_t offset, uint32_t child) {
  return record.node.offset == offset && record.index < record.node.count &&
         image.Get32(record.node.children + 4 * uint64_t{record.index}) == child;
}

// Copies a decoded node in three moves (the compiler's own copy of the
// struct is a string instruction, slow to start for 40 bytes).
template <class Node>
[[gnu::always_inline]] inline void CopyNode(Node& to, const Node& from) {
  static_assert(sizeof(Node) == 40);
  char* out = reinterpret_cast<char*>(&to);
  const char* in = reinterpret_cast<const char*>(&from);
  uint8_t a[16], b[16], c[8];
  std::memcpy(a, in, 16);
  std::memcpy(b, in + 16, 16);
  std::memcpy(c, in + 32, 8);
  std::memcpy(out, a, 16);
  std::memcpy(out + 16, b, 16);
  std::memcpy(out + 32, c, 8);
}

struct Code {
  int32_t value;  // negative: the one's complement of a fragment length
  uint32_t size;  // bytes of the code
};

uint32_t EncodeLength(uint32_t value, uint8_t* out) {
  return static_cast<uint32_t>(Compact_Encode(value, out) - out);
}

// An inner node's block, built in memory before any allocation so that no
// address into the heap is held across one.
std::vector<uint8_t> InnerBlock(uint32_t parent, uint8_t byte, const uint8_t* fragment, uint32_t length,
                                const Bitmap& bitmap, const uint32_t* children, uint32_t count) {
  uint32_t codeSize = Compact_Size(~length);
  uint64_t bitmapAt = kHead + RoundUp8(uint64_t{codeSize} + length);
  std::vector<uint8_t> block(bitmapAt + kBitmapBytes + 4 * uint64_t{count});
  std::memcpy(block.data(), &parent, 4);
  block[4] = byte;
  Compact_Encode(~length, block.data() + kHead);
  if (length) std::memcpy(block.data() + kHead + codeSize, fragment, length);
  std::memcpy(block.data() + bitmapAt, bitmap.words, kBitmapBytes);
  if (count) std::memcpy(block.data() + bitmapAt + kBitmapBytes, children, 4 * uint64_t{count});
  return block;
}

}  // namespace

// The heap seen through offsets: reads that check what the image holds, and
// writes that mark what they change.
//
// The image moves only in GrowIfNearlyFull, which nothing here calls, so its
// address is taken once for the view's life; the data file's image grows in
// place when an allocation does not fit, so the size is taken again after
// each allocation.
// A node read from the data file that does not add up: the data file is
// outside input, and stops the run in order (see FastMemory_StopOnDamage).
[[noreturn]] void Damaged(const FastMemory_New& heap, int line = 335) {
  FastMemory_StopOnDamage(heap, "a node of its trie does not add up", "persist/memdata", line);
}

class MemData_Cursor::Image {
 public:
  FastMemory_New& Heap() const { return heap_; }
  explicit Image(FastMemory_New& heap)
      : heap_(heap),
        base_(reinterpret_cast<uint8_t*>(heap.Address())),
        total_(heap.Total()),
        nodeSpan_(total_ - std::min<uint64_t>(total_, kRootOffset + kHead)),
        quietSpan_(total_ - std::min<uint64_t>(total_, kRootOffset + kQuietBytes - 1)),
        outer_(innermost_) {
    innermost_ = this;
  }
  ~Image() { innermost_ = outer_; }
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;

  uint8_t* At(uint64_t offset) const { return base_ + offset; }
  uint64_t Total() const { return total_; }
  // After an allocation, which may have grown the image in place: every
  // view of the heap alive on the stack (an operation's view and the views
  // of the steps it calls) takes the new size.
  void Resized() {
    if (heap_.Total() == total_) return;
    for (Image* view = innermost_; view; view = view->outer_) {
      if (&view->heap_ != &heap_) continue;
      ZUV_ASSERT(reinterpret_cast<uint8_t*>(heap_.Address()) == view->base_, "the image grows in place");
      view->total_ = heap_.Total();
      view->nodeSpan_ = view->total_ - std::min<uint64_t>(view->total_, kRootOffset + kHead);
      view->quietSpan_ = view->total_ - std::min<uint64_t>(view->total_, kRootOffset + kQuietBytes - 1);
    }
  }
  // More levels than any chain from the root has in an image of `total`
  // bytes (total / kSmallestInner), without the division: the walk asks at
  // every step.
  static bool TooDeep(uint64_t levels, uint64_t total) { return levels * kSmallestInner > total; }
  bool TooDeep(uint64_t levels) const { return TooDeep(levels, total_); }

  uint32_t Get32(uint64_t offset) const {
    uint32_t value;
    std::memcpy(&value, At(offset), 4);
    return value;
  }
  void Put32(uint64_t offset, uint32_t value) { Write(offset, &value, 4); }
  void Add64(uint64_t offset, uint64_t delta) {
    uint64_t value;
    std::memcpy(&value, At(offset), 8);
    value += delta;
    Write(offset, &value, 8);
  }
  void Write(uint64_t offset, const void* bytes, uint64_t n) {
    if (n == 0) return;
    std::memmove(At(offset), bytes, n);
    heap_.Touch(At(offset), n);
  }

  uint32_t Allocate(uint64_t n) {
    uint32_t reference = MemData_Reference(heap_, heap_.Allocate(n));
    Resized();
    return reference;
  }
  void AllocatePair(uint64_t first, uint64_t second, uint32_t* firstReference, uint32_t* secondReference) {
    void* secondBlock = nullptr;
    *firstReference = MemData_Reference(heap_, heap_.AllocatePair(first, second, &secondBlock));
    *secondReference = MemData_Reference(heap_, secondBlock);
    Resized();
  }
  uint32_t AllocateWith(const std::vector<uint8_t>& block) {
    uint32_t reference = Allocate(block.size());
    Write(uint64_t{reference} * 8, block.data(), block.size());
    return reference;
  }
  void Free(uint64_t offset, uint64_t n) { heap_.Free(At(offset), n); }

  // A reference read from the image must name a block behind the header and
  // inside the image: otherwise later reads would leave the image and writes
  // would land in the allocator's lists.
  uint64_t NodeOffset(uint32_t reference) const {
    uint64_t offset = uint64_t{reference} * 8;
    // reference == 0 || offset < kRootOffset || offset + kHead + 1 > Total(), in one compare.
    if (offset - kRootOffset >= nodeSpan_) Damaged(heap_, 940);
    return offset;
  }

  // The block a reference names when its first kQuietBytes lie inside the
  // image, else 0: for prefetching, which must never fail.
  uint64_t QuietOffset(uint32_t reference) const {
    uint64_t offset = uint64_t{reference} * 8;
    // reference && offset >= kRootOffset && offset + kQuietBytes <= Total(), in one compare.
    return offset - kRootOffset < quietSpan_ ? offset : 0;
  }
  // Fetches the lines of [offset - before, offset + after), clipped to the
  // image: a line of the block the walk does not read would only take
  // memory bandwidth.
  void PrefetchAround(uint64_t offset, uint64_t before, uint64_t after) const {
    if (!offset) return;
    uint64_t from = (offset - std::min(offset, before)) & ~uint64_t{63};
    uint64_t to = std::min(offset + after, total_);
    for (uint64_t line = from; line < to; line += 64) FetchLine(base_ + line);
  }
  // An entry the walk enters next: a leaf (its head and the start of its
  // data), or the tail node made with its leaf right in front of it, which
  // a walk reads with the leaf.
  // The lines of [offset - 16, offset + 72): three fetches 44 bytes apart
  // meet every line of it, without a loop.
  [[gnu::always_inline]] void PrefetchEntry(uint64_t offset) const {
    if (!offset) return;  // a QuietOffset: kQuietBytes of the image from there, 16 before it
    FetchLine(base_ + offset - 16);
    FetchLine(base_ + offset + 28);
    FetchLine(base_ + offset + 71);
  }

  // The root or inner node at `offset` when it is one whose head, bitmap and
  // children lie inside the image: for prefetching, which reads nothing
  // else and never fails.
  [[gnu::always_inline]] bool QuietNode(uint64_t offset, Node& node) const {
    uint64_t total = Total();
    if (offset == kRootOffset) {
      if (kRootOffset + kRootSize > total) return false;
      node = Root();
      return true;
    }
    Compact_Decoded code;
    if (!offset || !Compact_TryDecode(At(offset + kHead), At(total), code) || static_cast<int32_t>(code.value) >= 0)
      return false;
    node.offset = offset;
    node.fragmentLength = ~code.value;
    node.fragment = offset + kHead + code.size;
    node.bitmap = offset + kHead + RoundUp8(uint64_t{code.size} + node.fragmentLength);
    if (node.bitmap + kBitmapBytes > total) return false;
    node.count = BitmapOf(node).Count();
    node.children = node.bitmap + kBitmapBytes;
    return node.children + 4 * uint64_t{node.count} <= total;
  }
  // The block in a node's slot `at` (quietly: 0 for none).
  uint64_t QuietChild(const Node& node, uint64_t at) const {
    return at < node.count ? QuietOffset(Get32(node.children + 4 * at)) : 0;
  }

  // The length code at `offset`, decoded in place; the image's end bounds
  // it, so that a code cut by the end cannot make the decoder read past it.
  [[gnu::always_inline]] Code CodeAt(uint64_t offset) const {
    uint64_t total = Total();
    Compact_Decoded code;
    // The one- and two-byte forms, the common ones, when two bytes lie inside the image.
    if (offset + 1 < total && Compact_DecodeShort(At(offset), code)) return {static_cast<int32_t>(code.value), code.size};
    if (offset >= total || !Compact_TryDecode(At(offset), At(total), code)) Damaged(heap_);
    return {static_cast<int32_t>(code.value), code.size};
  }

  Node Root() const {
    // The root's fixed block must lie inside the image like any other node.
    if (kRootOffset + kRootSize > Total()) Damaged(heap_);
    Node root;
    root.offset = kRootOffset;
    root.bitmap = kRootOffset + kRootBitmap;
    root.children = kRootOffset + kRootChildren;
    root.count = BitmapOf(root).Count();
    return root;
  }

  // The inner node whose length code is `code`; its fragment, bitmap and
  // children are checked to lie inside the image before anything reads them.
  Node InnerFrom(uint64_t offset, Code code) const {
    uint64_t total = Total();
    Node node;
    node.offset = offset;
    node.fragmentLength = ~static_cast<uint32_t>(code.value);
    node.fragment = offset + kHead + code.size;
    node.bitmap = offset + kHead + RoundUp8(uint64_t{code.size} + node.fragmentLength);
    if (node.bitmap + kBitmapBytes > total) Damaged(heap_);
    node.count = CountAt(At(node.bitmap));
    node.children = node.bitmap + kBitmapBytes;
    if (node.children + 4 * uint64_t{node.count} > total) Damaged(heap_);
    return node;
  }
  // InnerFrom for the walk's common child, a tail node: answers its only
  // set bit and sets `leaf` to its child, checked as ChildUnder checks it;
  // -1 for a node with more children (or none). A tail node's bit is the
  // byte its child carries, so the child is read first and the bitmap only
  // compared with that one bit; anything else is decoded and checked as
  // InnerFrom and ChildUnder do, in their order.
  [[gnu::always_inline]] int TailFrom(uint64_t offset, Code code, Node& node, uint64_t& leaf) const {
    uint64_t total = Total();
    node.offset = offset;
    node.fragmentLength = ~static_cast<uint32_t>(code.value);
    node.fragment = offset + kHead + code.size;
    node.bitmap = offset + kHead + RoundUp8(uint64_t{code.size} + node.fragmentLength);
    node.children = node.bitmap + kBitmapBytes;
    // The bitmap and one reference inside the image (the bitmap's own check comes below).
    if (node.children + 4 <= total) {
      uint64_t child = uint64_t{Get32(node.children)} * 8;
      if (child - kRootOffset < nodeSpan_) {
        unsigned byte = At(child)[4];
        uint64_t one = uint64_t{1} << (byte % 64);
        if (BitmapWord(node, byte / 64) == one &&
            (BitmapWord(node, 0) | BitmapWord(node, 1) | BitmapWord(node, 2) | BitmapWord(node, 3)) == one) {
          node.count = 1;
          leaf = child;
          return static_cast<int>(byte);
        }
      }
    }
    if (node.bitmap + kBitmapBytes > total) Damaged(heap_);
    node.count = CountAt(At(node.bitmap));
    if (node.children + 4 * uint64_t{node.count} > total) Damaged(heap_);
    if (node.count != 1) return -1;
    int bit = NextBit(node, -1, false);
    leaf = ChildUnder(node, 0, static_cast<uint8_t>(bit));
    return bit;
  }
  Node Inner(uint64_t offset) const {
    Code code = CodeAt(offset + kHead);
    if (code.value >= 0) Damaged(heap_);
    return InnerFrom(offset, code);
  }
  Node Load(uint64_t offset) const { return offset == kRootOffset ? Root() : Inner(offset); }

  // The leaf whose key-rest code is `code`; its key rest and data are checked
  // to lie inside the image.
  [[gnu::always_inline]] Leaf LeafFrom(uint64_t offset, Code code) const {
    uint64_t total = Total();
    Leaf leaf;
    leaf.offset = offset;
    leaf.keyRest = offset + kHead + code.size;
    leaf.keyRestLength = static_cast<uint32_t>(code.value);
    // A code at or past the image's end stops CodeAt with the same error.
    Code data = CodeAt(leaf.keyRest + leaf.keyRestLength);
    if (data.value < 0) Damaged(heap_);
    leaf.data = leaf.keyRest + leaf.keyRestLength + data.size;
    leaf.dataLength = static_cast<uint32_t>(data.value);
    if (leaf.data + leaf.dataLength > total) Damaged(heap_);
    return leaf;
  }

  // TailFrom for a tail node whose only child is a leaf, the leaf decoded
  // into `leafOut` too: the child's bit, or -1 for any other shape, with
  // `leafOut` untouched.
  [[gnu::always_inline]] int TailOverLeaf(uint64_t offset, Code code, Node& node, uint64_t& leafAt,
                                          Leaf& leafOut) const {
    int bit = TailFrom(offset, code, node, leafAt);
    if (bit < 0) return -1;
    Code leafCode = CodeAt(leafAt + kHead);
    if (leafCode.value < 0) return -1;
    leafOut = LeafFrom(leafAt, leafCode);
    return bit;
  }
  Leaf LeafAt(uint64_t offset) const { return LeafFrom(offset, CodeAt(offset + kHead)); }

  // The set bits of the bitmap at `at`; a tail node's single one, the
  // walk's common case, without counting: when all words together have at
  // most one bit position set, each word that is not zero holds just that bit.
  static uint32_t CountAt(const uint8_t* at) {
    Bitmap bitmap = Bitmap::At(at);
    uint64_t any = bitmap.Any();
    if ((any & (any - 1)) == 0) return bitmap.NonZeroWords();
    return bitmap.Count();
  }
  Bitmap BitmapOf(const Node& node) const { return Bitmap::At(At(node.bitmap)); }
  // Bitmap reads in place, a word at a time: as Bitmap::Has and Bitmap::Next.
  uint64_t BitmapWord(const Node& node, unsigned w) const {
    uint64_t word;
    std::memcpy(&word, At(node.bitmap + 8 * uint64_t{w}), 8);
    return word;
  }
  bool HasBit(const Node& node, int b) const {
    return b >= 0 && b < 256 && (BitmapWord(node, static_cast<unsigned>(b) / 64) >> (b % 64) & 1);
  }
  [[gnu::always_inline]] int NextBit(const Node& node, int from, bool backward) const {
    if (!backward) {
      for (int b = from + 1; b < 256; b = (b / 64 + 1) * 64) {
        if (uint64_t bits = BitmapWord(node, static_cast<unsigned>(b) / 64) >> (b % 64)) return b + std::countr_zero(bits);
      }
    } else {
      for (int b = from - 1; b >= 0; b = b / 64 * 64 - 1) {
        if (uint64_t bits = BitmapWord(node, static_cast<unsigned>(b) / 64) << (63 - b % 64)) return b - std::countl_zero(bits);
      }
    }
    return -1;
  }
  uint32_t ChildAt(const Node& node, uint32_t index) const {
    if (index >= node.count) Damaged(heap_, 353);
    return Get32(node.children + 4 * uint64_t{index});
  }
  // The block in slot `index`, entered through `byte`: Up goes back through
  // the child's own byte, so it must be the one the child hangs under.
  uint64_t ChildUnder(const Node& node, uint32_t index, uint8_t byte) const {
    uint64_t child = NodeOffset(ChildAt(node, index));
    if (At(child)[4] != byte) Damaged(heap_);
    return child;
  }
  static uint64_t SizeOf(const Node& node) { return node.children + 4 * uint64_t{node.count} - node.offset; }
  static uint64_t SizeOf(const Leaf& leaf) { return leaf.data + leaf.dataLength - leaf.offset; }

  // Points the slot that names the block at `offset` in its parent (found
  // through the block's parent field and byte) at `to`; false when the parent
  // does not hold the block there.
  bool Repoint(uint64_t offset, uint32_t to) {
    uint8_t byte = At(offset)[4];
    Node parent = Load(NodeOffset(Get32(offset)));
    Bitmap bitmap = BitmapOf(parent);
    if (!bitmap.Has(byte)) return false;
    uint64_t slot = parent.children + 4 * uint64_t{bitmap.Below(byte)};
    if (Get32(slot) != offset / 8) return false;
    Put32(slot, to);
    return true;
  }

  // Names `parent` in the parent field of every child of a node.
  void Adopt(const uint32_t* children, uint32_t count, uint32_t parent) {
    for (uint32_t i = 0; i < count; ++i) Put32(NodeOffset(children[i]), parent);
  }
  std::vector<uint32_t> Children(const Node& node) const {
    std::vector<uint32_t> children(node.count);
    if (node.count) std::memcpy(children.data(), At(node.children), 4 * uint64_t{node.count});
    return children;
  }

  // Moves a node that gains or loses a child into a new block: the node's
  // head and fragment with `bitmap` and `children`, named by the children
  // and by the parent's slot; the old block is freed. Answers the new
  // reference, or 0 when the parent does not hold the node there.
  uint32_t Relocate(const Node& node, const Bitmap& bitmap, const std::vector<uint32_t>& children) {
    uint64_t count = children.size();
    std::vector<uint8_t> block(At(node.offset), At(node.bitmap));
    block.resize(block.size() + kBitmapBytes + 4 * count);
    std::memcpy(block.data() + (node.bitmap - node.offset), bitmap.words, kBitmapBytes);
    std::memcpy(block.data() + (node.children - node.offset), children.data(), 4 * count);
    uint32_t copy = AllocateWith(block);
    Adopt(children.data(), static_cast<uint32_t>(count), copy);
    if (!Repoint(node.offset, copy)) return 0;
    Free(node.offset, SizeOf(node));
    return copy;
  }

 private:
  FastMemory_New& heap_;
  uint8_t* base_;
  uint64_t total_;
  // The offsets past kRootOffset at which a node's head (kHead + 1 bytes),
  // or for a quiet read kQuietBytes, lie inside the image are those below these.
  uint64_t nodeSpan_;
  uint64_t quietSpan_;
  Image* outer_;                   // the view made before this one and still alive
  static inline Image* innermost_ = nullptr;   // the last view made; main thread only
};

// ---------------------------------------------------------------------------
// References and the root

uint32_t MemData_Reference(const FastMemory_New& heap, const void* address) {
  uintptr_t start = reinterpret_cast<uintptr_t>(heap.Address());
  uintptr_t offset = reinterpret_cast<uintptr_t>(address) - start;
  if (offset % 8 != 0)
    Error_Fatal("Internal Error 7me30: start=%p p=%p", static_cast<const void*>(heap.Address()), address);
  ZUV_ASSERT(reinterpret_cast<uintptr_t>(address) >= start && offset < heap.Total(),
             "a reference names a block of its own heap");
  return static_cast<uint32_t>(offset / 8);
}

char* MemData_Resolve(const FastMemory_New& heap, uint32_t reference) {
  if (reference == 0) Damaged(heap, 24);
  uint64_t offset = uint64_t{reference} * 8;
  // A reference kept in the data file may name no block of the heap at all.
  if (offset < kRootOffset || offset >= heap.Total()) Damaged(heap, 267);
  return heap.Address() + offset;
}

void MemData_CreateRoot(FastMemory_New& heap) {
  if (heap.Root()) return;
  char* root = static_cast<char*>(heap.Allocate(kRootSize));
  // Everything finds the root at the heap's first block: elsewhere it would be lost.
  if (root != heap.Address() + kRootOffset) Error_Raise(7, "persist/memdata", 275);
  root[5] = 0;
  std::memset(root + kRootEntries, 0, kRootBitmap + kBitmapBytes - kRootEntries);
  heap.Touch(root + 5, 1);
  heap.Touch(root + kRootEntries, kRootBitmap + kBitmapBytes - kRootEntries);
}

// ---------------------------------------------------------------------------
// Seeking

void MemData_Cursor::Enter(const Node& node) {
  walkLeaf_ = 0;
  if (Image::TooDeep(++levels_, heap_->Total())) Damaged(*heap_);
  if (hasPath_) {
    path_.push_back(static_cast<uint32_t>(node.offset / 8));
    above_.push_back({node_, index_});
  }
  node_ = node;
}

void MemData_Cursor::Seek(FastMemory_New& heap, const uint8_t* key, uint32_t length, bool path) {
  if (heap_) Error_Raise(7, "persist/memdata", 1021);
  heap_ = &heap;
  key_ = key;
  keyLeft_ = length;
  hasPath_ = path;
  if (!heap.Root()) return;
  Image image(heap);
  root_ = kRootOffset;
  node_ = image.Root();
  // Consumes the key bytes that equal `bytes`; answers how many did.
  auto match = [this](const uint8_t* bytes, uint32_t n) {
    uint32_t matched = 0;
    while (matched < n && matched < keyLeft_ && key_[matched] == bytes[matched]) ++matched;
    key_ += matched;
    keyLeft_ -= matched;
    return matched;
  };
  for (;;) {
    if (keyLeft_ == 0) {
      // Store keys are prefix-free: a key used up inside the trie is a trie that changed under it.
      if (!hasPath_) Damaged(heap, 1040);
      byte_ = 0;
      padded_ = true;
    } else {
      byte_ = *key_++;
      --keyLeft_;
    }
    ++depth_;
    Bitmap bitmap = image.BitmapOf(node_);
    index_ = bitmap.Below(byte_);
    if (!bitmap.Has(byte_)) return;
    uint64_t child = image.ChildUnder(node_, index_, byte_);
    Code code = image.CodeAt(child + kHead);
    if (code.value >= 0) {
      leaf_ = image.LeafFrom(child, code);
      unmatched_ = leaf_.keyRestLength - match(image.At(leaf_.keyRest), leaf_.keyRestLength);
      return;
    }
    Enter(image.InnerFrom(child, code));
    uint32_t matched = match(image.At(node_.fragment), node_.fragmentLength);
    depth_ += matched;
    if (matched < node_.fragmentLength) {
      unmatched_ = node_.fragmentLength - matched;
      return;
    }
  }
}

uint32_t MemData_Cursor::ChildRef() const {
  if (!root_) return 0;
  return Image(*heap_).ChildAt(node_, index_);
}

void MemData_Cursor::SeekReference(FastMemory_New& heap, uint32_t leaf) {
  if (heap_) Error_Raise(7, "persist/memdata", 1091);
  heap_ = &heap;
  if (!heap.Root()) Error_Raise(7, "persist/memdata", 1098);
  if (leaf == 0) Damaged(heap, 24);
  Image image(heap);
  root_ = kRootOffset;
  uint64_t offset = image.NodeOffset(leaf);
  Code code = image.CodeAt(offset + kHead);
  if (code.value < 0) Damaged(heap, 1102);
  Leaf found = image.LeafFrom(offset, code);

  // Up the parent fields to the root, counting the levels and key bytes.
  uint64_t parent = image.NodeOffset(image.Get32(offset));
  uint32_t levels = 0;
  uint32_t depth = 1;
  for (uint64_t above = parent; above != kRootOffset; above = image.NodeOffset(image.Get32(above))) {
    Node node = image.Inner(above);
    if (image.TooDeep(++levels)) Damaged(image.Heap());
    depth += node.fragmentLength + 1;
  }
  node_ = image.Load(parent);
  byte_ = image.At(offset)[4];
  Bitmap bitmap = image.BitmapOf(node_);
  index_ = bitmap.Below(byte_);
  // A leaf that its parent does not hold under its byte is no entry of this trie.
  if (!bitmap.Has(byte_) || image.ChildAt(node_, index_) != leaf) Damaged(heap, 1102);
  leaf_ = found;
  levels_ = levels;
  depth_ = depth;
}

// ---------------------------------------------------------------------------
// Stepping

// Moves to the node above, with the current node's slot as the examined
// byte; false at the root.
bool MemData_Cursor::Up() {
  if (node_.offset == root_) return false;
  keyLeaf_ = 0;
  walkLeaf_ = 0;
  Image image(*heap_);
  uint32_t parent;
  const Above* saved = nullptr;  // popped once used
  if (hasPath_) {
    // The path ends with the current node; the node above comes before it, or is the root.
    if (path_.empty()) Error_Raise(7, "persist/memdata", 1448);
    path_.pop_back();
    if (keyLevels_ > path_.size()) keyLevels_ = static_cast<uint32_t>(path_.size());
    parent = path_.empty() ? kRootReference : path_.back();
    if (above_.size() == path_.size() + 1) {
      saved = &above_.back();
    } else {
      above_.clear();  // out of step with the path: Up decodes from here on
    }
  } else {
    parent = image.Get32(node_.offset);
  }
  // Going up further than the cursor came down means the parent fields loop.
  if (levels_ == 0) Damaged(image.Heap());
  --levels_;
  uint8_t byte = image.At(node_.offset)[4];
  depth_ -= node_.fragmentLength + 1;
  uint64_t parentOffset = image.NodeOffset(parent);
  // The node above as the cursor left it when it came down, when it still
  // holds the current node in that slot: nothing to decode again. An
  // insertion or deletion through this cursor drops the record, as nodes
  // move and freed blocks come back as others.
  uint32_t self = static_cast<uint32_t>(node_.offset / 8);
  if (saved && RecordHolds(image, *saved, parentOffset, self)) {
    node_ = saved->node;
    index_ = saved->index;
  } else {
    node_ = image.Load(parentOffset);
    index_ = image.BitmapOf(node_).Below(byte);
  }
  if (saved) above_.pop_back();
  byte_ = byte;
  padded_ = false;
  return true;
}

// A seek that stopped inside the current node's fragment now stands at the
// node itself, as if the whole fragment had been consumed.
void MemData_Cursor::SettleInFragment() {
  depth_ += unmatched_ + 1;
  unmatched_ = 0;
}

// Walking in key order, every entry costs a miss of the block below the
// current node, and those blocks lie anywhere in the heap. The walk does
// little work per entry, so it waits on memory unless many of those misses
// are under way at once: the node in hand names the children the next steps
// enter, and each step starts the fetch of the one kAhead steps on. A child
// fetched that long ago has arrived by the time the walk is kLookInto steps
// from it; it is then read, and a node under it has its first children
// fetched (a tail node its leaf, which lies elsewhere in files written by
// earlier builds; a node whose first children have their leaves beside them
// is not looked into further). From kAhead slots before a node's end on, the
// next node of the same level, fetched when this one began and decoded once,
// hands out one child a step, so that the window runs on across node
// boundaries. Only reads that stay inside the image are made.
namespace {
constexpr uint32_t kAhead = 12;
constexpr uint32_t kLookInto = 3;
}  // namespace

// Fetches what lies below the block at `offset` (a QuietOffset, or 0): a
// leaf has nothing, a tail node its leaf unless it lies beside the node,
// another node its first children. Answers false when there was nothing to
// fetch: a tail node whose leaf came with it.
[[gnu::noinline]] bool MemData_Cursor::LookInto(const Image& image, uint64_t offset, bool backward) {
  if (!offset) return true;  // a QuietOffset: kQuietBytes of the image from there
  uint64_t total = image.Total();
  // The length code lies inside those bytes.
  const uint8_t* head = image.At(offset + kHead);
  Compact_Decoded code;
  if (!Compact_DecodeShort(head, code) && !Compact_TryDecode(head, image.At(total), code)) return true;
  if (static_cast<int32_t>(code.value) >= 0) return true;  // a leaf: nothing below it
  uint64_t bitmap = offset + kHead + RoundUp8(uint64_t{code.size} + ~code.value);
  if (bitmap + kBitmapBytes + 4 > total) return true;
  uint64_t children = bitmap + kBitmapBytes;
  const uint8_t* words = image.At(bitmap);
  uint64_t w0, w1, w2, w3;
  std::memcpy(&w0, words, 8);
  std::memcpy(&w1, words + 8, 8);
  std::memcpy(&w2, words + 16, 8);
  std::memcpy(&w3, words + 24, 8);
  uint64_t any = w0 | w1 | w2 | w3;
  // One bit position in all: a tail node, the common case. (Only a corrupt
  // bitmap has that bit in more than one word; the walk's own decoding
  // stops at it, and fetching ahead only reads inside the image.) The rest
  // goes to a call of its own, so that this one saves fewer registers.
  if (any == 0 || (any & (any - 1)) != 0)
    return LookIntoNode(image, children, backward);
  uint64_t leaf = image.QuietOffset(image.Get32(children));
  // This system makes the leaf right in front of its tail node, and the
  // node's fetch brought it; a leaf elsewhere (older files) is fetched.
  if (leaf + 64 > offset && leaf < offset + 128) return false;
  image.PrefetchEntry(leaf);
  return true;
}

// LookInto for a node with other than one child, at `children` (the
// bitmap and one reference checked to lie inside the image): its first
// children are fetched.
[[gnu::noinline]] bool MemData_Cursor::LookIntoNode(const Image& image, uint64_t children, bool backward) {
  uint32_t below = Image::CountAt(image.At(children - kBitmapBytes));
  if (children + 4 * uint64_t{below} > image.Total()) return true;
  uint32_t n = std::min<uint32_t>(below, 4);
  for (uint32_t i = 0; i < n; ++i)
    image.PrefetchEntry(image.QuietOffset(image.Get32(children + 4 * uint64_t{backward ? below - 1 - i : i})));
  return true;
}

// With `left` slots after the current one (at most kAhead), the child of
// the next node (ahead_) that lies kAhead steps on; at kAhead, none.
template <bool backward>
[[gnu::always_inline]] inline void MemData_Cursor::PrefetchAheadChild(const Image& image, uint32_t left) const {
  uint32_t i = kAhead - 1 - left;
  if (i < ahead_.count) image.PrefetchEntry(image.QuietChild(ahead_, backward ? ahead_.count - 1 - i : i));
}

// Most steps of a walk fetch one block and nothing else: the child kAhead
// slots on, or, near the node's end, the next node's child that far on.
// Those are done here, as Prefetch does them, without its call; the first
// slot of a node and the steps that set up the next node go to Prefetch.
template <bool backward>
[[gnu::always_inline]] inline void MemData_Cursor::PrefetchStep(const Image& image, const Node& node, uint32_t index,
                                                                 size_t level) {
  uint32_t count = node.count;
  uint32_t left = backward ? index : count - 1 - index;  // slots after this one
  // A node whose first children were tail nodes with their leaves beside
  // them is not looked into; others have the child kLookInto slots on looked into.
  bool lookAhead = plainTails_ != node.offset && kLookInto <= left;
  if (left != count - 1) {
    if (left > kAhead) {
      image.PrefetchEntry(
          image.QuietOffset(image.Get32(node.children + 4 * uint64_t{backward ? index - kAhead : index + kAhead})));
    } else if (left < kAhead && aheadOf_ == node.offset && node.offset != root_) {
      PrefetchAheadChild<backward>(image, left);
    } else {
      Prefetch<backward>(image, node, index, level);
      return;
    }
    if (lookAhead) {
      uint32_t at = backward ? index - kLookInto : index + kLookInto;
      LookInto(image, image.QuietOffset(image.Get32(node.children + 4 * uint64_t{at})), backward);
    }
    return;
  }
  Prefetch<backward>(image, node, index, level);
}

// Appends a branching byte and its run of key bytes at `end` of the key
// buffer, grown only when it must. The buffer keeps 32 bytes of room behind
// the key, so that a short run is a fixed-size copy when 32 bytes from its
// start lie in the image: known for a decoded node's fragment (`inNode`),
// which its bitmap follows. The run was checked to lie inside the image.
[[gnu::always_inline]] inline void MemData_Cursor::PutKeyRun(const Image& image, uint64_t& end, uint8_t byte, uint64_t from,
                                      uint32_t length, bool inNode) {
  if (end + 1 + length + 32 > keyBytes_.size())
    keyBytes_.resize(std::max<uint64_t>(2 * keyBytes_.size(), end + 1 + length + 32 + 64));
  uint8_t* to = keyBytes_.data() + end;
  to[0] = byte;
  if (length <= 32 && (inNode || from + 32 <= image.Total()))
    std::memcpy(to + 1, image.At(from), 32);
  else
    std::memcpy(to + 1, image.At(from), length);
  end += 1 + length;
  if (end > std::numeric_limits<uint32_t>::max()) Damaged(image.Heap());
}

// The cursor on the entry of a tail node reached in place, its only child under `bit`.
// The step started on an entry (no unmatched bytes, no padding) or cleared those.
[[gnu::always_inline]] inline void MemData_Cursor::StandOnTailEntry(const Node& tail, int bit) {
  if (&tail != &node_) CopyNode(node_, tail);
  byte_ = static_cast<uint8_t>(bit);
  index_ = 0;
}

// After a step that put new nodes in the path's last `count` levels in
// place (each entered through `bytes[i]`) and reached the leaf at `leafAt`
// under `leafByte`: when the key buffer holds the levels above, those
// levels and the leaf's bytes are written behind them and the buffer holds
// the entry's key; else the levels from there on are left to be read again.
[[gnu::always_inline]] inline void MemData_Cursor::RewriteKeyTail(const Image& image, size_t levels, uint32_t count,
                                                                   const uint8_t* bytes, const Node* const* nodes,
                                                                   uint8_t leafByte, uint64_t leafAt) {
  // keyEnds_ holds at least keyLevels_ levels, so a buffer that has all
  // `levels` levels already (the last step's) needs no size check.
  if (keyLevels_ < levels && (keyLevels_ + count < levels || keyEnds_.size() < levels)) {
    if (keyLevels_ > levels - count) keyLevels_ = static_cast<uint32_t>(levels - count);
    keyLeaf_ = 0;
    return;
  }
  uint64_t end = levels > count ? keyEnds_[levels - count - 1] : 0;
  for (uint32_t i = 0; i < count; ++i) {
    PutKeyRun(image, end, bytes[i], nodes[i]->fragment, nodes[i]->fragmentLength, true);
    keyEnds_[levels - count + i] = static_cast<uint32_t>(end);
  }
  keyLevels_ = static_cast<uint32_t>(levels);
  if (leaf_.keyRestLength == 0)
    keyBytes_[end++] = leafByte;  // PutKeyRun left room behind the run
  else
    PutKeyRun(image, end, leafByte, leaf_.keyRest, leaf_.keyRestLength, false);
  keyLength_ = static_cast<uint32_t>(end);
  keyLeaf_ = leafAt;
}

// The walk's common step, from the only entry of a tail node T to the entry
// in the parent P's next slot, in one go: P as recorded on the way down
// (after the checks Up makes of that record), its next set bit, and the
// child C in that slot, checked as ChildUnder checks it. When C is a tail
// node whose only child is a leaf, the usual shape, C takes T's place in
// the path and the key's last level is rewritten in place: nothing is
// pushed or popped, and every read is checked as the generic walk checks
// it. Answers kStepNone, with nothing changed, when the record is out of
// step or P has no next slot; kStepDone on C's entry; kStepInto, with the
// cursor at P's next slot, when C is anything else, which the caller
// enters.
template <bool backward>
[[gnu::always_inline]] inline int MemData_Cursor::StepAlongTails(const Image& image, uint64_t* child, bool inStep) {
  size_t levels = path_.size();
  // A record the last step along the tails left is in step with the path by
  // how that step made it; any other is checked here.
  if (!inStep && (!hasPath_ || levels == 0 || above_.size() != levels || levels_ == 0)) return kStepNone;
  Above& above = above_.back();
  const Node& parent = above.node;
  // RecordHolds, in two halves: the first is known to hold after an in-place step.
  if (!inStep && (parent.offset != (levels >= 2 ? uint64_t{path_[levels - 2]} * 8 : root_) || above.index >= parent.count))
    return kStepNone;
  // The parent's references lie inside the image: its decoding checked them.
  if (image.Get32(parent.children + 4 * uint64_t{above.index}) != node_.offset / 8) return kStepNone;
  int next = image.NextBit(parent, image.At(node_.offset)[4], backward);
  uint32_t index = backward ? above.index - 1 : above.index + 1;
  if (next < 0 || index >= parent.count) return StepAcrossNodes<backward>(image) ? kStepDone : kStepNone;
  uint64_t found = image.NodeOffset(image.Get32(parent.children + 4 * uint64_t{index}));
  // The fetches start before the walk waits for the child's block.
  PrefetchStep<backward>(image, parent, index, levels - 1);
  if (image.At(found)[4] != next) Damaged(image.Heap());
  Code code = image.CodeAt(found + kHead);
  // C is decoded straight into node_, which T leaves from here on.
  uint32_t tailFragment = node_.fragmentLength;
  if (code.value < 0) {
    uint64_t leafAt = 0;
    int bit = image.TailOverLeaf(found, code, node_, leafAt, leaf_);
    if (bit >= 0) {
      // Up one level and down one: levels_ stays, and was checked on the way down.
      depth_ = depth_ - tailFragment + node_.fragmentLength;
      path_.back() = static_cast<uint32_t>(found / 8);
      above.index = index;
      StandOnTailEntry(node_, bit);
      const uint8_t bytes[1] = {static_cast<uint8_t>(next)};
      const Node* nodes[1] = {&node_};
      RewriteKeyTail(image, levels, 1, bytes, nodes, static_cast<uint8_t>(bit), leafAt);
      walkLeaf_ = leafAt;
      return kStepDone;
    } else if (node_.count > 1 && StepIntoNode<backward>(image, index, next, found, tailFragment)) {
      return kStepDone;
    }
  }
  path_.pop_back();
  if (keyLevels_ > levels - 1) keyLevels_ = static_cast<uint32_t>(levels - 1);
  --levels_;
  depth_ -= tailFragment + 1;
  node_ = parent;
  above_.pop_back();  // `parent` is gone from here on
  index_ = index;
  byte_ = static_cast<uint8_t>(next);
  *child = found;
  return kStepInto;
}

// StepAlongTails when C, decoded into node_ with InnerFrom's checks, is a
// node with more children and the first of them in the walk's direction is
// a tail node T' over a leaf: C takes T's place in the path and T' follows
// it, as entering both would leave the cursor, and the key's last two
// levels are rewritten. The reads are checked as the generic walk checks
// them after the step into P's slot, in its order (Enter's depth check of
// T' included). Answers false for any other shape; the path's last record
// then names C and its slot, which the caller drops.
template <bool backward>
[[gnu::noinline]] bool MemData_Cursor::StepIntoNode(const Image& image, uint32_t index, int next, uint64_t found,
                                                    uint32_t tailFragment) {
  size_t levels = path_.size();
  Node inner;
  CopyNode(inner, node_);
  // The path as Enter leaves it for C, which the fetches ahead read.
  path_.back() = static_cast<uint32_t>(found / 8);
  above_.back().index = index;
  int first = image.NextBit(inner, backward ? 256 : -1, backward);
  if (first < 0) return false;
  uint32_t firstIndex = backward ? inner.count - 1 : 0;
  PrefetchStep<backward>(image, inner, firstIndex, levels);
  uint64_t tailAt = image.ChildUnder(inner, firstIndex, static_cast<uint8_t>(first));
  Code tailCode = image.CodeAt(tailAt + kHead);
  if (tailCode.value >= 0) return false;
  if (image.TooDeep(uint64_t{levels_} + 1)) Damaged(image.Heap());
  Node tail;
  uint64_t leafAt = 0;
  int bit = image.TailOverLeaf(tailAt, tailCode, tail, leafAt, leaf_);
  if (bit < 0) return false;

  // Up one level and down two.
  ++levels_;
  depth_ = depth_ - tailFragment + inner.fragmentLength + tail.fragmentLength + 1;
  path_.push_back(static_cast<uint32_t>(tailAt / 8));
  above_.emplace_back();
  CopyNode(above_.back().node, inner);
  above_.back().index = firstIndex;
  StandOnTailEntry(tail, bit);
  const uint8_t bytes[2] = {static_cast<uint8_t>(next), static_cast<uint8_t>(first)};
  const Node* nodes[2] = {&inner, &tail};
  RewriteKeyTail(image, levels + 1, 2, bytes, nodes, static_cast<uint8_t>(bit), leafAt);
  walkLeaf_ = leafAt;
  return true;
}

// The step from the only entry of a tail node T, the last child of its
// parent N, to the first entry of the node N' in N's parent P's next slot,
// when N' begins with a tail node T' whose only child is a leaf: up two
// levels and down two in one go. N' takes N's place in the path and T' takes
// T's, the key's last two levels are rewritten in place, and N' is fetched
// ahead of once, as the generic walk does on entering it. Every read is
// checked as Up, ChildUnder, InnerFrom and LeafFrom check it, in the generic
// walk's order; anything else (a record out of step, no next slot in P, any
// other shape below it) answers false with nothing changed but the fetch
// records P's fetches set (as the generic walk then sets them again), and the
// generic walk takes the step. StepAlongTails checked the last level's record.
// When N' is a tail node over a leaf itself, it takes N's place and T's
// level goes: up two levels and down one.
template <bool backward>
[[gnu::noinline]] bool MemData_Cursor::StepAcrossNodes(const Image& image) {
  size_t levels = path_.size();
  if (levels < 2 || levels_ < 2) return false;
  Above& upper = above_[levels - 2];  // P, and N's slot in it
  const Node& grand = upper.node;
  uint64_t grandOffset = levels >= 3 ? uint64_t{path_[levels - 3]} * 8 : root_;
  uint64_t nodeOffset = uint64_t{path_[levels - 2]} * 8;  // N
  if (!RecordHolds(image, upper, grandOffset, static_cast<uint32_t>(nodeOffset / 8))) return false;
  const Node& node = above_[levels - 1].node;  // N as decoded on the way down
  if (node.offset != nodeOffset) return false;
  int next = image.NextBit(grand, image.At(nodeOffset)[4], backward);
  uint32_t index = backward ? upper.index - 1 : upper.index + 1;
  if (next < 0 || index >= grand.count) return false;
  // N', as ChildUnder and InnerFrom check it; decoded already when it was fetched ahead of N's end.
  uint64_t found = image.NodeOffset(image.Get32(grand.children + 4 * uint64_t{index}));
  bool decoded = aheadOf_ == nodeOffset && ahead_.offset == found && ahead_.count > 0;
  Node inner;
  if (decoded) CopyNode(inner, ahead_);  // read as InnerFrom reads it, the heap unchanged since
  // The fetches the generic walk makes at P's next slot start before the
  // walk waits for the blocks below it (a fetch changes nothing the walk reads).
  if (grand.count > 1) PrefetchStep<backward>(image, grand, index, levels - 2);
  if (image.At(found)[4] != next) Damaged(image.Heap());
  if (!decoded) {
    Code code = image.CodeAt(found + kHead);
    if (code.value >= 0) return false;
    inner = image.InnerFrom(found, code);
  }
  int first = image.NextBit(inner, backward ? 256 : -1, backward);
  if (first < 0) return false;
  uint32_t firstIndex = backward ? inner.count - 1 : 0;
  uint64_t tailAt = image.ChildUnder(inner, firstIndex, static_cast<uint8_t>(first));
  Code tailCode = image.CodeAt(tailAt + kHead);
  if (tailCode.value >= 0) {
    // N' is a tail node itself, over the leaf: up two levels and down one.
    if (inner.count != 1) return false;
    leaf_ = image.LeafFrom(tailAt, tailCode);
    depth_ = depth_ - node.fragmentLength - node_.fragmentLength + inner.fragmentLength - 1;
    path_.pop_back();
    path_.back() = static_cast<uint32_t>(found / 8);
    above_.pop_back();  // `node` is gone from here on
    upper.index = index;
    --levels_;
    StandOnTailEntry(inner, first);
    const uint8_t bytes[1] = {static_cast<uint8_t>(next)};
    const Node* nodes[1] = {&inner};
    RewriteKeyTail(image, levels - 1, 1, bytes, nodes, static_cast<uint8_t>(first), tailAt);
    walkLeaf_ = tailAt;
    return true;
  }
  Node tail;
  uint64_t leafAt = 0;
  int bit = image.TailOverLeaf(tailAt, tailCode, tail, leafAt, leaf_);
  if (bit < 0) return false;

  // Up two levels and down two: levels_ stays, and was checked on the way down.
  depth_ = depth_ - node.fragmentLength - node_.fragmentLength + inner.fragmentLength + tail.fragmentLength;
  path_[levels - 2] = static_cast<uint32_t>(found / 8);
  path_[levels - 1] = static_cast<uint32_t>(tailAt / 8);
  upper.index = index;
  CopyNode(above_[levels - 1].node, inner);
  above_[levels - 1].index = firstIndex;
  StandOnTailEntry(tail, bit);
  // And those it makes at N''s first slot.
  if (inner.count > 1) PrefetchStep<backward>(image, inner, firstIndex, levels - 1);
  const uint8_t bytes[2] = {static_cast<uint8_t>(next), static_cast<uint8_t>(first)};
  const Node* nodes[2] = {&inner, &tail};
  RewriteKeyTail(image, levels, 2, bytes, nodes, static_cast<uint8_t>(bit), leafAt);
  walkLeaf_ = leafAt;
  return true;
}

void MemData_Cursor::Step(bool backward, uint32_t count) {
  if (backward)
    StepIn<true>(count);
  else
    StepIn<false>(count);
}

// Step in one direction: the walk's helpers are compiled for it.
template <bool backward>
[[gnu::noinline]] void MemData_Cursor::StepIn(uint32_t count) {
  if (!root_) return;
  Image image(*heap_);
  // From the only entry of a tail node there is nothing more in that node either way.
  bool alone = count > 0 && IsOnEntry() && node_.count == 1 && node_.offset != root_;
  bool inStep = walkLeaf_ == leaf_.offset;  // and not 0 when alone
  walkLeaf_ = 0;
  keyLeaf_ = 0;
  leaf_.offset = 0;  // no leaf: the other fields are not read
  unmatched_ = 0;
  padded_ = false;
  uint64_t next = 0;
  int along = alone && count == 1 ? StepAlongTails<backward>(image, &next, inStep) : kStepNone;
  if (along == kStepDone) return;
  Walk<backward>(image, count, alone, along, next);
}

// Advance's step. After an in-place step the cursor stands on the entry of
// a tail node with the path's last records in step (walkLeaf_ is set by
// nothing else, and any other move clears it), so the step along the tails
// is taken at once, without StepIn's set-up; it leaves the cursor as StepIn
// would. Everything else goes to StepIn.
template <bool backward>
[[gnu::noinline]] void MemData_Cursor::StepOn() {
  if (walkLeaf_ != leaf_.offset || !walkLeaf_) return StepIn<backward>(1);
  Image image(*heap_);
  uint64_t next = 0;
  int along = StepAlongTails<backward>(image, &next, true);
  if (along != kStepDone) WalkOn<backward>(image, along, next);
}

// StepIn's generic walk after a step along the tails from a tail node's
// entry that did not reach the next entry in place, for StepOn.
template <bool backward>
[[gnu::noinline]] void MemData_Cursor::WalkOn(const Image& image, int along, uint64_t child) {
  walkLeaf_ = 0;
  keyLeaf_ = 0;
  leaf_.offset = 0;
  Walk<backward>(image, 1, true, along, child);
}

// The generic walk, with the step along the tails tried (`along`: none or
// into `child`, a block of the parent's next slot, which the cursor stands
// at). The cursor's leaf, unmatched bytes and padding were cleared.
template <bool backward>
[[gnu::always_inline]] inline void MemData_Cursor::Walk(const Image& image, uint32_t count, bool alone, int along,
                                                         uint64_t child) {
  // Into the child block at `at`: true when it is a leaf, which the cursor is
  // then on; else the cursor entered it as an inner node.
  auto descend = [&](uint64_t at) {
    Code code = image.CodeAt(at + kHead);
    if (code.value >= 0) {
      leaf_ = image.LeafFrom(at, code);
      return true;
    }
    Node inner = image.InnerFrom(at, code);
    Enter(inner);
    depth_ += inner.fragmentLength + 1;
    return false;
  };
  if (along == kStepInto) {
    // On in the parent: the generic walk below goes on from the child.
    if (descend(child)) return;
    alone = false;
    count = 0;
  }
  // The node in hand is as the cursor's last move left it (a trie changed
  // by another cursor is sought again first), so it is not decoded again.
  int from = byte_;
  uint32_t moves = count;
  // A step of one goes from slot to slot without counting bits: the next
  // set bit's slot is one on (when `from` is set itself) or one back. The
  // byte each child carries checks the slot against the bitmap.
  if (moves == 1 && !alone) index_ = image.BitmapOf(node_).Below(byte_);
  // Up to the root and down to a leaf once each: more turns are a loop in a corrupt file.
  uint64_t turns = 0;
  for (;;) {
    // More than 2 * (total / kSmallestInner) + 2 turns: (turns - 1) / 2 too deep.
    if (image.TooDeep((++turns - 1) / 2)) Damaged(image.Heap());
    int bit;
    if (alone) {
      alone = false;
      bit = -1;
    } else if (moves == 0) {
      bit = image.NextBit(node_, backward ? 256 : -1, backward);
      index_ = backward ? node_.count - 1 : 0;
    } else if (moves == 1) {
      bit = image.NextBit(node_, from, backward);
      index_ = backward ? index_ - 1 : index_ + image.HasBit(node_, from);
    } else {
      Bitmap bitmap = image.BitmapOf(node_);
      bit = from;
      for (uint32_t i = 0; i < moves && bit >= 0; ++i) bit = bitmap.Next(bit, backward);
      if (bit >= 0) index_ = bitmap.Below(static_cast<unsigned>(bit));
    }
    if (bit < 0) {
      if (!Up()) return;  // the root has nothing left that way
      from = byte_;
      moves = 1;
      continue;
    }
    byte_ = static_cast<uint8_t>(bit);
    if (node_.count > 1) PrefetchStep<backward>(image, node_, index_, path_.size());
    if (descend(image.ChildUnder(node_, index_, byte_))) return;
    moves = 0;
  }
}

template <bool backward>
void MemData_Cursor::Prefetch(const Image& image, const Node& node, uint32_t index, size_t level) {
  uint32_t count = node.count;
  if (count < 2) return;  // a tail node: its leaf came with it
  // The node's references lie inside the image: its decoding checked them.
  const uint8_t* references = image.At(node.children);
  auto reference = [references](uint64_t at) {
    uint32_t value;
    std::memcpy(&value, references + 4 * at, 4);
    return value;
  };
  // The slot `distance` steps on in the walk's direction; callers stay inside the node.
  auto slot = [index](uint32_t distance) { return backward ? index - distance : index + distance; };
  auto lookInto = [&](uint64_t offset) { return LookInto(image, offset, backward); };
  bool first = index == (backward ? count - 1 : 0);
  uint32_t left = backward ? index : count - 1 - index;  // slots after this one
  if (first) {
    // When the window ran on into this node from the one before it, its
    // first kAhead children are on their way already.
    uint32_t from = ahead_.offset == node.offset && ahead_.count == count ? kAhead : 1;
    for (uint32_t distance = from; distance <= std::min(kAhead, left); ++distance)
      image.PrefetchEntry(image.QuietOffset(reference(slot(distance))));
  } else if (kAhead <= left) {
    image.PrefetchEntry(image.QuietOffset(reference(slot(kAhead))));
  }
  // When the first children of a node are tail nodes with their leaves
  // beside them (a node filled by this system), so are the others: the
  // rest of the node is not looked into.
  if (first) {
    bool fetched = false;
    for (uint32_t distance = 1; distance <= std::min(kLookInto, left); ++distance)
      fetched |= lookInto(image.QuietOffset(reference(slot(distance))));
    plainTails_ = fetched ? 0 : node.offset;
  } else if (plainTails_ != node.offset && kLookInto <= left) {
    lookInto(image.QuietOffset(reference(slot(kLookInto))));
  }

  // The next nodes of this level, in the parent's slots after this node's:
  // their blocks when this node begins, and from kAhead slots before its
  // end on, the next one's children, one a step, so that the window runs on
  // into it. The next node is decoded once, into ahead_.
  if (node.offset == root_ || (!first && left > kAhead)) return;
  if (!first && aheadOf_ == node.offset) {
    PrefetchAheadChild<backward>(image, left);
    return;
  }
  // The parent as decoded on the way down when that record is in step, else read quietly.
  Node parent;
  uint64_t at;
  uint64_t parentOffset = uint64_t{image.Get32(node.offset)} * 8;
  if (level > 0 && above_.size() == path_.size() && above_[level - 1].node.offset == parentOffset) {
    parent = above_[level - 1].node;
    at = above_[level - 1].index;
  } else {
    if (!image.QuietNode(image.QuietOffset(image.Get32(node.offset)), parent) || parent.offset == node.offset) return;
    at = image.BitmapOf(parent).Below(image.At(node.offset)[4]);
  }
  auto parentSlot = [](uint64_t from, uint32_t distance) { return backward ? from - distance : from + distance; };
  if (first) {
    for (uint32_t distance = 1; distance <= 2; ++distance)
      image.PrefetchAround(image.QuietChild(parent, parentSlot(at, distance)), 0, 128);
    if (left > kAhead) return;
  }
  aheadOf_ = node.offset;
  ahead_ = Node();
  if (!image.QuietNode(image.QuietChild(parent, parentSlot(at, 1)), ahead_)) {
    ahead_ = Node();
    return;
  }
  // What the window holds of the next node by now, fetched at once.
  uint32_t n = std::min(ahead_.count, kAhead - left);
  for (uint32_t i = 0; i < n; ++i) image.PrefetchEntry(image.QuietChild(ahead_, backward ? ahead_.count - 1 - i : i));
}

bool MemData_Cursor::AdvanceOffEntry(bool backward) {
  if (!hasPath_) Error_Raise(7, "persist/memdata", 1423);
  if (!root_) return true;
  return unmatched_ > 0 && AdvanceFromMismatch(backward);
}

// Advance after a seek that stopped at bytes that did not match: true when
// that settled the cursor, else it stands where a step of one goes on from.
[[gnu::noinline]] bool MemData_Cursor::AdvanceFromMismatch(bool backward) {
  Image image(*heap_);
  if (leaf_.offset) {
    // A leaf whose key rest differs from the key (or goes on after it): it is
    // the answer when it lies on the wanted side of the key.
    uint8_t rest = image.At(leaf_.keyRest)[leaf_.keyRestLength - unmatched_];
    bool after = keyLeft_ == 0 || rest > *key_;
    if (after != backward) {
      unmatched_ = 0;
      return true;
    }
    return false;
  }
  // Inside a fragment every entry below the node lies on one side of the key.
  uint8_t next = image.At(node_.fragment)[node_.fragmentLength - unmatched_];
  bool after = keyLeft_ == 0 || next > *key_;
  SettleInFragment();
  if (after != backward) {
    Step(backward, 0);
    return true;
  }
  if (!Up()) Damaged(*heap_, 1448);
  return false;
}

// ---------------------------------------------------------------------------
// Insertion

// Builds the new entry's leaf for the key bytes not yet consumed and, when
// there are any, the node X that holds them: its fragment all of them but the
// last, the leaf under the last. Answers what hangs under `byte` (X or the
// leaf), whose parent field is still to be set.
uint32_t MemData_Cursor::Branch(uint32_t size, uint8_t byte, uint64_t* leaf) {
  Image image(*heap_);
  uint32_t rest = keyLeft_;
  ZUV_ASSERT(rest <= kLargestLength, "key fragments fit a length code");
  uint8_t head[kHead + 1 + 5] = {};
  head[4] = rest ? key_[rest - 1] : byte;
  uint32_t headSize = kHead + EncodeLength(0, head + kHead);
  headSize += EncodeLength(size, head + headSize);
  if (rest == 0) {
    uint32_t leafReference = image.Allocate(uint64_t{headSize} + size);
    *leaf = uint64_t{leafReference} * 8;
    image.Write(*leaf, head, headSize);
    return leafReference;
  }

  // X and its leaf are taken side by side: every walk that enters X reads the leaf next.
  Bitmap bitmap;
  bitmap.Set(key_[rest - 1]);
  uint32_t none = 0;
  std::vector<uint8_t> block = InnerBlock(0, byte, key_, rest - 1, bitmap, &none, 1);
  uint32_t leafReference = 0, node = 0;
  image.AllocatePair(uint64_t{headSize} + size, block.size(), &leafReference, &node);
  *leaf = uint64_t{leafReference} * 8;
  std::memcpy(head, &node, 4);
  image.Write(*leaf, head, headSize);
  std::memcpy(block.data() + block.size() - 4, &leafReference, 4);
  image.Write(uint64_t{node} * 8, block.data(), block.size());
  key_ += rest;
  keyLeft_ = 0;
  return node;
}

// After an insert made the node X, the cursor goes down into it to the leaf.
void MemData_Cursor::EnterBranch(uint32_t child, uint32_t rest) {
  if (rest == 0) return;
  Image image(*heap_);
  Enter(image.Inner(uint64_t{child} * 8));
  byte_ = image.BitmapOf(node_).Next(-1, false);
  index_ = 0;
  depth_ += rest;
}

void MemData_Cursor::UpdatePath(uint32_t from, uint32_t to) {
  for (auto at = path_.rbegin(); at != path_.rend(); ++at) {
    if (*at == from) {
      *at = to;
      return;
    }
  }
}

// Puts `child` into the current node under the examined byte: in place when
// the block has room for one more reference, else in a copy that takes the
// node's place.
void MemData_Cursor::PutChild(uint32_t child) {
  Image image(*heap_);
  uint32_t count = node_.count;
  uint64_t size = Image::SizeOf(node_);
  Bitmap bitmap = image.BitmapOf(node_);
  bitmap.Set(byte_);
  if (node_.offset == root_ || FastMemory_SameBlockSize(size, size + 4)) {
    // The slot the node grows into must lie inside the image too.
    if (node_.children + 4 * uint64_t{count + 1} > image.Total()) Damaged(image.Heap());
    uint64_t slot = node_.children + 4 * uint64_t{index_};
    image.Write(slot + 4, image.At(slot), 4 * uint64_t{count - index_});
    image.Put32(slot, child);
    uint64_t changed = node_.bitmap + byte_ / 8;
    image.Write(changed, reinterpret_cast<const uint8_t*>(bitmap.words) + byte_ / 8, 1);
    node_ = image.Load(node_.offset);
    return;
  }
  std::vector<uint32_t> children = image.Children(node_);
  children.insert(children.begin() + index_, child);
  uint32_t copy = image.Relocate(node_, bitmap, children);
  // The slot above must hold the node under its byte: a bitmap with fewer
  // bits than the slots in use would make the repointing miss.
  if (!copy) Damaged(*heap_, 1270);
  UpdatePath(static_cast<uint32_t>(node_.offset / 8), copy);
  node_ = image.Load(uint64_t{copy} * 8);
}

// Case 1: the seek stopped inside the fragment F of node N after A matching
// bytes. N is replaced by N'' (fragment F[0, A)) with two children: N'
// (fragment F after F[A], N's children) under F[A], and the new branch under
// the key's next byte.
uint32_t MemData_Cursor::InsertIntoFragment(uint32_t size, uint64_t* leaf) {
  Image image(*heap_);
  if (keyLeft_ == 0) Damaged(*heap_, __LINE__);  // a key that stored keys begin with
  Node node = image.Inner(node_.offset);
  if (unmatched_ > node.fragmentLength) Damaged(*heap_, __LINE__);  // the node is not the one the seek met
  uint32_t length = node.fragmentLength;
  uint32_t matched = length - unmatched_;
  std::vector<uint8_t> fragment(image.At(node.fragment), image.At(node.fragment) + length);
  uint8_t split = fragment[matched];
  uint8_t byte = *key_++;
  --keyLeft_;
  // The seek found these two bytes different; equal ones mean the node changed under the cursor.
  if (split == byte) Damaged(*heap_, 1178);
  uint32_t old = static_cast<uint32_t>(node.offset / 8);
  uint32_t parent = image.Get32(node.offset);
  uint8_t nodeByte = image.At(node.offset)[4];

  std::vector<uint32_t> children = image.Children(node);
  uint32_t lower = image.AllocateWith(InnerBlock(0, split, fragment.data() + matched + 1, length - matched - 1,
                                                 image.BitmapOf(node), children.data(), node.count));
  image.Adopt(children.data(), node.count, lower);

  uint32_t rest = keyLeft_;
  uint32_t child = Branch(size, byte, leaf);

  Bitmap pair;
  pair.Set(split);
  pair.Set(byte);
  uint32_t ordered[2] = {lower, child};
  if (byte < split) std::swap(ordered[0], ordered[1]);
  uint32_t upper = image.AllocateWith(InnerBlock(parent, nodeByte, fragment.data(), matched, pair, ordered, 2));
  image.Put32(uint64_t{lower} * 8, upper);
  image.Put32(uint64_t{child} * 8, upper);

  if (!image.Repoint(node.offset, upper)) Damaged(*heap_, 1178);
  image.Free(node.offset, Image::SizeOf(node));
  UpdatePath(old, upper);
  node_ = image.Inner(uint64_t{upper} * 8);
  byte_ = byte;
  index_ = pair.Below(byte);
  depth_ += 1;
  unmatched_ = 0;
  EnterBranch(child, rest);
  return rest;
}

// Case 2: the seek stopped at a node that has no child under the examined byte.
uint32_t MemData_Cursor::InsertAtNode(uint32_t size, uint64_t* leaf) {
  Image image(*heap_);
  if (padded_) Damaged(*heap_, __LINE__);  // a key that stored keys begin with
  node_ = image.Load(node_.offset);
  Bitmap bitmap = image.BitmapOf(node_);
  // The byte must still be missing: a bit already set means the bitmap and
  // the slots the cursor counted disagree.
  if (bitmap.Has(byte_)) Damaged(*heap_, 1270);
  index_ = bitmap.Below(byte_);
  uint32_t rest = keyLeft_;
  uint32_t child = Branch(size, byte_, leaf);
  PutChild(child);
  image.Put32(uint64_t{child} * 8, static_cast<uint32_t>(node_.offset / 8));
  EnterBranch(child, rest);
  return rest;
}

void MemData_Cursor::Insert(uint32_t size) {
  ZUV_ASSERT(heap_, "Insert needs a seek");
  keyLevels_ = 0;  // splits and new nodes change the levels of the path
  keyLeaf_ = 0;
  ZUV_ASSERT(size <= kLargestLength, "data sizes fit a length code");
  // A leaf that the key did not match whole: a key rest, which no writer of
  // the file makes, or a key longer than its place in the trie.
  if (leaf_.offset) Damaged(*heap_, 1168);
  Image image(*heap_);
  uint64_t keyLength = uint64_t{keyLeft_} + depth_;
  if (!root_) {
    ZUV_ASSERT(keyLeft_ > 0, "Insert of an empty key");
    MemData_CreateRoot(*heap_);
    root_ = kRootOffset;
    node_ = image.Root();
    byte_ = *key_++;
    --keyLeft_;
    depth_ = 1;
    padded_ = false;
    index_ = image.BitmapOf(node_).Below(byte_);
  }
  uint64_t leaf = 0;
  uint32_t rest = unmatched_ ? InsertIntoFragment(size, &leaf) : InsertAtNode(size, &leaf);
  image.Add64(root_ + kRootEntries, 1);
  image.Add64(root_ + kRootKeyBytes, keyLength);
  image.Add64(root_ + kRootKeyRest, rest);
  image.Add64(root_ + kRootData, size);
  leaf_ = image.LeafAt(leaf);
  unmatched_ = 0;
  ForgetDecoded();
}

// Nodes of the path were split or moved, and a freed block may come back
// as another node: what was decoded on the way down is decoded again.
void MemData_Cursor::ForgetDecoded() {
  above_.clear();
  walkLeaf_ = 0;
  plainTails_ = aheadOf_ = 0;
  ahead_ = Node();
}

// ---------------------------------------------------------------------------
// Data

void MemData_Cursor::ResizeData(uint32_t size) {
  ZUV_ASSERT(IsOnEntry(), "ResizeData needs a cursor on an entry");
  ZUV_ASSERT(size <= kLargestLength, "data sizes fit a length code");
  Image image(*heap_);
  Leaf leaf = image.LeafAt(leaf_.offset);
  if (size == leaf.dataLength) return;
  image.Add64(root_ + kRootData, uint64_t{size} - leaf.dataLength);
  uint64_t code = leaf.keyRest + leaf.keyRestLength;
  uint8_t encoded[5];
  uint32_t codeSize = EncodeLength(size, encoded);
  uint64_t oldSize = Image::SizeOf(leaf);
  uint64_t newSize = code - leaf.offset + codeSize + size;
  if (FastMemory_SameBlockSize(oldSize, newSize)) {
    // The data grows within its block, which must lie inside the image.
    if (leaf.offset + newSize > image.Total()) Damaged(image.Heap());
    image.Write(code, encoded, codeSize);
    leaf_ = image.LeafAt(leaf.offset);
    return;
  }
  // Another size class: a new leaf with the same header and key rest takes the slot.
  std::vector<uint8_t> head(image.At(leaf.offset), image.At(code));
  head.insert(head.end(), encoded, encoded + codeSize);
  uint32_t moved = image.Allocate(newSize);
  image.Write(uint64_t{moved} * 8, head.data(), head.size());
  if (!image.Repoint(leaf.offset, moved)) Damaged(*heap_, 684);
  image.Free(leaf.offset, oldSize);
  leaf_ = image.LeafAt(uint64_t{moved} * 8);
}

MemData_Area MemData_Cursor::DataArea() {
  MemData_Area area = Data();
  if (area.length) heap_->Touch(area.address, area.length);
  return area;
}

MemData_Area MemData_Cursor::Data() const {
  ZUV_ASSERT(IsOnEntry(), "the data of a cursor that is on no entry");
  return {Image(*heap_).At(leaf_.data), leaf_.dataLength};
}

// ---------------------------------------------------------------------------
// Deletion

// Removes the examined byte's slot from the current node: in the root and in
// a block that serves one reference less in place, else through a copy.
void MemData_Cursor::RemoveChild() {
  Image image(*heap_);
  uint32_t count = node_.count;
  uint64_t size = Image::SizeOf(node_);
  Bitmap bitmap = image.BitmapOf(node_);
  bitmap.Clear(byte_);
  if (node_.offset == root_ || FastMemory_SameBlockSize(size, size - 4)) {
    uint64_t slot = node_.children + 4 * uint64_t{index_};
    image.Write(slot, image.At(slot + 4), 4 * uint64_t{count - index_ - 1});
    image.Write(node_.bitmap + byte_ / 8, reinterpret_cast<const uint8_t*>(bitmap.words) + byte_ / 8, 1);
    node_ = image.Load(node_.offset);
    return;
  }
  std::vector<uint32_t> children = image.Children(node_);
  children.erase(children.begin() + index_);
  uint32_t copy = image.Relocate(node_, bitmap, children);
  if (!copy) Damaged(*heap_, 1360);
  UpdatePath(static_cast<uint32_t>(node_.offset / 8), copy);
  node_ = image.Load(uint64_t{copy} * 8);
}

void MemData_Cursor::Delete() {
  ZUV_ASSERT(IsOnEntry(), "Delete needs a cursor on an entry");
  keyLevels_ = 0;  // nodes of the path may move
  keyLeaf_ = 0;
  Image image(*heap_);
  Leaf leaf = image.LeafAt(leaf_.offset);
  image.Add64(root_ + kRootEntries, ~uint64_t{0});
  image.Add64(root_ + kRootData, 0 - uint64_t{leaf.dataLength});
  image.Add64(root_ + kRootKeyRest, 0 - uint64_t{leaf.keyRestLength});
  image.Add64(root_ + kRootKeyBytes, 0 - (uint64_t{leaf.keyRestLength} + depth_));
  leaf_ = Leaf();
  uint32_t gone = static_cast<uint32_t>(leaf.offset / 8);
  uint64_t goneSize = Image::SizeOf(leaf);
  for (;;) {
    node_ = image.Load(node_.offset);
    Bitmap bitmap = image.BitmapOf(node_);
    index_ = bitmap.Below(byte_);
    // The slot must hold what goes: a bitmap that lost the byte's bit would
    // make the removal shift the wrong references.
    if (!bitmap.Has(byte_) || image.ChildAt(node_, index_) != gone) Damaged(*heap_, 1360);
    image.Free(uint64_t{gone} * 8, goneSize);
    if (node_.offset == root_ || node_.count > 1) {
      RemoveChild();
      ForgetDecoded();
      return;
    }
    // The node's only child went: the node goes too, and its slot above.
    gone = static_cast<uint32_t>(node_.offset / 8);
    goneSize = Image::SizeOf(node_);
    Up();
  }
}

// ---------------------------------------------------------------------------
// Keys and copies

std::vector<MemData_Segment> MemData_Cursor::KeySegments() const {
  if (!IsOnEntry()) Error_Raise(7, "persist/memdata", 1470);
  Image image(*heap_);
  std::vector<MemData_Segment> segments;
  segments.push_back({image.At(leaf_.offset)[4], image.At(leaf_.keyRest), leaf_.keyRestLength});
  for (uint64_t above = image.NodeOffset(image.Get32(leaf_.offset)); above != kRootOffset;
       above = image.NodeOffset(image.Get32(above))) {
    Node node = image.Inner(above);
    if (image.TooDeep(segments.size())) Damaged(image.Heap());
    segments.push_back({image.At(above)[4], image.At(node.fragment), node.fragmentLength});
  }
  std::reverse(segments.begin(), segments.end());
  return segments;
}

MemData_Bytes MemData_Cursor::ReadKey() {
  if (!IsOnEntry()) Error_Raise(7, "persist/memdata", 1470);
  size_t levels = path_.size();
  Image image(*heap_);
  if (!hasPath_) {
    keyBytes_.clear();
    keyEnds_.clear();
    keyLevels_ = 0;
    for (const MemData_Segment& segment : KeySegments()) {
      keyBytes_.push_back(segment.byte);
      keyBytes_.insert(keyBytes_.end(), segment.bytes, segment.bytes + segment.length);
    }
    return {keyBytes_.data(), static_cast<uint32_t>(keyBytes_.size())};
  }
  if (keyLevels_ > levels) keyLevels_ = static_cast<uint32_t>(levels);
  if (keyEnds_.size() < levels) keyEnds_.resize(levels);
  uint64_t end = keyLevels_ ? keyEnds_[keyLevels_ - 1] : 0;
  uint64_t total = image.Total();
  // A level's node as decoded on the way down: the current node for the
  // last level, and for the others the node the next level was entered
  // from, while the record of those is in step with the path.
  bool decoded = above_.size() == levels;
  for (size_t level = keyLevels_; level < levels; ++level) {
    // Only the byte and fragment are read: the node's bitmap and children are not the key's.
    uint64_t offset = image.NodeOffset(path_[level]);
    const Node* known = level + 1 == levels ? &node_ : decoded ? &above_[level + 1].node : nullptr;
    uint64_t fragment;
    uint32_t length;
    if (known && known->offset == offset) {
      fragment = known->fragment;  // checked to lie inside the image when it was decoded
      length = known->fragmentLength;
    } else {
      Code code = image.CodeAt(offset + kHead);
      length = ~static_cast<uint32_t>(code.value);
      fragment = offset + kHead + code.size;
      if (code.value >= 0 || fragment + length > total) Damaged(image.Heap());
    }
    PutKeyRun(image, end, image.At(offset)[4], fragment, length, false);
    keyEnds_[level] = static_cast<uint32_t>(end);
  }
  keyLevels_ = static_cast<uint32_t>(levels);
  PutKeyRun(image, end, image.At(leaf_.offset)[4], leaf_.keyRest, leaf_.keyRestLength, false);
  keyLength_ = static_cast<uint32_t>(end);
  keyLeaf_ = leaf_.offset;
  return {keyBytes_.data(), keyLength_, static_cast<uint32_t>(keyBytes_.size())};
}

MemData_Cursor MemData_Cursor::Copy() const { return *this; }

void MemData_Cursor::Release() { *this = MemData_Cursor(); }

// ---------------------------------------------------------------------------
// Checking a loaded file

// Walks every block from the root without trusting any of it: each slot must
// name a block inside the image that hangs under the slot's byte and names
// the slot's node as its parent. Together these make the blocks a tree, so
// the walk meets every block once; the counters are a second bound on it.
const char* MemData_CheckTrie(const FastMemory_New& heap) {
  if (!heap.Address() || !heap.Root()) return nullptr;
  const uint8_t* image = reinterpret_cast<const uint8_t*>(heap.Address());
  uint64_t total = heap.Total();
  if (kRootOffset + kRootSize > total) return "its trie root leaves the file";
  auto code = [&](uint64_t offset, Code& out) {
    Compact_Decoded decoded;
    if (offset >= total || !Compact_TryDecode(image + offset, image + total, decoded)) return false;
    out = {static_cast<int32_t>(decoded.value), decoded.size};
    return true;
  };
  struct Pending {
    uint64_t offset;   // an inner node or the root, already checked itself
    uint64_t bitmap;   // its bitmap's offset
    uint64_t levels;   // inner nodes above it
  };
  std::vector<Pending> pending{{kRootOffset, kRootOffset + kRootBitmap, 0}};
  uint64_t maxLevels = total / kSmallestInner;
  uint64_t blocks = 0;
  while (!pending.empty()) {
    Pending node = pending.back();
    pending.pop_back();
    Bitmap bitmap;
    std::memcpy(bitmap.words, image + node.bitmap, kBitmapBytes);
    uint64_t children = node.bitmap + kBitmapBytes;
    if (children + 4 * uint64_t{bitmap.Count()} > total) return "a trie node's children leave the file";
    uint32_t index = 0;
    for (int byte = bitmap.Next(-1, false); byte >= 0; byte = bitmap.Next(byte, false), ++index) {
      if (++blocks > total / 8) return "its trie has more blocks than the file holds";
      uint32_t reference;
      std::memcpy(&reference, image + children + 4 * uint64_t{index}, 4);
      uint64_t offset = uint64_t{reference} * 8;
      if (offset <= kRootOffset || offset + kHead + 1 > total) return "a trie reference leaves the file";
      uint32_t parent;
      std::memcpy(&parent, image + offset, 4);
      if (parent != node.offset / 8 || image[offset + 4] != byte) return "a trie block is not where its parent holds it";
      Code head;
      if (!code(offset + kHead, head)) return "a trie length code leaves the file";
      if (head.value >= 0) {
        // Nothing writes a key rest: one here is a flipped length code, which
        // an insert beside the leaf could not handle.
        if (head.value != 0) return "a trie leaf holds a key rest";
        uint64_t dataCode = offset + kHead + head.size + static_cast<uint32_t>(head.value);
        Code data;
        if (!code(dataCode, data) || data.value < 0 ||
            dataCode + data.size + static_cast<uint32_t>(data.value) > total)
          return "a trie leaf leaves the file";
        continue;
      }
      uint32_t fragmentLength = ~static_cast<uint32_t>(head.value);
      uint64_t innerBitmap = offset + kHead + RoundUp8(uint64_t{head.size} + fragmentLength);
      if (innerBitmap + kBitmapBytes > total) return "a trie node leaves the file";
      if (node.levels + 1 > maxLevels) return "its trie is deeper than the file could hold";
      pending.push_back({offset, innerBitmap, node.levels + 1});
    }
  }
  return nullptr;
}

// The steps' two directions, for Advance in the header.
template void MemData_Cursor::StepOn<false>();
template void MemData_Cursor::StepOn<true>();
