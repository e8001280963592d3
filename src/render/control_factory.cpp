// render/control_factory.cpp - the control factory.
#include "render/control_factory.h"

#include "render/control.h"
#include "render/control_button.h"
#include "render/control_custom.h"

Control_Instance* Control_Create(const Recno_Ref& object, bool topLevel, QWidget* parent, bool custom) {
  (void)topLevel;   // no kind of this build lays out members with margins
  AutoUnlocker frame;   // the constructors' plain reads make Strings
  Recno_Ref type = Control_Evaluate(kControl_Type, object);
  Control_Instance* instance = nullptr;
  switch (type ? type->ConstantValue() : 0) {
    case 18: instance = new Control_PushButtonInstance(object, parent); break;
    case 19: instance = new Control_ButtonBoxInstance(object, parent); break;
    default: instance = new Control_CustomInstance(object, parent, custom); break;
  }
  instance->Refresh();
  return instance;
}

Control_Instance* Control_CreateForWindow(const Recno_Ref& object, bool topLevel, QWidget* parent) {
  return Control_Create(object, topLevel, parent, true);
}
