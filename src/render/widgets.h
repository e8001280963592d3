// render/widgets.h - the seven widget kinds of a pane tree.
//
// Five kinds hold child panes and make the tree recursive: the table (a
// grid of panes), the overlay (stacked layers with shapes), the page widget
// (a sequence of printed pages), the scroller (one pane seen through an
// offset) and the indirect widget (one pane inside margins and a border);
// the image and the text are leaves. Each kind lays itself out in the
// frame's current viewport and does nothing when it is empty; what it
// leaves unpainted it fills with the background unless the frame is
// transparent; children are drawn at their full size and clipped only when
// the frame's edge cuts them. The toolkit sets the counts before the
// indexed values, so the setters take indexes within the counts.
//
// Update stays pure: the toolkit's subclasses copy the application's values.
#pragma once

#include <QPainterPath>
#include <QPixmap>
#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "render/frame.h"

class String;

// A kind that holds child panes: both mouse hooks route alike, to the pane under the point.
class ContainerWidget : public Widget {
 public:
  int32_t ConsumeMouse(const String& event, int32_t x, int32_t y) final { return Route(false, event, x, y); }
  int32_t ConsumeMouse2(const String& event, int32_t x, int32_t y) final { return Route(true, event, x, y); }

 protected:
  // `second` picks the child's second hook.
  virtual int32_t Route(bool second, const String& event, int32_t x, int32_t y) = 0;
};

// Shows image bytes, or the icon of a file of the given name and content.
class ImageWidget : public Widget {
 public:
  void SetData(std::string data) { data_ = std::move(data); }
  void SetNameAndData(QString name, std::string data) {
    name_ = std::move(name);
    data_ = std::move(data);
  }
  int32_t ConsumeMouse(const String&, int32_t, int32_t) override { return -1; }
  int32_t ConsumeMouse2(const String&, int32_t, int32_t) override { return -1; }
  void Draw(Frame& frame) override;
  uint32_t GetPageCount() override { return 1; }

 private:
  QString name_;
  std::string data_;
  QPixmap cache_;     // rebuilt only when drawn at another size
};

// One pane inside margins, with a border drawn in the margins.
class IndirectWidget : public ContainerWidget {
 public:
  void SetPane(Pane* pane) { pane_.reset(pane); }
  void SetMarginX(int32_t margin) { marginX_ = margin; }
  void SetMarginY(int32_t margin) { marginY_ = margin; }
  void SetBorderStyle(int32_t style) { style_ = style; }
  bool HasMargins() const { return marginX_ != 0 || marginY_ != 0; }
  void Draw(Frame& frame) override;
  uint32_t GetPageCount() override { return pane_ ? pane_->GetPageCount() : 1; }

 private:
  int32_t Route(bool second, const String& event, int32_t x, int32_t y) override;
  std::unique_ptr<Pane> pane_;
  int32_t marginX_ = 0;   // pixels
  int32_t marginY_ = 0;
  int32_t style_ = 0;     // 0 none, 1 line, 2 solid, 3 rounded
};

// Layers stacked bottom first, each a pane in a rectangle, clipped to a shape or drawn as its outline.
class OverlayWidget : public ContainerWidget {
 public:
  struct Layer {
    uint32_t width = 0, height = 0;   // a layer of width or height 0 is ignored
    int32_t x = 0, y = 0;             // position in the overlay
    int32_t thickness = 0;            // 0: the pane fills the shape; else an outline of this pen width
    int32_t shapeType = kShape_Polygon;
    Frame_Shape points;               // relative to (x, y); empty = the rectangle
    std::unique_ptr<Pane> pane;       // content, or the outline's colours
    QPainterPath hitPath;             // in overlay coordinates; built on the first hit test
    bool hitPathBuilt = false;
  };

  void SetLayerCount(uint32_t count);
  void SetLayerWidth(uint32_t layer, uint32_t width) { layers_[layer].width = width; }
  void SetLayerHeight(uint32_t layer, uint32_t height) { layers_[layer].height = height; }
  void SetLayerX(uint32_t layer, int32_t x) { layers_[layer].x = x; }
  void SetLayerY(uint32_t layer, int32_t y) { layers_[layer].y = y; }
  void SetLayerPane(uint32_t layer, Pane* pane);
  void SetPointCount(uint32_t layer, uint32_t count);
  void SetPointX(uint32_t layer, uint32_t index, int32_t value);
  void SetPointY(uint32_t layer, uint32_t index, int32_t value);
  void SetThickness(uint32_t layer, int32_t thickness);
  void SetShapeType(uint32_t layer, int32_t type);
  void Draw(Frame& frame) override;
  uint32_t GetPageCount() override;

