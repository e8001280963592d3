// The toolkit end to end: panes built from an application's Pane records, their mouse hooks, and
// printing them to PDF through the system methods.
#include <gtest/gtest.h>

#include <string>

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QPrinter>
#include <QUrl>

#include "main/run.h"
#include "main/zuv.h"
#include "render/fonts.h"
#include "render/screen_q.h"
#include "render/guitest.h"
#include "render/panetest.h"
#include "render/toolkit.h"
#include "render/widgets.h"
#include "runtime/columnrt.h"
#include "runtime/holderrt.h"
#include "platform/setup.h"
#include "support/tempdir.h"
#include "type/change.h"

namespace {

// The members: label, interface name, domain, value. Every member is a free column (null at first).
struct MemberRow {
  // The label names the column in the application text and is what Panes::Set takes; prefixed with
  // "no" it also names the member's null function.
  const char* label;
  const char* name;
  // Domain and value are labels too, so they must exist in the application text: pane, rgb, pi and
  // pab are defined by PaneApplication, and the domain decides which key helper of Panes fits the
  // member.
  const char* domain;
  const char* value;
};
// The domain shows how a member is indexed: pane for one value per pane, pi for (pane, index), pab
// for (pane, (a, b)), rgb for a colour record. A new row is enough to bind a member and make it
// settable, since PaneApplication generates its lines from this table.
constexpr MemberRow kMembers[] = {
    {"widgettype", "Pane_WidgetType", "pane", "nat"}, {"foreground", "Pane_Foreground", "pane", "rgb"},
    {"background", "Pane_Background", "pane", "rgb"}, {"red", "RGB_Red", "rgb", "nat"},
    {"green", "RGB_Green", "rgb", "nat"},             {"blue", "RGB_Blue", "rgb", "nat"},
    {"style", "Pane_Style", "pane", "s"},             {"input", "Pane_InputEnabled", "pane", "nat"},
    {"indirect", "Pane_IndirectContent", "pane", "pane"}, {"content", "Pane_TextContent", "pane", "s"},
    {"columns", "Pane_ColumnCount", "pane", "nat"},   {"rows", "Pane_RowCount", "pane", "nat"},
    {"width", "Pane_Width", "pi", "nat"},             {"height", "Pane_Height", "pi", "nat"},
    {"columnspace", "Pane_ColumnSpace", "pane", "nat"}, {"rowspace", "Pane_RowSpace", "pane", "nat"},
    {"line", "Pane_Line", "pane", "nat"},             {"cell", "Pane_Cell", "pab", "pane"},
    {"cell2", "Pane_Cell2", "pi", "pane"},            {"xoffset", "Pane_XOffset", "pane", "nat"},
    {"yoffset", "Pane_YOffset", "pane", "nat"},       {"xpos", "Pane_XPos", "pi", "nat"},
    {"ypos", "Pane_YPos", "pi", "nat"},               {"thickness", "Pane_Thickness", "pi", "nat"},
    {"overlaytype", "Pane_OverlayType", "pi", "nat"}, {"pointcount", "Pane_PointCount", "pi", "nat"},
    {"xpos2", "Pane_XPos2", "pab", "nat"},            {"ypos2", "Pane_YPos2", "pab", "nat"},
    {"file", "Pane_File", "pane", "s"},               {"imagepart", "Pane_ImagePart", "pi", "s"},
};

// The labels application with panes: (n, global) records, pane 3 the print root.
std::string PaneApplication() {
  // Works on a copy of the shared labels. Their print root line is taken out so that the binding
  // to "root" below replaces it; the line has to occur there exactly as written, because replace
  // throws std::out_of_range when find returns npos.
  std::string text = kGuiTest_Labels;
  const std::string printRoot = "node 69 ref none str \"Application_PrintRoot\"";
  text.replace(text.find(printRoot), printRoot.size(), "");
  text += R"(
  pane: node 23 ref nat ref g
  rgb: node 23 ref nat ref b
  node 24 ref pane str "Pane"
  node 24 ref rgb str "RGB"
  pi: node 23 ref pane ref nat
  ab: node 23 ref nat ref nat
  pab: node 23 ref pane ref ab
  xy: node 23 ref nat ref nat
  ev: node 23 ref s ref xy
  mouse: node 23 ref pane ref ev
  three: node 84 ref g ref nat nat 3
  self: node 90 ref g ref g
  root: node 87 ref pane ref three ref self
  node 69 ref root str "Application_PrintRoot"
  gs: node 23 ref g ref s
  snat: node 23 ref s ref nat
  gsn: node 23 ref g ref snat
  nosections: node 64 ref gs ref nat
  sections: node 78 ref nosections str "sections"
  node 69 ref sections str "Application_ImageSectionCount"
  nosection: node 64 ref gsn ref s
  section: node 78 ref nosection str "section"
  node 69 ref section str "Application_ImageSectionContent"
  noclicks: node 64 ref pane ref xy
  clicks: node 78 ref noclicks str "Clicks"
  tips: node 78 ref noclicks str "Tips"
  clicked: node 88 ref mouse
  event: node 89 ref mouse
  point: node 89 ref ev
  where: node 76 ref event ref point
  click: node 206 ref clicked ref clicks ref where
  node 196 ref click str "Pane_ConsumeMouse"
  tip: node 206 ref clicked ref tips ref where
  node 196 ref tip str "Pane_ConsumeMouse2"
  tofile: node 197 ref s str "Gui::PrinterMode2"
  print: node 197 ref g str "Gui::Print"
  print2: node 197 ref pane str "Gui::Print2"
  screen: node 197 ref g str "Gui::ScreenMode"
  printer: node 197 ref g str "Gui::PrinterMode"
  pagesetup: node 197 ref g str "Screen::PageSetup"
  pagewidth: node 70 ref g ref nat str "Toolkit::PrinterWidth"
  pageheight: node 70 ref g ref nat str "Toolkit::PrinterHeight"
  leftmargin: node 70 ref g ref nat str "Screen::PrinterLeftMargin"
  topmargin: node 70 ref g ref nat str "Screen::PrinterTopMargin"
  lasterror: node 70 ref g ref nat str "Toolkit::LastErrorCode"
)";
  // Each row yields three lines. For "red" they are "nored: node 64 ref rgb ref nat", then "red:
  // node 78 ref nored" with its own label as the string, then "node 69 ref red" with the interface
  // name "RGB_Red". The domains and values they refer to are already in the text by now.
  for (const MemberRow& member : kMembers) {
    text += std::string("  no") + member.label + ": node 64 ref " + member.domain + " ref " + member.value + "\n";
    text += std::string("  ") + member.label + ": node 78 ref no" + member.label + " str \"" + member.label + "\"\n";
    text += std::string("  node 69 ref ") + member.label + " str \"" + member.name + "\"\n";
  }
  return text;
}

