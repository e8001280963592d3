// objects/loaded.cpp - the list of loaded objects and the map from name to holder.
#include "objects/loaded.h"

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "objects/holder.h"

namespace {

// Looks names up by view as well as by string.
struct NameHash {
  using is_transparent = void;
  size_t operator()(std::string_view name) const { return std::hash<std::string_view>()(name); }
};

std::vector<Object*> loaded;                                                    // owned; in registration order
std::unordered_map<std::string, Holder*, NameHash, std::equal_to<>> holdersByName;   // the first holder of each name

}  // namespace

void Run_RegisterHolder(Object* object) {
  loaded.push_back(object);
  if (Holder* holder = object->AsHolder()) holdersByName.emplace(holder->GetName(), holder);
}

void Run_ReserveLoadedObjects(size_t objects) {
  loaded.reserve(loaded.size() + objects);
  // Holders are a part of the nodes only; the map grows on from there if a
  // file is all holders. A map that has the room keeps its buckets (a
  // smaller reserve would rebuild them).
  size_t holders = holdersByName.size() + objects / 4;
  if (holders > holdersByName.bucket_count() * holdersByName.max_load_factor()) holdersByName.reserve(holders);
}

const std::vector<Object*>& Run_GetLoadedObjects() { return loaded; }

Holder* Run_FindHolder(std::string_view name) {
  auto found = holdersByName.find(name);
  return found == holdersByName.end() ? nullptr : found->second;
}

void Run_DeleteLoadedObjects() {
  holdersByName.clear();
  // Later objects refer to earlier ones.
  while (!loaded.empty()) {
    Object* object = loaded.back();
    loaded.pop_back();
    delete object;
  }
}
