// runtime/bldholdr.cpp - pair values and the build holder's forms and changes.
#include "runtime/bldholdr.h"

#include <utility>

#include "error/errors.h"
#include "util/rw.h"
#include "util/export.h"
#include "util/import.h"

namespace {

// Handles pair values by passing work to the two parts, first before second, and joining the
// results. The stored, text, import and pooled readers build both parts and end in MakePair, which
// gives null for a null part, so the value methods use their parts without a null test. Counts,
// readers and text cursors are passed on by reference, so what the first part consumes decides
// where the second begins. Changes nest the same way, one per part.
void Expect(Text_Cursor& cursor, char wanted, int line) {
  if (cursor.Peek() != wanted) Error_Raise(7, "runtime/bldholdr", line);
  ++cursor.position;
}

}  // namespace

std::string BuildHolder_ProductName(const std::string& first, const std::string& second) {
  return "#product(" + first + "," + second + ")";
}

// No length or separator goes between the parts, so Read finds the second one only if the first
// part's reader stops exactly at its own end.
void BuildHolder_Recno::Write(Writable& writer) const {
  first->Write(writer);
  second->Write(writer);
}

// The second parts matter only on a tie: (1, 9) comes before (2, 0), while (1, 5) against (1, 3)
// is decided by 5 and 3. Parts that are the same object are equal without a call.
int BuildHolder_Recno::Compare(const BuildHolder_Recno& other) const {
  if (first.Get() != other.first.Get()) {
    int order = first->Compare(*other.first);
    if (order != 0) return order;
  }
  return second.Get() == other.second.Get() ? 0 : second->Compare(*other.second);
}

int BuildHolder_Recno::CompareFirst(const BuildHolder_Recno& other) const {
  return first.Get() == other.first.Get() ? 0 : first->Compare(*other.first);
}

bool BuildHolder_Recno::IsEqual(const BuildHolder_Recno& other) const {
  return Recno_Same(first, other.first) && Recno_Same(second, other.second);
}

int BuildHolder_Recno::CompareInternal(const BuildHolder_Recno& other) const {
  if (first.Get() != other.first.Get()) {
    int order = first->CompareInternal(*other.first);
    if (order != 0) return order;
  }
  return second.Get() == other.second.Get() ? 0 : second->CompareInternal(*other.second);
}

String BuildHolder_Recno::Text() const {
  String text = String::Concat(String::FromCString("("), first->Text());
  text = String::Concat(text, String::FromCString("x"));
  text = String::Concat(text, second->Text());
  return String::Concat(text, String::FromCString(")"));
}

// The first part takes its share out of count. What is left belongs to the second part; at 0 the
// second part shares nothing and is written whole.
void BuildHolder_Recno::WriteAfterPrefix(uint32_t& count, Writable& writer) const {
  first->WriteAfterPrefix(count, writer);
  if (count > 0)
    second->WriteAfterPrefix(count, writer);
  else
    second->Write(writer);
}

uint32_t BuildHolder_Recno::WriteSizeAfterPrefix(uint32_t& count) const {
  // This needs a statement of its own: the call changes count, and the choice for the second part
  // must see the changed value.
  uint32_t size = first->WriteSizeAfterPrefix(count);
  return size + (count > 0 ? second->WriteSizeAfterPrefix(count) : second->WriteSize());
}

uint32_t BuildHolder_Recno::CommonPrefix(const BuildHolder_Recno& other) const {
  uint32_t shared = first->CommonPrefix(*other.first);
  // Components are shared only as an unbroken run from the start. With one-component parts, (1, 2)
  // and (1, 3) share 1, but (4, 2) and (1, 2) share 0 although their second parts are equal.
  if (Recno_Same(first, other.first)) shared += second->CommonPrefix(*other.second);
  return shared;
}

BuildHolder_Recno BuildHolder_Recno::CloneParts(char*& cursor) const {
  // Each CloneAt moves the cursor past its copy, so these two calls fix the order of the parts in
  // the block.
  const Recno* firstCopy = Recno::CloneAt(first.Get(), cursor);
  const Recno* secondCopy = Recno::CloneAt(second.Get(), cursor);
  return {Recno_Ref::Adopt(firstCopy), Recno_Ref::Adopt(secondCopy)};
}

BuildHolder_Recno BuildHolder_Recno::Rebuild(Recno_RebuildTable& table) const {
  return {Recno::RebuildShared(table, first.Get()), Recno::RebuildShared(table, second.Get())};
}

template <int N>
Recno_Ref BuildHolder_RunTime<N>::MakePair(const Recno_Ref& first, const Recno_Ref& second) {
  if (!first || !second) return nullptr;
  return Recno_Ref::Adopt(new Recno_Generic<BuildHolder_Recno>(BuildHolder_Recno{first, second}));
}

template <int N>
Recno_Ref BuildHolder_RunTime<N>::Read(Readable& reader) {
  Recno_Ref first = first_->Read(reader);
  // Read even when the first part is null, so that the reader ends behind the whole pair in either
  // case.
  Recno_Ref second = second_->Read(reader);
  return MakePair(first, second);
}

template <int N>
Recno_Ref BuildHolder_RunTime<N>::ReadAfterPrefix(uint32_t& count, const Recno_Ref& previous, Readable& reader) {
  // The skipped components are taken from the previous value's parts. As in WriteAfterPrefix, a
  // count still above 0 afterwards means that the second part is shortened too.
  Recno_Ref first = first_->ReadAfterPrefix(count, previous ? previous->First() : nullptr, reader);
  Recno_Ref second = count > 0 ? second_->ReadAfterPrefix(count, previous ? previous->Second() : nullptr, reader)
                               : second_->Read(reader);
  return MakePair(first, second);
}

