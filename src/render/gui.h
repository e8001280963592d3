// render/gui.h - (stand-in until the GUI module lands) the font code.
#pragma once

#include <cstdint>
#include <string_view>
#include <tuple>

#include "type/strings_.h"

struct Gui_FontSpec {
  uint8_t family = 0;
  int32_t size = -1;
  bool bold = false;
  bool underline = false;
  bool italic = false;
  bool strikeOut = false;

  void Reset() { *this = Gui_FontSpec(); }
  void Parse(std::string_view code) {
    Reset();
    auto has = [&](std::string_view part) { return code.find(part) != std::string_view::npos; };
    family = has("SS") ? 2 : has("SE") ? 3 : has("NP") ? 1 : 0;
    size_t at = code.find_first_of("0123456789");
    size = 0;
    if (at != std::string_view::npos) {
      int64_t value = 0;
      size_t i = at;
      for (; i < code.size() && code[i] >= '0' && code[i] <= '9'; ++i) value = value * 10 + (code[i] - '0');
      size = static_cast<int32_t>(value);
      if (i < code.size() && code[i] == '%') size = -size;
    }
    bold = has("B");
    underline = has("U");
    italic = has("I");
    strikeOut = has("C");
  }
  void Parse(const String& code) { Parse(std::string_view(code.Data() ? code.Data() : "", code.ByteCount())); }
  bool IsUnset() const { return *this == Gui_FontSpec(); }
  bool Less(const Gui_FontSpec& b) const {
    return std::tie(family, size, bold, underline, italic, strikeOut) <
           std::tie(b.family, b.size, b.bold, b.underline, b.italic, b.strikeOut);
  }
  bool operator<(const Gui_FontSpec& other) const { return Less(other); }
  bool operator==(const Gui_FontSpec&) const = default;
};
void Gui_PageChanged();
