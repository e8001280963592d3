// tools/testpeer/testpeer.cpp - the fake server: listening, framing, header, replies, cipher, names.
#include "testpeer/testpeer.h"

#include <openssl/blowfish.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QWebSocket>
#include <QWebSocketServer>
#include <algorithm>
#include <cstring>

namespace testpeer {

// --- bytes ------------------------------------------------------------------------

Bytes& Bytes::Natural(uint32_t value) {
  // The low byte goes first: 30 becomes 1E 00 00 00.
  for (int i = 0; i < 4; ++i) data.append(static_cast<char>((value >> (8 * i)) & 0xFF));
  return *this;
}

Bytes& Bytes::Byte(uint8_t value) {
  data.append(static_cast<char>(value));
  return *this;
}

Bytes& Bytes::Block(const QByteArray& bytes) {
  Natural(static_cast<uint32_t>(bytes.size()));
  data.append(bytes);
  return *this;
}

Bytes& Bytes::Raw(const QByteArray& bytes) {
  data.append(bytes);
  return *this;
}

// A short read gives 0 and clears `ok`, so 0 counts as a value only while `ok` holds.
uint32_t Reader::Natural() {
  QByteArray four = Raw(4);
  if (!ok) return 0;
  uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value |= static_cast<uint32_t>(static_cast<uint8_t>(four[i])) << (8 * i);
  return value;
}

uint8_t Reader::Byte() {
  QByteArray one = Raw(1);
  return ok ? static_cast<uint8_t>(one[0]) : 0;
}

QByteArray Reader::Block() {
  uint32_t length = Natural();
  if (!ok) return {};
  // Compared while still unsigned: a length of 0xFFFFFFFF would turn into -1 in the cast below and
  // pass the check in Raw.
  if (length > static_cast<uint32_t>(bytes_.size() - position_)) {
    ok = false;
    return {};
  }
  return Raw(static_cast<int>(length));
}

// A failed read does not move the position, and `ok` stays false for all later reads. Callers can
// therefore read several fields in a row and test `ok` once at the end.
QByteArray Reader::Raw(int count) {
  if (!ok || count > bytes_.size() - position_) {
    ok = false;
    return {};
  }
  QByteArray out = bytes_.mid(position_, count);
  position_ += count;
  return out;
}

// --- header and replies -----------------------------------------------------------

Header ParseHeader(const QByteArray& token) {
  Header header;
  Reader reader(token);
  header.signature = reader.Raw(8);
  header.version = reader.Byte();
  header.compression = reader.Byte();
  header.headerText = reader.Block();
  header.serverName = reader.Block();
  header.checksum = reader.Natural();
  header.value1 = reader.Natural();
  // A zero `value1` means the client has no signature yet, and the header ends there.
  if (header.value1 != 0) {
    header.value2 = reader.Natural();
    header.backends = reader.Natural();
    // The pending byte is there only with two or more backends, the same rule by which ReplyAssign
    // writes its flag.
    if (header.backends >= 2) {
      header.hasPending = true;
      header.pending = reader.Byte();
    }
  }
  // Bytes left over make the header invalid as well. The fields read so far stay filled in even
  // when `ok` is false.
  header.ok = reader.ok && reader.AtEnd() && header.signature == "ZTP1.2.4";
  return header;
}

QByteArray ReplyClash(uint32_t reply) { return Bytes().Natural(reply).data; }
QByteArray ReplyAccept(uint32_t limit) { return Bytes().Natural(1).Natural(limit).data; }

// The client finds `value1` where the other replies carry their code, so it must not be 1, 2 or 3;
// ServerReply skips these.
QByteArray ReplyAssign(uint32_t value1, uint32_t value2, uint32_t backends, uint8_t flag, uint32_t limit) {
  Bytes bytes;
  bytes.Natural(value1).Natural(value2).Natural(backends);
  if (backends >= 2) bytes.Byte(flag);
  bytes.Natural(limit);
  return bytes.data;
}

// The length is big-endian, unlike the naturals inside a token, and counts its own four bytes: a
// token of 3 bytes is preceded by 00 00 00 07.
QByteArray Frame(const QByteArray& token) {
  uint32_t length = static_cast<uint32_t>(token.size()) + 4;
  QByteArray out;
  for (int shift = 24; shift >= 0; shift -= 8) out.append(static_cast<char>((length >> shift) & 0xFF));
  return out + token;
}

// --- cipher -----------------------------------------------------------------------

struct Cipher::State {
  BF_KEY key;
};

namespace {

// Used for the key only; the data words are little-endian.
void PutBigEndian(unsigned char* out, uint32_t word) {
  out[0] = static_cast<unsigned char>(word >> 24);
  out[1] = static_cast<unsigned char>(word >> 16);
  out[2] = static_cast<unsigned char>(word >> 8);
  out[3] = static_cast<unsigned char>(word);
}

uint32_t LittleWord(const char* bytes) {
  uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[i])) << (8 * i);
  return value;
}

