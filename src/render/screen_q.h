// render/screen_q.h - print jobs: printers, page settings, preview, PDF, and the printer frame.
//
// A job goes to the system printer (after the print dialog), to a PDF file,
// or into a print preview whose pages are painted on demand. One job at a
// time: from Screen_StartPrint (file), the accepted print dialog or the
// preview's page request, to Screen_EndPrint. The panes printed in a job
// each get a Screen_Frame from Screen_NewFrame; the frames share the job's
// page counter, so a chosen page range counts across all of them, and only
// the first page the job emits goes without a page break.
//
// Margins are in 1/2400 inch. A preview's page request runs a nested event
// loop (Run_PreviewLoop) until the application ends the job or an exit is
// requested; the painter is ended whenever the preview closes.
#pragma once

#include <QPainter>
#include <QRegion>

#include <cstdint>
#include <string>
#include <vector>

#include "render/frame.h"
#include "render/frame_paint.h"

class QPrinter;

// The printer of the moment: the preview's while it paints, else the native or the file printer.
QPrinter* Screen_GetPrinter(bool native);
// Opens a job: an empty target asks for the print dialog, a file prints into it; or the preview.
void Screen_StartPrint(const std::string& target, bool preview);
void Screen_OpenPreview();
void Screen_OpenPrintDialog();
void Screen_PageSetup();
// The modal dialogs on a printer (tests replace them): the print dialog answers
// whether it was accepted; the page set-up edits the printer's page layout.
struct Screen_PrintDialogs {
  bool (*print)(QPrinter* printer);
  void (*pageSetup)(QPrinter* printer);
};
// Copied; null restores Qt's dialogs.
void Screen_SetPrintDialogs(const Screen_PrintDialogs* dialogs);
// The preview asks for its pages: a painter begins on its printer.
void Screen_PreviewRequested(QPrinter* printer);
// Ends the job's painter (the file is written, the job sent, the preview shows its pages).
void Screen_EndPrint();
void Screen_PreviewFinished();
// A frame on the job's painter, transparent; a Frame_Dummy outside a job. The caller deletes it.
Frame* Screen_NewFrame();
// Prints the pane page by page into a new frame (Screen_NewFrame): outside a job, into nothing.
void Screen_PrintPane(Pane& pane);
// 0 without a preview, 1 with a preview and no painter, 2 while the preview paints.
uint32_t Screen_GetPreviewStatus();
uint32_t Screen_GetLeftMargin();
uint32_t Screen_GetRightMargin();
uint32_t Screen_GetTopMargin();
uint32_t Screen_GetBottomMargin();
void Screen_SetLeftMargin(uint32_t margin);
void Screen_SetRightMargin(uint32_t margin);
void Screen_SetTopMargin(uint32_t margin);
void Screen_SetBottomMargin(uint32_t margin);
uint32_t Screen_GetPageWidth();
uint32_t Screen_GetPageHeight();
// Module stop: deletes the printers (a job still open is ended first).
void Screen_Stop();

// What a printer frame's Save pushes: everything but the page index.
struct Screen_FrameState : FramePaint_State {
  QRect clipBox;   // a bounding box of the clip, only to skip text that cannot show
};

// The frame that paints with a QPainter into the device of a print job.
class Screen_Frame final : public FramePaint_Frame<Screen_FrameState> {
 public:
  // `printer` is the job's printer, asked for its state and page range and for page breaks;
  // null paints into a plain device (an image) that has no pages to skip or break.
  Screen_Frame(QPainter* painter, QPrinter* printer);
  ~Screen_Frame() override;

  bool IsContinuous() override { return false; }
  int32_t GetPage() override { return state_.pageOffset + pageIndex_; }
  bool IsPageSkipped() override;
  void NewPage() override;
  void SetBackground(const Gui_Rgb& colour) override;
  void SetFont(const Gui_FontSpec& font) override;
  void ClipTo(int32_t x, int32_t y, uint32_t width, uint32_t height, const Frame_Shape* shape) override;
  void ClipOut(int32_t x, int32_t y, uint32_t width, uint32_t height, const Frame_Shape* shape) override;
  void DrawRect(int32_t x, int32_t y, uint32_t width, uint32_t height, uint32_t param, int32_t style) override;
  void DrawShape(const Frame_Shape& shape, uint32_t penWidth, int32_t type) override;
  void DrawBorder(int32_t x, int32_t y, uint32_t width, uint32_t height, int32_t style, int32_t position) override;
  void DrawText(bool rich, int32_t x, int32_t y, int32_t width, int32_t height, const QString& text) override;
  void DrawPixmap(int32_t x, int32_t y, uint32_t width, uint32_t height, const QPixmap& pixmap) override;
  void Save() override;
  void Restore() override;

  size_t SavedStates() const { return saved_.size(); }

 private:
  QPrinter* printer_;
  int32_t pageIndex_ = -1;
};
