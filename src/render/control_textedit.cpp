// render/control_textedit.cpp - the plain text edit: lines to blocks and block changes to events.
#include "render/control_textedit.h"

#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QWhatsThis>

#include <algorithm>
#include <unordered_map>
#include <cmath>
#include <vector>

#include "error/errors.h"
#include "events/depend.h"
#include "render/control_events.h"
#include "render/gui.h"
#include "render/input.h"

namespace {

// Keeps the blocks of a QPlainTextEdit and the application's lines in step in both directions.
// Towards the widget, UpdateContent reads the stale chunks and rewrites the blocks that differ,
// with settingContent_ set so that its own change notices are ignored. Towards the application, a
// change notice is compared with blockLengths_, which still describes the document before the
// edit, and becomes text and count events. Each such event is counted when sent, and UpdateContent
// does nothing until HandleEvent has counted them down to 0 and marked the object dirty.
// blockLengths_ must therefore match the document after every path that changes it.
uint32_t NaturalOf(const Recno_Ref& value) { return value ? value->ConstantValue() : 0; }
// QSizePolicy stretch factors go from 0 to 255. The limit is applied before the cast, so a huge
// value gives 255 and not a negative number.
int32_t Clamp255(uint32_t value) { return static_cast<int32_t>(std::min(value, 255u)); }

bool BindsInsertRemove() { return Control_Handle(kControl_InsertRemove) != nullptr; }

// The owner of the chunk items: a changed line tells the instance, found by its key, which may be gone.
class TextLines : public Depend {
 public:
  TextLines() : Depend("TEXTLINES") {}
  bool RecalculateItem(Depend_Key& key, uint32_t&, int32_t&, uint32_t) override {
    // key.object carries the instance's number as packed by EndChunk, not an address, so it must
    // never be dereferenced.
    auto found = instances.find(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(key.object)));
    if (found != instances.end()) found->second->ChunkChanged(key.number);
    key.object = nullptr;   // spent: the chunk's next read registers a new item
    return false;
  }
  std::unordered_map<uint32_t, Control_TextInstance*> instances;
  uint32_t lastKey = 0;
};

// Made on first use; it lives as long as the process, as every Depend's number does.
TextLines& Lines() {
  static TextLines* lines = new TextLines();
  return *lines;
}

// A line of the application is one block: a line break inside it would make blocks that no line stands for.
QString OneLine(QString text) {
  for (QChar& c : text) {
    char16_t u = c.unicode();
    // Each break becomes one space, so the length stays the same: a carriage return with a line
    // feed gives two spaces.
    if (u == '\n' || u == '\r' || u == 0x2028 || u == 0x2029) c = QLatin1Char(' ');
  }
  return text;
}

}  // namespace

Control_TextEdit::Control_TextEdit(QWidget* parent) : QPlainTextEdit(parent) {
  // These connections belong to the present document and its layout. Replacing either would leave
  // the new one without change notices.
  connect(document(), &QTextDocument::contentsChange, this, &Control_TextEdit::ContentsChange);
  connect(this, &QPlainTextEdit::copyAvailable, this, &Control_TextEdit::CopyAvailable);
  connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
          &Control_TextEdit::DocumentSizeChanged);
}

Control_TextInstance::Control_TextInstance(const Recno_Ref& object) : Control_Instance(object) {
  // Numbers start at 1 and count up without reuse when an instance goes, so an item left by a
  // deleted instance does not find a newer one.
  key_ = ++Lines().lastKey;
  Lines().instances[key_] = this;
}

Control_TextInstance::~Control_TextInstance() { Lines().instances.erase(key_); }

void Control_TextInstance::ChunkChanged(uint32_t chunk) {
  // An item can outlive its chunk. When a text shrinks from 200 lines to 60, four chunks become
  // one, and a late change of chunk 3 must not index past the end.
  if (chunk < stale_.size()) stale_[chunk] = true;
  GetFoundry()->MarkDirty(GetObject());
}

void Control_TextInstance::RestoreObject() {
  Control_Instance::RestoreObject();
  // A collection forgets every item: each chunk is read again.
  MarkAllStale();
}

void Control_TextInstance::MarkStale(int line) {
  size_t chunk = static_cast<size_t>(line / kControl_TextChunkLines);
  if (chunk < stale_.size()) stale_[chunk] = true;
}

void Control_TextInstance::MarkStaleFrom(int line) {
  for (size_t c = static_cast<size_t>(std::max(line, 0) / kControl_TextChunkLines); c < stale_.size(); ++c)
    stale_[c] = true;
}

