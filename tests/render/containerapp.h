// tests/render/containerapp.h - the control application of controlapp.h with the members that containers
// and state controls read made settable, as the container tests and the benchmark run it.
//
// A control object here is (kind, (flags, id)): Control_Flags is the first
// natural of its second component (static, as the binding wants), so two
// objects of one kind differ by their id. Settable free columns with their
// setters: "active" and "count2" (setActive, setCount2 over (control,
// natural)), "labelAt" (setLabelAt over ((control, index), text)),
// "sizeAt" and "collapsibleAt" (setSizeAt, setCollapsibleAt over
// ((control, index), value)), "contentAt2" (setContentAt2 over ((control,
// (column, row)), control)), "content2" (setContent2 over (control,
// control)), "icon" (setIcon over (control, text)); "clearCount" sets
// Control_Count of a control to null (the natural 0 is null, and so is a pair
// holding it, so no setter can take it). Control_ActiveChanged
// writes its natural into "gotActive"; Control_SplitterMoved writes the
// size into "split" at (control, pane).
#pragma once

#include <memory>
#include <string>

#include "render/control_bind.h"
#include "render/controlapp.h"

inline std::string ContainerTest_Application() {
  std::string text = kControlApplication;
  auto replace = [&text](const std::string& line, const std::string& by) {
    ControlTest_ReplaceLine(text, line, by, "containerapp.h: ");
  };
  replace("node 69 ref nullN str \"Control_Flags\"", R"(ctlSecond: node 89 ref ctl
  nnFirst: node 88 ref nn
  flags: node 76 ref ctlSecond ref nnFirst
  node 69 ref flags str "Control_Flags")");
  replace("node 69 ref nullN str \"Control_Active\"", R"(active: node 78 ref nullN str "Active"
  node 69 ref active str "Control_Active")");
  replace("node 69 ref nullN str \"Control_Count2\"", R"(count2: node 78 ref nullN str "Count2"
  node 69 ref count2 str "Control_Count2")");
  replace("node 69 ref nS str \"Control_LabelAt\"", R"(labelAt: node 78 ref nS str "LabelAt"
  node 69 ref labelAt str "Control_LabelAt")");
  replace("node 69 ref nN str \"Control_SizeHintAt\"", R"(sizeAt: node 78 ref nN str "SizeAt"
  node 69 ref sizeAt str "Control_SizeHintAt")");
  replace("node 69 ref nB str \"Control_CollapsibleAt\"", R"(collapsibleAt: node 78 ref nB str "CollapsibleAt"
  node 69 ref collapsibleAt str "Control_CollapsibleAt")");
  replace("node 69 ref nPair str \"Control_ContentAt2\"", R"(contentAt2: node 78 ref nPair str "ContentAt2"
  node 69 ref contentAt2 str "Control_ContentAt2")");
  replace("node 69 ref nullC str \"Control_Content2\"", R"(content2: node 78 ref nullC str "Content2"
  node 69 ref content2 str "Control_Content2")");
  replace("node 196 ref nopCN str \"Control_ActiveChanged\"", R"(gotActive: node 78 ref nullN str "GotActive"
  cnK: node 88 ref cn
  cnV: node 89 ref cn
  gotActiveM: node 206 ref cnK ref gotActive ref cnV
  node 196 ref gotActiveM str "Control_ActiveChanged")");
  replace("node 196 ref nopCNN str \"Control_SplitterMoved\"", R"(split: node 78 ref nN str "Split"
  cnnK: node 88 ref cnn
  cnnV: node 89 ref cnn
  splitM: node 206 ref cnnK ref split ref cnnV
  node 196 ref splitM str "Control_SplitterMoved")");
  return text + R"(
  icon: node 78 ref nullS str "Icon"
  node 69 ref icon str "Control_Icon"
  setIcon: node 206 ref csC ref icon ref csV
  self: node 81 ref ctl
  clearCount: node 206 ref self ref count ref nullN
  setActive: node 206 ref cnatC ref active ref cnatV
  setCount2: node 206 ref cnatC ref count2 ref cnatV
  cnsK: node 88 ref cns
  cnsV: node 89 ref cns
  setLabelAt: node 206 ref cnsK ref labelAt ref cnsV
  setSizeAt: node 206 ref cnnK ref sizeAt ref cnnV
  cnb: node 23 ref cn ref b
  cnbK: node 88 ref cnb
  cnbV: node 89 ref cnb
  setCollapsibleAt: node 206 ref cnbK ref collapsibleAt ref cnbV
  cpc: node 23 ref cpair ref ctl
  cpcK: node 88 ref cpc
  cpcV: node 89 ref cpc
  setContentAt2: node 206 ref cpcK ref contentAt2 ref cpcV
  cc: node 23 ref ctl ref ctl
  ccK: node 88 ref cc
  ccV: node 89 ref cc
  setContent2: node 206 ref ccK ref content2 ref ccV
)";
}

