// runtime/stringho.h - the String holder and its edit scripts.
//
// A change between two texts is an edit chain read from the start of the
// old text: COPYSTR n keeps n bytes, DELETESTR n removes n bytes,
// INSERTSTR t inserts t, COPY keeps the rest. Counts are bytes, so a script
// may split a multi-byte character; applying it still gives exactly the new
// bytes. Diff("abc", "abXc") is COPYSTR 2, INSERTSTR "X", COPY, whose text
// is "COPYSTR:2/INSERTSTR:(X)/COPY".
//
// Stored form of a value: natural byte length, then the bytes (at most
// 32768 on reading): "ab" -> 02 00 00 00 61 62.
#pragma once

#include <cstdint>
#include <string>

#include "runtime/holderrt.h"

// Holds one reference to a String that is never null.
struct StringHolder_Value {
  static constexpr uint32_t kKind = 4;
  String text;

  // Takes a reference of its own.
  explicit StringHolder_Value(String shared) : text(shared) { text.AddRef(); }
  // Takes over the caller's reference.
  static StringHolder_Value Adopting(String owned);
  StringHolder_Value(const StringHolder_Value& other) : StringHolder_Value(other.text) {}
  StringHolder_Value(StringHolder_Value&& other) noexcept : text(other.text) { other.text = String(); }
  StringHolder_Value& operator=(const StringHolder_Value&) = delete;
  ~StringHolder_Value() { text.Release(); }

  String StringValue() const { return text; }
  void Write(Writable& writer) const { text.Write(writer); }
  uint32_t WriteSize() const { return 4 + text.length; }
  int Compare(const StringHolder_Value& other) const { return String::Compare(text, other.text); }
  int CompareFirst(const StringHolder_Value&) const;
  bool IsEqual(const StringHolder_Value& other) const { return String::Equals(text, other.text); }
  bool MatchesPooled(const Recno_Pooled* copy) const;
  int CompareInternal(const StringHolder_Value& other) const { return Compare(other); }
  // The export text: quoted with %XX escapes when it holds special bytes.
  String Text() const;
  void WriteAfterPrefix(uint32_t& count, Writable&) const { Prefix_TakeOne(count); }
  uint32_t WriteSizeAfterPrefix(uint32_t& count) const {
    Prefix_TakeOne(count);
    return 0;
  }
  uint32_t CommonPrefix(const StringHolder_Value& other) const { return IsEqual(other); }
  // The first three bytes (0 past the end), then the length up to 3: a text
  // shorter than three bytes is the only one with its word.
  Recno_OrderKey OrderKey() const {
    uint32_t word = 0;
    for (uint32_t i = 0; i < 3; ++i)
      word = word << 8 | (i < text.length ? static_cast<uint8_t>(text.data[i]) : 0u);
    uint32_t length = text.length < 3 ? text.length : 3;
    return {word << 8 | length, length < 3, true};
  }
  uint64_t ComputeHash() const { return String_Hash(text); }
  // The text copy (count, bytes, NUL) follows the object in a clone block.
  uint32_t CloneExtra() const { return Recno_CloneAlign(text.MemorySize()); }
  StringHolder_Value CloneParts(char*& cursor) const;
  StringHolder_Value Rebuild(Recno_RebuildTable&) const;

 private:
  StringHolder_Value() = default;
};

class StringHolder_RunTime {
 public:
  uint32_t GetKind() { return StringHolder_Value::kKind; }
  Recno_Ref MakeString(String text);
  // The empty text.
  Recno_Ref GetMinimum();
  // 32768 bytes 0xFF.
  Recno_Ref GetMaximum();
  Recno_Ref Read(Readable& reader);
  Recno_Ref ReadAfterPrefix(uint32_t& count, const Recno_Ref& previous, Readable& reader);
  // A double quote, the bytes up to the next one (no escapes), the quote.
  Recno_Ref Parse(Text_Cursor& cursor);
  // COPY, REPLACE or an edit chain in the plain stream form.
  Change ReadChange(Readable& reader);
  // The edit chain from the common prefix and suffix; REPLACE when the
  // texts share neither.
  void Diff(const Recno_Ref& old, const Recno_Ref& now, Change& out);
  bool ApplyChange(const Change& change, Recno_Ref& value);
  // Composes two edit chains into `later`.
  bool MergeChanges(const Change& earlier, Change& later);
  String ChangeText(const Change& change);
  void ExportFields(const Recno_Ref& value, ExportRow& row);
  // The next field as text; null without a field; never fails the line.
  Recno_Ref ImportFields(Import& line);
  Recno_Ref FromPooled(const Recno_Pooled* copy, Recno_RebuildTable& cache);
  void DestroyPooled(FastMemory_Pool& pool, Recno_Pooled* copy) { Recno_Pooled::DestroyString(pool, copy); }
};

class StringHolder_Adaptor : public HolderRunTime_Adaptor<StringHolder_RunTime> {
 public:
  explicit StringHolder_Adaptor(std::string name = "#string") : HolderRunTime_Adaptor(std::move(name)) {}
};
