// render/control_lineedit.cpp - the line edit, its inner controls, its completer and its events.
#include "render/control_lineedit.h"

#include <QAbstractItemView>
#include <QAction>
#include <QCompleter>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMouseEvent>
#include <QSpacerItem>
#include <QStandardItemModel>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QToolTip>
#include <QWhatsThis>

#include <algorithm>

#include "error/errors.h"
#include "main/application.h"
#include "render/control_edit.h"
#include "render/control_events.h"
#include "render/control_factory.h"
#include "render/control_layout.h"
#include "render/gui.h"
#include "render/input.h"
#include "render/pixmaps.h"
#include "render/window.h"

namespace {

constexpr uint32_t kPassword = 0x4;
constexpr uint32_t kInner = 0x20;
constexpr uint32_t kSearch = 0x80;
constexpr uint32_t kNoValueTip = 0x100;
constexpr uint32_t kRightUnfocused = 0x200;
constexpr uint32_t kNoFrameReadOnly = 0x400;
constexpr uint32_t kFrameless = 0x800;
constexpr uint32_t kCompleter = 0x1000;
constexpr uint32_t kClickCompletes = 0x2000;
constexpr uint32_t kAcceptsLinks = 0x1000;

constexpr uint32_t kMaxInner = 150;
constexpr uint32_t kMaxEntries = 500;
// The width a field is made for without Control_XMinSize, in widths of "x" (Qt's own line edit's).
constexpr int kDefaultChars = 17;

constexpr int kIconRole = Qt::UserRole;           // the entry's picture text, to notice a change of icon
constexpr int kCompletionRole = Qt::UserRole + 1; // the completion prefix of the last update
constexpr int kValueRole = Qt::UserRole + 2;      // the entry's value bytes

uint32_t NaturalOf(const Recno_Ref& value) { return value ? value->ConstantValue() : 0; }
uint32_t FlagsOf(const Recno_Ref& object) { return NaturalOf(Control_Evaluate(kControl_Flags, object)); }
QString TextOf(const Recno_Ref& value) { return value ? value->StringValue().ToQString() : QString(); }
QByteArray BytesOf(const Recno_Ref& value) {
  if (!value) return QByteArray();
  String text = value->StringValue();
  return QByteArray(text.Data(), static_cast<qsizetype>(text.ByteCount()));
}

// A plain evaluation of a truth member at the time of a key, outside the refresh.
bool EvaluateBool(Control_ColumnMember member, const Recno_Ref& object) {
  AutoUnlocker frame;
  Recno_Ref value = Control_Evaluate(member, object);
  return value && value->BoolValue();
}

// Whitespace other than the plain space would reach the application as control characters or as spaces
// that its comparisons miss (a tab or a no-break space from a paste or an input method).
QString PlainSpaces(QString text) {
  for (QChar& c : text) {
    char16_t u = c.unicode();
    if (u == ' ') continue;
    if ((u >= 9 && u <= 13) || u == 133 || u == 160 || (u >= 128 && c.isSpace())) c = QLatin1Char(' ');
  }
  return text;
}

Control_LineEditInstance* AsLineEdit(QWidget* widget) { return dynamic_cast<Control_LineEditInstance*>(widget); }

}  // namespace

// --- the widget -------------------------------------------------------------------------

Control_LineEdit::Control_LineEdit(QWidget* parent, bool noFrameWhenReadOnly)
    : QLineEdit(parent), noFrameWhenReadOnly_(noFrameWhenReadOnly) {
  connect(this, &QLineEdit::textEdited, this, &Control_LineEdit::TextEdited);
  connect(this, &QLineEdit::selectionChanged, this, &Control_LineEdit::EditSelectionChanged);
}

