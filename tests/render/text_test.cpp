// The text controls: the edit events the one-line editors share, the line edit with its completer and
// the plain text edit, through real applications.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QSpacerItem>
#include <QStandardItemModel>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTest>
#include <QAction>
#include <QFontMetrics>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "render/control_container.h"
#include "render/control_edit.h"
#include "render/control_factory.h"
#include "render/control_layout.h"
#include "render/control_lineedit.h"
#include "render/control_textedit.h"
#include "render/gui.h"
#include "render/guitest.h"
#include "render/input.h"
#include "render/textapp.h"
#include "render/window.h"
#include "main/run.h"

namespace {

// One control of the text application, shown as a window's content.
template <class Kind>
struct TextFixture {
  // The application is made first, in the initializer list, because the object and the control
  // below are built from its data. The destructor resets the control by hand so that the widget
  // goes while the object and the application still live.
  std::unique_ptr<GuiApp> app;
  Recno_Ref object;
  std::unique_ptr<Kind> control;

  // `id` tells the objects of one test's children apart: they share the data directory.
  explicit TextFixture(uint32_t kind, uint32_t flags = 0, const TextTest_Options& options = {}, uint32_t id = 1)
      : app(TextTest_Start(options)) {
    // `Kind` has to be the class that `kind` produces (23 goes with Control_LineEditInstance, 21
    // with Control_TextEditInstance). For another class the cast gives null, and the call to
    // show() right after it would dereference that.
    object = ContainerTest_Object(kind, flags, id);
    control.reset(dynamic_cast<Kind*>(Control_CreateForWindow(object, true, nullptr)));
    control->show();
    // The pump lets the control read its first data, and taking the log drops whatever was
    // reported on the way, so a test's first Log() holds just what the test caused.
    app->Pump();
    TextTest_TakeLog(*app);
  }
  ~TextFixture() { control.reset(); }
  // For a line edit, index 1 is the field's own text and the completer's entries start at index 2.
  // For a text edit the index is the line number, from 1. The setters here do not pump, so several
  // changes can be made before the control sees them.
  void SetLine(uint32_t index, const char* text) { ContainerTest_SetLabelAt(*app, object, index, text); }
  void SetNatural(const char* setter, uint32_t n) { ControlTest_SetNatural(*app, setter, object, n); }
  void SetBool(const char* setter, bool flag) { ControlTest_SetBool(*app, setter, object, flag); }
  // Pumping first delivers the edits still queued, so the log is complete. Taking it also empties
  // it: a second call returns just what happened since the first. An entry such as "T1=a b;" is a
  // kind letter, a 1-based index, and the text after the equals sign.
  std::string Log() {
    app->Pump();
    return TextTest_TakeLog(*app);
  }
};
using LineEditFixture = TextFixture<Control_LineEditInstance>;

// Text as an input method commits it: the way a tab or a no-break space reaches a field.
void Commit(QWidget* widget, const QString& text) {
  // The event is sent, not posted, so the text is in the widget when this function returns. A key
  // click would not do here: the Tab key moves the focus instead of inserting a character.
  QInputMethodEvent event;
  event.setCommitString(text);
  QApplication::sendEvent(widget, &event);
}

TEST(EditEventTest, TheEditAppliesItsEventsAndTypesOnlyPrintableCharacters) {
  GuiTest_InChild([] {
    GuiTest_EnsureApplication();
    // The expected text and cursor are checked for the events that are refused as well. Those have
    // to leave "abc" and cursor position 2 alone, which is where setSelection(1, 1) puts the
    // cursor: behind the selected "b".
    struct Case {
      const char* name;
      // Codes up to 65535 stand for a character to type, and the large codes in the table name
      // editing commands. InitKey is used for both, so one loop can run them all.
      int32_t code;
      bool shift;
      bool applied;
      const char* text;    // the edit's text afterwards (from "abc", "b" selected)
      int cursor;
    };
    const Case kCases[] = {
        {"a character replaces the selection", 'x', false, true, "axc", 2},
        {"a non-Latin character", 0x0436, false, true, "a\u0436c", 2},
        {"a space is not printable", 32, false, false, "abc", 2},
        {"a shifted character is not", 'x', true, false, "abc", 2},
        {"a code above 65535 is not", 0x1F600, false, false, "abc", 2},
        {"End moves to the end without marking", 100028, false, true, "abc", 3},
        {"Cut", 200023, false, true, "ac", 1},
        {"SelectAll", 200029, false, true, "abc", 3},
        {"Enter is no edit", 13, false, false, "abc", 2},
    };
    // A new QLineEdit per case keeps the rows independent, since the expected values all start
    // from the same text and selection.
    for (const Case& c : kCases) {
      SCOPED_TRACE(c.name);
      QLineEdit edit;
      edit.setText(QStringLiteral("abc"));
      edit.setSelection(1, 1);
      Input_Event event;
      event.InitKey(c.code, c.shift, false, false);
      EXPECT_EQ(c.applied, Control_ApplyEditEvent(&edit, event));
      EXPECT_EQ(QString::fromUtf8(c.text), edit.text());
      EXPECT_EQ(c.cursor, edit.cursorPosition());
      // End and SelectAll both leave "abc" with the cursor at 3, so text and position cannot tell
      // them apart. The selected text can.
      if (c.code == 200029) {
        EXPECT_EQ(QStringLiteral("abc"), edit.selectedText());
      }
    }
    // Copy and Paste go through the clipboard.
    QLineEdit from, to;
    from.setText(QStringLiteral("copied"));
    from.selectAll();
    Input_Event copy, paste;
    // The two events meet in the application-wide clipboard: Copy has to be applied to the first
    // edit before Paste is applied to the second, which starts out empty.
    copy.InitCode(200024);
    paste.InitCode(200025);
    EXPECT_TRUE(Control_ApplyEditEvent(&from, copy));
    EXPECT_TRUE(Control_ApplyEditEvent(&to, paste));
    EXPECT_EQ(QStringLiteral("copied"), to.text());
  });
}

TEST(EditEventTest, TheMenuOfAWritableEditHasNoUndoOrRedo) {
  GuiTest_InChild([] {
    GuiTest_EnsureApplication();
    // The read-only round is the counterpart: such an edit's standard menu has no entries for
    // undoing, so there the shown menu has to equal Qt's own one completely.
    for (bool readOnly : {false, true}) {
      SCOPED_TRACE(readOnly);
      QLineEdit edit;
      edit.setText(QStringLiteral("abc"));
      edit.setReadOnly(readOnly);
      // Qt's own menu supplies the expected entries, so the test does not depend on the
      // translation or on the shortcuts shown in the texts. The caller owns this menu and has to
      // delete it, which also keeps it out of the search for the visible one below.
      QMenu* reference = edit.createStandardContextMenu();
      QStringList expected;
      for (QAction* action : reference->actions()) expected << action->text();
      delete reference;
      // In a writable edit Qt's menu begins with Undo, Redo and a separator. These three entries
      // are dropped from the expectation, and the rest has to follow in Qt's order.
      if (!readOnly) expected = expected.mid(3);
      QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(1, 1), QPoint(1, 1));
      Control_ShowEditContextMenu(&edit, &event);
      QMenu* shown = nullptr;
      // Control_ShowEditContextMenu hands back no pointer, so the menu is looked up among the
      // application's visible top-level widgets.
      for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* menu = qobject_cast<QMenu*>(widget); menu && menu->isVisible()) shown = menu;
      ASSERT_NE(nullptr, shown);
      QStringList texts;
      for (QAction* action : shown->actions()) texts << action->text();
      EXPECT_EQ(expected, texts);
      // The test gets no ownership of the menu, so closing has to be what frees it.
      EXPECT_TRUE(shown->testAttribute(Qt::WA_DeleteOnClose));
      // Closed before the next round, so that the search there cannot find this menu again.
      shown->close();
      QApplication::processEvents();
    }
  });
}

