// render/widgets.cpp - layout, drawing, page counts and mouse routing of the widget kinds.
#include "render/widgets.h"

#include <QDir>
#include <QFile>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QIcon>
#include <QTemporaryDir>

#include <algorithm>

#include "render/fonts.h"
#include "render/pixmaps.h"
#include "type/strings_.h"
#include "main/run.h"
#include "util/html.h"

namespace {

// Fills a part the widget leaves unpainted.
void Fill(Frame& frame, int32_t x, int32_t y, uint32_t width, uint32_t height) {
  // On a transparent frame the gap stays as it is, so whatever lies behind the widget keeps
  // showing.
  if (!frame.IsTransparent()) frame.DrawRect(x, y, width, height, 0, 0);
}

int32_t Signed(uint32_t value) { return static_cast<int32_t>(value); }

// Hands a point on to a child pane: its first or second hook; -1 without a pane.
int32_t Ask(Pane* pane, bool second, const String& event, int32_t x, int32_t y) {
  // The container widgets also answer -1 when a point hits none of their children, so an empty
  // slot and a miss look the same to the caller.
  if (!pane) return -1;
  return second ? pane->ConsumeMouse2(event, x, y) : pane->ConsumeMouse(event, x, y);
}

}  // namespace

// --- image ------------------------------------------------------------------

void ImageWidget::Draw(Frame& frame) {
  uint32_t width = frame.GetWidth(), height = frame.GetHeight();
  if (width == 0 || height == 0) return;
  if (cache_.isNull() || cache_.width() != Signed(width) || cache_.height() != Signed(height)) {
    // The icon provider works from a file on disk, so the bytes are written under the given name
    // into a temporary directory, which is deleted when this block ends; the pixmap outlives it.
    // If the directory or file cannot be made, cache_ keeps its old state and the next draw tries
    // again.
    if (!name_.isEmpty()) {
      QTemporaryDir directory;
      // Only the last part of the name is used, so "a/b/report.txt" becomes "report.txt" directly
      // inside the temporary directory.
      QFile file(directory.path() + "/" + QFileInfo(name_).fileName());
      if (directory.isValid() && file.open(QIODevice::WriteOnly)) {
        file.write(data_.data(), static_cast<qint64>(data_.size()));
        // Closing flushes the buffered bytes, so the content is on disk before the icon is looked
        // up.
        file.close();
        QIcon icon = QFileIconProvider().icon(QFileInfo(file.fileName()));
        cache_ = icon.pixmap(QSize(Signed(width), Signed(height)), QIcon::Normal, QIcon::Off);
      }
    } else {
      cache_ = Screen_PixmapFromData(data_, width, height);
    }
  }
  frame.DrawPixmap(0, 0, width, height, cache_);
}

// --- indirect -----------------------------------------------------------------

int32_t IndirectWidget::Route(bool second, const String& event, int32_t x, int32_t y) {
  // Points in the left or top margin belong to the border, not the pane. With a margin of 10, x =
  // 25 reaches the pane as 15.
  if (x < marginX_ || y < marginY_) return -1;
  return Ask(pane_.get(), second, event, x - marginX_, y - marginY_);
}

namespace {

// One side's split: both margins and the inner size; margins larger than the size split it evenly.
void Split(uint32_t size, uint32_t margin, uint32_t& before, uint32_t& after, uint32_t& inner) {
  // Doubling in 64 bits keeps a huge margin from wrapping. The three results add up to size in
  // both branches: size 100 with margin 10 gives 10, 10 and 80, while size 15 with margin 10 gives
  // 7, 8 and 0.
  if (size >= 2 * static_cast<uint64_t>(margin)) {
    before = after = margin;
    inner = size - 2 * margin;
  } else {
    before = size / 2;
    after = size - before;
    inner = 0;
  }
}

}  // namespace

