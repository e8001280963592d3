// runtime/sortedrt.cpp - the readers of sorted vectors and nodes, which read elements through holder run times.
#include <cstdint>
#include <utility>

#include "util/rw.h"
#include "runtime/holderrt.h"
#include "type/sorted.h"
#include "util/compact.h"

namespace {

constexpr uint32_t kKindOneBase = 0x80000000u;

}  // namespace

void Recno_Vector::Read(HolderRunTime_Base* holder, Readable& reader, uint32_t count) {
  Recno_Ref previous;
  for (uint32_t i = 0; i < count && reader.IsOk(); ++i) {
    Recno_Ref element;
    if (!previous) {
      element = holder->Read(reader);
    } else {
      uint8_t code = reader.ReadByte();
      if (!reader.IsOk()) break;
      if (code == 1) {
        element = holder->Read(reader);
      } else if (code > 1) {
        uint32_t shared = code - 1u;
        element = holder->ReadAfterPrefix(shared, previous, reader);
        // Guards against a corrupt code claiming more components than the
        // previous element has.
        if (shared != 0) reader.SetFailed();
      }
    }
    if (!reader.IsOk()) break;
    PushBack(element);
    previous = std::move(element);
  }
}

void Sorted_Shared::Read(HolderRunTime_Base* holder, Readable& reader, const Sorted_Shared*& target) {
  AssignRef(target, nullptr);
  uint32_t word = reader.ReadNatural();
  if (!reader.IsOk() || word == 0) return;
  bool kindOne = word > kKindOneBase;
  uint32_t count = kindOne ? word - kKindOneBase : (word == kKindOneBase ? 0 : word);
  uint32_t primaryId = reader.ReadNatural();
  if (!reader.IsOk()) return;
  // Guards against a count the stream cannot back: every element carries a
  // natural of at least one byte (four in kind 1).
  uint64_t least = static_cast<uint64_t>(count) * (kindOne ? 4 : 1);
  if (least > reader.Remaining()) {
    reader.SetFailed();
    return;
  }

  Sorted_Shared* node = kindOne ? static_cast<Sorted_Shared*>(new Sorted_Shared1({}, primaryId, {}))
                                : new Sorted_Shared0({}, primaryId, {});
  node->elements_.Reserve(count);   // no larger than the record: checked above
  node->elements_.Read(holder, reader, count);
  uint32_t read = node->elements_.Size();
  node->naturals_.reserve(read);
  uint32_t running = 0;
  for (uint32_t i = 0; i < read && reader.IsOk(); ++i) {
    if (kindOne) {
      running = reader.ReadNatural();
    } else {
      running += Compact_Read(reader);
    }
    if (reader.IsOk()) node->naturals_.push_back(running);
  }
  // A cut stream keeps one natural per element, so the node stays writable.
  node->naturals_.resize(read, 0);
  if (Sorted_Keys* keys = node->KeyBlock()) keys->Build(node->elements_);   // while the items read are at hand
  target = node;
}
