// runtime/sysseams.h - the system functions whose owners live above the run times: one seam per owner.
//
// The command line, the GUI core (fonts, palette, style, clipboard, text
// measures, controls and windows), the security worker and the remote-file
// cache install their functions at start-up; a function left null (or no
// seam at all) answers what a run without a window system ("BLIND"), without
// a security context and without a download answers:
//
//   function                         BLIND answer
//   "Setup::ParamString"             the empty text
//   "Toolkit::ClipboardContent"      the empty text (no snapshot)
//   font heights and widths          1
//   "Screen::PixelMetric"            0 (null)
//   "Screen::PaletteColor"           0xFFFFFF for 10, 0xBFBFBF for 11, 0xFFFFBF for 19, 0xDEDEDE for 1001, else 0
//   "Screen::ElideText"              null without a NUL byte, else the text after it unchanged
//   text widths                      the text's length in bytes
//   text heights                     0 (null)
//   "Security::" functions           null
//   "LowFile::RemoteSize"            0 (null); "LowFile::GetRemoteLargeBlock" the empty text
//   control and window views         null, 0 or false
#pragma once

#include <cstdint>

#include "type/recno.h"
#include "type/strings_.h"

struct SystemFunctions_Setup {
  String (*paramString)(uint32_t index);
};
struct SystemFunctions_Toolkit {
  String (*clipboardContent)(uint32_t part);
  uint32_t (*screenFontHeight)(const String& font);
  uint32_t (*screenFontWidth)(const String& font);
  uint32_t (*printerFontHeight)(const String& font);
  uint32_t (*printerFontWidth)(const String& font);
  uint32_t (*pixelMetric)(uint32_t selector);
  uint32_t (*paletteColor)(uint32_t selector);
  String (*elideText)(const String& fontAndText, uint32_t width);
  uint32_t (*screenTextWidth)(const String& font, const String& text);
  uint32_t (*printerTextWidth)(const String& font, const String& text);
  uint32_t (*screenTextHeight)(const String& fontAndText, uint32_t width);
  uint32_t (*printerTextHeight)(const String& fontAndText, uint32_t width);
};
struct SystemFunctions_Security {
  String (*sourceName)(const String& context);
  String (*initContext)(const String& keyAndToken, uint32_t step);
  String (*acceptContext)(const String& keyAndToken, uint32_t step);
};
struct SystemFunctions_Remote {
  uint32_t (*remoteSize)(const String& address);
  String (*getRemoteLargeBlock)(const String& address, uint32_t block);
};
using SystemFunctions_TextView = String (*)(const Recno_Ref& object);
using SystemFunctions_NaturalView = uint32_t (*)(const Recno_Ref& object);
using SystemFunctions_BoolView = bool (*)(const Recno_Ref& object);
struct SystemFunctions_Controls {
  SystemFunctions_TextView currentFont, currentForeground, currentBackground, currentAlignment, currentAnchorHref,
      currentListStyle;
  SystemFunctions_NaturalView width, height, currentIndent;
  SystemFunctions_BoolView hasFocus, hasSelection, isDirty;
};
struct SystemFunctions_Windows {
  SystemFunctions_NaturalView xPos, yPos, width, height, frameWidth, frameHeight, state;
  SystemFunctions_BoolView running;
};

// Each copies its owner's functions; null puts back the BLIND answers.
void SystemFunctions_InstallSetup(const SystemFunctions_Setup* functions);
void SystemFunctions_InstallToolkit(const SystemFunctions_Toolkit* functions);
void SystemFunctions_InstallSecurity(const SystemFunctions_Security* functions);
void SystemFunctions_InstallRemote(const SystemFunctions_Remote* functions);
void SystemFunctions_InstallControls(const SystemFunctions_Controls* functions);
void SystemFunctions_InstallWindows(const SystemFunctions_Windows* functions);

// The installed seams, read by the binders' implementations.
const SystemFunctions_Setup& SystemFunctions_SetupSeam();
const SystemFunctions_Toolkit& SystemFunctions_ToolkitSeam();
const SystemFunctions_Security& SystemFunctions_SecuritySeam();
const SystemFunctions_Remote& SystemFunctions_RemoteSeam();
const SystemFunctions_Controls& SystemFunctions_ControlsSeam();
const SystemFunctions_Windows& SystemFunctions_WindowsSeam();
