// objects/interface.cpp - the tables of interface member names and what is bound under them.
#include "objects/interface.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <string>

#include "error/errors.h"
#include "objects/column.h"
#include "objects/holder.h"
#include "objects/method.h"

namespace {

// Keeps the objects an application exports under fixed interface names, with one table of names
// and slots per kind of object. A binder first puts the object through a built-in signature, the
// checks installed for its group, or neither, then stores the pointer for the lookup functions to
// read back. Signatures containing the letter A compare with the class bound as "Application" at
// that moment, so this class has to be bound before the members that mention it. Clearing empties
// the slots but leaves the installed checks in place.
constexpr std::string_view kHolderNames[] = {
    "Application", "Connectivity", "Image", "RGB", "Pane", "Menu", "Variant", "Row", "Control", "Window",
};

// The position in the list decides only the slot number, since lookups go by name. A name must
// stand here to be bindable. "Application" is both a class and a column, which works because the
// kinds have separate tables.
constexpr std::string_view kColumnNames[] = {
    "Tier",
    "Connectivity_Address", "Connectivity_Port",
    "Application_Picturing", "Application_PrintRoot", "Application_Connectivity", "Application_Language",
    "Application_OverrideCursor", "Application_SystemTrayMenu", "Application_SystemTrayCount",
    "Application_Importing", "Application_Exporting", "Application_IdleSteps", "Application_LeftMargin",
    "Application_RightMargin", "Application_TopMargin", "Application_BottomMargin",
    "Application_ImageSizeLimit", "Application_ImageSectionCount", "Application_ImageSectionContent",
    "Application",
    "RGB_Red", "RGB_Green", "RGB_Blue",
    "Pane_Foreground", "Pane_Background", "Pane_Style", "Pane_InputEnabled", "Pane_XOffset", "Pane_YOffset",
    "Pane_WidgetType", "Pane_IndirectContent", "Pane_TextContent", "Pane_ColumnCount", "Pane_RowCount",
    "Pane_Width", "Pane_Height", "Pane_PointCount", "Pane_ColumnSpace", "Pane_RowSpace", "Pane_Line",
    "Pane_Cell", "Pane_Cell2", "Pane_File", "Pane_ImagePart", "Pane_XPos", "Pane_YPos", "Pane_XPos2",
    "Pane_YPos2", "Pane_Thickness", "Pane_OverlayType",
    "Menu_ItemCount", "Menu_ItemAt", "Menu_Visible", "Menu_Enabled", "Menu_IsDefault", "Menu_Checked",
    "Menu_Separator", "Menu_DontCommit", "Menu_Submenu", "Menu_Text", "Menu_ToolTip", "Menu_Help",
    "Menu_Shortcut", "Menu_File",
    "Window_Flags", "Window_IdleSteps", "Window_Maximum", "Window_Value", "Window_CloseAll", "Window_Hidden",
    "Window_Modified", "Window_BigToolBar", "Window_Title", "Window_Text", "Window_InformativeText",
    "Window_DetailedText", "Window_Style", "Window_Icon", "Window_ButtonText", "Window_Content",
    "Window_LeftStatus", "Window_RightStatus", "Window_CloseMessage", "Window_MenuBar", "Window_ToolBar",
    "Window_ContextMenu", "Window_OtherToolBars",
    "Control_Type", "Control_Flags", "Control_XMinSize", "Control_YMinSize", "Control_XWeight",
    "Control_YWeight", "Control_Count", "Control_Count2", "Control_Active", "Control_CurrentColumn",
    "Control_XOffset", "Control_YOffset", "Control_ScrollBarPolicy", "Control_MaxColumns", "Control_MaxRows",
    "Control_Enabled", "Control_Focusable", "Control_CustomTab", "Control_IsDefault",
    "Control_CanReorderColumns", "Control_ShowHorizontalGrid", "Control_ShowVerticalGrid",
    "Control_ConsumesEnter", "Control_ConsumesEscape", "Control_IsSortKeyDescending", "Control_Selectable",
    "Control_Shortcut", "Control_Label", "Control_Help", "Control_ToolTip", "Control_Icon", "Control_Style",
    "Control_Font", "Control_Content", "Control_Content2", "Control_Master", "Control_Value",
    "Control_CurrentRow", "Control_Header", "Control_Empty", "Control_IsHolidayAt", "Control_MultiLineAt",
    "Control_CollapsibleAt", "Control_CanDropSelectionBefore", "Control_CanToggleAt", "Control_CanEditAt",
    "Control_SizeHintAt", "Control_PositionAt", "Control_LabelAt", "Control_HelpAt", "Control_ValueAt",
    "Control_ContentAt", "Control_ContentAt2", "Control_RowAt", "Control_Menu", "Control_PopUpEditorAt",
    "Control_SortKeyFor", "Control_CanDropBefore",
    "Variant_Type", "Variant_Natural", "Variant_String", "Variant_Bool", "Variant_Number",
    "Row_ChildrenCount", "Row_Selected", "Row_Draggable", "Row_Expanded", "Row_Parent", "Row_ChildAt",
    "Row_CanDropSelectionBefore", "Row_SortKeyFor", "Row_ValueAtFor", "Row_CanDropBefore", "Row_DisplayAtFor",
};

constexpr std::string_view kBagNames[] = {
    "Control_Rows", "Control_ExpandedRows", "Row_Children", "Row_ExpandedChildren",
};

constexpr std::string_view kMethodNames[] = {
    "main",
    "Application_Idle", "Application_RemoteInvoke", "Application_FileDialogCompleted",
    "Application_PositionUnavailable", "Application_PositionUpdated",
    "Application_SystemTrayIconMessageClicked", "Application_UploadImage", "Application_Api",
    "Pane_ConsumeMouse", "Pane_ConsumeMouse2",
    "Menu_Consume",
    "Window_CloseRequested", "Window_Idle",
    "Control_ClearCurrent", "Control_ClearValue", "Control_LeaveDrag", "Control_Consume",
    "Control_ChangeValue", "Control_ActiveChanged", "Control_DropSelectionBefore", "Control_XOffsetChanged",
    "Control_YOffsetChanged", "Control_ToggleAt", "Control_MakeCurrent", "Control_SplitterMoved",
    "Control_DropBefore", "Control_DragMoveBefore", "Control_MovedAt", "Control_InsertRemove",
    "Control_ChangeText", "Control_Select",
    "Row_Select2", "Row_Select1", "Row_DropSelectionBefore", "Row_MakeCurrent1", "Row_SetExpanded",
    "Row_DropBefore", "Row_DragMoveBefore", "Row_MakeCurrent", "Row_Select",
};

// One kind's names and, slot by slot, what is bound under them.
template <typename T, size_t N>
struct Members {
  // A reference to the whole array lets N size both the names and the slots, so one index serves
  // both. The array must outlive this object; the ones used here are constants at file scope.
  const std::string_view (&names)[N];
  // The empty braces null the slots, which is what "not bound" looks like to Get.
  std::array<T*, N> bound{};

