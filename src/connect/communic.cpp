// connect/communic.cpp - the endpoints' registries and default slots.
#include "connect/communic.h"

#include <algorithm>

#include "error/errors.h"

namespace {

// The next endpoint number: a temporary Stable takes the process-wide
// serial, which nothing but endpoints draws.
uint32_t DrawNumber() { return Stable().Serial(); }

}  // namespace

// Writables and readables draw from the same serial, so across both registries a number belongs to
// one endpoint. Adding or moving an endpoint's construction shifts the numbers of those built
// after it.
Communicable_Writable::Communicable_Writable(std::string_view name)
    : Namable<Communicable_Writable>(name), Convertable<Communicable_Writable>(DrawNumber()) {}

void Communicable_Writable::WritePayload(Readable& stored, Compressable_Context*, bool, Writable& out) {
  uint8_t buffer[4096];
  // The count is capped at the buffer size, so 5000 stored bytes go out as 4096 and then 904. A
  // remainder of 0 ends the loop, and an empty payload writes nothing.
  while (uint32_t n = std::min<uint32_t>(stored.Remaining(), sizeof buffer)) {
    stored.Read(buffer, n);
    out.Write(buffer, n);
  }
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
