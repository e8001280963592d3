// render/gui.cpp - the GUI module: the action queue, font codes, page metrics, the "Gui::" entry points,
// measuring, the beep, what's-this links and the popup button.
#include "render/gui.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <deque>
#include <tuple>

#include <QCoreApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QLineEdit>
#include <QMetaObject>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QStyle>
#include <QStyleOption>
#include <QUrl>
#include <QVBoxLayout>
#include <QWhatsThisClickedEvent>

#include "error/errors.h"
#include "main/application.h"
#include "main/run.h"
#include "render/input.h"
#include "render/visual.h"
#include "runtime/methodrt.h"
#include "util/alarm.h"
#include "util/registry.h"

namespace {

// --- the modules above ------------------------------------------------------------

Gui_WindowHooks windows{};
// Value-initialised, so each hook pointer starts null and callers test it before the call.
Gui_ControlHooks controls{};
Gui_ScreenHooks screen{};

// Silent without a window system or before a beep hook is installed.
void Beep() {
  if (!Main_IsBlind() && screen.beep) screen.beep();
}
void SetBusy(bool busy) {
  if (screen.setBusy) screen.setBusy(busy);
}

// --- the action queue -----------------------------------------------------------------

struct Entry {
  // Dereferenced at delivery and again in Gui_RestoreActionQueue, so it has to outlive the entry,
  // unlike the instance pointer.
  Visual_Foundry* foundry;      // of the sending instance
  Visual_Instance* instance;    // only compared with the foundry's instances: may be gone
  // Saved and restored around a garbage collection, the restore using the foundry's class.
  Recno_Saved object;
  Input_Event event;
  bool retry;                   // refused while the last callback's recalculation was unfinished
};

constexpr uint32_t kTimeoutMs = 60000;

struct Queue {
  std::deque<Entry> entries;    // arrival order
  // One clock serves the whole queue. With a first event at 1000 ms and a second at 50000 ms, both
  // are expired at 61001 ms, because 61001 - 1000 exceeds 60000.
  uint32_t startTime = 0;       // uptime when the queue last went from empty to non-empty
  // Escape: the next pass gives every entry its last delivery, whatever the
  // uptime (a start time of 0 alone would not do so in the first minute after boot).
  bool cancelled = false;
  // Pauses nest: direct delivery resumes only when each Gui_PauseActions has been matched by a
  // Gui_ResumeActions.
  int32_t pauseCount = 0;
  // While this is set, Gui_SendAction queues instead of delivering.
  bool delivering = false;
};
Queue queue;

bool DeliverEntry(Entry& entry, bool forced) {
  bool wasDelivering = queue.delivering;
  // An event raised while the application handles this one waits behind it.
  queue.delivering = true;
  bool delivered = entry.foundry->Deliver(entry.instance, entry.object.value, entry.event, forced);
  // Puts back the earlier value rather than false, so a nested call cannot end an outer delivery's
  // protection.
  queue.delivering = wasDelivering;
  return delivered;
}

// --- the page ---------------------------------------------------------------------------

struct Page {
  uint32_t width = 0;   // pixels of the printable area
  uint32_t height = 0;
};
Page page;

// The blind value is the answer in two cases: no window system, or no hook installed. The hook is
// tested before the call because it may be null.
uint32_t Measure(uint32_t (*hook)(const String&), const String& code, uint32_t blind) {
  return !Main_IsBlind() && hook ? hook(code) : blind;
}
// The fallback counts one unit per byte of text, which agrees with the blind character width of 1.
uint32_t MeasureText(uint32_t (*hook)(const String&, const String&), const String& code, const String& text) {
  return !Main_IsBlind() && hook ? hook(code, text) : text.length;
}
uint32_t MeasureHeight(uint32_t (*hook)(const String&, uint32_t), const String& text, uint32_t width) {
  return !Main_IsBlind() && hook ? hook(text, width) : 0;
}

void StartPrint(const std::string& target, bool preview) {
  if (!Main_IsBlind() && screen.startPrint) screen.startPrint(target, preview);
}

}  // namespace

