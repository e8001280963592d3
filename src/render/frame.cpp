// render/frame.cpp - the pane: drawing under its colours and font, and mouse routing.
#include "render/frame.h"

// Draws a pane and answers its mouse events by handing both to the root widget first. Colours and
// font set on the pane reach everything the root draws, because they are applied between one Save
// and Restore. Event answers travel back up through Route, where -1 means that nothing took the
// event.
Pane::Pane() = default;

Pane::~Pane() = default;

void Pane::SetRoot(Widget* root) {
  // The old tree is deleted before the new one is stored, so the widget passed must not be the
  // current root.
  root_.reset();
  root_.reset(root);
}

int32_t Pane::ConsumeMouse(const String& event, int32_t x, int32_t y) { return Route(false, event, x, y); }
int32_t Pane::ConsumeMouse2(const String& event, int32_t x, int32_t y) { return Route(true, event, x, y); }

int32_t Pane::Route(bool second, const String& event, int32_t x, int32_t y) {
  if (root_) {
    int32_t answer = second ? root_->ConsumeMouse2(event, x, y) : root_->ConsumeMouse(event, x, y);
    // Only -1 falls through to the pane's own hook; an answer of 0 counts as taken.
    if (answer != -1) return answer;
  }
  if (!(hookFlags_ & (second ? 2 : 1))) return -1;
  return second ? OnConsumeMouse2(event, x, y) : OnConsumeMouse(event, x, y);
}

void Pane::Draw(Frame& frame) {
  uint32_t width = frame.GetWidth(), height = frame.GetHeight();
  bool background = !background_.IsUnset(), foreground = !foreground_.IsUnset(), font = !font_.IsUnset();
  if (root_) {
    if (!background && !foreground && !font) {
      root_->Draw(frame);
      return;
    }
    frame.Save();
    if (background) frame.SetBackground(background_);
    if (foreground) frame.SetForeground(foreground_);
    if (font) frame.SetFont(font_);
    // Filled before the root draws, so that the widgets paint over it.
    if (background) frame.DrawRect(0, 0, width, height, 0, 0);
    root_->Draw(frame);
    frame.Restore();
    return;
  }
  if (width == 0 || height == 0) return;
  if (!background) {
    if (!frame.IsTransparent()) frame.DrawRect(0, 0, width, height, 0, 0);
    return;
  }
  frame.Save();
  frame.SetBackground(background_);
  frame.DrawRect(0, 0, width, height, 0, 0);
  frame.Restore();
}

uint32_t Pane::GetPageCount() { return root_ ? root_->GetPageCount() : 1; }
