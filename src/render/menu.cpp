// render/menu.cpp - the "Menu" members and their checks, the menu foundry, menus and their items.
#include "render/menu.h"

#include <QApplication>
#include <QHelpEvent>
#include <QToolTip>
#include <QWhatsThis>

#include <array>
#include <iterator>
#include <memory>

#include "error/errors.h"
#include "main/run.h"
#include "objects/column.h"
#include "objects/holder.h"
#include "objects/interface.h"
#include "objects/method.h"
#include "objects/runnable.h"
#include "render/control.h"
#include "render/gui.h"
#include "render/input.h"
#include "render/pixmaps.h"
#include "render/toolbar.h"
#include "runtime/columnrt.h"
#include "runtime/holderrt.h"
#include "runtime/methodrt.h"
#include "type/strings_.h"
#include "util/timer.h"

namespace {

// Builds Qt menus, menu bars and tool bars from the program's "Menu" objects and keeps them in
// step with its columns. While the bytecode loads, the checks test the members; Menu_Start then
// looks up the columns and makes the foundry, without which no popup is created. A Create function
// constructs a widget and refreshes it, its Update compares the wanted items with the present
// ones, and each item reads its own text, state and shortcut. A triggered item sends an event that
// ends in the program's Menu_Consume. The shared tables live in `state`, filled by Menu_Start and
// emptied by Menu_Stop.
enum Member : uint8_t {
  kItemCount, kItemAt, kSeparator, kDontCommit, kText, kVisible, kToolTip, kHelp, kEnabled, kIsDefault, kChecked,
  kShortcut, kFile, kSubmenu, kMemberCount
};

// A member's value letter (N natural, B bool, S String, M "Menu") and the
// lines its checks fail at: the value, the domain, and for the one pair
// argument its first and second components; 0 where there is no check.
struct Shape {
  std::string_view name;
  char value;
  bool pair, isStatic, required;
  int valueLine, domainLine, firstLine, secondLine, staticLine;
};
// Entries stand in the order of Member, because Menu_Start stores the column of kMembers[i] in
// state.columns[i] and the readers index by Member: kText is 4, and entry 4 is "Menu_Text".
constexpr Shape kMembers[] = {
    {"Menu_ItemCount", 'N', false, false, true, 707, 708, 0, 0, 0},
    {"Menu_ItemAt", 'M', true, false, true, 714, 715, 716, 717, 0},
    {"Menu_Separator", 'B', false, true, true, 723, 724, 0, 0, 725},
    {"Menu_DontCommit", 'B', false, true, false, 731, 732, 0, 0, 733},
    {"Menu_Text", 'S', false, false, true, 739, 740, 0, 0, 0},
    {"Menu_Visible", 'B', false, false, true, 746, 747, 0, 0, 0},
    {"Menu_ToolTip", 'S', false, false, true, 753, 754, 0, 0, 0},
    {"Menu_Help", 'S', false, false, true, 760, 761, 0, 0, 0},
    {"Menu_Enabled", 'B', false, false, true, 767, 768, 0, 0, 0},
    {"Menu_IsDefault", 'B', false, false, true, 774, 775, 0, 0, 0},
    {"Menu_Checked", 'B', false, false, true, 781, 782, 0, 0, 0},
    {"Menu_Shortcut", 'S', false, false, true, 788, 789, 0, 0, 0},
    {"Menu_File", 'S', false, false, true, 795, 796, 0, 0, 0},
    {"Menu_Submenu", 'B', false, true, true, 802, 803, 0, 0, 804},
};
// This catches a missing entry but not two swapped ones; the order has to be kept by hand.
static_assert(std::size(kMembers) == kMemberCount);
// Upper limit for one menu: with a count of 800 only indexes 1 to 500 are read.
constexpr uint32_t kMaxItems = 500;

// menuClass serves the checks during loading; the columns, builders and foundry serve the run.
// Null pointers mean that the program has no menus or that the member is absent.
struct State {
  Holder* menuClass = nullptr;
  bool started = false;
  std::array<ColumnRunTime*, kMemberCount> columns{};
  HolderRunTime_Base* pairBuilder = nullptr;      // (Menu, natural)
  HolderRunTime_Base* naturalBuilder = nullptr;
  MethodRunTime_Base* consume = nullptr;
  std::unique_ptr<MethodRunTime_Handle> consumeHandle;   // event bit 8
  std::unique_ptr<Visual_Foundry> foundry;
};
State state;

// The checks rely on this not returning: after a failed domain test CheckColumn would go on to use
// the domain's components.
void Fail(int line) { Error_Raise(6, "render/menu", line); }

bool IsValue(Holder* holder, char letter) {
  if (!holder) return false;
  switch (letter) {
    case 'N': return holder->IsConstant();
    case 'B': return holder->IsBool();
    case 'S': return holder->IsString();
    case 'M': return Menu_IsMenu(holder);
  }
  return false;
}

void CheckHolder(Holder* holder) { Menu_BindMenuClass(holder); }

// Names not in kMembers pass unchecked. The value is tested first, so a member with several faults
// is reported at its value line.
void CheckColumn(std::string_view name, Column* column) {
  for (const Shape& member : kMembers) {
    if (member.name != name) continue;
    if (!IsValue(column->ValueHolder(), member.value)) Fail(member.valueLine);
    Holder* domain = column->Domain();
    if (member.pair) {
      if (!domain || !domain->IsBuild()) Fail(member.domainLine);
      if (!Menu_IsMenu(domain->First())) Fail(member.firstLine);
      if (!IsValue(domain->Second(), 'N')) Fail(member.secondLine);
    } else if (!Menu_IsMenu(domain)) {
      Fail(member.domainLine);
    }
    if (member.isStatic && !column->IsStatic()) Fail(member.staticLine);
    return;
  }
}

void CheckMethod(std::string_view name, Method* method) {
  if (name == "Menu_Consume" && !Menu_IsMenu(method->Domain())) Fail(810);
}

QMenu* MakeControlMenu(const Recno_Ref& menuObject, QWidget* parent) {
  return state.foundry ? Menu_MenuInstance::Create(menuObject, parent) : nullptr;
}

// Used for the separator, don't-commit and submenu members, the ones kMembers demands to be
// static. CreateItem reads them once, when it makes an item, and Update does not read them again.
Recno_Ref Evaluate(Member member, const Recno_Ref& object) {
  ColumnRunTime* column = state.columns[member];
  int32_t level = 0;
  return column && object ? column->GetValueState(object, nullptr, level) : Recno_Ref();
}

// Reads through the instance, for values that may change later. An absent column reads as
// undefined, just like a column without a value.
Recno_Ref ReadIn(Visual_Instance* instance, Member member) {
  ColumnRunTime* column = state.columns[member];
  return column ? instance->Read(column) : Recno_Ref();
}

// These three turn an undefined value into false, 0 or empty text, so callers need no test of
// their own.
bool BoolOf(const Recno_Ref& value) { return value && value->BoolValue(); }
uint32_t NaturalOf(const Recno_Ref& value) { return value ? value->ConstantValue() : 0; }
QString TextOf(const Recno_Ref& value) { return value ? value->StringValue().ToQString() : QString(); }

}  // namespace

