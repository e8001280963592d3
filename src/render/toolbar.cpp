// render/toolbar.cpp - the tool-bar button and the spacer widget.
#include "render/toolbar.h"

#include <QFontMetrics>
#include <QMainWindow>
#include <QMouseEvent>
#include <QStyle>
#include <QStyleOptionToolButton>
#include <QToolBar>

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

bool Menu_ToolBarButton::TwoLines() const {
  auto* window = qobject_cast<QMainWindow*>(this->window());
  return window && window->toolButtonStyle() == Qt::ToolButtonFollowStyle;
}

void Menu_ToolBarButton::initStyleOption(QStyleOptionToolButton* option) const {
  QToolButton::initStyleOption(option);
  if (!TwoLines()) return;
  int available = option->rect.width();
  if (popupMode() == QToolButton::MenuButtonPopup) available -= style()->pixelMetric(QStyle::PM_MenuButtonIndicator, option, this);
  available -= 10;
  if (option->features & QStyleOptionToolButton::HasMenu) available -= 2;
  QFontMetrics metrics(font());
  QString first = option->text, second;
  for (;;) {
    if (metrics.elidedText(first, Qt::ElideRight, available) == first) break;
    int space = first.lastIndexOf(QLatin1Char(' '));
    if (space < 0) break;
    QString word = first.mid(space + 1);
    second = second.isEmpty() ? word : word + QLatin1Char(' ') + second;
    first.truncate(space);
  }
  option->text = metrics.elidedText(first, Qt::ElideRight, available) + QLatin1Char('\n') +
                 metrics.elidedText(second, Qt::ElideRight, available);
}

Menu_SeparatorWidget::Menu_SeparatorWidget(QWidget* parent, int32_t length, Qt::Orientation orientation)
    : QWidget(parent), length_(length), orientation_(orientation) {
  QSizePolicy::Policy along = length == 0 ? QSizePolicy::Expanding : QSizePolicy::Maximum;
  if (orientation == Qt::Horizontal) setSizePolicy(along, QSizePolicy::Preferred);
  else setSizePolicy(QSizePolicy::Preferred, along);
}

QSize Menu_SeparatorWidget::sizeHint() const {
  int extent = 0;
  if (length_ > 0) {
    extent = length_ * 2 * style()->pixelMetric(QStyle::PM_ToolBarIconSize, nullptr, this);
    if (length_ >= 2) extent += (length_ - 1) * style()->pixelMetric(QStyle::PM_ToolBarItemSpacing, nullptr, this);
  }
  return orientation_ == Qt::Horizontal ? QSize(extent, 0) : QSize(0, extent);
}