// The table is copied, so the caller's may be a local. Null stores an all-null table, which brings
// back the answers given without hooks.
void Gui_SetWindowHooks(const Gui_WindowHooks* hooks) { windows = hooks ? *hooks : Gui_WindowHooks{}; }
void Gui_SetControlHooks(const Gui_ControlHooks* hooks) { controls = hooks ? *hooks : Gui_ControlHooks{}; }
void Gui_SetScreenHooks(const Gui_ScreenHooks* hooks) { screen = hooks ? *hooks : Gui_ScreenHooks{}; }

// ---------------------------------------------------------------------------
// The action queue

bool Gui_SendAction(Visual_Foundry* foundry, Visual_Instance* instance, const Recno_Ref& object,
                    const Input_Event& event) {
  // Any of the three conditions sends the event to the back of the queue. The test for waiting
  // entries keeps arrival order: delivering now would overtake them.
  if (queue.delivering || queue.pauseCount > 0 || !queue.entries.empty()) {
    Gui_EnqueueAction(foundry, instance, object, event, false);
    return false;
  }
  // Set before the call so that events the application raises from inside Deliver are queued.
  // Clearing it to false afterwards is enough, since the test above proved it was false.
  queue.delivering = true;
  bool consumed = foundry->Deliver(instance, object, event, false);
  queue.delivering = false;
  if (consumed) return true;
  // The refused event is kept for the main step. Its retry flag records whether an unfinished
  // recalculation was the cause, and a flagged entry is held back until the refresh phase.
  Gui_EnqueueAction(foundry, instance, object, event, MethodRunTime_RecalculateTooLong());
  return false;
}

void Gui_EnqueueAction(Visual_Foundry* foundry, Visual_Instance* instance, const Recno_Ref& object,
                       const Input_Event& event, bool retry) {
  // Only the first entry starts the clock. Later arrivals must not reset it, or a steady stream of
  // events would keep the timeout from ever being reached. A cancellation belongs to the earlier
  // wait and does not carry over.
  if (queue.entries.empty()) {
    queue.startTime = Alarm_UptimeMs();
    queue.cancelled = false;
  }
  Entry entry{foundry, instance, {}, event, retry};
  entry.object.value = object;
  queue.entries.push_back(std::move(entry));
  SetBusy(true);
}

// Works from the front until the queue is empty, the run stops picturing, or an unforced delivery
// is refused. In a forced pass a refusal drops the entry and the loop goes on, so one stubborn
// event cannot hold up those behind it.
bool Gui_ProcessActions(bool onlyUnflagged) {
  if (queue.entries.empty()) return false;
  // Taken once: every entry of this pass is as old as the queue's wait.
  bool expired = queue.cancelled || Alarm_UptimeMs() - queue.startTime > kTimeoutMs;
  bool deliveredAny = false;
  while (!queue.entries.empty() && Run_IsPicturing()) {
    // Stops at a flagged entry instead of skipping it, because serving the ones behind it would
    // break arrival order.
    if (onlyUnflagged && queue.entries.front().retry) break;
    // Taken out of the queue before delivery, since the application may append further entries
    // while it handles this one.
    Entry entry = std::move(queue.entries.front());
    queue.entries.pop_front();
    bool delivered = DeliverEntry(entry, expired);
    if (delivered || expired) {
      // The busy display follows the queue: it goes off once the last entry has been delivered or
      // dropped.
      SetBusy(!queue.entries.empty());
      if (delivered) {
        deliveredAny = true;
        continue;
      }
      Beep();
      Log_Warning("Action canceled by timeout");
      continue;
    }
    // The cause is asked again after each refusal, so an entry can gain or lose its flag between
    // passes.
    entry.retry = MethodRunTime_RecalculateTooLong();
    // Back to the front, where it came from, and the pass ends: the entries behind it must wait
    // their turn.
    queue.entries.push_front(std::move(entry));
    break;
  }
  // A pass may stop early, for instance at a flagged entry in the work phase. The cancellation
  // then stays set, so the refresh phase still forces what is left.
  if (queue.entries.empty()) queue.cancelled = false;
  return deliveredAny;
}

