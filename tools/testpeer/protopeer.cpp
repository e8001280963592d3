// tools/testpeer/protopeer.cpp - the fake server's message tokens.
#include "testpeer/protopeer.h"

namespace testpeer {

namespace {

// The two flags leave 30 bits for the number: 0x80000005 confirms message 5, 0xC0000005 does so
// with a count.
constexpr uint32_t kNotice = 1u << 30;
constexpr uint32_t kConfirm = 1u << 31;

}  // namespace

ProtocolPeer::ProtocolPeer(Peer& peer) : peer_(peer) {
  peer_.onToken = [this](const QByteArray& raw) { OnToken(raw); };
}

ProtocolPeer::~ProtocolPeer() { peer_.onToken = nullptr; }

// The constant is kept besides the cipher because NewConnectionIfAny builds a new cipher from it
// for each connection whose signature the peer knows.
void ProtocolPeer::Configure(uint32_t backends, bool compress, bool encipher, uint32_t value1, uint32_t value2,
                             uint64_t constant) {
  backends_ = backends;
  compress_ = compress;
  encipher_ = encipher;
  constant_ = constant;
  cipher_ = encipher ? std::make_unique<Cipher>(value1, value2, constant) : nullptr;
}

// Must run before a token is deciphered or a name is written, or the old connection's key and
// tables would be used.
void ProtocolPeer::NewConnectionIfAny() {
  // Every connection starts with empty name tables on both sides.
  if (peer_.Connections() == connection_) return;
  // Only the tables and the cipher start anew; message numbers and recorded contents carry on over
  // a reconnect.
  connection_ = peer_.Connections();
  readTables_.clear();
  writeTables_.clear();
  // A peer that keeps signatures knows this connection's: the cipher's key follows it.
  if (encipher_ && peer_.Value1() != 0) cipher_ = std::make_unique<Cipher>(peer_.Value1(), peer_.Value2(), constant_);
}

QByteArray ProtocolPeer::Encipher(const QByteArray& token) const { return cipher_ ? cipher_->Encipher(token) : token; }
QByteArray ProtocolPeer::Decipher(const QByteArray& token) const { return cipher_ ? cipher_->Decipher(token) : token; }

// `kind` starts as kMalformed, so each early return reports a malformed token unless it set
// another kind. Reading an endpoint moves the name table, so a token must be parsed once and in
// order of arrival.
ClientToken ProtocolPeer::Parse(const QByteArray& token) {
  ClientToken parsed;
  Reader reader(token);
  if (backends_ != 1) {
    parsed.backend = reader.Byte();
    if (reader.ok && parsed.backend == 0) {
      parsed.kind = reader.AtEnd() ? ClientToken::kPreferredQuestion : ClientToken::kMalformed;
      return parsed;
    }
  }
  uint32_t head = reader.Natural();
  if (!reader.ok) return parsed;
  if (head & kConfirm) {
    // The client confirms only plainly, without a count.
    parsed.number = head & ~(kConfirm | kNotice);
    if ((head & kNotice) == 0 && reader.AtEnd()) parsed.kind = ClientToken::kConfirmation;
    return parsed;
  }
  if (head & kNotice) return parsed;  // the client sends no notices
  parsed.number = head;
  bool ok = true;
  // With one backend no byte is read and `backend` stays 0, which then picks the table.
  parsed.endpoint = compress_ ? readTables_[parsed.backend].Read(reader, ok) : reader.Block();
  if (!ok || !reader.ok) return parsed;
  // The payload is what follows the endpoint.
  while (!reader.AtEnd()) parsed.payload.append(static_cast<char>(reader.Byte()));
  parsed.kind = ClientToken::kMessage;
  return parsed;
}

void ProtocolPeer::OnToken(const QByteArray& raw) {
  NewConnectionIfAny();
  ClientToken token = Parse(Decipher(raw));
  received_.push_back(token);
  if (token.kind == ClientToken::kPreferredQuestion && preferredAnswer) SendPreferred(preferredAnswer);
  if (token.kind != ClientToken::kMessage) return;
  // The zero byte keeps endpoint and payload apart: "AB" with "C" must not equal "A" with "BC".
  QByteArray contents = token.endpoint + '\0' + token.payload;
  auto seen = contents_.find(token.number);
  // The first contents seen under a number stay the reference for every later token with that
  // number.
  if (seen == contents_.end())
    contents_.emplace(token.number, contents);
  else if (seen->second != contents)
    reused_.push_back(token.number);
  if (onMessage) onMessage(token);
  if (autoConfirm) {
    if (confirmWithCount)
      SendConfirmationWithCount(token.backend, token.number, confirmCount);
    else
      SendConfirmation(token.backend, token.number);
  }
}

// The backend byte is put in front before enciphering, so it is enciphered with the rest.
void ProtocolPeer::Send(uint8_t backend, const QByteArray& body) {
  Bytes bytes;
  if (backends_ != 1) bytes.Byte(backend);
  bytes.Raw(body);
  peer_.SendToken(Encipher(bytes.data));
}

void ProtocolPeer::SendMessage(uint8_t backend, const QByteArray& endpoint, const QByteArray& payload) {
  NewConnectionIfAny();
  // Messages and notices draw on the same count: a message, a notice and a message on one backend
  // are 1, 2 and 3.
  uint32_t number = ++lastSent_[backend];
  Bytes body;
  body.Natural(number);
  if (compress_)
    body.Raw(writeTables_[backend].Write(endpoint));
  else
    body.Block(endpoint);
  body.Raw(payload);
  Send(backend, body.data);
}

void ProtocolPeer::SendConfirmation(uint8_t backend, uint32_t number) {
  Send(backend, Bytes().Natural(number | kConfirm).data);
}

void ProtocolPeer::SendConfirmationWithCount(uint8_t backend, uint32_t number, uint32_t count) {
  Send(backend, Bytes().Natural(number | kConfirm | kNotice).Natural(count).data);
}

void ProtocolPeer::SendNotice(uint8_t backend) {
  uint32_t number = ++lastSent_[backend];
  Send(backend, Bytes().Natural(number | kNotice).data);
}

// Goes around Send, which would put a backend byte of its own in front when there are several
// backends.
void ProtocolPeer::SendPreferred(uint8_t backend) { peer_.SendToken(Encipher(Bytes().Byte(0).Byte(backend).data)); }

// Adds no backend byte or number and leaves `lastSent_` as it is, so the caller supplies the whole
// token.
void ProtocolPeer::SendRawToken(const QByteArray& token) { peer_.SendToken(Encipher(token)); }

std::vector<ClientToken> ProtocolPeer::Messages() const {
  std::vector<ClientToken> out;
  for (const ClientToken& token : received_)
    if (token.kind == ClientToken::kMessage) out.push_back(token);
  return out;
}

std::vector<ClientToken> ProtocolPeer::Confirmations() const {
  std::vector<ClientToken> out;
  for (const ClientToken& token : received_)
    if (token.kind == ClientToken::kConfirmation) out.push_back(token);
  return out;
}

// Looks up without [], so asking about an unused backend adds no entry.
uint32_t ProtocolPeer::LastSent(uint8_t backend) const {
  auto found = lastSent_.find(backend);
  return found == lastSent_.end() ? 0 : found->second;
}

}  // namespace testpeer
