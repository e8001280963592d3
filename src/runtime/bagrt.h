// runtime/bagrt.h - the run-time interface of bags: cursors, parcels, the adaptors and the derived flavours.
//
// A bag definition computes nothing itself: for each argument context it
// gets one BagRunTime, and every reader of the bag talks to that. A reader
// walks one group at a time: NewCursor gives the triple {first item at or
// after the start, state, cursor}; the cursor's Next gives the following
// items, or repositions after the bag may have changed; Feed offers a
// strided sample of what follows to a parcel callback. The state is
// negative while the group's content is pending, else 0 or more.
//
// A kind plugs in as an implementation class held inside BagRunTime_Adaptor
// (changeable bags: BagRunTime_ChangableAdaptor), which forwards the
// operations to it. An implementation answers, with the signatures below:
//   NewCursor (group, start), GetElementHolder (), GetGroupHolder (),
//   optionally NewCursor (group, start, position) (see NewCursorAt),
//   GetLevel () (not for the changable adaptor), PassFlags (mask): hand a
//   new mask on to the operands; the changable adaptor adds Insert and
//   Remove (item, group).
// Derived kinds are written once, as SecondaryBag_Kind<N> over their
// (negative) kind number, and run as one of two flavours:
//
//   flavour  chosen when               GetLevel
//   Static   the kind's static test    0
//   Simple   otherwise                 the kind's ComputeLevel, once, kept
//
// A kind supplies a constructor (bag, context key), NewCursor,
// GetElementHolder, GetGroupHolder, PassFlagsToOperands (mask) and, for the
// Simple flavour, ComputeLevel ().
//
// Cursors, their wrappers and parcels are transient-pool blocks: they must
// not outlive the garbage collection that empties the pool. Main thread only.
#pragma once

#include <cstdint>
#include <cstddef>
#include <memory>
#include <string_view>
#include <utility>

#include "objects/bags.h"
#include "runtime/holderrt.h"
#include "runtime/seccol.h"
#include "type/recno.h"
#include "type/sorted.h"
#include "util/registry.h"

class BagRunTime_ParcelCallback;

// The root of cursors: transient-pool blocks, deletable through the root.
class BagRunTime_CursorPrototype : public Distinct {
 public:
  static void* operator new(size_t size);
  static void operator delete(void* block, size_t size);
};

template <class T>
class BagRunTime_Cursor : public BagRunTime_CursorPrototype {
 public:
  // Offers the items s, 2s, 3s, ... positions after the current one (s = 1 +
  // how far the cursor has moved since it was made) until the callback
  // refuses one or the group ends. The position is undefined afterwards: a
  // fed cursor is only deleted.
  virtual void Feed(BagRunTime_ParcelCallback& callback) = 0;
  // Null previous: the next item. An item: the first item at or after it.
  // Null at the end; the state as in the triple.
  virtual T Next(const T& previous, int32_t& state) = 0;
  // Next(null) for a caller that takes no use of the item: it stays valid
  // until the cursor's next call or its deletion (null at the end). The base
  // keeps what Next gives; a cursor that holds its items answers from them.
  virtual const T* Step(int32_t& state) {
    held_ = Next(T(), state);
    return held_ ? &held_ : nullptr;
  }

 private:
  T held_;   // the item Step gave last, for the base's Step
};

using BagRunTime_RecnoCursor = BagRunTime_Cursor<Recno_Ref>;
using BagRunTime_CursorRef = std::unique_ptr<BagRunTime_RecnoCursor>;

// What NewCursor gives: the first item, the group's state, and the cursor
// on that item (the caller's; none when there is no item).
struct BagRunTime_Triple {
  Recno_Ref item;
  int32_t state = 1;
  BagRunTime_CursorRef cursor;
};

// Where a cursor opened, remembered by a reader that opens the same group
// at the same start again (a splitter's part): what NewCursorAt answers and
// takes back. Opaque to the reader, which keeps it whole and zeroed until
// the first open; a bag kind that keeps none leaves it as it is, and one
// that does checks it before use (a stale or foreign one only costs the
// ordinary open).
struct BagRunTime_Position {
  alignas(8) unsigned char bytes[104] = {};
};

class BagRunTime_ParcelCallback {
 public:
  // Whether the item was taken and more are wanted.
  virtual bool Accept(const Recno_Ref& item) = 0;

 protected:
  ~BagRunTime_ParcelCallback() = default;
};

