// objects/virtuaho.cpp - the members of a virtual holder and their order by name.
#include "objects/virtuaho.h"

#include <algorithm>

// Keeps member names and holders in two parallel lists in declaration order, with a sorted copy of
// the names made on first need. FindMember gives a declaration index, which MemberRank turns into
// the position by name. Asking for a rank, the member count or a run time makes the sorted copy,
// and from then on AddMember raises an error, so members must be added before.
VirtualHolder::~VirtualHolder() = default;

bool VirtualHolder::IsRecursive() {
  // Meeting a visit still in progress means the members led back to this holder.
  if (visiting_) return true;
  visiting_ = true;
  bool recursive = false;
  for (Holder* member : members_) {
    if (member->IsRecursive()) {
      recursive = true;
      break;
    }
  }
  // Reached after the break too; a flag left set would make the next call answer true.
  visiting_ = false;
  return recursive;
}

uint32_t VirtualHolder::FindMember(std::string_view name) {
  for (size_t i = 0; i < names_.size(); ++i)
    if (names_[i] == name) return static_cast<uint32_t>(i);
  Error_Raise(6, "objects/virtuaho", 29);
}

bool VirtualHolder::HasMember(std::string_view name) const {
  for (const std::string& known : names_)
    if (known == name) return true;
  return false;
}

uint32_t VirtualHolder::MemberRank(uint32_t index) {
  SortNames();
  if (index >= names_.size()) Error_Raise(7, "objects/virtuaho", 64);
  // With "b" and "a" declared in that order, index 0 gives rank 1.
  auto found = std::lower_bound(sorted_.begin(), sorted_.end(), names_[index]);
  if (found == sorted_.end() || *found != names_[index]) Error_Raise(7, "objects/virtuaho", 64);
  return static_cast<uint32_t>(found - sorted_.begin());
}

uint32_t VirtualHolder::MemberCount() {
  SortNames();
  return static_cast<uint32_t>(sorted_.size());
}

Holder* VirtualHolder::MemberAt(uint32_t index) {
  if (index >= members_.size()) Error_Raise(7, "objects/virtuaho", 42);
  return members_[index];
}

const std::string& VirtualHolder::MemberName(uint32_t index) {
  if (index >= names_.size()) Error_Raise(7, "objects/virtuaho", 70);
  return names_[index];
}

void VirtualHolder::AddMember(std::string_view name, Holder* member) {
  // The ranks that values carry are fixed once the names are sorted.
  if (sortedMade_) Error_Raise(7, "objects/virtuaho", 48);
  names_.emplace_back(name);
  members_.push_back(member);
}

HolderRunTime* VirtualHolder::NewRunTime(const Object_Context&) {
  SortNames();
  return Holder_MakeRunTime(*this, kHolder_Virtual);
}

void VirtualHolder::SortNames() {
  if (sortedMade_) return;
  // std::string orders bytes as unsigned and a proper prefix first.
  sorted_ = names_;
  std::sort(sorted_.begin(), sorted_.end());
  sortedMade_ = true;
}