// Paints the border first and then the pane, or background where there is no pane, in the inner
// rectangle that Split leaves.
void IndirectWidget::Draw(Frame& frame) {
  uint32_t width = frame.GetWidth(), height = frame.GetHeight();
  if (width == 0 || height == 0) return;
  // A negative margin counts as 0 here, so the pane is never placed outside the frame.
  uint32_t mx = static_cast<uint32_t>(std::max(marginX_, 0)), my = static_cast<uint32_t>(std::max(marginY_, 0));
  uint32_t left, right, iw, top, bottom, ih;
  Split(width, mx, left, right, iw);
  Split(height, my, top, bottom, ih);
  // Strictly greater, so each flag means that the inner size on that side is at least 1; exactly
  // twice the margin leaves nothing inside.
  bool wideEnough = width > 2 * static_cast<uint64_t>(mx), highEnough = height > 2 * static_cast<uint64_t>(my);
  // Styles 1 and 3 are drawn as one closed rectangle, which needs room on all four sides. A single
  // missing side, even from rounding (width 1 gives left = 0), falls back to separate pieces.
  if ((style_ == 1 || style_ == 3) && left != 0 && right != 0 && top != 0 && bottom != 0) {
    // The rectangle may not cover the whole margin area, so the background goes down before it.
    Fill(frame, 0, 0, width, height);
    if (style_ == 3) {
      frame.DrawRect(0, 0, width, height, std::min(mx, my), 3);
    } else {
      // Puts the line in the middle of the margins: with width 100 and margins of 10 it starts at
      // 4 and is 20 / 2 + 80 = 90 wide, so it ends at 94, inside the right margin.
      frame.DrawRect(Signed((left - 1) / 2), Signed((top - 1) / 2), (left + right) / 2 + iw, (top + bottom) / 2 + ih,
                     0, 1);
    }
  } else {
    auto piece = [&](uint32_t x, uint32_t y, uint32_t w, uint32_t h, int32_t position) {
      if (w != 0 && h != 0) frame.DrawBorder(Signed(x), Signed(y), w, h, style_, position);
    };
    // Edges need an inner size to run along, but the corners are drawn even when the margins use
    // up the whole frame.
    if (highEnough && left > 0) piece(0, top, left, ih, kBorder_Left);
    piece(0, 0, left, top, kBorder_TopLeft);
    if (wideEnough) piece(left, 0, iw, top, kBorder_Top);
    piece(left + iw, 0, right, top, kBorder_TopRight);
    if (highEnough) piece(left + iw, top, right, ih, kBorder_Right);
    piece(left + iw, top + ih, right, bottom, kBorder_BottomRight);
    if (wideEnough) piece(left, top + ih, iw, bottom, kBorder_Bottom);
    piece(0, top + ih, left, bottom, kBorder_BottomLeft);
  }
  if (!wideEnough || !highEnough) return;
  if (pane_) {
    // Without margins the inner rectangle is the whole frame, so no viewport change is needed.
    if (mx == 0 && my == 0) {
      pane_->Draw(frame);
    } else {
      frame.Save();
      frame.SetViewport(Signed(left), Signed(top), iw, ih);
      pane_->Draw(frame);
      frame.Restore();
    }
  } else {
    Fill(frame, Signed(left), Signed(top), iw, ih);
  }
}

// --- overlay ------------------------------------------------------------------

void OverlayWidget::SetLayerCount(uint32_t count) {
  if (count < layers_.size()) {
    // thicknessSum_ has to stay the sum over the existing layers, because Draw chooses its
    // painting order by it. Growing needs no correction, since a new layer has thickness 0.
    for (size_t i = count; i < layers_.size(); ++i) thicknessSum_ -= layers_[i].thickness;
    layers_.resize(count);
  } else {
    layers_.resize(count);
  }
}

void OverlayWidget::SetLayerPane(uint32_t layer, Pane* pane) {
  // The layer takes ownership and deletes the pane it held before, so the caller must not pass
  // that same pane again.
  layers_[layer].pane.reset(pane);
  Invalidate(layer);
}

void OverlayWidget::SetPointCount(uint32_t layer, uint32_t count) {
  // Both arrays change together because a point is one index into the two; added points start at
  // (0, 0).
  layers_[layer].points.x.resize(count, 0);
  layers_[layer].points.y.resize(count, 0);
  Invalidate(layer);
}

void OverlayWidget::SetPointX(uint32_t layer, uint32_t index, int32_t value) {
  layers_[layer].points.x[index] = value;
  Invalidate(layer);
}

void OverlayWidget::SetPointY(uint32_t layer, uint32_t index, int32_t value) {
  layers_[layer].points.y[index] = value;
  Invalidate(layer);
}

