// render/control_datetime.cpp - the date-time edit: parsing, stepping, the popup's buttons and the value cycle.
#include "render/control_datetime.h"

#include <QBoxLayout>
#include <QCalendarWidget>
#include <QKeyEvent>
#include <QLayout>
#include <QLineEdit>
#include <QLocale>
#include <QStyle>
#include <QToolButton>
#include <QWhatsThis>

#include <algorithm>

#include "render/control_calendar.h"
#include "render/control_container.h"
#include "render/control_edit.h"
#include "render/control_events.h"
#include "render/control_label.h"
#include "render/input.h"
#include "render/model_variant.h"

namespace {

// "24:00", or a whole decimal number 0 to 24 (hours), in a time-only field; -1 for anything else.
int32_t TimeOnlyHours(const QString& text) {
  // 24 * 60 = 1440 lies outside the 0 to 24 of plain hours, so callers can tell "24:00" from a
  // typed number.
  if (text == QLatin1String("24:00")) return 24 * 60;   // marks the form with minutes
  bool ok = false;
  int n = text.toInt(&ok, 10);
  // Text such as "7" gives 7; "25", "-1" and "7:30" give -1 and are left to the normal parsing.
  return ok && n >= 0 && n <= 24 ? n : -1;
}

// Whether the format reads the year with two digits only.
bool TwoDigitYear(const QString& format) {
  return format.contains(QLatin1String("yy")) && !format.contains(QLatin1String("yyyy"));
}

// The date by the format in the default locale; two-digit years read as 1900 to 1999 (Qt 6.4's fixed base year).
QDate Control_ParseShortDate(const QString& text, const QString& format) { return QLocale().toDate(text, format); }

}  // namespace

QString Control_ShortDateFormat() {
  QString format = QLocale().dateFormat(QLocale::ShortFormat);
  // This one format is shortened so that days and months show without leading zeros: 5.3.24
  // instead of 05.03.24. Display and parsing both take the format from here and must stay in step.
  return format == QLatin1String("dd.MM.yy") ? QStringLiteral("d.M.yy") : format;
}

Control_DateTimeEdit::Control_DateTimeEdit(QWidget* parent) : QDateTimeEdit(parent) {
  connect(this, &QDateTimeEdit::dateTimeChanged, this, &Control_DateTimeEdit::DateTimeChanged);
  connect(lineEdit(), &QLineEdit::textChanged, this, &Control_DateTimeEdit::TextChanged);
  connect(lineEdit(), &QLineEdit::selectionChanged, this, &Control_DateTimeEdit::EditSelectionChanged);
}

Control_DateTimeEditInstance::Control_DateTimeEditInstance(const Recno_Ref& object, QWidget* parent)
    : Control_DirtySpinInstance(object, parent) {
  Recno_Ref flags = Control_Evaluate(kControl_Flags, object);
  flags_ = flags ? flags->ConstantValue() : 0;
  updating_ = true;   // Qt's own changes while the edit is set up are not the user's
  // The value then changes when the input is finished, not at each key, so a half-typed date sends
  // no DEPRESS.
  setKeyboardTracking(false);
  // The minimum doubles as the empty value throughout this class. The upper end stays below 2^31 -
  // 1 seconds since 1970 (January 2038), which Encode's 32-bit result can hold.
  setDateRange(QDate(1900, 1, 1), QDate(2036, 12, 31));
  if (TimeOnly()) {
    // A format without date sections fixes the date range to the current date: time values lie on 1900-01-01.
    setDate(QDate(1900, 1, 1));
    setDisplayFormat(QStringLiteral("h:mm"));
  } else {
    setDisplayFormat(Control_ShortDateFormat() + (DateOnly() ? QString() : QStringLiteral(" h:mm")));
  }
  updating_ = false;
  if (TimeOnly()) return;

  // Must come before setCalendarWidget, and after a display format with date sections: Qt refuses
  // the calendar otherwise.
  setCalendarPopup(true);
  calendar_ = new Control_CalendarWidget(false, nullptr);
  calendar_->setFirstDayOfWeek(flags_ & 0x08 ? Qt::Sunday : Qt::Monday);
  setCalendarWidget(calendar_);
  // Picking, closing and activating all go through SetDate, which keeps the default time of day.
  if (auto* popup = findChild<QWidget*>(QStringLiteral("qt_datetimedit_calendar"))) {
    for (const char* signal : {SIGNAL(newDateSelected(QDate)), SIGNAL(hidingCalendar(QDate)), SIGNAL(activated(QDate))}) {
      // The popup's class is private to Qt, so it is found by object name and wired by signature
      // strings. The null receiver and slot drop every earlier connection of the signal, Qt's own
      // included; otherwise both would set the date.
      QObject::disconnect(popup, signal, nullptr, nullptr);
      QObject::connect(popup, signal, this, SLOT(SetDate(QDate)));
    }
  }
  QStyle* style = this->style();
  auto button = [&](QStyle::StandardPixmap icon) {
    auto* made = new QToolButton;   // the navigation bar's layout takes it over below
    made->setAutoRaise(true);
    made->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    made->setIcon(style->standardIcon(icon, nullptr, calendar_));
    return made;
  };
  delete_ = button(QStyle::SP_DialogCancelButton);
  plus_ = button(QStyle::SP_ArrowDown);
  minus_ = button(QStyle::SP_ArrowUp);
  // The calendar's first layout item is taken as the navigation bar, and each step is checked for
  // null because the style or Qt may build it differently.
  QLayoutItem* bar = calendar_->layout() ? calendar_->layout()->itemAt(0) : nullptr;
  QLayout* barLayout = bar && bar->widget() ? bar->widget()->layout() : nullptr;
  for (QToolButton* made : {delete_.data(), minus_.data(), plus_.data()}) {
    if (barLayout) barLayout->addWidget(made);
    else made->setParent(calendar_);   // a style without the bar: the buttons still go with the calendar
  }
  connect(delete_, &QToolButton::clicked, this, &Control_DateTimeEdit::DeleteClicked);
  connect(plus_, &QToolButton::clicked, this, &Control_DateTimeEdit::PlusClicked);
  connect(minus_, &QToolButton::clicked, this, &Control_DateTimeEdit::MinusClicked);
}

