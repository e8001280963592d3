// render/gui.h - the GUI module: the action queue, font codes, page metrics, the "Gui::" entry points,
// measuring, the beep, what's-this links and the popup button.
//
// Action queue. An input event is delivered at once when nothing stands in
// the way; otherwise it waits in arrival order and the main step offers it
// again (work phase: entries without the retry flag; refresh phase: all).
// A new event never overtakes a waiting one, and an event raised while the
// application handles another waits until that delivery has ended. Once
// the queue has been waiting for more than 60000 ms (counted from the
// moment it last went from empty to non-empty) every entry gets one last,
// forced delivery and is dropped with a beep and "Action canceled by
// timeout" when that fails too. Escape cuts the wait short: the next pass
// gives every waiting entry its forced delivery at once.
//
// Almost every other entry point first asks whether the run has a window
// system (Main_IsBlind) and answers a fixed value without touching Qt when
// it has none.
//
// Font code: optional parts in any order, each a case-sensitive search
// anywhere in the text. Family "SS" sans serif (2), else "SE" serif (3),
// else "NP" fixed pitch (1), else the default (0); size the first run of
// digits (points), negated when a '%' follows it at once (a percentage),
// 0 without digits; letters B bold, U underline, I italic, C strike-out.
//   "SE12B"  serif, 12 points, bold     "150%"  default family, 150 %
//   "NP10%"  fixed pitch, 10 %          ""      family 0, size 0 (not unset)
//
// Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <QAbstractSpinBox>
#include <QRect>
#include <QWidget>

#include "type/recno.h"
#include "type/strings_.h"

class Input_Event;
class QEvent;
class QStyleOptionComboBox;
class Visual_Foundry;
class Visual_Instance;

// --- the action queue ---------------------------------------------------------------

// From Visual_Instance::SendEvent: true when consumed at once, false when queued.
bool Gui_SendAction(Visual_Foundry* foundry, Visual_Instance* instance, const Recno_Ref& object,
                    const Input_Event& event);
// Appends an entry without trying to deliver it (the instance may be none).
void Gui_EnqueueAction(Visual_Foundry* foundry, Visual_Instance* instance, const Recno_Ref& object,
                       const Input_Event& event, bool retry);
// The main step's passes: true with `onlyUnflagged` in the work phase, false in the refresh phase;
// true when something was delivered.
bool Gui_ProcessActions(bool onlyUnflagged);
// The Escape key: true (the key press is eaten) when entries were waiting.
bool Gui_CancelActions();
// True while an event is being delivered; the main step does not run then.
bool Gui_IsDelivering();
// While paused, new events are queued instead of delivered; resuming an unpaused queue is fatal (gu350).
void Gui_PauseActions();
void Gui_ResumeActions();
// Around a garbage collection and at shut-down.
void Gui_SaveActionQueue();
void Gui_RestoreActionQueue();
// The number of waiting entries (diagnostics and tests).
size_t Gui_QueuedActionCount();

// --- font codes -----------------------------------------------------------------------

struct Gui_FontSpec {
  uint8_t family = 0;        // 0 default, 1 fixed pitch, 2 sans serif, 3 serif
  int32_t size = -1;         // > 0 points, < 0 percent of the default (-size %), 0 default, -1 not set
  bool bold = false;
  bool underline = false;
  bool italic = false;
  bool strikeOut = false;

  // The reset value: no font given (the inherited font stays).
  void Reset() { *this = Gui_FontSpec(); }
  void Parse(std::string_view code);
  void Parse(const String& code) { Parse(std::string_view(code.data ? code.data : "", code.length)); }
  bool IsUnset() const { return *this == Gui_FontSpec(); }
  // By family, size, bold, underline, italic, strike-out.
  bool Less(const Gui_FontSpec& other) const;
  bool operator<(const Gui_FontSpec& other) const { return Less(other); }
  bool operator==(const Gui_FontSpec&) const = default;
};

// --- page metrics and margins --------------------------------------------------------------

// The module's start hook: the page metrics (nothing without a window system).
void Gui_Start();
// The page size may have changed: takes it again, raises alarm trigger 2 and asks for a start pass.
void Gui_PageChanged();
uint32_t Gui_GetPageWidth();
uint32_t Gui_GetPageHeight();
// In 1/2400 inch, handed to the printing module.
void Gui_SetLeftMargin(uint32_t value);
void Gui_SetRightMargin(uint32_t value);
void Gui_SetTopMargin(uint32_t value);
void Gui_SetBottomMargin(uint32_t value);

// --- the entry points of the system methods ----------------------------------------------------

void Gui_PrinterMode();                                   // "Gui::PrinterMode"
void Gui_PrinterModeToFile(const std::string& file);       // "Gui::PrinterMode2"
void Gui_PreviewMode();                                   // "Gui::PreviewMode"
void Gui_PdfPreviewMode();                                // "Gui::PdfPreviewMode"
void Gui_ScreenMode();                                    // "Gui::ScreenMode"
bool Gui_PrintPane(const Recno_Ref& pane);                // "Gui::Print", "Gui::Print2"
void Gui_RequestPageSetup();                              // "Screen::PageSetup": queued on the application object
void Gui_DelayedPageSetup();                              // its slot "DelayedPageSetup"
// "Gui::Start": without a visual interface (BLIND, or Application_Picturing false: nothing would refresh
// the window or take its events) true and no window.
bool Gui_StartWindow(const Recno_Ref& window, uint32_t x, uint32_t y, uint32_t width, uint32_t height,
                     uint32_t state);
