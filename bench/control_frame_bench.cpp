// A custom control's pane of 10^4 shapes painted through the control frame,
// against the peer: the same shapes drawn with plain QPainter calls into the
// same image, in the same run. The pane is an overlay of 10^4 layers, each a
// polygon, an ellipse or a pie outlined one pixel wide, as the toolkit
// builds it from an application's Pane records; the frame is transparent,
// as every custom control's is.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <cstdlib>
#include <memory>
#include <vector>

#include "render/control_frame.h"
#include "render/widgets.h"
#include "type/strings_.h"
#include "util/fastmem.h"

namespace {

// The shapes' extent is limited to kSize by the constants in MakeShapes, so changing kSize alone
// moves the layers' corners and sizes but not the outlines inside them.
constexpr uint32_t kShapes = 10000, kWidth = 400, kHeight = 300, kSize = 20;

// Gives a toolkit widget class an empty Update, so it can stand in a pane with no application
// records behind it; W's constructors are inherited.
template <class W>
class Plain final : public W {
 public:
  using W::W;
  void Update(const Recno_Ref&) override {}
};

// Ignores updates and answers 0 to both mouse queries, so only its drawing matters here. The root
// may be null, as it is for the pane of each layer.
class BenchPane final : public Pane {
 public:
  explicit BenchPane(Widget* root = nullptr) { SetRoot(root); }
  uint8_t OnConsumeMouse(const String&, int32_t, int32_t) override { return 0; }
  uint8_t OnConsumeMouse2(const String&, int32_t, int32_t) override { return 0; }
  void Update(const Recno_Ref&) override {}
};

struct Shape {
  int32_t x, y, type;   // the layer's corner; kShape_Polygon, kShape_Ellipse or kShape_Pie
  // Parallel arrays whose meaning depends on type. A polygon holds one vertex per index; an
  // ellipse holds left and width in xs, top and height in ys; a pie adds a third pair, the start
  // angle in xs[2] and the span in ys[2].
  std::vector<int32_t> xs, ys;
};

std::vector<Shape> MakeShapes() {
  std::vector<Shape> shapes;
  for (uint32_t i = 0; i < kShapes; ++i) {
    Shape shape;
    // The modulo keeps each 20 by 20 layer inside the 400 by 300 image. Shape 11 gets x = 407 %
    // 380 = 27 and y = 583 % 280 = 23.
    shape.x = static_cast<int32_t>((i * 37) % (kWidth - kSize));
    shape.y = static_cast<int32_t>((i * 53) % (kHeight - kSize));
    switch (i % 3) {
      case 0:
        shape.type = kShape_Polygon;
        shape.xs = {2, 18, 14, 4};
        shape.ys = {3, 5, 17, 15};
        break;
      case 1:
        shape.type = kShape_Ellipse;
        shape.xs = {1, 18};
        shape.ys = {2, 16};
        break;
      default:
        shape.type = kShape_Pie;
        // Qt counts angles in sixteenths of a degree: this pie starts at 30 degrees and spans 120.
        shape.xs = {1, 18, 30 * 16};
        shape.ys = {1, 18, 120 * 16};
        break;
    }
    shapes.push_back(std::move(shape));
  }
  return shapes;
}

std::unique_ptr<BenchPane> MakeOverlay(const std::vector<Shape>& shapes) {
  auto* overlay = new Plain<OverlayWidget>();
  // Counts are set before the indexed setters use them: the layers here, and the points of each
  // layer before their coordinates.
  overlay->SetLayerCount(kShapes);
  for (uint32_t i = 0; i < kShapes; ++i) {
    const Shape& shape = shapes[i];
    overlay->SetLayerWidth(i, kSize);
    overlay->SetLayerHeight(i, kSize);
    overlay->SetLayerX(i, shape.x);
    overlay->SetLayerY(i, shape.y);
    overlay->SetThickness(i, 1);
    overlay->SetShapeType(i, shape.type);
    overlay->SetPointCount(i, static_cast<uint32_t>(shape.xs.size()));
    for (uint32_t p = 0; p < shape.xs.size(); ++p) {
      overlay->SetPointX(i, p, shape.xs[p]);
      overlay->SetPointY(i, p, shape.ys[p]);
    }
    overlay->SetLayerPane(i, new BenchPane());
  }
  return std::make_unique<BenchPane>(overlay);
}

QImage& Image() {
  // Made on the first call and shared by both benchmarks, so they paint into the same memory and
  // pixel format.
  static QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
  return image;
}

void BM_ControlFrame(benchmark::State& state) {
  std::vector<Shape> shapes = MakeShapes();
  std::unique_ptr<BenchPane> pane = MakeOverlay(shapes);
  for (auto _ : state) {
    Image().fill(Qt::white);
    // Painter and frame live for one iteration, so painting has ended before the next fill. The
    // fill is timed in both benchmarks alike.
    QPainter painter(&Image());
    painter.setPen(Qt::black);
    Control_Frame frame(&painter, 0, painter.window());
    frame.SetTransparent(true);
    pane->Draw(frame);
  }
  state.SetItemsProcessed(state.iterations() * kShapes);
}

// The same shapes at the same places, with the same pen and brush.
void BM_PlainPainter(benchmark::State& state) {
  std::vector<Shape> shapes = MakeShapes();
  for (auto _ : state) {
    Image().fill(Qt::white);
    QPainter painter(&Image());
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(QBrush(Qt::black), 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter.setBrush(QBrush(Qt::white));
    for (const Shape& shape : shapes) {
      QPoint at(shape.x, shape.y);
      switch (shape.type) {
        case kShape_Polygon: {
          QPolygon polygon;
          // Vertices are relative to the layer's corner: shape 3 lies at (111, 159), so its first
          // vertex is drawn at (113, 162).
          for (size_t p = 0; p < shape.xs.size(); ++p) polygon << at + QPoint(shape.xs[p], shape.ys[p]);
          painter.drawPolygon(polygon, Qt::OddEvenFill);
          break;
        }
        case kShape_Ellipse:
          painter.drawEllipse(QRect(at + QPoint(shape.xs[0], shape.ys[0]), QSize(shape.xs[1], shape.ys[1])));
          break;
        default:
          painter.drawPie(QRect(at + QPoint(shape.xs[0], shape.ys[0]), QSize(shape.xs[1], shape.ys[1])), shape.xs[2],
                          shape.ys[2]);
          break;
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * kShapes);
}

BENCHMARK(BM_ControlFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainPainter)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // The zero keeps a platform already set in the environment. This must come before QApplication,
  // which picks its platform plugin when constructed.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication application(argc, argv);
  FastMemory_Main::Init();
  FastMemory_Transient::Init();
  FastMemory_Startup::Init();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
