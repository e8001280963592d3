// render/screen.cpp - the clipboard snapshot, the file dialogs and the other small screen services.
#include "render/screen.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QFileDialog>
#include <QImage>
#include <QMimeData>
#include <QPalette>
#include <QStyle>
#include <QWhatsThis>

#include <algorithm>

#include "main/application.h"
#include "main/run.h"
#include "render/control.h"
#include "render/gui.h"
#include "render/menu.h"
#include "render/screen_q.h"
#include "objects/systemco.h"
#include "runtime/sysmethrt.h"
#include "runtime/sysseams.h"
#include "util/registry.h"

namespace {

// The clipboard as Screen_ReadClipboard last found it. The functions that report content answer
// from this copy, so the chunks of an image belong together even if the clipboard changes between
// calls. An empty string means that the kind is absent.
struct Snapshot {
  std::string image;   // PNG
  std::string text;    // UTF-8
};
Snapshot snapshot;

// Several names are joined by NULs with none at the end, so "/a" and "/b" give "/a", NUL, "/b". A
// cancelled dialog gives an empty answer. The filter the user ends on is not passed back, and
// `multiple` has no effect on a save dialog.
std::string AskQt(bool open, bool multiple, const std::string& caption, const std::string& directory,
                  const std::string& filter, const std::string& selectedFilter) {
  QString chosenFilter = QString::fromStdString(selectedFilter);
  const QString title = QString::fromStdString(caption), dir = QString::fromStdString(directory),
                filters = QString::fromStdString(filter);
  if (open && multiple) {
    const QStringList names = QFileDialog::getOpenFileNames(nullptr, title, dir, filters, &chosenFilter);
    std::string joined;
    for (qsizetype i = 0; i < names.size(); ++i) {
      if (i) joined += '\0';
      joined += names[i].toStdString();
    }
    return joined;
  }
  if (open) return QFileDialog::getOpenFileName(nullptr, title, dir, filters, &chosenFilter).toStdString();
  return QFileDialog::getSaveFileName(nullptr, title, dir, filters, &chosenFilter).toStdString();
}
Screen_FileChooser chooser = AskQt;

// The plain text and the HTML of a put: split at the first NUL (no HTML without one).
void SplitAtNul(const std::string& text, QString& plain, QString& html, bool& hasHtml) {
  // Without a NUL the position is npos and substr takes the whole text. Later NULs stay in the
  // HTML part, and a NUL at the very end gives an HTML part that is present but empty.
  const size_t nul = text.find('\0');
  hasHtml = nul != std::string::npos;
  plain = QString::fromStdString(text.substr(0, nul));
  if (hasHtml) html = QString::fromStdString(text.substr(nul + 1));
}

// A null html leaves the format out, which differs from offering an empty one.
void Put(const QString& plain, const QString* html) {
  auto* data = new QMimeData;
  data->setText(plain);
  if (html) data->setHtml(*html);
  // The clipboard takes ownership of the data and drops every format it held before.
  QGuiApplication::clipboard()->setMimeData(data, QClipboard::Clipboard);
  // Read back at once, so that queries right after a put already see the new content.
  Screen_ReadClipboard();
}

// The test for an offset past the end also keeps the subtraction below from wrapping.
String Piece(const std::string& bytes, size_t offset) {
  if (offset >= bytes.size()) return String::FromBytes("", 0);
  const size_t size = std::min<size_t>(kScreen_ClipboardPiece, bytes.size() - offset);
  return String::FromBytes(bytes.data() + offset, size);
}

}  // namespace

void Screen_ReadClipboard() {
  // Emptied first, so a kind that is absent or fails to convert does not keep its old content.
  snapshot = {};
  const QMimeData* data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
  if (data && data->hasImage()) {
    const QImage image = qvariant_cast<QImage>(data->imageData());
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // The image is encoded anew as PNG whatever its source format; a null image or a failed
    // encoding counts as no image.
    if (!image.isNull() && image.save(&buffer, "PNG")) snapshot.image.assign(png.constData(), png.size());
  }
  if (data && data->hasText()) snapshot.text = data->text().toStdString();
  // Comes last, when the snapshot is complete, and also when nothing was found.
  Startable_RequestStart();
}

void Screen_SetClipboard(const std::string& text) {
  QString plain, html;
  bool hasHtml = false;
  SplitAtNul(text, plain, html, hasHtml);
  Put(plain, hasHtml ? &html : nullptr);
}

