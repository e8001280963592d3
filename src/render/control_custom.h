// render/control_custom.h - the custom control (Control_Type 26, and every code without a kind of its own).
//
// The application draws it itself: Control_Content is a value from which the
// toolkit builds a pane, and the control paints that pane through a
// Control_Frame. The pane is never kept: paint, tool tip and click each
// build it inside a read scope of the instance (so any change of what the
// build read refreshes the control) and delete it afterwards. A press arms
// one click; the release's DEPRESS is offered to the pane as SINGLE (with
// its modifier and button prefixes) when the mouse moved at most 2 pixels,
// and the click stays armed while the pane's handler could not run. Tool
// tips ask the pane with "TOOLTIP"; the application answers through
// ShowToolTip while the request runs. The control never takes the focus.
#pragma once

#include <QPoint>
#include <QWidget>

#include "render/control.h"

class Pane;
class QHelpEvent;

class Control_CustomWidget : public QWidget {
  Q_OBJECT

 public:
  using QWidget::QWidget;

 public Q_SLOTS:
  virtual void ShortcutActivated() = 0;
};

class Control_CustomInstance : public Control_CustomWidget, public Control_Instance {
 public:
  // `transparent`: the factory's custom flag (clear only for a list's cell editor): background fills skipped.
  Control_CustomInstance(const Recno_Ref& object, QWidget* parent, bool transparent);
  ~Control_CustomInstance() override;

  void ShortcutActivated() override;
  bool HandleEvent(const Input_Event& event, bool forced) override;
  void RestoreObject() override;
  QWidget* GetWidget() override { return this; }
  QWidget* AsCustomWidget() override { return this; }
  int32_t GetChildCount() override { return 0; }
  Control_Instance* GetChild(int32_t) override { return nullptr; }
  void ShowToolTip(int32_t x, int32_t y, const QString& text) override;
  void UpdateLayout() override;
  void UpdateState() override;

  QSize sizeHint() const override { return minimumSize(); }
  QSize minimumSizeHint() const override { return minimumSize(); }

 protected:
  bool event(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  // The pane of Control_Content, built in a read scope; none without a value. The caller deletes it.
  Pane* PaneFor();
  void ToolTipEvent(QHelpEvent* event);

  bool toolTipAsked_ = false;   // while the application is asked for a tool tip
  bool toolTipShown_ = false;   // a tool tip was shown during that request
  QPoint pressPoint_;           // global position of the last press
  bool pressed_ = false;        // from a press until its click has been handled
  bool transparent_;
};
