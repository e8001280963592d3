// The GUI test harness: a real application run in this process, step by step.
//
// GuiApp writes a tools/tierwrite description as the data directory's
// bytecode, loads it with the real loader as `zuv -current 0 WORDS` would,
// installs the GUI's seams (render/hooks), runs the real start-up
// (Run_RunIt, Run_SetUp) and then drives the real main step by hand,
// together with Qt's event loop, until both are quiet. The run and the
// loader keep process-wide state: one GuiApp per process, which is why the
// tests run each application in a child (tests/render/guitest.h).
//
// Labelled nodes of the description ("name: node ...") are reachable by
// their label after the start: the run time of a holder, column or method.
// Foundries that a test makes itself are added to the run's refresh phase
// (after the menus), detached around every collection and at shut-down.
#pragma once

#include <QLabel>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "render/input.h"
#include "render/visual.h"
#include "type/recno.h"

class ColumnRunTime;
class HolderRunTime_Base;
class MethodRunTime_Base;
class Object;

// An application with a visual interface and one free text per natural:
// "label" (natural -> String) is Label[n], empty at first; the method
// "setlabel" takes the pair (n, text) ("pair" builds it) and writes it.
// "nat", "s" and "g" are the natural, String and global holders.
extern const char kGuiTest_Labels[];

// The Main_Application of the process (offscreen unless QT_QPA_PLATFORM says otherwise).
void GuiTest_EnsureApplication();

class GuiApp {
 public:
  // Loads and starts the application in the current data directory.
  explicit GuiApp(const std::string& description, const std::vector<std::string>& words = {"abc"});
  // The run's shut-down and stop hooks; the added foundries are deleted.
  ~GuiApp();
  GuiApp(const GuiApp&) = delete;
  GuiApp& operator=(const GuiApp&) = delete;

  // The run times of labelled nodes; a label that is not there fails the test's expectations (null).
  ColumnRunTime* Column(const std::string& label) const;
  HolderRunTime_Base* Holder(const std::string& label) const;
  MethodRunTime_Base* Method(const std::string& label) const;
  Recno_Ref LaunchRow() const;

  // Invokes the labelled method as an event of the application would; true when committed.
  bool Invoke(const std::string& label, const Recno_Ref& argument);

  // Takes over the foundry: refreshed after the menus, detached around collections, deleted at the end.
  Visual_Foundry* AddFoundry(std::unique_ptr<Visual_Foundry> foundry);

  // One main step, then Qt's waiting events.
  void Step();
  // Steps until the main step has gone idle with no Qt event waiting (at most `limit`); the steps taken.
  int Pump(int limit = 1000);

  // The data directory's "warnings.log".
  std::string Warnings() const;

 private:
  std::map<std::string, Object*> objects_;   // by label, until the start-up deletes the definitions
  std::string directory_;
};

// A label bound to an object: its text is the column's value for the object
// (a String column; empty for none). It counts its updates, keeps the names
// of the events it is handed and consumes them while `consume` is set.
class GuiTest_Label : public QLabel, public Visual_Instance {
 public:
  // Refreshed at once, as every kind is.
  GuiTest_Label(Visual_Foundry* foundry, const Recno_Ref& object, ColumnRunTime* text, QWidget* parent = nullptr);

  bool HandleEvent(const Input_Event& event, bool forced) override;
  QWidget* GetTopWidget() override { return window(); }
  void Update() override;
  bool AcceptsEvents() override { return accepts; }

  ColumnRunTime* column;
  int updates = 0;
  std::vector<std::string> events;          // names, "!" appended for a forced delivery
  bool consume = true;
  bool accepts = true;
  std::function<void(GuiTest_Label&)> onUpdate;                        // after the text is read
  std::function<bool(GuiTest_Label&, const Input_Event&, bool)> onEvent;  // replaces `consume` when set
};