void Screen_AppendClipboard(const std::string& text) {
  QString plain, html;
  bool hasHtml = false;
  SplitAtNul(text, plain, html, hasHtml);
  const QMimeData* current = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
  // The old texts are copied out before Put, because replacing the clipboard's data can destroy
  // the object `current` points to.
  const QString oldPlain = current ? current->text() : QString();
  const QString oldHtml = current && current->hasHtml() ? current->html() : QString();
  if (!hasHtml) {
    const QString joined = oldPlain + plain;
    // A put replaces all formats, so the old HTML has to be handed over again to survive; it goes
    // back unchanged.
    Put(joined, current && current->hasHtml() ? &oldHtml : nullptr);
    return;
  }
  // If there was no HTML before, the new part stands alone.
  const QString joinedHtml = oldHtml + html;
  Put(oldPlain + plain, &joinedHtml);
}

bool Screen_ClipboardHasImage() { return !snapshot.image.empty(); }
bool Screen_ClipboardHasText() { return !snapshot.text.empty(); }
uint32_t Screen_ClipboardImageChunks() {
  // Rounds up: one byte more than a full piece makes two chunks, and no image makes none.
  return static_cast<uint32_t>((snapshot.image.size() + kScreen_ClipboardPiece - 1) / kScreen_ClipboardPiece);
}
// The index is widened before the multiplication, so the offset is not cut to 32 bits.
String Screen_ClipboardImageChunk(uint32_t i) { return Piece(snapshot.image, size_t{i} * kScreen_ClipboardPiece); }
// Text is not chunked: only its first kScreen_ClipboardPiece bytes are handed out.
String Screen_ClipboardText() { return Piece(snapshot.text, 0); }

// One number carries both kinds: 0 for nothing, 1 for text alone, 1000000 plus the chunk count for
// an image alone, 2000000 plus the count for both. An image of three chunks with text gives
// 2000003.
uint32_t Screen_IsClipboardFull() {
  const uint32_t text = Screen_ClipboardHasText() ? 1 : 0;
  if (!Screen_ClipboardHasImage()) return text;
  return (text ? 2000000u : 1000000u) + Screen_ClipboardImageChunks();
}

// Parts count from 1. Without an image the text is part 1; with one, parts 1 to n are its chunks
// and the text is part 1000001. Any other number gives an empty string.
String Screen_ClipboardContent(uint32_t part) {
  const uint32_t textPart = Screen_ClipboardHasImage() ? 1000001u : 1u;
  if (part == textPart) return Screen_ClipboardText();
  if (part == 0 || part > Screen_ClipboardImageChunks()) return String::FromBytes("", 0);
  return Screen_ClipboardImageChunk(part - 1);
}

void Screen_FileDialog(bool open, bool multiple, const std::string& caption, const std::string& directory,
                       const std::string& filter, const std::string& selectedFilter, const std::string& tag) {
  // The dialog blocks in the chooser, so the run is told before and after; the two calls must stay
  // paired around it.
  Run_EnterModalDialog();
  const std::string answer = chooser(open, multiple, caption, directory, filter, selectedFilter);
  Run_LeaveModalDialog();
  // An empty answer means the dialog was cancelled, and then no completion is queued.
  if (!answer.empty()) Run_QueueDialogCompleted(tag, answer);
}

void Screen_SetFileChooser(Screen_FileChooser replacement) { chooser = replacement ? replacement : AskQt; }

void Screen_EnterWhatsThis() {
  if (Main_IsBlind()) return;
  QWhatsThis::enterWhatsThisMode();
  // Controls and menus show their what's-this state.
  if (Control_Foundry* controls = Control_GetFoundry()) controls->Resort();
  if (Visual_Foundry* menus = Menu_GetFoundry()) menus->Resort();
}

bool Screen_IsInWhatsThisMode() { return !Main_IsBlind() && QWhatsThis::inWhatsThisMode(); }

void Screen_Beep() {
  if (!Main_IsBlind()) QApplication::beep();
}

// Any type other than 1 and 2 gets the focus frame margin. A style may return a negative metric,
// which would turn into a huge unsigned number without the max.
uint32_t Screen_PixelMetric(uint32_t type) {
  if (Main_IsBlind()) return 0;
  const QStyle::PixelMetric metric = type == 1   ? QStyle::PM_DefaultFrameWidth
                                     : type == 2 ? QStyle::PM_ScrollBarExtent
                                                 : QStyle::PM_FocusFrameHMargin;
  return static_cast<uint32_t>(std::max(0, QApplication::style()->pixelMetric(metric)));
}

