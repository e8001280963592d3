// One character typed into a rich text edit of 500 paragraphs, the whole road: the document's change
// notice, the changed paragraph's HTML compared with the stored one, the one text event, the application's
// Control_ChangeText and the refresh that compares the elements again. The peer in the same run is
// the same keystroke in a plain QTextEdit holding the same document; the goal is at most 3x, with
// exactly one event sent per keystroke (the counter "events").
//
// A paragraph that has grown past 200 characters is left for the next one, in both: setting the text
// again would not shorten the rich text's paragraph (its application keeps what was typed), and the
// layout of a whole new text would be paid in the timed keystrokes after it.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QKeyEvent>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>

#include <cctype>
#include <cstdlib>
#include <memory>
#include <string>

#include "benchgui.h"
#include "render/control_factory.h"
#include "render/control_richtext.h"
#include "render/guiapp.h"
#include "render/textapp.h"

namespace {

constexpr int kParagraphs = 500;
GuiApp* app = nullptr;

void StartApplication() {
  if (app) return;
  Bench_StartGui("richtext");
  TextTest_Options options;
  options.insertRemove = true;
  app = TextTest_Start(options).release();
}

// At the end of a paragraph in the middle part of the text; `next` moves on to the paragraph after the
// cursor's (from the last of the middle part back to the first), so that no paragraph grows past a line
// or two and the text need not be set again.
void PlaceInTheMiddle(QTextEdit* edit, bool next = false) {
  int at = kParagraphs / 2;
  if (next) {
    at = edit->textCursor().blockNumber() + 1;
    if (at >= kParagraphs * 3 / 4) at = kParagraphs / 4;
  }
  QTextCursor cursor(edit->document()->findBlockByNumber(at));
  cursor.movePosition(QTextCursor::EndOfBlock);
  edit->setTextCursor(cursor);
}

// The calls in the application's log: entries "T<n>=<text>;", "I<n>,<m>;" and the like, each after a ";".
int64_t CallsIn(const std::string& log) {
  int64_t calls = 0;
  for (size_t at = 0; at < log.size(); ++at) {
    bool starts = at == 0 || log[at - 1] == ';';
    if (starts && at + 1 < log.size() && std::isupper(static_cast<unsigned char>(log[at])) &&
        std::isdigit(static_cast<unsigned char>(log[at + 1])))
      ++calls;
  }
  return calls;
}

void Type(QTextEdit* edit) {
  QKeyEvent press(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
  QApplication::sendEvent(edit, &press);
}

void BM_RichTextKeystroke(benchmark::State& state) {
  StartApplication();
  Recno_Ref object = ContainerTest_Object(29, 0, 1);
  std::string element = std::string("p") + '\0' + "a paragraph of the text";
  for (uint32_t j = 1; j <= kParagraphs; ++j) {
    AutoUnlocker frame;
    ControlTest_SetAt(*app, "setLabelAt", "cns", object, j,
                      Control_BuilderOf(kControl_StringBuilder)
                          ->MakeString(String::FromBytes(element.data(), static_cast<uint32_t>(element.size()))));
  }
  ControlTest_SetNatural(*app, "setCount", object, kParagraphs);
  std::unique_ptr<Control_RichTextEditInstance> edit(
      dynamic_cast<Control_RichTextEditInstance*>(Control_CreateForWindow(object, true, nullptr)));
  edit->resize(600, 400);
  edit->show();
  app->Pump();
  PlaceInTheMiddle(edit.get());
  TextTest_TakeLog(*app);
  int64_t events = 0;
  for (auto _ : state) {
    Type(edit.get());
    app->Pump();
    // The application's log of the calls, counted and emptied outside the timing.
    state.PauseTiming();
    std::string log = TextTest_TakeLog(*app);
    events += CallsIn(log);
    state.ResumeTiming();
    if (edit->textCursor().positionInBlock() > 200) {
      state.PauseTiming();
      PlaceInTheMiddle(edit.get(), true);
      state.ResumeTiming();
    }
  }
  state.counters["events"] = benchmark::Counter(static_cast<double>(events), benchmark::Counter::kAvgIterations);
  edit.reset();
  app->Pump();
}

void BM_PlainQTextEditKeystroke(benchmark::State& state) {
  StartApplication();
  QTextEdit edit;
  std::string html;
  for (int j = 0; j < kParagraphs; ++j) html += "<p>a paragraph of the text</p>";
  edit.setHtml(QString::fromStdString(html));
  edit.resize(600, 400);
  edit.show();
  QApplication::processEvents();
  PlaceInTheMiddle(&edit);
  for (auto _ : state) {
    Type(&edit);
    QApplication::processEvents();
    if (edit.textCursor().positionInBlock() > 200) {
      state.PauseTiming();
      PlaceInTheMiddle(&edit, true);
      state.ResumeTiming();
    }
  }
}

// The document's whole HTML, which a keystroke used to export to find its change: the scale of what
// the changed blocks' HTML saves.
void BM_DocumentToHtml(benchmark::State& state) {
  StartApplication();
  QTextEdit edit;
  std::string html;
  for (int j = 0; j < kParagraphs; ++j) html += "<p>a paragraph of the text</p>";
  edit.setHtml(QString::fromStdString(html));
  for (auto _ : state) benchmark::DoNotOptimize(edit.document()->toHtml());
}

BENCHMARK(BM_RichTextKeystroke)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainQTextEditKeystroke)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DocumentToHtml)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // The run's stop hooks are not needed at the end of the process.
  std::_Exit(0);
}
