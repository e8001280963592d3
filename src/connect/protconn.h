// connect/protconn.h - the engine's side of one connected server, and the message token.
//
// A Protocol_Connection owns the channel that the client handed over, the
// queue of messages not yet confirmed, the server's messages that wait for
// its next confirmation, the compression contexts and the cipher. The
// engine (connect/protocol) and the token rules (this module) share the
// classes below; nothing outside the connection layer includes this file.
//
// Message token, both directions (naturals little-endian):
//
//   part           present when                        form
//   backend byte   the backend count is not 1           byte; 0 only in the preferred-backend exchange
//   head word N    always, but for the one-byte question natural: bits 31, 30 the kind, 0-29 the number
//   body           by kind                              below
//
//   bits 31, 30   kind                                           body
//   0, 0          message number N                               endpoint (move-to-front byte, name block
//                                                                 after byte 255; without compression the
//                                                                 name block), then the payload
//   0, 1          pending-invalidation notice for N - 2^30        nothing
//   1, 0          confirmation of N - 2^31                        nothing
//   1, 1          confirmation of N - 2^31 - 2^30, with count     natural count
//
//   preferred-backend question: 00; its answer: 00, then the backend byte.
//
//   one backend, message 5 to "X-QUESTION", uncompressed, payload 01:
//   05 00 00 00  0A 00 00 00  58 2D 51 55 45 53 54 49 4F 4E  01
//   three backends, confirmation of 9 on backend 2:  02  09 00 00 80
//
// A whole token is enciphered before it is sent on a connection without
// TLS; the rules below read the deciphered bytes.
#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "connect/blowfish.h"
#include "connect/communic.h"
#include "connect/protocol.h"
#include "persist/store_t.h"
#include "runtime/compress.h"
#include "util/alarm.h"
#include "util/fastmem.h"
#include "util/readtok.h"

class Channel;
class Compressable_Context;

constexpr uint32_t kProtocol_Backends = 256;
constexpr uint32_t kProtocol_StateSize = 3349;     // bytes of a stored connection state
constexpr uint32_t kProtocol_SkipRange = 10000;    // numbers that a dead process may have used past the saved one
constexpr uint32_t kProtocol_NoticeBit = 1u << 30;
constexpr uint32_t kProtocol_ConfirmBit = 1u << 31;
constexpr uint32_t kProtocol_NumberMask = kProtocol_NoticeBit - 1;

// One queued message: a node of the message node pool. The payload is a
// copy in the connection's payload arena, in its connection-free stored form.
struct Protocol_Message {
  Protocol_Message* next;
  Protocol_Message* previous;
  Communicable_Writable* endpoint;  // none for a confirmation
  uint8_t* payload;                 // in the connection's payload arena; null when there is none
  uint32_t payloadLength;
  uint32_t number;                  // the out counter's value, or the confirmed number
  uint8_t kind;                     // 0 plain, 1 change, 2 question; 0 for a confirmation
  uint8_t backend;                  // 0 = any, until the send loop chooses
  uint8_t batch;                    // the send loop closed a batch with it
  uint8_t hasPayload;
};

// The per-server state that persists. Only the engine changes it, through
// its cache, and marks the id dirty for the next save.
struct Protocol_ConnectionState {
  static constexpr std::string_view kStoreTypeName = "Protocol_ConnectionState";

  uint32_t lastReceived[kProtocol_Backends] = {};   // per backend byte: last server message accepted
  uint32_t lastConfirmed[kProtocol_Backends] = {};  // per backend byte: last of those confirmed
  uint32_t memoryHead = 0;                          // block of the first stored message, 0 none
  uint32_t memoryTail = 0;                          // block of the last stored message, 0 none
  uint32_t outCounter = 0;                          // last number given
  uint8_t pendingFlags[kProtocol_Backends] = {};    // the backend counts as pending
  uint32_t pendingCounts[kProtocol_Backends] = {};  // the server's count for it
  uint8_t serverRole = 0;                           // always 0 on the client side
  uint32_t skipFrom = 0;                            // numbers that may be lost with the last run, 0 none
  uint32_t skipTo = 0;

  Protocol_ConnectionState() = default;
  explicit Protocol_ConnectionState(Readable& reader);
  void WriteTo(Writable& writer) const;
  uint32_t SerializedSize() const { return kProtocol_StateSize; }
};

// The counters behind the "Protocol::" values.
struct Protocol_State {
  static constexpr std::string_view kStoreTypeName = "Protocol_State";

