// objects/systemmt.cpp - the table of built-in actions and the load-time check of their arguments.
#include "objects/systemmt.h"

#include <span>

#include "objects/holder.h"
#include "objects/interface.h"

namespace {

// Binds names of built-in actions to a kind and to an ordered list of argument tests, and runs
// those tests on a holder. A lookup by name yields a table entry; from it SystemMethod_FindKind
// takes the kind, and SystemMethod_CheckShape walks the steps and returns the line of the first
// that fails. The SystemMethod constructor turns a non-zero line into an error. The table is
// constant, but the interface tests ask for the exported holder at each check, so an interface
// must be exported before a method that takes it is constructed.
enum class Test : uint8_t { kPair, kText, kNatural, kBool, kGlobal, kWindow, kControl, kRow, kRGB, kPane };

// One test of a shape: the component reached from the argument by the path
// ("FS" is Second of First), what it must be, and the error line.
struct Step {
  // Read from left to right, starting at the argument; the empty path is the argument itself.
  const char* path;
  Test test;
  // Must not be 0, because SystemMethod_CheckShape returns 0 for a pass.
  int line;
};

// The steps in the order they are tested; empty for a name whose argument is not checked.
using Shape = std::span<const Step>;

using enum Test;

constexpr Step kShapeText1[] = {{"", kText, 36}};
// The pair test has to stay ahead of "F" and "S": the walk calls First() and Second() without
// looking at the holder's type.
constexpr Step kShapeTextText[] = {{"", kPair, 39}, {"F", kText, 40}, {"S", kText, 41}};
// Pairs nested to the left: ((((Text, Text), Natural), Natural), Natural). Each level tests its
// second component before going deeper into the first.
constexpr Step kShapeTransform[] = {
    {"", kPair, 46},       {"S", kNatural, 47}, {"F", kPair, 48},     {"FS", kNatural, 49}, {"FF", kPair, 50},
    {"FFS", kNatural, 51}, {"FFF", kPair, 52},  {"FFFS", kText, 53},  {"FFFF", kText, 54}};
// (Window, (((Natural, Natural), (Natural, Natural)), Natural)). The window is tested before the
// nested numbers, so a wrong window is reported first.
constexpr Step kShapeStart[] = {
    {"", kPair, 56},        {"F", kWindow, 60},    {"S", kPair, 64},       {"SF", kPair, 65},
    {"SFF", kPair, 66},     {"SFFF", kNatural, 67}, {"SFFS", kNatural, 68}, {"SFS", kPair, 69},
    {"SFSF", kNatural, 70}, {"SFSS", kNatural, 71}, {"SS", kNatural, 72}};
constexpr Step kShapeToolTip[] = {
    {"", kPair, 74},   {"S", kControl, 78},   {"F", kPair, 82},      {"FS", kText, 83},
    {"FF", kPair, 84}, {"FFF", kNatural, 85}, {"FFS", kNatural, 86}};
constexpr Step kShapeControl1[] = {{"", kControl, 92}};
constexpr Step kShapeWindow1[] = {{"", kWindow, 100}};
constexpr Step kShapeWindowText[] = {{"", kPair, 105}, {"F", kWindow, 109}, {"S", kText, 113}};
// ((Window, RGB), Text).
constexpr Step kShapeGetColor[] = {
    {"", kPair, 115}, {"F", kPair, 116}, {"FF", kWindow, 120}, {"FS", kRGB, 121}, {"S", kText, 125}};
constexpr Step kShapeControlText[] = {{"", kPair, 133}, {"F", kControl, 137}, {"S", kText, 141}};
constexpr Step kShapeControlNatural[] = {{"", kPair, 143}, {"F", kControl, 147}, {"S", kNatural, 151}};
constexpr Step kShapeControlGoTo[] = {
    {"", kPair, 153}, {"F", kPair, 154}, {"FF", kControl, 158}, {"FS", kRow, 159}, {"S", kNatural, 163}};
constexpr Step kShapeFind[] = {
    {"", kPair, 165}, {"F", kPair, 166}, {"FF", kControl, 170}, {"FS", kText, 174}, {"S", kNatural, 175}};
// ((Row, Row), Natural), where kShapeControlGoTo has a Control in the innermost first place. Both
// belong to kGoTo, so the kind alone does not tell how the argument is laid out.
constexpr Step kShapeModelGoTo[] = {
    {"", kPair, 177}, {"F", kPair, 178}, {"FF", kRow, 182}, {"FS", kRow, 183}, {"S", kNatural, 187}};
// Five nested pairs hold one Bool, innermost, and five Texts: (((((Bool, Text), Text), Text),
// Text), Text).
constexpr Step kShapeInputFileName[] = {
    {"", kPair, 190},      {"F", kPair, 191},     {"FF", kPair, 192},   {"FFF", kPair, 193},
    {"FFFF", kPair, 194},  {"FFFFF", kBool, 195}, {"FFFFS", kText, 196}, {"FFFS", kText, 197},
    {"FFS", kText, 198},   {"FS", kText, 199},    {"S", kText, 200}};
constexpr Step kShapePane1[] = {{"", kPane, 202}};
// Not the same as kUnchecked: this one step demands the global holder, so an argument of another
// type fails with 221.
constexpr Step kShapeNone[] = {{"", kGlobal, 221}};

// Without steps the loop in SystemMethod_CheckShape never runs, and the result is 0 for whatever
// holder is given.
constexpr Shape kUnchecked{};

struct Entry {
  std::string_view name;
  SystemMethod_Kind kind;
  // A view of one of the arrays above, not a copy; those arrays have static storage, so it stays
  // valid.
  Shape shape;
};

using enum SystemMethod_Kind;

// The one vocabulary of built-in actions. Two names of the transform kind
// take its argument unchecked.
const Entry kTable[] = {
    {"LowFile::Write", kWriteRename, kShapeTextText},
    {"LowFile::Rename", kWriteRename, kShapeTextText},
    {"Run::ShowSystemTrayIconMessage", kWriteRename, kShapeTextText},
    {"LowFile::TransformImage", kTransformImage, kShapeTransform},
    {"LowFile::PrintHtmlToPdf", kTransformImage, kUnchecked},
    {"Screen::InputSignature", kTransformImage, kUnchecked},
    {"LowFile::Delete", kLowFile, kShapeText1},
    {"LowFile::Create", kLowFile, kShapeText1},
    {"LowFile::CreateDirectory", kLowFile, kShapeText1},
    {"LowFile::Truncate", kLowFile, kShapeText1},
    {"Screen::Execute", kLowFile, kShapeText1},
    {"Run::Backup", kLowFile, kShapeText1},
    {"Run::Restore", kLowFile, kShapeText1},
    {"Run::ShowEphemeralAlert", kLowFile, kShapeText1},
    {"Toolkit::PutToClipboard", kLowFile, kShapeText1},
    {"Toolkit::AppendToClipboard", kLowFile, kShapeText1},
    {"Gui::PrinterMode2", kLowFile, kShapeText1},
    {"Server::Write", kLowFile, kShapeText1},
    {"Run::Reset", kSimple, kShapeNone},
    {"Run::ResetAndRestartOnExit", kSimple, kShapeNone},
    {"Run::ReportErrorOnExit", kSimple, kShapeNone},
    {"Run::RequestPosition", kSimple, kShapeNone},
    {"Run::Dump", kSimple, kShapeNone},
    {"Run::CollectGarbage", kSimple, kShapeNone},
    {"LowFile::Rescan", kSimple, kShapeNone},
    {"Client::ConnectAll", kSimple, kShapeNone},
    {"Client::DisconnectAll", kSimple, kShapeNone},
    {"Client::GoOffline", kSimple, kShapeNone},
    {"Client::GoOnline", kSimple, kShapeNone},
    {"Gui::PrinterMode", kSimple, kShapeNone},
    {"Gui::PreviewMode", kSimple, kShapeNone},
    {"Gui::PdfPreviewMode", kSimple, kShapeNone},
    {"Gui::ScreenMode", kSimple, kShapeNone},
    {"Screen::PageSetup", kSimple, kShapeNone},
    {"Screen::EnterWhatsThis", kSimple, kShapeNone},
    {"Screen::ShowRootDetail", kSimple, kShapeNone},
    {"Toolkit::Exit", kSimple, kShapeNone},
    {"Toolkit::Beep", kSimple, kShapeNone},
    {"Window::AbortClose", kSimple, kShapeNone},
    {"Server::Close", kSimple, kShapeNone},
    {"Gui::Start", kStart, kShapeStart},
    {"Gui::ToolTip", kToolTip, kShapeToolTip},
    {"Gui::Focus", kGui, kShapeControl1},
    {"Control::SelectAll", kGui, kShapeControl1},
    {"Control::ClearFormat", kGui, kShapeControl1},
    {"Control::PasteAsPlainText", kGui, kShapeControl1},
    {"Window::Activate", kGui, kShapeWindow1},
    {"Gui::Stop", kGui, kShapeWindow1},
    {"Window::Close", kClose, kShapeWindowText},
    {"Window::Grab", kClose, kShapeWindowText},
    {"Control::Postpone", kClose, kShapeControlText},
    {"Control::SetCurrentFont", kClose, kShapeControlText},
    {"Control::SetCurrentForeground", kClose, kShapeControlText},
    {"Control::SetCurrentBackground", kClose, kShapeControlText},
    {"Control::SetCurrentAlignment", kClose, kShapeControlText},
    {"Control::SetCurrentAnchorHref", kClose, kShapeControlText},
    {"Control::SetCurrentListStyle", kClose, kShapeControlText},
    {"Control::InsertImage", kClose, kShapeControlText},
    {"Gui::Print", kPrint, kShapeNone},
    {"Gui::Print2", kPrint, kShapePane1},
    {"Control::Edit", kEdit, kShapeControlNatural},
    {"Control::SetCurrentIndent1", kEdit, kShapeControlNatural},
    {"Control::Find", kFind, kShapeFind},
    {"Control::GoTo", kGoTo, kShapeControlGoTo},
    {"Model::GoTo", kGoTo, kShapeModelGoTo},
    {"Window::GetColor", kGetColor, kShapeGetColor},
    {"Screen::InputFileName", kInputFileName, kShapeInputFileName},
    {"Screen::MultiInputFileName", kInputFileName, kShapeInputFileName},
};

// Linear scan that stops at the first exact match, so a second entry of the same name would never
// be reached. The pointer leads into the constant table and needs no release.
const Entry* Find(std::string_view systemName) {
  for (const Entry& entry : kTable) {
    if (entry.name == systemName) return &entry;
  }
  return nullptr;
}

bool IsInterface(Holder* holder, const char* interfaceName) {
  // An interface the bytecode has not exported (yet) matches nothing.
  Holder* bound = Interface_Holder(interfaceName);
  // Without the test of bound, a null holder would compare equal to an interface that is not
  // exported.
  return bound && holder == bound;
}

// The first five tests ask the holder about its own type; the other five compare it with the
// holder exported under an interface name, so a holder of equal structure still fails.
bool Passes(Holder* holder, Test test) {
  switch (test) {
    case kPair: return holder->IsBuild();
    case kText: return holder->IsString();
    case kNatural: return holder->IsConstant();
    case kBool: return holder->IsBool();
    case kGlobal: return holder->IsGlobal();
    case kWindow: return IsInterface(holder, "Window");
    case kControl: return IsInterface(holder, "Control");
    case kRow: return IsInterface(holder, "Row");
    case kRGB: return IsInterface(holder, "RGB");
    case kPane: return IsInterface(holder, "Pane");
  }
  // Reached only by a value outside the enumerators, which counts as a failed test.
  return false;
}

}  // namespace

