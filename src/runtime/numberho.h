// runtime/numberho.h - the scalar holders: global, Bool, natural constant and Number.
//
// The four kinds are one family: a payload of one word, no parts, the
// simple changes (COPY, REPLACE) and one leaf component, except the global
// value, which has no component a prefix could share. Stored forms
// (little-endian):
//
//   kind      payload                      stored form            example
//   global    one byte, always 0           nothing                ""
//   Bool      word: 1 true, 2 false        one byte: 1 / 0        true -> 01
//   natural   word 1 .. 4294967295         natural (4 bytes)      5 -> 05 00 00 00
//   Number    millionths, never null       8 bytes                1.5 -> 60 E3 16 00 00 00 00 00
//
// Reading a natural 0 or an out-of-range Number gives null (the Number also
// fails the stream).
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "runtime/holderrt.h"

class Writable;

struct GlobalHolder_Value {
  static constexpr uint32_t kKind = 0;
  uint8_t zero = 0;

  void Write(Writable&) const {}
  uint32_t WriteSize() const { return 0; }
  int Compare(const GlobalHolder_Value&) const { return 0; }
  int CompareFirst(const GlobalHolder_Value&) const;
  bool IsEqual(const GlobalHolder_Value&) const { return true; }
  bool MatchesPooled(const Recno_Pooled*) const { return true; }
  int CompareInternal(const GlobalHolder_Value&) const { return 0; }
  String Text() const;
  void WriteAfterPrefix(uint32_t&, Writable&) const {}
  uint32_t WriteSizeAfterPrefix(uint32_t&) const { return 0; }
  uint32_t CommonPrefix(const GlobalHolder_Value&) const { return 0; }
  Recno_OrderKey OrderKey() const { return {0, true, true}; }
  uint64_t ComputeHash() const { return 0; }
};

struct BoolHolder_Value {
  static constexpr uint32_t kKind = 1;
  static constexpr uint32_t kTrue = 1;
  static constexpr uint32_t kFalse = 2;
  uint32_t word;

  bool BoolValue() const { return word == kTrue; }
  void Write(Writable& writer) const;
  uint32_t WriteSize() const { return 1; }
  int Compare(const BoolHolder_Value& other) const { return BoolValue() - other.BoolValue(); }
  int CompareFirst(const BoolHolder_Value&) const;
  bool IsEqual(const BoolHolder_Value& other) const { return word == other.word; }
  bool MatchesPooled(const Recno_Pooled* copy) const { return BoolValue() == copy->BoolPayload(); }
  int CompareInternal(const BoolHolder_Value& other) const { return Compare(other); }
  String Text() const;
  void WriteAfterPrefix(uint32_t& count, Writable&) const { Prefix_TakeOne(count); }
  uint32_t WriteSizeAfterPrefix(uint32_t& count) const {
    Prefix_TakeOne(count);
    return 0;
  }
  uint32_t CommonPrefix(const BoolHolder_Value& other) const { return word == other.word; }
  Recno_OrderKey OrderKey() const { return {BoolValue() ? 1u : 0u, true, true}; }
  uint64_t ComputeHash() const { return word; }
};

struct ConstantHolder_Value {
  static constexpr uint32_t kKind = 2;
  uint32_t natural;

  uint32_t ConstantValue() const { return natural; }
  void Write(Writable& writer) const;
  uint32_t WriteSize() const { return 4; }
  int Compare(const ConstantHolder_Value& other) const { return (natural > other.natural) - (natural < other.natural); }
  int CompareFirst(const ConstantHolder_Value&) const;
  bool IsEqual(const ConstantHolder_Value& other) const { return natural == other.natural; }
  bool MatchesPooled(const Recno_Pooled* copy) const { return natural == copy->ConstantPayload(); }
  int CompareInternal(const ConstantHolder_Value& other) const { return Compare(other); }
  String Text() const;
  void WriteAfterPrefix(uint32_t& count, Writable&) const { Prefix_TakeOne(count); }
  uint32_t WriteSizeAfterPrefix(uint32_t& count) const {
    Prefix_TakeOne(count);
    return 0;
  }
  uint32_t CommonPrefix(const ConstantHolder_Value& other) const { return natural == other.natural; }
  Recno_OrderKey OrderKey() const { return {natural, true, true}; }
  uint64_t ComputeHash() const { return natural; }
};

