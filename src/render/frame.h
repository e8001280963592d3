// render/frame.h - the drawing target of pane trees, the widget base and the pane.
//
// An application draws free-form content by describing a tree of panes and
// widgets. A Frame is the target the tree draws into: a rectangle with its
// own origin, colours, font, clip and page counter. Every frame keeps the
// same contract: positions are relative to the current origin, Save and
// Restore bracket every change of origin, clip, colours or font (a frame's
// state stack is empty again when it is deleted), and the widgets skip
// filling backgrounds while the frame is transparent.
//
// Frame_Dummy draws nothing: printing outside a print job goes to one.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "render/gui.h"
#include "render/rgb.h"
#include "type/recno.h"

class QPixmap;
class QString;
class String;

// A shape: two equally long vectors of x and y values (point i is (x[i], y[i])).
struct Frame_Shape {
  std::vector<int32_t> x;
  std::vector<int32_t> y;
  bool IsEmpty() const { return x.empty(); }
  size_t Count() const { return x.size(); }
};

// Shape types of DrawShape and of overlay layers.
enum : int32_t {
  kShape_Polygon = 1,   // all points
  kShape_Polyline = 2,  // all points, open
  kShape_Pie = 3,       // top-left, size, (start, sweep) in 1/16 degree
  kShape_Ellipse = 4,   // top-left, size
  kShape_Arc = 5,       // as the pie, outline only
  kShape_Ring = 6,      // as the pie, then the inner ellipse's size
};

// Border positions of DrawBorder.
enum : int32_t {
  kBorder_Top = 0, kBorder_Bottom, kBorder_HorizontalSeparator, kBorder_Left, kBorder_Right,
  kBorder_VerticalSeparator, kBorder_TopLeft, kBorder_TopRight, kBorder_BottomLeft, kBorder_BottomRight,
  kBorder_Crossing,
};

class Frame {
 public:
  virtual ~Frame() = default;
  // True for a frame without pages.
  virtual bool IsContinuous() = 0;
  virtual bool IsTransparent() = 0;
  virtual uint32_t GetWidth() = 0;
  virtual uint32_t GetHeight() = 0;
  // Page offset + page index.
  virtual int32_t GetPage() = 0;
  virtual bool IsPageSkipped() = 0;
  virtual void NewPage() = 0;
  virtual void AddPageOffset(int32_t delta) = 0;
  virtual void SetForeground(const Gui_Rgb& colour) = 0;
  virtual void SetBackground(const Gui_Rgb& colour) = 0;
  virtual void SetFont(const Gui_FontSpec& font) = 0;
  virtual void SetTransparent(bool transparent) = 0;
  // Moves the origin by (x, y); the viewport becomes width x height; the clip stays.
  virtual void SetViewport(int32_t x, int32_t y, uint32_t width, uint32_t height) = 0;
  // Clip := clip ∩ (rectangle ∩ polygon of the shape, odd-even); null shape: the rectangle.
  virtual void ClipTo(int32_t x, int32_t y, uint32_t width, uint32_t height, const Frame_Shape* shape) = 0;
  virtual void ClipOut(int32_t x, int32_t y, uint32_t width, uint32_t height, const Frame_Shape* shape) = 0;
  // Fills with the background; style 0 no outline, 1 one pixel, 2 `param` wide.
  virtual void DrawRect(int32_t x, int32_t y, uint32_t width, uint32_t height, uint32_t param, int32_t style) = 0;
  virtual void DrawShape(const Frame_Shape& shape, uint32_t penWidth, int32_t type) = 0;
  virtual void DrawBorder(int32_t x, int32_t y, uint32_t width, uint32_t height, int32_t style,
                          int32_t position) = 0;
  // Width 0: no wrapping; height 0: top-aligned.
  virtual void DrawText(bool rich, int32_t x, int32_t y, int32_t width, int32_t height, const QString& text) = 0;
  virtual void DrawPixmap(int32_t x, int32_t y, uint32_t width, uint32_t height, const QPixmap& pixmap) = 0;
  virtual void Save() = 0;
  virtual void Restore() = 0;
};

