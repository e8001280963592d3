// render/menu.h - menus, menu bars, tool bars and pop-up menus of the application's "Menu" objects.
//
// One "Menu" object plays two roles: as a menu it lists its items
// (Menu_ItemCount, Menu_ItemAt, at most 500, a repeated or null item
// skipped), and as an item it has a text, an icon, a shortcut, a checked
// and an enabled state. Menu_Separator decides the item's kind once, at its
// creation: null a spacer (its own Menu_ItemCount is its length), false an
// ordinary item, true a separator line; Menu_Submenu true opens a submenu
// made from the same object. Every shown menu and item is an instance of
// the foundry "MENU"; a rebuild reconciles the shown items with the wanted
// ones from the end backwards, so an item whose object stays keeps its
// instance when its order allows it. Items of a closed pop-up keep only
// their visibility, shortcut and an enabled action up to date; the rest
// follows when the pop-up opens. Triggering an item hands its object to
// Menu_Consume through the action queue.
//
// Fatal errors of "render/menu": usage (kind 6) at the member checks 707 ..
// 810; internal (kind 7) 543 an event for a menu, 164 an item's delivery
// re-entered, 96 an item destroyed during its delivery. Main thread only.
#pragma once

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>
#include <QWidgetAction>

#include <cstdint>
#include <vector>

#include "render/visual.h"
#include "type/recno.h"

class Holder;
class Menu_ActionInstance;
class Menu_MenuInstance;
class Menu_ToolBarInstance;
class Menu_ToolBarButton;
struct Run_GuiHooks;

class Menu_Instance : public Visual_Instance {
 public:
  explicit Menu_Instance(const Recno_Ref& object);
  // Deletes the items first.
  ~Menu_Instance() override;

  bool HandleEvent(const Input_Event& event, bool forced) override;
  QWidget* GetTopWidget() override;
  // The rebuild: the wanted items, reconciled with the shown ones.
  void Update() override;
  bool AcceptsEvents() override { return false; }

  virtual void SetVisible(bool visible) { (void)visible; }
  virtual Menu_MenuInstance* AsMenu() { return nullptr; }
  virtual QWidget* GetWidget() = 0;
  virtual Menu_ToolBarInstance* AsToolBar() { return nullptr; }

  // The item instances in display order.
  const std::vector<Menu_ActionInstance*>& Items() const { return items_; }
  // Deletes the items before the widget part goes (each kind's destructor).
  void DeleteItems();

 private:
  Menu_ActionInstance* CreateItem(const Recno_Ref& object, QAction* anchor);
  std::vector<Menu_ActionInstance*> items_;
};

class Menu_ToolBarInstance : public QToolBar, public Menu_Instance {
 public:
  static Menu_ToolBarInstance* Create(const Recno_Ref& object, QWidget* parent, bool vertical);
  ~Menu_ToolBarInstance() override;
  void SetVisible(bool visible) override { setVisible(visible); }
  QWidget* GetWidget() override { return this; }
  Menu_ToolBarInstance* AsToolBar() override { return this; }

 private:
  Menu_ToolBarInstance(const Recno_Ref& object, QWidget* parent, bool vertical);
};

class Menu_MenuBarInstance : public QMenuBar, public Menu_Instance {
 public:
  static Menu_MenuBarInstance* Create(const Recno_Ref& object, QWidget* parent);
  ~Menu_MenuBarInstance() override;
  QWidget* GetWidget() override { return this; }

 private:
  Menu_MenuBarInstance(const Recno_Ref& object, QWidget* parent);
};

class Menu_Menu : public QMenu {
  Q_OBJECT
 public:
  using QMenu::QMenu;

 public Q_SLOTS:
  virtual void menuAboutToShow() = 0;
  virtual void menuAboutToHide() = 0;
};

class Menu_MenuInstance : public Menu_Menu, public Menu_Instance {
 public:
  static Menu_MenuInstance* Create(const Recno_Ref& object, QWidget* parent);
  ~Menu_MenuInstance() override;
  void menuAboutToShow() override;
  void menuAboutToHide() override;
  Menu_MenuInstance* AsMenu() override { return this; }
  QWidget* GetWidget() override { return this; }
  bool IsShown() const { return shown_; }

 protected:
  bool event(QEvent* event) override;

 private:
  Menu_MenuInstance(const Recno_Ref& object, QWidget* parent);
  bool shown_ = false;
};

// One item of a menu.
class Menu_ActionInstance : public Visual_Instance {
 public:
  Menu_ActionInstance(const Recno_Ref& object, Menu_MenuInstance* parentPopup, QWidget* owner);
  // Deletes the submenu; fatal while the item's delivery runs.
  ~Menu_ActionInstance() override;

  bool HandleEvent(const Input_Event& event, bool forced) override;
  QWidget* GetTopWidget() override;
  void Update() override;
  virtual QAction* GetAction() = 0;

  // Text, font weight, icon, tooltip, what's-this text, enabled: own unit of work and read scope.
  void UpdateDetails();
  void UpdateChecked();
  bool IsDeferred() const { return deferred_; }
  void SetDeferred(bool deferred) { deferred_ = deferred; }

  Menu_MenuInstance* submenu = nullptr;        // for items whose Menu_Submenu is true
  QAction* toolBarAction = nullptr;            // what QToolBar::insertWidget gave for the button
  Menu_ToolBarButton* toolBarButton = nullptr;
  // The action in the menu's widget: the tool-bar action when there is one.
  QAction* ShownAction() { return toolBarAction ? toolBarAction : GetAction(); }

 private:
  Menu_MenuInstance* parentPopup_;
  QWidget* owner_;
  bool busy_ = false;
  bool deferred_ = true;
};

class Menu_Action : public QAction {
  Q_OBJECT
 public:
  Menu_Action();

 public Q_SLOTS:
  virtual void actionTriggered() = 0;

 protected:
  bool event(QEvent* event) override;
};

class Menu_ProperActionInstance : public Menu_Action, public Menu_ActionInstance {
 public:
  Menu_ProperActionInstance(const Recno_Ref& object, Menu_MenuInstance* parentPopup, QWidget* owner,
                            bool dontCommit);
  void actionTriggered() override;
  QAction* GetAction() override { return this; }

 private:
  bool dontCommit_;
};

class Menu_SpacerActionInstance : public QWidgetAction, public Menu_ActionInstance {
 public:
  Menu_SpacerActionInstance(const Recno_Ref& object, Menu_MenuInstance* parentPopup, QWidget* owner,
                            int32_t length, Qt::Orientation orientation);
  QAction* GetAction() override { return this; }

 protected:
  QWidget* createWidget(QWidget* parent) override;

 private:
  int32_t length_;
  Qt::Orientation orientation_;
};

// --- binding and the module's hooks -----------------------------------------------------------

void Menu_BindMenuClass(Holder* holder);
bool Menu_IsMenu(Holder* holder);
// Installs the member checks and the control module's menu factory.
void Menu_InstallHooks();
void Menu_UninstallHooks();
void Menu_FillRunHooks(Run_GuiHooks& hooks);

void Menu_Start();
void Menu_StartInvokers();
void Menu_Stop();
bool Menu_IsReading();
bool Menu_ProcessDirty();
void Menu_DetachAll();
void Menu_ReattachAll();
// After entering what's-this mode: every item reads its help.
void Menu_MarkAllDirty();
// n for 1, 2 and 3, else 0.
uint32_t Menu_NormalizeStyle(uint32_t n);
Visual_Foundry* Menu_GetFoundry();
