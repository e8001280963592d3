// runtime/equalba_e.h - the equal bag's run times: the items of a source group whose key equals a value or lies in a range.
//
// For a group g: G = U(g) names the source group, v = L(g) the wanted key,
// or the pair (low, high) of a range. The kind follows the key column K:
//
//   kind     K                        the scan
//   -81      the item itself          B's group G from max(s, low) while the item <= high
//   -9       first component, one v   B's group G from (v, lowest tail) while the key is v
//   -29      first component, range   B's group G from (low, lowest tail) while the key <= high
//   general  anything else            the shared ascending Sorter of B by K, from (v, s)
//                                     while the pair's key is v; its items are the pairs' seconds
//
// The first three stream B's own order and store nothing; each runs as the
// static flavour when the bag's value is static, else the simple one, whose
// level is L's plus B's. The general kind's level is L's plus one. A null
// group or value gives no items (the state of L; 1 without a group). A value
// that is not a pair for kind -81 selects the items equal to it.
#pragma once

#include <cstdint>

#include "objects/bags.h"
#include "runtime/bagrt.h"
#include "runtime/columnrt.h"
#include "runtime/sorter.h"

// What every equal bag kind reads: B, L and U for the empty context.
class EqualBag_Operands {
 public:
  explicit EqualBag_Operands(Bag& bag);

  HolderRunTime_Base* GetElementHolder() { return source_->GetElementHolder(); }
  HolderRunTime_Base* GetGroupHolder() { return group_->GetDomainHolder(); }

 protected:
  // The common start of NewCursor: false when the triple is already the
  // answer (no group or no value); else the source group and the value.
  bool Start(const Recno_Ref& group, Recno_Ref& sourceGroup, Recno_Ref& value, BagRunTime_Triple& triple);
  // B's triple from the start, combined into the state; false (the triple emptied) without a first item.
  bool Open(const Recno_Ref& sourceGroup, const Recno_Ref& start, BagRunTime_Triple& triple);

  BagRunTime* source_;          // B
  ColumnRunTime_Base* value_;   // L
  ColumnRunTime_Base* group_;   // U
};

// The stream kinds' common part: levels and flags.
class EqualBag_StreamKind : public EqualBag_Operands {
 public:
  using EqualBag_Operands::EqualBag_Operands;

  // L, U, then B.
  void PassFlagsToOperands(uint32_t mask);
  // L's level plus B's; L's alone (B not asked) once it is 32 or more.
  uint32_t ComputeLevel();
};

template <>
class SecondaryBag_Kind<-81> : public EqualBag_StreamKind {
 public:
  SecondaryBag_Kind(Bag& bag, const Object_Context& key);
  BagRunTime_Triple NewCursor(const Recno_Ref& group, const Recno_Ref& start);

 private:
  HolderRunTime_Base* range_;   // L's value holder: pairs (low, high), or the keys themselves
};

template <>
class SecondaryBag_Kind<-9> : public EqualBag_StreamKind {
 public:
  SecondaryBag_Kind(Bag& bag, const Object_Context& key);
  BagRunTime_Triple NewCursor(const Recno_Ref& group, const Recno_Ref& start);

 private:
  HolderRunTime_Base* tail_;   // the second component holder of B's pairs
};

template <>
class SecondaryBag_Kind<-29> : public EqualBag_StreamKind {
 public:
  SecondaryBag_Kind(Bag& bag, const Object_Context& key);
  BagRunTime_Triple NewCursor(const Recno_Ref& group, const Recno_Ref& start);

 private:
  HolderRunTime_Base* range_;   // L's value holder: pairs (low, high)
  HolderRunTime_Base* head_;    // the first component holder of B's pairs
  HolderRunTime_Base* tail_;    // the second component holder
};

template <int N>
class EqualBag_SelfRangeCursor;
template <int N>
class EqualBag_HeadCursor;
template <int N>
class EqualBag_RangeCursor;
template <int N>
class EqualBag_Cursor;

