// connect/client.cpp - the clients, their handshake, the signature store and the module's hooks.
#include "connect/client.h"

#include <QtEndian>
#include <memory>
#include <vector>

#include "connect/blowfish.h"
#include "error/errors.h"
#include "objects/clients.h"
#include "objects/systemco.h"
#include "persist/store_t.h"
#include "runtime/lowfile.h"
#include "runtime/methodrt.h"
#include "runtime/sysmethrt.h"
#include "type/strings_.h"
#include "util/alarm.h"
#include "util/readtok.h"

namespace {

// --- the signature store ----------------------------------------------------------

constexpr uint32_t kPendingBit = 0x80000000u;

// The record is a run of four naturals per client, ended by an id of 0, so 0 can never serve as a
// client id.
struct Client_Signatures {
  static constexpr std::string_view kStoreTypeName = "Client_Signatures";
  std::map<uint32_t, Client_Signature> entries;  // by client id

  Client_Signatures() = default;
  // Stops at id 0 (or where the record ends); a repeated id keeps the first.
  explicit Client_Signatures(Readable& reader) {
    for (;;) {
      uint32_t id = reader.ReadNatural();
      if (id == 0 || !reader.IsOk()) break;
      Client_Signature signature;
      signature.value1 = reader.ReadNatural();
      signature.value2 = reader.ReadNatural();
      signature.backendWord = reader.ReadNatural();
      // An entry cut off in the middle is dropped, while the complete ones before it are kept.
      if (!reader.IsOk()) break;
      entries.emplace(id, signature);
    }
  }
  void WriteTo(Writable& writer) const {
    for (const auto& [id, signature] : entries) {
      writer.WriteNatural(id);
      writer.WriteNatural(signature.value1);
      writer.WriteNatural(signature.value2);
      writer.WriteNatural(signature.backendWord);
    }
    writer.WriteNatural(0);
  }
  // Must stay in step with WriteTo: four 4-byte naturals per entry and the closing 0, so two
  // entries take 36 bytes.
  uint32_t SerializedSize() const { return static_cast<uint32_t>(entries.size()) * 16 + 4; }
};

class Client_Database : public Distinct {
 public:
  Store_Variable<Client_Signatures> store{"SIGNATURE"};

