// The value controls of a real application: the combo box and its popup delegate, the calendar, the
// date-time edit and the spin box, each through its round trip of values and events.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QMainWindow>
#include <QToolButton>
#include <QStyle>

#include <QTextCharFormat>
#include <QWheelEvent>

#include <cstdlib>
#include <ctime>

#include <memory>
#include <string>
#include <vector>

#include "render/control_calendar.h"
#include "render/control_combobox.h"
#include "render/control_combodelegate.h"
#include "render/control_datetime.h"
#include "render/control_factory.h"
#include "render/control_spinbox.h"
#include "render/guitest.h"
#include "render/valueapp.h"

namespace {

// The zone of local times for the rest of the child (before the application starts).
void SetZone(const char* zone) {
  // A TZ that is already set is overwritten, and tzset makes the C library read the variable
  // again, so later conversions of local time use the new zone.
  setenv("TZ", zone, 1);
  tzset();
}

// A key pressed on the widget (the text the key types, if any).
void Press(QWidget* widget, int key, const QString& text = QString()) {
  // sendEvent delivers at once to the widget itself, whichever widget has the focus, so both
  // halves of the key have been handled when Press returns. The events can live on the stack
  // because sendEvent does not take them over.
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
  QApplication::sendEvent(widget, &press);
  QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
  QApplication::sendEvent(widget, &release);
}
// Qt's key codes for letters are those of the capitals, while the text keeps the case: "a" goes
// out as key 0x41 with the text "a". Digits have their own character as key code, so "7" goes out
// as 0x37.
void Type(QWidget* widget, const QString& text) {
  for (QChar c : text) Press(widget, c.unicode() >= 'a' ? c.toUpper().unicode() : c.unicode(), QString(c));
}
// Only the event is sent; the application's focus widget stays what it was. The control's handler
// for leaving runs all the same.
void FocusOut(QWidget* widget) {
  QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
  QApplication::sendEvent(widget, &out);
}

// One entry for each row, not for each item: the separator has a row of its own with an empty
// text, so it shows up as "" in the expected lists.
std::vector<std::string> Texts(QComboBox& combo) {
  std::vector<std::string> texts;
  for (int i = 0; i < combo.count(); ++i) texts.push_back(combo.itemText(i).toStdString());
  return texts;
}

// The delegate is tried on a plain QComboBox without a run. A plain QStyledItemDelegate serves as
// the yardstick for the rows that must keep Qt's own size.
TEST(ComboBoxDelegateTest, TheSeparatorRowIsAFrameWideSquareAndOtherRowsAreItems) {
  GuiTest_InChild([] {
    GuiTest_EnsureApplication();
    QComboBox combo;
    combo.addItems({"first", "second"});
    // The separator goes between the two items, which makes "second" row 2; the indexes below
    // count it.
    combo.insertSeparator(1);
    auto* delegate = new Control_ComboBoxDelegate(combo.view(), &combo);
    // The combo box becomes the owner of the delegate, which is why it is made with new and never
    // deleted here.
    combo.setItemDelegate(delegate);
    QAbstractItemModel* model = combo.model();
    ASSERT_EQ(3, model->rowCount());
    EXPECT_FALSE(Control_IsSeparatorIndex(model->index(0, 0)));
    EXPECT_TRUE(Control_IsSeparatorIndex(model->index(1, 0)));
    QStyleOptionViewItem option;
    option.initFrom(combo.view());
    int side = combo.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, &combo);
    EXPECT_EQ(QSize(side, side), delegate->sizeHint(option, model->index(1, 0)));
    QStyledItemDelegate plain;
    EXPECT_EQ(plain.sizeHint(option, model->index(0, 0)), delegate->sizeHint(option, model->index(0, 0)));
    // An item wider than the popup shows its text as a tool tip; one that fits does not take the event.
    combo.setItemText(0, QString(200, QLatin1Char('w')));
    // The popup's view gets a width of 60 so that the 200 letters of row 0 cannot fit, while row 2
    // keeps its short text.
    combo.view()->resize(60, 200);
    QHelpEvent tip(QEvent::ToolTip, QPoint(2, 2), combo.view()->viewport()->mapToGlobal(QPoint(2, 2)));
    EXPECT_TRUE(delegate->helpEvent(&tip, combo.view(), option, model->index(0, 0)));
    QHelpEvent narrow(QEvent::ToolTip, QPoint(2, 2), QPoint(2, 2));
    EXPECT_FALSE(delegate->helpEvent(&narrow, combo.view(), option, model->index(2, 0)));
    // Without a combo box the separator row keeps the plain size.
    Control_ComboBoxDelegate alone(nullptr, nullptr);
    EXPECT_EQ(plain.sizeHint(option, model->index(1, 0)), alone.sizeHint(option, model->index(1, 0)));
  });
}

// --- combo box -------------------------------------------------------------------------------

