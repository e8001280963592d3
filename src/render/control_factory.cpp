// render/control_factory.cpp - the control factory.
#include "render/control_factory.h"

#include "render/control.h"
#include "render/control_browser.h"
#include "render/control_button.h"
#include "render/control_calendar.h"
#include "render/control_combobox.h"
#include "render/control_container.h"
#include "render/control_custom.h"
#include "render/control_datetime.h"
#include "render/control_label.h"
#include "render/control_lineedit.h"
#include "render/control_pages.h"
#include "render/control_popup.h"
#include "render/control_richtext.h"
#include "render/control_scrollbar.h"
#include "render/control_spinbox.h"
#include "render/control_splitter.h"
#include "render/control_state.h"
#include "render/control_table.h"
#include "render/control_columnview.h"
#include "render/control_tabbar.h"
#include "render/control_textedit.h"
#include "render/control_toolbutton.h"
#include "render/control_tree.h"
#include "render/control_webview.h"

// Builds the control instance for an object: the type code selects the class, and the finished
// instance is refreshed before it is handed back. Control_CreateForWindow runs the same path with
// the custom flag fixed to true. Of the two flags, topLevel reaches only codes 2 and 3, and custom
// reaches only the default branch, so other kinds ignore them.
Control_Instance* Control_Create(const Recno_Ref& object, bool topLevel, QWidget* parent, bool custom) {
  // The frame must stand before the type is read and lasts until the return, so it also covers the
  // strings made during Refresh.
  AutoUnlocker frame;   // the constructors' plain reads make Strings
  Recno_Ref type = Control_Evaluate(kControl_Type, object);
  Control_Instance* instance = nullptr;
  // A null type is turned into 0, which has no case and so falls to the default, as do 26 and
  // codes above 30. A new kind needs its own case here, or its objects silently become custom
  // controls.
  switch (type ? type->ConstantValue() : 0) {
    case 1: instance = new Control_SplitterInstance(object, parent); break;
    case 2: instance = new Control_BoxInstance(object, topLevel, parent); break;
    case 3: instance = new Control_GridInstance(object, topLevel, parent); break;
    case 4: instance = new Control_TabInstance(object, parent); break;
    case 5: instance = new Control_GroupInstance(object, parent); break;
    case 6: instance = new Control_SpaceInstance(object, parent); break;
    case 7: instance = new Control_VariantInstance(object, parent); break;
    case 8: instance = new Control_LabelInstance(object, parent); break;
    case 9: instance = new Control_TreeInstance(object, parent); break;
    case 10: instance = new Control_TableInstance(object, parent); break;
    case 11: instance = new Control_DateTimeEditInstance(object, parent); break;
    // This kind and code 25 come from creation functions instead of a constructor call. Their
    // result is used without a test below, so they must not answer null.
    case 12: instance = Control_CreateCalendar(object, parent); break;
    case 13: instance = new Control_ComboBoxInstance(object, parent); break;
    case 14: instance = new Control_CheckBoxInstance(object, parent); break;
    case 15: instance = new Control_ProgressBarInstance(object, parent); break;
    case 16: instance = new Control_SpinBoxInstance(object, parent); break;
    case 17: instance = new Control_RadioButtonInstance(object, parent); break;
    case 18: instance = new Control_PushButtonInstance(object, parent); break;
    case 19: instance = new Control_ButtonBoxInstance(object, parent); break;
    case 20: instance = new Control_ToolButtonInstance(object, parent); break;
    case 21: instance = new Control_TextEditInstance(object, parent); break;
    case 22: instance = new Control_ScrollBarInstance(object, parent); break;
    case 23: instance = new Control_LineEditInstance(object, parent); break;
    case 24: instance = new Control_ColumnInstance(object, parent); break;
    case 25: instance = Control_CreateWebView(object, parent); break;
    case 27: instance = new Control_TabBarInstance(object, parent); break;
    case 28: instance = new Control_TextBrowserInstance(object, parent); break;
    case 29: instance = new Control_RichTextEditInstance(object, parent); break;
    case 30: instance = new Control_CustomPopupButtonInstance(object, parent); break;
    default: instance = new Control_CustomInstance(object, parent, custom); break;
  }
  // One call serves all the kinds, and it comes after the constructor has finished, so the refresh
  // works on a complete object.
  instance->Refresh();
  return instance;
}

// Passing true matters only for objects that end up as custom controls; for each other code the
// result equals a direct Control_Create call.
Control_Instance* Control_CreateForWindow(const Recno_Ref& object, bool topLevel, QWidget* parent) {
  return Control_Create(object, topLevel, parent, true);
}
