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

#include <cstdint>
#include <vector>

#include "render/control.h"

// The most lines a count is read as (a negative count, taken as unsigned, would otherwise be 4294967295).
constexpr uint32_t kControl_TextLineLimit = 1000000;
// The lines of one dependency item.
constexpr int kControl_TextChunkLines = 64;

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

class Control_TextEditInstance : public Control_TextEdit, public Control_Instance {
 public:
  Control_TextEditInstance(const Recno_Ref& object, QWidget* parent);
  ~Control_TextEditInstance() override;

  void ReportContentsChange(int position, int removed, int added) override;
  void ReportCopyAvailable(bool available) override;
  // With Control_MaxRows: exactly as high as the smaller of that and the lines shown plus one.
  void UpdateHeight() override;

  QWidget* GetWidget() override { return this; }
  int32_t GetChildCount() override { return 0; }
  Control_Instance* GetChild(int32_t) override { return nullptr; }
  bool HasSelection() override { return copyAvailable_; }
  void Find(const QString& text, int32_t flags) override;
  void UpdateLayout() override;
  void UpdateState() override;
  bool HandleEvent(const Input_Event& event, bool forced) override;

  // The application's lines to the document (nothing while events are pending).
  void UpdateContent();
  // A line of the chunk changed: the chunk is read again at the next refresh.
  void ChunkChanged(uint32_t chunk);
  void RestoreObject() override;

  // For tests and diagnostics.
  int32_t Pending() const { return pendingEvents_; }
  const QList<int32_t>& BlockLengths() const { return blockLengths_; }

 protected:
  bool event(QEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  // The first block whose end is at or after the position; false when the position lies past every block.
  bool FirstBlockAt(int position, int& block, int& start) const;
  void ChangeWithBlockEvents(int position, int removed, int added);
  void ChangeWithLineEvents(int position, int removed, int added);
  void SendBlockText(int block);
  void SendBlockCount(int block, int count);
  // The chunks to read again: the one of the line, or every one from the line's on.
  void MarkStale(int line);
  void MarkStaleFrom(int line);
  // Reads the chunk's lines into its blocks (appending the missing ones) under an item of its own.
  void ReadChunk(int chunk, int shown, bool empty);

  QList<int32_t> blockLengths_{0};   // per block, its length without the separator as the application knows it
  bool settingContent_ = false;      // UpdateContent is writing: change notices are ours
  int32_t pendingEvents_ = 0;        // content events sent and not yet handled
  bool copyAvailable_ = false;       // the last copyAvailable signal
  int32_t maxRows_ = 0;              // Control_MaxRows; 0: no height limit
  uint32_t key_ = 0;                 // this instance in the chunk items' registry
  std::vector<bool> stale_;          // per chunk of lines: to be read again (a new chunk is)
  int shownLines_ = -1;              // the line count of the last UpdateContent; -1 before the first
};

// Plain (21) and rich (29) text edits: block events to the application; true when consumed.
bool Control_HandleTextEditEvent(const Recno_Ref& object, const Input_Event& event);
