// tests/render/textapp.h - the container application of containerapp.h made into one for the text controls,
// as the text tests and the benchmark run it.
//
// A control object is (kind, (flags, id)) as there. The application keeps
// a log of the events it receives in the global free text "Log", one entry
// per call, in the order of the calls:
//   Control_ChangeText(control, n, text)    "T<n>=<text>;" (and LabelAt(control, n) := text)
//   Control_InsertRemove(control, n, m)     "I<n>,<m>;"
//   Control_ActiveChanged(control, n)       "A<n>;"
//   Control_ChangeValue(control, n)         "V<n>;"
//   Control_Consume(control, key)           "K<key>;"
// Settable members besides those of containerapp.h, each with a setter over
// (control, value): "focusable", "consumesEnter", "customTab" (setFocusable,
// setConsumesEnter, setCustomTab; Bool), "maxRows", "yWeight", "xOffset",
// "xMinSize" (setMaxRows, setYWeight, setXOffset, setXMinSize; natural).
// Focusable is true at first. Options bind Control_ValueAt ("valueAt",
// setValueAt over ((control, index), text)), Control_ConsumesEscape
// ("consumesEscape", setConsumesEscape) and Control_InsertRemove.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "render/containerapp.h"

struct TextTest_Options {
  bool insertRemove = false;    // bind Control_InsertRemove (the text edit's mode A)
  bool valueAt = false;         // bind Control_ValueAt (the completer's values)
  bool consumesEscape = false;  // bind Control_ConsumesEscape
};

// A method over `domain` that appends the concatenation of the pieces to "Log": a piece is a column label
// (domain -> text) or a quoted literal.
inline std::string TextTest_LogMethod(const std::string& name, const std::string& domain,
                                      const std::vector<std::string>& pieces) {
  std::string text;
  std::string p = name + "_";
  text += "  " + p + "g: node 90 ref " + domain + " ref g\n";
  text += "  " + p + "log: node 76 ref " + p + "g ref log\n";
  std::string sum = p + "log";
  int k = 0;
  for (const std::string& piece : pieces) {
    std::string column = piece;
    if (piece[0] == '"') {
      column = p + "c" + std::to_string(k);
      text += "  " + column + ": node 86 ref " + domain + " ref s str " + piece + "\n";
    }
    std::string pair = p + "p" + std::to_string(k), joined = p + "j" + std::to_string(k);
    text += "  " + pair + ": node 87 ref ss ref " + sum + " ref " + column + "\n";
    text += "  " + joined + ": node 76 ref " + pair + " ref concat\n";
    sum = joined;
    ++k;
  }
  text += "  " + name + ": node 206 ref " + p + "g ref log ref " + sum + "\n";
  return text;
}

