// Drawing a table pane of 150 x 4000 text cells into an image through the
// printer frame, against the peer: the same grid lines, cell fills and texts
// drawn with plain QPainter calls into the same image, in the same run.
// The cells are small (8 x 4 pixels, gaps of 1 with a line) so that the
// whole table fits one image and every cell is drawn.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <cstdlib>
#include <memory>
#include <string>

#include "render/fonts.h"
#include "render/screen_q.h"
#include "render/widgets.h"
#include "type/gate.h"
#include "type/strings_.h"
#include "util/fastmem.h"

namespace {

constexpr uint32_t kColumns = 150, kRows = 4000, kWidth = 8, kHeight = 4, kGap = 1;
constexpr int kImageWidth = kColumns * (kWidth + kGap) - kGap, kImageHeight = kRows * (kHeight + kGap) - kGap;

template <class W>
class Plain final : public W {
 public:
  using W::W;
  void Update(const Recno_Ref&) override {}
};

class BenchPane final : public Pane {
 public:
  explicit BenchPane(Widget* root) { SetRoot(root); }
  uint8_t OnConsumeMouse(const String&, int32_t, int32_t) override { return 0; }
  uint8_t OnConsumeMouse2(const String&, int32_t, int32_t) override { return 0; }
  void Update(const Recno_Ref&) override {}
};

std::string CellText(uint32_t column, uint32_t row) { return std::to_string(row) + "," + std::to_string(column); }

std::unique_ptr<BenchPane> MakeTable() {
  AutoUnlocker frame;
  auto* table = new Plain<TableWidget>();
  table->SetColumnCount(kColumns);
  table->SetRowCount(kRows);
  table->SetColumnSpacing(kGap);
  table->SetRowSpacing(kGap);
  table->SetLineStyle(1);
  for (uint32_t c = 0; c < kColumns; ++c) table->SetColumnWidth(c, kWidth);
  for (uint32_t r = 0; r < kRows; ++r) {
    table->SetRowHeight(r, kHeight);
    for (uint32_t c = 0; c < kColumns; ++c) {
      auto* text = new Plain<TextWidget>(false, false);
      std::string value = CellText(c, r);
      text->SetText(String::FromBytes(value.data(), static_cast<uint32_t>(value.size())));
      table->SetCell(c, r, new BenchPane(text));
    }
  }
  return std::make_unique<BenchPane>(table);
}

QImage& Image() {
  static QImage image(kImageWidth, kImageHeight, QImage::Format_RGB32);
  return image;
}

void BM_TablePane(benchmark::State& state) {
  std::unique_ptr<BenchPane> pane = MakeTable();
  for (auto _ : state) {
    QPainter painter(&Image());
    Screen_Frame frame(&painter, nullptr);
    pane->Draw(frame);
  }
  state.SetItemsProcessed(state.iterations() * kColumns * kRows);
}

// The same picture: each cell filled and its text clipped to it, the lines through the gaps.
void BM_PlainPainter(benchmark::State& state) {
  std::vector<QString> texts;
  texts.reserve(kColumns * kRows);
  for (uint32_t r = 0; r < kRows; ++r)
    for (uint32_t c = 0; c < kColumns; ++c) texts.push_back(QString::fromStdString(CellText(c, r)));
  QFont font = Screen_GetFont(false, Screen_FontCode(""));
  for (auto _ : state) {
    QPainter painter(&Image());
    painter.setFont(font);
    QFontMetrics metrics(font, painter.device());
    int baseline = metrics.leading() + metrics.ascent();
    for (uint32_t r = 0; r < kRows; ++r) {
      int y = static_cast<int>(r * (kHeight + kGap));
      for (uint32_t c = 0; c < kColumns; ++c) {
        int x = static_cast<int>(c * (kWidth + kGap));
        QRect cell(x, y, kWidth, kHeight);
        painter.save();
        painter.setClipRect(cell);
        painter.fillRect(cell, Qt::white);
        painter.setPen(Qt::black);
        painter.drawText(x, y + baseline, texts[r * kColumns + c]);
        painter.restore();
        if (c + 1 < kColumns) painter.fillRect(x + kWidth, y, 1, kHeight + (r + 1 < kRows ? kGap : 0), Qt::black);
        if (r + 1 < kRows) painter.fillRect(x, y + kHeight, kWidth, 1, Qt::black);
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * kColumns * kRows);
}

BENCHMARK(BM_TablePane)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PlainPainter)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  Gate_Application<QApplication> application(argc, argv);
  FastMemory_Main::Init();
  FastMemory_Transient::Init();
  FastMemory_Startup::Init();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