uint32_t Screen_PaletteColor(uint32_t type) {
  // A blind run answers from this fixed table and does not touch the palette or the style.
  if (Main_IsBlind()) {
    switch (type) {
      case 10: return 0xFFFFFF;
      case 11: return 0xBFBFBF;
      case 19: return 0xFFFFBF;
      case 1001: return 0xDEDEDE;
      default: return 0;
    }
  }
  // The hint is a colour packed in an int; the mask drops its alpha byte.
  if (type == 1001)
    return static_cast<uint32_t>(QApplication::style()->styleHint(QStyle::SH_Table_GridLineColor)) & 0xFFFFFFu;
  // Types are Qt's colour roles plus one, so 10 is Base (role 9) and 11 is Window. Zero is refused
  // before the subtraction can wrap.
  if (type == 0 || type - 1 >= QPalette::NColorRoles) return 0;
  // Types 19 and 20 are the tooltip colours, which Qt keeps in the inactive group.
  const QPalette::ColorGroup group = type == 19 || type == 20 ? QPalette::Inactive : QPalette::Active;
  const QColor colour = QApplication::palette().color(group, static_cast<QPalette::ColorRole>(type - 1));
  return static_cast<uint32_t>(colour.rgb()) & 0xFFFFFFu;
}

// --- the seams -------------------------------------------------------------

namespace {

// The request reaches the dialog through the event loop, after the method's step.
void QueueFileDialog(bool existing, bool multi, const String& caption, const String& dir, const String& filters,
                     const String& defaultFilter, const String& identifier) {
  // The texts leave the method's frame: plain copies go with the request.
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [=, caption = caption.ToStd(), dir = dir.ToStd(), filters = filters.ToStd(),
       defaultFilter = defaultFilter.ToStd(), identifier = identifier.ToStd()] {
        Screen_FileDialog(existing, multi, caption, dir, filters, defaultFilter, identifier);
      },
      Qt::QueuedConnection);
}

uint32_t WhatsThisValue() { return Screen_IsInWhatsThisMode() ? 1 : 0; }

}  // namespace

void Screen_FillRunHooks(Run_GuiHooks& hooks) { hooks.screenReadClipboard = Screen_ReadClipboard; }

void Screen_InstallHooks() {
  // Starts from the table in place and changes three entries, so the others keep their functions.
  SystemFunctions_Toolkit toolkit = SystemFunctions_ToolkitSeam();
  toolkit.clipboardContent = Screen_ClipboardContent;
  toolkit.pixelMetric = Screen_PixelMetric;
  toolkit.paletteColor = Screen_PaletteColor;
  SystemFunctions_InstallToolkit(&toolkit);

  // The braces zero the table, so an entry not assigned below is null.
  SystemValues_Toolkit values{};
  values.printerWidth = Gui_GetPageWidth;
  values.printerHeight = Gui_GetPageHeight;
  values.isClipboardFull = Screen_IsClipboardFull;
  values.isInWhatsThisMode = WhatsThisValue;
  values.printerLeftMargin = Screen_GetLeftMargin;
  values.printerRightMargin = Screen_GetRightMargin;
  values.printerTopMargin = Screen_GetTopMargin;
  values.printerBottomMargin = Screen_GetBottomMargin;
  values.previewStatus = Screen_GetPreviewStatus;
  SystemValues_InstallToolkit(&values);

  SystemMethod_SetTextOperation("Toolkit::PutToClipboard", Screen_SetClipboard);
  SystemMethod_SetTextOperation("Toolkit::AppendToClipboard", Screen_AppendClipboard);
  SystemMethod_SetSimpleOperation("Screen::EnterWhatsThis", Screen_EnterWhatsThis);
}

void Screen_UninstallHooks() {
  SystemValues_InstallToolkit(nullptr);
  SystemMethod_SetTextOperation("Toolkit::PutToClipboard", nullptr);
  SystemMethod_SetTextOperation("Toolkit::AppendToClipboard", nullptr);
  SystemMethod_SetSimpleOperation("Screen::EnterWhatsThis", nullptr);
}

void Screen_FillMethodHooks(SystemMethod_GuiHooks& hooks) { hooks.inputFileName = QueueFileDialog; }
