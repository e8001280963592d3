// render/control_custom.h - the custom control (Control_Type 26, and every code without a kind of its own).
//
// For now a plain widget that draws nothing and reads only its style: the
// control of the application-drawn panes replaces it.
#pragma once

#include <QWidget>

#include "render/control.h"

class Control_CustomInstance : public QWidget, public Control_Instance {
 public:
  // `custom`: false for a list's cell editor.
  Control_CustomInstance(const Recno_Ref& object, QWidget* parent, bool custom);
  ~Control_CustomInstance() override;

  QWidget* GetWidget() override { return this; }
  QWidget* AsCustomWidget() override { return this; }
  int32_t GetChildCount() override { return 0; }
  Control_Instance* GetChild(int32_t) override { return nullptr; }
  void UpdateLayout() override;
  void UpdateState() override {}

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  [[maybe_unused]] bool custom_;   // kept for the painting of the real custom control
};