void PutLittle(char* out, uint32_t word) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((word >> (8 * i)) & 0xFF);
}

// Each block of 8 bytes is run on its own, and the 0 to 7 bytes left over are inverted. A token of
// 20 bytes has two blocks and 4 inverted bytes, and its length stays the same. The token is taken
// by value, so the caller's bytes are not changed.
QByteArray Run(const BF_KEY& key, QByteArray token, int direction) {
  int blocks = static_cast<int>(token.size() / 8);
  char* data = token.data();
  for (int b = 0; b < blocks; ++b) {
    BF_LONG pair[2] = {LittleWord(data + 8 * b), LittleWord(data + 8 * b + 4)};
    if (direction == BF_ENCRYPT) BF_encrypt(pair, &key);
    else BF_decrypt(pair, &key);
    PutLittle(data + 8 * b, static_cast<uint32_t>(pair[0]));
    PutLittle(data + 8 * b + 4, static_cast<uint32_t>(pair[1]));
  }
  // Inverting twice restores a byte, so this line serves both directions.
  for (int i = blocks * 8; i < token.size(); ++i) data[i] = static_cast<char>(~data[i]);
  return token;
}

}  // namespace

// The low half of the constant goes before the high half: 0x0123456789ABCDEF fills the last eight
// key bytes with 89 AB CD EF 01 23 45 67. Both ends must build the key in this order to understand
// each other.
Cipher::Cipher(uint32_t value1, uint32_t value2, uint64_t constant) : state_(new State) {
  unsigned char key[16];
  PutBigEndian(key, value1);
  PutBigEndian(key + 4, value2);
  PutBigEndian(key + 8, static_cast<uint32_t>(constant));
  PutBigEndian(key + 12, static_cast<uint32_t>(constant >> 32));
  BF_set_key(&state_->key, 16, key);
}

Cipher::Cipher() : Cipher(0, 0, 0) {}
Cipher::~Cipher() = default;

QByteArray Cipher::Encipher(QByteArray token) const { return Run(state_->key, std::move(token), BF_ENCRYPT); }
QByteArray Cipher::Decipher(QByteArray token) const { return Run(state_->key, std::move(token), BF_DECRYPT); }

// --- names ------------------------------------------------------------------------

QByteArray NameTable::Write(const QByteArray& name) {
  // A known name is sent as its index and moves to the front: with A, B, C in the table, writing C
  // sends the byte 2 and leaves C, A, B.
  auto found = std::find(names_.begin(), names_.end(), name);
  if (found != names_.end()) {
    uint8_t index = static_cast<uint8_t>(found - names_.begin());
    std::rotate(names_.begin(), found, found + 1);
    return QByteArray(1, static_cast<char>(index));
  }
  // At most 255 names keep the indexes within 0 to 254, so that 255 is free to announce a new
  // name. The name dropped is the one unused for longest.
  if (names_.size() == 255) names_.pop_back();
  names_.insert(names_.begin(), name);
  return Bytes().Byte(255).Block(name).data;
}