TEST(ComboBoxTest, ItemsAroundTheSeparatorAreNumberedWithoutIt) {
  // Items are numbered from 1 and rows from 0, and the separator takes a row. An item above it is
  // in the row of its number less one; an item below it is in the row of its own number.
  GuiTest_InChild([] {
    auto app = StartValues();
    Recno_Ref object = ContainerTest_Object(13, 0, 1);
    auto combo = GuiTest_Make<Control_ComboBoxInstance>(object);
    for (uint32_t i = 1; i <= 5; ++i) ContainerTest_SetLabelAt(*app, object, i, ("e" + std::to_string(i)).c_str());
    ControlTest_SetNatural(*app, "setCount", object, 5);
    // The separator stands after this many items: with 2 it takes row 2, items 1 and 2 keep rows 0
    // and 1, and items 3 to 5 go to rows 3 to 5.
    ControlTest_SetNatural(*app, "setCount2", object, 2);
    app->Pump();
    EXPECT_EQ((std::vector<std::string>{"e1", "e2", "", "e3", "e4", "e5"}), Texts(*combo));
    EXPECT_EQ(2, combo->SeparatorRow());
    EXPECT_TRUE(Control_IsSeparatorIndex(combo->model()->index(2, 0)));
    EXPECT_EQ(-1, combo->currentIndex());   // Control_Active null: no current item

    // The signal is emitted by hand because Qt sends activated only for a choice of the user, not
    // for setCurrentIndex. Row 3 lies below the separator in row 2, so the application must hear
    // 3, not 4.
    Q_EMIT combo->activated(3);   // the row of the third item
    app->Pump();
    EXPECT_EQ(3u, ContainerTest_Natural(*app, "gotActive", object));
    EXPECT_EQ(0, combo->Pending());
    // The event reached gotActive, but the item shown follows the application's own value, so that
    // is set here. Item 3 is then in row 3 and item 2, above the separator, in row 1.
    ControlTest_SetNatural(*app, "setActive", object, 3);
    app->Pump();
    EXPECT_EQ(3, combo->currentIndex());
    ControlTest_SetNatural(*app, "setActive", object, 2);
    app->Pump();
    EXPECT_EQ(1, combo->currentIndex());
    // The wheel never changes the item.
    QWheelEvent wheel(QPointF(5, 5), combo->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    // An angle delta of -120 is one notch down, on which a plain QComboBox steps to a later item
    // where the style allows wheel scrolling.
    QApplication::sendEvent(combo.get(), &wheel);
    EXPECT_EQ(1, combo->currentIndex());

    // The separator moves (the old one goes first) and goes when it would not be followed by an item.
    ControlTest_SetNatural(*app, "setCount2", object, 4);
    // Both changes arrive in one refresh. Item 3 was in row 3 below the old separator and is in
    // row 2 once the separator has moved to row 4, so its new text lands rightly only if the row
    // is worked out from the new place.
    ContainerTest_SetLabelAt(*app, object, 3, "E3");
    app->Pump();
    EXPECT_EQ((std::vector<std::string>{"e1", "e2", "E3", "e4", "", "e5"}), Texts(*combo));
    EXPECT_TRUE(Control_IsSeparatorIndex(combo->model()->index(4, 0)));
    ControlTest_SetNatural(*app, "setCount2", object, 5);
    app->Pump();
    EXPECT_EQ((std::vector<std::string>{"e1", "e2", "E3", "e4", "e5"}), Texts(*combo));
    // SeparatorRow gives 0 when there is no separator. That cannot be mistaken for a place,
    // because row 0 belongs to the first item.
    EXPECT_EQ(0, combo->SeparatorRow());

    ControlTest_SetNatural(*app, "setCount", object, 2000);
    app->Pump();
    EXPECT_EQ(1500, combo->count());   // and no room is left for a separator
    // The separator's place is still 5 and items do follow it, so it is the limit of 1500 rows
    // that keeps it out, not the rule about the last item.
    EXPECT_EQ(0, combo->SeparatorRow());
    // Shrinking takes rows off the end and leaves the first three with their texts. The place 5
    // now lies beyond the last item, so again no separator appears.
    ControlTest_SetNatural(*app, "setCount", object, 3);
    app->Pump();
    EXPECT_EQ((std::vector<std::string>{"e1", "e2", "E3"}), Texts(*combo));
  });
}

TEST(ComboBoxTest, OneColouredItemGivesEverySwatchAndImagesKeepTheirText) {
  GuiTest_InChild([] {
    auto app = StartValues();
    Recno_Ref object = ContainerTest_Object(13, 0, 1);
    auto combo = GuiTest_Make<Control_ComboBoxInstance>(object);
    ControlTest_SetNatural(*app, "setCount", object, 3);
    // An item's help text is kept under Qt::UserRole even when it is no image. An item without one
    // has an invalid QVariant there, not an empty string.
    ValueTest_SetHelpAt(*app, object, 2, "no image bytes");
    app->Pump();
    EXPECT_EQ(QVariant(), combo->itemData(0, Qt::UserRole));
    EXPECT_EQ("no image bytes", combo->itemData(1, Qt::UserRole).toString());
    EXPECT_FALSE(combo->itemData(0, Qt::DecorationRole).canConvert<QColor>());
    // The number is the item's colour as 0xRRGGBB. As soon as one item has a colour, the items
    // without one get a black swatch; before that none has any.
    ContainerTest_SetSizeAt(*app, object, 2, 0xFF0000);
    app->Pump();
    EXPECT_EQ(QColor(Qt::black).rgb(), combo->itemData(0, Qt::DecorationRole).value<QColor>().rgb());
    EXPECT_EQ(QColor(Qt::red).rgb(), combo->itemData(1, Qt::DecorationRole).value<QColor>().rgb());
    EXPECT_EQ(QColor(Qt::black).rgb(), combo->itemData(2, Qt::DecorationRole).value<QColor>().rgb());
  });
}

TEST(ComboBoxTest, OnlyWholeColorAndBackgroundDeclarationsColourTheBox) {
  struct Case {
    const char* style;
    QColor text, background;
  };
  // An invalid QColor means that the style gives no such colour. The property name must match
  // whole, so "background-color" and "border-color" count for neither output although each
  // contains one of the names, and a value that is no colour is left out.
  const Case kCases[] = {
      {"color: red; background: yellow", QColor(Qt::red), QColor(Qt::yellow)},
      {"color:red", QColor(Qt::red), QColor()},
      {"QComboBox { color : #00ff00 }", QColor(0, 255, 0), QColor()},
      {"background-color: blue", QColor(), QColor()},
      {"border-color: red; background: nonsense", QColor(), QColor()},
      {"", QColor(), QColor()},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.style);
    // Both start invalid in each round, so a colour found in one case cannot pass for a result of
    // the next.
    QColor text, background;
    Control_StyleColours(QString::fromUtf8(c.style), text, background);
    EXPECT_EQ(c.text, text);
    EXPECT_EQ(c.background, background);
  }
}

