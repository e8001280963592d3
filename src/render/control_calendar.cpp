// render/control_calendar.cpp - the calendar widget's day formats, and the calendar control.
#include "render/control_calendar.h"

#include <QDateTime>
#include <QEvent>
#include <QFontMetrics>
#include <QStyle>
#include <QStyleOptionToolButton>
#include <QToolButton>
#include <QTextCharFormat>

#include <algorithm>

#include "render/control_container.h"
#include "render/control_events.h"
#include "render/input.h"
#include "render/model_variant.h"

namespace {

// Null flags count as 0, which leaves every option off.
uint32_t FlagsOf(const Recno_Ref& object) {
  Recno_Ref flags = Control_Evaluate(kControl_Flags, object);
  return flags ? flags->ConstantValue() : 0;
}

QTextCharFormat TodayFormat() {
  QTextCharFormat format;
  format.setForeground(QBrush(Qt::darkGreen, Qt::SolidPattern));
  format.setFontWeight(QFont::Black);
  return format;
}

// The width the button needs to show `text` whole, as QToolButton measures a text: the text with a
// space on either side, and what the style adds around it. The style is asked without the text:
// the application style gives a text button in a main window the width of a tool-bar button, which
// is narrower than "December" in a bold font.
int WidthFor(const QToolButton* button, const QString& text) {
  QFontMetrics metrics(button->font());
  // TextShowMnemonic keeps a mnemonic's ampersand out of the measured width.
  QSize contents = metrics.size(Qt::TextShowMnemonic, text);
  contents.rwidth() += 2 * metrics.horizontalAdvance(QLatin1Char(' '));
  QStyleOptionToolButton option;
  option.initFrom(button);
  option.subControls = QStyle::SC_ToolButton;
  option.features = button->menu() ? QStyleOptionToolButton::HasMenu : QStyleOptionToolButton::None;
  option.font = button->font();
  option.rect.setSize(contents);
  return button->style()->sizeFromContents(QStyle::CT_ToolButton, &option, contents, button).width();
}

// The navigation buttons are reachable only by the object names Qt gives them. The lookup answers
// null when no such child exists, so callers test the result.
QToolButton* MonthButton(const QCalendarWidget* calendar) {
  return calendar->findChild<QToolButton*>(QStringLiteral("qt_calendar_monthbutton"));
}
QToolButton* YearButton(const QCalendarWidget* calendar) {
  return calendar->findChild<QToolButton*>(QStringLiteral("qt_calendar_yearbutton"));
}

}  // namespace

QDate Control_DateOfDay(const Recno_Ref& day) {
  // Day 0 stands for no date, so 1 January 1970 cannot be expressed. Day 1 gives 86400 + 43200 =
  // 129600, noon UTC on 2 January, which is the same local date in zones less than twelve hours
  // from UTC. Unsigned arithmetic holds up to day 49709, whereas signed 32-bit seconds would end
  // in 2038.
  uint32_t n = day ? day->ConstantValue() : 0;
  if (n == 0) return QDate();
  uint32_t seconds = n * 86400u + 43200u;   // unsigned, as the day numbers are
  return QDateTime::fromSecsSinceEpoch(static_cast<qint64>(seconds), Qt::LocalTime).date();
}

uint32_t Control_DayOfDate(QDate date) {
  // Noon keeps the division on the right day. For 2 January 1970 at UTC+1, local noon is 126000
  // seconds, which gives 1; local midnight would be 82800 and give 0.
  return static_cast<uint32_t>(QDateTime(date, QTime(12, 0), Qt::LocalTime).toSecsSinceEpoch() / 86400);
}

// --- the widget --------------------------------------------------------------------------

