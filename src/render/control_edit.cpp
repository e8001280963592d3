// render/control_edit.cpp - the pop-up menu and the applied edit events of the one-line editors.
#include "render/control_edit.h"

#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>

#include "render/input.h"

void Control_ShowEditContextMenu(QLineEdit* edit, QContextMenuEvent* event) {
  QMenu* menu = edit->createStandardContextMenu();
  // Undo would bring back texts the application has since replaced; the menu's first three are Undo, Redo
  // and their separator (taken from the back so that the indexes stay valid).
  if (!edit->isReadOnly()) {
    QList<QAction*> actions = menu->actions();
    for (int i = 2; i >= 0; --i)
      if (i < actions.size()) menu->removeAction(actions[i]);
  }
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->popup(event->globalPos());
}

bool Control_ApplyEditEvent(QLineEdit* edit, const Input_Event& event) {
  switch (event.GetCode()) {
    case Input_Event::kCut: edit->cut(); return true;
    case Input_Event::kCopy: edit->copy(); return true;
    case Input_Event::kPaste: edit->paste(); return true;
    case Input_Event::kSelectAll: edit->selectAll(); return true;
    case Input_Event::kEnd: edit->end(false); return true;
    default: break;
  }
  if (!event.IsPrintable()) return false;
  edit->insert(QString(QChar(static_cast<char16_t>(event.GetCode()))));
  return true;
}
