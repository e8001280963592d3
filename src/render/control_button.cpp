// render/control_button.cpp - the push button and the button box.
#include "render/control_button.h"

#include <QApplication>
#include <QEvent>
#include <QIcon>
#include <QKeySequence>
#include <QWhatsThis>

#include <algorithm>

#include "render/gui.h"
#include "render/input.h"
#include "render/pixmaps.h"

namespace {

// Passed to ReadCount as the cap on the entries UpdateLayout asks for.
constexpr uint32_t kMaxButtons = 150;

// A null value counts as 0, so an entry without a type never passes the test for 18, and missing
// flags select no option bits.
uint32_t NaturalOf(const Recno_Ref& value) { return value ? value->ConstantValue() : 0; }

}  // namespace

// --- the push button ---------------------------------------------------------------

Control_PushButton::Control_PushButton(QWidget* parent) : QPushButton(parent) {
  connect(this, SIGNAL(clicked()), this, SLOT(Clicked()));
}

void Control_PushButton::Clicked() {
  // clearFocus has to come first, because setFocus on a widget that already has the focus sends no
  // focus events. Both events are delivered before Click runs. With no focus widget there is
  // nothing to commit.
  if (QWidget* focus = QApplication::focusWidget()) {
    focus->clearFocus();
    focus->setFocus(Qt::OtherFocusReason);
  }
  Click();
}

Control_PushButtonInstance::Control_PushButtonInstance(const Recno_Ref& object, QWidget* parent)
    : Control_PushButton(parent), Control_Instance(object) {
  setAutoDefault(true);
  ApplyShortcut();
}

Control_PushButtonInstance::~Control_PushButtonInstance() { Detach(); }

// Mouse, keyboard and shortcut all arrive through clicked(), so the application receives the same
// event for each.
void Control_PushButtonInstance::Click() {
  Input_Event event;
  event.InitKey(Input_Event::kSpace, false, false, false);
  SendEvent(event);
}

void Control_PushButtonInstance::ApplyShortcut() {
  // A static member: read plainly, nothing to depend on.
  Recno_Ref shortcut = Control_Evaluate(kControl_Shortcut, GetObject());
  // A null shortcut leaves the current one in place, including a mnemonic's. Portable text reads
  // "Ctrl+S" the same way in every locale.
  if (shortcut) setShortcut(QKeySequence::fromString(shortcut->StringValue().ToQString(), QKeySequence::PortableText));
}

void Control_PushButtonInstance::UpdateLayout() {
  ApplyStyle();
  QString label = ReadText(kControl_Label);
  if (label != text()) {
    // The order matters: "&Save" installs Alt+S here, and ApplyShortcut then puts an explicit
    // Ctrl+S back. In the reverse order the mnemonic would win.
    setText(label);
    ApplyShortcut();
  }
}

void Control_PushButtonInstance::UpdateState() {
  setToolTip(ReadText(kControl_ToolTip));
  setDefault(ReadBool(kControl_IsDefault));
  setEnabled(ReadBool(kControl_Enabled));
  // Without a column for the icon the button's icon is left alone. With one, a null value still
  // reaches setIcon, so the previous picture does not linger.
  if (Control_Column(kControl_Icon)) {
    Recno_Ref icon = ReadMember(kControl_Icon, false);
    setIcon(QIcon(Screen_PixmapFromString(icon ? icon->StringValue() : String())));
  }
  // Outside What's This mode the help text is not read, and the text of an earlier refresh stays.
  if (QWhatsThis::inWhatsThisMode()) setWhatsThis(ReadText(kControl_Help));
}

bool Control_PushButtonInstance::event(QEvent* event) {
  if (event->type() == QEvent::WhatsThisClicked) {
    Gui_FollowWhatsThisLink(event);
    return true;
  }
  return QPushButton::event(event);
}

void Control_PushButtonInstance::showEvent(QShowEvent* event) {
  ApplyDeferred();
  QPushButton::showEvent(event);
}

// --- the button box ----------------------------------------------------------------

Control_ButtonBoxInstance::Control_ButtonBoxInstance(const Recno_Ref& object, QWidget* parent)
    : QDialogButtonBox(parent), Control_Instance(object) {
  // The flags are read only here, so a later change does not turn the box. For example, 0x09 gives
  // a vertical box with centred buttons, stretching vertically.
  uint32_t flags = NaturalOf(Control_Evaluate(kControl_Flags, object));
  bool vertical = flags & 0x01;
  setOrientation(vertical ? Qt::Vertical : Qt::Horizontal);
  setCenterButtons(flags & 0x08);
  QSizePolicy policy = sizePolicy();
  if (vertical) policy.setVerticalStretch(1);
  else policy.setHorizontalStretch(1);
  SetSizePolicy(Control_PackSizePolicy(policy));
}

Control_ButtonBoxInstance::~Control_ButtonBoxInstance() {
  Detach();
  // The buttons go first, while this control can still take their state back.
  std::vector<Control_PushButtonInstance*> buttons;
  // Left to Qt, the buttons would be deleted in the QWidget destructor, after the Control_Instance
  // base is gone. The swap empties the member first, so nothing reached from a button's destructor
  // finds a dying button in it.
  buttons.swap(buttons_);
  for (Control_PushButtonInstance* button : buttons) delete button;
}

bool Control_ButtonBoxInstance::event(QEvent* event) {
  // QDialogButtonBox's own Show handling would reorder and re-default the buttons behind the controls' back.
  if (event->type() == QEvent::Show) return QWidget::event(event);
  return QDialogButtonBox::event(event);
}

// Reconciles the buttons with the listed objects. With buttons A, B and the list B, C, C, the
// wanted list is B, C: A is deleted, B is kept and C is made. Kept buttons are not moved when the
// list's order changes.
void Control_ButtonBoxInstance::UpdateLayout() {
  ApplyStyle();
  uint32_t n = ReadCount(kMaxButtons, true);
  std::vector<Recno_Ref> wanted;
  for (uint32_t i = 1; i <= n; ++i) {
    Recno_Ref entry = ReadAt(kControl_ContentAt, i);
    if (!entry) continue;
    // A kept button strikes out only one wanted entry, so a repeated object would otherwise get a
    // second button.
    if (std::any_of(wanted.begin(), wanted.end(), [&](const Recno_Ref& e) { return Control_SameObject(e, entry); }))
      continue;
    if (NaturalOf(Control_Evaluate(kControl_Type, entry)) == 18) wanted.push_back(entry);
  }

  for (auto it = buttons_.begin(); it != buttons_.end();) {
    Control_PushButtonInstance* button = *it;
    auto found = std::find_if(wanted.begin(), wanted.end(),
                              [&](const Recno_Ref& e) { return Control_SameObject(e, button->GetObject()); });
    if (found != wanted.end()) {
      wanted.erase(found);
      ++it;
      continue;
    }
    // removeButton leaves the button alive, so it is deleted here, after its pointer has left
    // buttons_.
    removeButton(button);
    button->hide();
    it = buttons_.erase(it);
    delete button;
  }

  for (const Recno_Ref& entry : wanted) {
    auto* button = new Control_PushButtonInstance(entry, this);
    button->Refresh();
    // The role is read once, when the button is made. Flags of 0x21 give 1, RejectRole; missing
    // flags give 0, AcceptRole.
    uint32_t role = NaturalOf(Control_Evaluate(kControl_Flags, entry)) & 0x1F;
    addButton(button, static_cast<QDialogButtonBox::ButtonRole>(role));
    buttons_.push_back(button);
    AttachChild(button, false);
  }
}
