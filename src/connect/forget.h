// connect/forget.h - server-driven invalidation of received data, and the reset of a server's imported objects.
//
// A server numbers its changes and tells the client, per backend, which
// ranges of change keys became stale since a change number the client
// names. Every answer that carries imported data starts with the ascending
// list of change keys it depends on (naturals ended by 0). One consumer
// keeps, persistently, which received record depends on which key of which
// backend, asks every registered backend after each handshake
// ("CHANGES-QUESTION", payload: the last change number) and, for each
// "CHANGES-ANSWER" (count, count x (first, last key) inclusive, the new
// change number), tells the affected objects to forget the records.
//
// Stores in the shared data file:
//   "FORGET-B"  the backend registry: count, then per entry server index
//               (4), backend byte (1), backend index (4), last change (4)
//   "FORGET-D"  key-only: (backend index, change key, block) -> nothing
//   "FORGET-N"  block -> entries still naming it (4), block size (4): a
//               block no entry names any more is freed at once
// A block is written per registration: the readable's number (4), then the
// record in its stored form.
//
// Resetable: every run-time object whose data belongs to one server, in one
// list, so that the client's soft reset can ask whether local changes would
// be lost and then drop what was received from that server.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "type/recno.h"
#include "util/registry.h"
#include "util/rw.h"

// An object whose received records the server can invalidate. Its number
// is written into the data file, so the invalidatable objects must be
// constructed in the same order in every run of one bytecode.
class Forgetable_Readable : public Convertable<Forgetable_Readable> {
 public:
  // The name is the owner's plus "-CONNECT-FORGET" (or "-CONNECT-FORGET-PART").
  explicit Forgetable_Readable(std::string_view name);
  ~Forgetable_Readable() override;

  const std::string& ForgetName() const { return name_; }

  // A key the record depends on was invalidated.
  virtual void Forget(const Recno_Ref& record) = 0;
  // A record from its stored form.
  virtual Recno_Ref ReadKey(Readable& stream) = 0;

 private:
  std::string name_;
};

// One registered backend of a server.
struct Forgetable_Backend {
  uint32_t server = 0;
  uint8_t backend = 0;
  uint32_t index = 0;        // unique among the entries, names the backend in "FORGET-D"
  uint32_t lastChange = 0;   // 0 until the first answer
};

// Reads the dependency key list of an answer into the pending keys: true
// when it ended with 0; false (and the rest unread) at a key not greater
// than its predecessor.
bool Forgetable_ReadKeyList(Readable& stream);
// The received record depends on every pending key; the first record of a
// new backend registers it and asks it for its changes since 0.
void Forgetable_RegisterKeys(Forgetable_Readable& readable, const Recno_Ref& record, uint32_t server,
                             uint8_t backend);
// After a handshake: a "CHANGES-QUESTION" for every registered backend of the server.
void Forgetable_Consumer_AskChanges(uint32_t server);
// Forgets every backend of the server and its dependency entries, freeing their blocks.
void Forgetable_DropServer(uint32_t server);
// The registered backends, sorted by (server, backend).
std::vector<Forgetable_Backend> Forgetable_Backends();
// The consumer's registry written back to its store (the store flush does it too).
void Forgetable_Flush();
// Whether the consumer exists (from the first readable until the readables go).
bool Forgetable_HasConsumer();

class Resetable : public Distinct {
 public:
  explicit Resetable(uint32_t server);
  ~Resetable() override;

  uint32_t ResetServer() const { return server_; }
  // Whether a reset of the server would lose changes made here.
  virtual bool HasLocalChanges() = 0;
  // Drops everything received from the server.
  virtual void Reset() = 0;

 private:
  uint32_t server_;   // 1-based server index
};

// Whether an object of the server reports local changes.
bool Resetable_HasLocalChanges(uint32_t server);
// Resets every object of the server, in construction order.
void Resetable_ResetServer(uint32_t server);
