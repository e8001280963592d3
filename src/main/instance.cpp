// main/instance.cpp - single-instance messaging through one shared region per data directory.
#include "main/instance.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <QCoreApplication>
#include <QSharedMemory>

#include "error/errors.h"
#include "main/run.h"
#include "main/application.h"
#include "platform/setup.h"

namespace {

constexpr int kPollMilliseconds = 200;
constexpr uint32_t kOwnerOffset = kInstance_MessageSize;

QSharedMemory* region = nullptr;
int pollTimer = 0;

uint8_t* Bytes() { return static_cast<uint8_t*>(region->data()); }

int64_t Owner() {
  uint8_t* bytes = Bytes() + kOwnerOffset;
  uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = value << 8 | bytes[i];
  return static_cast<int64_t>(value);
}

void SetOwner(int64_t pid) {
  uint8_t* bytes = Bytes() + kOwnerOffset;
  uint64_t value = static_cast<uint64_t>(pid);
  for (int i = 0; i < 8; ++i, value >>= 8) bytes[i] = static_cast<uint8_t>(value);
}

// A process id that names no process (or an impossible one) means that the
// region's owner died without detaching.
bool OwnerAlive(int64_t pid) {
  if (pid <= 0 || pid > INT32_MAX) return false;
  if (pid == getpid()) return true;
  return kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

// Creates the region (true) or attaches to it (second instance); the
// warning when neither works.
bool OpenRegion() {
  Main_SetSecondInstance(false);
  pollTimer = 0;
  if (!region) region = new QSharedMemory();
  region->setKey(QString::fromUtf8(Main_InstanceKey(Setup_GetDataDirectory()).c_str()));
  if (region->create(kInstance_RegionSize, QSharedMemory::ReadWrite)) {
    if (region->lock()) {
      Bytes()[0] = 0;
      SetOwner(getpid());
      region->unlock();
    }
    return true;
  }
  if (region->attach(QSharedMemory::ReadWrite)) {
    Main_SetSecondInstance(true);
    return false;
  }
  Log_Warning("Cannot create nor attach to a shared memory");
  return false;
}

// An attached region whose owner is gone becomes this process's own.
bool TakeOverFromDeadOwner() {
  if (!region->lock()) return false;
  bool dead = !OwnerAlive(Owner());
  if (dead) {
    Bytes()[0] = 0;
    SetOwner(getpid());
  }
  region->unlock();
  if (dead) Main_SetSecondInstance(false);
  return dead;
}

}  // namespace

std::string Main_InstanceKey(const std::string& dataDirectory) { return "com.tolvane.zuv." + dataDirectory; }

void Main_SetUpInstanceMessaging() {
  bool created = OpenRegion();
  if (!created && !Main_IsSecondInstance()) return;
  if (!created) {
    // A region nobody else holds any more vanishes on the detach, and the
    // second attempt creates it afresh.
    region->detach();
    created = OpenRegion();
    if (!created && Main_IsSecondInstance()) created = TakeOverFromDeadOwner();
  }
  if (created && !Main_IsBlind() && QCoreApplication::instance())
    pollTimer = QCoreApplication::instance()->startTimer(kPollMilliseconds, Qt::CoarseTimer);
}

bool Main_PassToInstance(const std::string& message) {
  if (!Main_IsSecondInstance() || !region || !region->lock()) return false;
  uint8_t* bytes = Bytes();
  bool placed = false;
  if (bytes[0] != 0) {
    Log_Warning("Cannot pass message to another instance - shared region is full");
  } else if (message.size() > kInstance_MessageSize) {
    Log_Warning("Cannot pass message to another instance - message too long");
  } else if (message.empty() || message[0] == '\0') {
    // A bare activation; a message that begins with an empty parameter is
    // cut there by the reader anyway, and written as it is it would look
    // like an empty region and be lost.
    bytes[0] = 1;
    placed = true;
  } else {
    std::memcpy(bytes, message.data(), message.size());
    placed = true;
  }
  region->unlock();
  return placed;
}

bool Main_PollInstance() {
  if (!region || !region->isAttached() || !region->lock()) return false;
  uint8_t copy[kInstance_MessageSize];
  bool waiting = Bytes()[0] != 0;
  if (waiting) {
    std::memcpy(copy, Bytes(), kInstance_MessageSize);
    Bytes()[0] = 0;
  }
  region->unlock();
  if (!waiting) return false;

  std::string message;
  if (copy[0] != 1) {
    // The first zero of the first pair of zeros stays; no pair within the
    // region gives the whole region.
    uint32_t length = kInstance_MessageSize;
    for (uint32_t i = 0; i + 1 < kInstance_MessageSize; ++i) {
      if (copy[i] == 0 && copy[i + 1] == 0) {
        length = i + 1;
        break;
      }
    }
    message.assign(reinterpret_cast<const char*>(copy), length);
  }
  Run_DeliverMessage(message);
  return true;
}

int Main_InstancePollTimer() { return pollTimer; }

void Main_CloseInstanceMessaging() {
  if (pollTimer != 0 && QCoreApplication::instance()) QCoreApplication::instance()->killTimer(pollTimer);
  pollTimer = 0;
  if (region) region->detach();
  delete region;
  region = nullptr;
  Main_SetSecondInstance(false);
}
