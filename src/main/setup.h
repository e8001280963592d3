// main/setup.h - the command line and the process-wide settings it yields.
//
// Setup_ParseCommandLine runs once, first in the entry; from then on the
// settings are fixed (the bytecode version and the data-file stamp, kept in
// platform/setup, are added after loading). The settings that the layers
// below the run read (data and install directory, title, data-file chunk)
// are handed down to platform/setup as they are decided.
//
// Grammar of the words after the program path, left to right:
//
//   [-join] [-current | -appdata [name]] [backend] [memory [:chunk]] parameters...
//
//   backend   one capital letter A..Z, kept as 1..26
//   memory    megabytes, "0" for automatic sizing, else 1..4000
//   chunk     ":" and megabytes, at least 20; only after a memory word
//
// The first word after the backend is always the memory word, so start
// parameters need one ("zuv -current 0 IMPORT x").
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "type/strings_.h"

// False after the usage text was written to standard error; a faulty memory
// or chunk word ends the process with its usage error.
bool Setup_ParseCommandLine(int argc, char** argv);
// Whether the words only ask for the usage text (which needs no window system).
bool Setup_IsUsageRequest(int argc, char** argv);

bool Setup_IsJoin();
std::string Setup_GetExecutablePath();
std::string Setup_GetInstallByteCodePath();
std::string Setup_GetDataByteCodePath();         // empty unless that file opened at parse time
uint8_t Setup_GetPreferredBackend();             // 0 none, 1..26 for A..Z
uint32_t Setup_GetMemoryLimit();                 // megabytes, 0 automatic
uint32_t Setup_GetCriticalMemoryLimit();         // megabytes: the limit, or physical / 3 MiB capped at 1024
uint32_t Setup_GetMemoryChunk();                 // megabytes: the chunk word, else the memory limit
bool Setup_IsAutomaticMemory();
std::string Setup_GetJournalPath();              // data directory + "backup.zbak"
bool Setup_HasJournal();
const std::vector<std::string>& Setup_GetStartParameters();

// "Setup::ZvmClone": the bytecode came from the install directory after the
// data directory's copy failed.
bool Setup_IsZvmClone();
void Setup_SetZvmClone(bool clone);

// "Setup::ParamCount" and "Setup::ParamString" (index from 1; empty for 0 or past the end).
uint32_t Setup_ParamCount();
String Setup_ParamString(uint32_t index);

// Every start parameter followed by a zero byte, then one more zero byte:
// the message "-join" hands to the running instance.
std::string Setup_JoinStartParameters();

// Forgets every setting; only tests that parse several command lines in one process call it.
void Setup_Reset();
