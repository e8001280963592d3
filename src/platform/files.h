// platform/files.h - the file wrappers every file-touching module goes through.
//
// Paths are UTF-8 byte strings with "/" as separator. Interrupted calls
// (EINTR, EAGAIN) are retried at once; failures are reported as results and
// leave errno as the system set it, except in the two "All" operations,
// which end the process.
#pragma once

#include <sys/types.h>

#include <string>

bool File_Remove(const char* path);
bool File_RemoveDirectory(const char* path);
bool File_MakeDirectory(const char* path);      // mode 0774
bool File_ChangeDirectory(const char* path);
bool File_Rename(const char* from, const char* to);
bool File_Open(int& fd, const char* path, int flags);   // mode 0664 for new files
// A new file is the owner's alone (0600): the data file holds the servers' signatures.
bool File_OpenPrivate(int& fd, const char* path, int flags);
bool File_Close(int fd);
ssize_t File_Read(int fd, void* buffer, size_t size);   // until full or end of file; -1 on error
void File_ReadAll(int fd, void* buffer, size_t size);   // exactly size bytes, or fatal
ssize_t File_Write(int fd, const void* bytes, size_t length);   // one write
void File_WriteAll(int fd, const void* bytes, size_t length);   // every byte, or fatal
off_t File_Seek(int fd, off_t offset, bool fromStart);  // new position or -1
bool File_Truncate(int fd, off_t length);
// An exclusive flock on the file now at `path`, held by a descriptor of its
// own (flocks belong to open file descriptions; closed on exec) until it is
// closed: the descriptor; -1 when nothing opens there (errno as the open
// left it); kFile_HeldElsewhere when another open description holds it. A
// file renamed or removed while it was being locked is looked up again.
constexpr int kFile_HeldElsewhere = -2;
int File_Hold(const char* path);
std::string File_BaseName(const char* path);
std::string File_RealPath(const char* path);           // empty when it does not resolve
std::string File_JoinPath(const std::string& directory, const std::string& name);
// The user's application-data directory for `applicationName`, created if
// missing; empty when it cannot be created (a name too long to be a
// directory's, no permission).
std::string File_AppDataDirectory(const char* applicationName);
