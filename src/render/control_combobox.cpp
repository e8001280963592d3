// render/control_combobox.cpp - the combo box: rows edited in place, the painted closed box, activation.
#include "render/control_combobox.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QFocusEvent>
#include <QFontMetricsF>
#include <QIcon>
#include <QPainter>
#include <QRegularExpression>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTimerEvent>
#include <QWhatsThis>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

#include "render/control_combodelegate.h"
#include "render/control_container.h"
#include "render/control_label.h"
#include "render/gui.h"
#include "render/input.h"
#include "render/model_variant.h"
#include "render/pixmaps.h"

namespace {

// Shows a list of items in a combo box and reports the user's choice. UpdateState edits the rows
// in place from the object's members, and UpdateLayout takes the font and the style's colours. A
// choice goes out through Activated, which raises pending_; HandleEvent lowers it again, and until
// it is back at 0 a refresh leaves the current item and label alone. Item indexes and widget rows
// differ once a separator is present, so code that crosses between them has to convert. paintEvent
// draws the closed box from the values the refreshes stored.
uint32_t NaturalOf(const Recno_Ref& value) { return value ? value->ConstantValue() : 0; }

}  // namespace

// Both outputs are reset first, so a missing declaration leaves an invalid colour. The last
// declaration of a name wins: "color:red; color:blue" gives blue, and a last value that is no
// colour gives an invalid one.
void Control_StyleColours(const QString& style, QColor& text, QColor& background) {
  text = QColor();
  background = QColor();
  // Declarations end at ';' and rule braces; only a whole property name counts, so
  // "background-color" is neither the text colour nor the background.
  for (const QString& declaration : style.split(QRegularExpression(QStringLiteral("[;{}]")))) {
    qsizetype colon = declaration.indexOf(QLatin1Char(':'));
    if (colon < 0) continue;
    QString name = declaration.left(colon).trimmed().toLower();
    QString value = declaration.mid(colon + 1).trimmed();
    if (name == QLatin1String("color")) text = QColor::fromString(value);
    else if (name == QLatin1String("background")) background = QColor::fromString(value);
  }
}

Control_ComboBox::Control_ComboBox(QWidget* parent) : QComboBox(parent) {
  // Qt emits activated only for a choice by the user, so the setCurrentIndex call in UpdateState
  // does not come back as an event.
  connect(this, &QComboBox::activated, this, &Control_ComboBox::Activated);
}

Control_ComboBoxInstance::Control_ComboBoxInstance(const Recno_Ref& object, QWidget* parent)
    : Control_ComboBox(parent), Control_Instance(object) {
  // The flags are read once, here; a later refresh does not look at 0x20 or 0x10 again.
  uint32_t flags = NaturalOf(Control_Evaluate(kControl_Flags, object));
  if (!(flags & 0x20)) setSizeAdjustPolicy(QComboBox::AdjustToContents);
  narrow_ = flags & 0x10;
  setMaxVisibleItems(50);
  view()->setMinimumWidth(200);
  QStyleOptionComboBox option;
  initStyleOption(&option);
  // A style that shows the popup like a menu keeps its own delegate. Otherwise the view becomes
  // the parent of the new delegate and so owns it.
  if (!style()->styleHint(QStyle::SH_ComboBox_Popup, &option, this))
    setItemDelegate(new Control_ComboBoxDelegate(view(), this));
  SetFocusPolicy(Qt::ClickFocus);
  setAttribute(Qt::WA_MacShowFocusRect, false);
}

Control_ComboBoxInstance::~Control_ComboBoxInstance() {
  // Withdraws the incomplete state like every kind, or the window would never size to its content again.
  Detach();
  if (popupTimer_ >= 0) killTimer(popupTimer_);
  if (geometryTimer_ >= 0) killTimer(geometryTimer_);
}

void Control_ComboBoxInstance::Activated(int index) {
  // Raised before the event is sent, so the count is already there when Control_SettlePending
  // comes to lower it.
  ++pending_;
  // Turns the row back into an item index. With the separator in row 3, row 2 stays item 2 and row
  // 4 becomes item 3.
  int32_t item = separator_ != 0 && index >= separator_ ? index - 1 : index;
  Control_SendDepress(this, item);
}

void Control_ComboBoxInstance::UpdateLayout() {
  ApplyFont();
  QString style = ReadText(kControl_Style, true);
  QColor text, background;
  if (!style.isEmpty()) Control_StyleColours(style, text, background);
  // Repaints only on a real change. An empty style leaves both colours invalid, which brings back
  // the palette's look.
  if (text != textColor_ || background != background_) {
    textColor_ = text;
    background_ = background;
    update();
  }
}