// Makes the same moves as Write, so both ends' tables stay equal as long as every name is read
// exactly once and in order.
QByteArray NameTable::Read(Reader& reader, bool& ok) {
  uint8_t index = reader.Byte();
  ok = reader.ok;
  if (!ok) return {};
  if (index == 255) {
    QByteArray name = reader.Block();
    ok = reader.ok;
    if (!ok) return {};
    if (names_.size() == 255) names_.pop_back();
    names_.insert(names_.begin(), name);
    return name;
  }
  // An index beyond the table fails and leaves the table unchanged.
  if (index >= names_.size()) {
    ok = false;
    return {};
  }
  std::rotate(names_.begin(), names_.begin() + index, names_.begin() + index + 1);
  return names_.front();
}

// --- the peer ---------------------------------------------------------------------

Peer::Peer(Transport transport, const QString& certificate, const QString& key) : transport_(transport) {
  // The silent WebSocket runs on plain TCP because a QWebSocketServer would answer pings by
  // itself. The constructor creates either `tcp_` or `web_`, and the other methods choose by which
  // one is set.
  if (transport == kTcp || transport == kSilentWebSocket) {
    tcp_ = new QTcpServer(this);
    connect(tcp_, &QTcpServer::newConnection, this, &Peer::Accept);
    return;
  }
  bool secure = transport == kSecureWebSocket;
  web_ = new QWebSocketServer(QStringLiteral("testpeer"),
                              secure ? QWebSocketServer::SecureMode : QWebSocketServer::NonSecureMode, this);
  if (secure) {
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    QFile certFile(certificate), keyFile(key);
    if (certFile.open(QIODevice::ReadOnly)) configuration.setLocalCertificate(QSslCertificate(&certFile, QSsl::Pem));
    if (keyFile.open(QIODevice::ReadOnly)) configuration.setPrivateKey(QSslKey(&keyFile, QSsl::Rsa, QSsl::Pem));
    // The client is not asked for a certificate of its own.
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    web_->setSslConfiguration(configuration);
  }
  connect(web_, &QWebSocketServer::newConnection, this, &Peer::AcceptWeb);
}

Peer::~Peer() {
  if (socket_) socket_->abort();
  if (webSocket_) webSocket_->abort();
}

// Port 0 lets the system choose a free port, which Port() tells afterwards.
bool Peer::Listen(uint16_t port) {
  if (tcp_) return tcp_->listen(QHostAddress::LocalHost, port);
  return web_->listen(QHostAddress::LocalHost, port);
}

// Drop alone ends the current connection but goes on listening; this also closes the listener, so
// no client can connect again until Listen.
void Peer::Stop() {
  Drop();
  if (tcp_) tcp_->close();
  if (web_) web_->close();
}

uint16_t Peer::Port() const { return tcp_ ? tcp_->serverPort() : web_->serverPort(); }

QString Peer::Address() const {
  switch (transport_) {
    case kTcp: return QStringLiteral("127.0.0.1");
    case kWebSocket: return QStringLiteral("ws://127.0.0.1");
    case kSecureWebSocket: return QStringLiteral("wss://localhost");
    case kSilentWebSocket: return QStringLiteral("ws://127.0.0.1");
  }
  return {};
}

// `more` holds tokens sent straight after the reply on every connection. The script stays in force
// until KeepSignatures.
void Peer::SetReply(const QByteArray& reply, const QList<QByteArray>& more) {
  reply_ = reply;
  more_ = more;
  scripted_ = true;
}

// Signatures handed out earlier stay in `known_` and are still accepted.
void Peer::KeepSignatures(uint32_t value1, uint32_t value2, uint32_t backends, uint8_t flag, uint32_t limit) {
  scripted_ = false;
  nextValue1_ = value1;
  nextValue2_ = value2;
  backends_ = backends;
  flag_ = flag;
  limit_ = limit;
}