Control_CalendarWidget::Control_CalendarWidget(bool perDay, QWidget* parent)
    : QCalendarWidget(parent), perDay_(perDay) {
  // Both slots are virtual, so a derived class's override receives these signals.
  connect(this, &QCalendarWidget::selectionChanged, this, &Control_CalendarWidget::SelectionChanged);
  connect(this, &QCalendarWidget::currentPageChanged, this, &Control_CalendarWidget::PageChanged);
  if (perDay_) {
    QPalette palette = this->palette();
    palette.setBrush(QPalette::Disabled, QPalette::Text, QBrush(Qt::white, Qt::SolidPattern));
    // Only the day view gets this palette, so disabled parts of the navigation bar keep their own
    // colours.
    if (auto* view = findChild<QWidget*>(QStringLiteral("qt_calendar_calendarview"))) view->setPalette(palette);
  }
  // The buttons' texts change with the page, and their fonts with the calendar's font and style sheet.
  for (QToolButton* button : {MonthButton(this), YearButton(this)})
    if (button) button->installEventFilter(this);
  connect(this, &QCalendarWidget::currentPageChanged, this, &Control_CalendarWidget::FitNavigation);
  // No page change has been signalled yet, so the first fit is made directly.
  FitNavigation();
}

void Control_CalendarWidget::FitNavigation() {
  if (QToolButton* month = MonthButton(this)) {
    // All names of the year, so that the bar does not jump from month to month.
    int width = 0;
    // The number of months comes from the calendar system in use, since not every one has twelve.
    for (int m = 1, n = calendar().monthsInYear(yearShown()); m <= n; ++m)
      width = std::max(width, WidthFor(month, calendar().standaloneMonthName(locale(), m, yearShown())));
    if (month->minimumWidth() != width) month->setMinimumWidth(width);
  }
  if (QToolButton* year = YearButton(this)) {
    // Only the year shown is measured, which is why every page change calls this again.
    int width = WidthFor(year, year->text());
    if (year->minimumWidth() != width) year->setMinimumWidth(width);
  }
}

// Reacts to what can alter the text widths or month names, then passes the event on, because
// QCalendarWidget filters events of its own children too.
bool Control_CalendarWidget::eventFilter(QObject* watched, QEvent* event) {
  QEvent::Type type = event->type();
  if (type == QEvent::FontChange || type == QEvent::StyleChange || type == QEvent::LocaleChange) FitNavigation();
  return QCalendarWidget::eventFilter(watched, event);
}

QSize Control_CalendarWidget::minimumSizeHint() const {
  // Measured on the first call and kept. The loop finds the largest extra width that the heavy
  // weight used for today adds to any number up to 53, the highest week number. If that were 3
  // pixels, the hint would grow by 3 * 8 = 24.
  if (extraWidth_ < 0) {
    QTextCharFormat heavy;
    heavy.setFontWeight(QFont::Black);
    QFontMetrics plainMetrics(QTextCharFormat().font()), heavyMetrics(heavy.font());
    int widest = 0;
    for (int n = 1; n <= 53; ++n) {
      QString text = QString::number(n);
      widest = std::max(widest, heavyMetrics.horizontalAdvance(text) - plainMetrics.horizontalAdvance(text));
    }
    extraWidth_ = widest * 8;   // seven day columns and the week numbers
  }
  QSize hint = QCalendarWidget::minimumSizeHint();
  hint.rwidth() += extraWidth_;
  // Qt's own measure of the bar takes the buttons' size hints, which the application style narrows.
  if (isNavigationBarVisible())
    if (auto* bar = findChild<QWidget*>(QStringLiteral("qt_calendar_navigationbar")))
      hint.setWidth(std::max(hint.width(), bar->minimumSizeHint().width()));
  return hint;
}