void OverlayWidget::SetThickness(uint32_t layer, int32_t thickness) {
  // Adds only the difference, and so must run before the old thickness is overwritten: going from
  // 3 to 5 adds 2.
  thicknessSum_ += thickness - layers_[layer].thickness;
  layers_[layer].thickness = thickness;
  Invalidate(layer);
}

void OverlayWidget::SetShapeType(uint32_t layer, int32_t type) {
  layers_[layer].shapeType = type;
  Invalidate(layer);
}

// Layers share the same pages instead of following each other, so the longest one decides: layers
// of 1 and 3 pages give 3.
uint32_t OverlayWidget::GetPageCount() {
  uint32_t count = 1;
  for (Layer& layer : layers_)
    if (layer.pane) count = std::max(count, layer.pane->GetPageCount());
  return count;
}

void OverlayWidget::BuildHitPath(Layer& layer) {
  // Set even if the shape has too few points and the path stays empty; such a layer is then simply
  // not hit, and the path is not rebuilt at each test.
  layer.hitPathBuilt = true;
  QPainterPath path;
  // With the winding rule, an area that a polygon's outline goes round twice, such as the centre
  // of a five-pointed star, still counts as inside.
  path.setFillRule(Qt::WindingFill);
  // A longer polygon is closed from point 998 straight back to point 0.
  size_t n = std::min<size_t>(layer.points.Count(), 999);
  auto point = [&](size_t i) { return QPointF(layer.points.x[i] + layer.x, layer.points.y[i] + layer.y); };
  // Sizes and angles are not positions: only the first point of a rectangle is moved.
  auto rect = [&]() { return QRectF(point(0), QSizeF(layer.points.x[1], layer.points.y[1])); };
  switch (layer.shapeType) {
    case kShape_Polygon: {
      QPolygonF polygon;
      for (size_t i = 0; i < n; ++i) polygon << point(i);
      path.addPolygon(polygon);
      path.closeSubpath();
      break;
    }
    case kShape_Pie:
      // Point 0 is the corner of the bounding rectangle, point 1 its size and point 2 the start
      // angle and sweep in sixteenths of a degree, so a sweep of 1440 is 90 degrees. Starting at
      // the centre makes arcTo and closeSubpath add the two straight sides.
      if (n > 2) {
        QRectF r = rect();
        path.moveTo(r.center());
        path.arcTo(r, layer.points.x[2] / 16.0, layer.points.y[2] / 16.0);
        path.closeSubpath();
      }
      break;
    case kShape_Ellipse:
      if (n > 1) path.addEllipse(rect());
      break;
    case kShape_Ring:
      if (n >= 4) {
        QRectF outer = rect();
        double start = layer.points.x[2] / 16.0, sweep = layer.points.y[2] / 16.0;
        QSizeF innerSize(layer.points.x[3], layer.points.y[3]);
        // Centres the hole in the outer rectangle: an outer width of 100 and an inner width of 60
        // leave 20 on each side.
        QRectF inner(outer.left() + (outer.width() - innerSize.width()) / 2,
                     outer.top() + (outer.height() - innerSize.height()) / 2, innerSize.width(), innerSize.height());
        // The inner arc runs backwards from the angle where the outer one ends, which makes a
        // single closed band. A start of 270 with a sweep of 135 ends at 405, taken as 45.
        double back = start + sweep;
        if (back >= 360) back -= 360;
        // Moves to the arc's start without drawing; arcTo alone would first add a line from the
        // path's origin.
        path.arcMoveTo(outer, start);
        path.arcTo(outer, start, sweep);
        path.arcTo(inner, back, -sweep);
        path.closeSubpath();
      }
      break;
    default:
      break;
  }
  layer.hitPath = path;
}

