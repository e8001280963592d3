// main/zuv.cpp - the zuv program: the runtime's entry from the command line to the exit status.
//
// Main_Run creates the Qt application object and calls Run_Entry with the
// arguments as Qt left them. Run_Entry reads the command line, hands a
// "-join" request to a running instance, prepares the time base, the pools
// and the locale, loads the bytecode, runs the application and ends with an
// exit status, or starts the program again when the application asked for
// a restart.
#include "main/zuv.h"

#include <unistd.h>

#include <cstdio>
#include <string>

#include "error/errors.h"
#include "objects/bytecode.h"
#include "main/run.h"
#include "main/runacts.h"
#include "main/setup.h"
#include "objects/clients.h"
#include "objects/loader.h"
#include "objects/systemco.h"
#include "persist/store.h"
#include "main/lowimage.h"
#include "connect/remote.h"
#include "util/rw.h"
#include "main/application.h"
#include "platform/files.h"
#include "main/instance.h"
#include "platform/locale.h"
#include "platform/security.h"
#include "platform/setup.h"
#include "main/system.h"
#include "runtime/shareabl.h"
#include "runtime/sysseams.h"
#include "type/strings_.h"
#include "util/alarm.h"
#include "util/fastmem.h"

namespace {

// The data file is named after this; each bytecode build has one of its own.
constexpr uint32_t kDataFileStampOffset = 36;

template <class Pool>
void InitPool() {
  if (Pool::Pool().IsInitialised()) Error_Raise(7, "util/fastmem", 131);
  Pool::Init();
}

// The security contexts' answers as the system functions read them: null for none.
String AsText(const std::optional<std::string>& answer) {
  return answer ? String::FromBytes(answer->data(), static_cast<uint32_t>(answer->size())) : String();
}
template <Security_Side kSide>
String Negotiate(const String& request, uint32_t step) {
  return AsText(Security_Negotiate(kSide, std::string_view(request.data, request.length), step));
}
String SourceName(const String& name) {
  return AsText(Security_GetSourceName(std::string_view(name.data, name.length)));
}

uint32_t LastErrorCode() { return static_cast<uint32_t>(System_GetLastResult()); }

}  // namespace

void Run_InstallSystemValues() {
  static const SystemValues_Setup setup{&Setup_ParamCount, &Setup_ZvmClone};
  static const SystemValues_System system{&LastErrorCode};
  SystemValues_InstallSetup(&setup);
  SystemValues_InstallSystem(&system);
  static const SystemValues_Run run{&Run_GetUtilization};
  SystemValues_InstallRun(&run);
  static const SystemFunctions_Setup setupFunctions{&Setup_ParamString};
  SystemFunctions_InstallSetup(&setupFunctions);
  LowImage_Install();
  Remote_Install();
  static const SystemFunctions_Security security{&SourceName, &Negotiate<Security_Side::kInitiate>,
                                                 &Negotiate<Security_Side::kAccept>};
  SystemFunctions_InstallSecurity(&security);
}

uint32_t Run_OpenByteCode() {
  AutoUnlocker frame;
  ByteCode bytecode;
  std::string dataPath = Setup_GetDataByteCodePath();
  bool read = false;
  if (!dataPath.empty()) {
    read = bytecode.Read(dataPath);
    if (!read) {
      Log_Warning("Working directory bytecode compromised - using the one the install directory");
      read = bytecode.Read(Setup_GetInstallByteCodePath());
      Setup_SetZvmClone(true);
    }
  } else {
    read = bytecode.Read(Setup_GetInstallByteCodePath());
  }
  // The reader has logged why.
  if (!read) Error_Raise(6, "main/run", __LINE__);

  Client_SetInterfaceChecksums(bytecode.TierChecksums());
  // A node table found malformed while loading cannot fall back any more:
  // part of the application is built already.
  if (!Loader_LoadAll(bytecode)) Error_Raise(6, "main/run", __LINE__);
  Setup_SetByteCodeVersion(bytecode.Version());
  return bytecode.Checksum();
}

void Run_Close() {
  FastMemory_Transient::Release();
  AutoUnlocker::ForgetAll();
  std::fputs("Closing ...\n", stderr);
  std::fflush(stderr);
  System_StatusHook(0, 0, 0);
}

int Run_Entry(int argc, char** argv) {
  if (!Setup_ParseCommandLine(argc, argv)) Main_Exit(1);
  Main_SetUpInstanceMessaging();
  if (Setup_IsJoin() && Main_PassToInstance(Setup_JoinStartParameters())) Main_Exit(0);

  Alarm_Start();
  Splash_Show();
  InitPool<FastMemory_Startup>();
  InitPool<FastMemory_Transient>();
  Locale_DetectSystem();
  Shareable_OpenPhase();
  Stable_ResetSerials();
  Run_SetDataFileStamp(Run_OpenByteCode() + kDataFileStampOffset);
  Run_InstallSystemValues();

  Run_RunApplication();

  if (Run_IsRestartRequested()) {
    Splash_Close();
    File_Remove(File_JoinPath(Setup_GetDataDirectory(), ".position").c_str());
    std::string executable = Setup_GetExecutablePath();
    execv(executable.c_str(), argv);
    Error_Raise(3, "main/zuv", __LINE__);
  }
  Run_Close();
  // A data file whose last write-back the system refused: the journal kept the changes, and the run says so.
  if (Run_IsErrorExitRequested() || !Store_IsDataFileDurable()) Main_Exit(1);
  return 0;
}

