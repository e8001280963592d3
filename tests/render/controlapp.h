// tests/render/controlapp.h - an application with every member of the interface class "Control", as the
// control tests and the benchmark run it.
//
// A control object is a pair (kind, (n, n)) of a natural and a pair of
// naturals, so that the "Control::" views take it for an object (a pair of
// two naturals would be an argument pair): Control_Type is its first
// component, static as the binding wants; Control_Flags is null.
// The members the tests change are free columns with a setter method each
// (labels "setLabel", "setTip", "setHelp", "setStyle" over (control, text);
// "setEnabled", "setDefault" over (control, bool); "setCount" over (control,
// natural); "setContent" over ((control, index), control); "setMenu" over
// ((control, index), menu)). Control_Consume writes the key name it gets
// into "Consumed"; "postpone" is "Control::Postpone".
// The other members are null columns and the other events do nothing.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include "render/control.h"
#include "render/guiapp.h"
#include "render/modelrows.h"
#include "runtime/columnrt.h"
#include "runtime/holderrt.h"

// The members of the interface class "Pane" that the toolkit needs as soon as the class is there: nothing.
inline std::string ControlTest_WithPanes(std::string text) {
  text += R"(
  rgb: node 23 ref nat ref b
  node 24 ref rgb str "RGB"
  pi: node 23 ref pane ref nat
  pab: node 23 ref pane ref nn
  ev: node 23 ref s ref nn
  mouse: node 23 ref pane ref ev
  paneMouse: node 192 ref mouse
  node 196 ref paneMouse str "Pane_ConsumeMouse"
  node 196 ref paneMouse str "Pane_ConsumeMouse2"
)";
  struct Row {
    const char* name;
    const char* domain;
    const char* value;
  };
  static const Row kPaneMembers[] = {
      {"Pane_WidgetType", "pane", "nat"},  {"Pane_Foreground", "pane", "rgb"},     {"Pane_Background", "pane", "rgb"},
      {"RGB_Red", "rgb", "nat"},           {"RGB_Green", "rgb", "nat"},            {"RGB_Blue", "rgb", "nat"},
      {"Pane_Style", "pane", "s"},         {"Pane_InputEnabled", "pane", "nat"},   {"Pane_IndirectContent", "pane", "pane"},
      {"Pane_TextContent", "pane", "s"},   {"Pane_ColumnCount", "pane", "nat"},    {"Pane_RowCount", "pane", "nat"},
      {"Pane_Width", "pi", "nat"},         {"Pane_Height", "pi", "nat"},           {"Pane_ColumnSpace", "pane", "nat"},
      {"Pane_RowSpace", "pane", "nat"},    {"Pane_Line", "pane", "nat"},           {"Pane_Cell", "pab", "pane"},
      {"Pane_Cell2", "pi", "pane"},        {"Pane_XOffset", "pane", "nat"},        {"Pane_YOffset", "pane", "nat"},
      {"Pane_XPos", "pi", "nat"},          {"Pane_YPos", "pi", "nat"},             {"Pane_Thickness", "pi", "nat"},
      {"Pane_OverlayType", "pi", "nat"},   {"Pane_PointCount", "pi", "nat"},       {"Pane_XPos2", "pab", "nat"},
      {"Pane_YPos2", "pab", "nat"},        {"Pane_File", "pane", "s"},             {"Pane_ImagePart", "pi", "s"},
  };
  for (const Row& row : kPaneMembers) {
    std::string label = std::string("no_") + row.name;
    text += "  " + label + ": node 64 ref " + row.domain + " ref " + row.value + "\n";
    text += "  node 69 ref " + label + " str \"" + row.name + "\"\n";
  }
  return text;
}

// The members of the interface class "Application" over the holders g, b, nat and s: the launch row is
// the launch text's size, every setting is null, "main" and "Application_Idle" do nothing.
inline constexpr char kControlTest_RunMembers[] = R"(
  # the run's members: the launch row is the launch text's size
  node 24 ref nat str "Application"
  launch: node 71 ref s ref nat str "String::Size"
  node 69 ref launch str "Application"
  texts: node 64 ref g ref s
  node 69 ref texts str "Tier"
  picturing: node 83 ref nat ref b
  node 69 ref picturing str "Application_Picturing"
  none: node 64 ref nat ref nat
  node 69 ref none str "Application_PrintRoot"
  node 69 ref none str "Application_Connectivity"
  node 69 ref none str "Application_Importing"
  node 69 ref none str "Application_Exporting"
  node 69 ref none str "Application_LeftMargin"
  node 69 ref none str "Application_RightMargin"
  node 69 ref none str "Application_TopMargin"
  node 69 ref none str "Application_BottomMargin"
  steps: node 81 ref nat
  node 69 ref steps str "Application_IdleSteps"
  nop: node 192 ref g
  node 196 ref nop str "main"
  ticks: node 23 ref nat ref nat
  idle: node 192 ref ticks
  node 196 ref idle str "Application_Idle"
)";