void Control_TextInstance::MarkAllStale() { std::fill(stale_.begin(), stale_.end(), true); }

void Control_TextInstance::SetLineCount(int lines) {
  // Rounds up, so 65 lines make two chunks. The value true goes only to chunks that resize adds;
  // existing ones keep their state.
  stale_.resize(static_cast<size_t>((lines + kControl_TextChunkLines - 1) / kControl_TextChunkLines), true);
}

// The mark is taken before the chunk's reads and handed to RegisterItem after them, which ties the
// reads in between to the chunk's item.
uint32_t Control_TextInstance::BeginChunk() { return Depend_ReadMark(); }

void Control_TextInstance::EndChunk(size_t chunk, uint32_t mark, int lines) {
  Lines().RegisterItem(Depend_Key{static_cast<uint32_t>(chunk), reinterpret_cast<void*>(static_cast<uintptr_t>(key_))},
                       mark, 0, 0);
  // An unfinished value changes when it is finished, which the chunk's item hears.
  stale_[chunk] = false;
  linesRead_ += static_cast<uint64_t>(std::max(lines, 0));
}

void Control_TextInstance::NoteCopyAvailable(bool available) {
  copyAvailable_ = available;
  QueryChanged(kControl_Selection);
}

bool Control_TextInstance::HandleEvent(const Input_Event& event, bool forced) {
  bool result = Control_HandleTextEditEvent(GetObject(), event);
  // Only these two kinds are counted when sent, so only they are counted down. An edit that sent
  // three events leaves the document alone until the third is handled; marking the object dirty
  // then brings the refresh that was held back.
  if ((event.Is(Input_Event::kDepress) || event.Is(Input_Event::kText)) && (result || forced)) {
    if (pendingEvents_ > 0 && --pendingEvents_ == 0) GetFoundry()->MarkDirty(GetObject());
  }
  // Runs for every event, whatever the result; codes other than the four edit commands do nothing
  // there.
  EditCommand(event.GetCode());
  return result;
}

bool Control_TextInstance::AnswerEvent(QEvent* event, bool readOnly, bool& answer) {
  switch (event->type()) {
    case QEvent::ShortcutOverride:
      // The text edit would claim the Undo key for itself. Answering false without asking it
      // leaves the key to the window's shortcuts.
      if (!static_cast<QKeyEvent*>(event)->matches(QKeySequence::Undo)) return false;
      answer = false;
      return true;
    case QEvent::WhatsThisClicked:
      Gui_FollowWhatsThisLink(event);
      answer = true;
      return true;
    case QEvent::Paint:
      // Paint events that arrive here are for the frame; the text is painted through the
      // viewport's own events.
      if (!readOnly) return false;
      answer = true;
      return true;
    default: return false;
  }
}

bool Control_TextInstance::ReadWeightsAndRows() {
  QWidget* widget = GetWidget();
  QSizePolicy policy = widget->sizePolicy();
  policy.setHorizontalStretch(Clamp255(NaturalOf(ReadMember(kControl_XWeight, true))));
  policy.setVerticalStretch(Clamp255(NaturalOf(ReadMember(kControl_YWeight, true))));
  SetSizePolicy(Control_PackSizePolicy(policy));
  // The limit comes before the cast, so a negative count read as unsigned gives 100000, and the
  // height computed from it stays within an int.
  int32_t rows = static_cast<int32_t>(std::min(NaturalOf(ReadMember(kControl_MaxRows, true)), 100000u));
  if (rows == maxRows_) return false;
  maxRows_ = rows;
  return true;
}

void Control_TextInstance::SendFocus(bool in) {
  Input_Event input;
  input.InitKey(in ? Input_Event::kFocusIn : Input_Event::kFocusOut, false, false, false);
  SendEvent(input);
}

Control_TextEditInstance::Control_TextEditInstance(const Recno_Ref& object, QWidget* parent)
    : Control_TextEdit(parent), Control_TextInstance(object) {
  // The application holds the text: undoing would bring back lines it has since replaced.
  document()->setUndoRedoEnabled(false);
  setTabChangesFocus(true);
}

Control_TextEditInstance::~Control_TextEditInstance() { Detach(); }

// --- updates ----------------------------------------------------------------------------

void Control_TextEditInstance::UpdateLayout() {
  ApplyStyle();
  ApplyFont();
  // The row limit must be read first, because it decides whether the content is updated here or in
  // UpdateState; one refresh pass does it in just one of the two.
  if (ReadWeightsAndRows()) UpdateHeight();
  // With a height limit the content takes part in the layout, because the height follows it.
  if (MaxRows() != 0) UpdateContent();
}

