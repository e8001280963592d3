// render/control_lineedit.h - the line edit (Control_Type 23): a one-line text field, its inner controls
// and its completer.
//
// The field shows Control_LabelAt(1) and reports every edit of the user as
// one text event with the whole text (200032, y = 0), which the application
// receives as Control_ChangeText(control, 1, text). While such events are
// pending the refresh leaves the text alone, so typing is never overwritten
// by an older value; when the last one has been handled the object is
// refreshed and the application's answer is shown (written with setText,
// which Qt does not report as an edit, so nothing goes back).
//
// With bit 5 of Control_Flags the field holds further controls
// (Control_ContentAt 1 .. Control_YWeight) in a flow layout over its text
// area, the first Control_XOffset of them before a spacer that stands for
// the text. With bit 12 it offers a completer: a popup of the entries
// Control_LabelAt(2 ..), whose choice is reported, never typed. A password
// field (bit 2) gets no completer: its model would keep the typed text.
#pragma once

#include <QLineEdit>
#include <QPointer>

#include <cstdint>
#include <vector>

#include "render/control.h"
#include "render/control_combodelegate.h"
#include "render/control_container.h"

class QCompleter;
class QSpacerItem;
class QStandardItemModel;
class Control_FlowLayout;

class Control_LineEdit : public QLineEdit {
  Q_OBJECT

 public:
  Control_LineEdit(QWidget* parent, bool noFrameWhenReadOnly);

  // The application style draws no frame around such a field while it is read-only.
  bool NoFrameWhenReadOnly() const { return noFrameWhenReadOnly_; }
  virtual bool HasCompleter() = 0;
  virtual void SelectValue(const QByteArray& value) = 0;
  virtual void ReportEdit() = 0;
  virtual void ReportSelectionChanged() = 0;
  virtual void ReportActivated(const QModelIndex& index) = 0;

 public Q_SLOTS:
  void TextEdited(const QString&) { ReportEdit(); }
  void EditSelectionChanged() { ReportSelectionChanged(); }
  void CompleterActivated(const QModelIndex& index) { ReportActivated(index); }

 private:
  bool noFrameWhenReadOnly_;   // bit 10 of Control_Flags at construction
};

class Control_LineEditInstance : public Control_LineEdit, public Control_Instance, private Control_MemberWalk {
 public:
  Control_LineEditInstance(const Recno_Ref& object, QWidget* parent);
  ~Control_LineEditInstance() override;

  bool HasCompleter() override;
  void SelectValue(const QByteArray& value) override;
  void ReportEdit() override;
  void ReportSelectionChanged() override;
  void ReportActivated(const QModelIndex& index) override;

  QWidget* GetWidget() override { return this; }
  // The inner controls are not children: they take no part in the tab order or the label width.
  int32_t GetChildCount() override { return 0; }
  Control_Instance* GetChild(int32_t) override { return nullptr; }
  bool HasSelection() override { return hasSelectedText(); }
  void UpdateLayout() override;
  void UpdateState() override;
  bool HandleEvent(const Input_Event& event, bool forced) override;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

  // Whether the user may only choose from the completer (Control_CustomTab).
  bool IsSelectOnly();
  // Control_ConsumesEnter; Control_ConsumesEscape, or Control_ConsumesEnter when that is not bound.
  bool ReadConsumesEnter();
  bool ReadConsumesEscape();
  // Opens the completer's popup under the parent widget's whole width.
  void ShowCompleter();
  // Connects the completer's activation to this field once (QLineEdit drops it when the focus goes).
  void ConnectCompleter();
  // The F12 prompt's link as the field's text input (Control_ChangeText(control, 2, link)).
  void TakeLink(const QString& link) { SelectValue(link.toUtf8()); }

  // For tests and diagnostics.
  int32_t Pending() const { return pendingEvents_; }
  QStandardItemModel* CompleterModel() const { return completerModel_; }
  const std::vector<Control_Instance*>& InnerControls() const { return innerControls_; }
  QSpacerItem* TextSpacer() const { return textSpacer_; }

 protected:
  bool event(QEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  int32_t MemberCount() override { return static_cast<int32_t>(innerControls_.size()); }
  const Recno_Ref& MemberObject(int32_t k) override { return innerControls_[k]->GetObject(); }
  void Remove(int32_t k) override;
  void Insert(int32_t k, const Recno_Ref& object) override;
  void Keep(int32_t) override {}
  void Fold(int32_t) override {}

  uint32_t Flags() const;
  void ResizeTextSpacer();
  bool ShowToolTip(QHelpEvent* event);
  void MakeCompleter();
  void UpdateCompleter();
  void OpenCompleter();
  void SendText(int32_t number, const QByteArray& text);

  int32_t pendingEvents_ = 0;                     // text and choice events sent and not yet handled
  int32_t minChars_ = 0;                          // Control_XMinSize: the wanted width in widths of "x"
  QStandardItemModel* completerModel_ = nullptr;  // made with the completer; the line edit is its Qt parent
  uint32_t splitCount_ = 0;                       // the completer's second-group size k of the last update
  Control_FlowLayout* innerLayout_ = nullptr;     // only with bit 5 of Control_Flags; owned by the widget
  std::vector<Control_Instance*> innerControls_;  // in layout order, without the spacer; owned
  QSpacerItem* textSpacer_ = nullptr;             // the text area inside innerLayout_; owned by the layout
  bool valuesBound_ = false;                      // the application binds Control_ValueAt
  uint32_t innerBefore_ = 0;                      // the inner controls before the text, of the walk running
  const std::vector<Recno_Ref>* walking_ = nullptr;   // the wanted list while the walk runs
};

// The completer popup's delegate: a current row is drawn as focused and selected like the combo box's.
class Control_CompleterItemDelegate : public Control_ComboBoxDelegate {
  Q_OBJECT

 public:
  explicit Control_CompleterItemDelegate(QAbstractItemView* view);
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 private:
  QPointer<QAbstractItemView> view_;
};

// Line edits (23) and text browsers (28): text and choice events to the application; true when consumed.
bool Control_HandleLineEditEvent(const Recno_Ref& object, const Input_Event& event);
// Opens the line edit's completer (nothing without one); a box with the line-edit look calls it on a click.
void Control_ShowCompleter(QLineEdit* edit);
// Installs what the main window and the style ask of line edits (links, the frameless look).
void Control_InstallLineEditHooks();
