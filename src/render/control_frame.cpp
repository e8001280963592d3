// render/control_frame.cpp - the frame that paints panes inside controls, and the measured extent.
#include "render/control_frame.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPixmap>

#include <algorithm>

#include "error/errors.h"
#include "render/fonts.h"

// Paints panes inside a target rectangle, or measures them when there is no painter. Coordinates
// are relative to the origin in state_, which also holds the clip, colours and font; the setters
// write to state_ and the painter together. Save copies only state_, and Restore compares it with
// the current one to bring the painter back. Measuring widens this extent, which all frames share
// and which nothing here empties, so sizes add up from one frame to the next.
Control_Extent Control_MeasuredExtent;

Control_Frame::Control_Frame(QPainter* painter, uint8_t trackWidths, const QRect& target)
    : FramePaint_Frame(painter), trackWidths_(trackWidths) {
  state_.width = target.width();
  state_.height = target.height();
  state_.originX = target.left();
  state_.originY = target.top();
  state_.clip = QRegion(target);
  if (painter_) {
    // The painter's clip from before this frame is kept, because Restore has to return to it when
    // the saved state had no clip of its own.
    painterHadClip_ = painter_->hasClipping();
    painterClip_ = painter_->clipRegion();
    // A painter without clipping reports an empty region; intersecting with that would leave
    // nothing to draw in.
    if (!painterClip_.isEmpty()) state_.clip &= painterClip_;
    state_.foreground = painter_->pen().color();
  }
  Gui_Rgb white;
  white.Set(100, 100, 100);
  // Background and font go through the setters so that painter and state_ start out equal. Restore
  // relies on this, since it touches the painter only where two states differ.
  SetBackground(white);
  Gui_FontSpec plain;
  plain.Parse(std::string_view());
  SetFont(plain);
}

bool Control_Frame::IsPageSkipped() {
  // Pages have no meaning for a pane in a control, so this call and NewPage raise an error.
  Error_Raise(7, "render/control", 44);
  return false;
}

void Control_Frame::NewPage() { Error_Raise(7, "render/control", 48); }

void Control_Frame::SetBackground(const Gui_Rgb& colour) {
  if (painter_) FramePaint_SetBrush(*painter_, colour);
  state_.background = colour;
}

void Control_Frame::SetFont(const Gui_FontSpec& font) {
  state_.fontSpec = font;
  if (painter_) painter_->setFont(Screen_GetFont(IsContinuous(), font));
}

void Control_Frame::ClipTo(int32_t x, int32_t y, uint32_t width, uint32_t height, const Frame_Shape* shape) {
  // A clip can only shrink until Restore. state_.clip already holds the full intersection, so it
  // replaces the painter's region, and painterClipped tells Restore that there is something to
  // undo.
  state_.clip &= state_.Area(x, y, width, height, shape);
  state_.painterClipped = true;
  if (painter_) painter_->setClipRegion(state_.clip, Qt::ReplaceClip);
}

void Control_Frame::ClipOut(int32_t x, int32_t y, uint32_t width, uint32_t height, const Frame_Shape* shape) {
  state_.clip -= state_.Area(x, y, width, height, shape);
  state_.painterClipped = true;
  if (painter_) painter_->setClipRegion(state_.clip, Qt::ReplaceClip);
}

void Control_Frame::DrawRect(int32_t x, int32_t y, uint32_t width, uint32_t height, uint32_t size, int32_t kind) {
  if (!painter_) return;
  QRect rect = state_.Place(x, y, static_cast<int32_t>(width), static_cast<int32_t>(height));
  // Kind 0 fills with the background brush, and 3 fills a rounded shape in the foreground colour
  // with size as its radius. Kind 2 draws an outline of width size and the rest one of width 0;
  // both also fill with the current brush.
  switch (kind) {
    case 0:
      painter_->setPen(Qt::NoPen);
      painter_->drawRect(rect);
      break;
    case 3: {
      painter_->setPen(Qt::NoPen);
      // The brush must stay the background one between calls: later fills use it, and Restore
      // would not notice a change that state_ does not show.
      QBrush previous = painter_->brush();
      painter_->setBrush(QBrush(state_.foreground, Qt::SolidPattern));
      painter_->drawRoundedRect(rect, size, size, Qt::AbsoluteSize);
      painter_->setBrush(previous);
      break;
    }
    case 2:
      painter_->setPen(state_.Pen(static_cast<int32_t>(size), Qt::FlatCap));
      painter_->drawRect(rect);
      break;
    default:
      painter_->setPen(state_.Pen(0, Qt::FlatCap));
      painter_->drawRect(rect);
      break;
  }
}

void Control_Frame::DrawShape(const Frame_Shape& shape, uint32_t penWidth, int32_t kind) {
  if (!painter_ || !FramePaint_CanDraw(shape, kind)) return;
  if (penWidth == 0) {
    painter_->setPen(Qt::NoPen);
  } else {
    painter_->setPen(state_.Pen(static_cast<int32_t>(penWidth), Qt::SquareCap));
  }
  // The hint is switched on only if it was off and then put back, so shapes do not change how
  // later rectangles are drawn.
  bool antialiased = painter_->testRenderHint(QPainter::Antialiasing);
  if (!antialiased) painter_->setRenderHint(QPainter::Antialiasing, true);
  FramePaint_DrawShape(*painter_, shape, kind, state_.originX, state_.originY);
  if (!antialiased) painter_->setRenderHint(QPainter::Antialiasing, false);
}