TEST(ComboBoxTest, TheLabelIsElidedIntoTheColouredFieldAndShownWholeAsToolTip) {
  GuiTest_InChild([] {
    auto app = StartValues();
    Recno_Ref object = ContainerTest_Object(13, 0x20, 1);   // Qt's size policy: the width stays as given
    auto combo = GuiTest_Make<Control_ComboBoxInstance>(object);
    ControlTest_SetNatural(*app, "setCount", object, 1);
    ContainerTest_SetLabelAt(*app, object, 1, "Item");
    ControlTest_SetNatural(*app, "setActive", object, 1);
    ControlTest_SetText(*app, "setStyle", object, "color: red; background: yellow");
    app->Pump();
    // At its own size hint the box has room for the short text "Item", which gives the case
    // without a tool tip.
    combo->resize(combo->sizeHint());
    // grab paints the box at once into an image. The tool tip is looked at only after such a
    // paint, here and in both steps below.
    combo->grab();
    EXPECT_EQ("", combo->toolTip().toStdString());   // it fits
    const char* kLong = "A label far wider than the box that shows it";
    // This is the label of the box, not of its item. It is shown in place of the current item's
    // text, and as the width stays as it is, the text has to be shortened.
    ControlTest_SetText(*app, "setLabel", object, kLong);
    app->Pump();
    QImage image = combo->grab().toImage();
    EXPECT_EQ(kLong, combo->toolTip().toStdString());
    ControlTest_SetText(*app, "setTip", object, "Tip");
    app->Pump();
    image = combo->grab().toImage();
    EXPECT_EQ(std::string("Tip: ") + kLong, combo->toolTip().toStdString());

    // The style is asked for the text field of a box that is not editable, so that the pixels
    // counted below leave out the frame and the arrow.
    QStyleOptionComboBox option;
    option.initFrom(combo.get());
    option.editable = false;
    QRect field = combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField,
                                                 combo.get());
    int yellow = 0, reddish = 0;
    for (int y = field.top(); y <= field.bottom(); ++y)
      for (int x = field.left(); x <= field.right(); ++x) {
        // The field is measured in widget coordinates, but the image can have more pixels than the
        // widget has units. At a device pixel ratio of 2 a box 100 wide gives an image 200 wide,
        // and x = 10 is read at 20.
        QColor pixel = image.pixelColor(x * image.width() / combo->width(), y * image.height() / combo->height());
        // The background is a flat fill and is compared exactly. The strokes of the text blend
        // into it at their edges, so red is counted within bounds.
        yellow += pixel == QColor(Qt::yellow);
        reddish += pixel.red() > 150 && pixel.green() < 120 && pixel.blue() < 120;
      }
    std::string saved = GuiTest_SaveImage(image, "combo");
    EXPECT_GT(yellow, field.width() * field.height() / 3) << saved;
    EXPECT_GT(reddish, 0) << saved;
    // The label decides the size hint only under the adjust-to-contents policy.
    EXPECT_EQ(combo->QComboBox::sizeHint(), combo->sizeHint());
  });
}

// --- calendar --------------------------------------------------------------------------------

TEST(CalendarTest, AClickSendsLocalMidnightAndTheRefreshClearsTheSelection) {
  struct Case {
    const char* zone;
    uint32_t midnight;
  };
  // Both numbers are the start of 15 March 2024. Berlin is still on winter time then, one hour
  // ahead of UTC, so its midnight comes 3600 seconds earlier.
  for (Case c : {Case{"UTC", 1710460800u}, Case{"Europe/Berlin", 1710457200u}}) {
    SCOPED_TRACE(c.zone);
    // Each zone gets a child of its own, since SetZone changes the whole process.
    GuiTest_InChild([c] {
      SetZone(c.zone);
      auto app = StartValues();
      Recno_Ref object = ContainerTest_Object(12, 0x08, 1);
      auto calendar = GuiTest_Make<Control_CalendarWidgetInstance>(object);
      app->Pump();
      EXPECT_FALSE(calendar->IsPerDay());
      EXPECT_EQ(Qt::Sunday, calendar->firstDayOfWeek());
      EXPECT_EQ(QDate(1972, 1, 1), calendar->selectedDate());
      EXPECT_EQ(QDate::currentDate().month(), calendar->monthShown());
      calendar->setSelectedDate(QDate(2024, 3, 15));   // as a click on the day does
      app->Pump();
      EXPECT_EQ(c.midnight, ContainerTest_Natural(*app, "gotValue", object));
      EXPECT_EQ(0, calendar->Pending());
      // 1 January 1972 stands for no selection. QCalendarWidget signals only a changed date, so
      // going back to it is what makes a second click on the same day count again.
      EXPECT_EQ(QDate(1972, 1, 1), calendar->selectedDate());
      EXPECT_EQ(QDate::currentDate().year(), calendar->yearShown());   // no range: back to today's month
      EXPECT_EQ(QDate::currentDate().month(), calendar->monthShown());
    });
  }
}

TEST(CalendarTest, WithNothingSelectedThePageGoesToTheRangeUnlessItOverlaps) {
  GuiTest_InChild([] {
    SetZone("UTC");
    auto app = StartValues();
    Recno_Ref object = ContainerTest_Object(12, 0x02, 1);
    auto calendar = GuiTest_Make<Control_CalendarWidgetInstance>(object);
    EXPECT_EQ(QCalendarWidget::NoHorizontalHeader, calendar->horizontalHeaderFormat());
    EXPECT_FALSE(calendar->isNavigationBarVisible());
    // The range's start (XMin) and end (YMin) are day numbers counted from 1 January 1970: 10
    // March 2024 is day 19792.
    ControlTest_SetNatural(*app, "setXMin", object, Control_DayOfDate(QDate(2024, 3, 10)));
    ControlTest_SetNatural(*app, "setYMin", object, Control_DayOfDate(QDate(2024, 4, 20)));
    app->Pump();
    EXPECT_EQ(19792u, Control_DayOfDate(QDate(2024, 3, 10)));
    EXPECT_EQ(QDate(2024, 3, 10), Control_DateOfDay(app->Holder("nat")->MakeNatural(19792)));
    // Today lies after the range: its end's month.
    EXPECT_EQ(2024, calendar->yearShown());
    EXPECT_EQ(4, calendar->monthShown());
    // SelectionChanged is called directly, with no day picked, to run the paging rule alone. March
    // has days of the range from the 10th on, so the page is left alone; December 2023 ends before
    // the range begins.
    calendar->setCurrentPage(2024, 3);   // overlaps: stays
    calendar->SelectionChanged();
    EXPECT_EQ(3, calendar->monthShown());
    calendar->setCurrentPage(2023, 12);   // before the start: the start's month
    calendar->SelectionChanged();
    EXPECT_EQ(2024, calendar->yearShown());
    EXPECT_EQ(3, calendar->monthShown());
    // Without per-day colours the range is highlighted as a selection, both ends included.
    QBrush highlight = calendar->focusProxy()->palette().brush(QPalette::Active, QPalette::Highlight);
    // The two ends and a day between them, at the turn of the month, are checked; the days just
    // outside, 9 March and 21 April, must have no background at all.
    for (QDate day : {QDate(2024, 3, 10), QDate(2024, 3, 31), QDate(2024, 4, 20)}) {
      EXPECT_EQ(highlight, calendar->dateTextFormat(day).background());
    }
    EXPECT_FALSE(calendar->dateTextFormat(QDate(2024, 3, 9)).hasProperty(QTextFormat::BackgroundBrush));
    EXPECT_FALSE(calendar->dateTextFormat(QDate(2024, 4, 21)).hasProperty(QTextFormat::BackgroundBrush));
  });
}

