// The control frame: painting into an image (shapes, grid pieces, the transparent skip, clipping),
// measuring into the extent, and the states it saves.
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QPixmap>

#include <cmath>
#include <string>
#include <vector>

#include "render/control_frame.h"
#include "render/fonts.h"
#include "render/panetest.h"

namespace {

// The colours carry no alpha; At() masks the alpha byte off a pixel so that it compares directly
// with them.
constexpr QRgb kGrey = 0x808080, kWhite = 0xFFFFFF, kRed = 0xFF0000;

// image_ stays the untouched grey baseline. Paint() draws on a copy of it, so a test that expects
// nothing to be drawn can compare the result with image_ itself.
class ControlFrameTest : public testing::Test {
 protected:
  void SetUp() override {
    PaneTest_EnsureApplication();
    image_ = QImage(40, 30, QImage::Format_RGB32);
    image_.fill(kGrey);
  }
  // Paints with a frame over the whole image, starting from a grey image.
  template <class Body>
  QImage Paint(Body body, QRect target = QRect(0, 0, 40, 30)) {
    QImage image = image_;
    QPainter painter(&image);
    {
      // The frame works through the painter's pointer, so the inner block ends its life before
      // painter.end() is called.
      Control_Frame frame(&painter, 0, target);
      // The channels run to 100, not 255: (100, 0, 0) is the full red that the tests read back as
      // kRed.
      frame.SetForeground(PaneTest_Rgb(100, 0, 0));
      body(frame);
    }
    painter.end();
    return image;
  }
  // The two vectors run in parallel, and what an entry means depends on the kind. For a polygon or
  // polyline, entry i is a point; for an ellipse, entry 0 is the top left corner and entry 1 the
  // width and height.
  static Frame_Shape Shape(std::vector<int32_t> x, std::vector<int32_t> y) { return Frame_Shape{std::move(x), std::move(y)}; }
  static QRgb At(const QImage& image, int x, int y) { return image.pixel(x, y) & 0xFFFFFF; }

