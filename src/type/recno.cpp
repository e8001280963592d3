// type/recno.cpp - the fatal defaults of record values, hashing, clones and saving.
#include "type/recno.h"

#include "error/errors.h"
#include "util/writetok.h"
#include "util/fastmem.h"

namespace {

// Moves record values between counted objects in the transient pool, clone blocks, saved bytes and
// flat copies in an arena. Recno holds the fallbacks that Recno_Generic calls when a payload lacks
// an operation, and caches the hash by which pooled copies are matched. CloneAt and RebuildShared
// form a pair: one packs a value into a block, the other makes ordinary values from it. Each
// pooled creator fixes a block size that its destroyer must hand back unchanged.
constexpr uint32_t kPooledHeader = 16;
constexpr uint32_t kPooledWord = 24;
constexpr uint32_t kPooledPair = 32;

}  // namespace

// The casts extend the sign whatever the platform's plain char is, so a lone byte FF hashes to
// 2^64 - 1. For "ab" the result is 97 * 131 + 98 = 12805. Empty text gives 0, the value
// Recno::Hash takes as not yet computed.
uint64_t String_Hash(const char* bytes, uint32_t length) {
  uint64_t hash = 0;
  for (uint32_t i = 0; i < length; ++i)
    hash = hash * 131 + static_cast<uint64_t>(static_cast<int64_t>(static_cast<signed char>(bytes[i])));
  return hash;
}

void* Recno::operator new(size_t size) { return FastMemory_Transient::Allocate(static_cast<uint32_t>(size)); }

// The deleting destructor passes the size of the concrete class, so the pool gets back the size it
// handed out.
void Recno::operator delete(void* block, size_t size) {
  FastMemory_Transient::Free(block, static_cast<uint32_t>(size));
}

// Error_Raise must not return, since these bodies have no return statement. The last argument
// differs in each call and so tells which operation was missing.
bool Recno::BoolValue() const { Error_Raise(7, "type/recno", 250); }
uint32_t Recno::ConstantValue() const { Error_Raise(7, "type/recno", 256); }
Number Recno::NumberValue() const { Error_Raise(7, "type/recno", 262); }
String Recno::StringValue() const { Error_Raise(7, "type/recno", 267); }
uint32_t Recno::FreeNatural() const { Error_Raise(7, "type/recno", 270); }
uint32_t Recno::FreeGuid() const { Error_Raise(7, "type/recno", 273); }
String Recno::FreeIdentity() const { Error_Raise(7, "type/recno", 276); }
uint32_t Recno::Descendant() const { Error_Raise(7, "type/recno", 279); }
Recno_Ref Recno::Nested() const { Error_Raise(7, "type/recno", 282); }
Recno_Ref Recno::First() const { Error_Raise(7, "type/recno", 285); }
Recno_Ref Recno::Second() const { Error_Raise(7, "type/recno", 288); }
bool Recno::MatchesPooled(const Recno_Pooled*) const { Error_Raise(7, "type/recno", 291); }

// Operations every holder kind supplies; only key and memo wrappers lack some.
void Recno::Write(Writable&) const { Error_Raise(7, "type/recno", 294); }
uint32_t Recno::WriteSize() const { Error_Raise(7, "type/recno", 297); }
int Recno::Compare(const Recno&) const { Error_Raise(7, "type/recno", 300); }
int Recno::CompareFirst(const Recno&) const { Error_Raise(7, "type/recno", 303); }
bool Recno::IsEqual(const Recno&) const { Error_Raise(7, "type/recno", 306); }
int Recno::CompareInternal(const Recno&) const { Error_Raise(7, "type/recno", 309); }
String Recno::Text() const { Error_Raise(7, "type/recno", 312); }
void Recno::WriteAfterPrefix(uint32_t&, Writable&) const { Error_Raise(7, "type/recno", 315); }
uint32_t Recno::WriteSizeAfterPrefix(uint32_t&) const { Error_Raise(7, "type/recno", 318); }
uint32_t Recno::CommonPrefix(const Recno&) const { Error_Raise(7, "type/recno", 321); }
uint64_t Recno::ComputeHash() const { Error_Raise(7, "type/recno", 324); }
// Not fatal, unlike its neighbours: the empty key has `present` false, which sends a search to
// Compare.
Recno_OrderKey Recno::OrderKey() const { return {}; }
uint32_t Recno::CloneSize() const { Error_Raise(7, "type/recno", 327); }
char* Recno::CloneInto(char*) const { Error_Raise(7, "type/recno", 330); }
Recno_Ref Recno::Rebuild(Recno_RebuildTable&) const { Error_Raise(7, "type/recno", 333); }
uint32_t Recno::Kind() const { Error_Raise(7, "type/recno", 336); }

uint64_t Recno::Hash() const {
  if (hash_ == 0) hash_ = ComputeHash();
  return hash_;
}

const Recno* Recno::CloneAt(const Recno* value, char*& cursor) {
  if (!value) return nullptr;
  char* at = cursor;
  // CloneInto places the parts behind the object and returns the end of them all, so the start is
  // kept in `at` beforehand. The block must have room for CloneSize bytes.
  cursor = value->CloneInto(at);
  return reinterpret_cast<const Recno*>(at);
}

Recno_Ref Recno::RebuildShared(Recno_RebuildTable& table, const Recno* value) {
  if (!value) return nullptr;
  auto found = table.find(value);
  if (found != table.end()) return found->second;
  // Rebuild may enter the value's parts in the same table, so the lookup result is not reused and
  // the value is added only afterwards. The table keeps its own use of each value.
  Recno_Ref rebuilt = value->Rebuild(table);
  table.emplace(value, rebuilt);
  return rebuilt;
}