TEST(CalendarTest, DayColoursFollowTheDataAndThePageAndTodayStaysGreenAndHeavy) {
  GuiTest_InChild([] {
    SetZone("UTC");
    auto app = StartValues();
    Recno_Ref object = ContainerTest_Object(12, 0x40000, 1);
    auto calendar = GuiTest_Make<Control_CalendarWidgetInstance>(object);
    ASSERT_TRUE(calendar->IsPerDay());
    // This is the object name Qt gives the grid inside its calendar. The assertion stops the test
    // before a missing grid would be used.
    auto* view = calendar->findChild<QWidget*>("qt_calendar_calendarview");
    ASSERT_NE(nullptr, view);
    EXPECT_EQ(QColor(Qt::white), view->palette().color(QPalette::Disabled, QPalette::Text));
    QDate today = QDate::currentDate();
    QDate first(today.year(), today.month(), 1);
    // The 2nd of the following month, counted from the 1st so that the month's length plays no
    // part: on 31 January this is 2 February.
    QDate next = first.addMonths(1).addDays(1);
    // rgb() puts the alpha value in the top byte, and the mask leaves 0xRRGGBB. A day without a
    // background would read as black here, so the missing colour is checked with hasProperty
    // instead.
    auto background = [&](QDate day) { return calendar->dateTextFormat(day).background().color().rgb() & 0xFFFFFF; };
    ContainerTest_SetSizeAt(*app, object, Control_DayOfDate(today), 0x0000FF);
    ContainerTest_SetSizeAt(*app, object, Control_DayOfDate(first.addDays(1)), 0x00FF00);
    ContainerTest_SetSizeAt(*app, object, Control_DayOfDate(next), 0xFF0000);
    app->Pump();
    EXPECT_EQ(0x0000FFu, background(today));
    QTextCharFormat todays = calendar->dateTextFormat(today);
    EXPECT_EQ(QColor(Qt::darkGreen), todays.foreground().color());
    EXPECT_EQ(QFont::Black, todays.fontWeight());
    if (first.addDays(1) != today) {
      EXPECT_EQ(0x00FF00u, background(first.addDays(1)));
    }
    EXPECT_FALSE(calendar->dateTextFormat(first.addDays(2)).hasProperty(QTextFormat::BackgroundBrush));
    // The grid can show the first days of the next month in its last rows, yet a day gets its
    // colour only when its own month is the page.
    EXPECT_FALSE(calendar->dateTextFormat(next).hasProperty(QTextFormat::BackgroundBrush));   // not shown yet
    // A changed colour shows at the next refresh, though today and the range stayed.
    ContainerTest_SetSizeAt(*app, object, Control_DayOfDate(today), 0xFFFF00);
    app->Pump();
    EXPECT_EQ(0xFFFF00u, background(today));
    // Paging shows the other month's colours at once.
    calendar->showNextMonth();
    EXPECT_EQ(0xFF0000u, background(next));
    // And its reads are watched too.
    ContainerTest_SetSizeAt(*app, object, Control_DayOfDate(next), 0x00FFFF);
    app->Pump();
    // With no range set the refresh has gone back to today's month, so the next month must be
    // paged to again before its new colour can be seen.
    calendar->showNextMonth();
    EXPECT_EQ(0x00FFFFu, background(next));
  });
}

// In a main window that follows the platform's tool-button style, as the runtime's main windows do,
// the navigation bar shows every month name and the year whole in the locale's names and the bar's
// font, also with a larger font on the bar and the calendar at its minimum size.
TEST(CalendarTest, TheNavigationBarShowsEveryMonthAndTheYearWhole) {
  for (const char* name : {"en_US", "de_DE"}) {
    SCOPED_TRACE(name);
    GuiTest_InChild([name] {
      // A widget takes the default locale when it is made, so this has to come before the
      // calendar.
      QLocale::setDefault(QLocale(QString::fromLatin1(name)));
      auto app = StartValues();
      QMainWindow window;
      window.setToolButtonStyle(Qt::ToolButtonFollowStyle);
      // release gives the calendar up to the window, which owns its central widget and deletes it.
      // The window is declared after the application and so goes first, while the application
      // still runs.
      auto* calendar = GuiTest_Make<Control_CalendarWidgetInstance>(ContainerTest_Object(12, 0, 1), false).release();
      window.setCentralWidget(calendar);
      window.show();
      app->Pump();
      auto* month = calendar->findChild<QToolButton*>("qt_calendar_monthbutton");
      auto* year = calendar->findChild<QToolButton*>("qt_calendar_yearbutton");
      ASSERT_TRUE(month && year);
      auto expectWhole = [](QToolButton* button) {
        SCOPED_TRACE(button->text().toStdString());
        QFontMetrics metrics(button->font());
        EXPECT_TRUE(button->font().bold());
        // The button must have room for the whole text and two spaces more; a button just as wide
        // as the text would still fail.
        EXPECT_GE(button->width(), metrics.horizontalAdvance(button->text()) + 2 * metrics.horizontalAdvance(' '));
      };
      for (const char* sheet : {"", "QToolButton { font-size: 20pt; }"}) {
        SCOPED_TRACE(sheet);
        calendar->setStyleSheet(QString::fromLatin1(sheet));
        // The window is made as small as its layout allows, which is where a button with too
        // little minimum width would cut its text. It is repeated for each style sheet because the
        // larger font changes that minimum.
        window.resize(window.minimumSizeHint());
        app->Pump();
        QCoreApplication::processEvents();
        // Every month is tried because the names differ in width: a button wide enough for "May"
        // may be too narrow for "September".
        for (int m = 1; m <= 12; ++m) {
          calendar->setCurrentPage(2026, m);
          QCoreApplication::processEvents();
          EXPECT_EQ(calendar->locale().standaloneMonthName(m), month->text());
          expectWhole(month);
          expectWhole(year);
        }
      }
    });
  }
}

// --- date-time edit ---------------------------------------------------------------------------

// A date-time edit of the flags in UTC and the German locale (short format "dd.MM.yy").
struct DateTimeFixture {
  // Members are destroyed in reverse order, so the edit goes before the application it is bound
  // to. Keep the application first.
  std::unique_ptr<GuiApp> app;
  Recno_Ref object;
  std::unique_ptr<Control_DateTimeEditInstance> edit;

