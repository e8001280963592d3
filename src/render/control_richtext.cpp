// render/control_richtext.cpp - the rich text edit: the widget, its elements both ways, the formatting
// operations and its images.
#include "render/control_richtext.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QKeySequence>
#include <QPalette>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextFrame>
#include <QTextList>
#include <QWhatsThis>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string_view>
#include <vector>

#include "error/errors.h"
#include "main/run.h"
#include "render/control_browser.h"
#include "render/control_events.h"
#include "render/control_gripband.h"
#include "render/control_textedit.h"
#include "render/fonts.h"
#include "render/gui.h"
#include "render/input.h"
#include "render/pixmaps.h"
#include "util/html.h"

namespace {

constexpr uint32_t kRawMode = 16;   // Control_Flags bit 4

uint32_t NaturalOf(const Recno_Ref& value) { return value ? value->ConstantValue() : 0; }
bool BindsInsertRemove() { return Control_Handle(kControl_InsertRemove) != nullptr; }

String Bytes(const QByteArray& bytes) { return String::FromBytes(bytes.constData(), static_cast<uint32_t>(bytes.size())); }
String Empty() { return String::FromBytes("", 0); }
std::string Utf8(const QString& text) { return text.toUtf8().toStdString(); }
QString FromUtf8(const String& text) { return QString::fromUtf8(text.data ? text.data : "", text.length); }

// The parts of an element text; without a NUL the whole text is the header.
void SplitElement(std::string_view text, std::string_view& header, std::string_view& inner) {
  size_t nul = text.find('\0');
  header = text.substr(0, nul);
  inner = nul == std::string_view::npos ? std::string_view() : text.substr(nul + 1);
}

// "<" header ">" inner "</" tag ">"; "<" header "/>" without inner HTML. No line feed follows: after the
// last element, or after one that is no block, the document would take it for a space of the text.
void AppendElementHtml(std::string& out, std::string_view text) {
  std::string_view header, inner;
  SplitElement(text, header, inner);
  if (header.empty()) header = "p";   // an absent element shows as an empty paragraph
  size_t tag = 0;
  while (tag < header.size() && std::isalnum(static_cast<unsigned char>(header[tag]))) ++tag;
  out += '<';
  out += header;
  if (inner.empty()) {
    out += "/>";
    return;
  }
  out += '>';
  out += inner;
  out += "</";
  out += header.substr(0, tag);
  out += '>';
}

Html_Parser Parse(const std::string& html) {
  Html_Parser parser;
  parser.Init(html.data(), static_cast<uint32_t>(html.size()));
  parser.ParseAll();
  return parser;
}

std::vector<int32_t> TopLevel(const Html_Parser& parser) {
  std::vector<int32_t> chain;
  for (int32_t i = parser.rootFirst; i >= 0; i = parser.elements[static_cast<size_t>(i)].nextSibling) chain.push_back(i);
  return chain;
}

std::string ElementText(const Html_Parser& parser, int32_t index) {
  const Html_Element& element = parser.elements[static_cast<size_t>(index)];
  std::string text(parser.text + element.namePosition, element.headerLength);
  text += '\0';
  text.append(parser.text + element.contentStart, element.contentLength);
  return text;
}

std::vector<std::string> ElementTexts(const Html_Parser& parser) {
  std::vector<std::string> texts;
  for (int32_t i : TopLevel(parser)) texts.push_back(ElementText(parser, i));
  return texts;
}

// Html_Diff over element texts (a header holds no NUL, so equal texts are equal headers and contents), or
// over the lines of raw HTML.
template <class Text>
Html_DiffResult DiffElements(const std::vector<Text>& now, const std::vector<Text>& old) {
  size_t leading = 0;
  while (leading < now.size() && leading < old.size() && now[leading] == old[leading]) ++leading;
  size_t trailing = 0;
  while (trailing < now.size() - leading && trailing < old.size() - leading &&
         now[now.size() - 1 - trailing] == old[old.size() - 1 - trailing])
    ++trailing;
  size_t middleNow = now.size() - leading - trailing;
  size_t middleOld = old.size() - leading - trailing;
  return {static_cast<uint32_t>(leading), static_cast<uint32_t>(middleNow),
          static_cast<int32_t>(middleNow) - static_cast<int32_t>(middleOld)};
}

// The element texts of a whole document's body.
std::vector<std::string> BodyElements(const std::string& html) {
  Html_Parser parser = Parse(html);
  Html_EnterBody(parser);
  return ElementTexts(parser);
}

std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  if (text.empty()) return lines;
  for (size_t start = 0;;) {
    size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return lines;
}

// Whether a block of the document may be in a list: a list's format stays among the document's formats
// after the list is gone, so this errs towards yes.
bool MayHoldLists(const QTextDocument& document) {
  const QList<QTextFormat> formats = document.allFormats();
  return std::any_of(formats.begin(), formats.end(), [](const QTextFormat& format) { return format.isListFormat(); });
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  return true;
}

const QRegularExpression& WebAddress() {
  static const QRegularExpression pattern(
      QStringLiteral(
          R"(^(?:(?:https?|ftp)://)?(?:\S+(?::\S*)?@)?(?:(?!(?:10|127)(?:\.\d{1,3}){3})(?!(?:169\.254|192\.168)(?:\.\d{1,3}){2})(?:[1-9]\d?|1\d\d|2[01]\d|22[0-3])(?:\.(?:1?\d{1,2}|2[0-4]\d|25[0-5])){2}(?:\.(?:[1-9]\d?|1\d\d|2[0-4]\d|25[0-4]))|(?:(?:[a-z0-9]-*)*[a-z0-9]+)(?:\.(?:[a-z0-9]-*)*[a-z0-9]+)*(?:\.(?:[a-z]{2,}))\.?)(?::\d{2,5})?(?:[/?#]\S*)?$)"),
      QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption |
          QRegularExpression::MultilineOption);
  return pattern;
}

// The characters that end a web address typed into the text, and that make it a link.
bool IsLinkSeparator(QChar c) { return QStringView(u" (),;[]{}").contains(c); }

struct Shortcut {
  int key;
  Qt::KeyboardModifiers modifiers;
  const char* name;
};
const Shortcut kShortcuts[] = {
    {Qt::Key_B, Qt::ControlModifier, "Ctrl+B"},
    {Qt::Key_I, Qt::ControlModifier, "Ctrl+I"},
    {Qt::Key_U, Qt::ControlModifier, "Ctrl+U"},
    {Qt::Key_Plus, Qt::ControlModifier, "Ctrl++"},
    {Qt::Key_Minus, Qt::ControlModifier, "Ctrl+-"},
    {Qt::Key_Bar, Qt::ControlModifier | Qt::AltModifier, "Alt+Ctrl+|"},
    {Qt::Key_T, Qt::ShiftModifier | Qt::ControlModifier, "Shift+Ctrl+T"},
    {Qt::Key_V, Qt::ShiftModifier | Qt::ControlModifier, "Shift+Ctrl+V"},
    {Qt::Key_Bar, Qt::ControlModifier, "Ctrl+|"},
    {Qt::Key_BraceLeft, Qt::ControlModifier, "Ctrl+{"},
    {Qt::Key_BraceRight, Qt::ControlModifier, "Ctrl+}"},
    {Qt::Key_BracketLeft, Qt::ControlModifier, "Ctrl+["},
    {Qt::Key_BracketRight, Qt::ControlModifier, "Ctrl+]"},
};

QTextListFormat::Style MarkerStyle(QChar marker) {
  switch (marker.unicode()) {
    case '1': return QTextListFormat::ListDecimal;
    case 'A': return QTextListFormat::ListUpperAlpha;
    case 'a': return QTextListFormat::ListLowerAlpha;
    case 'I': return QTextListFormat::ListUpperRoman;
    case 'i': return QTextListFormat::ListLowerRoman;
    default: return QTextListFormat::ListStyleUndefined;
  }
}

// Takes the block out of its list.
void LeaveList(QTextCursor& cursor) {
  if (QTextList* list = cursor.currentList()) list->remove(cursor.block());
  QTextBlockFormat format = cursor.blockFormat();
  format.setObjectIndex(-1);
  cursor.setBlockFormat(format);
}

String ColourName(const QBrush& brush) {
  if (brush.style() == Qt::NoBrush) return Empty();
  return Bytes(brush.color().name(QColor::HexRgb).toUpper().toLatin1());
}

QBrush BrushOf(const String& colour) {
  if (colour.length == 0) return QBrush();
  return QBrush(QColor::fromString(FromUtf8(colour)));
}

}  // namespace

