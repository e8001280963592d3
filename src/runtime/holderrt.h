// runtime/holderrt.h - the run-time interface of value domains (holders) and
// the functions shared by the holder kinds.
//
// Every value is made, read, written, parsed, exported, diffed and changed
// through the run time of its holder. A holder kind plugs in as an
// implementation class (`NumberHolder_RunTime`) wrapped by
// HolderRunTime_Adaptor, which forwards each interface operation that the
// implementation defines and leaves the others at the fatal defaults below.
// In every domain the null value is the null reference.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "error/errors.h"
#include "type/change.h"
#include "type/numbers.h"
#include "type/recno.h"
#include "util/rw.h"
#include "type/strings_.h"

class Compressable_Context;
struct ExportRow;
class FastMemory_Pool;
class HolderRunTime_Communicator;  // the wire writer and reader of a domain
class Import;
class Readable;
class Recno_Pooled;
class Writable;

// A position in a text and the end it must not pass.
struct Text_Cursor {
  const char* position;
  const char* end;

  bool AtEnd() const { return position >= end; }
  // The byte at the position, or 0 at the end.
  char Peek() const { return position < end ? *position : '\0'; }
};

// The empty polymorphic root of holder run times and their private bases.
class HolderRunTime_Stub {
 public:
  virtual ~HolderRunTime_Stub() = default;
};

class HolderRunTime_Base : public HolderRunTime_Stub {
 public:
  ~HolderRunTime_Base() override;  // destroys the communicator
  // The one global value.
  virtual Recno_Ref GetGlobal();
  // A free value; null when the natural is 0.
  virtual Recno_Ref MakeFree(uint32_t guid, uint32_t natural);
  // The free value of a 20-byte identity, else null.
  virtual Recno_Ref MakeFreeFromIdentity(String identity);
  virtual Recno_Ref NewFree();
  // Gives back `natural`, which NewFree handed out, when it is the last one
  // handed out and not given back; answers the count of records created.
  virtual uint32_t ReturnLastFree(uint32_t natural);
  // Null for the null Number.
  virtual Recno_Ref MakeNumber(Number value);
  // Null for the null String.
  virtual Recno_Ref MakeString(String text);
  // Null for 0.
  virtual Recno_Ref MakeNatural(uint32_t natural);
  virtual Recno_Ref MakeBool(bool flag);
  virtual Recno_Ref MakeDescendant(uint32_t descendant, const Recno_Ref& nested);
  // 0 global, 1 Bool, 2 natural, 3 Number, 4 String, 5 free, 6 virtual, 7 build.
  virtual uint32_t GetKind() = 0;
  virtual HolderRunTime_Base* GetFirstHolder();
  virtual HolderRunTime_Base* GetSecondHolder();
  // The run time of a descendant, null for an index without one.
  virtual HolderRunTime_Base* GetDescendantHolder(uint32_t descendant);
  // Whether the descendant's holder is the global holder.
  virtual bool TestDescendant(uint32_t descendant);
  // Null when either part is null.
  virtual Recno_Ref MakePair(const Recno_Ref& first, const Recno_Ref& second);
  virtual Recno_Ref GetFirst(const Recno_Ref& pair);
  virtual Recno_Ref GetSecond(const Recno_Ref& pair);
  virtual Recno_Ref GetMinimum() = 0;
  virtual Recno_Ref GetMaximum() = 0;
  // A value in the stored form its values' Write produces.
  virtual Recno_Ref Read(Readable& reader) = 0;
  // An element that shares `count` leading components with `previous`;
  // lowers `count` once per component taken from it.
  virtual Recno_Ref ReadAfterPrefix(uint32_t& count, const Recno_Ref& previous, Readable& reader) = 0;
  // The value's text form at the cursor, which moves past it; malformed
  // text is fatal.
  virtual Recno_Ref Parse(Text_Cursor& cursor) = 0;
  // A Change in the plain stream form.
  virtual Change ReadChange(Readable& reader) = 0;
  // The change that turns `old` into `now`, both not null.
  virtual void Diff(const Recno_Ref& old, const Recno_Ref& now, Change& out) = 0;
  virtual bool ApplyChange(const Change& change, Recno_Ref& value) = 0;
  // Composes `later` after `earlier` into `later`.
  virtual bool MergeChanges(const Change& earlier, Change& later) = 0;
  // A new wire communicator of the domain, by default the one of the kind (runtime/holdercom).
  virtual HolderRunTime_Communicator* NewCommunicator();
  // The change's text, for logs.
  virtual String ChangeText(const Change& change) = 0;
  // Returns the copy, and its parts' uses, to the arena.
  virtual void DestroyPooled(FastMemory_Pool& pool, Recno_Pooled* copy) = 0;
  // A value equal to the pooled copy; parts go through `cache`.
  virtual Recno_Ref FromPooled(const Recno_Pooled* copy, Recno_RebuildTable& cache) = 0;
  // Appends the value's export values (value not null).
  virtual void ExportFields(const Recno_Ref& value, ExportRow& row) = 0;
  // A value from the next field(s) of the line; null on a bad field.
  virtual Recno_Ref ImportFields(Import& line) = 0;

