// render/hooks.h - fills the run's seams with the GUI's: the run's hook table, the GUI kinds of the
// system methods and the toolkit's measuring functions.
//
// The program calls Gui_InstallHooks before the run starts, and only when
// the run has a window system: a BLIND run keeps the seams empty and so
// every answer of a run without one. Each GUI module adds its own members
// here as it comes.
#pragma once

#include "main/run.h"

// The run's GUI hooks as this library fills them (a caller may add its own before installing them).
Run_GuiHooks Gui_RunHooks();
// Installs every seam.
void Gui_InstallHooks();
// Takes every seam away again (tests).
void Gui_UninstallHooks();
