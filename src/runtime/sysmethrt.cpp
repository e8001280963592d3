// runtime/sysmethrt.cpp - the fifteen system method kinds: run times, actions and the name bindings.
#include "runtime/sysmethrt.h"

#include <map>
#include <string>

#include "error/errors.h"
#include "objects/holder.h"
#include "objects/systemmt.h"
#include "runtime/lowfile.h"
#include "runtime/columnrt.h"
#include "runtime/methodrt.h"

namespace {

// Runs the system methods as deferred actions. MakeSystem, installed as the factory, picks a run
// time by the kind found for the method's name; its Run takes the nested argument pairs apart and
// returns a new action with a flag saying whether a value is still owed, and the effect itself
// comes in the action's Commit. Operations bound by name, the GUI hooks and the collection request
// are file-wide state, filled through the setters, given defaults by SystemMethod_RegisterFactory
// and emptied by SystemMethod_ResetBindings. Bound operations are picked in Run, whereas most
// hooks are read only at Commit.
template <class Operation>
using Bindings = std::map<std::string, Operation, std::less<>>;

// One table for each operation signature. Being a local static, a table is built at its first use,
// so a binding may also be made while other static objects are still being set up.
Bindings<SystemMethod_SimpleOperation>& simpleOps() {
  static Bindings<SystemMethod_SimpleOperation> bindings;
  return bindings;
}
Bindings<SystemMethod_TextOperation>& textOps() {
  static Bindings<SystemMethod_TextOperation> bindings;
  return bindings;
}
Bindings<SystemMethod_TextTextOperation>& textTextOps() {
  static Bindings<SystemMethod_TextTextOperation> bindings;
  return bindings;
}
Bindings<SystemMethod_TransformOperation>& transformOps() {
  static Bindings<SystemMethod_TransformOperation> bindings;
  return bindings;
}

// A null operation removes the binding instead of storing a null, so whatever Bound finds in a
// table can be called, and the name falls back to its kind's default.
template <class Operation>
void Bind(Bindings<Operation>& bindings, std::string_view name, Operation operation) {
  if (operation)
    bindings[std::string(name)] = operation;
  else if (auto found = bindings.find(name); found != bindings.end())
    bindings.erase(found);
}

// Hands out the function pointer itself, so an action keeps the operation picked for it even when
// the name is bound anew before Commit.
template <class Operation>
Operation Bound(const Bindings<Operation>& bindings, const std::string& name, Operation fallback) {
  auto found = bindings.find(name);
  return found == bindings.end() ? fallback : found->second;
}

// Starts with no hook set, so a hook has to be tested before each call.
SystemMethod_GuiHooks gui{};
SystemMethod_SimpleOperation collectionRequest = nullptr;

// The kinds' defaults for a name without an operation of its own.
void DoNothing() {}
void DoNothingText(const std::string&) {}
void DoNothingTransform(const std::string&, const std::string&, uint32_t, uint32_t, uint32_t) {}
// The fallback for a text method whose name is not bound: it leaves a warning in the log and does
// nothing with the text.
void FollowLink(const std::string&) { Log_Warning("System_FollowLink not implemented!"); }
// The fallback for a method without argument. It reads the request when it is called, so one
// installed between Run and Commit still takes effect.
void RequestCollection() {
  if (collectionRequest) collectionRequest();
}

String ToString(const std::string& bytes) { return String::FromBytes(bytes.data(), static_cast<uint32_t>(bytes.size())); }

// The "LowFile::" actions: the back end takes Strings.
void FileCreate(const std::string& path) { LowFile_Create(ToString(path)); }
void FileCreateDirectory(const std::string& path) { LowFile_CreateDirectory(ToString(path)); }
void FileDelete(const std::string& path) { LowFile_Delete(ToString(path)); }
void FileTruncate(const std::string& path) { LowFile_Truncate(ToString(path)); }
void FileWrite(const std::string& path, const std::string& data) { LowFile_Write(ToString(path), ToString(data)); }
void FileRename(const std::string& from, const std::string& to) { LowFile_Rename(ToString(from), ToString(to)); }
void FileTransformImage(const std::string& source, const std::string& target, uint32_t width, uint32_t height,
                        uint32_t mode) {
  LowFile_TransformImage(ToString(source), ToString(target), width, height, mode);
}
// Bound under the same signature as the image transformation, but the back end takes no mode, so
// the fifth value is dropped.
void FilePrintHtmlToPdf(const std::string& source, const std::string& target, uint32_t width, uint32_t height,
                        uint32_t) {
  LowFile_PrintHtmlToPdf(ToString(source), ToString(target), width, height);
}

// The parts of an argument value. An argument always has all its parts;
// a missing one reads as null: the empty text, 0, false.
Recno_Ref FirstOf(const Recno_Ref& pair) { return pair ? pair->First() : Recno_Ref(); }
Recno_Ref SecondOf(const Recno_Ref& pair) { return pair ? pair->Second() : Recno_Ref(); }
String TextOf(const Recno_Ref& value) { return value ? value->StringValue() : String(); }
// Copies the bytes into a string of its own, so an action can hold them without keeping the
// argument record.
std::string BytesOf(const Recno_Ref& value) { return TextOf(value).ToStd(); }
uint32_t NaturalOf(const Recno_Ref& value) { return value ? value->ConstantValue() : 0; }
bool BoolOf(const Recno_Ref& value) { return value ? value->BoolValue() : false; }

// Base of the actions here that answer true to NeedsSettledState. DummyAction, which only logs,
// stands apart and answers false.
class SettledAction : public MethodRunTime_Action {
 public:
  bool NeedsSettledState() override { return true; }
};

// Every kind keeps the method's name and the domain holder's run time. The
// operation bound to the name is looked up at each invocation, not when the
// run time is made: the run makes its run times before the modules above
// (the client, the run's actions, the GUI) install their operations.
class KindBase : public MethodRunTime_DomainHolder {
 public:
  // The method must be a SystemMethod, as the cast is not checked. The name and the domain's
  // global flag are read once and kept for later invocations.
  explicit KindBase(Method& method)
      : MethodRunTime_DomainHolder(method),
        name_(static_cast<SystemMethod&>(method).SystemName()),
        global_(method.Domain()->IsGlobal()) {}
  void PassMark(uint32_t) {}

