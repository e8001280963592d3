// The frame contract, the pane and the widget kinds: layout, drawing, page counts and hit tests.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QPainter>

#include <algorithm>

#include "render/pixmaps.h"
#include "render/widgets.h"
#include "render/panetest.h"

namespace {

// Builds small trees of panes and widgets by hand and checks them along two roads. Drawn through
// Screen_Frame into an image, a tree is judged by its pixels; drawn on a LogFrame, it is judged by
// the list of operations it asked for. Hit tests enter at the outermost pane through ConsumeMouse,
// and a TestPane further in notes the coordinates that reached it. Widgets and inner panes are
// made with new and handed to a parent through a setter or constructor, and the tests delete none
// of them.
class PanesTest : public testing::Test {
 protected:
  void SetUp() override { PaneTest_EnsureApplication(); }
  // As a fixture member it outlives the test body, so panes local to a test are destroyed before
  // it is.
  AutoUnlocker frame_;   // owns the Strings the tests make
};

// Compares whole entries, so a caller must spell out the coordinates and the trailing numbers as
// LogFrame writes them.
bool Has(const std::vector<std::string>& log, const std::string& entry) {
  return std::find(log.begin(), log.end(), entry) != log.end();
}

// rfind with position 0 can match only at the start of an entry. "rect" therefore counts fills at
// any place and "rect 0,0" just those at the origin, but "clip" would count "clipout" entries too.
int Count(const std::vector<std::string>& log, const std::string& prefix) {
  return static_cast<int>(std::count_if(log.begin(), log.end(), [&](const std::string& e) { return e.rfind(prefix, 0) == 0; }));
}

// Written without alpha. An RGB32 image reports 0xFF there, which is why pixels are masked with
// 0xFFFFFF before they are compared.
const QRgb kGrey = 0x808080, kWhite = 0xFFFFFF, kBlack = 0x000000;

TEST_F(PanesTest, APaneWithoutRootFillsOnlyAnOpaqueFrame) {
  TestPane pane;
  EXPECT_EQ(1u, pane.GetPageCount());
  // The frame's background is white when made.
  QImage opaque = PaneTest_Draw(pane, 6, 4, kGrey);
  QImage transparent = PaneTest_Draw(pane, 6, 4, kGrey, true);
  // (5, 3) is the last pixel of the 6 x 4 image, so the fill has to reach the far corner.
  EXPECT_EQ(kWhite, opaque.pixel(5, 3) & 0xFFFFFF);
  EXPECT_EQ(kGrey, transparent.pixel(5, 3) & 0xFFFFFF);
  // Its own background is filled even on a transparent frame.
  pane.SetBackground(PaneTest_Rgb(100, 0, 0));
  // Colour components are given on a scale where 100 comes out as 0xFF.
  EXPECT_EQ(0xFF0000u, PaneTest_Draw(pane, 6, 4, kGrey, true).pixel(0, 0) & 0xFFFFFF);
}

TEST_F(PanesTest, ColoursOrAFontBracketTheRootAndUnsetOnesDoNot) {
  std::vector<std::string> probes;
  struct Case {
    bool foreground, background, font;
    std::vector<std::string> log;
  } cases[] = {
      {false, false, false, {"probe 0"}},
      {true, false, false, {"save", "fg", "probe 0", "restore"}},
      {false, true, false, {"save", "bg", "rect 0,0 10x5 0 0", "probe 0", "restore"}},
      {false, false, true, {"save", "font", "probe 0", "restore"}},
  };
  for (const Case& c : cases) {
    LogFrame frame(10, 5);
    // Sends the frame's notes to the list the probe writes to. With separate lists the order of
    // save, colour, probe and restore could not be checked.
    frame.log = &probes;
    probes.clear();
    TestPane pane(new ProbeWidget(1, &probes));
    if (c.foreground) pane.SetForeground(PaneTest_Rgb(1, 2, 3));
    if (c.background) pane.SetBackground(PaneTest_Rgb(1, 2, 3));
    Gui_FontSpec font;
    if (c.font) font.Parse("12");
    // Called in all four cases. A spec that was never parsed must count as unset, as the rows
    // without a font expect no "font" entry and, with no colour either, no save.
    pane.SetFont(font);
    pane.Draw(frame);
    EXPECT_EQ(c.log, probes);
  }
}

TEST_F(PanesTest, TheInnermostPaneAnswersBeforeAPaneOwnHook) {
  auto* inner = new TestPane();
  auto* scroll = new Plain<ScrollWidget>();
  scroll->SetPane(inner);
  scroll->SetXOffset(5);
  TestPane outer(scroll);
  String click = String::FromCString("SINGLE");
  // Neither hook flag: nobody answers.
  EXPECT_EQ(-1, outer.ConsumeMouse(click, 1, 2));
  outer.SetHookFlags(1);
  // 200 does not fit a signed byte. It must come back as 200 and not as a negative number, which
  // could be mistaken for the -1 of an unanswered click.
  outer.answer = 200;
  EXPECT_EQ(200, outer.ConsumeMouse(click, 1, 2));
  EXPECT_EQ(-1, outer.ConsumeMouse2(click, 1, 2));   // bit 1 asks the second hook
  // 3 sets both hook bits. The inner pane's default answer 7 now wins over the outer pane's 200,
  // though the outer hook is still enabled.
  inner->SetHookFlags(3);
  EXPECT_EQ(7, outer.ConsumeMouse(click, 1, 2));
  // Exactly one call: the clicks sent before the inner pane had its flags must not have reached
  // its hook.
  ASSERT_EQ(1u, inner->calls.size());
  EXPECT_EQ(std::make_pair(6, 2), inner->calls[0]);   // the scroller's offset added
}

TEST_F(PanesTest, ShapesWithTooFewPointsAndBordersOfStyleZeroDrawNothing) {
  QImage image(20, 20, QImage::Format_RGB32);
  image.fill(kGrey);
  QPainter painter(&image);
  {
    // The frame works on the painter it is given, so its scope closes before painter.end().
    Screen_Frame frame(&painter, nullptr);
    // A colour unlike the grey, so that a fill made by mistake would show up in the comparison.
    frame.SetBackground(PaneTest_Rgb(100, 0, 0));
    Frame_Shape one{{2}, {2}};
    frame.DrawShape(one, 1, kShape_Ellipse);
    Frame_Shape pie{{2, 10}, {2, 10}};
    frame.DrawShape(pie, 1, kShape_Pie);
    frame.DrawBorder(0, 0, 20, 20, 0, kBorder_Crossing);
  }
  painter.end();
  QImage expected(20, 20, QImage::Format_RGB32);
  expected.fill(kGrey);
  // An empty string means equal images. Otherwise the text gives the number of differing pixels
  // and the first of them, so a failure prints the place.
  EXPECT_EQ("", PaneTest_Compare(image, expected, "few_points"));
}

TEST_F(PanesTest, AFrameOnAShiftedWindowDrawsEverythingOffset) {
  QImage image(30, 30, QImage::Format_RGB32);
  image.fill(kGrey);
  QPainter painter(&image);
  painter.setWindow(-10, -20, 30, 30);   // the window starts at (-10, -20): the page's (0, 0) lies there
  {
    Screen_Frame frame(&painter, nullptr);
    EXPECT_EQ(30u, frame.GetWidth());
    frame.SetBackground(PaneTest_Rgb(0, 0, 100));
    // Without the shift this would start at the painter's own (0, 0), which the window maps to the
    // image's (10, 20).
    frame.DrawRect(0, 0, 2, 2, 0, 0);
  }
  painter.end();
  // The frame's (0, 0) is the window's top-left corner, the image's (0, 0).
  EXPECT_EQ(0x0000FFu, image.pixel(0, 0) & 0xFFFFFF);
  EXPECT_EQ(0x0000FFu, image.pixel(1, 1) & 0xFFFFFF);
  // The first pixel past the 2 x 2 rectangle on the diagonal, so a fill one pixel too large fails
  // here.
  EXPECT_EQ(kGrey, image.pixel(2, 2) & 0xFFFFFF);
}

// --- the table ---------------------------------------------------------------

struct Grid {
  // One entry per column and per row; the lengths of the lists give the table's counts.
  std::vector<uint32_t> widths, heights;
  // Used for the gaps in both directions. There is none after the last column or row.
  uint32_t spacing;
};

// Draws a table of coloured cells with lines in the gaps and computes the image the rules give.
void CheckTable(const Grid& grid, int width, int height, const std::string& name) {
  auto* table = new Plain<TableWidget>();
  table->SetColumnCount(static_cast<uint32_t>(grid.widths.size()));
  table->SetRowCount(static_cast<uint32_t>(grid.heights.size()));
  table->SetColumnSpacing(grid.spacing);
  table->SetRowSpacing(grid.spacing);
  table->SetLineStyle(1);
  // Gives each cell its own colour, so that a cell drawn in the wrong place shows. The components
  // stay within 100 for up to six columns (20 * 5) and three rows (40 * 2); a larger grid needs
  // smaller steps.
  auto colour = [](size_t c, size_t r) { return PaneTest_Rgb(static_cast<int32_t>(20 * c), static_cast<int32_t>(40 * r), 60); };
  for (size_t c = 0; c < grid.widths.size(); ++c) table->SetColumnWidth(static_cast<uint32_t>(c), grid.widths[c]);
  for (size_t r = 0; r < grid.heights.size(); ++r) {
    table->SetRowHeight(static_cast<uint32_t>(r), grid.heights[r]);
    for (size_t c = 0; c < grid.widths.size(); ++c) {
      auto* cell = new TestPane();
      cell->SetBackground(colour(c, r));
      table->SetCell(static_cast<uint32_t>(c), static_cast<uint32_t>(r), cell);
    }
  }
  TestPane pane(table);
  QImage actual = PaneTest_Draw(pane, width, height, kGrey);

  QImage expected(width, height, QImage::Format_RGB32);
  // The grey stays in the gaps beside the lines, so the expected image also states that the table
  // leaves those pixels unpainted.
  expected.fill(kGrey);
  // Cuts the rectangle to the image, since setPixel needs valid coordinates. A width or height of
  // zero or less paints nothing, which covers a table that fills the frame and leaves no strip.
  auto fill = [&](int x, int y, int w, int h, QRgb rgb) {
    for (int j = std::max(y, 0); j < std::min(y + h, height); ++j)
      for (int i = std::max(x, 0); i < std::min(x + w, width); ++i) expected.setPixel(i, j, rgb);
  };
  int s = static_cast<int>(grid.spacing), y = 0, x = 0;
  for (size_t r = 0; r < grid.heights.size(); ++r) {
    int h = static_cast<int>(grid.heights[r]);
    bool lastRow = r + 1 == grid.heights.size();
    x = 0;
    for (size_t c = 0; c < grid.widths.size(); ++c) {
      int w = static_cast<int>(grid.widths[c]);
      bool lastColumn = c + 1 == grid.widths.size();
      fill(x, y, w, h, colour(c, r).ToQColor().rgb() & 0xFFFFFF);
      // Lines through the middle of the gaps, computed on (size - 1).
      if (!lastColumn) fill(x + w + (s - 1) / 2, y, 1, h, kBlack);
      // An odd gap of 3 has its line at (3 - 1) / 2 = 1, the exact middle. An even gap of 4 also
      // gives 1, the second of its four pixels.
      if (!lastRow) fill(x, y + h + (s - 1) / 2, w, 1, kBlack);
      // The lines above span only the cell's own width and height. Where two gaps cross, a
      // separate cross of the gap's size joins them; without it the grid would be broken at each
      // crossing.
      if (!lastColumn && !lastRow) {
        fill(x + w, y + h + (s - 1) / 2, s, 1, kBlack);
        fill(x + w + (s - 1) / 2, y + h, 1, s, kBlack);
      }
      x += w + (lastColumn ? 0 : s);
    }
    y += h + (lastRow ? 0 : s);
  }
  // The strip right of the columns over the full height, the strip below the rows as wide as the columns.
  fill(x, 0, width - x, height, kWhite);
  // Stops at x so that it does not overlap the right strip. White is the background a new frame
  // starts with.
  fill(0, y, x, height - y, kWhite);
  EXPECT_EQ("", PaneTest_Compare(actual, expected, name));
}

TEST_F(PanesTest, ATableDrawsItsCellsGridLinesAndTheStripsItLeaves) {
  // The columns start at 0, 13 and 36 and end at 46, the rows at 0 and 11 and end at 23. That
  // leaves a right strip 14 wide and a lower one 17 high.
  CheckTable({{10, 20, 10}, {8, 12}, 3}, 60, 40, "table_grid");
  CheckTable({{5, 6}, {4, 4, 4}, 4}, 30, 30, "table_wide_gaps");
}

TEST_F(PanesTest, ATableCutByTheFrameClipsItsCellsAndSeparatorsThere) {
  LogFrame frame(25, 10);
  auto* table = new Plain<TableWidget>();
  table->SetColumnCount(2);
  table->SetRowCount(1);
  table->SetColumnWidth(0, 20);
  table->SetColumnWidth(1, 20);
  table->SetRowHeight(0, 15);
  // The second column would start at 20 + 6 = 26, past the frame's width of 25, so the gap is the
  // last thing that shows.
  table->SetColumnSpacing(6);
  table->SetLineStyle(1);
  table->SetCell(0, 0, new TestPane());
  TestPane pane(table);
  pane.Draw(frame);
  // The cell is drawn at full size and clipped to what shows; the gap is cut to 5 pixels.
  EXPECT_TRUE(Has(frame.own, "viewport 0,0 20x15")) << frame.own.size();
  EXPECT_TRUE(Has(frame.own, "clip 0,0 20x10"));
  EXPECT_TRUE(Has(frame.own, "clip 20,0 5x10"));
  // The separator is asked for at the full gap and row size, so its middle stays where an uncut
  // table has it. The clip alone does the cutting.
  EXPECT_TRUE(Has(frame.own, "border 20,0 6x15 1 5"));
  // Each save needs its restore, since LogFrame, like a real frame, takes origin and size back
  // from it.
  EXPECT_EQ(Count(frame.own, "save"), Count(frame.own, "restore"));
}

TEST_F(PanesTest, TablePointsInGapsOutsideOrBeyondTheColumnsReachNoCell) {
  auto* table = new Plain<TableWidget>();
  table->SetColumnCount(2);
  table->SetRowCount(2);
  for (uint32_t i = 0; i < 2; ++i) {
    table->SetColumnWidth(i, 10);
    table->SetRowHeight(i, 10);
  }
  table->SetColumnSpacing(2);
  table->SetRowSpacing(2);
  auto* corner = new TestPane();
  corner->SetHookFlags(1);
  table->SetCell(1, 1, corner);
  TestPane pane(table);
  String click = String::FromCString("SINGLE");
  // The corner cell spans 12 to 21 on both axes. 10 and 11 lie in the gap, -1 before the table,
  // and 22 is the first position beyond it.
  struct Case {
    int32_t x, y, answer;
  } cases[] = {{13, 14, 7}, {10, 14, -1}, {11, 14, -1}, {13, 11, -1}, {-1, 14, -1}, {22, 14, -1}, {13, 22, -1}};
  for (const Case& c : cases) EXPECT_EQ(c.answer, pane.ConsumeMouse(click, c.x, c.y)) << c.x << "," << c.y;
  ASSERT_EQ(1u, corner->calls.size());
  // Positions arrive relative to the cell: 13 - 12 = 1 and 14 - 12 = 2.
  EXPECT_EQ(std::make_pair(1, 2), corner->calls[0]);
}

// --- pages, overlays, indirect and text ---------------------------------------------------------

TEST_F(PanesTest, APageWidgetCountsBlankPagesAndGivesEachPaneItsOwnFirstPage) {
  std::vector<std::string> log;
  auto* pages = new Plain<PageWidget>();
  // Counts entries, not printed pages. The entries yield 2 + 1 + 1 = 4 pages, as the unset one
  // still takes a page.
  pages->SetPageCount(3);
  pages->SetPage(0, new TestPane(new ProbeWidget(2, &log)));
  pages->SetPage(2, new TestPane(new ProbeWidget(1, &log)));
  TestPane pane(pages);
  EXPECT_EQ(4u, pane.GetPageCount());
  std::vector<std::vector<std::string>> drawn;
  for (int32_t page = 0; page < 4; ++page) {
    LogFrame frame(10, 10);
    frame.log = &log;
    frame.page = page;
    log.clear();
    pane.Draw(frame);
    drawn.push_back(log);
  }
  EXPECT_EQ((std::vector<std::string>{"probe 0"}), drawn[0]);
  EXPECT_EQ((std::vector<std::string>{"probe 1"}), drawn[1]);
  EXPECT_EQ((std::vector<std::string>{"rect 0,0 10x10 0 0"}), drawn[2]);   // the empty entry: a blank page
  // Three pages come before this pane, so the frame's page is offset by -3 and the probe sees 3 -
  // 3 = 0. The save and restore keep that offset from outlasting the pane; the first entry needs
  // none.
  EXPECT_EQ((std::vector<std::string>{"save", "probe 0", "restore"}), drawn[3]);
}

TEST_F(PanesTest, OverlayLayersAtNegativePositionsAreNotDrawnAndOutlinesCatchNoClicks) {
  auto* overlay = new Plain<OverlayWidget>();
  overlay->SetLayerCount(3);
  std::vector<std::string> log;
  for (uint32_t i = 0; i < 3; ++i) {
    overlay->SetLayerWidth(i, 10);
    overlay->SetLayerHeight(i, 10);
    auto* child = new TestPane(new ProbeWidget(1, &log));
    child->SetHookFlags(1);
    // Each layer answers with its own index, so the result of a click names the layer that took
    // it.
    child->answer = static_cast<uint8_t>(i);
    overlay->SetLayerPane(i, child);
  }
  overlay->SetLayerX(0, -5);
  overlay->SetLayerX(2, 2);
  overlay->SetShapeType(2, kShape_Polyline);
  overlay->SetPointCount(2, 2);
  overlay->SetPointX(2, 1, 5);
  TestPane pane(overlay);
  LogFrame frame(20, 20);
  frame.log = &log;
  pane.Draw(frame);
  EXPECT_EQ(2, Count(log, "probe"));   // layers 1 and 2
  EXPECT_FALSE(Has(log, "viewport -5,0 10x10"));
  String click = String::FromCString("SINGLE");
  EXPECT_EQ(1, pane.ConsumeMouse(click, 3, 3));   // layer 2 is a polyline: layer 1 answers
}

TEST_F(PanesTest, OverlayHitPathsFollowTheTrueShape) {
  auto* overlay = new Plain<OverlayWidget>();
  overlay->SetLayerCount(1);
  overlay->SetLayerWidth(0, 100);
  overlay->SetLayerHeight(0, 100);
  overlay->SetLayerX(0, 10);
  overlay->SetShapeType(0, kShape_Ellipse);
  overlay->SetPointCount(0, 2);
  // The two points span a box of 40 x 40 inside the layer. With the layer at x = 10 the centre
  // falls on (30, 20) with radius 20. (11, 1) is 19 away on both axes, and 361 + 361 is more than
  // 400.
  overlay->SetPointX(0, 1, 40);
  overlay->SetPointY(0, 1, 40);
  auto* child = new TestPane();
  child->SetHookFlags(1);
  overlay->SetLayerPane(0, child);
  TestPane pane(overlay);
  String click = String::FromCString("SINGLE");
  EXPECT_EQ(7, pane.ConsumeMouse(click, 30, 20));    // the ellipse's centre
  EXPECT_EQ(-1, pane.ConsumeMouse(click, 11, 1));    // in the rectangle, outside the ellipse
  // The child gets layer coordinates, 30 - 10 = 20.
  EXPECT_EQ(std::make_pair(20, 20), child->calls.at(0));
}

TEST_F(PanesTest, AShapedLayerPaintsItsPaneOnlyInsideItsPolygon) {
  auto* overlay = new Plain<OverlayWidget>();
  overlay->SetLayerCount(1);
  overlay->SetLayerWidth(0, 20);
  overlay->SetLayerHeight(0, 20);
  overlay->SetLayerX(0, 10);
  // No shape type is set here; the default kind takes the three points as a closed polygon.
  overlay->SetPointCount(0, 3);
  // A right triangle below the diagonal of the layer's square.
  int32_t xs[] = {0, 20, 0}, ys[] = {0, 20, 20};
  for (uint32_t i = 0; i < 3; ++i) {
    overlay->SetPointX(0, i, xs[i]);
    overlay->SetPointY(0, i, ys[i]);
  }
  auto* red = new TestPane();
  red->SetBackground(PaneTest_Rgb(100, 0, 0));
  overlay->SetLayerPane(0, red);
  TestPane pane(overlay);
  // In layer coordinates (12, 15) is (2, 15), below the diagonal, and (25, 3) is (15, 3), above
  // it.
  QImage image = PaneTest_Draw(pane, 40, 20, kGrey);
  EXPECT_EQ(0xFF0000u, image.pixel(12, 15) & 0xFFFFFF);   // inside the triangle
  EXPECT_EQ(kWhite, image.pixel(25, 3) & 0xFFFFFF);       // in the layer, above the diagonal: the overlay's fill
  EXPECT_EQ(kWhite, image.pixel(5, 15) & 0xFFFFFF);       // left of the layer
}

TEST_F(PanesTest, RichTextIsLaidOutFromItsMarkupAndDrawnOverTheFill) {
  auto* text = new Plain<TextWidget>(true, false);
  // The zero byte parts the markup from the text, so the length is passed; a C string would end
  // after "b".
  text->SetText(String::FromBytes("b\0WWWW", 7));
  TestPane pane(text);
  QImage image = PaneTest_Draw(pane, 80, 30, kGrey);
  int dark = 0;
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 80; ++x) dark += qGray(image.pixel(x, y)) < 64;
  // Glyphs differ with the installed fonts, so a count of dark pixels is asked for instead of an
  // exact image.
  EXPECT_GT(dark, 10);
  EXPECT_EQ(kWhite, image.pixel(79, 29) & 0xFFFFFF);   // the widget's fill around the text
}

