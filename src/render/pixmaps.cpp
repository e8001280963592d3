// render/pixmaps.cpp - the pixmap cache, the image decoder and the cursor file reader.
#include "render/pixmaps.h"

#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QFontMetrics>
#include <QIcon>
#include <QImageReader>
#include <QPainter>
#include <QPalette>
#include <QStyle>
#include <QSvgRenderer>

#include <map>
#include <optional>
#include <tuple>

#include "error/errors.h"
#include "main/application.h"
#include "render/fonts.h"
#include "type/strings_.h"

namespace {

// The pixel-size limit of every decode, in megabytes of decoded image.
constexpr int kAllocationLimitMb = 128;

// Screen_IsSvg compares these bytes exactly, so an SVG with a line break between the two
// declarations is not taken for one. It then goes through the general decoder and the requested
// size is ignored.
constexpr char kSvgPrologue[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
    "<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" \"http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd\">";
static_assert(sizeof(kSvgPrologue) - 1 == 136, "the SVG prologue is 136 bytes");

using PixmapKey = std::tuple<std::string, uint32_t, uint32_t>;

// Null pixmaps are stored as well, so bytes that failed to decode are not tried again.
std::map<PixmapKey, QPixmap>& Pixmaps() {
  static std::map<PixmapKey, QPixmap> cache;
  return cache;
}

bool StartsWith(const std::string& bytes, std::string_view prefix) {
  return bytes.size() >= prefix.size() && std::string_view(bytes).substr(0, prefix.size()) == prefix;
}

// Whether an image of the size stays within the decode limit.
bool WithinLimit(uint64_t width, uint64_t height) {
  // Four bytes a pixel: 8192 x 4096 comes to exactly 128 MB and passes, one more row does not.
  return width * height * 4 <= static_cast<uint64_t>(kAllocationLimitMb) * 1024 * 1024;
}

// The added pixel in each direction keeps the image from being empty when the text is; a text too
// large for the decode limit gives a null pixmap.
QPixmap TextPixmap(const std::string& text) {
  const QFont& font = Screen_GetFont(true, Screen_FontCode("8"));
  QString shown = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  QFontMetrics metrics(font);
  int width = metrics.horizontalAdvance(shown) + 1, height = metrics.height() + 1;
  if (!WithinLimit(static_cast<uint64_t>(width), static_cast<uint64_t>(height))) return QPixmap();
  QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setFont(font);
  painter.setPen(QApplication::palette().color(QPalette::Text));
  // drawText takes the baseline as its y, so the ascent puts the top of the line at row 0.
  painter.drawText(0, metrics.ascent(), shown);
  painter.end();
  return QPixmap::fromImage(image);
}

// The drawing is stretched to fill the whole rectangle, whatever its own proportions. Neither side
// is zero here, as MakePixmap checks that first. A document the renderer cannot load draws nothing
// and leaves a transparent picture, not a null one.
QPixmap SvgPixmap(const std::string& bytes, uint32_t width, uint32_t height) {
  if (!WithinLimit(width, height)) return QPixmap();
  QImage image(static_cast<int>(width), static_cast<int>(height), QImage::Format_ARGB32_Premultiplied);
  if (image.isNull()) return QPixmap();
  image.fill(Qt::transparent);
  QSvgRenderer renderer(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
  QPainter painter(&image);
  renderer.render(&painter, QRectF(0, 0, width, height));
  painter.end();
  return QPixmap::fromImage(image);
}

// The markers are tested as prefixes before anything is decoded. Only the SVG branch uses the
// size, which is why the cache key drops it for the rest; an SVG with a zero side goes to the
// general decoder.
QPixmap MakePixmap(const std::string& bytes, bool svg, uint32_t width, uint32_t height) {
  if (StartsWith(bytes, "TEXT")) return TextPixmap(bytes.substr(4));
  if (StartsWith(bytes, "SP_LineEditClearButton")) {
    QStyle* style = QApplication::style();
    int size = style->pixelMetric(QStyle::PM_SmallIconSize);
    return style->standardIcon(QStyle::SP_LineEditClearButton).pixmap(QSize(size, size), QIcon::Normal, QIcon::Off);
  }
  if (svg && width != 0 && height != 0) return SvgPixmap(bytes, width, height);
  return QPixmap::fromImage(Screen_DecodeImage(bytes));
}

}  // namespace

bool Screen_IsSvg(const std::string& bytes) { return StartsWith(bytes, kSvgPrologue); }

QImage Screen_DecodeImage(const std::string& bytes) {
  // The limit is one setting for the whole process, so setting it just before the read makes it
  // hold for this decode whatever was set earlier.
  QImageReader::setAllocationLimit(kAllocationLimitMb);
  // The array only points into the caller's bytes. They must outlive the buffer and the reader,
  // which end with this function.
  QByteArray data = QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size()));
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  reader.setDecideFormatFromContent(true);
  QImage image = reader.read();
  if (image.isNull()) return QImage();
  return image.copy();   // detached from the raw bytes
}

