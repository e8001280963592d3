// render/control_custom.cpp - the custom control: the application's pane painted through a control frame.
#include "render/control_custom.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QKeySequence>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QShortcut>
#include <QTextDocument>
#include <QToolTip>
#include <QWhatsThis>

#include <algorithm>
#include <cmath>
#include <memory>

#include "render/control_events.h"
#include "render/control_frame.h"
#include "render/fonts.h"
#include "render/gui.h"
#include "render/input.h"
#include "render/toolkit.h"

namespace {

// The distance is checked per axis, so a release 2 pixels right and 2 down of the press is still a
// click, while 3 pixels on either axis is not.
constexpr int32_t kClickSlack = 2;   // pixels the mouse may move between press and release

// Halves away from zero.
QPoint Whole(const QPointF& point) {
  return QPoint(static_cast<int>(std::lround(point.x())), static_cast<int>(std::lround(point.y())));
}

// A missing value reads as 0, so an object without sizes or weights gets a zero minimum and a
// Fixed policy on both axes.
int32_t Integer(const Recno_Ref& value) { return value ? static_cast<int32_t>(value->ConstantValue()) : 0; }

}  // namespace

Control_CustomInstance::Control_CustomInstance(const Recno_Ref& object, QWidget* parent, bool transparent)
    : Control_CustomWidget(parent), Control_Instance(object), transparent_(transparent) {
  // Qt erases nothing before paintEvent; what shows behind the pane's own drawing is whatever lies
  // beneath the control.
  setAttribute(Qt::WA_NoSystemBackground);
  setAttribute(Qt::WA_InputMethodEnabled);
  setAttribute(Qt::WA_AlwaysShowToolTips);
  setMouseTracking(true);
  {
    AutoUnlocker frame;
    if (Recno_Ref shortcut = Control_Evaluate(kControl_Shortcut, object)) {
      // Portable text means the same keys in every locale, for example "Ctrl+S". The shortcut is
      // evaluated here once, so a later change of the attribute does not reach the QShortcut.
      QKeySequence keys = QKeySequence::fromString(shortcut->StringValue().ToQString(), QKeySequence::PortableText);
      auto* key = new QShortcut(keys, this);
      // Window scope is needed because the control never holds the focus; the default would
      // already do, but a widget scope would leave the keys dead.
      key->setContext(Qt::WindowShortcut);
      connect(key, &QShortcut::activated, this, &Control_CustomWidget::ShortcutActivated);
    }
  }
  if (focusPolicy() != Qt::NoFocus) setFocusPolicy(Qt::NoFocus);
}

Control_CustomInstance::~Control_CustomInstance() { Detach(); }

Pane* Control_CustomInstance::PaneFor() {
  BeginRead();
  Pane* pane = nullptr;
  if (ColumnRunTime* content = Control_Column(kControl_Content)) {
    if (Recno_Ref value = Read(content)) pane = Toolkit_Pane::CreateForValue(value);
  }
  // There is no early return above, so the read scope is closed on the paths without a column or a
  // value too.
  EndRead();
  return pane;
}

void Control_CustomInstance::paintEvent(QPaintEvent*) {
  AutoUnlocker frame;
  // Declared before the painter, so the pane outlives all drawing and is deleted last, when
  // painting is over.
  std::unique_ptr<Pane> pane(PaneFor());
  if (!pane) return;
  QPainter painter(this);
  painter.setBackgroundMode(Qt::TransparentMode);
  painter.save();
  painter.setPen(QApplication::palette().color(QPalette::Current, QPalette::Text));
  {
    // The block ends the frame's life before restore() and before the painter goes, so the frame
    // never refers to a finished painter.
    Control_Frame target(&painter, 0, painter.window());
    if (transparent_) target.SetTransparent(true);
    pane->Draw(target);
  }
  painter.restore();
}

void Control_CustomInstance::UpdateLayout() {
  ApplyStyle();   // Control_Style holds for every kind, as it did for the stand-in this control replaced
  // The minimum also serves as sizeHint and minimumSizeHint, so with a Fixed policy it is the
  // exact size the layout gives. The comparison below avoids a new layout pass when nothing
  // changed.
  QSize minimum(Integer(ReadMember(kControl_XMinSize, true)), Integer(ReadMember(kControl_YMinSize, true)));
  if (minimumSize() != minimum) {
    setMinimumSize(minimum);
    updateGeometry();
  }
  int32_t x = Integer(ReadMember(kControl_XWeight, true)), y = Integer(ReadMember(kControl_YWeight, true));
  auto policy = [](int32_t weight) { return weight != 0 ? QSizePolicy::MinimumExpanding : QSizePolicy::Fixed; };
  auto stretch = [](int32_t weight) { return static_cast<uint32_t>(std::clamp(weight, 0, 255)); };
  // One byte of stretch per axis, then four bits of policy per axis. Weights x = 3, y = 0 give 3 |
  // 0 | 3 << 16 | 0 << 20 = 0x30003: x expands with stretch 3, y is fixed. A weight of 300 is cut
  // to 255 and so cannot spill into the next field.
  SetSizePolicy(stretch(x) | stretch(y) << 8 | static_cast<uint32_t>(policy(x)) << 16 |
                static_cast<uint32_t>(policy(y)) << 20);
}

