// render/hooks.cpp - fills the run's seams with the GUI's.
#include "render/hooks.h"

#include <memory>
#include <string>

#include "main/application.h"
#include "main/run.h"
#include "render/control_bind.h"
#include "render/control_system.h"
#include "render/fonts.h"
#include "render/gui.h"
#include "render/menu.h"
#include "render/model.h"
#include "render/model_bind.h"
#include "render/native.h"
#include "render/pixmaps.h"
#include "render/screen.h"
#include "render/screen_q.h"
#include "render/toolkit.h"
#include "render/window.h"
#include "runtime/sysmethrt.h"
#include "runtime/sysseams.h"

namespace {

// Takes the order left, right, top, bottom. All four have the same type, so a swapped pair would
// compile unnoticed.
void SetMargins(uint32_t left, uint32_t right, uint32_t top, uint32_t bottom) {
  Gui_SetLeftMargin(left);
  Gui_SetRightMargin(right);
  Gui_SetTopMargin(top);
  Gui_SetBottomMargin(bottom);
}

// --- the GUI kinds of the system methods -------------------------------------------

void Start(const Recno_Ref& window, uint32_t x, uint32_t y, uint32_t width, uint32_t height, uint32_t state) {
  Gui_StartWindow(window, x, y, width, height, state);
}

// The Gui kind's names that this module answers; the control and window names come with their modules.
void Record(const std::string& name, const Recno_Ref& record) {
  if (name == "Gui::Focus") Gui_Focus(record);
  else if (name == "Gui::Stop") Gui_StopWindow(record);
  else if (name.starts_with("Window::")) Window_Action(name, record);
  else Control_Action(name, record);
}
// The same split as Record, for actions that carry a text.
void RecordText(const std::string& name, const Recno_Ref& record, const String& text) {
  if (name.starts_with("Window::")) Window_ActionText(name, record, text);
  else Control_ActionText(name, record, text);
}
void RecordNatural(const std::string& name, const Recno_Ref& record, uint32_t n) {
  Control_ActionNatural(name, record, n);
}
// A name that is neither of the two is ignored without a message.
void GoTo(const std::string& name, const Recno_Ref& first, const Recno_Ref& second, uint32_t n) {
  if (name == "Control::GoTo") Control_GoToAction(first, second, n);
  else if (name == "Model::GoTo") Model::GoTo(first, second, n);
}

// The Print kind: the pane is built in the method's Run and printed by its Commit.
Pane* BuildPrintPane(const Recno_Ref& record, bool& pending) { return Toolkit_Pane::CreateForPrint(record, pending); }
// Only the output is skipped in a blind run; freeing the pane is left to DeletePane.
void PrintBuiltPane(Pane& pane) {
  if (!Main_IsBlind()) Screen_PrintPane(pane);
}
// The pane travels as a raw pointer through build, print and delete, so whoever called
// BuildPrintPane has to end with this.
void DeletePane(Pane* pane) { delete pane; }

// --- printing, fonts and cursors -----------------------------------------------------------

// A record printed outside a method: a snapshot, whatever is still owed.
bool PrintRecord(const Recno_Ref& record) {
  // Required by CreateForPrint but not looked at afterwards: the pane is printed as it stands.
  bool pending = false;
  // Owns the pane, so it is freed on return, unlike the method path, where DeletePane does that.
  std::unique_ptr<Toolkit_Pane> pane(Toolkit_Pane::CreateForPrint(record, pending));
  Screen_PrintPane(*pane);
  return true;
}

// The measures take the font code as text; the font modules take its parsed form.
template <uint32_t (*Measure)(const Gui_FontSpec&)>
uint32_t ByCode(const String& code) {
  return Measure(Screen_FontCode(code.ToStd()));
}
template <uint32_t (*Measure)(const Gui_FontSpec&, const String&)>
uint32_t TextByCode(const String& code, const String& text) {
  return Measure(Screen_FontCode(code.ToStd()), text);
}

Gui_ScreenHooks ScreenHooks() {
  Gui_ScreenHooks hooks{};
  hooks.startPrint = Screen_StartPrint;
  hooks.endPrint = Screen_EndPrint;
  hooks.pageWidth = Screen_GetPageWidth;
  hooks.pageHeight = Screen_GetPageHeight;
  hooks.pageSetup = Screen_PageSetup;
  hooks.setLeftMargin = Screen_SetLeftMargin;
  hooks.setRightMargin = Screen_SetRightMargin;
  hooks.setTopMargin = Screen_SetTopMargin;
  hooks.setBottomMargin = Screen_SetBottomMargin;
  // Reached through Gui_PrintPane, which has already answered true for a blind run; that is why
  // PrintRecord has no such test.
  hooks.printPane = PrintRecord;
  hooks.setBusy = Screen_SetBusy;
  hooks.beep = Screen_Beep;
  hooks.screenLineHeight = ByCode<Screen_LineHeight>;
  hooks.screenCharWidth = ByCode<Screen_CharWidth>;
  hooks.screenMeasureWidth = TextByCode<Screen_MeasureWidth>;
  // Needs no ByCode wrapper, because the height measure takes a text and a width but no font code.
  hooks.screenMeasureHeight = Screen_MeasureHeight;
  hooks.printerLineHeight = ByCode<Printer_LineHeight>;
  hooks.printerCharWidth = ByCode<Printer_CharWidth>;
  hooks.printerMeasureWidth = TextByCode<Printer_MeasureWidth>;
  hooks.printerMeasureHeight = Printer_MeasureHeight;
  return hooks;
}

void SetCursorFile(const std::string* path) {
  // A null path means "no cursor file" and clears the current one.
  if (path) Screen_SetCursorFile(*path);
  else Screen_ClearCursorFile();
}

struct SimpleName {
  const char* name;
  SystemMethod_SimpleOperation operation;
};
// Read by both Gui_InstallHooks and Gui_UninstallHooks, so a name added here is also removed
// again. The operations take no arguments; "Gui::PrinterMode2" takes a file name and is registered
// separately.
constexpr SimpleName kSimpleNames[] = {
    {"Gui::PrinterMode", Gui_PrinterMode}, {"Gui::PreviewMode", Gui_PreviewMode},
    {"Gui::PdfPreviewMode", Gui_PdfPreviewMode}, {"Gui::ScreenMode", Gui_ScreenMode},
    {"Screen::PageSetup", Gui_RequestPageSetup}, {"Toolkit::Beep", Gui_Beep},
    {"Window::AbortClose", Window_AbortClose},
};

}  // namespace

