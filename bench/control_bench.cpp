// Push buttons: 10^3 control instances made, bound and first shown in one box from a bytecode
// application, against the same 10^3 QPushButtons made directly in the same run (the peer). The
// "refreshed" counter of the last benchmark is the number of widgets one label change refreshes.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "benchgui.h"
#include "events/depend.h"
#include "render/control.h"
#include "render/control_button.h"
#include "render/control_factory.h"
#include "render/controlapp.h"
#include "render/guiapp.h"

namespace {

constexpr int kButtons = 1000;

std::string directory;
GuiApp* app = nullptr;

void StartApplication() {
  if (app) return;
  directory = Bench_StartGui("control");
  Control_InstallHooks();
  app = new GuiApp(kControlApplication);
}

// The peer: the buttons as the control instances leave them (text, shortcut, auto-default, tool tip,
// enabled, default) in one box, shown.
void BM_QPushButtons(benchmark::State& state) {
  StartApplication();
  for (auto _ : state) {
    auto box = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(box.get());
    for (int i = 0; i < kButtons; ++i) {
      auto* button = new QPushButton(box.get());
      button->setAutoDefault(true);
      button->setText("&Save");
      button->setShortcut(QKeySequence::fromString("Ctrl+S", QKeySequence::PortableText));
      button->setToolTip(QString());
      button->setDefault(false);
      button->setEnabled(true);
      layout->addWidget(button);
    }
    box->show();
    QCoreApplication::processEvents();
    state.PauseTiming();
    box.reset();
    QCoreApplication::processEvents();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_QPushButtons)->Unit(benchmark::kMillisecond);

// The objects (18, (n, n)) of the application, each shown by a push-button control.
std::unique_ptr<QWidget> ControlBox(std::vector<Control_Instance*>& controls) {
  auto box = std::make_unique<QWidget>();
  auto* layout = new QVBoxLayout(box.get());
  for (int i = 1; i <= kButtons; ++i) {
    Control_Instance* control = Control_Create(ControlTest_Object(18, static_cast<uint32_t>(i)), false, box.get(), true);
    layout->addWidget(control->GetWidget());
    controls.push_back(control);
  }
  box->show();
  QCoreApplication::processEvents();
  return box;
}

void BM_PushButtonControls(benchmark::State& state) {
  StartApplication();
  for (auto _ : state) {
    std::vector<Control_Instance*> controls;
    std::unique_ptr<QWidget> box = ControlBox(controls);
    state.PauseTiming();
    box.reset();   // the controls are the box's Qt children
    QCoreApplication::processEvents();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_PushButtonControls)->Unit(benchmark::kMillisecond);

// One label change among the 10^3: the refresh that follows, and how many instances it refreshes.
void BM_OneLabelChange(benchmark::State& state) {
  StartApplication();
  std::vector<Control_Instance*> controls;
  std::unique_ptr<QWidget> box = ControlBox(controls);
  app->Pump();
  int round = 0;
  size_t dirty = 0;
  Recno_Ref object = ControlTest_Object(18, kButtons / 2);
  for (auto _ : state) {
    std::string text = "Label " + std::to_string(++round);
    ControlTest_SetText(*app, "setLabel", object, text.c_str());
    // The change propagates and its items are recalculated: the objects whose instances read it go dirty.
    Depend_Flush();
    Depend_Recalculate();
    dirty = Control_GetFoundry()->DirtyCount();
    app->Pump();
  }
  state.counters["refreshed"] = static_cast<double>(dirty);
  int changed = 0;
  for (Control_Instance* control : controls)
    changed += static_cast<QPushButton*>(control->GetWidget())->text().startsWith("Label");
  state.counters["changed"] = changed;
  box.reset();
  QCoreApplication::processEvents();
}
BENCHMARK(BM_OneLabelChange)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // The run's stop hooks are not needed at the end of the process; the directory goes.
  std::filesystem::remove_all(directory);
  std::_Exit(0);
}