void Control_CalendarWidget::SelectionChanged() {
  // The minimum date stands for "nothing selected", so any other selection leaves the page alone.
  if (selectedDate() != minimumDate()) return;
  if (!start_.isValid() || !end_.isValid()) {
    showToday();
    return;
  }
  // With March 2024 shown, a range from 10 January to 20 February ends before 1 March, so February
  // is shown. One from 5 May to 9 June starts on or after 1 April, so May is shown. One from 25
  // February to 3 March overlaps the page, which stays.
  QDate first(yearShown(), monthShown(), 1);
  if (end_ < first) setCurrentPage(end_.year(), end_.month());
  else if (start_ >= first.addMonths(1)) setCurrentPage(start_.year(), start_.month());
}

// Formats set by date outlast a change of page, so range mode has nothing to do here.
void Control_CalendarWidget::PageChanged(int, int) {}

void Control_CalendarWidget::UpdateDayFormats(Control_Instance& instance) {
  QDate today = QDate::currentDate();
  QDate start = Control_DateOfDay(instance.ReadMember(kControl_XMinSize, false));
  QDate end = Control_DateOfDay(instance.ReadMember(kControl_YMinSize, false));
  // today is compared as well, so the first refresh after midnight moves the mark. today_ starts
  // out null, so the first call always gets through.
  if (today != today_ || start != start_ || end != end_) {
    today_ = today;
    start_ = start;
    end_ = end;
    // A null date clears every format, so this must precede the others. The range comes last and
    // replaces today's format where they meet.
    setDateTextFormat(QDate(), QTextCharFormat());
    setDateTextFormat(today, TodayFormat());
    if (start.isValid() && end.isValid()) {
      if (!perDay_) {
        QPalette palette = focusProxy() ? focusProxy()->palette() : this->palette();
        QTextCharFormat range;
        // The Active colours keep the range looking the same when the window is inactive.
        range.setBackground(palette.brush(QPalette::Active, QPalette::Highlight));
        range.setForeground(QBrush(palette.color(QPalette::Active, QPalette::HighlightedText), Qt::SolidPattern));
        // The first day is set outside the loop, so an end before the start still marks the start
        // day. From the 10th to the 12th, the loop adds the 11th and 12th.
        setDateTextFormat(start, range);
        for (QDate day = start.addDays(1); day <= end; day = day.addDays(1)) setDateTextFormat(day, range);
      }
      // Called directly because a new range does not by itself change the selection, yet the page
      // may have to move to it.
      SelectionChanged();
    }
  }
  // The colours are the application's data: read every time, so that changes and other months show.
  if (perDay_) ApplyDayColours(instance);
}

void Control_CalendarWidget::ApplyDayColours(Control_Instance& instance) {
  // Only today and the colours carry formats in this mode: clearing them all drops stale colours of any month.
  setDateTextFormat(QDate(), QTextCharFormat());
  // Before the first refresh today_ is null, and a null date here would address all formats
  // instead of one day.
  if (today_.isValid()) setDateTextFormat(today_, TodayFormat());
  QDate first(yearShown(), monthShown(), 1);
  // Stops at the first day of the next month, so the month's length need not be known.
  for (QDate day = first; day.month() == first.month(); day = day.addDays(1)) {
    Recno_Ref value = instance.ReadFor(Control_Column(kControl_SizeHintAt), kControl_ControlNaturalBuilder,
                                       Control_BuilderOf(kControl_NaturalBuilder)->MakeNatural(Control_DayOfDate(day)));
    uint32_t colour = value ? value->ConstantValue() : 0;
    // 0 or null means the day has no colour of its own.
    if (colour == 0) continue;
    // Setting a format replaces the day's whole format, so today starts from its own to keep the
    // green, heavy text under the colour.
    QTextCharFormat format = day == today_ ? TodayFormat() : QTextCharFormat();
    format.setBackground(QBrush(Model_ColorFromRgb(colour), Qt::SolidPattern));
    setDateTextFormat(day, format);
  }
}

// --- the control -------------------------------------------------------------------------

Control_CalendarWidgetInstance* Control_CreateCalendar(const Recno_Ref& object, QWidget* parent) {
  // Bit 0x40000 selects per-day mode, which stays fixed for the life of the control.
  return new Control_CalendarWidgetInstance(FlagsOf(object) & 0x40000, object, parent);
}

