// connect/channel.cpp - the raw TCP and WebSocket channels.
#include "connect/channel.h"

#include <QAuthenticator>
#include <algorithm>
#include <cstring>
#include <QIODevice>
#include <QNetworkProxy>
#include <QSslPreSharedKeyAuthenticator>
#include <QTimerEvent>
#include <QUrl>
#include <QWebSocket>
#include <QtEndian>

#include "error/errors.h"

namespace {

constexpr uint32_t kMinimumFrame = 4;            // the length word alone: an empty token
// The limit counts the length word too, so the largest token taken is 299,999,995 bytes.
constexpr uint32_t kMaximumFrame = 299999999;
int pingInterval = 30000;

}  // namespace

// The value is read when a ping timer is started, so a timer already running keeps its old
// interval.
void Channel_SetPingInterval(int milliseconds) { pingInterval = milliseconds; }

// --- events ---------------------------------------------------------------------

void Channel::ReportConnected() {
  if (!receiver_) return;
  // The slot is looked up by name at run time, so the name and the argument type names here must
  // match the receiver's slot declaration; the compiler does not check them.
  QMetaObject::invokeMethod(receiver_, "ConnectionConnected", Qt::AutoConnection, Q_ARG(uint32_t, connection_),
                            Q_ARG(size_t, magic_));
}

void Channel::ReportBroken() {
  if (!receiver_) return;
  QMetaObject::invokeMethod(receiver_, "ConnectionBroken", Qt::AutoConnection, Q_ARG(uint32_t, connection_),
                            Q_ARG(size_t, magic_));
}

void Channel::ReportRead(const QList<QByteArray>& tokens) {
  if (!receiver_) return;
  QMetaObject::invokeMethod(receiver_, "ConnectionRead", Qt::AutoConnection, Q_ARG(uint32_t, connection_),
                            Q_ARG(size_t, magic_), Q_ARG(QList<QByteArray>, tokens));
}

// --- sockets --------------------------------------------------------------------

Channel_TcpSocket::Channel_TcpSocket() : socket_(new QTcpSocket()) {
  // The slots are pure virtual at this point. That works because signals arrive from the event
  // loop, after the derived constructor has finished.
  connect(socket_, &QTcpSocket::connected, this, &Channel_TcpSocket::socketConnected);
  connect(socket_, &QTcpSocket::disconnected, this, &Channel_TcpSocket::socketBroken);
  connect(socket_, &QTcpSocket::errorOccurred, this, &Channel_TcpSocket::socketError);
  connect(socket_, &QTcpSocket::readyRead, this, &Channel_TcpSocket::socketReadyRead);
}

Channel_TcpSocket::~Channel_TcpSocket() {
  // The signals are cut first, because abort can emit disconnected and the derived slots are
  // already gone. deleteLater is needed because this destructor may run inside a signal of the
  // same socket, when the receiver deletes the channel from an event.
  socket_->disconnect();
  socket_->abort();
  socket_->deleteLater();
}

Channel_WebSocket::Channel_WebSocket()
    : socket_(new QWebSocket(QString(), QWebSocketProtocol::Version13, nullptr)) {
  connect(socket_, &QWebSocket::connected, this, &Channel_WebSocket::socketConnected);
  connect(socket_, &QWebSocket::disconnected, this, &Channel_WebSocket::socketBroken);
  // Qt 6.4 names the error signal "error" (later versions: errorOccurred).
  connect(socket_, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), this,
          &Channel_WebSocket::socketError);
  connect(socket_, &QWebSocket::binaryMessageReceived, this, &Channel_WebSocket::socketBinaryMessageReceived);
  connect(socket_, &QWebSocket::pong, this, &Channel_WebSocket::socketPong);
  connect(socket_, &QWebSocket::preSharedKeyAuthenticationRequired, this,
          &Channel_WebSocket::socketPreSharedKeyAuthenticationRequired);
  connect(socket_, &QWebSocket::proxyAuthenticationRequired, this,
          &Channel_WebSocket::socketProxyAuthenticationRequired);
  connect(socket_, &QWebSocket::sslErrors, this, &Channel_WebSocket::socketSslErrors);
  connect(socket_, &QWebSocket::textMessageReceived, this, &Channel_WebSocket::socketTextMessageReceived);
}

Channel_WebSocket::~Channel_WebSocket() {
  // The timer belongs to this object and is killed before the socket is taken down in the same
  // order as for TCP: disconnect the signals, abort, then delete later.
  if (pingTimer_) killTimer(pingTimer_);
  socket_->disconnect();
  socket_->abort();
  socket_->deleteLater();
}

