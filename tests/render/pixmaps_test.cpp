// Pixmaps from image bytes and their cache; the cursor file reader and the cursor stack.
#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QFontMetrics>
#include <QStyle>

#include <fstream>

#include "render/fonts.h"
#include "render/panetest.h"
#include "render/pixmaps.h"
#include "support/tempdir.h"

namespace {

// Feeds image bytes and cursor files to the pixmap and cursor functions and judges the results by
// size, cache key, pixels or logged text. The inputs are made in memory, some of them damaged on
// purpose. Cursor tests write them to the temporary directory first, since Screen_LoadCursor takes
// a path, and read the warnings back from there. The override cursor belongs to the application
// and outlasts a test, so the test that sets one checks that none is left at its start and clears
// its own.
class PixmapsTest : public testing::Test {
 protected:
  void SetUp() override { PaneTest_EnsureApplication(); }
  // Declared before frame_, so it is made first and destroyed last.
  TempDataDir dir_;
  AutoUnlocker frame_;
};

// One plain colour is enough, as the tests look only at sizes, cache keys and header bytes.
std::string Png(int width, int height, QRgb colour) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(colour);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

// PNG's chunk checksum.
uint32_t Crc32(const std::string& bytes) {
  uint32_t crc = 0xFFFFFFFFu;
  // Read as unsigned char: a negative char would spread its sign over the upper 24 bits in the
  // XOR.
  for (unsigned char byte : bytes) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
  }
  return ~crc;
}

