// tests/render/valueapp.h - the container application of containerapp.h with the members that the value
// controls (combo box, calendar, date-time edit, spin box) read made settable, as their tests, the sample's
// and the benchmark run it.
//
// Control objects are (kind, (flags, id)) as in containerapp.h. Further
// settable free columns with their setters: "helpAt" (setHelpAt over
// ((control, index), text)); "value" (setValue over (control, variant));
// "xmin", "ymin", "xoffset" (setXMin, setYMin, setXOffset over (control,
// natural)); "canDrop" (setCanDrop over ((control, index), bool)); "vgrid",
// "hgrid" (setVGrid, setHGrid over (control, bool)). Control_Label starts
// null here (not "&Save"). A Variant object is ((type, natural), text), its
// Variant_Type, Variant_Natural and Variant_String (static, as the binding wants).
// Control_ChangeValue writes its natural into "gotValue", Control_ClearValue
// sets "cleared" (a Bool) of the control.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "render/containerapp.h"
#include "render/model_bind.h"

inline std::string ValueTest_Application() {
  std::string text = ContainerTest_Application();
  auto replace = [&text](const std::string& line, const std::string& by) {
    size_t at = text.find(line);
    if (at == std::string::npos) {
      std::fprintf(stderr, "valueapp.h: no line %s\n", line.c_str());
      std::abort();
    }
    text.replace(at, line.size(), by);
  };
  replace("label: node 78 ref save str \"Label\"", "label: node 78 ref nullS str \"Label\"");
  replace("node 69 ref nullN str \"Control_XMinSize\"", R"(xmin: node 78 ref nullN str "XMin"
  node 69 ref xmin str "Control_XMinSize")");
  replace("node 69 ref nullN str \"Control_YMinSize\"", R"(ymin: node 78 ref nullN str "YMin"
  node 69 ref ymin str "Control_YMinSize")");
  replace("node 69 ref nullN str \"Control_XOffset\"", R"(xoffset: node 78 ref nullN str "XOffset"
  node 69 ref xoffset str "Control_XOffset")");
  replace("node 69 ref nS str \"Control_HelpAt\"", R"(helpAt: node 78 ref nS str "HelpAt"
  node 69 ref helpAt str "Control_HelpAt")");
  replace("node 69 ref nB str \"Control_CanDropSelectionBefore\"", R"(canDrop: node 78 ref nB str "CanDrop"
  node 69 ref canDrop str "Control_CanDropSelectionBefore")");
  replace("node 69 ref nullB str \"Control_ShowHorizontalGrid\"", R"(hgrid: node 78 ref nullB str "HGrid"
  node 69 ref hgrid str "Control_ShowHorizontalGrid")");
  replace("node 69 ref nullB str \"Control_ShowVerticalGrid\"", R"(vgrid: node 78 ref nullB str "VGrid"
  node 69 ref vgrid str "Control_ShowVerticalGrid")");
  replace("node 69 ref nullV str \"Control_Value\"", R"(value: node 78 ref nullV str "Value"
  node 69 ref value str "Control_Value")");
  replace("node 196 ref nopC str \"Control_ClearValue\"", R"(cleared: node 78 ref nullB str "Cleared"
  selfC: node 81 ref ctl
  clearedM: node 206 ref selfC ref cleared ref yes
  node 196 ref clearedM str "Control_ClearValue")");
  replace("node 196 ref nopCN str \"Control_ChangeValue\"", R"(gotValue: node 78 ref nullN str "GotValue"
  gotValueM: node 206 ref cnK ref gotValue ref cnV
  node 196 ref gotValueM str "Control_ChangeValue")");
  replace("var: node 18", "vtn: node 23 ref nat ref nat\n  var: node 23 ref vtn ref s");
  replace("node 69 ref mrow_Variant_Type str \"Variant_Type\"", R"(vFirst: node 88 ref var
  vtnFirst: node 88 ref vtn
  vtnSecond: node 89 ref vtn
  vtype: node 76 ref vFirst ref vtnFirst
  node 69 ref vtype str "Variant_Type")");
  replace("node 69 ref mrow_Variant_Natural str \"Variant_Natural\"", R"(vnat: node 76 ref vFirst ref vtnSecond
  node 69 ref vnat str "Variant_Natural")");
  replace("node 69 ref mrow_Variant_String str \"Variant_String\"", R"(vstr: node 89 ref var
  node 69 ref vstr str "Variant_String")");
  return text + R"(
  setHelpAt: node 206 ref cnsK ref helpAt ref cnsV
  cv: node 23 ref ctl ref var
  cvK: node 88 ref cv
  cvV: node 89 ref cv
  setValue: node 206 ref cvK ref value ref cvV
  setXMin: node 206 ref cnatC ref xmin ref cnatV
  setYMin: node 206 ref cnatC ref ymin ref cnatV
  setXOffset: node 206 ref cnatC ref xoffset ref cnatV
  setCanDrop: node 206 ref cnbK ref canDrop ref cnbV
  setVGrid: node 206 ref cbC ref vgrid ref cbV
  setHGrid: node 206 ref cbC ref hgrid ref cbV
)";
}

inline std::unique_ptr<GuiApp> StartValues() {
  Control_InstallHooks();
  Model_InstallHooks();   // the Variant members' checks, as the program has them
  return std::make_unique<GuiApp>(ValueTest_Application());
}

// The Variant ((type, natural), text). The natural 0 and the null text are null, and so is a pair
// holding one: a Variant that does not use its natural or text carries 1 or "-" there.
inline Recno_Ref ValueTest_Variant(GuiApp& app, uint32_t type, uint32_t natural, const char* text = "-") {
  AutoUnlocker frame;
  HolderRunTime_Base* naturals = app.Holder("nat");
  Recno_Ref numbers = app.Holder("vtn")->MakePair(naturals->MakeNatural(type), naturals->MakeNatural(natural));
  return app.Holder("var")->MakePair(numbers, app.Holder("s")->MakeString(String::FromCString(text)));
}
inline bool ValueTest_SetValue(GuiApp& app, const Recno_Ref& control, const Recno_Ref& variant) {
  return app.Invoke("setValue", app.Holder("cv")->MakePair(control, variant));
}
inline bool ValueTest_SetHelpAt(GuiApp& app, const Recno_Ref& control, uint32_t index, const char* text) {
  AutoUnlocker frame;
  return ControlTest_SetAt(app, "setHelpAt", "cns", control, index,
                           Control_BuilderOf(kControl_StringBuilder)->MakeString(String::FromCString(text)));
}