Control_LineEditInstance::Control_LineEditInstance(const Recno_Ref& object, QWidget* parent)
    : Control_LineEdit(parent, FlagsOf(object) & kNoFrameReadOnly), Control_Instance(object) {
  valuesBound_ = Control_Column(kControl_ValueAt) != nullptr;
  uint32_t flags = FlagsOf(object);
  setEchoMode(flags & kPassword ? QLineEdit::Password : QLineEdit::Normal);
  // The real text comes with the first state update.
  setText(QStringLiteral(" "));
  if (flags & kRightUnfocused) setAlignment(Qt::AlignRight);
  if (flags & kSearch) {
    setClearButtonEnabled(true);
    auto* search = new QAction(QIcon(QPixmap(QStringLiteral(":/search"))), QString(), this);
    if (QMenu* menu = MenuAt(1)) search->setMenu(menu);
    addAction(search, QLineEdit::LeadingPosition);
  }
  if (flags & kFrameless) {
    setAttribute(Qt::WA_MacShowFocusRect, false);
    setFrame(false);
    setTextMargins(0, 0, 0, 0);
    setContentsMargins(0, 0, 0, 0);
  }
  if (flags & kInner) {
    innerLayout_ = new Control_FlowLayout();
    innerLayout_->setSpacing(1);
    textSpacer_ = new QSpacerItem(1, 1, QSizePolicy::Preferred, QSizePolicy::Fixed);
    ResizeTextSpacer();
    innerLayout_->addItem(textSpacer_);
    setLayout(innerLayout_);
  }
}

Control_LineEditInstance::~Control_LineEditInstance() {
  delete completerModel_;
  completerModel_ = nullptr;
  Detach();
  // The inner controls have no parent control; they go while this instance is whole.
  std::vector<Control_Instance*> inner;
  inner.swap(innerControls_);
  for (Control_Instance* control : inner) delete control;
}

uint32_t Control_LineEditInstance::Flags() const { return FlagsOf(GetObject()); }

bool Control_LineEditInstance::HasCompleter() {
  uint32_t flags = Flags();
  return (flags & kCompleter) && !(flags & kPassword);
}

void Control_LineEditInstance::ResizeTextSpacer() {
  if (!textSpacer_) return;
  QFontMetrics metrics(font());
  int a = metrics.horizontalAdvance(placeholderText()) + 1;
  int b = metrics.horizontalAdvance(QLatin1Char('x')) * (minChars_ ? minChars_ : kDefaultChars);
  int i = style()->pixelMetric(QStyle::PM_LineEditIconSize, nullptr, this);
  int h = std::max(i >= 17 ? i - 4 : 12, metrics.height()) + 4;
  textSpacer_->changeSize(std::max(a, b), h, QSizePolicy::Preferred, QSizePolicy::Fixed);
  if (innerLayout_) innerLayout_->invalidate();
}

QSize Control_LineEditInstance::sizeHint() const {
  QSize hint = QLineEdit::sizeHint();
  if (minChars_ != 0 || !placeholderText().isEmpty()) {
    QFontMetrics metrics(font());
    int x = metrics.horizontalAdvance(QLatin1Char('x'));
    hint.setWidth(hint.width() - kDefaultChars * x +
                  std::max(metrics.horizontalAdvance(placeholderText()) + 1, minChars_ * x));
  }
  if (innerLayout_) hint = hint.expandedTo(innerLayout_->sizeHint());
  return hint;
}

QSize Control_LineEditInstance::minimumSizeHint() const {
  if (minChars_ != 0 || !placeholderText().isEmpty()) return sizeHint();
  return QLineEdit::minimumSizeHint();
}

bool Control_LineEditInstance::IsSelectOnly() {
  if (IsReadingNow()) return ReadBool(kControl_CustomTab);
  return EvaluateBool(kControl_CustomTab, GetObject());
}

bool Control_LineEditInstance::ReadConsumesEnter() { return EvaluateBool(kControl_ConsumesEnter, GetObject()); }

bool Control_LineEditInstance::ReadConsumesEscape() {
  if (!Control_Column(kControl_ConsumesEscape)) return ReadConsumesEnter();
  return EvaluateBool(kControl_ConsumesEscape, GetObject());
}

// --- updates ----------------------------------------------------------------------------

