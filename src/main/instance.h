// main/instance.h - single-instance messaging through one shared region per data directory.
//
// A second start of the runtime on the same data directory hands its start
// parameters to the instance already running, which polls the region every
// 200 ms. Region layout (kInstance_RegionSize bytes):
//
//   offset   size   meaning
//   0        1      0: no message waiting; 1: a bare activation; else the
//                   first byte of the waiting message
//   0        5000   the message: every start parameter followed by a zero
//                   byte, then one more zero byte
//   5000     8      the process id of the instance that polls (little-endian)
//
// Only byte 0 is ever cleared; bytes after a message's closing zeros are
// left over from earlier messages. The owner's process id lets a start tell
// a live owner from a region left by a process that died without detaching
// (on Linux such a region outlives its creator): a dead owner's region is
// taken over, never trusted. A message read from the region is outside
// input: it is cut at the region's end whatever its bytes say.
#pragma once

#include <cstdint>
#include <string>

constexpr uint32_t kInstance_MessageSize = 5000;
constexpr uint32_t kInstance_RegionSize = kInstance_MessageSize + 8;

// The region's key for a data directory.
std::string Main_InstanceKey(const std::string& dataDirectory);
// Creates or attaches to the region of the data directory (platform/setup);
// the creator with a window system starts the 200 ms poll.
void Main_SetUpInstanceMessaging();
// "-join": true when the message was placed for the running instance.
bool Main_PassToInstance(const std::string& message);
// One poll: a waiting message goes to the run's message delivery; true when there was one.
bool Main_PollInstance();
// The poll timer's id, 0 when this process does not poll.
int Main_InstancePollTimer();
// Detaches; only tests that set up several times in one process call it.
void Main_CloseInstanceMessaging();
