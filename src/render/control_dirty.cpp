// render/control_dirty.cpp - the edit-in-progress state.
#include "render/control_dirty.h"

void Control_DirtyInstance::SetDirty(bool dirty) {
  if (dirty_ == dirty) return;
  dirty_ = dirty;
  QueryChanged(kControl_Dirty);
}