  // The zone and the default locale are set before the application and the edit exist, because the
  // edit's display format comes from the locale.
  explicit DateTimeFixture(uint32_t flags) {
    SetZone("UTC");
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    app = StartValues();
    object = ContainerTest_Object(11, flags, 1);
    edit = GuiTest_Make<Control_DateTimeEditInstance>(object);
    app->Pump();
  }
  QDateTime Minimum() const { return edit->minimumDateTime(); }
  uint32_t Got() { return ContainerTest_Natural(*app, "gotValue", object); }
};

TEST(DateTimeEditTest, ATimeOnlyFieldReadsHoursAnd2400) {
  GuiTest_InChild([] {
    DateTimeFixture f(0x20);
    EXPECT_EQ("h:mm", f.edit->displayFormat().toStdString());
    EXPECT_EQ(nullptr, f.edit->PopupCalendar());
    QDateTime minimum = f.Minimum();
    EXPECT_EQ(QDateTime(QDate(1900, 1, 1), QTime(0, 0)), minimum);
    // A bare number is taken as hours from the start of 1 January 1900. "24" therefore gives
    // midnight of the next day, while "24:00" stays within the day as its last second, 23:59:59,
    // and that second is shown as "24:00" again.
    EXPECT_EQ(minimum.addSecs(7 * 3600), f.edit->dateTimeFromText("7"));
    EXPECT_EQ(minimum.addSecs(24 * 3600), f.edit->dateTimeFromText("24"));
    EXPECT_EQ(minimum.addSecs(86399), f.edit->dateTimeFromText("24:00"));
    EXPECT_EQ("24:00", f.edit->textFromDateTime(minimum.addSecs(86399)).toStdString());
    EXPECT_NE(minimum.addSecs(25 * 3600), f.edit->dateTimeFromText("25"));   // Qt's own parsing
    QString text = "24";
    int pos = 2;
    EXPECT_EQ(QValidator::Acceptable, f.edit->validate(text, pos));
    text = "";
    pos = 0;
    EXPECT_NE(QValidator::Acceptable, f.edit->validate(text, pos));   // not 0x40

    // Stepping the minute carries into the hour.
    f.edit->setTime(QTime(10, 59));
    // stepBy acts on the current section, so the minute has to be chosen first. A plain
    // QDateTimeEdit steps that section alone and would not carry 10:59 over to 11:00.
    f.edit->setCurrentSection(QDateTimeEdit::MinuteSection);
    f.edit->stepBy(1);
    EXPECT_EQ(QTime(11, 0), f.edit->time());
  });
}

TEST(DateTimeEditTest, TheBlankIsReplacedByTheFirstKeyAndEnterSendsTheValue) {
  GuiTest_InChild([] {
    DateTimeFixture f(0x20);
    EXPECT_TRUE(f.edit->IsBlank());
    // The blank is shown as one space. The typed 7 must take its place and not be added to it, or
    // the text would be " 7".
    EXPECT_EQ(" ", f.edit->Edit()->text().toStdString());
    Type(f.edit.get(), "7");
    EXPECT_EQ("7", f.edit->Edit()->text().toStdString());
    EXPECT_TRUE(f.edit->IsDirty());
    Press(f.edit.get(), Qt::Key_Return);
    f.app->Pump();
    EXPECT_FALSE(f.edit->IsDirty());
    // Seven o'clock on 1 January 1900 lies before 1970 and is -2208963600 seconds, which does not
    // fit in 32 bits. Cutting it off adds 4294967296, so the application gets 2086003696.
    qint64 seconds = QDateTime(QDate(1900, 1, 1), QTime(7, 0)).toSecsSinceEpoch();
    EXPECT_EQ(static_cast<uint32_t>(static_cast<int32_t>(seconds)), f.Got());   // cut to 32 bits
    EXPECT_EQ(0, f.edit->Pending());
  });
}

TEST(DateTimeEditTest, TwoDigitYearsUpTo71MeanThisCenturyAndFourDigitYearsStay) {
  GuiTest_InChild([] {
    DateTimeFixture f(0);
    EXPECT_EQ("d.M.yy h:mm", f.edit->displayFormat().toStdString());
    QTime midnight(0, 0);
    // "05" is not above 71 and becomes 2005; "72" is the first that stays in the 1900s.
    EXPECT_EQ(QDateTime(QDate(2005, 4, 3), midnight), f.edit->dateTimeFromText("3.4.05"));
    EXPECT_EQ(QDateTime(QDate(1972, 4, 3), midnight), f.edit->dateTimeFromText("3.4.72"));
    EXPECT_EQ(QDateTime(QDate(2005, 4, 3), QTime(9, 30)), f.edit->dateTimeFromText("3.4.05 9:30"));
    // A date without a time is whole in date-and-time mode.
    QString text = "3.4.05";
    int pos = 6;
    EXPECT_EQ(QValidator::Acceptable, f.edit->validate(text, pos));
    // The shown value of 1965 is not moved when its text is read back.
    f.edit->setDateTime(QDateTime(QDate(1965, 4, 3), QTime(8, 0)));
    // The field shows "3.4.65 8:00". Typed anew, 65 would mean 2065, but this text is that of the
    // value already there, so the year 1965 is kept.
    EXPECT_EQ(QDateTime(QDate(1965, 4, 3), QTime(8, 0)), f.edit->dateTimeFromText(f.edit->text()));
  });
  GuiTest_InChild([] {
    SetZone("UTC");
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
    auto app = StartValues();
    auto edit = GuiTest_Make<Control_DateTimeEditInstance>(ContainerTest_Object(11, 0x10, 1));
    // The check below only means something if the locale's short format has a four-digit year, so
    // this is made sure of first. With "yyyy" the year 1965 is taken as written, though 65 alone
    // would be moved.
    ASSERT_TRUE(Control_ShortDateFormat().contains("yyyy")) << Control_ShortDateFormat().toStdString();
    EXPECT_EQ(QDate(1965, 4, 3), edit->dateTimeFromText("03/04/1965").date());
  });
}