 protected:
  // Several GUI actions hold a pointer to this string, so the run time has to outlive the actions
  // it has made.
  std::string name_;
  bool global_;
};

// --- WriteRename: (text, text) ----------------------------------------------

class WriteRenameAction final : public SettledAction {
 public:
  WriteRenameAction(std::string first, std::string second, SystemMethod_TextTextOperation operation)
      : first_(std::move(first)), second_(std::move(second)), operation_(operation) {}
  void Commit() override { operation_(first_, second_); }

 private:
  std::string first_, second_;
  SystemMethod_TextTextOperation operation_;
};

template <int N>
class WriteRenameRunTime : public KindBase {
 public:
  using KindBase::KindBase;
  // A name without a binding renames the first path to the second, so a method of this kind that
  // means something else needs an operation bound to its name.
  MethodRunTime_Result Run(const Recno_Ref& argument) {
    return {new WriteRenameAction(BytesOf(FirstOf(argument)), BytesOf(SecondOf(argument)),
                                  Bound(textTextOps(), name_, &FileRename)),
            false};
  }
};

// --- TransformImage: ((((text, text), natural), natural), natural) -----------

class TransformAction final : public SettledAction {
 public:
  TransformAction(std::string first, std::string second, uint32_t a, uint32_t b, uint32_t c,
                  SystemMethod_TransformOperation operation)
      : first_(std::move(first)), second_(std::move(second)), a_(a), b_(b), c_(c), operation_(operation) {}
  void Commit() override { operation_(first_, second_, a_, b_, c_); }

 private:
  std::string first_, second_;
  uint32_t a_, b_, c_;
  SystemMethod_TransformOperation operation_;
};

template <int N>
class TransformImageRunTime : public KindBase {
 public:
  using KindBase::KindBase;
  // The argument nests to the left, so each FirstOf peels off the last value. For ((((in, out),
  // 640), 480), 1), r3 is (in, out), SecondOf(r2) is 640, SecondOf(r1) is 480 and
  // SecondOf(argument) is 1, which a transformation receives as width, height and mode.
  MethodRunTime_Result Run(const Recno_Ref& argument) {
    Recno_Ref r1 = FirstOf(argument);
    Recno_Ref r2 = FirstOf(r1);
    Recno_Ref r3 = FirstOf(r2);
    return {new TransformAction(BytesOf(FirstOf(r3)), BytesOf(SecondOf(r3)), NaturalOf(SecondOf(r2)),
                                NaturalOf(SecondOf(r1)), NaturalOf(SecondOf(argument)),
                                Bound(transformOps(), name_, &DoNothingTransform)),
            false};
  }
};

// --- LowFile: text ----------------------------------------------------------

class TextAction final : public SettledAction {
 public:
  TextAction(std::string text, SystemMethod_TextOperation operation) : text_(std::move(text)), operation_(operation) {}
  void Commit() override { operation_(text_); }

