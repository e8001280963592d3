// The screen services end to end: the clipboard snapshot read in pieces through the toolkit's
// functions, putting and appending plain text and HTML, the file dialogs' answers, the style queries.
#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QImage>
#include <QMimeData>
#include <QPalette>
#include <QRandomGenerator>
#include <QStyle>
#include <QUrl>

#include <string>
#include <vector>

#include "main/application.h"
#include "main/system.h"
#include "main/zuv.h"
#include "main/run.h"
#include "render/dialogtest.h"
#include "render/guitest.h"
#include "render/screen.h"
#include "runtime/columnrt.h"
#include "runtime/holderrt.h"
#include "type/strings_.h"

namespace {

// The labels application with the toolkit's clipboard views, its two clipboard methods and a
// dialog-completed method that keeps the last (tag, answer) pair.
std::string ClipboardApplication() {
  // Builds the source as text: the label program first, then the lines below, then the dialog
  // members. The word before each colon is what the tests pass to Column, Holder or Invoke. "sn"
  // pairs an s with a nat because "elide" takes its text and its width as one argument.
  return std::string(kGuiTest_Labels) + R"(
  full: node 70 ref g ref nat str "Toolkit::IsClipboardFull"
  content: node 70 ref nat ref s str "Toolkit::ClipboardContent"
  metric: node 70 ref nat ref nat str "Screen::PixelMetric"
  palette: node 70 ref nat ref nat str "Screen::PaletteColor"
  sn: node 23 ref s ref nat
  elide: node 70 ref sn ref s str "Screen::ElideText"
  put: node 197 ref s str "Toolkit::PutToClipboard"
  append: node 197 ref s str "Toolkit::AppendToClipboard"
)" + kDialogTest_Members;
}

// Copies by explicit length, so NUL bytes inside a value survive. A null gives "<null>", which
// keeps it apart from an empty string: a check against "" fails on null.
std::string Text(const Recno_Ref& value) {
  if (!value) return "<null>";
  const String text = value->StringValue();
  return std::string(text.data, text.length);
}

// Holds one running application and wraps its columns and methods in plain C++ types. Full and
// Content leave it to the caller to hold an AutoUnlocker, while Put makes its own.
struct ClipboardRun {
  GuiApp app{ClipboardApplication()};

  // The column's value for a natural argument (or for the global record), read as a start pass would.
  Recno_Ref Read(const char* column, const Recno_Ref& record) {
    // GetValueState needs a variable for its last argument; what it holds afterwards is dropped.
    int32_t state = 0;
    return app.Column(column)->GetValueState(record, nullptr, state);
  }
  Recno_Ref Global() { return app.Holder("g")->GetGlobal(); }
  Recno_Ref N(uint32_t n) { return app.Holder("nat")->MakeNatural(n); }
  // Folds null into 0, so a caller expecting 0 accepts either.
  uint32_t Full() {
    const Recno_Ref value = Read("full", Global());
    return value ? value->ConstantValue() : 0;
  }
  std::string Content(uint32_t part) { return Text(Read("content", N(part))); }
  // The method name selects "put" or "append". The text goes in with its size, so a NUL in the
  // middle reaches the method instead of ending the string.
  bool Put(const char* method, const std::string& text) {
    AutoUnlocker frame;
    return app.Invoke(method, app.Holder("s")->MakeString(String::FromBytes(text.data(), text.size())));
  }
};

// Random pixels do not compress: a PNG of more than two and at most three pieces.
QImage Noise() {
  // 150 x 150 pixels at three random bytes each come to 67500 bytes, just over two pieces of 32768
  // (65536) and well below three (98304).
  QImage image(150, 150, QImage::Format_RGB32);
  // The fixed seed makes every call return the same picture, so the test can compare a decoded
  // image with a fresh Noise() and reuse the first PNG's bytes for a later clipboard.
  QRandomGenerator random(7);
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) image.setPixel(x, y, random.generate() | 0xFF000000u);
  return image;
}

