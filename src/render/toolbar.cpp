// render/toolbar.cpp - the tool-bar button and the spacer widget.
#include "render/toolbar.h"

#include <algorithm>

#include <QAction>
#include <QFontMetrics>
#include <QMainWindow>
#include <QMouseEvent>
#include <QStyle>
#include <QStyleOptionToolButton>
#include <QToolBar>

// Lays out tool-bar buttons whose label may take two lines, and spacers sized in icon units. A
// button copies its bar's icon size and style and follows later changes. When the main window's
// own button style is to follow the platform, initStyleOption breaks the label to fit the present
// width, while sizeHint asks for enough width to leave it unbroken. Both rely on LabelMargin, so
// they must agree on it. Elsewhere the button keeps QToolButton's layout.
Menu_ToolBarButton::Menu_ToolBarButton(QToolBar* toolBar, QAction* action) : QToolButton(toolBar) {
  setAutoRaise(true);
  setFocusPolicy(Qt::NoFocus);
  setIconSize(toolBar->iconSize());
  setToolButtonStyle(toolBar->toolButtonStyle());
  connect(toolBar, &QToolBar::iconSizeChanged, this, &QToolButton::setIconSize);
  connect(toolBar, &QToolBar::toolButtonStyleChanged, this, &QToolButton::setToolButtonStyle);
  setDefaultAction(action);
}

bool Menu_ToolBarButton::event(QEvent* event) {
  // A button made before its bar was in the main window measures itself again there.
  if (event->type() == QEvent::ParentChange) updateGeometry();
  // A disabled widget's mouse presses are dropped by the base class, so this one has to be caught
  // before it is passed on.
  if (!isEnabled() && popupMode() == QToolButton::MenuButtonPopup && event->type() == QEvent::MouseButtonPress) {
    auto* press = static_cast<QMouseEvent*>(event);
    if (press->button() == Qt::LeftButton) {
      QStyleOptionToolButton option;
      initStyleOption(&option);
      QRect menuPart = style()->subControlRect(QStyle::CC_ToolButton, &option, QStyle::SC_ToolButtonMenu, this);
      if (menuPart.isValid() && menuPart.contains(press->position().toPoint())) {
        // The arrow of a disabled split button still opens its menu.
        mousePressEvent(press);
        return true;
      }
    }
  }
  return QToolButton::event(event);
}

// False while the button is not inside a main window.
bool Menu_ToolBarButton::TwoLines() const {
  auto* window = qobject_cast<QMainWindow*>(this->window());
  return window && window->toolButtonStyle() == Qt::ToolButtonFollowStyle;
}

// Width not available to the label: a plain button 100 wide leaves 90, one with a menu 88.
int Menu_ToolBarButton::LabelMargin(const QStyleOptionToolButton& option) const {
  int margin = 10;
  if (popupMode() == QToolButton::MenuButtonPopup) margin += style()->pixelMetric(QStyle::PM_MenuButtonIndicator, &option, this);
  if (option.features & QStyleOptionToolButton::HasMenu) margin += 2;
  return margin;
}

void Menu_ToolBarButton::initStyleOption(QStyleOptionToolButton* option) const {
  QToolButton::initStyleOption(option);
  if (!TwoLines()) return;
  // The two lines are there to be read: a style that would show the icon
  // alone (the platform's may) shows the label under it, or alone without one.
  if (option->toolButtonStyle == Qt::ToolButtonIconOnly)
    option->toolButtonStyle = option->icon.isNull() ? Qt::ToolButtonTextOnly : Qt::ToolButtonTextUnderIcon;
  int available = option->rect.width() - LabelMargin(*option);
  QFontMetrics metrics(font());
  QString first = option->text, second;
  // Moves words from the end of the first line to the second until the first fits. If only "Open"
  // fits of "Open Recent Files", "Files" moves, then "Recent", giving "Open" over "Recent Files".
  // A single word too long stays and is elided below.
  for (;;) {
    if (metrics.elidedText(first, Qt::ElideRight, available) == first) break;
    int space = first.lastIndexOf(QLatin1Char(' '));
    if (space < 0) break;
    QString word = first.mid(space + 1);
    second = second.isEmpty() ? word : word + QLatin1Char(' ') + second;
    first.truncate(space);
  }
  // The line break is added even when the second line is empty, so labels keep the same height.
  option->text = metrics.elidedText(first, Qt::ElideRight, available) + QLatin1Char('\n') +
                 metrics.elidedText(second, Qt::ElideRight, available);
}