 private:
  std::string text_;
  SystemMethod_TextOperation operation_;
};

template <int N>
class LowFileRunTime : public KindBase {
 public:
  using KindBase::KindBase;
  // The argument is the text itself, not a pair. The false says that no value is owed, so the
  // action is ready at once.
  MethodRunTime_Result Run(const Recno_Ref& argument) {
    return {new TextAction(BytesOf(argument), Bound(textOps(), name_, &FollowLink)), false};
  }
};

// --- Simple: no argument ----------------------------------------------------

class SimpleAction final : public SettledAction {
 public:
  explicit SimpleAction(SystemMethod_SimpleOperation operation) : operation_(operation) {}
  void Commit() override { operation_(); }

 private:
  SystemMethod_SimpleOperation operation_;
};

template <int N>
class SimpleRunTime : public KindBase {
 public:
  using KindBase::KindBase;
  // The argument is ignored, and a name without a binding asks for a collection.
  MethodRunTime_Result Run(const Recno_Ref&) {
    return {new SimpleAction(Bound(simpleOps(), name_, &RequestCollection)), false};
  }
};

// --- the GUI kinds: the parts are taken now, the hook is asked at commit -----

// The GUI kinds' actions only differ in what they call; the lambda holds the parts.
template <class Call>
class GuiAction final : public SettledAction {
 public:
  explicit GuiAction(Call call) : call_(std::move(call)) {}
  void Commit() override { call_(); }