void Control_TextEditInstance::UpdateState() {
  setEnabled(ReadBool(kControl_Enabled));
  ApplyFocusable(*this, Qt::StrongFocus);
  // The help text is read only in What's This mode, so otherwise a change to it causes no refresh
  // here.
  if (QWhatsThis::inWhatsThisMode()) setWhatsThis(ReadText(kControl_Help));
  setToolTip(ReadText(kControl_ToolTip));
  if (MaxRows() == 0) UpdateContent();
}

void Control_TextEditInstance::UpdateHeight() {
  if (MaxRows() == 0) {
    setMinimumHeight(0);
    setMaximumHeight(QWIDGETSIZE_MAX);
    return;
  }
  // A plain text layout's document height is its line count.
  int lines = static_cast<int>(std::lround(document()->documentLayout()->documentSize().height())) + 1;
  // With a limit of 5 and a document of 3 lines, lines is 4 and so is rows. At a margin of 4 and a
  // line spacing of 16 the height is 4 + 64 + 2 = 70; from four lines on it stays at 86. The
  // document's size signal also leads here, so the height follows typing.
  int rows = std::min(MaxRows(), lines);
  int height = static_cast<int>(document()->documentMargin()) + rows * fontMetrics().lineSpacing() + 2;
  setMinimumHeight(height);
  setMaximumHeight(height);
}

void Control_TextEditInstance::UpdateContent() {
  // Until the application has handled the user's edits its lines are older than the document, and
  // writing them would undo what was typed.
  if (EventsPending()) return;
  uint32_t count = ReadCount(UINT32_MAX, true);
  bool capped = count > kControl_TextLineLimit;
  int n = static_cast<int>(std::min(count, kControl_TextLineLimit));
  int shown = n == 0 ? 1 : n;
  // Lines at and after the old end are new or gone, and a count of 0 shows one empty line.
  if (shown != shownLines_ || n == 0) MarkStaleFrom(std::min(shown, std::max(shownLines_, 0)) - 1);
  SetLineCount(shown);
  shownLines_ = shown;
  QTextDocument* doc = document();
  // Change notices are ignored from here on, so the code below must keep blockLengths_ right by
  // itself.
  settingContent_ = true;
  if (doc->blockCount() > shown && !capped) {
    // Removing the text from the first surplus block to the end leaves that block behind, empty.
    // With 5 blocks and 3 to show, 4 remain, and deleting the separator before the last gives 3.
    QTextCursor cursor(doc->findBlockByNumber(shown));
    cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    blockLengths_.erase(blockLengths_.begin() + std::min<qsizetype>(shown, blockLengths_.size()), blockLengths_.end());
    if (doc->blockCount() != shown) {
      if (doc->blockCount() != shown + 1) Error_Raise(7, "render/control", __LINE__);
      cursor.deletePreviousChar();
    }
  }
  ReadStaleChunks(shown, [&](int first, int end) { ReadLines(first, end, n == 0); });
  settingContent_ = false;
}

void Control_TextEditInstance::ReadLines(int first, int end, bool empty) {
  QTextDocument* doc = document();
  QTextBlock block = doc->findBlockByNumber(first);
  for (int j = first; j < end; ++j) {
    QString text;
    if (!empty) {
      Recno_Ref value = ReadAt(kControl_LabelAt, static_cast<uint32_t>(j + 1));
      if (value) text = OneLine(value->StringValue().ToQString());
    }
    if (j < doc->blockCount()) {
      // A block with the right text is not touched, which keeps the user's cursor and selection in
      // it.
      if (block.text() != text) {
        QTextCursor cursor(block);
        cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        cursor.insertText(text);
        // The block is fetched again by number, since the handle was taken before the document
        // changed.
        block = doc->findBlockByNumber(j);
      }
      // A block's length includes its separator, which blockLengths_ leaves out.
      blockLengths_[j] = block.length() - 1;
      block = block.next();
      continue;
    }
    QTextCursor cursor(doc);
    cursor.movePosition(QTextCursor::End);
    // The end of the document is normally in block j - 1 here, so a new block is opened for line
    // j. Its length is appended below, which keeps one entry per block.
    if (cursor.blockNumber() != j) {
      if (cursor.blockNumber() != j - 1)
        Log_Warning("Context_TextEditInstance::UpdateContent c.blockNumber() != pos - 1 ... %d != %d",
                    cursor.blockNumber(), j - 1);
      cursor.insertBlock();
    }
    cursor.insertText(text);
    blockLengths_.append(cursor.block().length() - 1);
  }
}

