// render/control_button.h - the push button (Control_Type 18) and the button box (19).
//
// A push button shows Control_Label with its mnemonic, keeps the explicit
// Control_Shortcut across label changes (setText would put the mnemonic's
// in its place), and reports a click as the Space key after moving the
// focus widget out and back in, so that an edit commits its text first.
// The button box lays out push-button controls by their roles
// (Control_Flags & 0x1F of each); it keeps a button for as long as its
// object stays listed. Its buttons are its child controls for the
// incomplete state only: they are not reported as children and not linked
// into the tab order.
#pragma once

#include <QDialogButtonBox>
#include <QPushButton>

#include <vector>

#include "render/control.h"

class Control_PushButton : public QPushButton {
  Q_OBJECT

 public:
  explicit Control_PushButton(QWidget* parent);
  // Sends the click to the application.
  virtual void Click() = 0;

 public Q_SLOTS:
  // Commits the focus widget (focus out, then in), then Click.
  void Clicked();
};

class Control_PushButtonInstance : public Control_PushButton, public Control_Instance {
 public:
  Control_PushButtonInstance(const Recno_Ref& object, QWidget* parent);
  ~Control_PushButtonInstance() override;

  void Click() override;
  // Control_Shortcut, when not null, becomes the button's shortcut.
  void ApplyShortcut();

  QWidget* GetWidget() override { return this; }
  int32_t GetChildCount() override { return 0; }
  Control_Instance* GetChild(int32_t) override { return nullptr; }
  void UpdateLayout() override;
  void UpdateState() override;

 protected:
  bool event(QEvent* event) override;
  void showEvent(QShowEvent* event) override;
};

class Control_ButtonBoxInstance : public QDialogButtonBox, public Control_Instance {
 public:
  Control_ButtonBoxInstance(const Recno_Ref& object, QWidget* parent);
  ~Control_ButtonBoxInstance() override;

  QWidget* GetWidget() override { return this; }
  int32_t GetChildCount() override { return 0; }
  Control_Instance* GetChild(int32_t) override { return nullptr; }
  void UpdateLayout() override;
  void UpdateState() override {}
  const std::vector<Control_PushButtonInstance*>& Buttons() const { return buttons_; }

 protected:
  bool event(QEvent* event) override;

 private:
  std::vector<Control_PushButtonInstance*> buttons_;   // in the order made; Qt children, attached to this control
};