 private:
  int32_t Route(bool second, const String& event, int32_t x, int32_t y) override;
  Layer* HitLayer(int32_t x, int32_t y);
  static void BuildHitPath(Layer& layer);
  void Invalidate(uint32_t layer) {
    layers_[layer].hitPath = QPainterPath();
    layers_[layer].hitPathBuilt = false;
  }
  // The layer's points moved by its position: what ClipTo and ClipOut take.
  static Frame_Shape Placed(const Layer& layer);

  std::vector<Layer> layers_;
  int32_t thicknessSum_ = 0;
};

// A sequence of printed pages; an empty entry is one blank page.
class PageWidget : public ContainerWidget {
 public:
  void SetPageCount(uint32_t count);
  void SetPage(uint32_t index, Pane* pane) { pages_[index].reset(pane); }
  void Draw(Frame& frame) override;
  uint32_t GetPageCount() override;

 private:
  int32_t Route(bool second, const String& event, int32_t x, int32_t y) override;
  std::vector<std::unique_ptr<Pane>> pages_;
};

// One pane seen through an offset.
class ScrollWidget : public ContainerWidget {
 public:
  void SetPane(Pane* pane) { pane_.reset(pane); }
  void SetXOffset(int32_t offset) { xOffset_ = offset; }
  void SetYOffset(int32_t offset) { yOffset_ = offset; }
  void Draw(Frame& frame) override;
  uint32_t GetPageCount() override { return pane_ ? pane_->GetPageCount() : 1; }

 private:
  int32_t Route(bool second, const String& event, int32_t x, int32_t y) override;
  std::unique_ptr<Pane> pane_;
  int32_t xOffset_ = 0;
  int32_t yOffset_ = 0;
};

// A grid of panes with gaps between columns and rows, a border drawn in the gaps.
class TableWidget : public ContainerWidget {
 public:
  void SetColumnCount(uint32_t count);
  void SetRowCount(uint32_t count);
  void SetColumnWidth(uint32_t index, uint32_t width) { widths_[index] = width; }
  void SetRowHeight(uint32_t index, uint32_t height) { heights_[index] = height; }
  void SetColumnSpacing(uint32_t spacing) { columnSpacing_ = spacing; }
  void SetRowSpacing(uint32_t spacing) { rowSpacing_ = spacing; }
  void SetLineStyle(int32_t style) { lineStyle_ = style; }
  void SetCell(uint32_t column, uint32_t row, Pane* pane) { cells_[Index(column, row)].reset(pane); }
  bool HasSpacing() const { return columnSpacing_ != 0 || rowSpacing_ != 0; }
  uint32_t ColumnCount() const { return static_cast<uint32_t>(widths_.size()); }
  uint32_t RowCount() const { return static_cast<uint32_t>(heights_.size()); }
  void Draw(Frame& frame) override;
  uint32_t GetPageCount() override;

 private:
  int32_t Route(bool second, const String& event, int32_t x, int32_t y) override;
  // The cell under the point, the point made relative to it; null in a gap or outside.
  Pane* CellAt(int32_t& x, int32_t& y);
  size_t Index(uint32_t column, uint32_t row) const { return static_cast<size_t>(row) * widths_.size() + column; }

  std::vector<uint32_t> widths_;    // one per column; new columns get 0
  std::vector<uint32_t> heights_;   // one per row
  uint32_t columnSpacing_ = 0;      // gap between adjacent columns
  uint32_t rowSpacing_ = 0;
  int32_t lineStyle_ = 0;           // border style in the gaps: 0 none, 1 line, 2 solid
  // Row-major, columns x rows entries; a vector rather than a map keeps 150 x 4000 cells cheap.
  std::vector<std::unique_ptr<Pane>> cells_;
};

// Plain or rich text, optionally wrapped to the width and centred vertically.
class TextWidget : public Widget {
 public:
  TextWidget(bool wrap, bool centre) : wrap_(wrap), centre_(centre) {}
  // Rich when the bytes hold a NUL: the markup of the rich form; the application's images are asked for.
  void SetText(const String& value);
  const QString& Text() const { return text_; }
  bool IsRich() const { return rich_; }
  int32_t ConsumeMouse(const String&, int32_t, int32_t) override { return -1; }
  int32_t ConsumeMouse2(const String&, int32_t, int32_t) override { return -1; }
  void Draw(Frame& frame) override;
  uint32_t GetPageCount() override { return 1; }

 private:
  bool wrap_;
  bool centre_;
  QString text_;
  bool rich_ = false;
};