void Gui_StopWindow(const Recno_Ref& window);             // "Gui::Stop"
void Gui_Focus(const Recno_Ref& control);                 // "Gui::Focus"
void Gui_ShowToolTip(const Recno_Ref& control, uint32_t x, uint32_t y, const String& text);  // "Gui::ToolTip"
void Gui_Beep();                                          // "Toolkit::Beep"

// The pages of one print: n = max(1, pane.GetPageCount()); each page the
// frame does not skip is drawn; NewPage between pages, the frame deleted after the last.
template <class Frame, class Pane>
void Gui_PrintPages(Frame* frame, Pane& pane) {
  int pages = pane.GetPageCount();
  if (pages < 1) pages = 1;
  for (int page = 1;; ++page) {
    if (!frame->IsPageSkipped()) pane.Draw(*frame);
    if (page >= pages) break;
    frame->NewPage();
  }
  delete frame;
}

// --- measuring (fixed answers without a window system) ------------------------------------------

uint32_t Gui_ScreenLineHeight(const String& code);                    // 1
uint32_t Gui_ScreenCharWidth(const String& code);                     // 1
uint32_t Gui_ScreenTextWidth(const String& code, const String& text);  // the text's length in bytes
uint32_t Gui_ScreenTextHeight(const String& text, uint32_t width);     // 0
uint32_t Gui_PrinterLineHeight(const String& code);
uint32_t Gui_PrinterCharWidth(const String& code);
uint32_t Gui_PrinterTextWidth(const String& code, const String& text);
uint32_t Gui_PrinterTextHeight(const String& text, uint32_t width);

// --- what's-this links -------------------------------------------------------------------------

// A what's-this-clicked event (type 118): "FOLLOW", NUL, the fully encoded link, NUL to the
// application's messages. The widget then reports the event handled.
void Gui_FollowWhatsThisLink(QEvent* event);
// The message for a link text.
std::string Gui_WhatsThisMessage(const QString& href);

// --- the modules this one calls that build on it ---------------------------------------------------

// Each module installs its members when it starts (copied; null puts back
// the answers of a run without them: nothing, true, 0 or the blind values above).
struct Gui_WindowHooks {
  bool (*create)(const Recno_Ref& window, uint32_t x, uint32_t y, uint32_t width, uint32_t height, uint32_t state);
  void (*dispose)(const Recno_Ref& window);
};
struct Gui_ControlHooks {
  void (*focus)(const Recno_Ref& control);
  void (*showToolTip)(const Recno_Ref& control, uint32_t x, uint32_t y, const String& text);
};
struct Gui_ScreenHooks {
  void (*startPrint)(const std::string& target, bool preview);
  void (*endPrint)();
  uint32_t (*pageWidth)();
  uint32_t (*pageHeight)();
  void (*pageSetup)();
  void (*setLeftMargin)(uint32_t value);
  void (*setRightMargin)(uint32_t value);
  void (*setTopMargin)(uint32_t value);
  void (*setBottomMargin)(uint32_t value);
  bool (*printPane)(const Recno_Ref& pane);
  void (*beep)();
  void (*setBusy)(bool busy);
  uint32_t (*screenLineHeight)(const String& code);
  uint32_t (*screenCharWidth)(const String& code);
  uint32_t (*screenMeasureWidth)(const String& code, const String& text);
  uint32_t (*screenMeasureHeight)(const String& text, uint32_t width);
  uint32_t (*printerLineHeight)(const String& code);
  uint32_t (*printerCharWidth)(const String& code);
  uint32_t (*printerMeasureWidth)(const String& code, const String& text);
  uint32_t (*printerMeasureHeight)(const String& text, uint32_t width);
};
void Gui_SetWindowHooks(const Gui_WindowHooks* hooks);
void Gui_SetControlHooks(const Gui_ControlHooks* hooks);
void Gui_SetScreenHooks(const Gui_ScreenHooks* hooks);

// --- the popup button ----------------------------------------------------------------------------

class CustomPopupButton_Popup;

// Looks like an editable combo box whose text field shows a read-only
// text and whose arrow opens a popup window below it (above it when there
// is no room below), kept inside the screen's available area.
class CustomPopupButton : public QAbstractSpinBox {
 public:
  explicit CustomPopupButton(QWidget* parent);

  // Makes the popup when there is none; a content widget given is installed.
  void EnsurePopup(QWidget* content);
  void HidePopup();
  void SetText(const QString& text);
  CustomPopupButton_Popup* Popup() const { return popup_; }
  // Where the popup opens (global coordinates), for a popup of that size.
  QPoint PopupPosition(const QSize& size) const;

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  void PlaceLineEdit();
  // The spin box's look as an editable combo box: its frame, parts and state.
  void MakeComboOption(QStyleOptionComboBox& option) const;
  friend class CustomPopupButton_Popup;
  CustomPopupButton_Popup* popup_ = nullptr;   // made on first use; a Qt child
  int pressedPart_ = 0;                         // 4 (the arrow) while shown pressed, else 0
  QRect hoverRect_;                             // the part under the mouse at the last press
  int hoverPart_ = 0;
};

class CustomPopupButton_Popup : public QWidget {
 public:
  explicit CustomPopupButton_Popup(CustomPopupButton* button);
  // Replaces the content widget (the previous one is deleted); the new one gets the focus.
  void SetContent(QWidget* content);
  QWidget* Content() const { return content_; }

 protected:
  void mousePressEvent(QMouseEvent* event) override;

 private:
  QWidget* content_ = nullptr;
};