// --- binding and hooks ------------------------------------------------------------------------

void Menu_BindMenuClass(Holder* holder) { state.menuClass = holder; }
// The null test matters: before the class is bound menuClass is null too, and a missing holder
// would otherwise pass as a menu.
bool Menu_IsMenu(Holder* holder) { return holder && holder == state.menuClass; }

void Menu_InstallHooks() {
  // Static because its address is handed over and must stay valid after this function returns.
  static const Interface_Checks checks = {CheckHolder, CheckColumn, nullptr, CheckMethod};
  Interface_SetChecks("Menu", &checks);
  Control_SetMenuFactory(MakeControlMenu);
}

void Menu_UninstallHooks() {
  Interface_SetChecks("Menu", nullptr);
  Control_SetMenuFactory(nullptr);
}

void Menu_FillRunHooks(Run_GuiHooks& hooks) {
  hooks.menuStart = Menu_Start;
  hooks.menuStartInvokers = Menu_StartInvokers;
  hooks.menuDetachAll = Menu_DetachAll;
  hooks.menuReattachAll = Menu_ReattachAll;
  hooks.menuStop = Menu_Stop;
  hooks.menuIsReading = Menu_IsReading;
  hooks.menuProcessDirty = Menu_ProcessDirty;
  // The popup gets no parent widget, so no Qt parent will delete it.
  hooks.menuCreatePopup = [](const Recno_Ref& row) -> QMenu* {
    return state.foundry ? Menu_MenuInstance::Create(row, nullptr) : nullptr;
  };
}

