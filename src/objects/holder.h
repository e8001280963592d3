// objects/holder.h - Holder, the definition of a value domain, and the holder kinds the holder nodes build.
//
// A holder is the set of records that columns are defined on and that
// columns and bags take values from. The base answers every type test with
// false and every pair query with itself; only the virtual holder has
// members, so the member queries of the base are internal errors.
//
// The kinds know nothing of their run times' classes, which live in a higher
// layer: each kind's NewRunTime goes through a table of factories, one per
// run-time kind number, that the run-time layer fills in at start-up
// (HolderRunTime_RegisterFactories). A holder has no arguments, so it has
// one run time, registered under the empty context.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "objects/runnable.h"

class Holder : public Runnable<HolderRunTime> {
 public:
  explicit Holder(std::string_view name) : Runnable(name) {}
  ~Holder() override;

  Holder* AsHolder() override { return this; }

  virtual bool IsGlobal() { return false; }
  virtual bool IsFree() { return false; }
  virtual bool IsConstant() { return false; }
  virtual bool IsBool() { return false; }
  virtual bool IsNumber() { return false; }
  virtual bool IsString() { return false; }
  virtual bool IsBuild() { return false; }
  virtual bool IsRecursive() { return false; }
  virtual Holder* First() { return this; }    // a pair's first component
  virtual Holder* Second() { return this; }   // a pair's second component
  virtual bool IsVirtual() { return false; }
  virtual uint32_t FindMember(std::string_view name);   // declaration position of the member
  virtual Holder* MemberAt(uint32_t index);
  virtual uint32_t MemberRank(uint32_t index);          // position of the member in name order
  virtual uint32_t MemberCount();
  virtual void AddMember(std::string_view name, Holder* member) {
    (void)name;
    (void)member;
  }
};

// Run-time kind numbers, which are also the values' kinds.
enum Holder_Kind : uint32_t {
  kHolder_Global = 0,
  kHolder_Bool = 1,
  kHolder_Natural = 2,
  kHolder_Number = 3,
  kHolder_String = 4,
  kHolder_Free = 5,
  kHolder_Virtual = 6,
  kHolder_Build = 7,
  kHolder_KindCount = 8,
};

// Makes the run time of a holder of one kind; the holder's name names it.
using Holder_RunTimeFactory = HolderRunTime* (*)(Holder& holder);
// Installs (or, with null, removes) the factory of a kind; called at start-up, never statically.
void Holder_SetRunTimeFactory(uint32_t kind, Holder_RunTimeFactory factory);
// The holder's one run time, made through its kind's factory on first use.
HolderRunTime* Holder_GetRunTime(Holder* holder);

// The run time of a holder of the kind, registered under the empty context;
// a kind without a factory is an internal error.
HolderRunTime* Holder_MakeRunTime(Holder& holder, uint32_t kind);

class GlobalHolder : public Holder {
 public:
  explicit GlobalHolder(std::string_view name) : Holder(name) {}
  bool IsGlobal() override { return true; }
  HolderRunTime* NewRunTime(const Object_Context&) override { return Holder_MakeRunTime(*this, kHolder_Global); }
};

class BoolHolder : public Holder {
 public:
  explicit BoolHolder(std::string_view name) : Holder(name) {}
  bool IsBool() override { return true; }
  HolderRunTime* NewRunTime(const Object_Context&) override { return Holder_MakeRunTime(*this, kHolder_Bool); }
};

// The naturals 1 to 4294967295.
class ConstantHolder : public Holder {
 public:
  explicit ConstantHolder(std::string_view name) : Holder(name) {}
  bool IsConstant() override { return true; }
  HolderRunTime* NewRunTime(const Object_Context&) override { return Holder_MakeRunTime(*this, kHolder_Natural); }
};

class NumberHolder : public Holder {
 public:
  explicit NumberHolder(std::string_view name) : Holder(name) {}
  bool IsNumber() override { return true; }
  HolderRunTime* NewRunTime(const Object_Context&) override { return Holder_MakeRunTime(*this, kHolder_Number); }
};

class StringHolder : public Holder {
 public:
  explicit StringHolder(std::string_view name) : Holder(name) {}
  bool IsString() override { return true; }
  HolderRunTime* NewRunTime(const Object_Context&) override { return Holder_MakeRunTime(*this, kHolder_String); }
};

// Records the client creates itself.
class FreeHolder : public Holder {
 public:
  explicit FreeHolder(std::string_view name) : Holder(name) {}
  bool IsFree() override { return true; }
  HolderRunTime* NewRunTime(const Object_Context&) override { return Holder_MakeRunTime(*this, kHolder_Free); }
};

// Pairs of a value of the first and a value of the second component.
class BuildHolder : public Holder {
 public:
  BuildHolder(std::string_view name, Holder* first, Holder* second);
  bool IsBuild() override { return true; }
  bool IsRecursive() override { return first_->IsRecursive() || second_->IsRecursive(); }
  Holder* First() override { return first_; }
  Holder* Second() override { return second_; }
  HolderRunTime* NewRunTime(const Object_Context&) override { return Holder_MakeRunTime(*this, kHolder_Build); }

 private:
  Holder* first_;    // not owned; loaded before this holder
  Holder* second_;   // not owned; loaded before this holder
};

// "#product(" first's name "," second's name ")".
std::string BuildHolder_Name(Holder* first, Holder* second);
