// connect/channel.h - transport channels: opaque tokens to and from one server.
// (The transport's own module replaces this interface when it lands.)
#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <cstddef>
#include <cstdint>

#include "util/registry.h"

// The transport-neutral side. Whoever holds the pointer deletes it.
class Channel : public Distinct {
 public:
  virtual void Send(const QByteArray& token) = 0;
  virtual bool IsSecure() = 0;

  void SetReceiver(QObject* receiver) { receiver_ = receiver; }
  QObject* Receiver() const { return receiver_; }
  void SetConnection(uint32_t connection, size_t magic) {
    connection_ = connection;
    magic_ = magic;
  }
  uint32_t ConnectionId() const { return connection_; }
  size_t Magic() const { return magic_; }

 private:
  QObject* receiver_ = nullptr;
  uint32_t connection_ = 0;
  size_t magic_ = 0;
};