void Control_LineEditInstance::UpdateLayout() {
  ApplyStyle();
  ApplyFont();
  int32_t chars = static_cast<int32_t>(NaturalOf(ReadMember(kControl_XMinSize, true)));
  if (chars != minChars_) {
    minChars_ = chars;
    ResizeTextSpacer();
    updateGeometry();
  }
  uint32_t weight = NaturalOf(ReadMember(kControl_XWeight, true));
  QSizePolicy policy = sizePolicy();
  policy.setHorizontalStretch(static_cast<int>(std::min(weight, 255u)));
  policy.setHorizontalPolicy(weight != 0 ? QSizePolicy::Expanding : QSizePolicy::Preferred);
  SetSizePolicy(Control_PackSizePolicy(policy));
  if (!(Flags() & kInner) || !innerLayout_) return;

  uint32_t n = std::min(NaturalOf(ReadMember(kControl_YWeight, true)), kMaxInner);
  uint32_t s = std::min(NaturalOf(ReadMember(kControl_XOffset, true)), n);
  std::vector<Recno_Ref> wanted;
  for (uint32_t i = 1; i <= n; ++i) {
    Recno_Ref object = ReadAt(kControl_ContentAt, i);
    if (!object) continue;
    if (std::any_of(wanted.begin(), wanted.end(), [&](const Recno_Ref& e) { return Recno_Same(e, object); }))
      continue;
    wanted.push_back(object);
  }
  innerBefore_ = s;
  walking_ = &wanted;
  Run(wanted);
  walking_ = nullptr;
  innerLayout_->SetSqueeze(IsSelectOnly());
  innerLayout_->invalidate();
}

void Control_LineEditInstance::Remove(int32_t k) {
  Control_Instance* member = innerControls_[k];
  innerControls_.erase(innerControls_.begin() + k);
  Dispose(member);
}

void Control_LineEditInstance::Insert(int32_t k, const Recno_Ref& object) {
  Control_Instance* member = Control_Create(object, false, nullptr, true);
  // The walk has just taken the object off the end of the wanted list: its index there is the list's size.
  uint32_t index = static_cast<uint32_t>(walking_->size());
  innerLayout_->InsertWidget(k + (index >= innerBefore_ ? 1 : 0), member->GetWidget(), Qt::AlignVCenter);
  innerControls_.insert(innerControls_.begin() + k, member);
}

void Control_LineEditInstance::UpdateState() {
  setEnabled(ReadBool(kControl_Enabled));
  uint32_t flags = Flags();
  if (ReadBool(kControl_Focusable)) {
    setReadOnly(false);
    if (flags & kFrameless) setAttribute(Qt::WA_MacShowFocusRect, false);
    SetFocusPolicy(Qt::StrongFocus);
  } else {
    setReadOnly(true);
    if (focusPolicy() != Qt::ClickFocus) SetFocusPolicy(Qt::ClickFocus);
  }
  if (QWhatsThis::inWhatsThisMode()) setWhatsThis(ReadText(kControl_Help));
  setToolTip(ReadText(kControl_ToolTip));
  QString placeholder = ReadText(kControl_Label);
  if (placeholder != placeholderText()) {
    setPlaceholderText(placeholder);
    ResizeTextSpacer();
    updateGeometry();
  }
  if (pendingEvents_ == 0) {
    QString wanted = TextOf(ReadAt(kControl_LabelAt, 1));
    if (wanted != text()) {
      bool allSelected = !text().isEmpty() && text() == selectedText();
      int cursor = cursorPosition();
      setText(wanted);
      if (completer()) completer()->setCompletionPrefix(wanted);
      setCursorPosition(cursor);
      if (allSelected) selectAll();
    }
  }
  if (HasCompleter()) UpdateCompleter();
}

// --- events -----------------------------------------------------------------------------

void Control_LineEditInstance::SendText(int32_t number, const QByteArray& text) {
  ++pendingEvents_;
  Input_Event event;
  event.InitText(number, std::string_view(text.constData(), static_cast<size_t>(text.size())));
  SendEvent(event);
}

void Control_LineEditInstance::ReportEdit() { SendText(0, PlainSpaces(text()).toUtf8()); }

void Control_LineEditInstance::SelectValue(const QByteArray& value) { SendText(1, value); }

void Control_LineEditInstance::ReportSelectionChanged() { QueryChanged(kControl_Selection); }

bool Control_LineEditInstance::HandleEvent(const Input_Event& event, bool forced) {
  bool result = Control_HandleLineEditEvent(GetObject(), event);
  if (event.Is(Input_Event::kText) || event.Is(Input_Event::kDepress)) {
    if (result || forced) {
      if (pendingEvents_ > 0 && --pendingEvents_ == 0) GetFoundry()->MarkDirty(GetObject());
    } else {
      result = false;
    }
  }
  if (event.Is(Input_Event::kFocusRequest)) {
    Control_FocusFirst(this);
    result = true;
  }
  Control_ApplyEditEvent(this, event);
  return result;
}

