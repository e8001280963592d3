// tools/testpeer/main.cpp - the testpeer program: a fake server on a loopback port.
//
//   testpeer [--ws] [--port N] [--sample]
//            [--accept LIMIT | --assign V1 V2 BACKENDS FLAG LIMIT | --clash R]
//
// Without a scripted reply (--accept, --assign, --clash answer every header
// alike) it answers as a server that keeps the signatures it assigns. It
// listens on N (default: any free port) and prints "port N" once listening.
// Without --sample it then prints one line per header ("header HEX") and
// per later token ("token HEX"). With --sample it is the bundled sample's
// server "Sample": it serves the settable imported column "Stock" (tag 3
// holds 30) and takes the invocations of "Reorder", on messages enciphered
// with the constant in ZUV_CIPHER_CONSTANT (16 hexadecimal digits, as zuv
// reads it), and prints one line per invocation and per change applied.
// It runs until it is killed.
#include <QCoreApplication>
#include <QStringList>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "testpeer/datapeer.h"
#include "testpeer/protopeer.h"
#include "testpeer/testpeer.h"

namespace {

// The cipher constant as zuv reads it; false when it is missing or malformed.
bool ReadConstant(uint64_t& constant) {
  QByteArray text = qgetenv("ZUV_CIPHER_CONSTANT");
  if (text.startsWith("0x") || text.startsWith("0X")) text = text.mid(2);
  if (text.size() != 16) return false;
  for (char c : text)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  bool ok = false;
  constant = text.toULongLong(&ok, 16);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  QStringList args = application.arguments();
  testpeer::Peer::Transport transport = args.contains("--ws") ? testpeer::Peer::kWebSocket : testpeer::Peer::kTcp;
  testpeer::Peer peer(transport);
  bool sample = args.contains("--sample");
  uint16_t port = 0;
  for (int i = 1; i < args.size(); ++i) {
    auto number = [&](int at) { return at < args.size() ? args[at].toUInt() : 0u; };
    if (args[i] == "--accept") peer.SetReply(testpeer::ReplyAccept(number(i + 1)));
    else if (args[i] == "--clash") peer.SetReply(testpeer::ReplyClash(number(i + 1)));
    else if (args[i] == "--assign")
      peer.SetReply(testpeer::ReplyAssign(number(i + 1), number(i + 2), number(i + 3),
                                          static_cast<uint8_t>(number(i + 4)), number(i + 5)));
    else if (args[i] == "--port") port = static_cast<uint16_t>(number(i + 1));
  }

  std::unique_ptr<testpeer::ProtocolPeer> protocol;
  std::unique_ptr<testpeer::DataPeer> data;
  if (sample) {
    uint64_t constant = 0;
    if (!ReadConstant(constant)) {
      std::fprintf(stderr, "testpeer: ZUV_CIPHER_CONSTANT must be 16 hexadecimal digits, as for zuv\n");
      return 1;
    }
    peer.KeepSignatures(41, 42);
    protocol = std::make_unique<testpeer::ProtocolPeer>(peer);
    protocol->Configure(1, true, true, 0, 0, constant);
    data = std::make_unique<testpeer::DataPeer>(*protocol);
    data->Serve("Stock", true);
    data->SetValue("Stock", 3, 30);
  }
  if (!peer.Listen(port)) {
    std::fprintf(stderr, "testpeer: cannot listen\n");
    return 1;
  }
  std::printf("port %u\n", static_cast<unsigned>(peer.Port()));
  std::fflush(stdout);
  int headers = 0, tokens = 0, sets = 0;
  size_t invocations = 0;
  QObject::connect(&peer, &testpeer::Peer::received, [&] {
    if (data) {
      while (invocations < data->Invocations().size()) {
        const testpeer::DataPeer::Invocation& invocation = data->Invocations()[invocations++];
        std::printf("invoked %s %u\n", invocation.method.c_str(), invocation.record);
      }
      if (data->Sets("Stock") != sets) {
        sets = data->Sets("Stock");
        std::printf("Stock of 3 is %u after %d changes\n", data->Value("Stock", 3), sets);
      }
    } else {
      while (headers < peer.Headers().size())
        std::printf("header %s\n", peer.Headers()[headers++].toHex().constData());
      while (tokens < peer.Tokens().size()) std::printf("token %s\n", peer.Tokens()[tokens++].toHex().constData());
    }
    std::fflush(stdout);
  });
  return application.exec();
}
