// runtime/columnrt.h - the run-time interface of columns, its adaptors, and the run time of a bound parameter.
//
// A column definition computes nothing itself: for each argument context it
// is used in, it gets one ColumnRunTime that answers the nine operations of
// ColumnRunTime_Base. A kind plugs in as an implementation class (usually a
// flavour of runtime/seccol over the kind's number) held inside
// ColumnRunTime_Adaptor, which forwards the operations to it; settable
// columns use ColumnRunTime_ChangableAdaptor instead.
//
// Values are counted references (null is the null value). A value travels
// with a signed state: 1 for a value computed without reading a cached
// derived value, one more per cached value read through, combined over
// operands by the larger magnitude, negative for a pending value (the
// watchdog's limit was reached; the value is null or stale). The parameter
// values of a context are the chain of argument frames, innermost first.
//
// An implementation answers, with the signatures below:
//   GetValue (record, frames), GetValueState (record, frames, state),
//   FindRecord (value, flag), GetLevel (), GetValueHolder (),
//   GetDomainHolder (), PassFlags (mask): hand a new mask on to the operands;
// and, optionally, ReceiveFlags (flag word, mask) to replace the adaptor's rule
// for the flag word, and Changed and MarkDirty (changable adaptor only).
#pragma once

#include <cstdint>
#include <string_view>
#include <utility>

#include "objects/column.h"
#include "runtime/holderrt.h"
#include "runtime/shareabl.h"
#include "type/change.h"
#include "type/recno.h"

// The root of the value interface, typed by the run times of the value and domain holders.
template <class ValueHolderRunTime, class DomainHolderRunTime>
class ColumnRunTime_TypedBase {
 public:
  virtual ~ColumnRunTime_TypedBase() = default;
};

class ColumnRunTime_Base : public ColumnRunTime_TypedBase<HolderRunTime_Base, HolderRunTime_Base> {
 public:
  // The column's value at the record, in the context of the frames (null when it has none).
  virtual Recno_Ref GetValue(const Recno_Ref& record, ArgumentFrame* frames) = 0;
  // The same value with its state.
  virtual Recno_Ref GetValueState(const Recno_Ref& record, ArgumentFrame* frames, int32_t& state) = 0;
  // Applies a change to a settable column's value; only settable columns can.
  virtual bool Changed(const Recno_Ref& record, int32_t& state, Change& change);
  // The domain record that has the value; a run time that cannot answer sets the flag to 1.
  virtual Recno_Ref FindRecord(const Recno_Ref& value, uint8_t& flag) = 0;
  // The structural level: 0 for static run times, from 32 up the top.
  virtual uint32_t GetLevel() = 0;
  // Adds usage bits; a mask travels down each operand tree once.
  virtual void SetFlags(uint32_t mask) = 0;
  // Marks a settable column changed; only settable columns can.
  virtual void MarkDirty();
  virtual HolderRunTime_Base* GetValueHolder() = 0;
  virtual HolderRunTime_Base* GetDomainHolder() = 0;
};

// The base of every column run time. Constructing one registers it in the
// column's run-time map under the context key; a key can hold only one.
class ColumnRunTime : public Runnable_RunTime<ColumnRunTime>, public ColumnRunTime_Base {
 public:
  // The name is not kept.
  ColumnRunTime(std::string_view name, Column& column, const Object_Context& key);
};

// The run time of a holder, made for the empty context when it has none yet.
HolderRunTime_Base* ColumnRunTime_HolderRunTime(Holder* holder);
// The run time of a column for the arguments.
ColumnRunTime* ColumnRunTime_Of(Column* column, const Object_Context& arguments);

// Installs the run-time factories of the column kinds that exist (objects/column.h); start-up calls it.
void ColumnRunTime_RegisterFactories();

// A run time whose operations are those of the implementation it holds.
template <class Impl>
class ColumnRunTime_Adaptor : public ColumnRunTime {
 public:
  // The implementation is built from the column, the key and the further arguments.
  template <class... Args>
  ColumnRunTime_Adaptor(Column& column, const Object_Context& key, Args&&... args)
      : ColumnRunTime(column.GetName(), column, key), impl_(column, key, std::forward<Args>(args)...) {}

  Impl& Implementation() { return impl_; }
  uint32_t Flags() const { return flags_; }