void Control_LineEditInstance::keyPressEvent(QKeyEvent* event) {
  Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
  bool enter = (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && modifiers == Qt::NoModifier;
  bool escape = event->key() == Qt::Key_Escape && modifiers == Qt::NoModifier;
  if ((enter && ReadConsumesEnter()) || (escape && ReadConsumesEscape())) {
    event->accept();
    Control_SendKey(this, enter ? 13 : Input_Event::kEscape);
    return;
  }
  if (event->matches(QKeySequence::Undo)) {
    event->ignore();
    Log_Warning("Line edit undo");
    return;
  }
  if (cursorPosition() == 0 && event->key() == Qt::Key_Backspace) {
    Control_SendKey(this, 8);
    return;
  }
  if (enter || escape || !IsSelectOnly()) {
    QLineEdit::keyPressEvent(event);
    return;
  }
  Log_Warning("No input allowed - skipping keypress");
}

bool Control_LineEditInstance::ShowToolTip(QHelpEvent* event) {
  QString shown = displayText();
  QStyleOptionFrame option;
  initStyleOption(&option);
  QRect r = style()->subElementRect(QStyle::SE_LineEditContents, &option, this);
  QMargins margins = textMargins();
  bool elided = !shown.isEmpty() && QFontMetrics(font()).horizontalAdvance(shown) >
                                        (r.right() - r.left()) - (margins.left() + margins.right()) - 3;
  QString tip = toolTip();
  bool noValue = Flags() & kNoValueTip;
  QString text;
  if (elided && !noValue) text = tip.isEmpty() ? shown : tip + QStringLiteral(": ") + shown;
  else if (elided) text = tip;
  else if (!tip.isEmpty() && !noValue) text = tip;
  if (text.isEmpty()) {
    event->ignore();
    return true;
  }
  QToolTip::showText(event->globalPos(), text, this, QRect());
  event->accept();
  return true;
}

bool Control_LineEditInstance::event(QEvent* event) {
  switch (event->type()) {
    case QEvent::ToolTip:
      if (QWhatsThis::inWhatsThisMode()) break;
      return ShowToolTip(static_cast<QHelpEvent*>(event));
    case QEvent::WhatsThisClicked:
      Gui_FollowWhatsThisLink(event);
      return true;
    case QEvent::ShortcutOverride:
      // The undo shortcut is left to the window.
      if (static_cast<QKeyEvent*>(event)->matches(QKeySequence::Undo)) return false;
      break;
    case QEvent::Polish:
      if (innerLayout_) {
        bool result = QLineEdit::event(event);
        // The inner controls and the spacer are laid out over the text area.
        QStyleOptionFrame option;
        initStyleOption(&option);
        QRect r = style()->subElementRect(QStyle::SE_LineEditContents, &option, this);
        innerLayout_->setContentsMargins(r.left(), r.top(), (width() - 1) - r.right(), (height() - 1) - r.bottom());
        return result;
      }
      break;
    default: break;
  }
  return QLineEdit::event(event);
}

void Control_LineEditInstance::focusInEvent(QFocusEvent* event) {
  Control_SendFocus(this, true);
  QLineEdit::focusInEvent(event);
  uint32_t flags = Flags();
  if (flags & kRightUnfocused) setAlignment(Qt::AlignLeft);
  // QLineEdit drops its completer's connections when it loses the focus.
  if (flags & kCompleter) ConnectCompleter();
}

void Control_LineEditInstance::focusOutEvent(QFocusEvent* event) {
  Control_SendFocus(this, false);
  QLineEdit::focusOutEvent(event);
  if (Flags() & kRightUnfocused) setAlignment(Qt::AlignRight);
}

void Control_LineEditInstance::contextMenuEvent(QContextMenuEvent* event) { Control_ShowEditContextMenu(this, event); }

void Control_LineEditInstance::showEvent(QShowEvent* event) {
  ApplyDeferred();
  QWidget::showEvent(event);
}

void Control_LineEditInstance::mouseReleaseEvent(QMouseEvent* event) {
  QLineEdit::mouseReleaseEvent(event);
  if (event->button() != Qt::LeftButton || !(Flags() & kClickCompletes) || !completer()) return;
  OpenCompleter();
}

// --- the completer ----------------------------------------------------------------------

void Control_LineEditInstance::MakeCompleter() {
  completerModel_ = new QStandardItemModel(0, 1, this);
  auto* completer = new QCompleter(completerModel_, this);
  completer->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
  completer->setCompletionRole(kCompletionRole);
  completer->setMaxVisibleItems(30);
  completer->popup()->setMinimumWidth(200);
  completer->popup()->setItemDelegate(new Control_CompleterItemDelegate(completer->popup()));
  setCompleter(completer);
  ConnectCompleter();
}

void Control_LineEditInstance::ConnectCompleter() {
  if (!completer()) return;
  connect(completer(), qOverload<const QModelIndex&>(&QCompleter::activated), this,
          &Control_LineEdit::CompleterActivated, Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
}

void Control_LineEditInstance::ShowCompleter() {
  if (!completer()) return;
  ConnectCompleter();
  Control_ShowCompleter(this);
}

void Control_LineEditInstance::OpenCompleter() {
  if (IsSelectOnly() && !innerLayout_) ShowCompleter();
  else completer()->complete(QRect());
}

void Control_LineEditInstance::UpdateCompleter() {
  if (!completerModel_) MakeCompleter();
  QStandardItemModel* model = completerModel_;
  uint32_t n = ReadCount(kMaxEntries, false);
  uint32_t k = std::min(NaturalOf(ReadMember(kControl_Count2, false)), n);
  QAbstractItemView* popup = completer()->popup();
  int p = popup->currentIndex().isValid() ? popup->currentIndex().row() : -1;
  int c = model->rowCount();
  int m = static_cast<int>(valuesBound_ ? n - k : k);

  bool changed = false, kept = false;
  int separator = -1;
  if (!valuesBound_) separator = splitCount_ != 0 ? static_cast<int>(splitCount_) : -1;
  else if (c - static_cast<int>(splitCount_) - 1 > 0) separator = c - static_cast<int>(splitCount_) - 1;
  if (separator >= c) separator = -1;   // the model no longer has that row
  if (separator >= 0) {
    --c;
    if (separator == m && m != 0) {
      kept = true;
    } else {
      model->removeRow(separator);
      changed = true;
    }
  }

  QString prefix = completer()->completionPrefix();
  for (int i = 0; i < static_cast<int>(n); ++i) {
    uint32_t w = static_cast<uint32_t>(!valuesBound_ ? i : (i < m ? i + static_cast<int>(k) : i - m));
    QString text = TextOf(ReadAt(kControl_LabelAt, w + 2));
    QString icon = TextOf(ReadAt(kControl_HelpAt, w + 1));
    QByteArray value = valuesBound_ ? BytesOf(ReadAt(kControl_ValueAt, w + 1)) : QByteArray();
    int row = i + (kept && i >= m ? 1 : 0);
    QStandardItem* item = i < c ? model->item(row) : nullptr;
    if (!item) {
      item = new QStandardItem(text);
      item->setToolTip(text);
      if (!icon.isEmpty()) {
        item->setData(Screen_PixmapFromString(String::FromQString(icon)), Qt::DecorationRole);
        item->setData(icon, kIconRole);
      }
      item->setData(prefix, kCompletionRole);
      item->setData(value, kValueRole);
      model->insertRow(row, item);
      changed = true;
      continue;
    }
    if (item->data(Qt::DisplayRole).toString() != text) {
      item->setData(text, Qt::DisplayRole);
      item->setToolTip(text);
    }
    if (item->data(kIconRole).toString() != icon) {
      item->setData(icon.isEmpty() ? QVariant() : QVariant(Screen_PixmapFromString(String::FromQString(icon))),
                    Qt::DecorationRole);
      item->setData(icon.isEmpty() ? QVariant() : QVariant(icon), kIconRole);
    }
    item->setData(prefix, kCompletionRole);
    item->setData(value, kValueRole);
  }
  if (static_cast<int>(n) < c) {
    model->removeRows(static_cast<int>(n) + (kept ? 1 : 0), c - static_cast<int>(n));
    changed = true;
  }
  if (!kept && m != 0) {
    auto* line = new QStandardItem();
    line->setFlags(Qt::NoItemFlags);
    line->setData(prefix, kCompletionRole);
    line->setData(QStringLiteral("separator"), Qt::AccessibleDescriptionRole);
    model->insertRow(m, line);
    changed = true;
  }
  splitCount_ = k;
  if (hasFocus() && popup->isVisible()) {
    popup->setCurrentIndex(model->index(p < 1 ? 0 : p, 0));
    if (changed) OpenCompleter();
  }
}

void Control_LineEditInstance::ReportActivated(const QModelIndex& index) {
  if (!completerModel_ || !index.isValid()) return;
  int r = index.row();
  if (valuesBound_) {
    QByteArray value = completerModel_->index(r, 0).data(kValueRole).toByteArray();
    if (!value.isEmpty()) {
      SelectValue(value);
      return;
    }
  }
  int k = static_cast<int>(splitCount_);
  int c = completerModel_->rowCount();
  int j = r;
  if (k != 0) {
    if (!valuesBound_) {
      if (r == k) return;   // the separator
      if (r > k) j = r - 1;
    } else if (k < c) {
      int s = c - k - 1;
      if (r == s) return;
      j = r > s ? r - c + k : r + k;
    }
  }
  ++pendingEvents_;
  Input_Event event;
  event.InitMouse(Input_Event::kDepress, j, 0, false, false, false, 0);
  SendEvent(event);
}

Control_CompleterItemDelegate::Control_CompleterItemDelegate(QAbstractItemView* view)
    : Control_ComboBoxDelegate(view, nullptr), view_(view) {}

void Control_CompleterItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                          const QModelIndex& index) const {
  QStyleOptionViewItem copy(option);
  copy.showDecorationSelected = true;
  if (view_ && index == view_->currentIndex()) copy.state |= QStyle::State_HasFocus;
  Control_ComboBoxDelegate::paint(painter, copy, index);
}

// --- the kind's events and seams --------------------------------------------------------

bool Control_HandleLineEditEvent(const Recno_Ref& object, const Input_Event& event) {
  switch (event.GetCode()) {
    case Input_Event::kText:
      return Control_InvokeChangeText(object, static_cast<uint32_t>(event.GetY() + 1), event.GetText());
    case Input_Event::kDepress:
      return Control_InvokeWithNatural(kControl_ActiveChanged, object, static_cast<uint32_t>(event.GetX() + 1));
    case Input_Event::kFocusRequest: return false;
    case Input_Event::kCut:
    case Input_Event::kCopy:
    case Input_Event::kPaste:
    case Input_Event::kSelectAll:
    case Input_Event::kEnd: return true;
    default: break;
  }
  if (event.IsPrintable()) return true;
  return Control_HandleOtherEvent(object, event);
}

void Control_ShowCompleter(QLineEdit* edit) {
  QCompleter* completer = edit ? edit->completer() : nullptr;
  if (!completer) return;
  if (Control_LineEditInstance* lineEdit = AsLineEdit(edit)) lineEdit->ConnectCompleter();
  // The popup takes the width of the field's parent and opens below it.
  QWidget* parent = edit->parentWidget();
  if (!parent) {
    completer->complete(QRect());
    return;
  }
  QPoint topLeft = edit->mapFrom(parent, QPoint(0, 0));
  QPoint bottomRight = edit->mapFrom(parent, QPoint(parent->width() - 1, parent->height() - 1));
  completer->complete(QRect(topLeft, bottomRight));
}

void Control_InstallLineEditHooks() {
  static const Window_LineEditHooks hooks = {
      [](QWidget* widget) {
        Control_LineEditInstance* edit = AsLineEdit(widget);
        return edit && (FlagsOf(edit->GetObject()) & kAcceptsLinks) != 0;
      },
      [](QWidget* widget, const QString& text) {
        if (Control_LineEditInstance* edit = AsLineEdit(widget)) edit->TakeLink(text);
      },
      [](const QWidget* widget) {
        auto* edit = dynamic_cast<const Control_LineEdit*>(widget);
        return edit && edit->NoFrameWhenReadOnly();
      },
  };
  Window_SetLineEditHooks(&hooks);
}
