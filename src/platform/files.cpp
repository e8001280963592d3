// platform/files.cpp - the file wrappers every file-touching module goes through.
#include "platform/files.h"

#include <fcntl.h>
#include <libgen.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include "error/errors.h"

namespace {

// Reads errno, so it must run straight after the failed call, before anything else can overwrite
// it.
bool Retry() { return errno == EINTR || errno == EAGAIN; }

}  // namespace

bool File_Remove(const char* path) { return std::remove(path) == 0; }
bool File_RemoveDirectory(const char* path) { return rmdir(path) == 0; }
bool File_MakeDirectory(const char* path) { return mkdir(path, 0774) == 0; }
bool File_ChangeDirectory(const char* path) { return chdir(path) == 0; }
bool File_Rename(const char* from, const char* to) { return std::rename(from, to) == 0; }

namespace {

// The kernel uses the mode only when the flags create a file, and takes the umask off it. On
// failure fd is left negative.
bool OpenWithMode(int& fd, const char* path, int flags, mode_t mode) {
  do {
    fd = open(path, flags, mode);
  } while (fd < 0 && Retry());
  return fd >= 0;
}

}  // namespace

bool File_Open(int& fd, const char* path, int flags) { return OpenWithMode(fd, path, flags, 0664); }
bool File_OpenPrivate(int& fd, const char* path, int flags) { return OpenWithMode(fd, path, flags, 0600); }

bool File_Close(int fd) {
  int result;
  do {
    result = close(fd);
  } while (result != 0 && Retry());
  return result == 0;
}

namespace {

// Reads until `size` bytes are there or the file ends; -1 on an error.
ssize_t ReadLoop(int fd, void* buffer, size_t size) {
  char* cursor = static_cast<char*>(buffer);
  size_t done = 0;
  // A pipe may hand over 10 bytes as 4 and then 6; each pass asks only for the rest. A size of 0
  // returns 0 without a read.
  while (done < size) {
    ssize_t n = read(fd, cursor + done, size - done);
    if (n < 0) {
      if (Retry()) continue;
      // Bytes already read stay in the buffer, but their count is lost to the caller.
      return -1;
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

}  // namespace

ssize_t File_Read(int fd, void* buffer, size_t size) { return ReadLoop(fd, buffer, size); }

void File_ReadAll(int fd, void* buffer, size_t size) {
  ssize_t done = ReadLoop(fd, buffer, size);
  // The error test must come first: -1 cast to size_t is the largest value and would pass the
  // length test below.
  if (done < 0) Error_Raise(3, "platform/files", 323);
  if (static_cast<size_t>(done) < size) Error_Raise(3, "platform/files", 324);
}

// Only failures are repeated; a short write is returned as it is, so the caller must compare the
// result with length.
ssize_t File_Write(int fd, const void* bytes, size_t length) {
  ssize_t n;
  do {
    n = write(fd, bytes, length);
  } while (n < 0 && Retry());
  return n;
}

void File_WriteAll(int fd, const void* bytes, size_t length) {
  const char* cursor = static_cast<const char*>(bytes);
  size_t done = 0;
  while (done < length) {
    ssize_t n = write(fd, cursor + done, length - done);
    if (n < 0) {
      if (Retry()) continue;
      Error_Raise(3, "platform/files", 358);
    }
    // A write that makes no progress would loop for ever.
    if (n == 0) Error_Raise(3, "platform/files", 360);
    done += static_cast<size_t>(n);
  }
}

// From the end, offset 0 gives the file's size and a negative offset lands before the end.
off_t File_Seek(int fd, off_t offset, bool fromStart) {
  return lseek(fd, offset, fromStart ? SEEK_SET : SEEK_END);
}

bool File_Truncate(int fd, off_t length) { return ftruncate(fd, length) == 0; }

int File_Hold(const char* path) {
  for (;;) {
    int fd = -1;
    if (!File_Open(fd, path, O_RDONLY | O_CLOEXEC)) return -1;
    int locked;
    do {
      // LOCK_NB reports a lock held elsewhere as EWOULDBLOCK, which on Linux equals EAGAIN. The
      // loop therefore tests EINTR alone; Retry() would spin until the holder let go.
      locked = flock(fd, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
      File_Close(fd);
      return kFile_HeldElsewhere;
    }
    struct stat held, named;
    // The lock belongs to the opened inode, not to the path. If another file is renamed onto the
    // path between open and flock, the two inode numbers differ and the new file is tried. Inode
    // numbers are unique only within one device, hence st_dev.
    if (fstat(fd, &held) == 0 && stat(path, &named) == 0 && held.st_ino == named.st_ino && held.st_dev == named.st_dev)
      return fd;
    // Renamed or removed by its holder while this lock was taken: look again.
    File_Close(fd);
  }
}

std::string File_BaseName(const char* path) {
  // basename may write into its argument, so it gets a copy.
  std::string copy(path);
  return basename(copy.data());
}

std::string File_RealPath(const char* path) {
  char resolved[PATH_MAX];
  if (!realpath(path, resolved)) return {};
  return resolved;
}

std::string File_JoinPath(const std::string& directory, const std::string& name) {
  // An empty directory yields the bare name, not "/name", which would point at the root.
  if (directory.empty() || directory.back() == '/') return directory + name;
  return directory + "/" + name;
}

std::string File_AppDataDirectory(const char* applicationName) {
  // Qt builds the location from both names, so they are set, process-wide, before it is asked.
  QCoreApplication::setOrganizationName(QStringLiteral("Quillmoor"));
  QCoreApplication::setApplicationName(QString::fromUtf8(applicationName));
  QStringList locations = QStandardPaths::standardLocations(QStandardPaths::AppLocalDataLocation);
  QString directory = locations.isEmpty() ? QString() : locations.first();
  if (directory.isEmpty()) return std::string();
  // A directory made here is the owner's alone: its data file holds the servers' signatures.
  if (!QDir(directory).exists()) {
    // mkpath also creates missing parents; only the last directory has its permissions narrowed,
    // and one that already existed keeps its own.
    if (!QDir().mkpath(directory)) return std::string();
    QFile::setPermissions(directory, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  }
  return QDir::toNativeSeparators(directory).toUtf8().toStdString();
}