template <int N>
Recno_Ref BuildHolder_RunTime<N>::Parse(Text_Cursor& cursor) {
  Expect(cursor, '(', 214);
  Recno_Ref first = first_->Parse(cursor);
  Expect(cursor, 'x', 217);
  Recno_Ref second = second_->Parse(cursor);
  Expect(cursor, ')', 220);
  return MakePair(first, second);
}

template <int N>
Change BuildHolder_RunTime<N>::ReadChange(Readable& reader) {
  uint32_t kind = reader.ReadNatural();
  if (kind == Change::NESTBUILD) {
    Change first = first_->ReadChange(reader);
    Change second = second_->ReadChange(reader);
    return Change::MakeBuild(Change::NESTBUILD, std::move(first), std::move(second));
  }
  // The kind is already consumed from the reader, so it is handed on as an argument.
  return Change_ReadSimpleKind(*this, kind, reader);
}

template <int N>
void BuildHolder_RunTime<N>::Diff(const Recno_Ref& old, const Recno_Ref& now, Change& out) {
  if (Recno_Same(old, now)) {
    out = Change();
    return;
  }
  Change first;
  Change second;
  // From here both values are taken apart, so neither may be null unless the two were the same.
  first_->Diff(old->First(), now->First(), first);
  second_->Diff(old->Second(), now->Second(), second);
  // One part that is not replaced is enough for a NESTBUILD: if only the second part of (1, 2)
  // becomes 3, the first part's change is a COPY.
  if (first.kind == Change::REPLACE && second.kind == Change::REPLACE)
    out = Change::MakeReplace(Change::REPLACE, now);
  else
    out = Change::MakeBuild(Change::NESTBUILD, std::move(first), std::move(second));
}

template <int N>
bool BuildHolder_RunTime<N>::ApplyChange(const Change& change, Recno_Ref& value) {
  if (change.kind != Change::NESTBUILD) return Change_ApplySimple(change, value);
  if (!value) {
    Log_Warning("Change::ApplyOn - NESTBUILD - recno incompatible");
    return false;
  }
  // The value keeps its object here; no equal pair is built in its place.
  if (change.first->kind == Change::COPY && change.second->kind == Change::COPY) return true;
  Recno_Ref first = value->First();
  if (!first_->ApplyChange(*change.first, first)) return false;
  Recno_Ref second = value->Second();
  if (!second_->ApplyChange(*change.second, second)) return false;
  // A part's change may succeed and leave null, which a pair can't hold. The value is assigned
  // only below, so a NESTBUILD that fails leaves it as it was.
  if (!first || !second) {
    Log_Warning("Change::ApplyOn - NESTBUILD - nested null");
    return false;
  }
  value = MakePair(first, second);
  return true;
}

template <int N>
bool BuildHolder_RunTime<N>::MergeChanges(const Change& earlier, Change& later) {
  if (Change_MergeTrivial(earlier, later)) return true;
  // Between two changes of one pair only a NESTBUILD is left to merge with.
  if (earlier.kind == Change::NESTBUILD && later.kind == Change::NESTBUILD) {
    // The merged part changes are written into later itself. If the second merge fails, the first
    // part is already merged, so later must not be used after false.
    if (!first_->MergeChanges(*earlier.first, *later.first)) return false;
    if (!second_->MergeChanges(*earlier.second, *later.second)) return false;
    // Two part changes that cancel out become the plain change that Diff gives for equal values.
    if (later.first->kind == Change::COPY && later.second->kind == Change::COPY) later = Change();
    return true;
  }
  if (earlier.kind == Change::REPLACE) return Change_MergeAfterReplace(*this, earlier, later);
  Log_Warning("Change::ApplyOn - NESTBUILD on something else");
  return false;
}

template <int N>
String BuildHolder_RunTime<N>::ChangeText(const Change& change) {
  if (change.kind != Change::NESTBUILD) return Change_TextSimple(change);
  String text = String::Concat(String::FromCString("NESTBUILD:("), first_->ChangeText(*change.first));
  text = String::Concat(text, String::FromCString(")x("));
  text = String::Concat(text, second_->ChangeText(*change.second));
  return String::Concat(text, String::FromCString(")"));
}

template <int N>
void BuildHolder_RunTime<N>::ExportFields(const Recno_Ref& value, ExportRow& row) {
  // Room is tested again before the second part, because the first may have filled the row.
  if (!ExportRow_IsFull(row)) first_->ExportFields(value->First(), row);
  if (!ExportRow_IsFull(row)) second_->ExportFields(value->Second(), row);
}

template <int N>
Recno_Ref BuildHolder_RunTime<N>::ImportFields(Import& line) {
  Recno_Ref first = first_->ImportFields(line);
  Recno_Ref second = second_->ImportFields(line);
  return MakePair(first, second);
}

template <int N>
Recno_Ref BuildHolder_RunTime<N>::FromPooled(const Recno_Pooled* copy, Recno_RebuildTable& cache) {
  Recno_Ref first = Recno_Pooled::ToRecno(copy->First(), first_, cache);
  Recno_Ref second = Recno_Pooled::ToRecno(copy->Second(), second_, cache);
  return MakePair(first, second);
}

template <int N>
void BuildHolder_RunTime<N>::DestroyPooled(FastMemory_Pool& pool, Recno_Pooled* copy) {
  // The parts are released first, since they are reached through the copy that DestroyBuild ends.
  Recno_Pooled::Release(copy->First(), first_, pool);
  Recno_Pooled::Release(copy->Second(), second_, pool);
  Recno_Pooled::DestroyBuild(pool, copy);
}

// The member bodies are in this source only, so another N needs its own instantiation here and an
// extern declaration in the header.
template class BuildHolder_RunTime<-1>;