inline const std::string kControlApplication = ModelTest_WithRows(ControlTest_WithPanes(R"(
  tier "Main"
  g: node 16
  b: node 17
  nat: node 18
  s: node 20
  nn: node 23 ref nat ref nat
  ctl: node 23 ref nat ref nn
  node 24 ref ctl str "Control"
  pane: node 23 ref nat ref g
  node 24 ref pane str "Pane"
  win: node 18
  node 24 ref win str "Window"
  menu: node 18
  node 24 ref menu str "Menu"
  row: node 18
  node 24 ref row str "Row"
  var: node 18
  node 24 ref var str "Variant"
  cn: node 23 ref ctl ref nat
  cnn: node 23 ref cn ref nat
  cnnn: node 23 ref cnn ref nat
  cs: node 23 ref ctl ref s
  cns: node 23 ref cn ref s
  cb: node 23 ref ctl ref b
  cnat: node 23 ref ctl ref nat
  cpair: node 23 ref ctl ref nn
  cr: node 23 ref ctl ref row
  cnc: node 23 ref cn ref ctl
  cnm: node 23 ref cn ref menu

)" + std::string(kControlTest_RunMembers) + R"(

  # the static members
  type: node 88 ref ctl
  node 69 ref type str "Control_Type"
  shortcut: node 86 ref ctl ref s str "Ctrl+S"
  node 69 ref shortcut str "Control_Shortcut"

  # the members the tests change
  nullS: node 64 ref ctl ref s
  nullB: node 64 ref ctl ref b
  nullN: node 64 ref ctl ref nat
  node 69 ref nullN str "Control_Flags"
  save: node 86 ref ctl ref s str "&Save"
  label: node 78 ref save str "Label"
  node 69 ref label str "Control_Label"
  tip: node 78 ref nullS str "ToolTip"
  node 69 ref tip str "Control_ToolTip"
  help: node 78 ref nullS str "Help"
  node 69 ref help str "Control_Help"
  style: node 78 ref nullS str "Style"
  node 69 ref style str "Control_Style"
  yes: node 83 ref ctl ref b
  enabled: node 78 ref yes str "Enabled"
  node 69 ref enabled str "Control_Enabled"
  isdefault: node 78 ref nullB str "IsDefault"
  node 69 ref isdefault str "Control_IsDefault"
  count: node 78 ref nullN str "Count"
  node 69 ref count str "Control_Count"
  noContent: node 64 ref cn ref ctl
  content: node 78 ref noContent str "ContentAt"
  node 69 ref content str "Control_ContentAt"
  noMenu: node 64 ref cn ref menu
  menus: node 78 ref noMenu str "Menu"
  node 69 ref menus str "Control_Menu"
  consumed: node 78 ref nullS str "Consumed"

  csC: node 88 ref cs
  csV: node 89 ref cs
  setLabel: node 206 ref csC ref label ref csV
  setTip: node 206 ref csC ref tip ref csV
  setHelp: node 206 ref csC ref help ref csV
  setStyle: node 206 ref csC ref style ref csV
  consume: node 206 ref csC ref consumed ref csV
  node 196 ref consume str "Control_Consume"
  cbC: node 88 ref cb
  cbV: node 89 ref cb
  setEnabled: node 206 ref cbC ref enabled ref cbV
  setDefault: node 206 ref cbC ref isdefault ref cbV
  cnatC: node 88 ref cnat
  cnatV: node 89 ref cnat
  setCount: node 206 ref cnatC ref count ref cnatV
  cncK: node 88 ref cnc
  cncV: node 89 ref cnc
  setContent: node 206 ref cncK ref content ref cncV
  cnmK: node 88 ref cnm
  cnmV: node 89 ref cnm
  setMenu: node 206 ref cnmK ref menus ref cnmV
  postpone: node 197 ref cs str "Control::Postpone"

  # the other members: nothing
  node 69 ref nullN str "Control_XMinSize"
  node 69 ref nullN str "Control_YMinSize"
  node 69 ref nullN str "Control_XWeight"
  node 69 ref nullN str "Control_YWeight"
  nullP: node 64 ref ctl ref pane
  node 69 ref nullP str "Control_Content"
  nullC: node 64 ref ctl ref ctl
  node 69 ref nullC str "Control_Content2"
  node 69 ref nullB str "Control_Focusable"
  node 69 ref nullB str "Control_CustomTab"
  node 69 ref nullN str "Control_Count2"
  node 69 ref nullN str "Control_Active"
  nB: node 64 ref cn ref b
  nN: node 64 ref cn ref nat
  nS: node 64 ref cn ref s
  node 69 ref nB str "Control_CollapsibleAt"
  node 69 ref nB str "Control_IsHolidayAt"
  node 69 ref nB str "Control_MultiLineAt"
  node 69 ref nN str "Control_SizeHintAt"
  node 69 ref nS str "Control_HelpAt"
  node 69 ref nS str "Control_LabelAt"
  nW: node 64 ref cn ref win
  node 69 ref nW str "Control_PopUpEditorAt"
  nPair: node 64 ref cpair ref ctl
  node 69 ref nPair str "Control_ContentAt2"
  nullR: node 64 ref ctl ref row
  node 69 ref nullR str "Control_Header"
  node 69 ref nullR str "Control_Empty"
  nR: node 64 ref cn ref row
  node 69 ref nR str "Control_RowAt"
  node 69 ref nB str "Control_CanDropSelectionBefore"
  node 69 ref nN str "Control_PositionAt"
  node 69 ref nullB str "Control_CanReorderColumns"
  node 69 ref nullB str "Control_ShowHorizontalGrid"
  node 69 ref nullB str "Control_ShowVerticalGrid"
  node 69 ref nullR str "Control_CurrentRow"
  node 69 ref nullN str "Control_CurrentColumn"
  node 69 ref nullN str "Control_XOffset"
  node 69 ref nullN str "Control_YOffset"
  node 69 ref nB str "Control_CanToggleAt"
  node 69 ref nB str "Control_CanEditAt"
  node 69 ref nullB str "Control_ConsumesEnter"
  node 69 ref nullB str "Control_IsSortKeyDescending"
  crR: node 64 ref cr ref row
  node 69 ref crR str "Control_SortKeyFor"
  node 69 ref nullB str "Control_Selectable"
  node 69 ref nullC str "Control_Master"
  node 69 ref nullN str "Control_ScrollBarPolicy"
  nullV: node 64 ref ctl ref var
  node 69 ref nullV str "Control_Value"
  node 69 ref nullN str "Control_MaxColumns"
  node 69 ref nullN str "Control_MaxRows"

  nopC: node 192 ref ctl
  nopCN: node 192 ref cn
  nopCNN: node 192 ref cnn
  nopCNNN: node 192 ref cnnn
  nopCNS: node 192 ref cns
  node 196 ref nopCNN str "Control_SplitterMoved"
  node 196 ref nopCN str "Control_ActiveChanged"
  dropSelection: node 192 ref cn
  node 196 ref dropSelection str "Control_DropSelectionBefore"
  node 196 ref nopCNN str "Control_MovedAt"
  node 196 ref nopCN str "Control_XOffsetChanged"
  node 196 ref nopCN str "Control_YOffsetChanged"
  node 196 ref nopCN str "Control_ToggleAt"
  node 196 ref nopC str "Control_ClearCurrent"
  node 196 ref nopCNN str "Control_MakeCurrent"
  node 196 ref nopCNNN str "Control_Select"
  node 196 ref nopC str "Control_ClearValue"
  node 196 ref nopCN str "Control_ChangeValue"
  node 196 ref nopCNS str "Control_ChangeText"
)"));

// Replaces the first occurrence of `line` in `text`, which must be there; a missing line is reported on
// standard error after `who` and aborts, as the applications are shared with the benchmarks, which have no
// test framework to report to.
inline void ControlTest_ReplaceLine(std::string& text, const std::string& line, const std::string& replacement,
                                    const char* who = "") {
  size_t at = text.find(line);
  if (at == std::string::npos) {
    std::fprintf(stderr, "%sno line %s\n", who, line.c_str());
    std::abort();
  }
  text.replace(at, line.size(), replacement);
}

// Makes the pane's mouse hooks record: the methods paneClick and paneTip write the event's name at the pane
// into "ClickName" and "TipName"; `bindings` follows them and binds the hooks (to these methods or to ones
// built on them).
inline void ControlTest_RecordPaneMouse(std::string& text, const std::string& bindings, const char* who) {
  ControlTest_ReplaceLine(text, R"(  paneMouse: node 192 ref mouse
  node 196 ref paneMouse str "Pane_ConsumeMouse"
  node 196 ref paneMouse str "Pane_ConsumeMouse2")",
                          R"(  mousePane: node 88 ref mouse
  mouseEv: node 89 ref mouse
  evFirst: node 88 ref ev
  mouseName: node 76 ref mouseEv ref evFirst
  noNames: node 64 ref pane ref s
  clickName: node 78 ref noNames str "ClickName"
  tipName: node 78 ref noNames str "TipName"
  paneClick: node 206 ref mousePane ref clickName ref mouseName
  paneTip: node 206 ref mousePane ref tipName ref mouseName
)" + bindings,
                          who);
}

