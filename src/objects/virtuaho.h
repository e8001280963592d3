// objects/virtuaho.h - VirtualHolder, the domain of polymorphic values.
//
// A virtual value is one member (a descendant, itself a named holder)
// together with a value of that member's holder. Members are added by later
// nodes in declaration order; values carry a member's rank in name order,
// so the sorted name list is made once, the first time a rank, the count or
// the run time is needed, and no member may be added after that.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "objects/holder.h"

class VirtualHolder : public Holder, public Depletable {
 public:
  explicit VirtualHolder(std::string_view name) : Holder(name) {}
  ~VirtualHolder() override;

  bool IsVirtual() override { return true; }
  // True when a member reaches back to this holder, or any member is recursive.
  bool IsRecursive() override;
  // The declaration index of the member of exactly this name; another name is a usage error.
  uint32_t FindMember(std::string_view name) override;
  // Whether FindMember would find the name; the loader asks before it binds one read from a file.
  bool HasMember(std::string_view name) const;
  Holder* MemberAt(uint32_t index) override;
  // The name of the member at a declaration index.
  const std::string& MemberName(uint32_t index);
  // The position of the member at a declaration index among the names in byte order.
  uint32_t MemberRank(uint32_t index) override;
  uint32_t MemberCount() override;
  void AddMember(std::string_view name, Holder* member) override;
  // Forgets the member holders; the names stay.
  void DropMembers() { members_.clear(); }
  void Deplete() override { DropMembers(); }
  HolderRunTime* NewRunTime(const Object_Context&) override;

 private:
  void SortNames();

  std::vector<std::string> names_;     // member names in declaration order
  std::vector<Holder*> members_;       // their holders, parallel to names_; not owned
  std::vector<std::string> sorted_;    // names_ in byte order once made, then never rebuilt
  bool sortedMade_ = false;
  bool visiting_ = false;              // set while IsRecursive walks the members
};
