// tools/testpeer/protopeer.h - the fake server at the protocol level: message tokens, numbering, confirmations.
//
// A ProtocolPeer sits on a Peer's token hook and speaks the message tokens
// after the handshake, written from the protocol text alone (it shares no
// code with the client's engine):
//
//   backend byte (only when the server has more than one backend; 0 opens
//   the preferred-backend exchange: the question is the byte alone, the
//   answer 00 and the backend), then a head word N:
//     bits 31, 30 = 0, 0   message number N: the endpoint (a move-to-front
//                          byte, the name block after 255; without
//                          compression the name block), then the payload
//     0, 1                 pending-invalidation notice for N - 2^30
//     1, 0                 confirmation of N - 2^31
//     1, 1                 confirmation of N - 2^31 - 2^30 and a natural count
//
// Client tokens are deciphered when the connection is enciphered. The peer
// numbers its own messages per backend from 1, confirms the client's
// messages when asked to, answers the preferred-backend question, and
// records everything; a message number that comes twice with different
// contents is a numbering fault of the client.
#pragma once

#include <QByteArray>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "testpeer/testpeer.h"

namespace testpeer {

struct ClientToken {
  enum Kind { kMessage, kConfirmation, kPreferredQuestion, kMalformed };
  Kind kind = kMalformed;
  uint8_t backend = 0;
  uint32_t number = 0;   // the message's number, or the number confirmed
  QByteArray endpoint;   // messages only
  QByteArray payload;    // messages only
};

class ProtocolPeer {
 public:
  explicit ProtocolPeer(Peer& peer);
  ~ProtocolPeer();

  // The connection as the handshake set it up; a cipher when `encipher`,
  // keyed by the peer's signature of each connection when it keeps them.
  void Configure(uint32_t backends, bool compress, bool encipher, uint32_t value1, uint32_t value2,
                 uint64_t constant);

  // Each client message is confirmed as it arrives (on its backend, with
  // the count when `confirmCount` is set).
  bool autoConfirm = false;
  bool confirmWithCount = false;
  uint32_t confirmCount = 0;
  // The answer to the preferred-backend question; 0 leaves it unanswered.
  uint8_t preferredAnswer = 1;
  // Called for every client message after it was recorded, before any automatic confirmation.
  std::function<void(const ClientToken&)> onMessage;

  void SendMessage(uint8_t backend, const QByteArray& endpoint, const QByteArray& payload);
  void SendConfirmation(uint8_t backend, uint32_t number);
  void SendConfirmationWithCount(uint8_t backend, uint32_t number, uint32_t count);
  void SendNotice(uint8_t backend);
  void SendPreferred(uint8_t backend);
  // A token exactly as given (enciphered when the connection is).
  void SendRawToken(const QByteArray& token);

  const std::vector<ClientToken>& Received() const { return received_; }
  std::vector<ClientToken> Messages() const;
  std::vector<ClientToken> Confirmations() const;
  // Numbers that came twice with different contents.
  const std::vector<uint32_t>& Reused() const { return reused_; }
  // The peer's last message number on a backend.
  uint32_t LastSent(uint8_t backend) const;
  void Forget() { received_.clear(); }
  // The peer's connection count when the current connection's tables were made.
  int Connection() const { return connection_; }

  // Parses one client token (already deciphered) with the peer's tables.
  ClientToken Parse(const QByteArray& token);
  QByteArray Encipher(const QByteArray& token) const;
  QByteArray Decipher(const QByteArray& token) const;

 private:
  void OnToken(const QByteArray& raw);
  void Send(uint8_t backend, const QByteArray& body);
  void NewConnectionIfAny();

  Peer& peer_;
  uint32_t backends_ = 1;
  bool compress_ = true;
  std::unique_ptr<Cipher> cipher_;
  bool encipher_ = false;
  uint64_t constant_ = 0;
  int connection_ = 0;                               // the peer's connection count when tables were made
  std::map<uint8_t, NameTable> readTables_;         // per backend byte, client to peer
  std::map<uint8_t, NameTable> writeTables_;        // per backend byte, peer to client
  std::map<uint8_t, uint32_t> lastSent_;            // per backend byte
  std::map<uint32_t, QByteArray> contents_;         // every client message number seen: endpoint and payload
  std::vector<ClientToken> received_;
  std::vector<uint32_t> reused_;
};

}  // namespace testpeer