void Control_Frame::DrawBorder(int32_t x, int32_t y, uint32_t width, uint32_t height, int32_t style, int32_t piece) {
  if (!painter_) return;
  QRect area = state_.Place(x, y, static_cast<int32_t>(width), static_cast<int32_t>(height));
  // The fill comes first, as it would otherwise cover the border.
  if (style < 2 && !state_.transparent) painter_->fillRect(area, painter_->brush());
  FramePaint_DrawBorder(*painter_, area, style, piece, state_.foreground);
}

namespace {

// One direction of the measured extent: [low, high) grows to cover [start, start + size).
void Widen(bool& empty, int32_t& low, int32_t& high, int32_t start, int32_t size) {
  // The flag is needed because the initial bounds are no real measure. Start 10 with size 20 gives
  // [10, 30); adding start 5 with size 10 gives [5, 30). Even a size of 0 ends the empty state.
  if (empty) {
    low = start;
    high = start + size;
  } else {
    low = std::min(low, start);
    high = std::max(high, start + size);
  }
  empty = false;
}

}  // namespace

void Control_Frame::Extend(int32_t x, int32_t y, int32_t width, int32_t height) {
  Control_Extent& extent = Control_MeasuredExtent;
  Widen(extent.verticalEmpty, extent.top, extent.bottom, y + state_.originY, height);
  if (trackWidths_) Widen(extent.horizontalEmpty, extent.left, extent.right, x + state_.originX, width);
}

void Control_Frame::DrawText(bool html, int32_t x, int32_t y, int32_t width, int32_t height, const QString& text) {
  if (!painter_) {
    const QFont& font = Screen_GetFont(true, state_.fontSpec);
    int32_t measuredWidth = 0, measuredHeight = 0;
    if (html) {
      Screen_TextDocument document;
      document.setDocumentMargin(0);
      document.setDefaultFont(font);
      if (width > 0) document.setTextWidth(width);
      document.setHtml(text);
      measuredWidth = static_cast<int32_t>(document.idealWidth());
      measuredHeight = static_cast<int32_t>(document.size().height());
    } else if (width > 0 || trackWidths_) {
      QFontMetrics metrics(font);
      QRect bounds = metrics.boundingRect(QRect(0, 0, width > 0 ? width : 9999999, 9999999),
                                          width > 0 ? Qt::TextWordWrap : 0, text);
      measuredWidth = bounds.width();
      measuredHeight = bounds.height();
    } else {
      // Nobody needs the width here, so the height of one line is enough and the text itself is
      // not measured. The width stays 0, which Extend ignores when widths are not tracked.
      QFontMetrics metrics(font);
      measuredHeight = metrics.height() + metrics.leading();
    }
    Extend(x, y, measuredWidth, measuredHeight);
    return;
  }
  // Rectangles and shapes may have left the painter without a pen, so it is set again before each
  // text.
  painter_->setPen(state_.foreground);
  int32_t startX = x + state_.originX, startY = y + state_.originY;
  if (html) {
    painter_->save();
    painter_->translate(startX, startY);
    FramePaint_DrawHtml(*painter_, width, height, text);
    painter_->restore();
    return;
  }
  FramePaint_DrawPlainText(*painter_, painter_->fontMetrics(), startX, startY, width, height, text);
}

void Control_Frame::DrawPixmap(int32_t x, int32_t y, uint32_t width, uint32_t height, const QPixmap& pixmap) {
  // Unlike text, a pixmap widens the extent even while painting. A null pixmap still takes its
  // space and gets its background.
  Extend(x, y, static_cast<int32_t>(width), static_cast<int32_t>(height));
  if (!IsTransparent()) DrawRect(x, y, width, height, 0, 0);
  if (pixmap.isNull() || !painter_) return;
  painter_->drawPixmap(state_.Place(x, y, static_cast<int32_t>(width), static_cast<int32_t>(height)), pixmap);
}

void Control_Frame::Save() { saved_.push_back(state_); }

void Control_Frame::Restore() {
  // A Restore without a matching Save does nothing.
  if (saved_.empty()) return;
  Control_FrameState restored = std::move(saved_.back());
  saved_.pop_back();
  if (painter_) {
    if (state_.background != restored.background) FramePaint_SetBrush(*painter_, restored.background);
    if (state_.fontSpec != restored.fontSpec) painter_->setFont(Screen_GetFont(IsContinuous(), restored.fontSpec));
    // The clip is touched only if this state changed it and the saved one differs. For Save,
    // ClipTo, Restore with no earlier clip, the painter returns to its clip from construction, or
    // to none if it had none.
    if (state_.painterClipped && (!restored.painterClipped || state_.clip != restored.clip)) {
      if (restored.painterClipped) painter_->setClipRegion(restored.clip, Qt::ReplaceClip);
      else if (painterHadClip_) painter_->setClipRegion(painterClip_, Qt::ReplaceClip);
      else painter_->setClipping(false);
    }
  }
  // Assigned last, because the comparisons above need the state that is being left.
  state_ = std::move(restored);
}
