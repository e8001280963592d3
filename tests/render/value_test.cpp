// The value controls of a real application: the combo box and its popup delegate, the calendar, the
// date-time edit and the spin box, each through its round trip of values and events.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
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
#include "render/control_factory.h"
#include "render/guitest.h"
#include "render/valueapp.h"

namespace {

template <class Kind>
std::unique_ptr<Kind> Make(const Recno_Ref& object, bool show = true) {
  std::unique_ptr<Kind> made(dynamic_cast<Kind*>(Control_Create(object, false, nullptr, true)));
  EXPECT_NE(nullptr, made);
  if (made && show) made->show();
  return made;
}

// The zone of local times for the rest of the child (before the application starts).
void SetZone(const char* zone) {
  setenv("TZ", zone, 1);
  tzset();
}

std::vector<std::string> Texts(QComboBox& combo) {
  std::vector<std::string> texts;
  for (int i = 0; i < combo.count(); ++i) texts.push_back(combo.itemText(i).toStdString());
  return texts;
}

TEST(ComboBoxDelegateTest, TheSeparatorRowIsAFrameWideSquareAndOtherRowsAreItems) {
  GuiTest_InChild([] {
    GuiTest_EnsureApplication();
    QComboBox combo;
    combo.addItems({"first", "second"});
    combo.insertSeparator(1);
    auto* delegate = new Control_ComboBoxDelegate(combo.view(), &combo);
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
    // Without a combo box the separator row keeps the plain size.
    Control_ComboBoxDelegate alone(nullptr, nullptr);
    EXPECT_EQ(plain.sizeHint(option, model->index(1, 0)), alone.sizeHint(option, model->index(1, 0)));
  });
}

// --- combo box -------------------------------------------------------------------------------

TEST(ComboBoxTest, ItemsAroundTheSeparatorAreNumberedWithoutIt) {
  GuiTest_InChild([] {
    auto app = StartValues();
    Recno_Ref object = ContainerTest_Object(13, 0, 1);
    auto combo = Make<Control_ComboBoxInstance>(object);
    for (uint32_t i = 1; i <= 5; ++i) ContainerTest_SetLabelAt(*app, object, i, ("e" + std::to_string(i)).c_str());
    ControlTest_SetNatural(*app, "setCount", object, 5);
    ControlTest_SetNatural(*app, "setCount2", object, 2);
    app->Pump();
    EXPECT_EQ((std::vector<std::string>{"e1", "e2", "", "e3", "e4", "e5"}), Texts(*combo));
    EXPECT_EQ(2, combo->SeparatorRow());
    EXPECT_TRUE(Control_IsSeparatorIndex(combo->model()->index(2, 0)));
    EXPECT_EQ(-1, combo->currentIndex());   // Control_Active null: no current item

    Q_EMIT combo->activated(3);   // the row of the third item
    app->Pump();
    EXPECT_EQ(3u, ContainerTest_Natural(*app, "gotActive", object));
    EXPECT_EQ(0, combo->Pending());
    ControlTest_SetNatural(*app, "setActive", object, 3);
    app->Pump();
    EXPECT_EQ(3, combo->currentIndex());
    ControlTest_SetNatural(*app, "setActive", object, 2);
    app->Pump();
    EXPECT_EQ(1, combo->currentIndex());
    // The wheel never changes the item.
    QWheelEvent wheel(QPointF(5, 5), combo->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(combo.get(), &wheel);
    EXPECT_EQ(1, combo->currentIndex());

    // The separator moves (the old one goes first) and goes when it would not be followed by an item.
    ControlTest_SetNatural(*app, "setCount2", object, 4);
    ContainerTest_SetLabelAt(*app, object, 3, "E3");
    app->Pump();
    EXPECT_EQ((std::vector<std::string>{"e1", "e2", "E3", "e4", "", "e5"}), Texts(*combo));
    EXPECT_TRUE(Control_IsSeparatorIndex(combo->model()->index(4, 0)));
    ControlTest_SetNatural(*app, "setCount2", object, 5);
    app->Pump();
    EXPECT_EQ((std::vector<std::string>{"e1", "e2", "E3", "e4", "e5"}), Texts(*combo));
    EXPECT_EQ(0, combo->SeparatorRow());

    ControlTest_SetNatural(*app, "setCount", object, 2000);
    app->Pump();
    EXPECT_EQ(1500, combo->count());   // and no room is left for a separator
    EXPECT_EQ(0, combo->SeparatorRow());
    ControlTest_SetNatural(*app, "setCount", object, 3);
    app->Pump();
    EXPECT_EQ((std::vector<std::string>{"e1", "e2", "E3"}), Texts(*combo));
  });
}

TEST(ComboBoxTest, OneColouredItemGivesEverySwatchAndImagesKeepTheirText) {
  GuiTest_InChild([] {
    auto app = StartValues();
    Recno_Ref object = ContainerTest_Object(13, 0, 1);
    auto combo = Make<Control_ComboBoxInstance>(object);
    ControlTest_SetNatural(*app, "setCount", object, 3);
    ValueTest_SetHelpAt(*app, object, 2, "no image bytes");
    app->Pump();
    EXPECT_EQ(QVariant(), combo->itemData(0, Qt::UserRole));
    EXPECT_EQ("no image bytes", combo->itemData(1, Qt::UserRole).toString());
    EXPECT_FALSE(combo->itemData(0, Qt::DecorationRole).canConvert<QColor>());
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
    auto combo = Make<Control_ComboBoxInstance>(object);
    ControlTest_SetNatural(*app, "setCount", object, 1);
    ContainerTest_SetLabelAt(*app, object, 1, "Item");
    ControlTest_SetNatural(*app, "setActive", object, 1);
    ControlTest_SetText(*app, "setStyle", object, "color: red; background: yellow");
    app->Pump();
    combo->resize(combo->sizeHint());
    combo->grab();
    EXPECT_EQ("", combo->toolTip().toStdString());   // it fits
    const char* kLong = "A label far wider than the box that shows it";
    ControlTest_SetText(*app, "setLabel", object, kLong);
    app->Pump();
    QImage image = combo->grab().toImage();
    EXPECT_EQ(kLong, combo->toolTip().toStdString());
    ControlTest_SetText(*app, "setTip", object, "Tip");
    app->Pump();
    image = combo->grab().toImage();
    EXPECT_EQ(std::string("Tip: ") + kLong, combo->toolTip().toStdString());

    QStyleOptionComboBox option;
    option.initFrom(combo.get());
    option.editable = false;
    QRect field = combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField,
                                                 combo.get());
    int yellow = 0, reddish = 0;
    for (int y = field.top(); y <= field.bottom(); ++y)
      for (int x = field.left(); x <= field.right(); ++x) {
        QColor pixel = image.pixelColor(x * image.width() / combo->width(), y * image.height() / combo->height());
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
  for (Case c : {Case{"UTC", 1710460800u}, Case{"Europe/Berlin", 1710457200u}}) {
    SCOPED_TRACE(c.zone);
    GuiTest_InChild([c] {
      SetZone(c.zone);
      auto app = StartValues();
      Recno_Ref object = ContainerTest_Object(12, 0x08, 1);
      auto calendar = Make<Control_CalendarWidgetInstance>(object);
      app->Pump();
      EXPECT_FALSE(calendar->IsPerDay());
      EXPECT_EQ(Qt::Sunday, calendar->firstDayOfWeek());
      EXPECT_EQ(QDate(1972, 1, 1), calendar->selectedDate());
      EXPECT_EQ(QDate::currentDate().month(), calendar->monthShown());
      calendar->setSelectedDate(QDate(2024, 3, 15));   // as a click on the day does
      app->Pump();
      EXPECT_EQ(c.midnight, ContainerTest_Natural(*app, "gotValue", object));
      EXPECT_EQ(0, calendar->Pending());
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
    auto calendar = Make<Control_CalendarWidgetInstance>(object);
    EXPECT_EQ(QCalendarWidget::NoHorizontalHeader, calendar->horizontalHeaderFormat());
    EXPECT_FALSE(calendar->isNavigationBarVisible());
    ControlTest_SetNatural(*app, "setXMin", object, Control_DayOfDate(QDate(2024, 3, 10)));
    ControlTest_SetNatural(*app, "setYMin", object, Control_DayOfDate(QDate(2024, 4, 20)));
    app->Pump();
    EXPECT_EQ(19792u, Control_DayOfDate(QDate(2024, 3, 10)));
    EXPECT_EQ(QDate(2024, 3, 10), Control_DateOfDay(app->Holder("nat")->MakeNatural(19792)));
    // Today lies after the range: its end's month.
    EXPECT_EQ(2024, calendar->yearShown());
    EXPECT_EQ(4, calendar->monthShown());
    calendar->setCurrentPage(2024, 3);   // overlaps: stays
    calendar->SelectionChanged();
    EXPECT_EQ(3, calendar->monthShown());
    calendar->setCurrentPage(2023, 12);   // before the start: the start's month
    calendar->SelectionChanged();
    EXPECT_EQ(2024, calendar->yearShown());
    EXPECT_EQ(3, calendar->monthShown());
    // Without per-day colours the range is highlighted as a selection, both ends included.
    QBrush highlight = calendar->focusProxy()->palette().brush(QPalette::Active, QPalette::Highlight);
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
    auto calendar = Make<Control_CalendarWidgetInstance>(object);
    ASSERT_TRUE(calendar->IsPerDay());
    auto* view = calendar->findChild<QWidget*>("qt_calendar_calendarview");
    ASSERT_NE(nullptr, view);
    EXPECT_EQ(QColor(Qt::white), view->palette().color(QPalette::Disabled, QPalette::Text));
    QDate today = QDate::currentDate();
    QDate first(today.year(), today.month(), 1);
    QDate next = first.addMonths(1).addDays(1);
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
    calendar->showNextMonth();
    EXPECT_EQ(0x00FFFFu, background(next));
  });
}

}  // namespace