uint32_t Control_ImageSizeLimit() { return Run_GetImageSizeLimit(); }

Control_RichTextEdit::Control_RichTextEdit(QWidget* parent) : QTextBrowser(parent) {
  connect(this, &QTextEdit::copyAvailable, this, &Control_RichTextEdit::CopyAvailable);
  connect(this, &QTextEdit::selectionChanged, this, &Control_RichTextEdit::TextSelectionChanged);
  connect(this, &QTextBrowser::anchorClicked, this, &Control_RichTextEdit::AnchorClicked);
}

Control_RichTextEditInstance::Control_RichTextEditInstance(const Recno_Ref& object, QWidget* parent)
    : Control_RichTextEdit(parent), Control_TextInstance(object), gripBand_(nullptr), document_(new Control_TextDocument(this)) {
  // The document's signals reach the slots only once this instance exists: they are virtual.
  setDocument(document_);
  // contentsChange comes before contentsChanged: the positions are known when the change is looked at.
  connect(document_, &QTextDocument::contentsChange, this,
          [this](int position, int removed, int added) { NoteChange(position, removed, added); });
  connect(document_, &QTextDocument::contentsChanged, this, &Control_RichTextEdit::ContentsChanged);
  connect(document_->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
          &Control_RichTextEdit::DocumentSizeChanged);
  document_->setDefaultStyleSheet(QStringLiteral("p, li { white-space: pre-wrap; }"));
  // The application holds the text: undoing would bring back elements it has since replaced.
  document_->setUndoRedoEnabled(false);
  setTabChangesFocus(true);
  setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
  setOpenLinks(false);
  setOpenExternalLinks(false);
  gripBand_ = new Control_GripBand(this);
  connect(this, &QTextEdit::cursorPositionChanged, this, &Control_RichTextEdit::UpdateGripBand);
  connect(this, &QTextEdit::textChanged, this, &Control_RichTextEdit::UpdateGripBand);
  connect(this, &QTextEdit::currentCharFormatChanged, this, &Control_RichTextEdit::UpdateGripBand);
  connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &Control_RichTextEdit::UpdateGripBand);
  connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, &Control_RichTextEdit::UpdateGripBand);
  connect(gripBand_, &Control_ResizableWidget::ResizeFinished, this, &Control_RichTextEdit::ResizeImage);
}

Control_RichTextEditInstance::~Control_RichTextEditInstance() {
  Detach();
  // The document goes with the widget; its last notices must not reach a half-destroyed instance.
  document_->disconnect(this);
  disconnect(this, nullptr, this, nullptr);
}

// --- updates ----------------------------------------------------------------------------

void Control_RichTextEditInstance::UpdateLayout() {
  ApplyStyle();
  QString style = ReadText(kControl_Style, true);
  if (!style.isEmpty() || paletteColoured_) {
    static const QRegularExpression colour(QStringLiteral("[^\\w\\-]color: ([^;]+);"));
    QPalette palette;
    QRegularExpressionMatch match = colour.match(style);
    if (match.hasMatch()) {
      palette.setBrush(QPalette::All, QPalette::Text, QBrush(QColor::fromString(match.captured(1))));
      paletteColoured_ = true;
    } else {
      paletteColoured_ = false;
    }
    setPalette(palette);
  }
  ApplyFont();
  if (ReadWeightsAndRows()) UpdateHeight();
  // With a height limit the content takes part in the layout, because the height follows it.
  if (MaxRows() != 0) UpdateContent(false);
}

