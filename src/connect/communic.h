// connect/communic.h - the named endpoints of the protocol, found by name and by number.
//
// Every message travels from a Communicable_Writable of one side to the
// Communicable_Readable of the same name on the other. Endpoints know only
// their payload: numbering, queueing, confirmation, enciphering and the
// endpoint's own encoding on the wire belong to the protocol engine.
//
// Two registries make endpoints reachable. By name (the first endpoint of a
// name is the one found; writables and readables have separate registries,
// so a writable and a readable may share a name), so that a received message
// finds its readable. By number, so that the message memory in the data file
// names the writable of a stored message compactly: the number is the
// endpoint's place among all endpoints constructed since the run started
// (one process-wide Stable serial), the same in every run of one bytecode.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "type/recno.h"
#include "util/registry.h"
#include "util/rw.h"
#include "util/writetok.h"

class Compressable_Context;

// What a readable may note while it reads a question, handed unchanged to
// its MakeAnswer.
struct Communicable_AnswerContext {
  Recno_Ref record;    // the record the question is about
  int32_t value = -1;  // the readable's own note
  Recno_Ref object;    // a second counted reference, for the readable's use
};

// What a readable's Read answers: whether it handled the message, and an
// answer token for the server when it has one.
struct Communicable_ReadResult {
  bool handled = false;
  bool hasAnswer = false;
  WriteToken answer;
};

class Communicable_Writable : public Namable<Communicable_Writable>, public Convertable<Communicable_Writable> {
 public:
  explicit Communicable_Writable(std::string_view name);
  ~Communicable_Writable() override = default;

  using Namable<Communicable_Writable>::Name;

  // Writes the wire payload of a queued message each time it is put on the
  // wire (re-sends after a reconnection too): `stored` reads the bytes that
  // were queued (and fails past their end), `context` is the compression
  // context of the connection and backend. The default copies the stored
  // bytes unchanged; endpoints whose payload holds records re-encode them in
  // the connection's compressed form.
  virtual void WritePayload(Readable& stored, Compressable_Context* context, bool compressEndpoints, Writable& out);
};

class Communicable_Readable : public Namable<Communicable_Readable>, public Convertable<Communicable_Readable> {
 public:
  explicit Communicable_Readable(std::string_view name);
  ~Communicable_Readable() override = default;

  using Namable<Communicable_Readable>::Name;

  // Reads one message's payload to its exact end; a malformed payload puts
  // the stream into the failed state. With `readOnly` (a message seen
  // before, or declared invalid) the payload is consumed and nothing changes.
  virtual Communicable_ReadResult Read(Compressable_Context* context, bool compressEndpoints, Readable& payload,
                                       bool readOnly, Communicable_AnswerContext& answer) = 0;
  // The answer to a message that Read did not handle; a readable that
  // answers nothing never gets here (an internal error).
  virtual bool MakeAnswer(const std::string& peer, Communicable_AnswerContext& answer, uint8_t first, uint8_t second,
                          WriteToken& out);
  // The writable that carries this readable's answers; none by default.
  virtual Communicable_Writable* AnswerWritable() { return nullptr; }
};

// The readable registered under the name, or null.
Communicable_Readable* Communicable_FindReadable(std::string_view name);
// The writable registered under the number; null for 0 and for an unregistered number.
Communicable_Writable* Communicable_FindWritable(uint32_t number);

// Message kinds.
constexpr uint8_t kCommunicable_Plain = 0;
constexpr uint8_t kCommunicable_Change = 1;    // counted among the pending writes until confirmed
constexpr uint8_t kCommunicable_Question = 2;  // counted among the pending reads until confirmed

// Hands one message to the protocol engine, which numbers it, keeps it until
// the server confirms it and sends it. The payload's bytes are taken: the
// token is left empty. `server` is the 1-based server index; backend 0 lets
// the connection choose.
void Communicable_Writable_Send(Communicable_Writable& writable, WriteToken& payload, uint8_t kind, uint32_t server,
                                uint8_t backend);
