// fuzz/fonts_fuzz.cpp - the text that widgets show and measure: the rich-text sanitiser and text measuring.
//
// The first byte chooses the reader. 0: the bytes are HTML from outside,
// cleaned of every resource the application does not hold, and the result
// cleaned again. 1: four bytes of a width (little-endian), then a measured
// value "font code NUL text" (rich when the text holds a NUL), measured in
// every way the toolkit offers. No stop is documented: every measure
// answers a number, every cleaning a text.
#include <cstdint>
#include <cstdlib>
#include <string>

#include <QApplication>

#include "fuzz/fuzz_support.h"
#include "render/fonts.h"
#include "type/gate.h"
#include "type/strings_.h"

namespace {

void EnsureApplication() {
  static Gate_Application<QApplication>* application = nullptr;
  if (application) return;
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  static int argc = 1;
  static char name[] = "zuv_fuzz_fonts";
  static char* argv[] = {name, nullptr};
  application = new Gate_Application<QApplication>(argc, argv);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& directory = Fuzz_Init({});
  Fuzz_TrimLogs(directory);
  EnsureApplication();
  if (size < 1) return 0;
  AutoUnlocker frame;
  std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  if (data[0] % 2 == 0) {
    QString cleaned = Screen_SafeRichText(QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size())));
    Screen_SafeRichText(cleaned);
    return 0;
  }
  if (bytes.size() < 4) return 0;
  uint32_t width = static_cast<uint8_t>(bytes[0]) | static_cast<uint8_t>(bytes[1]) << 8 |
                   static_cast<uint8_t>(bytes[2]) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(bytes[3])) << 24;
  String value = String::FromBytes(bytes.data() + 4, static_cast<uint32_t>(bytes.size() - 4));
  Screen_MeasureHeight(value, width);
  Screen_ElideText(value, width);
  size_t nul = bytes.find('\0', 4);
  Gui_FontSpec fontSpec = Screen_FontCode(std::string_view(bytes).substr(4, nul == std::string::npos ? nul : nul - 4));
  String text = nul == std::string::npos
                    ? value
                    : String::FromBytes(bytes.data() + nul + 1, static_cast<uint32_t>(bytes.size() - nul - 1));
  Screen_MeasureWidth(fontSpec, text);
  Screen_LineHeight(fontSpec);
  Screen_CharWidth(fontSpec);
  return 0;
}