  QImage image_;
};

TEST_F(ControlFrameTest, AFreshFrameHasNoPageIsOnScreenAndOpaque) {
  QImage image = image_;
  QPainter painter(&image);
  Control_Frame frame(&painter, 0, QRect(2, 3, 10, 5));
  EXPECT_EQ(-1, frame.GetPage());
  EXPECT_TRUE(frame.IsContinuous());
  EXPECT_FALSE(frame.IsTransparent());
  EXPECT_EQ(10u, frame.GetWidth());
  EXPECT_EQ(5u, frame.GetHeight());
  EXPECT_EQ(QPoint(2, 3), frame.Origin());
  // The pen's colour is the first foreground; the background is white.
  EXPECT_EQ(painter.pen().color(), frame.Foreground());
  EXPECT_EQ(QColor(Qt::white), painter.brush().color());
  // The offset is added to the page number, so from the starting -1 an offset of 4 gives page 3.
  frame.AddPageOffset(4);
  EXPECT_EQ(3, frame.GetPage());
}

TEST_F(ControlFrameTest, SaveAndRestoreBracketColourOriginAndSize) {
  QImage image = image_;
  QPainter painter(&image);
  Control_Frame frame(&painter, 0, QRect(0, 0, 40, 30));
  QColor before = frame.Foreground();
  frame.Save();
  frame.SetForeground(PaneTest_Rgb(0, 100, 0));
  // The first two numbers move the origin and the last two replace the size, so both Origin() and
  // GetWidth() must change here and come back on Restore.
  frame.SetViewport(5, 6, 7, 8);
  EXPECT_EQ(QPoint(5, 6), frame.Origin());
  EXPECT_EQ(7u, frame.GetWidth());
  frame.Restore();
  EXPECT_EQ(before, frame.Foreground());
  EXPECT_EQ(QPoint(0, 0), frame.Origin());
  EXPECT_EQ(40u, frame.GetWidth());
  EXPECT_EQ(30u, frame.GetHeight());
  frame.Restore();   // without a Save: nothing
  EXPECT_EQ(40u, frame.GetWidth());
}

TEST_F(ControlFrameTest, RestoreTakesThePaintersClipBrushAndFontBack) {
  QImage image = image_;
  QPainter painter(&image);
  Control_Frame frame(&painter, 0, QRect(0, 0, 40, 30));
  QFont font = painter.font();
  frame.Save();
  frame.ClipTo(0, 0, 5, 5, nullptr);
  frame.SetBackground(PaneTest_Rgb(0, 0, 100));
  Gui_FontSpec bold;
  bold.Parse(std::string_view("B"));
  frame.SetFont(bold);
  // This second Save is nested and is taken after the clip, brush and font were changed. Its
  // Restore must therefore lead back to the 5 by 5 clip and the blue brush, not to the state the
  // painter began with.
  frame.Save();
  frame.ClipTo(0, 0, 2, 2, nullptr);
  frame.Restore();
  EXPECT_EQ(QRegion(QRect(0, 0, 5, 5)), painter.clipRegion());
  EXPECT_EQ(QColor(Qt::blue), painter.brush().color());
  frame.Restore();
  // The painter had no clip before the first Save, so the outer Restore must switch clipping off
  // altogether; leaving a clip as large as the frame would fail here.
  EXPECT_FALSE(painter.hasClipping());
  EXPECT_EQ(QColor(Qt::white), painter.brush().color());
  EXPECT_EQ(font, painter.font());
  // A painter clipped before the frame gets its own clip back.
  painter.setClipRect(QRect(10, 10, 10, 10));
  Control_Frame inner(&painter, 0, QRect(0, 0, 40, 30));
  inner.Save();
  inner.ClipTo(12, 12, 2, 2, nullptr);
  inner.Restore();
  EXPECT_EQ(QRegion(QRect(10, 10, 10, 10)), painter.clipRegion());
}

TEST_F(ControlFrameTest, APainterClipNarrowsTheFramesClipButIsLeftAloneUntilClipTo) {
  QImage image = image_;
  QPainter painter(&image);
  painter.setClipRect(QRect(10, 10, 100, 100));
  QRegion painterClip = painter.clipRegion();
  Control_Frame frame(&painter, 0, QRect(0, 0, 20, 20));
  // Clip() is the intersection of the frame's target and the painter's clip: 0 to 19 met with 10
  // to 109 leaves 10 to 19 in both directions. The painter itself still holds its wider clip, as
  // the next check shows.
  EXPECT_EQ(QRegion(QRect(10, 10, 10, 10)), frame.Clip());
  EXPECT_EQ(painterClip, painter.clipRegion());
  frame.ClipTo(12, 0, 100, 100, nullptr);
  // ClipTo narrows the existing clip and then hands it to the painter. Across, 12 to 111 met with
  // 10 to 19 leaves 12 to 19, which is 8 pixels; down, 10 to 19 remains, which is 10.
  EXPECT_EQ(QRegion(QRect(12, 10, 8, 10)), painter.clipRegion());
}

TEST_F(ControlFrameTest, PagesStopTheProcess) {
  QImage image = image_;
  QPainter painter(&image);
  Control_Frame frame(&painter, 0, QRect(0, 0, 4, 4));
  // EXPECT_DEATH runs its statement in a child process and matches the error output there, so this
  // process lives on and the same frame serves the second check.
  EXPECT_DEATH(frame.NewPage(), "Error #7co");
  EXPECT_DEATH(frame.IsPageSkipped(), "Error #7co");
}

TEST_F(ControlFrameTest, ClipToAndClipOutLimitTheFill) {
  QImage image = Paint([](Control_Frame& frame) {
    frame.SetViewport(10, 0, 30, 30);   // positions are relative to the origin
    frame.ClipTo(0, 0, 20, 20, nullptr);
    // With the origin at x 10, the clip covers image columns 10 to 29 and the hole columns 15 to
    // 19 in rows 5 to 9. That is why (16, 6) stays grey and (20, 6), just right of the hole, turns
    // white.
    frame.ClipOut(5, 5, 5, 5, nullptr);
    // The rectangle starts at -10 to reach image column 0 and covers the whole image, so a pixel
    // that stays grey was held back by the clip and not by the rectangle's size.
    frame.DrawRect(-10, 0, 40, 30, 0, 0);   // the white background fill
  });
  EXPECT_EQ(kGrey, At(image, 9, 0));      // left of the clip
  EXPECT_EQ(kWhite, At(image, 10, 0));
  EXPECT_EQ(kWhite, At(image, 29, 19));
  EXPECT_EQ(kGrey, At(image, 30, 19));    // right of it
  EXPECT_EQ(kGrey, At(image, 16, 6));     // the hole
  EXPECT_EQ(kWhite, At(image, 20, 6));
  // A triangle clip (odd-even) keeps the lower left half only.
  QImage triangle = Paint([](Control_Frame& frame) {
    // The corners are (0, 0), (0, 20) and (20, 20), so a point is inside when its y is greater
    // than its x: (2, 17) is kept and (17, 2) is cut off.
    Frame_Shape shape = Shape({0, 0, 20}, {0, 20, 20});
    frame.ClipTo(0, 0, 20, 20, &shape);
    frame.DrawRect(0, 0, 40, 30, 0, 0);
  });
  EXPECT_EQ(kWhite, At(triangle, 2, 17));
  EXPECT_EQ(kGrey, At(triangle, 17, 2));
}

TEST_F(ControlFrameTest, ShapesWithTooFewEntriesOrAnUnknownKindDrawNothing) {
  struct Case {
    int32_t kind;
    size_t entries;
  };
  // Kind 4 draws with two entries and kind 6 with four in the tests below, so one and three
  // entries are each one short here.
  const Case kCases[] = {{3, 2}, {5, 2}, {4, 1}, {6, 3}, {7, 4}, {0, 4}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.kind);
    std::vector<int32_t> values = {2, 2, 30, 20};
    // No case has more than four entries, so resize only cuts the list and never pads it with
    // zeros.
    values.resize(c.entries);
    QImage image = Paint([&](Control_Frame& frame) { frame.DrawShape(Shape(values, values), 2, c.kind); });
    EXPECT_EQ(image_, image);
  }
}

