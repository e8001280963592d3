// runtime/simpleba_e.h - the run times of the bags computed on the fly from one node's operands.
//
//   kind  bag          items of group g
//   -2    constant     the naturals 1 .. C(g); none for a null C(g)
//   -1    conditional  T's items at g where C(g) holds, F's where it does not
//   -3    dereference  B's items at the group C(g)
//   -5    nest         the pairs (g, x) for B's items x at g
//         self         g itself (its own run time, like the null bag's)
//
// The conditional and dereference bags hand out the chosen bag's own cursor
// and fold the selector's state into its state; while the budget has run
// out (Timer_IsTooLong) they answer pending without opening it. Nothing is
// stored; the cursors are transient-pool blocks. The enumerated bag is in
// runtime/enumerba_e, the sequence bag in runtime/sequenba_e.
#pragma once

#include <cstdint>

#include "runtime/bagrt.h"
#include "runtime/columnrt.h"

template <int N>
class ConstantBag_Cursor;

// The naturals current .. n from three counters.
template <>
class ConstantBag_Cursor<-1> final : public BagRunTime_RecnoCursor {
 public:
  ConstantBag_Cursor(HolderRunTime_Base* elementHolder, uint32_t last, uint32_t first)
      : elementHolder_(elementHolder), last_(last), current_(first), start_(first) {}

  // A given item: its own natural, if it is at most n.
  Recno_Ref Next(const Recno_Ref& previous, int32_t& state) override;
  // current + k, current + 2k, ... up to n, k = current - start + 1.
  void Feed(BagRunTime_ParcelCallback& callback) override;

 private:
  HolderRunTime_Base* elementHolder_;
  uint32_t last_;      // n
  uint32_t current_;
  uint32_t start_;     // where the cursor began; never changed
};

template <>
class SecondaryBag_Kind<-2> {
 public:
  SecondaryBag_Kind(Bag& bag, const Object_Context& key);

  BagRunTime_Triple NewCursor(const Recno_Ref& group, const Recno_Ref& start);
  uint32_t ComputeLevel() { return column_->GetLevel(); }
  void PassFlagsToOperands(uint32_t mask) { column_->SetFlags(mask); }
  HolderRunTime_Base* GetElementHolder() { return elementHolder_; }
  HolderRunTime_Base* GetGroupHolder() { return column_->GetDomainHolder(); }

 private:
  HolderRunTime_Base* elementHolder_;   // C's value holder
  ColumnRunTime* column_;               // C
};

template <>
class SecondaryBag_Kind<-1> {
 public:
  SecondaryBag_Kind(Bag& bag, const Object_Context& key);

  BagRunTime_Triple NewCursor(const Recno_Ref& group, const Recno_Ref& start);
  // C's when from 32 up, else T's when from 32 up, else Level_Add (C, Level_Max (T, F)).
  uint32_t ComputeLevel();
  void PassFlagsToOperands(uint32_t mask);
  HolderRunTime_Base* GetElementHolder() { return then_->GetElementHolder(); }
  HolderRunTime_Base* GetGroupHolder() { return then_->GetGroupHolder(); }

 private:
  ColumnRunTime* condition_;
  BagRunTime* then_;
  BagRunTime* else_;
};

template <>
class SecondaryBag_Kind<-3> {
 public:
  SecondaryBag_Kind(Bag& bag, const Object_Context& key);

  BagRunTime_Triple NewCursor(const Recno_Ref& group, const Recno_Ref& start);
  // C's when from 32 up, else Level_Add (C, B).
  uint32_t ComputeLevel();
  void PassFlagsToOperands(uint32_t mask);
  HolderRunTime_Base* GetElementHolder() { return bag_->GetElementHolder(); }
  HolderRunTime_Base* GetGroupHolder() { return reference_->GetDomainHolder(); }

 private:
  ColumnRunTime* reference_;   // C
  BagRunTime* bag_;            // B
};

template <int N>
class NestBag_Cursor;