// What a server that keeps its signatures answers.
QByteArray Peer::ServerReply(const QByteArray& token) {
  Header header = ParseHeader(token);
  if (!header.ok) return ReplyClash(2);
  if (header.value1 == 0) {
    // 1, 2 and 3 are replies of their own, never a first signature value.
    while (nextValue1_ >= 1 && nextValue1_ <= 3) ++nextValue1_;
    // Starting from 41 and 42, the first new client gets the pair (41, 42) and the next one (42,
    // 43).
    value1_ = nextValue1_++;
    value2_ = nextValue2_++;
    known_.emplace_back(value1_, value2_);
    return ReplyAssign(value1_, value2_, backends_, flag_, limit_);
  }
  // Both values must match a pair handed out before; a known `value1` with another `value2` is
  // refused.
  if (std::find(known_.begin(), known_.end(), std::make_pair(header.value1, header.value2)) == known_.end())
    return ReplyClash(3);
  // A returning client's pair becomes the current one, from which ProtocolPeer keys its cipher.
  value1_ = header.value1;
  value2_ = header.value2;
  return ReplyAccept(limit_);
}

bool Peer::IsConnected() const {
  // Here this tells whether the handshake was answered, not the state of the socket.
  if (socket_ && transport_ == kSilentWebSocket) return opened_;
  if (socket_) return socket_->state() == QAbstractSocket::ConnectedState;
  if (webSocket_) return webSocket_->state() == QAbstractSocket::ConnectedState;
  return false;
}

void Peer::Accept() {
  while (QTcpSocket* next = tcp_->nextPendingConnection()) {
    // Only the newest connection is served. The older socket is deleted from the event loop, as
    // one of its signals may still be running.
    if (socket_) socket_->deleteLater();
    socket_ = next;
    socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);   // as a server of small answers does
    buffer_.clear();
    // The next token is a header again, and what was left of the old connection's bytes is gone.
    headerSeen_ = false;
    opened_ = false;
    // ProtocolPeer compares this count to notice a new connection.
    ++connections_;
    if (transport_ == kSilentWebSocket) connect(socket_, &QTcpSocket::readyRead, this, &Peer::OnSilentBytes);
    else connect(socket_, &QTcpSocket::readyRead, this, &Peer::OnBytes);
  }
}

void Peer::AcceptWeb() {
  while (QWebSocket* next = web_->nextPendingConnection()) {
    if (webSocket_) webSocket_->deleteLater();
    webSocket_ = next;
    // Without a parent nobody would delete the socket, for a QWebSocketServer leaves that to the
    // caller.
    webSocket_->setParent(this);
    headerSeen_ = false;
    ++connections_;
    // WebSocket messages arrive whole, so they need no buffer or frame length.
    connect(webSocket_, &QWebSocket::binaryMessageReceived, this, &Peer::OnToken);
  }
}

// The peer's own framing: a whole frame is taken only when all of it is here.
void Peer::OnBytes() {
  QTcpSocket* from = qobject_cast<QTcpSocket*>(sender());
  // A replaced socket can still signal until it is deleted; its bytes must not get into the new
  // connection's buffer.
  if (from != socket_) return;
  QByteArray bytes = socket_->readAll();
  raw_.append(bytes);
  buffer_.append(bytes);
  while (buffer_.size() >= 4) {
    uint32_t length = 0;
    for (int i = 0; i < 4; ++i) length = (length << 8) | static_cast<uint8_t>(buffer_[i]);
    // The length counts its own four bytes. A length of 0 would remove nothing from the buffer and
    // keep this loop running for ever.
    if (length < 4) {
      socket_->abort();
      return;
    }
    if (static_cast<uint32_t>(buffer_.size()) < length) return;
    QByteArray token = buffer_.mid(4, static_cast<int>(length - 4));
    // Taken out before OnToken runs, so the buffer already starts at the next frame while hooks
    // and slots are called.
    buffer_.remove(0, static_cast<int>(length));
    OnToken(token);
    // A hook or slot run by OnToken may have called Drop, which clears `socket_`.
    if (!socket_) return;
  }
}

