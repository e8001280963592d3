// render/gui_standin.cpp - (stand-in until the GUI module lands) the page-metrics notification.
#include "render/gui.h"

void Gui_PageChanged() {}
