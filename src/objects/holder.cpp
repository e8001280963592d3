// objects/holder.cpp - the member queries that a holder without members refuses, and the kinds' run-time factories.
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

namespace {

Holder_RunTimeFactory factories[kHolder_KindCount] = {};   // filled in by the run-time layer

}  // namespace

void Holder_SetRunTimeFactory(uint32_t kind, Holder_RunTimeFactory factory) {
  if (kind >= kHolder_KindCount) Error_Raise(7, "objects/holder", 30);
  factories[kind] = factory;
}

HolderRunTime* Holder_MakeRunTime(Holder& holder, uint32_t kind) {
  // The run-time layer has not registered this kind (or not yet started).
  if (kind >= kHolder_KindCount || !factories[kind]) Error_Raise(7, "objects/holder", 36);
  HolderRunTime* runTime = factories[kind](holder);
  holder.AddRunTime(Object_Context(), runTime);
  Object_CountGenerated(false);
  return runTime;
}

HolderRunTime* Holder_GetRunTime(Holder* holder) {
  return Runnable<HolderRunTime>::GetRunTime(holder, Object_Context());
}

BuildHolder::BuildHolder(std::string_view name, Holder* first, Holder* second)
    : Holder(name), first_(first), second_(second) {
  ZUV_ASSERT(first && second, "a build holder needs both components");
}

std::string BuildHolder_Name(Holder* first, Holder* second) {
  return "#product(" + first->GetName() + "," + second->GetName() + ")";
}