// The pairs (g, x) over B's cursor; while it feeds, it is the inner cursor's parcel.
template <>
class NestBag_Cursor<-1> final : public BagRunTime_RelayCursor {
 public:
  NestBag_Cursor(HolderRunTime_Base* pairs, Recno_Ref group, BagRunTime_CursorRef inner)
      : BagRunTime_RelayCursor(std::move(inner)), pairs_(pairs), group_(std::move(group)) {}

  Recno_Ref Next(const Recno_Ref& previous, int32_t& state) override;
  // The inner item (B's) as the pair (g, x), to the outer parcel.
  bool Accept(const Recno_Ref& item) override { return outer_->Accept(pairs_->MakePair(group_, item)); }

 private:
  HolderRunTime_Base* pairs_;   // P
  Recno_Ref group_;             // g
};

template <>
class SecondaryBag_Kind<-5> {
 public:
  SecondaryBag_Kind(Bag& bag, const Object_Context& key);

  BagRunTime_Triple NewCursor(const Recno_Ref& group, const Recno_Ref& start);
  uint32_t ComputeLevel() { return static_cast<uint32_t>(bag_->GetLevel()); }
  void PassFlagsToOperands(uint32_t mask) { bag_->SetFlags(mask); }
  HolderRunTime_Base* GetElementHolder() { return pairs_; }
  HolderRunTime_Base* GetGroupHolder() { return bag_->GetGroupHolder(); }

 private:
  HolderRunTime_Base* pairs_;   // P
  BagRunTime* bag_;             // B
};

template <class H>
class SelfBag_Cursor;

// After the group itself, nothing.
template <>
class SelfBag_Cursor<HolderRunTime_Base> final : public BagRunTime_RecnoCursor {
 public:
  explicit SelfBag_Cursor(HolderRunTime_Base* holder) : holder_(holder) {}

  Recno_Ref Next(const Recno_Ref&, int32_t& state) override {
    state = 1;
    return nullptr;
  }
  void Feed(BagRunTime_ParcelCallback&) override {}

 private:
  [[maybe_unused]] HolderRunTime_Base* holder_;   // H
};

template <int N>
class SelfBag_RunTime;

// Each group holds itself; level 0; usage bits reach nobody.
template <>
class SelfBag_RunTime<-1> {
 public:
  SelfBag_RunTime(Bag& bag, const Object_Context& key);

  BagRunTime_Triple NewCursor(const Recno_Ref& group, const Recno_Ref& start);
  uint32_t GetLevel() { return 0; }
  void PassFlags(uint32_t) {}
  HolderRunTime_Base* GetElementHolder() { return holder_; }
  HolderRunTime_Base* GetGroupHolder() { return holder_; }

 private:
  HolderRunTime_Base* holder_;   // H
};

extern template class BagRunTime_Adaptor<SecondaryBag_Static<-2> >;
extern template class BagRunTime_Adaptor<SecondaryBag_Simple<-2> >;
extern template class BagRunTime_Adaptor<SecondaryBag_Static<-1> >;
extern template class BagRunTime_Adaptor<SecondaryBag_Simple<-1> >;
extern template class BagRunTime_Adaptor<SecondaryBag_Static<-3> >;
extern template class BagRunTime_Adaptor<SecondaryBag_Simple<-3> >;
extern template class BagRunTime_Adaptor<SecondaryBag_Static<-5> >;
extern template class BagRunTime_Adaptor<SecondaryBag_Simple<-5> >;
extern template class BagRunTime_Adaptor<SelfBag_RunTime<-1> >;

// Static for a static bag, else Simple.
BagRunTime* ConstantBag_NewRunTime(Bag& bag, const Object_Context& key);
BagRunTime* ConditionalBag_NewRunTime(Bag& bag, const Object_Context& key);
BagRunTime* DereferenceBag_NewRunTime(Bag& bag, const Object_Context& key);
BagRunTime* NestBag_NewRunTime(Bag& bag, const Object_Context& key);
BagRunTime* SelfBag_NewRunTime(Bag& bag, const Object_Context& key);

// Installs the factories of the sequence, simple derived, forward and virtual bags (BagRunTime_RegisterFactories).
void DerivedBagRunTime_RegisterFactories();
