// runtime/lowfile.h - the file back end: the "LowFile::" queries and actions on local files, the watch registry
// and the directory-listing cache.
//
// Paths are the bytes of the String argument (UTF-8; a null String is the
// empty path). No path ever reaches a shell. File kinds come from lstat, so a
// final symbolic link is never followed, except by "Writable", which asks
// access() and so follows links.
//
// Watch registry (made at the first watched read, dropped by
// LowFile_ClearWatches): one QFileSystemWatcher and a map from the exact path
// text to the set of primary ids of the values that read it. A change of the
// path (the watcher's signal, or one of the actions below) takes the entry out
// and reports every id changed; the values then read again and register anew.
//
// Directory cache: the names of a directory's entries in the order the system
// read them, without "." and "..", made at the first listing and never
// refreshed until LowFile_ClearWatches.
//
// Images are decoded by the imaging back end of the window-system layer
// (LowFile_InstallImaging); without one every image query answers nothing and
// the image actions do nothing.
#pragma once

#include <cstdint>
#include <string>

#include "type/strings_.h"

class QString;

// --- queries (system function columns) --------------------------------------

bool LowFile_Exists(const String& path);
bool LowFile_IsDirectory(const String& path);
bool LowFile_Readable(const String& path);
bool LowFile_Writable(const String& path);
bool LowFile_Creatable(const String& path);
bool LowFile_Deletable(const String& path);
bool LowFile_ValidPath(const String& text);
bool LowFile_ValidName(const String& text);
bool LowFile_IsDriveAvailable(const String& drive);

uint32_t LowFile_Size(const String& path);        // watched; low 32 bits of the lstat size
uint32_t LowFile_BlockSize(const String& path);   // watched; 512-byte blocks
uint32_t LowFile_DirectorySize(const String& directory);
uint32_t LowFile_ImageWidth(const String& path);    // watched
uint32_t LowFile_ImageHeight(const String& path);   // watched
uint32_t LowFile_ImageWidth2(const String& data);
uint32_t LowFile_ImageHeight2(const String& data);

String LowFile_ImageFormat(const String& path);   // watched
String LowFile_ImageFormat2(const String& data);
String LowFile_Resolve(const String& path);       // realpath; empty when it does not resolve
String LowFile_StripName(const String& path);
String LowFile_GetHostByName(const String& name);
String LowFile_TemporaryDir(uint32_t kind);       // 1 temporary, 2 installation, 3 data
String LowFile_DirectoryItemAlias(const String& directory, uint32_t n);
String LowFile_DirectoryItemDestination(const String& directory, uint32_t n);
String LowFile_DirectoryExtend(const String& directory, const String& name);
String LowFile_ReadBlock(const String& path, uint32_t n);        // watched; 512 bytes
String LowFile_ReadLargeBlock(const String& path, uint32_t n);   // watched; 32768 bytes

// --- actions (system methods) -----------------------------------------------

void LowFile_Create(const String& path);
void LowFile_CreateDirectory(const String& path);
void LowFile_Write(const String& path, const String& data);
void LowFile_Truncate(const String& path);
void LowFile_Delete(const String& path);
void LowFile_Rename(const String& from, const String& to);
void LowFile_TransformImage(const String& source, const String& target, uint32_t width, uint32_t height,
                            uint32_t mode);
void LowFile_PrintHtmlToPdf(const String& source, const String& target, uint32_t width, uint32_t height);
void LowFile_Rescan();

// --- for the rest of the runtime --------------------------------------------

// The value now being computed (the read stack's top) reads the path.
void LowFile_Watch(const String& path);
// The path changed: the values that read it compute again. The registry must exist.
void LowFile_Changed(const QString& path);
// For other modules that write files: LowFile_Changed when the watcher exists.
void LowFile_NotifyPathChanged(const std::string& path);
// Drops the watcher, the registry and the directory cache without reporting anything.
void LowFile_ClearWatches();
bool LowFile_MainStep();          // the step hook: never any work
void LowFile_ConnectAllHook();    // run at the start of "Client::ConnectAll": nothing
// Whether the watcher exists, and how many paths have entries (for the tests).
bool LowFile_IsWatching();
size_t LowFile_WatchedPathCount();

// --- the imaging back end, installed by the window-system layer -------------

struct LowFile_Imaging {
  // Width, height (-1 when the reader cannot tell) and format name of the image in the file, or in the bytes.
  void (*probeFile)(const std::string& path, int32_t& width, int32_t& height, std::string& format);
  void (*probeData)(const std::string& data, int32_t& width, int32_t& height, std::string& format);
  void (*transform)(const std::string& source, const std::string& target, uint32_t width, uint32_t height,
                    uint32_t mode);
  void (*printHtmlToPdf)(const std::string& source, const std::string& target, uint32_t width, uint32_t height);
};
// Copied; null removes it.
void LowFile_InstallImaging(const LowFile_Imaging* imaging);
