// connect/remote.h - files read from web servers: "LowFile::RemoteSize" and "LowFile::GetRemoteLargeBlock".
//
// Both answer from a process-wide cache of downloaded bodies. The first read
// of a URL starts a GET and answers 0 or the empty text; when the reply
// arrives its body is stored and alarm trigger 0x40 makes every such column
// read again. A failed request stores nothing and logs its error; the next
// read asks again. No TLS error is ignored. URLs go into the log without
// their user info and query. Everything runs on the main thread.
#pragma once

#include <cstdint>
#include <string>

#include "type/strings_.h"

constexpr uint32_t kRemote_BlockSize = 32768;

// Installs the two functions in the system functions' seam (start-up, BLIND runs too).
void Remote_Install();
uint32_t LowFile_RemoteSize(const String& url);
String LowFile_GetRemoteLargeBlock(const String& url, uint32_t block);
// The cache key of an argument: the URL parsed tolerantly and formatted back.
std::string Remote_Key(const std::string& url);
// Starts the request of a key (logs "Requesting url %s").
void LowFile_RemoteRequest(const std::string& key);
// The number of requests in flight (tests).
size_t Remote_PendingCount();