OverlayWidget::Layer* OverlayWidget::HitLayer(int32_t x, int32_t y) {
  // Searches from the topmost layer down. The first hit ends the search even if that layer has no
  // pane, so the layers beneath it are not asked.
  for (size_t i = layers_.size(); i-- > 0;) {
    Layer& layer = layers_[i];
    // Polylines and arcs enclose no area, so the point passes through to the layers below. Without
    // points the layer is a plain rectangle and takes hits.
    if ((layer.shapeType == kShape_Polyline || layer.shapeType == kShape_Arc) && !layer.points.IsEmpty()) continue;
    // 64-bit sums keep position plus size from overflowing. The far edges are exclusive: x = 10
    // with width 5 covers 10 to 14.
    int64_t px = x, py = y;
    if (!(layer.x <= px && px < layer.x + static_cast<int64_t>(layer.width) && layer.y <= py &&
          py < layer.y + static_cast<int64_t>(layer.height)))
      continue;
    if (layer.points.IsEmpty()) return &layer;
    if (!layer.hitPathBuilt) BuildHitPath(layer);
    if (layer.hitPath.contains(QPointF(x, y))) return &layer;
  }
  return nullptr;
}

int32_t OverlayWidget::Route(bool second, const String& event, int32_t x, int32_t y) {
  Layer* layer = HitLayer(x, y);
  return layer ? Ask(layer->pane.get(), second, event, x - layer->x, y - layer->y) : -1;
}

Frame_Shape OverlayWidget::Placed(const Layer& layer) {
  // Works on a copy, because the layer's own points must stay relative for DrawShape, which runs
  // inside the layer's viewport.
  Frame_Shape shape = layer.points;
  for (size_t i = 0; i < shape.Count(); ++i) {
    shape.x[i] += layer.x;
    shape.y[i] += layer.y;
  }
  return shape;
}

void OverlayWidget::Draw(Frame& frame) {
  uint32_t width = frame.GetWidth(), height = frame.GetHeight();
  if (width == 0 || height == 0) return;
  // On screens, top-down: each layer clips out what it covers, so nothing paints twice.
  bool topDown = thicknessSum_ == 0 && frame.IsContinuous();
  // An outline leaves most of its rectangle open, and clipping that rectangle out would hide the
  // layers below, so a non-zero thickness sum forces bottom-up painting. This Save lets the final
  // Restore drop all the collected clips.
  if (topDown) {
    frame.Save();
  } else {
    Fill(frame, 0, 0, width, height);
  }
  size_t count = layers_.size();
  for (size_t k = 0; k < count; ++k) {
    Layer& layer = layers_[topDown ? count - 1 - k : k];
    uint32_t x = static_cast<uint32_t>(layer.x), y = static_cast<uint32_t>(layer.y);
    // Compared unsigned, so a negative position skips the layer.
    if (layer.width == 0 || layer.height == 0 || x >= width || y >= height) continue;
    // The part inside the frame; the subtractions cannot wrap after the test above. With width
    // 100, a layer at 80 that is 50 wide shows 20.
    uint32_t cw = std::min(width - x, layer.width), ch = std::min(height - y, layer.height);
    bool shaped = layer.thickness == 0 && !layer.points.IsEmpty();
    if (!layer.pane && !shaped) {
      Fill(frame, layer.x, layer.y, cw, ch);
    } else {
      frame.Save();
      bool cut = width - x < layer.width || height - y < layer.height;
      // The clip is given in overlay coordinates, so it has to be set before the viewport moves to
      // the layer.
      if (shaped || (layer.pane && cut)) {
        if (shaped) {
          Frame_Shape placed = Placed(layer);
          frame.ClipTo(layer.x, layer.y, cw, ch, &placed);
        } else {
          frame.ClipTo(layer.x, layer.y, cw, ch, nullptr);
        }
      }
      if (!layer.pane) {
        Fill(frame, layer.x, layer.y, cw, ch);
      } else {
        // Uses the layer's full size, not the visible part, so a pane cut by the edge keeps its
        // layout.
        frame.SetViewport(layer.x, layer.y, layer.width, layer.height);
        if (layer.thickness == 0) {
          layer.pane->Draw(frame);
        } else {
          uint32_t t = static_cast<uint32_t>(layer.thickness);
          // For an outline the pane is not drawn; it only lends its colours, and an unset one
          // leaves the frame's colour in force.
          if (!layer.pane->Foreground().IsUnset()) frame.SetForeground(layer.pane->Foreground());
          if (!layer.pane->Background().IsUnset()) frame.SetBackground(layer.pane->Background());
          if (!layer.points.IsEmpty()) {
            frame.DrawShape(layer.points, t, layer.shapeType);
          } else {
            // The rectangle shrinks by the pen width, so 100 x 50 with a pen of 3 becomes 97 x 47.
            // The minimum stops the unsigned subtraction at 0 when the pen is wider than the
            // layer.
            frame.DrawRect(0, 0, layer.width - std::min(t, layer.width), layer.height - std::min(t, layer.height), t,
                           2);
          }
        }
      }
      frame.Restore();
    }
    // Must follow the Restore above, which would otherwise undo this clip and let lower layers
    // paint over this one.
    if (topDown) {
      Frame_Shape placed = Placed(layer);
      frame.ClipOut(layer.x, layer.y, cw, ch, placed.IsEmpty() ? nullptr : &placed);
    }
  }
  if (topDown) {
    // The clips now leave only the area that no layer covered, so this paints just the remaining
    // background.
    Fill(frame, 0, 0, width, height);
    frame.Restore();
  }
}

