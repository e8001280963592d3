// objects/systemmt.h - the system method: a built-in action named by the bytecode, checked at load time.
//
// A system method node gives no body, only the name of a built-in action
// ("LowFile::Write", "Gui::Start") and the holder of the argument the
// application passes. Each name in the table of built-in actions has one
// kind of action and, for most names, one argument shape; the constructor
// checks the holder against that shape so that a wrong argument stops the
// load instead of being misread when the action runs. Names match exactly,
// bytes and length; a name outside the table is accepted with any holder and
// runs as the dummy kind.
//
// Shapes are read outside-in: first that the holder is a pair, then the
// component that decides most, then nested pairs. Each test has its own
// error line, so the error code names the failing component:
//
//   name                          shape                                       tests (line)
//   "LowFile::Delete" ...         Text                                        36
//   "LowFile::Write" ...          (Text, Text)                                39 40 41
//   "Window::Close"               (Window, Text)                              105, F 109, S 113
//   "Gui::ToolTip"                (((Natural, Natural), Text), Control)       74, S 78, F 82 ...
//   "Run::Reset" ...              none (the global holder)                    221
//
// Window, Control, Row, RGB and Pane mean the very holder that the bytecode
// exported under that interface name before the node (identity, not shape).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "objects/method.h"
#include "objects/runnable.h"

// The kinds of built-in action; the run time of a system method is chosen by kind.
enum class SystemMethod_Kind : uint8_t {
  kDummy,   // a name outside the table: logs that it ran and does nothing
  kWriteRename,
  kTransformImage,
  kLowFile,
  kSimple,
  kStart,
  kToolTip,
  kGui,
  kClose,
  kPrint,
  kEdit,
  kFind,
  kGoTo,
  kGetColor,
  kInputFileName,
};

class SystemMethod : public Method {
 public:
  // Stops the load with the usage error of the first shape test that fails.
  SystemMethod(Holder* argument, const std::string& systemName, std::string_view name);
  Holder* Domain() override { return argument_; }
  // The run time of the name's kind (runtime/sysmethrt); a name outside the table runs as the dummy kind.
  MethodRunTime* NewRunTime(const Object_Context&) override { return Method_MakeRunTime(*this, kMethodRunTime_System); }
  const std::string& SystemName() const { return systemName_; }

 private:
  Holder* argument_;         // the holder of the argument record
  std::string systemName_;   // as the node gives it
};

// The kind of the built-in action of that name; kDummy outside the table.
SystemMethod_Kind SystemMethod_FindKind(std::string_view systemName);
// The error line of the first shape test the argument fails, 0 when it passes or the name is not checked.
int SystemMethod_CheckShape(std::string_view systemName, Holder* argument);
