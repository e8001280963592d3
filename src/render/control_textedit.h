// render/control_textedit.h - the plain text edit (Control_Type 21): a multi-line editor whose lines the
// application holds one by one.
//
// Line j (1-based) is Control_LabelAt(j) for j = 1 .. Control_Count, one
// document block each. The refresh rewrites only the blocks whose text
// differs and adds or removes blocks at the end; the user's edits come back
// from Qt's character-based change notice as block events: with
// Control_InsertRemove bound (mode A) the inserted or removed blocks first
// (Control_InsertRemove(first, count), removals as 1000000 + count), then
// Control_ChangeText for each changed block; without it (mode B)
// Control_ChangeText for every block from the changed one to the end of the
// change, and Control_ChangeValue for each block that no longer exists.
// While events are pending the refresh leaves the document alone.
//
// The lines are read in chunks of kControl_TextChunkLines, each chunk a
// dependency item of its own (the module's Depend "TEXTLINES"), so that a
// keystroke's refresh reads again only the chunks whose lines changed or
// were reported, not every line of a long text.
//
// Every line the application gives is shown: a count is not cut to a
// fixed number of lines, so no block the user typed is ever deleted from
// the document without an event. Only a count beyond kControl_TextLineLimit
// (a broken or negative count) is taken as that limit, and then no surplus
// block is removed either.
#pragma once

#include <QList>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "render/control.h"
#include "render/input.h"

// The most lines a count is read as (a negative count, taken as unsigned, would otherwise be 4294967295).
constexpr uint32_t kControl_TextLineLimit = 1000000;
// The lines of one dependency item.
constexpr int kControl_TextChunkLines = 64;

// What the plain and the rich text edit share: the application's lines (the
// rich text's elements) read in chunks of kControl_TextChunkLines, each
// chunk under a dependency item of its own (the module's Depend
// "TEXTLINES"), so that a keystroke's refresh reads again only the chunks
// whose lines changed or were reported; the count of content events on
// their way to the application; and the last copy availability. A line
// the control reports is marked stale, so that the next refresh compares
// it with the application's answer and a refused edit is shown reverted.
class Control_TextInstance : public Control_Instance {
 public:
  explicit Control_TextInstance(const Recno_Ref& object);
  ~Control_TextInstance() override;

  // The content events counted down as they are handled (the object marked dirty at 0), then the edit commands.
  bool HandleEvent(const Input_Event& event, bool forced) override;
  bool HasSelection() override { return copyAvailable_; }
  void RestoreObject() override;
  // A line of the chunk changed: the chunk is read again at the next refresh.
  void ChunkChanged(uint32_t chunk);

  // For tests and diagnostics.
  int32_t Pending() const { return pendingEvents_; }
  // The lines read from the application so far.
  uint64_t LinesRead() const { return linesRead_; }

 protected:
  // Cut, Copy, Paste and SelectAll applied to the widget (Control_ApplyEditCommand).
  virtual void EditCommand(int32_t code) = 0;
  void NoteCopyAvailable(bool available);
  // The widget events both edits treat alike: Undo left to the window (the document keeps no undo
  // history), a clicked What's This link, no frame painted while read-only. True when answered, with
  // the answer in `answer`; the rest go to the widget's base class.
  bool AnswerEvent(QEvent* event, bool readOnly, bool& answer);
  // FOCUSIN or FOCUSOUT to the application, before the widget's base class sees the focus change.
  void SendFocus(bool in);
  // The weights into the size policy and Control_MaxRows into MaxRows(); true when the row limit changed.
  bool ReadWeightsAndRows();
  int32_t MaxRows() const { return maxRows_; }
  // Control_Focusable: editable with the policy, or read-only with click focus; whether it is focusable.
  template <class Edit>
  bool ApplyFocusable(Edit& edit, Qt::FocusPolicy policy) {
    bool focusable = ReadBool(kControl_Focusable);
    edit.setReadOnly(!focusable);
    if (focusable) SetFocusPolicy(policy);
    else if (edit.focusPolicy() != Qt::ClickFocus) SetFocusPolicy(Qt::ClickFocus);
    edit.setAttribute(Qt::WA_MacShowFocusRect, focusable);
    return focusable;
  }
  // One more content event on its way.
  void CountEvent() { ++pendingEvents_; }
  bool EventsPending() const { return pendingEvents_ != 0; }
  // The chunks to read again: the one of the line, or every one from the line's on.
  void MarkStale(int line);
  void MarkStaleFrom(int line);
  void MarkAllStale();
  // Sizes the chunks for `lines` lines; chunks that are new are stale.
  void SetLineCount(int lines);
  // Calls read(first, end) for every stale chunk, its reads under the chunk's new item.
  template <class Read>
  void ReadStaleChunks(int lines, Read read) {
    for (size_t c = 0; c < stale_.size(); ++c) {
      if (!stale_[c]) continue;
      uint32_t mark = BeginChunk();
      int first = static_cast<int>(c) * kControl_TextChunkLines;
      int end = std::min(lines, first + kControl_TextChunkLines);
      read(first, end);
      EndChunk(c, mark, end - first);
    }
  }