// Returns early with no foundry when the program has no menu members, and the hooks that test the
// foundry then do nothing. Menu_DontCommit is missing from the required list; without it BoolOf
// gives false and items commit.
void Menu_Start() {
  Interface_Required required{
      {"Menu_ItemCount", "Menu_ItemAt", "Menu_Separator", "Menu_Text", "Menu_Visible", "Menu_ToolTip", "Menu_Help",
       "Menu_Enabled", "Menu_IsDefault", "Menu_Checked", "Menu_Shortcut", "Menu_File", "Menu_Submenu"},
      {},
      {"Menu_Consume"}};
  // An application that names the class only for the shapes of other members, with none of its
  // own, has no menus; a partial set is a usage error.
  bool any = Interface_Method("Menu_Consume") != nullptr;
  for (const Shape& member : kMembers) any = any || Interface_Column(member.name);
  if (!any || !Interface_RequireClass("Menu", required, "render/menu", 820)) return;
  for (size_t i = 0; i < kMemberCount; ++i)
    if (Column* column = Interface_Column(kMembers[i].name)) state.columns[i] = ColumnRunTime_Of(column, {});
  // Menu_ItemAt takes a pair (Menu, natural). Update needs a builder for the pair and one for its
  // second component to read the item at an index.
  Holder* itemAt = Interface_Column("Menu_ItemAt")->Domain();
  state.pairBuilder = ColumnRunTime_HolderRunTime(itemAt);
  state.naturalBuilder = ColumnRunTime_HolderRunTime(itemAt->Second());
  state.consume = Runnable<MethodRunTime>::GetRunTime(Interface_Method("Menu_Consume"), {});
  state.foundry = std::make_unique<Visual_Foundry>("MENU", ColumnRunTime_HolderRunTime(Interface_Holder("Menu")), true);
  // Needed only by the load checks; from here on Menu_IsMenu answers false for every holder.
  state.menuClass = nullptr;
  state.started = true;
}

// Until this has run there is no handle, and HandleEvent counts each event as consumed.
void Menu_StartInvokers() {
  if (!state.consume) return;
  state.consumeHandle = std::make_unique<MethodRunTime_Handle>();
  state.consumeHandle->Init(state.consume, 8);
}

void Menu_Stop() {
  // The handle and the foundry go first, while the columns and builders are still set; the
  // assignment then clears the rest.
  state.consumeHandle.reset();
  state.foundry.reset();
  state = State{};
}

bool Menu_IsReading() { return state.foundry && state.foundry->IsReading(); }
bool Menu_ProcessDirty() { return state.foundry && state.foundry->ProcessDirty(); }
// The IsDetached tests here and in Menu_ReattachAll make a repeated call do nothing.
void Menu_DetachAll() {
  if (state.foundry && !state.foundry->IsDetached()) state.foundry->Detach();
}
void Menu_ReattachAll() {
  if (state.foundry && state.foundry->IsDetached()) state.foundry->Reattach();
}
void Menu_MarkAllDirty() {
  if (state.foundry) state.foundry->Resort();
}
// Styles 1 to 3 pass, anything else becomes 0: 2 stays 2, 7 gives 0.
uint32_t Menu_NormalizeStyle(uint32_t n) { return n >= 1 && n <= 3 ? n : 0; }
Visual_Foundry* Menu_GetFoundry() { return state.foundry.get(); }