// --- pages --------------------------------------------------------------------

void PageWidget::SetPageCount(uint32_t count) { pages_.resize(count); }

uint32_t PageWidget::GetPageCount() {
  if (pages_.empty()) return 1;
  uint32_t count = 0;
  // Entries follow each other, so their counts add up: a 3-page pane, an empty entry and a 2-page
  // pane make 6.
  for (auto& page : pages_) count += page ? page->GetPageCount() : 1;
  return count;
}

int32_t PageWidget::Route(bool second, const String& event, int32_t x, int32_t y) {
  return pages_.empty() ? -1 : Ask(pages_[0].get(), second, event, x, y);
}

void PageWidget::Draw(Frame& frame) {
  uint32_t width = frame.GetWidth(), height = frame.GetHeight();
  if (width == 0 || height == 0) return;
  int64_t n = frame.GetPage();
  // While walking the entries, n becomes the page number within the current one and offset the
  // negated count of pages before it. For entries of 3, blank and 2 pages, page 5 passes the first
  // two with n = 1 and offset = -4, so the last pane draws its second page.
  int32_t offset = 0;
  for (auto& page : pages_) {
    if (page) {
      uint32_t count = page->GetPageCount();
      if (n >= 0 && n < count) {
        if (offset == 0) {
          page->Draw(frame);
        } else {
          frame.Save();
          frame.AddPageOffset(offset);
          page->Draw(frame);
          frame.Restore();
        }
        return;
      }
      n -= count;
      offset -= Signed(count);
    } else {
      // The wanted page is this blank one, so the search stops and only background is painted.
      if (n == 0) break;
      n -= 1;
      offset -= 1;
    }
  }
  // Reached for a blank page, an empty list or a page number outside the sequence.
  Fill(frame, 0, 0, width, height);
}

// --- scroller -----------------------------------------------------------------

int32_t ScrollWidget::Route(bool second, const String& event, int32_t x, int32_t y) {
  // Reverses the shift made in Draw: with an offset of 30, a point at 10 is the pane's 40.
  return Ask(pane_.get(), second, event, x + xOffset_, y + yOffset_);
}

void ScrollWidget::Draw(Frame& frame) {
  uint32_t width = frame.GetWidth(), height = frame.GetHeight();
  if (width == 0 || height == 0) return;
  if (!pane_) {
    Fill(frame, 0, 0, width, height);
  } else if (xOffset_ == 0 && yOffset_ == 0) {
    pane_->Draw(frame);
  } else {
    frame.Save();
    // Set before the viewport grows beyond the frame, so the pane cannot paint outside the
    // scroller.
    frame.ClipTo(0, 0, width, height, nullptr);
    // The viewport starts before the frame and grows by the same amount, so its far edge stays
    // put: width 200 with offset 30 runs from -30 for 230 pixels. A negative offset works too,
    // since unsigned wrap-around makes 200 plus -10 come out as 190.
    frame.SetViewport(-xOffset_, -yOffset_, width + static_cast<uint32_t>(xOffset_),
                      height + static_cast<uint32_t>(yOffset_));
    pane_->Draw(frame);
    frame.Restore();
  }
}

// --- table --------------------------------------------------------------------

