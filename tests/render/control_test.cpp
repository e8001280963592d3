// The control framework through real controls of a real application: the binding and its checks, the
// factory, the refresh of a push button, events, style sheets, menus, focus and the control functions.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWhatsThis>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "main/run.h"
#include "main/setup.h"
#include "platform/setup.h"
#include "render/control.h"
#include "render/control_button.h"
#include "render/control_custom.h"
#include "render/control_events.h"
#include "render/control_factory.h"
#include "render/controlapp.h"
#include "render/gui.h"
#include "render/guitest.h"
#include "render/rgb.h"
#include "support/tempdir.h"

namespace {

// The application started with the control module's checks in place, as the program installs them before it loads.
std::unique_ptr<GuiApp> StartControls(const std::string& description) {
  Control_InstallHooks();
  return std::make_unique<GuiApp>(description);
}

// The lines go behind the whole application, so a member bound here is bound a second time and its
// first binding stays in the text. The tests of wrong shapes count on the later binding being the
// one that is checked. The newline closes a last line that comes without one.
std::string Appended(const std::string& lines) { return kControlApplication + lines + "\n"; }

// The instance for (kind, n), made as a window's content and shown.
template <class Kind = Control_Instance>
Kind* Shown(uint32_t kind, uint32_t n) {
  // The caller owns the result. The cast may also cross over to a Qt base: Shown<QPushButton>
  // works for kind 18 because that instance is itself the button. A control of another kind gives
  // null, which the callers that go on to use the button or box check first.
  Control_Instance* control = Control_CreateForWindow(ControlTest_Object(kind, n), true, nullptr);
  control->GetWidget()->show();
  return dynamic_cast<Kind*>(control);
}

// A stop hook of a death test's child: the warnings written so far go to standard error, where the test sees them.
void PrintWarnings(const char*) {
  std::fputs(ZuvTest_ReadFile(Setup_GetDataDirectory() + "/warnings.log").c_str(), stderr);
}

// An active window with a line edit that has the focus, and the object's control below it.
struct FocusedEdit {
  // The order of the members matters. They are destroyed from the last to the first, so the
  // control goes while the window still lives and takes its widget out of it. With the window
  // declared last, the window would delete the widget as its child and the unique_ptr would delete
  // it again.
  QWidget window;
  // Held as a plain pointer because adding it to the layout makes it a child of the window, which
  // deletes it.
  QLineEdit* edit = new QLineEdit;
  std::unique_ptr<Control_Instance> control;

