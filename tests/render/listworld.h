// tests/render/listworld.h - what the list and list painting tests set up alike: one list application with the
// lists a test makes, each watched by the model tester, and the bundled sample's main window and its picture.
//
// ListTest_World owns the application (its text is the test's: the list application or a variant of it) and
// the lists it made, which go before the models stop. Every model and proxy runs under
// QAbstractItemModelTester in its fatal mode.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QImage>
#include <QMainWindow>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "render/control_factory.h"
#include "render/control_list.h"
#include "render/control_tree.h"
#include "render/guiapp.h"
#include "render/guitest.h"
#include "render/listapp.h"
#include "render/model_bind.h"

class ListTest_World {
 public:
  explicit ListTest_World(const std::string& text) : owned(Start(text)), app(*owned), values(app) {}
  ~ListTest_World() {
    lists.clear();
    Model_Stop();
  }

  // The object's control as a `T`, shown at the size and refreshed until quiet; the test stops when it is none.
  template <class T>
  T* Make(const Recno_Ref& object, int width = 400, int height = 300) {
    Control_Instance* control = Control_Create(object, false, nullptr, true);
    auto* list = dynamic_cast<T*>(control);
    if (!list) {
      Recno_Ref type = Control_Evaluate(kControl_Type, object);
      AutoUnlocker frame;
      std::fprintf(stderr, "not a %s: %s %s type %s\n", typeid(T).name(), typeid(*control).name(),
                   object->Text().ToStd().c_str(), type ? type->Text().ToStd().c_str() : "null");
      std::abort();
    }
    lists.emplace_back(control);
    Watch(list);
    list->resize(width, height);
    list->show();
    app.Pump();
    return list;
  }
  Control_TreeInstance* Tree(const Recno_Ref& object, int width = 400, int height = 300) {
    return Make<Control_TreeInstance>(object, width, height);
  }
  static void Watch(Control_ListInstance* list) {
    new QAbstractItemModelTester(list->GetModel(), QAbstractItemModelTester::FailureReportingMode::Fatal,
                                 list->GetModel());
    if (list->GetProxy())
      new QAbstractItemModelTester(list->GetProxy(), QAbstractItemModelTester::FailureReportingMode::Fatal,
                                   list->GetProxy());
  }
  // The control object with `columns` columns (Control_Count2) over the rows 1 .. rows (see ListTest_App::SetRows).
  Recno_Ref List(const Recno_Ref& control, uint32_t columns, uint32_t rows) {
    values.SetNatural("Count2", control, columns);
    values.SetRows(control, rows);
    return control;
  }
  // Whether the event method last got exactly this argument.
  bool Got(const char* event, const Recno_Ref& control, const Recno_Ref& argument) const {
    AutoUnlocker frame;
    Recno_Ref last = values.Last(event, control);
    return last && argument && last->IsEqual(*argument);
  }

  std::unique_ptr<GuiApp> owned;
  GuiApp& app;
  ListTest_App values;
  std::vector<std::unique_ptr<Control_Instance>> lists;

 private:
  static std::unique_ptr<GuiApp> Start(const std::string& text) {
    Control_InstallHooks();
    Model_InstallHooks();
    return std::make_unique<GuiApp>(text);
  }
};

// The visible main window of the running application; none when there is none.
inline QMainWindow* ListTest_SampleWindow() {
  QMainWindow* window = nullptr;
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (auto* main = qobject_cast<QMainWindow*>(widget); main && main->isVisible()) window = main;
  return window;
}

// Whether the window's picture holds the widget as the widget draws itself (a failure keeps both pictures).
inline testing::AssertionResult ListTest_ShowsAsDrawn(QWidget* window, const QImage& picture, QWidget* widget) {
  QImage drawn = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
  QPoint at = widget->mapTo(window, QPoint(0, 0));
  QImage part = picture.copy(QRect(at * picture.devicePixelRatio(), drawn.size())).convertToFormat(QImage::Format_RGB32);
  if (part == drawn) return testing::AssertionSuccess();
  return testing::AssertionFailure() << widget->metaObject()->className() << " differs from its place in the picture: "
                                     << GuiTest_SaveImage(drawn, widget->metaObject()->className());
}
