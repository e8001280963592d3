// render/control_look.cpp - what every control kind shares of its look and focus: style sheet, font, size
// policy, focus policy, per-index pop-up menus, and the focus reports of the "Control::HasFocus" queries.
#include <QApplication>
#include <QSizePolicy>
#include <QSplitter>
#include <QVariant>
#include <QWidget>

#include "events/depend.h"
#include "main/application.h"
#include "render/control.h"
#include "render/fonts.h"
#include "render/gui.h"
#include "render/input.h"
#include "runtime/columnrt.h"
#include "runtime/holderrt.h"

namespace {

// Null until Control_SetMenuFactory runs; while it is null MenuAt builds no menu and answers null.
Control_MenuFactory menuFactory = nullptr;

}  // namespace

// As Qt packs it: bits 0-7 and 8-15 the stretches, 16-19 and 20-23 the policies.
uint32_t Control_PackSizePolicy(const QSizePolicy& policy) {
  // Stretches 1 and 0 with the policies Expanding (7) and Fixed (0) give 0x070001. No masking is
  // needed, since Qt keeps a stretch within 0 to 255 and a policy within four bits.
  return static_cast<uint32_t>(policy.horizontalStretch()) | static_cast<uint32_t>(policy.verticalStretch()) << 8 |
         static_cast<uint32_t>(policy.horizontalPolicy()) << 16 | static_cast<uint32_t>(policy.verticalPolicy()) << 20;
}

namespace {

// The widget's policy with the packed parts replaced; its other parts (height for width, control type) stay.
QSizePolicy Unpack(QSizePolicy policy, uint32_t packed) {
  policy.setHorizontalStretch(static_cast<int>(packed & 0xFF));
  policy.setVerticalStretch(static_cast<int>(packed >> 8 & 0xFF));
  policy.setHorizontalPolicy(static_cast<QSizePolicy::Policy>(packed >> 16 & 0xF));
  policy.setVerticalPolicy(static_cast<QSizePolicy::Policy>(packed >> 20 & 0xF));
  return policy;
}

// The first tab-focusable control in post-order (each child's subtree before the child, a control after its children).
Control_Instance* FirstTabFocusable(Control_Instance* control) {
  // Recursing before looking at the control itself gives the post-order: a focusable container is
  // answered only when nothing beneath it takes tab focus. Null children are skipped.
  for (int32_t i = 0, n = control->GetChildCount(); i < n; ++i) {
    Control_Instance* child = control->GetChild(i);
    if (!child) continue;
    if (Control_Instance* found = FirstTabFocusable(child)) return found;
  }
  return control->GetWidget()->focusPolicy() & Qt::TabFocus ? control : nullptr;
}

}  // namespace

void Control_Instance::ApplyStyle() {
  QString text = ReadText(kControl_Style, true);
  // A control that never had a style keeps the one it inherits.
  if (!styleApplied_ && text.isEmpty()) return;
  QWidget* widget = GetWidget();
  // "##" stands for "#" plus the control's own name, so with name_ "c7" the text "##{color:red}"
  // becomes "#c7{color:red}". The widget needs that object name for the selector to match, and
  // gets it the first time a style asks for it.
  if (text.contains(QLatin1String("##"))) {
    if (!nameSet_) {
      widget->setObjectName(name_);
      nameSet_ = true;
    }
    text.replace(QLatin1String("##"), QLatin1String("#") + name_);
  }
  // Setting a style sheet makes Qt polish the widget and its children again, so an unchanged text
  // is not set a second time.
  if (text != widget->styleSheet()) widget->setStyleSheet(text);
  widget->updateGeometry();
  MarkParentDirty();
  // From here on an empty text no longer returns early, so taking the style away later really
  // clears the widget's sheet.
  styleApplied_ = true;
}

void Control_Instance::ApplyFont() {
  if (!Control_Column(kControl_Font)) return;
  Recno_Ref code = ReadMember(kControl_Font, true);
  String text = code ? code->StringValue() : String();
  // As with the style, a control that never had a font of its own keeps the inherited one, while
  // one that had a font goes on to apply the empty specification.
  if (!fontApplied_ && text.IsEmpty()) return;
  QWidget* widget = GetWidget();
  Gui_FontSpec fontSpec;
  fontSpec.Parse(text);
  const QFont& font = Screen_GetFont(true, fontSpec);
  if (font != widget->font()) widget->setFont(font);
  widget->updateGeometry();
  MarkParentDirty();
  fontApplied_ = true;
}