inline std::string TextTest_Application(const TextTest_Options& options = {}) {
  std::string text = ContainerTest_Application();
  auto replace = [&text](const std::string& line, const std::string& by) {
    size_t at = text.find(line);
    if (at == std::string::npos) {
      std::fprintf(stderr, "textapp.h: no line %s\n", line.c_str());
      std::abort();
    }
    text.replace(at, line.size(), by);
  };
  replace("node 196 ref consume str \"Control_Consume\"", "");
  replace("node 196 ref gotActiveM str \"Control_ActiveChanged\"", "");
  replace("node 196 ref nopCN str \"Control_ChangeValue\"", "");
  replace("node 196 ref nopCNS str \"Control_ChangeText\"", "");
  replace("node 69 ref nullB str \"Control_Focusable\"", R"(focusable: node 78 ref yes str "Focusable"
  node 69 ref focusable str "Control_Focusable")");
  replace("node 69 ref nullB str \"Control_ConsumesEnter\"", R"(consumesEnter: node 78 ref nullB str "ConsumesEnter"
  node 69 ref consumesEnter str "Control_ConsumesEnter")");
  replace("node 69 ref nullB str \"Control_CustomTab\"", R"(customTab: node 78 ref nullB str "CustomTab"
  node 69 ref customTab str "Control_CustomTab")");
  replace("node 69 ref nullN str \"Control_MaxRows\"", R"(maxRows: node 78 ref nullN str "MaxRows"
  node 69 ref maxRows str "Control_MaxRows")");
  replace("node 69 ref nullN str \"Control_YWeight\"", R"(yWeight: node 78 ref nullN str "YWeight"
  node 69 ref yWeight str "Control_YWeight")");
  replace("node 69 ref nullN str \"Control_XOffset\"", R"(xOffset: node 78 ref nullN str "XOffset"
  node 69 ref xOffset str "Control_XOffset")");
  replace("node 69 ref nullN str \"Control_XMinSize\"", R"(xMinSize: node 78 ref nullN str "XMinSize"
  node 69 ref xMinSize str "Control_XMinSize")");
  text += R"(
  num: node 19
  ss: node 23 ref s ref s
  concat: node 71 ref ss ref s str "String::Concat"
  natNumber: node 71 ref nat ref num str "Number::FromNatural"
  numberText: node 71 ref num ref s str "Number::Text"
  natText: node 76 ref natNumber ref numberText
  emptyLog: node 86 ref g ref s str ""
  log: node 78 ref emptyLog str "Log"
  selfG: node 81 ref g
  clearLog: node 206 ref selfG ref log ref emptyLog
  setFocusable: node 206 ref cbC ref focusable ref cbV
  setConsumesEnter: node 206 ref cbC ref consumesEnter ref cbV
  setCustomTab: node 206 ref cbC ref customTab ref cbV
  setMaxRows: node 206 ref cnatC ref maxRows ref cnatV
  setYWeight: node 206 ref cnatC ref yWeight ref cnatV
  setXOffset: node 206 ref cnatC ref xOffset ref cnatV
  setXMinSize: node 206 ref cnatC ref xMinSize ref cnatV

  # the events' arguments: (control, n), ((control, n), text), ((control, n), m), (control, key)
  cnN: node 89 ref cn
  cnText: node 76 ref cnN ref natText
  cnsN: node 76 ref cnsK ref cnN
  cnsNText: node 76 ref cnsN ref natText
  cnnN: node 76 ref cnnK ref cnN
  cnnNText: node 76 ref cnnN ref natText
  cnnM: node 76 ref cnnV ref natText
)";
  text += TextTest_LogMethod("logText", "cns", {"\"T\"", "cnsNText", "\"=\"", "cnsV", "\";\""});
  text += TextTest_LogMethod("logInsert", "cnn", {"\"I\"", "cnnNText", "\",\"", "cnnM", "\";\""});
  text += TextTest_LogMethod("logActive", "cn", {"\"A\"", "cnText", "\";\""});
  text += TextTest_LogMethod("logValue", "cn", {"\"V\"", "cnText", "\";\""});
  text += TextTest_LogMethod("logKey", "cs", {"\"K\"", "csV", "\";\""});
  text += R"(
  changeText: node 203 nat 2 ref logText ref setLabelAt
  node 196 ref changeText str "Control_ChangeText"
  node 196 ref logActive str "Control_ActiveChanged"
  node 196 ref logValue str "Control_ChangeValue"
  consumeKey: node 203 nat 2 ref logKey ref consume
  node 196 ref consumeKey str "Control_Consume"
)";
  if (options.insertRemove) text += "  node 196 ref logInsert str \"Control_InsertRemove\"\n";
  if (options.valueAt) {
    text += R"(
  valueAt: node 78 ref nS str "ValueAt"
  node 69 ref valueAt str "Control_ValueAt"
  setValueAt: node 206 ref cnsK ref valueAt ref cnsV
)";
  }
  if (options.consumesEscape) {
    text += R"(
  consumesEscape: node 78 ref nullB str "ConsumesEscape"
  node 69 ref consumesEscape str "Control_ConsumesEscape"
  setConsumesEscape: node 206 ref cbC ref consumesEscape ref cbV
)";
  }
  return text;
}

inline std::unique_ptr<GuiApp> TextTest_Start(const TextTest_Options& options = {}) {
  Control_InstallHooks();
  return std::make_unique<GuiApp>(TextTest_Application(options));
}

// The log of the calls so far, and emptied.
inline std::string TextTest_TakeLog(GuiApp& app) {
  AutoUnlocker frame;
  std::string log = ControlTest_Text(app, "log", app.Holder("g")->GetGlobal());
  app.Invoke("clearLog", app.Holder("g")->GetGlobal());
  return log;
}