// Delivers and removes nothing itself; it only marks the queue, and the next Gui_ProcessActions
// does the forced deliveries. An empty queue returns false, so the key press is not eaten.
bool Gui_CancelActions() {
  if (queue.entries.empty()) return false;
  queue.startTime = 0;
  queue.cancelled = true;
  Beep();
  Log_Warning("Actions canceled by user escape");
  return true;
}

bool Gui_IsDelivering() { return queue.delivering; }

void Gui_PauseActions() { ++queue.pauseCount; }

void Gui_ResumeActions() {
  // Checked before the decrement, so the count cannot fall below zero.
  if (queue.pauseCount == 0) Error_Raise(7, "render/gui", 350);
  --queue.pauseCount;
}

// Has to be paired with Gui_RestoreActionQueue, which walks the same entries.
void Gui_SaveActionQueue() {
  for (Entry& entry : queue.entries) entry.object.Save();
}

void Gui_RestoreActionQueue() {
  // A restore therefore also rereads the page size, raises the alarm and asks for a start pass,
  // even when the queue is empty.
  Gui_PageChanged();
  for (Entry& entry : queue.entries) entry.object.Restore(entry.foundry->Class());
}

size_t Gui_QueuedActionCount() { return queue.entries.size(); }

// ---------------------------------------------------------------------------
// Font codes

void Gui_FontSpec::Parse(std::string_view code) {
  auto has = [&](std::string_view part) { return code.find(part) != std::string_view::npos; };
  // The first match wins, so a code holding both "SS" and "SE" gives 2.
  family = has("SS") ? 2 : has("SE") ? 3 : has("NP") ? 1 : 0;
  size = 0;
  size_t digit = code.find_first_of("0123456789");
  if (digit != std::string_view::npos) {
    size_t end = digit;
    int64_t value = 0;
    while (end < code.size() && code[end] >= '0' && code[end] <= '9') {
      // A longer run than a size can be saturates instead of overflowing.
      if (value < 1000000000) value = value * 10 + (code[end] - '0');
      ++end;
    }
    size = static_cast<int32_t>(value > INT32_MAX ? INT32_MAX : value);
    // Only a '%' directly after the digits counts: "150%" gives -150, while "150B%" stays 150. The
    // cap at INT32_MAX also makes the negation free of overflow.
    if (end < code.size() && code[end] == '%') size = -size;
  }
  bold = has("B");
  underline = has("U");
  italic = has("I");
  strikeOut = has("C");
}

bool Gui_FontSpec::Less(const Gui_FontSpec& other) const {
  // The tuple holds references into the spec passed in, which outlives the comparison. Comparing
  // tuples goes field by field: family 1 with size 20 comes before family 2 with size 10, and
  // within one family percentages, being negative, come before points.
  auto key = [](const Gui_FontSpec& s) { return std::tie(s.family, s.size, s.bold, s.underline, s.italic, s.strikeOut); };
  return key(*this) < key(other);
}

// ---------------------------------------------------------------------------
// Page metrics and margins

void Gui_Start() {
  if (Main_IsBlind()) return;
  Gui_PageChanged();
}

void Gui_PageChanged() {
  page.width = screen.pageWidth ? screen.pageWidth() : 0;
  page.height = screen.pageHeight ? screen.pageHeight() : 0;
  // Comes after both sizes are stored, so whatever reacts to the alarm or the start pass reads the
  // new page.
  Alarm_Signal(-2);
  Startable_RequestStart();
}

uint32_t Gui_GetPageWidth() { return page.width; }
uint32_t Gui_GetPageHeight() { return page.height; }

// The four margin setters do not test for a blind run; without a hook the value is dropped.
void Gui_SetLeftMargin(uint32_t value) {
  if (screen.setLeftMargin) screen.setLeftMargin(value);
}
void Gui_SetRightMargin(uint32_t value) {
  if (screen.setRightMargin) screen.setRightMargin(value);
}
void Gui_SetTopMargin(uint32_t value) {
  if (screen.setTopMargin) screen.setTopMargin(value);
}
void Gui_SetBottomMargin(uint32_t value) {
  if (screen.setBottomMargin) screen.setBottomMargin(value);
}

// ---------------------------------------------------------------------------
// The entry points of the system methods

