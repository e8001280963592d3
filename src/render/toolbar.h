// render/toolbar.h - the tool-bar button of an ordinary item and the widget of a spacer item.
//
// The button follows its tool bar's icon size and button style, lets the
// arrow of a disabled split button still open its menu, and, while its main
// window follows the platform's tool-button style, lays its label out on
// two lines (the second may be empty) so that every button of a bar has the
// same height. A spacer is a gap of `length` units, one unit two tool-bar
// icon sizes (plus an item spacing between units), or a stretch for 0.
#pragma once

#include <QToolButton>

class QToolBar;
class QStyleOptionToolButton;

class Menu_ToolBarButton : public QToolButton {
 public:
  Menu_ToolBarButton(QToolBar* toolBar, QAction* action);
  // With two-line labels: the standard computation on the two-line text, in
  // the font and style the button is shown with, and wide enough that the
  // label fits on its first line; computed anew on every call, since the
  // button may have been measured before its window was the main window.
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  bool event(QEvent* event) override;
  void initStyleOption(QStyleOptionToolButton* option) const override;

 private:
  bool TwoLines() const;
  // The width initStyleOption keeps from the label's for the button's frame and arrow.
  int LabelMargin(const QStyleOptionToolButton& option) const;
};

class Menu_SeparatorWidget : public QWidget {
 public:
  Menu_SeparatorWidget(QWidget* parent, int32_t length, Qt::Orientation orientation);
  QSize sizeHint() const override;

 private:
  int32_t length_;               // units; 0 stretches
  Qt::Orientation orientation_;  // of the bar it sits in
};