void TableWidget::SetColumnCount(uint32_t count) {
  size_t rows = heights_.size(), old = widths_.size();
  if (count == old) return;
  // Cells are stored row by row, so another column count shifts every row after the first: going
  // from 3 columns to 2, the first cell of row 1 moves from index 3 to 2.
  std::vector<std::unique_ptr<Pane>> cells(static_cast<size_t>(count) * rows);
  for (size_t r = 0; r < rows; ++r)
    for (size_t c = 0; c < std::min<size_t>(count, old); ++c) cells[r * count + c] = std::move(cells_[r * old + c]);
  cells_ = std::move(cells);   // the panes of removed columns go with the old vector
  widths_.resize(count, 0);
}

void TableWidget::SetRowCount(uint32_t count) {
  heights_.resize(count, 0);
  // Rows sit one after another, so resizing at the end leaves the remaining cells in place and
  // deletes the panes of removed rows.
  cells_.resize(static_cast<size_t>(count) * widths_.size());
}

uint32_t TableWidget::GetPageCount() {
  // Cells share the same pages, so the longest cell decides.
  uint32_t count = 1;
  for (auto& cell : cells_)
    if (cell) count = std::max(count, cell->GetPageCount());
  return count;
}

Pane* TableWidget::CellAt(int32_t& x, int32_t& y) {
  if (x < 0 || y < 0) return nullptr;
  // Works on copies, so the caller's point changes only when a cell is found.
  int64_t px = x, py = y;
  size_t column = 0, row = 0;
  // Takes off one column and its gap at a time. With widths of 50 and spacing 5, x = 52 leaves 2,
  // which lies in the gap, while x = 60 goes on as 5 in column 1.
  for (;; ++column) {
    if (column == widths_.size()) return nullptr;
    if (px < widths_[column]) break;
    if (px - widths_[column] < columnSpacing_) return nullptr;   // in a gap
    px -= static_cast<int64_t>(widths_[column]) + columnSpacing_;
  }
  for (;; ++row) {
    if (row == heights_.size()) return nullptr;
    if (py < heights_[row]) break;
    if (py - heights_[row] < rowSpacing_) return nullptr;
    py -= static_cast<int64_t>(heights_[row]) + rowSpacing_;
  }
  x = static_cast<int32_t>(px);
  y = static_cast<int32_t>(py);
  return cells_[row * widths_.size() + column].get();
}

int32_t TableWidget::Route(bool second, const String& event, int32_t x, int32_t y) {
  // A separate statement because CellAt rewrites x and y; inside the call below, the order of
  // evaluating the arguments would not be fixed.
  Pane* pane = CellAt(x, y);
  return Ask(pane, second, event, x, y);
}

