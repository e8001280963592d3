// main/lowimage.cpp - the file back end's imaging.
#include "main/lowimage.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QTextDocument>
#include <QTextStream>

#include "error/errors.h"
#include "runtime/lowfile.h"

namespace {

QString PathText(const std::string& path) {
  return QString::fromUtf8(path.data(), static_cast<qsizetype>(path.size()));
}

// Whether an image of width by height pixels of four bytes stays within the
// allocation limit that decoding has (and within Qt's int sizes).
bool WithinLimit(uint64_t width, uint64_t height) {
  return width <= INT32_MAX && height <= INT32_MAX &&
         width * height * 4 <= static_cast<uint64_t>(kLowImage_AllocationLimit) << 20;
}

void Probe(QImageReader& reader, int32_t& width, int32_t& height, std::string& format) {
  QSize size = reader.size();
  width = size.isValid() ? size.width() : -1;
  height = size.isValid() ? size.height() : -1;
  format = reader.format().toStdString();
}

}  // namespace

void LowImage_ProbeFile(const std::string& path, int32_t& width, int32_t& height, std::string& format) {
  QImageReader reader(PathText(path));
  Probe(reader, width, height, format);
}

void LowImage_ProbeData(const std::string& data, int32_t& width, int32_t& height, std::string& format) {
  QByteArray bytes(data.data(), static_cast<qsizetype>(data.size()));
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  Probe(reader, width, height, format);
}

void LowImage_Transform(const std::string& source, const std::string& target, uint32_t width, uint32_t height,
                        uint32_t mode) {
  QImageReader reader(PathText(source));
  QSize size = reader.size();
  uint32_t w0 = static_cast<uint32_t>(size.isValid() ? size.width() : -1);
  uint32_t h0 = static_cast<uint32_t>(size.isValid() ? size.height() : -1);
  QByteArray format = reader.format();
  QImage image = reader.read();

  uint32_t a = w0 * height;
  uint32_t b = h0 * width;
  bool byHeight = (a <= b) == (mode > 4);
  uint32_t scaledWidth = width;
  uint32_t scaledHeight = height;
  // A source of no width or height has no proportion: it is stretched to the box.
  if (mode != 1 && byHeight && h0 != 0) scaledWidth = a / h0;
  if (mode != 1 && !byHeight && w0 != 0) scaledHeight = b / w0;
  // Guards against a box, or a tall or wide source covering a small box,
  // that would make the process allocate without bound: the box must stay
  // within the decoding limit, and a scaled image beyond it is cut first.
  if (!image.isNull() && !WithinLimit(width, height)) {
    Log_Warning("Image write error: %s (%s)", "Image larger than the allocation limit", format.constData());
    return;
  }
  bool cutFirst = mode != 1 && !WithinLimit(scaledWidth, scaledHeight);
  // An unreadable source stays the null image, which both writes below refuse.
  QImage result = image.isNull() || cutFirst
                      ? image
                      : image.scaled(static_cast<int>(scaledWidth), static_cast<int>(scaledHeight),
                                     Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  if (mode != 1 && !result.isNull()) {
    // The scaled image's size, whether it was made or is only reckoned with.
    int64_t shownWidth = cutFirst ? scaledWidth : result.width();
    int64_t shownHeight = cutFirst ? scaledHeight : result.height();
    uint32_t k = mode < 5 ? mode : mode - 3;
    int64_t offset = 0;
    if (k != 4) {
      offset = byHeight ? shownWidth - width : shownHeight - height;
      if (k == 3) offset /= 2;
    }
    QRectF box = byHeight ? QRectF(offset, 0, width, height) : QRectF(0, offset, width, height);
    if (!cutFirst) {
      // Outside the scaled image the copy has zero pixels.
      result = result.copy(box.toRect());
    } else {
      // The source's pixels under the box, scaled to it: what the scaled image shows there.
      double sx = static_cast<double>(shownWidth) / result.width();
      double sy = static_cast<double>(shownHeight) / result.height();
      QRect under = QRectF(box.x() / sx, box.y() / sy, box.width() / sx, box.height() / sy).toAlignedRect();
      result = result.copy(under).scaled(static_cast<int>(width), static_cast<int>(height), Qt::IgnoreAspectRatio,
                                         Qt::SmoothTransformation);
    }
  }

  QImageWriter writer(PathText(target), format);
  if (writer.write(result)) return;
  Log_Warning("Image write error: %s (%s)", writer.errorString().toUtf8().constData(), format.constData());
  QImageWriter fallback(PathText(target), "png");
  if (!fallback.write(result))
    Log_Warning("Image write error: %s (png)", fallback.errorString().toUtf8().constData());
}

void LowImage_PrintHtmlToPdf(const std::string& source, const std::string& target, uint32_t width,
                             uint32_t height) {
  QFile file(PathText(source));
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
    Log_Warning("PrintHtmlToPdf - cannot open source file");
    return;
  }
  QPdfWriter writer(PathText(target));
  writer.setResolution(92);
  writer.setPageSize(QPageSize(QSizeF(width, height), QPageSize::Point, QString(), QPageSize::FuzzyMatch));
  writer.setPageMargins(QMarginsF(10, 15, 10, 15), QPageLayout::Millimeter);
  QTextDocument document;
  QTextStream stream(&file);
  document.setHtml(stream.readAll());
  document.setDocumentMargin(0);
  document.documentLayout()->setPaintDevice(&writer);
  document.setPageSize(QSizeF(writer.width(), writer.height()));
  document.print(&writer);
}

void LowImage_Install() {
  QImageReader::setAllocationLimit(kLowImage_AllocationLimit);
  static const LowFile_Imaging imaging{&LowImage_ProbeFile, &LowImage_ProbeData, &LowImage_Transform,
                                       &LowImage_PrintHtmlToPdf};
  LowFile_InstallImaging(&imaging);
}
