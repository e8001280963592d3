// runtime/lowfile.cpp - the file back end.
#include "runtime/lowfile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFileSystemWatcher>
#include <QStandardPaths>
#include <QString>
#include <map>
#include <set>
#include <vector>

#include "error/errors.h"
#include "events/depend.h"
#include "platform/files.h"
#include "platform/setup.h"
#include "util/registry.h"

namespace {

// Answers questions about files, reads and changes them, and tells dependent readers when a path
// changes. Queries that call LowFile_Watch record a reader id under the path text. A watcher
// signal, or the report that some actions send, reaches LowFile_Changed, which drops the entry and
// passes on its ids, so a reader must watch again to hear of later changes. Directory listings are
// cached apart from this and stay until LowFile_ClearWatches. Image work goes through installed
// hooks; without them the probes give zero sizes and empty formats.
enum class Kind { kMissing, kDirectory, kRegular, kLink, kOther };

std::string PathOf(const String& path) { return path.ToStd(); }

String Text(const std::string& bytes) { return String::FromBytes(bytes.data(), static_cast<uint32_t>(bytes.size())); }
String Empty() { return String::FromBytes("", 0); }

// Uses lstat, so a symbolic link is kLink whatever it points to, even nothing. Any lstat failure,
// not just an absent name, gives kMissing, and `out` is then left unwritten.
Kind KindOf(const std::string& path, struct stat* out = nullptr) {
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0) return Kind::kMissing;
  if (out) *out = info;
  if (S_ISDIR(info.st_mode)) return Kind::kDirectory;
  if (S_ISREG(info.st_mode)) return Kind::kRegular;
  if (S_ISLNK(info.st_mode)) return Kind::kLink;
  return Kind::kOther;
}

bool Exists(const std::string& path) {
  Kind kind = KindOf(path);
  return kind == Kind::kDirectory || kind == Kind::kRegular || kind == Kind::kLink;
}

// The text before the last "/"; without one, the current directory resolved.
std::string Parent(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return File_RealPath(".");
  return path.substr(0, slash);
}

// A directory itself (not a link to one) that may be written.
bool ParentWritable(const std::string& path) {
  std::string parent = Parent(path);
  return KindOf(parent) == Kind::kDirectory && access(parent.c_str(), W_OK) == 0;
}

// --- watch registry and directory cache ---

struct Registry {
  QFileSystemWatcher* watcher = nullptr;
  // Keyed by the exact text given to LowFile_Watch, without normalising, so "a/b" and "a/./b" are
  // separate entries. The set makes repeated reads by one id count once.
  std::map<std::string, std::set<uint32_t> > readers;
};
Registry* registry = nullptr;
std::map<std::string, std::vector<std::string> >* listings = nullptr;

LowFile_Imaging imaging{};

void Report(const std::string& path) { LowFile_NotifyPathChanged(path); }

// The reference points into the cache and dangles once LowFile_ClearWatches runs; adding other
// directories does not move it. Names keep the order of readdir, which is unsorted, so item
// numbers hold only as long as the cached list does. A directory that cannot be opened is cached
// as empty.
const std::vector<std::string>& Listing(const std::string& directory) {
  if (!listings) listings = new std::map<std::string, std::vector<std::string> >();
  auto found = listings->find(directory);
  if (found != listings->end()) return found->second;
  std::vector<std::string> names;
  if (DIR* dir = opendir(directory.c_str())) {
    while (dirent* entry = readdir(dir)) {
      std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(std::move(name));
    }
    if (closedir(dir) != 0) Error_Raise(3, "persist/lowfile", 277);
  }
  return listings->emplace(directory, std::move(names)).first->second;
}

String ItemName(const String& directory, uint32_t n) {
  const std::vector<std::string>& names = Listing(PathOf(directory));
  // Item numbers start at 1; 0 or a number past the end gives an empty String, which
  // LowFile_DirectoryItemDestination takes as no item.
  if (n == 0 || n > names.size()) return Empty();
  return Text(names[n - 1]);
}