// --- raw TCP --------------------------------------------------------------------

// The bytes come in pieces of at least 64 KiB into one kept buffer, and the
// frames are cut from memory; a partly received frame waits there for the
// next pass. The buffer keeps its capacity, so a pass allocates only tokens.
Ztp_Framer::Result Ztp_Framer::Collect(QIODevice& device, QList<QByteArray>& tokens) {
  constexpr qint64 kPiece = 65536;
  for (;;) {
    const char* begin = buffer_.constData();
    const char* at = begin;
    const char* end = begin + buffer_.size();
    Result result = kOk;
    for (;;) {
      // pending_ holds the whole length including its own 4 bytes, so even an empty token gives 4
      // and 0 is free to mean that no length word has been read yet.
      if (pending_ == 0) {
        if (end - at < 4) break;
        uint32_t length = qFromBigEndian<quint32>(at);
        // On a bad length `at` is not moved past the word, so it stays at the front of the buffer
        // and a further call would report it again.
        if (length < kMinimumFrame) {
          result = kTooShort;
          break;
        }
        if (length > kMaximumFrame) {
          result = kTooBig;
          break;
        }
        pending_ = length;
        at += 4;
      }
      qsizetype size = static_cast<qsizetype>(pending_ - 4);
      // The length is already consumed when this stops. After 00 00 00 06 61, pending_ is 6 and
      // one byte is kept; when 62 arrives, size is 2 again and the token "ab" is cut.
      if (end - at < size) break;
      tokens.append(QByteArray(at, size));
      at += size;
      pending_ = 0;
    }
    qsizetype kept = end - at;
    // Source and target can overlap, hence memmove. The unread rest moves to the front so that the
    // next piece can be appended behind it.
    if (kept && at != begin) std::memmove(buffer_.data(), at, static_cast<size_t>(kept));
    buffer_.resize(kept);
    if (buffer_.capacity() > 4 * kPiece && kept < kPiece) buffer_.squeeze();  // after a big token
    // The error is returned after the buffer has been tidied; tokens cut before the bad length are
    // still in `tokens`.
    if (result != kOk) return result;
    qint64 available = device.bytesAvailable();
    // The device is asked after the cutting, so the piece read last also goes through the frame
    // loop before the call returns.
    if (available <= 0) return kOk;
    // A frame's length word is held apart, so its whole token must fit in one piece.
    qint64 wanted = pending_ ? std::max<qint64>(kPiece, qint64{pending_} - 4 - kept) : kPiece;
    // With pending_ 200,004 and 1,000 bytes kept, wanted is 199,000, exactly the rest of the
    // token; a smaller token still asks for 65,536. The read never exceeds what the device already
    // holds, so it does not wait.
    qint64 piece = std::min(available, wanted);
    buffer_.resize(kept + piece);
    if (device.read(buffer_.data() + kept, piece) != piece) Error_Raise(3, "connect/channel", 107);
  }
}

void Channel_Ztp::Connect() {
  // Host and port are asked for now, not at creation, so the callback must still exist when this
  // queued call runs.
  socket_->connectToHost(QString::fromUtf8(callback_->GetHost()), static_cast<quint16>(callback_->GetPort()),
                         QIODevice::ReadWrite, QAbstractSocket::AnyIPProtocol);
}

void Channel_Ztp::Send(const QByteArray& token) {
  uchar word[4];
  qToBigEndian<quint32>(static_cast<quint32>(token.size()) + 4, word);
  // The length and the token are written one after the other into the same socket. A short write
  // is raised as an error, since the peer would take the following bytes for the wrong part of a
  // frame.
  if (socket_->write(reinterpret_cast<const char*>(word), 4) != 4) Error_Raise(7, "connect/channel", 86);
  if (socket_->write(token) != token.size()) Error_Raise(7, "connect/channel", 88);
}

void Channel_Ztp::socketReadyRead() {
  QList<QByteArray> tokens;
  Ztp_Framer::Result result = framer_.Collect(*socket_, tokens);
  // Tokens completed before a bad length in the same pass are not delivered; the receiver hears
  // only of the break.
  if (result != Ztp_Framer::kOk) {
    Log_Warning("Communication Error: token too %s", result == Ztp_Framer::kTooShort ? "short" : "big");
    ReportBroken();
    return;
  }
  // A pass that received only part of a frame has nothing to report.
  if (!tokens.isEmpty()) ReportRead(tokens);
}

