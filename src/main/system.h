// main/system.h - what the runtime asks of the desktop and the machine, and the splash screen.
//
// The last result code is what "Toolkit::LastErrorCode" answers: 0 after a
// success, 997 when the desktop could not open what System_Execute was
// given; printing sets its own codes. Every change raises alarm event bit 8
// so that values built on the code are evaluated again. Main thread only.
#pragma once

#include <cstdint>
#include <string>

class QUrl;

constexpr int32_t kSystem_OpenFailed = 997;

// Opens a URL ("mailto:..." or anything holding "://") or else a local file
// path with the desktop's default handler; never through a shell.
void System_Execute(const std::string& target);
// How System_Execute opens a URL: true when the desktop took it. Tests install
// their own; null restores QDesktopServices::openUrl.
using System_UrlOpener = bool (*)(const QUrl& url);
void System_SetUrlOpener(System_UrlOpener opener);
void System_FollowLink(const std::string& target);   // logs that it is not implemented
void System_SetLastResult(int32_t code);
int32_t System_GetLastResult();

// The machine's physical memory in bytes; fatal when the system cannot tell.
uint64_t System_PhysicalMemory();
// Tests replace the source of the physical memory size; null restores sysconf.
using System_MemorySource = uint64_t (*)();
void System_SetMemorySource(System_MemorySource source);

bool System_PlatformExitRequested();                 // always false on this platform
void System_StatusHook(int32_t running, int32_t replaying, int32_t reserved);   // shows nothing

// In a BLIND run the title line, the notice and an empty line go to standard
// error instead of a window.
void Splash_Show();
void Splash_Close();                                  // nothing when none is shown
