// runtime/shareabl.cpp - the frame walk and the default system functions.
#include "runtime/shareabl.h"

#include "error/errors.h"

void ArgumentFrame::Set(const Recno_Ref& value) {
  value_ = value;
  set_ = true;
}

Recno_Ref ArgumentFrame::Get(uint32_t n) const {
  const ArgumentFrame* frame = Out(n);
  if (!frame->set_) Error_Raise(7, "runtime/shareabl", 86);
  return frame->value_;
}

bool ArgumentFrame::IsSet(uint32_t n) const { return Out(n)->set_; }

const ArgumentFrame* ArgumentFrame::Out(uint32_t n) const {
  const ArgumentFrame* frame = this;
  for (; n > 0; --n) {
    // Prevents a position past the outermost frame from following a null
    // pointer; the position comes from the context the run time was made in.
    if (!frame->next_) Error_Raise(7, "runtime/shareabl", 111);
    frame = frame->next_;
  }
  return frame;
}

uint32_t Shareable_DefaultOfText(String) { return 0; }
uint32_t Shareable_DefaultOfNatural(uint32_t) { return 0; }
uint32_t Shareable_DefaultOfTexts(String, String) { return 0; }
uint32_t Shareable_DefaultOfTextNatural(String, uint32_t) { return 0; }