// The room left is compared with the count, so no sum can overflow, and the min keeps the
// subtraction from wrapping when the buffer is already past the limit. With 9,999,990 bytes
// joined, a part of 10 is taken and a part of 11 refused.
bool Screen_AppendImagePart(std::string& joined, const char* bytes, size_t count) {
  // Guards the joined buffer's bound: a join never grows past the limit.
  if (count > kScreen_ImagePartLimit - std::min(joined.size(), kScreen_ImagePartLimit)) return false;
  if (count) joined.append(bytes, count);
  return true;
}

QPixmap Screen_PixmapFromData(const std::string& bytes, uint32_t width, uint32_t height) {
  bool svg = Screen_IsSvg(bytes);
  bool sized = svg && width != 0 && height != 0;
  // A PNG asked for at 32 x 32 and at 64 x 64 shares one entry under (0, 0), while an SVG gets one
  // entry for each size.
  PixmapKey key(bytes, sized ? width : 0, sized ? height : 0);
  auto& cache = Pixmaps();
  auto found = cache.find(key);
  if (found != cache.end()) return found->second;
  QPixmap pixmap = MakePixmap(bytes, svg, width, height);
  cache.emplace(std::move(key), pixmap);
  return pixmap;
}

QPixmap Screen_PixmapFromString(const String& value) {
  return Screen_PixmapFromData(value.ToStd(), 0, 0);
}

// --- cursor files -------------------------------------------------------------

namespace {

// The bound also keeps the mask arithmetic small: 256 pixels make rows of 32 bytes and masks of
// 8192.
constexpr uint32_t kCursorSizeLimit = 256;   // pixels, each way

// The casts to uint8_t stop a byte of 0x80 or more from being sign-extended over the higher bits.
// Nothing is checked here: the caller must know that both bytes exist.
uint32_t Read16(const std::string& bytes, size_t at) {
  return static_cast<uint8_t>(bytes[at]) | static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 1])) << 8;
}

uint32_t Read32(const std::string& bytes, size_t at) { return Read16(bytes, at) | Read16(bytes, at + 2) << 16; }

// With h 32 and stride 4, row 0 starts 124 bytes into the mask; column 10 is then in byte 125,
// shifted down by 5.
bool Bit(const std::string& bytes, size_t mask, uint32_t stride, uint32_t h, uint32_t row, uint32_t column) {
  size_t at = mask + static_cast<size_t>(h - 1 - row) * stride + column / 8;   // stored bottom row first
  return (static_cast<uint8_t>(bytes[at]) >> (7 - column % 8)) & 1;
}

}  // namespace

// Each length check comes before the reads that depend on it. The image and hot spot are written
// only after the last check, so a failed parse leaves the caller's values as they were.
Screen_CursorResult Screen_ParseCursor(const std::string& bytes, QImage& image, int& hotX, int& hotY) {
  if (bytes.size() < 6 || Read16(bytes, 0) != 0 || Read16(bytes, 2) != 2 || Read16(bytes, 4) == 0)
    return Screen_CursorResult::kDirectoryWrong;
  // The bitmap is taken to start right after the directory, at 22 for a single entry.
  size_t header = 6 + 16 * static_cast<size_t>(Read16(bytes, 4));
  // The directory must be there whole; its first entry holds the hot spot.
  if (bytes.size() < header) return Screen_CursorResult::kDirectoryWrong;
  // The 48 bytes are the 40-byte header and the two 4-byte colours of a 1-bit palette, which are
  // not read.
  if (bytes.size() < header + 48) return Screen_CursorResult::kHeaderWrong;
  // The stored height counts both masks, so 64 means 32 rows. A negative height reads as a huge
  // unsigned number and fails the size limit below.
  uint32_t w = Read32(bytes, header + 4), h = Read32(bytes, header + 8) / 2;
  if (Read32(bytes, header) != 40 || Read16(bytes, header + 12) != 1 || Read16(bytes, header + 14) != 1 ||
      Read32(bytes, header + 16) != 0 || w == 0 || h == 0 || w > kCursorSizeLimit || h > kCursorSizeLimit)
    return Screen_CursorResult::kHeaderWrong;
  // Rows are padded to whole 32-bit groups: 32 pixels take 4 bytes, 33 take 8.
  uint32_t stride = (w + 31) / 32 * 4;
  // For one 32 x 32 entry the XOR mask starts at 70 and the AND mask at 198, and the file needs
  // 326 bytes.
  size_t xorMask = header + 48, andMask = xorMask + static_cast<size_t>(stride) * h;
  if (bytes.size() < andMask + static_cast<size_t>(stride) * h) return Screen_CursorResult::kBitmapsShort;
  image = QImage(static_cast<int>(w), static_cast<int>(h), QImage::Format_ARGB32);
  for (uint32_t row = 0; row < h; ++row) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(static_cast<int>(row)));
    for (uint32_t column = 0; column < w; ++column) {
      bool x = Bit(bytes, xorMask, stride, h, row, column), a = Bit(bytes, andMask, stride, h, row, column);
      // The format is not premultiplied, so the alpha byte stands apart from the colour:
      // 0x7F7F7F7F is mid grey at about half opacity.
      line[column] = a ? (x ? 0x7F7F7F7Fu : 0x00FFFFFFu) : (x ? 0xFFFFFFFFu : 0xFF000000u);
    }
  }
  hotX = static_cast<int>(Read16(bytes, 10));
  hotY = static_cast<int>(Read16(bytes, 12));
  return Screen_CursorResult::kOk;
}