  // The slot of the name, or null for a name that is not a member.
  T** Find(std::string_view name) {
    // The comparison is exact and case-sensitive. The distance from the start is the slot:
    // "Connectivity" is the second class name, so it yields bound[1].
    auto found = std::find(std::begin(names), std::end(names), name);
    return found == std::end(names) ? nullptr : &bound[static_cast<size_t>(found - std::begin(names))];
  }
  // Null can mean an unknown name or a member with nothing bound; only Find tells the two apart.
  T* Get(std::string_view name) {
    T** slot = Find(name);
    return slot ? *slot : nullptr;
  }
  void Bind(std::string_view name, T* object) {
    // An unknown name has no slot, so its object is dropped without an error. A known name
    // overwrites whatever the slot held.
    if (T** slot = Find(name)) *slot = object;
  }
};

// Signatures of the members this module checks itself (the run group; the
// GUI groups' checks come with their owning modules). A signature is written
// in letters: N natural, B bool, M Number, S String, A the class bound as
// "Application" at the time of the check; "(x,y)" a product with first x
// and second y.
struct Signature {
  std::string_view name;
  std::string_view argument;   // the column's or method's argument domain
  std::string_view value;      // a column's value domain; empty for methods
  bool isStatic;
  // When set, a second binding of the name is an error; when clear, the later object replaces the
  // earlier one.
  bool once;
  int kind;                    // of a failed check: 6 usage, 7 internal
};

constexpr Signature kColumnSignatures[] = {
    {"Application_ImageSectionCount", "(A,S)", "N", false, false, 6},
    {"Application_ImageSectionContent", "(A,(S,N))", "S", false, false, 6},
    {"Application", "S", "A", true, true, 7},
};

// The value text is empty because the method binder compares only the argument domain.
constexpr Signature kMethodSignatures[] = {
    {"Application_PositionUnavailable", "A", "", false, false, 6},
    {"Application_PositionUpdated", "(A,((M,M),M))", "", false, false, 6},
    {"Application_SystemTrayIconMessageClicked", "(A,S)", "", false, true, 6},
    {"Application_UploadImage", "(A,(S,S))", "", false, true, 6},
    {"Application_Api", "(A,(S,N))", "", false, false, 6},
};

// Declared ahead because Matches calls it, while the holder table it reads is defined further
// down.
Holder* ApplicationClass();

// Whether the holder has the shape the signature gives from `at` on; moves `at` past it.
bool Matches(Holder* holder, std::string_view signature, size_t& at) {
  // A null holder matches nothing, so the recursion can pass on First() and Second() untested.
  // Running out of letters is a mismatch too.
  if (!holder || at >= signature.size()) return false;
  char c = signature[at++];
  switch (c) {
    case 'N': return holder->IsConstant();
    case 'B': return holder->IsBool();
    case 'M': return holder->IsNumber();
    case 'S': return holder->IsString();
    // This compares identity, not structure: a different holder of the same shape fails, and so
    // does any holder while no class is bound as "Application".
    case 'A': return holder == ApplicationClass() && holder != nullptr;
    // Reads a product by recursion. For "(A,S)" the index is 1 after the opening bracket, 2 after
    // A, 3 after the comma, 4 after S and 5 after the closing bracket. The bounds tests come
    // before the reads, so a signature cut short fails instead of reading past its end.
    case '(': {
      if (!holder->IsBuild()) return false;
      bool first = Matches(holder->First(), signature, at);
      if (!first || at >= signature.size() || signature[at++] != ',') return false;
      bool second = Matches(holder->Second(), signature, at);
      if (!second || at >= signature.size() || signature[at++] != ')') return false;
      return true;
    }
  }
  // A letter without a case ends here, so a mistyped signature matches no holder.
  return false;
}

bool Matches(Holder* holder, std::string_view signature) {
  size_t at = 0;
  // The whole text must be used up: "(A,S)" matches only if the index ends at 5, and trailing
  // letters make the match fail.
  return Matches(holder, signature, at) && at == signature.size();
}

template <size_t N>
const Signature* FindSignature(const Signature (&table)[N], std::string_view name) {
  for (const Signature& signature : table)
    if (signature.name == name) return &signature;
  // Null means that the name has no built-in check, not that the name is wrong.
  return nullptr;
}

Members<Holder, std::size(kHolderNames)> holders{kHolderNames};
Members<Column, std::size(kColumnNames)> columns{kColumnNames};
Members<Bag, std::size(kBagNames)> bags{kBagNames};
Members<Method, std::size(kMethodNames)> methods{kMethodNames};

// Looks the class up anew on each call, so the letter A follows a rebinding of the class.
Holder* ApplicationClass() { return holders.Get("Application"); }

// The groups whose checks live above the loader; few enough to search in turn.
struct Group {
  std::string_view name;
  Interface_Checks checks;
};
// The function pointers start out null, so a group checks nothing until its module installs
// something.
Group groups[] = {{"Control", {}}, {"Row", {}}, {"Variant", {}}, {"Window", {}}, {"Menu", {}}};

// The checks of the group that owns the name: the class itself, or a member "<group>_...".
const Interface_Checks* ChecksOf(std::string_view name, bool member) {
  // For a member, the length test comes first and keeps the index in range; the underscore test
  // then rejects longer words with the same prefix. With "Row", the name "Row_Parent" passes
  // because index 3 holds the underscore, whereas "Rows" would not.
  for (const Group& group : groups) {
    if (member ? name.size() > group.name.size() && name.substr(0, group.name.size()) == group.name &&
                     name[group.name.size()] == '_'
               : name == group.name)
      return &group.checks;
  }
  // Names outside the five groups end here, for example "Pane_Style" or "main".
  return nullptr;
}

}  // namespace

