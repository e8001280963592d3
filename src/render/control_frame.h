// render/control_frame.h - the frame that paints panes inside controls, and the measured extent.
//
// Control_Frame draws a pane tree with a QPainter into a rectangle of a
// control's widget: the custom control's pane, and the panes of list cells
// and headers. It never has pages (IsPageSkipped and NewPage are fatal:
// pane widgets that break pages must not be drawn into a control), always
// takes the screen variant of fonts, may be transparent (background fills
// skipped) and, built without a painter, only measures: text and pixmaps
// widen Control_MeasuredExtent, which the list delegate reads to size rows.
// It lives on the stack of one paint or measure call.
#pragma once

#include <QColor>
#include <QRect>
#include <QRegion>

#include <cstdint>
#include <vector>

#include "render/frame.h"
#include "render/frame_paint.h"

class QPainter;

// What the measuring frames drew into, process-wide. Whoever measures sets
// both "empty" flags first; a flag still set afterwards means that nothing
// was measured in that direction.
struct Control_Extent {
  bool verticalEmpty = true;
  bool horizontalEmpty = true;
  int32_t top = 0, bottom = 0;   // device pixels, bottom exclusive
  int32_t left = 0, right = 0;
};
extern Control_Extent Control_MeasuredExtent;

// What a control frame's Save pushes.
struct Control_FrameState : FramePaint_State {
  Gui_FontSpec fontSpec;             // the last font set
  bool painterClipped = false;       // the painter's clip is `clip` (ClipTo or ClipOut ran)
};

class Control_Frame final : public FramePaint_Frame<Control_FrameState> {
 public:
  // `painter` none: a measuring frame. `trackWidths` also records horizontal
  // extents and measures plain text without a width by its bounding box.
  Control_Frame(QPainter* painter, uint8_t trackWidths, const QRect& target);
  ~Control_Frame() override = default;

  bool IsContinuous() override { return true; }
  int32_t GetPage() override { return state_.pageOffset + kPagesBegun; }
  bool IsPageSkipped() override;
  void NewPage() override;
  void SetBackground(const Gui_Rgb& colour) override;
  void SetFont(const Gui_FontSpec& font) override;
  void ClipTo(int32_t x, int32_t y, uint32_t width, uint32_t height, const Frame_Shape* shape) override;
  void ClipOut(int32_t x, int32_t y, uint32_t width, uint32_t height, const Frame_Shape* shape) override;
  void DrawRect(int32_t x, int32_t y, uint32_t width, uint32_t height, uint32_t size, int32_t kind) override;
  void DrawShape(const Frame_Shape& shape, uint32_t penWidth, int32_t kind) override;
  void DrawBorder(int32_t x, int32_t y, uint32_t width, uint32_t height, int32_t style, int32_t piece) override;
  void DrawText(bool html, int32_t x, int32_t y, int32_t width, int32_t height, const QString& text) override;
  void DrawPixmap(int32_t x, int32_t y, uint32_t width, uint32_t height, const QPixmap& pixmap) override;
  // The painter's brush, background, font and clip follow the frame's state;
  // Restore puts back only what changed (a QPainter save and restore per
  // pane layer would cost more than the drawing). Pens are set by each draw.
  void Save() override;
  // Without a matching Save: nothing.
  void Restore() override;

  const QRegion& Clip() const { return state_.clip; }
  QColor Foreground() const { return state_.foreground; }
  const Gui_Rgb& Background() const { return state_.background; }
  QPoint Origin() const { return QPoint(state_.originX, state_.originY); }

 private:
  static constexpr int32_t kPagesBegun = -1;   // a control frame begins no page

  // Widens the extent by the area at (x, y) relative to the origin.
  void Extend(int32_t x, int32_t y, int32_t width, int32_t height);

  uint8_t trackWidths_;
  bool painterHadClip_ = false;   // the painter's own clip before the frame's first ClipTo
  QRegion painterClip_;
};