// The application started with the control module's checks in place, as the program installs them.
inline std::unique_ptr<GuiApp> StartContainers() {
  Control_InstallHooks();
  return std::make_unique<GuiApp>(ContainerTest_Application());
}

// The control object (kind, (flags, id)). The natural 0 is null, and so is
// a pair holding it: the flags carry bit 31, which no kind reads.
inline Recno_Ref ContainerTest_Object(uint32_t kind, uint32_t flags, uint32_t id) {
  HolderRunTime_Base* naturals = Control_BuilderOf(kControl_NaturalBuilder);
  Recno_Ref second = Control_BuilderOf(kControl_NaturalPairBuilder)
                         ->MakePair(naturals->MakeNatural(flags | 0x80000000u), naturals->MakeNatural(id));
  return Control_ClassRunTime()->MakePair(naturals->MakeNatural(kind), second);
}

// Setters over ((control, index), value).
inline bool ContainerTest_SetContent(GuiApp& app, const Recno_Ref& control, uint32_t index, const Recno_Ref& member) {
  return ControlTest_SetAt(app, "setContent", "cnc", control, index, member);
}
inline bool ContainerTest_SetLabelAt(GuiApp& app, const Recno_Ref& control, uint32_t index, const char* text) {
  AutoUnlocker frame;
  return ControlTest_SetAt(app, "setLabelAt", "cns", control, index,
                           Control_BuilderOf(kControl_StringBuilder)->MakeString(String::FromCString(text)));
}
inline bool ContainerTest_SetSizeAt(GuiApp& app, const Recno_Ref& control, uint32_t index, uint32_t size) {
  return ControlTest_SetAt(app, "setSizeAt", "cnn", control, index, app.Holder("nat")->MakeNatural(size));
}
inline bool ContainerTest_SetContentAt2(GuiApp& app, const Recno_Ref& control, uint32_t column, uint32_t row,
                                        const Recno_Ref& member) {
  HolderRunTime_Base* naturals = app.Holder("nat");
  Recno_Ref at = app.Holder("cpair")->MakePair(
      control, app.Holder("nn")->MakePair(naturals->MakeNatural(column), naturals->MakeNatural(row)));
  return app.Invoke("setContentAt2", app.Holder("cpc")->MakePair(at, member));
}
inline bool ContainerTest_SetContent2(GuiApp& app, const Recno_Ref& control, const Recno_Ref& member) {
  return app.Invoke("setContent2", app.Holder("cc")->MakePair(control, member));
}
// A natural column's value at (control) or (control, index); 0 for null.
inline uint32_t ContainerTest_Natural(GuiApp& app, const char* column, const Recno_Ref& object) {
  Recno_Ref value = ControlTest_Value(app, column, object);
  return value ? value->ConstantValue() : 0;
}
inline uint32_t ContainerTest_NaturalAt(GuiApp& app, const char* column, const Recno_Ref& control, uint32_t index) {
  return ContainerTest_Natural(app, column, app.Holder("cn")->MakePair(control, app.Holder("nat")->MakeNatural(index)));
}