// A cursor over an inner cursor it owns, which is the inner cursor's parcel while it feeds: its
// Accept filters or maps each item on to the caller's parcel.
class BagRunTime_RelayCursor : public BagRunTime_RecnoCursor, public BagRunTime_ParcelCallback {
 public:
  explicit BagRunTime_RelayCursor(BagRunTime_CursorRef inner) : inner_(std::move(inner)) {}
  void Feed(BagRunTime_ParcelCallback& callback) final {
    outer_ = &callback;
    inner_->Feed(*this);
    outer_ = nullptr;
  }

 protected:
  BagRunTime_CursorRef inner_;
  BagRunTime_ParcelCallback* outer_ = nullptr;   // during Feed only
};

// A bounded sample of the items after a cursor: at most 63, before the limit.
class BagRunTime_LimitedParcel final : public BagRunTime_ParcelCallback {
 public:
  static constexpr uint32_t kMaxItems = 63;

  explicit BagRunTime_LimitedParcel(Recno_Ref limit) : limit_(std::move(limit)) {}

  bool Accept(const Recno_Ref& item) override;
  // Feeds the cursor into a parcel; the distinct items collected, ascending.
  // A collection over 100 ms is logged.
  static Recno_Vector Collect(BagRunTime_RecnoCursor& cursor, const Recno_Ref& limit);

 private:
  Recno_Ref limit_;      // items at or beyond it are refused; none: no limit
  Recno_Vector items_;   // as accepted
};

// The interface's root, typed by the run times of the element and group holders.
template <class ElementHolderRunTime, class GroupHolderRunTime>
class BagRunTime_TypedBase {
 public:
  virtual ~BagRunTime_TypedBase() = default;
};

class BagRunTime_Base : public BagRunTime_TypedBase<HolderRunTime_Base, HolderRunTime_Base> {
 public:
  // Only changeable bags accept these; on any other bag they are internal errors.
  virtual void Insert(const Recno_Ref& item, const Recno_Ref& group);
  virtual void Remove(const Recno_Ref& item, const Recno_Ref& group);
  virtual BagRunTime_Triple NewCursor(const Recno_Ref& group, const Recno_Ref& start) = 0;
  // NewCursor for a reader that keeps the position: the same triple, and
  // the position of this open for the next one. Ignored by default.
  virtual BagRunTime_Triple NewCursorAt(const Recno_Ref& group, const Recno_Ref& start, BagRunTime_Position&) {
    return NewCursor(group, start);
  }
  // A cache hint for a NewCursorAt from the position soon: nothing is read
  // but the position, nothing changed. None by default.
  virtual void PrefetchAt(const BagRunTime_Position&) {}
  virtual int32_t GetLevel() = 0;
  // Adds usage bits; the flag word after the call.
  virtual uint32_t SetFlags(uint32_t mask) = 0;
  virtual HolderRunTime_Base* GetElementHolder() = 0;
  virtual HolderRunTime_Base* GetGroupHolder() = 0;
};

// The base of every bag run time. Constructing one registers it in the
// bag's run-time map under the context key; a key can hold only one.
class BagRunTime : public Runnable_RunTime<BagRunTime>, public BagRunTime_Base {
 public:
  // The name is not kept.
  BagRunTime(std::string_view name, Bag& bag, const Object_Context& key);
};

// The run time of a bag for the arguments.
BagRunTime* BagRunTime_Of(Bag* bag, const Object_Context& arguments);
// Installs the run-time factories of the bag kinds that exist (objects/bags.h); start-up calls it.
void BagRunTime_RegisterFactories();

// A run time whose operations are those of the implementation it holds.
template <class K>
class BagRunTime_Adaptor : public BagRunTime {
 public:
  // The implementation is built from the bag and the key.
  BagRunTime_Adaptor(Bag& bag, const Object_Context& key) : BagRunTime(bag.GetName(), bag, key), impl_(bag, key) {}

  K& Implementation() { return impl_; }
  uint32_t Flags() const { return flags_; }

  BagRunTime_Triple NewCursor(const Recno_Ref& group, const Recno_Ref& start) override {
    return impl_.NewCursor(group, start);
  }
  // An implementation that keeps positions answers NewCursor (group, start, position).
  BagRunTime_Triple NewCursorAt(const Recno_Ref& group, const Recno_Ref& start,
                                BagRunTime_Position& position) override {
    if constexpr (requires { impl_.NewCursor(group, start, position); })
      return impl_.NewCursor(group, start, position);
    else
      return impl_.NewCursor(group, start);
  }
  void PrefetchAt(const BagRunTime_Position& position) override {
    if constexpr (requires { impl_.PrefetchPosition(position); }) impl_.PrefetchPosition(position);
  }
  int32_t GetLevel() override { return static_cast<int32_t>(impl_.GetLevel()); }
  // Bits already seen stop the mask, so a shared operand is flagged once.
  uint32_t SetFlags(uint32_t mask) override {
    if (flags_ & mask) return flags_;
    flags_ |= mask;
    impl_.PassFlags(mask);
    return flags_;
  }
  HolderRunTime_Base* GetElementHolder() override { return impl_.GetElementHolder(); }
  HolderRunTime_Base* GetGroupHolder() override { return impl_.GetGroupHolder(); }