// Starts from an empty table and lets each module fill its own members, so a member that nobody
// sets stays null.
Run_GuiHooks Gui_RunHooks() {
  Run_GuiHooks hooks{};
  hooks.guiStart = Gui_Start;
  hooks.guiSaveActionQueue = Gui_SaveActionQueue;
  hooks.guiRestoreActionQueue = Gui_RestoreActionQueue;
  hooks.guiProcessActions = Gui_ProcessActions;
  hooks.guiCancelActions = Gui_CancelActions;
  hooks.guiIsDelivering = Gui_IsDelivering;
  hooks.guiDelayedPageSetup = Gui_DelayedPageSetup;
  hooks.guiSetMargins = SetMargins;
  Control_FillRunHooks(hooks);
  Model_FillRunHooks(hooks);
  Window_FillRunHooks(hooks);
  Menu_FillRunHooks(hooks);
  hooks.screenSetCursorFile = SetCursorFile;
  Screen_FillRunHooks(hooks);
  hooks.toolkitStart = Toolkit_Start;
  hooks.toolkitStartInvokers = Toolkit_StartInvokers;
  hooks.toolkitStop = Toolkit_Stop;
  hooks.screenStop = Screen_Stop;
  return hooks;
}

// Connects in both directions: the run, the system methods and the system functions get the GUI's
// entry points, and the GUI module gets the screen's functions through Gui_SetScreenHooks.
void Gui_InstallHooks() {
  Run_GuiHooks run = Gui_RunHooks();
  Run_SetGuiHooks(&run);

  SystemMethod_GuiHooks methods{};
  methods.start = Start;
  // Installed directly because its signature already fits; Start needs a wrapper for its result.
  methods.toolTip = Gui_ShowToolTip;
  methods.record = Record;
  methods.recordText = RecordText;
  methods.recordNatural = RecordNatural;
  methods.find = Control_FindAction;
  methods.goTo = GoTo;
  methods.getColor = Window_GetColor;
  methods.printRoot = Run_GetPrintRoot;
  methods.buildPrintPane = BuildPrintPane;
  // Takes the pane already built, while the screen hook of the same name takes a record and builds
  // its own.
  methods.printPane = PrintBuiltPane;
  methods.deletePane = DeletePane;
  Screen_FillMethodHooks(methods);
  SystemMethod_SetGuiHooks(&methods);
  for (const SimpleName& entry : kSimpleNames) SystemMethod_SetSimpleOperation(entry.name, entry.operation);
  SystemMethod_SetTextOperation("Gui::PrinterMode2", Gui_PrinterModeToFile);

  SystemFunctions_Toolkit toolkit{};
  // These go through the Gui_ functions rather than straight to the screen module, so the blind
  // answers apply: a line height request reaches Gui_ScreenLineHeight, which returns 1 when blind
  // and otherwise calls ByCode with Screen_LineHeight.
  toolkit.screenFontHeight = Gui_ScreenLineHeight;
  toolkit.screenFontWidth = Gui_ScreenCharWidth;
  toolkit.printerFontHeight = Gui_PrinterLineHeight;
  toolkit.printerFontWidth = Gui_PrinterCharWidth;
  toolkit.screenTextWidth = Gui_ScreenTextWidth;
  toolkit.printerTextWidth = Gui_PrinterTextWidth;
  toolkit.screenTextHeight = Gui_ScreenTextHeight;
  toolkit.printerTextHeight = Gui_PrinterTextHeight;
  toolkit.elideText = Screen_ElideText;
  SystemFunctions_InstallToolkit(&toolkit);
  Screen_InstallHooks();
  Native_InstallHooks();
  Control_InstallHooks();
  Model_InstallHooks();
  Window_InstallHooks();
  Menu_InstallHooks();

  Gui_ScreenHooks screen = ScreenHooks();
  // The local table may go out of scope afterwards, since Gui_SetScreenHooks copies it.
  Gui_SetScreenHooks(&screen);
}

// Has to mirror Gui_InstallHooks: whatever is registered there needs its null counterpart here.
void Gui_UninstallHooks() {
  Run_SetGuiHooks(nullptr);
  SystemMethod_SetGuiHooks(nullptr);
  for (const SimpleName& entry : kSimpleNames) SystemMethod_SetSimpleOperation(entry.name, nullptr);
  SystemMethod_SetTextOperation("Gui::PrinterMode2", nullptr);
  SystemFunctions_InstallToolkit(nullptr);
  Screen_UninstallHooks();
  Native_UninstallHooks();
  Control_UninstallHooks();
  Model_UninstallHooks();
  Window_UninstallHooks();
  Menu_UninstallHooks();
  // From here on measuring gives the fixed answers again, for example 1 for a line height, and
  // printing calls do nothing.
  Gui_SetScreenHooks(nullptr);
}
