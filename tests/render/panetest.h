// Test support for pane trees: the application object, a pane with hooks of its own, a frame that
// logs what it is asked, and images drawn through the printer frame.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <cstdlib>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "render/frame.h"
#include "render/guiapp.h"
#include "render/guitest.h"
#include "render/screen_q.h"
#include "render/widgets.h"
#include "support/tempdir.h"
#include "type/strings_.h"

// The application object on the offscreen platform (unless QT_QPA_PLATFORM says otherwise), made once.
inline void PaneTest_EnsureApplication() {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  GuiTest_EnsureApplication();
}

inline Gui_Rgb PaneTest_Rgb(int32_t red, int32_t green, int32_t blue) {
  Gui_Rgb colour;
  colour.Set(red, green, blue);
  return colour;
}

// A widget kind with nothing to copy in (Update is the toolkit's).
template <class W>
class Plain final : public W {
 public:
  using W::W;
  void Update(const Recno_Ref&) override {}
};

// A pane whose hooks answer a fixed value and count their calls.
class TestPane final : public Pane {
 public:
  explicit TestPane(Widget* root = nullptr) { SetRoot(root); }
  uint8_t OnConsumeMouse(const String&, int32_t x, int32_t y) override {
    calls.push_back({x, y});
    return answer;
  }
  uint8_t OnConsumeMouse2(const String&, int32_t x, int32_t y) override {
    calls.push_back({x, y});
    return answer;
  }
  void Update(const Recno_Ref&) override {}

  uint8_t answer = 7;
  std::vector<std::pair<int32_t, int32_t>> calls;
};

// A widget that notes the page and viewport it was drawn on.
class ProbeWidget final : public Widget {
 public:
  explicit ProbeWidget(uint32_t pages, std::vector<std::string>* log) : pages_(pages), log_(log) {}
  int32_t ConsumeMouse(const String&, int32_t, int32_t) override { return -1; }
  int32_t ConsumeMouse2(const String&, int32_t, int32_t) override { return -1; }
  void Draw(Frame& frame) override { log_->push_back("probe " + std::to_string(frame.GetPage())); }
  void Update(const Recno_Ref&) override {}
  uint32_t GetPageCount() override { return pages_; }

 private:
  uint32_t pages_;
  std::vector<std::string>* log_;
};

// Logs every operation; a fixed size, page and transparency; the origin and Save depth are kept.
class LogFrame final : public Frame {
 public:
  LogFrame(uint32_t width, uint32_t height) : width_(width), height_(height) {}
  bool IsContinuous() override { return continuous; }
  bool IsTransparent() override { return transparent; }
  uint32_t GetWidth() override { return width_; }
  uint32_t GetHeight() override { return height_; }
  int32_t GetPage() override { return page + offset; }
  bool IsPageSkipped() override { return false; }
  void NewPage() override { ++page; }
  void AddPageOffset(int32_t delta) override { offset += delta; }
  void SetForeground(const Gui_Rgb&) override { Note("fg"); }
  void SetBackground(const Gui_Rgb&) override { Note("bg"); }
  void SetFont(const Gui_FontSpec&) override { Note("font"); }
  void SetTransparent(bool value) override { transparent = value; }
  void SetViewport(int32_t x, int32_t y, uint32_t w, uint32_t h) override {
    Note("viewport " + Rect(x, y, w, h));
    ox += x;
    oy += y;
    width_ = w;
    height_ = h;
  }
  void ClipTo(int32_t x, int32_t y, uint32_t w, uint32_t h, const Frame_Shape* s) override {
    Note("clip " + Rect(x, y, w, h) + (s ? " shape" : ""));
  }
  void ClipOut(int32_t x, int32_t y, uint32_t w, uint32_t h, const Frame_Shape* s) override {
    Note("clipout " + Rect(x, y, w, h) + (s ? " shape" : ""));
  }
  void DrawRect(int32_t x, int32_t y, uint32_t w, uint32_t h, uint32_t param, int32_t style) override {
    Note("rect " + Rect(x, y, w, h) + " " + std::to_string(param) + " " + std::to_string(style));
  }
  void DrawShape(const Frame_Shape& s, uint32_t pen, int32_t type) override {
    Note("shape " + std::to_string(s.Count()) + " " + std::to_string(pen) + " " + std::to_string(type));
  }
  void DrawBorder(int32_t x, int32_t y, uint32_t w, uint32_t h, int32_t style, int32_t position) override {
    Note("border " + Rect(x, y, w, h) + " " + std::to_string(style) + " " + std::to_string(position));
  }
  void DrawText(bool rich, int32_t x, int32_t y, int32_t w, int32_t h, const QString& text) override {
    Note(std::string(rich ? "rich " : "text ") + std::to_string(x) + "," + std::to_string(y) + " " +
         std::to_string(w) + "x" + std::to_string(h) + " " + text.toStdString());
  }
  void DrawPixmap(int32_t x, int32_t y, uint32_t w, uint32_t h, const QPixmap&) override {
    Note("pixmap " + Rect(x, y, w, h));
  }
  void Save() override {
    Note("save");
    stack.push_back({ox, oy, width_, height_, offset});
  }
  void Restore() override {
    Note("restore");
    ASSERT_FALSE(stack.empty()) << "Restore without Save";
    ox = stack.back().ox;
    oy = stack.back().oy;
    width_ = stack.back().w;
    height_ = stack.back().h;
    offset = stack.back().offset;
    stack.pop_back();
  }