Control_DateTimeEditInstance::~Control_DateTimeEditInstance() { Detach(); }

int32_t Control_DateTimeEditInstance::Encode(const QDateTime& value) const {
  // 0 stands for "no value": Control_HandleDateTimeEvent answers x = 0 with kControl_ClearValue
  // instead of a change.
  if (value == minimumDateTime()) return 0;
  return static_cast<int32_t>(value.toSecsSinceEpoch());
}

// --- text and value -----------------------------------------------------------------------

QDateTime Control_DateTimeEditInstance::dateTimeFromText(const QString& text) const {
  // The display of the current value means that value: re-reading it must not move it.
  if (text == textFromDateTime(dateTime())) return dateTime();
  QString trimmed = text.trimmed();
  // An emptied field becomes the minimum, which textFromDateTime shows as empty again and Encode
  // turns into 0.
  if (trimmed.isEmpty() && MayBeEmpty()) return minimumDateTime();
  if (TimeOnly()) {
    int32_t hours = TimeOnlyHours(text);
    // The last second of the day represents 24:00, because a time of day cannot be 24 hours;
    // textFromDateTime turns 23:59:59 back into "24:00".
    if (hours == 24 * 60) return minimumDateTime().addSecs(86399);
    if (hours >= 0) return minimumDateTime().addSecs(hours * 3600);
  }
  QDateTime result;
  QString format;
  // In date-and-time mode a date alone is tried first and gets the default time of day. With a
  // time typed behind it the short format does not match, and the full display format below takes
  // over.
  if (!TimeOnly() && !DateOnly()) {
    format = Control_ShortDateFormat();
    QDate date = Control_ParseShortDate(text, format);
    if (date.isValid()) result = QDateTime(date, minimumDateTime().time());
  }
  if (!result.isValid()) {
    result = QDateTimeEdit::dateTimeFromText(text);
    // Records which format produced the result, since the two-digit-year rule below depends on it.
    format = displayFormat();
  }
  // Two-digit years up to 71 mean 2000 to 2071; a year typed with four digits stays as it is.
  if (!TimeOnly() && result.isValid() && TwoDigitYear(format) && result.date().year() <= 1971)
    result = result.addYears(100);
  return result;
}

QValidator::State Control_DateTimeEditInstance::validate(QString& text, int& pos) const {
  if (text.trimmed().isEmpty() && MayBeEmpty()) return QValidator::Acceptable;
  if (TimeOnly() && TimeOnlyHours(text) >= 0) return QValidator::Acceptable;
  QValidator::State state = QDateTimeEdit::validate(text, pos);
  // Qt refuses a key that makes the text Invalid. Below, such text is reported as Intermediate
  // instead, so the user can pass through unfinished forms while typing.
  if (state != QValidator::Invalid) return state;
  if (TimeOnly() || DateOnly()) return QValidator::Intermediate;
  // A date without a time is a whole value in date-and-time mode too.
  return Control_ParseShortDate(text, Control_ShortDateFormat()).isValid() ? QValidator::Acceptable
                                                                             : QValidator::Intermediate;
}

