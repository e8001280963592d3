// runtime/compress.cpp - the compressable registry and the connection contexts.
#include "runtime/compress.h"

namespace {

// Keeps one process-wide list of compressables and, in each connection context, a read slot and a
// write slot for every position in that list. Constructing a compressable appends it and fixes its
// index; the table walk in the header then fetches slots through GetState and fills them on first
// use, and Destroy hands filled slots back to their compressable. The list lives on the heap and
// is never deleted, so a static compressable destroyed at exit can still reach it.
std::vector<Compressable*>& registry() {
  static std::vector<Compressable*>* instance = new std::vector<Compressable*>;
  return *instance;
}

}  // namespace

Compressable::Compressable() : index_(Compressable_Context::Register(this)) {}

// A context destroyed later skips the tables of a compressable that is gone
// (their blocks go with the connection's arena).
Compressable::~Compressable() {
  std::vector<Compressable*>& compressables = registry();
  // The entry is nulled, not erased, because erasing would shift the index of every later
  // compressable. After Shutdown the list is empty and the bound check turns this into a no-op.
  if (index_ < compressables.size() && compressables[index_] == this) compressables[index_] = nullptr;
}

uint32_t Compressable_Context::Register(Compressable* compressable) {
  registry().push_back(compressable);
  return static_cast<uint32_t>(registry().size() - 1);
}

uint32_t Compressable_Context::RegisteredCount() { return static_cast<uint32_t>(registry().size()); }

Compressable_Context::Compressable_Context(FastMemory_Pool& arena, uint32_t connection, uint32_t backend)
    : arena_(&arena), connection_(connection), backend_(backend), states_(2 * registry().size(), nullptr) {}

Compressable_Context* Compressable_Context::Create(FastMemory_Pool& arena, uint32_t connection, uint32_t backend) {
  return new Compressable_Context(arena, connection, backend);
}

// The reference points into the vector, so a later call that grows it leaves the earlier reference
// dangling.
void*& Compressable_Context::GetState(uint32_t index, bool write) {
  // A compressable registered after the context was made: grow to the registry.
  if (2 * index + 1 >= states_.size()) states_.resize(2 * registry().size(), nullptr);
  // Index 3 needs slots 6 and 7, so at least 4 registered compressables; an index the registry
  // does not reach still fails here after the growth.
  if (2 * index + 1 >= states_.size()) Error_Raise(7, "runtime/compress", __LINE__);
  return states_[2 * index + (write ? 1 : 0)];
}

void Compressable_Context::Destroy(Compressable_Context* context) {
  if (!context) return;
  std::vector<Compressable*>& compressables = registry();
  for (size_t index = 0; 2 * index + 1 < context->states_.size(); ++index) {
    if (index >= compressables.size() || !compressables[index]) continue;
    if (void* read = context->states_[2 * index]) compressables[index]->ReleaseReadState(context, read);
    if (void* write = context->states_[2 * index + 1]) compressables[index]->ReleaseWriteState(context, write);
  }
  // Deleted last, because the release calls above still use the context and its arena.
  delete context;
}

void Compressable_Context::Shutdown() {
  Log_Warning("Compressable_Context::Shutdown with %u", RegisteredCount());
  registry().clear();
}