// The application and ways to name its records and set its members.
struct Panes {
  // Each Panes starts its own application, so members that a test has not set read as null. The
  // helpers below make their records through this application's holders.
  GuiApp app{PaneApplication()};

  Recno_Ref N(uint32_t n) { return app.Holder("nat")->MakeNatural(n); }
  // A pane record is (n, global). Building it again with the same n addresses the same entries,
  // which is why the tests call P(1) afresh for every Set and Build instead of keeping one record.
  Recno_Ref P(uint32_t n) { return app.Holder("pane")->MakePair(N(n), app.Holder("g")->GetGlobal()); }
  // The second part is constantly true, so n alone tells colours apart.
  Recno_Ref Rgb(uint32_t n) { return app.Holder("rgb")->MakePair(N(n), app.Holder("b")->MakeBool(true)); }
  // The tests count indices from 1: Pi(1, 2) with "width" is the width of the second column of
  // pane 1.
  Recno_Ref Pi(uint32_t pane, uint32_t i) { return app.Holder("pi")->MakePair(P(pane), N(i)); }
  // The meaning of a and b depends on the member: for "cell" they are column and row, for "xpos2"
  // the overlay layer and the point in it.
  Recno_Ref Pab(uint32_t pane, uint32_t a, uint32_t b) {
    return app.Holder("pab")->MakePair(P(pane), app.Holder("ab")->MakePair(N(a), N(b)));
  }
  // The length is passed explicitly, so text with zero bytes in it, such as the PNG data of the
  // image test, arrives whole.
  Recno_Ref S(const std::string& text) {
    return app.Holder("s")->MakeString(String::FromBytes(text.data(), static_cast<uint32_t>(text.size())));
  }
  // Writes the column directly with a replace change, without invoking a method of the
  // application. Besides the labels of kMembers it takes other settable columns, such as
  // "sections" and "section".
  void Set(const char* member, const Recno_Ref& key, const Recno_Ref& value) {
    int32_t state = -1;
    Change change = Change::MakeReplace(Change::REPLACE, value);
    app.Column(member)->Changed(key, state, change);
  }
  void Set(const char* member, const Recno_Ref& key, uint32_t n) { Set(member, key, N(n)); }
  // The caller owns the pane. The tests set the members first and build afterwards, and build
  // again after a change rather than expect an existing pane to follow it.
  std::unique_ptr<Toolkit_Pane> Build(uint32_t pane) {
    return std::unique_ptr<Toolkit_Pane>(Toolkit_Pane::CreateForValue(P(pane)));
  }
};

