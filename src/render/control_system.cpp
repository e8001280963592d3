// render/control_system.cpp - the control queries and actions of the application language.
#include "render/control_system.h"

#include <QApplication>
#include <QWidget>

#include "main/application.h"
#include "render/control.h"
#include "render/gui.h"
#include "render/input.h"
#include "runtime/sysseams.h"

namespace {

// The instance of the object, with the query kind's id read (allocated on first use).
Control_Instance* Asked(const Recno_Ref& object, Control_Query kind) {
  Control_Instance* control = Control_FindInstance(object);
  // An id is read on both paths, so even a default answer given without an instance is linked to a
  // later change.
  if (control) control->ReadQuery(kind);
  else Control_ReadModuleQuery(kind);
  return control;
}

// The getter is a template argument rather than a parameter, so each instantiation is a plain
// function with the signature that the function table needs.
template <Control_Query kKind, String (Control_Instance::*kGet)()>
String TextQuery(const Recno_Ref& object) {
  Control_Instance* control = Asked(object, kKind);
  return control ? (control->*kGet)() : String();
}

uint32_t Width(const Recno_Ref& object) {
  Control_Instance* control = Asked(object, kControl_Geometry);
  return control ? static_cast<uint32_t>(control->GetWidget()->geometry().width()) : 0;
}
uint32_t Height(const Recno_Ref& object) {
  Control_Instance* control = Asked(object, kControl_Geometry);
  return control ? static_cast<uint32_t>(control->GetWidget()->geometry().height()) : 0;
}
// Reads the same query kind as the font, colour and alignment queries, so one format change
// reaches the indent as well.
uint32_t CurrentIndent(const Recno_Ref& object) {
  Control_Instance* control = Asked(object, kControl_Format);
  return control ? control->GetCurrentIndent() : 0;
}
bool HasFocus(const Recno_Ref& object) {
  Control_Instance* control = Asked(object, kControl_Focus);
  if (!control) return false;
  QWidget* widget = control->GetWidget();
  // A control may be built from several widgets, so focus on a descendant counts as focus on the
  // control.
  return widget->hasFocus() || widget->isAncestorOf(QApplication::focusWidget());
}
bool HasSelection(const Recno_Ref& object) {
  Control_Instance* control = Asked(object, kControl_Selection);
  return control && control->HasSelection();
}
bool IsDirty(const Recno_Ref& object) {
  Control_Instance* control = Asked(object, kControl_Dirty);
  return control && control->IsDirty();
}

// The actions with a text, by name; the instance's operation takes the text.
struct TextAction {
  const char* name;
  void (Control_Instance::*operation)(String);
};
// Control_ActionText searches this table by name, so a further text action needs just a row here,
// and the order does not matter.
constexpr TextAction kTextActions[] = {
    {"Control::SetCurrentFont", &Control_Instance::SetCurrentFont},
    {"Control::SetCurrentForeground", &Control_Instance::SetCurrentForeground},
    {"Control::SetCurrentBackground", &Control_Instance::SetCurrentBackground},
    {"Control::SetCurrentAlignment", &Control_Instance::SetCurrentAlignment},
    {"Control::SetCurrentAnchorHref", &Control_Instance::SetCurrentAnchorHref},
    {"Control::SetCurrentListStyle", &Control_Instance::SetCurrentListStyle},
    {"Control::InsertImage", &Control_Instance::InsertImage},
};

}  // namespace

void Control_InstallSystemFunctions() {
  using C = Control_Instance;
  // The table is static because its address is handed on and has to stay valid after this function
  // returns. The entries are matched by position, and many share a signature, so swapping two such
  // as Width and Height would compile and give wrong answers.
  static const SystemFunctions_Controls functions = {
      TextQuery<kControl_Format, &C::GetCurrentFont>,
      TextQuery<kControl_Format, &C::GetCurrentForeground>,
      TextQuery<kControl_Format, &C::GetCurrentBackground>,
      TextQuery<kControl_Format, &C::GetCurrentAlignment>,
      TextQuery<kControl_Format, &C::GetCurrentAnchorHref>,
      TextQuery<kControl_Format, &C::GetCurrentListStyle>,
      Width,
      Height,
      CurrentIndent,
      HasFocus,
      HasSelection,
      IsDirty,
  };
  SystemFunctions_InstallControls(&functions);
}

