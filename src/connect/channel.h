// connect/channel.h - transport channels: opaque tokens to and from one server.
//
// A channel carries whole tokens (byte strings) and knows nothing of what
// they hold. Two transports exist:
//
//   Channel_Ztp   raw TCP; every token is framed by a length word
//   Channel_Http  WebSocket ("ws://" or "wss://"); every token is one binary message
//
// Raw TCP frame (the length is big-endian and counts its own 4 bytes):
//
//   offset  size        meaning
//   0       4           L, 4 to 299,999,999
//   4       L - 4       the token
//
//   empty token        ->  00 00 00 04
//   token "ab"         ->  00 00 00 06 61 62
//   00 00 00 03        ->  "Communication Error: token too short", broken
//   11 E1 A3 00        ->  "Communication Error: token too big", broken
//
// A channel reports three events to its receiver by slot name:
// "ConnectionConnected" (id, magic), "ConnectionBroken" (id, magic) and
// "ConnectionRead" (id, magic, tokens). Receiver and channel live on the
// main thread, so the call is synchronous and the receiver may delete the
// channel inside it: every slot of a channel ends right after such a call.
#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSslError>
#include <QTcpSocket>
#include <cstddef>
#include <cstdint>

#include "util/registry.h"

class QAuthenticator;
class QIODevice;
class QNetworkProxy;
class QSslPreSharedKeyAuthenticator;
class QWebSocket;

// The receiver interface of a channel: the client while it connects; the
// application object has slots of the same names for the protocol.
class Client_Callback : public QObject {
  Q_OBJECT

 public:
  // The address text the channel connects to (NUL-terminated) and its port.
  virtual const char* GetHost() = 0;
  virtual uint32_t GetPort() = 0;

 public Q_SLOTS:
  virtual void ConnectionConnected(uint32_t connection, size_t magic) = 0;
  virtual void ConnectionBroken(uint32_t connection, size_t magic) = 0;
  virtual void ConnectionRead(uint32_t connection, size_t magic, const QList<QByteArray>& tokens) = 0;
};

// The transport-neutral side. Whoever holds the pointer deletes it.
class Channel : public Distinct {
 public:
  // Sends one whole token.
  virtual void Send(const QByteArray& token) = 0;
  // True when the transport is TLS-protected.
  virtual bool IsSecure() = 0;

  void SetReceiver(QObject* receiver) { receiver_ = receiver; }
  QObject* Receiver() const { return receiver_; }
  void SetConnection(uint32_t connection, size_t magic) {
    connection_ = connection;
    magic_ = magic;
  }
  uint32_t ConnectionId() const { return connection_; }
  size_t Magic() const { return magic_; }

 protected:
  // The three events; the receiver may delete this channel during the call.
  void ReportConnected();
  void ReportBroken();
  void ReportRead(const QList<QByteArray>& tokens);

 private:
  QObject* receiver_ = nullptr;  // null: events are dropped
  uint32_t connection_ = 0;      // the client's id, set by the protocol connection
  size_t magic_ = 0;             // the protocol connection's magic number
};

// The slots of a TCP channel; the constructor wires the socket's signals to them.
class Channel_TcpSocket : public QObject {
  Q_OBJECT

 public:
  Channel_TcpSocket();
  ~Channel_TcpSocket() override;

 public Q_SLOTS:
  virtual void socketConnected() = 0;
  virtual void socketBroken() = 0;
  virtual void socketError(QAbstractSocket::SocketError error) = 0;
  virtual void socketReadyRead() = 0;
  virtual void Connect() = 0;

 protected:
  QTcpSocket* socket_;  // owned; released through deleteLater
};

// The slots of a WebSocket channel, wired likewise.
class Channel_WebSocket : public QObject {
  Q_OBJECT

 public:
  Channel_WebSocket();
  ~Channel_WebSocket() override;

 public Q_SLOTS:
  virtual void socketConnected() = 0;
  virtual void socketBroken() = 0;
  virtual void socketError(QAbstractSocket::SocketError error) = 0;
  virtual void socketBinaryMessageReceived(const QByteArray& message) = 0;
  virtual void socketPong(quint64 elapsed, const QByteArray& payload) = 0;
  virtual void socketPreSharedKeyAuthenticationRequired(QSslPreSharedKeyAuthenticator* authenticator) = 0;
  virtual void socketProxyAuthenticationRequired(const QNetworkProxy& proxy, QAuthenticator* authenticator) = 0;
  virtual void socketSslErrors(const QList<QSslError>& errors) = 0;
  virtual void socketTextMessageReceived(const QString& message) = 0;
  virtual void Connect() = 0;

 protected:
  QWebSocket* socket_;  // owned; released through deleteLater
  bool secure_ = false;   // the address began with "wss://"
  int pingTimer_ = 0;     // 0: no timer
  bool pongSeen_ = true;  // a pong came since the last ping (none sent yet counts as seen)
};

// The raw TCP frame reader: collects every complete token a device holds,
// keeping a partly received token's length between calls.
class Ztp_Framer {
 public:
  enum Result { kOk, kTooShort, kTooBig };

  // Appends the complete tokens to `tokens`; on a bad length stops at once.
  Result Collect(QIODevice& device, QList<QByteArray>& tokens);
  uint32_t Pending() const { return pending_; }

 private:
  uint32_t pending_ = 0;  // length word of the token being received, 0 = none
  QByteArray buffer_;     // bytes read and not yet a whole frame
};

class Channel_Ztp : public Channel, public Channel_TcpSocket {
 public:
  explicit Channel_Ztp(Client_Callback* callback) : callback_(callback) {}

  void Send(const QByteArray& token) override;
  bool IsSecure() override { return false; }

  void socketConnected() override;
  void socketBroken() override;
  void socketError(QAbstractSocket::SocketError error) override;
  void socketReadyRead() override;
  void Connect() override;

 private:
  Ztp_Framer framer_;
  Client_Callback* callback_;  // supplies host and port
};

class Channel_Http : public Channel, public Channel_WebSocket {
 public:
  explicit Channel_Http(Client_Callback* callback) : callback_(callback) {}
  ~Channel_Http() override;

  void Send(const QByteArray& token) override;
  bool IsSecure() override { return secure_; }

  void socketConnected() override;
  void socketBroken() override;
  void socketError(QAbstractSocket::SocketError error) override;
  void socketBinaryMessageReceived(const QByteArray& message) override;
  void socketPong(quint64 elapsed, const QByteArray& payload) override;
  void socketPreSharedKeyAuthenticationRequired(QSslPreSharedKeyAuthenticator* authenticator) override;
  void socketProxyAuthenticationRequired(const QNetworkProxy& proxy, QAuthenticator* authenticator) override;
  void socketSslErrors(const QList<QSslError>& errors) override;
  void socketTextMessageReceived(const QString& message) override;
  void Connect() override;

 protected:
  void timerEvent(QTimerEvent* event) override;

 private:
  void StopPing();
  Client_Callback* callback_;  // supplies host and port
};

// The channel of one connection attempt: a WebSocket for "ws://" and
// "wss://" addresses, raw TCP otherwise. Connecting starts on the next pass
// of the event loop; the port comes from the receiver's GetPort.
Channel* Channel_Create(const char* address, uint32_t port, Client_Callback* receiver);

// The WebSocket keep-alive interval in milliseconds (30,000); tests shorten it.
void Channel_SetPingInterval(int milliseconds);