// --- menus ---------------------------------------------------------------------------------------

Menu_Instance::Menu_Instance(const Recno_Ref& object) : Visual_Instance(state.foundry.get(), object) {}

Menu_Instance::~Menu_Instance() { DeleteItems(); }

// The derived destructors call this first, while the object still has its full type. The base
// destructor's call then finds an empty list.
void Menu_Instance::DeleteItems() {
  for (Menu_ActionInstance* item : items_) delete item;
  items_.clear();
}

// Events belong to the items; one that reaches the menu or bar itself is an error.
bool Menu_Instance::HandleEvent(const Input_Event&, bool) { Error_Raise(7, "render/menu", 543); }

QWidget* Menu_Instance::GetTopWidget() {
  QWidget* parent = GetWidget()->parentWidget();
  return parent ? parent->window() : nullptr;
}

// Works in two stages: it reads the whole wanted list first, then changes the widget from the last
// item to the first. Backwards, because Qt inserts an action before another one, so the following
// item must already be in place.
void Menu_Instance::Update() {
  Recno_Ref visible = ReadIn(this, kVisible);
  uint32_t n = std::min(NaturalOf(ReadIn(this, kItemCount)), kMaxItems);
  std::vector<Recno_Ref> wanted;
  for (uint32_t i = 1; i <= n; ++i) {
    Recno_Ref item = ReadAt(state.columns[kItemAt], state.pairBuilder, state.naturalBuilder->MakeNatural(i));
    // An undefined item is skipped and a repeated one keeps its first place: A, B, A gives A, B.
    // The merge below needs each object at most once.
    if (!item) continue;
    bool repeated = false;
    for (const Recno_Ref& seen : wanted) repeated = repeated || Recno_Same(seen, item);
    if (!repeated) wanted.push_back(item);
  }
  // Leaves before anything is changed, so the shown items stay as they were.
  if (Timer_IsTooLong()) return;

  // Looks only at the first p wanted objects, since those from p on are already placed.
  auto wantedBefore = [&](const Recno_Ref& object, size_t p) {
    for (size_t j = 0; j < p; ++j)
      if (Recno_Same(wanted[j], object)) return true;
    return false;
  };
  QWidget* widget = GetWidget();
  // Null at first, which makes Qt append; afterwards the action last kept or created.
  QAction* anchor = nullptr;
  size_t k = items_.size(), p = wanted.size();
  // k counts old items and p wanted objects not yet handled. Old A, B, C and wanted A, C, D: C is
  // found as the match, D is created at the end, C is kept, B is removed, A is kept. An item that
  // moved may be rebuilt: from A, B to B, A a new A is made after B and the old A is deleted.
  while (p > 0 || k > 0) {
    Menu_ActionInstance* match = nullptr;
    while (k > 0) {
      if (wantedBefore(items_[k - 1]->GetObject(), p)) {
        match = items_[k - 1];
        break;
      }
      Menu_ActionInstance* gone = items_[k - 1];
      widget->removeAction(gone->ShownAction());
      // Taken out of the list before the delete, so items_ never holds a dead pointer.
      items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(k - 1));
      delete gone;
      --k;
    }
    while (p > 0) {
      // With a match this loop always reaches it, because wantedBefore found it below p. Without
      // one no old items are left, and everything remaining is created.
      Recno_Ref w = wanted[--p];
      if (match && Recno_Same(w, match->GetObject())) {
        anchor = match->ShownAction();
        --k;
        break;
      }
      Menu_ActionInstance* item = CreateItem(w, anchor);
      // Index k lies behind the old items still to be examined and ahead of those already placed,
      // which keeps items_ in display order.
      items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(k), item);
      anchor = item->ShownAction();
    }
  }
  // Applied last, so the menu does not appear with a half-changed list.
  SetVisible(BoolOf(visible));
}

