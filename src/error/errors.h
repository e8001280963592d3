// error/errors.h - the fatal path and the two logs of the runtime.
//
// The runtime throws nothing for its own failures: every internal check,
// exhausted resource or broken application rule ends in Error_Raise or
// Error_Fatal, which records the first error of the process in "errors.log"
// (and on standard error) and aborts. A failure of what the user gave the
// program (a malformed bytecode file or import line, a broken application
// rule, a damaged or refused data file) is no fault of the program: it ends
// through Error_Exit with exit status 1 and its reason on standard error,
// without a core. Log_Warning appends to "warnings.log" and never stops
// anything.
#pragma once

#include <cstdarg>
#include <ctime>

// Records "Error #<kind><two letters of the file's base name><line>" and
// aborts. `file` is the module name as literal ("util/fastmem"). Kinds 5
// (malformed import line) and 6 (usage error) end through Error_Exit
// instead, the code followed by the reason: the last warning, when it is a
// "Usage Error: ..." line (the raise points log their reason so).
[[noreturn]] void Error_Raise(int kind, const char* file, int line);

// Records the formatted message as the process's error and aborts.
[[noreturn]] void Error_Fatal(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Records the formatted message as the process's error (errors.log and
// standard error) and ends the process with exit status 1.
[[noreturn]] void Error_Exit(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Test equipment only: called with the error's text before it is recorded
// and the process aborts. A fuzz target leaves through it (by throwing) for
// the stops its reader documents; a hook that returns lets the abort go on.
using Error_StopHook = void (*)(const char* message);
void Error_SetStopHook(Error_StopHook hook);

// Records the formatted message without stopping; shares the once-only flag.
void Error_Log(bool silent, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Error_ReportV(bool silent, const char* format, va_list args);

// Appends the formatted text (cut to 4999 characters) to "warnings.log".
void Log_Warning(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Appends one "<title> (pid=<pid>) <time> : <message>" line to a log file in
// the data directory, or in the current directory when that fails.
void Log_Append(const char* logName, const char* message);

[[noreturn]] void Error_AssertionFailed(const char* message, const char* file, int line,
                                        const char* function);

// The clock read for log lines; tests replace it to make it fail.
using Error_ClockFunction = time_t (*)(time_t*);
void Error_SetClock(Error_ClockFunction clock);

// Forgets the cached log paths; only tests call it, between test cases
// that run in one process.
void Error_ForgetLogPaths();

// Builds the error-code text into `out` (at most 200 bytes).
void Error_CodeText(char* out, int kind, const char* file, int line);

#define ZUV_ASSERT(condition, message) \
  ((condition) ? (void)0 : Error_AssertionFailed(message, __FILE__, __LINE__, __func__))
