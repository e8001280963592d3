// render/control_label.cpp - the label control.
#include "render/control_label.h"

#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QFontMetrics>
#include <QMenu>
#include <QStyle>
#include <QTextDocument>
#include <QUrl>
#include <QWhatsThis>

#include "error/errors.h"
#include "render/fonts.h"
#include "render/gui.h"
#include "render/input.h"

namespace {

// Shows a text, fixed in its variant by flags read at construction, and keeps it matched to the
// application's values and the label's width. UpdateLayout reads style and text and passes them to
// SetText, which decides between plain, rich and link markup; an eliding label goes on through
// Elide, which runs again on each resize. Size hints follow the variant: an aligned label asks its
// scope control for the common width, and an eliding one reports the width of its whole text.
// UpdateState handles the tool tip, which Elide shares through ownToolTip_.
uint32_t FlagsOf(const Recno_Ref& object) {
  Recno_Ref flags = Control_Evaluate(kControl_Flags, object);
  return flags ? flags->ConstantValue() : 0;
}

// Only a leading tag counts: "<b>x</b>" or a text with a space before "<html>" stays plain.
bool AsksForRichText(const QString& text) {
  return text.startsWith(QLatin1String("<html>"), Qt::CaseInsensitive) ||
         text.startsWith(QLatin1String("<qt>"), Qt::CaseInsensitive);
}

}  // namespace

QString Control_PlainToolTip(const QString& text) {
  return Qt::mightBeRichText(text) ? Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal) : text;
}

Control_Label::Control_Label(QWidget* parent) : QLabel(parent) {
  // The slot is declared virtual in the class that has Q_OBJECT, so the connection reaches the
  // override in Control_LabelInstance.
  connect(this, SIGNAL(linkActivated(const QString&)), this, SLOT(LinkActivated(const QString&)));
}

Control_LabelInstance::Control_LabelInstance(const Recno_Ref& object, QWidget* parent)
    : Control_Label(parent), Control_Instance(object) {
  uint32_t flags = FlagsOf(object);
  aligned_ = flags & 32;
  eliding_ = flags & 64;
  linkMode_ = flags & 256;
  wordWrap_ = flags & 16;
  // QLabel's default format guesses markup from the text; plain is set so that nothing is guessed.
  setTextFormat(Qt::PlainText);
  // The first match wins: flags 32 + 128 + 8 give the style's form alignment, and 128 + 8 give
  // right alignment.
  if (aligned_) setAlignment(static_cast<Qt::Alignment>(style()->styleHint(QStyle::SH_FormLayoutLabelAlignment)));
  else if (flags & 128) setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  else if (flags & 8) setAlignment(Qt::AlignCenter);
  if (wordWrap_) {
    setWordWrap(true);
    SetSizePolicy(0x30001);
  }
}

Control_LabelInstance::~Control_LabelInstance() { Detach(); }

// The QLabel version is called on purpose: this class's own override asks ScopeControl, which is
// this label itself when it has no parent control, and the two would call each other without end.
int32_t Control_LabelInstance::GetLabelWidth() { return aligned_ ? QLabel::minimumSizeHint().width() : 0; }

void Control_LabelInstance::UpdateLabelGeometry() {
  if (aligned_) updateGeometry();
}

Control_Instance* Control_LabelInstance::ScopeControl() const {
  // The nearest label scope above, or the topmost control: its label width is the widest of its aligned labels.
  Control_Instance* current = const_cast<Control_LabelInstance*>(this);
  while (Control_Instance* parent = current->GetParentControl()) {
    current = parent;
    if (parent->IsLabelScope()) break;
  }
  return current;
}

QSize Control_LabelInstance::sizeHint() const {
  QSize hint = QLabel::sizeHint();
  // The label may hold a shortened text at this moment; hinting that width would keep the layout
  // from ever giving it room for the whole.
  if (eliding_) hint.setWidth(fullWidth_);
  else if (aligned_) hint.setWidth(ScopeControl()->GetLabelWidth());
  return hint;
}

QSize Control_LabelInstance::minimumSizeHint() const {
  QSize base = QLabel::minimumSizeHint();
  int width = base.width();
  // An eliding label may shrink down to the dots, or to its text if that is narrower still.
  if (eliding_) width = std::min(width, QFontMetrics(font()).horizontalAdvance(QStringLiteral("...")));
  else if (aligned_) width = ScopeControl()->GetLabelWidth();
  int height = wordWrap_ ? heightForWidth(this->width()) : base.height();
  return QSize(width, height);
}