// The application with one line replaced (the first occurrence of `line`, which must be there).
inline std::string ControlTest_Variant(const std::string& line, const std::string& replacement) {
  std::string text = kControlApplication;
  ControlTest_ReplaceLine(text, line, replacement);
  return text;
}

// The application whose control objects are free records (0, n), all push
// buttons, so that the "Control::" views take them ("Control::Width" and
// "Control::HasFocus" under the stored columns "width" and "focus").
inline std::string ControlTest_ViewsApplication() {
  std::string text = ControlTest_Variant("ctl: node 23 ref nat ref nn", "ctl: node 21 str \"ControlRecord\"");
  text.replace(text.find("type: node 88 ref ctl"), 21, "type: node 84 ref ctl ref nat nat 18");
  return text + R"(
  widthNow: node 70 ref ctl ref nat str "Control::Width"
  width: node 111 ref widthNow
  focusNow: node 70 ref ctl ref b str "Control::HasFocus"
  focus: node 111 ref focusNow
)";
}
inline Recno_Ref ControlTest_Record(uint32_t n) { return Control_ClassRunTime()->MakeFree(0, n); }

// The control object (kind, (n, n)) and values of the application's holders.
inline Recno_Ref ControlTest_Object(uint32_t kind, uint32_t n) {
  HolderRunTime_Base* naturals = Control_BuilderOf(kControl_NaturalBuilder);
  Recno_Ref number = Control_BuilderOf(kControl_NaturalPairBuilder)->MakePair(naturals->MakeNatural(n), naturals->MakeNatural(n));
  return Control_ClassRunTime()->MakePair(naturals->MakeNatural(kind), number);
}

