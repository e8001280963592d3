// render/screen_q.cpp - the printer frame, the printers, print jobs and the preview.
#include "render/screen_q.h"

#include <QApplication>
#include <QEventLoop>
#include <QFontMetrics>
#include <QPageSetupDialog>
#include <QPointer>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QTimer>

#include <memory>

#include "error/errors.h"
#include "main/run.h"
#include "main/system.h"
#include "render/fonts.h"
#include "render/gui.h"
#include "util/alarm.h"

namespace {

// The relay of the dialogs' signals and the zero-time calls that open them.
class PrintRelay : public QObject {
  Q_OBJECT

 public Q_SLOTS:
  void PreviewRequested(QPrinter* printer);
  void PreviewFinished(int result);
  void OpenPreview() { Screen_OpenPreview(); }
  void OpenPrintDialog() { Screen_OpenPrintDialog(); }
};

// State shared by the functions below. An open job is a non-null painter; jobPrinter is set and
// cleared with it. nativeMode outlives the job and steers Screen_GetPrinter until the next start
// or print dialog sets it again.
struct Printing {
  QPrinter* native = nullptr;           // made on first use; deleted at module stop
  QPrinter* file = nullptr;             // PDF output
  QPrinter* preview = nullptr;          // the preview dialog's, while it paints; not owned
  bool nativeMode = false;              // the current job prints to the native printer
  bool previewPainting = false;
  QPageLayout::Orientation savedOrientation = QPageLayout::Portrait;
  QPainter* painter = nullptr;          // the open job's
  QPrinter* jobPrinter = nullptr;       // the printer the painter paints on
  QPointer<QPrintPreviewDialog> dialog;
  QEventLoop* previewLoop = nullptr;    // the nested loop while the preview paints
  uint32_t pageCounter = 0;             // pages started in the current job
  bool pageEmitted = false;             // whether the job has output a page yet
  uint32_t pageWidth = 0, pageHeight = 0;             // pixels of the printable area
  uint32_t margins[4] = {0, 0, 0, 0};                 // left, right, top, bottom settings, 1/2400 inch
  uint32_t marginsRead[4] = {0, 0, 0, 0};             // as the native printer last reported them
  PrintRelay* relay = nullptr;
} printing;

bool AskQtPrint(QPrinter* printer) {
  QPrintDialog dialog(printer, QApplication::activeWindow());
  return dialog.exec() == QDialog::Accepted;
}
// The dialog edits the printer's layout in place, so its answer is dropped and Screen_PageSetup
// reads the margins back either way.
void AskQtPageSetup(QPrinter* printer) {
  QPageSetupDialog dialog(printer, nullptr);
  dialog.exec();
}
constexpr Screen_PrintDialogs kQtDialogs = {AskQtPrint, AskQtPageSetup};
Screen_PrintDialogs dialogs = kQtDialogs;

// Made on first use and without a parent; Screen_Stop deletes it, which also cuts its signal
// connections and drops zero-time calls still waiting.
PrintRelay* Relay() {
  if (!printing.relay) printing.relay = new PrintRelay();
  return printing.relay;
}

void RefreshPageMetrics() { Gui_PageChanged(); }

QPrinter* MakePrinter(bool native) {
  auto* printer = new QPrinter(QPrinter::HighResolution);
  printer->setOutputFormat(native ? QPrinter::NativeFormat : QPrinter::PdfFormat);
  return printer;
}

// Goes to printing.native directly: Screen_GetPrinter would first put the stored margin settings
// back over what the dialog left there. Both callers fetch the native printer beforehand, so it
// exists by now. Fractions are cut off: 0.75 inch is read as 1800.
void ReadMarginsBack() {
  if (!printing.native) Error_Raise(7, "render/screen_q", 155);
  QMarginsF margins = printing.native->pageLayout().margins(QPageLayout::Inch);
  printing.marginsRead[0] = static_cast<uint32_t>(margins.left() * 2400);
  printing.marginsRead[1] = static_cast<uint32_t>(margins.right() * 2400);
  printing.marginsRead[2] = static_cast<uint32_t>(margins.top() * 2400);
  printing.marginsRead[3] = static_cast<uint32_t>(margins.bottom() * 2400);
}

// The file or preview printer follows what the user chose for the native one.
void CopyPageLayout() {
  // In native mode outside a preview pass, both calls below would give the native printer, so
  // there is nothing to copy.
  if (printing.nativeMode && !printing.previewPainting) return;
  QPrinter* native = Screen_GetPrinter(true);
  QPrinter* target = Screen_GetPrinter(false);
  if (target == native) return;
  target->setPageSize(native->pageLayout().pageSize());
  target->setPageOrientation(native->pageLayout().orientation());
  target->setPageMargins(native->pageLayout().margins(QPageLayout::Inch), QPageLayout::Inch);
}

// Measures the printer that Screen_GetPrinter(false) picks at this moment, so the mode and preview
// fields must be set before the call. That call also applies the margin settings, which therefore
// count in the area measured.
void UpdatePageSize() {
  QPrinter* printer = Screen_GetPrinter(false);
  QRect area = printer->pageLayout().paintRectPixels(printer->resolution());
  printing.pageWidth = static_cast<uint32_t>(area.width());
  printing.pageHeight = static_cast<uint32_t>(area.height());
  RefreshPageMetrics();
}

// A new painter on the printer; true when it began (the job's counters then start afresh).
bool BeginPainter(QPrinter* printer) {
  auto* painter = new QPainter();
  // When the printer refuses, the job state is left untouched and the caller reports or handles
  // the failure.
  if (!painter->begin(printer)) {
    delete painter;
    return false;
  }
  printing.painter = painter;
  printing.jobPrinter = printer;
  // Zero because a frame's constructor calls NewPage, which makes the first page number 1.
  printing.pageCounter = 0;
  printing.pageEmitted = false;
  System_SetLastResult(0);
  QRect area = printer->pageLayout().paintRectPixels(printer->resolution());
  printing.pageWidth = static_cast<uint32_t>(area.width());
  printing.pageHeight = static_cast<uint32_t>(area.height());
  return true;
}

// Both signals go out whether or not the job opens. A declined dialog and a painter that cannot
// begin end alike, with last result 999; success leaves the 0 set by BeginPainter.
void BeginJob(bool accepted, QPrinter* printer) {
  Alarm_Signal(-8);
  Alarm_Signal(-2);
  if (accepted && BeginPainter(printer)) return;
  RefreshPageMetrics();
  System_SetLastResult(999);
}

// The preview's painting pass is over: the orientation it painted in (the user's pick) goes to the printers.
void EndPreviewPainting() {
  // Makes repeated calls harmless: Screen_EndPrint may already have run this inside the nested
  // loop before PreviewRequested gets here again.
  if (!printing.previewPainting) return;
  // quit() only marks the loop to return, so the rest of this function still runs before
  // PreviewRequested goes on.
  if (printing.previewLoop) printing.previewLoop->quit();
  printing.previewPainting = false;
  // Cleared before the printers are fetched below; with the preview still set,
  // Screen_GetPrinter(false) would return the preview's printer instead of the file printer.
  printing.preview = nullptr;
  Screen_GetPrinter(true)->setPageOrientation(printing.savedOrientation);
  // In native mode this would be the same native printer that was just set.
  if (!printing.nativeMode) Screen_GetPrinter(false)->setPageOrientation(printing.savedOrientation);
  UpdatePageSize();
}

// Does nothing without an open job, so each closing path may call it. A Screen_Frame with saved
// states uses the painter in its destructor, so such a frame must be deleted before this runs.
void EndPainter() {
  if (!printing.painter) return;
  printing.painter->end();
  delete printing.painter;
  printing.painter = nullptr;
  printing.jobPrinter = nullptr;
  Alarm_Signal(-2);
}

// The dialog collects its pages when this slot returns, while the application paints in later main
// steps. The nested loop holds the slot open until Screen_EndPrint or Screen_PreviewFinished quits
// it.
void PrintRelay::PreviewRequested(QPrinter* printer) {
  Screen_PreviewRequested(printer);
  if (!printing.painter) {
    EndPreviewPainting();
    return;
  }
  // Main steps go on in this loop (the run's timer) until the application ends the job; an exit request
  // ends every event loop, this one too.
  QEventLoop loop;
  printing.previewLoop = &loop;
  // With an exit already under way the loop is not entered, and the painter ends at once.
  if (!Run_IsExiting()) loop.exec();
  printing.previewLoop = nullptr;
  // The preview shows only what was painted before the painter ends.
  EndPainter();
  EndPreviewPainting();
}

void PrintRelay::PreviewFinished(int) { Screen_PreviewFinished(); }

}  // namespace