  uint32_t outstandingQuestions = 0;  // questions sent and not confirmed, all servers
  uint32_t pendingReads = 0;          // of those, to servers other than FILER (bits 0-30)
  uint32_t pendingWrites = 0;         // changes sent and not confirmed
  uint32_t pendingServers = 0;        // (connection, backend) pairs with the pending flag set
  uint8_t flag = 0;                   // bit 31 of the stored pending reads; nothing sets it
  uint32_t messageCount = 0;          // messages sent plus confirmations received

  Protocol_State() = default;
  explicit Protocol_State(Readable& reader);
  void WriteTo(Writable& writer) const;
  uint32_t SerializedSize() const { return 28; }
};

// A server message that waits for the server's next confirmation on its backend.
struct Protocol_Delayed {
  std::unique_ptr<ReadToken> token;       // positioned on the payload
  Communicable_Readable* endpoint = nullptr;
  uint32_t number = 0;
};

class Protocol_Connection : public Distinct {
 public:
  Protocol_Connection(uint32_t id, Channel* channel, const std::string& peer, uint32_t backendCount,
                      uint32_t signature1, uint32_t signature2, bool encipher, bool compress, bool perServerPending,
                      uint32_t batchLimit);
  ~Protocol_Connection() override;
  Protocol_Connection(const Protocol_Connection&) = delete;
  Protocol_Connection& operator=(const Protocol_Connection&) = delete;

  // The compression context of a backend byte, made on first use.
  Compressable_Context* Context(uint8_t backend);
  // Enciphers the finished token in place (without TLS) and sends it.
  void SendToken(QByteArray& token);
  // A copy of the received bytes, deciphered.
  std::unique_ptr<ReadToken> OpenToken(const QByteArray& bytes);

  // --- the queue (in sending order) ---
  Protocol_Message* Append(Communicable_Writable* endpoint, uint8_t kind, uint8_t backend, uint32_t number,
                           const uint8_t* payload, uint32_t length, bool hasPayload);
  // Takes the message out; the last-sent mark and the tail move back when
  // they pointed at it. `sent`: it was at or before the mark.
  void Remove(Protocol_Message* message, bool sent);
  // Every node and payload freed; the queue counts as not loaded.
  void Unload();

  uint32_t id;                      // the client id (server index)
  bool clientSide;                  // bit 31 of the id clear: pending reports apply
  Channel* channel;                 // owned
  std::string peer;                 // "unknown" for client connections; in log lines
  bool compress;                    // endpoints are written compressed
  bool perServerPending;            // pending reports of all backends go to index 0
  uint32_t backendCount;
  FastMemory_Pool arena;            // the compression tables, for the connection's life
  // The payload copies, apart from the tables: the arena gives its memory
  // back only when its last block goes, which the queue's unloading at every
  // idle step does for the payloads, and nothing does for the tables.
  FastMemory_Pool payloads;
  Compressable_Context* contexts[kProtocol_Backends] = {};
  bool loaded = false;              // the queue is loaded from the message memory
  Protocol_Message* head = nullptr;
  Protocol_Message* tail = nullptr;
  Protocol_Message* lastSent = nullptr;  // none when nothing of the queue was sent
  uint32_t unsent = UINT32_MAX;          // messages after the mark; undetermined until the first load
  bool blocked = false;                  // waiting for a preferred-backend answer
  uint8_t preferred;                     // backend of the next unbound message, 0 none
  uint32_t batchCounter = 0;             // unbound messages routed since the last batch ended
  uint32_t batchLimit;                   // 0: no limit
  uint32_t batchCount = 1;               // 1 + queued messages with the batch flag
  Protocol_Delayed delayed[kProtocol_Backends];
  size_t magic;                          // the connection counter plus 1 at construction
  bool suspended = false;                // a receive error: tokens are ignored until it is closed
  std::unique_ptr<Blowfish_State> cipher;  // present when enciphered
};

// The engine's endpoint compressor: a writable is looked up by identity and
// written as its name block; a name read back is looked up among the readables.
class Protocol_EndpointCompressor : public Compressable_Simple<Communicable_Readable*, Communicable_Writable*> {
 public:
  bool Equal(Communicable_Writable* const& entry, Communicable_Writable* const& key) override { return entry == key; }
  void ReleaseReadValue(Compressable_Context*, Communicable_Readable*) override {}
  void ReleaseWriteValue(Compressable_Context*, Communicable_Writable*) override {}
  Communicable_Writable* WriteFull(Compressable_Context* context, Communicable_Writable* const& key,
                                   Writable& writer) override;
  Communicable_Readable* ReadFull(Compressable_Context* context, Readable& reader) override;
  void HoldReadValue(Compressable_Context*, Communicable_Readable*) override {}
  void HoldWriteValue(Compressable_Context*, Communicable_Writable*) override {}
};