void Control_ComboBoxInstance::UpdateState() {
  toolTip_ = ReadText(kControl_ToolTip);
  uint32_t n = ReadCount(kItemLimit, false);
  uint32_t s = std::min(NaturalOf(ReadMember(kControl_Count2, false)), kItemLimit - n);
  // A separator needs items on both sides. With 5 items a count of 2 puts it in row 2, while 0 or
  // 5 gives none.
  int32_t wanted = s < n ? static_cast<int32_t>(s) : 0;
  // A separator in the wrong place goes before any row is edited, because RowOf and the item count
  // below both depend on separator_.
  if (separator_ != 0 && separator_ != wanted) {
    removeItem(separator_);
    separator_ = 0;
  }
  int32_t existing = count() - (separator_ != 0 ? 1 : 0);
  for (uint32_t i = 0; i < n; ++i) {
    QString label;
    if (Recno_Ref value = ReadAt(kControl_LabelAt, i + 1)) label = value->StringValue().ToQString();
    Recno_Ref image = ReadAt(kControl_HelpAt, i + 1);
    QVariant data = image ? QVariant(image->StringValue().ToQString()) : QVariant();
    // For an item to be appended this equals the row addItem will use: with 5 items and a
    // separator in row 3, item 5 maps to row 6, the current count.
    int row = RowOf(static_cast<int32_t>(i));
    // A lambda, so that the pixmap is made only for a new item or a changed image text.
    auto icon = [&image] { return image ? QIcon(Screen_PixmapFromString(image->StringValue())) : QIcon(); };
    if (static_cast<int32_t>(i) < existing) {
      if (itemText(row) != label) setItemText(row, label);
      // The user role holds the image text, which can be compared cheaply where a finished icon
      // cannot.
      if (itemData(row, Qt::UserRole) != data) {
        setItemData(row, data, Qt::UserRole);
        setItemIcon(row, icon());
      }
    } else {
      // The image text goes in at once: without it the next refresh would make the same icon again.
      addItem(icon(), label, data);
    }
    uint32_t colour = NaturalOf(ReadAt(kControl_SizeHintAt, i + 1));
    if (colour != 0) coloursUsed_ = true;
    // The flag stays set, so a colour that goes back to 0 is written too and replaces the old
    // swatch. The swatch uses the same role as the item's icon and takes its place.
    if (coloursUsed_) model()->setData(model()->index(row, 0), Model_ColorFromRgb(colour), Qt::DecorationRole);
  }
  while (count() - (separator_ != 0 ? 1 : 0) > static_cast<int32_t>(n)) removeItem(count() - 1);
  // Inserted only after the surplus rows are gone. The row and separator_ have to change together,
  // or RowOf would point one row off.
  if (separator_ == 0 && wanted != 0) {
    insertSeparator(wanted);
    separator_ = wanted;
  }
  // A refresh that comes before the user's choice has been handled would otherwise put the old
  // item back.
  if (pending_ == 0) {
    Recno_Ref active = ReadMember(kControl_Active, false);
    // The active number counts from 1, so null or 0 becomes -1, no current item. The signed 64-bit
    // type keeps that subtraction from wrapping. With a separator in row 3, number 4 is item 3 and
    // lands in row 4.
    int64_t item = static_cast<int64_t>(NaturalOf(active)) - 1;
    int64_t row = separator_ != 0 && item >= separator_ ? item + 1 : item;
    setCurrentIndex(row >= 0 && row < count() ? static_cast<int>(row) : -1);
    Recno_Ref label = ReadMember(kControl_Label, false);
    QString text = label ? label->StringValue().ToQString() : QString();
    // A null label and an empty one are different: null shows the current item's text, empty shows
    // nothing.
    if (noLabel_ != !label || label_ != text) {
      noLabel_ = !label;
      label_ = text;
      // sizeHint depends on the label only under this policy, so otherwise a repaint is enough.
      if (sizeAdjustPolicy() == QComboBox::AdjustToContents) updateGeometry();
      update();
    }
  }
  setEnabled(ReadBool(kControl_Enabled));
  if (QWhatsThis::inWhatsThisMode()) setWhatsThis(ReadText(kControl_Help));
}

bool Control_ComboBoxInstance::HandleEvent(const Input_Event& event, bool forced) {
  bool result = Control_HandleComboBoxEvent(GetObject(), event);
  // Settled after the handler has run: when the last pending choice is done, the object is marked
  // dirty and the next refresh reads the active item and label that were skipped.
  Control_SettlePending(this, pending_, event, Input_Event::kDepress, result, forced);
  return result;
}

bool Control_HandleComboBoxEvent(const Recno_Ref& object, const Input_Event& event) {
  return Control_HandleToggle(object, event);
}

