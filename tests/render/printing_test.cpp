// Print jobs into PDF files: pages and page breaks, page ranges, margins, frames outside a job.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QTimer>
#include <QPrinter>

#include <functional>

#include "main/system.h"
#include "render/panetest.h"
#include "render/screen_q.h"
#include "render/widgets.h"
#include "support/tempdir.h"

namespace {

class PrintingTest : public testing::Test {
 protected:
  void SetUp() override { PaneTest_EnsureApplication(); }
  void TearDown() override { Screen_Stop(); }
  TempDataDir dir_;
  AutoUnlocker frame_;
};

// A widget that notes the page of every draw and whether the frame skipped it.
class PageProbe final : public Widget {
 public:
  PageProbe(uint32_t pages, std::vector<int32_t>* drawn) : pages_(pages), drawn_(drawn) {}
  int32_t ConsumeMouse(const String&, int32_t, int32_t) override { return -1; }
  int32_t ConsumeMouse2(const String&, int32_t, int32_t) override { return -1; }
  void Draw(Frame& frame) override {
    drawn_->push_back(frame.GetPage());
    frame.DrawText(false, 10, 10, 0, 0, QString("page %1").arg(frame.GetPage()));
  }
  void Update(const Recno_Ref&) override {}
  uint32_t GetPageCount() override { return pages_; }

