// render/control_toolbutton.h - the tool button (Control_Type 20).
//
// A small button with a picture (Control_Label as a picture text, sized by
// Control_XMinSize and Control_YMinSize) or, with Control_Flags bit 5, a
// text and a menu that opens at once on a press; Control_Menu 1 is its
// menu, Control_Active 1 or 2 makes it checkable (2: on). A click reaches
// the application as the key Space through Control_Consume, after the
// focus widget has reported leaving and regaining the focus.
#pragma once

#include <QToolButton>

#include "render/control.h"

class Control_ToolButton : public QToolButton {
  Q_OBJECT

 public:
  using QToolButton::QToolButton;

 public Q_SLOTS:
  virtual void Clicked() = 0;
};

class Control_ToolButtonInstance : public Control_ToolButton, public Control_Instance {
 public:
  Control_ToolButtonInstance(const Recno_Ref& object, QWidget* parent);
  ~Control_ToolButtonInstance() override;

  void Clicked() override;
  QWidget* GetWidget() override { return this; }
  int32_t GetChildCount() override { return 0; }
  Control_Instance* GetChild(int32_t) override { return nullptr; }
  void UpdateLayout() override;
  void UpdateState() override;

 protected:
  bool event(QEvent* event) override;
  void showEvent(QShowEvent* event) override;
};