  FocusedEdit(GuiApp& app, const Recno_Ref& object) {
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(edit);
    control.reset(Control_Create(object, false, nullptr, true));
    layout->addWidget(control->GetWidget());
    window.show();
    // Qt gives the focus only to a widget of the active window, so the window must be shown and
    // activated before setFocus; otherwise the edit would merely be remembered as the one to focus
    // later.
    QApplication::setActiveWindow(&window);
    edit->setFocus();
    app.Pump();
  }
};

TEST(ControlBindTest, EachWrongShapeStopsTheLoad) {
  // Each line refers to a column or method that the application already defines and binds it to a
  // member it does not fit. For example, Control_Content is first bound to nullP, from control to
  // pane, and the line here rebinds it to nullC, from control to control.
  const char* const kWrong[] = {
      "node 69 ref count str \"Control_Type\"",         // not static
      "node 69 ref nullC str \"Control_Content\"",      // a Control, not a Pane
      "node 69 ref nullN str \"Control_Label\"",        // a natural, not a string
      "node 69 ref nullC str \"Control_ContentAt\"",    // no index argument
      "node 69 ref nPair str \"Control_ContentAt\"",    // an index pair, not a natural
      "node 196 ref nopCN str \"Control_Consume\"",     // (control, natural), not (control, string)
      "node 196 ref nopCN str \"Control_Select\"",      // too few parameters
  };
  for (const char* line : kWrong) {
    SCOPED_TRACE(line);
    // EXPECT_DEATH runs the start in a child process, so the loop goes on after each stop. All the
    // lines share one pattern, and the trace above tells which line failed to stop the load.
    EXPECT_DEATH(StartControls(Appended(line)), "Error #6co");
  }
}

TEST(ControlBindTest, AMissingRequiredMemberStopsTheStartAndIsNamed) {
  // Only the binding goes. The column "label" must stay, as the method setLabel still refers to
  // it, so the load has nothing but the missing member to complain about.
  std::string missing = ControlTest_Variant("node 69 ref label str \"Control_Label\"", "");
  // The hook is set inside the statement, so it exists in the dying child alone and does not stay
  // behind in the test process.
  EXPECT_DEATH(
      {
        Error_SetStopHook(PrintWarnings);
        StartControls(missing);
      },
      "exports \"Control\" without \"Control_Label\"!");
}

TEST(ControlBindTest, TheDropEventPrefersDropBeforeAndASecondBindingWins) {
  GuiTest_InChild([] {
    auto app = StartControls(kControlApplication);
    // This application binds Control_DropSelectionBefore and no Control_DropBefore, so the drop
    // event has to fall back to the method dropSelection.
    ASSERT_NE(nullptr, Control_Handle(kControl_Drop));
    EXPECT_EQ(app->Method("dropSelection"), Control_Handle(kControl_Drop)->RunTime());
    EXPECT_EQ(app->Column("label"), Control_Column(kControl_Label));
    EXPECT_EQ(nullptr, Control_Column(kControl_Font));   // optional and unbound
  });
  GuiTest_InChild([] {
    // Now both drop members are bound, with different arguments: dropBefore takes (control,
    // natural, natural) and dropSelection only (control, natural). Control_Label is bound to
    // "label" first and to "label2" after it.
    auto app = StartControls(Appended(R"(
      dropBefore: node 192 ref cnn
      node 196 ref dropBefore str "Control_DropBefore"
      label2: node 78 ref save str "Label2"
      node 69 ref label2 str "Control_Label")"));
    EXPECT_EQ(app->Method("dropBefore"), Control_Handle(kControl_Drop)->RunTime());
    EXPECT_EQ(app->Column("label2"), Control_Column(kControl_Label));
  });
}

TEST(ControlBindTest, AnApplicationWithoutControlsStartsWithoutTheModule) {
  GuiTest_InChild([] {
    std::string text = kControlApplication;
    // The cut takes everything from the marker to the end, so the Pane and RGB members that
    // ControlTest_WithPanes appends go along with the Control members. The holders and the run's
    // members stand before the marker and stay.
    text = text.substr(0, text.find("  # the static members"));
    // The class names have to go with their members, since an interface class that is exported
    // without a required member stops the start. Only the exports are removed; the holders stay
    // because other nodes refer to them.
    for (std::string bound : {"node 24 ref ctl str \"Control\"", "node 24 ref pane str \"Pane\"",
                              "node 24 ref row str \"Row\"", "node 24 ref var str \"Variant\""})
      text.replace(text.find(bound), bound.size(), "");
    auto app = StartControls(text);
    EXPECT_EQ(nullptr, Control_GetFoundry());
    EXPECT_TRUE(Control_IsUpToDate());
    EXPECT_FALSE(Control_IsReading());
  });
}

TEST(ControlFactoryTest, TheTypeChoosesTheKind) {
  GuiTest_InChild([] {
    auto app = StartControls(kControlApplication);
    struct Case {
      uint32_t type;
      bool button, box;
    };
    // Control_Type is the first component of the object, so the case's number is what the factory
    // reads: 18 makes a push button, 19 a button box, and 0, 26 and 31 all end up as the custom
    // kind.
    for (Case c : {Case{18, true, false}, Case{19, false, true}, Case{0, false, false}, Case{26, false, false},
                   Case{31, false, false}}) {
      SCOPED_TRACE(c.type);
      Control_Instance* control = Control_Create(ControlTest_Object(c.type, 1), false, nullptr, true);
      EXPECT_EQ(c.button, dynamic_cast<Control_PushButtonInstance*>(control) != nullptr);
      EXPECT_EQ(c.box, dynamic_cast<Control_ButtonBoxInstance*>(control) != nullptr);
      EXPECT_EQ(!c.button && !c.box, dynamic_cast<Control_CustomInstance*>(control) != nullptr);
      // The lookup by object is checked for nonzero types only; the test says nothing about what
      // it finds for type 0.
      if (c.type) {
        EXPECT_EQ(control, Control_FindInstance(ControlTest_Object(c.type, 1)));
      }
      // Made without a parent, the instance belongs to the test and is deleted before the next
      // case.
      delete control;
    }
  });
  GuiTest_InChild([] {
    // Control_Type becomes a column that is null for every control. The object still has 18 as its
    // first component, yet must get the custom kind, which shows that the factory goes by the
    // member and not by the object's shape.
    auto app = StartControls(ControlTest_Variant("type: node 88 ref ctl", "type: node 64 ref ctl ref nat"));
    std::unique_ptr<Control_Instance> control(Control_Create(ControlTest_Object(18, 1), false, nullptr, true));
    EXPECT_NE(nullptr, dynamic_cast<Control_CustomInstance*>(control.get()));
  });
}

TEST(ControlRefreshTest, AChangedMemberRefreshesTheButton) {
  GuiTest_InChild([] {
    auto app = StartControls(kControlApplication);
    Recno_Ref object = ControlTest_Object(18, 1);
    std::unique_ptr<Control_PushButtonInstance> button(Shown<Control_PushButtonInstance>(18, 1));
    ASSERT_NE(nullptr, button);
    // Nothing has been set yet, so these are the defaults below the free columns: "save" gives the
    // label, "yes" enables the button and "nullB" leaves it without the default mark.
    EXPECT_EQ("&Save", button->text());
    EXPECT_EQ(QKeySequence("Ctrl+S"), button->shortcut());   // not the mnemonic's Alt+S
    EXPECT_TRUE(button->isEnabled());
    EXPECT_FALSE(button->isDefault());
    EXPECT_TRUE(button->autoDefault());

    EXPECT_TRUE(ControlTest_SetText(*app, "setLabel", object, "&Open"));
    // The column has its new value as soon as the setter returns. The button is compared only
    // after Pump, so the four changes may reach it in one refresh.
    EXPECT_EQ("&Open", ControlTest_Text(*app, "label", object));
    EXPECT_TRUE(ControlTest_SetText(*app, "setTip", object, "Opens it"));
    EXPECT_TRUE(ControlTest_SetText(*app, "setHelp", object, "Help on opening"));
    EXPECT_TRUE(ControlTest_SetBool(*app, "setDefault", object, true));
    app->Pump();
    EXPECT_EQ("&Open", button->text());
    // Qt's setText replaces a button's shortcut by the mnemonic of the new text, here Alt+O. A
    // refresh of the label must therefore set the shortcut again afterwards, even though
    // Control_Shortcut itself has not changed.
    EXPECT_EQ(QKeySequence("Ctrl+S"), button->shortcut());
    EXPECT_EQ("Opens it", button->toolTip());
    EXPECT_TRUE(button->isDefault());
    EXPECT_EQ("", button->whatsThis());   // help only in what's-this mode
    // Apart: an auto-default button that loses the focus as it is disabled is no longer the default (Qt).
    EXPECT_TRUE(ControlTest_SetBool(*app, "setEnabled", object, false));
    app->Pump();
    EXPECT_FALSE(button->isEnabled());

    QWhatsThis::enterWhatsThisMode();
    // Entering the mode changes no column, so no dependency would bring the button up to date.
    // Marking everything dirty forces the refresh that reads the help again.
    Control_MarkAllDirty();
    app->Pump();
    EXPECT_EQ("Help on opening", button->whatsThis());
    QWhatsThis::leaveWhatsThisMode();
  });
}

TEST(ControlRefreshTest, TheStateOfAHiddenControlWaitsForItsFirstShow) {
  GuiTest_InChild([] {
    auto app = StartControls(kControlApplication);
    Recno_Ref object = ControlTest_Object(18, 1);
    std::unique_ptr<Control_Instance> control(Control_Create(object, false, nullptr, true));
    auto* button = dynamic_cast<QPushButton*>(control->GetWidget());
    EXPECT_TRUE(control->IsStateDeferred());
    EXPECT_TRUE(ControlTest_SetText(*app, "setTip", object, "later"));
    EXPECT_TRUE(ControlTest_SetText(*app, "setLabel", object, "Now"));
    app->Pump();
    EXPECT_EQ("Now", button->text());   // the layout follows at once
    EXPECT_EQ("", button->toolTip());

    // There is no Pump between the show and the checks, so the show itself must bring in the
    // deferred state, before it returns.
    button->show();
    EXPECT_FALSE(control->IsStateDeferred());
    EXPECT_EQ("later", button->toolTip());
    // The reads of the shown state are dependencies like those of an update.
    EXPECT_TRUE(ControlTest_SetText(*app, "setTip", object, "again"));
    app->Pump();
    EXPECT_EQ("again", button->toolTip());
  });
}

TEST(ControlRefreshTest, ANullShortcutKeepsTheOneTheButtonHas) {
  GuiTest_InChild([] {
    // The shortcut column is null here, and a refresh must then leave the button's shortcut alone.
    // Setting an empty key sequence instead would wipe out the Alt+S that Qt derives from "&Save".
    auto app = StartControls(
        ControlTest_Variant("shortcut: node 86 ref ctl ref s str \"Ctrl+S\"", "shortcut: node 64 ref ctl ref s"));
    std::unique_ptr<QPushButton> button(Shown<QPushButton>(18, 1));
    EXPECT_EQ(QKeySequence::mnemonic("&Save"), button->shortcut());
  });
}

TEST(ControlRefreshTest, AButtonBoxShowsEachListedButtonOnce) {
  GuiTest_InChild([] {
    auto app = StartControls(kControlApplication);
    Recno_Ref object = ControlTest_Object(19, 1);
    std::unique_ptr<Control_ButtonBoxInstance> box(Shown<Control_ButtonBoxInstance>(19, 1));
    ASSERT_NE(nullptr, box);
    // The four places will hold buttons 5 and 5, a control that is no button, and button 6. The
    // repeat and the stranger are left out, so two buttons remain and Buttons()[1] is button 6.
    EXPECT_TRUE(ControlTest_SetNatural(*app, "setCount", object, 4));
    EXPECT_TRUE(ControlTest_SetAt(*app, "setContent", "cnc", object, 1, ControlTest_Object(18, 5)));
    EXPECT_TRUE(ControlTest_SetAt(*app, "setContent", "cnc", object, 2, ControlTest_Object(18, 5)));
    EXPECT_TRUE(ControlTest_SetAt(*app, "setContent", "cnc", object, 3, ControlTest_Object(26, 1)));   // no button
    EXPECT_TRUE(ControlTest_SetAt(*app, "setContent", "cnc", object, 4, ControlTest_Object(18, 6)));
    app->Pump();
    ASSERT_EQ(2u, box->Buttons().size());
    // Two lists that differ only in the case of their names: Buttons() is the instance's own and
    // buttons() is that of QDialogButtonBox. They must agree after each refresh.
    EXPECT_EQ(2, box->buttons().size());
    Control_PushButtonInstance* kept = box->Buttons()[1];
    EXPECT_EQ(box.get(), kept->GetParentControl());
    EXPECT_EQ("&Save", kept->text());   // refreshed as it was made

    // The first one goes; the other stays the same instance.
    EXPECT_TRUE(ControlTest_SetAt(*app, "setContent", "cnc", object, 1, ControlTest_Object(18, 6)));
    EXPECT_TRUE(ControlTest_SetAt(*app, "setContent", "cnc", object, 2, ControlTest_Object(18, 6)));
    // The places now hold 6, 6, the control that is no button, and 6. The instance made for place
    // 4 has to be found again by its object, as its place in the list has moved from 1 to 0.
    app->Pump();
    ASSERT_EQ(1u, box->Buttons().size());
    EXPECT_EQ(kept, box->Buttons()[0]);
    EXPECT_EQ(1, box->buttons().size());
  });
}

TEST(ControlEventTest, AClickReachesConsumeAsSpaceAndAPositionalEventIsThrownOut) {
  GuiTest_InChild([] {
    auto app = StartControls(kControlApplication);
    Recno_Ref object = ControlTest_Object(18, 1);
    std::unique_ptr<QPushButton> button(Shown<QPushButton>(18, 1));
    button->click();
    app->Pump();
    EXPECT_EQ("Space", ControlTest_Text(*app, "consumed", object));

    Input_Event single;
    // A mouse click carries a position, here (3, 4), and cannot be passed on as a key name.
    // HandleUnconsumed still answers true, but it only writes a warning, and "consumed" keeps the
    // "Space" of the real click.
    single.InitMouse(Input_Event::kSingle, 3, 4, false, false, false, 1);
    EXPECT_TRUE(Control_GetFoundry()->HandleUnconsumed(object, single));
    AutoUnlocker frame;
    EXPECT_NE(std::string::npos, app->Warnings().find("Throwing out key SINGLE for " + object->Text().ToStd()));
    EXPECT_EQ("Space", ControlTest_Text(*app, "consumed", object));
  });
}

TEST(ControlEventTest, AClickCommitsTheFocusWidgetBeforeItIsSent) {
  GuiTest_InChild([] {
    auto app = StartControls(kControlApplication);
    Recno_Ref object = ControlTest_Object(18, 1);
    FocusedEdit beside(*app, object);
    QLineEdit* edit = beside.edit;
    Control_Instance* control = beside.control.get();
    ASSERT_EQ(edit, QApplication::focusWidget());

    // What the edit sees, and what the application had got by then.
    struct Watch : QObject {
      GuiApp* app;
      Recno_Ref object;
      std::vector<std::string> seen;
      bool eventFilter(QObject*, QEvent* event) override {
        // Each focus event is noted together with what Control_Consume had stored at that moment,
        // which puts the focus changes and the sending of the key in one order.
        if (event->type() == QEvent::FocusOut || event->type() == QEvent::FocusIn)
          seen.push_back((event->type() == QEvent::FocusOut ? "out:" : "in:") + ControlTest_Text(*app, "consumed", object));
        // False lets the edit handle the event as well, so watching does not keep it from reacting
        // to the loss of focus.
        return false;
      }
    } watch;
    watch.app = app.get();
    watch.object = object;
    edit->installEventFilter(&watch);
    // These casts are unchecked and hold only because the object is of kind 18, whose widget is a
    // Control_PushButton.
    static_cast<Control_PushButton*>(static_cast<QPushButton*>(control->GetWidget()))->Clicked();
    app->Pump();
    // Nothing follows either colon, so the focus had left the edit and come back before the key
    // arrived. Had the key been sent first, the entries would read "out:Space" and "in:Space".
    EXPECT_EQ((std::vector<std::string>{"out:", "in:"}), watch.seen);
    EXPECT_EQ("Space", ControlTest_Text(*app, "consumed", object));
    edit->removeEventFilter(&watch);
  });
}

TEST(ControlLookTest, AStyleWithTheSelectorMarkNamesTheWidget) {
  GuiTest_InChild([] {
    auto app = StartControls(kControlApplication);
    Recno_Ref object = ControlTest_Object(26, 1);
    std::unique_ptr<Control_Instance> control(Shown(26, 1));
    std::unique_ptr<Control_Instance> plain(Shown(26, 2));
    QWidget* widget = control->GetWidget();
    struct Counter : QObject {
      int changes = 0;
      bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::StyleChange) ++changes;
        return false;
      }
    } counter;
    widget->installEventFilter(&counter);

    EXPECT_TRUE(ControlTest_SetText(*app, "setStyle", object, "QFrame##{border:1px solid red}"));
    app->Pump();
    QString name = widget->objectName();
    bool number = false;
    name.toULongLong(&number);
    EXPECT_TRUE(number) << name.toStdString();
    EXPECT_EQ(control->ObjectName(), name);
    // The mark "##" becomes "#" and the object's name, so a widget named 7 would get
    // "QFrame#7{...}". The selector confines the border to this widget; a bare "QFrame" would
    // reach every frame inside it too.
    EXPECT_EQ("QFrame#" + name + "{border:1px solid red}", widget->styleSheet());
    // The count is kept instead of expecting exactly one, as Qt may send more than one StyleChange
    // for a new sheet. What matters is that an unchanged style adds none, because setting a sheet
    // again makes Qt polish the widget anew.
    int changes = counter.changes;
    EXPECT_GT(changes, 0);

    Control_MarkAllDirty();   // the same style again
    app->Pump();
    EXPECT_EQ(changes, counter.changes);

    EXPECT_TRUE(ControlTest_SetText(*app, "setStyle", object, ""));
    app->Pump();
    EXPECT_EQ("", widget->styleSheet());
    EXPECT_EQ("", plain->GetWidget()->objectName());   // never styled: never named
    widget->removeEventFilter(&counter);
  });
}