// The separator value has three cases: true makes a separator line, false an ordinary item, and
// undefined a spacer. Refresh comes at the end because it styles the tool-bar button, which must
// exist by then.
Menu_ActionInstance* Menu_Instance::CreateItem(const Recno_Ref& object, QAction* anchor) {
  Recno_Ref separator = Evaluate(kSeparator, object);
  Menu_MenuInstance* popup = AsMenu();
  QWidget* owner = GetWidget()->parentWidget();
  Menu_ActionInstance* item;
  if (separator) {
    auto* proper = new Menu_ProperActionInstance(object, popup, owner, BoolOf(Evaluate(kDontCommit, object)));
    if (separator->BoolValue()) proper->setSeparator(true);
    item = proper;
  } else {
    // For a spacer, Menu_ItemCount of the object is its length and not a number of items.
    int32_t length = static_cast<int32_t>(NaturalOf(ReadValueFor(state.columns[kItemCount], object)));
    Qt::Orientation orientation = AsToolBar() ? AsToolBar()->orientation() : Qt::Horizontal;
    item = new Menu_SpacerActionInstance(object, popup, owner, length, orientation);
  }
  if (BoolOf(Evaluate(kSubmenu, object))) {
    // The same object describes the item and the popup it opens. The item owns the popup and
    // deletes it in its destructor.
    item->submenu = Menu_MenuInstance::Create(object, owner);
    item->GetAction()->setMenu(item->submenu);
  }
  Menu_ToolBarInstance* toolBar = AsToolBar();
  // Ordinary items in a tool bar get a button of their own, and the action returned by
  // insertWidget stands for it in the bar. Separators and spacers are inserted directly, as in a
  // menu.
  if (toolBar && separator && !separator->BoolValue()) {
    item->toolBarButton = new Menu_ToolBarButton(toolBar, item->GetAction());
    item->toolBarAction = toolBar->insertWidget(anchor, item->toolBarButton);
  } else {
    GetWidget()->insertAction(anchor, item->GetAction());
  }
  item->Refresh();
  return item;
}

Menu_ToolBarInstance::Menu_ToolBarInstance(const Recno_Ref& object, QWidget* parent, bool vertical)
    : QToolBar(parent), Menu_Instance(object) {
  setMovable(false);
  setFloatable(false);
  setOrientation(vertical ? Qt::Vertical : Qt::Horizontal);
}
// Filled only after construction, because Update works on the finished widget; the other Create
// functions do the same.
Menu_ToolBarInstance* Menu_ToolBarInstance::Create(const Recno_Ref& object, QWidget* parent, bool vertical) {
  auto* bar = new Menu_ToolBarInstance(object, parent, vertical);
  bar->Refresh();
  return bar;
}
Menu_ToolBarInstance::~Menu_ToolBarInstance() { DeleteItems(); }

Menu_MenuBarInstance::Menu_MenuBarInstance(const Recno_Ref& object, QWidget* parent)
    : QMenuBar(parent), Menu_Instance(object) {}
Menu_MenuBarInstance* Menu_MenuBarInstance::Create(const Recno_Ref& object, QWidget* parent) {
  auto* bar = new Menu_MenuBarInstance(object, parent);
  bar->Refresh();
  return bar;
}
Menu_MenuBarInstance::~Menu_MenuBarInstance() { DeleteItems(); }

Menu_MenuInstance::Menu_MenuInstance(const Recno_Ref& object, QWidget* parent)
    : Menu_Menu(parent), Menu_Instance(object) {
  connect(this, &QMenu::aboutToShow, this, &Menu_Menu::menuAboutToShow);
  connect(this, &QMenu::aboutToHide, this, &Menu_Menu::menuAboutToHide);
}
Menu_MenuInstance* Menu_MenuInstance::Create(const Recno_Ref& object, QWidget* parent) {
  auto* menu = new Menu_MenuInstance(object, parent);
  menu->Refresh();
  return menu;
}
Menu_MenuInstance::~Menu_MenuInstance() { DeleteItems(); }

