// render/control_scrollbar.h - the scroll bar (Control_Type 22): the application's total, page and position.
//
// Control_Count is the total, Control_XOffset the page (the visible part)
// and Control_YOffset the position; Control_Flags bit 0 makes the bar
// vertical. The user's scrolling goes back as DEPRESS with the position in
// y: Control_ChangeValue with it, or Control_ClearValue at the start. While
// positions are pending the bar keeps the user's one.
#pragma once

#include <QScrollBar>

#include "render/control.h"

class Control_ScrollBar : public QScrollBar {
  Q_OBJECT

 public:
  using QScrollBar::QScrollBar;

 public Q_SLOTS:
  virtual void ValueChanged(int value) = 0;
};

class Control_ScrollBarInstance : public Control_ScrollBar, public Control_Instance {
 public:
  Control_ScrollBarInstance(const Recno_Ref& object, QWidget* parent);
  ~Control_ScrollBarInstance() override;

  void ValueChanged(int value) override;
  QWidget* GetWidget() override { return this; }
  int32_t GetChildCount() override { return 0; }
  Control_Instance* GetChild(int32_t) override { return nullptr; }
  void UpdateLayout() override { ApplyStyle(); }
  void UpdateState() override;
  bool HandleEvent(const Input_Event& event, bool forced) override;
  int32_t Pending() const { return pendingEvents_; }

 protected:
  bool event(QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  bool settingValue_ = false;   // while UpdateState sets range and value
  int32_t pendingEvents_ = 0;   // position events sent and not yet handled
};

// The events of type 22 that reach the foundry.
bool Control_HandleScrollBarEvent(const Recno_Ref& object, const Input_Event& event);
