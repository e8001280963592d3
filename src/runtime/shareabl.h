// runtime/shareabl.h - argument frames: the values bound to parameters while a calculation runs.
//
// A calculation that binds a parameter puts its value into a frame on its
// own stack and links it in front of the frames of the enclosing
// calculations; a run time made for a context of k parameters reads the
// parameter at position p from the frame k - 1 - p steps out of the
// innermost. Frames never outlive the calculation that made them.
#pragma once

#include <cstdint>

#include "type/recno.h"

class ArgumentFrame {
 public:
  // An unset frame in front of `next` (null for the outermost).
  explicit ArgumentFrame(const ArgumentFrame* next) : next_(next) {}
  ArgumentFrame(const ArgumentFrame&) = delete;
  ArgumentFrame& operator=(const ArgumentFrame&) = delete;

  void Set(const Recno_Ref& value) {
    value_ = value;
    set_ = true;
  }
  // The value of the frame n steps out; that frame must be set.
  Recno_Ref Get(uint32_t n) const;
  // Whether the frame n steps out is set.
  bool IsSet(uint32_t n) const;
  const ArgumentFrame* Next() const { return next_; }

 private:
  // The frame n steps out; a chain shorter than that is an internal error.
  const ArgumentFrame* Out(uint32_t n) const;

  Recno_Ref value_;              // the bound value; one use held while set
  bool set_ = false;
  const ArgumentFrame* next_;    // the next outer frame, null at the outermost
};