 private:
  Call call_;
};
// A lambda's type cannot be written out, so this function deduces it for GuiAction. The new action
// passes to whoever receives the result of Run.
template <class Call>
MethodRunTime_Action* NewGuiAction(Call call) {
  return new GuiAction<Call>(std::move(call));
}

template <int N>
class StartRunTime : public KindBase {
 public:
  using KindBase::KindBase;
  // The argument is (window, (((x, y), (width, height)), state)). With (w, (((10, 20), (300,
  // 200)), 1)) the hook gets x 10, y 20, width 300, height 200 and state 1.
  MethodRunTime_Result Run(const Recno_Ref& argument) {
    Recno_Ref window = FirstOf(argument);
    Recno_Ref s = SecondOf(argument);
    Recno_Ref p = FirstOf(s);
    uint32_t x = NaturalOf(FirstOf(FirstOf(p))), y = NaturalOf(SecondOf(FirstOf(p)));
    uint32_t width = NaturalOf(FirstOf(SecondOf(p))), height = NaturalOf(SecondOf(SecondOf(p)));
    uint32_t state = NaturalOf(SecondOf(s));
    // The parts are captured by value, but the hook table is a global and is not captured: a hook
    // set or cleared after Run counts at Commit.
    return {NewGuiAction([=] {
              if (gui.start) gui.start(window, x, y, width, height, state);
            }),
            false};
  }
};

template <int N>
class ToolTipRunTime : public KindBase {
 public:
  using KindBase::KindBase;
  // The argument is (((x, y), text), control), so the control comes last here although the hook
  // takes it first.
  MethodRunTime_Result Run(const Recno_Ref& argument) {
    Recno_Ref control = SecondOf(argument);
    Recno_Ref f = FirstOf(argument);
    uint32_t x = NaturalOf(FirstOf(FirstOf(f))), y = NaturalOf(SecondOf(FirstOf(f)));
    String text = TextOf(SecondOf(f));
    return {NewGuiAction([=] {
              if (gui.toolTip) gui.toolTip(control, x, y, text);
            }),
            false};
  }
};

template <int N>
class GuiRunTime : public KindBase {
 public:
  using KindBase::KindBase;
  MethodRunTime_Result Run(const Recno_Ref& argument) {
    // Taking the address first makes the lambda copy a pointer, neither the name's bytes nor this.
    // The pointer is good as long as the run time lives.
    const std::string* name = &name_;
    return {NewGuiAction([=] {
              if (gui.record) gui.record(*name, argument);
            }),
            false};
  }
};

template <int N>
class CloseRunTime : public KindBase {
 public:
  using KindBase::KindBase;
  // The argument is (record, text). The hook also gets the method's name, which lets one hook
  // serve several methods.
  MethodRunTime_Result Run(const Recno_Ref& argument) {
    const std::string* name = &name_;
    Recno_Ref record = FirstOf(argument);
    String text = TextOf(SecondOf(argument));
    return {NewGuiAction([=] {
              if (gui.recordText) gui.recordText(*name, record, text);
            }),
            false};
  }
};

template <int N>
class EditRunTime : public KindBase {
 public:
  using KindBase::KindBase;
  // The argument is (control, natural); a missing number reaches the hook as 0.
  MethodRunTime_Result Run(const Recno_Ref& argument) {
    const std::string* name = &name_;
    Recno_Ref control = FirstOf(argument);
    uint32_t n = NaturalOf(SecondOf(argument));
    return {NewGuiAction([=] {
              if (gui.recordNatural) gui.recordNatural(*name, control, n);
            }),
            false};
  }
};

template <int N>
class FindRunTime : public KindBase {
 public:
  using KindBase::KindBase;
  // The argument is ((control, text), natural).
  MethodRunTime_Result Run(const Recno_Ref& argument) {
    Recno_Ref control = FirstOf(FirstOf(argument));
    String text = TextOf(SecondOf(FirstOf(argument)));
    uint32_t n = NaturalOf(SecondOf(argument));
    return {NewGuiAction([=] {
              if (gui.find) gui.find(control, text, n);
            }),
            false};
  }
};

template <int N>
class GoToRunTime : public KindBase {
 public:
  using KindBase::KindBase;
  // The argument is ((first, second), natural). Both records are passed on whole, and the name
  // tells the hook which method was called.
  MethodRunTime_Result Run(const Recno_Ref& argument) {
    const std::string* name = &name_;
    Recno_Ref first = FirstOf(FirstOf(argument));
    Recno_Ref second = SecondOf(FirstOf(argument));
    uint32_t n = NaturalOf(SecondOf(argument));
    return {NewGuiAction([=] {
              if (gui.goTo) gui.goTo(*name, first, second, n);
            }),
            false};
  }
};

template <int N>
class GetColorRunTime : public KindBase {
 public:
  using KindBase::KindBase;
  // The argument is ((window, rgb), title). The colour stays a record and is not split into
  // numbers here.
  MethodRunTime_Result Run(const Recno_Ref& argument) {
    Recno_Ref window = FirstOf(FirstOf(argument));
    Recno_Ref rgb = SecondOf(FirstOf(argument));
    String title = TextOf(SecondOf(argument));
    return {NewGuiAction([=] {
              if (gui.getColor) gui.getColor(window, rgb, title);
            }),
            false};
  }
};

template <int N>
class InputFileNameRunTime : public KindBase {
 public:
  // The name is compared once, when the run time is made, and the result goes along as a flag, so
  // one hook serves single and multiple selection.
  explicit InputFileNameRunTime(Method& method)
      : KindBase(method), multi_(name_ == "Screen::MultiInputFileName") {}
  MethodRunTime_Result Run(const Recno_Ref& argument) {
    // (((((existing, caption), dir), filters), defaultfilter), identifier)
    Recno_Ref d1 = FirstOf(argument), d2 = FirstOf(d1), d3 = FirstOf(d2), d4 = FirstOf(d3);
    // The local copy of the flag keeps the lambda independent of the run time, unlike the kinds
    // that hold a pointer to the name.
    bool existing = BoolOf(FirstOf(d4)), multi = multi_;
    String caption = TextOf(SecondOf(d4)), dir = TextOf(SecondOf(d3)), filters = TextOf(SecondOf(d2));
    String defaultFilter = TextOf(SecondOf(d1)), identifier = TextOf(SecondOf(argument));
    return {NewGuiAction([=] {
              if (gui.inputFileName) gui.inputFileName(existing, multi, caption, dir, filters, defaultFilter, identifier);
            }),
            false};
  }

