// render/control_state.h - controls that show one state: the check box (Control_Type 14), the radio button
// (17) and the progress bar (15).
//
// The check box shows Control_Active (0 unchecked, 1 partially, 2 checked)
// and reports a toggle as DEPRESS with the new state in x, which the
// application receives as 1, 2 or 3 in Control_ActiveChanged. The radio
// button shows Control_IsDefault and reports a click as the Space key.
// While a report is pending the refresh leaves the state as the user set
// it; when the last one has been handled the object is refreshed. The
// progress bar shows Control_Active within 0 .. Control_Count.
#pragma once

#include <QCheckBox>
#include <QProgressBar>
#include <QRadioButton>

#include "render/control.h"

class Control_CheckBox : public QCheckBox {
  Q_OBJECT

 public:
  explicit Control_CheckBox(QWidget* parent);
  virtual void ReportState(int state) = 0;

 public Q_SLOTS:
  void StateChanged(int state) { ReportState(state); }
};

class Control_CheckBoxInstance : public Control_CheckBox, public Control_Instance {
 public:
  Control_CheckBoxInstance(const Recno_Ref& object, QWidget* parent);
  ~Control_CheckBoxInstance() override;

  void ReportState(int state) override;
  QWidget* GetWidget() override { return this; }
  int32_t GetChildCount() override { return 0; }
  Control_Instance* GetChild(int32_t) override { return nullptr; }
  void UpdateLayout() override;
  void UpdateState() override;
  bool HandleEvent(const Input_Event& event, bool forced) override;
  QSize minimumSizeHint() const override { return QCheckBox::sizeHint(); }
  int32_t Pending() const { return pending_; }

 protected:
  bool event(QEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  int32_t pending_ = 0;     // value events sent and not yet handled
  bool updating_ = false;   // raised while UpdateState sets the check state
};

class Control_RadioButton : public QRadioButton {
  Q_OBJECT

 public:
  explicit Control_RadioButton(QWidget* parent);
  virtual void Click() = 0;

 public Q_SLOTS:
  void Clicked() { Click(); }
};

class Control_RadioButtonInstance : public Control_RadioButton, public Control_Instance {
 public:
  Control_RadioButtonInstance(const Recno_Ref& object, QWidget* parent);
  ~Control_RadioButtonInstance() override;

  void Click() override;
  QWidget* GetWidget() override { return this; }
  int32_t GetChildCount() override { return 0; }
  Control_Instance* GetChild(int32_t) override { return nullptr; }
  void UpdateLayout() override;
  void UpdateState() override;
  bool HandleEvent(const Input_Event& event, bool forced) override;
  int32_t Pending() const { return pending_; }

 protected:
  bool event(QEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  int32_t pending_ = 0;   // clicks sent and not yet handled
};

class Control_ProgressBarInstance : public QProgressBar, public Control_Instance {
 public:
  Control_ProgressBarInstance(const Recno_Ref& object, QWidget* parent);
  ~Control_ProgressBarInstance() override;

  QWidget* GetWidget() override { return this; }
  int32_t GetChildCount() override { return 0; }
  Control_Instance* GetChild(int32_t) override { return nullptr; }
  void UpdateLayout() override { ApplyStyle(); }
  void UpdateState() override;

 protected:
  void showEvent(QShowEvent* event) override;
};