// --- the printers and jobs ----------------------------------------------------

QPrinter* Screen_GetPrinter(bool native) {
  QPrinter* printer;
  if (printing.previewPainting && !native && printing.preview) {
    printer = printing.preview;
  } else if (printing.nativeMode || native) {
    if (!printing.native) printing.native = MakePrinter(true);
    printer = printing.native;
  } else {
    if (!printing.file) printing.file = MakePrinter(false);
    printer = printing.file;
  }
  const uint32_t* m = printing.margins;
  // Four zeros leave the printer's own margins alone; one non-zero value applies them all, zeros
  // included. The settings are stored left, right, top, bottom, but QMarginsF takes left, top,
  // right, bottom, hence the order 0, 2, 1, 3. A setting of 1200 gives 0.5 inch.
  if (m[0] || m[1] || m[2] || m[3])
    printer->setPageMargins(QMarginsF(m[0] / 2400.0, m[2] / 2400.0, m[1] / 2400.0, m[3] / 2400.0), QPageLayout::Inch);
  return printer;
}

void Screen_StartPrint(const std::string& target, bool preview) {
  // A request made while a painter or preview exists is dropped without setting a result.
  if (printing.painter || printing.dialog) return;
  if (preview) {
    // For a preview the target only chooses the printer, native when empty and PDF otherwise; its
    // name is not used as an output file.
    printing.nativeMode = target.empty();
    CopyPageLayout();
    printing.dialog = new QPrintPreviewDialog(Screen_GetPrinter(false), nullptr);
    QObject::connect(printing.dialog.data(), &QPrintPreviewDialog::paintRequested, Relay(),
                     &PrintRelay::PreviewRequested);
    // The dialogs open from the event loop, after this call has returned to its caller.
    QTimer::singleShot(0, Relay(), &PrintRelay::OpenPreview);
    Alarm_Signal(-2);
    return;
  }
  if (target.empty()) {
    QTimer::singleShot(0, Relay(), &PrintRelay::OpenPrintDialog);
    return;
  }
  printing.nativeMode = false;
  CopyPageLayout();
  UpdatePageSize();
  QPrinter* printer = Screen_GetPrinter(false);
  // The file name must be in place before BeginJob, as a printer does not accept a new one once
  // painting on it has begun.
  printer->setOutputFileName(QString::fromUtf8(target.data(), static_cast<qsizetype>(target.size())));
  BeginJob(true, printer);
}