namespace {

// The key is the file's content, not its path: an edited file gets a new cursor, and equal files
// share one. Malformed content is stored as the arrow, so its warning is logged once.
std::map<std::string, QCursor>& Cursors() {
  static std::map<std::string, QCursor> cache;
  return cache;
}

// One override cursor of ours is on Qt's stack exactly when a path is set or busy is true; each
// function below must keep this, or a restore would pop the wrong entry.
struct CursorState {
  std::optional<std::string> path;   // the custom cursor file
  bool busy = false;
} cursorState;

}  // namespace

QCursor Screen_LoadCursor(const std::string& path) {
  QFile file(QString::fromUtf8(path.data(), static_cast<qsizetype>(path.size())));
  QByteArray read;
  if (file.open(QIODevice::ReadOnly)) read = file.readAll();
  // A file that yields no bytes is as unreadable as one that does not open.
  if (read.isEmpty()) {
    Log_Warning("Setup Error: Cannot read cursor file %s", path.c_str());
    return QCursor(Qt::ArrowCursor);
  }
  std::string bytes(read.constData(), static_cast<size_t>(read.size()));
  auto& cache = Cursors();
  auto found = cache.find(bytes);
  if (found != cache.end()) return found->second;
  QImage image;
  int hotX = 0, hotY = 0;
  QCursor cursor(Qt::ArrowCursor);
  switch (Screen_ParseCursor(bytes, image, hotX, hotY)) {
    case Screen_CursorResult::kOk: cursor = QCursor(QPixmap::fromImage(image), hotX, hotY); break;
    case Screen_CursorResult::kDirectoryWrong: Log_Warning("Cursor ICONDIR wrong!"); break;
    case Screen_CursorResult::kHeaderWrong: Log_Warning("Cursor BITMAPINFOHEADER wrong!"); break;
    case Screen_CursorResult::kBitmapsShort: Log_Warning("Cursor - cannot read bitmaps"); break;
  }
  cache.emplace(std::move(bytes), cursor);
  return cursor;
}

// Calls do not nest: a repeated value is ignored, so one false ends any number of trues.
void Screen_SetBusy(bool busy) {
  if (Main_IsBlind() || busy == cursorState.busy) return;
  if (busy) {
    // The custom cursor is popped before the wait cursor is pushed, to keep a single entry.
    if (cursorState.path) QApplication::restoreOverrideCursor();
    QApplication::setOverrideCursor(Qt::WaitCursor);
  } else if (!cursorState.path) {
    QApplication::restoreOverrideCursor();
  } else {
    // The wait cursor's entry is swapped in place, since a path set during the busy time was only
    // recorded.
    QApplication::changeOverrideCursor(Screen_LoadCursor(*cursorState.path));
  }
  cursorState.busy = busy;
}

void Screen_SetCursorFile(const std::string& path) {
  if (Main_IsBlind()) return;
  if (cursorState.path) {
    // The same path again returns without reading the file, so a changed file does not show
    // through this call.
    if (*cursorState.path == path) return;
    cursorState.path = path;
    if (cursorState.busy) return;   // shows when busy ends
    QApplication::restoreOverrideCursor();
  } else {
    cursorState.path = path;
  }
  if (!cursorState.busy) QApplication::setOverrideCursor(Screen_LoadCursor(path));
}

void Screen_ClearCursorFile() {
  if (Main_IsBlind() || !cursorState.path) return;
  cursorState.path.reset();
  // While busy, the entry on the stack is the wait cursor; it stays until Screen_SetBusy(false)
  // finds no path and pops it.
  if (!cursorState.busy) QApplication::restoreOverrideCursor();
}
