// type/recno.cpp - the fatal defaults of record values, hashing, clones and saving.
#include "type/recno.h"

#include "error/errors.h"
#include "persist/writetok.h"
#include "util/fastmem.h"

uint64_t String_Hash(const char* bytes, uint32_t length) {
  uint64_t hash = 0;
  for (uint32_t i = 0; i < length; ++i) hash = hash * 131 + static_cast<uint64_t>(static_cast<int64_t>(static_cast<signed char>(bytes[i])));
  return hash;
}

void Lockable::Release() const {
  if (--useCount_ == 0) Distinct_Delete(const_cast<Lockable*>(this));
}

void* Recno::operator new(size_t size) { return FastMemory_Transient::Allocate(static_cast<uint32_t>(size)); }

void Recno::operator delete(void* block, size_t size) {
  FastMemory_Transient::Free(block, static_cast<uint32_t>(size));
}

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
  cursor = value->CloneInto(at);
  return reinterpret_cast<const Recno*>(at);
}

Recno_Ref Recno::RebuildShared(Recno_RebuildTable& table, const Recno* value) {
  if (!value) return nullptr;
  auto found = table.find(value);
  if (found != table.end()) return found->second;
  Recno_Ref rebuilt = value->Rebuild(table);
  table.emplace(value, rebuilt);
  return rebuilt;
}

void Recno_Saved::Save() {
  if (pending_) Error_Raise(7, "type/recno", 402);
  wasNull_ = value.IsNull();
  bytes_.clear();
  if (!wasNull_) {
    WriteToken token;
    value->Write(token);
    bytes_.assign(token.Bytes(), token.Bytes() + token.Length());
    value.Clear();
  }
  pending_ = true;
}
