// Test helpers for text functions: a String shown for messages, and a String
// over exactly its bytes.
//
// Header only: the support library sits below the text type.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "type/strings_.h"

// "<null>" for the null String.
inline std::string ZuvTest_Shown(String text) {
  return text.IsNull() ? "<null>" : std::string(text.data, text.length);
}

// A String over a heap block of exactly its bytes (no NUL after them), so
// that a read past the end is a sanitizer error.
class ZuvTest_ExactText {
 public:
  explicit ZuvTest_ExactText(const std::string& bytes) : bytes_(new char[bytes.size() ? bytes.size() : 1]) {
    std::memcpy(bytes_.get(), bytes.data(), bytes.size());
    view_.data = bytes_.get();
    view_.length = static_cast<uint32_t>(bytes.size());
  }
  String Get() const { return view_; }

 private:
  std::unique_ptr<char[]> bytes_;
  String view_;
};