// --- the user's changes -----------------------------------------------------------------

bool Control_TextEditInstance::FirstBlockAt(int position, int& block, int& start) const {
  // c is the start of block j, and the 1 added for each block is its separator. With lengths 3 and
  // 5, position 3 is still in block 0, position 4 is the start of block 1, and position 10 lies
  // past the end, giving block 2 and start 10.
  int c = 0;
  for (int j = 0; j < blockLengths_.size(); ++j) {
    if (c + blockLengths_[j] >= position) {
      block = j;
      start = c;
      return true;
    }
    c += blockLengths_[j] + 1;
  }
  block = static_cast<int>(blockLengths_.size());
  start = c;
  return false;
}

void Control_TextEditInstance::SendBlockText(int block) {
  // Counted before sending, so that the count is already right if the event is handled at once.
  CountEvent();
  // The application's answer may differ from what it is sent: the line is compared again.
  MarkStale(block);
  // InitText gets a view into this array, so the array has to live until SendEvent returns.
  QByteArray text = document()->findBlockByNumber(block).text().toUtf8();
  Input_Event event;
  event.InitText(block, std::string_view(text.constData(), static_cast<size_t>(text.size())));
  SendEvent(event);
}

void Control_TextEditInstance::SendBlockCount(int block, int count) {
  CountEvent();
  Input_Event event;
  // The block travels as x and the count as y, which Control_HandleTextEditEvent reads back.
  // Without Control_InsertRemove, x is 0 and y is the index of a vanished block.
  event.InitMouse(Input_Event::kDepress, block, count, false, false, false, 0);
  SendEvent(event);
}

void Control_TextEditInstance::ReportContentsChange(int position, int removed, int added) {
  if (settingContent_) return;
  // Control_HandleTextEditEvent tests the same binding to decide how to read a count event, so
  // both sides must agree.
  if (BindsInsertRemove()) ChangeWithBlockEvents(position, removed, added);
  else ChangeWithLineEvents(position, removed, added);
}

void Control_TextEditInstance::ChangeWithBlockEvents(int position, int removed, int added) {
  QTextDocument* doc = document();
  // Example: with lines abc and defgh, Enter after the a gives position 1, removed 0, added 1. The
  // old end block e is 0 and the new end block h is 1, so one inserted block is reported at block
  // 0, followed by the texts of blocks 0 and 1. The lengths go from 3, 5 to 1, 2, 5.
  int b = position + removed;   // the end of the removed range, in old positions
  int l = position + added;     // the end of the inserted range, in new positions
  int i = 0, start = 0;
  if (!FirstBlockAt(position, i, start)) {
    // The lengths are kept in step with the document, so this means they have diverged: start at the last.
    Log_Warning("Spurious ContentsChange changepos %d, removed %d, added %d, pos %d, charpos %d, blocks.size %u",
                position, removed, added, i, start, static_cast<unsigned>(blockLengths_.size()));
    i = static_cast<int>(blockLengths_.size()) - 1;
    start -= blockLengths_[i] + 1;
  }
  // The old end block: the removed range's last block (a range that ends at a block's start ends there).
  int e = i;
  // Walks the old lengths. Deleting the separator between abc and defgh gives b = 4, the start of
  // block 1, so e becomes 1: that block has been merged into block 0. The new end block is 0, and
  // the count sent is -1.
  for (int c = start; c + blockLengths_[e] < b && e + 1 < blockLengths_.size();) {
    c += blockLengths_[e] + 1;
    ++e;
    if (c == b) break;
  }
  // The new end block: the block of the new document that holds l.
  int h = i;
  // Walks the new document in the same way; length() already includes the separator. Reaching l
  // exactly still steps to the next block, because l is then that block's start.
  for (int c = start;;) {
    c += doc->findBlockByNumber(h).length();
    if (c <= l && h + 1 < doc->blockCount()) ++h;
    if (c >= l || h + 1 >= doc->blockCount()) break;
  }
  if (h != e) {
    int d = h - e;
    SendBlockCount(i, d);
    MarkStaleFrom(i);
    // Inserted entries are 0 only until the loop below fills them in; that loop also corrects the
    // entry left at i after a removal.
    if (d > 0) blockLengths_.insert(i, d, 0);
    else blockLengths_.erase(blockLengths_.begin() + i, blockLengths_.begin() + i - d);
  }
  for (int j = i; j <= std::min(h, doc->blockCount() - 1); ++j) {
    blockLengths_[j] = doc->findBlockByNumber(j).length() - 1;
    SendBlockText(j);
  }
}