// The XML declaration is 38 characters long, and the test below inserts its blank at 38, just
// between the two declarations. A change to this text moves that place.
const char kPrologue[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
    "<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" \"http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd\">";
const char kSvgBody[] =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\" viewBox=\"0 0 10 10\">"
    "<rect width=\"10\" height=\"10\" fill=\"#ff0000\"/></svg>";

TEST_F(PixmapsTest, PicturesAreDecodedOncePerBytesAndSvgOncePerSize) {
  std::string png = Png(3, 2, 0x00FF00);
  // Asked for in two sizes, the PNG keeps its own 3 x 2 both times. Equal cache keys mean that
  // both pixmaps share one decoded picture.
  QPixmap first = Screen_PixmapFromData(png, 10, 10), second = Screen_PixmapFromData(png, 20, 30);
  EXPECT_EQ(QSize(3, 2), first.size());
  EXPECT_EQ(first.cacheKey(), second.cacheKey());
  std::string svg = std::string(kPrologue) + kSvgBody;
  EXPECT_TRUE(Screen_IsSvg(svg));
  QPixmap small = Screen_PixmapFromData(svg, 8, 8), large = Screen_PixmapFromData(svg, 16, 12);
  EXPECT_EQ(QSize(8, 8), small.size());
  EXPECT_EQ(QSize(16, 12), large.size());
  // A repeated size must come from the cache, even after another size was drawn in between.
  EXPECT_EQ(small.cacheKey(), Screen_PixmapFromData(svg, 8, 8).cacheKey());
  EXPECT_EQ(0xFF0000u, large.toImage().pixel(8, 6) & 0xFFFFFF);
  // Without the exact prologue (a blank between the declarations) it is an ordinary image at its own size.
  std::string loose = std::string(kPrologue).insert(38, " ") + kSvgBody;
  EXPECT_FALSE(Screen_IsSvg(loose));
  EXPECT_EQ(QSize(10, 10), Screen_PixmapFromData(loose, 40, 40).size());
  EXPECT_TRUE(Screen_PixmapFromData("not an image", 0, 0).isNull());
}

TEST_F(PixmapsTest, TextBecomesAPictureAsWideAsItsAdvance) {
  // Must be the font the text pictures are drawn with, or the widths below would not match.
  QFontMetrics metrics(Screen_GetFont(true, Screen_FontCode("8")));
  QPixmap empty = Screen_PixmapFromData("TEXT", 0, 0);
  // No text has an advance of 0. The extra pixel keeps the pixmap from being null, as one of width
  // 0 would be.
  EXPECT_EQ(QSize(1, metrics.height() + 1), empty.size());
  QPixmap word = Screen_PixmapFromData("TEXTword", 0, 0);
  EXPECT_EQ(metrics.horizontalAdvance("word") + 1, word.width());
  // Read from the style, since the icon size depends on it.
  int icon = QApplication::style()->pixelMetric(QStyle::PM_SmallIconSize);
  EXPECT_EQ(icon, Screen_PixmapFromData("SP_LineEditClearButton", 0, 0).width());
}

TEST_F(PixmapsTest, JoinedPartsStopAtTheLimit) {
  std::string joined;
  // Two halves must fill the limit exactly, which needs an even limit. Reaching it is allowed; one
  // byte more is refused and leaves the joined bytes as they were.
  std::string half(kScreen_ImagePartLimit / 2, 'x');
  EXPECT_TRUE(Screen_AppendImagePart(joined, half.data(), half.size()));
  EXPECT_TRUE(Screen_AppendImagePart(joined, half.data(), half.size()));
  EXPECT_FALSE(Screen_AppendImagePart(joined, "y", 1));
  EXPECT_EQ(kScreen_ImagePartLimit, joined.size());
  // A picture declaring more pixels than the limit allows decodes to nothing.
  std::string huge = Png(1, 1, 0);
  huge.replace(16, 8, std::string("\x00\x00\xC0\x00\x00\x00\xC0\x00", 8));   // IHDR 49152 x 49152
  // The checksum covers the chunk's type and its 13 data bytes, 17 from offset 12, and is stored
  // at 29, high byte first. Left stale, it could get the picture refused for the wrong reason,
  // before its size counts.
  uint32_t crc = Crc32(huge.substr(12, 17));
  for (int i = 0; i < 4; ++i) huge[29 + i] = static_cast<char>(crc >> (24 - 8 * i));
  EXPECT_TRUE(Screen_DecodeImage(huge).isNull());
}

// --- cursor files -------------------------------------------------------------------------

TEST_F(PixmapsTest, TheCursorReaderTakesTheMasksBottomUpAndRefusesMalformedFiles) {
  QImage image;
  int x = 0, y = 0;
  ASSERT_EQ(Screen_CursorResult::kOk, Screen_ParseCursor(PaneTest_CursorFile(2, 32, 32), image, x, y));
  // The file's header gives a height of 64, both masks together; the picture has half of that.
  EXPECT_EQ(QSize(32, 32), image.size());
  EXPECT_EQ(3, x);
  EXPECT_EQ(4, y);
  EXPECT_EQ(0xFFFFFFFFu, image.pixel(0, 0));   // XOR 1, AND 0: white
  EXPECT_EQ(0x00FFFFFFu, image.pixel(1, 0));   // AND 1: transparent
  EXPECT_EQ(0xFF000000u, image.pixel(0, 1));   // both 0: black
  // A whole file has 22 bytes of directory, 48 more up to the masks and two masks of 4 * 32 = 128
  // bytes, 326 in all. So 10 bytes end inside the directory, 40 inside the header, and the last
  // case lacks one mask byte.
  struct Case {
    std::string bytes;
    Screen_CursorResult result;
  } cases[] = {
      {PaneTest_CursorFile(1, 32, 32), Screen_CursorResult::kDirectoryWrong},
      {PaneTest_CursorFile(2, 32, 32).substr(0, 10), Screen_CursorResult::kDirectoryWrong},
      {PaneTest_CursorFile(2, 32, 32).substr(0, 40), Screen_CursorResult::kHeaderWrong},
      {PaneTest_CursorFile(2, 0, 32), Screen_CursorResult::kHeaderWrong},
      {PaneTest_CursorFile(2, 100000, 32), Screen_CursorResult::kHeaderWrong},   // sizes are bounded
      {PaneTest_CursorFile(2, 32, 32, 1), Screen_CursorResult::kBitmapsShort},
  };
  for (const Case& c : cases) EXPECT_EQ(c.result, Screen_ParseCursor(c.bytes, image, x, y)) << c.bytes.size();
}


size_t Occurrences(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

TEST_F(PixmapsTest, AnIconFileGivesTheArrowWithOneWarningAndAnEmptyFileIsUnreadable) {
  std::string icon = dir_.Path() + "/icon.cur", empty = dir_.Path() + "/empty.cur";
  // The temporary stream closes at the end of the statement, so the file is complete before it is
  // loaded.
  std::ofstream(icon, std::ios::binary) << PaneTest_CursorFile(1, 32, 32);
  std::ofstream(empty, std::ios::binary).close();
  EXPECT_EQ(Qt::ArrowCursor, Screen_LoadCursor(icon).shape());
  // Loaded a second time to show that the warning is logged once and not per load.
  EXPECT_EQ(Qt::ArrowCursor, Screen_LoadCursor(icon).shape());
  EXPECT_EQ(Qt::ArrowCursor, Screen_LoadCursor(empty).shape());
  std::string log = ZuvTest_ReadFile(dir_.File("warnings.log"));
  EXPECT_EQ(1u, Occurrences(log, "Cursor ICONDIR wrong!"));
  EXPECT_EQ(1u, Occurrences(log, "Setup Error: Cannot read cursor file " + empty));
  std::string good = dir_.Path() + "/good.cur";
  std::ofstream(good, std::ios::binary) << PaneTest_CursorFile(2, 32, 32);   // the header says 32 x 64
  QCursor cursor = Screen_LoadCursor(good);
  EXPECT_EQ(Qt::BitmapCursor, cursor.shape());
  EXPECT_EQ(QPoint(3, 4), cursor.hotSpot());
  EXPECT_EQ(QSize(32, 32), cursor.pixmap().size());
}

TEST_F(PixmapsTest, ACustomCursorSetWhileBusyShowsOnlyWhenBusyEnds) {
  std::string good = dir_.Path() + "/busy.cur";
  std::ofstream(good, std::ios::binary) << PaneTest_CursorFile(2, 32, 32);
  // An override cursor left over from elsewhere would spoil the checks for null and for the shape.
  ASSERT_EQ(nullptr, QApplication::overrideCursor());
  Screen_SetBusy(true);
  Screen_SetCursorFile(good);
  // Asserted, not expected, because the next line dereferences the pointer.
  ASSERT_NE(nullptr, QApplication::overrideCursor());
  EXPECT_EQ(Qt::WaitCursor, QApplication::overrideCursor()->shape());
  Screen_SetBusy(false);
  EXPECT_EQ(Qt::BitmapCursor, QApplication::overrideCursor()->shape());
  Screen_ClearCursorFile();
  EXPECT_EQ(nullptr, QApplication::overrideCursor());
}

}  // namespace
