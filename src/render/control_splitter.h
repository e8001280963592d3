// render/control_splitter.h - the splitter (Control_Type 1): member controls as panes with sizes from the
// application.
//
// The panes are made once, from Control_ContentAt (1 .. Control_Count, at
// most 150, an object listed twice gets two panes); later updates only set
// their sizes: Control_SizeHintAt below 1000000 is a fixed size in pixels,
// anything else a share of what the fixed panes leave. Control_Flags: bit
// 0 vertical, bit 1 rubber-band drags (with Control_LabelAt asked for a
// label of the distance), bit 3 thin handles painted #919191, bit 5 the
// application's sizes come back after a resize instead of being reported.
// A pane's new size reaches Control_SplitterMoved as (pane, size + 1);
// after a labelled drag the panes count from 1000.
#pragma once

#include <QSplitter>
#include <QSplitterHandle>

#include <vector>

#include "render/control.h"

class Control_SplitterInstance;

class Control_Splitter : public QSplitter {
  Q_OBJECT

 public:
  explicit Control_Splitter(QWidget* parent);
  virtual void Moved() = 0;

 public Q_SLOTS:
  void SplitterMoved(int position, int index) {
    (void)position, (void)index;
    Moved();
  }
};

class Control_SplitterHandle : public QSplitterHandle {
 public:
  Control_SplitterHandle(Qt::Orientation orientation, Control_SplitterInstance* splitter, bool thin);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  bool thin_;                            // width 1, painted solid
  int pressOffset_ = 0;                  // the press point inside the handle, along the orientation
  int pressPosition_ = 0;                // the handle's position in the splitter at the press
  Control_SplitterInstance* splitter_;
};

class Control_SplitterInstance : public Control_Splitter, public Control_Instance {
 public:
  Control_SplitterInstance(const Recno_Ref& object, QWidget* parent);
  ~Control_SplitterInstance() override;

  void Moved() override { SendSizes(); }
  bool IsLabelScope() override { return true; }
  QWidget* GetWidget() override { return this; }
  int32_t GetChildCount() override { return static_cast<int32_t>(members_.size()); }
  Control_Instance* GetChild(int32_t index) override { return members_.at(index); }
  void UpdateLayout() override;
  void UpdateState() override {}
  bool HandleEvent(const Input_Event& event, bool forced) override;

  int heightForWidth(int width) const override;
  bool hasHeightForWidth() const override;

  // Reports every pane's size as MOVE (x the size, y the pane, negative after a labelled drag).
  void SendSizes();
  // The label of a drag by `delta` pixels from Control_LabelAt, as tool tip; none with Alt held.
  void ShowHandleToolTip(int delta, bool alt);
  bool IsLabelledDrag() const { return labelledDrag_; }

 protected:
  QSplitterHandle* createHandle() override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  std::vector<Control_Instance*> members_;   // the panes, in order
  bool painted_ = false;                     // until the first paint, resizes are not reported
  bool labelledDrag_ = false;                // the last drag showed an application label
  bool thin_ = false;
};

// The splitter's events: Control_SplitterMoved with (control, pane + 1 or 1000 - y), size + 1.
bool Control_HandleSplitterEvent(const Recno_Ref& object, const Input_Event& event);
