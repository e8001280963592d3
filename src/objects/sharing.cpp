// objects/sharing.cpp - the sharing phase, the registry and pooling.
#include "objects/sharing.h"

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "error/errors.h"

namespace {

using Shareable_Registry =
    std::set<Shareable*, std::less<Shareable*>, FastAllocator<Shareable*, 100, kObject_Category>>;

struct SharingState {
  // The main pool must outlive the sets, whose nodes it holds at exit.
  SharingState() { FastMemory_Main::Pool(); }

  bool open = false;              // between OpenPhase and ClosePhase
  Shareable_Registry registry;    // the live composites, by address
  Column_Set pooled;              // every composite's items, once each
};

SharingState& State() {
  static SharingState state;
  return state;
}

bool IsPooled(const Column* column) { return Shareable_PooledSet().count(const_cast<Column*>(column)) != 0; }

}  // namespace

Shareable::Shareable() {
  SharingState& state = State();
  if (!state.open) Error_Raise(7, "runtime/shareabl", 52);
  state.registry.insert(this);
}

Shareable::~Shareable() {
  SharingState& state = State();
  if (!state.open) Error_Raise(7, "runtime/shareabl", 58);
  state.registry.erase(this);
}

void Shareable::Pool(Column_Set& pooled) {
  if (!State().open) Error_Raise(7, "runtime/shareabl", 64);
  Column_Set items = Items();
  pooled.insert(items.begin(), items.end());
  shared_.insert(shared_.begin(), items.begin(), items.end());

  // Names are copies: take each once, not once per comparison.
  std::vector<std::pair<std::string, Column*>> named;
  named.reserve(shared_.size());
  for (Column* column : shared_) named.emplace_back(column->GetName(), column);
  // std::string compares its bytes as unsigned, a proper prefix first.
  std::stable_sort(named.begin(), named.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (size_t i = 0; i < named.size(); ++i) shared_[i] = named[i].second;
}

void Shareable_OpenPhase() {
  SharingState& state = State();
  if (state.open) Error_Raise(7, "runtime/shareabl", 34);
  state.open = true;
}

void Shareable_PoolAll() {
  SharingState& state = State();
  if (!state.open) Error_Raise(7, "runtime/shareabl", 21);
  for (Shareable* composite : state.registry) composite->Pool(state.pooled);
  // Stays installed after the phase closes: a late question is the misuse
  // that Shareable_PooledSet reports.
  Shareable_SetPooledItemQuery(IsPooled);
}

const Column_Set& Shareable_PooledSet() {
  SharingState& state = State();
  if (!state.open) Error_Raise(7, "runtime/shareabl", 28);
  return state.pooled;
}

void Shareable_ClosePhase() {
  SharingState& state = State();
  if (!state.open) Error_Raise(7, "runtime/shareabl", 40);
  if (!state.registry.empty()) Error_Raise(7, "runtime/shareabl", 44);
  state.pooled.clear();
  state.open = false;
}

