// tools/testpeer/main.cpp - the testpeer program: a scripted fake server on a loopback port.
//
//   testpeer [--ws] [--accept LIMIT | --assign V1 V2 BACKENDS FLAG LIMIT | --clash R]
//
// Prints "port N" once listening, then one line per header ("header HEX")
// and per later token ("token HEX"), until it is killed.
#include <QCoreApplication>
#include <QStringList>
#include <cstdio>

#include "testpeer/testpeer.h"

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  QStringList args = application.arguments();
  testpeer::Peer::Transport transport = args.contains("--ws") ? testpeer::Peer::kWebSocket : testpeer::Peer::kTcp;
  testpeer::Peer peer(transport);
  QByteArray reply = testpeer::ReplyAccept(0);
  for (int i = 1; i < args.size(); ++i) {
    auto number = [&](int at) { return at < args.size() ? args[at].toUInt() : 0u; };
    if (args[i] == "--accept") reply = testpeer::ReplyAccept(number(i + 1));
    else if (args[i] == "--clash") reply = testpeer::ReplyClash(number(i + 1));
    else if (args[i] == "--assign")
      reply = testpeer::ReplyAssign(number(i + 1), number(i + 2), number(i + 3),
                                    static_cast<uint8_t>(number(i + 4)), number(i + 5));
  }
  peer.SetReply(reply);
  if (!peer.Listen()) {
    std::fprintf(stderr, "testpeer: cannot listen\n");
    return 1;
  }
  std::printf("port %u\n", static_cast<unsigned>(peer.Port()));
  std::fflush(stdout);
  int headers = 0, tokens = 0;
  QObject::connect(&peer, &testpeer::Peer::received, [&] {
    while (headers < peer.Headers().size())
      std::printf("header %s\n", peer.Headers()[headers++].toHex().constData());
    while (tokens < peer.Tokens().size()) std::printf("token %s\n", peer.Tokens()[tokens++].toHex().constData());
    std::fflush(stdout);
  });
  return application.exec();
}