void Screen_OpenPreview() {
  // The preview may be gone by the time the zero-time call arrives.
  if (!printing.dialog) return;
  QObject::connect(printing.dialog.data(), &QDialog::finished, Relay(), &PrintRelay::PreviewFinished);
  printing.dialog->open();
}

void Screen_OpenPrintDialog() {
  // Set first so that Screen_GetPrinter(false) gives the native printer to the dialog and the job;
  // it stays set when the user declines.
  printing.nativeMode = true;
  Run_EnterModalDialog();
  const bool accepted = dialogs.print(Screen_GetPrinter(false));
  Run_LeaveModalDialog();
  // The margins are read before UpdatePageSize, whose Screen_GetPrinter call may overwrite them
  // with the stored settings.
  ReadMarginsBack();
  UpdatePageSize();
  BeginJob(accepted, Screen_GetPrinter(false));
}

void Screen_PageSetup() {
  QPrinter* native = Screen_GetPrinter(true);
  native->setOutputFormat(QPrinter::NativeFormat);
  Run_EnterModalDialog();
  dialogs.pageSetup(native);
  Run_LeaveModalDialog();
  ReadMarginsBack();
  // Passes the new layout on to the file printer, unless native mode already makes both the same.
  CopyPageLayout();
  UpdatePageSize();
}

void Screen_SetPrintDialogs(const Screen_PrintDialogs* replacement) {
  dialogs = replacement ? *replacement : kQtDialogs;
}

void Screen_PreviewRequested(QPrinter* printer) {
  // Both fields come before UpdatePageSize, so that it measures the preview's printer and gives it
  // the margin settings before painting begins.
  printing.preview = printer;
  printing.previewPainting = true;
  UpdatePageSize();
  printing.savedOrientation = printer->pageLayout().orientation();
  // A failure shows only as a null printing.painter, which PrintRelay::PreviewRequested checks to
  // skip its loop.
  BeginPainter(printer);
  RefreshPageMetrics();
}

void Screen_EndPrint() {
  EndPainter();
  EndPreviewPainting();
}

void Screen_PreviewFinished() {
  // Deleted later because this can run while the dialog is still inside its own signal. The
  // pointer is cleared by hand, since QPointer would go null only at the deletion, and until then
  // Screen_StartPrint would refuse new jobs.
  if (printing.dialog) printing.dialog->deleteLater();
  printing.dialog = nullptr;
  // A preview closed while the application still prints: its painter ends here.
  if (printing.previewPainting) EndPainter();
  EndPreviewPainting();
  Alarm_Signal(-2);
}

