// objects/clients.cpp - the server list and the tier checksum map.
#include "objects/clients.h"

#include <algorithm>

#include "util/alarm.h"

namespace {

// Holds the process-wide state of the registry: a checksum map replaced as a whole, a server list
// that grows at its end, and a clash counter. Appending keeps each index handed out valid until
// Client_Clear empties the list.
std::map<std::string, uint32_t> interfaceChecksums;   // tier name -> checksum
std::vector<std::string> servers;                     // in order of first registration
uint32_t versionClashes = 0;                          // since the start of the process

}  // namespace

void Client_SetInterfaceChecksums(const std::map<std::string, uint32_t>& checksums) {
  interfaceChecksums = checksums;
}

const std::map<std::string, uint32_t>& Client_GetInterfaceChecksums() { return interfaceChecksums; }

uint32_t Client_RegisterServer(const std::string& name) {
  auto found = std::find(servers.begin(), servers.end(), name);
  // Insert returns the new element's position, so both paths share the subtraction: with one
  // server listed, a new name gives 1 + 1 = 2.
  if (found == servers.end()) found = servers.insert(servers.end(), name);
  return static_cast<uint32_t>(found - servers.begin()) + 1;
}

const std::vector<std::string>& Client_GetServers() { return servers; }

uint32_t Client_FilerIndex() {
  auto found = std::find(servers.begin(), servers.end(), "FILER");
  return found == servers.end() ? 0 : static_cast<uint32_t>(found - servers.begin()) + 1;
}

void Client_NoteVersionClash() {
  ++versionClashes;
  Alarm_Signal(-1);
}

uint32_t Client_VersionClashCount() { return versionClashes; }

// The clash count survives, since it covers the whole process.
void Client_Clear() {
  interfaceChecksums.clear();
  servers.clear();
}