TEST(ControlLookTest, MenuAtKeepsTheMenuOfTheSameObject) {
  GuiTest_InChild([] {
    auto app = StartControls(kControlApplication);
    Control_SetMenuFactory([](const Recno_Ref&, QWidget* parent) { return new QMenu(parent); });
    Recno_Ref object = ControlTest_Object(18, 1);
    std::unique_ptr<Control_Instance> control(Shown(18, 1));
    EXPECT_EQ(nullptr, control->MenuAt(1));   // Control_Menu is null
    EXPECT_TRUE(ControlTest_SetAt(*app, "setMenu", "cnm", object, 1, app->Holder("menu")->MakeNatural(5)));
    // A QPointer turns null when its menu is deleted, which is how the test sees below that the
    // old menu is gone without touching freed memory.
    QPointer<QMenu> first = control->MenuAt(1);
    ASSERT_NE(nullptr, first.data());
    EXPECT_EQ(first.data(), control->MenuAt(1));
    // The menu object changes from 5 to 6, and no Pump follows: MenuAt has to compare the current
    // object with that of the menu it keeps each time it is asked.
    EXPECT_TRUE(ControlTest_SetAt(*app, "setMenu", "cnm", object, 1, app->Holder("menu")->MakeNatural(6)));
    QMenu* second = control->MenuAt(1);
    EXPECT_NE(nullptr, second);
    EXPECT_EQ(nullptr, first.data());   // the old one is gone
    EXPECT_EQ(nullptr, control->MenuAt(2));
    // The factory is set for the module, not for this control or application, so it is taken back
    // at the end.
    Control_SetMenuFactory(nullptr);
  });
}

