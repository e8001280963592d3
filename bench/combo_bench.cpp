// The combo box of 1500 items: made from its Control object and shown (every item's text, image and
// colour read through the application), against a plain QComboBox filled with the same texts and shown
// in the same run (the peer). The goal is at most three times the peer.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QComboBox>
#include <QStringList>
#include <QWidget>

#include <cstdlib>
#include <memory>
#include <string>

#include "benchgui.h"
#include "render/control_combobox.h"
#include "render/control_factory.h"
#include "render/guiapp.h"
#include "render/valueapp.h"

namespace {

constexpr uint32_t kItems = 1500;
GuiApp* app = nullptr;
QWidget* window = nullptr;   // a shown parent, so that the boxes' first state update is not deferred
QStringList texts;

Recno_Ref Combo() { return ContainerTest_Object(13, 0, 1); }

void StartApplication() {
  if (app) return;
  Bench_StartGui("combo");
  app = StartValues().release();
  for (uint32_t i = 1; i <= kItems; ++i) {
    std::string text = "Item number " + std::to_string(i);
    ContainerTest_SetLabelAt(*app, Combo(), i, text.c_str());
    texts.append(QString::fromStdString(text));
  }
  ControlTest_SetNatural(*app, "setCount", Combo(), kItems);
  window = new QWidget;   // lives as long as the process
  window->show();
  app->Pump();
}

void BM_ComboBoxControl(benchmark::State& state) {
  StartApplication();
  for (auto _ : state) {
    std::unique_ptr<Control_Instance> combo(Control_Create(Combo(), false, window, true));
    combo->GetWidget()->show();
    benchmark::DoNotOptimize(combo->GetWidget()->sizeHint());
    state.counters["items"] = combo->AsComboBox()->count();
  }
}

void BM_PlainComboBox(benchmark::State& state) {
  StartApplication();
  for (auto _ : state) {
    auto combo = std::make_unique<QComboBox>(window);
    combo->addItems(texts);
    combo->show();
    benchmark::DoNotOptimize(combo->sizeHint());
    state.counters["items"] = combo->count();
  }
}

BENCHMARK(BM_ComboBoxControl)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainComboBox)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // The run's stop hooks are not needed at the end of the process.
  std::_Exit(0);
}