  // The communicator, made with NewCommunicator and initialised on the first
  // call (stored first, so that a holder that leads back to itself finds it).
  HolderRunTime_Communicator* GetCommunicator();

  // The value and descendant forms of the holder stream form of Changes. In
  // a protocol context they go through the communicator; without a context
  // (or a communicator) a value takes its stored form and a descendant
  // index a natural.
  void WriteValueWith(Compressable_Context* context, bool compress, const Recno_Ref& value, Writable& writer);
  Recno_Ref ReadValueWith(Compressable_Context* context, bool compress, Readable& reader);
  void WriteDescendant(Compressable_Context* context, bool compress, uint32_t descendant, Writable& writer);
  uint32_t ReadDescendant(Compressable_Context* context, bool compress, Readable& reader);

 protected:
  HolderRunTime_Communicator* communicator_ = nullptr;  // made on first request
};

// The base of every holder run time.
class HolderRunTime : public HolderRunTime_Base {
 public:
  explicit HolderRunTime(std::string name) : name_(std::move(name)) {}
  const std::string& Name() const { return name_; }

  // The value's export values as text for logs, "; " between them; without
  // `full` at most 80 of them and then " ...". The value is not null.
  static String RecnoText(HolderRunTime_Base* runTime, const Recno_Ref& value, bool full);

 private:
  std::string name_;  // the holder's name
};

// Installs the run-time factories of the holder kinds that exist (objects/holder.h); start-up calls it.
void HolderRunTime_RegisterFactories();

// COPY and REPLACE, for the kinds without edits of their own.
bool Change_ApplySimple(const Change& change, Recno_Ref& value);
bool Change_MergeSimple(const Change& earlier, Change& later);
String Change_TextSimple(const Change& change);
// The merges of every kind: a later REPLACE or an earlier COPY leaves
// `later` as it is, a later COPY becomes `earlier`. False when neither
// change is one of these, and `later` is untouched.
bool Change_MergeTrivial(const Change& earlier, Change& later);
// "Change::ApplyOn - NEST.../...STR on null", the warning of both merges.
void Change_WarnOnNull();
// A later nested or edit change composed onto an earlier REPLACE: the
// REPLACE of the later change applied to the earlier value. `Holder` is a
// holder kind's implementation (anything with ApplyChange).
template <typename Holder>
bool Change_MergeAfterReplace(Holder& holder, const Change& earlier, Change& later) {
  if (!earlier.value) {
    Change_WarnOnNull();
    return false;
  }
  Recno_Ref result = earlier.value;
  if (!holder.ApplyChange(later, result) || !result) return false;
  later = Change::MakeReplace(Change::REPLACE, result);
  return true;
}
// COPY when the values are equal, else REPLACE with `now`.
void Change_DiffSimple(const Recno_Ref& old, const Recno_Ref& now, Change& out);
// The plain stream form of a COPY or REPLACE once its kind natural is read:
// for 2 the value as `holder.Read` reads it; 0 is a REPLACE without a value.
// A stream is outside input: any other kind fails the reader (logged, as the
// holder form does) and gives a COPY, where Change::MakeSimple would stop.
template <class Holder>
Change Change_ReadSimpleKind(Holder& holder, uint32_t kind, Readable& reader) {
  if (kind == 0) return Change::MakeReplace(Change::REPLACE, nullptr);
  if (kind == Change::REPLACE) return Change::MakeReplace(Change::REPLACE, holder.Read(reader));
  if (kind != Change::COPY) {
    Log_Warning("Change::Change - type not recognized");
    reader.SetFailed();
  }
  return Change();
}
// The kind natural, then the rest as Change_ReadSimpleKind reads it.
template <class Holder>
Change Change_ReadSimple(Holder& holder, Readable& reader) {
  uint32_t kind = reader.ReadNatural();
  return Change_ReadSimpleKind(holder, kind, reader);
}

// The changes of a kind without edits of their own, for its implementation
// `Derived` (whose Read reads the REPLACE values).
template <class Derived>
class SimpleChange_Holder {
 public:
  Change ReadChange(Readable& reader) { return Change_ReadSimple(static_cast<Derived&>(*this), reader); }
  void Diff(const Recno_Ref& old, const Recno_Ref& now, Change& out) { Change_DiffSimple(old, now, out); }
  bool ApplyChange(const Change& change, Recno_Ref& value) { return Change_ApplySimple(change, value); }
  bool MergeChanges(const Change& earlier, Change& later) { return Change_MergeSimple(earlier, later); }
  String ChangeText(const Change& change) { return Change_TextSimple(change); }
};

