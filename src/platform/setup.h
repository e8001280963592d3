// platform/setup.h - the run's settings as the layers below the run read them.
//
// The command line and the run fill these in at start-up; until then each
// holds its default, and tests set them directly. The two run hooks let the
// pools and the store reach the main loop without linking it.
#pragma once

#include <cstdint>
#include <string>

std::string Setup_GetDataDirectory();           // default "."
void Setup_SetDataDirectory(const std::string& directory);

std::string Setup_GetInstallDirectory();        // ends in "/" once set; default ""
void Setup_SetInstallDirectory(const std::string& directory);

const char* Setup_GetApplicationTitle();        // empty until the command line sets it
void Setup_SetApplicationTitle(const std::string& title);

uint32_t Setup_GetChunkSize();                  // megabytes, 0 when not given
void Setup_SetChunkSize(uint32_t megabytes);

uint32_t Setup_GetByteCodeVersion();           // the loaded bytecode's version word; 0 before
void Setup_SetByteCodeVersion(uint32_t version);

uint32_t Run_GetDataFileStamp();                // bytecode checksum + 36
void Run_SetDataFileStamp(uint32_t stamp);

bool Main_IsSecondInstance();
void Main_SetSecondInstance(bool second);

bool Run_IsRestartRequested();                  // the application asked for a reset and restart; default false
void Run_SetRestartRequested(bool requested);

// Whether the protocol log is verbose; the connection layer sets it; default false.
bool Protocol_IsVerbose();
void Protocol_SetVerbose(bool verbose);

const char* Run_GetLanguage();                  // the application's language; "en" until the run keeps one
void Run_SetLanguage(const std::string& language);

// Line `number` (from 1) of "messages_<language>.txt", looked for in the data
// directory and then in the install directory; empty when there is none.
std::string Setup_ReadMessageLine(const char* language, unsigned number);
std::string Setup_GetMessageText(const char* language, unsigned number);

// Hooks into the main loop; they do nothing until the run installs them.
void Run_RequestStep();
void Run_InvalidateMemoryCheck();
using Setup_Hook = void (*)();
void Setup_SetRunHooks(Setup_Hook requestStep, Setup_Hook invalidateMemoryCheck);