TEST_F(PanesTest, IndirectMarginsSplitTheSizeAndDrawOneRectangleWhenAllArePresent) {
  struct Case {
    uint32_t width, height;
    int32_t mx, my;
    bool content;
    bool oneRectangle;
  } cases[] = {
      {20, 20, 3, 3, true, true},
      {20, 20, 3, 0, true, false},   // a side without margin: piece by piece
      {5, 20, 3, 3, false, true},    // wider margins than the widget: no content
  };
  for (const Case& c : cases) {
    std::vector<std::string> log;
    auto* indirect = new Plain<IndirectWidget>();
    indirect->SetPane(new TestPane(new ProbeWidget(1, &log)));
    indirect->SetMarginX(c.mx);
    indirect->SetMarginY(c.my);
    indirect->SetBorderStyle(1);
    TestPane pane(indirect);
    LogFrame frame(c.width, c.height);
    frame.log = &log;
    pane.Draw(frame);
    // Margins of 3 leave 20 - 6 = 14 pixels for the content, but 5 - 6 is below zero, and then the
    // inner pane must not be drawn.
    EXPECT_EQ(c.content ? 1 : 0, Count(log, "probe")) << c.width << " " << c.mx << " " << c.my;
    // Background fills start at the origin and are taken out. The border rectangle is inset by
    // half a margin, so what remains is the border.
    EXPECT_EQ(c.oneRectangle ? 1 : 0, Count(log, "rect") - Count(log, "rect 0,0"));
    EXPECT_EQ(c.oneRectangle ? 0 : 1, Count(log, "border") > 0 ? 1 : 0);
  }
  // The rectangle runs through the middle of the margins.
  std::vector<std::string> log;
  auto* indirect = new Plain<IndirectWidget>();
  indirect->SetMarginX(4);
  indirect->SetMarginY(2);
  indirect->SetBorderStyle(1);
  TestPane pane(indirect);
  LogFrame frame(20, 10);
  frame.log = &log;
  pane.Draw(frame);
  // A margin of 4 puts the line at (4 - 1) / 2 = 1 and one of 2 at 0. The size loses one margin
  // per axis: 20 - 4 = 16 and 10 - 2 = 8. The last number is the border style.
  EXPECT_TRUE(Has(log, "rect 1,0 16x8 0 1"));
}