// B's items up to the upper bound.
template <>
class EqualBag_SelfRangeCursor<-1> final : public BagRunTime_RelayCursor {
 public:
  EqualBag_SelfRangeCursor(Recno_Ref high, BagRunTime_CursorRef inner)
      : BagRunTime_RelayCursor(std::move(inner)), high_(std::move(high)) {}
  Recno_Ref Next(const Recno_Ref& previous, int32_t& state) override;
  bool Accept(const Recno_Ref& item) override;

 private:
  Recno_Ref high_;
};

// B's pairs while their first component is the key.
template <>
class EqualBag_HeadCursor<-1> final : public BagRunTime_RelayCursor {
 public:
  EqualBag_HeadCursor(HolderRunTime_Base* elements, Recno_Ref key, BagRunTime_CursorRef inner)
      : BagRunTime_RelayCursor(std::move(inner)), elements_(elements), key_(std::move(key)) {}
  Recno_Ref Next(const Recno_Ref& previous, int32_t& state) override;
  bool Accept(const Recno_Ref& item) override;

 private:
  HolderRunTime_Base* elements_;
  Recno_Ref key_;
};

// B's pairs while their first component is at most the upper bound.
template <>
class EqualBag_RangeCursor<-1> final : public BagRunTime_RelayCursor {
 public:
  EqualBag_RangeCursor(HolderRunTime_Base* elements, Recno_Ref high, BagRunTime_CursorRef inner)
      : BagRunTime_RelayCursor(std::move(inner)), elements_(elements), high_(std::move(high)) {}
  Recno_Ref Next(const Recno_Ref& previous, int32_t& state) override;
  bool Accept(const Recno_Ref& item) override;

 private:
  HolderRunTime_Base* elements_;
  Recno_Ref high_;
};

// The sorter's pairs (v, item) of one group, giving the items.
template <>
class EqualBag_Cursor<-1> final : public BagRunTime_RecnoCursor, public BagRunTime_ParcelCallback {
 public:
  EqualBag_Cursor(Sorter<-1>* sorter, Recno_Ref key, Categorizer_Path path)
      : sorter_(sorter), key_(std::move(key)), path_(std::move(path)) {}
  ~EqualBag_Cursor() override { sorter_->ReleasePath(path_); }
  Recno_Ref Next(const Recno_Ref& previous, int32_t& state) override;
  void Feed(BagRunTime_ParcelCallback& callback) override;
  bool Accept(const Recno_Ref& item) override;

 private:
  // The pair's second component when its first is the key, else null.
  Recno_Ref Item(const Recno_Ref& pair);

  Sorter<-1>* sorter_;
  Recno_Ref key_;
  Categorizer_Path path_;
  BagRunTime_ParcelCallback* outer_ = nullptr;
  uint32_t moved_ = 0;   // steps since it was made, for Feed's stride
};

template <int N>
class EqualBag_RunTime;

// The general kind: the shared sorter of B by K, read between (v, minimum) and the last pair keyed v.
template <>
class EqualBag_RunTime<-1> : public EqualBag_Operands {
 public:
  EqualBag_RunTime(Bag& bag, const Object_Context& key);

  BagRunTime_Triple NewCursor(const Recno_Ref& group, const Recno_Ref& start);
  // L's level plus one, at every call.
  uint32_t GetLevel();
  // L and U, then the sorter; only a mask new to the sorter reaches B and K.
  void PassFlags(uint32_t mask);
  Sorter<-1>* GetSorter() const { return sorter_; }

 private:
  Sorter<-1>* sorter_;   // shared, not owned
};

// The run time of the equal bag's kind and flavour.
BagRunTime* EqualBag_NewRunTime(Bag& bag, const Object_Context& key);
// The kind the bag runs as: -81, -9, -29, or -1 for the general kind.
int EqualBag_Kind(Bag& bag);
