// tests/render/leafapp.h - the container application of containerapp.h with what the pane-drawn and leaf
// controls read made settable, and their events recorded, as their tests and the benchmark run it.
//
// Settable free columns (set with LeafTest_Set, no setter method):
//   "paneContent" (Control_Content, control -> pane), "xmin", "ymin",
//   "xweight", "yweight", "xoffset", "yoffset" (the naturals of those
//   members), and of the pane (n, global): "pWidgetType", "pTextContent",
//   "pInputEnabled", "pOverlayType", "pPointCount", "pXPos2", "pYPos2",
//   "pThickness".
// Recorded events: Pane_ConsumeMouse writes the event's name into
// "clickName" and Pane_ConsumeMouse2 into "tipName" (both at the pane);
// Pane_ConsumeMouse2 then answers with "Gui::ToolTip" at the event's point,
// the text "tipAnswer" (null: none) for the control "paneControl" (both at the pane);
// Control_ChangeValue writes its natural into "changedValue" and
// Control_ClearValue writes 1000 there; Control_ToggleAt writes the index
// into "toggled"; Control_MovedAt writes `to` into "movedAt" at (control,
// from); Control_ChangeText writes the text into "changedText" at
// (control, index).
#pragma once

#include <memory>
#include <string>

#include "render/containerapp.h"
#include "runtime/columnrt.h"
#include "type/change.h"

inline std::string LeafTest_Application() {
  std::string text = ContainerTest_Application();
  auto replace = [&text](const std::string& line, const std::string& by) {
    ControlTest_ReplaceLine(text, line, by, "leafapp.h: ");
  };
  struct PaneMember {
    const char* name;
    const char* label;
  };
  const PaneMember kPaneMembers[] = {
      {"Pane_WidgetType", "pWidgetType"}, {"Pane_TextContent", "pTextContent"}, {"Pane_InputEnabled", "pInputEnabled"},
      {"Pane_OverlayType", "pOverlayType"}, {"Pane_PointCount", "pPointCount"}, {"Pane_XPos2", "pXPos2"},
      {"Pane_YPos2", "pYPos2"},           {"Pane_Thickness", "pThickness"},
  };
  for (const PaneMember& member : kPaneMembers) {
    std::string label = member.label;
    replace(std::string("node 69 ref no_") + member.name + " str \"" + member.name + "\"",
            label + ": node 78 ref no_" + member.name + " str \"" + label + "\"\n  node 69 ref " + label + " str \"" +
                member.name + "\"");
  }
  ControlTest_RecordPaneMouse(text, R"(  noPaneControl: node 64 ref pane ref ctl
  paneControl: node 78 ref noPaneControl str "PaneControl"
  noTipAnswer: node 64 ref pane ref s
  tipAnswer: node 78 ref noTipAnswer str "TipAnswer"
  tipControl: node 76 ref mousePane ref paneControl
  evSecond: node 89 ref ev
  tipXY: node 76 ref mouseEv ref evSecond
  tipText: node 76 ref mousePane ref tipAnswer
  tipXYH: node 23 ref nn ref s
  tipArgH: node 23 ref tipXYH ref ctl
  tipXYT: node 87 ref tipXYH ref tipXY ref tipText
  tipArg: node 87 ref tipArgH ref tipXYT ref tipControl
  guiTip: node 197 ref tipArgH str "Gui::ToolTip"
  callTip: node 201 ref tipArg ref guiTip
  paneTipAndAnswer: node 203 nat 2 ref paneTip ref callTip
  node 196 ref paneClick str "Pane_ConsumeMouse"
  node 196 ref paneTipAndAnswer str "Pane_ConsumeMouse2")", "leafapp.h: ");
  replace(R"(node 69 ref nullP str "Control_Content")", R"(paneContent: node 78 ref nullP str "PaneContent"
  node 69 ref paneContent str "Control_Content")");
  const std::pair<const char*, const char*> kNaturals[] = {
      {"Control_XMinSize", "xmin"},  {"Control_YMinSize", "ymin"}, {"Control_XWeight", "xweight"},
      {"Control_YWeight", "yweight"}, {"Control_XOffset", "xoffset"}, {"Control_YOffset", "yoffset"},
  };
  for (const auto& [name, label] : kNaturals)
    replace(std::string("node 69 ref nullN str \"") + name + "\"", std::string(label) + ": node 78 ref nullN str \"" +
                                                                        label + "\"\n  node 69 ref " + label +
                                                                        " str \"" + name + "\"");
  replace(R"(node 196 ref nopCNN str "Control_MovedAt")", R"(movedAt: node 78 ref nN str "MovedAt"
  movedM: node 206 ref cnnK ref movedAt ref cnnV
  node 196 ref movedM str "Control_MovedAt")");
  replace(R"(node 196 ref nopCN str "Control_ToggleAt")", R"(toggled: node 78 ref nullN str "Toggled"
  toggledM: node 206 ref cnK ref toggled ref cnV
  node 196 ref toggledM str "Control_ToggleAt")");
  replace(R"(node 196 ref nopC str "Control_ClearValue")", R"(changedValue: node 78 ref nullN str "ChangedValue"
  selfC: node 81 ref ctl
  k1000: node 84 ref ctl ref nat nat 1000
  clearedM: node 206 ref selfC ref changedValue ref k1000
  node 196 ref clearedM str "Control_ClearValue")");
  replace(R"(node 196 ref nopCN str "Control_ChangeValue")", R"(changedM: node 206 ref cnK ref changedValue ref cnV
  node 196 ref changedM str "Control_ChangeValue")");
  replace(R"(node 196 ref nopCNS str "Control_ChangeText")", R"(changedText: node 78 ref nS str "ChangedText"
  ctK: node 88 ref cns
  ctV: node 89 ref cns
  changedTextM: node 206 ref ctK ref changedText ref ctV
  node 196 ref changedTextM str "Control_ChangeText")");
  return text;
}

inline std::unique_ptr<GuiApp> StartLeaves() {
  Control_InstallHooks();
  return std::make_unique<GuiApp>(LeafTest_Application());
}

// Replaces the free column's value at the key (null clears it).
inline void LeafTest_Set(GuiApp& app, const char* column, const Recno_Ref& key, const Recno_Ref& value) {
  int32_t state = -1;
  Change change = Change::MakeReplace(Change::REPLACE, value);
  app.Column(column)->Changed(key, state, change);
}
inline void LeafTest_SetNatural(GuiApp& app, const char* column, const Recno_Ref& key, uint32_t n) {
  LeafTest_Set(app, column, key, app.Holder("nat")->MakeNatural(n));
}
inline void LeafTest_SetText(GuiApp& app, const char* column, const Recno_Ref& key, const std::string& text) {
  AutoUnlocker frame;
  LeafTest_Set(app, column, key,
               app.Holder("s")->MakeString(String::FromBytes(text.data(), static_cast<uint32_t>(text.size()))));
}
// The pane record (n, global).
inline Recno_Ref LeafTest_Pane(GuiApp& app, uint32_t n) {
  return app.Holder("pane")->MakePair(app.Holder("nat")->MakeNatural(n), app.Holder("g")->GetGlobal());
}
// A text pane (type 2) with both mouse hooks on.
inline Recno_Ref LeafTest_TextPane(GuiApp& app, uint32_t n, const std::string& text) {
  Recno_Ref pane = LeafTest_Pane(app, n);
  LeafTest_SetNatural(app, "pWidgetType", pane, 2);
  LeafTest_SetText(app, "pTextContent", pane, text);
  LeafTest_SetNatural(app, "pInputEnabled", pane, 3);
  return pane;
}