TEST(ScreenClipboardTest, SnapshotShapesAndPiecesThroughTheToolkitFunctions) {
  GuiTest_InChild([] {
    ClipboardRun t;
    AutoUnlocker frame;
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    // Reads the clipboard directly, so the empty case does not depend on a change signal arriving.
    Screen_ReadClipboard();
    t.app.Pump();
    EXPECT_EQ(0u, t.Full());   // null
    EXPECT_EQ("", t.Content(1));

    clipboard->setText("hello");
    t.app.Pump();   // the change signal takes the snapshot
    EXPECT_EQ(1u, t.Full());
    EXPECT_EQ("hello", t.Content(1));
    // With text alone the text is part 1; part 1000001 holds it only when there is an image as
    // well.
    EXPECT_EQ("", t.Content(1000001));

    clipboard->setImage(Noise());
    t.app.Pump();
    ASSERT_TRUE(Screen_ClipboardHasImage());
    EXPECT_FALSE(Screen_ClipboardHasText());
    std::string png;
    // Joins the whole PNG from pieces counted from 0. The column's parts count from 1, so chunk 0
    // here is Content(1) below.
    for (uint32_t i = 0; i < Screen_ClipboardImageChunks(); ++i) {
      const String piece = Screen_ClipboardImageChunk(i);
      png.append(piece.data, piece.length);
    }
    // These two bounds guarantee exactly three pieces, which the counts and substr offsets below
    // rely on.
    ASSERT_GT(png.size(), 65536u);
    ASSERT_LE(png.size(), 98304u);
    // An image alone reads as 1000000 plus its number of pieces, here 3. Text alone gave 1, and
    // image with text gives 2000003 further down.
    EXPECT_EQ(1000003u, t.Full());
    EXPECT_EQ(png.substr(0, 32768), t.Content(1));
    EXPECT_EQ(png.substr(32768, 32768), t.Content(2));
    EXPECT_EQ(png.substr(65536), t.Content(3));
    // Parts on either side of the valid range 1 to 3 give an empty string.
    EXPECT_EQ("", Screen_ClipboardContent(0).ToStd());
    EXPECT_EQ("", t.Content(4));
    QImage back;
    ASSERT_TRUE(back.loadFromData(QByteArray(png.data(), png.size()), "PNG"));
    EXPECT_EQ(Noise(), back.convertToFormat(QImage::Format_RGB32));

    // Both: the text moves to part 1000001, and only its first piece is read.
    auto* both = new QMimeData;
    both->setImageData(Noise());
    // Longer than one piece: 40000 - 32768 leaves 7232 characters that must not appear in part
    // 1000001.
    const std::string longText(40000, 'x');
    both->setText(QString::fromStdString(longText));
    // The clipboard takes ownership of the QMimeData, so the test must not delete it.
    clipboard->setMimeData(both);
    t.app.Pump();
    EXPECT_EQ(2000003u, t.Full());
    EXPECT_EQ(png.substr(0, 32768), t.Content(1));
    EXPECT_EQ(longText.substr(0, 32768), t.Content(1000001));
  });
}

TEST(ScreenClipboardTest, PutAndAppendSplitPlainTextFromHtmlAtTheFirstNul) {
  GuiTest_InChild([] {
    ClipboardRun t;
    QClipboard* clipboard = QGuiApplication::clipboard();
    using namespace std::string_literals;
    // The s suffix keeps the bytes after \0; a plain literal would end at the first one. The split
    // happens at the first NUL only, so the second stays inside the HTML.
    ASSERT_TRUE(t.Put("put", "plain\0<b>bold</b>\0rest"s));
    EXPECT_EQ("plain", clipboard->mimeData()->text().toStdString());
    EXPECT_EQ("<b>bold</b>\0rest"s, clipboard->mimeData()->html().toStdString());
    t.app.Pump();
    {
      // The block ends this AutoUnlocker before the next Put makes its own.
      AutoUnlocker frame;
      EXPECT_EQ(1u, t.Full());
      EXPECT_EQ("plain", t.Content(1));
    }

    // Append splits its argument the same way and adds each half to its own format, so "<i>it</i>"
    // lands after "rest" with no NUL between them.
    ASSERT_TRUE(t.Put("append", " more\0<i>it</i>"s));
    EXPECT_EQ("plain more", clipboard->mimeData()->text().toStdString());
    EXPECT_EQ("<b>bold</b>\0rest<i>it</i>"s, clipboard->mimeData()->html().toStdString());
    ASSERT_TRUE(t.Put("append", "!"));   // no NUL: the plain text only, the HTML kept
    EXPECT_EQ("plain more!", clipboard->mimeData()->text().toStdString());
    EXPECT_EQ("<b>bold</b>\0rest<i>it</i>"s, clipboard->mimeData()->html().toStdString());
    t.app.Pump();
    {
      AutoUnlocker frame;
      EXPECT_EQ("plain more!", t.Content(1));
    }

    // A NUL in first place leaves the plain text empty and makes all the rest HTML.
    ASSERT_TRUE(t.Put("put", "\0<p>only</p>"s));
    EXPECT_EQ("", clipboard->mimeData()->text().toStdString());
    EXPECT_EQ("<p>only</p>", clipboard->mimeData()->html().toStdString());
    // Put replaces both formats, so text without a NUL also drops the HTML of the call before.
    ASSERT_TRUE(t.Put("put", "just text"));
    EXPECT_FALSE(clipboard->mimeData()->hasHtml());
    AutoUnlocker frame;
    // No Pump comes between the put and this read, so the new text has to be visible at once.
    EXPECT_EQ("just text", Screen_ClipboardText().ToStd());
  });
}