  // An unknown id gives a default signature; callers test value1 against 0 to see whether one is
  // stored.
  Client_Signature Get(uint32_t id) {
    const auto& entries = store.Get().entries;
    auto found = entries.find(id);
    return found == entries.end() ? Client_Signature() : found->second;
  }
  // A new signature replaces the old one: the cipher keys on the new values.
  void Set(uint32_t id, const Client_Signature& signature) {
    // The stored value is changed by copying the whole map, editing the copy and handing it back
    // through Set.
    Client_Signatures next = store.Get();
    next.entries[id] = signature;
    store.Set(next);
  }
  void EraseSignature(uint32_t id) {
    Client_Signatures next = store.Get();
    // Erasing an id that is not there leaves the store untouched.
    if (next.entries.erase(id) == 0) return;
    store.Set(next);
  }
};

// --- module state -----------------------------------------------------------------

class Client_Alarm : public Alarm_Event {
 public:
  void Fire() override { Client_Tick(); }
};

struct ClientState {
  bool initialized = false;
  bool started = false;
  // Because servers can be skipped, a position in this vector is not a client id; Client_Find
  // searches by id.
  std::vector<std::unique_ptr<Client>> clients;  // in server order; a server without address has none
  std::unique_ptr<Client_Database> database;
  uint32_t clashCount = 0;
  uint32_t softClashCount = 0;
  bool filerClashed = false;
  bool offline = false;
  bool skipFirstTick = true;
  uint32_t lastCheck = 0;       // uptime in ms of the last connection check
  bool constantMissingSaid = false;
  Client_AddressLookup lookup = nullptr;
  // Any hook may be null, so callers test a hook before they use it.
  Client_ProtocolHooks protocol{};
};

ClientState& state() {
  // Never freed, so no client is destroyed during static destruction at process exit.
  static ClientState* instance = new ClientState;
  return *instance;
}

// The alarm keeps its subscribers for good, so the subscriber is never freed.
Client_Alarm& alarmEvent() {
  static Client_Alarm* instance = new Client_Alarm;
  return *instance;
}

void Notify() {
  Alarm_Signal(-1);
  // The run's two notification hooks (connecting count, clash count) are empty.
}

bool Lookup(const std::string& name, Client_Address& address) {
  address = Client_Address();
  if (!state().lookup || !state().lookup(name, address)) return false;
  static const char kTunnel[] = "http://";
  if (address.host.compare(0, 7, kTunnel) == 0) {
    address.path = address.host.substr(7);
    address.host = address.path;
  }
  return true;
}

bool NeedsCipher(const std::string& host) { return host.compare(0, 6, "wss://") != 0; }

uint32_t SystemClash() { return state().clashCount; }
uint32_t SystemSoftClash() { return state().softClashCount; }
uint32_t SystemConnecting() { return Client_ConnectingCount(); }
uint32_t SystemVersionClash() { return Client_VersionClashCount(); }

// The system variables and methods of the module, bound by name.
void InstallSeams() {
  static const SystemValues_Client values = {&SystemClash, &SystemSoftClash, &SystemVersionClash,
                                             &SystemConnecting};
  SystemValues_InstallClient(&values);
  SystemMethod_SetSimpleOperation("Client::ConnectAll", &Client_ConnectAll);
  SystemMethod_SetSimpleOperation("Client::DisconnectAll", &Client_DisconnectAll);
  SystemMethod_SetSimpleOperation("Client::GoOffline", &Client_GoOffline);
  SystemMethod_SetSimpleOperation("Client::GoOnline", &Client_GoOnline);
}

// Little-endian naturals and blocks of the header.
void PutNatural(QByteArray& out, uint32_t value) {
  // The handshake header is little-endian, unlike the big-endian length word that the TCP channel
  // puts in front of it.
  uchar word[4];
  qToLittleEndian<quint32>(value, word);
  out.append(reinterpret_cast<const char*>(word), 4);
}

void PutBlock(QByteArray& out, const std::string& bytes) {
  PutNatural(out, static_cast<uint32_t>(bytes.size()));
  out.append(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

}  // namespace

// --- the client -------------------------------------------------------------------

Client::Client(uint32_t id, const Client_Address& address, const std::string& serverName)
    : id_(id), host_(address.host), port_(address.port), serverName_(serverName), path_(address.path) {}

Client::~Client() {
  // A client must be disconnected before it is destroyed; Client_StopAll does so before it clears
  // the list.
  if (state_ != kIdle) Error_Raise(7, "connect/client", 581);
}

void Client::SetState(State state) {
  state_ = state;
  Notify();
}

void Client::DeleteChannel() {
  delete channel_;
  channel_ = nullptr;
}

void Client::Connect() {
  // A refused client is not retried from here: it must first go back to kIdle through Disconnect.
  if (state_ != kIdle && state_ != kBroken) return;
  if (NeedsCipher(host_) && !Blowfish_HasConstant()) {
    // Said once for all clients until Client_Initialize runs again. The client's state is left as
    // it was, so a later Connect can try again.
    if (!state().constantMissingSaid)
      Log_Warning("No cipher constant (%s): no connection to servers without TLS", Blowfish_ConstantVariable());
    state().constantMissingSaid = true;
    return;
  }
  // Every attempt has its own countdown, so a hung attempt always times out.
  countdown_ = 6;
  // The state is set directly so that Notify runs only after channel_ is filled. No event can come
  // in between, because the channel starts connecting on a later pass of the event loop.
  state_ = kConnecting;
  Log_Warning("Attempting connection at %s:%u for %u", host_.c_str(), port_, id_);
  channel_ = Channel_Create(host_.c_str(), port_, this);
  Notify();
}

void Client::Disconnect() {
  switch (state_) {
    case kIdle:
      return;
    case kConnecting:
    case kHeaderSent:
      DeleteChannel();
      break;
    case kHandedOver: {
      const Client_ProtocolHooks& protocol = state().protocol;
      // After the handover the channel is no longer this client's to delete; the protocol
      // connection is closed by id, if it still exists.
      if (protocol.hasConnection && protocol.close && protocol.hasConnection(id_)) protocol.close(id_);
      break;
    }
    default:
      // kBroken and kRefused have no channel left, so only the state changes.
      break;
  }
  SetState(kIdle);
}

bool Client::TickConnecting() {
  if (state_ != kConnecting) return false;
  // The test sees the value before the decrement: from 6, five ticks bring it to 1 and the sixth
  // tick breaks the attempt.
  if (countdown_-- != 1) return false;
  DeleteChannel();
  SetState(kBroken);
  return true;
}

void Client::CheckConnection() {
  // Once handed over, the client gets no channel events, so a lost connection is noticed only by
  // asking the hooks here.
  if (state_ != kHandedOver) return;
  const Client_ProtocolHooks& protocol = state().protocol;
  if (!protocol.hasConnection || !protocol.hasConnection(id_)) {
    SetState(kBroken);
    return;
  }
  if (protocol.deleteIfSuspended && protocol.deleteIfSuspended(id_)) {
    ClientState& module = state();
    // A suspended connection counts as a soft clash, and soft clashes are included in clashCount
    // too. kRefused then keeps Connect from retrying at once.
    ++module.clashCount;
    ++module.softClashCount;
    if (id_ == Client_FilerIndex()) module.filerClashed = true;
    SetState(kRefused);
  }
}

void Client::ConnectionConnected(uint32_t, size_t) {
  AutoUnlocker frame;
  if (state_ != kConnecting) Error_Raise(7, "connect/client", 974);
  // The state moves on before the send, so whatever the send brings back finds the client in
  // kHeaderSent.
  SetState(kHeaderSent);
  channel_->Send(Header());
}

void Client::ConnectionBroken(uint32_t, size_t) {
  AutoUnlocker frame;
  // Both states before the handover can lose their channel; a break in any other state means the
  // event came to the wrong owner. Deleting the channel here is allowed because its slot ends
  // right after the report.
  if (state_ != kConnecting && state_ != kHeaderSent) Error_Raise(7, "connect/client", 981);
  DeleteChannel();
  SetState(kBroken);
}

QByteArray Client::Header() {
  // The text goes in without its terminating NUL. With an empty header text, the server name "ab"
  // and no signature, the whole header is 28 bytes: 8, 1, 1, 4, 6, 4 and 4.
  QByteArray out("ZTP1.2.4");
  out.append(static_cast<char>(1));
  out.append(static_cast<char>(compression_));
  PutBlock(out, headerText_);
  PutBlock(out, serverName_);
  const auto& checksums = Client_GetInterfaceChecksums();
  auto checksum = checksums.find(serverName_);
  // A server name without a known checksum sends 0.
  PutNatural(out, checksum == checksums.end() ? 0 : checksum->second);
  Client_Signature signature = state().database->Get(id_);
  PutNatural(out, signature.value1);
  // The signature values are key material: the line says only whether one is sent.
  Log_Warning("Writing header for %u - signature - %s", id_, signature.value1 ? "present" : "none");
  if (signature.value1 != 0) {
    // The top bit of backendWord is the pending flag and the rest is the count: 0x80000003 sends
    // the count 3 and then the byte 1. With fewer than two backends no flag byte is sent, the same
    // rule that Client_ParseReply applies when reading.
    uint32_t backends = signature.backendWord & ~kPendingBit;
    PutNatural(out, signature.value2);
    PutNatural(out, backends);
    if (backends >= 2) out.append(static_cast<char>((signature.backendWord & kPendingBit) ? 1 : 0));
  }
  return out;
}

void Client::ConnectionRead(uint32_t, size_t, const QList<QByteArray>& tokens) {
  AutoUnlocker frame;
  if (state_ != kHeaderSent) Error_Raise(7, "connect/client", 988);
  if (tokens.isEmpty()) return;
  if (!ProcessHandshake(tokens.front())) {
    // A false answer leaves the channel to this method. On true, ProcessHandshake has already
    // handed it over, deleted it or replaced it.
    DeleteChannel();
    SetState(kBroken);
    return;
  }
  // After a refusal or a soft reset, the remaining tokens belong to a channel that is gone and are
  // dropped.
  if (state_ != kHandedOver) return;
  if (tokens.size() > 1) Log_Warning("Processing initial alive messages");
  const Client_ProtocolHooks& protocol = state().protocol;
  // Tokens that arrived together with the reply were read before the protocol had the channel, so
  // they are passed on here, in order.
  for (qsizetype i = 1; i < tokens.size(); ++i)
    if (protocol.processToken) protocol.processToken(id_, 0, tokens[i]);
}

const char* Client_ParseReply(const QByteArray& bytes, Client_Reply& out) {
  // Returns null for a well-formed reply, otherwise a phrase that completes "handshake reply ..."
  // in the log. The output is cleared first, so fields the reply does not carry keep their
  // defaults.
  out = Client_Reply();
  ReadToken reply(bytes.constData(), static_cast<uint32_t>(bytes.size()));
  // The failed reads are acknowledged: the token goes without its check.
  auto fault = [&](const char* what) {
    reply.SetOk();
    return what;
  };
  out.reply = reply.ReadNatural();
  if (!reply.IsOk()) return fault("too short");
  if (out.reply == 0) return fault("of kind 0");
  // These two kinds are refusals and carry nothing further that is read.
  if (out.reply == 2 || out.reply == 3) return nullptr;
  // Any other number assigns a signature. The naturals 7, 9 and 2, the byte 1 and the natural 50
  // give value1 7, value2 9, backendWord 0x80000002 and limit 50.
  if (out.reply != 1) {
    out.signature.value1 = out.reply;
    out.signature.value2 = reply.ReadNatural();
    uint32_t backends = reply.ReadNatural();
    if (!reply.IsOk()) return fault("too short");
    // The upper bound also keeps the count clear of the pending bit that is added below.
    if (backends == 0 || backends > 255) return fault("with a backend count out of range");
    bool pending = false;
    if (backends >= 2) {
      pending = reply.ReadByte() != 0;
      if (!reply.IsOk()) return fault("too short");
    }
    out.signature.backendWord = backends | (pending ? kPendingBit : 0);
  }
  out.limit = reply.ReadNatural();
  if (!reply.IsOk()) return fault("too short");
  return nullptr;
}

// Server input is outside input: a reply that does not parse breaks the
// channel (the caller deletes it) with its line.
bool Client::ProcessHandshake(const QByteArray& bytes) {
  Client_Reply reply;
  if (const char* fault = Client_ParseReply(bytes, reply)) {
    Log_Warning("Communication Error: handshake reply %s for %u", fault, id_);
    return false;
  }
  uint32_t r = reply.reply;
  // An assigning reply's number is the new signature value 1: it is not logged.
  if (r <= 3) Log_Warning("Handshake completed for %u - reply %u", id_, r);
  else Log_Warning("Handshake completed for %u - reply with a new signature", id_);
  if (r == 2 || r == 3) {
    Log_Warning("client:stepone = clash");
    // True means the reply was dealt with, not that a connection exists: after the reset the
    // client is normally connecting anew on another channel. Kind 2 never tries the reset.
    if (r == 3 && SoftReset()) {
      Log_Warning("Clash resolved with SoftReset");
      return true;
    }
    DeleteChannel();
    ClientState& module = state();
    ++module.clashCount;
    if (r == 3) ++module.softClashCount;
    if (id_ == Client_FilerIndex()) module.filerClashed = true;
    SetState(kRefused);
    return true;
  }
  // Must come before HandOver, which reads the signature back from the database.
  if (r != 1) state().database->Set(id_, reply.signature);
  limit_ = reply.limit;
  HandOver();
  return true;
}

void Client::HandOver() {
  Client_Signature signature = state().database->Get(id_);
  Channel* channel = channel_;
  // Ownership leaves the client here; without an open hook the channel is deleted below, so it is
  // not leaked.
  channel_ = nullptr;
  const Client_ProtocolHooks& protocol = state().protocol;
  if (protocol.openConnection)
    protocol.openConnection(channel, id_, "unknown", signature.backendWord & ~kPendingBit, signature.value1,
                            signature.value2, true, compression_, (signature.backendWord & kPendingBit) != 0,
                            limit_);
  else
    delete channel;
  // Set after the connection is opened and before changes are asked for, so askChanges already
  // finds the client handed over.
  state_ = kHandedOver;
  if (protocol.askChanges) protocol.askChanges(id_);
  Notify();
}

bool Client::SoftReset() {
  // Without a stored signature the new attempt would send the same header
  // and meet the same refusal, in a loop without end.
  if (state().database->Get(id_).value1 == 0) return false;
  const Client_ProtocolHooks& protocol = state().protocol;
  uint32_t pendingWrites = protocol.pendingWrites ? protocol.pendingWrites() : 0;
  // The reset is given up only when writes are pending and this server has local changes; a
  // missing hook counts as no.
  if (pendingWrites != 0 && protocol.hasLocalChanges && protocol.hasLocalChanges(id_)) return false;
  Disconnect();
  // Erased before the new attempt, so that its header carries value1 0 and the server can assign a
  // new signature.
  state().database->EraseSignature(id_);
  if (protocol.resetServer) protocol.resetServer(id_);
  // Only the connecting is started here; its events come from the event loop later, after
  // resetImported has run.
  if (state_ == kIdle) Connect();
  if (protocol.resetImported) protocol.resetImported(id_);
  return true;
}

// --- module -----------------------------------------------------------------------

void Client_SetProtocolHooks(const Client_ProtocolHooks* hooks) {
  state().protocol = hooks ? *hooks : Client_ProtocolHooks{};
}

void Client_SetAddressLookup(Client_AddressLookup lookup) { state().lookup = lookup; }

void Client_Initialize() {
  ClientState& module = state();
  // Must exist before a client connects, since the header and the handover read signatures from
  // it.
  module.database = std::make_unique<Client_Database>();
  module.clashCount = 0;
  module.softClashCount = 0;
  module.filerClashed = false;
  module.skipFirstTick = true;
  module.constantMissingSaid = false;
  module.lastCheck = Alarm_UptimeMs();
  // The alarm keeps its subscriber across Client_Destroy, so a second initialization must not
  // subscribe it again.
  if (!Alarm_IsSubscribed(&alarmEvent())) Alarm_Subscribe(&alarmEvent(), 30);
  Blowfish_LoadConstant();
  InstallSeams();
  module.initialized = true;
}

void Client_Start() {
  ClientState& module = state();
  if (module.started) Error_Raise(7, "connect/client", 470);
  module.started = true;
  const std::vector<std::string>& servers = Client_GetServers();
  for (size_t i = 0; i < servers.size(); ++i) {
    Client_Address address;
    if (!Lookup(servers[i], address)) continue;
    if (!address.path.empty()) {
      Log_Warning("HTTP tunneling not implemented");
      continue;
    }
    // The id is the server's place in the list, counted from 1. If the second of three servers has
    // no address, the clients get ids 1 and 3.
    module.clients.push_back(std::make_unique<Client>(static_cast<uint32_t>(i + 1), address, servers[i]));
  }
  for (auto& client : module.clients)
    if (client->GetState() == Client::kIdle) client->Connect();
  Log_Warning("Client::Start finished with %u clients", static_cast<uint32_t>(module.clients.size()));
}

bool Client_MainStep() {
  ClientState& module = state();
  uint32_t now = Alarm_UptimeMs();
  // The unsigned difference stays right when the uptime wraps: from 0xFFFFFF00 to 0x700 it is
  // 0x800, or 2,048 ms, and the check runs.
  if (now - module.lastCheck <= 2000) return false;
  module.lastCheck = now;
  for (auto& client : module.clients) client->CheckConnection();
  return false;
}

void Client_Reconfigure() {
  ClientState& module = state();
  if (!module.started) return;
  const std::vector<std::string>& servers = Client_GetServers();
  size_t i = 0;
  bool restart = false;
  for (size_t j = 0; j < servers.size() && !restart; ++j) {
    Client_Address address;
    bool found = Lookup(servers[j], address);
    // i walks the clients while j walks the servers. With clients 1 and 3, server 2 matches no
    // client and is passed over as long as it still has no address; if it gains one, a restart is
    // needed.
    if (i < module.clients.size() && module.clients[i]->Id() == j + 1) {
      const Client& client = *module.clients[i];
      if (!found || address.port != client.Port() || address.host != client.Host() || address.path != client.Path())
        restart = true;
      else
        ++i;
    } else if (found) {
      restart = true;
    }
  }
  if (!restart) return;
  // Ids follow list positions, so all clients are rebuilt rather than one patched.
  Client_StopAll();
  Client_Start();
}

void Client_StopAll() {
  ClientState& module = state();
  if (!module.started) Error_Raise(7, "connect/client", 498);
  module.started = false;
  // Every client must be idle before the list is cleared, or its destructor raises an error.
  for (auto& client : module.clients) client->Disconnect();
  module.clients.clear();
}

void Client_Destroy() {
  ClientState& module = state();
  // The signatures outlive the process: a pending change is written before the store goes.
  if (module.database) module.database->store.Flush();
  module.database.reset();
  // The alarm stays subscribed, and this flag makes later ticks do nothing.
  module.initialized = false;
  SystemValues_InstallClient(nullptr);
  Client_Clear();
}

void Client_Tick() {
  ClientState& module = state();
  if (!module.initialized) return;
  if (module.skipFirstTick) {
    // The first tick after initialization is thrown away, so an attempt begun before it gets seven
    // ticks instead of six.
    module.skipFirstTick = false;
    return;
  }
  for (auto& client : module.clients) client->TickConnecting();
}

bool Client_HasNoServers() { return Client_GetServers().empty(); }
bool Client_IsStarted() { return state().started; }
bool Client_FilerClashed() { return state().filerClashed; }
bool Client_IsOffline() { return state().offline; }
uint32_t Client_ClashCount() { return state().clashCount; }
uint32_t Client_SoftClashCount() { return state().softClashCount; }

uint32_t Client_ConnectingCount() {
  // A client counts as connecting until its handshake is answered, so those with a sent header are
  // included.
  uint32_t count = 0;
  for (auto& client : state().clients)
    if (client->GetState() == Client::kConnecting || client->GetState() == Client::kHeaderSent) ++count;
  return count;
}

Client* Client_Find(uint32_t id) {
  // The pointer is valid only until Client_StopAll or a restarting Client_Reconfigure clears the
  // list.
  for (auto& client : state().clients)
    if (client->Id() == id) return client.get();
  return nullptr;
}

Client_Signature Client_GetSignature(uint32_t id) {
  // Also answers before initialization and after Client_Destroy, with a default signature.
  return state().database ? state().database->Get(id) : Client_Signature();
}

void Client_ConnectAll() {
  LowFile_ConnectAllHook();
  // Clients that are connecting, handed over or refused ignore the call.
  for (auto& client : state().clients) client->Connect();
}

void Client_DisconnectAll() {
  // The clients stay in the list and the module stays started, so Client_ConnectAll can bring them
  // back.
  for (auto& client : state().clients) client->Disconnect();
}

// Sets the flag alone; existing connections are not touched.
void Client_GoOffline() { state().offline = true; }
void Client_GoOnline() { state().offline = false; }