TEST(DateTimeEditTest, AnEmptyFieldMayClearTheValueWhenTheFlagsAllowIt) {
  GuiTest_InChild([] {
    DateTimeFixture f(0x40 | 0x10);
    EXPECT_EQ(QAbstractSpinBox::StepEnabled(QAbstractSpinBox::StepNone), f.edit->stepEnabled());   // no value
    ValueTest_SetValue(*f.app, f.object, ValueTest_Variant(*f.app, 5, 19000));   // a date (day number)
    f.app->Pump();
    EXPECT_FALSE(f.edit->IsBlank());
    // Day numbers count from 1 January 1970: 1 January 2022 is 18993, so 19000 is seven days
    // later.
    EXPECT_EQ(QDate(2022, 1, 8), f.edit->date());
    // With everything selected, Delete empties the whole field and not just a part of the date.
    f.edit->Edit()->selectAll();
    Press(f.edit.get(), Qt::Key_Delete);
    EXPECT_EQ("", f.edit->Edit()->text().toStdString());
    Press(f.edit.get(), Qt::Key_Return);
    f.app->Pump();
    Recno_Ref cleared = ControlTest_Value(*f.app, "cleared", f.object);
    // Clearing is told through a flag of its own, because the value 0 alone could not be told from
    // the start of 1970.
    EXPECT_TRUE(cleared && cleared->BoolValue());
    EXPECT_EQ(0u, f.Got());
  });
}

TEST(DateTimeEditTest, TheRefreshShowsTheVariantAndLeavesTypedTextUntilFocusLeaves) {
  GuiTest_InChild([] {
    DateTimeFixture f(0);
    // A date and time (seconds), then a text, which the edit shows as its special text.
    ValueTest_SetValue(*f.app, f.object, ValueTest_Variant(*f.app, 3, 1710460800u + 3600u));
    f.app->Pump();
    EXPECT_EQ(QDateTime(QDate(2024, 3, 15), QTime(1, 0)), f.edit->dateTime());
    EXPECT_EQ("15.3.24 1:00", f.edit->text().toStdString());
    ValueTest_SetValue(*f.app, f.object, ValueTest_Variant(*f.app, 1, 1, "unknown"));
    f.app->Pump();
    EXPECT_EQ("unknown", f.edit->text().toStdString());
    // Qt shows a special text only while the value is at the minimum, so showing "unknown" means
    // the edit is moved there.
    EXPECT_EQ(f.Minimum(), f.edit->dateTime());

    ValueTest_SetValue(*f.app, f.object, ValueTest_Variant(*f.app, 3, 1710460800u + 3600u));
    f.app->Pump();
    f.edit->setCurrentSection(QDateTimeEdit::DaySection);
    Type(f.edit.get(), "2");   // typed, not yet a value
    std::string typed = f.edit->Edit()->text().toStdString();
    EXPECT_NE("15.3.24 1:00", typed);
    EXPECT_TRUE(f.edit->IsDirty());
    // This causes a refresh without touching the value. The new tool tip shows that the refresh
    // did arrive, without which the unchanged text would prove nothing.
    ControlTest_SetText(*f.app, "setTip", f.object, "Another refresh");
    f.app->Pump();
    EXPECT_EQ("Another refresh", f.edit->toolTip().toStdString());
    EXPECT_EQ(typed, f.edit->Edit()->text().toStdString());
    EXPECT_TRUE(f.edit->IsDirty());
    // Leaving commits what Qt takes from the text; the application did not change its value, which comes back.
    FocusOut(f.edit.get());
    f.app->Pump();
    EXPECT_FALSE(f.edit->IsDirty());
    EXPECT_EQ("15.3.24 1:00", f.edit->text().toStdString());
    EXPECT_EQ("FOCUSOUT", ControlTest_Text(*f.app, "consumed", f.object));

    // Undo ends the edit the same way, without the application hearing of it.
    f.edit->setCurrentSection(QDateTimeEdit::DaySection);
    Type(f.edit.get(), "2");
    ASSERT_TRUE(f.edit->IsDirty());
    Input_Event undo;
    undo.InitCode(200031);
    f.edit->SendEvent(undo);
    f.app->Pump();
    EXPECT_FALSE(f.edit->IsDirty());
    EXPECT_EQ("15.3.24 1:00", f.edit->text().toStdString());
    // This is still the entry from leaving the field above; Undo has put no key of its own in its
    // place.
    EXPECT_EQ("FOCUSOUT", ControlTest_Text(*f.app, "consumed", f.object));
  });
}

TEST(DateTimeEditTest, TheOffsetIsTheDefaultTimeOfDayAndStaysWithinTheDay) {
  GuiTest_InChild([] {
    DateTimeFixture f(0x10);
    ControlTest_SetNatural(*f.app, "setXOffset", f.object, 8 * 3600 + 30 * 60);
    f.app->Pump();
    // The offset, 30600 seconds here, becomes the time of day of the minimum, and a date that
    // comes without a time gets it too: picking 15 March sends 8:30 on that day.
    EXPECT_EQ(QTime(8, 30), f.Minimum().time());
    f.edit->SetDate(QDate(2024, 3, 15));   // a date picked in the popup
    f.app->Pump();
    EXPECT_EQ(static_cast<uint32_t>(QDateTime(QDate(2024, 3, 15), QTime(8, 30)).toSecsSinceEpoch()), f.Got());
    // 90000 seconds are 25 hours. The offset is held to 86399, the last second of the day, so that
    // it cannot move a picked date to the next one.
    ControlTest_SetNatural(*f.app, "setXOffset", f.object, 90000);
    f.app->Pump();
    EXPECT_EQ(QTime(23, 59, 59), f.Minimum().time());
  });
}

