// protoclient - test equipment: a client process that queues messages to one server, to be killed.
//
//   protoclient DATADIR PORT COUNT TAG
//
// Starts the store, the protocol and the client over DATADIR against the
// peer on 127.0.0.1:PORT (raw TCP, the tests' cipher constant), queues COUNT
// messages of the endpoint "K-QUESTION" with the payloads TAG-1 .. TAG-COUNT,
// 50 every 2 ms, after 100 ms one idle step as the run's first: the
// protocol flushes and saves and the data file is written back (the only
// write-back before the stop); then it stays busy, as a run in a long
// calculation does. Prints "idle" after the idle step; runs until it is
// killed.
#include <QCoreApplication>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "connect/client.h"
#include "connect/connect_modules.h"
#include "connect/communic.h"
#include "connect/protocol.h"
#include "events/depend.h"
#include "objects/clients.h"
#include "persist/store.h"
#include "platform/setup.h"
#include "util/fastmem.h"
#include "util/writetok.h"

namespace {

uint32_t port = 0;
bool Lookup(const std::string&, Client_Address& address) {
  address.host = "127.0.0.1";
  address.port = port;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: protoclient DATADIR PORT COUNT TAG\n");
    return 2;
  }
  ConnectTest_Application application(argc, argv);
  FastMemory_Main::Init();
  FastMemory_Transient::Init();
  FastMemory_Startup::Init();
  Setup_SetDataDirectory(argv[1]);
  port = static_cast<uint32_t>(std::atoi(argv[2]));
  int count = std::atoi(argv[3]);
  std::string tag = argv[4];

  Run_SetDataFileStamp(4663);
  Client_SetAddressLookup(&Lookup);
  ConnectTest_StartModules(0x0123456789ABCDEFull);
  Communicable_Writable endpoint("K-QUESTION");
  Client_Start();

  int sent = 0;
  QTimer sender;
  QObject::connect(&sender, &QTimer::timeout, [&] {
    for (int i = 0; i < 50 && sent < count; ++i) {
      std::string payload = tag + std::to_string(++sent);
      WriteToken token(payload.data(), static_cast<uint32_t>(payload.size()));
      Communicable_Writable_Send(endpoint, token, kCommunicable_Question, 1, 0);
    }
  });
  sender.start(2);
  QTimer idle;
  idle.setSingleShot(true);
  QObject::connect(&idle, &QTimer::timeout, [&] {
    Protocol_FlushConnections();
    Protocol_SaveState();
    Store_FlushAll();
    std::printf("idle\n");
    std::fflush(stdout);
  });
  idle.start(100);
  return application.exec();
}
