// One character typed into a plain text edit of N lines, the whole road: Qt's change notice, the text
// event, the application's Control_ChangeText, and the refresh that compares the lines again. The
// peer in the same run is the edit of 10^2 lines; the goal is that the cost per keystroke grows less
// than 2x from 10^2 to 10^4 lines.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QKeyEvent>
#include <QTextBlock>
#include <QTextCursor>

#include <cstdlib>
#include <memory>
#include <string>

#include "benchgui.h"
#include "render/control_factory.h"
#include "render/control_textedit.h"
#include "render/guiapp.h"
#include "render/textapp.h"

namespace {

GuiApp* app = nullptr;

void StartApplication() {
  if (app) return;
  Bench_StartGui("textedit");
  TextTest_Options options;
  options.insertRemove = true;
  app = TextTest_Start(options).release();
}

void BM_TypeOneCharacter(benchmark::State& state) {
  StartApplication();
  auto lines = static_cast<uint32_t>(state.range(0));
  Recno_Ref object = ContainerTest_Object(21, 0, lines);
  for (uint32_t j = 1; j <= lines; ++j) ContainerTest_SetLabelAt(*app, object, j, "a line of the text");
  ControlTest_SetNatural(*app, "setCount", object, lines);
  std::unique_ptr<Control_TextEditInstance> edit(
      dynamic_cast<Control_TextEditInstance*>(Control_CreateForWindow(object, true, nullptr)));
  edit->show();
  app->Pump();
  // Typing in the middle line, at its end.
  QTextCursor cursor(edit->document()->findBlockByNumber(static_cast<int>(lines / 2)));
  cursor.movePosition(QTextCursor::EndOfBlock);
  edit->setTextCursor(cursor);
  for (auto _ : state) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
    QApplication::sendEvent(edit.get(), &press);
    app->Pump();
    // Lines grow to a few hundred characters over a run; start the line again now and then.
    if (edit->textCursor().positionInBlock() > 200) {
      state.PauseTiming();
      ContainerTest_SetLabelAt(*app, object, lines / 2 + 1, "a line of the text");
      app->Pump();
      QTextCursor again(edit->document()->findBlockByNumber(static_cast<int>(lines / 2)));
      again.movePosition(QTextCursor::EndOfBlock);
      edit->setTextCursor(again);
      state.ResumeTiming();
    }
  }
  state.counters["blocks"] = edit->document()->blockCount();
  edit.reset();
  app->Pump();
}

BENCHMARK(BM_TypeOneCharacter)->Arg(100)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // The run's stop hooks are not needed at the end of the process.
  std::_Exit(0);
}
