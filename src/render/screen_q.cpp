// render/screen_q.cpp - the printer frame, the printers, print jobs and the preview.
#include "render/screen_q.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QEventLoop>
#include <QFontMetrics>
#include <QPageSetupDialog>
#include <QPainterPath>
#include <QPointer>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QTextOption>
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
void AskQtPageSetup(QPrinter* printer) {
  QPageSetupDialog dialog(printer, nullptr);
  dialog.exec();
}
constexpr Screen_PrintDialogs kQtDialogs = {AskQtPrint, AskQtPageSetup};
Screen_PrintDialogs dialogs = kQtDialogs;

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
  if (printing.nativeMode && !printing.previewPainting) return;
  QPrinter* native = Screen_GetPrinter(true);
  QPrinter* target = Screen_GetPrinter(false);
  if (target == native) return;
  target->setPageSize(native->pageLayout().pageSize());
  target->setPageOrientation(native->pageLayout().orientation());
  target->setPageMargins(native->pageLayout().margins(QPageLayout::Inch), QPageLayout::Inch);
}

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
  if (!painter->begin(printer)) {
    delete painter;
    return false;
  }
  printing.painter = painter;
  printing.jobPrinter = printer;
  printing.pageCounter = 0;
  printing.pageEmitted = false;
  System_SetLastResult(0);
  QRect area = printer->pageLayout().paintRectPixels(printer->resolution());
  printing.pageWidth = static_cast<uint32_t>(area.width());
  printing.pageHeight = static_cast<uint32_t>(area.height());
  return true;
}

void BeginJob(bool accepted, QPrinter* printer) {
  Alarm_Signal(-8);
  Alarm_Signal(-2);
  if (accepted && BeginPainter(printer)) return;
  RefreshPageMetrics();
  System_SetLastResult(999);
}

// The preview's painting pass is over: the orientation it painted in (the user's pick) goes to the printers.
void EndPreviewPainting() {
  if (!printing.previewPainting) return;
  if (printing.previewLoop) printing.previewLoop->quit();
  printing.previewPainting = false;
  printing.preview = nullptr;
  Screen_GetPrinter(true)->setPageOrientation(printing.savedOrientation);
  if (!printing.nativeMode) Screen_GetPrinter(false)->setPageOrientation(printing.savedOrientation);
  UpdatePageSize();
}

void EndPainter() {
  if (!printing.painter) return;
  printing.painter->end();
  delete printing.painter;
  printing.painter = nullptr;
  printing.jobPrinter = nullptr;
  Alarm_Signal(-2);
}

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
  if (m[0] || m[1] || m[2] || m[3])
    printer->setPageMargins(QMarginsF(m[0] / 2400.0, m[2] / 2400.0, m[1] / 2400.0, m[3] / 2400.0), QPageLayout::Inch);
  return printer;
}