// Two bindings are removed, one of a value member and one of a mouse hook, to show that a lack of
// several is still reported under the one error code.
TEST(ToolkitTest, APaneClassWithoutARequiredMemberStopsTheStartWithOneUsageError) {
  std::string application = PaneApplication();
  // Both strings must match the generated text to the letter, including the two leading spaces and
  // the newline; erase throws std::out_of_range if find returns npos.
  for (const std::string line : {"  node 69 ref line str \"Pane_Line\"\n", "  node 196 ref tip str \"Pane_ConsumeMouse2\"\n"})
    application.erase(application.find(line), line.size());
  // The start is expected to end the process, so it runs inside the death test's statement, data
  // directory included; the pattern is matched against what that process writes to stderr.
  EXPECT_DEATH(
      {
        TempDataDir dir;
        GuiApp app(application);
      },
      "Error #6to");
}

TEST(ToolkitTest, TheWidgetTypeChoosesTheRootAndColoursAreCutTo100) {
  GuiTest_InChild([] {
    Panes t;
    AutoUnlocker frame;
    ASSERT_TRUE(Toolkit_IsOn());
    // Types 0 and 11 lie outside what makes a root here. Of the text types, 2 neither wraps nor
    // centres, 8 wraps, 9 centres and 10 does both.
    struct Case {
      uint32_t type;
      bool root, wrap, centre;
    } cases[] = {{0, false, false, false}, {11, false, false, false}, {2, true, false, false},
                 {8, true, true, false},   {9, true, false, true},    {10, true, true, true}};
    EXPECT_EQ(nullptr, t.Build(1)->Root());   // null: no root
    for (const Case& c : cases) {
      t.Set("widgettype", t.P(1), c.type);
      t.Set("content", t.P(1), t.S("some words to wrap"));
      auto pane = t.Build(1);
      EXPECT_EQ(c.type, pane->WidgetType());
      EXPECT_EQ(c.root, pane->Root() != nullptr) << c.type;
      // Without a root there is no text widget to check or draw.
      if (!c.root) continue;
      ASSERT_NE(nullptr, dynamic_cast<TextWidget*>(pane->Root()));
      // Width and height differ so that the expected entry shows which was passed: type 8 gives
      // "text 0,0 40x0 some words to wrap", type 9 gives "0x30" and type 10 "40x30".
      LogFrame log(40, 30);
      pane->Draw(log);
      // Wrapping passes the width, centring the height (Part of the text widget's drawing).
      std::string expected = std::string("text 0,0 ") + (c.wrap ? "40" : "0") + "x" + (c.centre ? "30" : "0") +
                             " some words to wrap";
      EXPECT_NE(std::find(log.own.begin(), log.own.end(), expected), log.own.end()) << c.type;
    }
    // Red lies above the limit and is cut from 150 to 100, green lies below it and stays 50, and
    // blue is left null and reads as 0.
    t.Set("red", t.Rgb(1), 150);
    t.Set("green", t.Rgb(1), 50);
    Gui_Rgb colour = Toolkit_ReadColour(t.Rgb(1));
    EXPECT_FALSE(colour.IsUnset());
    EXPECT_EQ(100, colour.red);
    EXPECT_EQ(50, colour.green);
    EXPECT_EQ(0, colour.blue);
    // A null record gives an unset colour, which differs from a record whose parts are null: that
    // one reads as zeros and is set.
    EXPECT_TRUE(Toolkit_ReadColour(nullptr).IsUnset());
  });
}