TEST_F(ControlFrameTest, ShapesAreDrawnWithTheForegroundAndTheBrush) {
  // An ellipse filled with the background brush and outlined in the foreground.
  QImage ellipse = Paint([](Control_Frame& frame) { frame.DrawShape(Shape({4, 30}, {4, 20}), 2, 4); });
  // The ellipse starts at (4, 4) and is 30 by 20, so its centre is (19, 14) and its left edge
  // crosses row 14 near x 4.
  EXPECT_EQ(kWhite, At(ellipse, 19, 14));
  bool outline = false;
  // Antialiasing blends the edge with its surroundings, so an exact red can't be expected. A red
  // above 200 rules out the grey, and a green below 100 rules out the white fill.
  for (int x = 3; x <= 6; ++x) outline |= qRed(ellipse.pixel(x, 14)) > 200 && qGreen(ellipse.pixel(x, 14)) < 100;
  EXPECT_TRUE(outline);
  EXPECT_EQ(kGrey, At(ellipse, 1, 1));
  // A polyline is not filled; a polygon is.
  QImage polyline = Paint([](Control_Frame& frame) { frame.DrawShape(Shape({2, 30, 30}, {2, 2, 25}), 1, 2); });
  // Closed, the points (2, 2), (30, 2) and (30, 25) form a triangle whose slanted side is near y
  // 21 at x 25. The pixel (25, 8) lies inside it, so it tells a filled shape from an open line.
  EXPECT_EQ(kGrey, At(polyline, 25, 8));
  QImage polygon = Paint([](Control_Frame& frame) { frame.DrawShape(Shape({2, 30, 30}, {2, 2, 25}), 0, 1); });
  EXPECT_EQ(kWhite, At(polygon, 25, 8));
  // Antialiasing is on for the call only.
  QImage image = image_;
  QPainter painter(&image);
  Control_Frame frame(&painter, 0, QRect(0, 0, 40, 30));
  frame.DrawShape(Shape({2, 30}, {2, 20}), 1, 4);
  EXPECT_FALSE(painter.testRenderHint(QPainter::Antialiasing));
}

