// Test support: the run's start and stop hooks of the modules a connection
// needs (store, protocol, dependency graph, client), in the run's order, for
// one server "S1". Header only: the client programs of the tests and the
// benchmarks include it too.
#pragma once

#include <QCoreApplication>

#include <cstdint>

#include "connect/blowfish.h"
#include "connect/client.h"
#include "connect/protocol.h"
#include "events/depend.h"
#include "objects/clients.h"
#include "persist/store.h"
#include "type/gate.h"
#include "type/strings_.h"

// The application object of the connection's tests and their client
// programs, which run without the run's application objects: the same gate
// delivers every event of the main thread (the channels' socket slots, the
// protocol's receiver, timers) inside one unit-of-work frame, so that a token
// read after the handshake may make Strings.
using ConnectTest_Application = Gate_Application<QCoreApplication>;

inline void ConnectTest_StartModules(uint64_t cipherConstant) {
  Client_RegisterServer("S1");   // the loader names the server at every start
  Persist_Start();
  Protocol_Initialize();
  Depend_Start();
  Client_Initialize();
  Blowfish_SetConstant(cipherConstant);   // after the client read the environment's
}

inline void ConnectTest_StopModules() {
  if (Client_IsStarted()) Client_StopAll();
  Client_Destroy();
  Depend_Destroy();
  Protocol_Destroy();
  Persist_Stop();
}