void Menu_MenuInstance::menuAboutToShow() {
  if (shown_) Log_Warning("Duplicate toshow %p", static_cast<void*>(this));
  // Set before the loop, so an item refreshed from now on updates its details at once instead of
  // deferring them again.
  shown_ = true;
  Timer_Start();
  // An update may change the list: it is read again by index after each one.
  for (size_t i = 0; i < Items().size(); ++i) {
    Menu_ActionInstance* item = Items()[i];
    // Only items whose last refresh happened while the popup was closed still have details to
    // read.
    if (!item->IsDeferred()) continue;
    item->SetDeferred(false);
    item->UpdateDetails();
  }
  Timer_Stop();
}

void Menu_MenuInstance::menuAboutToHide() {
  if (!shown_) Log_Warning("Duplicate tohide %p", static_cast<void*>(this));
  shown_ = false;
}

bool Menu_MenuInstance::event(QEvent* event) {
  if (event->type() == QEvent::ToolTip && !QWhatsThis::inWhatsThisMode()) {
    auto* help = static_cast<QHelpEvent*>(event);
    QAction* action = actionAt(help->pos());
    // A tip equal to the label would only repeat it, so such an event goes on to QMenu.
    if (action && action->toolTip() != action->text()) {
      QToolTip::showText(help->globalPos(), action->toolTip(), this);
      return true;
    }
  }
  if (event->type() == QEvent::WhatsThisClicked) {
    Gui_FollowWhatsThisLink(event);
    return true;
  }
  return QMenu::event(event);
}

// --- items ---------------------------------------------------------------------------------------

Menu_ActionInstance::Menu_ActionInstance(const Recno_Ref& object, Menu_MenuInstance* parentPopup, QWidget* owner)
    : Visual_Instance(state.foundry.get(), object), parentPopup_(parentPopup), owner_(owner) {}

Menu_ActionInstance::~Menu_ActionInstance() {
  // Deleting an item while its own Menu_Consume runs would leave HandleEvent working on a dead
  // object, so it is an error.
  if (busy_) Error_Raise(7, "render/menu", 96);
  delete submenu;
  // The tool-bar action owns the button as its default widget.
  delete toolBarAction;
}

QWidget* Menu_ActionInstance::GetTopWidget() { return owner_ ? owner_->window() : nullptr; }

void Menu_ActionInstance::Update() {
  Recno_Ref visible = ReadIn(this, kVisible);
  if (Timer_IsTooLong()) return;
  QAction* action = GetAction();
  action->setVisible(BoolOf(visible));
  // A separator has nothing but its visibility to update.
  if (action->isSeparator()) return;
  // Read even while the popup is closed, since a shortcut has to work without opening the menu.
  Recno_Ref shortcut = ReadIn(this, kShortcut);
  if (Timer_IsTooLong()) return;
  action->setShortcut(QKeySequence::fromString(TextOf(shortcut), QKeySequence::PortableText));
  // Items of bars have no parent popup and update fully each time. For a closed popup the costlier
  // reads wait until menuAboutToShow.
  if (!parentPopup_ || parentPopup_->IsShown()) {
    UpdateDetails();
    deferred_ = false;
  } else {
    // Qt ignores the shortcut of a disabled action, and the real state is not read yet, so the
    // item stays enabled until the popup opens.
    action->setEnabled(true);
    deferred_ = true;
  }
}

