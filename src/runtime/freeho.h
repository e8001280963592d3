// runtime/freeho.h - the free holder: records this client creates itself,
// each named by the Guid of the run that made it and a number counted by
// that run.
//
// A free value is the pair (interned Guid id, number); the number is never 0
// (whatever would build number 0 gives null) and the Guid id is 0 only for
// "no Guid". Ids are meaningful inside one data file; everything that leaves
// it (identity, text, export) carries the Guid's 16 raw bytes instead.
//
//   form       offset  size  meaning
//   stored     0       4     interned Guid id (natural)
//              4       4     number (natural); 0 reads as null
//   identity   0       16    the Guid's raw bytes
//              16      4     number, little-endian
//   text                     the Guid bytes as an export text (quoted, %XX
//                            escapes, when they hold special bytes), then
//                            the number in decimal, with no separator
//   export                   two fields: the Guid bytes as a text, the number
//   parse                    16 raw Guid bytes, then the number's digits
//
// Examples, for Guid id 3 with the bytes "BBBBBBBBBBBBBBBB" and number 5:
// stored 03 00 00 00 05 00 00 00; identity "BBBBBBBBBBBBBBBB" 05 00 00 00;
// text BBBBBBBBBBBBBBBB5; export line fields BBBBBBBBBBBBBBBB; 5. With the
// Guid bytes 00 01 .. 0F and number 5 the text is "%00%01%02 .. %0F"5.
//
// A value has two components, its Guid and its number, for the shared
// prefixes of sorted value vectors.
#pragma once

#include <cstdint>
#include <string>

#include "runtime/holderrt.h"

struct FreeHolder_Value {
  static constexpr uint32_t kKind = 5;
  uint32_t guid;    // interned Guid id of the creating run; 0 for none
  uint32_t number;  // 1 to 4294967295

  uint32_t FreeNatural() const { return number; }
  uint32_t FreeGuid() const { return guid; }
  // The 20 identity bytes.
  String FreeIdentity() const;
  void Write(Writable& writer) const;
  uint32_t WriteSize() const { return 8; }
  // By the Guids' order (id 0 first), then the numbers unsigned.
  int Compare(const FreeHolder_Value& other) const;
  bool IsEqual(const FreeHolder_Value& other) const { return guid == other.guid && number == other.number; }
  bool MatchesPooled(const Recno_Pooled* copy) const {
    return guid == copy->FreeGuid() && number == copy->FreeNatural();
  }
  // By the ids, then the numbers, both unsigned.
  int CompareInternal(const FreeHolder_Value& other) const;
  String Text() const;
  // Count 1 writes the number alone, 2 or more nothing (taking both), 0 the whole value.
  void WriteAfterPrefix(uint32_t& count, Writable& writer) const;
  uint32_t WriteSizeAfterPrefix(uint32_t& count) const;
  // 0 for other Guids, 1 for the same Guid, 2 for the same value.
  uint32_t CommonPrefix(const FreeHolder_Value& other) const;
  uint64_t ComputeHash() const { return Hash_Combine(guid, number); }
};

class FreeHolder_RunTime : public SimpleChange_Holder<FreeHolder_RunTime> {
 public:
  uint32_t GetKind() { return FreeHolder_Value::kKind; }
  // Null for number 0.
  Recno_Ref MakeFree(uint32_t guid, uint32_t natural);
  // The value of a 20-byte identity; null for another length, number 0 or
  // the null Guid.
  Recno_Ref MakeFreeFromIdentity(String identity);
  // The next record of this run: (Guid_Own, the count raised by one).
  Recno_Ref NewFree();
  // Lowers the count only when `natural` is the count, so that a number is
  // never handed out twice while a record of it exists; fatal at count 0.
  uint32_t ReturnLastFree(uint32_t natural);
  Recno_Ref GetMinimum();
  Recno_Ref GetMaximum();
  // A Guid id that names no Guid of the table fails the reader: null.
  Recno_Ref Read(Readable& reader);
  Recno_Ref ReadAfterPrefix(uint32_t& count, const Recno_Ref& previous, Readable& reader);
  // Fatal for fewer than 17 bytes, the null Guid or a number outside 1 to 4294967295.
  Recno_Ref Parse(Text_Cursor& cursor);
  void ExportFields(const Recno_Ref& value, ExportRow& row);
  // A Guid field of 16 bytes (not all 0) and a natural field; anything else
  // present gives null and marks the line failed.
  Recno_Ref ImportFields(Import& line);
  Recno_Ref FromPooled(const Recno_Pooled* copy, Recno_RebuildTable&) {
    return MakeFree(copy->FreeGuid(), copy->FreeNatural());
  }
  void DestroyPooled(FastMemory_Pool& pool, Recno_Pooled* copy) { Recno_Pooled::DestroyFree(pool, copy); }

  uint32_t Created() const { return created_; }
  uint32_t Highest() const { return highest_; }

 private:
  uint32_t created_ = 0;  // number of the last record created and not given back
  uint32_t highest_ = 0;  // the largest value created_ has had
};

class FreeHolder_Adaptor : public HolderRunTime_Adaptor<FreeHolder_RunTime> {
 public:
  explicit FreeHolder_Adaptor(std::string name) : HolderRunTime_Adaptor(std::move(name)) {}
};
