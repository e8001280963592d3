// error/errors.cpp - the fatal path and the two logs of the runtime.
#include "error/errors.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/files.h"
#include "platform/setup.h"
#include "util/alarm.h"

namespace {

constexpr size_t kErrorBuffer = 500;
constexpr size_t kWarningBuffer = 5000;
constexpr size_t kCodeBuffer = 200;
constexpr size_t kFunctionCut = 50;

// Set by the first error recorded, by the fatal path or by Error_Log alike;
// never reset.
bool errorRecorded = false;

Error_ClockFunction clockFunction = &time;

// The first message while it is being recorded: a fatal error raised inside
// the recording (the clock failing in Log_Append) prints it before the
// abort, so that the first error is never lost on standard error.
char pendingMessage[kErrorBuffer];
bool recording = false;
bool recordingSilent = false;

// Each log file's path is built once, from the data directory current at its
// first write, and kept for the rest of the process. The file stays open
// between lines while the path still names it: a line costs a look at the
// path and one write instead of an open, a write and a close, and a log that
// was removed or replaced is opened (created) again, as a line opened it
// before. The runtime writes its logs from one thread only.
struct CachedPath {
  const char* name;
  std::string path;
  bool built;
  int fd = -1;      // open for appending, close-on-exec; -1 for none
  dev_t device = 0;  // the file fd is open on
  ino_t inode = 0;
};
CachedPath cachedPaths[] = {{"errors.log", {}, false}, {"warnings.log", {}, false}};

CachedPath* Cached(const char* logName) {
  for (CachedPath& cached : cachedPaths) {
    if (std::strcmp(cached.name, logName) == 0) {
      if (!cached.built) {
        cached.path = File_JoinPath(Setup_GetDataDirectory(), logName);
        cached.built = true;
      }
      return &cached;
    }
  }
  return nullptr;
}

void CloseKept(CachedPath& cached) {
  if (cached.fd >= 0) File_Close(cached.fd);
  cached.fd = -1;
}

// The log open for appending, or -1 when it cannot be opened; *keep tells
// whether the descriptor stays open after the line.
int OpenLog(const char* logName, bool* keep) {
  CachedPath* cached = Cached(logName);
  *keep = cached != nullptr;
  if (!cached) {
    // Only the two logs above are ever written; any other name is opened anew.
    int fd = -1;
    return File_Open(fd, File_JoinPath(Setup_GetDataDirectory(), logName).c_str(), O_WRONLY | O_CREAT | O_APPEND)
               ? fd
               : -1;
  }
  struct stat status;
  if (cached->fd >= 0) {
    if (stat(cached->path.c_str(), &status) == 0 && status.st_dev == cached->device && status.st_ino == cached->inode)
      return cached->fd;
    CloseKept(*cached);
  }
  int fd = -1;
  if (!File_Open(fd, cached->path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC)) return -1;
  if (fstat(fd, &status) != 0) {
    *keep = false;
    return fd;
  }
  cached->fd = fd;
  cached->device = status.st_dev;
  cached->inode = status.st_ino;
  return fd;
}

const char* BaseName(const char* path) {
  if (const char* backslash = std::strrchr(path, '\\')) return backslash + 1;
  if (const char* slash = std::strrchr(path, '/')) return slash + 1;
  return path;
}

}  // namespace

void Error_ForgetLogPaths() {
  for (CachedPath& cached : cachedPaths) {
    CloseKept(cached);
    cached.built = false;
  }
}

void Error_SetClock(Error_ClockFunction clock) { clockFunction = clock ? clock : &time; }