struct NumberHolder_Value {
  static constexpr uint32_t kKind = 3;
  Number number;

  Number NumberValue() const { return number; }
  void Write(Writable& writer) const;
  uint32_t WriteSize() const { return 8; }
  int Compare(const NumberHolder_Value& other) const { return Number::Compare(number, other.number); }
  int CompareFirst(const NumberHolder_Value&) const;
  bool IsEqual(const NumberHolder_Value& other) const { return number == other.number; }
  bool MatchesPooled(const Recno_Pooled* copy) const { return number == copy->NumberPayload(); }
  int CompareInternal(const NumberHolder_Value& other) const { return Compare(other); }
  String Text() const { return number.Text(); }
  void WriteAfterPrefix(uint32_t& count, Writable&) const { Prefix_TakeOne(count); }
  uint32_t WriteSizeAfterPrefix(uint32_t& count) const {
    Prefix_TakeOne(count);
    return 0;
  }
  uint32_t CommonPrefix(const NumberHolder_Value& other) const { return number == other.number; }
  // The value rounded to a float, whose bits are turned to run in the
  // value order: rounding never reverses an order, but joins near values.
  Recno_OrderKey OrderKey() const {
    float rounded = static_cast<float>(number.raw);
    uint32_t bits;
    std::memcpy(&bits, &rounded, sizeof bits);
    return {bits & 0x80000000u ? ~bits : bits | 0x80000000u, false, true};
  }
  // The low 32-bit half as seed, combined with the high half.
  uint64_t ComputeHash() const {
    auto bits = static_cast<uint64_t>(number.raw);
    return Hash_Combine(bits & 0xFFFFFFFFu, bits >> 32);
  }
};

// What the four kinds share: one leaf component and the simple changes.
template <class Derived, class Payload>
class ScalarHolder_RunTime : public SimpleChange_Holder<Derived> {
 public:
  uint32_t GetKind() { return Payload::kKind; }
  // The previous element is the value; one component taken.
  Recno_Ref ReadAfterPrefix(uint32_t& count, const Recno_Ref& previous, Readable&) {
    Prefix_TakeOne(count);
    return previous;
  }

 protected:
  static Recno_Ref Make(Payload payload) { return Recno_Ref::Adopt(new Recno_Generic<Payload>(payload)); }
};

class GlobalHolder_RunTime : public ScalarHolder_RunTime<GlobalHolder_RunTime, GlobalHolder_Value> {
 public:
  Recno_Ref GetGlobal() { return Make({}); }
  Recno_Ref GetMinimum() { return GetGlobal(); }
  Recno_Ref GetMaximum() { return GetGlobal(); }
  Recno_Ref Read(Readable&) { return GetGlobal(); }
  // No component is shared: the value when there is a previous element.
  Recno_Ref ReadAfterPrefix(uint32_t&, const Recno_Ref& previous, Readable&) {
    return previous ? GetGlobal() : nullptr;
  }
  Recno_Ref Parse(Text_Cursor&) { return GetGlobal(); }
  void ExportFields(const Recno_Ref&, ExportRow&) {}
  Recno_Ref ImportFields(Import&) { return GetGlobal(); }
  Recno_Ref FromPooled(const Recno_Pooled*, Recno_RebuildTable&) { return GetGlobal(); }
  void DestroyPooled(FastMemory_Pool& pool, Recno_Pooled* copy) { Recno_Pooled::DestroyGlobal(pool, copy); }
};