QString Control_DateTimeEditInstance::textFromDateTime(const QDateTime& value) const {
  // The counterpart of the empty case in dateTimeFromText; the two must agree, or a field left
  // empty would gain a date.
  if (MayBeEmpty() && value == minimumDateTime()) return QString();
  if (TimeOnly() && value.time() == QTime(23, 59, 59)) return QStringLiteral("24:00");
  return QDateTimeEdit::textFromDateTime(value);
}

void Control_DateTimeEditInstance::stepBy(int steps) {
  // Steps apply to the whole value, so they carry into larger sections: one minute up from 9:59 is
  // 10:00. addMonths shortens the day where needed, so 31 January plus one month is the last day
  // of February.
  QDateTime value = dateTime();
  switch (currentSection()) {
    // Noon separates the halves: 9:00 goes to 21:00 and 21:00 back to 9:00, on the same date
    // whatever the direction of the step.
    case QDateTimeEdit::AmPmSection: value = value.addSecs(value.time().hour() < 12 ? 12 * 3600 : -12 * 3600); break;
    case QDateTimeEdit::MSecSection: value = value.addMSecs(steps); break;
    case QDateTimeEdit::SecondSection: value = value.addSecs(steps); break;
    case QDateTimeEdit::MinuteSection: value = value.addSecs(steps * 60LL); break;
    case QDateTimeEdit::HourSection: value = value.addSecs(steps * 3600LL); break;
    case QDateTimeEdit::DaySection: value = value.addDays(steps); break;
    case QDateTimeEdit::MonthSection: value = value.addMonths(steps); break;
    case QDateTimeEdit::YearSection: value = value.addYears(steps); break;
    default: return;
  }
  setDateTime(value);
}

QAbstractSpinBox::StepEnabled Control_DateTimeEditInstance::stepEnabled() const {
  // At the minimum the field stands for no value, and there is nothing to step from.
  if (MayBeEmpty() && dateTime() == minimumDateTime()) return StepNone;
  Section limited = TimeOnly() ? QDateTimeEdit::HourSection : QDateTimeEdit::YearSection;
  // Only the largest section has nothing to carry into, so Qt's range check decides there; every
  // smaller one may step both ways.
  if (currentSection() == limited) return QDateTimeEdit::stepEnabled();
  return StepUpEnabled | StepDownEnabled;
}

// --- Qt's events -----------------------------------------------------------------------------

void Control_DateTimeEditInstance::keyPressEvent(QKeyEvent* event) {
  QString text = event->text();
  if (blank_ && !text.isEmpty() && text.at(0).isPrint()) {
    // The blank is the null value's special text: the key replaces it.
    if (lineEdit()->text() == QLatin1String(" ")) lineEdit()->clear();
    // The QAbstractSpinBox handler is called directly to pass over QDateTimeEdit's section
    // handling, which works on a displayed date and has none to work on here.
    QAbstractSpinBox::keyPressEvent(event);
    return;
  }
  QDateTimeEdit::keyPressEvent(event);
}

// --- signals to events -------------------------------------------------------------------------

void Control_DateTimeEditInstance::DateTimeChanged(const QDateTime& value) {
  // Changes made by the constructor and UpdateState run with updating_ set and send nothing;
  // otherwise showing the object's value would send it back as user input.
  if (!updating_) {
    // Counted before sending. While the count is above 0 UpdateState leaves the shown value alone,
    // so an older value from the object cannot replace what the user just entered.
    ++pending_;
    Control_SendDepress(this, Encode(value));
  }
  SetDirty(false);
}

void Control_DateTimeEditInstance::DeleteClicked() {
  if (calendar_) calendar_->window()->close();
  Control_SendKey(this, Input_Event::kDelete);
}

void Control_DateTimeEditInstance::PlusClicked() {
  Input_Event event;
  // The button sends a plus character as an event and leaves the date untouched; what it means is
  // up to the object's handler.
  event.InitCode('+');
  SendEvent(event);
}

void Control_DateTimeEditInstance::MinusClicked() {
  Input_Event event;
  event.InitCode('-');
  SendEvent(event);
}

// The time of day comes from the minimum, which UpdateState sets from kControl_XOffset: with an
// offset of 28800 a picked day becomes that day at 8:00.
void Control_DateTimeEditInstance::SetDate(QDate date) { setDateTime(QDateTime(date, minimumDateTime().time())); }

// --- the control ---------------------------------------------------------------------------------

void Control_DateTimeEditInstance::UpdateLayout() {
  ApplyStyle();
  ApplyFont();
}

