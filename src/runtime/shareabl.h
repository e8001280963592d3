// runtime/shareabl.h - argument frames, and the sharing registry of the composites (objects/sharing).
//
// The columns that a conditional, equal, else or select column shares
// between its operands are pooled by the registry of objects/sharing; a
// calculation can compute one of them once and bind its value as a
// parameter. The bound values of a running calculation live in a chain of
// ArgumentFrames on its stack. Main-thread only.
#pragma once

#include <cstdint>

#include "objects/column.h"
#include "objects/sharing.h"
#include "type/recno.h"
#include "type/strings_.h"

// One bound parameter of a running calculation; lives on the stack of the
// calculation that binds it, in front of the frames of the enclosing ones.
class ArgumentFrame {
 public:
  explicit ArgumentFrame(ArgumentFrame* next) : next_(next) {}
  ArgumentFrame(const ArgumentFrame&) = delete;
  ArgumentFrame& operator=(const ArgumentFrame&) = delete;

  // Holds one use of the value and marks the frame set.
  void Set(const Recno_Ref& value);
  // The value of the frame n steps out (0 is this one), which must be set.
  Recno_Ref Get(uint32_t n) const;
  // Whether the frame n steps out is set.
  bool IsSet(uint32_t n) const;

 private:
  const ArgumentFrame* Out(uint32_t n) const;

  Recno_Ref value_;                // the bound value while set
  bool set_ = false;               // a value was put in
  ArgumentFrame* next_;            // the next outer frame; null at the outermost
};

// The functions a system function column installs for a name it does not know: 0 whatever the arguments.
uint32_t Shareable_DefaultOfText(String text);
uint32_t Shareable_DefaultOfNatural(uint32_t natural);
uint32_t Shareable_DefaultOfTexts(String first, String second);
uint32_t Shareable_DefaultOfTextNatural(String text, uint32_t natural);