  // Positions as the frame's origin places them.
  std::string Rect(int32_t x, int32_t y, uint32_t w, uint32_t h) const {
    return std::to_string(x + ox) + "," + std::to_string(y + oy) + " " + std::to_string(w) + "x" + std::to_string(h);
  }
  void Note(const std::string& entry) { log->push_back(entry); }

  std::vector<std::string> own;
  std::vector<std::string>* log = &own;
  bool continuous = false;
  bool transparent = false;
  int32_t page = 0;
  int32_t offset = 0;
  struct Saved {
    int32_t ox, oy;
    uint32_t w, h;
    int32_t offset;
  };
  std::vector<Saved> stack;

 private:
  uint32_t width_, height_;
  int32_t ox = 0, oy = 0;
};

// The pane drawn through the printer frame into an image first filled with `initial`.
inline QImage PaneTest_Draw(Pane& pane, int width, int height, QRgb initial, bool transparent = false) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(initial);
  QPainter painter(&image);
  {
    Screen_Frame frame(&painter, nullptr);
    frame.SetTransparent(transparent);
    pane.Draw(frame);
    EXPECT_EQ(0u, frame.SavedStates());
  }
  painter.end();
  return image;
}

// The page objects of a PDF file.
inline int PaneTest_PdfPages(const std::string& path) {
  std::string pdf = ZuvTest_ReadFile(path);
  std::regex page("/Type\\s*/Page[^s]");
  return static_cast<int>(std::distance(std::sregex_iterator(pdf.begin(), pdf.end(), page), std::sregex_iterator()));
}

// Where two images differ, for a failure message; both images are kept under build/ when they do.
inline std::string PaneTest_Compare(const QImage& actual, const QImage& expected, const std::string& name) {
  if (actual.size() != expected.size()) return "sizes differ";
  int differing = 0;
  std::string first;
  for (int y = 0; y < actual.height(); ++y)
    for (int x = 0; x < actual.width(); ++x)
      if ((actual.pixel(x, y) & 0xFFFFFF) != (expected.pixel(x, y) & 0xFFFFFF)) {
        if (!differing++) {
          char text[96];
          std::snprintf(text, sizeof text, "first at (%d, %d): %06X, expected %06X", x, y, actual.pixel(x, y) & 0xFFFFFF,
                        expected.pixel(x, y) & 0xFFFFFF);
          first = text;
        }
      }
  if (!differing) return "";
  std::string kept = GuiTest_SaveImage(actual, name + "-actual");
  GuiTest_SaveImage(expected, name + "-expected");
  return std::to_string(differing) + " pixels differ, " + first + " (" + kept + ")";
}

inline void PaneTest_Put16(std::string& out, uint32_t value) {
  out.push_back(static_cast<char>(value & 0xFF));
  out.push_back(static_cast<char>(value >> 8));
}
inline void PaneTest_Put32(std::string& out, uint32_t value) {
  PaneTest_Put16(out, value & 0xFFFF);
  PaneTest_Put16(out, value >> 16);
}

// A cursor file of one image w x h with the hot spot (3, 4): the XOR mask sets the top-left pixel,
// the AND mask the top row's second pixel; rows are stored bottom first.
inline std::string PaneTest_CursorFile(uint32_t type, uint32_t w, uint32_t h, size_t cut = 0) {
  std::string out;
  PaneTest_Put16(out, 0);
  PaneTest_Put16(out, type);
  PaneTest_Put16(out, 1);
  out += std::string(4, '\0');
  PaneTest_Put16(out, 3);
  PaneTest_Put16(out, 4);
  out += std::string(8, '\0');
  PaneTest_Put32(out, 40);
  PaneTest_Put32(out, w);
  PaneTest_Put32(out, 2 * h);
  PaneTest_Put16(out, 1);
  PaneTest_Put16(out, 1);
  PaneTest_Put32(out, 0);
  out += std::string(28, '\0');
  uint32_t stride = (w + 31) / 32 * 4;
  std::string xorMask(stride * h, '\0'), andMask(stride * h, '\0');
  xorMask[(h - 1) * stride] = static_cast<char>(0x80);
  andMask[(h - 1) * stride] = 0x40;
  out += xorMask + andMask;
  if (cut) out.resize(out.size() - cut);
  return out;
}
