// Test support of the connection tests: the Qt application, a recording
// receiver of channel events and the test data files.
#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QList>
#include <string>

#include "connect/channel.h"

// A QCoreApplication for the event loop, made once.
void ConnectTest_EnsureApplication();
// Runs the deletions that deleteLater scheduled (a test's last sockets).
void ConnectTest_FlushDeletes();
// A file of tests/connect/data.
QString ConnectTest_DataFile(const char* name);

// Records the events of one channel; may delete it when tokens arrive.
class ConnectTest_Receiver : public Client_Callback {
 public:
  ~ConnectTest_Receiver() override { delete channel; }
  const char* GetHost() override { return host.c_str(); }
  uint32_t GetPort() override { return port; }
  void ConnectionConnected(uint32_t, size_t) override { connected = true; }
  void ConnectionBroken(uint32_t, size_t) override { broken = true; }
  void ConnectionRead(uint32_t, size_t, const QList<QByteArray>& tokens) override {
    reads.append(tokens);
    if (deleteOnRead) {
      delete channel;
      channel = nullptr;
    }
  }
  // Deletes the channel and forgets every event.
  void Reset() {
    delete channel;
    channel = nullptr;
    connected = broken = deleteOnRead = false;
    reads.clear();
  }

  std::string host;
  uint32_t port = 0;
  Channel* channel = nullptr;
  bool connected = false;
  bool broken = false;
  bool deleteOnRead = false;
  QList<QList<QByteArray>> reads;
};
