// render/rgb.h - the colour record of panes, frames and controls.
//
// A set flag and red, green and blue in percent; copied whole by value.
// Qt colours take each channel below 100 as (value x 255 / 100, integer
// division) x 257 in 16 bits; 100 or more, or a negative value, is full.
#pragma once

#include <QColor>

#include <cstdint>

struct Gui_Rgb {
  uint8_t set = 0;      // 0 = unset
  int32_t red = 0;      // percent
  int32_t green = 0;
  int32_t blue = 0;

  void Clear() { set = 0; }
  void Set(int32_t r, int32_t g, int32_t b) {
    set = 1;
    red = r;
    green = g;
    blue = b;
  }
  bool IsUnset() const { return set == 0; }
  bool operator==(const Gui_Rgb&) const = default;
  // Opaque.
  QColor ToQColor() const {
    auto channel = [](int32_t v) { return static_cast<quint16>(v >= 0 && v < 100 ? (v * 255 / 100) * 257 : 65535); };
    return QColor(QRgba64::fromRgba64(channel(red), channel(green), channel(blue), 65535));
  }
};