class Protocol_Engine {
 public:
  Protocol_Engine();
  ~Protocol_Engine();

  // --- connection states ---
  Protocol_ConnectionState& GetConnectionState(uint32_t id, bool create);
  bool HasConnectionState(uint32_t id);
  void MarkStateDirty(uint32_t id) { dirtyIds_.insert(id); }
  void SaveStates();
  // Writes the cached state of the id to its store entry.
  void WriteState(uint32_t id);
  // At start: the skip range of every stored state with a non-zero out counter.
  void LoadMessages();

  // --- messages ---
  void Send(Communicable_Writable& writable, WriteToken& payload, uint8_t kind, uint32_t id, uint8_t backend);
  void Confirmed(uint8_t kind, uint32_t id);
  void SetBackendPending(uint32_t index, uint8_t flag, uint32_t count, Protocol_ConnectionState& state);
  bool ProcessMessage(uint32_t id, Protocol_Connection& connection, ReadToken& token, uint8_t backend,
                      Communicable_Readable& endpoint, bool readOnly);
  // The send loop of the connection (connect/protconn).
  void Flush(uint32_t id);
  // One received token (connect/protconn).
  void ProcessRead(uint32_t id, size_t magic, const QByteArray& bytes);
  void ProcessBroken(uint32_t id, size_t magic);
  void Suspend(Protocol_Connection& connection);

  // --- the message memory ---
  // Appends one record to the chain of the id.
  void StoreMessage(uint32_t id, Protocol_ConnectionState& state, const Protocol_Message& message);
  // Makes the block the successor of the chain's tail (or its head); the caller sets the tail.
  void LinkAfterTail(Protocol_ConnectionState& state, uint32_t reference);
  // The connection's queue from its stored messages (once while it is not loaded).
  void LoadQueue(Protocol_Connection& connection);
  void WriteConfirmations(uint32_t id, Protocol_Connection& connection);
  void WriteConfirmation(uint32_t id, Protocol_Connection& connection, Protocol_ConnectionState& state,
                         uint8_t backend, uint32_t number);

  // --- connections ---
  Protocol_Connection* Find(uint32_t id);
  void Open(Protocol_Connection* connection);
  void CloseConnection(uint32_t id);
  void ResetServer(uint32_t id);
  void CloseSuspended();
  uint32_t ConnectionCount() const { return static_cast<uint32_t>(connections_.size()); }
  template <class Visit>
  void ForEachConnection(Visit visit) {
    for (auto& entry : connections_) visit(entry.first, *entry.second);
  }

  Protocol_EndpointCompressor& Endpoints() { return endpoints_; }

  // --- counters ---
  const Protocol_State& Counters() { return counters_.Get(); }
  uint32_t PendingServerCounts();
  void InvalidatePendingCounts() { pendingCountsValid_ = false; }
  // Change messages numbered and confirmations written (Protocol_Commitments).
  void NoteCommitment() { ++commitments_; }
  uint32_t Commitments() const { return commitments_; }

 private:
  // Every change of the counters goes through here: the store marks them dirty.
  template <class Change>
  void ChangeCounters(Change change) {
    Protocol_State counters = counters_.Get();
    change(counters);
    counters_.Set(counters);
  }

  Protocol_EndpointCompressor endpoints_;  // outlives the connections: their tables are released through it
  std::map<uint32_t, std::unique_ptr<Protocol_Connection>> connections_;
  Store_Variable<Protocol_State> counters_{"PROTOCOL-COUNTERS"};
  Store_Primary<Record_Natural, Protocol_ConnectionState> states_{"PROTOCOL-CONNECTIONS"};
  std::map<uint32_t, std::unique_ptr<Protocol_ConnectionState>> stateCache_;
  std::set<uint32_t> dirtyIds_;
  uint32_t pendingCounts_ = 0;
  bool pendingCountsValid_ = false;
  uint32_t commitments_ = 0;   // grows only; wraps
};

// The receiver of the channels' events after the handover.
class Protocol_ChannelReceiver : public QObject {
  Q_OBJECT

 public Q_SLOTS:
  void ConnectionConnected(uint32_t connection, size_t magic);
  void ConnectionBroken(uint32_t connection, size_t magic);
  void ConnectionRead(uint32_t connection, size_t magic, const QList<QByteArray>& tokens);
};

// The engine between Protocol_Initialize and Protocol_Destroy; null otherwise.
Protocol_Engine* Protocol_GetEngine();
// The run's hooks as installed.
const Protocol_RunHooks& Protocol_Hooks();
// Points the connection's channel events at the protocol's receiver, with the id and the magic.
void Protocol_AttachChannel(Protocol_Connection& connection);