void Channel_Ztp::socketConnected() { ReportConnected(); }
void Channel_Ztp::socketBroken() { ReportBroken(); }

void Channel_Ztp::socketError(QAbstractSocket::SocketError error) {
  // A close by the peer makes Qt signal both an error and disconnected. A receiver that deletes
  // the channel at the first report does not get the second, because the destructor disconnects
  // the socket.
  Log_Warning("SocketError %d", static_cast<int>(error));
  ReportBroken();
}

// --- WebSocket ------------------------------------------------------------------

Channel_Http::~Channel_Http() = default;

void Channel_Http::Connect() {
  const char* host = callback_->GetHost();
  secure_ = host[0] && host[1] && host[2] == 's';
  QUrl url(QString::fromUtf8(host));
  uint32_t port = callback_->GetPort();
  // The scheme's own default port is left out of the URL; another one, such as 8080, is set
  // explicitly.
  if (port != (secure_ ? 443u : 80u)) url.setPort(static_cast<int>(port));
  socket_->open(url);
}

void Channel_Http::Send(const QByteArray& token) {
  socket_->sendBinaryMessage(token);
  // Pinging begins with the first token sent, not with the connection, and later sends find the
  // timer running.
  if (!pingTimer_) pingTimer_ = startTimer(pingInterval, Qt::CoarseTimer);
}

// Pings at every tick; the channel breaks only when no pong came since the
// previous ping (a server that never pongs on its own is the normal case).
void Channel_Http::timerEvent(QTimerEvent* event) {
  if (event->timerId() != pingTimer_) return;
  // With 30-second ticks, the first tick sends a ping. If no pong has come by the second tick, 60
  // seconds after the first send, the channel is reported broken.
  if (pongSeen_) {
    pongSeen_ = false;
    socket_->ping(QByteArray());
    return;
  }
  Log_Warning("WebSocket ping-pong time out");
  ReportBroken();
}

void Channel_Http::StopPing() {
  if (pingTimer_) killTimer(pingTimer_);
  // Zero lets a later Send start a new timer and keeps the destructor from killing this one again.
  pingTimer_ = 0;
}

void Channel_Http::socketPong(quint64, const QByteArray&) { pongSeen_ = true; }
void Channel_Http::socketBinaryMessageReceived(const QByteArray& message) { ReportRead({message}); }
void Channel_Http::socketConnected() { ReportConnected(); }

void Channel_Http::socketBroken() {
  // The timer must be stopped before the report, since the receiver may delete this object during
  // it.
  StopPing();
  ReportBroken();
}

void Channel_Http::socketError(QAbstractSocket::SocketError error) {
  Log_Warning("SocketError %d", static_cast<int>(error));
  // Going through socketBroken also stops the ping timer.
  socketBroken();
}

void Channel_Http::socketTextMessageReceived(const QString&) {
  Log_Warning("WebSocket: unexpected text message received");
  ReportBroken();
}

void Channel_Http::socketPreSharedKeyAuthenticationRequired(QSslPreSharedKeyAuthenticator*) {
  Log_Warning("WebSocket: unexpected pre shared key authentication required");
  ReportBroken();
}

void Channel_Http::socketProxyAuthenticationRequired(const QNetworkProxy&, QAuthenticator*) {
  Log_Warning("WebSocket: unexpected proxy authentication required");
  ReportBroken();
}

// The errors are not ignored: the socket fails the connection itself, which
// then arrives as socketBroken.
void Channel_Http::socketSslErrors(const QList<QSslError>& errors) {
  for (const QSslError& error : errors)
    Log_Warning("WebSocket: unexpected ssl error received %s", error.errorString().toLatin1().constData());
}

// --- creation -------------------------------------------------------------------

Channel* Channel_Create(const char* address, uint32_t, Client_Callback* receiver) {
  Channel* channel;
  // Channel is not a QObject, so the same object is kept under a second pointer for the call by
  // name below.
  QObject* slots;
  if (qstrncmp(address, "ws://", 5) == 0 || qstrncmp(address, "wss://", 6) == 0) {
    auto* http = new Channel_Http(receiver);
    channel = http;
    slots = http;
  } else {
    auto* ztp = new Channel_Ztp(receiver);
    channel = ztp;
    slots = ztp;
  }
  channel->SetReceiver(receiver);
  // Queued: connecting begins on the next pass of the event loop, never inside the caller.
  QMetaObject::invokeMethod(slots, "Connect", Qt::QueuedConnection);
  // If the channel is deleted before the event loop runs, Qt drops the queued call with it.
  return channel;
}