void TableWidget::Draw(Frame& frame) {
  uint32_t width = frame.GetWidth(), height = frame.GetHeight();
  if (width == 0 || height == 0) return;
  bool transparent = frame.IsTransparent();
  // A border piece is drawn unless it would draw nothing at all.
  bool borders = !(lineStyle_ == 0 && transparent);
  size_t columns = widths_.size(), rows = heights_.size();
  // remW and remH are the space still free to the right of x and below y. With width 100, columns
  // of 60 and spacing 5, the first column leaves x = 65 and remW = 35, so the second shows only 35
  // of its 60.
  uint32_t remH = height, y = 0, x = 0, remW = width;
  for (size_t i = 0; i < rows && remH > 0; ++i) {
    uint32_t rh = heights_[i], vh = std::min(rh, remH), rest = remH - vh;
    // The last row has no gap after it; any other gap is limited to the space left.
    uint32_t rowGap = i + 1 == rows ? 0 : std::min(rowSpacing_, rest);
    remW = width;
    x = 0;
    for (size_t j = 0; j < columns && remW > 0; ++j) {
      uint32_t cw = widths_[j], vw = std::min(cw, remW), restW = remW - vw;
      uint32_t columnGap = j + 1 == columns ? 0 : std::min(columnSpacing_, restW);
      if (vw > 0 && vh > 0) {
        Pane* pane = cells_[i * columns + j].get();
        if (pane) {
          frame.Save();
          frame.SetViewport(Signed(x), Signed(y), cw, rh);
          // This clip comes after the viewport, so it is relative to the cell, which is laid out
          // at full size and merely cut.
          if (rh > remH || cw > remW) frame.ClipTo(0, 0, vw, vh, nullptr);
          pane->Draw(frame);
          frame.Restore();
        } else if (!transparent) {
          frame.DrawRect(Signed(x), Signed(y), vw, vh, 0, 0);
        }
      }
      // Draws a border piece at its full size and clips it when the frame's edge cuts it, so its
      // pattern is not squeezed into the visible part.
      auto piece = [&](bool cut, uint32_t clipX, uint32_t clipY, uint32_t clipW, uint32_t clipH, uint32_t pieceW,
                       uint32_t pieceH, int32_t position) {
        if (!borders) return;
        if (cut) {
          frame.Save();
          frame.ClipTo(Signed(clipX), Signed(clipY), clipW, clipH, nullptr);
        }
        frame.DrawBorder(Signed(clipX), Signed(clipY), pieceW, pieceH, lineStyle_, position);
        if (cut) frame.Restore();
      };
      if (vh > 0 && columnGap > 0)
        piece(columnSpacing_ > restW || rh > remH, x + vw, y, columnGap, vh, columnSpacing_, rh,
              kBorder_VerticalSeparator);
      if (vw > 0 && rowGap > 0)
        piece(cw > remW || rowSpacing_ > rest, x, y + vh, vw, rowGap, cw, rowSpacing_, kBorder_HorizontalSeparator);
      if (columnGap > 0 && rowGap > 0)
        piece(columnSpacing_ > restW || rowSpacing_ > rest, x + vw, y + vh, columnGap, rowGap, columnSpacing_,
              rowSpacing_, kBorder_Crossing);
      remW = restW - columnGap;
      x += vw + columnGap;
    }
    y += vh + rowGap;
    remH = rest - rowGap;
  }
  // Without cells nothing has been painted, so the first fill below is made to take the whole
  // frame.
  if (rows == 0 || columns == 0) {
    x = 0;
    remW = width;
  }
  // Column widths are the same for each row, so x and remW from the last row drawn hold for all.
  // The strip right of the columns is filled at full height, then the area below the rows only up
  // to x, so the two do not overlap.
  if (remW > 0) Fill(frame, Signed(x), 0, remW, height);
  if (remH > 0 && x > 0) Fill(frame, 0, Signed(y), x, remH);
}

// --- text ---------------------------------------------------------------------

void TextWidget::SetText(const String& value) {
  const char* bytes = value.Data();
  uint32_t length = value.ByteCount();
  // An empty value may have no data pointer, which must not reach memchr.
  const char* nul = bytes ? static_cast<const char*>(memchr(bytes, 0, length)) : nullptr;
  rich_ = nul != nullptr;
  if (!rich_) {
    text_ = QString::fromUtf8(bytes, static_cast<qsizetype>(length));
    return;
  }
  // The application is asked for the images now, so that drawing finds them computed.
  uint32_t start = static_cast<uint32_t>(nul - bytes) + 1;
  Html_Parser parser;
  parser.Init(bytes + start, length - start);
  parser.ParseAll();
  for (const Html_Image& image : parser.images) {
    // Image offsets count from the start of the parsed part, after the NUL, hence the added start.
    std::string name(bytes + start + image.offset, image.length);
    uint32_t sections = Run_GetImageSectionCount(name);
    for (uint32_t section = 1; section <= sections; ++section) Run_GetImageSectionContent(name, section);
  }
  // Takes the whole value, including the part before the NUL, while the parser above saw only what
  // follows it.
  std::string markup = Screen_BuildMarkup(value, 0);
  text_ = QString::fromUtf8(markup.data(), static_cast<qsizetype>(markup.size()));
}

void TextWidget::Draw(Frame& frame) {
  uint32_t width = frame.GetWidth(), height = frame.GetHeight();
  if (width == 0 || height == 0) return;
  // Unwrapped text can run past the right edge, so it is clipped to the widget.
  if (!wrap_) {
    frame.Save();
    frame.ClipTo(0, 0, width, height, nullptr);
  }
  Fill(frame, 0, 0, width, height);
  // A width of 0 stands for no wrapping and a height of 0 for no vertical centring.
  frame.DrawText(rich_, 0, 0, wrap_ ? Signed(width) : 0, centre_ ? Signed(height) : 0, text_);
  if (!wrap_) frame.Restore();
}