TEST(DateTimeEditTest, ThePopupButtonsFollowTheirMembersAndSendTheirKeys) {
  GuiTest_InChild([] {
    DateTimeFixture f(0x08);
    ASSERT_NE(nullptr, f.edit->PopupCalendar());
    EXPECT_EQ(Qt::Sunday, f.edit->PopupCalendar()->firstDayOfWeek());
    EXPECT_TRUE(f.edit->calendarPopup());
    QToolButton* buttons[] = {f.edit->DeleteButton(), f.edit->PlusButton(), f.edit->MinusButton()};
    for (QToolButton* button : buttons) {
      ASSERT_NE(nullptr, button);
      EXPECT_TRUE(f.edit->PopupCalendar()->isAncestorOf(button));
      // The popup is not open, so isVisible would be false for the buttons in any case. isHidden
      // tells whether a button itself has been hidden.
      EXPECT_TRUE(button->isHidden());
    }
    ControlTest_SetAt(*f.app, "setCanDrop", "cnb", f.object, 1, f.app->Holder("b")->MakeBool(true));
    ControlTest_SetBool(*f.app, "setVGrid", f.object, true);
    f.app->Pump();
    EXPECT_FALSE(f.edit->DeleteButton()->isHidden());
    EXPECT_FALSE(f.edit->PlusButton()->isHidden());
    EXPECT_FALSE(f.edit->MinusButton()->isHidden());
    EXPECT_TRUE(f.edit->PlusButton()->isEnabled());
    // Being shown and being enabled are separate: with only entry 1 of CanDrop set, plus can be
    // used while minus is shown but disabled.
    EXPECT_FALSE(f.edit->MinusButton()->isEnabled());
    struct Case {
      QToolButton* button;
      const char* heard;
    };
    for (Case c : {Case{f.edit->PlusButton(), "+"}, Case{f.edit->MinusButton(), "-"},
                   Case{f.edit->DeleteButton(), "Delete"}}) {
      // Emitting the signal goes past the button's enabled state, which click() would respect.
      // That is how the disabled minus button sends its key here too.
      Q_EMIT c.button->clicked(false);
      f.app->Pump();
      EXPECT_EQ(c.heard, ControlTest_Text(*f.app, "consumed", f.object));
    }

    // A range whose start lies after its end highlights the start alone.
    ControlTest_SetNatural(*f.app, "setXMin", f.object, Control_DayOfDate(QDate(2024, 3, 20)));
    ControlTest_SetNatural(*f.app, "setYMin", f.object, Control_DayOfDate(QDate(2024, 3, 10)));
    f.app->Pump();
    Control_CalendarWidget* calendar = f.edit->PopupCalendar();
    EXPECT_TRUE(calendar->dateTextFormat(QDate(2024, 3, 20)).hasProperty(QTextFormat::BackgroundBrush));
    EXPECT_FALSE(calendar->dateTextFormat(QDate(2024, 3, 15)).hasProperty(QTextFormat::BackgroundBrush));
    EXPECT_FALSE(calendar->dateTextFormat(QDate(2024, 3, 21)).hasProperty(QTextFormat::BackgroundBrush));
  });
}

// --- spin box ----------------------------------------------------------------------------------

// A spin box 1 .. 10 with the special names NONE (0) and ALL (-1), showing 1.
struct SpinFixture {
  // The order of the members matters: the object is made in the running application, and the spin
  // box, declared last, is destroyed first.
  std::unique_ptr<GuiApp> app = StartValues();
  Recno_Ref object = ContainerTest_Object(16, 0, 1);
  std::unique_ptr<Control_SpinBoxInstance> spin;

  SpinFixture() {
    ControlTest_SetNatural(*app, "setCount", object, 10);
    // Special name i stands for the value 1 - i, so the two names cover 0 and -1 and the minimum
    // is 1 - 2 = -1.
    ControlTest_SetNatural(*app, "setCount2", object, 2);
    ContainerTest_SetLabelAt(*app, object, 1, "NONE");
    ContainerTest_SetLabelAt(*app, object, 2, "ALL");
    ValueTest_SetValue(*app, object, ValueTest_Variant(*app, 7, 1));   // the integer 1
    // The control is made after its data is set, so its first refresh already finds the range, the
    // names and the value 1.
    spin = GuiTest_Make<Control_SpinBoxInstance>(object);
    app->Pump();
  }
  std::string Consumed() { return ControlTest_Text(*app, "consumed", object); }
};

TEST(SpinBoxTest, StepsBelowOneShowTheSpecialNamesAndSendTheirFirstLetters) {
  GuiTest_InChild([] {
    SpinFixture f;
    EXPECT_EQ(-1, f.spin->minimum());
    EXPECT_EQ(10, f.spin->maximum());
    EXPECT_EQ(1, f.spin->value());
    f.spin->stepDown();
    EXPECT_EQ("NONE", f.spin->text().toStdString());
    // There is no Pump before this check: the letter has reached the application by the time
    // stepDown returns.
    EXPECT_EQ("N", f.Consumed());
    f.spin->stepDown();
    EXPECT_EQ("ALL", f.spin->text().toStdString());
    EXPECT_EQ("A", f.Consumed());
    EXPECT_EQ(0, f.spin->Pending());
    // A special value goes out as a key only; its number is not sent as the active value.
    EXPECT_EQ(0u, ContainerTest_Natural(*f.app, "gotActive", f.object));
    f.app->Pump();
    EXPECT_EQ(1, f.spin->value());   // the application did not change its value
  });
}

TEST(SpinBoxTest, TypedNamesAndNumbersGoOutOnEnter) {
  GuiTest_InChild([] {
    SpinFixture f;
    f.spin->Edit()->selectAll();
    Type(f.spin.get(), "all");   // matched upper-cased, letter by letter
    EXPECT_TRUE(f.spin->IsDirty());
    Press(f.spin.get(), Qt::Key_Return);
    EXPECT_EQ("A", f.Consumed());
    EXPECT_EQ("ALL", f.spin->text().toStdString());   // its own letter is not typed in again
    EXPECT_FALSE(f.spin->IsDirty());
    f.app->Pump();
    // The refresh has put 1 back into the field. It is selected so that the 7 replaces it and does
    // not make another number with it.
    f.spin->Edit()->selectAll();
    Type(f.spin.get(), "7");
    Press(f.spin.get(), Qt::Key_Return);
    f.app->Pump();
    EXPECT_EQ(7u, ContainerTest_Natural(*f.app, "gotActive", f.object));
    // A plain number sends no letter, so the "A" from the name typed before is still the last key
    // heard.
    EXPECT_EQ("A", f.Consumed());
  });
}

TEST(SpinBoxTest, TheValueIsANumberOrASpecialNameAndOnly500NamesAreRead) {
  GuiTest_InChild([] {
    SpinFixture f;
    struct Case {
      uint32_t type, natural;
      const char* text;
      int value;
    };
    // Types 7 and 2 are numbers and take the second column; type 1 is a text and is looked up
    // among the names. That lookup minds the case, unlike typing into the field, so "none" does
    // not find NONE and gives 1, as does an unknown text.
    const Case kCases[] = {{7, 4, "-", 4},        {1, 1, "ALL", -1}, {1, 1, "NONE", 0}, {1, 1, "none", 1},
                           {1, 1, "elsewhere", 1}, {2, 9, "-", 9}};
    for (const Case& c : kCases) {
      SCOPED_TRACE(std::string(c.text) + " " + std::to_string(c.natural));
      ValueTest_SetValue(*f.app, f.object, ValueTest_Variant(*f.app, c.type, c.natural, c.text));
      f.app->Pump();
      EXPECT_EQ(c.value, f.spin->value());
    }
    ControlTest_SetNatural(*f.app, "setCount2", f.object, 600);
    f.app->Pump();
    // Of the 600 names asked for 500 are read, and the minimum follows the names read, not those
    // asked for: 1 - 500 = -499.
    EXPECT_EQ(500, f.spin->SpecialNames().size());
    EXPECT_EQ(-499, f.spin->minimum());
  });
}

