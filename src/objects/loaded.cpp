// objects/loaded.cpp - the list of loaded objects and the map from name to holder.
#include "objects/loaded.h"

#include <functional>
#include <map>
#include <string>

#include "objects/holder.h"

namespace {

std::vector<Object*> loaded;                                 // owned; in registration order
std::map<std::string, Holder*, std::less<>> holdersByName;   // the first holder of each name

}  // namespace

void Run_RegisterHolder(Object* object) {
  loaded.push_back(object);
  if (Holder* holder = object->AsHolder()) holdersByName.emplace(holder->GetName(), holder);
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