TEST_F(ControlFrameTest, ARingFrom300DegreesOver90ReturnsAlongTheInnerArcFrom30) {
  // Outer circle 30 across at (5, 0), inner 14 across; filled with the foreground's brush.
  QImage ring = Paint([](Control_Frame& frame) {
    frame.SetBackground(PaneTest_Rgb(0, 0, 100));
    // Angles are in sixteenths of a degree. The x list holds left, width, start angle and inner
    // width; the y list holds top, height, sweep and inner height. The sweep of 90 from 300 ends
    // at 390, which is 30 degrees.
    frame.DrawShape(Shape({5, 30, 300 * 16, 14}, {0, 30, 90 * 16, 14}), 0, 6);
  });
  // The centre follows from the outer circle: 5 + 30 / 2 = 20 across and 0 + 30 / 2 = 15 down.
  QPointF centre(20, 15);
  auto onRing = [&](double degrees) {
    double r = 11, a = degrees * M_PI / 180;   // between the inner radius 7 and the outer 15
    // Angles run counterclockwise while image rows grow downwards, so the sine is subtracted. At
    // 310 degrees the sample is pixel (27, 23), to the lower right of the centre.
    return At(ring, static_cast<int>(std::lround(centre.x() + r * std::cos(a))),
              static_cast<int>(std::lround(centre.y() - r * std::sin(a))));
  };
  // 345, 310 and 20 degrees lie within the sweep across zero; 60 and 180 lie outside it and must
  // stay grey. Blue is the colour given to SetBackground.
  EXPECT_EQ(0x0000FFu, onRing(345));
  EXPECT_EQ(0x0000FFu, onRing(310));
  EXPECT_EQ(0x0000FFu, onRing(20));
  EXPECT_EQ(kGrey, onRing(60));
  EXPECT_EQ(kGrey, onRing(180));
  EXPECT_EQ(kGrey, At(ring, 20, 15));   // inside the inner ellipse
}

// A pixel-exact picture of the lines the piece should draw.
QImage Lines(const QImage& base, const QRect& area, const std::vector<QRect>& lines, bool fill) {
  QImage image = base;
  QPainter painter(&image);
  // The fill goes first, as it would otherwise cover the lines.
  if (fill) painter.fillRect(area, Qt::white);
  // Lines are given relative to the area and moved to its corner: with the area at (3, 2), a line
  // in row 2 lands in image row 4. Filled rectangles keep pen rules out of the expected picture.
  for (const QRect& line : lines) painter.fillRect(line.translated(area.topLeft()), QColor(kRed));
  return image;
}

