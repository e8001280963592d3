// main/lowimage.h - the file back end's imaging: image sizes and formats, "LowFile::TransformImage" and
// "LowFile::PrintHtmlToPdf", on Qt Gui.
//
// Images are decoded through QImageReader under an allocation limit, so that
// a hostile file cannot exhaust memory, and a transform keeps its scaled
// image and its box within the same limit; only the size and the format are
// read for the queries, without decoding.
#pragma once

#include <cstdint>
#include <string>

// Megabytes one decoded image may take.
constexpr int kLowImage_AllocationLimit = 256;

void LowImage_ProbeFile(const std::string& path, int32_t& width, int32_t& height, std::string& format);
void LowImage_ProbeData(const std::string& data, int32_t& width, int32_t& height, std::string& format);
// Scales, crops or pads the source into width by height by the mode (1 stretch; 2, 3, 4 cover and cut
// keeping the right or bottom, the centre, the left or top; 5, 6, 7 fit and pad likewise).
void LowImage_Transform(const std::string& source, const std::string& target, uint32_t width, uint32_t height,
                        uint32_t mode);
// An HTML file printed into a PDF file of width by height points, at 92 dpi, margins 10/15/10/15 mm.
void LowImage_PrintHtmlToPdf(const std::string& source, const std::string& target, uint32_t width,
                             uint32_t height);

// Installs these as the file back end's imaging.
void LowImage_Install();
