// render/control_spinbox.cpp - the spin box: special names, the value cycle and the events it sent.
#include "render/control_spinbox.h"

#include <QLineEdit>
#include <QWhatsThis>

#include <algorithm>

#include "render/control_edit.h"
#include "render/control_events.h"
#include "render/control_label.h"
#include "render/input.h"
#include "render/model_variant.h"

// Joins a numeric field with named values at zero and below, and reports each change as an event.
// UpdateState loads names, range and value from the object; validate, valueFromText and
// textFromValue translate between text and number using the same names. ValueChanged queues the
// code of each event it sends in sent_, and HandleEvent removes it once handled. While that queue
// holds anything or the field is dirty, UpdateState does not replace the value.
Control_SpinBox::Control_SpinBox(QWidget* parent) : QSpinBox(parent) {
  connect(this, &QSpinBox::valueChanged, this, &Control_SpinBox::ValueChanged);
  connect(lineEdit(), &QLineEdit::textChanged, this, &Control_SpinBox::TextChanged);
  connect(lineEdit(), &QLineEdit::selectionChanged, this, &Control_SpinBox::EditSelectionChanged);
}

Control_SpinBoxInstance::Control_SpinBoxInstance(const Recno_Ref& object, QWidget* parent)
    : Control_DirtySpinInstance(object, parent) {
  // Typed digits then give one valueChanged when the entry is finished, not one for each
  // keystroke.
  setKeyboardTracking(false);
  // Qt's initial value 0 is moved to 1 by the new range, and that must not be sent as an event.
  updating_ = true;
  setRange(1, 1);
  updating_ = false;
}

Control_SpinBoxInstance::~Control_SpinBoxInstance() { Detach(); }

int Control_SpinBoxInstance::SpecialValue(const QString& text) const {
  // indexOf gives -1 for an unknown name, which becomes 1; index 2 becomes -2.
  return -static_cast<int>(names_.indexOf(text));
}

QValidator::State Control_SpinBoxInstance::validate(QString& text, int& pos) const {
  QString upper = text.toUpper();
  // Full names are tested before beginnings, so a name that also begins a longer one is still
  // acceptable.
  if (names_.contains(upper)) return QValidator::Acceptable;
  // A name is typed letter by letter: its beginnings must not be refused on the way.
  if (!upper.isEmpty() && std::any_of(names_.begin(), names_.end(), [&](const QString& name) {
        return name.startsWith(upper);
      }))
    return QValidator::Intermediate;
  return QSpinBox::validate(text, pos);
}

int Control_SpinBoxInstance::valueFromText(const QString& text) const {
  QString upper = text.toUpper();
  if (names_.contains(upper)) return SpecialValue(upper);
  return QSpinBox::valueFromText(text);
}

QString Control_SpinBoxInstance::textFromValue(int value) const {
  if (value > 0) return QSpinBox::textFromValue(value);
  return names_.value(-value);
}

// --- signals to events ---------------------------------------------------------------------

void Control_SpinBoxInstance::ValueChanged(int value) {
  if (updating_) return;
  Input_Event event;
  if (value >= 1) {
    event.InitMouse(Input_Event::kDepress, value, 0, false, false, false, 0);
  } else {
    QString name = names_.value(-value);
    event.InitCode(name.isEmpty() ? Input_Event::kSpace : (name.at(0).unicode() & 0xFF));
  }
  sent_.push_back(event.GetCode());   // before sending: a delivery at once counts it back
  SendEvent(event);
  // While the event is pending, its code in sent_ protects the value in place of the dirty mark.
  SetDirty(false);
}

// --- the control -----------------------------------------------------------------------------

void Control_SpinBoxInstance::UpdateState() {
  setToolTip(Control_PlainToolTip(ReadText(kControl_ToolTip)));
  names_.clear();
  Recno_Ref count2 = ReadMember(kControl_Count2, false);
  uint32_t names = std::min(count2 ? count2->ConstantValue() : 0u, kNameLimit);
  for (uint32_t k = 1; k <= names; ++k) {
    Recno_Ref name = ReadAt(kControl_LabelAt, k);
    // A missing name still takes its place as an empty string, or the later names would shift to
    // other values.
    names_.append(name ? name->StringValue().ToQString() : QString());
  }
  // Two names give a minimum of -1, covering the values 0 and -1; no names give 1.
  int minimum = 1 - static_cast<int>(names_.size());
  Recno_Ref count = ReadMember(kControl_Count, false);
  int maximum = count ? static_cast<int32_t>(count->ConstantValue()) : 0;
  QLineEdit* edit = lineEdit();
  // Read before the changes below, which rewrite the text and lose the selection. The empty check
  // is needed because an empty field equals its empty selection.
  bool allSelected = !edit->text().isEmpty() && edit->selectedText() == edit->text();
  updating_ = true;
  // The range goes before the value, since setValue clamps to it.
  if (this->minimum() != minimum || this->maximum() != maximum) {
    setRange(minimum, maximum);
    if (allSelected) selectAll();
  }
  if (!IsDirty() && sent_.empty()) {
    Recno_Ref value = ReadMember(kControl_Value, false);
    QVariant shown = value ? Model_VariantToQVariant(*this, value, false, false) : QVariant();
    // A string is looked up among the names, anything else is taken as a number. A missing value
    // counts as 0, the first name's value.
    int v = shown.typeId() == QMetaType::QString ? SpecialValue(shown.toString()) : shown.toInt();
    if (v != this->value()) {
      setValue(v);
      if (allSelected) selectAll();
    }
  }
  updating_ = false;
  setEnabled(ReadBool(kControl_Enabled));
  if (QWhatsThis::inWhatsThisMode()) setWhatsThis(ReadText(kControl_Help));
}

bool Control_SpinBoxInstance::HandleEvent(const Input_Event& event, bool forced) {
  bool result = Control_HandleSpinBoxEvent(GetObject(), event);
  if (!(result || forced)) return result;   // offered again later: nothing is applied or counted yet
  // Only the oldest code is compared, so events count back in the order they were sent.
  if (!sent_.empty() && event.Is(sent_.front())) {
    // One of ours, finished: it counts back, and its letter is not typed into the field again.
    sent_.pop_front();
    // Marked only once the queue is empty, because until then UpdateState would skip the value.
    if (sent_.empty()) GetFoundry()->MarkDirty(GetObject());
  } else {
    Control_ApplyEditEvent(lineEdit(), event);
  }
  if (event.Is(Input_Event::kUndo)) {
    // Undo gives up the user's unfinished entry, so the application's value may be shown again.
    SetDirty(false);
    if (sent_.empty()) GetFoundry()->MarkDirty(GetObject());
  }
  return result;
}

bool Control_HandleSpinBoxEvent(const Recno_Ref& object, const Input_Event& event) {
  switch (event.GetCode()) {
    case Input_Event::kCut:
    case Input_Event::kCopy:
    case Input_Event::kPaste:
    case Input_Event::kSelectAll:
    // Returning true finishes these at once, which lets HandleEvent apply them to the field.
    case Input_Event::kUndo: return true;
    case Input_Event::kDepress:
      return Control_InvokeWithNatural(kControl_ActiveChanged, object, static_cast<uint32_t>(event.GetX()));
    default: return Control_HandleOtherEvent(object, event);
  }
}
