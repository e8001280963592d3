// tools/testpeer/testpeer.h - a fake application server for the tests of the connection.
//
// The peer listens on a loopback port (raw TCP, ws:// or wss://), answers the
// connection header with a scripted reply and records every token it
// receives. It is written from the wire protocol alone and shares no code
// with the client: its framing, its Blowfish (OpenSSL's) and its name table
// are its own, so that a misreading on one side shows up as a failure.
//
// Wire summary, as the peer reads it (naturals are 4 bytes little-endian):
//   raw TCP frame   4-byte big-endian length L counting itself, L - 4 token bytes
//   header          "ZTP1.2.4", version byte, compression byte, header text
//                   block, server name block, checksum, signature value 1 and,
//                   when it is not 0, value 2, backend count and (count >= 2)
//                   the pending byte; a block is a 4-byte length and its bytes
//   reply           natural r: 2 or 3 refuse; 1 accepts; any other r assigns
//                   the signature (r, x, n, flag byte when n >= 2); accepting
//                   replies end with the batch limit
//
// Unless a test scripts its replies, the peer answers as a server does: it
// keeps every signature it assigned, accepts a header that carries one of
// them (1), assigns a new one to a header without a signature, and answers
// a signature it does not know (after LoseMemory) with the soft clash 3.
#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QSslConfiguration;
class QTcpServer;
class QTcpSocket;
class QWebSocket;
class QWebSocketServer;

namespace testpeer {

// Little-endian writer and reader of the wire's naturals and blocks.
class Bytes {
 public:
  Bytes& Natural(uint32_t value);
  Bytes& Byte(uint8_t value);
  Bytes& Block(const QByteArray& bytes);
  Bytes& Raw(const QByteArray& bytes);
  QByteArray data;
};

class Reader {
 public:
  explicit Reader(const QByteArray& bytes) : bytes_(bytes) {}
  uint32_t Natural();
  uint8_t Byte();
  QByteArray Block();
  QByteArray Raw(int count);
  bool ok = true;  // false once a read ran past the end
  bool AtEnd() const { return position_ == bytes_.size(); }

 private:
  QByteArray bytes_;
  int position_ = 0;
};

// The connection header, parsed.
struct Header {
  bool ok = false;  // every field present and no byte left over
  QByteArray signature;  // "ZTP1.2.4"
  uint8_t version = 0;
  uint8_t compression = 0;
  QByteArray headerText;
  QByteArray serverName;
  uint32_t checksum = 0;
  uint32_t value1 = 0;
  uint32_t value2 = 0;     // present when value1 != 0
  uint32_t backends = 0;   // present when value1 != 0
  bool hasPending = false; // the pending byte was present
  uint8_t pending = 0;
};
Header ParseHeader(const QByteArray& token);

// The handshake replies.
QByteArray ReplyClash(uint32_t reply);  // 2 or 3
QByteArray ReplyAccept(uint32_t limit);
QByteArray ReplyAssign(uint32_t value1, uint32_t value2, uint32_t backends, uint8_t flag, uint32_t limit);

// A raw TCP frame around one token.
QByteArray Frame(const QByteArray& token);

// Blowfish over whole tokens as the protocol uses it: ECB over 8-byte blocks
// whose halves are little-endian words, the tail bytes inverted. The key is
// the two signature values and the 64-bit constant (low word first), each
// word big-endian.
class Cipher {
 public:
  Cipher(uint32_t value1, uint32_t value2, uint64_t constant);
  // An all-zero 16-byte key.
  Cipher();
  ~Cipher();
  QByteArray Encipher(QByteArray token) const;
  QByteArray Decipher(QByteArray token) const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The endpoint-name table of one direction: a move-to-front list of at most
// 255 names, a hit being one index byte, a miss the byte 255 and the name block.
class NameTable {
 public:
  QByteArray Write(const QByteArray& name);
  // Null array with ok false on a bad byte or a cut stream.
  QByteArray Read(Reader& reader, bool& ok);

 private:
  std::vector<QByteArray> names_;
};

// The peer. Runs in the caller's thread and event loop.
class Peer : public QObject {
  Q_OBJECT