 protected:
  uint32_t flags_ = 0;   // usage bits received
  K impl_;
};

// The run time of a locally changeable bag: level 1, usage bits kept, not passed on.
template <class K>
class BagRunTime_ChangableAdaptor : public BagRunTime_Adaptor<K> {
 public:
  using BagRunTime_Adaptor<K>::BagRunTime_Adaptor;

  void Insert(const Recno_Ref& item, const Recno_Ref& group) override { this->impl_.Insert(item, group); }
  void Remove(const Recno_Ref& item, const Recno_Ref& group) override { this->impl_.Remove(item, group); }
  int32_t GetLevel() override { return 1; }
  uint32_t SetFlags(uint32_t mask) override { return this->flags_ |= mask; }
};

// Forwards to the cursor it owns, for a reader that wants a cursor of the element holder's values.
template <class H>
class BagRunTime_RecnoRefToRecnoCursor final : public BagRunTime_RecnoCursor {
 public:
  BagRunTime_RecnoRefToRecnoCursor(H* elementHolder, BagRunTime_CursorRef inner)
      : elementHolder_(elementHolder), inner_(std::move(inner)) {}

  void Feed(BagRunTime_ParcelCallback& callback) override { inner_->Feed(callback); }
  Recno_Ref Next(const Recno_Ref& previous, int32_t& state) override { return inner_->Next(previous, state); }
  const Recno_Ref* Step(int32_t& state) override { return inner_->Step(state); }
  H* ElementHolder() const { return elementHolder_; }

 private:
  H* elementHolder_;
  BagRunTime_CursorRef inner_;
};

// The kind code of derived bag kind N; each kind's header specialises it.
template <int N>
class SecondaryBag_Kind;

// Nothing kept: level 0; a new mask goes on to the operands.
template <int N>
class SecondaryBag_Static : public SecondaryBag_Kind<N> {
 public:
  using SecondaryBag_Kind<N>::SecondaryBag_Kind;

  uint32_t GetLevel() { return 0; }
  void PassFlags(uint32_t mask) { this->PassFlagsToOperands(mask); }
};

// The level computed once from the operands' levels, by the prepare pass or the first request, and kept.
template <int N>
class SecondaryBag_Simple : public SecondaryBag_Static<N>,
                            public SecondaryColumn_KeptLevel<SecondaryBag_Simple<N> > {
 public:
  using SecondaryBag_Static<N>::SecondaryBag_Static;
  using SecondaryColumn_KeptLevel<SecondaryBag_Simple>::GetLevel;
};

// The run time of derived kind N: the static flavour when the bag's value is static, else the simple one.
template <int N>
BagRunTime* SecondaryBag_NewRunTime(Bag& bag, const Object_Context& key) {
  if (bag.IsStaticValue()) return new BagRunTime_Adaptor<SecondaryBag_Static<N> >(bag, key);
  return new BagRunTime_Adaptor<SecondaryBag_Simple<N> >(bag, key);
}

// A level followed by a bag's: the first alone when it is deep (32 or more, the bag not asked), else
// Level_Add of both.
uint32_t SecondaryBag_AddLevel(uint32_t first, BagRunTime* bag);

template <int N>
class NullBag_RunTime;

// No item in any group; level 0; usage bits reach nobody.
template <>
class NullBag_RunTime<-1> {
 public:
  NullBag_RunTime(Bag& bag, const Object_Context& key);

  BagRunTime_Triple NewCursor(const Recno_Ref&, const Recno_Ref&) { return {}; }
  uint32_t GetLevel() { return 0; }
  void PassFlags(uint32_t) {}
  HolderRunTime_Base* GetElementHolder() { return elementHolder_; }
  HolderRunTime_Base* GetGroupHolder() { return groupHolder_; }

 private:
  HolderRunTime_Base* elementHolder_;
  HolderRunTime_Base* groupHolder_;
};

extern template class BagRunTime_Adaptor<NullBag_RunTime<-1> >;