SystemMethod_Kind SystemMethod_FindKind(std::string_view systemName) {
  const Entry* entry = Find(systemName);
  return entry ? entry->kind : kDummy;
}

// For "Window::Close" with a pair of Window and a constant, "" and "F" pass, then "S" is no string
// and the result is 113.
int SystemMethod_CheckShape(std::string_view systemName, Holder* argument) {
  const Entry* entry = Find(systemName);
  // Gives the same 0 as a passed check; only SystemMethod_FindKind tells a name outside the table,
  // by kDummy.
  if (!entry) return 0;
  for (const Step& step : entry->shape) {
    // Every component on the path was tested to be a pair by an earlier step.
    Holder* component = argument;
    // Only 'F' is compared; every other letter goes to Second(), so a mistyped path is not noticed
    // here.
    for (const char* walk = step.path; *walk; ++walk)
      component = *walk == 'F' ? component->First() : component->Second();
    // Leaving at the first failure also keeps later steps from descending into a component that is
    // no pair.
    if (!Passes(component, step.test)) return step.line;
  }
  return 0;
}

SystemMethod::SystemMethod(Holder* argument, const std::string& systemName, std::string_view name)
    : Method(name), argument_(argument), systemName_(systemName) {
  if (int line = SystemMethod_CheckShape(systemName_, argument_)) Error_Raise(6, "objects/systemmt", line);
}