 public:
  // kSilentWebSocket completes the WebSocket opening handshake and then
  // ignores every frame: it never answers a ping.
  enum Transport { kTcp, kWebSocket, kSecureWebSocket, kSilentWebSocket };

  // A secure peer presents `certificate` and `key` (PEM files).
  explicit Peer(Transport transport, const QString& certificate = {}, const QString& key = {});
  ~Peer() override;

  // Listens on 127.0.0.1, on `port` or any free one; false when that fails.
  bool Listen(uint16_t port = 0);
  uint16_t Port() const;
  // What the client's Connectivity_Address gives: "127.0.0.1", "ws://127.0.0.1" or "wss://localhost".
  QString Address() const;

  // The reply token to the next header, and tokens sent with it in the same write.
  void SetReply(const QByteArray& reply, const QList<QByteArray>& more = {});
  // A reply for one later header only, before the standing one (first queued, first used).
  void QueueReply(const QByteArray& reply) { queued_.append(reply); }
  // No reply at all: the header is recorded and nothing is answered.
  void SetSilent(bool silent) { silent_ = silent; }

  // The server's own replies (the default): signatures are assigned from
  // (value1, value2) on, both counting up by one for each new client.
  void KeepSignatures(uint32_t value1, uint32_t value2, uint32_t backends = 1, uint8_t flag = 0, uint32_t limit = 0);
  // The server lost its memory: no signature it gave is known any more.
  void LoseMemory() { known_.clear(); }
  // The signature of the last header accepted or assigned (the cipher's key).
  uint32_t Value1() const { return value1_; }
  uint32_t Value2() const { return value2_; }
  // Stops listening and closes the current connection; Listen again returns.
  void Stop();

  // Sends to the current connection: a token (framed on TCP), raw bytes
  // (TCP only), or a text message (WebSocket only).
  void SendToken(const QByteArray& token);
  void SendRaw(const QByteArray& bytes);
  void SendText(const QString& text);
  // Closes the current connection.
  void Drop();

  int Connections() const { return connections_; }
  bool IsConnected() const;
  // Every header received, in order, and every later token, per connection.
  const QList<QByteArray>& Headers() const { return headers_; }
  const QList<QByteArray>& Tokens() const { return tokens_; }
  // Every raw TCP byte received, frames and all.
  const QByteArray& Raw() const { return raw_; }
  // A hook for each token after the header (protocol-level peers answer here).
  std::function<void(const QByteArray&)> onToken;

 Q_SIGNALS:
  void received();

 private:
  void Accept();
  void AcceptWeb();
  void OnBytes();
  void OnSilentBytes();
  void OnToken(const QByteArray& token);
  QByteArray ServerReply(const QByteArray& header);

  Transport transport_;
  QTcpServer* tcp_ = nullptr;
  QWebSocketServer* web_ = nullptr;
  QTcpSocket* socket_ = nullptr;
  QWebSocket* webSocket_ = nullptr;
  QByteArray buffer_;       // raw TCP bytes not yet framed (or, silent: the opening request)
  bool opened_ = false;     // silent: the opening handshake is done
  bool headerSeen_ = false; // the first token of a connection is the header
  QByteArray reply_;
  QList<QByteArray> queued_;
  QList<QByteArray> more_;
  bool silent_ = false;
  bool scripted_ = false;   // SetReply was called: the standing reply answers every header
  std::vector<std::pair<uint32_t, uint32_t>> known_;   // signatures assigned and not forgotten
  uint32_t nextValue1_ = 41, nextValue2_ = 42;
  uint32_t backends_ = 1, limit_ = 0;
  uint8_t flag_ = 0;
  uint32_t value1_ = 0, value2_ = 0;
  int connections_ = 0;
  QList<QByteArray> headers_;
  QList<QByteArray> tokens_;
  QByteArray raw_;
};

// Spins the event loop until `done` answers true or `milliseconds` pass.
bool WaitFor(const std::function<bool()>& done, int milliseconds = 5000);

}  // namespace testpeer
