// render/control_richtext.h - the rich text edit (Control_Type 29): an editable text browser whose
// content the application holds as a list of elements.
//
// Element i (1-based) is Control_LabelAt(i) for i = 1 .. Control_Count: one
// top-level block of the text (a paragraph, a list, a table) as its tag
// header, a NUL byte and its inner HTML ("p align=\"center\"" NUL "Hi").
// With bit 4 of Control_Flags (raw mode) an element is a NUL and one line of
// the whole HTML text instead. The user's edits come back as the differing
// middle part only, through the plain text edit's road
// (Control_HandleTextEditEvent): with Control_InsertRemove bound, one
// insertion or removal and a Control_ChangeText per changed element;
// without it, as the plain text edit's mode B reports lines, by index: a
// Control_ChangeText for every element from the first changed one to the
// end, and a Control_ChangeValue for every index that no longer exists.
//
// The elements are read as the plain text edit reads its lines
// (Control_TextInstance): a refresh reads only the chunks whose elements
// changed or were reported, so a refused edit is still seen and reverted.
//
// Every element the application gives is shown (no count is cut to a fixed
// number), so no element the user typed is deleted without an event; only a
// broken count beyond kControl_TextLineLimit leaves the document alone.
//
// Images are never stored in the text: a pasted or dropped image is checked
// against Application_ImageSizeLimit, decoded with a bound, re-encoded as
// PNG and uploaded (Run_UploadImage), and the document names it by the
// upload's key. Every image the document shows comes from the application
// by name; nothing is read from local files or decoded from data: URLs in
// the document.
#pragma once

#include <QFont>
#include <QMap>
#include <QMimeData>
#include <QPointer>
#include <QRect>
#include <QSizeF>
#include <QStringList>
#include <QTextBrowser>
#include <QUrl>
#include <QVariant>

#include <functional>
#include <string>
#include <vector>

#include "render/control.h"
#include "render/control_textedit.h"

class Control_GripBand;
class Control_TextDocument;
class Html_Parser;

class Control_RichTextEdit : public QTextBrowser {
  Q_OBJECT

 public:
  explicit Control_RichTextEdit(QWidget* parent);

 public Q_SLOTS:
  virtual void ContentsChanged() = 0;
  virtual void CopyAvailable(bool available) = 0;
  virtual void DocumentSizeChanged(const QSizeF& newsize) = 0;
  virtual void TextSelectionChanged() = 0;
  virtual void AnchorClicked(const QUrl& url) = 0;
  virtual void UpdateGripBand() = 0;
  virtual void ResizeImage(QRect geometry) = 0;
};

class Control_RichTextEditInstance : public Control_RichTextEdit, public Control_TextInstance {
 public:
  Control_RichTextEditInstance(const Recno_Ref& object, QWidget* parent);
  ~Control_RichTextEditInstance() override;

  void ContentsChanged() override;
  void CopyAvailable(bool available) override { NoteCopyAvailable(available); }
  void DocumentSizeChanged(const QSizeF&) override { UpdateHeight(); }
  void TextSelectionChanged() override { QueryChanged(kControl_Format); }
  void AnchorClicked(const QUrl& url) override;
  void UpdateGripBand() override;
  void ResizeImage(QRect geometry) override;

  QWidget* GetWidget() override { return this; }
  int32_t GetChildCount() override { return 0; }
  Control_Instance* GetChild(int32_t) override { return nullptr; }
  void UpdateLayout() override;
  void UpdateState() override;

  // The formatting operations at the text cursor.
  void ClearFormat() override;
  void PasteAsPlainText() override;
  void SetCurrentIndent(int32_t indent) override;
  void SetCurrentFont(String code) override;
  void SetCurrentForeground(String colour) override;
  void SetCurrentBackground(String colour) override;
  void SetCurrentAlignment(String alignment) override;
  void SetCurrentAnchorHref(String target) override;
  void SetCurrentListStyle(String style) override;
  void Find(const QString& text, int32_t flags) override { Control_FindText(*this, text, flags); }
  void InsertImage(String image) override;
  uint32_t GetCurrentIndent() override;
  String GetCurrentFont() override;
  String GetCurrentForeground() override;
  String GetCurrentBackground() override;
  String GetCurrentAlignment() override;
  String GetCurrentAnchorHref() override;
  String GetCurrentListStyle() override;

