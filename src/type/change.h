// type/change.h - Change, one change of a value, and the merge of two
// concurrent changes.
//
// A Change is a small tree: its sub-changes are transient-pool blocks owned
// by their parent, so copying copies the tree and destroying frees it; a
// Change does not survive a garbage collection. A text edit is a chain of
// COPYSTR, DELETESTR and INSERTSTR steps linked through `first` and ended by
// COPY; counts are bytes from the current position.
//
// Plain stream form (naturals little-endian, 4 bytes), recursively:
//
//   kind (natural)      0 for a REPLACE without a value, which ends there
//   REPLACE             the value's stored form
//   NESTVIRTUAL         the descendant index (natural), then `first`
//   NESTBUILD           `first`, then `second`
//   COPYSTR, DELETESTR  the count (natural), then `first`
//   INSERTSTR           the text (natural length, bytes), then `first`
//
//   COPY                           ->  01 00 00 00
//   REPLACE without a value        ->  00 00 00 00
//   COPYSTR 2, INSERTSTR "q", COPY ->  05 00 00 00 02 00 00 00  07 00 00 00
//                                      01 00 00 00 71  01 00 00 00
//
// The holder stream form (WriteWith and the reading constructor) has the
// same layout, but the holder run time writes and reads the values and the
// descendant indices, and each sub-change is read with the holder it
// applies to. Those functions, ApplyOn and TextWith need a holder run time
// and are defined by the run-time layer.
#pragma once

#include <cstdint>

#include "type/recno.h"
#include "type/strings_.h"

class Compressable_Context;  // a protocol connection's compression state
class HolderRunTime_Base;
class Readable;
class Writable;

class Change {
 public:
  static constexpr uint32_t COPY = 1;
  static constexpr uint32_t REPLACE = 2;
  static constexpr uint32_t NESTVIRTUAL = 3;
  static constexpr uint32_t NESTBUILD = 4;
  static constexpr uint32_t COPYSTR = 5;
  static constexpr uint32_t DELETESTR = 6;
  static constexpr uint32_t INSERTSTR = 7;
  static constexpr uint32_t kNoCount = 0xFFFFFFFF;

  // Fields may be rewritten in place by the holders that interpret them;
  // `text` changes only through SetText, which keeps its reference count.
  uint32_t kind = COPY;
  Recno_Ref value;            // REPLACE: the new value, null for none
  uint32_t count = kNoCount;  // NESTVIRTUAL: descendant index; COPYSTR, DELETESTR: bytes
  Change* first = nullptr;    // nested change, first part's change, or the rest of an edit
  Change* second = nullptr;   // NESTBUILD: the second part's change
  String text;                // INSERTSTR: the inserted bytes (one reference held)

  // COPY.
  Change() = default;
  Change(const Change& other);
  Change(Change&& other) noexcept;
  Change& operator=(const Change& other);
  Change& operator=(Change&& other) noexcept;
  ~Change() { Destroy(); }

  // Kind 1, or 2 without a value; else "Internal Error 7ch15 - t=%u".
  static Change MakeSimple(uint32_t kind);
  static Change MakeReplace(uint32_t kind, const Recno_Ref& value);
  // Kinds 3, 5 and 6; `first` becomes the sub-change.
  static Change MakeNested(uint32_t kind, uint32_t count, Change first);
  static Change MakeBuild(uint32_t kind, Change first, Change second);
  static Change MakeInsert(uint32_t kind, String text, Change first);

  // Frees the sub-changes and the references; leaves a COPY.
  void Destroy();
  void SetText(String replacement);
  // Replaces this step by its rest (`first`), freeing the rest's block.
  void TakeRest();
  // Joins this edit step with its rest of the same kind: counts added, or
  // texts concatenated (null beyond 32768 bytes).
  void JoinWithRest();

  void Write(Writable& writer) const;
  uint32_t WriteSize() const;

  // The holder stream form, through the holder's value and descendant
  // writers; `compress` selects the protocol's compression of values.
  void WriteWith(HolderRunTime_Base* holder, Compressable_Context* context, bool compress, Writable& writer) const;
  // Reads the holder stream form; unreadable input logs, fails the reader
  // and leaves a partial Change for the caller to discard.
  Change(HolderRunTime_Base* holder, Compressable_Context* context, bool compress, Readable& reader);
  // The value changed by the change as the holder defines it.
  static bool ApplyOn(HolderRunTime_Base* holder, Recno_Ref& value, const Change& change);
  // The change's text as the holder gives it.
  String TextWith(HolderRunTime_Base* holder) const;

  // A transient-pool block holding `change`.
  static Change* NewBlock(Change change);
  static void FreeBlock(Change* block);
};

// Transforms two concurrent changes of one value in place so that A then the
// new B gives the value that B then the new A gives; where both replace, A
// wins. False (logged) for incompatible changes, which may be left partly
// transformed.
bool Change_Merge(Change& a, Change& b);
