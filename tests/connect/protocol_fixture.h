// Test support for the protocol engine: a channel that records what is sent,
// endpoints that record what they read, and the server's tokens built by hand.
#pragma once

#include <gtest/gtest.h>

#include <QByteArray>

#include <cstdint>
#include <string>
#include <vector>

#include "connect/channel.h"
#include "connect/communic.h"
#include "connect/protconn.h"
#include "connect/protocol.h"
#include "events/depend.h"
#include "persist/store.h"
#include "platform/setup.h"
#include "support/tempdir.h"
#include "util/alarm.h"
#include "util/fastmem.h"

// Records every token sent; tells when it is deleted.
class RecordingChannel : public Channel {
 public:
  RecordingChannel(std::vector<QByteArray>* sent, bool* deleted, bool secure = true)
      : sent_(sent), deleted_(deleted), secure_(secure) {}
  ~RecordingChannel() override {
    if (deleted_) *deleted_ = true;
  }
  void Send(const QByteArray& token) override { sent_->push_back(token); }
  bool IsSecure() override { return secure_; }

 private:
  std::vector<QByteArray>* sent_;
  bool* deleted_;
  bool secure_;
};

// A readable that takes its whole payload as text. `fail` makes it fail the
// stream, `leave` leaves that many bytes unread, `answer` makes it leave the
// message unhandled so that MakeAnswer sends the text back.
class RecordingReadable : public Communicable_Readable {
 public:
  explicit RecordingReadable(std::string_view name, Communicable_Writable* answers = nullptr)
      : Communicable_Readable(name), answers_(answers) {}

  Communicable_ReadResult Read(Compressable_Context*, bool, Readable& payload, bool readOnly,
                               Communicable_AnswerContext&) override {
    uint32_t n = payload.Remaining();
    n = n > leave ? n - leave : 0;
    std::string text(n, '\0');
    payload.Read(text.data(), n);
    if (fail) payload.SetFailed();
    reads.push_back((readOnly ? "ro:" : "") + text);
    Communicable_ReadResult result;
    result.handled = !answer;
    return result;
  }
  bool MakeAnswer(const std::string& peer, Communicable_AnswerContext&, uint8_t, uint8_t, WriteToken& out) override {
    std::string text = "re:" + reads.back() + "@" + peer;
    out.Write(text.data(), static_cast<uint32_t>(text.size()));
    return true;
  }
  Communicable_Writable* AnswerWritable() override { return answers_; }

  std::vector<std::string> reads;
  bool fail = false;
  uint32_t leave = 0;
  bool answer = false;

 private:
  Communicable_Writable* answers_;
};

// Tokens as the server writes them (the backend byte only when given).
struct ServerToken {
  QByteArray bytes;
  ServerToken& Byte(uint8_t b) {
    bytes.append(static_cast<char>(b));
    return *this;
  }
  ServerToken& Natural(uint32_t n) {
    for (int i = 0; i < 4; ++i) Byte(static_cast<uint8_t>(n >> (8 * i)));
    return *this;
  }
  ServerToken& Text(const std::string& text) {
    bytes.append(text.data(), static_cast<qsizetype>(text.size()));
    return *this;
  }
  ServerToken& Name(const std::string& name) { return Natural(static_cast<uint32_t>(name.size())).Text(name); }
  operator QByteArray() const { return bytes; }
};

inline QByteArray Message(uint32_t number, const std::string& endpoint, const std::string& payload, int backend = -1) {
  ServerToken t;
  if (backend >= 0) t.Byte(static_cast<uint8_t>(backend));
  return t.Natural(number).Name(endpoint).Text(payload);
}
inline QByteArray Confirmation(uint32_t number, int backend = -1) {
  ServerToken t;
  if (backend >= 0) t.Byte(static_cast<uint8_t>(backend));
  return t.Natural(number | kProtocol_ConfirmBit);
}
inline QByteArray ConfirmationWithCount(uint32_t number, uint32_t count, int backend = -1) {
  ServerToken t;
  if (backend >= 0) t.Byte(static_cast<uint8_t>(backend));
  return t.Natural(number | kProtocol_ConfirmBit | kProtocol_NoticeBit).Natural(count);
}
inline QByteArray Notice(uint32_t number, int backend = -1) {
  ServerToken t;
  if (backend >= 0) t.Byte(static_cast<uint8_t>(backend));
  return t.Natural(number | kProtocol_NoticeBit);
}

inline uint32_t HeadWord(const QByteArray& token, int offset = 0) {
  uint32_t n = 0;
  for (int i = 3; i >= 0; --i) n = n << 8 | static_cast<uint8_t>(token[offset + i]);
  return n;
}

inline std::string Hex(const QByteArray& bytes) { return bytes.toHex(' ').toStdString(); }

// A data file, the dependency graph and the engine; the client's part (a
// connection handed over with a recording channel) is one call.
class ProtocolTest : public DataDirTest {
 protected:
  void SetUp() override {
    Run_SetDataFileStamp(4242);
    Persist_Start();
    Depend_Start();
    Protocol_Initialize();
  }
  void TearDown() override {
    Protocol_Destroy();
    Depend_Destroy();
    Persist_Stop();
    Protocol_SetRunHooks(nullptr);
  }

  // A stop and start of the process's modules over the same data file; with
  // `save` the idle step's flush and save run first (a clean stop).
  void Restart(bool save) {
    if (save) {
      Protocol_FlushConnections();
      Protocol_SaveState();
      Store_FlushAll();
    }
    Protocol_Destroy();
    Depend_Destroy();
    Persist_Stop();
    sent.clear();
    Persist_Start();
    Depend_Start();
    Protocol_Initialize();
  }

  void Open(uint32_t id = 1, uint32_t backends = 1, uint32_t limit = 0, bool perServerPending = false,
            bool compress = false, bool secure = true) {
    channelDeleted = false;
    Protocol_OpenConnection(new RecordingChannel(&sent, &channelDeleted, secure), id, "unknown", backends, 7, 9,
                            true, compress, perServerPending, limit);
  }
  Protocol_Connection& Connection(uint32_t id = 1) { return *Protocol_GetEngine()->Find(id); }
  size_t Magic(uint32_t id = 1) { return Connection(id).magic; }
  void Receive(const QByteArray& token, uint32_t id = 1) { Protocol_ProcessToken(id, Magic(id), token); }
  void Send(Communicable_Writable& writable, const std::string& payload, uint8_t kind = kCommunicable_Plain,
            uint32_t id = 1, uint8_t backend = 0) {
    WriteToken token(payload.data(), static_cast<uint32_t>(payload.size()));
    Communicable_Writable_Send(writable, token, kind, id, backend);
  }
  std::string Warnings() { return ZuvTest_ReadFile(dir_.File("warnings.log")); }
  bool Logged(const std::string& line) { return Warnings().find(line) != std::string::npos; }

  std::vector<QByteArray> sent;
  bool channelDeleted = false;
};