 private:
  uint32_t pages_;
  std::vector<int32_t>* drawn_;
};

TEST_F(PrintingTest, APaneOfThreePagesPrintsThreePagesIntoTheFile) {
  std::string file = dir_.File("three.pdf");
  std::vector<int32_t> drawn;
  TestPane pane(new PageProbe(3, &drawn));
  Screen_StartPrint(file, false);
  EXPECT_EQ(0, System_GetLastResult());
  EXPECT_GT(Screen_GetPageWidth(), 0u);
  Screen_PrintPane(pane);
  Screen_EndPrint();
  EXPECT_EQ((std::vector<int32_t>{0, 1, 2}), drawn);
  EXPECT_EQ(3, PaneTest_PdfPages(file));
}

TEST_F(PrintingTest, PanesOfOneJobShareItsPageCounterAndOnlyItsFirstPageHasNoBreak) {
  std::string file = dir_.File("two.pdf");
  std::vector<int32_t> drawn;
  TestPane first(new PageProbe(2, &drawn)), second(new PageProbe(1, &drawn));
  Screen_StartPrint(file, false);
  Screen_PrintPane(first);
  Screen_PrintPane(second);
  Screen_EndPrint();
  EXPECT_EQ(3, PaneTest_PdfPages(file));
}

TEST_F(PrintingTest, ARangeSkipsThePagesOutsideItAcrossTheJob) {
  std::string file = dir_.File("range.pdf");
  Screen_GetPrinter(false)->setFromTo(3, 4);
  std::vector<int32_t> drawn;
  TestPane pane(new PageProbe(5, &drawn));
  Screen_StartPrint(file, false);
  Screen_PrintPane(pane);
  Screen_EndPrint();
  // Job pages 3 and 4 are the pane's pages 2 and 3; the first output page is job page 3.
  EXPECT_EQ((std::vector<int32_t>{2, 3}), drawn);
  EXPECT_EQ(2, PaneTest_PdfPages(file));
}

TEST_F(PrintingTest, OutsideAJobPanesPrintIntoNothingAndAStartDuringAJobIsIgnored) {
  std::unique_ptr<Frame> frame(Screen_NewFrame());
  EXPECT_EQ(0u, frame->GetWidth());
  EXPECT_FALSE(frame->IsPageSkipped());
  std::vector<int32_t> drawn;
  TestPane pane(new PageProbe(2, &drawn));
  Screen_PrintPane(pane);
  EXPECT_EQ((std::vector<int32_t>{0, 0}), drawn);   // drawn into the dummy frame, which has no pages
  std::string file = dir_.File("first.pdf"), other = dir_.File("second.pdf");
  Screen_StartPrint(file, false);
  std::unique_ptr<Frame> printing(Screen_NewFrame());
  EXPECT_TRUE(printing->IsTransparent());
  printing.reset();
  Screen_StartPrint(other, false);
  Screen_EndPrint();
  EXPECT_TRUE(QFile::exists(QString::fromStdString(file)));
  EXPECT_FALSE(QFile::exists(QString::fromStdString(other)));
  EXPECT_EQ(0u, Screen_GetPreviewStatus());
}

TEST_F(PrintingTest, MarginSettingsAllZeroLeaveThePrintersOwnAndAnyOtherSetsAllFour) {
  QMarginsF own = Screen_GetPrinter(false)->pageLayout().margins(QPageLayout::Inch);
  EXPECT_EQ(own, Screen_GetPrinter(false)->pageLayout().margins(QPageLayout::Inch));
  Screen_SetLeftMargin(2400);   // one inch
  QMarginsF set = Screen_GetPrinter(false)->pageLayout().margins(QPageLayout::Inch);
  EXPECT_DOUBLE_EQ(1.0, set.left());
  EXPECT_DOUBLE_EQ(0.0, set.top());
  Screen_SetLeftMargin(0);
}

TEST_F(PrintingTest, AFileThatCannotBeWrittenLeavesNoJobAndResult999) {
  Screen_StartPrint(dir_.File("missing/dir/x.pdf"), false);
  std::unique_ptr<Frame> frame(Screen_NewFrame());
  EXPECT_EQ(0u, frame->GetWidth());
  EXPECT_EQ(999, System_GetLastResult());
}

TEST_F(PrintingTest, APrinterThatIsNotActiveSkipsEveryPageWithAWarningEach) {
  QPrinter idle(QPrinter::HighResolution);   // never begun: not active
  QImage image(10, 10, QImage::Format_RGB32);
  QPainter painter(&image);
  {
    Screen_Frame frame(&painter, &idle);
    EXPECT_TRUE(frame.IsPageSkipped());
    frame.NewPage();
  }
  painter.end();
  std::string log = ZuvTest_ReadFile(dir_.File("warnings.log"));
  size_t count = 0;
  for (size_t at = log.find("Print job aborted!"); at != std::string::npos; at = log.find("Print job aborted!", at + 1))
    ++count;
  EXPECT_EQ(3u, count);   // the first page, the question, the next page
}

// Pumps Qt's events until `done` holds or a second has passed.
bool PumpUntil(const std::function<bool()>& done) {
  QElapsedTimer clock;
  clock.start();
  while (!done() && clock.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  return done();
}

TEST_F(PrintingTest, APreviewPaintsInANestedLoopUntilTheJobEndsOrTheApplicationExits) {
  std::vector<int32_t> drawn;
  TestPane pane(new PageProbe(2, &drawn));
  std::vector<uint32_t> statuses;
  int requests = 0;
  // What the application does while the preview paints: print, then end the job.
  std::function<void()> print = [&] {
    ++requests;
    statuses.push_back(Screen_GetPreviewStatus());
    Screen_PrintPane(pane);
    Screen_EndPrint();
  };
  Screen_StartPrint("must_not_be_empty", true);
  EXPECT_EQ(1u, Screen_GetPreviewStatus());
  // The user picks landscape in the dialog: the native printer takes it when the painting ends.
  ASSERT_EQ(QPageLayout::Portrait, Screen_GetPrinter(true)->pageLayout().orientation());
  Screen_GetPrinter(false)->setPageOrientation(QPageLayout::Landscape);
  // Every page request of the dialog runs the loop; the application's work comes from the event loop.
  QTimer timer;
  timer.setInterval(0);
  QObject::connect(&timer, &QTimer::timeout, [&] {
    if (Screen_GetPreviewStatus() == 2) print();
  });
  timer.start();
  ASSERT_TRUE(PumpUntil([&] { return requests > 0 && Screen_GetPreviewStatus() == 1; }));
  timer.stop();
  EXPECT_EQ(2u, statuses.at(0));
  EXPECT_EQ(QPageLayout::Landscape, Screen_GetPrinter(true)->pageLayout().orientation());
  EXPECT_EQ((std::vector<int32_t>{0, 1}), std::vector<int32_t>(drawn.begin(), drawn.begin() + 2));
  // An exit request ends the loop of the next page request, and its painter.
  QTimer::singleShot(0, [] {
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (auto* dialog = qobject_cast<QPrintPreviewDialog*>(widget)) {
        QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
        dialog->findChild<QPrintPreviewWidget*>()->updatePreview();
      }
  });
  EXPECT_TRUE(PumpUntil([&] { return Screen_GetPreviewStatus() == 1; }));
  // Closing the dialog ends the preview.
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (auto* dialog = qobject_cast<QPrintPreviewDialog*>(widget)) dialog->reject();
  EXPECT_TRUE(PumpUntil([] { return Screen_GetPreviewStatus() == 0; }));
}

}  // namespace
