// main/setup.cpp - the command line and the process-wide settings it yields.
#include "main/setup.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include "error/errors.h"
#include "platform/files.h"
#include "platform/setup.h"
#include "main/system.h"
#include "type/numbers.h"

namespace {

// Turns the argument vector into one process-wide record, which the getters below then answer
// from. Setup_ParseCommandLine walks the words once from left to right, so an optional word counts
// only at its own place: -join, then -current or -appdata, a backend letter, the memory limit, a
// chunk size, and the rest as start parameters. On the way it passes the directories, the title
// and the chunk size to the platform settings and reads some of them back, so the order of its
// steps matters. Unusable values go to Error_Exit, and the code after such a call relies on it not
// returning.
struct CommandLine {
  bool join = false;
  std::string executablePath;
  std::string installByteCodePath;
  std::string dataByteCodePath;
  uint32_t memoryLimit = 0;     // megabytes, 0 automatic
  uint32_t chunkSize = 0;       // megabytes, 0 not given
  uint8_t backend = 0;          // 1..26, 0 none
  std::vector<std::string> startParameters;
  bool zvmClone = false;
};

// Built at the first call, so a getter used before the parse finds the defaults instead of an
// unconstructed object.
CommandLine& line() {
  static CommandLine instance;
  return instance;
}

constexpr uint32_t kMaximumMemory = 4000;
constexpr uint32_t kMinimumChunk = 20;
// Three times 1048576, so the automatic limit is a third of the physical memory, counted in
// megabytes.
constexpr uint64_t kBytesPerAutomaticMegabyte = 3145728;
constexpr uint32_t kMaximumAutomaticMemory = 1024;
constexpr unsigned kTitleLine = 214;

const char kUsage[] =
    "Usage: \n"
    "\n"
    "to run in interactive mode:\n"
    "         zuv [-join] ( [-current] | -appdata [datadir] ) [backend] [memory [server[:serverport] [reserved [lang [imagedir]]]]\n"
    "\n"
    "to run import or export in unattended mode:\n"
    "         zuv ( [-current] | -appdata [datadir] ) [backend] memory IMPORT import file [LOGIN login password] server [reserved [BLIND]]\n"
    "         zuv ( [-current] | -appdata [datadir] ) [backend] memory EXPORT export file [LOGIN login password] server [reserved [BLIND]]\n"
    "\n"
    "to open a record link file:\n"
    "         zuv [-join] ( [-current] | -appdata [datadir] ) [backend] memory OPEN linkfile\n"
    "\n"
    "to show this usage:\n"
    "         zuv ( -? | -h | --help )\n"
    "\n"
    "zuv         path to this executable\n"
    "-join       do not start a new application instance if one is already running\n"
    "-current    instruction to create auxilliary files in the current directory (this is the default when the executable name is \"zuv\")\n"
    "-appdata    instruction to create auxilliary files in the user's application data directory (this is the default when the executable\n"
    "            name is not \"zuv\")\n"
    "datadir     name of the subdirectory in the user's application data directory (\"Tolvane\" by default or the executable name when\n"
    "            not equal \"zuv\")\n"
    "backend     preferred application server instance designated by capitalized letter, ie. A, B, ...\n"
    "memory      memory limit in megabytes, 0 for automatic memory sizing (default and recommended)\n"
    "dbmem       extend step for database memory files\n"
    "server      ip address of the server proxy\n"
    "serverport  ip port of the server proxy (defaults to 5370 for raw socket connections and 80 for http connections)\n"
    "reserved    currently unused\n"
    "lang        login language CZECH for Czech, ENGLISH for English (default)\n"
    "imagedir    where to look for various image files (the directory of the executable by default)\n"
    "IMPORT      do not start interactive mode but run a saved import instead\n"
    "import      name of the saved import\n"
    "file        name of the file to import or export\n"
    "LOGIN       change user identity for the import/export first\n"
    "login       login name of the user on whose behalf to run the import/export\n"
    "password    login password of the user on whose behalf to run the import/export\n"
    "BLIND       do not show graphical user interface during the import/export\n"
    "EXPORT      do not start interactive mode but run a saved export instead\n"
    "OPEN        open a specified record link file after start\n"
    "linkfile    record link file name including path and extension\n"
    "\n";

// The comparison is exact: any other spelling or name counts as a renamed executable, which
// changes both the default data directory and what a start without arguments does.
bool IsOwnName(const std::string& name) { return name == "zuv" || name == "zuv.exe"; }

std::string InstallDirectory() {
  QDir directory(QCoreApplication::applicationDirPath());
  // Inside an application bundle the files sit in Contents/Resources.
  if (directory.dirName() == QLatin1String("MacOS")) {
    // QDir::cd leaves the directory as it is when the target does not exist, so without a
    // Resources folder the result is the parent of MacOS.
    directory.cdUp();
    directory.cd(QStringLiteral("Resources"));
  }
  // The closing slash is part of the result: the parse appends "DEFAULT.tier" to it directly.
  QString path = directory.absolutePath() + QLatin1Char('/');
  return QDir::toNativeSeparators(path).toUtf8().toStdString();
}

// A directory or a FIFO of that name is no bytecode file (and opening a FIFO
// for reading would wait for a writer).
bool OpensForReading(const std::string& path) {
  int fd = -1;
  if (!File_Open(fd, path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)) return false;
  struct stat status;
  // Asks the open descriptor rather than the path, so the answer concerns the very file that was
  // opened.
  bool regular = fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
  File_Close(fd);
  return regular;
}

// Step 7: "Tolvane", a blank and line 214 of the English messages when
// there is one; the first at sign becomes "62".
std::string ApplicationTitle() {
  std::string title = "Tolvane";
  std::string extension = Setup_ReadMessageLine("en", kTitleLine);
  if (!extension.empty()) title += " " + extension;
  size_t at = title.find('@');
  if (at != std::string::npos) title.replace(at, 1, "62");
  return title;
}

// The second character is read only after a capital was found, so an empty word is no overrun.
// "AB" is no backend and is read as the memory limit instead.
bool IsBackendWord(const char* word) { return word[0] >= 'A' && word[0] <= 'Z' && word[1] == '\0'; }

// Steps 10 and 11: the word read as megabytes with the English locale.
uint32_t MemoryWord(const char* word) {
  if (std::strcmp(word, "0") == 0) return 0;
  Number number = Number::FromLocaleText(word, "en_US");
  if (number.IsNull()) Error_Exit("Usage Error: Cannot interpret memory limit \"%s\"!", word);
  // The sign is tested before the conversion, because the result of ToNatural is unsigned.
  if (number.raw < 0) Error_Exit("Usage Error: Memory limit must not be negative!");
  uint32_t megabytes = number.ToNatural();
  // Zero in another spelling than "0" passes as automatic. A positive value that converts to 0 is
  // refused, since it would otherwise switch to automatic sizing unnoticed.
  if (number.raw != 0 && (megabytes < 1 || megabytes > kMaximumMemory))
    Error_Exit("Usage Error: Memory limit too big, must be <= %u!", kMaximumMemory);
  return megabytes;
}

// Takes the text after the colon. Zero is refused here, unlike for the memory limit, because a
// stored 0 means that no chunk size was given; ":20" is the smallest accepted word.
uint32_t ChunkWord(const char* rest) {
  Number number = Number::FromLocaleText(rest, "en_US");
  if (number.IsNull()) Error_Exit("Usage Error: Cannot interpret chunk size \"%s\"!", rest);
  if (number.raw <= 0) Error_Exit("Usage Error: Chunk size must be positive!");
  uint32_t megabytes = number.ToNatural();
  if (megabytes < kMinimumChunk) Error_Exit("Usage Error: Chunk size must be at least %u (MB)", kMinimumChunk);
  return megabytes;
}

}  // namespace