void Log_Append(const char* logName, const char* message) {
  // The clock first: its failure is raised before any file is touched, and
  // the raise writes errors.log through here again.
  Alarm_UseDefaultZone();
  time_t now = 0;
  if (clockFunction(&now) == static_cast<time_t>(-1)) Error_Raise(3, "error/errors", 143);

  bool keep = false;
  int fd = OpenLog(logName, &keep);
  bool opened = fd >= 0;
  FILE* fallback = opened ? nullptr : std::fopen(logName, "a");
  // A line that can be written nowhere is dropped.
  if (!opened && !fallback) return;

  char timeText[32] = "";
  ctime_r(&now, timeText);
  if (char* end = std::strchr(timeText, '\n')) *end = '\0';
  // The whole line is formatted first and goes out in one write, so that a
  // line never interleaves with another process's and costs one system call.
  char buffer[6144];
  std::string large;
  const char* line = buffer;
  int length = std::snprintf(buffer, sizeof buffer, "%s (pid=%d) %s : %s\n", Setup_GetApplicationTitle(),
                             static_cast<int>(getpid()), timeText, message);
  if (length < 0) length = 0;
  if (static_cast<size_t>(length) >= sizeof buffer) {
    large.resize(static_cast<size_t>(length) + 1);
    std::snprintf(large.data(), large.size(), "%s (pid=%d) %s : %s\n", Setup_GetApplicationTitle(),
                  static_cast<int>(getpid()), timeText, message);
    line = large.data();
  }
  if (fallback) {
    std::fwrite(line, 1, static_cast<size_t>(length), fallback);
    std::fclose(fallback);
    return;
  }
  // A log line that cannot be written is lost, never fatal.
  for (size_t done = 0; done < static_cast<size_t>(length);) {
    ssize_t n = ::write(fd, line + done, static_cast<size_t>(length) - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  if (!keep) File_Close(fd);
}

void Error_ReportV(bool silent, const char* format, va_list args) {
  if (errorRecorded) return;
  errorRecorded = true;
  std::vsnprintf(pendingMessage, sizeof pendingMessage, format, args);
  recording = true;
  recordingSilent = silent;
  Log_Append("errors.log", pendingMessage);
  recording = false;
  if (!silent) {
    std::fprintf(stderr, "\n%s\n\n", pendingMessage);
    std::fflush(stderr);
  }
}

void Error_Log(bool silent, const char* format, ...) {
  va_list args;
  va_start(args, format);
  Error_ReportV(silent, format, args);
  va_end(args);
}

namespace {
Error_StopHook stopHook = nullptr;   // none outside the fuzz targets
}  // namespace

void Error_SetStopHook(Error_StopHook hook) { stopHook = hook; }

namespace {

// The text of the last warning: a usage error's reason, logged just before its raise.
char lastWarning[kWarningBuffer];

// The common start of the two stops: the stop hook hears the message, then it is recorded.
void Stop(const char* format, va_list args) {
  if (stopHook) {
    char message[sizeof pendingMessage];
    va_list copy;
    va_copy(copy, args);
    std::vsnprintf(message, sizeof message, format, copy);
    va_end(copy);
    stopHook(message);
  }
  Error_ReportV(false, format, args);
}

}  // namespace

void Error_Exit(const char* format, ...) {
  va_list args;
  va_start(args, format);
  Stop(format, args);
  va_end(args);
  std::fflush(stderr);
  // No exit handlers: the stores and the Qt objects are left as a stop leaves them.
  _exit(1);
}

void Error_Fatal(const char* format, ...) {
  va_list args;
  va_start(args, format);
  Stop(format, args);
  va_end(args);
  if (recording && !recordingSilent) {
    std::fprintf(stderr, "\n%s\n\n", pendingMessage);
    std::fflush(stderr);
  }
  std::abort();
}

// "Error #%d%2.2s%d", except that a one-character base name is not padded:
// the code of a file named "1" at line 159 reads "Error #71159".
void Error_CodeText(char* out, int kind, const char* file, int line) {
  std::snprintf(out, kCodeBuffer, "Error #%d%.2s%d", kind, BaseName(file), line);
}

void Error_Raise(int kind, const char* file, int line) {
  char code[kCodeBuffer];
  Error_CodeText(code, kind, file, line);
  if (kind == 5 || kind == 6) {
    if (std::strncmp(lastWarning, "Usage Error", 11) == 0) Error_Exit("%s %s", code, lastWarning);
    Error_Exit("%s", code);
  }
  Error_Fatal("%s", code);
}

void Log_Warning(const char* format, ...) {
  char message[kWarningBuffer];
  va_list args;
  va_start(args, format);
  std::vsnprintf(message, sizeof message, format, args);
  va_end(args);
  std::memcpy(lastWarning, message, sizeof message);
  Log_Append("warnings.log", message);
}

void Error_AssertionFailed(const char* message, const char* file, int line, const char* function) {
  char text[kCodeBuffer];
  int used = 0;
  auto append = [&](const char* fmt, auto... values) {
    if (used >= static_cast<int>(sizeof text)) return;
    int n = std::snprintf(text + used, sizeof text - used, fmt, values...);
    if (n > 0) used += n;
  };
  if (message) append("%s, ", message);
  append("file %s, line %d", file, line);
  if (function) {
    if (std::strlen(function) >= kFunctionCut)
      append(", function %.*s...", static_cast<int>(kFunctionCut), function);
    else
      append(", function %s", function);
  }
  Error_Fatal("%s", text);
}
