// Benchmark helpers for runs against the test peer in the same process: the
// memory pools and a Qt application for the event loop, made before
// anything else, and the address lookup that sends every server to the
// peer's loopback port.
#pragma once

#include <cstdint>
#include <string>

#include "benchapp.h"
#include "connect/client.h"
#include "util/fastmem.h"

struct Bench_PeerProcess {
  struct Pools {
    Pools() {
      FastMemory_Main::Init();
      FastMemory_Transient::Init();
      FastMemory_Startup::Init();
    }
  } pools;
  Bench_Application qt;
};

// The port the peer listens on; the lookup gives it to every server.
inline uint16_t& Bench_PeerPort() {
  static uint16_t port = 0;
  return port;
}
inline bool Bench_PeerLookup(const std::string&, Client_Address& address) {
  address.host = "127.0.0.1";
  address.port = Bench_PeerPort();
  return true;
}
