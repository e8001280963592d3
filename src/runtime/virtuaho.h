// runtime/virtuaho.h - the virtual holder: polymorphic values, each one
// descendant of the holder together with a value of that descendant's own
// holder (the nested value).
//
// Values carry a descendant number: the position of the descendant's name
// among the names in byte order (a proper prefix first), from 0. Two bound
// numbers stand for values without a nested value: MAXNATURAL (4294967295),
// the least value of the domain, and LOCALSTART (2147483648), the greatest.
// Every other number has a nested value; whatever would build one without
// it, or with a number that has no descendant, gives null.
//
// Stored form: the compact integer (util/compact) of number + 1 in
// unsigned 32-bit arithmetic, then the nested value's stored form:
//
//   value                          stored bytes
//   MAXNATURAL                     00
//   LOCALSTART                     FF 01 00 00 80
//   descendant 2, Number 1.5       03 60 E3 16 00 00 00 00 00
//
// Text: the number as a signed 32-bit integer, then for an ordinary number
// "[" the nested text "]": 2[1.5]; the bound values print as -1 and
// -2147483648. Parse reads the unsigned digits, "[", the nested value, "]".
// Export: the descendant's name, then the nested value's fields; a bound
// value exports as the one text LOCALSTART or MAXNATURAL, which names no
// descendant and so imports as null.
//
// A change inside one descendant is NESTVIRTUAL: the descendant number
// with the nested value's change; its text is NESTVIRTUAL:2/REPLACE:2.5.
//
// A descendant number read from a stream or a text, or a name read from an
// import line, that names no descendant gives null and fails the reader; a
// parse, which has no reader to fail, leaves the cursor at the end instead.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/holderrt.h"
#include "util/registry.h"

class VirtualHolder;

struct VirtualHolder_Value {
  static constexpr uint32_t kKind = 6;
  static constexpr uint32_t LOCALSTART = 2147483648u;
  static constexpr uint32_t MAXNATURAL = 4294967295u;
  static bool IsBound(uint32_t number) { return number == LOCALSTART || number == MAXNATURAL; }

  uint32_t descendant;  // descendant number, or a bound number
  Recno_Ref nested;     // a value of the descendant's holder; null exactly for the bound numbers

  uint32_t Descendant() const { return descendant; }
  Recno_Ref Nested() const { return nested; }
  void Write(Writable& writer) const;
  uint32_t WriteSize() const;
  // By number, MAXNATURAL first and then unsigned; equal numbers by the nested values.
  int Compare(const VirtualHolder_Value& other) const;
  bool IsEqual(const VirtualHolder_Value& other) const;
  bool MatchesPooled(const Recno_Pooled* copy) const;
  int CompareInternal(const VirtualHolder_Value& other) const;
  String Text() const;
  // The number is the first component, the nested value's follow.
  void WriteAfterPrefix(uint32_t& count, Writable& writer) const;
  uint32_t WriteSizeAfterPrefix(uint32_t& count) const;
  uint32_t CommonPrefix(const VirtualHolder_Value& other) const;
  uint64_t ComputeHash() const { return nested ? Hash_Combine(descendant, nested->Hash()) : descendant; }
  // The nested value follows the object in a clone block.
  uint32_t CloneExtra() const { return nested ? nested->CloneSize() : 0; }
  VirtualHolder_Value CloneParts(char*& cursor) const;
  VirtualHolder_Value Rebuild(Recno_RebuildTable& table) const;
};

// The descendants' tables are made at activation rather than at
// construction: the run time is registered with its holder only after the
// factory returns, and a descendant whose holder leads back to this one
// must find it there instead of making a second one. They must be made
// before the run deletes the definitions at the end of its start-up: the
// first virtual value made after that would read the deleted holders. A run
// time that is never activated (tests) makes them on first use.
class VirtualHolder_RunTime : public Recursive {
 public:
  // Enqueues itself for activation.
  explicit VirtualHolder_RunTime(VirtualHolder* holder);
  // Makes the descendants' tables while the definitions exist.
  void Activate(Object* definition, const Recursive_Arguments& arguments) override;

  uint32_t GetKind() { return VirtualHolder_Value::kKind; }
  // Null for an ordinary number without a nested value or without a descendant.
  Recno_Ref MakeDescendant(uint32_t descendant, const Recno_Ref& nested);
  // Null for a number without a descendant.
  HolderRunTime_Base* GetDescendantHolder(uint32_t descendant);
  // Whether the descendant's holder is the global holder.
  bool TestDescendant(uint32_t descendant);
  uint32_t DescendantCount() { return static_cast<uint32_t>(Descendants().size()); }
  Recno_Ref GetMinimum() { return MakeDescendant(VirtualHolder_Value::MAXNATURAL, nullptr); }
  Recno_Ref GetMaximum() { return MakeDescendant(VirtualHolder_Value::LOCALSTART, nullptr); }
  Recno_Ref Read(Readable& reader);
  Recno_Ref ReadAfterPrefix(uint32_t& count, const Recno_Ref& previous, Readable& reader);
  // Logs "Virtual %u" with the number; malformed text is fatal.
  Recno_Ref Parse(Text_Cursor& cursor);
  // COPY, REPLACE or NESTVIRTUAL in the plain stream form.
  Change ReadChange(Readable& reader);
  // COPY, NESTVIRTUAL within one descendant, REPLACE across descendants.
  void Diff(const Recno_Ref& old, const Recno_Ref& now, Change& out);
  bool ApplyChange(const Change& change, Recno_Ref& value);
  bool MergeChanges(const Change& earlier, Change& later);
  String ChangeText(const Change& change);
  void ExportFields(const Recno_Ref& value, ExportRow& row);
  // A name that no descendant has gives null and marks the line failed.
  Recno_Ref ImportFields(Import& line);
  Recno_Ref FromPooled(const Recno_Pooled* copy, Recno_RebuildTable& cache);
  void DestroyPooled(FastMemory_Pool& pool, Recno_Pooled* copy);
  // The name of an ordinary descendant number (below DescendantCount); names travel on the wire.
  const std::string& DescendantName(uint32_t descendant) { return Descendants()[descendant].name; }

 private:
  struct Descendant {
    std::string name;                      // the member's name
    bool global = false;                   // its holder is the global holder
    HolderRunTime_Base* runTime = nullptr; // its holder's run time; not owned
  };
  const std::vector<Descendant>& Descendants();
  // The entry of an ordinary number, or null.
  const Descendant* Find(uint32_t descendant);

  VirtualHolder* holder_;                 // the definition, until the tables are made; not owned
  std::vector<Descendant> descendants_;   // by descendant number, once made
  bool made_ = false;
  bool making_ = false;                   // guards against a use while they are made
};

class VirtualHolder_Adaptor : public HolderRunTime_Adaptor<VirtualHolder_RunTime> {
 public:
  VirtualHolder_Adaptor(std::string name, VirtualHolder* holder) : HolderRunTime_Adaptor(std::move(name), holder) {}
};