// --- the line edit ------------------------------------------------------------------------

TEST(LineEditTest, EveryEditSendsTheWholeTextWithPlainSpaces) {
  GuiTest_InChild([] {
    LineEditFixture t(23);
    EXPECT_EQ(QString(), t.control->text());   // a null Control_LabelAt(1), not the construction's space
    struct Case {
      const char* name;
      QString typed;
      const char* log;
    };
    // The log holds UTF-8: U+0436 and U+00E9 come out as the bytes D0 B6 C3 A9. The first three
    // rows all end as "a b" with a plain space, whatever kind of space was typed.
    const Case kCases[] = {
        {"a tab", QStringLiteral("a\tb"), "T1=a b;"},
        {"a no-break space", QStringLiteral("a\u00A0b"), "T1=a b;"},
        {"an em space", QStringLiteral("a\u2003b"), "T1=a b;"},
        {"a non-Latin text", QStringLiteral("\u0436\u00E9"), "T1=\xD0\xB6\xC3\xA9;"},
    };
    for (const Case& c : kCases) {
      SCOPED_TRACE(c.name);
      // Clearing may itself be reported as an edit, so it is pumped through and its log thrown
      // away before the text of the case is committed.
      t.control->clear();
      t.app->Pump();
      TextTest_TakeLog(*t.app);
      Commit(t.control.get(), c.typed);
      // The same string also gives the text expected in the field further down: "T1=a b;" without
      // its three leading characters and the final semicolon is "a b".
      EXPECT_EQ(c.log, t.Log());
      // Pending() counts the edits sent and not yet handled. It has to be back at 0 here, or the
      // field would go on holding back the application's text.
      EXPECT_EQ(0, t.control->Pending());
      // The application keeps what it was sent, and the field shows the application's text.
      EXPECT_EQ(QString::fromUtf8(std::string(c.log).substr(3, std::string(c.log).size() - 4).c_str()),
                t.control->text());
    }
  });
}

TEST(LineEditTest, WhileAnEditIsPendingTheApplicationsTextWaits) {
  GuiTest_InChild([] {
    LineEditFixture t(23);
    t.SetLine(1, "start");
    t.app->Pump();
    EXPECT_EQ(QStringLiteral("start"), t.control->text());
    // Moves the cursor behind "start" without selecting, so the key below appends its letter and
    // gives "startx".
    t.control->end(false);
    Gui_PauseActions();   // the edit waits in the queue
    QTest::keyClick(t.control.get(), Qt::Key_X);
    EXPECT_EQ(1, t.control->Pending());
    // This change comes while the user's edit is still queued. Showing it would wipe out the typed
    // "x", so after the pump the field still has to read "startx".
    t.SetLine(1, "older");
    t.app->Pump();
    EXPECT_EQ(QStringLiteral("startx"), t.control->text());
    // From here the queued edit can run. It replaces "older" in the application with "startx", so
    // both sides agree again and the pending count drops to 0.
    Gui_ResumeActions();
    EXPECT_EQ("T1=startx;", t.Log());
    EXPECT_EQ(0, t.control->Pending());
    EXPECT_EQ(QStringLiteral("startx"), t.control->text());
    // The application's own change is shown once nothing is pending; no edit goes back.
    t.SetLine(1, "answer");
    // Log() pumps before it reads, so this line both brings "answer" into the field and shows that
    // setting it from the application was not reported as an edit.
    EXPECT_EQ("", t.Log());
    EXPECT_EQ(QStringLiteral("answer"), t.control->text());
  });
}

TEST(LineEditTest, AWholeSelectionStaysWholeAndTheCursorKeepsItsPlace) {
  GuiTest_InChild([] {
    LineEditFixture t(23);
    t.SetLine(1, "abcdef");
    t.app->Pump();
    // The new text is shorter than the old one, "xyz" for "abcdef". The selection therefore cannot
    // simply be kept by its positions; it has to cover the whole new text.
    t.control->selectAll();
    t.SetLine(1, "xyz");
    t.app->Pump();
    EXPECT_EQ(QStringLiteral("xyz"), t.control->selectedText());
    // Setting the cursor also drops the selection. The next change then has to keep position 2 and
    // must not bring a selection back.
    t.control->setCursorPosition(2);
    t.SetLine(1, "123456");
    t.app->Pump();
    EXPECT_FALSE(t.control->hasSelectedText());
    EXPECT_EQ(2, t.control->cursorPosition());
  });
}

TEST(LineEditTest, KeysGoToTheApplicationAsItsMembersSay) {
  {
    // The table pairs a key with the settings that decide who gets it. An empty log means that the
    // application heard nothing.
    struct Case {
      const char* name;
      bool consumesEnter;
      // Tells whether the Escape member exists at all, and `consumesEscape` gives its value. The
      // difference matters: without the member, Escape follows the setting for Enter, while a
      // member bound to false keeps Escape from the application even though Enter is consumed.
      bool bindEscape;
      bool consumesEscape;
      Qt::Key key;
      Qt::KeyboardModifiers modifiers;
      // Decides the Backspace rows. At 0 there is nothing to delete and the key itself is
      // reported. At 1 the "a" of "ab" is deleted, and the edit "T1=b;" is reported instead of the
      // key.
      int cursor;
      const char* log;
      const char* text;   // the field's text afterwards (from "ab")
    };
    const Case kCases[] = {
        {"Enter consumed", true, false, false, Qt::Key_Return, Qt::NoModifier, 2, "KEnter;", "ab"},
        {"keypad Enter consumed", true, false, false, Qt::Key_Enter, Qt::KeypadModifier, 2, "KEnter;", "ab"},
        {"Enter not consumed", false, false, false, Qt::Key_Return, Qt::NoModifier, 2, "", "ab"},
        {"Shift+Return never", true, false, false, Qt::Key_Return, Qt::ShiftModifier, 2, "", "ab"},
        {"Escape follows Enter", true, false, false, Qt::Key_Escape, Qt::NoModifier, 2, "KEsc;", "ab"},
        {"Escape bound false", true, true, false, Qt::Key_Escape, Qt::NoModifier, 2, "", "ab"},
        {"Escape bound true", false, true, true, Qt::Key_Escape, Qt::NoModifier, 2, "KEsc;", "ab"},
        {"Backspace at 0", false, false, false, Qt::Key_Backspace, Qt::NoModifier, 0, "KBackspace;", "ab"},
        {"Backspace at 0 with Shift", false, false, false, Qt::Key_Backspace, Qt::ShiftModifier, 0, "KBackspace;",
         "ab"},
        {"Backspace at 1", false, false, false, Qt::Key_Backspace, Qt::NoModifier, 1, "T1=b;", "b"},
    };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    GuiTest_InChild([&] {
      TextTest_Options options;
      // Binding belongs to the start options and has to be settled before the fixture starts the
      // application. The value is set afterwards, and just when the member is bound.
      options.consumesEscape = c.bindEscape;
      // The case's place in the table, counted from 1, becomes the object's id, so no two rows
      // work on the same stored object.
      LineEditFixture t(23, 0, options, static_cast<uint32_t>(&c - kCases) + 1);
      t.SetLine(1, "ab");
      t.SetBool("setConsumesEnter", c.consumesEnter);
      if (c.bindEscape) t.SetBool("setConsumesEscape", c.consumesEscape);
      // Pumps the text and the settings into the control before the key is sent, and drops their
      // log.
      t.Log();
      t.control->setCursorPosition(c.cursor);
      QTest::keyClick(t.control.get(), c.key, c.modifiers);
      EXPECT_EQ(c.log, t.Log());
      EXPECT_EQ(QString::fromUtf8(c.text), t.control->text());
    });
  }
  }
}