void Screen_StartPrint(const std::string& target, bool preview) {
  if (printing.painter || printing.dialog) return;
  if (preview) {
    printing.nativeMode = target.empty();
    CopyPageLayout();
    printing.dialog = new QPrintPreviewDialog(Screen_GetPrinter(false), nullptr);
    QObject::connect(printing.dialog.data(), &QPrintPreviewDialog::paintRequested, Relay(),
                     &PrintRelay::PreviewRequested);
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
  printer->setOutputFileName(QString::fromUtf8(target.data(), static_cast<qsizetype>(target.size())));
  BeginJob(true, printer);
}

void Screen_OpenPreview() {
  if (!printing.dialog) return;
  QObject::connect(printing.dialog.data(), &QDialog::finished, Relay(), &PrintRelay::PreviewFinished);
  printing.dialog->open();
}

void Screen_OpenPrintDialog() {
  printing.nativeMode = true;
  Run_EnterModalDialog();
  const bool accepted = dialogs.print(Screen_GetPrinter(false));
  Run_LeaveModalDialog();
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
  CopyPageLayout();
  UpdatePageSize();
}

void Screen_SetPrintDialogs(const Screen_PrintDialogs* replacement) {
  dialogs = replacement ? *replacement : kQtDialogs;
}

void Screen_PreviewRequested(QPrinter* printer) {
  printing.preview = printer;
  printing.previewPainting = true;
  UpdatePageSize();
  printing.savedOrientation = printer->pageLayout().orientation();
  BeginPainter(printer);
  RefreshPageMetrics();
}

void Screen_EndPrint() {
  EndPainter();
  EndPreviewPainting();
}

void Screen_PreviewFinished() {
  if (printing.dialog) printing.dialog->deleteLater();
  printing.dialog = nullptr;
  // A preview closed while the application still prints: its painter ends here.
  if (printing.previewPainting) EndPainter();
  EndPreviewPainting();
  Alarm_Signal(-2);
}

QPainterPath Screen_RingPath(const Frame_Shape& shape, int32_t ox, int32_t oy) {
  QRectF outer(shape.x[0] + ox, shape.y[0] + oy, shape.x[1], shape.y[1]);
  QRectF inner(shape.x[0] + (shape.x[1] - shape.x[3]) / 2 + ox, shape.y[0] + (shape.y[1] - shape.y[3]) / 2 + oy,
               shape.x[3], shape.y[3]);
  double start = shape.x[2] / 16.0, sweep = shape.y[2] / 16.0, back = start + sweep;
  if (back >= 360) back -= 360;
  QPainterPath path;
  path.arcMoveTo(outer, start);
  path.arcTo(outer, start, sweep);
  path.arcTo(inner, back, -sweep);
  path.closeSubpath();
  return path;
}

Frame* Screen_NewFrame() {
  if (!printing.painter) return new Frame_Dummy();
  auto* frame = new Screen_Frame(printing.painter, printing.jobPrinter);
  frame->SetTransparent(true);
  return frame;
}

void Screen_PrintPane(Pane& pane) { Gui_PrintPages(Screen_NewFrame(), pane); }

uint32_t Screen_GetPreviewStatus() {
  if (!printing.dialog) return 0;
  return printing.painter ? 2 : 1;
}

uint32_t Screen_GetLeftMargin() { return printing.marginsRead[0]; }
uint32_t Screen_GetRightMargin() { return printing.marginsRead[1]; }
uint32_t Screen_GetTopMargin() { return printing.marginsRead[2]; }
uint32_t Screen_GetBottomMargin() { return printing.marginsRead[3]; }
void Screen_SetLeftMargin(uint32_t margin) { printing.margins[0] = margin; }
void Screen_SetRightMargin(uint32_t margin) { printing.margins[1] = margin; }
void Screen_SetTopMargin(uint32_t margin) { printing.margins[2] = margin; }
void Screen_SetBottomMargin(uint32_t margin) { printing.margins[3] = margin; }
uint32_t Screen_GetPageWidth() { return printing.pageWidth; }
uint32_t Screen_GetPageHeight() { return printing.pageHeight; }

void Screen_Stop() {
  EndPainter();
  if (printing.dialog) delete printing.dialog.data();
  delete printing.native;
  delete printing.file;
  delete printing.relay;
  printing = Printing();
}

// --- the printer frame ----------------------------------------------------------

Screen_Frame::Screen_Frame(QPainter* painter, QPrinter* printer) : painter_(painter), printer_(printer) {
  QRect window = painter->window();
  state_.width = static_cast<uint32_t>(window.width());
  state_.height = static_cast<uint32_t>(window.height());
  state_.originX = window.left();
  state_.originY = window.top();
  state_.clip = QRegion(window);
  state_.clipBox = window;
  state_.foreground.Set(0, 0, 0);
  Gui_Rgb white;
  white.Set(100, 100, 100);
  SetBackground(white);
  SetFont(Screen_FontCode(""));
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
  if (from != 0 && n < from) return true;
  return to != 0 && n > to;
}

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
  QBrush brush(colour.ToQColor(), Qt::SolidPattern);
  painter_->setBrush(brush);
  painter_->setBackground(brush);
}

void Screen_Frame::SetFont(const Gui_FontSpec& font) { painter_->setFont(Screen_GetFont(false, font)); }

void Screen_Frame::SetViewport(int32_t x, int32_t y, uint32_t width, uint32_t height) {
  state_.width = width;
  state_.height = height;
  state_.originX += x;
  state_.originY += y;
}

