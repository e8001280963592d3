// objects/clients.h - the client's registry of servers and tier checksums, filled while the bytecode loads.
//
// Imported columns, bags and methods name the server they come from; each
// keeps the server's 1-based index in this list, which the connection later
// walks. The tier checksums come from the bytecode file; the one of a
// server's tier goes into the connection header. Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// Replaces the map of tier name to tier checksum with a copy of `checksums`.
void Client_SetInterfaceChecksums(const std::map<std::string, uint32_t>& checksums);
const std::map<std::string, uint32_t>& Client_GetInterfaceChecksums();
// The 1-based index of the server's name, appending the name when it is new.
uint32_t Client_RegisterServer(const std::string& name);
// The registered server names; index i + 1 names entry i.
const std::vector<std::string>& Client_GetServers();
// The index of the server named "FILER", 0 when there is none.
uint32_t Client_FilerIndex();
// A received value named a descendant this bytecode does not know: one more
// version clash ("Client::VersionClashCount"), and the alarm's bit 0x1.
void Client_NoteVersionClash();
uint32_t Client_VersionClashCount();
// Forgets the servers and the checksums.
void Client_Clear();
