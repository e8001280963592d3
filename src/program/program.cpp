// program/program.cpp - the zuv program's main function.
#include <errno.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "main/application.h"
#include "main/run.h"
#include "main/zuv.h"
#include "persist/fastmem_new.h"
#include "render/hooks.h"
#include "webview/webview.h"

namespace {

// Test equipment, set through the environment:
//   ZUV_TEST_KILL_AT=<moment>:N stops the process with SIGKILL, the way a
//   crash would, the N-th time it reaches the moment: "redo" (a write-back's
//   redo file is complete, no page written in place), "page" (between two
//   pages written in place), "synced" (every page in place and synced, the
//   redo file not yet emptied), "done" (after a complete write-back) or
//   "journal" (right after a journal was removed); "<moment>:N@W" counts
//   only the moments of the W-th write-back of the run.
//   ZUV_TEST_JOURNAL_FAILS_WHILE=<path>: every write to the journal, and
//   every sync of it, fails with ENOSPC while a file exists at the path.
//   ZUV_TEST_JOURNAL_BOUND=<lines>: the journal's bound in lines.
int killMoment = -1;
bool killInJournal = false;
long killCount = 0;
long killWriteBack = 0;  // with "@W": only the moments of the W-th write-back count
long writeBacks = 0;
const char* failWhile = nullptr;

void KillAt(int moment) {
  if (moment == kFastMemory_RedoSynced) ++writeBacks;
  if (killWriteBack != 0 && writeBacks != killWriteBack) return;
  if (moment == killMoment && --killCount == 0) raise(SIGKILL);
}

void KillAtJournal(int) {
  if (--killCount == 0) raise(SIGKILL);
}

bool JournalFails() {
  if (access(failWhile, F_OK) != 0) return false;
  errno = ENOSPC;
  return true;
}

ssize_t WriteUnlessFailing(void* cookie, const char* bytes, size_t size) {
  if (JournalFails()) return -1;
  return std::fwrite(bytes, 1, size, static_cast<FILE*>(cookie)) == size ? static_cast<ssize_t>(size) : -1;
}

// The position is the file's, so that the journal's byte count (what the
// data file records it holds) is what a real journal's would be.
int SeekUnderlying(void* cookie, off64_t* offset, int whence) {
  FILE* file = static_cast<FILE*>(cookie);
  if (fseeko(file, *offset, whence) != 0) return -1;
  *offset = ftello(file);
  return *offset < 0 ? -1 : 0;
}

ssize_t ReadUnderlying(void* cookie, char* bytes, size_t size) {
  size_t n = std::fread(bytes, 1, size, static_cast<FILE*>(cookie));
  return n == 0 && std::ferror(static_cast<FILE*>(cookie)) ? -1 : static_cast<ssize_t>(n);
}

FILE* underlying = nullptr;  // the file behind the journal's stream: one journal is open at a time

int CloseUnderlying(void* cookie) {
  if (cookie == underlying) underlying = nullptr;
  return std::fclose(static_cast<FILE*>(cookie));
}

int SyncUnlessFailing(FILE*) {
  if (JournalFails()) return -1;
  return underlying ? fdatasync(fileno(underlying)) : 0;
}

FILE* OpenFailingJournal(const char* path, const char* mode) {
  FILE* file = std::fopen(path, mode);
  if (!file) return nullptr;
  std::setvbuf(file, nullptr, _IONBF, 0);
  underlying = file;
  cookie_io_functions_t functions = {};
  functions.read = ReadUnderlying;
  functions.write = WriteUnlessFailing;
  functions.seek = SeekUnderlying;
  functions.close = CloseUnderlying;
  return fopencookie(file, mode, functions);
}

void InstallTestHooks() {
  if (const char* setting = std::getenv("ZUV_TEST_KILL_AT")) {
    static const char* const kMoments[] = {"redo:", "page:", "synced:", "done:"};
    for (int moment = 0; moment < 4; ++moment)
      if (std::strncmp(setting, kMoments[moment], std::strlen(kMoments[moment])) == 0) killMoment = moment;
    killInJournal = std::strncmp(setting, "journal:", 8) == 0;
    const char* colon = std::strchr(setting, ':');
    killCount = colon ? std::strtol(colon + 1, nullptr, 10) : 0;
    if (const char* at = std::strchr(setting, '@')) killWriteBack = std::strtol(at + 1, nullptr, 10);
    if (killCount > 0 && killMoment >= 0) FastMemory_SetWriteBackHook(KillAt);
    if (killCount > 0 && killInJournal) Run_SetJournalHook(KillAtJournal);
  }
  if ((failWhile = std::getenv("ZUV_TEST_JOURNAL_FAILS_WHILE"))) Run_SetJournalOpener(OpenFailingJournal, SyncUnlessFailing);
  if (const char* bound = std::getenv("ZUV_TEST_JOURNAL_BOUND")) Run_SetJournalBound(std::strtoull(bound, nullptr, 10));
}

// A run with a window system gets the GUI's seams; a BLIND one keeps the run's own answers.
int Entry(int argc, char** argv) {
  if (!Main_IsBlind()) Gui_InstallHooks();
  return Run_Entry(argc, argv);
}

}  // namespace

int main(int argc, char** argv) {
  InstallTestHooks();
  WebView_Install();
  Main_Run(argc, argv, &Entry);
  return 0;
}
