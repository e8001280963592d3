// render/pixmaps.h - pixmaps from the application's image bytes, and the mouse cursor.
//
// Image bytes are pictures in any format Qt reads, SVG documents rendered
// at the size they are shown, "TEXT" followed by a text drawn as a picture,
// or "SP_LineEditClearButton" for the style's clear-button icon. They come
// from the application and are outside input: every decode runs under a
// pixel-size limit, and joined image parts stop at 10,000,000 bytes.
// Pixmaps are cached by (bytes, size), where the size is (0, 0) except for
// an SVG document asked for at a non-zero size, so a picture is decoded once.
//
// The cursor: the busy (wait) cursor while the GUI action queue waits, and
// a custom cursor from a file in the Windows cursor format, read here:
//
//   offset      size  field                         requirement
//   0           2     reserved                      0
//   2           2     type                          2 (cursor)
//   4           2     image count n                 1 or more
//   6           16n   directory entries; the first entry's hot spot x, y at 10 and 12
//   6+16n       4     bitmap header size            40
//   +4          4     width w                       1 to 256
//   +8          4     height                        twice the cursor's height h, h 1 to 256
//   +12         2     planes                        1
//   +14         2     bits per pixel                1
//   +16         4     compression                   0
//   +48               XOR mask, then AND mask: h rows each, bottom row first;
//                     a row is groups of 32 pixels stored as 4 bytes, most
//                     significant bit leftmost
//
// Pixel colours by (AND, XOR): (0,0) opaque black, (0,1) opaque white,
// (1,0) transparent, (1,1) semi-transparent grey (screen inversion).
// All numbers are little-endian. At most one entry of ours stands on Qt's
// override-cursor stack: the wait cursor or the custom cursor.
#pragma once

#include <QCursor>
#include <QImage>
#include <QPixmap>

#include <cstdint>
#include <string>

class String;

// The largest joined image, in bytes.
constexpr size_t kScreen_ImagePartLimit = 10000000;

QPixmap Screen_PixmapFromData(const std::string& bytes, uint32_t width, uint32_t height);
QPixmap Screen_PixmapFromString(const String& value);
// Whether the bytes begin with the exact SVG 1.1 prologue.
bool Screen_IsSvg(const std::string& bytes);
// Decodes image bytes under the pixel-size limit; null when they do not decode or are too large.
QImage Screen_DecodeImage(const std::string& bytes);
// Appends one part of a joined image; false, appending nothing, when the join would pass the limit.
bool Screen_AppendImagePart(std::string& joined, const char* bytes, size_t count);

// What the cursor parser found: ok, or one of the three warnings.
enum class Screen_CursorResult { kOk, kDirectoryWrong, kHeaderWrong, kBitmapsShort };
// Parses cursor file bytes into its image and hot spot.
Screen_CursorResult Screen_ParseCursor(const std::string& bytes, QImage& image, int& hotX, int& hotY);

// The cursor of the file; the arrow for an unreadable or malformed one (with a warning).
QCursor Screen_LoadCursor(const std::string& path);
void Screen_SetBusy(bool busy);
void Screen_SetCursorFile(const std::string& path);
void Screen_ClearCursorFile();
