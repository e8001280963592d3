// The text controls: the edit events the one-line editors share, the line edit with its completer and
// the plain text edit, through real applications.
#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>

#include <string>

#include "render/control_edit.h"
#include "render/guitest.h"
#include "render/input.h"

namespace {

TEST(EditEventTest, TheEditAppliesItsEventsAndTypesOnlyPrintableCharacters) {
  GuiTest_InChild([] {
    GuiTest_EnsureApplication();
    struct Case {
      const char* name;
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
      if (c.code == 200029) {
        EXPECT_EQ(QStringLiteral("abc"), edit.selectedText());
      }
    }
    // Copy and Paste go through the clipboard.
    QLineEdit from, to;
    from.setText(QStringLiteral("copied"));
    from.selectAll();
    Input_Event copy, paste;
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
    for (bool readOnly : {false, true}) {
      SCOPED_TRACE(readOnly);
      QLineEdit edit;
      edit.setText(QStringLiteral("abc"));
      edit.setReadOnly(readOnly);
      QMenu* reference = edit.createStandardContextMenu();
      QStringList expected;
      for (QAction* action : reference->actions()) expected << action->text();
      delete reference;
      if (!readOnly) expected = expected.mid(3);
      QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(1, 1), QPoint(1, 1));
      Control_ShowEditContextMenu(&edit, &event);
      QMenu* shown = nullptr;
      for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* menu = qobject_cast<QMenu*>(widget); menu && menu->isVisible()) shown = menu;
      ASSERT_NE(nullptr, shown);
      QStringList texts;
      for (QAction* action : shown->actions()) texts << action->text();
      EXPECT_EQ(expected, texts);
      EXPECT_TRUE(shown->testAttribute(Qt::WA_DeleteOnClose));
      shown->close();
      QApplication::processEvents();
    }
  });
}

}  // namespace