 private:
  uint32_t BeginChunk();
  void EndChunk(size_t chunk, uint32_t mark, int lines);

  int32_t pendingEvents_ = 0;    // content events sent and not yet handled
  bool copyAvailable_ = false;   // the last copyAvailable signal
  uint32_t key_ = 0;             // this instance in the chunk items' registry
  std::vector<bool> stale_;      // per chunk of lines: to be read again (a new chunk is)
  uint64_t linesRead_ = 0;       // lines read from the application, for the tests
  int32_t maxRows_ = 0;          // Control_MaxRows; 0: the height is free
};

// Find for both text edits: a match that is already selected is stepped over, the search wraps around,
// and the selection stays when nothing matches.
template <class Edit>
void Control_FindText(Edit& edit, const QString& text, int32_t flags) {
  QTextCursor before = edit.textCursor();
  bool backward = flags & QTextDocument::FindBackward;
  bool selectedIsMatch = before.selectedText() == text;
  bool fromEnd = backward ? !selectedIsMatch : selectedIsMatch;
  QTextCursor start(edit.document());
  start.setPosition(fromEnd ? before.selectionEnd() : before.selectionStart());
  edit.setTextCursor(start);
  auto findFlags = QTextDocument::FindFlags(flags & 7);
  if (edit.find(text, findFlags)) return;
  QTextCursor wrap(edit.document());
  wrap.movePosition(backward ? QTextCursor::End : QTextCursor::Start);
  edit.setTextCursor(wrap);
  if (!edit.find(text, findFlags)) edit.setTextCursor(before);
}

// The edit commands applied to either widget.
template <class Edit>
void Control_ApplyEditCommand(Edit& edit, int32_t code) {
  switch (code) {
    case Input_Event::kCut: edit.cut(); break;
    case Input_Event::kCopy: edit.copy(); break;
    case Input_Event::kPaste: edit.paste(); break;
    case Input_Event::kSelectAll: edit.selectAll(); break;
    default: break;
  }
}

class Control_TextEdit : public QPlainTextEdit {
  Q_OBJECT

 public:
  explicit Control_TextEdit(QWidget* parent);
  virtual void ReportContentsChange(int position, int removed, int added) = 0;
  virtual void ReportCopyAvailable(bool available) = 0;
  virtual void UpdateHeight() = 0;

 public Q_SLOTS:
  void ContentsChange(int position, int removed, int added) { ReportContentsChange(position, removed, added); }
  void CopyAvailable(bool available) { ReportCopyAvailable(available); }
  void DocumentSizeChanged(const QSizeF&) { UpdateHeight(); }
};

class Control_TextEditInstance : public Control_TextEdit, public Control_TextInstance {
 public:
  Control_TextEditInstance(const Recno_Ref& object, QWidget* parent);
  ~Control_TextEditInstance() override;

  void ReportContentsChange(int position, int removed, int added) override;
  void ReportCopyAvailable(bool available) override { NoteCopyAvailable(available); }
  // With Control_MaxRows: exactly as high as the smaller of that and the lines shown plus one.
  void UpdateHeight() override;

  QWidget* GetWidget() override { return this; }
  int32_t GetChildCount() override { return 0; }
  Control_Instance* GetChild(int32_t) override { return nullptr; }
  void Find(const QString& text, int32_t flags) override { Control_FindText(*this, text, flags); }
  void UpdateLayout() override;
  void UpdateState() override;

  // The application's lines to the document (nothing while events are pending).
  void UpdateContent();

  // For tests and diagnostics.
  const QList<int32_t>& BlockLengths() const { return blockLengths_; }

 protected:
  bool event(QEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void EditCommand(int32_t code) override { Control_ApplyEditCommand(*this, code); }

 private:
  // The first block whose end is at or after the position; false when the position lies past every block.
  bool FirstBlockAt(int position, int& block, int& start) const;
  void ChangeWithBlockEvents(int position, int removed, int added);
  void ChangeWithLineEvents(int position, int removed, int added);
  void SendBlockText(int block);
  void SendBlockCount(int block, int count);
  // Reads the lines first .. end - 1 into their blocks (appending the missing ones).
  void ReadLines(int first, int end, bool empty);

  QList<int32_t> blockLengths_{0};   // per block, its length without the separator as the application knows it
  bool settingContent_ = false;      // UpdateContent is writing: change notices are ours
  int shownLines_ = -1;              // the line count of the last UpdateContent; -1 before the first
};

// Plain (21) and rich (29) text edits: block events to the application; true when consumed.
bool Control_HandleTextEditEvent(const Recno_Ref& object, const Input_Event& event);
