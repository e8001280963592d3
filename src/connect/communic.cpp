// connect/communic.cpp - the endpoints' registries and default slots.
#include "connect/communic.h"

#include <cstring>

#include "error/errors.h"

namespace {

// The next endpoint number: a temporary Stable takes the process-wide
// serial, which nothing but endpoints draws.
uint32_t DrawNumber() { return Stable().Serial(); }

}  // namespace

void Communicable_PayloadReader::Read(void* destination, uint32_t n) {
  // A read past the end copies nothing, as the other readers of the runtime.
  if (!ok_ || n > length_ - position_) {
    ok_ = false;
    if (n) std::memset(destination, 0, n);
    return;
  }
  if (n) std::memcpy(destination, bytes_ + position_, n);
  position_ += n;
}

Communicable_Writable::Communicable_Writable(std::string_view name)
    : Namable<Communicable_Writable>(name), Convertable<Communicable_Writable>(DrawNumber()) {}

void Communicable_Writable::WritePayload(Communicable_PayloadReader& stored, Compressable_Context*, bool,
                                         Writable& out) {
  uint32_t rest = stored.Remaining();
  if (rest) out.Write(stored.Bytes() + stored.Position(), rest);
  stored.SkipRest();
}

Communicable_Readable::Communicable_Readable(std::string_view name)
    : Namable<Communicable_Readable>(name), Convertable<Communicable_Readable>(DrawNumber()) {}

bool Communicable_Readable::MakeAnswer(const std::string&, Communicable_AnswerContext&, uint8_t, uint8_t,
                                       WriteToken&) {
  Error_Raise(7, "connect/communic", 39);
}

Communicable_Readable* Communicable_FindReadable(std::string_view name) {
  return Communicable_Readable::FindByName(name);
}

Communicable_Writable* Communicable_FindWritable(uint32_t number) {
  return number == 0 ? nullptr : Communicable_Writable::Find(number);
}
