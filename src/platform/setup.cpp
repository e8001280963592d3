// platform/setup.cpp - the run's settings as the layers below the run read them.
#include "platform/setup.h"

#include <cstdio>

#include "platform/files.h"

namespace {

// Holds the process-wide settings in one object, finds message texts by line number in files, and
// forwards two calls to installed hooks. Setters write straight into the object and getters read
// it back, without a lock. A message lookup uses the two directories as they are set at that
// moment and keeps nothing from earlier lookups. Strings are handed out either as copies or as
// pointers into the object, and the pointers last only until the setting changes.
struct Settings {
  std::string dataDirectory = ".";
  std::string installDirectory;
  std::string applicationTitle;
  uint32_t chunkSize = 0;
  uint32_t byteCodeVersion = 0;
  uint32_t dataFileStamp = 0;
  bool secondInstance = false;
  bool restartRequested = false;
  bool protocolVerbose = false;
  std::string language = "en";
  Setup_Hook requestStep = nullptr;
  Setup_Hook invalidateMemoryCheck = nullptr;
};

// Built on first use, so it is ready even for code that runs during static initialisation.
Settings& settings() {
  static Settings instance;
  return instance;
}

// False only when the file does not open; a short file leaves `out` empty.
bool ReadLine(const std::string& path, unsigned number, std::string& out) {
  FILE* file = std::fopen(path.c_str(), "r");
  if (!file) return false;
  char* line = nullptr;
  size_t capacity = 0;
  // Number 0 skips the loop and leaves `out` as it came, with the file still counted as opened.
  for (unsigned index = 1; number >= 1; ++index) {
    // getline reuses and enlarges the same buffer for each line, so it is freed once, after the
    // loop.
    ssize_t length = getline(&line, &capacity, file);
    if (length < 0) break;
    if (index == number) {
      out.assign(line, static_cast<size_t>(length));
      // Removes one line ending of either kind: "Hello\r\n" and "Hello\n" both give "Hello". A
      // last line without an ending stays whole.
      if (!out.empty() && out.back() == '\n') out.pop_back();
      if (!out.empty() && out.back() == '\r') out.pop_back();
      break;
    }
  }
  free(line);
  std::fclose(file);
  return true;
}

}  // namespace

std::string Setup_GetDataDirectory() { return settings().dataDirectory; }
void Setup_SetDataDirectory(const std::string& directory) { settings().dataDirectory = directory; }

std::string Setup_GetInstallDirectory() { return settings().installDirectory; }
void Setup_SetInstallDirectory(const std::string& directory) { settings().installDirectory = directory; }

// The pointer leads into the stored string; Setup_SetApplicationTitle may invalidate it.
const char* Setup_GetApplicationTitle() { return settings().applicationTitle.c_str(); }
void Setup_SetApplicationTitle(const std::string& title) { settings().applicationTitle = title; }

uint32_t Setup_GetChunkSize() { return settings().chunkSize; }
void Setup_SetChunkSize(uint32_t megabytes) { settings().chunkSize = megabytes; }

uint32_t Setup_GetByteCodeVersion() { return settings().byteCodeVersion; }
void Setup_SetByteCodeVersion(uint32_t version) { settings().byteCodeVersion = version; }

uint32_t Run_GetDataFileStamp() { return settings().dataFileStamp; }
void Run_SetDataFileStamp(uint32_t stamp) { settings().dataFileStamp = stamp; }

bool Main_IsSecondInstance() { return settings().secondInstance; }
void Main_SetSecondInstance(bool second) { settings().secondInstance = second; }

bool Run_IsRestartRequested() { return settings().restartRequested; }
void Run_SetRestartRequested(bool requested) { settings().restartRequested = requested; }

bool Protocol_IsVerbose() { return settings().protocolVerbose; }
void Protocol_SetVerbose(bool verbose) { settings().protocolVerbose = verbose; }

// Like the title, this pointer is good only until the language is next set.
const char* Run_GetLanguage() { return settings().language.c_str(); }
// An empty language falls back to "en", so the getter does not return an empty text.
void Run_SetLanguage(const std::string& language) { settings().language = language.empty() ? "en" : language; }

// For "de" and 3 this reads the third line of "messages_de.txt"; a null language looks for
// "messages_.txt".
std::string Setup_ReadMessageLine(const char* language, unsigned number) {
  std::string name = std::string("messages_") + (language ? language : "") + ".txt";
  std::string text;
  // The first file that opens answers, even when it is too short.
  if (ReadLine(File_JoinPath(settings().dataDirectory, name), number, text)) return text;
  if (ReadLine(File_JoinPath(settings().installDirectory, name), number, text)) return text;
  return {};
}

std::string Setup_GetMessageText(const char* language, unsigned number) {
  return Setup_ReadMessageLine(language, number);
}

void Run_RequestStep() {
  if (settings().requestStep) settings().requestStep();
}

void Run_InvalidateMemoryCheck() {
  if (settings().invalidateMemoryCheck) settings().invalidateMemoryCheck();
}

// Replaces both hooks together; a null one turns its call into a no-op.
void Setup_SetRunHooks(Setup_Hook requestStep, Setup_Hook invalidateMemoryCheck) {
  settings().requestStep = requestStep;
  settings().invalidateMemoryCheck = invalidateMemoryCheck;
}