QSize Control_ComboBoxInstance::sizeHint() const {
  QSize hint = QComboBox::sizeHint();
  if (noLabel_ || sizeAdjustPolicy() != QComboBox::AdjustToContents) return hint;
  QStyleOptionComboBox option;
  initStyleOption(&option);
  QFontMetrics metrics(font());
  // Room for the label, which need not be among the items Qt measured. A label 100 pixels wide
  // with a 16 pixel icon asks for 100 + 1 + 16 + 4 = 121, before the style adds its frame and
  // arrow.
  int width = metrics.boundingRect(label_).width() + 1;
  if (!option.currentIcon.isNull()) width += iconSize().width() + 4;
  int height = std::max(static_cast<int>(std::ceil(QFontMetricsF(font()).height())), 14) + 2;
  QSize own = style()->sizeFromContents(QStyle::CT_ComboBox, &option, QSize(width, height), this);
  // The label can only enlarge Qt's hint, so the items still fit.
  return own.expandedTo(hint);
}

QSize Control_ComboBoxInstance::minimumSizeHint() const {
  QSize hint = QComboBox::minimumSizeHint();
  // Caps the width so that long items do not stop a window from shrinking. At an average of 8
  // pixels a character the cap is 120, or 40 when narrow; a smaller hint stays as it is.
  hint.setWidth(std::min(hint.width(), fontMetrics().averageCharWidth() * (narrow_ ? 5 : 15)));
  return hint;
}

void Control_ComboBoxInstance::OpenPopupSoon(int delay) {
  // A second call replaces the waiting one, so the popup opens once, after the newer delay.
  if (popupTimer_ >= 0) killTimer(popupTimer_);
  popupTimer_ = startTimer(delay);
}

bool Control_ComboBoxInstance::event(QEvent* event) {
  if (event->type() == QEvent::WhatsThisClicked) {
    Gui_FollowWhatsThisLink(event);
    return true;
  }
  return QComboBox::event(event);
}

void Control_ComboBoxInstance::timerEvent(QTimerEvent* event) {
  if (event->timerId() == popupTimer_) {
    // Qt timers repeat until killed, so each of the two is stopped on its first tick. The id is
    // cleared before the work, which may start a new timer.
    killTimer(popupTimer_);
    popupTimer_ = -1;
    showPopup();
  } else if (event->timerId() == geometryTimer_) {
    killTimer(geometryTimer_);
    geometryTimer_ = -1;
    updateGeometry();
  } else {
    QObject::timerEvent(event);
  }
}

// An ignored wheel event passes to the parent, so scrolling a form over the box does not change
// its item.
void Control_ComboBoxInstance::wheelEvent(QWheelEvent* event) { event->ignore(); }

void Control_ComboBoxInstance::focusInEvent(QFocusEvent* event) {
  Control_SendFocus(this, true);
  QComboBox::focusInEvent(event);
}

void Control_ComboBoxInstance::focusOutEvent(QFocusEvent* event) {
  Control_SendFocus(this, false);
  QComboBox::focusOutEvent(event);
}

void Control_ComboBoxInstance::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.setPen(palette().color(QPalette::Text));
  QStyleOptionComboBox option;
  initStyleOption(&option);
  if (!noLabel_) option.currentText = label_;
  style()->drawComplexControl(QStyle::CC_ComboBox, &option, &painter, this);
  QRect rect = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
  QString elided = painter.fontMetrics().elidedText(option.currentText, Qt::ElideRight, rect.width() - 2);
  QString tip = toolTip_;
  if (elided != option.currentText) {
    // A clipped text is added to the tool tip: "Unit" and a clipped "Millimetres" give "Unit:
    // Millimetres".
    tip = toolTip_.isEmpty() ? option.currentText : toolTip_ + QStringLiteral(": ") + option.currentText;
    option.currentText = elided;
  }
  tip = Control_PlainToolTip(tip);
  // Setting a tool tip sends the widget a change event, so an unchanged one is not set again on
  // each paint.
  if (toolTip() != tip) setToolTip(tip);
  if (textColor_.isValid()) {
    painter.setPen(textColor_);
    option.palette.setBrush(QPalette::All, QPalette::ButtonText, QBrush(textColor_, Qt::SolidPattern));
  }
  // Filled after the frame and before the label; in another order the fill would be covered or
  // would hide the text.
  if (background_.isValid()) painter.fillRect(rect, background_);
  style()->drawControl(QStyle::CE_ComboBoxLabel, &option, &painter, this);
}

void Control_ComboBoxInstance::resizeEvent(QResizeEvent* event) {
  QComboBox::resizeEvent(event);
  // Each resize restarts the 20 ms wait, so a run of resizes ends in one updateGeometry call.
  if (geometryTimer_ >= 0) killTimer(geometryTimer_);
  geometryTimer_ = startTimer(20, Qt::CoarseTimer);
}

void Control_ComboBoxInstance::showEvent(QShowEvent* event) {
  ApplyDeferred();
  QComboBox::showEvent(event);
}
