// render/control_drop.cpp - files dropped onto a box.
#include "render/control_drop.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QTemporaryDir>
#include <QUrl>

#include <string>
#include <vector>

#include "error/errors.h"
#include "render/control.h"
#include "render/input.h"

namespace {

// Turns a copy drop on a box into one text event. Entering with acceptable data sets the caller's
// highlight flag; leaving or dropping clears it. A drop gathers local URLs first, then walks each
// file group format by descriptor: count, name, contents, temporary file. Both sources append to
// one path string, and the event is sent only when that string is not empty. The folders made on
// the way stay listed in dropFolders, so the paths remain usable after the event until
// Control_RemoveDropFolders deletes them.
const QString kDescriptorFormat = QStringLiteral("application/x-qt-windows-mime;value=\"FileGroupDescriptor\"");
const QString kContentsFormat = QStringLiteral("application/x-qt-windows-mime;value=\"FileContents\"");
// The first name starts at 4 + 72 = 76, and a whole record is 72 + 260 = 332 bytes, so the second
// name starts at 76 + 332 = 408.
constexpr qsizetype kNameOffset = 76;       // the first descriptor's name: after the count and 72 bytes of fields
constexpr qsizetype kDescriptorSize = 332;  // fields and a 260-byte name
constexpr qsizetype kNameSize = 260;

std::vector<QString> dropFolders;   // made by drops, removed at the module's stop

std::string Utf8(const QString& text) { return text.toUtf8().toStdString(); }
std::string Formats(const QMimeData* data) { return Utf8(data->formats().join(QStringLiteral(", "))); }

// The contents format of descriptor `index` of the descriptor format `format`: the
// parameters after its value (such as an index) carry over; a group of several
// files names each file's contents by its index.
QString ContentsFormat(const QString& format, uint32_t index, uint32_t count) {
  QString contents = kContentsFormat;
  if (count > 1) return contents + QStringLiteral(";index=") + QString::number(index);
  // A format with sections A;value="FileGroupDescriptor";index=0 splits into three, and mid(2)
  // carries index=0 over. With only two sections nothing is added.
  QStringList sections = format.split(QLatin1Char(';'));
  if (sections.size() >= 3) contents += QLatin1Char(';') + sections.mid(2).join(QLatin1Char(';'));
  return contents;
}

// The name's last path component; empty when it cannot name a file of its own.
QString FileNameOf(const QString& name) {
  // lastIndexOf answers -1 for a missing separator, so a bare name has cut + 1 = 0 and is kept
  // whole. Both kinds of slash count: a/b\c.txt gives c.txt, and a name ending in a slash gives an
  // empty string.
  qsizetype cut = std::max(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
  QString last = name.mid(cut + 1);
  if (last == QLatin1String(".") || last == QLatin1String("..")) return QString();
  for (QChar c : last)
    if (c.unicode() < 0x20 || c.unicode() == 0x7F) return QString();   // a name must not carry control characters
  return last;
}

}  // namespace

// Matching is by substring, so a format that has further parameters after the value is found too.
QStringList Control_FileGroupFormats(const QMimeData* data) {
  QStringList found;
  for (const QString& format : data->formats())
    if (format.contains(kDescriptorFormat)) found << format;
  return found;
}

uint32_t Control_DescriptorCount(const QByteArray& descriptor) {
  if (descriptor.isEmpty()) return 0;
  // Too short to hold the count field, yet not empty, so the one descriptor that is read
  // regardless is reported.
  if (descriptor.size() < 4) return 1;
  const auto* bytes = reinterpret_cast<const uint8_t*>(descriptor.constData());
  uint32_t count = bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24;
  // Only descriptors whose name field begins inside the bytes count; guards a count from outside.
  qsizetype held = descriptor.size() <= kNameOffset ? 1 : (descriptor.size() - kNameOffset - 1) / kDescriptorSize + 1;
  // With 409 bytes held is (409 - 76 - 1) / 332 + 1 = 2, so a stored count of 5 becomes 2; with
  // 408 bytes it is 1. Callers loop up to this result, so it bounds the number of files a drop can
  // create.
  if (count == 0 || count > static_cast<uint64_t>(held)) count = count == 0 ? 1 : static_cast<uint32_t>(held);
  return count;
}

QString Control_DescriptorName(const QByteArray& descriptor, uint32_t index) {
  qsizetype start = kNameOffset + static_cast<qsizetype>(index) * kDescriptorSize;
  if (start >= descriptor.size()) return QString();
  // The name ends at whichever comes first: the end of the bytes, the 260-byte field or a zero
  // byte. A field without a zero is taken whole and does not run into the next record.
  qsizetype end = std::min(descriptor.size(), start + kNameSize);
  qsizetype zero = descriptor.indexOf('\0', start);
  if (zero >= 0 && zero < end) end = zero;
  return QString::fromUtf8(descriptor.constData() + start, end - start);
}

void Control_DragEnter(Control_Instance* box, QDragEnterEvent* event, bool& highlight) {
  const QMimeData* data = event->mimeData();
  if (event->proposedAction() != Qt::CopyAction) {
    Log_Warning("dragEnterEvent %p with proposed action != Copy", static_cast<void*>(box));
    return;
  }
  // When there are URLs, one that is not local refuses the whole drag, and file group formats are
  // not looked at. The refusals return before accept() and leave the highlight as it was.
  if (data->hasUrls()) {
    for (const QUrl& url : data->urls()) {
      if (!url.isLocalFile()) {
        Log_Warning("dragEnterEvent %p with url that is not local file %s", static_cast<void*>(box),
                    url.toEncoded(QUrl::FullyEncoded).constData());
        return;
      }
    }
  } else if (Control_FileGroupFormats(data).isEmpty()) {
    Log_Warning("dragEnterEvent %p with unsupported types %s", static_cast<void*>(box), Formats(data).c_str());
    return;
  }
  event->setDropAction(event->proposedAction());
  event->accept();
  // The flag also keeps a repeated enter from logging the types again.
  if (!highlight) {
    Log_Warning("dragEnterEvent %p with types %s", static_cast<void*>(box), Formats(data).c_str());
    highlight = true;
  }
  box->GetWidget()->update();
}

void Control_DragLeave(Control_Instance* box, bool& highlight) {
  Log_Warning("dragLeaveEvent %p", static_cast<void*>(box));
  highlight = false;
  box->GetWidget()->update();
}

void Control_Drop(Control_Instance* box, QDropEvent* event, bool& highlight) {
  void* self = static_cast<void*>(box);
  const QMimeData* data = event->mimeData();
  // A wrong action skips the work but still reaches the end, where the highlight is cleared.
  if (event->proposedAction() != Qt::CopyAction) {
    Log_Warning("dropEvent %p with proposed action != Copy", self);
  } else {
    std::string paths;
    auto append = [&paths](const QString& path) {
      // The zero byte goes before each path except the first, so the text has no trailing
      // separator.
      if (!paths.empty()) paths.push_back('\0');
      paths += Utf8(path);
    };
    for (const QUrl& url : data->urls()) {
      if (url.isLocalFile()) {
        append(url.toLocalFile());
        Log_Warning("dropEvent %p with local file %s", self, Utf8(url.toLocalFile()).c_str());
      } else {
        Log_Warning("dropEvent %p with url that is not loca file %s", self, Utf8(url.toString()).c_str());
      }
    }
    for (const QString& format : Control_FileGroupFormats(data)) {
      QByteArray descriptor = data->data(format);
      uint32_t count = Control_DescriptorCount(descriptor);
      // An empty descriptor has count 0 but still gets one round; its empty name then ends in the
      // warning below.
      for (uint32_t i = 0; i < std::max(count, 1u); ++i) {
        QString name = Control_DescriptorName(descriptor, i);
        QByteArray contents = data->data(ContentsFormat(format, i, count));
        Log_Warning("dropEvent %p - extracted filename %s", self, Utf8(name).c_str());
        QTemporaryDir folder;
        // Without this the destructor would delete the folder at the end of the round, before the
        // application could read the file.
        folder.setAutoRemove(false);
        if (!folder.isValid()) {
          Log_Warning("dropEvent %p - cannot create temporary directory", self);
          continue;
        }
        // Recorded before the size and name checks, so the folder of a refused file is removed at
        // the stop as well.
        dropFolders.push_back(folder.path());
        if (contents.size() > kControl_DropContentLimit) {
          Log_Warning("dropEvent %p - contents of %s above %lld bytes", self, Utf8(name).c_str(),
                      static_cast<long long>(kControl_DropContentLimit));
          continue;
        }
        QString last = FileNameOf(name);
        // For a refused name the dot only gives the warning a path to show; the test below opens
        // no file then.
        QString path = folder.filePath(last.isEmpty() ? QStringLiteral(".") : last);
        QFile file(path);
        if (!last.isEmpty() && file.open(QIODevice::WriteOnly)) {
          file.write(contents);
          file.close();
          append(path);
          Log_Warning("dropEvent %p - created temporary file %s", self, Utf8(path).c_str());
        } else {
          Log_Warning("%p cannot create temporary file %s", self, Utf8(path).c_str());
        }
      }
    }
    if (!paths.empty()) {
      Input_Event text;
      text.InitText(0, paths);
      box->SendEvent(text);
      event->setDropAction(event->proposedAction());
      event->accept();
    } else {
      Log_Warning("null dropEvent %p with types %s", self, Formats(data).c_str());
      Log_Warning("urls size %d", static_cast<int>(data->urls().size()));
      Log_Warning("text/uri-list %s", data->data(QStringLiteral("text/uri-list")).toStdString().c_str());
    }
  }
  highlight = false;
  box->GetWidget()->update();
}

void Control_RemoveDropFolders() {
  for (const QString& path : dropFolders) QDir(path).removeRecursively();
  dropFolders.clear();
}