// Blocks are numbered from 1: with 512-byte blocks, n = 3 starts at offset 1024. The last block
// may be short, and a file that cannot be opened or a block past its end gives an empty String.
template <size_t BlockSize>
String ReadBlock(const String& path, uint32_t n) {
  LowFile_Watch(path);
  int fd = -1;
  if (!File_Open(fd, PathOf(path).c_str(), O_RDONLY)) return Empty();
  char buffer[BlockSize];
  String result = Empty();
  // Block 0 wraps to the last 32-bit block number and so lies past any file.
  off_t offset = static_cast<off_t>(static_cast<uint32_t>(n - 1)) * static_cast<off_t>(BlockSize);
  if (File_Seek(fd, offset, true) == offset) {
    ssize_t got = File_Read(fd, buffer, BlockSize);
    if (got > 0) result = String::FromBytes(buffer, static_cast<uint32_t>(got));
  }
  if (!File_Close(fd)) Error_Raise(3, "persist/lowfile", 518);
  return result;
}

struct ImageInfo {
  int32_t width = -1;
  int32_t height = -1;
  std::string format;
};

ImageInfo ProbeFile(const String& path) {
  LowFile_Watch(path);
  ImageInfo info;
  if (imaging.probeFile) imaging.probeFile(PathOf(path), info.width, info.height, info.format);
  return info;
}

// The String holds the image bytes, not a path, so there is nothing to watch; PathOf serves only
// as the conversion to std::string.
ImageInfo ProbeData(const String& data) {
  ImageInfo info;
  if (imaging.probeData) imaging.probeData(PathOf(data), info.width, info.height, info.format);
  return info;
}

uint32_t Dimension(int32_t value) { return value > 0 ? static_cast<uint32_t>(value) : 0; }

}  // namespace

// --- queries ---

bool LowFile_Exists(const String& path) { return Exists(PathOf(path)); }
bool LowFile_IsDirectory(const String& path) { return KindOf(PathOf(path)) == Kind::kDirectory; }
bool LowFile_Readable(const String& path) {
  std::string name = PathOf(path);
  return KindOf(name) == Kind::kRegular && access(name.c_str(), R_OK) == 0;
}
bool LowFile_Writable(const String& path) { return access(PathOf(path).c_str(), W_OK) == 0; }
// Creating or deleting an entry changes the parent directory, hence the write test there, here and
// in LowFile_Deletable; the file's own permission bits play no part.
bool LowFile_Creatable(const String& path) {
  std::string name = PathOf(path);
  return !Exists(name) && ParentWritable(name);
}
bool LowFile_Deletable(const String& path) {
  std::string name = PathOf(path);
  return Exists(name) && ParentWritable(name);
}
bool LowFile_ValidPath(const String& text) { return text.ByteCount() > 0; }
bool LowFile_ValidName(const String& text) {
  if (text.ByteCount() == 0) return false;
  for (uint32_t i = 0; i < text.ByteCount(); ++i)
    switch (text.Data()[i]) {
      case '"': case '/': case ':': case '<': case '>': case '\\': case '|':
        return false;
      default:
        break;
    }
  return true;
}
bool LowFile_IsDriveAvailable(const String&) { return false; }

uint32_t LowFile_Size(const String& path) {
  // Watched before the test, so that a reader told 0 for a missing path is registered for it too.
  LowFile_Watch(path);
  struct stat info {};
  if (KindOf(PathOf(path), &info) == Kind::kMissing) return 0;
  return static_cast<uint32_t>(info.st_size);
}

uint32_t LowFile_BlockSize(const String& path) {
  LowFile_Watch(path);
  struct stat info {};
  if (KindOf(PathOf(path), &info) == Kind::kMissing) return 0;
  uint32_t size = static_cast<uint32_t>(info.st_size);
  // Rounds up without the wrap that size + 511 could have: 512 bytes give 511 / 512 + 1 = 1 block
  // and 513 give 2. Zero is handled apart because 0 - 1 would wrap.
  return size == 0 ? 0 : (size - 1) / 512 + 1;
}

