// Benchmark helpers: 10^6 random byte strings and the store key of raw bytes that writes them,
// shared by the store benchmarks, so that they measure the same keys.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/rw.h"

constexpr size_t kBench_Keys = 1000000;

// 8 to 24 random bytes each; another seed gives another set of the same shape.
inline std::vector<std::string> Bench_MakeKeys(uint32_t seed) {
  std::mt19937_64 random(seed);
  std::vector<std::string> keys(kBench_Keys);
  for (std::string& key : keys) {
    key.resize(8 + random() % 17);
    for (char& byte : key) byte = static_cast<char>(random());
  }
  return keys;
}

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