TEST(LineEditTest, ASelectOnlyFieldDropsTypingAndUndoIsLeftToTheWindow) {
  GuiTest_InChild([] {
    LineEditFixture t(23);
    t.SetLine(1, "ab");
    // This setting makes the field select-only: typed characters are dropped with a warning, and
    // the text stays.
    t.SetBool("setCustomTab", true);
    t.Log();
    t.control->setCursorPosition(2);
    QTest::keyClick(t.control.get(), Qt::Key_C);
    // Ctrl+Z does not undo inside the field. It leaves a warning of its own, and like the dropped
    // letter it sends nothing to the application.
    QTest::keyClick(t.control.get(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ("", t.Log());
    EXPECT_EQ(QStringLiteral("ab"), t.control->text());
    std::string warnings = t.app->Warnings();
    EXPECT_NE(std::string::npos, warnings.find("No input allowed - skipping keypress"));
    EXPECT_NE(std::string::npos, warnings.find("Line edit undo"));
    // Enter still reaches the field and the application.
    t.SetBool("setConsumesEnter", true);
    // Being select-only stops typing, not the keys meant for the application, so a consumed Enter
    // is still reported.
    QTest::keyClick(t.control.get(), Qt::Key_Return);
    EXPECT_EQ("KEnter;", t.Log());
  });
}

TEST(LineEditTest, APasswordFieldNeverLogsItsTextAndHasNoCompleter) {
  GuiTest_InChild([] {
    // 0x4 turns on the password display. 0x1000 asks for a completer, which a plain field with
    // that flag would get, so the null completer below is the effect of 0x4.
    LineEditFixture t(23, 0x4 | 0x1000);
    EXPECT_EQ(QLineEdit::Password, t.control->echoMode());
    QTest::keyClicks(t.control.get(), "s3cr3t");
    // The application itself does get the text: six keys make six edits, and each one carries the
    // whole text so far. The check on the warnings uses the first four characters, so a partly
    // typed password would be noticed too.
    EXPECT_EQ("T1=s;T1=s3;T1=s3c;T1=s3cr;T1=s3cr3;T1=s3cr3t;", t.Log());
    EXPECT_EQ(nullptr, t.control->completer());
    EXPECT_EQ(std::string::npos, t.app->Warnings().find("s3cr"));
  });
}

TEST(LineEditTest, InnerControlsStandAroundTheTextSpacer) {
  {
    struct Case {
      // How many inner controls stand before the spacer. With three controls, 1 gives 11, spacer,
      // 12, 13. A number beyond the controls, such as 9, puts them all before it, and 0 puts the
      // spacer first.
      uint32_t before;
      std::vector<int> order;   // layout items by id, 0 the spacer
    };
    const Case kCases[] = {{1, {11, 0, 12, 13}}, {9, {11, 12, 13, 0}}, {0, {0, 11, 12, 13}}};
    for (const Case& c : kCases) {
      SCOPED_TRACE(c.before);
      GuiTest_InChild([&] {
      LineEditFixture t(23, 0x20, {}, static_cast<uint32_t>(&c - kCases) + 1);
      // The inner controls get the ids 11 to 13, which stay clear of 0, the mark for the spacer,
      // and of the ids 1 to 3 used for the fields themselves.
      for (uint32_t i = 1; i <= 3; ++i) ContainerTest_SetContent(*t.app, t.object, i, ContainerTest_Object(8, 0, 10 + i));
      t.SetNatural("setXOffset", c.before);
      t.SetNatural("setYWeight", 3);
      t.app->Pump();
      QLayout* layout = t.control->layout();
      // The layout exists because of flag 0x20; a field without it has no text spacer.
      ASSERT_NE(nullptr, layout);
      std::vector<int> order;
      for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        // The spacer is a layout item without a widget, so it is handled before the search by
        // widget below.
        if (item->spacerItem()) {
          order.push_back(0);
          continue;
        }
        // A layout item knows just its widget. The matching inner control leads back to the
        // object, and the last part of that object is the id it was made with.
        for (Control_Instance* inner : t.control->InnerControls())
          if (inner->GetWidget() == item->widget())
            order.push_back(static_cast<int>(inner->GetObject()->Second()->Second()->ConstantValue()));
      }
      EXPECT_EQ(c.order, order);
      // Not children: no tab order, no label width, no parent control.
      EXPECT_EQ(0, t.control->GetChildCount());
      for (Control_Instance* inner : t.control->InnerControls()) EXPECT_EQ(nullptr, inner->GetParentControl());
      });
    }
  }
}

TEST(LineEditTest, TheToolTipShowsAnElidedTextAndNothingForAFittingOneWithoutTip) {
  {
    struct Case {
      const char* name;
      uint32_t flags;
      const char* text;
      const char* tip;
      bool shown;
    };
    // Has to outlive the table, whose rows keep pointers into it. Two hundred letters cannot fit
    // the width of 100 set below, so these rows are the elided ones.
    std::string longText(200, 'w');
    // A text that is cut off brings up the tool tip in all three of its rows. A fitting text needs
    // a tip for that, and with 0x100 even a tip is not enough.
    const Case kCases[] = {
        {"fits, no tip", 0, "short", "", false},
        {"fits, a tip", 0, "short", "Tip", true},
        {"fits, a tip, no value text", 0x100, "short", "Tip", false},
        {"elided, no tip", 0, longText.c_str(), "", true},
        {"elided, a tip", 0, longText.c_str(), "Tip", true},
        {"elided, no value text", 0x100, longText.c_str(), "Tip", true},
    };
    for (const Case& c : kCases) {
      SCOPED_TRACE(c.name);
      GuiTest_InChild([&] {
      LineEditFixture t(23, c.flags, {}, static_cast<uint32_t>(&c - kCases) + 1);
      t.SetLine(1, c.text);
      ControlTest_SetText(*t.app, "setTip", t.object, c.tip);
      t.app->Pump();
      // The width is fixed after the pump, so that the text and the tip are in place and the
      // field's own size does not decide what is elided.
      t.control->resize(100, t.control->height());
      QHelpEvent help(QEvent::ToolTip, QPoint(2, 2), t.control->mapToGlobal(QPoint(2, 2)));
      // Qt creates events as accepted. Clearing the mark first makes isAccepted() afterwards mean
      // that the field really showed a tool tip. sendEvent returns true in both cases and so
      // cannot tell.
      help.setAccepted(false);
      EXPECT_TRUE(QApplication::sendEvent(t.control.get(), &help));
      EXPECT_EQ(c.shown, help.isAccepted());
      });
    }
  }
}

TEST(LineEditTest, TheFlagsSetUpTheField) {
  GuiTest_InChild([] {
    TextTest_Options options;
    auto app = TextTest_Start(options);
    struct Case {
      uint32_t flags;
      QLineEdit::EchoMode echo;
      Qt::Alignment alignment;
      bool frame, clearButton, searchAction, innerLayout;
    };
    const Case kCases[] = {
        {0, QLineEdit::Normal, Qt::AlignLeft, true, false, false, false},
        {0x4, QLineEdit::Password, Qt::AlignLeft, true, false, false, false},
        {0x200, QLineEdit::Normal, Qt::AlignRight, true, false, false, false},
        {0x80, QLineEdit::Normal, Qt::AlignLeft, true, true, true, false},
        {0x800, QLineEdit::Normal, Qt::AlignLeft, false, false, false, false},
        {0x20, QLineEdit::Normal, Qt::AlignLeft, true, false, false, true},
    };
    // All cases run in one application here, so the id is counted up to give each control an
    // object of its own.
    uint32_t id = 1;
    for (const Case& c : kCases) {
      SCOPED_TRACE(c.flags);
      std::unique_ptr<Control_Instance> control(Control_Create(ContainerTest_Object(23, c.flags, id++), false, nullptr, true));
      auto* edit = dynamic_cast<Control_LineEditInstance*>(control.get());
      ASSERT_NE(nullptr, edit);
      EXPECT_EQ(c.echo, edit->echoMode());
      // The mask removes the vertical part of the alignment, which the table does not list.
      EXPECT_EQ(c.alignment, edit->alignment() & Qt::AlignHorizontal_Mask);
      EXPECT_EQ(c.frame, edit->hasFrame());
      EXPECT_EQ(c.clearButton, edit->isClearButtonEnabled());
      bool search = false;
      // The search action has no name to look for. It is recognized as an action that has an icon
      // but no text.
      for (QAction* action : edit->actions())
        if (action->icon().cacheKey() && !action->icon().isNull() && action->text().isEmpty()) search = true;
      EXPECT_EQ(c.searchAction, search);
      // The spacer exists exactly when the field has the layout for inner controls, so its pointer
      // stands in for the layout.
      EXPECT_EQ(c.innerLayout, edit->TextSpacer() != nullptr);
    }
  });
}

TEST(LineEditTest, XMinSizeSetsTheWidthInWidthsOfX) {
  GuiTest_InChild([] {
    LineEditFixture t(23);
    QLineEdit plain;
    plain.setFont(t.control->font());
    // A plain QLineEdit asks for 17 widths of "x" plus its frame and margins. Taking the 17 widths
    // off leaves the part that does not depend on the text. If x is 7 and the base is 127, that
    // part is 127 - 119 = 8. The font has to be the same for both edits, or the difference means
    // nothing.
    int base = plain.sizeHint().width();
    QFontMetrics metrics(t.control->font());
    int x = metrics.horizontalAdvance(QLatin1Char('x'));
    // The placeholder is Control_Label ("&Save" here).
    int placeholder = metrics.horizontalAdvance(t.control->placeholderText()) + 1;
    ASSERT_FALSE(t.control->placeholderText().isEmpty());
    EXPECT_EQ(base - 17 * x + placeholder, t.control->sizeHint().width());
    t.SetNatural("setXMinSize", 30);
    t.app->Pump();
    // The wider of the two wins: with x at 7, thirty widths are 210, and the hint is 218 unless
    // the placeholder needs more than 210.
    EXPECT_EQ(base - 17 * x + std::max(placeholder, 30 * x), t.control->sizeHint().width());
    EXPECT_EQ(t.control->sizeHint(), t.control->minimumSizeHint());
  });
}

TEST(LineEditTest, TheMainWindowAndTheStyleSeeLinksAndTheFramelessLook) {
  GuiTest_InChild([] {
    LineEditFixture t(23, 0x1000 | 0x400);
    const Window_LineEditHooks& hooks = Window_GetLineEditHooks();
    // The window code reaches line edits through these three function pointers, so they have to be
    // set before they can be called.
    ASSERT_TRUE(hooks.acceptsLinks && hooks.takeLink && hooks.isFrameless);
    EXPECT_TRUE(hooks.acceptsLinks(t.control.get()));
    EXPECT_TRUE(hooks.isFrameless(t.control.get()));
    // The hooks take any line edit. One that is not a Control_LineEditInstance has to be answered
    // with false.
    QLineEdit plain;
    EXPECT_FALSE(hooks.acceptsLinks(&plain));
    EXPECT_FALSE(hooks.isFrameless(&plain));
    hooks.takeLink(t.control.get(), QStringLiteral("tolvane:open?x=1"));
    // A link is sent under index 2, apart from the field's own text at index 1, and it does not
    // count as a pending edit.
    EXPECT_EQ("T2=tolvane:open?x=1;", t.Log());
    EXPECT_EQ(0, t.control->Pending());
  });
}

TEST(LineEditTest, HasSelectionIsTheFieldsSelection) {
  GuiTest_InChild([] {
    LineEditFixture t(23);
    t.SetLine(1, "abc");
    t.app->Pump();
    EXPECT_FALSE(t.control->HasSelection());
    t.control->selectAll();
    EXPECT_TRUE(t.control->HasSelection());
  });
}

// --- the completer ------------------------------------------------------------------------

struct CompleterCase {
  // The texts in the order shown, with "-" in the separator's place.
  QStringList rows;
  std::vector<std::string> choices;   // the log of activating each row in turn ("" for the separator)
};

void CheckCompleter(bool valuesBound, const CompleterCase& expected) {
  TextTest_Options options;
  options.valueAt = valuesBound;
  LineEditFixture t(23, 0x1000, options);
  // Entry e is stored under label e + 1, because label 1 is the field's own text.
  for (uint32_t e = 1; e <= 5; ++e) {
    std::string text = "e" + std::to_string(e);
    t.SetLine(e + 1, text.c_str());
    // Entry 4 is left without a value on purpose, so that one row shows what a choice reports when
    // values are bound but this one is null.
    if (valuesBound && e != 4) {
      AutoUnlocker frame;
      std::string value = "v" + std::to_string(e);
      ControlTest_SetAt(*t.app, "setValueAt", "cns", t.object, e,
                        Control_BuilderOf(kControl_StringBuilder)->MakeString(String::FromCString(value.c_str())));
    }
  }
  t.SetNatural("setCount", 5);
  // Sets the first two entries apart from the other three. Without values they stand before the
  // separator; with values bound they move behind it.
  t.SetNatural("setCount2", 2);
  t.app->Pump();
  QStandardItemModel* model = t.control->CompleterModel();
  ASSERT_NE(nullptr, model);
  QStringList rows;
  for (int r = 0; r < model->rowCount(); ++r) {
    QModelIndex index = model->index(r, 0);
    // The separator is an ordinary row of the model, marked by its accessible description, the
    // same mark Qt uses for separators in combo boxes.
    bool separator = index.data(Qt::AccessibleDescriptionRole).toString() == QStringLiteral("separator");
    rows << (separator ? QStringLiteral("-") : index.data().toString());
    if (separator) {
      EXPECT_FALSE(model->item(r)->flags() & (Qt::ItemIsEnabled | Qt::ItemIsSelectable));
    }
  }
  EXPECT_EQ(expected.rows, rows);
  // Filling the model must not leave anything in the log, since the loop below compares it row by
  // row.
  t.Log();
  for (int r = 0; r < model->rowCount(); ++r) {
    SCOPED_TRACE(r);
    // Raises the completer's signal directly, so no popup has to be opened and no row has to be
    // clicked. The separator is activated as well and has to report nothing.
    QMetaObject::invokeMethod(t.control->completer(), "activated", Q_ARG(QModelIndex, model->index(r, 0)));
    EXPECT_EQ(expected.choices[static_cast<size_t>(r)], t.Log());
    // A choice is not an edit of the field, so nothing may be left pending that would hold back
    // the application's next text.
    EXPECT_EQ(0, t.control->Pending());
  }
}

TEST(CompleterTest, TheSecondGroupStandsBehindASeparatorAndAChoiceIsReportedNotTyped) {
  GuiTest_InChild([] {
    // The number reported is the entry's, not the row's. The separator takes row 2, so row 1
    // reports "A2;" while row 3, one place further than its entry would be without the separator,
    // reports "A3;".
    CheckCompleter(false, {{"e1", "e2", "-", "e3", "e4", "e5"}, {"A1;", "A2;", "", "A3;", "A4;", "A5;"}});
  });
}

// The rows are reordered here, but a choice still belongs to its entry: row 0 shows "e3" and sends
// "v3", and row 4 shows "e1" and sends "v1".
TEST(CompleterTest, WithValuesTheSecondGroupComesLastAndAValueIsSentAsText) {
  GuiTest_InChild([] {
    // Entry 4 has no value: its choice is its number.
    CheckCompleter(true, {{"e3", "e4", "e5", "-", "e1", "e2"}, {"T2=v3;", "A4;", "T2=v5;", "", "T2=v1;", "T2=v2;"}});
  });
}

TEST(CompleterTest, TheRowsFollowTheCounts) {
  GuiTest_InChild([] {
    LineEditFixture t(23, 0x1000);
    // One text more than the 500 entries that are shown at most, so the cap is what ends the list
    // and not a lack of texts.
    for (uint32_t e = 1; e <= 501; ++e) t.SetLine(e + 1, ("e" + std::to_string(e)).c_str());
    struct Case {
      const char* name;
      uint32_t count, count2;   // 0: Count null; Count2 0: left as it is
      int rows;
      int separator;   // -1: none
    };
    // The rows build on one another, since a 0 for `count2` keeps the earlier value. "above 500"
    // still has the 3 from the row before it: 500 entries and a separator at row 3 make 501 rows.
    // "none" keeps 7 and yet shows no separator, because there are no entries to divide.
    const Case kCases[] = {
        {"no second group", 4, 0, 4, -1},
        {"five, two in the second group", 5, 2, 6, 2},
        {"all in the first group: the separator last", 3, 3, 4, 3},
        {"above 500", 600, 0, 501, 3},
        {"a second group larger than the count", 2, 7, 3, 2},
        {"none", 0, 0, 0, -1},
        {"again", 5, 2, 6, 2},
    };
    for (const Case& c : kCases) {
      SCOPED_TRACE(c.name);
      // A count of 0 in the table means a null Count, which is reached by clearing the member and
      // not by setting it to 0.
      if (c.count) t.SetNatural("setCount", c.count);
      else t.app->Invoke("clearCount", t.object);
      if (c.count2) t.SetNatural("setCount2", c.count2);
      t.app->Pump();
      QStandardItemModel* model = t.control->CompleterModel();
      QStringList shown;
      for (int r = 0; r < model->rowCount(); ++r) shown << model->index(r, 0).data().toString();
      SCOPED_TRACE(shown.join(QLatin1Char(',')).toStdString());
      ASSERT_EQ(c.rows, model->rowCount());
      int separator = -1;
      // A second separator turns the result into -2, which matches no case, so two separators
      // cannot pass for one.
      for (int r = 0; r < model->rowCount(); ++r)
        if (model->index(r, 0).data(Qt::AccessibleDescriptionRole).toString() == QStringLiteral("separator"))
          separator = separator < 0 ? r : -2;
      EXPECT_EQ(c.separator, separator);
      // `e` advances just on rows that hold an entry, so the texts have to run on without a gap
      // across the separator.
      for (int r = 0, e = 1; r < model->rowCount(); ++r) {
        if (r == separator) continue;
        EXPECT_EQ(QStringLiteral("e%1").arg(e++), model->index(r, 0).data().toString());
      }
    }
    // A choice leaves the field's text as typed; the completion role holds the prefix of the last update.
    t.SetLine(1, "typed");
    t.app->Pump();
    QStandardItemModel* model = t.control->CompleterModel();
    // The new count makes the model build its rows again, now with "typed" in the field, and that
    // text is what the role then returns.
    t.SetNatural("setCount", 3);
    t.app->Pump();
    EXPECT_EQ(QStringLiteral("typed"), model->index(0, 0).data(Qt::UserRole + 1).toString());
  });
}

TEST(CompleterTest, ABoxWithTheLineEditLookOpensItsFieldsCompleterOnAClick) {
  GuiTest_InChild([] {
    auto app = TextTest_Start();
    // The field is the box's content, and both need a count: the box 1 for its single content, the
    // field 1 for its single completer entry at label 2.
    Recno_Ref box = ContainerTest_Object(2, 0x400, 1), field = ContainerTest_Object(23, 0x1000, 2);
    ContainerTest_SetContent(*app, box, 1, field);
    ControlTest_SetNatural(*app, "setCount", box, 1);
    ContainerTest_SetLabelAt(*app, field, 2, "e1");
    ControlTest_SetNatural(*app, "setCount", field, 1);
    std::unique_ptr<Control_Instance> control(Control_CreateForWindow(box, true, nullptr));
    control->GetWidget()->show();
    app->Pump();
    auto* edit = control->GetWidget()->findChild<Control_LineEditInstance*>();
    ASSERT_NE(nullptr, edit);
    ASSERT_NE(nullptr, edit->completer());
    // Establishes that the popup is closed before the click, so that the last check shows the
    // click's effect.
    EXPECT_FALSE(edit->completer()->popup()->isVisible());
    // The click goes to the box's widget and not to the field, so the box has to pass it on.
    QTest::mouseClick(control->GetWidget(), Qt::LeftButton, Qt::NoModifier, QPoint(1, 1));
    EXPECT_TRUE(edit->completer()->popup()->isVisible());
  });
}

TEST(CompleterTest, AClickOpensThePopupOnlyWithACompleter) {
  {
    // 0x2000 lets a click open the popup, and 0x1000 provides the completer. The first round has a
    // click with nothing to open, which must do no harm.
    for (uint32_t flags : {0x2000u, 0x2000u | 0x1000u}) {
      SCOPED_TRACE(flags);
      GuiTest_InChild([&] {
      LineEditFixture t(23, flags, {}, flags);
      t.SetLine(2, "e1");
      t.SetNatural("setCount", 1);
      t.app->Pump();
      QTest::mouseClick(t.control.get(), Qt::LeftButton);
      // The completer is null in the first round, so it is tested before its popup is asked for.
      bool open = t.control->completer() && t.control->completer()->popup()->isVisible();
      EXPECT_EQ(flags & 0x1000u ? true : false, open);
      });
    }
  }
}

// --- the plain text edit ------------------------------------------------------------------

using TextEditFixture = TextFixture<Control_TextEditInstance>;

// Five lines "line1" .. "line5" from the application.
void FiveLines(TextEditFixture& t) {
  // The texts are set before the count, and a single pump then shows all five lines. Log() at the
  // end does that pump and drops what was logged.
  for (uint32_t j = 1; j <= 5; ++j) t.SetLine(j, ("line" + std::to_string(j)).c_str());
  t.SetNatural("setCount", 5);
  t.Log();
}

QStringList Blocks(QPlainTextEdit* edit) {
  QStringList blocks;
  // Walks the document's blocks, one per line. An empty document still has one block, so the list
  // is never empty and gives one empty string then.
  for (QTextBlock b = edit->document()->begin(); b.isValid(); b = b.next()) blocks << b.text();
  return blocks;
}

// An edit as the user makes it: the cursor selects from `from` to `to` (character positions), then the key.
void Edit(QPlainTextEdit* edit, int from, int to, Qt::Key key, const QString& text = QString()) {
  QTextCursor cursor = edit->textCursor();
  // The first call sets the anchor as well, and the second moves just the position. With `from`
  // equal to `to` nothing is selected and the cursor merely stands there.
  cursor.setPosition(from);
  cursor.setPosition(to, QTextCursor::KeepAnchor);
  // textCursor() returns a copy, so the selection takes effect in the edit only once it is set
  // back.
  edit->setTextCursor(cursor);
  QTest::keyClick(edit, key, Qt::NoModifier);
  (void)text;
}

struct BlockCase {
  const char* name;
  int from, to;        // the selection (positions in "line1\nline2\n...")
  Qt::Key key;
  // In an entry "I2,n" the 2 is the line that holds the edit and n the number of blocks added.
  // Removed blocks are logged as 1000000 plus their number, so 1000003 means that three went.
  const char* modeA;   // the application's log with Control_InsertRemove bound
  const char* modeB;   // and without
};

// "line1" starts at 0, "line2" at 6, "line3" at 12, "line4" at 18, "line5" at 24.
const BlockCase kBlockCases[] = {
    {"a character in line 3", 14, 14, Qt::Key_X, "T3=lixne3;", "T3=lixne3;"},
    {"Enter in the middle of line 2", 8, 8, Qt::Key_Return, "I2,1;T2=li;T3=ne2;",
     "T2=li;T3=ne2;T4=line3;T5=line4;T6=line5;"},
    {"the separator between lines 2 and 3", 11, 12, Qt::Key_Delete, "I2,1000001;T2=line2line3;",
     "T2=line2line3;T3=line4;T4=line5;V5;"},
    {"lines 2 to 4 with their separators", 6, 24, Qt::Key_Delete, "I2,1000003;T2=line5;",
     "T2=line5;V3;V4;V5;"},
};

TEST(TextEditTest, EditsComeBackAsBlockEvents) {
  for (bool modeA : {true, false}) {
    for (const BlockCase& c : kBlockCases) {
      SCOPED_TRACE(std::string(c.name) + (modeA ? " (mode A)" : " (mode B)"));
      GuiTest_InChild([&] {
        TextTest_Options options;
        options.insertRemove = modeA;
        TextEditFixture t(21, 0, options, static_cast<uint32_t>(&c - kBlockCases) + 1);
        FiveLines(t);
        // The positions in the table hold just for exactly these five lines, so a different start
        // ends the test here.
        ASSERT_EQ((QStringList{"line1", "line2", "line3", "line4", "line5"}), Blocks(t.control.get()));
        Edit(t.control.get(), c.from, c.to, c.key);
        std::string log = t.Log();
        EXPECT_EQ(modeA ? c.modeA : c.modeB, log);
        EXPECT_EQ(0, t.control->Pending());
        // Once the events are handled, the document shows the application's lines again: the texts it took
        // (Control_ChangeText writes them back), its count unchanged.
        QStringList lines{"line1", "line2", "line3", "line4", "line5"};
        // Replays the log's text entries on the original lines. For "T3=ne2;" the number is 3 and
        // the text "ne2", so lines[2] changes. The search goes on from the semicolon, and as the
        // texts have no capital T, it finds nothing but entries.
        for (size_t at = 0; (at = log.find('T', at)) != std::string::npos;) {
          size_t equals = log.find('=', at), end = log.find(';', at);
          int n = std::stoi(log.substr(at + 1, equals - at - 1));
          // The count is still 5 in the application, so a sixth line that was sent, such as
          // "T6=line5;", is not shown and must not be expected.
          if (n <= 5) lines[n - 1] = QString::fromStdString(log.substr(equals + 1, end - equals - 1));
          at = end;
        }
        EXPECT_EQ(lines, Blocks(t.control.get()));
        // The lengths the control keeps stay those of the document's blocks.
        QList<int32_t> lengths;
        // The lengths are those of the texts alone, without the separators between the blocks.
        for (const QString& block : Blocks(t.control.get())) lengths << static_cast<int32_t>(block.size());
        EXPECT_EQ(lengths, t.control->BlockLengths());
      });
    }
  }
}

TEST(TextEditTest, TheApplicationsLinesAreShownWithoutEventsBack) {
  GuiTest_InChild([] {
    TextEditFixture t(21);
    EXPECT_EQ(QStringList{QString()}, Blocks(t.control.get()));   // no count: one empty line
    FiveLines(t);
    t.SetLine(3, "changed");
    t.SetNatural("setCount", 7);
    t.SetLine(7, "seven");
    // A line break inside a line would be a block that no line stands for.
    t.SetLine(2, "two\nparts");
    t.app->Pump();
    EXPECT_EQ((QStringList{"line1", "two parts", "changed", "line4", "line5", "", "seven"}), Blocks(t.control.get()));
    // A smaller count takes the lines off the end, and the remaining ones keep their texts.
    t.SetNatural("setCount", 2);
    t.app->Pump();
    EXPECT_EQ((QStringList{"line1", "two parts"}), Blocks(t.control.get()));
    t.app->Invoke("clearCount", t.object);
    t.app->Pump();
    EXPECT_EQ(QStringList{QString()}, Blocks(t.control.get()));
    // None of the changes above came from the user. If the document's own change signals were
    // taken for edits, they would be in this log.
    EXPECT_EQ("", t.Log());
    // An empty document has one block of length 0, so the list of lengths has one entry and is not
    // empty.
    EXPECT_EQ((QList<int32_t>{0}), t.control->BlockLengths());
  });
}

TEST(TextEditTest, AChangedLineIsShownWhereverItStandsInALongText) {
  GuiTest_InChild([] {
    TextEditFixture t(21);
    for (uint32_t j = 1; j <= 300; ++j) t.SetLine(j, ("line" + std::to_string(j)).c_str());
    t.SetNatural("setCount", 300);
    t.app->Pump();
    ASSERT_EQ(300, t.control->document()->blockCount());
    // The middle, both ends and two neighbours, in no sorted order, so finding a line cannot lean
    // on the place of the one before.
    for (uint32_t j : {150u, 1u, 300u, 64u, 65u}) {
      SCOPED_TRACE(j);
      std::string text = "changed" + std::to_string(j);
      t.SetLine(j, text.c_str());
      // Pumped after each single change, so that each one has to be noticed for itself.
      t.app->Pump();
      EXPECT_EQ(QString::fromStdString(text), t.control->document()->findBlockByNumber(static_cast<int>(j - 1)).text());
    }
    EXPECT_EQ(QStringLiteral("line2"), t.control->document()->findBlockByNumber(1).text());
    EXPECT_EQ("", t.Log());
  });
}

TEST(TextEditTest, AfterACollectionEveryChunkIsReadAgain) {
  GuiTest_InChild([] {
    TextEditFixture t(21);
    for (uint32_t j = 1; j <= 200; ++j) t.SetLine(j, "line");
    t.SetNatural("setCount", 200);
    t.app->Pump();
    // Values do not outlive a collection, and neither do the chunks' dependency items.
    t.object = Recno_Ref();
    Run_CollectGarbage();
    t.object = ContainerTest_Object(21, 0, 1);
    t.app->Pump();
    // The lines are far apart, near the start, in the middle and near the end of the 200, so that
    // one part being read again is not enough.
    for (uint32_t j : {2u, 130u, 199u}) {
      t.SetLine(j, "after");
      t.app->Pump();
      EXPECT_EQ(QStringLiteral("after"), t.control->document()->findBlockByNumber(static_cast<int>(j - 1)).text()) << j;
    }
  });
}

TEST(TextEditTest, LinesTypedPastFiveHundredStayAndReachTheApplication) {
  GuiTest_InChild([] {
    TextTest_Options options;
    options.insertRemove = true;
    TextEditFixture t(21, 0, options);
    for (uint32_t j = 1; j <= 500; ++j) t.SetLine(j, "x");
    t.SetNatural("setCount", 500);
    t.app->Pump();
    t.Log();
    ASSERT_EQ(500, t.control->document()->blockCount());
    QTextCursor end = t.control->textCursor();
    end.movePosition(QTextCursor::End);
    t.control->setTextCursor(end);
    QTest::keyClick(t.control.get(), Qt::Key_Return);
    QTest::keyClick(t.control.get(), Qt::Key_Y);
    EXPECT_EQ("I500,1;T500=x;T501=;T501=y;", t.Log());
    // The application takes the new line into its count, and it is shown: no cap cuts it.
    t.SetNatural("setCount", 501);
    t.app->Pump();
    ASSERT_EQ(501, t.control->document()->blockCount());
    EXPECT_EQ(QStringLiteral("y"), t.control->document()->lastBlock().text());
  });
}

TEST(TextEditTest, AHeightLimitMakesTheControlExactlyThatManyLinesHigh) {
  GuiTest_InChild([] {
    TextEditFixture t(21);
    for (uint32_t j = 1; j <= 10; ++j) t.SetLine(j, "line");
    t.SetNatural("setCount", 10);
    t.SetNatural("setMaxRows", 3);
    t.app->Pump();
    // The document's margin, the rows at the font's line spacing, and 2 more. With a margin of 4
    // and a spacing of 15, three rows give 4 + 45 + 2 = 51 and two rows 36.
    auto expected = [&](int rows) {
      return static_cast<int>(t.control->document()->documentMargin()) + rows * t.control->fontMetrics().lineSpacing() + 2;
    };
    // Minimum and maximum are equal, so a layout can neither stretch nor squeeze the control.
    EXPECT_EQ(expected(3), t.control->minimumHeight());
    EXPECT_EQ(expected(3), t.control->maximumHeight());
    t.SetNatural("setCount", 1);
    t.app->Pump();
    // With a single line the height does not shrink to one row: two is the least, even though the
    // limit of 3 is not reached.
    EXPECT_EQ(expected(2), t.control->minimumHeight());
    EXPECT_EQ(expected(2), t.control->maximumHeight());
  });
}

TEST(TextEditTest, FindStepsOverTheSelectedMatchAndWrapsAround) {
  GuiTest_InChild([] {
    TextEditFixture t(21);
    t.SetLine(1, "abc x abc");
    t.SetLine(2, "abc");
    t.SetNatural("setCount", 2);
    t.app->Pump();
    struct Step {
      int32_t flags;
      int start;   // of the selection found; -1: nothing found, the cursor as before
    };
    // The matches start at 0 and 6 in the first line and at 10 in the second, behind nine
    // characters and the separator. Searching forward from 10 wraps to 0. With flag 1 the search
    // runs backward, from 0 around to 10 and then to 6. The steps share one cursor, so their order
    // matters.
    const Step kSteps[] = {{0, 0}, {0, 6}, {0, 10}, {0, 0}, {1, 10}, {1, 6}, {2, 10}};
    for (const Step& step : kSteps) {
      t.control->Find(QStringLiteral("abc"), step.flags);
      EXPECT_EQ(step.start, t.control->textCursor().selectionStart()) << step.flags;
    }
    // Both ends are compared, because a failed search must leave the selection itself and not just
    // the cursor.
    QTextCursor before = t.control->textCursor();
    t.control->Find(QStringLiteral("none"), 0);
    EXPECT_EQ(before.selectionStart(), t.control->textCursor().selectionStart());
    EXPECT_EQ(before.selectionEnd(), t.control->textCursor().selectionEnd());
  });
}

// --- events without an instance ------------------------------------------------------------

Input_Event Event(int32_t code, int32_t x, int32_t y) {
  // Builds an event that carries two numbers, with no modifier set. What `x` and `y` mean depends
  // on the code and on the object it is delivered to.
  Input_Event event;
  event.InitMouse(code, x, y, false, false, false, 0);
  return event;
}

TEST(TextEventTest, EventsForObjectsWithoutAnInstanceReachTheApplicationByType) {
  GuiTest_InChild([] {
    TextTest_Options options;
    options.insertRemove = true;
    auto app = TextTest_Start(options);
    // Just the objects are made and no controls, so the events have to be handled by what kind of
    // object they are for.
    Recno_Ref line = ContainerTest_Object(23, 0, 7), text = ContainerTest_Object(21, 0, 8);
    Input_Event typed, empty, key;
    // Indexes in events count from 0 and those in the log from 1: the text sent at 0 is logged as
    // "T1=free;" and the one at 2 as "T3=;".
    typed.InitText(0, "free");
    empty.InitText(2, "");
    key.InitKey('q', false, false, false);
    struct Case {
      const char* name;
      Recno_Ref object;
      Input_Event event;
      const char* log;
    };
    // Code 200011 has two meanings. For a line edit, 2 is the index of the chosen entry and gives
    // "A3;". For a text edit, the first number is the block and the second how many were added, or
    // removed when negative: 0 and -3 give "I1,1000003;".
    const Case kCases[] = {
        {"a line edit's text", line, typed, "T1=free;"},
        {"a line edit's empty text", line, empty, "T3=;"},
        {"a line edit's choice", line, Event(200011, 2, 0), "A3;"},
        {"a line edit's printable key: the widget's", line, key, ""},
        {"a line edit's Paste: the widget's", line, Event(200025, 0, 0), ""},
        {"a text edit's line", text, empty, "T3=;"},
        {"a text edit's inserted blocks", text, Event(200011, 1, 2), "I2,2;"},
        {"a text edit's removed blocks", text, Event(200011, 0, -3), "I1,1000003;"},
        {"a text edit's key", text, key, "Kq;"},
    };
    for (const Case& c : kCases) {
      SCOPED_TRACE(c.name);
      // Deliver returns true even for the events left to the widget, which produce no log, so the
      // log is what tells the cases apart.
      EXPECT_TRUE(Control_GetFoundry()->Deliver(nullptr, c.object, c.event, false));
      // Read without a pump: what these events report is in the log when Deliver returns.
      EXPECT_EQ(c.log, TextTest_TakeLog(*app));
    }
  });
}

TEST(TextEventTest, ABlockCountOfNoneIsAnInternalError) {
  // A block event has to add or remove something, so a count of 0 ends the program. The statement
  // runs in a process of its own, and its error output has to match the text given below.
  EXPECT_DEATH(
      {
        TextTest_Options options;
        options.insertRemove = true;
        auto app = TextTest_Start(options);
        Control_GetFoundry()->Deliver(nullptr, ContainerTest_Object(21, 0, 8), Event(200011, 1, 0), false);
      },
      "Error #7co");
}

// --- the sample ------------------------------------------------------------------------------

std::string Sample() {
  // The path starts at the source directory that the build defines, so the test does not depend on
  // the directory it is started from.
  std::ifstream in(std::string(ZUV_SOURCE_DIR) + "/samples/sample.txt");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The widget's own picture is in the window's, where the widget stands.
void ExpectInPicture(QWidget* window, QWidget* widget) {
  // Both pictures are brought to the same format, since the comparison below is between whole
  // images.
  QImage whole = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
  QImage own = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
  // The widget may sit several levels deep, so its corner is mapped to the window's coordinates
  // before the piece is cut out.
  QImage there = whole.copy(QRect(widget->mapTo(window, QPoint(0, 0)), widget->size()));
  // Two null images would compare equal, so a widget without any size could otherwise pass.
  EXPECT_FALSE(own.isNull());
  EXPECT_EQ(own, there);
  // The pictures are saved just on a mismatch, to show what differed.
  if (own != there) {
    GuiTest_SaveImage(whole, "window");
    GuiTest_SaveImage(own, "widget");
  }
}

TEST(TextSampleTest, TheSamplesWindowShowsALineEditAndAPlainTextEditBoundToTheirData) {
  GuiTest_InChild([] {
    GuiApp app(Sample(), {"WINDOW"});
    app.Pump();
    QMainWindow* window = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (auto* main = qobject_cast<QMainWindow*>(widget); main && main->isVisible()) window = main;
    ASSERT_NE(nullptr, window);
    // The two edits are found by their class, so they have to be somewhere below the main window,
    // however deep the layout puts them.
    auto* line = window->findChild<Control_LineEditInstance*>();
    auto* text = window->findChild<Control_TextEditInstance*>();
    ASSERT_NE(nullptr, line);
    ASSERT_NE(nullptr, text);
    EXPECT_TRUE(line->isVisible());
    EXPECT_TRUE(text->isVisible());
    EXPECT_EQ(QStringLiteral("Sample text"), line->text());
    EXPECT_EQ(QStringLiteral("Line 1\nLine 2\nLine 3"), text->toPlainText());
    ExpectInPicture(window, line);
    ExpectInPicture(window, text);
    // Typing reaches the application's data, which the fields then show.
    line->end(false);
    QTest::keyClicks(line, "!");
    // Block numbers count from 0, so 1 is the second line. The cursor is built on the document and
    // affects the edit once it is set below.
    QTextCursor cursor(text->document()->findBlockByNumber(1));
    cursor.movePosition(QTextCursor::EndOfBlock);
    text->setTextCursor(cursor);
    QTest::keyClicks(text, "?");
    // One pump handles both edits. Until then the application's data still has the old texts.
    app.Pump();
    AutoUnlocker frame;
    int32_t state = 0;
    // The name has one value for the whole application and is looked up with the global object.
    // The lines are looked up by their number, 2 for the second.
    Recno_Ref name = app.Column("name")->GetValueState(app.Holder("g")->GetGlobal(), nullptr, state);
    ASSERT_TRUE(name);
    EXPECT_EQ("Sample text!", name->StringValue().ToStd());
    Recno_Ref second = app.Column("line")->GetValueState(app.Holder("nat")->MakeNatural(2), nullptr, state);
    ASSERT_TRUE(second);
    EXPECT_EQ("Line 2?", second->StringValue().ToStd());
    // Just the second line may have changed, and the field has to show it after the application's
    // answer came back.
    EXPECT_EQ(QStringLiteral("Line 1\nLine 2?\nLine 3"), text->toPlainText());
  });
}

}  // namespace