Control_CalendarWidgetInstance::Control_CalendarWidgetInstance(bool perDay, const Recno_Ref& object, QWidget* parent)
    : Control_CalendarWidget(perDay, parent), Control_Instance(object) {
  uint32_t flags = FlagsOf(object);
  setFirstDayOfWeek(flags & 0x08 ? Qt::Sunday : Qt::Monday);
  // The lower bound doubles as the mark for "nothing selected" and is never sent as a pick. The
  // upper bound keeps midnight in seconds within a signed 32-bit event value.
  setDateRange(QDate(1972, 1, 1), QDate(2036, 12, 31));
  // Bit 0x01 lets the calendar grow in height; without it the height is fixed and has no stretch.
  QSizePolicy policy(QSizePolicy::MinimumExpanding, flags & 0x01 ? QSizePolicy::MinimumExpanding : QSizePolicy::Fixed);
  policy.setHorizontalStretch(1);
  policy.setVerticalStretch(flags & 0x01 ? 1 : 0);
  SetSizePolicy(Control_PackSizePolicy(policy));
  if (flags & 0x02) {
    setHorizontalHeaderFormat(QCalendarWidget::NoHorizontalHeader);
    setNavigationBarVisible(false);
  }
}

Control_CalendarWidgetInstance::~Control_CalendarWidgetInstance() { Detach(); }

void Control_CalendarWidgetInstance::SelectionChanged() {
  // The base runs first, so the page also follows the range when the selection is being cleared.
  Control_CalendarWidget::SelectionChanged();
  if (selectedDate() == minimumDate() || updating_) return;
  // Counted before sending, so the count is already right if the event is handled during the call.
  ++pending_;
  // For 2 January 2024 at UTC+1 this is 1704153600 - 3600 = 1704150000.
  qint64 midnight = QDateTime(selectedDate(), QTime(0, 0), Qt::LocalTime).toSecsSinceEpoch();
  Control_SendDepress(this, static_cast<int32_t>(midnight));
}

// Paging by the user comes from Qt outside a refresh, so the colour reads need a read scope of
// their own.
void Control_CalendarWidgetInstance::PageChanged(int, int) {
  // Inside a refresh UpdateDayFormats reads the colours itself.
  if (!IsPerDay() || IsReadingNow()) return;
  AutoUnlocker frame;
  BeginRead();
  ApplyDayColours(*this);
  EndRead();
}

void Control_CalendarWidgetInstance::UpdateState() {
  // While a pick awaits handling, the clicked date stays selected and the formats stay as they
  // are.
  if (pending_ != 0) return;
  updating_ = true;
  // Clearing may first move the page by the old range; UpdateDayFormats then reads the new one and
  // moves it again if needed.
  setSelectedDate(minimumDate());
  updating_ = false;
  UpdateDayFormats(*this);
}

bool Control_CalendarWidgetInstance::HandleEvent(const Input_Event& event, bool forced) {
  bool result = Control_HandleCalendarEvent(GetObject(), event);
  // Runs whatever the result, so a refused event is settled too.
  Control_SettlePending(this, pending_, event, Input_Event::kDepress, result, forced);
  return result;
}

bool Control_HandleCalendarEvent(const Recno_Ref& object, const Input_Event& event) {
  if (!event.Is(Input_Event::kDepress)) return Control_HandleOtherEvent(object, event);
  // x carries the local midnight that SelectionChanged sent, which is positive for every date in
  // the range, so the cast keeps its value.
  return Control_InvokeWithNatural(kControl_ChangeValue, object, static_cast<uint32_t>(event.GetX()));
}

void Control_CalendarWidgetInstance::showEvent(QShowEvent* event) {
  ApplyDeferred();
  QWidget::showEvent(event);
}