class BoolHolder_RunTime : public ScalarHolder_RunTime<BoolHolder_RunTime, BoolHolder_Value> {
 public:
  Recno_Ref MakeBool(bool flag) { return Make({flag ? BoolHolder_Value::kTrue : BoolHolder_Value::kFalse}); }
  Recno_Ref GetMinimum() { return MakeBool(false); }
  Recno_Ref GetMaximum() { return MakeBool(true); }
  // One byte: not 0 is true.
  Recno_Ref Read(Readable& reader);
  // Exactly "true" or "false".
  Recno_Ref Parse(Text_Cursor& cursor);
  void ExportFields(const Recno_Ref& value, ExportRow& row);
  // "Y" or "N"; anything else gives null without failing the line.
  Recno_Ref ImportFields(Import& line);
  Recno_Ref FromPooled(const Recno_Pooled* copy, Recno_RebuildTable&) { return MakeBool(copy->BoolPayload()); }
  void DestroyPooled(FastMemory_Pool& pool, Recno_Pooled* copy) { Recno_Pooled::DestroyBool(pool, copy); }
};

class ConstantHolder_RunTime : public ScalarHolder_RunTime<ConstantHolder_RunTime, ConstantHolder_Value> {
 public:
  Recno_Ref MakeNatural(uint32_t natural) { return natural ? Make({natural}) : nullptr; }
  Recno_Ref GetMinimum() { return MakeNatural(1); }
  Recno_Ref GetMaximum() { return MakeNatural(0xFFFFFFFFu); }
  Recno_Ref Read(Readable& reader);
  // The longest run of digits, as a natural; fatal when it is none.
  Recno_Ref Parse(Text_Cursor& cursor);
  void ExportFields(const Recno_Ref& value, ExportRow& row);
  // A Number whose whole part is 1 .. 4294967295, else null and the line failed.
  Recno_Ref ImportFields(Import& line);
  Recno_Ref FromPooled(const Recno_Pooled* copy, Recno_RebuildTable&) { return MakeNatural(copy->ConstantPayload()); }
  void DestroyPooled(FastMemory_Pool& pool, Recno_Pooled* copy) { Recno_Pooled::DestroyConstant(pool, copy); }
};

class NumberHolder_RunTime : public ScalarHolder_RunTime<NumberHolder_RunTime, NumberHolder_Value> {
 public:
  Recno_Ref MakeNumber(Number value) { return value.IsNull() ? nullptr : Make({value}); }
  Recno_Ref GetMinimum() { return MakeNumber({-Number::kLimit + 1}); }
  Recno_Ref GetMaximum() { return MakeNumber({Number::kLimit - 1}); }
  // An out-of-range Number fails the stream and gives null.
  Recno_Ref Read(Readable& reader);
  // The longest run of "-.1234567890"; fatal when it is no Number.
  Recno_Ref Parse(Text_Cursor& cursor);
  void ExportFields(const Recno_Ref& value, ExportRow& row);
  // A valid Number, else null and the line failed.
  Recno_Ref ImportFields(Import& line);
  Recno_Ref FromPooled(const Recno_Pooled* copy, Recno_RebuildTable&) { return MakeNumber(copy->NumberPayload()); }
  void DestroyPooled(FastMemory_Pool& pool, Recno_Pooled* copy) { Recno_Pooled::DestroyNumber(pool, copy); }
};

class GlobalHolder_Adaptor : public HolderRunTime_Adaptor<GlobalHolder_RunTime> {
 public:
  explicit GlobalHolder_Adaptor(std::string name = "#global") : HolderRunTime_Adaptor(std::move(name)) {}
};

class BoolHolder_Adaptor : public HolderRunTime_Adaptor<BoolHolder_RunTime> {
 public:
  explicit BoolHolder_Adaptor(std::string name = "#bool") : HolderRunTime_Adaptor(std::move(name)) {}
};

class ConstantHolder_Adaptor : public HolderRunTime_Adaptor<ConstantHolder_RunTime> {
 public:
  explicit ConstantHolder_Adaptor(std::string name = "#natural") : HolderRunTime_Adaptor(std::move(name)) {}
};

class NumberHolder_Adaptor : public HolderRunTime_Adaptor<NumberHolder_RunTime> {
 public:
  explicit NumberHolder_Adaptor(std::string name = "#number") : HolderRunTime_Adaptor(std::move(name)) {}
};