TEST(SpinBoxTest, ARefreshWhileTypingKeepsTheTextAndLeavingBringsTheValueBack) {
  GuiTest_InChild([] {
    SpinFixture f;
    f.spin->Edit()->selectAll();
    Press(f.spin.get(), Qt::Key_Backspace);   // an empty text: never a value
    EXPECT_TRUE(f.spin->IsDirty());
    ControlTest_SetNatural(*f.app, "setCount", f.object, 20);
    // The range and the value change in the same refresh while the field is being edited; the
    // range is applied and the value has to wait.
    ValueTest_SetValue(*f.app, f.object, ValueTest_Variant(*f.app, 7, 4));
    f.app->Pump();
    EXPECT_EQ(20, f.spin->maximum());   // the range follows at once
    EXPECT_EQ("", f.spin->Edit()->text().toStdString());
    EXPECT_TRUE(f.spin->IsDirty());
    FocusOut(f.spin.get());
    f.app->Pump();
    EXPECT_FALSE(f.spin->IsDirty());
    // The empty text gives no value to commit, so leaving shows the application's present value:
    // the 4 set during the edit, not the 1 from before it.
    EXPECT_EQ("4", f.spin->text().toStdString());
  });
}

TEST(SpinBoxTest, OnlyItsOwnEventsCountBackAndAQueuedKeyIsTypedOnce) {
  GuiTest_InChild([] {
    SpinFixture f;
    // A special value without a name goes out as Space, and still counts back.
    ContainerTest_SetLabelAt(*f.app, f.object, 1, "");
    f.app->Pump();
    f.spin->stepDown();
    EXPECT_EQ("Space", f.Consumed());
    EXPECT_EQ(0, f.spin->Pending());
    // A printable key the application queued for the control is typed into the field, once, and counts nothing.
    f.app->Pump();
    f.spin->Edit()->selectAll();
    Input_Event key;
    key.InitCode('5');
    f.spin->SendEvent(key);
    EXPECT_EQ("5", f.spin->Edit()->text().toStdString());
    // Pending counts what the control itself has sent and not yet had back. A key that comes from
    // the application must leave it alone, or the count would no longer return to 0.
    EXPECT_EQ(0, f.spin->Pending());
    // Refreshes still reach the field.
    FocusOut(f.spin.get());
    f.app->Pump();
    ValueTest_SetValue(*f.app, f.object, ValueTest_Variant(*f.app, 7, 8));
    f.app->Pump();
    EXPECT_EQ(8, f.spin->value());
  });
}

// --- the sample ------------------------------------------------------------------------------

// The sample's main window shows one control of each value kind, drawn in its picture, each bound to its
// own data: the combo box to Chosen, the date-time edit to Moment, the calendar to Picked, the spin box to Amount.
TEST(ValueSampleTest, TheMainWindowShowsEachValueControlBoundToItsData) {
  GuiTest_InChild([] {
    SetZone("UTC");
    GuiApp app(GuiTest_Sample(), {"WINDOW"});
    app.Pump();
    QMainWindow* window = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (auto* main = qobject_cast<QMainWindow*>(widget); main && main->isVisible()) window = main;
    // The pointer stays null when no main window is visible, and the test has to stop before it is
    // used.
    ASSERT_NE(nullptr, window);
    auto* combo = window->findChild<Control_ComboBoxInstance*>();
    auto* edit = window->findChild<Control_DateTimeEditInstance*>();
    auto* calendar = window->findChild<Control_CalendarWidgetInstance*>();
    auto* spin = window->findChild<Control_SpinBoxInstance*>();
    ASSERT_TRUE(combo && edit && calendar && spin);
    QImage image = window->grab().toImage();
    std::string saved = GuiTest_SaveImage(image, "sample");
    for (QWidget* control : std::vector<QWidget*>{combo, edit, calendar, spin}) {
      SCOPED_TRACE(control->metaObject()->className());
      EXPECT_TRUE(control->isVisible());
      // The image is in device pixels and the control's place in widget units, so both its corner
      // and its size are scaled by the ratio.
      QRect at(control->mapTo(window, QPoint(0, 0)) * image.devicePixelRatio(), control->size() * image.devicePixelRatio());
      EXPECT_GT(GuiTest_Busy(image, at), 0.02) << saved;
    }

    EXPECT_EQ((std::vector<std::string>{"Red", "Green", "", "Blue"}), Texts(*combo));
    EXPECT_EQ(1, combo->currentIndex());   // Chosen starts at 2
    // Row 3 is "Blue", the third item, since the separator takes row 2. Here the application
    // stores what it hears, so the choice stays after the refresh, unlike in the tests above.
    Q_EMIT combo->activated(3);
    app.Pump();
    EXPECT_EQ(3, combo->currentIndex());   // Chosen is 3 now and shown
    // The seconds are noon of 1 January 2026 in UTC.
    EXPECT_EQ(QDateTime::fromSecsSinceEpoch(1767268800), edit->dateTime());
    edit->SetDate(QDate(2026, 2, 1));
    app.Pump();
    EXPECT_EQ(QDate(2026, 2, 1), edit->date());   // Moment took it
    EXPECT_EQ(5, spin->value());
    // One special name gives the minimum 1 - 1 = 0, and that value is shown as NONE.
    EXPECT_EQ(0, spin->minimum());
    EXPECT_EQ("NONE", spin->textFromValue(0).toStdString());
    spin->stepUp();
    app.Pump();
    EXPECT_EQ(6, spin->value());   // Amount took it
    calendar->setSelectedDate(QDate(2026, 3, 15));
    app.Pump();
    // The calendar is back at its resting date, which is also its minimum, so the picked day can
    // only be seen in the data: 1773532800 is the start of 15 March 2026 in UTC.
    EXPECT_EQ(calendar->minimumDate(), calendar->selectedDate());
    Recno_Ref picked = ControlTest_Value(app, "picked", app.Holder("g")->GetGlobal());
    EXPECT_TRUE(picked && picked->ConstantValue() == 1773532800u);
  });
}

}  // namespace
