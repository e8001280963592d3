// render/control_datetime.h - the date-time edit (Control_Type 11): a date, a date and time, or a time of day.
//
// Control_Flags (read once, at construction): 0x08 the popup calendar's
// weeks start on Sunday, 0x10 date only, 0x20 time only ("h:mm", no popup,
// no buttons), 0x40 may be empty (an empty text is no value). The widget's
// minimum date-time (1900-01-01 at the default time of day,
// Control_XOffset seconds after midnight) stands for no value; a null
// Control_Value shows a single blank that the first printable key replaces.
// A committed value goes out as DEPRESS with the seconds since 1970 cut to
// 32 bits (0 for no value), heard as Control_ChangeValue or, for 0,
// Control_ClearValue. Time-only fields take "7" as 7:00, "24" as the next
// day's 0:00 and "24:00" as 23:59:59 (shown again as "24:00"). A two-digit
// year up to 71 means 2000 to 2071. The popup calendar highlights the days
// Control_XMinSize .. Control_YMinSize; its navigation bar carries a
// delete button (sends Delete) and plus and minus buttons ("+", "-").
#pragma once

#include <QDateTimeEdit>
#include <QPointer>
#include <QString>
#include <QToolButton>

#include <cstdint>

#include "render/control_dirty.h"

class Control_CalendarWidget;

// The date part of the display format: the locale's short date format, "dd.MM.yy" read as "d.M.yy".
QString Control_ShortDateFormat();

class Control_DateTimeEdit : public QDateTimeEdit {
  Q_OBJECT

 public:
  explicit Control_DateTimeEdit(QWidget* parent);

 public Q_SLOTS:
  virtual void DateTimeChanged(const QDateTime& value) = 0;
  virtual void EditSelectionChanged() = 0;
  virtual void DeleteClicked() = 0;
  virtual void PlusClicked() = 0;
  virtual void MinusClicked() = 0;
  virtual void TextChanged(const QString& text) = 0;
  virtual void SetDate(QDate date) = 0;
};

class Control_DateTimeEditInstance : public Control_DateTimeEdit, public Control_DirtyInstance {
 public:
  Control_DateTimeEditInstance(const Recno_Ref& object, QWidget* parent);
  ~Control_DateTimeEditInstance() override;

  void DateTimeChanged(const QDateTime& value) override;
  void EditSelectionChanged() override;
  void DeleteClicked() override;
  void PlusClicked() override;
  void MinusClicked() override;
  void TextChanged(const QString& text) override;
  void SetDate(QDate date) override;

  QWidget* GetWidget() override { return this; }
  int32_t GetChildCount() override { return 0; }
  Control_Instance* GetChild(int32_t) override { return nullptr; }
  bool HasSelection() override;
  void UpdateLayout() override;
  void UpdateState() override;
  bool HandleEvent(const Input_Event& event, bool forced) override;

  QValidator::State validate(QString& text, int& pos) const override;
  void stepBy(int steps) override;
  QDateTime dateTimeFromText(const QString& text) const override;
  QString textFromDateTime(const QDateTime& value) const override;
  StepEnabled stepEnabled() const override;

  int32_t Pending() const { return pending_; }
  bool IsBlank() const { return blank_; }
  Control_CalendarWidget* PopupCalendar() const { return calendar_; }
  QToolButton* DeleteButton() const { return delete_; }
  QToolButton* PlusButton() const { return plus_; }
  QToolButton* MinusButton() const { return minus_; }
  QLineEdit* Edit() const { return lineEdit(); }

 protected:
  bool event(QEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  bool TimeOnly() const { return flags_ & 0x20; }
  bool DateOnly() const { return flags_ & 0x10; }
  bool MayBeEmpty() const { return flags_ & 0x40; }
  // The value event's x: seconds since 1970 cut to 32 bits; 0 for the minimum (no value).
  int32_t Encode(const QDateTime& value) const;

  QPointer<Control_CalendarWidget> calendar_;   // the popup's; none in time-only mode; owned by the edit
  QPointer<QToolButton> delete_;                 // in the popup's navigation bar, which owns them
  QPointer<QToolButton> plus_;
  QPointer<QToolButton> minus_;
  bool updating_ = false;   // raised while UpdateState writes into the widget
  int32_t pending_ = 0;     // value events sent and not yet handled
  bool blank_ = true;       // Control_Value was null at the last value refresh
  uint32_t flags_ = 0;      // Control_Flags at construction
};

// The date-time edit's events: DEPRESS to Control_ClearValue (x 0) or Control_ChangeValue (x); editing
// commands and Undo stay here; the rest as other kinds' events.
bool Control_HandleDateTimeEvent(const Recno_Ref& object, const Input_Event& event);
