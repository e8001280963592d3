// render/window_dialog.cpp - the message box and the progress dialog window kinds.
#include "render/window_dialog.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QPushButton>
#include <QTimer>

#include "main/application.h"
#include "render/input.h"
#include "type/strings_.h"
#include "util/timer.h"

namespace {

// The buttons in the order they are added; Ok and Yes become the default when added.
struct BoxButton {
  // The flag that asks for the button, also the index under which its caption is read.
  uint32_t bit;
  QMessageBox::StandardButton button;
  bool isDefault;
  int32_t code;   // the key or character a click sends
};
constexpr BoxButton kButtons[] = {
    {kWindowFlag_Ok, QMessageBox::Ok, true, 13},
    {kWindowFlag_Cancel, QMessageBox::Cancel, false, Input_Event::kEscape},
    {kWindowFlag_Yes, QMessageBox::Yes, true, 'Y'},
    {kWindowFlag_No, QMessageBox::No, false, 'N'},
    {kWindowFlag_YesToAll, QMessageBox::YesToAll, false, 'A'},
};

QString TextOf(const Recno_Ref& value) { return value ? value->StringValue().ToQString() : QString(); }

}  // namespace

// --- the message box ---------------------------------------------------------------------------

Window_MessageBoxInstance::Window_MessageBoxInstance(const Recno_Ref& object, QWidget* parent)
    : Window_MessageBox(parent), Window_Instance(object) {
  // The flags are evaluated once here to choose the icon and buttons; a later change of the flags
  // adds or removes no button.
  uint32_t flags = Window_NaturalOf(Window_Evaluate(kWindow_Flags, object));
  setWindowModality(Qt::WindowModal);
  setIcon(flags & kWindowFlag_Information ? QMessageBox::Information : QMessageBox::Warning);
  for (const BoxButton& button : kButtons) {
    if (!(flags & button.bit)) continue;
    QPushButton* added = addButton(button.button);
    // When both Ok and Yes are asked for, Yes is added later and so ends up as the default.
    if (button.isDefault) setDefaultButton(added);
  }
  // The slots are named through the abstract base, which carries Q_OBJECT; the virtual call
  // reaches the overrides of this class.
  connect(this, &QMessageBox::buttonClicked, this, &Window_MessageBox::buttonClickEvent);
  QTimer::singleShot(16000, this, &Window_MessageBox::TimeOut);
}

// The body runs before Qt deletes the remaining children in the QObject destructor, so
// ReparentChildren still finds them alive. The change of the running state is not reported while
// the whole session closes.
Window_MessageBoxInstance::~Window_MessageBoxInstance() {
  ReparentChildren();
  if (!Main_IsSessionClosing()) RunningChanged();
}

// The texts are read before any of them is set. If the time runs out, the method returns early and
// the box keeps its old texts.
void Window_MessageBoxInstance::UpdateAppearance() {
  QString text = TextOf(ReadMember(kWindow_Text));
  QString informative = TextOf(ReadMember(kWindow_InformativeText));
  QString detailed = Window_Column(kWindow_DetailedText) ? TextOf(ReadMember(kWindow_DetailedText)) : QString("");
  if (Window_Column(kWindow_ButtonText)) {
    uint32_t flags = Window_NaturalOf(Window_Evaluate(kWindow_Flags, GetObject()));
    for (const BoxButton& entry : kButtons) {
      if (!(flags & entry.bit)) continue;
      QString caption = TextOf(ReadMemberAt(kWindow_ButtonText, entry.bit));
      if (Timer_IsTooLong()) return;
      // An empty caption leaves the button with the one it has.
      if (caption.isEmpty()) continue;
      // The flags may now name a button that was not added at construction; button() returns null
      // for it.
      if (QAbstractButton* shown = button(entry.button)) shown->setText(caption);
    }
  }
  if (Timer_IsTooLong()) return;
  setText(text);
  setInformativeText(informative);
  setDetailedText(detailed);
  UpdateTitleAndStyle();
}

void Window_MessageBoxInstance::buttonClickEvent(QAbstractButton* clicked) {
  // The fallback for a button that is not in the table.
  int32_t code = '?';
  QMessageBox::StandardButton which = standardButton(clicked);
  for (const BoxButton& entry : kButtons)
    if (entry.button == which) code = entry.code;
  Input_Event event;
  // Ok and Cancel are sent as key presses, the others as plain characters: Yes sends the code of
  // 'Y', 89.
  if (code == 13 || code == Input_Event::kEscape) event.InitKey(code, false, false, false);
  else event.InitCode(code);
  Send(event);
}

void Window_MessageBoxInstance::closeEvent(QCloseEvent* event) {
  // Qt's handler runs first and may accept or ignore the event; the close request is sent in both
  // cases.
  QMessageBox::closeEvent(event);
  Input_Event close;
  close.InitCode(Input_Event::kClose);
  Send(close);
}

void Window_MessageBoxInstance::TimeOut() {
  timedOut_ = true;
  // Refresh runs after timedOut_ is set, so it already sees the new value. A box that is closing
  // is left alone.
  if (!closing_) Refresh();
}

// --- the progress dialog ---------------------------------------------------------------------------

Window_ProgressDialogInstance::Window_ProgressDialogInstance(const Recno_Ref& object, QWidget* parent)
    : Window_ProgressDialog(parent), Window_Instance(object) {
  // Qt emits canceled for the cancel button and also when the dialog is closed, so both reach
  // Canceled().
  connect(this, &QProgressDialog::canceled, this, &Window_ProgressDialog::Canceled);
  if (parent) setWindowModality(Qt::WindowModal);
  // Setting the first value starts Qt's clock for its own delayed showing.
  setValue(0);
  uint32_t flags = Window_NaturalOf(Window_Evaluate(kWindow_Flags, object));
  // A delay of 0 waits for the next turn of the event loop, when construction is complete. The
  // dialog as context drops the call if it is destroyed first.
  if (flags & kWindowFlag_ShowAtOnce) QTimer::singleShot(0, this, [this] { forceShow(); });
}

Window_ProgressDialogInstance::~Window_ProgressDialogInstance() {
  ReparentChildren();
  if (!Main_IsSessionClosing()) RunningChanged();
}

void Window_ProgressDialogInstance::UpdateContent() {
  uint32_t maximum = Window_NaturalOf(ReadMember(kWindow_Maximum));
  // A maximum of 0 equals Qt's default minimum, and the bar then shows a busy indicator.
  if (!Timer_IsTooLong()) setMaximum(static_cast<int>(maximum));
}

void Window_ProgressDialogInstance::UpdateAppearance() {
  QString text = TextOf(ReadMember(kWindow_Text));
  uint32_t value = Window_NaturalOf(ReadMember(kWindow_Value));
  if (Timer_IsTooLong()) return;
  // On a visible modal dialog setValue processes pending events, so other handlers can run in the
  // middle of this method; the reads are finished by then. With Qt's default settings, reaching
  // the maximum also resets and hides the dialog.
  setValue(static_cast<int>(value));
  setLabelText(text);
  UpdateTitleAndStyle();
}

void Window_ProgressDialogInstance::showEvent(QShowEvent* event) {
  if (appearancePending_) {
    // Cleared before the update, so a show event arriving during it does not start a second one.
    // The reads are bracketed here because Qt, not a refresh, calls this handler.
    appearancePending_ = false;
    BeginRead();
    UpdateAppearance();
    EndRead();
  }
  QProgressDialog::showEvent(event);
}

void Window_ProgressDialogInstance::Canceled() {
  Input_Event close;
  close.InitCode(Input_Event::kClose);
  Send(close);
}