  Recno_Ref GetValue(const Recno_Ref& record, ArgumentFrame* frames) override {
    return impl_.GetValue(record, frames);
  }
  Recno_Ref GetValueState(const Recno_Ref& record, ArgumentFrame* frames, int32_t& state) override {
    return impl_.GetValueState(record, frames, state);
  }
  Recno_Ref FindRecord(const Recno_Ref& value, uint8_t& flag) override { return impl_.FindRecord(value, flag); }
  uint32_t GetLevel() override { return impl_.GetLevel(); }
  // Bits already seen stop the mask, so a shared operand is flagged once.
  void SetFlags(uint32_t mask) override {
    if constexpr (requires { impl_.ReceiveFlags(flags_, mask); }) {
      impl_.ReceiveFlags(flags_, mask);
    } else {
      if (flags_ & mask) return;
      flags_ |= mask;
      impl_.PassFlags(mask);
    }
  }
  HolderRunTime_Base* GetValueHolder() override { return impl_.GetValueHolder(); }
  HolderRunTime_Base* GetDomainHolder() override { return impl_.GetDomainHolder(); }

 private:
  uint32_t flags_ = 0;   // usage bits received
  Impl impl_;
};

// The run time of a settable column: read only with states, written through its stored column.
template <class Impl>
class ColumnRunTime_ChangableAdaptor : public ColumnRunTime {
 public:
  template <class... Args>
  ColumnRunTime_ChangableAdaptor(Column& column, const Object_Context& key, Args&&... args)
      : ColumnRunTime(column.GetName(), column, key), impl_(column, key, std::forward<Args>(args)...) {}

  Impl& Implementation() { return impl_; }

  Recno_Ref GetValue(const Recno_Ref&, ArgumentFrame*) override { Error_Raise(7, "runtime/columnrt", 178); }
  Recno_Ref GetValueState(const Recno_Ref& record, ArgumentFrame* frames, int32_t& state) override {
    return impl_.GetValueState(record, frames, state);
  }
  bool Changed(const Recno_Ref& record, int32_t& state, Change& change) override {
    return impl_.Changed(record, state, change);
  }
  Recno_Ref FindRecord(const Recno_Ref& value, uint8_t& flag) override { return impl_.FindRecord(value, flag); }
  uint32_t GetLevel() override { return 1; }
  void SetFlags(uint32_t) override {}
  void MarkDirty() override { impl_.MarkDirty(); }
  HolderRunTime_Base* GetValueHolder() override { return impl_.GetValueHolder(); }
  HolderRunTime_Base* GetDomainHolder() override { return impl_.GetDomainHolder(); }

 private:
  Impl impl_;
};

// What the frame reader keeps: the column's own run time, the frame's position and the usage bits.
template <int N>
class Column_SimpleBase {
 protected:
  Column_SimpleBase(ColumnRunTime* inner, uint32_t position) : inner_(inner), position_(position) {}

  ColumnRunTime* inner_;   // the column's run time for the empty context
  uint32_t position_;      // frames out from the innermost
  uint32_t mask_ = 0;      // usage bits received; not passed on
};

// The run time of a column used as a parameter inside its own context: the
// value bound in its argument frame, whatever the record.
template <int N>
class Column_SimpleRunTime : public ColumnRunTime, public Column_SimpleBase<N> {
 public:
  // The column stands at `position` (0 outermost) of the key.
  Column_SimpleRunTime(Column& column, const Object_Context& key, uint32_t position)
      : ColumnRunTime(column.GetName(), column, key),
        Column_SimpleBase<N>(ColumnRunTime_Of(&column, Object_Context()),
                             static_cast<uint32_t>(key.size()) - 1 - position) {}

  uint32_t Position() const { return this->position_; }
  uint32_t Mask() const { return this->mask_; }

  Recno_Ref GetValue(const Recno_Ref&, ArgumentFrame* frames) override { return Read(frames)->Get(this->position_); }
  Recno_Ref GetValueState(const Recno_Ref& record, ArgumentFrame* frames, int32_t& state) override {
    state = 1;
    return GetValue(record, frames);
  }
  Recno_Ref FindRecord(const Recno_Ref& value, uint8_t& flag) override { return this->inner_->FindRecord(value, flag); }
  uint32_t GetLevel() override { return 0; }
  void SetFlags(uint32_t mask) override { this->mask_ |= mask; }
  HolderRunTime_Base* GetValueHolder() override { return this->inner_->GetValueHolder(); }
  HolderRunTime_Base* GetDomainHolder() override { return this->inner_->GetDomainHolder(); }

 private:
  // A reader made for a context is only ever asked with that context's frames.
  static ArgumentFrame* Read(ArgumentFrame* frames) {
    if (!frames) Error_Raise(7, "runtime/shareabl", 111);
    return frames;
  }
};

extern template class Column_SimpleRunTime<-1>;
