// tests/render/listapp.h - an application with list controls over real rows, as the list tests, the sample's
// checks and the list benchmark run it.
//
// The rows, cells and Variants are those of the item model's test
// application (modelapp.h). A control object is (kind, (n, (flags, m))):
// Control_Type is the kind, Control_Flags the flags, both static as the
// binding wants; with the master variant Control_Master of an object is
// (9, (m, (no flags, 999))), the tree numbered m with no flags (see ListTest_App::Control). The members the tests
// change are free columns with a setter each ("l_set" + the member's name
// after "Control_", over (control, value) or ((control, index), value));
// Control_Selectable and Control_Enabled are true. Every event method
// records its whole argument in "last" + its name after "Control_" at the
// control ("l_clear" + that name forgets it); Control_ClearCurrent records
// true.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "render/controlapp.h"
#include "render/modelapp.h"

namespace listapp {

struct Member {
  const char* name;    // after "Control_"
  const char* domain;  // the argument holder's label
  const char* value;   // the value holder's label
};

// The settable members (free columns) and the constant or null ones.
inline const Member kFree[] = {
    {"Count", "ctl", "nat"},          {"Count2", "ctl", "nat"},        {"Active", "ctl", "nat"},
    {"XOffset", "ctl", "nat"},        {"YOffset", "ctl", "nat"},       {"YMinSize", "ctl", "nat"},
    {"MaxColumns", "ctl", "nat"},     {"MaxRows", "ctl", "nat"},       {"YWeight", "ctl", "nat"},
    {"XWeight", "ctl", "nat"},        {"CurrentColumn", "ctl", "nat"}, {"ScrollBarPolicy", "ctl", "nat"},
    {"CustomTab", "ctl", "b"},        {"Focusable", "ctl", "b"},       {"CanReorderColumns", "ctl", "b"},
    {"ShowHorizontalGrid", "ctl", "b"}, {"ShowVerticalGrid", "ctl", "b"}, {"IsDefault", "ctl", "b"},
    {"Label", "ctl", "s"},            {"RowAt", "l_cn", "row"},        {"LabelAt", "l_cn", "s"},
    {"SizeHintAt", "l_cn", "nat"},    {"PositionAt", "l_cn", "nat"},   {"CollapsibleAt", "l_cn", "b"},
    {"CanEditAt", "l_cn", "b"},       {"IsHolidayAt", "l_cn", "b"},    {"MultiLineAt", "l_cn", "b"},
    {"CurrentRow", "ctl", "row"},
};
inline const Member kNull[] = {
    {"XMinSize", "ctl", "nat"},       {"Content", "ctl", "pane"},      {"Content2", "ctl", "ctl"},
    {"Help", "ctl", "s"},             {"ToolTip", "ctl", "s"},         {"Style", "ctl", "s"},
    {"HelpAt", "l_cn", "s"},          {"ContentAt", "l_cn", "ctl"},    {"PopUpEditorAt", "l_cn", "l_win"},
    {"ContentAt2", "l_cpair", "ctl"}, {"Header", "ctl", "row"},        {"Empty", "ctl", "row"},
    {"CanDropSelectionBefore", "l_cn", "b"}, {"Menu", "l_cn", "l_menu"}, {"CanToggleAt", "l_cn", "b"},
    {"ConsumesEnter", "ctl", "b"},    {"IsSortKeyDescending", "ctl", "b"}, {"SortKeyFor", "l_cr", "row"},
    {"Value", "ctl", "var"},
};
// The event methods and the holder of their argument.
inline const Member kEvents[] = {
    {"Consume", "l_cs", ""},        {"SplitterMoved", "l_cnn", ""}, {"ActiveChanged", "l_cn", ""},
    {"DropSelectionBefore", "l_cn", ""}, {"DropBefore", "l_cnn", ""}, {"DragMoveBefore", "l_cnn", ""},
    {"MovedAt", "l_cnn", ""},       {"XOffsetChanged", "l_cn", ""}, {"YOffsetChanged", "l_cn", ""},
    {"ToggleAt", "l_cn", ""},       {"MakeCurrent", "l_cnn", ""},   {"Select", "l_cnnn", ""},
    {"ChangeValue", "l_cn", ""},    {"ChangeText", "l_cns", ""},    {"LeaveDrag", "ctl", ""},
    {"ClearCurrent", "ctl", ""},    {"ClearValue", "ctl", ""},
};

// The control part, appended to the item model's application.
inline std::string ControlPart(bool master) {
  std::string text = R"(
  l_win: node 18
  node 24 ref l_win str "Window"
  l_menu: node 18
  node 24 ref l_menu str "Menu"
  l_fm: node 23 ref nat ref nat
  l_nfm: node 23 ref nat ref l_fm
  ctl: node 23 ref nat ref l_nfm
  node 24 ref ctl str "Control"
  l_cn: node 23 ref ctl ref nat
  l_cnn: node 23 ref l_cn ref nat
  l_cnnn: node 23 ref l_cnn ref nat
  l_cs: node 23 ref ctl ref s
  l_cns: node 23 ref l_cn ref s
  l_cb: node 23 ref ctl ref b
  l_cnat: node 23 ref ctl ref nat
  l_cr: node 23 ref ctl ref row
  l_cpair: node 23 ref ctl ref nn
  l_ccr: node 23 ref ctl ref row
  l_cnr: node 23 ref l_cn ref row
  l_cnnat: node 23 ref l_cn ref nat
  l_cnb: node 23 ref l_cn ref b
  l_ctls: node 23 ref ctl ref s

  l_type: node 88 ref ctl
  node 69 ref l_type str "Control_Type"
  l_second: node 89 ref ctl
  l_fmOf0: node 89 ref l_nfm
  l_fmOf: node 76 ref l_second ref l_fmOf0
  l_flagOf: node 88 ref l_fm
  l_flags: node 76 ref l_fmOf ref l_flagOf
  node 69 ref l_flags str "Control_Flags"
  l_shortcut: node 86 ref ctl ref s str ""
  node 69 ref l_shortcut str "Control_Shortcut"
  l_yes: node 83 ref ctl ref b
  node 69 ref l_yes str "Control_Selectable"
  node 69 ref l_yes str "Control_Enabled"
  l_self: node 81 ref ctl
)";
  if (master) {
    text += R"(
  l_mOf0: node 89 ref l_fm
  l_mOf: node 76 ref l_fmOf ref l_mOf0
  l_nine: node 84 ref ctl ref nat nat 9
  l_noFlags: node 84 ref ctl ref nat nat 1073741824
  l_nobody: node 84 ref ctl ref nat nat 999
  l_zz: node 87 ref l_fm ref l_noFlags ref l_nobody
  l_mzz: node 87 ref l_nfm ref l_mOf ref l_zz
  l_master: node 87 ref ctl ref l_nine ref l_mzz
  node 69 ref l_master str "Control_Master"
)";
  } else {
    text += "  l_noMaster: node 64 ref ctl ref ctl\n  node 69 ref l_noMaster str \"Control_Master\"\n";
  }
  // The setters' key and value columns per argument holder.
  const char* const kPairs[] = {"l_cnat", "l_cb", "l_ctls", "l_ccr", "l_cnr", "l_cns", "l_cnnat", "l_cnb"};
  for (const char* pair : kPairs) {
    text += std::string("  ") + pair + "K: node 88 ref " + pair + "\n";
    text += std::string("  ") + pair + "V: node 89 ref " + pair + "\n";
  }
  auto setterPair = [](const Member& m) -> std::string {
    std::string d = m.domain, v = m.value;
    if (d == "ctl") return v == "nat" ? "l_cnat" : v == "b" ? "l_cb" : v == "s" ? "l_ctls" : "l_ccr";
    return v == "row" ? "l_cnr" : v == "s" ? "l_cns" : v == "nat" ? "l_cnnat" : "l_cnb";
  };
  for (const Member& m : kFree) {
    std::string label = std::string("l_") + m.name;
    text += "  " + label + "0: node 64 ref " + m.domain + " ref " + m.value + "\n";
    text += "  " + label + ": node 78 ref " + label + "0 str \"" + m.name + "\"\n";
    text += "  node 69 ref " + label + " str \"Control_" + m.name + "\"\n";
    std::string pair = setterPair(m);
    text += "  l_set" + std::string(m.name) + ": node 206 ref " + pair + "K ref " + label + " ref " + pair + "V\n";
    if (std::string(m.domain) == "ctl") text += "  l_reset" + std::string(m.name) + ": node 206 ref l_self ref " + label + " ref " + label + "0\n";
  }
  for (const Member& m : kNull) {
    std::string label = std::string("l_null") + m.name;
    text += "  " + label + ": node 64 ref " + m.domain + " ref " + m.value + "\n";
    text += "  node 69 ref " + label + " str \"Control_" + m.name + "\"\n";
  }
  // The key (the control) of each event argument holder.
  text += R"(
  l_cnKey: node 88 ref l_cn
  l_cnnFirst: node 88 ref l_cnn
  l_cnnKey: node 76 ref l_cnnFirst ref l_cnKey
  l_cnnnFirst: node 88 ref l_cnnn
  l_cnnnKey: node 76 ref l_cnnnFirst ref l_cnnKey
  l_csKey: node 88 ref l_cs
  l_cnsFirst: node 88 ref l_cns
  l_cnsKey: node 76 ref l_cnsFirst ref l_cnKey
)";
  for (const Member& m : kEvents) {
    std::string d = m.domain;
    std::string last = std::string("last") + m.name;
    std::string method = std::string("l_on") + m.name;
    bool plain = d == "ctl";
    std::string valueHolder = plain ? "b" : d;
    text += "  " + last + "0: node 64 ref ctl ref " + valueHolder + "\n";
    text += "  " + last + ": node 78 ref " + last + "0 str \"" + last + "\"\n";
    std::string key = plain ? "l_self" : d + "Key";
    std::string value = plain ? "l_yes" : "l_selfOf" + std::string(m.name);
    if (!plain) text += "  " + value + ": node 81 ref " + d + "\n";
    text += "  " + method + ": node 206 ref " + key + " ref " + last + " ref " + value + "\n";
    text += "  node 196 ref " + method + " str \"Control_" + m.name + "\"\n";
    text += "  l_clear" + std::string(m.name) + ": node 206 ref l_self ref " + last + " ref " + last + "0\n";
  }
  return text;
}

}  // namespace listapp