void Gui_PrinterMode() { StartPrint("", false); }
void Gui_PrinterModeToFile(const std::string& file) { StartPrint(file, false); }
void Gui_PreviewMode() { StartPrint("", true); }
// A target that is not empty makes the preview use the file (PDF) printer.
void Gui_PdfPreviewMode() { StartPrint("must_not_be_empty", true); }

// Asks for a start pass even if no hook was there to end the print.
void Gui_ScreenMode() {
  if (Main_IsBlind()) return;
  if (screen.endPrint) screen.endPrint();
  Startable_RequestStart();
}

// Nothing to print on counts as success, so a blind run carries on as if the pane had been
// printed.
bool Gui_PrintPane(const Recno_Ref& pane) {
  if (Main_IsBlind()) return true;
  return screen.printPane ? screen.printPane(pane) : true;
}

void Gui_RequestPageSetup() {
  // The dialog runs its own event loop: not inside the method's commit.
  QMetaObject::invokeMethod(QCoreApplication::instance(), "DelayedPageSetup", Qt::QueuedConnection);
}

void Gui_DelayedPageSetup() {
  if (screen.pageSetup) screen.pageSetup();
  // Done after the dialog has closed, because the user may have chosen another paper size or
  // orientation.
  Gui_PageChanged();
}

bool Gui_StartWindow(const Recno_Ref& window, uint32_t x, uint32_t y, uint32_t width, uint32_t height,
                     uint32_t state) {
  // Without a visual interface nothing would refresh the window or take its events.
  if (Main_IsBlind() || !Run_IsPicturing()) return true;
  return windows.create ? windows.create(window, x, y, width, height, state) : true;
}

void Gui_StopWindow(const Recno_Ref& window) {
  if (!Main_IsBlind() && windows.dispose) windows.dispose(window);
}

void Gui_Focus(const Recno_Ref& control) {
  if (!Main_IsBlind() && controls.focus) controls.focus(control);
}

// No blind test here: only the missing hook keeps this quiet.
void Gui_ShowToolTip(const Recno_Ref& control, uint32_t x, uint32_t y, const String& text) {
  if (controls.showToolTip) controls.showToolTip(control, x, y, text);
}

void Gui_Beep() { Beep(); }

// ---------------------------------------------------------------------------
// Measuring

uint32_t Gui_ScreenLineHeight(const String& code) { return Measure(screen.screenLineHeight, code, 1); }
uint32_t Gui_ScreenCharWidth(const String& code) { return Measure(screen.screenCharWidth, code, 1); }
uint32_t Gui_ScreenTextWidth(const String& code, const String& text) {
  return MeasureText(screen.screenMeasureWidth, code, text);
}
uint32_t Gui_ScreenTextHeight(const String& text, uint32_t width) {
  return MeasureHeight(screen.screenMeasureHeight, text, width);
}
uint32_t Gui_PrinterLineHeight(const String& code) { return Measure(screen.printerLineHeight, code, 1); }
uint32_t Gui_PrinterCharWidth(const String& code) { return Measure(screen.printerCharWidth, code, 1); }
uint32_t Gui_PrinterTextWidth(const String& code, const String& text) {
  return MeasureText(screen.printerMeasureWidth, code, text);
}
uint32_t Gui_PrinterTextHeight(const String& text, uint32_t width) {
  return MeasureHeight(screen.printerMeasureHeight, text, width);
}

// ---------------------------------------------------------------------------
// What's-this links

std::string Gui_WhatsThisMessage(const QString& href) {
  QByteArray encoded = QUrl(href, QUrl::TolerantMode).toEncoded(QUrl::FullyEncoded);
  // The explicit count of 7 takes in the literal's NUL; without it the string would end after the
  // W.
  std::string message("FOLLOW", 7);   // with its terminating NUL
  message.append(encoded.constData(), static_cast<size_t>(encoded.size()));
  message += '\0';
  return message;
}

void Gui_FollowWhatsThisLink(QEvent* event) {
  // The type test is what makes the static_cast below valid.
  if (!event || event->type() != QEvent::WhatsThisClicked) return;
  Run_DeliverMessage(Gui_WhatsThisMessage(static_cast<QWhatsThisClickedEvent*>(event)->href()));
}

