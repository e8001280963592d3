// fuzz/pixmaps_fuzz.cpp - the readers of the application's image bytes: cursor files and image parts.
//
// The first byte chooses the reader. 0: the bytes are a cursor file
// (directory, bitmap header, masks). 1: the bytes are image parts split at
// every 0xFF 0x00 pair, joined under the part limit and decoded under the
// pixel-size limit. No stop is documented: a malformed input answers its
// failure value (a warning result, a null image).
#include <cstdint>
#include <string>

#include <QImage>

#include "fuzz/fuzz_support.h"
#include "render/pixmaps.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& directory = Fuzz_Init({});
  Fuzz_TrimLogs(directory);
  if (size < 1) return 0;
  std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  if (data[0] % 2 == 0) {
    QImage image;
    int x = 0, y = 0;
    if (Screen_ParseCursor(bytes, image, x, y) == Screen_CursorResult::kOk && image.isNull()) __builtin_trap();
    return 0;
  }
  std::string joined;
  size_t start = 0;
  for (;;) {
    size_t end = bytes.find(std::string("\xFF\x00", 2), start);
    std::string part = bytes.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!Screen_AppendImagePart(joined, part.data(), part.size())) break;
    if (end == std::string::npos) break;
    start = end + 2;
  }
  if (joined.size() > kScreen_ImagePartLimit) __builtin_trap();
  Screen_DecodeImage(joined);
  return 0;
}