TEST(ControlFocusTest, ControlsAreLinkedIntoTheTabOrderAfterThePreviousOne) {
  GuiTest_InChild([] {
    auto app = StartControls(kControlApplication);
    QWidget window;
    // Tab order exists only within one window, so these controls get the window as their parent.
    // They are declared after it and thus destroyed before it, which keeps the window from
    // deleting them a second time.
    std::unique_ptr<Control_Instance> first(Control_Create(ControlTest_Object(18, 1), false, &window, true));
    std::unique_ptr<Control_Instance> middle(Control_Create(ControlTest_Object(18, 2), false, &window, true));
    std::unique_ptr<Control_Instance> last(Control_Create(ControlTest_Object(18, 3), false, &window, true));
    std::unique_ptr<Control_Instance> plain(Control_Create(ControlTest_Object(26, 1), false, &window, true));
    EXPECT_EQ(middle->GetWidget(), first->GetWidget()->nextInFocusChain());
    // The chain starts as first, middle, last. Linking last behind first moves it ahead of middle,
    // and the call returns last, ready to be the previous control of the next link.
    EXPECT_EQ(last.get(), Control_LinkTabOrder(last.get(), first.get()));
    EXPECT_EQ(last->GetWidget(), first->GetWidget()->nextInFocusChain());
    // A control without a focus policy (and without children) passes the previous one on.
    EXPECT_EQ(first.get(), Control_LinkTabOrder(plain.get(), first.get()));
  });
}

