// render/control_label.h - the label (Control_Type 8): plain, aligned, word-wrapped, eliding or one link.
//
// The variant comes from Control_Flags once, at construction: bit 5 (32) an
// aligned label that takes the widest label width of its label scope, bit
// 6 (64) an eliding label that shortens its text with "..." and shows the
// whole text as tool tip (unless the application gives one), bit 8 (256)
// a link label whose whole text is one link that triggers the
// application, bit 4 (16) word wrap. Bits 7 (128) and 3 (8) choose the
// alignment; bits 9 (512, bold link) and 10 (1024, links open on the
// desktop) are read when used.
//
// The text is plain unless it begins with "<html>" or "<qt>", the
// application's way to ask for rich text: a label also shows text from
// servers and files, whose markup must not load the user's files. Links
// handed to the desktop are http, https and mailto only, and tool tips are
// always plain.
#pragma once

#include <QLabel>
#include <QString>

#include "render/control.h"

// A tool tip shows the text as it is: text that Qt would take for markup is
// escaped (tool tips also show text from servers and files).
QString Control_PlainToolTip(const QString& text);

class Control_Label : public QLabel {
  Q_OBJECT

 public:
  explicit Control_Label(QWidget* parent);

 public Q_SLOTS:
  virtual void LinkActivated(const QString& link) = 0;
};

class Control_LabelInstance : public Control_Label, public Control_Instance {
 public:
  Control_LabelInstance(const Recno_Ref& object, QWidget* parent);
  ~Control_LabelInstance() override;

  void LinkActivated(const QString& link) override;
  int32_t GetLabelWidth() override;
  void UpdateLabelGeometry() override;
  QWidget* GetWidget() override { return this; }
  int32_t GetChildCount() override { return 0; }
  Control_Instance* GetChild(int32_t) override { return nullptr; }
  void UpdateLayout() override;
  void UpdateState() override;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  const QString& FullText() const { return fullText_; }

 protected:
  bool event(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void SetText(const QString& text);
  void Elide();
  // The control whose label width an aligned label takes.
  Control_Instance* ScopeControl() const;

  bool aligned_ = false;      // takes part in the label-width alignment of its scope
  bool eliding_ = false;      // the text is elided to the width
  bool linkMode_ = false;     // the whole text is one link
  bool wordWrap_ = false;
  bool ownToolTip_ = false;   // the application gives the eliding label a tool tip
  QString fullText_;          // the whole text of an eliding label
  QString linkStyle_;         // CSS of the link (from Control_Icon)
  int32_t fullWidth_ = 0;     // the size-hint width of the whole text of an eliding label
};
