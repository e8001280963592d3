// runtime/shareabl.cpp - walking the chain of argument frames.
#include "runtime/shareabl.h"

#include "error/errors.h"

const ArgumentFrame* ArgumentFrame::Out(uint32_t n) const {
  const ArgumentFrame* frame = this;
  // Guards against a position from a context longer than the chain, which
  // would otherwise walk off its end.
  for (; n > 0 && frame; --n) frame = frame->next_;
  if (!frame) Error_Raise(7, "runtime/shareabl", 86);
  return frame;
}

Recno_Ref ArgumentFrame::Get(uint32_t n) const {
  const ArgumentFrame* frame = Out(n);
  if (!frame->set_) Error_Raise(7, "runtime/shareabl", 86);
  return frame->value_;
}

bool ArgumentFrame::IsSet(uint32_t n) const { return Out(n)->set_; }