TEST_F(PanesTest, TextWithoutWrappingIsClippedAtTheWidgetsEdge) {
  auto* text = new Plain<TextWidget>(false, false);
  text->SetText(String::FromCString("a long line of text"));
  TestPane pane(text);
  LogFrame frame(12, 6);
  pane.Draw(frame);
  // The text is given no box (0x0), so only the clip holds it inside the widget. It must come
  // after the save and before the text.
  EXPECT_EQ((std::vector<std::string>{"save", "clip 0,0 12x6", "rect 0,0 12x6 0 0", "text 0,0 0x0 a long line of text",
                                      "restore"}),
            frame.own);
  auto* wrapped = new Plain<TextWidget>(true, true);
  wrapped->SetText(String::FromBytes("b\0bold", 6));
  TestPane rich(wrapped);
  LogFrame second(12, 6);
  rich.Draw(second);
  // Wrapped rich text gets the widget's size as its box and needs neither clip nor save. The "b"
  // before the zero byte has become the bold tags.
  EXPECT_EQ((std::vector<std::string>{"rect 0,0 12x6 0 0", "rich 0,0 12x6 <b>bold</b>\n"}), second.own);
}

// --- images -----------------------------------------------------------------------------------------

std::string Png(const QImage& image) {
  // The buffer writes into this array, so it has to be declared first and outlive the buffer.
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

TEST_F(PanesTest, AnImageWidgetDrawsItsPictureScaledIntoItsRectangle) {
  // Four different colours, so a mirrored or turned picture would fail as well.
  QImage picture(2, 2, QImage::Format_RGB32);
  picture.setPixel(0, 0, 0xFF0000);
  picture.setPixel(1, 0, 0x00FF00);
  picture.setPixel(0, 1, 0x0000FF);
  picture.setPixel(1, 1, 0xFFFFFF);
  auto* image = new Plain<ImageWidget>();
  image->SetData(Png(picture));
  TestPane pane(image);
  QImage actual = PaneTest_Draw(pane, 8, 8, kGrey);
  QImage expected(8, 8, QImage::Format_RGB32);
  // Each picture pixel becomes a 4 x 4 block: (5, 2) takes pixel (1, 0), green. Smooth scaling
  // would blend the block edges and fail.
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) expected.setPixel(x, y, picture.pixel(x / 4, y / 4));
  EXPECT_EQ("", PaneTest_Compare(actual, expected, "image"));
}

}  // namespace
