// render/control_calendar.h - the calendar widget and the calendar control (Control_Type 12).
//
// Control_CalendarWidget marks today (dark green, heavy), and either
// highlights a range of dates like a selection (the date-time edit's popup)
// or gives single days the background colours the application lists
// (per-day mode). The range is Control_XMinSize .. Control_YMinSize as day
// numbers; the colours are Control_SizeHintAt of each day number of the
// month shown, read again at every refresh and whenever the user pages to
// another month. The calendar control is a date picker: a clicked date
// goes out as DEPRESS with its local midnight in seconds since 1970 (heard
// as Control_ChangeValue), and every refresh clears the selection again,
// which shows the month of the range (or today's) unless the page already
// overlaps the range.
#pragma once

#include <QCalendarWidget>
#include <QDate>

#include <cstdint>

#include "render/control.h"

// The local date of a day number (days since 1970): the date at its noon UTC; 0 or null: a null date.
QDate Control_DateOfDay(const Recno_Ref& day);
// The day number of a date: its local noon in seconds since 1970, divided by 86400.
uint32_t Control_DayOfDate(QDate date);

class Control_CalendarWidget : public QCalendarWidget {
  Q_OBJECT

 public:
  // `perDay`: per-day colour mode (dates outside the allowed range drawn in white); else range-highlight mode.
  Control_CalendarWidget(bool perDay, QWidget* parent);

  // Also at least as wide as the navigation bar with the month and year whole.
  QSize minimumSizeHint() const override;
  // Applies today, the range and (per-day mode) the day colours, read for the instance's object.
  void UpdateDayFormats(Control_Instance& instance);
  bool IsPerDay() const { return perDay_; }

 public Q_SLOTS:
  // With nothing selected, shows the month of the range (or today's) unless the page overlaps it.
  virtual void SelectionChanged();
  virtual void PageChanged(int year, int month);

 protected:
  // Per-day mode: the colours of the month shown, each day's format made afresh.
  void ApplyDayColours(Control_Instance& instance);
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QDate today_;                  // as last applied
  QDate start_;                  // first date of the range as last applied
  QDate end_;                    // last date of the range as last applied
  // Widens the month button to the longest month name and the year button to the year shown.
  void FitNavigation();

  bool perDay_;
  mutable int32_t extraWidth_ = -1;   // added to the minimum width; -1 until first computed
};

class Control_CalendarWidgetInstance : public Control_CalendarWidget, public Control_Instance {
 public:
  Control_CalendarWidgetInstance(bool perDay, const Recno_Ref& object, QWidget* parent);
  ~Control_CalendarWidgetInstance() override;

  void SelectionChanged() override;
  void PageChanged(int year, int month) override;
  QWidget* GetWidget() override { return this; }
  int32_t GetChildCount() override { return 0; }
  Control_Instance* GetChild(int32_t) override { return nullptr; }
  void UpdateLayout() override { ApplyStyle(); }
  void UpdateState() override;
  bool HandleEvent(const Input_Event& event, bool forced) override;
  int32_t Pending() const { return pending_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  int32_t pending_ = 0;     // value events sent and not yet handled
  bool updating_ = false;   // raised while UpdateState clears the selection
};

// Builds the calendar control in the mode its Control_Flags ask for.
Control_CalendarWidgetInstance* Control_CreateCalendar(const Recno_Ref& object, QWidget* parent);
// The calendar's events: DEPRESS to Control_ChangeValue (x), the rest as other kinds' events.
bool Control_HandleCalendarEvent(const Recno_Ref& object, const Input_Event& event);
