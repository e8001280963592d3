// objects/holder.h - Holder, the definition of a value domain.
//
// A holder is the set of records that columns are defined on and that
// columns and bags take values from. The base answers every type test with
// false and every pair query with itself; only the virtual holder has
// members, so the member queries of the base are internal errors.
#pragma once

#include <cstdint>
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