TEST(ToolkitTest, ATableIsCutTo150ColumnsAnd4000RowsAndReadsItsCellsColumnFirst) {
  GuiTest_InChild([] {
    Panes t;
    AutoUnlocker frame;
    t.Set("widgettype", t.P(1), 3);
    // Both counts lie above their limits, so the table must report the limits, 150 and 4000, and
    // not the members' values.
    t.Set("columns", t.P(1), 200);
    t.Set("rows", t.P(1), 5000);
    auto big = t.Build(1);
    auto* table = dynamic_cast<TableWidget*>(big->Root());
    ASSERT_NE(nullptr, table);
    EXPECT_EQ(150u, table->ColumnCount());
    EXPECT_EQ(4000u, table->RowCount());
    // A 2 x 1 grid whose cell (2, 1) is pane 2, a text: a click there reaches pane 2's hook.
    t.Set("columns", t.P(1), 2);
    t.Set("rows", t.P(1), 1);
    // Two columns of width 10 and a row of height 10 put cell (2, 1) at x 10 to 19 and y 0 to 9.
    t.Set("width", t.Pi(1, 1), 10);
    t.Set("width", t.Pi(1, 2), 10);
    t.Set("height", t.Pi(1, 1), 10);
    // The column comes first in the key: (2, 1) is column 2, row 1. Read the other way round it
    // would be row 2, which this one-row grid does not have.
    t.Set("cell", t.Pab(1, 2, 1), t.P(2));
    t.Set("widgettype", t.P(2), 2);
    t.Set("input", t.P(2), 1);
    auto small = t.Build(1);
    String click = String::FromCString("SINGLE");
    EXPECT_EQ(1, small->ConsumeMouse(click, 10, 0));   // the top-left pixel of the cell
    EXPECT_EQ(-1, small->ConsumeMouse(click, 0, 0));    // no pane in cell (1, 1)
    t.app.Pump();
    int32_t state = 0;
    // The "click" method stores the point under the pane it was called for, so an entry at pane 2
    // shows that the table passed the click on to the cell's pane.
    Recno_Ref where = t.app.Column("clicks")->GetValueState(t.P(2), nullptr, state);
    ASSERT_TRUE(where);
    // The hook gets the position within the cell's pane, counted from 1: x is 10 - 10 + 1 = 1 and
    // y is 0 + 1 = 1.
    EXPECT_EQ(1u, where->First()->ConstantValue());
    EXPECT_EQ(1u, where->Second()->ConstantValue());
  });
}

