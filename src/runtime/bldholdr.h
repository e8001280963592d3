// runtime/bldholdr.h - the build holder: pairs of a value of a first and a
// value of a second component holder.
//
// Every pair operation delegates to the component run times part by part:
// the order is lexicographic, the text is "(" first "x" second ")", the
// stored form is the first part's followed by the second part's, and the
// change NESTBUILD carries one Change per part. A pair always has both
// parts; building one with a null part gives null. A pair of the Numbers
// 1.5 and 2 prints as "(1.5x2)" and is stored as the two 8-byte Numbers.
#pragma once

#include <cstdint>
#include <string>

#include "runtime/holderrt.h"

// "#product(" first "," second ")".
std::string BuildHolder_ProductName(const std::string& first, const std::string& second);

struct BuildHolder_Recno {
  static constexpr uint32_t kKind = 7;
  Recno_Ref first;
  Recno_Ref second;

  Recno_Ref First() const { return first; }
  Recno_Ref Second() const { return second; }
  void Write(Writable& writer) const;
  uint32_t WriteSize() const { return first->WriteSize() + second->WriteSize(); }
  int Compare(const BuildHolder_Recno& other) const;
  // The first parts alone.
  int CompareFirst(const BuildHolder_Recno& other) const;
  bool IsEqual(const BuildHolder_Recno& other) const;
  bool MatchesPooled(const Recno_Pooled* copy) const {
    return first->MatchesPooled(copy->First()) && second->MatchesPooled(copy->Second());
  }
  int CompareInternal(const BuildHolder_Recno& other) const;
  String Text() const;
  // The components are the first part's followed by the second part's.
  void WriteAfterPrefix(uint32_t& count, Writable& writer) const;
  uint32_t WriteSizeAfterPrefix(uint32_t& count) const;
  uint32_t CommonPrefix(const BuildHolder_Recno& other) const;
  uint64_t ComputeHash() const { return Hash_Combine(first->Hash(), second->Hash()); }
  // The parts follow the object in a clone block, first then second.
  uint32_t CloneExtra() const { return first->CloneSize() + second->CloneSize(); }
  BuildHolder_Recno CloneParts(char*& cursor) const;
  BuildHolder_Recno Rebuild(Recno_RebuildTable& table) const;
};

template <int N>
class BuildHolder_RunTime {
 public:
  BuildHolder_RunTime(HolderRunTime_Base* first, HolderRunTime_Base* second) : first_(first), second_(second) {}

  uint32_t GetKind() { return BuildHolder_Recno::kKind; }
  HolderRunTime_Base* GetFirstHolder() { return first_; }
  HolderRunTime_Base* GetSecondHolder() { return second_; }
  Recno_Ref MakePair(const Recno_Ref& first, const Recno_Ref& second);
  Recno_Ref GetFirst(const Recno_Ref& pair) { return pair->First(); }
  Recno_Ref GetSecond(const Recno_Ref& pair) { return pair->Second(); }
  Recno_Ref GetMinimum() { return MakePair(first_->GetMinimum(), second_->GetMinimum()); }
  Recno_Ref GetMaximum() { return MakePair(first_->GetMaximum(), second_->GetMaximum()); }
  Recno_Ref Read(Readable& reader);
  Recno_Ref ReadAfterPrefix(uint32_t& count, const Recno_Ref& previous, Readable& reader);
  // "(" first "x" second ")"; anything else is fatal.
  Recno_Ref Parse(Text_Cursor& cursor);
  Change ReadChange(Readable& reader);
  // COPY, REPLACE when both parts are replaced, else NESTBUILD.
  void Diff(const Recno_Ref& old, const Recno_Ref& now, Change& out);
  bool ApplyChange(const Change& change, Recno_Ref& value);
  bool MergeChanges(const Change& earlier, Change& later);
  String ChangeText(const Change& change);
  // The first part's fields, then the second part's, while the row has room.
  void ExportFields(const Recno_Ref& value, ExportRow& row);
  Recno_Ref ImportFields(Import& line);
  // Each part through its component run time.
  Recno_Ref FromPooled(const Recno_Pooled* copy, Recno_RebuildTable& cache);
  void DestroyPooled(FastMemory_Pool& pool, Recno_Pooled* copy);

 private:
  HolderRunTime_Base* first_;   // run time of the first component holder
  HolderRunTime_Base* second_;  // run time of the second component holder
};

extern template class BuildHolder_RunTime<-1>;

class BuildHolder_Adaptor : public HolderRunTime_Adaptor<BuildHolder_RunTime<-1> > {
 public:
  BuildHolder_Adaptor(std::string name, HolderRunTime_Base* first, HolderRunTime_Base* second)
      : HolderRunTime_Adaptor(std::move(name), first, second) {}
};
