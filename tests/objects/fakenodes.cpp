// Test stand-ins: a node table and interface bindings that tests fill in.
#include "objects/fakenodes.h"

#include <map>
#include <vector>

#include "objects/standins.h"

namespace {

// Keeps nodes and bindings in memory and answers the lookups from them, with null for what no test
// has set. They last as long as the program, so a test clears them for the next.
std::vector<Object*> nodes;
std::map<std::string, Holder*> bindings;

}  // namespace

void FakeNodes_Set(uint32_t index, Object* object) {
  // Setting index 3 in an empty table makes four slots, the first three null.
  if (nodes.size() <= index) nodes.resize(index + 1, nullptr);
  nodes[index] = object;
}

void FakeNodes_Clear() {
  nodes.clear();
  bindings.clear();
}

void FakeNodes_Bind(const std::string& interfaceName, Holder* holder) { bindings[interfaceName] = holder; }

Object* Loader_Object(uint32_t index) { return index < nodes.size() ? nodes[index] : nullptr; }

Holder* Interface_BoundHolder(const char* name) {
  auto found = bindings.find(name);
  return found == bindings.end() ? nullptr : found->second;
}