void Control_LabelInstance::SetText(const QString& text) {
  if (!linkMode_) {
    bool rich = AsksForRichText(text);
    setTextFormat(rich ? Qt::RichText : Qt::PlainText);
    // The label would read the files its markup names: it gets none.
    setText(rich ? Screen_SafeRichText(text) : text);
    return;
  }
  // The text goes inside markup, so "a < b" must become "a &lt; b" to be shown as written.
  QString body = text.toHtmlEscaped();
  if (FlagsOf(GetObject()) & 512) body = QStringLiteral("<b>") + body + QStringLiteral("</b>");
  QString style;
  if (!linkStyle_.isEmpty()) style = QStringLiteral(" style=\"") + linkStyle_.toHtmlEscaped() + QStringLiteral("\"");
  setTextFormat(Qt::RichText);
  setText(QStringLiteral("<html><a href=\"open()\"") + style + QStringLiteral(">") + body +
          QStringLiteral("</a></html>"));
}

void Control_LabelInstance::Elide() {
  QString elided = QFontMetrics(font()).elidedText(fullText_, Qt::ElideRight, width());
  if (elided == fullText_) {
    SetText(fullText_);
    if (!ownToolTip_) setToolTip(QString());
  } else {
    SetText(elided);
    // The tip shows what the dots hide; a tip given by the application is left in place.
    if (!ownToolTip_) setToolTip(Control_PlainToolTip(fullText_));
  }
}

void Control_LabelInstance::UpdateLayout() {
  ApplyStyle();
  ApplyFont();
  bool styleChanged = false;
  if (linkMode_) {
    QString linkStyle = ReadText(kControl_Icon, true);
    if (linkStyle != linkStyle_) {
      linkStyle_ = linkStyle;
      styleChanged = true;
    }
  }
  QString text = ReadText(kControl_Label, true);
  if (!eliding_) {
    // A link label shows its text inside the link's markup, so its own text is what it compares with.
    if (!styleChanged && text == (linkMode_ ? fullText_ : this->text())) return;
    SetText(text);
    if (linkMode_) fullText_ = text;
    // The new text may change the widest label width, so the scope is told to refresh its
    // geometry.
    if (aligned_) ScopeControl()->UpdateLabelGeometry();
    return;
  }
  if (!styleChanged && text == fullText_) return;
  // The whole text is set first because QLabel's hint measures what the label holds. Only then can
  // Elide shorten it to the current width. The style and font were applied above, so the measured
  // width fits them.
  SetText(text);
  fullText_ = text;
  fullWidth_ = QLabel::sizeHint().width();
  Elide();
}

void Control_LabelInstance::UpdateState() {
  if (QWhatsThis::inWhatsThisMode()) setWhatsThis(ReadText(kControl_Help));
  QString tip = ReadText(kControl_ToolTip);
  // An eliding label with no tip of its own is skipped, since an empty tip would wipe the one
  // Elide set.
  if (!eliding_ || !tip.isEmpty()) setToolTip(Control_PlainToolTip(tip));
  if (eliding_) {
    bool own = !tip.isEmpty();
    bool changed = own != ownToolTip_;
    ownToolTip_ = own;
    // When the application withdraws its tip, Elide puts the full-text tip back; it tests
    // ownToolTip_, which therefore must be updated first.
    if (changed && !own) Elide();
  }
}

void Control_LabelInstance::LinkActivated(const QString& link) {
  if (FlagsOf(GetObject()) & 1024) {
    QUrl url(link);
    QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("mailto")) {
      QDesktopServices::openUrl(url);
    } else {
      Log_Warning("Link not opened: %s", link.toUtf8().constData());
    }
    return;
  }
  Input_Event event;
  event.InitCode(Input_Event::kTrigger);
  SendEvent(event);
}

bool Control_LabelInstance::event(QEvent* event) {
  if (event->type() == QEvent::WhatsThisClicked) {
    Gui_FollowWhatsThisLink(event);
    return true;
  }
  return QLabel::event(event);
}

void Control_LabelInstance::resizeEvent(QResizeEvent* event) {
  if (eliding_) Elide();
  QLabel::resizeEvent(event);
}

void Control_LabelInstance::contextMenuEvent(QContextMenuEvent* event) {
  // Accepted even when there is no menu, so the event does not pass on to the parent widget.
  event->accept();
  if (QMenu* menu = MenuAt(1)) menu->popup(event->globalPos());
}

void Control_LabelInstance::showEvent(QShowEvent* event) {
  ApplyDeferred();
  QLabel::showEvent(event);
}