void Control_RichTextEditInstance::UpdateHeight() {
  if (MaxRows() == 0) {
    setMinimumHeight(0);
    setMaximumHeight(QWIDGETSIZE_MAX);
    return;
  }
  int text = static_cast<int>(std::lround(document_->documentLayout()->documentSize().height()));
  int height = std::min(MaxRows() * fontMetrics().lineSpacing(), text) + static_cast<int>(document_->documentMargin()) + 2;
  setMinimumHeight(height);
  setMaximumHeight(height);
}

void Control_RichTextEditInstance::UpdateState() {
  setEnabled(ReadBool(kControl_Enabled));
  if (ApplyFocusable(*this, Qt::WheelFocus)) {
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard | Qt::LinksAccessibleByMouse |
                            Qt::TextEditable);
  } else {
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    gripBand_->hide();
  }
  if (QWhatsThis::inWhatsThisMode()) setWhatsThis(ReadText(kControl_Help));
  setToolTip(ReadText(kControl_ToolTip));
  uint32_t active = NaturalOf(ReadMember(kControl_Active, true));
  setAutoFormatting((active & 1) ? QTextEdit::AutoBulletList : QTextEdit::AutoNone);
  autoList_ = active & 2;
  autoLink_ = active & 4;
  QTextOption option = document_->defaultTextOption();
  bool show = active & 8;
  if (show != bool(option.flags() & QTextOption::ShowTabsAndSpaces)) {
    QTextOption::Flags flags = option.flags();
    flags.setFlag(QTextOption::ShowTabsAndSpaces, show);
    flags.setFlag(QTextOption::ShowLineAndParagraphSeparators, show);
    option.setFlags(flags);
    document_->setDefaultTextOption(option);
  }
  bool imageChanged = document_->RefreshPictures(resourceCache_);
  if (MaxRows() == 0 || imageChanged) UpdateContent(imageChanged);
}

// --- content: the application's elements to the document -----------------------------------

void Control_RichTextEditInstance::UpdateContent(bool force) {
  if (EventsPending()) return;
  uint32_t n = ReadCount(UINT32_MAX, true);
  // A broken count (a negative one read unsigned): nothing is taken away from what is shown.
  if (n > kControl_TextLineLimit) return;
  bool raw = NaturalOf(ReadMember(kControl_Flags, true)) & kRawMode;
  // The other mode reads every element otherwise (raw: only its part after the NUL).
  if (raw != shownRaw_) MarkAllStale();
  size_t count = n, known = shownElements_.size();
  bool differs = count != known;
  if (differs) {
    MarkStaleFrom(static_cast<int>(std::min(count, known)));
    shownElements_.resize(count);
  }
  SetLineCount(static_cast<int>(count));
  // Only the stale chunks are read: after the user's edit has been taken over, the reported element's
  // chunk alone, and it usually matches what the document shows.
  ReadStaleChunks(static_cast<int>(count), [&](int first, int end) {
    for (int i = first; i < end; ++i) {
      Recno_Ref value = ReadAt(kControl_LabelAt, static_cast<uint32_t>(i + 1));
      String text = value ? value->StringValue() : String();
      std::string_view element(text.data ? text.data : "", text.length);
      // Raw elements are compared by their lines: the part before the NUL is not the application's.
      if (raw) {
        std::string_view header;
        SplitElement(std::string_view(element), header, element);
      }
      std::string& shown = shownElements_[static_cast<size_t>(i)];
      if (element == shown) continue;
      shown.assign(element);
      differs = true;
    }
  });
  bool changed = force || raw != shownRaw_;
  if (!changed && differs) {
    // Elements the application took over as the document wrote them match the document itself.
    changed = raw || storedElements_ != shownElements_;
  }
  if (!changed) return;
  std::string html;
  for (size_t i = 0; i < shownElements_.size(); ++i) {
    if (!raw) {
      AppendElementHtml(html, shownElements_[i]);
      continue;
    }
    if (i) html += '\n';
    html += shownElements_[i];
  }
  SetDocument(html, !raw);
  shownRaw_ = raw;
}

void Control_RichTextEditInstance::SetDocument(const std::string& html, bool parsed) {
  settingContent_ = true;
  setHtml(QString::fromUtf8(html.data(), static_cast<qsizetype>(html.size())));
  if (html.empty()) setCurrentCharFormat(QTextCharFormat());
  settingContent_ = false;
  // What the document made of it, so that the next edit is compared with what the user sees.
  std::string whole = Utf8(document_->toHtml());
  if (parsed) {
    storedElements_ = BodyElements(whole);
    storedFont_ = document_->defaultFont();
    storedHtml_.clear();
  } else {
    storedElements_.clear();
    storedHtml_ = std::move(whole);
  }
  storedParsed_ = parsed;
  changeFrom_ = changeTo_ = -1;
  UpdateGripBand();
}

// --- content: the user's edits to the application -------------------------------------------

void Control_RichTextEditInstance::SendContent(int32_t code, int32_t x, int32_t y, const std::string& text) {
  CountEvent();
  Input_Event event;
  if (code == Input_Event::kText) event.InitText(y, text);
  else event.InitMouse(code, x, y, false, false, false, 0);
  SendEvent(event);
}

void Control_RichTextEditInstance::ContentsChanged() {
  if (settingContent_) return;
  AutoUnlocker frame;   // the mode's read
  if (NaturalOf(Control_Evaluate(kControl_Flags, GetObject())) & kRawMode) ChangedRaw(Utf8(document_->toHtml()));
  else if (!ChangedBlocks()) ChangedParsed(Utf8(document_->toHtml()));
  changeFrom_ = changeTo_ = -1;
}