// A group name missing from the table changes nothing. Installed checks apply to later bindings
// only; what is already bound is not examined again.
void Interface_SetChecks(std::string_view group, const Interface_Checks* checks) {
  for (Group& known : groups)
    if (known.name == group) known.checks = checks ? *checks : Interface_Checks{};
}

void Run_BindInterfaceHolder(std::string_view name, Holder* holder) {
  // Has to come before the store, after which the slot would be filled in any case. The other
  // classes may be bound again.
  if (name == "Image" && holders.Get(name)) Error_Raise(6, "main/run", 98);
  if (const Interface_Checks* checks = ChecksOf(name, false); checks && checks->holder) checks->holder(holder);
  holders.Bind(name, holder);
}

// The checks in their order: argument domain, value domain, static, once;
// each failure names the binder's source file and the check's own line.
void Run_BindInterfaceColumn(std::string_view name, Column* column) {
  if (const Signature* signature = FindSignature(kColumnSignatures, name)) {
    int kind = signature->kind;
    if (!Matches(column->Domain(), signature->argument)) Error_Raise(kind, "main/run", __LINE__);
    // For "Application" the value is the letter A, so the class must already be bound when this
    // column arrives, or the match fails here.
    if (!Matches(column->ValueHolder(), signature->value)) Error_Raise(kind, "main/run", __LINE__);
    if (signature->isStatic && !column->IsStatic()) Error_Raise(kind, "main/run", __LINE__);
    // Looks for an earlier binding, so it must run before Bind fills the slot.
    if (signature->once && columns.Get(name)) Error_Raise(kind, "main/run", __LINE__);
  }
  // Passing true asks for a member name, so plain "Application" or "Tier" finds no group and is
  // bound without a group check.
  if (const Interface_Checks* checks = ChecksOf(name, true); checks && checks->column) checks->column(name, column);
  columns.Bind(name, column);
}

