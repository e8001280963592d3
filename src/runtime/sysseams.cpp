// runtime/sysseams.cpp - the installed seams of the system functions' owners.
#include "runtime/sysseams.h"

namespace {

// Keeps one process-wide table of function pointers for each owner and hands it out by const
// reference. The tables start zeroed, so a read before the matching install finds null pointers,
// and callers must test a pointer before calling through it.
SystemFunctions_Setup setup{};
SystemFunctions_Toolkit toolkit{};
SystemFunctions_Security security{};
SystemFunctions_Remote remote{};
SystemFunctions_Controls controls{};
SystemFunctions_Windows windows{};

template <class Seam>
void Install(Seam& seam, const Seam* functions) {
  // The table is replaced whole, not merged: installing a toolkit with only paletteColor set nulls
  // a pixelMetric installed earlier. The assignment is in place, so references handed out before
  // show the new pointers.
  seam = functions ? *functions : Seam{};
}

}  // namespace

void SystemFunctions_InstallSetup(const SystemFunctions_Setup* functions) { Install(setup, functions); }
void SystemFunctions_InstallToolkit(const SystemFunctions_Toolkit* functions) { Install(toolkit, functions); }
void SystemFunctions_InstallSecurity(const SystemFunctions_Security* functions) { Install(security, functions); }
void SystemFunctions_InstallRemote(const SystemFunctions_Remote* functions) { Install(remote, functions); }
void SystemFunctions_InstallControls(const SystemFunctions_Controls* functions) { Install(controls, functions); }
void SystemFunctions_InstallWindows(const SystemFunctions_Windows* functions) { Install(windows, functions); }

const SystemFunctions_Setup& SystemFunctions_SetupSeam() { return setup; }
const SystemFunctions_Toolkit& SystemFunctions_ToolkitSeam() { return toolkit; }
const SystemFunctions_Security& SystemFunctions_SecuritySeam() { return security; }
const SystemFunctions_Remote& SystemFunctions_RemoteSeam() { return remote; }
const SystemFunctions_Controls& SystemFunctions_ControlsSeam() { return controls; }
const SystemFunctions_Windows& SystemFunctions_WindowsSeam() { return windows; }