void Control_RichTextEditInstance::NoteChange(int position, int removed, int added) {
  if (changeFrom_ < 0) {
    changeFrom_ = position;
    changeTo_ = position + added;
    return;
  }
  // The range noted so far, moved to the positions after this change.
  int to = changeTo_ > position + removed ? changeTo_ + added - removed : position + added;
  changeFrom_ = std::min(changeFrom_, position);
  changeTo_ = std::max(to, position + added);
}

// Reports the differing middle part and keeps the application's elements in step with it.
void Control_RichTextEditInstance::ReportDifference(size_t prefix, int32_t delta, size_t changed, size_t newCount,
                                                    size_t oldCount, const std::function<std::string(size_t)>& text,
                                                    const std::function<std::string(size_t)>& shown) {
  if (delta == 0 && changed == 0) return;
  if (BindsInsertRemove()) {
    if (delta != 0) SendContent(Input_Event::kDepress, static_cast<int32_t>(prefix), delta, std::string());
    for (size_t k = 0; k < changed; ++k) SendContent(Input_Event::kText, 0, static_cast<int32_t>(prefix + k), text(prefix + k));
  } else {
    // By index, as the plain text edit reports lines: every element whose index moved, then every index gone.
    size_t end = delta == 0 ? prefix + changed : newCount;
    for (size_t k = prefix; k < end; ++k) SendContent(Input_Event::kText, 0, static_cast<int32_t>(k), text(k));
    for (size_t k = newCount; k < oldCount; ++k)
      SendContent(Input_Event::kDepress, 0, static_cast<int32_t>(k), std::string());
  }
  // The reported elements are read again at the next refresh: an answer that differs from what was sent (a
  // refused edit) is shown; with elements inserted or removed, every one after them has moved.
  if (delta != 0) MarkStaleFrom(static_cast<int>(prefix));
  else
    for (size_t k = prefix; k < prefix + changed; ++k) MarkStale(static_cast<int>(k));
  if (shownElements_.size() == oldCount) {
    std::vector<std::string> middle;
    for (size_t k = 0; k < changed; ++k) middle.push_back(shown(prefix + k));
    size_t oldMiddle = static_cast<size_t>(static_cast<int64_t>(changed) - delta);
    auto at = shownElements_.begin() + static_cast<ptrdiff_t>(prefix);
    at = shownElements_.erase(at, at + static_cast<ptrdiff_t>(oldMiddle));
    shownElements_.insert(at, std::make_move_iterator(middle.begin()), std::make_move_iterator(middle.end()));
  } else {
    // Out of step (an empty document still has its one empty paragraph): the document's own elements.
    std::vector<std::string> next;
    for (size_t k = 0; k < newCount; ++k) next.push_back(shown(k));
    shownElements_ = std::move(next);
    MarkAllStale();
  }
  QueryChanged(kControl_Format);
}

void Control_RichTextEditInstance::ChangedRaw(const std::string& html) {
  std::vector<std::string_view> now = Lines(html), old = Lines(storedHtml_);
  Html_DiffResult diff = DiffElements(now, old);
  ReportDifference(diff.equalLeading, diff.sizeDifference, diff.firstChanged, now.size(), old.size(),
                   [&](size_t k) {
                     std::string element(1, '\0');
                     return element.append(now[k].data(), now[k].size());
                   },
                   [&](size_t k) { return std::string(now[k]); });
  storedHtml_ = html;
  storedElements_.clear();
  storedParsed_ = false;
}

void Control_RichTextEditInstance::ChangedParsed(const std::string& html) {
  std::vector<std::string> next = BodyElements(html);
  std::vector<std::string> old = storedParsed_ ? std::move(storedElements_) : ElementTexts(Parse(storedHtml_));
  Html_DiffResult diff = DiffElements(next, old);
  auto text = [&](size_t k) { return next[k]; };
  ReportDifference(diff.equalLeading, diff.sizeDifference, diff.firstChanged, next.size(), old.size(), text, text);
  storedElements_ = std::move(next);
  storedFont_ = document_->defaultFont();
  storedHtml_.clear();
  storedParsed_ = true;
}

