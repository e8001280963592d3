// render/control_layout.h - the layouts of a box container: the box layout, equal-width cells and the flow.
//
// Control_BoxLayout is a QBoxLayout whose column answers a height for a
// width with its members that have no height-for-width at their minimum
// height. Control_HlEqLayout puts its items side by side in cells of one
// width. Control_FlowLayout places its items left to right and wraps them
// into further lines; it can justify its lines, and in squeeze mode (the
// line edit's inner controls) a spacer item that stands for the text area
// takes the free space of its line and the items do not wrap around it.
// Both own their items; at session end they leave them to the widgets.
#pragma once

#include <QBoxLayout>
#include <QLayout>
#include <QList>
#include <QRect>

class Control_BoxLayout : public QBoxLayout {
 public:
  explicit Control_BoxLayout(Direction direction) : QBoxLayout(direction) {}
  int heightForWidth(int width) const override;
};

// What the equal-width and flow layouts share: their own list of items.
class Control_ItemListLayout : public QLayout {
 public:
  ~Control_ItemListLayout() override;

  void addItem(QLayoutItem* item) override;
  QLayoutItem* itemAt(int index) const override;
  QLayoutItem* takeAt(int index) override;
  int count() const override { return static_cast<int>(items_.size()); }
  // A new item for the widget with the alignment at the index.
  void InsertWidget(int index, QWidget* widget, Qt::Alignment alignment);

 protected:
  QList<QLayoutItem*> items_;   // in display order, owned
};

class Control_HlEqLayout : public Control_ItemListLayout {
 public:
  QSize minimumSize() const override;
  void setGeometry(const QRect& rect) override;
  bool hasHeightForWidth() const override;
  int heightForWidth(int width) const override;
  QSize sizeHint() const override { return minimumSize(); }

  // The gap between cells.
  int Spacing() const;
};

class Control_FlowLayout : public Control_ItemListLayout {
 public:
  Qt::Orientations expandingDirections() const override { return Qt::Vertical; }
  QSize minimumSize() const override;
  void setGeometry(const QRect& rect) override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;

  void SetJustify(bool justify) { justify_ = justify; }
  void SetSqueeze(bool squeeze) { squeeze_ = squeeze; }

 private:
  // Places the items (unless measuring) and answers the size they take.
  QSize DoLayout(const QRect& rect, bool measureOnly) const;
  int SpacingOf(QLayoutItem* item, Qt::Orientation orientation) const;

  bool justify_ = false;        // lines end at the right edge
  bool squeeze_ = false;        // no wrap around the spacer
};