TEST_F(ControlFrameTest, GridPiecesDrawTheirLinesOnTheFill) {
  const QRect area(3, 2, 7, 6);   // w 7, h 6
  // QRect built from two points includes both of them, so h(0, 6, 2) is 7 pixels wide and 1 high.
  auto h = [](int x1, int x2, int y) { return QRect(QPoint(x1, y), QPoint(x2, y)); };
  auto v = [](int x, int y1, int y2) { return QRect(QPoint(x, y1), QPoint(x, y2)); };
  struct Case {
    int32_t piece;
    std::vector<QRect> lines;
  };
  // cx = 3 (w / 2 = 3 as well), cy = 2, or h / 2 = 3 for pieces 1, 8 and 9.
  const Case kCases[] = {
      {0, {h(0, 6, 2)}},
      {1, {h(0, 6, 3)}},
      {2, {h(0, 6, 2)}},
      {3, {v(3, 0, 5)}},
      {5, {v(3, 0, 5)}},
      {6, {v(3, 2, 5), h(3, 6, 2)}},
      {7, {v(3, 2, 5), h(0, 2, 2)}},
      {8, {h(3, 6, 3), v(3, 0, 2)}},
      {9, {h(0, 2, 3), v(3, 0, 2)}},
      {10, {h(0, 6, 2), v(3, 0, 5)}},
      {11, {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.piece);
    // The even height matters: it sets cy, 2, apart from h / 2, 3, so a piece that uses the wrong
    // middle row fails the comparison.
    QImage image = Paint([&](Control_Frame& frame) { frame.DrawBorder(3, 2, 7, 6, 1, c.piece); });
    QImage expected = Lines(image_, area, c.lines, true);
    // PaneTest_Compare gives an empty string when the pictures match.
    EXPECT_EQ("", PaneTest_Compare(image, expected, "grid-piece-" + std::to_string(c.piece)));
  }
}

TEST_F(ControlFrameTest, GridPieceStylesFillSkipAndColour) {
  const QRect area(3, 2, 7, 6);
  // Style 0 on a transparent frame: nothing at all; on an opaque one the fill only.
  QImage transparent = Paint([](Control_Frame& frame) {
    frame.SetTransparent(true);
    frame.DrawBorder(3, 2, 7, 6, 0, 10);
  });
  EXPECT_EQ(image_, transparent);
  QImage opaque = Paint([](Control_Frame& frame) { frame.DrawBorder(3, 2, 7, 6, 0, 10); });
  EXPECT_EQ("", PaneTest_Compare(opaque, Lines(image_, area, {}, true), "grid-style-0"));
  // Style 2: the whole area in the foreground, whatever the piece.
  for (int32_t piece : {0, 6, 10}) {
    // The three pieces have different lines in style 1, yet all must give the same solid rectangle
    // here.
    QImage solid = Paint([&](Control_Frame& frame) { frame.DrawBorder(3, 2, 7, 6, 2, piece); });
    EXPECT_EQ("", PaneTest_Compare(solid, Lines(image_, area, {QRect(0, 0, 7, 6)}, false), "grid-style-2"));
  }
  // Style 1 on a transparent frame: the lines without the fill.
  QImage lines = Paint([](Control_Frame& frame) {
    frame.SetTransparent(true);
    frame.DrawBorder(3, 2, 7, 6, 1, 10);
  });
  // These are piece 10's row 2 and column 3 from the test above, this time over the untouched
  // grey.
  EXPECT_EQ("", PaneTest_Compare(lines, Lines(image_, area, {QRect(0, 2, 7, 1), QRect(3, 0, 1, 6)}, false),
                                 "grid-transparent"));
}

TEST_F(ControlFrameTest, RectanglesByKind) {
  QImage filled = Paint([](Control_Frame& frame) { frame.DrawRect(2, 2, 10, 8, 0, 0); });
  EXPECT_EQ("", PaneTest_Compare(filled, Lines(image_, QRect(2, 2, 10, 8), {}, true), "rect-0"));
  QImage outlined = Paint([](Control_Frame& frame) { frame.DrawRect(2, 2, 10, 8, 0, 1); });
  EXPECT_EQ(kRed, At(outlined, 2, 2));
  EXPECT_EQ(kWhite, At(outlined, 6, 6));
  // The fifth argument, 6, takes effect as the rounding for kind 3. This kind fills with the
  // foreground, so the middle is red and not white.
  QImage rounded = Paint([](Control_Frame& frame) { frame.DrawRect(2, 2, 20, 20, 6, 3); });
  EXPECT_EQ(kRed, At(rounded, 12, 12));
  EXPECT_EQ(kGrey, At(rounded, 2, 2));   // the corner is rounded away
}

TEST_F(ControlFrameTest, APixmapFillsTheAreaFirstUnlessTransparent) {
  QPixmap red(4, 4);
  red.fill(Qt::red);
  QImage scaled = Paint([&](Control_Frame& frame) { frame.DrawPixmap(2, 2, 8, 8, red); });
  // The 4 by 4 pixmap is drawn into an 8 by 8 area that ends at (9, 9). Drawn once at its own size
  // it would stop at 5, leaving this pixel white.
  EXPECT_EQ(kRed, At(scaled, 9, 9));
  QImage nothing = Paint([](Control_Frame& frame) { frame.DrawPixmap(2, 2, 8, 8, QPixmap()); });
  EXPECT_EQ("", PaneTest_Compare(nothing, Lines(image_, QRect(2, 2, 8, 8), {}, true), "pixmap-null"));
  QImage skipped = Paint([](Control_Frame& frame) {
    frame.SetTransparent(true);
    frame.DrawPixmap(2, 2, 8, 8, QPixmap());
  });
  EXPECT_EQ(image_, skipped);
}

class ControlFrameMeasureTest : public ControlFrameTest {
 protected:
  // A frame without a painter measures instead of painting and adds what it would cover to the
  // global Control_MeasuredExtent. Both directions are marked empty before each test, so that
  // nothing measured earlier counts.
  void SetUp() override {
    ControlFrameTest::SetUp();
    Control_MeasuredExtent.verticalEmpty = true;
    Control_MeasuredExtent.horizontalEmpty = true;
  }
  static Gui_FontSpec Plain() {
    Gui_FontSpec none;
    none.Parse(std::string_view());
    return none;
  }
};

TEST_F(ControlFrameMeasureTest, PlainTextWithoutWidthMeasuresOneLineAndNoWidth) {
  Control_Frame frame(nullptr, 0, QRect(0, 10, 100, 100));
  frame.DrawText(false, 5, 2, 0, 0, QStringLiteral("abc"));
  // Expected sizes come from the metrics of the font on the machine at hand, since fixed pixel
  // numbers would depend on the fonts installed.
  QFontMetrics metrics(Screen_GetFont(true, Plain()));
  EXPECT_FALSE(Control_MeasuredExtent.verticalEmpty);
  EXPECT_TRUE(Control_MeasuredExtent.horizontalEmpty);
  // The top is the frame's origin plus the text's own position: 10 + 2 = 12.
  EXPECT_EQ(12, Control_MeasuredExtent.top);
  EXPECT_EQ(12 + metrics.height() + metrics.leading(), Control_MeasuredExtent.bottom);
}

TEST_F(ControlFrameMeasureTest, TrackedWidthsTakeTheBoundingBoxAndTheExtentGrows) {
  // The second argument of 1 turns on the tracking of widths; with 0, as in the test before, the
  // horizontal extent stays empty.
  Control_Frame frame(nullptr, 1, QRect(0, 0, 100, 100));
  frame.DrawText(false, 5, 2, 0, 0, QStringLiteral("abc"));
  QFontMetrics metrics(Screen_GetFont(true, Plain()));
  // The rectangle is far larger than the text, so its edges can't affect the measured width.
  QRect bounds = metrics.boundingRect(QRect(0, 0, 9999999, 9999999), 0, QStringLiteral("abc"));
  EXPECT_EQ(5, Control_MeasuredExtent.left);
  EXPECT_EQ(5 + bounds.width(), Control_MeasuredExtent.right);
  // A pixmap further down widens both directions; nothing is painted.
  frame.DrawPixmap(-3, 50, 10, 10, QPixmap());
  // The extent is a running union: left falls from 5 to -3, top keeps the text's 2, and bottom
  // becomes 50 + 10 = 60. The null pixmap counts with the size it is given.
  EXPECT_EQ(-3, Control_MeasuredExtent.left);
  EXPECT_EQ(2, Control_MeasuredExtent.top);
  EXPECT_EQ(60, Control_MeasuredExtent.bottom);
  // Wrapped to a width, the text takes as many lines as it needs.
  Control_MeasuredExtent.verticalEmpty = true;
  // A width of 1 is too narrow for two words side by side, so each of the three letters takes a
  // line of its own.
  frame.DrawText(false, 0, 0, 1, 0, QStringLiteral("a b c"));
  EXPECT_GE(Control_MeasuredExtent.bottom, 3 * metrics.height());
}

TEST_F(ControlFrameMeasureTest, HtmlMeasuresItsDocument) {
  Control_Frame frame(nullptr, 1, QRect(0, 0, 100, 100));
  frame.DrawText(true, 0, 0, 0, 0, QStringLiteral("<p>one</p><p>two</p>"));
  QFontMetrics metrics(Screen_GetFont(true, Plain()));
  // Only lower bounds are checked, because the document's layout may add margins around its two
  // paragraphs.
  EXPECT_GE(Control_MeasuredExtent.bottom, 2 * metrics.height());
  EXPECT_GT(Control_MeasuredExtent.right, 0);
}

TEST_F(ControlFrameTest, HtmlDrawsNoPictureFromALocalFile) {
  TempDataDir directory;
  QImage red(8, 8, QImage::Format_RGB32);
  red.fill(Qt::red);
  std::string path = directory.File("local.png");
  // Without the saved file no picture could appear in any case and the test would prove nothing,
  // so a failed save ends it here.
  ASSERT_TRUE(red.save(QString::fromStdString(path)));
  // arg() replaces both %1 marks, so the file is tried as a bare path and as a file URL.
  QString html = QStringLiteral("<img src=\"%1\"><img src=\"file://%1\">").arg(QString::fromStdString(path));
  QImage image = Paint([&](Control_Frame& frame) { frame.DrawText(true, 0, 0, 40, 0, html); });
  // The markup holds no text to draw in the red foreground, so a red pixel would point to the
  // picture. Counting them makes a failure show how much was drawn.
  EXPECT_EQ(0, [&] {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) n += At(image, x, y) == kRed;
    return n;
  }());
}

TEST_F(ControlFrameTest, PlainTextIsDrawnWithItsTopEdgeAtY) {
  QImage image = Paint([](Control_Frame& frame) { frame.DrawText(false, 0, 10, 0, 0, QStringLiteral("MMMM")); });
  bool above = false, inside = false;
  for (int x = 0; x < 40; ++x) {
    // If y were taken as the baseline, the letters would stand in these rows above 10.
    for (int y = 0; y < 10; ++y) above |= At(image, x, y) != kGrey;
    for (int y = 10; y < 30; ++y) inside |= At(image, x, y) != kGrey;
  }
  EXPECT_FALSE(above);
  EXPECT_TRUE(inside);
}

}  // namespace
