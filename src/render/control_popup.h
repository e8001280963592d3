// render/control_popup.h - the custom popup button (Control_Type 30).
//
// A button that looks like a combo box, shows Control_Label and opens a
// popup whose content is another control of the application
// (Control_Content2), typically a custom control. The content control is
// made by this instance and owned by the popup from then on, which deletes
// it when other content replaces it; it is not a child control.
#pragma once

#include "render/control.h"
#include "render/gui.h"

class Control_CustomPopupButtonInstance : public CustomPopupButton, public Control_Instance {
 public:
  Control_CustomPopupButtonInstance(const Recno_Ref& object, QWidget* parent);
  ~Control_CustomPopupButtonInstance() override;

  bool HandleEvent(const Input_Event& event, bool forced) override;
  QWidget* GetWidget() override { return this; }
  int32_t GetChildCount() override { return 0; }
  Control_Instance* GetChild(int32_t) override { return nullptr; }
  void ClearFormat() override { HidePopup(); }
  bool HasSelection() override;
  void UpdateLayout() override;
  void UpdateState() override;

  Control_Instance* PopupContent() const { return popupContent_; }

 protected:
  bool event(QEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  Control_Instance* popupContent_ = nullptr;   // the control shown in the popup; owned by the popup
};
