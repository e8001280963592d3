// render/control_dirty.h - Control_DirtyInstance: the edit-in-progress state of the date-time edit and the
// spin box.
//
// `dirty` is set when the inner line edit reports a text change (typing and
// editing commands) and cleared when the value changes, at focus-out and by
// Undo. While it is set the refresh leaves the widget's value alone, so
// other data changing does not overwrite what the user is typing. Every
// change is reported through the instance's dirty query id, which
// "Control::IsDirty" reads.
#pragma once

#include "render/control.h"

class Control_DirtyInstance : public Control_Instance {
 public:
  explicit Control_DirtyInstance(const Recno_Ref& object) : Control_Instance(object) {}

  bool IsDirty() override { return dirty_; }
  // Sets the state; a change is reported to the readers of "Control::IsDirty".
  void SetDirty(bool dirty);

 private:
  bool dirty_ = false;   // the edit's text changed and has not yet become the value
};