TEST(ToolkitTest, OverlaysPagesAndImagesReadTheirBoundedCounts) {
  GuiTest_InChild([] {
    Panes t;
    AutoUnlocker frame;
    // An overlay layer of 1200 points reads 999 (an outline: its shape is drawn); a page widget of three entries.
    t.Set("widgettype", t.P(1), 6);
    t.Set("columns", t.P(1), 1);
    t.Set("width", t.Pi(1, 1), 10);
    t.Set("height", t.Pi(1, 1), 10);
    t.Set("thickness", t.Pi(1, 1), 1);
    t.Set("overlaytype", t.Pi(1, 1), 1);
    t.Set("cell2", t.Pi(1, 1), t.P(5));
    t.Set("pointcount", t.Pi(1, 1), 1200);
    // Point 999 of layer 1 is the last one within the limit and the only one given a coordinate;
    // the others stay null.
    t.Set("xpos2", t.Pab(1, 1, 999), 7);
    LogFrame outline(20, 20);
    t.Build(1)->Draw(outline);
    EXPECT_NE(std::find(outline.own.begin(), outline.own.end(), "shape 999 1 1"), outline.own.end())
        << testing::PrintToString(outline.own);
    t.Set("widgettype", t.P(2), 7);
    // A nested page widget adds its own page count, and an entry without a pane still counts as
    // one page: 2 + 1 + 1 = 4 for pane 2.
    t.Set("columns", t.P(2), 3);
    t.Set("cell2", t.Pi(2, 1), t.P(3));
    t.Set("widgettype", t.P(3), 7);
    t.Set("columns", t.P(3), 2);
    // Pane 1 is still the overlay, which is no page widget and counts as a single page.
    EXPECT_EQ(1u, t.Build(1)->GetPageCount());
    // Pane 3 has two empty pages; pane 2: pane 3, then two empty entries.
    EXPECT_EQ(4u, t.Build(2)->GetPageCount());
    // An image in one part with a file name shows that file's icon; in no parts, Pane_File's bytes.
    t.Set("widgettype", t.P(4), 4);
    t.Set("file", t.P(4), t.S("TEXTx"));
    auto image = t.Build(4);
    LogFrame log(5, 5);
    image->Draw(log);
    // The whole log is compared here, not searched, so the icon must be the only thing drawn; it
    // fills the 5 x 5 frame.
    EXPECT_EQ((std::vector<std::string>{"pixmap 0,0 5x5"}), log.own);
  });
}

TEST(ToolkitTest, RichTextImagesComeFromTheApplicationInSectionsAndAMissingOneLoadsNothing) {
  GuiTest_InChild([] {
    Panes t;
    AutoUnlocker frame;
    QImage picture(3, 2, QImage::Format_RGB32);
    picture.fill(0x336699);
    QByteArray bytes;
    // The buffer writes into bytes, which therefore has to outlive it.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    std::string png(bytes.constData(), static_cast<size_t>(bytes.size()));
    Recno_Ref global = t.app.Holder("g")->GetGlobal();
    // These keys follow the domains of the two image members: (global, name) for the number of
    // sections, (global, (name, n)) for the content of section n, counted from 1.
    auto image = [&](const char* name) { return t.app.Holder("gs")->MakePair(global, t.S(name)); };
    auto section = [&](const char* name, uint32_t n) {
      return t.app.Holder("gsn")->MakePair(global, t.app.Holder("snat")->MakePair(t.S(name), t.N(n)));
    };
    // Both images announce two sections and get the first 20 bytes of the PNG. That cuts the file
    // inside its header chunk, after the width and before the height, so the first section alone
    // is no readable picture.
    for (const char* name : {"whole", "cut"}) {
      t.Set("sections", image(name), 2);
      t.Set("section", section(name, 1), t.S(png.substr(0, 20)));
    }
    // Only "whole" gets its second section. For "cut" it stays null although the count says 2, and
    // for "unknown" even the count is null; both must give an invalid variant.
    t.Set("section", section("whole", 2), t.S(png.substr(20)));
    QVariant whole = Screen_LoadResource(QUrl("whole"));
    ASSERT_TRUE(whole.isValid());
    EXPECT_EQ(QSize(3, 2), whole.value<QImage>().size());
    EXPECT_FALSE(Screen_LoadResource(QUrl("cut")).isValid());
    EXPECT_FALSE(Screen_LoadResource(QUrl("unknown")).isValid());
  });
}

TEST(ToolkitTest, TheApplicationsCursorFileIsInstalledByTheConfigurationPass) {
  GuiTest_InChild([] {
    std::string path = Setup_GetDataDirectory() + "/app.cur";
    // The file must exist before the application is constructed, as the cursor is expected to be
    // in place as soon as the constructor returns.
    ZuvTest_WriteFile(path, PaneTest_CursorFile(2, 32, 32));
    std::string application = PaneApplication() + "  cursor: node 86 ref g ref s str \"" + path +
                              "\"\n  node 69 ref cursor str \"Application_OverrideCursor\"\n";
    GuiApp app(application);
    ASSERT_NE(nullptr, QApplication::overrideCursor());
    EXPECT_EQ(Qt::BitmapCursor, QApplication::overrideCursor()->shape());
    EXPECT_EQ(QPoint(3, 4), QApplication::overrideCursor()->hotSpot());
  });
}