// Invokes a setter of the application with (control, value).
inline bool ControlTest_SetText(GuiApp& app, const char* setter, const Recno_Ref& control, const char* text) {
  AutoUnlocker frame;
  Recno_Ref value = Control_BuilderOf(kControl_StringBuilder)->MakeString(String::FromCString(text));
  return app.Invoke(setter, app.Holder("cs")->MakePair(control, value));
}
inline bool ControlTest_SetBool(GuiApp& app, const char* setter, const Recno_Ref& control, bool flag) {
  return app.Invoke(setter, app.Holder("cb")->MakePair(control, app.Holder("b")->MakeBool(flag)));
}
inline bool ControlTest_SetNatural(GuiApp& app, const char* setter, const Recno_Ref& control, uint32_t n) {
  return app.Invoke(setter, app.Holder("cnat")->MakePair(control, app.Holder("nat")->MakeNatural(n)));
}
// ContentAt (or Menu) of (control, index) := value.
inline bool ControlTest_SetAt(GuiApp& app, const char* setter, const char* holder, const Recno_Ref& control,
                              uint32_t index, const Recno_Ref& value) {
  Recno_Ref at = app.Holder("cn")->MakePair(control, app.Holder("nat")->MakeNatural(index));
  return app.Invoke(setter, app.Holder(holder)->MakePair(at, value));
}
// A column's value at the object, read as a calculation would (with its state).
inline Recno_Ref ControlTest_Value(GuiApp& app, const char* column, const Recno_Ref& object) {
  int32_t state = 0;
  return app.Column(column)->GetValueState(object, nullptr, state);
}
// The text of a String column at the object; "" for null.
inline std::string ControlTest_Text(GuiApp& app, const char* column, const Recno_Ref& object) {
  AutoUnlocker frame;
  Recno_Ref value = ControlTest_Value(app, column, object);
  return value ? value->StringValue().ToStd() : std::string();
}
