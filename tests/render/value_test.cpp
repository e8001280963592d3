// The value controls of a real application: the combo box and its popup delegate, the calendar, the
// date-time edit and the spin box, each through its round trip of values and events.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QStyle>

#include <memory>
#include <string>

#include "render/control_combodelegate.h"
#include "render/guitest.h"

namespace {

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

}  // namespace
