// fuzz/image_fuzz.cpp - "LowFile::TransformImage" of an image file from outside into a box.
//
// The input's first byte is the mode, the next four the box (width and
// height, two bytes each, little-endian, at most 4095 each); the rest is the
// source file, whose format the reader detects. No stop is documented: a
// source that does not decode writes nothing and logs the two write
// warnings. No source may make the process allocate beyond the decoding
// limit: the fuzzer's malloc limit (and the replayer's allocation limit)
// turns such an allocation into a fault.
#include <cstdint>
#include <filesystem>
#include <string>

#include "fuzz/fuzz_support.h"
#include "main/lowimage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& directory = Fuzz_Init({});
  static bool installed = (LowImage_Install(), true);
  (void)installed;
  Fuzz_TrimLogs(directory);
  if (size < 5) return 0;
  uint32_t mode = data[0];
  // Larger boxes only cost time: every one within the limit is written whole.
  uint32_t width = (data[1] | static_cast<uint32_t>(data[2]) << 8) & 0x0FFF;
  uint32_t height = (data[3] | static_cast<uint32_t>(data[4]) << 8) & 0x0FFF;
  std::string source = directory + "/source";
  std::string target = directory + "/target";
  Fuzz_WriteFile(source, data + 5, size - 5);
  LowImage_Transform(source, target, width, height, mode);
  std::error_code ignored;
  std::filesystem::remove(target, ignored);
  return 0;
}