TEST(ControlFocusTest, FocusChangesRecalculateHasFocus) {
  GuiTest_InChild([] {
    auto app = StartControls(ControlTest_ViewsApplication());
    Recno_Ref object = ControlTest_Record(1);
    FocusedEdit beside(*app, object);
    QLineEdit* edit = beside.edit;
    Control_Instance* control = beside.control.get();
    // The stored column "focus" is read here, not the widget, so the answer changes only once the
    // column is recalculated. Null counts as no focus.
    auto hasFocus = [&] {
      Recno_Ref value = ControlTest_Value(*app, "focus", object);
      return value && value->BoolValue();
    };
    EXPECT_FALSE(hasFocus());
    // Qt gives an unset property as an invalid value that converts to 0, so a nonzero number
    // proves that the control has marked its widget.
    EXPECT_NE(0u, control->GetWidget()->property("zvm_control_focus_primary").toULongLong());
    control->GetWidget()->setFocus();
    // The change is announced by hand after setFocus. The Pump that follows gives the stored
    // column the chance to be recalculated.
    Control_NotifyFocusChanged(control->GetWidget());
    app->Pump();
    EXPECT_TRUE(hasFocus());
    // The first tab-focusable control of a window's content gets the focus when the window is shown.
    edit->setFocus();
    // The edit has just taken the focus back, so the check below can hold only if this call moves
    // it.
    Control_FocusInitial(control);
    EXPECT_EQ(control->GetWidget(), QApplication::focusWidget());
  });
}