// With a first argument, that word alone decides; without one, the bare name "zuv" asks for the
// usage while a renamed executable starts normally. No setting is touched, so it may be called
// before the parse.
bool Setup_IsUsageRequest(int argc, char** argv) {
  if (argc > 1 && argv[1])
    return std::strcmp(argv[1], "-?") == 0 || std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0;
  return IsOwnName(File_BaseName(argc > 0 && argv[0] ? argv[0] : "zuv"));
}

// Answers false only for a usage request, before any setting is stored. The QCoreApplication must
// exist by then, as the paths come from it. Earlier settings are not cleared: a second parse would
// append to the start parameters unless Setup_Reset ran between.
bool Setup_ParseCommandLine(int argc, char** argv) {
  CommandLine& settings = line();
  std::string executable = File_BaseName(argc > 0 && argv[0] ? argv[0] : "zuv");
  bool ownName = IsOwnName(executable);
  int next = 1;
  auto more = [&] { return next < argc && argv[next] != nullptr; };

  if (Setup_IsUsageRequest(argc, argv)) {
    std::fputs(kUsage, stderr);
    std::fflush(stderr);
    return false;
  }

  Setup_SetInstallDirectory(InstallDirectory());
  settings.executablePath = QCoreApplication::applicationFilePath().toUtf8().toStdString();

  if (more() && std::strcmp(argv[next], "-join") == 0) {
    settings.join = true;
    ++next;
  }
  // Only one of the two options is taken; the other, if it follows, is read as the memory limit.
  bool current = false;
  bool appData = false;
  std::string appDataName = ownName ? "Tolvane" : executable;
  if (more() && std::strcmp(argv[next], "-current") == 0) {
    current = true;
    ++next;
  } else if (more() && std::strcmp(argv[next], "-appdata") == 0) {
    appData = true;
    ++next;
    // Whatever follows is the name, even a word that looks like a backend.
    if (more()) appDataName = argv[next++];
  }
  // Without either option the name decides: "zuv" keeps its data in the current directory, a
  // renamed executable in the application data directory under its own name.
  if (current || (!appData && ownName)) {
    Setup_SetDataDirectory(File_RealPath("."));
  } else {
    std::string directory = File_AppDataDirectory(appDataName.c_str());
    // A run in a directory other than its own would leave its data where the user never looks.
    if (directory.empty() || !File_ChangeDirectory(directory.c_str())) {
      Setup_SetApplicationTitle(ApplicationTitle());   // the log line's, as far as it is known yet
      Error_Exit("Usage Error: Cannot use data directory \"%s\"!", appDataName.c_str());
    }
    Setup_SetDataDirectory(directory);
  }

  Setup_SetApplicationTitle(ApplicationTitle());

  settings.installByteCodePath = Setup_GetInstallDirectory() + "DEFAULT.tier";
  std::string dataByteCode = File_JoinPath(Setup_GetDataDirectory(), "DEFAULT.tier");
  // An empty path tells that the data directory holds no readable bytecode file. The install path
  // above is stored unchecked.
  settings.dataByteCodePath = OpensForReading(dataByteCode) ? dataByteCode : std::string();

  // 'A' becomes 1 and 'Z' 26, which leaves 0 for none. For example "C 512 :64 OPEN a.lnk" gives
  // backend 3, limit 512, chunk 64 and the start parameters "OPEN" and "a.lnk".
  if (more() && IsBackendWord(argv[next])) settings.backend = static_cast<uint8_t>(argv[next++][0] - 'A' + 1);
  // Start parameters can only follow a memory word, so automatic sizing must be spelled "0" before
  // them. A chunk word counts only directly after it.
  if (more()) {
    settings.memoryLimit = MemoryWord(argv[next++]);
    if (more() && argv[next][0] == ':') settings.chunkSize = ChunkWord(argv[next++] + 1);
  }
  while (more()) settings.startParameters.emplace_back(argv[next++]);

  // Has to follow both size words, since the chunk falls back to the memory limit.
  Setup_SetChunkSize(Setup_GetMemoryChunk());
  return true;
}