void Control_DateTimeEditInstance::UpdateState() {
  if (QWhatsThis::inWhatsThisMode()) setWhatsThis(ReadText(kControl_Help));
  setToolTip(Control_PlainToolTip(ReadText(kControl_ToolTip)));
  setReadOnly(!ReadBool(kControl_Enabled));
  // Held over the new minimum as well as the value, since raising the minimum can itself move the
  // current value and fire dateTimeChanged.
  updating_ = true;
  if (!TimeOnly()) {
    Recno_Ref offset = ReadMember(kControl_XOffset, false);
    // An hour of 24 or more would be an invalid time: the offset stays within one day.
    int64_t s = std::clamp<int64_t>(offset ? static_cast<int32_t>(offset->ConstantValue()) : 0, 0, 86399);
    // Splits seconds since midnight: 30600 gives 30600 / 3600 = 8 hours, 510 % 60 = 30 minutes and
    // 0 seconds.
    QTime time(static_cast<int>(s / 3600), static_cast<int>(s / 60 % 60), static_cast<int>(s % 60));
    // Set before the value below, because the empty case there uses minimumDateTime() and must
    // meet the new one.
    if (time != minimumDateTime().time()) setMinimumDateTime(QDateTime(minimumDate(), time));
  }
  // Text being edited or changes still under way take precedence over the object's value; the rest
  // of the state is updated regardless.
  if (!IsDirty() && pending_ == 0) {
    Recno_Ref value = ReadMember(kControl_Value, false);
    QVariant shown = value ? Model_VariantToQVariant(*this, value, false, false) : QVariant(QStringLiteral(" "));
    // Lets keyPressEvent know that the field shows the single blank of a missing value.
    blank_ = !value;
    if (shown.typeId() == QMetaType::QDate) {
      setDate(shown.toDate());
      setSpecialValueText(QString());
    } else if (shown.typeId() == QMetaType::QDateTime) {
      setDateTime(shown.toDateTime());
      setSpecialValueText(QString());
    } else {
      // Qt shows the special text only while the value equals the minimum, so any result that is
      // not a date, the blank included, is displayed by going there first.
      setDateTime(minimumDateTime());
      setSpecialValueText(shown.toString());
    }
  }
  updating_ = false;
  if (!TimeOnly()) {
    Recno_Ref canDelete = ReadAt(kControl_CanDropSelectionBefore, 1);
    if (delete_) delete_->setVisible(canDelete && canDelete->BoolValue());
    // For this control the two grid attributes say whether plus and minus may be used. If either
    // may, both buttons show and the other is greyed out, so the bar keeps its arrangement.
    bool up = ReadBool(kControl_ShowVerticalGrid), down = ReadBool(kControl_ShowHorizontalGrid);
    if (plus_) {
      plus_->setVisible(up || down);
      plus_->setEnabled(up);
    }
    if (minus_) {
      minus_->setVisible(up || down);
      minus_->setEnabled(down);
    }
    if (calendar_) calendar_->UpdateDayFormats(*this);
  }
}

bool Control_DateTimeEditInstance::HandleEvent(const Input_Event& event, bool forced) {
  bool result = Control_HandleDateTimeEvent(GetObject(), event);
  // Cut, copy, paste, select all and undo take effect here on the line edit;
  // Control_HandleDateTimeEvent merely reports them as handled.
  if (!event.IsPrintable()) Control_ApplyEditEvent(lineEdit(), event);
  // Comes after the object has handled the event, as it needs the result to settle the count
  // raised in DateTimeChanged.
  Control_SettlePending(this, pending_, event, Input_Event::kDepress, result, forced);
  if (event.Is(Input_Event::kUndo)) {
    // Undo gives up the typed text: with the dirty flag cleared, UpdateState may show the object's
    // value again. While a DEPRESS is pending it would still hold back, so the object is marked
    // only at a count of 0.
    SetDirty(false);
    if (pending_ == 0) GetFoundry()->MarkDirty(GetObject());
  }
  return result;
}

bool Control_HandleDateTimeEvent(const Recno_Ref& object, const Input_Event& event) {
  switch (event.GetCode()) {
    case Input_Event::kCut:
    case Input_Event::kCopy:
    case Input_Event::kPaste:
    case Input_Event::kSelectAll:
    case Input_Event::kUndo: return true;
    case Input_Event::kDepress: {
      // x is the result of Encode: 0 clears the value, anything else is passed on as seconds since
      // 1970 in unsigned form.
      if (event.GetX() == 0) return Control_Invoke(kControl_ClearValue, object);
      return Control_InvokeWithNatural(kControl_ChangeValue, object, static_cast<uint32_t>(event.GetX()));
    }
    default: return Control_HandleOtherEvent(object, event);
  }
}