// ---------------------------------------------------------------------------
// The popup button

namespace {
constexpr int kArrowPart = QStyle::SC_ComboBoxArrow;
// pressedPart_ is documented as 4 while the arrow is down, so a Qt with another value stops the
// build.
static_assert(kArrowPart == 4);
}  // namespace

CustomPopupButton::CustomPopupButton(QWidget* parent) : QAbstractSpinBox(parent) {
  setAttribute(Qt::WA_MacShowFocusRect, false);
  // Blocks typing only; SetText can still change the text.
  lineEdit()->setReadOnly(true);
  PlaceLineEdit();
}

// Painting, hit testing, layout and the size hint all build their option here, so they agree on
// where the edit field and the arrow are.
void CustomPopupButton::MakeComboOption(QStyleOptionComboBox& option) const {
  QStyleOptionSpinBox spin;
  initStyleOption(&spin);
  spin.subControls = QStyle::SC_SpinBoxFrame | QStyle::SC_SpinBoxUp | QStyle::SC_SpinBoxDown;
  if (pressedPart_ == kArrowPart) spin.state |= QStyle::State_Sunken;
  option.QStyleOption::operator=(spin);
  option.editable = true;
  option.frame = spin.frame;
  // The spin box's three parts as bits are the combo box's frame, edit field and arrow.
  option.subControls = spin.subControls;
  option.activeSubControls = pressedPart_ == kArrowPart ? QStyle::SC_ComboBoxArrow : QStyle::SC_None;
  option.state = spin.state;
}

// The edit field's place depends on the style, so it is asked for rather than computed.
void CustomPopupButton::PlaceLineEdit() {
  QStyleOptionComboBox option;
  MakeComboOption(option);
  lineEdit()->setGeometry(style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this));
}

void CustomPopupButton::resizeEvent(QResizeEvent* event) {
  // The base class lays the line edit out for a spin box, so it must run before PlaceLineEdit puts
  // the field where the combo box look has it.
  QAbstractSpinBox::resizeEvent(event);
  PlaceLineEdit();
  update();
}

// The base class is not called, as it would draw the spin box's up and down buttons.
void CustomPopupButton::paintEvent(QPaintEvent*) {
  QStyleOptionComboBox option;
  MakeComboOption(option);
  QPainter painter(this);
  style()->drawComplexControl(QStyle::CC_ComboBox, &option, &painter, this);
}

QSize CustomPopupButton::sizeHint() const {
  ensurePolished();
  // The width comes from a fixed sample, not from the current text, so SetText does not alter the
  // preferred size.
  QSize contents(fontMetrics().horizontalAdvance(QStringLiteral("00/00/00 - 00/00/00")) + 2,
                 lineEdit()->sizeHint().height());
  QStyleOptionComboBox option;
  MakeComboOption(option);
  return style()->sizeFromContents(QStyle::CT_ComboBox, &option, contents, this);
}

void CustomPopupButton::EnsurePopup(QWidget* content) {
  if (!popup_) popup_ = new CustomPopupButton_Popup(this);
  // Null means "leave the content as it is", which lets a mouse press ask for the popup without
  // emptying it.
  if (content) popup_->SetContent(content);
}

void CustomPopupButton::HidePopup() {
  if (popup_) popup_->hide();
  pressedPart_ = 0;
}

void CustomPopupButton::SetText(const QString& text) {
  QLineEdit* edit = lineEdit();
  // The line edit's signals stay off so that setting the text by program does not look like an
  // edit. The earlier state is put back, which respects a block the caller already had.
  bool blocked = edit->blockSignals(true);
  setSpecialValueText(text);
  edit->setText(text);
  edit->blockSignals(blocked);
}