TEST(ToolkitTest, PrintingThroughTheSystemMethodsWritesOnePdfPagePerPanePage) {
  GuiTest_InChild([] {
    Panes t;
    AutoUnlocker frame;
    // The print root, pane 3: three pages, one text each.
    t.Set("widgettype", t.P(3), 7);
    t.Set("columns", t.P(3), 3);
    // Entries 1 to 3 of the page widget are panes 11, 12 and 13, numbered apart from the root so
    // that their members do not collide.
    for (uint32_t i = 1; i <= 3; ++i) {
      t.Set("cell2", t.Pi(3, i), t.P(10 + i));
      t.Set("widgettype", t.P(10 + i), 2);
      t.Set("content", t.P(10 + i), t.S("page " + std::to_string(i)));
    }
    std::string file = Setup_GetDataDirectory() + "/print.pdf";
    Recno_Ref global = t.app.Holder("g")->GetGlobal();
    // The order matters: "tofile" chooses the file, "print" adds the root's three pages, "print2"
    // adds pane 11 as one more, and "screen" leaves printer mode before the file is read. That
    // makes 3 + 1 = 4 pages.
    ASSERT_TRUE(t.app.Invoke("tofile", t.S(file)));
    ASSERT_TRUE(t.app.Invoke("print", global));
    ASSERT_TRUE(t.app.Invoke("print2", t.P(11)));   // one page more
    ASSERT_TRUE(t.app.Invoke("screen", global));
    t.app.Pump();
    EXPECT_EQ(4, PaneTest_PdfPages(file));
  });
}

// The print and page set-up dialogs: what they were shown with, and the user's answers.
struct Dialogs {
  int prints = 0, setups = 0;
  bool modal = true;            // the run's modal flag was set whenever one was open
  bool accept = true;
  std::string file;             // the user prints to this file
};
// The dialog hooks are plain functions without a context argument, so their record is a global.
// Its counts are not reset here; the tests expect them to start at zero.
Dialogs dialogs;
// Returning false stands for a cancelled dialog and leaves the printer as it was; returning true
// follows setting the output to a PDF file, so no real printer is needed.
bool Print(QPrinter* printer) {
  ++dialogs.prints;
  dialogs.modal = dialogs.modal && Run_IsModalDialogOpen();
  if (!dialogs.accept) return false;
  printer->setOutputFormat(QPrinter::PdfFormat);
  printer->setOutputFileName(QString::fromStdString(dialogs.file));
  return true;
}
// Has no result, so this dialog cannot report a cancel. The margins are left, top, right, bottom:
// one inch at the sides and half an inch above and below.
void PageSetup(QPrinter* printer) {
  ++dialogs.setups;
  dialogs.modal = dialogs.modal && Run_IsModalDialogOpen();
  printer->setPageSize(QPageSize(QPageSize::A4));
  printer->setPageOrientation(QPageLayout::Landscape);
  printer->setPageMargins(QMarginsF(1.0, 0.5, 1.0, 0.5), QPageLayout::Inch);
}
// Screen_SetPrintDialogs is given this object's address, so it has static lifetime; each test that
// installs it sets the pointer back to null at its end.
constexpr Screen_PrintDialogs kDialogs = {Print, PageSetup};

