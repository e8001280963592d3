// The dialog-completed method of test applications: it keeps the last (tag, answer) pair in "Chosen".
#pragma once

#include <string>
#include <utility>

#include "render/guiapp.h"
#include "runtime/columnrt.h"
#include "runtime/holderrt.h"
#include "type/strings_.h"

// Members appended to kGuiTest_Labels: "ss" (a pair of texts) and "chosen" (global -> ss).
inline constexpr const char kDialogTest_Members[] = R"(
  ss: node 23 ref s ref s
  darg: node 23 ref g ref ss
  dfirst: node 88 ref darg
  dsecond: node 89 ref darg
  nochosen: node 64 ref g ref ss
  chosen: node 78 ref nochosen str "Chosen"
  dialog: node 206 ref dfirst ref chosen ref dsecond
  node 196 ref dialog str "Application_FileDialogCompleted"
)";

// The last pair delivered; a pair of empty texts before the first.
inline std::pair<std::string, std::string> DialogTest_Chosen(GuiApp& app) {
  AutoUnlocker frame;
  int32_t state = 0;
  const Recno_Ref pair = app.Column("chosen")->GetValueState(app.Holder("g")->GetGlobal(), nullptr, state);
  if (!pair) return {};
  return {pair->First()->StringValue().ToStd(), pair->Second()->StringValue().ToStd()};
}
