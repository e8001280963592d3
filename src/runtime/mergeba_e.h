// runtime/mergeba_e.h - the union and intersect bags' run times: categorizers over two operand bags.
//
// Union (A, B): for a group g, every item of B's groups a, for each item a
// of A in g, once and ascending; positions are (a, item of B(a)). Intersect
// (A, B): B's items whose key is an item of A in the same group, in B's
// order; the key of an item of B is the item itself (same-domain form) or
// its first component (pair form). The walk merges A and B and seeks
// whichever side is behind; positions are (item of A, item of B).
#pragma once

#include <cstdint>

#include "objects/bags.h"
#include "runtime/bagrt.h"
#include "runtime/categori.h"

template <int N>
class UnionBag_RunTime;

template <>
class UnionBag_RunTime<-1> : public Categorizer_Base {
 public:
  UnionBag_RunTime(Bag& bag, const Object_Context& key);

  bool NeedsSort() override { return true; }
  bool NeedsUnique() override { return true; }
  bool HoldsStartKey() override { return false; }
  Categorizer_Walk Begin(const Recno_Ref& group, const Recno_Ref& key, const Recno_Ref& item) override;
  Categorizer_Step Advance(Categorizer_Walk& walk) override;

  BagRunTime_Triple NewCursor(const Recno_Ref& group, const Recno_Ref& start) {
    return Categorizer_OpenCursor(*this, group, start);
  }
  uint32_t GetLevel() { return 1; }
  void PassFlags(uint32_t mask);
  HolderRunTime_Base* GetElementHolder() { return inner_->GetElementHolder(); }
  HolderRunTime_Base* GetGroupHolder() { return outer_->GetGroupHolder(); }

 private:
  BagRunTime* outer_;   // A
  BagRunTime* inner_;   // B
};

class IntersectBag_RunTime : public Categorizer_Base {
 public:
  IntersectBag_RunTime(Bag& bag, const Object_Context& key);

  bool NeedsSort() override { return false; }
  bool NeedsUnique() override { return false; }
  bool HoldsStartKey() override { return false; }
  Categorizer_Walk Begin(const Recno_Ref& group, const Recno_Ref& key, const Recno_Ref& item) override;
  Categorizer_Step Advance(Categorizer_Walk& walk) override;

  BagRunTime_Triple NewCursor(const Recno_Ref& group, const Recno_Ref& start) {
    return Categorizer_OpenCursor(*this, group, start);
  }
  uint32_t GetLevel() { return static_ ? 0 : 1; }
  void PassFlags(uint32_t mask);
  HolderRunTime_Base* GetElementHolder() { return second_->GetElementHolder(); }
  HolderRunTime_Base* GetGroupHolder() { return first_->GetGroupHolder(); }

 private:
  // The key of an item of B, and where an item of A starts in B.
  Recno_Ref KeyOf(const Recno_Ref& item);
  Recno_Ref SeekValue(const Recno_Ref& item);

  BagRunTime* first_;    // A
  BagRunTime* second_;   // B
  bool sameDomain_;
  bool static_;
  HolderRunTime_Base* secondComponent_;   // pair form: the run time of the pairs' second component
};

BagRunTime* UnionBag_NewRunTime(Bag& bag, const Object_Context& key);
BagRunTime* IntersectBag_NewRunTime(Bag& bag, const Object_Context& key);