QRect Screen_Frame::Place(int32_t x, int32_t y, uint32_t width, uint32_t height) const {
  return QRect(x + state_.originX, y + state_.originY, static_cast<int>(width), static_cast<int>(height));
}

QRegion Screen_Frame::Area(int32_t x, int32_t y, uint32_t width, uint32_t height, const Frame_Shape* shape) const {
  QRegion area(Place(x, y, width, height));
  if (shape && !shape->IsEmpty()) {
    QPolygon polygon;
    for (size_t i = 0; i < shape->Count(); ++i) polygon << QPoint(shape->x[i] + state_.originX, shape->y[i] + state_.originY);
    area &= QRegion(polygon, Qt::OddEvenFill);
  }
  return area;
}

void Screen_Frame::ClipTo(int32_t x, int32_t y, uint32_t width, uint32_t height, const Frame_Shape* shape) {
  state_.clip &= Area(x, y, width, height, shape);
  if (!state_.clipBox.isEmpty() && width != 0 && height != 0) state_.clipBox &= Place(x, y, width, height);
  painter_->setClipRegion(state_.clip);
}

void Screen_Frame::ClipOut(int32_t x, int32_t y, uint32_t width, uint32_t height, const Frame_Shape* shape) {
  state_.clip -= Area(x, y, width, height, shape);
  painter_->setClipRegion(state_.clip);
}

QPen Screen_Frame::Pen(uint32_t width, Qt::PenCapStyle cap) const {
  return QPen(QBrush(state_.foreground.ToQColor()), width, Qt::SolidLine, cap, Qt::BevelJoin);
}

void Screen_Frame::DrawRect(int32_t x, int32_t y, uint32_t width, uint32_t height, uint32_t param, int32_t style) {
  if (style == 0) {
    painter_->setPen(Qt::NoPen);
  } else {
    painter_->setPen(Pen(style == 2 ? param : 0, Qt::FlatCap));
  }
  painter_->drawRect(Place(x, y, width, height));
}

void Screen_Frame::DrawShape(const Frame_Shape& shape, uint32_t penWidth, int32_t type) {
  if (shape.IsEmpty()) return;
  if (penWidth == 0) {
    painter_->setPen(Qt::NoPen);
  } else {
    painter_->setPen(Pen(penWidth, Qt::SquareCap));
  }
  int32_t ox = state_.originX, oy = state_.originY;
  size_t n = shape.Count();
  auto rect = [&]() { return QRect(shape.x[0] + ox, shape.y[0] + oy, shape.x[1], shape.y[1]); };
  switch (type) {
    case kShape_Polygon:
    case kShape_Polyline: {
      QPolygon points;
      for (size_t i = 0; i < n; ++i) points << QPoint(shape.x[i] + ox, shape.y[i] + oy);
      if (type == kShape_Polygon) {
        painter_->drawPolygon(points, Qt::OddEvenFill);
      } else {
        painter_->drawPolyline(points);
      }
      break;
    }
    case kShape_Pie:
      if (n >= 3) painter_->drawPie(rect(), shape.x[2], shape.y[2]);
      break;
    case kShape_Ellipse:
      if (n >= 2) painter_->drawEllipse(rect());
      break;
    case kShape_Arc:
      if (n >= 3) painter_->drawArc(rect(), shape.x[2], shape.y[2]);
      break;
    case kShape_Ring:
      if (n >= 4) painter_->drawPath(Screen_RingPath(shape, ox, oy));
      break;
    default:
      break;
  }
}

