// render/control_spinbox.h - the spin box (Control_Type 16): a whole number 1 .. Control_Count, and named
// special values below 1.
//
// Control_LabelAt(k), k from 1 to Control_Count2 (at most 500), names the
// special value 1 - k; the range is 1 - (number of names) .. Control_Count.
// Names are matched against the upper-cased text the user types. A value of
// 1 or more goes out as DEPRESS with the value in x (heard as
// Control_ActiveChanged(x)); a special value as the key of its name's first
// letter (Space when it has no name), heard as Control_Consume. The events
// the control sent are remembered in order, so that exactly those count
// back when handled; an edit event the application queued for the control
// is applied to the field once, when it is finished.
#pragma once

#include <QSpinBox>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <deque>

#include "render/control_dirty.h"

class Control_SpinBox : public QSpinBox {
  Q_OBJECT

 public:
  explicit Control_SpinBox(QWidget* parent);

 public Q_SLOTS:
  virtual void ValueChanged(int value) = 0;
  virtual void TextChanged(const QString& text) = 0;
  virtual void EditSelectionChanged() = 0;
};

class Control_SpinBoxInstance : public Control_SpinBox, public Control_DirtyInstance {
 public:
  static constexpr uint32_t kNameLimit = 500;

  Control_SpinBoxInstance(const Recno_Ref& object, QWidget* parent);
  ~Control_SpinBoxInstance() override;

  void ValueChanged(int value) override;
  void TextChanged(const QString& text) override;
  void EditSelectionChanged() override;

  QWidget* GetWidget() override { return this; }
  int32_t GetChildCount() override { return 0; }
  Control_Instance* GetChild(int32_t) override { return nullptr; }
  bool HasSelection() override;
  void UpdateLayout() override {}
  void UpdateState() override;
  bool HandleEvent(const Input_Event& event, bool forced) override;

  QValidator::State validate(QString& text, int& pos) const override;
  int valueFromText(const QString& text) const override;
  QString textFromValue(int value) const override;

  int32_t Pending() const { return static_cast<int32_t>(sent_.size()); }
  const QStringList& SpecialNames() const { return names_; }
  QLineEdit* Edit() const { return lineEdit(); }

 protected:
  bool event(QEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  // The special value of an upper-cased name: 0 for the first, -1 for the second; 1 when none has it.
  int SpecialValue(const QString& text) const;

  std::deque<int32_t> sent_;   // codes of the value events sent and not yet handled, oldest first
  bool updating_ = false;      // raised while the control itself changes the range or the value
  QStringList names_;          // entry k names the value -k
};

// The spin box's events: DEPRESS to Control_ActiveChanged (x itself); editing commands and Undo stay here;
// the rest as other kinds' events.
bool Control_HandleSpinBoxEvent(const Recno_Ref& object, const Input_Event& event);