  // The application's elements to the document, unless events are pending; force: rebuild in any case.
  void UpdateContent(bool force);
  // With Control_MaxRows: as high as the text up to that many lines.
  void UpdateHeight();

  QVariant loadResource(int type, const QUrl& name) override;
  // Pasted and dropped data (public, so that a paste can be given its data directly).
  bool canInsertFromMimeData(const QMimeData* source) const override;
  void insertFromMimeData(const QMimeData* source) override;

  // For tests and diagnostics.
  const std::string& StoredHtml() const { return storedHtml_; }
  Control_GripBand* GripBand() const { return gripBand_; }
  int CachedResources() const { return static_cast<int>(resourceCache_.size()); }
  // Finds every edit's change in the whole document's HTML, as a check on the changed-blocks path.
  void SetWholeDocumentDiff(bool whole) { wholeDocumentDiff_ = whole; }
  // The edits whose change was found from the changed blocks alone.
  uint32_t ChangedBlocksCount() const { return changedBlocksCount_; }

 protected:
  bool event(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void EditCommand(int32_t code) override { Control_ApplyEditCommand(*this, code); }

 private:
  bool AutoList(QKeyEvent* event);
  void AutoLinkBeforeCursor();
  void SendContent(int32_t code, int32_t x, int32_t y, const std::string& text);
  void ReportDifference(size_t prefix, int32_t delta, size_t changed, size_t newCount, size_t oldCount,
                        const std::function<std::string(size_t)>& text, const std::function<std::string(size_t)>& shown);
  void ChangedRaw(const std::string& html);
  void ChangedParsed(const std::string& html);
  bool ChangedBlocks();
  void NoteChange(int position, int removed, int added);
  void SetDocument(const std::string& html, bool parsed);
  // The image of pasted or dropped data, decoded with a bound; null when there is none.
  QImage ImageOf(const QMimeData* source) const;
  // The PNG of an image that the limit allows, or empty (with the refusal logged when `log`).
  QByteArray AllowedPng(const QImage& image, bool log) const;
  // An uploaded image's key, with the image added to the document under it.
  std::string UploadImage(const QImage& image, const QByteArray& png);
  // Inserts the HTML with its data URI images uploaded and named by their keys; `parser` has parsed it.
  void InsertWithDataUris(const std::string& html, const Html_Parser& parser);

  bool paletteColoured_ = false;      // the widget's palette carries the style's text colour
  bool settingContent_ = false;       // the instance itself is replacing the document
  std::string storedHtml_;            // raw mode: the whole HTML the document holds
  // Parsed mode: the element texts of the document's own HTML, as last set or seen.
  std::vector<std::string> storedElements_;
  bool storedParsed_ = false;         // storedElements_ describes the document
  QFont storedFont_;                  // the default font the stored elements were exported with
  // The document's positions changed since the last notice, in its present positions (-1: none known).
  int changeFrom_ = -1;
  int changeTo_ = -1;
  bool wholeDocumentDiff_ = false;    // for the check only: every edit through the whole HTML
  uint32_t changedBlocksCount_ = 0;   // edits found from the changed blocks alone
  QTextDocument* scratch_ = nullptr;  // a Qt child of the widget: the changed blocks alone, for their HTML
  // The elements as the application knows them (raw: the lines): those read, with the edits sent since; an
  // element is read again when its chunk is stale.
  std::vector<std::string> shownElements_;
  bool shownRaw_ = false;             // the document was set in raw mode
  bool autoList_ = false;             // typing "1." or the like starts a numbered list (Control_Active bit 1)
  bool autoLink_ = false;             // a web address followed by a separator becomes a link (bit 2)
  Control_GripBand* gripBand_;        // a Qt child of the widget
  QMap<QUrl, QVariant> resourceCache_;   // images as the application gave them, by URL (invalid: none)
  Control_TextDocument* document_;    // a Qt child of the widget
  // The last drag's answer, so that a drag's moves do not decode the same data again.
  mutable QPointer<const QMimeData> askedData_;
  mutable QStringList askedFormats_;
  mutable bool askedImage_ = false;   // the data held an image
  mutable bool askedAnswer_ = false;  // and the limit allowed it
};

// The application's image size limit in bytes (0 when it gives none).
uint32_t Control_ImageSizeLimit();