// The changed blocks alone: the document's top-level units (a paragraph, or all the items of one list)
// that hold the noted change are copied into a scratch document with the same default font, whose HTML
// gives their element texts; the other elements are the stored ones. False, with nothing done, where
// this could differ from the whole document's HTML: no change noted, a frame (a table), a list whose items
// are not side by side, or two lists next to each other (which the HTML may nest).
bool Control_RichTextEditInstance::ChangedBlocks() {
  // A new default font changes no position but may change every element's HTML.
  if (wholeDocumentDiff_ || changeFrom_ < 0 || !storedParsed_ || document_->defaultFont() != storedFont_) return false;
  // An image's empty frame holds no block; any other (a table) is exported as an element of its own.
  for (QTextFrame* frame : document_->rootFrame()->childFrames())
    if (frame->firstPosition() <= frame->lastPosition() || frame->frameFormat().isTableFormat()) return false;
  QTextBlock first = document_->findBlock(changeFrom_);
  QTextBlock last = document_->findBlock(changeTo_);
  if (!first.isValid()) first = document_->lastBlock();
  if (!last.isValid()) last = document_->lastBlock();
  if (QTextList* list = first.textList()) first = list->item(0);
  if (QTextList* list = last.textList()) last = list->item(list->count() - 1);
  // The units before, inside and after the changed ones.
  size_t before = 0, inside = 0, after = 0;
  QTextList* open = nullptr;   // the list whose items are being passed
  const int firstNumber = first.blockNumber(), lastNumber = last.blockNumber();
  if (!MayHoldLists(*document_)) {
    // Every block is a unit of its own: nothing to walk.
    before = static_cast<size_t>(firstNumber);
    inside = static_cast<size_t>(lastNumber - firstNumber + 1);
    after = static_cast<size_t>(document_->blockCount() - 1 - lastNumber);
  } else {
    int seen = 0;
    bool lastWasList = false;
    int number = -1;
    for (QTextBlock b = document_->begin(); b.isValid(); b = b.next()) {
      ++number;
      QTextList* list = b.textList();
      if (open) {
        if (list != open) return false;
        if (++seen == open->count()) open = nullptr;
        continue;
      }
      if (list) {
        if (lastWasList || list->item(0) != b) return false;
        if (list->count() > 1) {
          open = list;
          seen = 1;
        }
      }
      lastWasList = list != nullptr;
      if (number < firstNumber) ++before;
      else if (number <= lastNumber) ++inside;
      else ++after;
    }
  }
  if (open || before + after > storedElements_.size()) return false;

  if (!scratch_) {
    scratch_ = new QTextDocument(this);
    scratch_->setUndoRedoEnabled(false);
  }
  scratch_->clear();
  if (scratch_->defaultFont() != document_->defaultFont()) scratch_->setDefaultFont(document_->defaultFont());
  int start = first.position();
  QTextCursor source(document_);
  // Inside an edit block a cursor that is moved does not lay out its line to find its x, which the
  // selection does not need. The block changes nothing, and its end's notice is ours.
  source.beginEditBlock();
  // From the separator before the first block, which carries that block's formats; the scratch
  // document's own first block stays an empty paragraph in front.
  source.setPosition(start > 0 ? start - 1 : 0);
  source.setPosition(last.position() + last.length() - 1, QTextCursor::KeepAnchor);
  QTextDocumentFragment fragment(source);
  settingContent_ = true;
  source.endEditBlock();
  settingContent_ = false;
  QTextCursor into(scratch_);
  into.insertFragment(fragment);
  if (start == 0) {
    // The document's first block has no separator before it: its formats are copied by hand.
    QTextCursor head(scratch_->begin());
    QTextBlockFormat format = first.blockFormat();
    format.setObjectIndex(-1);
    head.setBlockFormat(format);
    head.setBlockCharFormat(first.charFormat());
    if (QTextList* list = first.textList()) {
      QTextList* copied = scratch_->begin().next().textList();
      if (list->count() > 1 && copied) copied->add(scratch_->begin());
      else head.createList(list->format());
    }
  }
  std::vector<std::string> texts = BodyElements(Utf8(scratch_->toHtml()));
  size_t front = start > 0 ? 1 : 0;
  if (texts.size() != inside + front) return false;

  texts.erase(texts.begin(), texts.begin() + static_cast<ptrdiff_t>(front));
  // The new element list without copying it: the stored elements around the changed ones.
  const std::vector<std::string>& old = storedElements_;
  size_t oldCount = old.size(), newCount = before + inside + after;
  auto now = [&](size_t k) -> const std::string& {
    if (k < before) return old[k];
    if (k < before + inside) return texts[k - before];
    return old[k + oldCount - newCount];
  };
  // As DiffElements, with the runs known to be equal (the same stored elements on both sides) skipped.
  size_t least = std::min(oldCount, newCount);
  size_t leading = before;
  while (leading < least && now(leading) == old[leading]) ++leading;
  size_t trailing = std::min(after, least - leading);
  if (trailing == after)
    while (trailing < least - leading && now(newCount - 1 - trailing) == old[oldCount - 1 - trailing]) ++trailing;
  size_t middleNow = newCount - leading - trailing;
  int32_t delta = static_cast<int32_t>(middleNow) - static_cast<int32_t>(oldCount - leading - trailing);
  auto text = [&](size_t k) { return now(k); };
  ReportDifference(leading, delta, middleNow, newCount, oldCount, text, text);
  auto at = storedElements_.begin() + static_cast<ptrdiff_t>(before);
  at = storedElements_.erase(at, at + static_cast<ptrdiff_t>(oldCount - before - after));
  storedElements_.insert(at, std::make_move_iterator(texts.begin()), std::make_move_iterator(texts.end()));
  ++changedBlocksCount_;
  return true;
}

// --- events -----------------------------------------------------------------------------

void Control_RichTextEditInstance::AnchorClicked(const QUrl& url) {
  std::string message = "FOLLOW";
  message += '\0';
  message += url.toEncoded(QUrl::FullyEncoded).toStdString();
  message += '\0';
  AutoUnlocker frame;
  Run_DeliverMessage(message);
}

bool Control_RichTextEditInstance::event(QEvent* event) {
  bool answer = false;
  if (AnswerEvent(event, isReadOnly(), answer)) return answer;
  return QTextBrowser::event(event);
}

