// render/control_combobox.h - the combo box (Control_Type 13): up to 1500 items, one separator, a label.
//
// Items are Control_LabelAt texts with Control_HelpAt images and
// Control_SizeHintAt colour swatches; Control_Count2 puts a separator line
// after that many items. Item numbers the application sees never count the
// separator. A refresh edits the rows in place (only the difference to the
// wanted list), so the current item and an open popup survive unchanged
// data. The closed box is painted here: Control_Label may stand in for the
// current text, a text too wide is elided and shown whole in the tool tip,
// and the "color" and "background" declarations of Control_Style colour
// the edit field (no style sheet is set). An activated item goes out as
// DEPRESS with the item index in x, heard as Control_ActiveChanged(x + 1);
// while one is pending the refresh leaves the current item and label alone.
#pragma once

#include <QColor>
#include <QComboBox>
#include <QString>

#include <cstdint>

#include "render/control.h"

class Control_ComboBox : public QComboBox {
  Q_OBJECT

 public:
  explicit Control_ComboBox(QWidget* parent);

 public Q_SLOTS:
  virtual void Activated(int index) = 0;
};

class Control_ComboBoxInstance : public Control_ComboBox, public Control_Instance {
 public:
  static constexpr uint32_t kItemLimit = 1500;

  Control_ComboBoxInstance(const Recno_Ref& object, QWidget* parent);
  ~Control_ComboBoxInstance() override;

  void Activated(int index) override;
  QWidget* GetWidget() override { return this; }
  QComboBox* AsComboBox() override { return this; }
  int32_t GetChildCount() override { return 0; }
  Control_Instance* GetChild(int32_t) override { return nullptr; }
  void UpdateLayout() override;
  void UpdateState() override;
  bool HandleEvent(const Input_Event& event, bool forced) override;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  // Opens the popup after `delay` ms (a cell editor made by a click opens at once).
  void OpenPopupSoon(int delay);

  int32_t Pending() const { return pending_; }
  int32_t SeparatorRow() const { return separator_; }
  QColor TextColor() const { return textColor_; }
  QColor BackgroundColor() const { return background_; }

 protected:
  bool event(QEvent* event) override;
  void timerEvent(QTimerEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  // The row of the 0-based item index: one further down from the separator on.
  int RowOf(int32_t item) const { return separator_ != 0 && item >= separator_ ? item + 1 : item; }

  int32_t pending_ = 0;        // value events sent and not yet handled
  bool noLabel_ = true;        // Control_Label was null at the last refresh
  QString label_;              // shown for the current item while noLabel_ is false
  QString toolTip_;            // Control_ToolTip; paintEvent decides the widget's tool tip
  bool coloursUsed_ = false;   // once an item had a colour, every item shows a swatch
  QColor textColor_;           // from the style's "color" declaration; invalid: the palette's
  QColor background_;          // from its "background" declaration; invalid: none
  int popupTimer_ = -1;
  int geometryTimer_ = -1;
  int32_t separator_ = 0;      // row of the separator line; 0 = none
  bool narrow_ = false;        // Control_Flags 0x10: minimum width 5 characters, not 15
};

// The combo box's events: DEPRESS to Control_ActiveChanged (x + 1), the rest as other kinds' events.
bool Control_HandleComboBoxEvent(const Recno_Ref& object, const Input_Event& event);
// The colours of "color" and "background" declarations in a style text (invalid when absent or not a colour).
void Control_StyleColours(const QString& style, QColor& text, QColor& background);