bool Setup_IsJoin() { return line().join; }
std::string Setup_GetExecutablePath() { return line().executablePath; }
std::string Setup_GetInstallByteCodePath() { return line().installByteCodePath; }
std::string Setup_GetDataByteCodePath() { return line().dataByteCodePath; }
uint8_t Setup_GetPreferredBackend() { return line().backend; }
uint32_t Setup_GetMemoryLimit() { return line().memoryLimit; }

uint32_t Setup_GetCriticalMemoryLimit() {
  if (line().memoryLimit != 0) return line().memoryLimit;
  // 2 GiB give 2147483648 / 3145728 = 682 megabytes; from 3 GiB on the result stays at 1024. The
  // cap is applied before the narrowing cast, so nothing is cut off.
  uint64_t megabytes = System_PhysicalMemory() / kBytesPerAutomaticMegabyte;
  return megabytes > kMaximumAutomaticMemory ? kMaximumAutomaticMemory : static_cast<uint32_t>(megabytes);
}

// "512" alone gives a chunk of 512 and "512 :64" one of 64; with automatic memory and no chunk
// word the answer is 0.
uint32_t Setup_GetMemoryChunk() { return line().chunkSize != 0 ? line().chunkSize : line().memoryLimit; }
bool Setup_IsAutomaticMemory() { return line().memoryLimit == 0; }
std::string Setup_GetJournalPath() { return File_JoinPath(Setup_GetDataDirectory(), "backup.zbak"); }
// Looks at the disk on each call, so the answer changes once the journal is created or removed.
bool Setup_HasJournal() { return QFileInfo::exists(QString::fromUtf8(Setup_GetJournalPath().c_str())); }
// Refers to the live list, which Setup_Reset empties; copy it to keep it longer.
const std::vector<std::string>& Setup_GetStartParameters() { return line().startParameters; }

// No command-line word sets this flag; it stays false until the setter is called.
bool Setup_IsZvmClone() { return line().zvmClone; }
void Setup_SetZvmClone(bool clone) { line().zvmClone = clone; }

uint32_t Setup_ParamCount() { return static_cast<uint32_t>(line().startParameters.size()); }

// Counts from 1, so index 0 and those past Setup_ParamCount answer the empty text.
String Setup_ParamString(uint32_t index) {
  const std::vector<std::string>& parameters = line().startParameters;
  if (index == 0 || index > parameters.size()) return String::FromCString("");
  const std::string& parameter = parameters[index - 1];
  return String::FromBytes(parameter.data(), static_cast<uint32_t>(parameter.size()));
}

// Each parameter ends with a zero byte and one more closes the message: "OPEN" and "a" give 8
// bytes, no parameters a single zero. Use the string's size, as a C string would end after the
// first parameter.
std::string Setup_JoinStartParameters() {
  std::string message;
  for (const std::string& parameter : line().startParameters) {
    message += parameter;
    message += '\0';
  }
  message += '\0';
  return message;
}

// Clears only this record; the directories, title and chunk size already passed to the platform
// settings stay.
void Setup_Reset() { line() = CommandLine(); }