void Control_RichTextEditInstance::keyPressEvent(QKeyEvent* event) {
  for (const Shortcut& shortcut : kShortcuts) {
    if (event->key() != shortcut.key || event->modifiers() != shortcut.modifiers) continue;
    event->accept();
    Input_Event input;
    input.Parse(shortcut.name);
    SendEvent(input);
    return;
  }
  if (event->key() == Qt::Key_Space && event->modifiers() == (Qt::ShiftModifier | Qt::ControlModifier)) {
    QTextCursor cursor = textCursor();
    cursor.insertHtml(QStringLiteral("&nbsp;"));
    event->accept();
    return;
  }
  if (AutoList(event)) return;
  bool enter = (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier;
  bool separator = event->text().size() == 1 && IsLinkSeparator(event->text()[0]);
  if ((enter || separator) && autoLink_) AutoLinkBeforeCursor();
  QTextBrowser::keyPressEvent(event);
}

bool Control_RichTextEditInstance::AutoList(QKeyEvent* event) {
  QString typed = event->text();
  if (!autoList_ || (typed != QLatin1String(".") && typed != QLatin1String(")"))) return false;
  QTextCursor cursor = textCursor();
  if (cursor.currentList() || cursor.atBlockStart() || cursor.hasSelection()) return false;
  cursor.movePosition(QTextCursor::Left, QTextCursor::KeepAnchor);
  QString marker = cursor.selectedText();
  QTextListFormat::Style style = marker.size() == 1 ? MarkerStyle(marker[0]) : QTextListFormat::ListStyleUndefined;
  if (style == QTextListFormat::ListStyleUndefined || cursor.selectionStart() != cursor.block().position()) return false;
  cursor.beginEditBlock();
  cursor.removeSelectedText();
  QTextBlockFormat block = cursor.blockFormat();
  QTextListFormat list;
  list.setStyle(style);
  list.setNumberSuffix(typed);
  list.setIndent(block.indent() + 1);
  block.setIndent(0);
  cursor.setBlockFormat(block);
  cursor.createList(list);
  cursor.endEditBlock();
  setTextCursor(cursor);
  event->accept();
  return true;
}

void Control_RichTextEditInstance::AutoLinkBeforeCursor() {
  QTextCursor cursor = textCursor();
  if (cursor.atBlockStart() || cursor.hasSelection() || cursor.charFormat().isAnchor()) return;
  QString before = cursor.block().text().left(cursor.positionInBlock());
  if (before.size() <= 3) return;
  qsizetype cut = -1;
  for (qsizetype i = before.size() - 1; i >= 0 && cut < 0; --i)
    if (IsLinkSeparator(before[i])) cut = i;
  QString candidate = before.mid(cut + 1);
  if (candidate.isEmpty() || !WebAddress().match(candidate).hasMatch()) return;
  QTextCharFormat previous = cursor.charFormat();
  QTextCursor word = cursor;
  word.movePosition(QTextCursor::Left, QTextCursor::KeepAnchor, static_cast<int>(candidate.size()));
  QTextCharFormat link;
  link.setAnchor(true);
  link.setAnchorHref(word.selectedText());
  link.setUnderlineStyle(QTextCharFormat::SingleUnderline);
  link.setForeground(QGuiApplication::palette().link());
  word.mergeCharFormat(link);
  // Further typing is not part of the link.
  setCurrentCharFormat(previous);
}

void Control_RichTextEditInstance::focusInEvent(QFocusEvent* event) {
  SendFocus(true);
  QTextBrowser::focusInEvent(event);
}

void Control_RichTextEditInstance::focusOutEvent(QFocusEvent* event) {
  SendFocus(false);
  QTextBrowser::focusOutEvent(event);
}

void Control_RichTextEditInstance::contextMenuEvent(QContextMenuEvent* event) {
  event->accept();
  if (QMenu* menu = MenuAt(1)) menu->popup(event->globalPos());
}

void Control_RichTextEditInstance::showEvent(QShowEvent* event) {
  ApplyDeferred();
  QTextBrowser::showEvent(event);
}

// --- formatting at the cursor ---------------------------------------------------------------

uint32_t Control_RichTextEditInstance::GetCurrentIndent() {
  return static_cast<uint32_t>(textCursor().blockFormat().indent());
}

void Control_RichTextEditInstance::SetCurrentIndent(int32_t indent) {
  QTextBlockFormat format;
  format.setIndent(indent);
  textCursor().mergeBlockFormat(format);
}

String Control_RichTextEditInstance::GetCurrentFont() {
  QFont font = currentFont();
  std::string code = font.styleHint() == QFont::TypeWriter ? "NP" : font.styleHint() == QFont::Serif ? "SE" : "SS";
  if (font.weight() >= 501) code += 'B';
  if (font.style() != QFont::StyleNormal) code += 'I';
  if (font.underline()) code += 'U';
  if (font.strikeOut()) code += 'C';
  double base = document_->defaultFont().pointSizeF();
  int q = base > 0 ? static_cast<int>(font.pointSizeF() * 4 / base + 0.5) : 4;
  if (q < 2) q = 1;
  if (q != 4) code += std::to_string(q * 25) + "%";
  return String::FromBytes(code.data(), static_cast<uint32_t>(code.size()));
}

void Control_RichTextEditInstance::SetCurrentFont(String code) {
  Gui_FontSpec parsed;
  parsed.Parse(code);
  QFont base = document_->defaultFont();
  QFont font = base;
  if (parsed.family == 1 || parsed.family == 3) {
    font = QFont(QString::fromLatin1(parsed.family == 1 ? "Courier" : "Times"));
    font.setStyleHint(parsed.family == 1 ? QFont::TypeWriter : QFont::Serif);
    font.setPointSizeF(base.pointSizeF());
  }
  if (parsed.size > 0) font.setPointSizeF(parsed.size * 4.0 / 3.0);
  else if (parsed.size < 0) font.setPointSizeF(base.pointSizeF() * -static_cast<double>(parsed.size) / 100.0);
  if (parsed.bold) font.setWeight(QFont::Bold);
  if (parsed.italic) font.setItalic(true);
  if (parsed.underline) font.setUnderline(true);
  if (parsed.strikeOut) font.setStrikeOut(true);
  setCurrentFont(font);
}

String Control_RichTextEditInstance::GetCurrentForeground() { return ColourName(currentCharFormat().foreground()); }
String Control_RichTextEditInstance::GetCurrentBackground() { return ColourName(currentCharFormat().background()); }

void Control_RichTextEditInstance::SetCurrentForeground(String colour) {
  QTextCharFormat format;
  format.setForeground(BrushOf(colour));
  mergeCurrentCharFormat(format);
}

void Control_RichTextEditInstance::SetCurrentBackground(String colour) {
  QTextCharFormat format;
  format.setBackground(BrushOf(colour));
  mergeCurrentCharFormat(format);
}

String Control_RichTextEditInstance::GetCurrentAlignment() {
  Qt::Alignment alignment = textCursor().blockFormat().alignment() & Qt::AlignHorizontal_Mask;
  if (alignment == 0 || alignment == Qt::AlignLeft) return String::FromBytes("L", 1);
  if (alignment == Qt::AlignRight) return String::FromBytes("R", 1);
  if (alignment == Qt::AlignHCenter) return String::FromBytes("C", 1);
  if (alignment == Qt::AlignJustify) return String::FromBytes("J", 1);
  return Empty();
}

void Control_RichTextEditInstance::SetCurrentAlignment(String alignment) {
  if (alignment.length != 1) return;
  QTextBlockFormat format;
  switch (alignment.data[0]) {
    case 'C': format.setAlignment(Qt::AlignHCenter); break;
    case 'J': format.setAlignment(Qt::AlignJustify); break;
    case 'R': format.setAlignment(Qt::AlignRight); break;
    default: format.setAlignment(Qt::AlignLeft); break;
  }
  textCursor().mergeBlockFormat(format);
}

String Control_RichTextEditInstance::GetCurrentAnchorHref() {
  QTextCharFormat format = currentCharFormat();
  if (!format.isAnchor()) return String();
  return Bytes(format.anchorHref().toUtf8());
}

void Control_RichTextEditInstance::SetCurrentAnchorHref(String target) {
  QTextCharFormat format;
  if (target.length != 0) {
    format.setAnchor(true);
    format.setAnchorHref(FromUtf8(target));
    format.setUnderlineStyle(QTextCharFormat::SingleUnderline);
    format.setForeground(QGuiApplication::palette().link());
  } else {
    format.setAnchor(false);
    format.setAnchorHref(QString());
    format.setUnderlineStyle(QTextCharFormat::NoUnderline);
    format.setForeground(QBrush());
  }
  mergeCurrentCharFormat(format);
}

String Control_RichTextEditInstance::GetCurrentListStyle() {
  QTextList* list = textCursor().currentList();
  if (!list) return String();
  switch (list->format().style()) {
    case QTextListFormat::ListDisc: return String::FromBytes("D", 1);
    case QTextListFormat::ListCircle: return String::FromBytes("C", 1);
    case QTextListFormat::ListSquare: return String::FromBytes("S", 1);
    case QTextListFormat::ListDecimal: return String::FromBytes("1", 1);
    case QTextListFormat::ListLowerAlpha: return String::FromBytes("a", 1);
    case QTextListFormat::ListUpperAlpha: return String::FromBytes("A", 1);
    case QTextListFormat::ListLowerRoman: return String::FromBytes("i", 1);
    case QTextListFormat::ListUpperRoman: return String::FromBytes("I", 1);
    default: return Empty();
  }
}

void Control_RichTextEditInstance::SetCurrentListStyle(String style) {
  QTextCursor cursor = textCursor();
  if (style.length == 0) {
    LeaveList(cursor);
    return;
  }
  if (style.length != 1) return;
  QTextListFormat::Style list = QTextListFormat::ListUpperRoman;
  switch (style.data[0]) {
    case '1': list = QTextListFormat::ListDecimal; break;
    case 'A': list = QTextListFormat::ListUpperAlpha; break;
    case 'C': list = QTextListFormat::ListCircle; break;
    case 'D': list = QTextListFormat::ListDisc; break;
    case 'S': list = QTextListFormat::ListSquare; break;
    case 'a': list = QTextListFormat::ListLowerAlpha; break;
    case 'i': list = QTextListFormat::ListLowerRoman; break;
    default: break;
  }
  if (QTextList* current = cursor.currentList()) {
    QTextListFormat format = current->format();
    format.setStyle(list);
    current->setFormat(format);
  } else {
    cursor.createList(list);
  }
}

void Control_RichTextEditInstance::ClearFormat() {
  QTextCursor cursor = textCursor();
  cursor.beginEditBlock();
  cursor.setCharFormat(QTextCharFormat());
  cursor.setBlockCharFormat(QTextCharFormat());
  if (QTextList* list = cursor.currentList()) list->remove(cursor.block());
  cursor.setBlockFormat(QTextBlockFormat());
  cursor.endEditBlock();
  setCurrentCharFormat(QTextCharFormat());
}

void Control_RichTextEditInstance::PasteAsPlainText() {
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  if (data && data->hasText()) textCursor().insertText(data->text());
}

void Control_RichTextEditInstance::InsertImage(String image) {
  QTextImageFormat format;
  format.setName(FromUtf8(image));
  textCursor().insertImage(format);
}

// --- images -----------------------------------------------------------------------------

QVariant Control_RichTextEditInstance::loadResource(int type, const QUrl& name) {
  return Control_LoadPicture(*this, resourceCache_, type, name);
}

QImage Control_RichTextEditInstance::ImageOf(const QMimeData* source) const {
  if (source->hasUrls() && !source->urls().isEmpty() && source->urls().first().isLocalFile()) {
    QString path = source->urls().first().toLocalFile();
    QFileInfo info(path);
    // The file is outside input: its bytes are bounded before they are read, its pixels while they are decoded.
    if (info.isFile() && static_cast<uint64_t>(info.size()) <= kScreen_ImagePartLimit) {
      QFile file(path);
      if (file.open(QIODevice::ReadOnly)) {
        QByteArray bytes = file.readAll();
        QImage image = Screen_DecodeImage(std::string(bytes.constData(), static_cast<size_t>(bytes.size())));
        if (!image.isNull()) return image;
      }
    }
  }
  if (source->hasImage()) return qvariant_cast<QImage>(source->imageData());
  return QImage();
}

QByteArray Control_RichTextEditInstance::AllowedPng(const QImage& image, bool log) const {
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  if (!image.save(&buffer, "PNG")) return QByteArray();
  if (static_cast<uint64_t>(png.size()) > Control_ImageSizeLimit()) {
    if (log) Log_Warning("Image too big %u", static_cast<unsigned>(png.size()));
    return QByteArray();
  }
  return png;
}

std::string Control_RichTextEditInstance::UploadImage(const QImage& image, const QByteArray& png) {
  std::string key = Run_UploadImage(std::string(png.constData(), static_cast<size_t>(png.size())));
  if (!key.empty()) document_->addResource(QTextDocument::ImageResource, QUrl(QString::fromStdString(key)), image);
  return key;
}

bool Control_RichTextEditInstance::canInsertFromMimeData(const QMimeData* source) const {
  // A drag asks at every move: its data is decoded once.
  if (askedData_ != source || askedFormats_ != source->formats()) {
    QImage image = ImageOf(source);
    askedData_ = source;
    askedFormats_ = source->formats();
    askedImage_ = !image.isNull();
    askedAnswer_ = askedImage_ && !AllowedPng(image, false).isEmpty();
  }
  if (askedImage_) return askedAnswer_;
  return QTextBrowser::canInsertFromMimeData(source);
}

void Control_RichTextEditInstance::insertFromMimeData(const QMimeData* source) {
  askedData_ = nullptr;
  for (const QString& format : source->formats()) Log_Warning("insertFromMimeData %s", format.toLatin1().constData());
  QImage image = ImageOf(source);
  if (!image.isNull()) {
    QByteArray png = AllowedPng(image, true);
    if (png.isEmpty()) return;
    std::string key = UploadImage(image, png);
    if (key.empty()) return;   // without the application's image class there is nothing to name it by
    QTextImageFormat format;
    format.setName(QString::fromStdString(key));
    textCursor().insertImage(format);
    return;
  }
  std::string html = source->hasHtml() ? Utf8(source->html()) : std::string();
  Html_Parser parser = Parse(html);
  bool embedded = false;
  for (const Html_Image& src : parser.images)
    embedded = embedded || StartsWithNoCase(std::string_view(html).substr(src.offset, src.length), "data");
  if (!embedded) {
    QTextBrowser::insertFromMimeData(source);
    return;
  }
  InsertWithDataUris(html, parser);
}

void Control_RichTextEditInstance::InsertWithDataUris(const std::string& html, const Html_Parser& parser) {
  Log_Warning("Processing embedded images in rich text");
  // The rewritten HTML is taken whole: cutting it could split a tag or a UTF-8 sequence.
  std::string out;
  size_t copied = 0;
  for (const Html_Image& src : parser.images) {
    std::string_view value = std::string_view(html).substr(src.offset, src.length);
    if (!StartsWithNoCase(value, "data")) continue;
    out.append(html, copied, src.offset - copied);
    copied = src.offset + src.length;
    size_t comma = value.find(',');
    if (comma == std::string_view::npos) {
      Log_Warning("Data uri without comma!");
      continue;
    }
    QByteArray payload(value.data() + comma + 1, static_cast<qsizetype>(value.size() - comma - 1));
    bool base64 = comma >= 6 && StartsWithNoCase(value.substr(comma - 6, 6), "base64");
    QByteArray bytes = base64 ? QByteArray::fromBase64(payload) : QByteArray::fromPercentEncoding(payload);
    // Checked and decoded before anything is uploaded: a refused image leaves an empty src.
    if (static_cast<uint64_t>(bytes.size()) > Control_ImageSizeLimit()) {
      Log_Warning("Image too big %u", static_cast<unsigned>(bytes.size()));
      continue;
    }
    QImage image = Screen_DecodeImage(std::string(bytes.constData(), static_cast<size_t>(bytes.size())));
    if (image.isNull()) {
      Log_Warning("Cannot load data uri content as QImage");
      continue;
    }
    QByteArray png = AllowedPng(image, true);
    if (png.isEmpty()) continue;
    std::string key = UploadImage(image, png);
    out += key;
    Log_Warning("Uploaded data uri image %s", key.c_str());
  }
  out.append(html, copied, std::string::npos);
  textCursor().insertHtml(QString::fromUtf8(out.data(), static_cast<qsizetype>(out.size())));
}

// --- the grip band ----------------------------------------------------------------------

void Control_RichTextEditInstance::UpdateGripBand() {
  if (isReadOnly() || !gripBand_) return;
  QTextCursor cursor = textCursor();
  QTextCharFormat format = cursor.charFormat();
  if (cursor.hasSelection() || !format.isImageFormat()) {
    gripBand_->hide();
    return;
  }
  QTextImageFormat image = format.toImageFormat();
  QTextCursor before = cursor;
  if (!before.atBlockStart()) before.movePosition(QTextCursor::Left);
  QRect r = cursorRect(before);
  QRect band;
  band.setLeft(r.left() + 1);
  band.setTop(r.top() + 1);
  band.setBottom(r.bottom() + 1);
  int width = static_cast<int>(image.width());
  if (width == 0) width = qvariant_cast<QImage>(document_->resource(QTextDocument::ImageResource, QUrl(image.name()))).width();
  band.setWidth(width);
  gripBand_->setGeometry(band);
  gripBand_->show();
  gripBand_->raise();
}

void Control_RichTextEditInstance::ResizeImage(QRect geometry) {
  QTextCursor cursor = textCursor();
  if (!cursor.charFormat().isImageFormat()) return;
  QTextImageFormat image = cursor.charFormat().toImageFormat();
  image.setWidth(geometry.width());
  image.setHeight(geometry.height());
  cursor.setCharFormat(image);
  QTextCursor selection = cursor;
  selection.movePosition(selection.atBlockStart() ? QTextCursor::Right : QTextCursor::Left, QTextCursor::KeepAnchor);
  QTextCursor saved = textCursor();
  setTextCursor(selection);
  setCurrentCharFormat(image);
  setTextCursor(saved);
}
