// connect/client.h - one client per application server: address, handshake, signature, counters.
//
// A client opens a channel, sends the connection header, reads the reply,
// keeps the signature the server assigns in the "SIGNATURE" store and, on
// success, hands the channel to the protocol engine. Main thread only.
//
// Header token (naturals 4 bytes little-endian; a block is a natural length
// and the bytes):
//
//   field               form     value
//   signature           8 bytes  "ZTP1.2.4"
//   version             byte     1
//   compression         byte     1
//   header text         block    empty
//   server name         block    the name the bytecode uses
//   interface checksum  natural  the server's tier checksum, 0 when none
//   signature value 1   natural  0 when no signature is stored
//   signature value 2   natural  only when value 1 is not 0
//   backend count       natural  only when value 1 is not 0 (bits 0-30 of the backend word)
//   pending flag        byte     only when value 1 is not 0 and the count is 2 or more
//
//   fresh header for "S1": 5A 54 50 31 2E 32 2E 34  01 01  00 00 00 00
//                          02 00 00 00 53 31  00 00 00 00  00 00 00 00
//
// Reply token: natural r. 2 and 3 refuse (a clash); 1 accepts the stored
// signature; any other r assigns a new one: value 2, backend count n and,
// when n >= 2, the pending byte follow. An accepting reply ends with the
// batch limit. Server input is outside input: a reply that is cut short,
// carries bytes after its fields, a count of 0 or above 255 or a reply 0
// breaks the channel with a "Communication Error: ..." line.
//
// Signature store ("SIGNATURE", one record): per entry, in ascending id
// order, the naturals id, value 1, value 2 and the backend word (count in
// bits 0-30, the pending flag in bit 31); a natural 0 ends the list.
#pragma once

#include <QByteArray>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "connect/channel.h"

// The address of a server, as the application's connectivity columns give it.
struct Client_Address {
  std::string host;   // a host name, or a "ws://" or "wss://" URL
  uint32_t port = 0;
  std::string path;   // tunnelling path, from an "http://" address
};
// The lookup of a server name; false when the application gives no address.
using Client_AddressLookup = bool (*)(const std::string& serverName, Client_Address& address);

// What the client asks of the protocol engine and of the imported objects.
// The protocol installs it at its start; a null member does what a run
// without a protocol does: the channel is deleted, tokens are dropped,
// nothing is pending and no connection exists.
struct Client_ProtocolHooks {
  // Takes over the channel for the server `id`.
  void (*openConnection)(Channel* channel, uint32_t id, const char* peer, uint32_t backends, uint32_t value1,
                         uint32_t value2, bool encipher, uint8_t compression, bool pending, uint32_t limit);
  void (*processToken)(uint32_t connection, size_t magic, const QByteArray& token);
  bool (*hasConnection)(uint32_t id);
  // Deletes the connection when it is suspended; true when it did.
  bool (*deleteIfSuspended)(uint32_t id);
  void (*close)(uint32_t id);
  void (*resetServer)(uint32_t id);
  uint32_t (*pendingWrites)();
  // One "CHANGES-QUESTION" per registered backend of the server.
  void (*askChanges)(uint32_t id);
  // Whether an imported object of the server has local changes, and their reset.
  bool (*hasLocalChanges)(uint32_t id);
  void (*resetImported)(uint32_t id);
};
void Client_SetProtocolHooks(const Client_ProtocolHooks* hooks);

// One stored signature.
struct Client_Signature {
  uint32_t value1 = 0;
  uint32_t value2 = 0;
  uint32_t backendWord = 0;  // backend count in bits 0-30, the pending flag in bit 31
};

// A handshake reply, parsed.
struct Client_Reply {
  uint32_t reply = 0;           // 1 accepts, 2 and 3 refuse, any other assigns the signature
  Client_Signature signature;   // the assigned signature (reply other than 1, 2 and 3)
  uint32_t limit = 0;           // the batch limit of an accepting reply
};
// Parses a reply token (outside input); null when it parses, else what is
// wrong with it ("too short", "of kind 0", ...). Bytes after the fields are ignored.
const char* Client_ParseReply(const QByteArray& bytes, Client_Reply& reply);

class Client : public Client_Callback {
 public:
  enum State { kIdle = 0, kBroken = 1, kConnecting = 2, kHeaderSent = 3, kRefused = 4, kHandedOver = 5 };

  Client(uint32_t id, const Client_Address& address, const std::string& serverName);
  ~Client() override;

  const char* GetHost() override { return host_.c_str(); }
  uint32_t GetPort() override { return port_; }
  void ConnectionConnected(uint32_t connection, size_t magic) override;
  void ConnectionBroken(uint32_t connection, size_t magic) override;
  void ConnectionRead(uint32_t connection, size_t magic, const QList<QByteArray>& tokens) override;

  void Connect();
  void Disconnect();
  // The alarm's countdown of a connecting client; true when it timed out.
  bool TickConnecting();
  void CheckConnection();

  uint32_t Id() const { return id_; }
  State GetState() const { return state_; }
  uint32_t Limit() const { return limit_; }
  const std::string& Host() const { return host_; }
  const std::string& Path() const { return path_; }
  uint32_t Port() const { return port_; }

 private:
  void SetState(State state);
  void DeleteChannel();
  QByteArray Header();
  // False when the reply is malformed (the channel is then broken).
  bool ProcessHandshake(const QByteArray& reply);
  bool SoftReset();
  void HandOver();

  uint32_t id_;              // the server index, 1-based
  std::string host_;
  uint32_t port_;
  std::string serverName_;
  std::string path_;         // always empty for a client that exists
  uint8_t compression_ = 1;  // sent in the header, given to the protocol
  std::string headerText_;   // sent in the header; empty
  State state_ = kIdle;
  Channel* channel_ = nullptr;  // owned while connecting or header sent
  int32_t countdown_ = 6;       // alarm ticks left for the current attempt
  uint32_t limit_ = 0;          // the reply's batch limit
};

// --- run hooks --------------------------------------------------------------------

// The start hook: the alarm, the signature store, the counters; reads the cipher constant.
void Client_Initialize();
// At the run's set-up: a client per server with an address, each connecting.
void Client_Start();
// Every main step: every 2 s the handed-over clients' connections are checked.
bool Client_MainStep();
// The run's configuration pass: restarts when an address changed.
void Client_Reconfigure();
void Client_StopAll();
void Client_Destroy();
void Client_SetAddressLookup(Client_AddressLookup lookup);

// --- queries and actions ----------------------------------------------------------

bool Client_HasNoServers();
bool Client_IsStarted();
bool Client_FilerClashed();
bool Client_IsOffline();
uint32_t Client_ClashCount();
uint32_t Client_SoftClashCount();
uint32_t Client_ConnectingCount();
// The client of a server index, or null.
Client* Client_Find(uint32_t id);
// The stored signature of a client id; all zero when none.
Client_Signature Client_GetSignature(uint32_t id);
// The alarm's 30-second tick (tests call it directly).
void Client_Tick();
// "Client::ConnectAll", "Client::DisconnectAll", "Client::GoOffline", "Client::GoOnline".
void Client_ConnectAll();
void Client_DisconnectAll();
void Client_GoOffline();
void Client_GoOnline();
