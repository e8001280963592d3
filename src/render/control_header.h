// render/control_header.h - the header view of list controls: the column header and a tree's row header.
//
// The header tells the list whether a section size changes under the
// user's mouse (moving is set around Qt's mouse-move handling) and hands
// the list the widths it collected when the button is released. A label
// that does not fit its section is painted with the model's shorter header
// texts (kinds 2 and 3); the header's panes are painted over each section
// and get the clicks on it; a section's tool tip shows only while the
// section is too narrow for its label.
#pragma once

#include <QHeaderView>

class Control_ListInstance;

class Control_Header : public QHeaderView {
 public:
  Control_Header(Qt::Orientation orientation, Control_ListInstance* list);
  ~Control_Header() override;

  // Set while Qt handles a mouse move over the header (the user resizes or moves a section).
  bool IsMoving() const { return moving_; }
  void ClearMoving() { moving_ = false; }
  Control_ListInstance* List() const { return list_; }

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  bool viewportEvent(QEvent* event) override;
  void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;

 private:
  Control_ListInstance* list_;
  bool moving_ = false;
};
