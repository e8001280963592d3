// The file back end's imaging: sizes and formats of files and of bytes, the crops and pads of
// "LowFile::TransformImage" with its write warnings, and "LowFile::PrintHtmlToPdf".
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <filesystem>
#include <string>

#include "main/apptest.h"
#include "runtime/lowfile.h"
#include "main/lowimage.h"
#include "support/tempdir.h"

namespace {

class LowImageTest : public DataDirTest {
 protected:
  void SetUp() override {
    ZuvTest_EnsureApplication();
    LowImage_Install();
  }
  void TearDown() override { LowFile_InstallImaging(nullptr); }

  static String S(const std::string& text) { return String::FromBytes(text.data(), static_cast<uint32_t>(text.size())); }
  std::string Warnings() { return ZuvTest_ReadFile(dir_.File("warnings.log")); }

  AutoUnlocker frame_;

  // A 200 by 100 image: red columns left of 100, blue from 100 on.
  std::string TwoHalves(const char* name) {
    QImage image(200, 100, QImage::Format_RGB32);
    for (int x = 0; x < 200; ++x)
      for (int y = 0; y < 100; ++y) image.setPixel(x, y, x < 100 ? qRgb(255, 0, 0) : qRgb(0, 0, 255));
    std::string path = dir_.File(name);
    EXPECT_TRUE(image.save(QString::fromStdString(path), "PNG"));
    return path;
  }
};

TEST_F(LowImageTest, SizesAndFormatsOfFilesAndOfBytes) {
  std::string png = TwoHalves("halves.png");
  int32_t width = 0;
  int32_t height = 0;
  std::string format;
  LowImage_ProbeFile(png, width, height, format);
  EXPECT_EQ(200, width);
  EXPECT_EQ(100, height);
  EXPECT_EQ("png", format);
  LowImage_ProbeData(ZuvTest_ReadFile(png), width, height, format);
  EXPECT_EQ(200, width);
  EXPECT_EQ("png", format);
  // Through the back end: bytes that are no image give 0 and the empty format.
  EXPECT_EQ(100u, LowFile_ImageHeight2(S(ZuvTest_ReadFile(png))));
  EXPECT_EQ(0u, LowFile_ImageWidth2(S("not an image")));
  EXPECT_EQ("", LowFile_ImageFormat2(S("not an image")).ToStd());
  EXPECT_EQ("png", LowFile_ImageFormat2(S(ZuvTest_ReadFile(png))).ToStd());
}

TEST_F(LowImageTest, TransformCoversAndCutsOrFitsAndPads) {
  std::string source = TwoHalves("halves.png");
  // Mode 3: scaled to 200 by 100 and columns 50 to 149 kept: red then blue.
  std::string covered = dir_.File("covered.png");
  LowFile_TransformImage(S(source), S(covered), 100, 100, 3);
  QImage cut(QString::fromStdString(covered));
  ASSERT_EQ(QSize(100, 100), cut.size());
  EXPECT_EQ(qRgb(255, 0, 0), cut.pixel(10, 50));
  EXPECT_EQ(qRgb(0, 0, 255), cut.pixel(90, 50));

  // Mode 6: scaled to 100 by 50 in rows 25 to 74; the rest zero pixels.
  std::string fitted = dir_.File("fitted.png");
  LowFile_TransformImage(S(source), S(fitted), 100, 100, 6);
  QImage padded(QString::fromStdString(fitted));
  ASSERT_EQ(QSize(100, 100), padded.size());
  EXPECT_EQ(0u, padded.pixel(50, 10) & 0xFFFFFF);
  EXPECT_EQ(0u, padded.pixel(50, 90) & 0xFFFFFF);
  EXPECT_EQ(qRgb(255, 0, 0), padded.pixel(10, 50));
  EXPECT_EQ(qRgb(0, 0, 255), padded.pixel(90, 50));

  // Mode 1 stretches; mode 4 keeps the left part.
  std::string stretched = dir_.File("stretched.png");
  LowFile_TransformImage(S(source), S(stretched), 40, 30, 1);
  EXPECT_EQ(QSize(40, 30), QImage(QString::fromStdString(stretched)).size());
  std::string left = dir_.File("left.png");
  LowFile_TransformImage(S(source), S(left), 100, 100, 4);
  EXPECT_EQ(qRgb(255, 0, 0), QImage(QString::fromStdString(left)).pixel(90, 50));
  EXPECT_EQ(std::string::npos, Warnings().find("Image write error"));

  // An unreadable source fails at both writes.
  LowFile_TransformImage(S(dir_.File("missing.png")), S(dir_.File("out.png")), 10, 10, 2);
  std::string warnings = Warnings();
  EXPECT_NE(std::string::npos, warnings.find("Image write error: "));
  EXPECT_NE(std::string::npos, warnings.find(" (png)"));
}

// A BMP whose header says 5 by 16496 pixels of 24 bits, with 29 bytes of them: 83 bytes in all.
std::string TallBmp() {
  std::string bytes = "BM";
  auto put = [&bytes](uint32_t value, int size) {
    for (int i = 0; i < size; ++i) bytes += static_cast<char>(value >> (8 * i));
  };
  put(83, 4), put(0, 4), put(54, 4);                  // file size, reserved, pixel offset
  put(40, 4), put(5, 4), put(16496, 4), put(1, 2), put(24, 2);
  put(0, 4), put(0, 4), put(2835, 4), put(2835, 4), put(0, 4), put(0, 4);
  for (int i = 0; i < 29; ++i) bytes += static_cast<char>(i);
  return bytes;
}

// Covering a small box, a tall source would scale to 560 by 1847552 pixels
// (4,138,516,480 bytes): it is cut first, and what shows is what the scaled
// image shows there. A box beyond the limit is refused.
TEST_F(LowImageTest, NoSourceOrBoxMakesTheTransformAllocateBeyondTheLimit) {
  std::string tall = dir_.File("tall.bmp");
  ZuvTest_WriteFile(tall, TallBmp());
  ASSERT_EQ(83u, ZuvTest_ReadFile(tall).size());
  std::string out = dir_.File("out.bmp");
  LowFile_TransformImage(S(tall), S(out), 560, 32, 2);
  EXPECT_EQ(QSize(560, 32), QImage(QString::fromStdString(out)).size());

  // Red rows above 8248, blue from there on: the bottom is blue, the top red.
  QImage halves(5, 16496, QImage::Format_RGB32);
  for (int y = 0; y < 16496; ++y)
    for (int x = 0; x < 5; ++x) halves.setPixel(x, y, y < 8248 ? qRgb(255, 0, 0) : qRgb(0, 0, 255));
  std::string source = dir_.File("halves.png");
  ASSERT_TRUE(halves.save(QString::fromStdString(source), "PNG"));
  // Mode 3 keeps the centre: the boundary falls inside the box, red above and blue below.
  const QRgb red = qRgb(255, 0, 0), blue = qRgb(0, 0, 255);
  struct Case {
    uint32_t mode;
    QRgb top, bottom;   // at rows 0 and 31
  } cases[] = {{2, blue, blue}, {4, red, red}, {0, blue, blue}, {3, red, blue}};
  for (const Case& c : cases) {
    std::string cut = dir_.File("cut" + std::to_string(c.mode) + ".png");
    LowFile_TransformImage(S(source), S(cut), 560, 32, c.mode);
    QImage image(QString::fromStdString(cut));
    ASSERT_EQ(QSize(560, 32), image.size()) << c.mode;
    EXPECT_EQ(c.top, image.pixel(280, 0)) << c.mode;
    EXPECT_EQ(c.bottom, image.pixel(280, 31)) << c.mode;
  }
  EXPECT_EQ(std::string::npos, Warnings().find("Image write error"));

  // 10000 by 10000 pixels take 400 MB: refused, nothing written.
  std::string big = dir_.File("big.png");
  LowFile_TransformImage(S(source), S(big), 10000, 10000, 1);
  EXPECT_FALSE(std::filesystem::exists(big));
  EXPECT_NE(std::string::npos, Warnings().find("Image write error: Image larger than the allocation limit (png)"));
}

TEST_F(LowImageTest, HtmlPrintsIntoAPdfAndAMissingSourceIsAWarning) {
  std::string html = dir_.File("page.html");
  ZuvTest_WriteFile(html, "<html><body><h1>Invoice</h1><p>Total 12.50</p></body></html>");
  std::string pdf = dir_.File("page.pdf");
  LowFile_PrintHtmlToPdf(S(html), S(pdf), 595, 842);
  std::string written = ZuvTest_ReadFile(pdf);
  ASSERT_GT(written.size(), 100u);
  EXPECT_EQ("%PDF", written.substr(0, 4));
  EXPECT_EQ(std::string::npos, Warnings().find("PrintHtmlToPdf"));

  LowFile_PrintHtmlToPdf(S(dir_.File("missing.html")), S(dir_.File("none.pdf")), 595, 842);
  EXPECT_NE(std::string::npos, Warnings().find("PrintHtmlToPdf - cannot open source file"));
  EXPECT_EQ("", ZuvTest_ReadFile(dir_.File("none.pdf")));
}

}  // namespace
