// render/control_dirty.cpp - the edit-in-progress state and the spin boxes' focus events.
#include "render/control_dirty.h"

#include "render/input.h"

namespace {

constexpr int32_t kFocusIn = 200013;
constexpr int32_t kFocusOut = 200014;

void SendKey(Control_Instance* control, int32_t code) {
  Input_Event event;
  event.InitKey(code, false, false, false);
  control->SendEvent(event);
}

}  // namespace

void Control_DirtyInstance::SetDirty(bool dirty) {
  if (dirty_ == dirty) return;
  dirty_ = dirty;
  QueryChanged(kControl_Dirty);
}

void Control_DirtyInstance::SendFocusIn() { SendKey(this, kFocusIn); }

void Control_DirtyInstance::SendFocusOut() { SendKey(this, kFocusOut); }

void Control_DirtyInstance::DropUnfinishedEdit() {
  if (!IsDirty()) return;
  SetDirty(false);
  GetFoundry()->MarkDirty(GetObject());
}
