// render/frame_paint.h - what the frames that paint with a QPainter share: their state, shapes, border
// pieces and text.
//
// The control frame and the printer frame draw pane trees the same way and
// differ in what surrounds the drawing (pages, measuring, how a Save is
// undone). Both are a FramePaint_Frame over a FramePaint_State extended by
// their own fields, and draw through the functions below, so that a pane
// looks the same on screen and on paper.
#pragma once

#include <QColor>
#include <QPainterPath>
#include <QPen>
#include <QRect>
#include <QRegion>

#include <cstdint>
#include <vector>

#include "render/frame.h"

class QFontMetrics;
class QPainter;

// What both frames' Save pushes. Positions are device pixels.
struct FramePaint_State {
  int32_t width = 0, height = 0;     // the drawing area
  int32_t originX = 0, originY = 0;  // added to every position drawn
  QColor foreground;                 // lines, outlines, text and the solid kinds
  Gui_Rgb background;                // the last background set
  int32_t pageOffset = 0;
  QRegion clip;                      // device coordinates
  bool transparent = false;          // background fills skipped

  // The viewport (x, y) relative to the current one, with its size.
  void MoveViewport(int32_t x, int32_t y, uint32_t width, uint32_t height);
  QRect Place(int32_t x, int32_t y, int32_t width, int32_t height) const;
  // The placed rectangle, cut to the shape's polygon (odd-even) when there is one.
  QRegion Area(int32_t x, int32_t y, uint32_t width, uint32_t height, const Frame_Shape* shape) const;
  QPen Pen(int32_t width, Qt::PenCapStyle cap) const;
};

// The state a painting frame keeps and the Frame calls that only set it; `State` is a FramePaint_State
// with the frame's own fields, pushed whole by the frame's Save.
template <class State>
class FramePaint_Frame : public Frame {
 public:
  bool IsTransparent() override { return state_.transparent; }
  uint32_t GetWidth() override { return static_cast<uint32_t>(state_.width); }
  uint32_t GetHeight() override { return static_cast<uint32_t>(state_.height); }
  void AddPageOffset(int32_t delta) override { state_.pageOffset += delta; }
  void SetForeground(const Gui_Rgb& colour) override { state_.foreground = colour.ToQColor(); }
  void SetTransparent(bool transparent) override { state_.transparent = transparent; }
  void SetViewport(int32_t x, int32_t y, uint32_t width, uint32_t height) override {
    state_.MoveViewport(x, y, width, height);
  }

 protected:
  explicit FramePaint_Frame(QPainter* painter) : painter_(painter) {}

  QPainter* painter_;   // not owned
  State state_;
  std::vector<State> saved_;
};

// The painter's brush and background, solid in the colour.
void FramePaint_SetBrush(QPainter& painter, const Gui_Rgb& colour);
// Whether the shape has the points its kind reads, in both lists; an unknown kind has none.
bool FramePaint_CanDraw(const Frame_Shape& shape, int32_t kind);
// Draws a shape that FramePaint_CanDraw accepts, with the painter's pen and brush, at the origin (ox, oy).
void FramePaint_DrawShape(QPainter& painter, const Frame_Shape& shape, int32_t kind, int32_t ox, int32_t oy);
// The outline of a ring shape (x/y 0..1 the outer box, 2 start and span in 1/16 degrees, 3 the inner
// size), placed at the origin (ox, oy): the outer arc, then back along the inner one.
QPainterPath FramePaint_RingPath(const Frame_Shape& shape, int32_t ox, int32_t oy);
// A border's style 1 or 2 over the placed area: the piece's lines, or the whole area, in the colour.
// Style 0 draws nothing; the background fill is the caller's.
void FramePaint_DrawBorder(QPainter& painter, const QRect& area, int32_t style, int32_t piece, const QColor& colour);
// Plain text at (x, y) in device pixels with the painter's pen and font: without a width or a height
// on the base line the metrics give, else in a box of the given sides (0: unbounded), word-wrapped
// with a width, centred vertically with a height.
void FramePaint_DrawPlainText(QPainter& painter, const QFontMetrics& metrics, int32_t x, int32_t y, int32_t width,
                              int32_t height, const QString& text);
// HTML laid out in the painter's font on its device and drawn at the painter's origin: word-wrapped
// with a width, centred vertically with a height.
void FramePaint_DrawHtml(QPainter& painter, int32_t width, int32_t height, const QString& html);