void Menu_ActionInstance::UpdateDetails() {
  UpdateChecked();
  AutoUnlocker frame;
  // Needs its own read bracket because menuAboutToShow calls this outside Update. The time test
  // comes after EndRead, so an early return cannot leave the bracket open.
  BeginRead();
  Recno_Ref text = ReadIn(this, kText);
  Recno_Ref isDefault = ReadIn(this, kIsDefault);
  Recno_Ref file = ReadIn(this, kFile);
  Recno_Ref toolTip = ReadIn(this, kToolTip);
  // The help text is read only in What's This mode; otherwise it is set to empty.
  Recno_Ref help = QWhatsThis::inWhatsThisMode() ? ReadIn(this, kHelp) : Recno_Ref();
  Recno_Ref enabled = ReadIn(this, kEnabled);
  EndRead();
  if (Timer_IsTooLong()) return;
  QAction* action = GetAction();
  action->setText(TextOf(text));
  QFont font = action->font();
  font.setWeight(BoolOf(isDefault) ? QFont::Black : QFont::Normal);
  action->setFont(font);
  action->setIcon(file ? QIcon(Screen_PixmapFromString(file->StringValue())) : QIcon());
  action->setToolTip(TextOf(toolTip));
  action->setWhatsThis(TextOf(help));
  action->setEnabled(BoolOf(enabled));
  // The button is a separate widget and gets its bold face by style sheet; an empty sheet takes it
  // away again.
  if (toolBarButton)
    toolBarButton->setStyleSheet(BoolOf(isDefault) ? QStringLiteral("QToolButton { font: bold; }") : QString());
}

void Menu_ActionInstance::UpdateChecked() {
  BeginRead();
  Recno_Ref checked = ReadIn(this, kChecked);
  EndRead();
  if (Timer_IsTooLong()) return;
  QAction* action = GetAction();
  // An undefined value means no check mark at all, while false gives a checkable item that is not
  // checked.
  action->setCheckable(static_cast<bool>(checked));
  if (checked) action->setChecked(checked->BoolValue());
}

bool Menu_ActionInstance::HandleEvent(const Input_Event&, bool forced) {
  // A second event while Menu_Consume is still running, for instance from a nested event loop, is
  // an error.
  if (busy_) Error_Raise(7, "render/menu", 164);
  busy_ = true;
  bool consumed = !state.consumeHandle || MethodRunTime::Invoke(*state.consumeHandle, GetObject(), true);
  // Qt flips a checkable action before it reports the trigger. Reading the column again makes the
  // mark show the program's value.
  if (consumed || forced) UpdateChecked();
  busy_ = false;
  return consumed;
}

Menu_Action::Menu_Action() : QAction(nullptr) {
  // Keeps Qt on macOS from moving an item to the application menu because of its text.
  setMenuRole(QAction::NoRole);
  connect(this, &QAction::triggered, this, &Menu_Action::actionTriggered);
}

bool Menu_Action::event(QEvent* event) {
  if (event->type() == QEvent::WhatsThisClicked) {
    Gui_FollowWhatsThisLink(event);
    return true;
  }
  return QAction::event(event);
}

Menu_ProperActionInstance::Menu_ProperActionInstance(const Recno_Ref& object, Menu_MenuInstance* parentPopup,
                                                     QWidget* owner, bool dontCommit)
    : Menu_ActionInstance(object, parentPopup, owner), dontCommit_(dontCommit) {}

void Menu_ProperActionInstance::actionTriggered() {
  if (!dontCommit_)
    if (QWidget* focus = QApplication::focusWidget()) {
      // A field being edited commits its value first.
      focus->clearFocus();
      // Focus goes back to the same field, so the user can go on typing there. With no focused
      // widget both steps are skipped.
      focus->setFocus(Qt::OtherFocusReason);
    }
  Input_Event event;
  event.InitCode(200022);   // "TRIGGER"; the receiver does not look at it
  SendEvent(event);
}

// The action has no Qt parent; the menu's items_ list owns it. Length and orientation are fixed
// here for the life of the item.
Menu_SpacerActionInstance::Menu_SpacerActionInstance(const Recno_Ref& object, Menu_MenuInstance* parentPopup,
                                                     QWidget* owner, int32_t length, Qt::Orientation orientation)
    : QWidgetAction(nullptr), Menu_ActionInstance(object, parentPopup, owner), length_(length),
      orientation_(orientation) {}

// Qt calls this for a container that shows the action and passes that container as the parent,
// which then owns the new widget.
QWidget* Menu_SpacerActionInstance::createWidget(QWidget* parent) {
  return new Menu_SeparatorWidget(parent, length_, orientation_);
}