// The list application: the item model's application with the control part; `master` binds Control_Master.
inline std::string ListTest_Application(bool master = false) {
  return kModelApplication + listapp::ControlPart(master);
}

// Values and changes of the list application.
class ListTest_App {
 public:
  static constexpr uint32_t kNoFlags = 0x40000000;
  explicit ListTest_App(GuiApp& app) : app(app), rows(app) {}

  Recno_Ref Nat(uint32_t n) const { return app.Holder("nat")->MakeNatural(n); }
  // The control object (kind, (n, (flags, m))); a natural 0 is null, so the flags carry bit 30 (no list
  // reads it) and "no master" is the tree 999, which no test makes.
  Recno_Ref Control(uint32_t n, uint32_t flags = 0, uint32_t master = 0, uint32_t kind = 9) const {
    Recno_Ref fm = app.Holder("l_fm")->MakePair(Nat(flags | kNoFlags), Nat(master ? master : 999));
    return app.Holder("ctl")->MakePair(Nat(kind), app.Holder("l_nfm")->MakePair(Nat(n), fm));
  }
  // 0 (null) through the member's reset.
  bool SetNatural(const char* member, const Recno_Ref& control, uint32_t n) {
    if (n == 0) return app.Invoke(std::string("l_reset") + member, control);
    return app.Invoke(std::string("l_set") + member, app.Holder("l_cnat")->MakePair(control, Nat(n)));
  }
  bool SetBool(const char* member, const Recno_Ref& control, bool flag) {
    return app.Invoke(std::string("l_set") + member, app.Holder("l_cb")->MakePair(control, app.Holder("b")->MakeBool(flag)));
  }
  bool SetText(const char* member, const Recno_Ref& control, const std::string& text) {
    AutoUnlocker frame;
    Recno_Ref value = app.Holder("s")->MakeString(String::FromBytes(text.data(), static_cast<uint32_t>(text.size())));
    return app.Invoke(std::string("l_set") + member, app.Holder("l_ctls")->MakePair(control, value));
  }
  Recno_Ref At(const Recno_Ref& control, uint32_t index) const { return app.Holder("l_cn")->MakePair(control, Nat(index)); }
  bool SetNaturalAt(const char* member, const Recno_Ref& control, uint32_t index, uint32_t n) {
    return app.Invoke(std::string("l_set") + member, app.Holder("l_cnnat")->MakePair(At(control, index), Nat(n)));
  }
  bool SetBoolAt(const char* member, const Recno_Ref& control, uint32_t index, bool flag) {
    return app.Invoke(std::string("l_set") + member,
                      app.Holder("l_cnb")->MakePair(At(control, index), app.Holder("b")->MakeBool(flag)));
  }
  bool SetTextAt(const char* member, const Recno_Ref& control, uint32_t index, const std::string& text) {
    AutoUnlocker frame;
    Recno_Ref value = app.Holder("s")->MakeString(String::FromBytes(text.data(), static_cast<uint32_t>(text.size())));
    return app.Invoke(std::string("l_set") + member, app.Holder("l_cns")->MakePair(At(control, index), value));
  }
  bool SetRowAt(const Recno_Ref& control, uint32_t index, const Recno_Ref& row) {
    return app.Invoke("l_setRowAt", app.Holder("l_cnr")->MakePair(At(control, index), row));
  }
  // Rows 1..n as the control's Control_RowAt 1..n, each with the text "r<i>" in column 1.
  void SetRows(const Recno_Ref& control, uint32_t n) {
    for (uint32_t i = 1; i <= n; ++i) SetRowAt(control, i, rows.Row(i));
    SetNatural("Count", control, n);
  }
  // The argument the event method last received at the control; null when none since the last Clear.
  Recno_Ref Last(const char* event, const Recno_Ref& control) const {
    int32_t state = 0;
    return app.Column(std::string("last") + event)->GetValueState(control, nullptr, state);
  }
  bool Clear(const char* event, const Recno_Ref& control) { return app.Invoke(std::string("l_clear") + event, control); }
  // The arguments as the event methods get them.
  Recno_Ref Args(const Recno_Ref& control, uint32_t a) const { return At(control, a); }
  Recno_Ref Args(const Recno_Ref& control, uint32_t a, uint32_t b) const {
    return app.Holder("l_cnn")->MakePair(At(control, a), Nat(b));
  }
  Recno_Ref Args(const Recno_Ref& control, uint32_t a, uint32_t b, uint32_t c) const {
    return app.Holder("l_cnnn")->MakePair(Args(control, a, b), Nat(c));
  }
  Recno_Ref Key(const Recno_Ref& control, const char* name) const {
    AutoUnlocker frame;
    return app.Holder("l_cs")->MakePair(control, app.Holder("s")->MakeString(String::FromCString(name)));
  }

  GuiApp& app;
  ModelTest_App rows;
};