void Recno_Saved::Save() {
  // A second save would overwrite bytes not yet restored.
  if (pending_) Error_Raise(7, "type/recno", 402);
  wasNull_ = value.IsNull();
  bytes_.clear();
  if (!wasNull_) {
    WriteToken token;
    value->Write(token);
    bytes_.assign(token.Bytes(), token.Bytes() + token.Length());
    // Dropped only after the bytes are copied, since this may release the last use and free the
    // object.
    value.Clear();
  }
  pending_ = true;
}

// Runs no constructor and fills only the 16 header bytes; the creators must store the payload.
Recno_Pooled* Recno_Pooled::Make(FastMemory_Pool& arena, uint32_t size, uint64_t hash) {
  auto* copy = static_cast<Recno_Pooled*>(arena.Allocate(size));
  copy->useCount_ = 1;
  copy->hash_ = hash;
  return copy;
}

Recno_Pooled* Recno_Pooled::CreateGlobal(FastMemory_Pool& arena, uint64_t hash) {
  return Make(arena, kPooledHeader, hash);
}

Recno_Pooled* Recno_Pooled::CreateBool(FastMemory_Pool& arena, bool flag, uint64_t hash) {
  Recno_Pooled* copy = Make(arena, kPooledWord, hash);
  // The 64-bit store fills the whole payload word. BoolPayload loads only 32 bits at 16, the low
  // half in little-endian order; constants and descendants work the same way.
  copy->Store<uint64_t>(16, flag ? 1 : 0);
  return copy;
}

Recno_Pooled* Recno_Pooled::CreateConstant(FastMemory_Pool& arena, uint32_t natural, uint64_t hash) {
  Recno_Pooled* copy = Make(arena, kPooledWord, hash);
  copy->Store<uint64_t>(16, natural);
  return copy;
}

Recno_Pooled* Recno_Pooled::CreateNumber(FastMemory_Pool& arena, Number number, uint64_t hash) {
  Recno_Pooled* copy = Make(arena, kPooledWord, hash);
  copy->Store<int64_t>(16, number.raw);
  return copy;
}

Recno_Pooled* Recno_Pooled::CreateFree(FastMemory_Pool& arena, uint32_t guid, uint32_t natural, uint64_t hash) {
  Recno_Pooled* copy = Make(arena, kPooledWord, hash);
  copy->Store<uint32_t>(16, guid);
  copy->Store<uint32_t>(20, natural);
  return copy;
}

Recno_Pooled* Recno_Pooled::CreateString(FastMemory_Pool& arena, String text, uint64_t hash) {
  // The text starts at 20, inside the 24 bytes counted before the length: 5 characters take 29
  // bytes and occupy 20 to 24. No terminator is written.
  Recno_Pooled* copy = Make(arena, kPooledWord + text.length, hash);
  copy->Store<uint32_t>(16, text.length);
  // An empty String may have a null data pointer, which memcpy must not be given even for 0 bytes.
  if (text.length) std::memcpy(reinterpret_cast<char*>(copy) + 20, text.data, text.length);
  return copy;
}

Recno_Pooled* Recno_Pooled::CreateBuild(FastMemory_Pool& arena, Recno_Pooled* first, Recno_Pooled* second,
                                        uint64_t hash) {
  Recno_Pooled* copy = Make(arena, kPooledPair, hash);
  // No use is added for either part, so a caller that goes on using one needs its own AddRef.
  copy->Store(16, first);
  copy->Store(24, second);
  return copy;
}

Recno_Pooled* Recno_Pooled::CreateVirtual(FastMemory_Pool& arena, uint32_t descendant, Recno_Pooled* nested,
                                          uint64_t hash) {
  Recno_Pooled* copy = Make(arena, kPooledPair, hash);
  copy->Store<uint64_t>(16, descendant);
  copy->Store(24, nested);
  return copy;
}

void Recno_Pooled::DestroyGlobal(FastMemory_Pool& arena, Recno_Pooled* copy) { arena.Free(copy, kPooledHeader); }
void Recno_Pooled::DestroyBool(FastMemory_Pool& arena, Recno_Pooled* copy) { arena.Free(copy, kPooledWord); }
void Recno_Pooled::DestroyConstant(FastMemory_Pool& arena, Recno_Pooled* copy) { arena.Free(copy, kPooledWord); }
void Recno_Pooled::DestroyNumber(FastMemory_Pool& arena, Recno_Pooled* copy) { arena.Free(copy, kPooledWord); }
void Recno_Pooled::DestroyFree(FastMemory_Pool& arena, Recno_Pooled* copy) { arena.Free(copy, kPooledWord); }
// The parts are not released here; their pointers must be read before the block is freed.
void Recno_Pooled::DestroyBuild(FastMemory_Pool& arena, Recno_Pooled* copy) { arena.Free(copy, kPooledPair); }
void Recno_Pooled::DestroyVirtual(FastMemory_Pool& arena, Recno_Pooled* copy) { arena.Free(copy, kPooledPair); }

void Recno_Pooled::DestroyString(FastMemory_Pool& arena, Recno_Pooled* copy) {
  // The size is worked out from the length stored in the copy, so that field must stay as created.
  arena.Free(copy, kPooledWord + copy->StringLength());
}

void Recno_Pooled::AddRef(Recno_Pooled* copy) {
  if (copy) ++copy->useCount_;
}

bool Recno_Pooled::Matches(const Recno_Pooled* copy, const Recno& value) {
  // A copy made with hash 0 skips this test. Equal hashes can still belong to different values, so
  // they only lead on to the full comparison.
  if (copy->hash_ != 0 && copy->hash_ != value.Hash()) return false;
  return value.MatchesPooled(copy);
}