TEST(ControlSystemTest, WidthAnswersZeroUntilTheControlExists) {
  GuiTest_InChild([] {
    auto app = StartControls(ControlTest_ViewsApplication());
    Recno_Ref object = ControlTest_Record(7);
    auto width = [&] {
      Recno_Ref value = ControlTest_Value(*app, "width", object);
      return value ? value->ConstantValue() : 0u;
    };
    EXPECT_EQ(0u, width());
    // A collection forgets the query's id, which the answer must not miss (values do not outlive it either).
    object = nullptr;
    // The test has let go of its own reference, so the collection is free to drop the record. The
    // same numbers (0, 7) name it again afterwards.
    Run_ForceGarbageCollection();
    app->Pump();
    object = ControlTest_Record(7);
    EXPECT_EQ(0u, width());
    std::unique_ptr<Control_Instance> control(Control_CreateForWindow(object, true, nullptr));
    control->GetWidget()->resize(123, 30);
    control->GetWidget()->show();
    app->Pump();
    // The width was answered as 0 before the control existed. The stored column can give 123 only
    // if the control's creation or its new size makes it recalculate.
    EXPECT_EQ(123u, width());
  });
}

TEST(ControlSystemTest, PostponeQueuesEvenAnUnknownKey) {
  GuiTest_InChild([] {
    auto app = StartControls(kControlApplication);
    Recno_Ref object = ControlTest_Object(18, 1);
    // The count is taken first because the start may have left actions in the queue; only the one
    // added by Postpone matters.
    size_t queued = Gui_QueuedActionCount();
    EXPECT_TRUE(ControlTest_SetText(*app, "postpone", object, "Nope"));
    EXPECT_NE(std::string::npos, app->Warnings().find("Key not recognized Nope"));
    EXPECT_EQ(queued + 1, Gui_QueuedActionCount());
  });
}

TEST(ControlLookTest, TheColourRecordIsAnOpaqueSixteenBitColour) {
  Gui_Rgb rgb;
  EXPECT_TRUE(rgb.IsUnset());
  rgb.Set(50, 0, 100);
  QRgba64 colour = rgb.ToQColor().rgba64();
  // The components run from 0 to 100 and pass through 8 bits: 50 gives 255 * 50 / 100 = 127, cut
  // down from 127.5. Multiplying by 257 widens that to 32639 in 16 bits, and 100 becomes 255 * 257
  // = 65535. Scaling straight to 16 bits would give 32767 and fail here.
  EXPECT_EQ(127 * 257, colour.red());
  EXPECT_EQ(0, colour.green());
  EXPECT_EQ(65535, colour.blue());
  EXPECT_EQ(65535, colour.alpha());
}

}  // namespace