// The dialog's answers, as the chooser gives them, reach "Application_FileDialogCompleted" a step later.
std::string chooserAnswer;
std::string lastCall;
// Flattens the arguments into one string for comparison: open without multiple gives "open
// Open|/tmp|*.txt|*.txt". The " modal" ending records that the modal flag was set while the
// chooser ran.
std::string Choose(bool open, bool multiple, const std::string& caption, const std::string& directory,
                   const std::string& filter, const std::string& selectedFilter) {
  lastCall = std::string(open ? "open" : "save") + (multiple ? "+multi " : " ") + caption + "|" + directory + "|" +
             filter + "|" + selectedFilter + (Run_IsModalDialogOpen() ? " modal" : "");
  return chooserAnswer;
}

TEST(ScreenDialogTest, ChosenNamesReachTheApplicationAndCancelQueuesNothing) {
  GuiTest_InChild([] {
    ClipboardRun t;
    Screen_SetFileChooser(Choose);
    // An empty tag means that no answer has been kept, and shows as "<null>".
    auto chosen = [&] {
      const auto [tag, answer] = DialogTest_Chosen(t.app);
      return tag.empty() ? std::string("<null>") : tag + "=" + answer;
    };
    using namespace std::string_literals;
    // An empty answer stands for cancel: the chooser runs, but no pair reaches the application.
    chooserAnswer = "";
    Screen_FileDialog(true, false, "Open", "/tmp", "*.txt", "*.txt", "first");
    t.app.Pump();
    EXPECT_EQ("open Open|/tmp|*.txt|*.txt modal", lastCall);
    EXPECT_FALSE(Run_IsModalDialogOpen());
    EXPECT_EQ("<null>", chosen());

    chooserAnswer = "/a\0/b\0/c"s;
    Screen_FileDialog(true, true, "Pick", "", "", "", "three");
    t.app.Pump();
    // Cuts off the " modal" ending before comparing. If it were absent, find would give npos and
    // the whole string would be compared.
    EXPECT_EQ("open+multi Pick|||", lastCall.substr(0, lastCall.find(" modal")));
    EXPECT_EQ("three=/a\0/b\0/c"s, chosen());

    chooserAnswer = "/out.pdf";
    Screen_FileDialog(false, false, "Save", "", "", "", "save");
    t.app.Pump();
    EXPECT_EQ("save=/out.pdf", chosen());
    Screen_SetFileChooser(nullptr);
  });
}

