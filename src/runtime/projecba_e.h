// runtime/projecba_e.h - the project bag's run times: the values of F over the items of B's group.
//
// Tried in this order:
//
//   kind     when                                 the walk
//   -80      the bag is ephemeral                 none: opening a cursor is a usage error
//   -7       F keeps order, is static, seekable   B's items mapped through F, null values skipped
//   -10      F takes the second component and     the pairs' seconds in B's order
//            B's groups share one first component
//   -79      F takes the first component          each distinct first component once
//   general  otherwise                            a categorizer of F's values, sorted when F
//                                                 does not keep order, deduplicated when
//                                                 it is not injective
//
// The first four store nothing and run as the static flavour (level 0)
// when the bag's value is static, else as the simple one (B's level). The
// general kind stores its partitions (runtime/categori) at level 1. Under
// the watchdog kinds -7 and -10 answer pending (-1).
#pragma once

#include <cstdint>

#include "objects/bags.h"
#include "runtime/bagrt.h"
#include "runtime/categori.h"
#include "runtime/columnrt.h"

// The operands every kind keeps: B, and the bag's element holder.
class ProjectBag_StreamKind {
 public:
  explicit ProjectBag_StreamKind(Bag& bag);

  HolderRunTime_Base* GetElementHolder() { return elements_; }
  HolderRunTime_Base* GetGroupHolder() { return source_->GetGroupHolder(); }
  void PassFlagsToOperands(uint32_t mask) { source_->SetFlags(mask); }
  uint32_t ComputeLevel() { return static_cast<uint32_t>(source_->GetLevel()); }

 protected:
  HolderRunTime_Base* elements_;   // F's value holder
  BagRunTime* source_;             // B
};

template <>
class SecondaryBag_Kind<-80> : public ProjectBag_StreamKind {
 public:
  SecondaryBag_Kind(Bag& bag, const Object_Context&) : ProjectBag_StreamKind(bag) {}
  [[noreturn]] BagRunTime_Triple NewCursor(const Recno_Ref& group, const Recno_Ref& start);
};

template <>
class SecondaryBag_Kind<-7> : public ProjectBag_StreamKind {
 public:
  SecondaryBag_Kind(Bag& bag, const Object_Context&);
  BagRunTime_Triple NewCursor(const Recno_Ref& group, const Recno_Ref& start);
  // B, then F.
  void PassFlagsToOperands(uint32_t mask);
  HolderRunTime_Base* GetElementHolder() { return function_->GetValueHolder(); }

 private:
  ColumnRunTime_Base* function_;   // F
};

template <>
class SecondaryBag_Kind<-10> : public ProjectBag_StreamKind {
 public:
  SecondaryBag_Kind(Bag& bag, const Object_Context&) : ProjectBag_StreamKind(bag) {}
  BagRunTime_Triple NewCursor(const Recno_Ref& group, const Recno_Ref& start);
};

template <>
class SecondaryBag_Kind<-79> : public ProjectBag_StreamKind {
 public:
  SecondaryBag_Kind(Bag& bag, const Object_Context&);
  BagRunTime_Triple NewCursor(const Recno_Ref& group, const Recno_Ref& start);

 private:
  HolderRunTime_Base* tail_;   // the second component holder of B's pairs
};

template <int N>
class ProjectBag_StaticCursor;
template <int N>
class ProjectBag_SingleHeadTailCursor;
template <int N>
class ProjectBag_HeadCursor;

// F's non-null values over B's items.
template <>
class ProjectBag_StaticCursor<-1> final : public BagRunTime_RelayCursor {
 public:
  ProjectBag_StaticCursor(ColumnRunTime_Base* function, BagRunTime_CursorRef inner)
      : BagRunTime_RelayCursor(std::move(inner)), function_(function) {}
  Recno_Ref Next(const Recno_Ref& previous, int32_t& state) override;
  bool Accept(const Recno_Ref& item) override;

 private:
  ColumnRunTime_Base* function_;
};

// The second components of B's pairs, which share the first item's first component.
template <>
class ProjectBag_SingleHeadTailCursor<-1> final : public BagRunTime_RelayCursor {
 public:
  ProjectBag_SingleHeadTailCursor(HolderRunTime_Base* pairs, Recno_Ref first, BagRunTime_CursorRef inner)
      : BagRunTime_RelayCursor(std::move(inner)), pairs_(pairs), first_(std::move(first)) {}
  Recno_Ref Next(const Recno_Ref& previous, int32_t& state) override;
  bool Accept(const Recno_Ref& item) override;

 private:
  HolderRunTime_Base* pairs_;   // B's element holder
  Recno_Ref first_;             // the group's first pair
};

// The distinct first components of B's pairs; a head's pairs are skipped with one reposition.
template <>
class ProjectBag_HeadCursor<-1> final : public BagRunTime_RelayCursor {
 public:
  ProjectBag_HeadCursor(HolderRunTime_Base* tail, HolderRunTime_Base* pairs, Recno_Ref head,
                        BagRunTime_CursorRef inner)
      : BagRunTime_RelayCursor(std::move(inner)), tail_(tail), pairs_(pairs), head_(std::move(head)) {}
  Recno_Ref Next(const Recno_Ref& previous, int32_t& state) override;
  bool Accept(const Recno_Ref& item) override;

 private:
  HolderRunTime_Base* tail_;
  HolderRunTime_Base* pairs_;
  Recno_Ref head_;   // the last head given
};

template <int N>
class ProjectBag_RunTime;

// The general kind: per group of B, F's values over its items, kept by partitions.
template <>
class ProjectBag_RunTime<-1> : public Categorizer_Base {
 public:
  ProjectBag_RunTime(Bag& bag, const Object_Context& key);

  bool NeedsSort() override { return needsSort_; }
  bool NeedsUnique() override { return needsUnique_; }
  bool HoldsStartKey() override { return false; }
  // The walk's keys are B's items; it has no items of its own.
  Categorizer_Walk Begin(const Recno_Ref& group, const Recno_Ref& key, const Recno_Ref& item) override;
  Categorizer_Step Advance(Categorizer_Walk& walk) override;

  BagRunTime_Triple NewCursor(const Recno_Ref& group, const Recno_Ref& start) {
    return Categorizer_OpenCursor(*this, group, start);
  }
  uint32_t GetLevel() { return 1; }
  void PassFlags(uint32_t mask);
  HolderRunTime_Base* GetElementHolder() { return function_->GetValueHolder(); }
  HolderRunTime_Base* GetGroupHolder() { return source_->GetGroupHolder(); }

 private:
  BagRunTime* source_;             // B
  ColumnRunTime_Base* function_;   // F
  bool needsSort_;                 // F does not keep order
  bool needsUnique_;               // F is not injective
};

// The run time of the project bag's kind and flavour.
BagRunTime* ProjectBag_NewRunTime(Bag& bag, const Object_Context& key);
// The kind the bag runs as: -80, -7, -10, -79, or -1 for the general kind.
int ProjectBag_Kind(Bag& bag);