void Control_Instance::SetSizePolicy(uint32_t policy) {
  int32_t h = static_cast<int32_t>(policy & 0xFF);
  int32_t v = static_cast<int32_t>(policy >> 8 & 0xFF);
  // The requested stretches are kept apart from the widget's policy, because under a splitter the
  // widget never receives them. A change in them alone must still reach MarkParentDirty.
  bool stretched = h != hStretch_ || v != vStretch_;
  if (stretched) {
    hStretch_ = h;
    vStretch_ = v;
  }
  QWidget* widget = GetWidget();
  uint32_t current = Control_PackSizePolicy(widget->sizePolicy());
  uint32_t wanted = policy & 0xFFFFFF;
  // A splitter keeps its stretch factors in its widgets' policies itself.
  if (qobject_cast<QSplitter*>(widget->parentWidget())) wanted = (wanted & ~0xFFFFu) | (current & 0xFFFF);
  // Under a splitter, wanted 0x550002 against current 0x550001 becomes 0x550001 and the widget is
  // left alone; if the stretch 2 is new, the parent is still marked dirty. Only when neither the
  // policy nor the stretches changed does the method return early.
  if (wanted != current) {
    widget->setSizePolicy(Unpack(widget->sizePolicy(), wanted));
    widget->updateGeometry();
  } else if (!stretched) {
    return;
  }
  MarkParentDirty();
}

void Control_Instance::SetFocusPolicy(Qt::FocusPolicy policy) {
  QWidget* widget = GetWidget();
  if (widget->focusPolicy() == policy) return;
  widget->setFocusPolicy(policy);
  // Only a widget reachable by Tab that also has a parent control is linked into the tab order; a
  // policy that loses tab focus changes nothing there.
  if (!(policy & Qt::TabFocus) || !parent_) return;
  Control_LinkIntoTabOrder(this);
}

QMenu* Control_Instance::MenuAt(uint32_t index) {
  AutoUnlocker frame;
  ColumnRunTime* column = Control_Column(kControl_Menu);
  if (!column) return nullptr;
  Recno_Ref argument = Control_BuilderOf(kControl_ControlNaturalBuilder)
                           ->MakePair(GetObject(), Control_BuilderOf(kControl_NaturalBuilder)->MakeNatural(index));
  int32_t level = 0;
  Recno_Ref object = column->GetValueState(argument, nullptr, level);
  if (!object) return nullptr;
  if (!menus_) menus_ = std::make_unique<std::unordered_map<uint32_t, CachedMenu>>();
  CachedMenu& cached = (*menus_)[index];
  // The menu is reused as long as the column yields the same object for this index. Another object
  // deletes the old menu and builds a new one, so callers should not keep the pointer across
  // calls.
  if (cached.menu && Control_SameObject(cached.object, object)) return cached.menu;
  delete cached.menu;
  cached.menu = menuFactory ? menuFactory(object, GetWidget()) : nullptr;
  // When no menu came out, the object is not held, and the next call for this index tries again.
  cached.object = cached.menu ? object : Recno_Ref();
  return cached.menu;
}

void Control_SetMenuFactory(Control_MenuFactory factory) { menuFactory = factory; }

void Control_NotifyFocusChanged(QObject* object) {
  for (; object; object = object->parent()) {
    // An object without the property reads as 0 and is skipped. The walk goes on after a hit, so
    // every enclosing object that carries an id is reported too, not just the nearest.
    uint32_t id = static_cast<uint32_t>(object->property("zvm_control_focus_primary").toULongLong());
    if (id) Depend_PrimaryChanged(id);
  }
}

void Control_FocusInitial(Visual_Instance* content) {
  Control_Instance* control = content ? content->AsControl() : nullptr;
  if (!control) return;
  if (Control_Instance* found = FirstTabFocusable(control)) found->GetWidget()->setFocus(Qt::ActiveWindowFocusReason);
}

bool Control_FocusFirst(Control_Instance* control) {
  QWidget* widget = control->GetWidget();
  // Unlike FirstTabFocusable this tries the control before its children and accepts any focus
  // policy, click focus included.
  if (widget->focusPolicy() != Qt::NoFocus) {
    widget->setEnabled(true);
    // Qt ignores setFocus on a disabled widget and on one that already has the focus. Enabling and
    // clearing first makes the call take effect and produce a new focus-in event in both cases.
    widget->clearFocus();
    widget->setFocus(Qt::OtherFocusReason);
    return true;
  }
  for (int32_t i = 0, n = control->GetChildCount(); i < n; ++i)
    if (Control_Instance* child = control->GetChild(i); child && Control_FocusFirst(child)) return true;
  return false;
}
