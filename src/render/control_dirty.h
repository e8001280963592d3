// render/control_dirty.h - Control_DirtyInstance: the edit-in-progress state of the date-time edit and the
// spin box, and Control_DirtySpinInstance, the Qt side that both spin boxes share.
//
// `dirty` is set when the inner line edit reports a text change (typing and
// editing commands) and cleared when the value changes, at focus-out and by
// Undo. While it is set the refresh leaves the widget's value alone, so
// other data changing does not overwrite what the user is typing. Every
// change is reported through the instance's dirty query id, which
// "Control::IsDirty" reads.
#pragma once

#include <QAbstractSpinBox>
#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QWheelEvent>

#include "render/control.h"
#include "render/control_edit.h"
#include "render/gui.h"

class Control_DirtyInstance : public Control_Instance {
 public:
  explicit Control_DirtyInstance(const Recno_Ref& object) : Control_Instance(object) {}

  bool IsDirty() override { return dirty_; }
  // Sets the state; a change is reported to the readers of "Control::IsDirty".
  void SetDirty(bool dirty);

 protected:
  // At focus-out: a text that never became a value is dropped, and the next refresh puts the application's back.
  void DropUnfinishedEdit();

 private:
  bool dirty_ = false;   // the edit's text changed and has not yet become the value
};

// The date-time edit and the spin box over their Qt spin box `Spin` (whose
// slots TextChanged and EditSelectionChanged this fills in): the inner line
// edit's changes, Copy left to the edit, the wheel ignored, focus events, the
// edit menu and the deferred state at show. A template because the two Qt
// classes share QAbstractSpinBox but each overrides event() and focusInEvent
// differently, and those overrides must stay in the chain.
template <class Spin>
class Control_DirtySpinInstance : public Spin, public Control_DirtyInstance {
 public:
  Control_DirtySpinInstance(const Recno_Ref& object, QWidget* parent) : Spin(parent), Control_DirtyInstance(object) {}

  void TextChanged(const QString&) override { SetDirty(true); }
  void EditSelectionChanged() override { QueryChanged(kControl_Selection); }

  QWidget* GetWidget() override { return this; }
  int32_t GetChildCount() override { return 0; }
  Control_Instance* GetChild(int32_t) override { return nullptr; }
  bool HasSelection() override { return this->lineEdit()->hasSelectedText(); }

  QLineEdit* Edit() const { return this->lineEdit(); }

 protected:
  bool event(QEvent* event) override {
    if (event->type() == QEvent::ShortcutOverride && static_cast<QKeyEvent*>(event)->matches(QKeySequence::Copy))
      return false;
    if (event->type() == QEvent::WhatsThisClicked) {
      Gui_FollowWhatsThisLink(event);
      return true;
    }
    return Spin::event(event);
  }
  void wheelEvent(QWheelEvent* event) override { event->ignore(); }
  void focusInEvent(QFocusEvent* event) override {
    Control_SendFocus(this, true);
    Spin::focusInEvent(event);
  }
  void focusOutEvent(QFocusEvent* event) override {
    Control_SendFocus(this, false);
    QAbstractSpinBox::focusOutEvent(event);
    DropUnfinishedEdit();
  }
  void contextMenuEvent(QContextMenuEvent* event) override { Control_ShowEditContextMenu(this->lineEdit(), event); }
  void showEvent(QShowEvent* event) override {
    ApplyDeferred();
    QAbstractSpinBox::showEvent(event);
  }
};