QPoint CustomPopupButton::PopupPosition(const QSize& size) const {
  bool rightToLeft = layoutDirection() == Qt::RightToLeft;
  QPoint anchor = mapToGlobal(rightToLeft ? rect().bottomRight() : rect().bottomLeft());
  QPoint top = mapToGlobal(rightToLeft ? rect().topRight() : rect().topLeft());
  // Inside the class, screen() is QWidget's function, not the hook table of the same name. Without
  // a screen a huge area makes the limits practically void.
  QRect area = screen() ? screen()->availableGeometry() : QRect(0, 0, 1 << 20, 1 << 20);
  int x = anchor.x();
  if (rightToLeft) {
    // Right to left, the popup's right edge lines up with the button's: an anchor at 500 and a
    // width of 200 give 300.
    x = anchor.x() - size.width();
    if (x < area.left()) x = area.left();
    else if (anchor.x() > area.right()) x = std::max(anchor.x() - 2 * size.width(), area.right() - size.width());
  } else {
    // On an area from 0 to 1919, a button at 1800 with a popup 200 wide would reach 2000, so x
    // becomes 1919 - 200 = 1719. The left limit comes last and wins when both cannot be met.
    if (anchor.x() + size.width() > area.right()) x = area.right() - size.width();
    x = std::max(x, area.left());
  }
  int y = anchor.y();
  // With the button from 976 to 1000, a popup 300 high and an area ending at 1079, 1300 is too
  // low, so it opens above at 976 - 300 = 676.
  if (y + size.height() > area.bottom()) y = top.y() - size.height();
  else if (y < area.top()) y = area.top();
  y = std::max(y, area.top());
  if (y + size.height() > area.bottom()) y = area.bottom() - size.height();
  return QPoint(x, y);
}

void CustomPopupButton::mousePressEvent(QMouseEvent* event) {
  QStyleOptionComboBox option;
  MakeComboOption(option);
  QPoint at = event->position().toPoint();
  // Tested against the combo box geometry, the one that is painted, not the spin box's own.
  auto part = style()->hitTestComplexControl(QStyle::CC_ComboBox, &option, at, this);
  QRect partRect = style()->subControlRect(QStyle::CC_ComboBox, &option, part, this);
  // Both the part left and the part entered are repainted, since each may change its hover look.
  if (static_cast<int>(part) != hoverPart_ && testAttribute(Qt::WA_Hover)) {
    update(hoverRect_);
    update(partRect);
  }
  hoverPart_ = static_cast<int>(part);
  hoverRect_ = partRect;
  if (part != QStyle::SC_ComboBoxArrow) {
    QAbstractSpinBox::mousePressEvent(event);
    return;
  }
  event->accept();
  if (pressedPart_ != kArrowPart) {
    pressedPart_ = kArrowPart;
    update();
  }
  // Guarantees that popup_ is not null for the lines below.
  EnsurePopup(nullptr);
  QSize size = popup_->sizeHint();
  // Moved before it is shown, so it does not appear elsewhere first.
  popup_->move(PopupPosition(size));
  popup_->show();
}

CustomPopupButton_Popup::CustomPopupButton_Popup(CustomPopupButton* button) : QWidget(button, Qt::Popup) {
  // Lets this separate window take over the button's font and palette, which a top-level widget
  // would not inherit.
  setAttribute(Qt::WA_WindowPropagation);
}

void CustomPopupButton_Popup::SetContent(QWidget* content) {
  auto* box = qobject_cast<QVBoxLayout*>(layout());
  // The layout is made on the first call and reused for later contents.
  if (!box) {
    box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
  }
  // Deleting the old widget also takes it out of the layout. The widget passed in must therefore
  // not be the one already installed.
  delete content_;
  content_ = content;
  if (!content) return;
  // Makes the content a child of the popup, which from then on owns it.
  box->addWidget(content);
  content->setFocus(Qt::OtherFocusReason);
}

void CustomPopupButton_Popup::mousePressEvent(QMouseEvent* event) {
  if (auto* button = dynamic_cast<CustomPopupButton*>(parentWidget())) {
    QStyleOptionComboBox option;
    button->MakeComboOption(option);
    QRect arrow = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxArrow, button);
    // The style gives the arrow in the button's coordinates, while the press is compared in global
    // ones.
    arrow.moveTopLeft(button->mapToGlobal(arrow.topLeft()));
    // The press that closes the popup must not open it again at once.
    if (arrow.contains(event->globalPosition().toPoint()) || rect().contains(event->position().toPoint()))
      setAttribute(Qt::WA_NoMouseReplay);
  }
  QWidget::mousePressEvent(event);
}