// The opening handshake of a WebSocket server (the key hashed with the
// protocol's GUID), then nothing: frames, pings included, are dropped.
void Peer::OnSilentBytes() {
  // Read even after the handshake, so that the client's frames do not pile up in the socket.
  QByteArray bytes = socket_->readAll();
  if (opened_) return;
  buffer_.append(bytes);
  // The request may come in pieces; the blank line marks its end.
  if (!buffer_.contains("\r\n\r\n")) return;
  QByteArray key;
  // Header names are compared without regard to case. 18 is the length of "sec-websocket-key:",
  // and trimming also takes off the carriage return that the split leaves.
  for (const QByteArray& line : buffer_.split('\n'))
    if (line.toLower().startsWith("sec-websocket-key:")) key = line.mid(18).trimmed();
  QByteArray accept =
      QCryptographicHash::hash(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11", QCryptographicHash::Sha1).toBase64();
  socket_->write("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                 "Sec-WebSocket-Accept: " + accept + "\r\n\r\n");
  opened_ = true;
  buffer_.clear();
}

void Peer::OnToken(const QByteArray& token) {
  // The first token of a connection is its header and gets a reply; the later ones go to the hook.
  if (!headerSeen_) {
    headerSeen_ = true;
    headers_.append(token);
    if (!silent_) {
      // Queued replies come first, one used up per connection, then the scripted reply, and only
      // without either the signature keeping.
      QByteArray reply = !queued_.isEmpty() ? queued_.takeFirst() : scripted_ ? reply_ : ServerReply(token);
      if (socket_) {
        // On TCP the reply and the extra tokens are joined into one write, so the client may
        // receive them together.
        QByteArray write = Frame(reply);
        for (const QByteArray& more : more_) write += Frame(more);
        socket_->write(write);
      } else if (webSocket_) {
        webSocket_->sendBinaryMessage(reply);
        for (const QByteArray& more : more_) webSocket_->sendBinaryMessage(more);
      }
    }
  } else {
    tokens_.append(token);
    if (onToken) onToken(token);
  }
  // Emitted after the hook has run, so a slot already sees what the hook changed, such as the
  // values main prints.
  Q_EMIT received();
}

// Without a connection the token is dropped without a word.
void Peer::SendToken(const QByteArray& token) {
  if (socket_) socket_->write(Frame(token));
  else if (webSocket_) webSocket_->sendBinaryMessage(token);
}

// No frame is added, so a caller can send part of a frame or a wrong length. The flush hands the
// bytes to the system now, not at the next turn of the event loop. Does nothing on a WebSocket.
void Peer::SendRaw(const QByteArray& bytes) {
  if (socket_) {
    socket_->write(bytes);
    socket_->flush();
  }
}

void Peer::SendText(const QString& text) {
  if (webSocket_) webSocket_->sendTextMessage(text);
}

// May be called from within the socket's own signal, so the socket is deleted later. The pointer
// is cleared at once, which tells OnBytes to stop and the send methods to do nothing.
void Peer::Drop() {
  if (socket_) {
    socket_->disconnectFromHost();
    socket_->deleteLater();
    socket_ = nullptr;
  }
  if (webSocket_) {
    webSocket_->close();
    webSocket_->deleteLater();
    webSocket_ = nullptr;
  }
}

// The condition is tested before the clock, so one that already holds succeeds even with 0
// milliseconds.
bool WaitFor(const std::function<bool()>& done, int milliseconds) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > milliseconds) return false;
    // Sockets living in this thread make progress only while events are processed; a plain sleep
    // would keep the condition from ever coming true.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(1);
  }
  return true;
}

}  // namespace testpeer
