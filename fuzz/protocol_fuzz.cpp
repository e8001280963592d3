// fuzz/protocol_fuzz.cpp - the protocol engine's received tokens: message tokens, notices, confirmations.
//
// One input is one connection's life. Byte 0 sets the connection up: bits
// 0-1 the backend count - 1, bit 2 endpoint compression, bit 3 per-server
// pending, bit 4 a channel without TLS (tokens enciphered; the target
// enciphers what it feeds, so the input holds plain tokens), bits 5-7 the
// batch limit. Then operations, each one byte and its operands:
//
//   op % 4 = 0   a received token: 2-byte length (little-endian), the bytes
//            1   a message sent: kind byte (% 3), backend byte (% (count + 1)),
//                a length byte and the payload
//            2   an idle step: the connections flushed, the states saved
//            3   the connection closed and opened again
//
// Endpoints: "X-QUESTION" (writable), "X-ANSWER" (a length byte and that
// many bytes), "CHANGES-ANSWER" (consumes everything) and "Y-ASK" (leaves
// the message to MakeAnswer, which answers through "Y-REPLY"). Server input
// is outside input: no stop is documented, and after the connection is
// closed and the server reset every counter must be back at 0.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "connect/blowfish.h"
#include "connect/channel.h"
#include "connect/communic.h"
#include "connect/protocol.h"
#include "events/depend.h"
#include "fuzz/fuzz_support.h"
#include "persist/store.h"
#include "type/strings_.h"

namespace {

class NullChannel : public Channel {
 public:
  explicit NullChannel(bool secure) : secure_(secure) {}
  void Send(const QByteArray&) override {}
  bool IsSecure() override { return secure_; }

 private:
  bool secure_;
};

class LengthReadable : public Communicable_Readable {
 public:
  using Communicable_Readable::Communicable_Readable;
  Communicable_ReadResult Read(Compressable_Context*, bool, Readable& payload, bool, Communicable_AnswerContext&) override {
    uint8_t n = payload.ReadByte();
    std::string bytes(n, '\0');
    payload.Read(bytes.data(), n);
    Communicable_ReadResult result;
    result.handled = true;
    return result;
  }
};

class RestReadable : public Communicable_Readable {
 public:
  RestReadable(std::string_view name, Communicable_Writable* answers, bool handled)
      : Communicable_Readable(name), answers_(answers), handled_(handled) {}
  Communicable_ReadResult Read(Compressable_Context*, bool, Readable& payload, bool, Communicable_AnswerContext&) override {
    std::string bytes(payload.Remaining(), '\0');
    payload.Read(bytes.data(), static_cast<uint32_t>(bytes.size()));
    Communicable_ReadResult result;
    result.handled = handled_;
    return result;
  }
  bool MakeAnswer(const std::string&, Communicable_AnswerContext&, uint8_t, uint8_t, WriteToken& out) override {
    out.WriteByte(1);
    return true;
  }
  Communicable_Writable* AnswerWritable() override { return answers_; }

 private:
  Communicable_Writable* answers_;
  bool handled_;
};

struct Setup {
  uint32_t backends;
  bool compress, perServer, insecure;
  uint32_t limit;
};

void Open(const Setup& setup) {
  Protocol_OpenConnection(new NullChannel(!setup.insecure), 1, "unknown", setup.backends, 7, 9, true, setup.compress,
                          setup.perServer, setup.limit);
}

struct Input {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  bool More() const { return at < size; }
  uint8_t Byte() { return at < size ? data[at++] : 0; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& directory = Fuzz_Init({});
  static bool started = [] {
    Run_SetDataFileStamp(4664);
    Persist_Start();
    Depend_Start();
    Protocol_Initialize();
    Blowfish_SetConstant(0x0123456789ABCDEFull);
    return true;
  }();
  (void)started;
  static Communicable_Writable question("X-QUESTION");
  static Communicable_Writable replies("Y-REPLY");
  static LengthReadable answer("X-ANSWER");
  static RestReadable changes("CHANGES-ANSWER", nullptr, true);
  static RestReadable asking("Y-ASK", &replies, false);
  Fuzz_TrimLogs(directory);
  if (size == 0) return 0;
  AutoUnlocker frame;

  Input in{data, size};
  uint8_t config = in.Byte();
  Setup setup{1u + (config & 3u), (config & 4) != 0, (config & 8) != 0, (config & 16) != 0, static_cast<uint32_t>(config >> 5)};
  static Blowfish_State cipher = [] {
    Blowfish_State state;
    Blowfish_Init(state, 7, 9);
    return state;
  }();
  Open(setup);
  while (in.More()) {
    uint8_t op = in.Byte();
    switch (op % 4) {
      case 0: {
        uint32_t length = in.Byte();
        length |= uint32_t{in.Byte()} << 8;
        QByteArray token;
        while (length-- > 0 && in.More()) token.append(static_cast<char>(in.Byte()));
        if (setup.insecure)
          Blowfish_EncipherToken(cipher, static_cast<uint32_t>(token.size()), reinterpret_cast<uint8_t*>(token.data()));
        if (Protocol_HasConnection(1)) {
          QList<QByteArray> tokens{token};
          Protocol_ConnectionRead(1, Protocol_ConnectionMagic(1), tokens);
        }
        break;
      }
      case 1: {
        uint8_t kind = in.Byte() % 3;
        uint8_t backend = static_cast<uint8_t>(in.Byte() % (setup.backends + 1));
        uint8_t length = in.Byte();
        WriteToken payload;
        while (length-- > 0 && in.More()) payload.WriteByte(in.Byte());
        Communicable_Writable_Send(question, payload, kind, 1, backend);
        break;
      }
      case 2:
        Protocol_FlushConnections();
        Protocol_SaveState();
        break;
      default:
        Protocol_Close(1);
        Open(setup);
        break;
    }
  }
  Protocol_Close(1);
  Protocol_ResetServer(1);
  Protocol_FlushConnections();
  Protocol_SaveState();
  // Every message was confirmed or forgotten: nothing may stay counted.
  if (Protocol_PendingReads() || Protocol_PendingWrites() || Protocol_OutstandingQuestions() ||
      Protocol_PendingServers())
    std::abort();
  return 0;
}