uint32_t LowFile_DirectorySize(const String& directory) {
  return static_cast<uint32_t>(Listing(PathOf(directory)).size());
}

uint32_t LowFile_ImageWidth(const String& path) { return Dimension(ProbeFile(path).width); }
uint32_t LowFile_ImageHeight(const String& path) { return Dimension(ProbeFile(path).height); }
uint32_t LowFile_ImageWidth2(const String& data) { return Dimension(ProbeData(data).width); }
uint32_t LowFile_ImageHeight2(const String& data) { return Dimension(ProbeData(data).height); }
String LowFile_ImageFormat(const String& path) { return Text(ProbeFile(path).format); }
String LowFile_ImageFormat2(const String& data) { return Text(ProbeData(data).format); }

String LowFile_Resolve(const String& path) { return Text(File_RealPath(PathOf(path).c_str())); }
String LowFile_StripName(const String& path) { return Text(File_BaseName(PathOf(path).c_str())); }
String LowFile_GetHostByName(const String& name) { return name.IsNull() ? Empty() : name; }

String LowFile_TemporaryDir(uint32_t kind) {
  switch (kind) {
    case 1:
      return String::FromQString(QStandardPaths::writableLocation(QStandardPaths::TempLocation));
    case 2:
      return Text(Setup_GetInstallDirectory());
    case 3:
      return Text(Setup_GetDataDirectory());
    default:
      return Empty();
  }
}

String LowFile_DirectoryItemAlias(const String& directory, uint32_t n) { return ItemName(directory, n); }

String LowFile_DirectoryItemDestination(const String& directory, uint32_t n) {
  String name = ItemName(directory, n);
  if (name.ByteCount() == 0) return Empty();
  return LowFile_DirectoryExtend(directory, name);
}

String LowFile_DirectoryExtend(const String& directory, const String& name) {
  // As every joined text: one longer than a String may be is null.
  std::string joined = File_JoinPath(PathOf(directory), PathOf(name));
  return joined.size() > MAXSTRINGLENGTH ? String() : Text(joined);
}

String LowFile_ReadBlock(const String& path, uint32_t n) { return ReadBlock<512>(path, n); }
String LowFile_ReadLargeBlock(const String& path, uint32_t n) { return ReadBlock<32768>(path, n); }

// --- actions ---

void LowFile_Create(const String& path) {
  int fd = -1;
  // O_EXCL makes the open fail on a path that exists, so an existing file is left alone and the
  // call just returns.
  if (!File_Open(fd, PathOf(path).c_str(), O_CREAT | O_EXCL | O_RDWR)) return;
  if (!File_Close(fd)) Error_Raise(3, "persist/lowfile", 652);
}

void LowFile_CreateDirectory(const String& path) { File_MakeDirectory(PathOf(path).c_str()); }

void LowFile_Write(const String& path, const String& data) {
  std::string name = PathOf(path);
  int fd = -1;
  // Without O_CREAT a missing file is not made; the call then returns with nothing written or
  // reported.
  if (!File_Open(fd, name.c_str(), O_WRONLY | O_APPEND)) return;
  const char* bytes = data.Data();
  size_t left = data.ByteCount();
  // One write may take only part of the data, so the loop advances by what was taken. A result of
  // 0 counts as failure, since retrying it could go on forever.
  while (left > 0) {
    ssize_t written = File_Write(fd, bytes, left);
    if (written <= 0) Error_Raise(3, "persist/lowfile", 669);
    bytes += written;
    left -= static_cast<size_t>(written);
  }
  if (!File_Close(fd)) Error_Raise(3, "persist/lowfile", 674);
  Report(name);
}

void LowFile_Truncate(const String& path) {
  std::string name = PathOf(path);
  int res = truncate(name.c_str(), 0);
  if (res != 0) Log_Warning("truncate with res=%d : %s", res, name.c_str());
  Report(name);
}

void LowFile_Delete(const String& path) {
  std::string name = PathOf(path);
  if (!File_Remove(name.c_str())) File_RemoveDirectory(name.c_str());
  Report(name);
}