void Control_CustomInstance::UpdateState() {
  update();
  // The help text is read only in What's This mode, so ordinary updates do without that read.
  if (QWhatsThis::inWhatsThisMode()) setWhatsThis(ReadText(kControl_Help));
  setEnabled(ReadBool(kControl_Enabled));
}

void Control_CustomInstance::RestoreObject() {
  Control_Instance::RestoreObject();
  update();
}

void Control_CustomInstance::resizeEvent(QResizeEvent* event) {
  QueryChanged(kControl_Geometry);
  QWidget::resizeEvent(event);
}

void Control_CustomInstance::mousePressEvent(QMouseEvent* event) {
  pressed_ = true;
  // Kept in global coordinates, the form into which HandleEvent converts the release before it
  // compares the two.
  pressPoint_ = mapToGlobal(Whole(event->position()));
}

void Control_CustomInstance::mouseReleaseEvent(QMouseEvent* event) {
  QPoint at = Whole(event->position());
  Qt::KeyboardModifiers modifiers = event->modifiers();
  // Right is 2, middle is 3, and every other button counts as 1.
  int32_t button = event->button() == Qt::RightButton ? 2 : event->button() == Qt::MiddleButton ? 3 : 1;
  Input_Event depress;
  depress.InitMouse(Input_Event::kDepress, at.x(), at.y(), modifiers & Qt::ShiftModifier,
                    modifiers & Qt::ControlModifier, modifiers & Qt::AltModifier, button);
  // The release only sends the event. Whether it makes a click is decided in HandleEvent, which
  // still finds pressed_ and pressPoint_ from the press.
  SendEvent(depress);
}

bool Control_CustomInstance::HandleEvent(const Input_Event& event, bool forced) {
  (void)forced;
  if (!event.IsPositional()) return Control_SendConsume(GetObject(), event);
  // A release without an armed press counts as handled and never reaches the pane.
  if (!pressed_) return true;
  AutoUnlocker frame;
  std::unique_ptr<Pane> pane(PaneFor());
  if (!pane) return true;
  QPoint at = mapToGlobal(QPoint(event.GetX(), event.GetY()));
  if (std::abs(at.x() - pressPoint_.x()) <= kClickSlack && std::abs(at.y() - pressPoint_.y()) <= kClickSlack) {
    Input_Event single;
    single.InitMouse(Input_Event::kSingle, event.GetX(), event.GetY(), event.GetShift(), event.GetCtrl(),
                     event.GetAlt(), event.GetButton());
    // 0: the handler could not run now; the event stays queued and the click armed.
    if (pane->ConsumeMouse(single.GetName(), event.GetX(), event.GetY()) == 0) return false;
  }
  // Reached after a delivered click and after a release too far away; both use up the press.
  pressed_ = false;
  return true;
}

void Control_CustomInstance::ShortcutActivated() { Control_SendKey(this, Input_Event::kTrigger); }

bool Control_CustomInstance::event(QEvent* event) {
  if (event->type() == QEvent::ToolTip && !QWhatsThis::inWhatsThisMode()) {
    ToolTipEvent(static_cast<QHelpEvent*>(event));
    return true;
  }
  if (event->type() == QEvent::WhatsThisClicked) {
    Gui_FollowWhatsThisLink(event);
    return true;
  }
  return QWidget::event(event);
}

void Control_CustomInstance::ToolTipEvent(QHelpEvent* event) {
  // Both flags must be set before the pane is asked: the answer arrives through ShowToolTip during
  // ConsumeMouse2 and sets toolTipShown_.
  toolTipAsked_ = true;
  toolTipShown_ = false;
  {
    AutoUnlocker frame;
    if (std::unique_ptr<Pane> pane{PaneFor()}) {
      String tooltip = String::FromCString("TOOLTIP");
      pane->ConsumeMouse2(tooltip, event->pos().x(), event->pos().y());
    }
  }
  // Without an answer an older tip is taken down, and ignoring the event lets Qt offer the request
  // to the parent widget.
  if (!toolTipShown_) {
    QToolTip::hideText();
    event->ignore();
  } else {
    event->accept();
  }
  toolTipAsked_ = false;
}

void Control_CustomInstance::ShowToolTip(int32_t x, int32_t y, const QString& text) {
  if (text.isEmpty()) {
    // An empty text hides the tip only as the answer to a running request; outside one it changes
    // nothing.
    if (toolTipAsked_) QToolTip::hideText();
    return;
  }
  QPoint at = mapToGlobal(QPoint(x, y));
  // Rich text from the application loads no resource it does not hold (a tool tip's label reads local files).
  QString shown = Qt::mightBeRichText(text) ? Screen_SafeRichText(text)
                                            : Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal);
  QToolTip::showText(at, shown);
  toolTipShown_ = true;
}

void Control_CustomInstance::focusInEvent(QFocusEvent* event) {
  Control_SendFocus(this, true);
  QWidget::focusInEvent(event);
}

void Control_CustomInstance::focusOutEvent(QFocusEvent* event) {
  Control_SendFocus(this, false);
  QWidget::focusOutEvent(event);
}

void Control_CustomInstance::contextMenuEvent(QContextMenuEvent* event) {
  event->accept();
  // popup() returns at once, unlike exec(), so the event handler does not wait for the menu to
  // close.
  if (QMenu* menu = MenuAt(1)) menu->popup(event->globalPos());
}

void Control_CustomInstance::showEvent(QShowEvent* event) {
  ApplyDeferred();
  QWidget::showEvent(event);
}