QSize Menu_ToolBarButton::sizeHint() const {
  if (!TwoLines()) return QToolButton::sizeHint();
  ensurePolished();
  QStyleOptionToolButton option;
  initStyleOption(&option);
  // Measured on the label unsplit, as the width below lets it be drawn: its first line and an empty second.
  QFontMetrics metrics(font());
  QStyleOptionToolButton plain;
  // The base class gives the whole label; option.text is already split for the present width, and
  // the hint must not depend on that.
  QToolButton::initStyleOption(&plain);
  const QString label = plain.text;
  const QString lines = label + QLatin1Char('\n');
  int w = 0, h = 0;
  if (option.toolButtonStyle != Qt::ToolButtonTextOnly) {
    w = option.iconSize.width();
    h = option.iconSize.height();
  }
  QSize text = metrics.size(Qt::TextShowMnemonic, lines);
  // A trailing line break may not count as a line: two lines whatever the text.
  text.setHeight(std::max(text.height(), metrics.size(Qt::TextShowMnemonic, QStringLiteral("X\nX")).height()));
  text.setWidth(text.width() + 2 * metrics.horizontalAdvance(QLatin1Char(' ')));
  // A 24 by 24 icon over text of 60 by 30 gives 60 by 58, with 4 pixels between them.
  if (option.toolButtonStyle == Qt::ToolButtonTextUnderIcon) {
    h += 4 + text.height();
    w = std::max(w, text.width());
  } else if (option.toolButtonStyle == Qt::ToolButtonTextBesideIcon) {
    w += 4 + text.width();
    h = std::max(h, text.height());
  } else {
    w = text.width();
    h = text.height();
  }
  option.rect.setSize(QSize(w, h));
  if (popupMode() == QToolButton::MenuButtonPopup)
    w += style()->pixelMetric(QStyle::PM_MenuButtonIndicator, &option, this);
  QSize size = style()->sizeFromContents(QStyle::CT_ToolButton, &option, QSize(w, h), this);
  // Reserves the margin initStyleOption takes off: a plain label of 120 asks for at least 130,
  // which leaves 120 and no split.
  size.setWidth(std::max(size.width(), metrics.horizontalAdvance(label) + LabelMargin(option)));
  return size;
}

Menu_SeparatorWidget::Menu_SeparatorWidget(QWidget* parent, int32_t length, Qt::Orientation orientation)
    : QWidget(parent), length_(length), orientation_(orientation) {
  // Length 0 takes up the spare room along the bar; other lengths may not grow beyond the hint.
  QSizePolicy::Policy along = length == 0 ? QSizePolicy::Expanding : QSizePolicy::Maximum;
  if (orientation == Qt::Horizontal) setSizePolicy(along, QSizePolicy::Preferred);
  else setSizePolicy(QSizePolicy::Preferred, along);
}

QSize Menu_SeparatorWidget::sizeHint() const {
  int extent = 0;
  if (length_ > 0) {
    // Each unit is two icons wide, with item spacing between units: length 3 with icons of 24 and
    // spacing of 4 gives 144 + 8 = 152.
    extent = length_ * 2 * style()->pixelMetric(QStyle::PM_ToolBarIconSize, nullptr, this);
    if (length_ >= 2) extent += (length_ - 1) * style()->pixelMetric(QStyle::PM_ToolBarItemSpacing, nullptr, this);
  }
  return orientation_ == Qt::Horizontal ? QSize(extent, 0) : QSize(0, extent);
}