void Run_BindInterfaceBag(std::string_view name, Bag* bag) {
  // Bags have no signature table, so their shape is checked only by what the group has installed.
  if (const Interface_Checks* checks = ChecksOf(name, true); checks && checks->bag) checks->bag(name, bag);
  bags.Bind(name, bag);
}

void Run_BindInterfaceMethod(std::string_view name, Method* method) {
  // The rows name only Application methods, which belong to no group, so a method meets either
  // this check or a group's check, not both.
  if (const Signature* signature = FindSignature(kMethodSignatures, name)) {
    if (!Matches(method->Domain(), signature->argument)) Error_Raise(signature->kind, "main/run", __LINE__);
    if (signature->once && methods.Get(name)) Error_Raise(signature->kind, "main/run", __LINE__);
  }
  if (const Interface_Checks* checks = ChecksOf(name, true); checks && checks->method) checks->method(name, method);
  methods.Bind(name, method);
}

Holder* Interface_Holder(std::string_view name) { return holders.Get(name); }
Column* Interface_Column(std::string_view name) { return columns.Get(name); }
Bag* Interface_Bag(std::string_view name) { return bags.Get(name); }
Method* Interface_Method(std::string_view name) { return methods.Get(name); }

// Drops the pointers without deleting the objects. The groups' checks stay installed and apply to
// the next bindings.
void Interface_Clear() {
  holders.bound.fill(nullptr);
  columns.bound.fill(nullptr);
  bags.bound.fill(nullptr);
  methods.bound.fill(nullptr);
}

bool Interface_RequireClass(std::string_view className, const Interface_Required& required, const char* module,
                            int line) {
  // An absent class is an accepted case and is settled first, so members exported without their
  // class raise no error here.
  if (!holders.Get(className)) return false;
  std::string missing;
  // Collects instead of stopping at the first gap, so one message can list everything. The
  // separator goes in front of later names only, which leaves none at the end.
  auto check = [&](std::string_view name, bool bound) {
    if (bound) return;
    if (!missing.empty()) missing += ", ";
    missing += "\"" + std::string(name) + "\"";
  };
  for (std::string_view name : required.columns) check(name, columns.Get(name) != nullptr);
  for (std::string_view name : required.bags) check(name, bags.Get(name) != nullptr);
  for (std::string_view name : required.methods) check(name, methods.Get(name) != nullptr);
  if (missing.empty()) return true;
  // The log format needs a terminated string, which a string_view does not promise.
  std::string klass(className);
  Log_Warning("Usage Error: The application exports \"%s\" without %s!", klass.c_str(), missing.c_str());
  // The names must be logged before this call, which carries only the kind, module and line and
  // does not return.
  Error_Raise(6, module, line);
}