Frame* Screen_NewFrame() {
  if (!printing.painter) return new Frame_Dummy();
  auto* frame = new Screen_Frame(printing.painter, printing.jobPrinter);
  frame->SetTransparent(true);
  return frame;
}

void Screen_PrintPane(Pane& pane) { Gui_PrintPages(Screen_NewFrame(), pane); }

uint32_t Screen_GetPreviewStatus() {
  // An open job without a preview, such as a PDF, also answers 0.
  if (!printing.dialog) return 0;
  return printing.painter ? 2 : 1;
}

uint32_t Screen_GetLeftMargin() { return printing.marginsRead[0]; }
uint32_t Screen_GetRightMargin() { return printing.marginsRead[1]; }
uint32_t Screen_GetTopMargin() { return printing.marginsRead[2]; }
uint32_t Screen_GetBottomMargin() { return printing.marginsRead[3]; }
// The setters only store the value; it reaches a printer at the next Screen_GetPrinter call. The
// getters above answer what ReadMarginsBack last found, so a value just set is not seen there yet.
void Screen_SetLeftMargin(uint32_t margin) { printing.margins[0] = margin; }
void Screen_SetRightMargin(uint32_t margin) { printing.margins[1] = margin; }
void Screen_SetTopMargin(uint32_t margin) { printing.margins[2] = margin; }
void Screen_SetBottomMargin(uint32_t margin) { printing.margins[3] = margin; }
uint32_t Screen_GetPageWidth() { return printing.pageWidth; }
uint32_t Screen_GetPageHeight() { return printing.pageHeight; }

// The painter ends before its printer goes, and the dialog is deleted before the printer it was
// built on. The reset also clears the margins and modes.
void Screen_Stop() {
  EndPainter();
  if (printing.dialog) delete printing.dialog.data();
  delete printing.native;
  delete printing.file;
  delete printing.relay;
  printing = Printing();
}

// --- the printer frame ----------------------------------------------------------

Screen_Frame::Screen_Frame(QPainter* painter, QPrinter* printer) : FramePaint_Frame(painter), printer_(printer) {
  QRect window = painter->window();
  state_.width = window.width();
  state_.height = window.height();
  state_.originX = window.left();
  state_.originY = window.top();
  state_.clip = QRegion(window);
  state_.clipBox = window;
  Gui_Rgb black;
  black.Set(0, 0, 0);
  state_.foreground = black.ToQColor();
  Gui_Rgb white;
  white.Set(100, 100, 100);
  SetBackground(white);
  SetFont(Screen_FontCode(""));
  // Starts the frame's first page: pageIndex_ goes from -1 to 0, while the job's counter runs on
  // from earlier frames.
  NewPage();
}

Screen_Frame::~Screen_Frame() {
  while (!saved_.empty()) Restore();
}

bool Screen_Frame::IsPageSkipped() {
  if (!printer_) return false;
  if (printer_->printerState() != QPrinter::Active) {
    Log_Warning("Print job aborted!");
    return true;
  }
  uint32_t from = static_cast<uint32_t>(printer_->fromPage()), to = static_cast<uint32_t>(printer_->toPage());
  uint32_t n = printing.pageCounter;
  // A bound of 0 means no limit on that side.
  if (from != 0 && n < from) return true;
  return to != 0 && n > to;
}

// With a chosen range of 2 to 3, page 1 is skipped, page 2 is emitted without a break, page 3
// calls newPage() and page 4 is skipped again.
void Screen_Frame::NewPage() {
  ++pageIndex_;
  if (!printer_) return;
  ++printing.pageCounter;
  if (IsPageSkipped()) return;
  // The first page of a job, and skipped pages, issue no page break.
  if (printing.pageEmitted && !printer_->newPage()) System_SetLastResult(999);
  printing.pageEmitted = true;
}

void Screen_Frame::SetBackground(const Gui_Rgb& colour) {
  state_.background = colour;
  FramePaint_SetBrush(*painter_, colour);
}

void Screen_Frame::SetFont(const Gui_FontSpec& font) { painter_->setFont(Screen_GetFont(false, font)); }

void Screen_Frame::ClipTo(int32_t x, int32_t y, uint32_t width, uint32_t height, const Frame_Shape* shape) {
  state_.clip &= state_.Area(x, y, width, height, shape);
  // A zero width or height leaves the box as it was. It may then be larger than the clip, which
  // only means less text is skipped.
  if (!state_.clipBox.isEmpty() && width != 0 && height != 0)
    state_.clipBox &= state_.Place(x, y, static_cast<int32_t>(width), static_cast<int32_t>(height));
  // Replaces the painter's clip, so state_.clip has to carry all earlier narrowing.
  painter_->setClipRegion(state_.clip);
}