TEST(ScreenStyleTest, PixelMetricsAndPaletteFollowTheStyleAndTheirBlindValues) {
  GuiTest_InChild([] {
    ClipboardRun t;
    AutoUnlocker frame;
    // Reads through the application's column, with null as 0. The direct Screen_ calls below check
    // further codes without going through a column.
    auto read = [&](const char* column, uint32_t n) {
      const Recno_Ref value = t.Read(column, t.N(n));
      return value ? value->ConstantValue() : 0u;
    };
    QStyle* style = QApplication::style();
    EXPECT_EQ(uint32_t(style->pixelMetric(QStyle::PM_DefaultFrameWidth)), read("metric", 1));
    EXPECT_EQ(uint32_t(style->pixelMetric(QStyle::PM_ScrollBarExtent)), read("metric", 2));
    EXPECT_EQ(uint32_t(style->pixelMetric(QStyle::PM_FocusFrameHMargin)), Screen_PixelMetric(7));
    const QPalette palette = QApplication::palette();
    // rgb() carries 0xFF in its alpha byte; the mask removes it, because the palette values hold
    // red, green and blue alone.
    EXPECT_EQ(palette.color(QPalette::Active, QPalette::Base).rgb() & 0xFFFFFFu, read("palette", 10));
    EXPECT_EQ(palette.color(QPalette::Inactive, QPalette::ToolTipBase).rgb() & 0xFFFFFFu, Screen_PaletteColor(19));
    // Code 1001 is answered from a style hint, not from a palette role.
    EXPECT_EQ(uint32_t(style->styleHint(QStyle::SH_Table_GridLineColor)) & 0xFFFFFFu, Screen_PaletteColor(1001));
    EXPECT_EQ(0u, Screen_PaletteColor(0));
    EXPECT_EQ(0u, Screen_PaletteColor(500));

    // "Screen::ElideText" measures in the screen font: a long text is cut to the width with an ellipsis.
    const std::string longText = "a text far too long for forty pixels";
    const std::string value = std::string(1, '\0') + longText;   // the default font code, NUL, the text
    const Recno_Ref elided = t.Read(
        "elide", t.app.Holder("sn")->MakePair(t.app.Holder("s")->MakeString(String::FromBytes(value.data(), value.size())),
                                              t.N(40)));
    ASSERT_TRUE(elided);
    const QString shown = elided->StringValue().ToQString();
    EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
    // The source text is plain ASCII, so its byte count equals its character count and the two
    // lengths can be compared.
    EXPECT_LT(shown.size(), int(longText.size()));

    // Blind mode replaces the style's answers with fixed ones: metric 1 becomes 0, and palette
    // codes give the constants in this table, with 0 for codes 1 and 20. It is switched off again
    // at the end.
    Main_SetBlind(true);
    EXPECT_EQ(0u, Screen_PixelMetric(1));
    for (auto [type, colour] : {std::pair{10u, 0xFFFFFFu}, {11u, 0xBFBFBFu}, {19u, 0xFFFFBFu}, {1001u, 0xDEDEDEu},
                                {1u, 0u}, {20u, 0u}})
      EXPECT_EQ(colour, Screen_PaletteColor(type)) << type;
    EXPECT_FALSE(Screen_IsInWhatsThisMode());
    Main_SetBlind(false);
  });
}

// The desktop behind "Screen::Execute": it takes every URL but those of one scheme.
std::vector<std::string> opened;
// Records a URL only when it accepts it, so the final comparison also proves that the refused ones
// are missing from the list.
bool OpenUnlessNowhere(const QUrl& url) {
  if (url.scheme() == "zuvtest-nowhere") return false;
  opened.push_back(url.toString().toStdString());
  return true;
}

TEST(ScreenExecuteTest, LastErrorCodeIs997RightAfterAFailedExecuteAndNullAfterASuccessfulOne) {
  GuiTest_InChild([] {
    Run_InstallSystemValues();
    System_SetUrlOpener(OpenUnlessNowhere);
    GuiApp app(std::string(kGuiTest_Labels) + R"(
      lasterror: node 70 ref g ref nat str "Toolkit::LastErrorCode"
      execute: node 197 ref s str "Screen::Execute"
    )");
    // Keeps null apart from a zero code by returning text, since a successful execute must leave
    // null.
    auto code = [&] {
      AutoUnlocker frame;
      int32_t state = 0;
      const Recno_Ref value = app.Column("lasterror")->GetValueState(app.Holder("g")->GetGlobal(), nullptr, state);
      return value ? std::to_string(value->ConstantValue()) : std::string("<null>");
    };
    auto execute = [&](const char* target) {
      AutoUnlocker frame;
      // Invoke returns true even for a target the opener refuses; the failure shows in the error
      // code and the warning instead.
      EXPECT_TRUE(app.Invoke("execute", app.Holder("s")->MakeString(String::FromCString(target))));
      app.Pump();
    };
    EXPECT_EQ("<null>", code());
    execute("zuvtest-nowhere://x");
    EXPECT_EQ("997", code());
    EXPECT_NE(std::string::npos, app.Warnings().find("System_Execute failed zuvtest-nowhere://x\n"));
    execute("mailto:ann@example.com");
    EXPECT_EQ("<null>", code());
    // Failing again after a success shows that the code is set anew each time.
    execute("zuvtest-nowhere://y");
    EXPECT_EQ("997", code());
    // A bare path reaches the opener as a file URL, as the list below expects.
    execute("/tmp/report.pdf");
    EXPECT_EQ("<null>", code());
    EXPECT_EQ((std::vector<std::string>{"mailto:ann@example.com", "file:///tmp/report.pdf"}), opened);
    System_SetUrlOpener(nullptr);
  });
}

}  // namespace