// "Gui::PrinterMode" opens the print dialog after the method's step; an accepted dialog opens the job the
// panes print into; a cancelled one leaves none and the last error code 999.
TEST(ToolkitTest, ThePrintDialogOpensAfterTheMethodAndItsAnswerOpensTheJobOrSays999) {
  GuiTest_InChild([] {
    Run_InstallSystemValues();
    Screen_SetPrintDialogs(&kDialogs);
    Panes t;
    AutoUnlocker frame;
    t.Set("widgettype", t.P(3), 2);
    t.Set("content", t.P(3), t.S("printed"));
    dialogs.file = Setup_GetDataDirectory() + "/dialog.pdf";
    Recno_Ref global = t.app.Holder("g")->GetGlobal();
    // Reads a system value of the global record. A null value also reads as 0, so the check for
    // error code 0 below does not tell null from zero.
    auto number = [&](const char* column) {
      int32_t state = 0;
      Recno_Ref value = t.app.Column(column)->GetValueState(global, nullptr, state);
      return value ? value->ConstantValue() : 0u;
    };
    ASSERT_TRUE(t.app.Invoke("printer", global));
    EXPECT_EQ(0, dialogs.prints);   // not inside the method
    t.app.Pump();
    EXPECT_EQ(1, dialogs.prints);
    EXPECT_TRUE(dialogs.modal);
    EXPECT_FALSE(Run_IsModalDialogOpen());
    EXPECT_EQ(0u, number("lasterror"));
    EXPECT_GT(number("pagewidth"), 0u);
    ASSERT_TRUE(t.app.Invoke("print", global));
    ASSERT_TRUE(t.app.Invoke("screen", global));
    // The job's file is read only after "screen" has been invoked and the application pumped. The
    // root is a single text pane, hence one page.
    t.app.Pump();
    EXPECT_EQ(1, PaneTest_PdfPages(dialogs.file));

    dialogs.accept = false;
    ASSERT_TRUE(t.app.Invoke("printer", global));
    t.app.Pump();
    EXPECT_EQ(2, dialogs.prints);
    EXPECT_EQ(999u, number("lasterror"));
    EXPECT_EQ(1, PaneTest_PdfPages(dialogs.file));   // nothing printed without a job
    Screen_SetPrintDialogs(nullptr);
  });
}

// "Screen::PageSetup" runs its dialog after the method's step; the choices reach the printer values.
TEST(ToolkitTest, ThePageSetUpRunsAfterTheMethodAndItsChoicesReachThePrinterValues) {
  GuiTest_InChild([] {
    Screen_SetPrintDialogs(&kDialogs);
    Panes t;
    Recno_Ref global = t.app.Holder("g")->GetGlobal();
    // Each read opens and closes its own frame, so none is held while Pump and Step run between
    // the reads.
    auto number = [&](const char* column) {
      AutoUnlocker frame;
      int32_t state = 0;
      Recno_Ref value = t.app.Column(column)->GetValueState(global, nullptr, state);
      return value ? value->ConstantValue() : 0u;
    };
    // Taken before the dialog, as the values that the landscape page must differ from.
    const uint32_t width = number("pagewidth"), height = number("pageheight");
    {
      AutoUnlocker frame;
      ASSERT_TRUE(t.app.Invoke("pagesetup", global));
    }
    EXPECT_EQ(0, dialogs.setups);
    t.app.Pump();
    EXPECT_EQ(1, dialogs.setups);
    EXPECT_TRUE(dialogs.modal);
    EXPECT_FALSE(Run_IsModalDialogOpen());
    // One inch on the left is expected as 2400 and half an inch at the top as 1200, so these
    // values are not simply the margin times the 1200 pixels per inch that hold for the page size
    // below.
    EXPECT_EQ(2400u, number("leftmargin"));
    // The dialog ran between two steps of an idle run: the next tick of its timer reads the page again.
    t.app.Step();
    EXPECT_EQ(1200u, number("topmargin"));
    // Landscape A4 (842 by 595 points) less the margins, in printer pixels (1200 per inch).
    const uint32_t landscapeWidth = number("pagewidth"), landscapeHeight = number("pageheight");
    // The side margins take 2 inches: 842 / 72 is about 11.694, less 2 is 9.694, times 1200 is
    // about 11633. The height loses 1 inch in the same way and comes to about 8717. The tolerance
    // of 2 pixels allows for rounding.
    EXPECT_NEAR(1200 * (842 / 72.0 - 2), landscapeWidth, 2);
    EXPECT_NEAR(1200 * (595 / 72.0 - 1), landscapeHeight, 2);
    EXPECT_NE(std::pair(width, height), std::pair(landscapeWidth, landscapeHeight));
    Screen_SetPrintDialogs(nullptr);
  });
}

}  // namespace