// Cutting a part out cannot enlarge the clip, so clipBox still bounds it.
void Screen_Frame::ClipOut(int32_t x, int32_t y, uint32_t width, uint32_t height, const Frame_Shape* shape) {
  state_.clip -= state_.Area(x, y, width, height, shape);
  painter_->setClipRegion(state_.clip);
}

// Filled with the painter's brush, which SetBackground sets. Style 0 has no outline, style 2 takes
// its pen width from param, and other styles use width 0.
void Screen_Frame::DrawRect(int32_t x, int32_t y, uint32_t width, uint32_t height, uint32_t param, int32_t style) {
  if (style == 0) {
    painter_->setPen(Qt::NoPen);
  } else {
    painter_->setPen(state_.Pen(style == 2 ? static_cast<int32_t>(param) : 0, Qt::FlatCap));
  }
  painter_->drawRect(state_.Place(x, y, static_cast<int32_t>(width), static_cast<int32_t>(height)));
}

void Screen_Frame::DrawShape(const Frame_Shape& shape, uint32_t penWidth, int32_t type) {
  if (!FramePaint_CanDraw(shape, type)) return;
  if (penWidth == 0) {
    painter_->setPen(Qt::NoPen);
  } else {
    painter_->setPen(state_.Pen(static_cast<int32_t>(penWidth), Qt::SquareCap));
  }
  FramePaint_DrawShape(*painter_, shape, type, state_.originX, state_.originY);
}

void Screen_Frame::DrawBorder(int32_t x, int32_t y, uint32_t width, uint32_t height, int32_t style,
                              int32_t position) {
  FramePaint_DrawBorder(*painter_, state_.Place(x, y, static_cast<int32_t>(width), static_cast<int32_t>(height)),
                        style, position, state_.foreground);
}

void Screen_Frame::DrawText(bool rich, int32_t x, int32_t y, int32_t width, int32_t height, const QString& text) {
  int32_t startX = x + state_.originX, startY = y + state_.originY;
  const QRect& box = state_.clipBox;
  // Only a start beyond the right or bottom edge is skipped; text starting left of or above the
  // box may still reach into it. With a box from 0 to 99, x = 99 is drawn and x = 100 is not.
  if (box.isEmpty() || startX > box.right() || startY > box.bottom()) return;
  painter_->setPen(state_.foreground);
  if (rich) {
    painter_->save();
    painter_->translate(startX, startY);
    // The HTML is laid out at the default rich font's size q and scaled to the current size p:
    // with q = 9 and p = 12 the scale is 1.33. A font sized in pixels reports -1, hence the tests
    // for positive sizes.
    double p = painter_->font().pointSizeF(), q = Screen_GetFont(true, Screen_FontCode("")).pointSizeF();
    QFont font = painter_->font();
    if (q > 0) font.setPointSizeF(q);
    painter_->setFont(font);
    if (q > 0 && p > 0) painter_->scale(p / q, p / q);
    FramePaint_DrawHtml(*painter_, width, height, text);
    painter_->restore();
    return;
  }
  // Metrics are taken for the painter's device, because the printer's resolution differs from the
  // screen's.
  FramePaint_DrawPlainText(*painter_, QFontMetrics(painter_->font(), painter_->device()), startX, startY, width,
                           height, text);
}

void Screen_Frame::DrawPixmap(int32_t x, int32_t y, uint32_t width, uint32_t height, const QPixmap& pixmap) {
  // An opaque frame fills the area first, even when the pixmap is null.
  if (!state_.transparent) DrawRect(x, y, width, height, 0, 0);
  if (!pixmap.isNull())
    painter_->drawPixmap(state_.Place(x, y, static_cast<int32_t>(width), static_cast<int32_t>(height)), pixmap);
}

// The painter's stack and saved_ grow and shrink together: the painter keeps pen, brush, font and
// clip, state_ the frame's own values. The page index is in neither, so Restore never goes back a
// page.
void Screen_Frame::Save() {
  painter_->save();
  saved_.push_back(state_);
}

void Screen_Frame::Restore() {
  if (saved_.empty()) Error_Raise(7, "render/screen_q", 555);
  painter_->restore();
  state_ = std::move(saved_.back());
  saved_.pop_back();
}

#include "screen_q.moc"