void Control_TextEditInstance::ChangeWithLineEvents(int position, int removed, int added) {
  (void)added;
  QTextDocument* doc = document();
  int b = position + removed;
  int i = 0, c = 0;
  if (!FirstBlockAt(position, i, c))
    Log_Warning("Spurious ContentsChange changepos %d, removed %d, added %d, pos %d, charpos %d, blocks.size %u",
                position, removed, added, i, c, static_cast<unsigned>(blockLengths_.size()));
  int size = static_cast<int>(blockLengths_.size());
  int blocks = doc->blockCount();
  // The lengths are corrected only after all reports, because the loop below still needs the old
  // ones to find where the removed range ended.
  std::vector<int> reported;
  auto report = [&](int e) {
    reported.push_back(e);
    if (e < blocks) SendBlockText(e);
    else SendBlockCount(0, e);   // the block e no longer exists
    if (e >= blocks) MarkStaleFrom(e);
  };
  int e = i;
  // Reports the blocks the removed range touched. Joining abc and defgh sends the text of block 0
  // and then index 1 as vanished, since only one block is left.
  if (b >= c) {
    for (; e < size; ++e) {
      report(e);
      c += blockLengths_[e] + 1;
      if (b < c) {
        ++e;
        break;
      }
    }
  }
  // Every block whose content moved is sent again, and every vanished index is reported.
  if (size != blocks)
    for (; e < std::max(size, blocks); ++e) report(e);
  for (int j : reported) {
    if (j < blocks) {
      int length = doc->findBlockByNumber(j).length() - 1;
      if (j < blockLengths_.size()) blockLengths_[j] = length;
      else blockLengths_.append(length);
    } else if (blocks < blockLengths_.size()) {
      // Each vanished block removes the entry at the same index, as the next surplus entry moves
      // into its place.
      blockLengths_.removeAt(blocks);
    }
  }
}

bool Control_TextEditInstance::event(QEvent* event) {
  bool answer = false;
  if (AnswerEvent(event, isReadOnly(), answer)) return answer;
  return QPlainTextEdit::event(event);
}

void Control_TextEditInstance::focusInEvent(QFocusEvent* event) {
  SendFocus(true);
  QPlainTextEdit::focusInEvent(event);
}

void Control_TextEditInstance::focusOutEvent(QFocusEvent* event) {
  SendFocus(false);
  QPlainTextEdit::focusOutEvent(event);
}

void Control_TextEditInstance::showEvent(QShowEvent* event) {
  ApplyDeferred();
  QPlainTextEdit::showEvent(event);
}

// --- the kinds' events ------------------------------------------------------------------

bool Control_HandleTextEditEvent(const Recno_Ref& object, const Input_Event& event) {
  HolderRunTime_Base* naturals = Control_BuilderOf(kControl_NaturalBuilder);
  switch (event.GetCode()) {
    case Input_Event::kDepress: {
      AutoUnlocker frame;
      if (BindsInsertRemove()) {
        int32_t y = event.GetY();
        // Block events are sent only when the two end blocks differ, so a count of 0 is an error.
        if (y == 0) Error_Raise(7, "render/control", __LINE__);
        Recno_Ref at = Control_BuilderOf(kControl_ControlNaturalBuilder)
                           ->MakePair(object, naturals->MakeNatural(static_cast<uint32_t>(event.GetX() + 1)));
        // A removal arrives as a negative count: -2 becomes 1000002, while an insertion of 2 stays
        // 2.
        uint32_t count = y > 0 ? static_cast<uint32_t>(y) : static_cast<uint32_t>(1000000 - y);
        return Control_Invoke(kControl_InsertRemove,
                              Control_BuilderOf(kControl_SplitterBuilder)->MakePair(at, naturals->MakeNatural(count)));
      }
      // Here y is the index of a block that no longer exists, passed on as a line number counted
      // from 1.
      return Control_InvokeWithNatural(kControl_ChangeValue, object, static_cast<uint32_t>(event.GetY() + 1));
    }
    case Input_Event::kText:
      return Control_InvokeChangeText(object, static_cast<uint32_t>(event.GetY() + 1), event.GetText());
    case Input_Event::kCut:
    case Input_Event::kCopy:
    case Input_Event::kPaste:
    // Answered as handled without asking the application; HandleEvent then applies the command to
    // the widget.
    case Input_Event::kSelectAll: return true;
    default: break;
  }
  return Control_HandleOtherEvent(object, event);
}