// The longest run at the cursor of bytes from `set`, read as a Number in the
// locale "en" (null when it does not parse); the cursor moves past the run.
Number Parse_NumberRun(Text_Cursor& cursor, const char* set);
// One leaf component of a shared prefix taken.
inline void Prefix_TakeOne(uint32_t& count) {
  if (count > 0) --count;
}
// Import_NextField, then Import_ReadField; false when either fails.
bool Import_NextText(Import& line, String& out);

// The run time of a kind: forwards the interface to the implementation.
template <class Impl>
class HolderRunTime_Adaptor : public HolderRunTime {
 public:
  template <class... Args>
  explicit HolderRunTime_Adaptor(std::string name, Args&&... args)
      : HolderRunTime(std::move(name)), impl_(std::forward<Args>(args)...) {}

  Impl& Implementation() { return impl_; }

#define ZUV_HOLDER_FORWARD(result, name, parameters, arguments)                   \
  result name parameters override {                                               \
    if constexpr (requires { impl_.name arguments; }) return impl_.name arguments; \
    else return HolderRunTime::name arguments;                                    \
  }
  ZUV_HOLDER_FORWARD(Recno_Ref, GetGlobal, (), ())
  ZUV_HOLDER_FORWARD(Recno_Ref, MakeFree, (uint32_t guid, uint32_t natural), (guid, natural))
  ZUV_HOLDER_FORWARD(Recno_Ref, MakeFreeFromIdentity, (String identity), (identity))
  ZUV_HOLDER_FORWARD(Recno_Ref, NewFree, (), ())
  ZUV_HOLDER_FORWARD(uint32_t, ReturnLastFree, (uint32_t natural), (natural))
  ZUV_HOLDER_FORWARD(Recno_Ref, MakeNumber, (Number value), (value))
  ZUV_HOLDER_FORWARD(Recno_Ref, MakeString, (String text), (text))
  ZUV_HOLDER_FORWARD(Recno_Ref, MakeNatural, (uint32_t natural), (natural))
  ZUV_HOLDER_FORWARD(Recno_Ref, MakeBool, (bool flag), (flag))
  ZUV_HOLDER_FORWARD(Recno_Ref, MakeDescendant, (uint32_t descendant, const Recno_Ref& nested), (descendant, nested))
  ZUV_HOLDER_FORWARD(HolderRunTime_Base*, GetFirstHolder, (), ())
  ZUV_HOLDER_FORWARD(HolderRunTime_Base*, GetSecondHolder, (), ())
  ZUV_HOLDER_FORWARD(HolderRunTime_Base*, GetDescendantHolder, (uint32_t descendant), (descendant))
  ZUV_HOLDER_FORWARD(bool, TestDescendant, (uint32_t descendant), (descendant))
  ZUV_HOLDER_FORWARD(Recno_Ref, MakePair, (const Recno_Ref& first, const Recno_Ref& second), (first, second))
  ZUV_HOLDER_FORWARD(Recno_Ref, GetFirst, (const Recno_Ref& pair), (pair))
  ZUV_HOLDER_FORWARD(Recno_Ref, GetSecond, (const Recno_Ref& pair), (pair))
  ZUV_HOLDER_FORWARD(HolderRunTime_Communicator*, NewCommunicator, (), ())
#undef ZUV_HOLDER_FORWARD

  // Every kind supplies these.
  uint32_t GetKind() override { return impl_.GetKind(); }
  Recno_Ref GetMinimum() override { return impl_.GetMinimum(); }
  Recno_Ref GetMaximum() override { return impl_.GetMaximum(); }
  Recno_Ref Read(Readable& reader) override { return impl_.Read(reader); }
  Recno_Ref ReadAfterPrefix(uint32_t& count, const Recno_Ref& previous, Readable& reader) override {
    return impl_.ReadAfterPrefix(count, previous, reader);
  }
  Recno_Ref Parse(Text_Cursor& cursor) override { return impl_.Parse(cursor); }
  Change ReadChange(Readable& reader) override { return impl_.ReadChange(reader); }
  void Diff(const Recno_Ref& old, const Recno_Ref& now, Change& out) override { impl_.Diff(old, now, out); }
  bool ApplyChange(const Change& change, Recno_Ref& value) override { return impl_.ApplyChange(change, value); }
  bool MergeChanges(const Change& earlier, Change& later) override { return impl_.MergeChanges(earlier, later); }
  String ChangeText(const Change& change) override { return impl_.ChangeText(change); }
  void ExportFields(const Recno_Ref& value, ExportRow& row) override { impl_.ExportFields(value, row); }
  Recno_Ref ImportFields(Import& line) override { return impl_.ImportFields(line); }
  void DestroyPooled(FastMemory_Pool& pool, Recno_Pooled* copy) override { impl_.DestroyPooled(pool, copy); }
  Recno_Ref FromPooled(const Recno_Pooled* copy, Recno_RebuildTable& cache) override {
    return impl_.FromPooled(copy, cache);
  }

 protected:
  Impl impl_;
};
