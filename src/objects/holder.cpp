// objects/holder.cpp - the member queries that a holder without members refuses.
#include "objects/holder.h"

Holder::~Holder() = default;

uint32_t Holder::FindMember(std::string_view name) {
  (void)name;
  Error_Raise(7, "objects/holder", 15);
}

Holder* Holder::MemberAt(uint32_t index) {
  (void)index;
  Error_Raise(7, "objects/holder", 18);
}

uint32_t Holder::MemberRank(uint32_t index) {
  (void)index;
  Error_Raise(7, "objects/holder", 21);
}

uint32_t Holder::MemberCount() { Error_Raise(7, "objects/holder", 24); }
