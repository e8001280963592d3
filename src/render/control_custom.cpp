// render/control_custom.cpp - the custom control's stand-in: a widget that draws nothing.
#include "render/control_custom.h"

Control_CustomInstance::Control_CustomInstance(const Recno_Ref& object, QWidget* parent, bool custom)
    : QWidget(parent), Control_Instance(object), custom_(custom) {}

Control_CustomInstance::~Control_CustomInstance() { Detach(); }

void Control_CustomInstance::UpdateLayout() { ApplyStyle(); }

void Control_CustomInstance::showEvent(QShowEvent* event) {
  ApplyDeferred();
  QWidget::showEvent(event);
}