void LowFile_Rename(const String& from, const String& to) {
  std::string source = PathOf(from);
  std::string name = PathOf(to);
  // The new name is joined to the source's own parent, so "/a/b" with "c" becomes "/a/c".
  File_Rename(source.c_str(), File_JoinPath(Parent(source), name).c_str());
  Report(source);
  Report(name);
}

void LowFile_TransformImage(const String& source, const String& target, uint32_t width, uint32_t height,
                            uint32_t mode) {
  std::string written = PathOf(target);
  if (imaging.transform) imaging.transform(PathOf(source), written, width, height, mode);
  Report(written);
}

void LowFile_PrintHtmlToPdf(const String& source, const String& target, uint32_t width, uint32_t height) {
  if (imaging.printHtmlToPdf) imaging.printHtmlToPdf(PathOf(source), PathOf(target), width, height);
}

// The reader ids are dropped along with the cached listings, and come back only as readers call
// LowFile_Watch again.
void LowFile_Rescan() {
  LowFile_ClearWatches();
  Startable_RequestStart();
}

// --- watching ---

void LowFile_Watch(const String& path) {
  if (!registry) {
    registry = new Registry();
    registry->watcher = new QFileSystemWatcher();
    auto changed = [](const QString& changedPath) { LowFile_Changed(changedPath); };
    // The watcher is also the context object, so deleting it in LowFile_ClearWatches ends both
    // connections.
    QObject::connect(registry->watcher, &QFileSystemWatcher::fileChanged, registry->watcher, changed);
    QObject::connect(registry->watcher, &QFileSystemWatcher::directoryChanged, registry->watcher, changed);
  }
  uint32_t id = Depend_LastRead();
  std::string key = PathOf(path);
  auto found = registry->readers.find(key);
  if (found != registry->readers.end()) {
    found->second.insert(id);
    return;
  }
  // A missing path is refused by the watcher; the entry is kept all the same.
  if (!key.empty()) registry->watcher->addPath(QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size())));
  registry->readers[key].insert(id);
}

void LowFile_Changed(const QString& path) {
  if (!registry) Error_Raise(7, "persist/lowfile", 855);
  QByteArray bytes = path.toUtf8();
  auto found = registry->readers.find(std::string(bytes.constData(), static_cast<size_t>(bytes.size())));
  if (found == registry->readers.end()) return;
  // The ids are moved out and the entry erased before the loop, so a LowFile_Watch of the same
  // path during it makes a fresh entry instead of altering the set being walked.
  std::set<uint32_t> ids = std::move(found->second);
  registry->readers.erase(found);
  if (ids.empty()) return;
  // Removed so that the next LowFile_Watch adds the path anew, which matters because
  // QFileSystemWatcher stops following a file that was deleted or renamed. It must come before the
  // loop, or it would undo a watch set up during it.
  registry->watcher->removePath(path);
  for (uint32_t id : ids) Depend_PrimaryChanged(id);
}

void LowFile_NotifyPathChanged(const std::string& path) {
  // LowFile_Changed raises an error without a registry, and an action may run before anything is
  // watched.
  if (!registry) return;
  LowFile_Changed(QString::fromUtf8(path.data(), static_cast<qsizetype>(path.size())));
}

void LowFile_ClearWatches() {
  if (registry) {
    delete registry->watcher;
    delete registry;
    registry = nullptr;
  }
  // Stands outside the registry test because Listing does not watch, so listings can exist without
  // a registry.
  delete listings;
  listings = nullptr;
}

bool LowFile_MainStep() { return false; }
void LowFile_ConnectAllHook() {}

bool LowFile_IsWatching() { return registry != nullptr; }
// Counts paths, not readers, and includes missing paths that the watcher refused.
size_t LowFile_WatchedPathCount() { return registry ? registry->readers.size() : 0; }

// The table is copied, so later edits to the caller's have no effect; null takes out every hook.
void LowFile_InstallImaging(const LowFile_Imaging* installed) { imaging = installed ? *installed : LowFile_Imaging{}; }