 private:
  bool multi_;
};

// "Gui::Print" prints the print root, "Gui::Print2" its pane record. The pane
// is built in Run, so that a value still owed makes the invocation wait and
// the print is tried again; without a window system nothing is built or printed.
class PrintAction final : public SettledAction {
 public:
  explicit PrintAction(Pane* pane) : pane_(pane) {}
  // Runs whether or not Commit did, so the pane of an invocation that had to wait is given back
  // too. It goes through the hook table, so deletePane must still be set when the action is
  // destroyed.
  ~PrintAction() override {
    if (pane_ && gui.deletePane) gui.deletePane(pane_);
  }
  void Commit() override {
    if (pane_ && gui.printPane) gui.printPane(*pane_);
  }

 private:
  Pane* pane_;   // owned
};

template <int N>
class PrintRunTime : public KindBase {
 public:
  using KindBase::KindBase;
  MethodRunTime_Result Run(const Recno_Ref& argument) {
    // A method with a global domain ignores its argument and asks the hook for the print root; any
    // other prints the record it was given.
    Recno_Ref record = global_ ? (gui.printRoot ? gui.printRoot() : Recno_Ref()) : argument;
    // Stays false when no hook builds a pane, so the invocation does not wait and its Commit has
    // nothing to print.
    bool pending = false;
    Pane* pane = gui.buildPrintPane ? gui.buildPrintPane(record, pending) : nullptr;
    // The action is returned even when a value is still owed, because it is what owns the pane
    // built so far.
    return {new PrintAction(pane), pending};
  }
};

// --- Dummy ------------------------------------------------------------------

class DummyAction final : public MethodRunTime_Action {
 public:
  // Keeps its own copy of the name, so the warning does not depend on the run time still being
  // there.
  explicit DummyAction(const std::string& name) : name_(name) {}
  void Commit() override { Log_Warning("Executing dummy action %s", name_.c_str()); }
  bool NeedsSettledState() override { return false; }

 private:
  std::string name_;
};

template <int N>
class DummyRunTime : public KindBase {
 public:
  using KindBase::KindBase;
  MethodRunTime_Result Run(const Recno_Ref&) { return {new DummyAction(name_), false}; }
};

// The kinds are templates over a number that their bodies do not use, so one fixed value serves
// them all.
template <template <int> class K>
MethodRunTime* Make(Method& method) {
  return new MethodRunTime_Adaptor<K<-1>>(method);
}

// Must only be given system methods, since the cast is unchecked. The switch has no default, which
// lets a compiler warn about a kind that was added without a case; a kind that matches none gets
// the dummy run time.
MethodRunTime* MakeSystem(Method& method) {
  switch (SystemMethod_FindKind(static_cast<SystemMethod&>(method).SystemName())) {
    case SystemMethod_Kind::kWriteRename: return Make<WriteRenameRunTime>(method);
    case SystemMethod_Kind::kTransformImage: return Make<TransformImageRunTime>(method);
    case SystemMethod_Kind::kLowFile: return Make<LowFileRunTime>(method);
    case SystemMethod_Kind::kSimple: return Make<SimpleRunTime>(method);
    case SystemMethod_Kind::kStart: return Make<StartRunTime>(method);
    case SystemMethod_Kind::kToolTip: return Make<ToolTipRunTime>(method);
    case SystemMethod_Kind::kGui: return Make<GuiRunTime>(method);
    case SystemMethod_Kind::kClose: return Make<CloseRunTime>(method);
    case SystemMethod_Kind::kPrint: return Make<PrintRunTime>(method);
    case SystemMethod_Kind::kEdit: return Make<EditRunTime>(method);
    case SystemMethod_Kind::kFind: return Make<FindRunTime>(method);
    case SystemMethod_Kind::kGoTo: return Make<GoToRunTime>(method);
    case SystemMethod_Kind::kGetColor: return Make<GetColorRunTime>(method);
    case SystemMethod_Kind::kInputFileName: return Make<InputFileNameRunTime>(method);
    case SystemMethod_Kind::kDummy: break;
  }
  return Make<DummyRunTime>(method);
}

}  // namespace