// Draws nothing, has no size and is never skipped.
class Frame_Dummy final : public Frame {
 public:
  bool IsContinuous() override { return false; }
  bool IsTransparent() override { return false; }
  uint32_t GetWidth() override { return 0; }
  uint32_t GetHeight() override { return 0; }
  int32_t GetPage() override { return 0; }
  bool IsPageSkipped() override { return false; }
  void NewPage() override {}
  void AddPageOffset(int32_t) override {}
  void SetForeground(const Gui_Rgb&) override {}
  void SetBackground(const Gui_Rgb&) override {}
  void SetFont(const Gui_FontSpec&) override {}
  void SetTransparent(bool) override {}
  void SetViewport(int32_t, int32_t, uint32_t, uint32_t) override {}
  void ClipTo(int32_t, int32_t, uint32_t, uint32_t, const Frame_Shape*) override {}
  void ClipOut(int32_t, int32_t, uint32_t, uint32_t, const Frame_Shape*) override {}
  void DrawRect(int32_t, int32_t, uint32_t, uint32_t, uint32_t, int32_t) override {}
  void DrawShape(const Frame_Shape&, uint32_t, int32_t) override {}
  void DrawBorder(int32_t, int32_t, uint32_t, uint32_t, int32_t, int32_t) override {}
  void DrawText(bool, int32_t, int32_t, int32_t, int32_t, const QString&) override {}
  void DrawPixmap(int32_t, int32_t, uint32_t, uint32_t, const QPixmap&) override {}
  void Save() override {}
  void Restore() override {}
};

class Pane;

// One node of a pane tree; it owns its child panes.
class Widget {
 public:
  virtual ~Widget() = default;
  // Routes a click at (x, y), in the widget's coordinates, to the pane under it; -1 when none takes it.
  virtual int32_t ConsumeMouse(const String& event, int32_t x, int32_t y) = 0;
  // The same for the second hook (tool-tip requests, "TOOLTIP").
  virtual int32_t ConsumeMouse2(const String& event, int32_t x, int32_t y) = 0;
  // Paints into the frame's current viewport.
  virtual void Draw(Frame& frame) = 0;
  // Copies the application's values into the widget (the toolkit's classes).
  virtual void Update(const Recno_Ref& record) = 0;
  // At least 1.
  virtual uint32_t GetPageCount() = 0;
};

// Owns a root widget and the colours and font it draws under; unset ones inherit the frame's.
class Pane {
 public:
  Pane();
  virtual ~Pane();
  Pane(const Pane&) = delete;
  Pane& operator=(const Pane&) = delete;

  // Invoked when the pane's hook flag bit asks and nothing inside took the event.
  virtual uint8_t OnConsumeMouse(const String& event, int32_t x, int32_t y) = 0;
  virtual uint8_t OnConsumeMouse2(const String& event, int32_t x, int32_t y) = 0;
  virtual void Update(const Recno_Ref& record) = 0;

  void SetForeground(const Gui_Rgb& colour) { foreground_ = colour; }
  void SetBackground(const Gui_Rgb& colour) { background_ = colour; }
  void SetFont(const Gui_FontSpec& font) { font_ = font; }
  void SetHookFlags(int32_t flags) { hookFlags_ = flags; }
  // Deletes the previous root and takes the new one (null allowed).
  void SetRoot(Widget* root);

  const Gui_Rgb& Foreground() const { return foreground_; }
  const Gui_Rgb& Background() const { return background_; }
  Widget* Root() const { return root_.get(); }

  // The innermost pane under the point answers first; then this pane's own hook.
  int32_t ConsumeMouse(const String& event, int32_t x, int32_t y);
  int32_t ConsumeMouse2(const String& event, int32_t x, int32_t y);
  void Draw(Frame& frame);
  // The root's page count; 1 without a root.
  uint32_t GetPageCount();

 private:
  // Both hooks route alike; `second` picks ConsumeMouse2 and hook flag bit 1.
  int32_t Route(bool second, const String& event, int32_t x, int32_t y);

  Gui_Rgb foreground_;            // unset: the frame's
  Gui_Rgb background_;            // unset: not filled
  Gui_FontSpec font_;             // the reset value: the frame's
  int32_t hookFlags_ = 0;         // bit 0 OnConsumeMouse, bit 1 OnConsumeMouse2
  std::unique_ptr<Widget> root_;
};