void Screen_Frame::DrawBorder(int32_t x, int32_t y, uint32_t width, uint32_t height, int32_t style,
                              int32_t position) {
  if (style == 0) return;
  QRect rect = Place(x, y, width, height);
  if (style == 2) {
    painter_->fillRect(rect, state_.foreground.ToQColor());
    return;
  }
  int32_t left = rect.left(), top = rect.top(), w = static_cast<int32_t>(width), h = static_cast<int32_t>(height);
  bool rightPiece = position == kBorder_Right || position == kBorder_TopRight || position == kBorder_BottomRight;
  bool bottomPiece = position == kBorder_Bottom || position == kBorder_BottomLeft || position == kBorder_BottomRight;
  int32_t gw = rightPiece ? w : w - 1, gh = bottomPiece ? h : h - 1;
  int32_t cx = left + gw / 2, cy = top + gh / 2, right = left + w - 1, bottom = top + h - 1;
  // One device pixel wide with both ends drawn, so that pieces join at corners and crossings
  // (a cosmetic QPainter line leaves out its last pixel).
  QColor colour = state_.foreground.ToQColor();
  auto line = [&](int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    painter_->fillRect(QRect(QPoint(x1, y1), QPoint(x2, y2)), colour);
  };
  switch (position) {
    case kBorder_Top: case kBorder_Bottom: case kBorder_HorizontalSeparator: line(left, cy, right, cy); break;
    case kBorder_Left: case kBorder_Right: case kBorder_VerticalSeparator: line(cx, top, cx, bottom); break;
    case kBorder_Crossing:
      line(left, cy, right, cy);
      line(cx, top, cx, bottom);
      break;
    case kBorder_TopLeft:
      line(cx, cy, cx, bottom);
      line(cx, cy, right, cy);
      break;
    case kBorder_TopRight:
      line(cx, cy, cx, bottom);
      if (gw > 1) line(left, cy, cx - 1, cy);
      break;
    case kBorder_BottomLeft:
      line(cx, cy, right, cy);
      if (gh > 1) line(cx, top, cx, cy - 1);
      break;
    case kBorder_BottomRight:
      if (gw > 1) line(left, cy, cx - 1, cy);
      if (gh > 1) line(cx, top, cx, cy - 1);
      break;
    default:
      // Other positions draw like a crossing's parts they name: none.
      break;
  }
}

void Screen_Frame::DrawText(bool rich, int32_t x, int32_t y, int32_t width, int32_t height, const QString& text) {
  int32_t startX = x + state_.originX, startY = y + state_.originY;
  const QRect& box = state_.clipBox;
  if (box.isEmpty() || startX > box.right() || startY > box.bottom()) return;
  painter_->setPen(state_.foreground.ToQColor());
  if (rich) {
    Screen_TextDocument document;
    painter_->save();
    painter_->translate(startX, startY);
    double p = painter_->font().pointSizeF(), q = Screen_GetFont(true, Screen_FontCode("")).pointSizeF();
    QFont font = painter_->font();
    if (q > 0) font.setPointSizeF(q);
    painter_->setFont(font);
    if (q > 0 && p > 0) painter_->scale(p / q, p / q);
    document.documentLayout()->setPaintDevice(painter_->device());
    document.setDocumentMargin(0);
    document.setDefaultFont(painter_->font());
    document.setHtml(text);
    if (width > 0) document.setTextWidth(width);
    if (height > 0) {
      QTextOption option = document.defaultTextOption();
      option.setAlignment(Qt::AlignVCenter);
      document.setDefaultTextOption(option);
    }
    document.drawContents(painter_);
    painter_->restore();
    return;
  }
  if (width <= 0 && height <= 0) {
    QFontMetrics metrics(painter_->font(), painter_->device());
    painter_->drawText(QPoint(startX, startY + metrics.leading() + metrics.ascent()), text);
    return;
  }
  int flags = (width > 0 ? Qt::TextWordWrap : 0) | (height > 0 ? Qt::AlignVCenter : 0);
  painter_->drawText(QRect(startX, startY, width > 0 ? width : 999999, height > 0 ? height : 999999), flags, text);
}

void Screen_Frame::DrawPixmap(int32_t x, int32_t y, uint32_t width, uint32_t height, const QPixmap& pixmap) {
  if (!state_.transparent) DrawRect(x, y, width, height, 0, 0);
  if (!pixmap.isNull()) painter_->drawPixmap(Place(x, y, width, height), pixmap);
}

void Screen_Frame::Save() {
  painter_->save();
  saved_.push_back(state_);
}

void Screen_Frame::Restore() {
  if (saved_.empty()) Error_Raise(7, "render/screen_q", __LINE__);
  painter_->restore();
  state_ = std::move(saved_.back());
  saved_.pop_back();
}

#include "screen_q.moc"
