// The main window's first paint: a main window of 10^3 shown instances (a menu bar of 350 items, a tool
// bar of 500 and a button box of 150 push buttons, the limits of the kinds built so far) made from a
// bytecode application through Window_Create, bound, shown and painted once, against the same widget
// tree made directly with Qt calls in the same run (the peer: no bytecode, no binding).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QMainWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QToolBar>
#include <QToolButton>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "benchgui.h"
#include "render/control_bind.h"
#include "render/menu.h"
#include "render/window.h"
#include "render/windowapp.h"

namespace {

// The counts add up to 350 + 500 + 150 = 1000 instances, and both benchmarks build from them, so a
// change here keeps the two trees the same size.
constexpr uint32_t kMenuItems = 350, kToolItems = 500, kButtons = 150;

std::string directory;
GuiApp* app = nullptr;

// Packs both arguments into one value of the pair holder named by `pair`, since Invoke takes a
// single argument. A setter that fails ends the process, so a half-filled window is never timed.
void Set(const char* setter, const char* pair, const Recno_Ref& first, const Recno_Ref& second) {
  AutoUnlocker frame;
  if (!app->Invoke(setter, app->Holder(pair)->MakePair(first, second))) std::abort();
}

// Each benchmark calls this first, so either can run alone under a filter; a non-null `app` makes
// later calls return at once.
void StartApplication() {
  if (app) return;
  directory = Bench_StartGui("window");
  // The appended nodes tie menu 1 to the menu bar and menu 2 to the tool bar; the loops below fill
  // these same two menus.
  std::string description = WindowTest_Application() + R"(
  barMenu: node 84 ref win ref menu nat 1
  node 69 ref barMenu str "Window_MenuBar"
  toolMenu: node 84 ref win ref menu nat 2
  node 69 ref toolMenu str "Window_ToolBar"
)";
  app = new GuiApp(description);
  HolderRunTime_Base* nat = app->Holder("nat");
  HolderRunTime_Base* menu = app->Holder("menu");
  AutoUnlocker frame;
  auto menuAt = [&](uint32_t m, uint32_t i) { return app->Holder("mn")->MakePair(menu->MakeNatural(m), nat->MakeNatural(i)); };
  Set("setItemCount", "mn", menu->MakeNatural(1), nat->MakeNatural(kMenuItems));
  // Item i of menu 1 is menu 1000 + i, so 1001 to 1350; the tool bar's items are 2001 to 2500. The
  // ranges must not overlap, or the bars would share items.
  for (uint32_t i = 1; i <= kMenuItems; ++i) Set("setItemAt", "mnm", menuAt(1, i), menu->MakeNatural(1000 + i));
  Set("setItemCount", "mn", menu->MakeNatural(2), nat->MakeNatural(kToolItems));
  for (uint32_t i = 1; i <= kToolItems; ++i) Set("setItemAt", "mnm", menuAt(2, i), menu->MakeNatural(2000 + i));
  Recno_Ref box = ControlTest_Object(19, 1);
  if (!ControlTest_SetNatural(*app, "setCount", box, kButtons)) std::abort();
  for (uint32_t i = 1; i <= kButtons; ++i)
    if (!ControlTest_SetAt(*app, "setContent", "cnc", box, i, ControlTest_Object(18, i))) std::abort();
  Set("setWContent", "wc", app->Holder("win")->MakeNatural(1), box);
  app->Pump();
}

// Outside a running event loop processEvents does not deliver deferred deletes, so they are sent
// explicitly first. Otherwise discarded widgets would pile up across iterations.
void Flush() {
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QCoreApplication::processEvents();
}

// The peer: the same tree as the window module leaves it, shown and painted once.
void BM_QtMainWindow(benchmark::State& state) {
  StartApplication();
  for (auto _ : state) {
    auto window = std::make_unique<QMainWindow>();
    auto* bar = new QMenuBar(window.get());
    for (uint32_t i = 0; i < kMenuItems; ++i) bar->addAction(new QAction(bar));
    window->setMenuBar(bar);
    auto* tools = new QToolBar(window.get());
    tools->setMovable(false);
    tools->setFloatable(false);
    for (uint32_t i = 0; i < kToolItems; ++i) {
      auto* button = new QToolButton(tools);
      button->setAutoRaise(true);
      button->setFocusPolicy(Qt::NoFocus);
      button->setDefaultAction(new QAction(button));
      tools->addWidget(button);
    }
    window->addToolBar(tools);
    auto* box = new QDialogButtonBox;
    for (uint32_t i = 0; i < kButtons; ++i) {
      auto* button = new QPushButton(QStringLiteral("&Save"));
      // Must follow the text: the "&S" there sets Alt+S as the shortcut, which this call replaces.
      button->setShortcut(QKeySequence::fromString("Ctrl+S", QKeySequence::PortableText));
      box->addButton(button, QDialogButtonBox::AcceptRole);
    }
    window->setCentralWidget(box);
    window->setWindowTitle(QStringLiteral("[*]"));
    window->show();
    // repaint() paints before it returns, which keeps the paint inside the timed part; update()
    // would only post it.
    window->repaint();
    state.PauseTiming();
    window.reset();
    Flush();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_QtMainWindow)->Unit(benchmark::kMillisecond);

// There is no show() call here: Window_Create has to return a visible window, and `shown` equals
// the iteration count only if it did each time.
void BM_MainWindowInstance(benchmark::State& state) {
  StartApplication();
  Recno_Ref object = app->Holder("win")->MakeNatural(1);
  int shown = 0, buttons = 0, toolButtons = 0;
  qsizetype menuItems = 0;
  for (auto _ : state) {
    QWidget* widget;
    {
      AutoUnlocker frame;
      widget = Window_Create(object, 1000000, 1000000, 0, 0, 0, nullptr);
    }
    widget->repaint();
    shown += widget->isVisible();
    state.PauseTiming();
    buttons = static_cast<int>(widget->findChildren<QPushButton*>().size());
    // The search is recursive and also finds Qt's own extension buttons, so this count can exceed
    // 500.
    toolButtons = static_cast<int>(widget->findChildren<QToolButton*>().size());
    menuItems = static_cast<QMainWindow*>(widget)->menuBar()->actions().size();
    state.ResumeTiming();
    state.PauseTiming();
    {
      AutoUnlocker frame;
      // Disposal goes by object, and the next iteration creates a window for the same object
      // again, so this and the flush must come first. `widget` must not be used afterwards.
      Window_Dispose(object);
    }
    Flush();
    state.ResumeTiming();
  }
  state.counters["shown"] = shown;
  state.counters["buttons"] = buttons;
  state.counters["toolButtons"] = toolButtons;
  state.counters["menuItems"] = static_cast<double>(menuItems);
}
BENCHMARK(BM_MainWindowInstance)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Has to be explicit and come before _Exit, which runs no destructors or exit handlers.
  std::filesystem::remove_all(directory);
  std::_Exit(0);
}