void SystemMethod_SetSimpleOperation(std::string_view name, SystemMethod_SimpleOperation operation) {
  Bind(simpleOps(), name, operation);
}
void SystemMethod_SetTextOperation(std::string_view name, SystemMethod_TextOperation operation) {
  Bind(textOps(), name, operation);
}
void SystemMethod_SetTextTextOperation(std::string_view name, SystemMethod_TextTextOperation operation) {
  Bind(textTextOps(), name, operation);
}
void SystemMethod_SetTransformOperation(std::string_view name, SystemMethod_TransformOperation operation) {
  Bind(transformOps(), name, operation);
}
// The table is copied, so the caller's struct may go away afterwards. A null pointer clears every
// hook at once.
void SystemMethod_SetGuiHooks(const SystemMethod_GuiHooks* hooks) { gui = hooks ? *hooks : SystemMethod_GuiHooks{}; }
void SystemMethod_SetCollectionRequest(SystemMethod_SimpleOperation request) { collectionRequest = request; }

// The file operations and "Run::Reset" are bound unconditionally and replace an earlier binding,
// so a module with its own version must install it after this call. The remaining names are bound
// only where nothing is bound yet, so for them the order does not matter.
void SystemMethod_RegisterFactory() {
  Method_SetRunTimeFactory(kMethodRunTime_System, MakeSystem);
  SystemMethod_SetTextTextOperation("LowFile::Write", &FileWrite);
  SystemMethod_SetTextTextOperation("LowFile::Rename", &FileRename);
  SystemMethod_SetTransformOperation("LowFile::TransformImage", &FileTransformImage);
  SystemMethod_SetTransformOperation("LowFile::PrintHtmlToPdf", &FilePrintHtmlToPdf);
  SystemMethod_SetTextOperation("LowFile::Delete", &FileDelete);
  SystemMethod_SetTextOperation("LowFile::Create", &FileCreate);
  SystemMethod_SetTextOperation("LowFile::CreateDirectory", &FileCreateDirectory);
  SystemMethod_SetTextOperation("LowFile::Truncate", &FileTruncate);
  SystemMethod_SetSimpleOperation("LowFile::Rescan", &LowFile_Rescan);
  // Without this entry the name would take the fallback for its table and ask for a collection.
  SystemMethod_SetSimpleOperation("Run::Reset", &DoNothing);
  // The names of the GUI's own kinds that have nothing to do without a window system.
  for (const char* name : {"Toolkit::Beep", "Screen::EnterWhatsThis", "Screen::PageSetup", "Gui::PrinterMode",
                           "Gui::PreviewMode", "Gui::PdfPreviewMode", "Gui::ScreenMode", "Window::AbortClose",
                           "Client::ConnectAll", "Client::DisconnectAll", "Client::GoOffline", "Client::GoOnline"})
    if (!simpleOps().count(name)) SystemMethod_SetSimpleOperation(name, &DoNothing);
  // Left unbound, these names would reach FollowLink and log a warning at each call.
  for (const char* name : {"Toolkit::PutToClipboard", "Toolkit::AppendToClipboard", "Gui::PrinterMode2",
                           "Run::ShowEphemeralAlert", "Screen::Execute", "Run::Backup", "Run::Restore"})
    if (!textOps().count(name)) SystemMethod_SetTextOperation(name, &DoNothingText);
  // The fallback for two texts is a file rename, so this name needs an explicit operation that
  // does nothing, or its two texts would be taken for paths.
  if (!textTextOps().count("Run::ShowSystemTrayIconMessage"))
    SystemMethod_SetTextTextOperation("Run::ShowSystemTrayIconMessage", [](const std::string&, const std::string&) {});
  if (!transformOps().count("Screen::InputSignature"))
    SystemMethod_SetTransformOperation("Screen::InputSignature", &DoNothingTransform);
}

// Run times that already exist stay usable but find only the fallbacks from their next Run on,
// while actions already made keep their operation. SystemMethod_RegisterFactory has to run again
// before system methods regain their bindings.
void SystemMethod_ResetBindings() {
  simpleOps().clear();
  textOps().clear();
  textTextOps().clear();
  transformOps().clear();
  gui = {};
  collectionRequest = nullptr;
  Method_SetRunTimeFactory(kMethodRunTime_System, nullptr);
}
