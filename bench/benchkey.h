// Benchmark helper: a store key of raw bytes, shared by the store benchmarks.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "util/rw.h"

// A key of raw bytes, written as one text field of the key encoding.
struct BytesKey {
  static constexpr std::string_view kStoreTypeName = "BytesKey";
  std::string bytes;
  BytesKey() = default;
  explicit BytesKey(std::string b) : bytes(std::move(b)) {}
  // The text comes as bytes, without a String; a scan refills the key in place.
  explicit BytesKey(Readable& reader) { reader.ReadText(bytes); }
  void ReadFrom(Readable& reader) { reader.ReadText(bytes); }
  void WriteTo(Writable& writer) const { writer.WriteBlock(bytes.data(), static_cast<uint32_t>(bytes.size())); }
};