bool Control_Action(const std::string& name, const Recno_Ref& object) {
  void (Control_Instance::*operation)() = nullptr;
  if (name == "Control::SelectAll") operation = &Control_Instance::SelectAll;
  else if (name == "Control::ClearFormat") operation = &Control_Instance::ClearFormat;
  else if (name == "Control::PasteAsPlainText") operation = &Control_Instance::PasteAsPlainText;
  else return false;
  // The result tells whether the name was recognised, not whether something happened: a known name
  // returns true even when the object has no instance.
  if (Control_Instance* control = Control_FindInstance(object)) (control->*operation)();
  return true;
}

bool Control_ActionText(const std::string& name, const Recno_Ref& object, const String& text) {
  if (name == "Control::Postpone") {
    Input_Event event;
    // A null text is parsed as an empty one, so the view never starts from a null pointer.
    event.Parse(std::string_view(text.Data() ? text.Data() : "", text.ByteCount()));
    // Without a foundry there is no queue to use; the name still counts as handled.
    if (Control_GetFoundry()) Gui_EnqueueAction(Control_GetFoundry(), nullptr, object, event, false);
    return true;
  }
  for (const TextAction& action : kTextActions) {
    if (name != action.name) continue;
    if (Control_Instance* control = Control_FindInstance(object)) (control->*action.operation)(text);
    return true;
  }
  return false;
}

bool Control_ActionNatural(const std::string& name, const Recno_Ref& object, uint32_t n) {
  bool edit = name == "Control::Edit";
  if (!edit && name != "Control::SetCurrentIndent1") return false;
  if (Control_Instance* control = Control_FindInstance(object)) {
    // The application counts from 1 and the instance from 0, so 3 becomes 2. An n of 0 wraps
    // around in the unsigned subtraction and arrives as -1.
    int32_t index = static_cast<int32_t>(n - 1);
    if (edit) control->Edit(index);
    else control->SetCurrentIndent(index);
  }
  return true;
}

void Control_FindAction(const Recno_Ref& object, const String& text, uint32_t n) {
  // The position is shifted as in Control_ActionNatural, so 1 becomes 0 and 0 becomes -1.
  // Control_GoToAction, by contrast, passes its n on unchanged.
  if (Control_Instance* control = Control_FindInstance(object))
    control->Find(text.ToQString(), static_cast<int32_t>(n - 1));
}

void Control_GoToAction(const Recno_Ref& object, const Recno_Ref& row, uint32_t n) {
  if (Control_Instance* control = Control_FindInstance(object)) control->GoTo(row, n);
}

void Control_Focus(const Recno_Ref& object) {
  // Both ways of setting the focus below need a running interface, so the request is dropped here
  // when there is none.
  if (Main_IsBlind() || !Control_GetFoundry()) return;
  if (Control_Instance* control = Control_FindInstance(object)) {
    Control_FocusFirst(control);
    return;
  }
  // No instance exists yet, so the request is queued under the object itself rather than lost.
  Input_Event event;
  event.InitCode(Input_Event::kFocusRequest);
  Gui_EnqueueAction(Control_GetFoundry(), nullptr, object, event, false);
}

void Control_ShowToolTip(const Recno_Ref& object, uint32_t x, uint32_t y, const String& text) {
  // An empty text is passed on as a null QString. The coordinates are cast back to signed, so a
  // negative position that arrived as a large unsigned number is negative again.
  if (Control_Instance* control = Control_FindInstance(object))
    control->ShowToolTip(static_cast<int32_t>(x), static_cast<int32_t>(y), text.IsEmpty() ? QString() : text.ToQString());
}
