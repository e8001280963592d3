// The rich text edit through a real application: its keys, the elements in both directions, the
// formatting operations, pasted and dropped images and the grip band.
#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QFileInfo>
#include <QClipboard>
#include <QFontMetrics>
#include <QImage>
#include <QMimeData>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>

#include <algorithm>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "main/run.h"
#include "render/control_factory.h"
#include "render/control_gripband.h"
#include "render/control_richtext.h"
#include "render/guitest.h"
#include "render/textapp.h"

namespace {

// The value goes into the application text as a number and is also compared with PNG sizes in the
// paste test, so both sides have to use this one constant. It counts bytes of the encoded PNG, not
// pixels.
constexpr uint32_t kLimit = 3000;   // Application_ImageSizeLimit of the tests' application

// The text application with the "Image" class, an upload method that logs "U;" and the image size limit.
std::string RichTextApplication(const TextTest_Options& options) {
  // The common text comes first because the lines added below refer by label to nodes such as
  // `nat`, `s` and `ss`, which are not defined here.
  std::string text = TextTest_Application(options);
  text += R"(
  image: node 21 str "Image"
  node 24 ref image str "Image"
  upl: node 23 ref nat ref ss
)";
  // The upload method just writes "U;" to the log and stores nothing. Tests can therefore count
  // uploads, but an uploaded picture cannot be read back from the application.
  text += TextTest_LogMethod("logUpload", "upl", {"\"U;\""});
  text += "  node 196 ref logUpload str \"Application_UploadImage\"\n";
  text += "  imageLimit: node 84 ref nat ref nat nat " + std::to_string(kLimit) + "\n";
  // The application's images: "sections" at (application, name), "section" at (application, (name, n)).
  text += R"(
  ns: node 23 ref nat ref s
  sn: node 23 ref s ref nat
  nsn: node 23 ref nat ref sn
  nosections: node 64 ref ns ref nat
  sections: node 78 ref nosections str "sections"
  node 69 ref sections str "Application_ImageSectionCount"
  nosection: node 64 ref nsn ref s
  section: node 78 ref nosection str "section"
  node 69 ref section str "Application_ImageSectionContent"
  secArg: node 23 ref ns ref nat
  secK: node 88 ref secArg
  secV: node 89 ref secArg
  setSections: node 206 ref secK ref sections ref secV
  conArg: node 23 ref nsn ref s
  conK: node 88 ref conArg
  conV: node 89 ref conArg
  setSection: node 206 ref conK ref section ref conV
)";
  text += "  node 69 ref imageLimit str \"Application_ImageSizeLimit\"\n";
  return text;
}

// One running application with one rich text control in a visible window. The constructor builds
// the application before the object and the control, lets the first events run and then throws
// away what they logged, so a test's log starts empty. The setters write to the application, the
// other helpers look at the control's document, and Log() connects the two by letting pending
// events run.
struct RichFixture {
  std::unique_ptr<GuiApp> app;
  Recno_Ref object;
  std::unique_ptr<Control_RichTextEditInstance> control;

  // keepsElements: the application's Control_ChangeText logs the call and keeps its element (refuses the edit).
  explicit RichFixture(uint32_t flags = 0, const TextTest_Options& options = {}, bool keepsElements = false) {
    Control_InstallHooks();
    std::string text = RichTextApplication(options);
    if (keepsElements)
      ControlTest_ReplaceLine(text, "node 196 ref changeText str \"Control_ChangeText\"",
                              "node 196 ref logText str \"Control_ChangeText\"", "richtext_test: ");
    app = std::make_unique<GuiApp>(text);
    object = ContainerTest_Object(29, flags, 1);
    control.reset(dynamic_cast<Control_RichTextEditInstance*>(Control_CreateForWindow(object, true, nullptr)));
    control->resize(400, 300);
    control->show();
    app->Pump();
    TextTest_TakeLog(*app);
  }
  // The control is destroyed first, while the application and the object it was created for still
  // exist.
  ~RichFixture() { control.reset(); }
  // An element text with its NUL: "header|inner" (a text without "|" is set as it stands).
  void SetElement(uint32_t index, const std::string& element) {
    // The first "|" alone becomes the NUL, so "p|one" is stored as five bytes: "p", NUL, "one". A
    // text that begins with "|" gets an empty header. The length is passed on explicitly because a
    // C string would end at the NUL.
    std::string bytes = element;
    if (size_t bar = bytes.find('|'); bar != std::string::npos) bytes[bar] = '\0';
    AutoUnlocker frame;
    ControlTest_SetAt(*app, "setLabelAt", "cns", object, index,
                      Control_BuilderOf(kControl_StringBuilder)
                          ->MakeString(String::FromBytes(bytes.data(), static_cast<uint32_t>(bytes.size()))));
  }
  // Elements are numbered from 1, and the count is written after them. Elements past a new,
  // smaller count are not cleared here: going from five elements to four leaves the fifth stored
  // but outside the count. The final Log() lets the control take over the new text and discards
  // what was logged on the way.
  void SetElements(const std::vector<std::string>& elements) {
    for (size_t i = 0; i < elements.size(); ++i) SetElement(static_cast<uint32_t>(i + 1), elements[i]);
    ControlTest_SetNatural(*app, "setCount", object, static_cast<uint32_t>(elements.size()));
    Log();
  }
  void SetNatural(const char* setter, uint32_t n) { ControlTest_SetNatural(*app, setter, object, n); }
  // Events run before the log is taken, so the effects of the last key press, including a refresh
  // from the application, are over when a test looks at the result. A call whose result is ignored
  // serves to discard earlier entries.
  std::string Log() {
    app->Pump();
    return TextTest_TakeLog(*app);
  }
  QTextDocument* Document() { return control->document(); }
  // Positions count through the whole document, with one position for each paragraph's end: in
  // "one", "two" the second paragraph starts at 4, and 6 lies behind "tw". The cursor made here is
  // independent of the control's own, so nothing moves on screen until it is handed over.
  void PlaceCursor(int position) {
    QTextCursor cursor(Document());
    cursor.setPosition(position);
    control->setTextCursor(cursor);
  }
  // Each list item is a block of its own, and an image shows up as one object replacement
  // character. An empty document still has one block, so the result is then a list with one empty
  // string, not an empty list.
  QStringList Blocks() {
    QStringList blocks;
    for (QTextBlock b = Document()->begin(); b.isValid(); b = b.next()) blocks << b.text();
    return blocks;
  }
};

const std::vector<std::string> kFive = {"p|one", "p|two", "p|three", "p|four", "p|five"};

// The log with each NUL shown as "|".
std::string Visible(std::string log) {
  for (char& c : log)
    if (c == '\0') c = '|';
  return log;
}

// The kinds of a log's entries in order ("T", "I", "V", "U", "K"): an entry starts the log or follows a ";"
// (texts hold ";" too, inside style attributes, but never followed by an entry's head).
std::string Kinds(const std::string& log) {
  // The "^" matches at the iterator the search starts from, not just at the start of the log. In
  // "I6,1;T6=p|;" the heads match at 0 and at 5, right behind a ";", which gives "IT".
  static const std::regex head("^(T[0-9]+=|I[0-9]+,[0-9]+;|V[0-9]+;|U;|K)");
  std::string kinds;
  for (size_t at = 0; at < log.size(); ++at)
    if ((at == 0 || log[at - 1] == ';') && std::regex_search(log.begin() + static_cast<ptrdiff_t>(at), log.end(), head))
      kinds += log[at];
  return kinds;
}

int Entries(const std::string& log, char kind) {
  std::string kinds = Kinds(log);
  return static_cast<int>(std::count(kinds.begin(), kinds.end(), kind));
}

// The result holds raw PNG bytes with NULs among them, so its size() is the length to use. The
// buffer writes straight into `png`, which has to outlive it.
std::string PngOf(const QImage& image) {
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return png.toStdString();
}

// A noisy image whose PNG has at least `size` bytes (noise does not compress).
QImage NoisyImage(int side) {
  QImage image(side, side, QImage::Format_RGB32);
  // The seed is fixed, so the same side length gives the same picture on each call, which lets a
  // test measure one call's PNG and paste another's.
  uint32_t seed = 12345;
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) {
      // Unsigned arithmetic wraps at 32 bits, as this generator needs. The lowest bits of such a
      // generator repeat after a few steps, so they are shifted away: the first seed becomes
      // 0xD3DC167E and the first pixel 0xD3DC16.
      seed = seed * 1103515245u + 12345u;
      image.setPixel(x, y, seed >> 8);
    }
  return image;
}

// --- the widget ---------------------------------------------------------------------------

TEST(RichTextTest, TheShortcutsGoToTheApplicationAndCtrlShiftSpaceInsertsANoBreakSpace) {
  GuiTest_InChild([] {
    RichFixture t;
    t.SetElements({"p|bold"});
    struct Case {
      Qt::Key key;
      Qt::KeyboardModifiers modifiers;
      const char* name;
    };
    const Case kCases[] = {
        {Qt::Key_B, Qt::ControlModifier, "Ctrl+B"},
        {Qt::Key_I, Qt::ControlModifier, "Ctrl+I"},
        {Qt::Key_U, Qt::ControlModifier, "Ctrl+U"},
        {Qt::Key_Plus, Qt::ControlModifier, "Ctrl++"},
        {Qt::Key_Minus, Qt::ControlModifier, "Ctrl+-"},
        {Qt::Key_Bar, Qt::ControlModifier | Qt::AltModifier, "Alt+Ctrl+|"},
        {Qt::Key_T, Qt::ShiftModifier | Qt::ControlModifier, "Shift+Ctrl+T"},
        {Qt::Key_V, Qt::ShiftModifier | Qt::ControlModifier, "Shift+Ctrl+V"},
        {Qt::Key_Bar, Qt::ControlModifier, "Ctrl+|"},
        {Qt::Key_BraceLeft, Qt::ControlModifier, "Ctrl+{"},
        {Qt::Key_BraceRight, Qt::ControlModifier, "Ctrl+}"},
        {Qt::Key_BracketLeft, Qt::ControlModifier, "Ctrl+["},
        {Qt::Key_BracketRight, Qt::ControlModifier, "Ctrl+]"},
    };
    // With the whole text selected, a shortcut that the editor carried out itself would change the
    // format of existing text, which the checks after the loop would see.
    QTextCursor all(t.Document());
    all.select(QTextCursor::Document);
    t.control->setTextCursor(all);
    for (const Case& c : kCases) {
      SCOPED_TRACE(c.name);
      QTest::keyClick(t.control.get(), c.key, c.modifiers);
      // The whole log is compared, so a shortcut that also edited the text or was reported twice
      // would fail here.
      EXPECT_EQ(std::string("K") + c.name + ";", t.Log());
    }
    // Ctrl+B reached only the application: the text is not bold, nothing changed.
    EXPECT_EQ(QFont::Normal, t.control->textCursor().charFormat().fontWeight() > 0
                                 ? QFont::Weight(t.control->textCursor().charFormat().fontWeight())
                                 : QFont::Normal);
    EXPECT_EQ(QStringList{"bold"}, t.Blocks());
    // The position between "bo" and "ld". The inserted space moves the cursor on by one, hence the
    // 3 below.
    t.PlaceCursor(2);
    QTest::keyClick(t.control.get(), Qt::Key_Space, Qt::ShiftModifier | Qt::ControlModifier);
    EXPECT_EQ(QStringList{QString::fromUtf8("bo\u00A0ld")}, t.Blocks());
    EXPECT_EQ(3, t.control->textCursor().position());
  });
}

TEST(RichTextTest, AListMarkerAtTheStartOfAParagraphStartsANumberedList) {
  struct Case {
    const char* name;
    const char* typed;
    QTextListFormat::Style style;   // undefined: no list
    const char* text;               // the block afterwards
  };
  const Case kCases[] = {
      {"1. decimal", "1.", QTextListFormat::ListDecimal, ""},
      {"A) upper letters", "A)", QTextListFormat::ListUpperAlpha, ""},
      {"a. lower letters", "a.", QTextListFormat::ListLowerAlpha, ""},
      {"I. upper Roman", "I.", QTextListFormat::ListUpperRoman, ""},
      {"i) lower Roman", "i)", QTextListFormat::ListLowerRoman, ""},
      {"b. is no marker", "b.", QTextListFormat::ListStyleUndefined, "b."},
      {"after other text", "x1.", QTextListFormat::ListStyleUndefined, "x1."},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    GuiTest_InChild([&] {
      RichFixture t;
      // The feature under test has to be switched on in the application first: this test writes 2
      // and the one for links writes 4. The control gets to see it when the events run, before the
      // first key.
      t.SetNatural("setActive", 2);
      t.app->Pump();
      t.control->setFocus();
      // The keys arrive one at a time, so the marker is complete with its second character. A list
      // takes both characters out of the text, which is why the block is expected to be empty;
      // where no list starts, they stay.
      QTest::keyClicks(t.control.get(), QString::fromLatin1(c.typed));
      QTextCursor cursor = t.control->textCursor();
      EXPECT_EQ(QString::fromLatin1(c.text), cursor.block().text());
      QTextList* list = cursor.currentList();
      if (c.style == QTextListFormat::ListStyleUndefined) {
        EXPECT_EQ(nullptr, list);
        // This leaves the lambda of the current case; the loop goes on with the next one.
        return;
      }
      ASSERT_NE(nullptr, list);
      EXPECT_EQ(c.style, list->format().style());
      // The second typed character lives on as the list's suffix: "1." gives "." and "A)" gives
      // ")".
      EXPECT_EQ(QString(QChar::fromLatin1(c.typed[1])), list->format().numberSuffix());
    });
  }
}

TEST(RichTextTest, AWebAddressBeforeASeparatorBecomesALink) {
  struct Case {
    const char* name;
    const char* typed;
    const char* href;   // the link made, or "" for none
  };
  // Each text ends with the separator, a space or a comma, that triggers the check of the word
  // before it. The expected target is that word as typed: "example.com" gets no scheme added, and
  // the comma does not become part of the address.
  const Case kCases[] = {
      {"a name with a dot and letters", "see example.com ", "example.com"},
      {"with a scheme and a path", "at http://example.org/a,", "http://example.org/a"},
      {"only three characters before", "a.b ", ""},
      {"a private address", "go 192.168.1.20 ", ""},
      {"a loop-back address", "go 127.0.0.1 ", ""},
      {"a public address", "go 8.8.8.8 ", "8.8.8.8"},
      {"no dot", "word another ", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    GuiTest_InChild([&] {
      RichFixture t;
      t.SetNatural("setActive", 4);
      t.app->Pump();
      QTest::keyClicks(t.control.get(), QString::fromLatin1(c.typed));
      QString href;
      QTextBlock block = t.Document()->begin();
      // The link is looked for in the formats of the text runs, since the block's plain text would
      // not show it. Without a link `href` stays null, which compares equal to the empty text in
      // the table.
      for (auto it = block.begin(); !it.atEnd(); ++it)
        if (it.fragment().charFormat().isAnchor()) href = it.fragment().charFormat().anchorHref();
      EXPECT_EQ(QString::fromLatin1(c.href), href);
      // Typing goes on outside the link.
      QTest::keyClicks(t.control.get(), QStringLiteral("z"));
      EXPECT_FALSE(t.control->textCursor().charFormat().isAnchor());
    });
  }
}

TEST(RichTextTest, AClickedLinkIsAMessageToTheApplicationAndNoNavigation) {
  GuiTest_InChild([] {
    RichFixture t;
    t.SetElements({"p|<a href=\"http://example.org/a b\">link</a>"});
    t.control->AnchorClicked(QUrl(QStringLiteral("http://example.org/a b")));
    // Stops the test here if there is no message, because back() on an empty container is
    // undefined.
    ASSERT_FALSE(Run_PendingMessages().empty());
    // The message is a word and its argument, each ended by a NUL. The length has to be given
    // because of the NUL in the middle: 6 + 1 for "FOLLOW" and 24 + 1 for the address make 32. The
    // space of the address arrives as "%20".
    EXPECT_EQ(std::string("FOLLOW\0http://example.org/a%20b\0", 32), Run_PendingMessages().back());
    EXPECT_TRUE(t.control->source().isEmpty());
    EXPECT_EQ(QStringList{"link"}, t.Blocks());
  });
}

TEST(RichTextTest, MaxRowsLetsTheControlGrowWithItsTextUpToThatManyLines) {
  GuiTest_InChild([] {
    RichFixture t;
    t.SetNatural("setMaxRows", 3);
    t.SetElements({"p|one"});
    int spacing = t.control->fontMetrics().lineSpacing();
    int margin = static_cast<int>(t.Document()->documentMargin());
    int one = static_cast<int>(std::lround(t.Document()->size().height()));
    // The height is that of the text, capped at three lines, plus the document margin and 2
    // pixels. For one paragraph the text is the smaller of the two, which the next check makes
    // sure of; for the ten paragraphs further down the cap decides.
    EXPECT_EQ(std::min(3 * spacing, one) + margin + 2, t.control->maximumHeight());
    EXPECT_LT(t.control->maximumHeight(), 3 * spacing + margin + 2);
    std::vector<std::string> ten;
    for (int i = 0; i < 10; ++i) ten.push_back("p|line " + std::to_string(i));
    t.SetElements(ten);
    EXPECT_EQ(3 * spacing + margin + 2, t.control->maximumHeight());
    // Equal minimum and maximum fix the height, so a layout can neither squeeze nor stretch the
    // control.
    EXPECT_EQ(t.control->minimumHeight(), t.control->maximumHeight());
  });
}

// --- the elements -----------------------------------------------------------------------

TEST(RichTextTest, OneCharacterTypedInTheThirdParagraphIsOneTextEvent) {
  for (bool modeA : {true, false}) {
    SCOPED_TRACE(modeA ? "with Control_InsertRemove" : "without");
    GuiTest_InChild([&] {
      TextTest_Options options;
      options.insertRemove = modeA;
      RichFixture t(0, options);
      t.SetElements(kFive);
      ASSERT_EQ((QStringList{"one", "two", "three", "four", "five"}), t.Blocks());
      // The third paragraph starts at 8, after "one" and "two" with their two paragraph ends.
      // Adding 3 gives 11, between "thr" and "ee", so the typed letter makes "thrxee".
      int at = t.Document()->findBlockByNumber(2).position() + 3;
      t.PlaceCursor(at);
      QTest::keyClick(t.control.get(), Qt::Key_X);
      std::string log = Visible(t.Log());
      EXPECT_EQ(1, Entries(log, 'T')) << log;
      EXPECT_EQ(0, Entries(log, 'I') + Entries(log, 'V')) << log;
      EXPECT_EQ(0u, log.find("T3=p ")) << log;
      EXPECT_NE(std::string::npos, log.find("|thrxee;")) << log;
      // No report may be left waiting once the events have been handled.
      EXPECT_EQ(0, t.control->Pending());
      // The application took the text as sent: the document is not rebuilt, the cursor stays.
      EXPECT_EQ(at + 1, t.control->textCursor().position());
      EXPECT_EQ((QStringList{"one", "two", "thrxee", "four", "five"}), t.Blocks());
    });
  }
}

// Each edit is made twice on the same document: once found through the whole document's HTML, once
// from the changed blocks alone. The application must receive the same events with the same texts.
TEST(RichTextTest, AnEditFoundFromItsBlocksReportsWhatTheWholeDocumentWould) {
  GuiTest_InChild([] {
    TextTest_Options options;
    options.insertRemove = true;
    RichFixture t(0, options);
    // Five elements but six blocks, as the list is one element and its two items are blocks 2 and
    // 3. The picture's paragraph is therefore block 4 and "five" block 5, and these are the
    // numbers the cases below use.
    const std::vector<std::string> mixed = {
        "p|one", "p|two <b>bold</b> run", "ul|<li>first</li><li>second</li>",
        "p|an <img src=\"pic\" width=\"20\" height=\"10\"> image", "p|five"};
    const std::vector<std::string> listFirst = {"ol|<li>a</li><li>b</li>", "p|after"};
    const std::vector<std::string> onlyItemFirst = {"ul|<li>alone</li>", "p|after"};
    // Without a list every block is an element, which is found without walking the blocks.
    const std::vector<std::string> noList = {"p|one", "p|two <i>it</i>", "h2|three", "p|four"};
    // Takes a block number from 0 and an offset within that block. In block 1, "two bold run",
    // offset 6 lies between "bo" and "ld"; in block 4, offset 3 lies just before the image, so
    // Delete removes it.
    auto at = [&](int block, int offset) { t.PlaceCursor(t.Document()->findBlockByNumber(block).position() + offset); };
    auto key = [&](Qt::Key k) { QTest::keyClick(t.control.get(), k); };
    struct Case {
      const char* name;
      const std::vector<std::string>* start;
      std::function<void()> edit;
    };
    const Case cases[] = {
        {"typing inside a paragraph", &mixed, [&] { at(1, 2); key(Qt::Key_X); }},
        {"typing inside the bold run", &mixed, [&] { at(1, 6); key(Qt::Key_X); }},
        {"typing at the document's start", &mixed, [&] { at(0, 0); key(Qt::Key_X); }},
        {"splitting a paragraph", &mixed, [&] { at(0, 2); key(Qt::Key_Return); }},
        {"splitting the last paragraph at its end", &mixed, [&] { at(5, 4); key(Qt::Key_Return); }},
        {"joining two paragraphs", &mixed, [&] { at(1, 0); key(Qt::Key_Backspace); }},
        {"joining the paragraph after the list to its last item", &mixed, [&] { at(4, 0); key(Qt::Key_Backspace); }},
        {"typing in a list item", &mixed, [&] { at(3, 3); key(Qt::Key_X); }},
        {"a new list item", &mixed, [&] { at(3, 6); key(Qt::Key_Return); }},
        {"a list item taken out of its list", &mixed, [&] { at(2, 0); key(Qt::Key_Backspace); }},
        {"typing beside the image", &mixed, [&] { at(4, 4); key(Qt::Key_X); }},
        {"deleting the image", &mixed, [&] { at(4, 3); key(Qt::Key_Delete); }},
        {"deleting across paragraphs into the list",
         &mixed,
         [&] {
           // The selection runs from behind the "o" of "one" to behind the "fi" of "first".
           // Deleting it takes the second paragraph along and leaves "orst" where three blocks
           // were.
           QTextCursor cursor(t.Document());
           cursor.setPosition(t.Document()->findBlockByNumber(0).position() + 1);
           cursor.setPosition(t.Document()->findBlockByNumber(2).position() + 2, QTextCursor::KeepAnchor);
           t.control->setTextCursor(cursor);
           key(Qt::Key_Delete);
         }},
        {"a word made bold",
         &mixed,
         [&] {
           // This changes the document directly, through a cursor that is not the control's and
           // without any key. The edit alters a format and no characters, and it has to be
           // reported all the same.
           QTextCursor cursor(t.Document()->findBlockByNumber(5));
           cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
           QTextCharFormat bold;
           bold.setFontWeight(QFont::Bold);
           cursor.mergeCharFormat(bold);
         }},
        {"typing in the first item of a list that starts the document", &listFirst, [&] { at(0, 1); key(Qt::Key_X); }},
        {"typing in a one-item list that starts the document", &onlyItemFirst, [&] { at(0, 5); key(Qt::Key_X); }},
        {"typing in a text without lists", &noList, [&] { at(2, 1); key(Qt::Key_X); }},
        {"splitting the first paragraph of a text without lists", &noList, [&] { at(0, 1); key(Qt::Key_Return); }},
        {"joining the heading to the paragraph before it", &noList, [&] { at(2, 0); key(Qt::Key_Backspace); }},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      std::string logs[2];
      // Both rounds start from the same elements, written again each time. The flag also serves as
      // the index: logs[1] belongs to the whole document's HTML, logs[0] to the changed blocks.
      for (bool whole : {true, false}) {
        t.SetElements(*c.start);
        ASSERT_EQ(0, t.control->Pending());
        t.control->SetWholeDocumentDiff(whole);
        // Taken before the edit to prove which way was used. The counter has to stand still in the
        // first round and grow by at least 2 in the second, once for the edit and once for the
        // "Y". Without this, a silent fall-back to the whole document would still produce equal
        // logs.
        uint32_t quick = t.control->ChangedBlocksCount();
        c.edit();
        // A second edit is compared with the elements the first one left behind.
        t.PlaceCursor(t.Document()->characterCount() - 1);
        key(Qt::Key_Y);
        logs[whole] = Visible(t.Log());
        if (whole) EXPECT_EQ(quick, t.control->ChangedBlocksCount());
        else EXPECT_LE(quick + 2, t.control->ChangedBlocksCount());
      }
      // Two empty logs would be equal as well, so the comparison below means something only if an
      // edit was reported.
      EXPECT_FALSE(logs[true].empty());
      EXPECT_EQ(logs[true], logs[false]);
    }
  });
}

TEST(RichTextTest, InsertedAndRemovedParagraphsAreReportedByIndex) {
  struct Case {
    const char* name;
    bool enterAtEnd;     // else the third paragraph is deleted whole
    bool modeA;
    const char* kinds;   // the log's entries by kind, in order
    const char* first;   // the first entry up to its "="
  };
  const Case kCases[] = {
      {"Enter at the end, InsertRemove", true, true, "IT", "I6,1;T6="},
      {"Enter at the end, by index", true, false, "T", "T6="},
      {"a paragraph deleted, InsertRemove", false, true, "I", "I3,1000001;"},
      {"a paragraph deleted, by index", false, false, "TTV", "T3="},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    GuiTest_InChild([&] {
      TextTest_Options options;
      options.insertRemove = c.modeA;
      RichFixture t(0, options);
      t.SetElements(kFive);
      QTextCursor cursor(t.Document());
      if (c.enterAtEnd) {
        cursor.movePosition(QTextCursor::End);
        t.control->setTextCursor(cursor);
        QTest::keyClick(t.control.get(), Qt::Key_Return);
      } else {
        // The selection reaches to the start of the fourth paragraph and so includes the third
        // one's end. Stopping at the end of its text would leave an empty paragraph behind, and
        // the number of elements would not change.
        cursor.setPosition(t.Document()->findBlockByNumber(2).position());
        cursor.setPosition(t.Document()->findBlockByNumber(3).position(), QTextCursor::KeepAnchor);
        t.control->setTextCursor(cursor);
        QTest::keyClick(t.control.get(), Qt::Key_Delete);
      }
      std::string log = Visible(t.Log());
      EXPECT_EQ(c.kinds, Kinds(log)) << log;
      EXPECT_EQ(0u, log.find(c.first)) << log;
      if (!c.modeA && !c.enterAtEnd) {
        EXPECT_NE(std::string::npos, log.find("|four;T4=")) << log;
        EXPECT_NE(std::string::npos, log.find("V5;")) << log;
      }
      EXPECT_EQ(0, t.control->Pending());
    });
  }
}

// A refresh reads only the chunks of elements that changed or were reported: after a keystroke the edited
// element's, after the application's change of one far away that one's.
TEST(RichTextTest, ARefreshReadsOnlyTheChangedChunksAndShowsTheApplicationsAnswer) {
  struct Case {
    const char* name;
    bool keepsElements;   // the application refuses the edit
    const char* shown;    // the edited paragraph after the refresh
  };
  const Case kCases[] = {{"the edit taken over", false, "e150x"}, {"the edit refused", true, "e150"}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    GuiTest_InChild([&] {
      RichFixture t(0, {}, c.keepsElements);
      std::vector<std::string> many;
      for (int i = 1; i <= 300; ++i) many.push_back("p|e" + std::to_string(i));
      t.SetElements(many);
      ASSERT_EQ(300, t.Document()->blockCount());
      // Blocks count from 0 and elements from 1, so block 149 is element 150, whose text is
      // "e150".
      QTextCursor end(t.Document()->findBlockByNumber(149));
      end.movePosition(QTextCursor::EndOfBlock);
      t.control->setTextCursor(end);
      // The counter only ever gets compared with an earlier reading of itself, because filling the
      // document has already read lines.
      uint64_t read = t.control->LinesRead();
      QTest::keyClick(t.control.get(), Qt::Key_X);
      std::string log = Visible(t.Log());
      EXPECT_EQ(1, Entries(log, 'T')) << log;
      EXPECT_EQ(0u, log.find("T150=p ")) << log;
      EXPECT_NE(std::string::npos, log.find("|e150x;")) << log;
      EXPECT_EQ(0, t.control->Pending());
      EXPECT_EQ(QString::fromLatin1(c.shown), t.Document()->findBlockByNumber(149).text());
      // One chunk, whichever way the application answered. The refused edit needs this read too:
      // the application's text did not change, yet the document has to go back from "e150x" to
      // "e150".
      EXPECT_EQ(static_cast<uint64_t>(kControl_TextChunkLines), t.control->LinesRead() - read);
      // The application's change of an element far from the edit is shown, and only its chunk is read.
      read = t.control->LinesRead();
      t.SetElement(5, "p|changed");
      // Text that comes from the application must not be reported back to it as an edit.
      EXPECT_EQ("", t.Log());
      EXPECT_EQ(QStringLiteral("changed"), t.Document()->findBlockByNumber(4).text());
      EXPECT_EQ(QString::fromLatin1(c.shown), t.Document()->findBlockByNumber(149).text());
      EXPECT_EQ(static_cast<uint64_t>(kControl_TextChunkLines), t.control->LinesRead() - read);
      EXPECT_EQ(300, t.Document()->blockCount());
      // A collection forgets the chunks' items: every chunk is read again, and a later change is shown.
      t.object = Recno_Ref();
      Run_CollectGarbage();
      t.object = ContainerTest_Object(29, 0, 1);
      t.app->Pump();
      t.SetElement(260, "p|after");
      EXPECT_EQ("", t.Log());
      EXPECT_EQ(QStringLiteral("after"), t.Document()->findBlockByNumber(259).text());
    });
  }
}

TEST(RichTextTest, TheApplicationsElementsReplaceTheDocumentOnlyWhenTheyDiffer) {
  GuiTest_InChild([] {
    RichFixture t;
    EXPECT_EQ(QStringList{QString()}, t.Blocks());   // no count: an empty document
    EXPECT_EQ("", t.control->StoredHtml());
    t.SetElements(kFive);
    EXPECT_EQ((QStringList{"one", "two", "three", "four", "five"}), t.Blocks());
    // Elements equal to what the document shows leave it alone.
    t.PlaceCursor(6);
    // The same text is written once more. The cursor is still at 6 afterwards, which shows that
    // the document was not built anew.
    t.SetElement(2, "p|two");
    t.Log();
    EXPECT_EQ(6, t.control->textCursor().position());
    // A shorter element rebuilds the document; so do a null element and one without a NUL.
    t.SetElement(2, "p|tw");
    t.SetElement(4, "plain");
    // The count is now 6 although the sixth element was never set. Six elements give five blocks:
    // the fourth, without a NUL, gives none, and the missing sixth gives an empty paragraph.
    ControlTest_SetNatural(*t.app, "setCount", t.object, 6);
    EXPECT_EQ("", t.Log());
    // (An element without a NUL is all header: "<plain/>" is no block.)
    EXPECT_EQ((QStringList{"one", "tw", "three", "five", ""}), t.Blocks());
    // Count 0 empties the document and resets the format.
    t.app->Invoke("clearCount", t.object);
    t.app->Pump();
    EXPECT_EQ(QStringList{QString()}, t.Blocks());
    EXPECT_EQ(QTextCharFormat(), t.control->currentCharFormat());
    EXPECT_EQ("", t.Log());
  });
}

TEST(RichTextTest, EveryElementIsShownPastFiveHundred) {
  GuiTest_InChild([] {
    RichFixture t;
    std::vector<std::string> many;
    for (int i = 1; i <= 600; ++i) many.push_back("p|e" + std::to_string(i));
    t.SetElements(many);
    EXPECT_EQ(600, t.Document()->blockCount());
    EXPECT_EQ(QStringLiteral("e600"), t.Document()->lastBlock().text());
    // A paragraph typed at the end reaches the application.
    QTextCursor cursor(t.Document());
    cursor.movePosition(QTextCursor::End);
    t.control->setTextCursor(cursor);
    QTest::keyClick(t.control.get(), Qt::Key_Return);
    // Enter opens paragraph 601 and this key gives it text, so the report has to carry an index
    // beyond the 600 elements the application started with.
    QTest::keyClick(t.control.get(), Qt::Key_Q);
    std::string log = Visible(t.Log());
    EXPECT_NE(std::string::npos, log.find("T601=")) << log.substr(0, 200);
    // The test raises the count itself, so that element 601 lies within it when the control reads
    // the elements again. The last block then shows what the application stored.
    ControlTest_SetNatural(*t.app, "setCount", t.object, 601);
    t.Log();
    EXPECT_EQ(601, t.Document()->blockCount());
    EXPECT_EQ(QStringLiteral("q"), t.Document()->lastBlock().text());
  });
}

TEST(RichTextTest, RawModeWorksOnTheLinesOfTheWholeHtml) {
  GuiTest_InChild([] {
    // The flag 16 switches to raw mode. Elements then have no header, hence the leading "|", and
    // each is a line of one HTML text instead of a paragraph.
    RichFixture t(16);
    t.SetElements({"|<html><body>", "|<p>one</p>", "|<p>two</p>", "|</body></html>"});
    EXPECT_EQ((QStringList{"one", "two"}), t.Blocks());
    std::string stored = t.control->StoredHtml();
    // The stored text is what the document itself writes out, not the four lines that were set.
    // Later edits are compared with this form, so lines that the document adds on its own do not
    // count as changes.
    EXPECT_EQ(t.Document()->toHtml().toStdString(), stored);   // head and style lines included
    // Behind the last letter of "two", so the typed letter makes "twox".
    t.PlaceCursor(t.Document()->findBlockByNumber(1).position() + 3);
    QTest::keyClick(t.control.get(), Qt::Key_X);
    std::string log = Visible(t.Log());
    EXPECT_EQ(1, Entries(log, 'T')) << log;
    EXPECT_NE(std::string::npos, log.find(">twox<")) << log;
    EXPECT_EQ(0, t.control->Pending());
  });
}

// --- formatting ---------------------------------------------------------------------------

TEST(RichTextTest, FontCodesAreReadAndSetAtTheCursor) {
  GuiTest_InChild([] {
    RichFixture t;
    t.SetElements({"p|text"});
    struct Case {
      const char* set;    // null: the default font
      const char* read;
    };
    const Case kCases[] = {
        {nullptr, "SS"},   {"SEB150%", "SEB150%"}, {"SS1000%", "SS1000%"},
        {"NPIU", "NPIU"},  {"SSC50%", "SSC50%"},   {"SS125%", "SS125%"},
    };
    // The cases run one after the other at the same cursor with nothing reset in between. Reading
    // back "SSC50%" right after "NPIU" shows that a code replaces the whole font and does not add
    // to the one before.
    for (const Case& c : kCases) {
      SCOPED_TRACE(c.set ? c.set : "default");
      AutoUnlocker frame;
      if (c.set) t.control->SetCurrentFont(String::FromCString(c.set));
      else t.control->setCurrentFont(t.Document()->defaultFont());
      EXPECT_EQ(c.read, t.control->GetCurrentFont().ToStd());
    }
  });
}

TEST(RichTextTest, AlignmentColoursLinksAndListsAtTheCursor) {
  GuiTest_InChild([] {
    RichFixture t;
    t.SetElements({"p|first", "p|second"});
    t.PlaceCursor(2);
    AutoUnlocker frame;
    auto text = [](const char* s) { return String::FromCString(s); };
    EXPECT_EQ("L", t.control->GetCurrentAlignment().ToStd());
    t.control->SetCurrentAlignment(text("C"));
    EXPECT_EQ("C", t.control->GetCurrentAlignment().ToStd());
    t.control->SetCurrentAlignment(text("center"));   // a word does nothing
    EXPECT_EQ("C", t.control->GetCurrentAlignment().ToStd());
    t.control->SetCurrentAlignment(text("c"));        // any other letter is left
    EXPECT_EQ("L", t.control->GetCurrentAlignment().ToStd());

    // A colour that is not set reads as an empty text, not as null. Links and list styles differ:
    // they read as null when there is none, as the checks further down show.
    String none = t.control->GetCurrentForeground();
    EXPECT_FALSE(none.IsNull());
    EXPECT_EQ(0u, none.length);
    t.control->SetCurrentForeground(text("red"));
    EXPECT_EQ("#FF0000", t.control->GetCurrentForeground().ToStd());
    t.control->SetCurrentBackground(text("#00ff00"));
    EXPECT_EQ("#00FF00", t.control->GetCurrentBackground().ToStd());
    t.control->SetCurrentForeground(text(""));
    EXPECT_EQ(0u, t.control->GetCurrentForeground().length);

    EXPECT_TRUE(t.control->GetCurrentAnchorHref().IsNull());
    t.control->SetCurrentAnchorHref(text("http://example.org/"));
    EXPECT_EQ("http://example.org/", t.control->GetCurrentAnchorHref().ToStd());
    // Setting the empty text removes the link, so the next read gives null and not the empty text
    // that was passed.
    t.control->SetCurrentAnchorHref(text(""));
    EXPECT_TRUE(t.control->GetCurrentAnchorHref().IsNull());

    t.control->SetCurrentIndent(2);
    EXPECT_EQ(2u, t.control->GetCurrentIndent());

    EXPECT_TRUE(t.control->GetCurrentListStyle().IsNull());
    t.control->SetCurrentListStyle(text("x"));   // any other letter: upper-case Roman
    EXPECT_EQ("I", t.control->GetCurrentListStyle().ToStd());
    t.control->SetCurrentListStyle(text("D"));
    EXPECT_EQ("D", t.control->GetCurrentListStyle().ToStd());
    t.control->SetCurrentListStyle(text("DD"));   // longer texts do nothing
    EXPECT_EQ("D", t.control->GetCurrentListStyle().ToStd());
    t.control->SetCurrentListStyle(text(""));
    EXPECT_TRUE(t.control->GetCurrentListStyle().IsNull());
    // Gives ClearFormat a list to remove; the checks after it look at both the list and the
    // indent.
    t.control->SetCurrentListStyle(text("1"));
    t.control->ClearFormat();
    EXPECT_TRUE(t.control->GetCurrentListStyle().IsNull());
    EXPECT_EQ(0u, t.control->GetCurrentIndent());
  });
}

TEST(RichTextTest, FindWrapsAroundAndKeepsTheSelectionWhenNothingMatches) {
  GuiTest_InChild([] {
    RichFixture t;
    t.SetElements({"p|alpha beta", "p|gamma"});
    t.control->Find(QStringLiteral("beta"), 0);
    EXPECT_EQ(QStringLiteral("beta"), t.control->textCursor().selectedText());
    int start = t.control->textCursor().selectionStart();
    // The first call left "beta" selected from 6 to 10. No other one follows, so the search starts
    // again at the top and arrives at the same place, which is why the start is compared and not
    // just the text.
    t.control->Find(QStringLiteral("beta"), 0);   // the only occurrence again, after wrapping
    EXPECT_EQ(start, t.control->textCursor().selectionStart());
    EXPECT_EQ(QStringLiteral("beta"), t.control->textCursor().selectedText());
    // A search without a match must leave cursor and selection alone, even though it has been
    // through the whole document.
    t.control->Find(QStringLiteral("delta"), 0);
    EXPECT_EQ(start, t.control->textCursor().selectionStart());
    EXPECT_EQ(QStringLiteral("beta"), t.control->textCursor().selectedText());
    t.control->Find(QStringLiteral("alpha"), 1);   // backward
    EXPECT_EQ(0, t.control->textCursor().selectionStart());
  });
}

// --- images -------------------------------------------------------------------------------

TEST(RichTextTest, APastedImageIsUploadedOnlyWithinTheLimit) {
  GuiTest_InChild([] {
    RichFixture t;
    // The largest noisy square under the limit, and one over it.
    int small = 8;
    while (PngOf(NoisyImage(small + 1)).size() <= kLimit) ++small;
    // The loop has stopped at the first side whose successor no longer fits, so the two pictures
    // lie on either side of the limit with one pixel of side length between them. At three bytes a
    // pixel, 3000 bytes hold about 1000 pixels, a square of roughly 30.
    QImage fits = NoisyImage(small), over = NoisyImage(small + 1);
    ASSERT_GT(PngOf(over).size(), kLimit);

    QMimeData big;
    big.setImageData(over);
    EXPECT_FALSE(t.control->canInsertFromMimeData(&big));
    // The insertion is tried in spite of the answer above, because it has to refuse the picture by
    // itself: no upload, a warning with the size, and no change to the text.
    t.control->insertFromMimeData(&big);
    EXPECT_EQ("", t.Log());
    EXPECT_NE(std::string::npos, t.app->Warnings().find("Image too big " + std::to_string(PngOf(over).size())));
    EXPECT_EQ(QString(), t.Blocks().join(QString()));

    QMimeData image;
    image.setImageData(fits);
    EXPECT_TRUE(t.control->canInsertFromMimeData(&image));
    t.control->insertFromMimeData(&image);
    // (Checked before the events are handled: this application keeps no element, so its refresh empties the text.)
    QTextCursor cursor(t.Document());
    // A cursor's format is that of the character before it. The image is the first character, so
    // the cursor has to move to position 1 to see it.
    cursor.movePosition(QTextCursor::Right);
    ASSERT_TRUE(cursor.charFormat().isImageFormat());
    QString key = cursor.charFormat().toImageFormat().name();
    // The image is named by a key of 40 characters, and the document holds the picture under the
    // same name, as the next line checks.
    EXPECT_EQ(40, key.size());
    EXPECT_EQ(fits.size(), qvariant_cast<QImage>(t.Document()->resource(QTextDocument::ImageResource, QUrl(key))).size());
    std::string log = t.Log();
    EXPECT_EQ(1, Entries(log, 'U')) << log;
  });
}

TEST(RichTextTest, ADroppedLocalImageFileIsInsertedAsItsImage) {
  GuiTest_InChild([] {
    RichFixture t;
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("small.png"));
    QImage picture(6, 4, QImage::Format_RGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(path));
    QMimeData drop;
    drop.setUrls({QUrl::fromLocalFile(path)});
    EXPECT_TRUE(t.control->canInsertFromMimeData(&drop));
    t.control->insertFromMimeData(&drop);
    QTextCursor cursor(t.Document());
    cursor.movePosition(QTextCursor::Right);
    ASSERT_TRUE(cursor.charFormat().isImageFormat());
    EXPECT_EQ(QSize(6, 4), qvariant_cast<QImage>(t.Document()->resource(QTextDocument::ImageResource,
                                                                          QUrl(cursor.charFormat().toImageFormat().name())))
                               .size());
    // The text is exactly one image character, so neither the file's path nor its URL was inserted
    // next to the picture.
    EXPECT_EQ(QString(QChar::ObjectReplacementCharacter), t.Blocks().join(QString()));
    EXPECT_EQ(1, Entries(t.Log(), 'U'));
  });
}

TEST(RichTextTest, PastedHtmlWithDataUrisUploadsOnlyImagesWithinTheLimit) {
  QImage red(4, 4, QImage::Format_RGB32);
  red.fill(Qt::red);
  std::string png = PngOf(red);
  std::string base64 = QByteArray::fromStdString(png).toBase64().toStdString();
  // 200 by 200 pixels of noise take about 120000 bytes, far above the limit of 3000, so small
  // changes in the encoder do not matter.
  std::string bigBase64 = QByteArray::fromStdString(PngOf(NoisyImage(200))).toBase64().toStdString();
  struct Case {
    const char* name;
    std::string src;
    int uploads;
    const char* warning;
    bool keyed;   // the src becomes a key of 40 digits
  };
  const std::vector<Case> kCases = {
      {"a Base64 PNG", "data:image/png;base64," + base64, 1, "Uploaded data uri image ", true},
      {"a percent-encoded PNG", "data:image/png," + QByteArray::fromStdString(png).toPercentEncoding().toStdString(), 1,
       "Uploaded data uri image ", true},
      {"no comma", "data:image/png;base64", 0, "Data uri without comma!", false},
      {"not an image", "data:text/plain;base64,aGVsbG8=", 0, "Cannot load data uri content as QImage", false},
      {"over the limit", "data:image/png;base64," + bigBase64, 0, "Image too big ", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    GuiTest_InChild([&] {
      RichFixture t;
      QMimeData data;
      data.setHtml(QString::fromStdString("<p>before<img src=\"" + c.src + "\">after</p>"));
      t.control->insertFromMimeData(&data);
      // Text and format are read before Log() lets the events run, since the refresh that follows
      // would replace the pasted content with the application's elements.
      QString blocks = t.Blocks().join(QString());
      QTextCursor cursor(t.Document());
      // "before" fills positions 0 to 5 and the image is character 6, so the cursor at 7 reports
      // the image's format. If the image was left out, it reports that of the text.
      cursor.setPosition(7);
      QTextCharFormat format = cursor.charFormat();
      EXPECT_EQ(c.uploads, Entries(t.Log(), 'U'));
      std::string warnings = t.app->Warnings();
      EXPECT_NE(std::string::npos, warnings.find("Processing embedded images in rich text"));
      EXPECT_NE(std::string::npos, warnings.find(c.warning)) << warnings;
      EXPECT_NE(std::string::npos, warnings.find("insertFromMimeData text/html"));
      EXPECT_TRUE(blocks.startsWith(QStringLiteral("before")) && blocks.endsWith(QStringLiteral("after"))) << blocks.toStdString();
      if (c.keyed) {
        ASSERT_TRUE(format.isImageFormat());
        EXPECT_EQ(40, format.toImageFormat().name().size());
      } else if (format.isImageFormat()) {
        // A picture that was turned down may still be present as an image, but then without a
        // name, so its data URI does not stay in the document.
        EXPECT_EQ(QString(), format.toImageFormat().name());
      }
    });
  }
}

TEST(RichTextTest, PastedHtmlArrivesWholeAndReadsNoLocalFile) {
  GuiTest_InChild([] {
    RichFixture t;
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("local.png"));
    QImage picture(30, 20, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    ASSERT_TRUE(picture.save(path));
    QImage dot(1, 1, QImage::Format_RGB32);
    dot.fill(Qt::red);
    std::string html = "<p><img src=\"data:image/png;base64," + QByteArray::fromStdString(PngOf(dot)).toBase64().toStdString() +
                       "\"><img src=\"" + QUrl::fromLocalFile(path).toString().toStdString() + "\">";
    // A text this long, closed by "END", shows whether the paste is cut off anywhere: the end
    // would be missing or the length too small.
    std::string filler(100000, 'w');
    html += filler + "END</p>";
    QMimeData data;
    data.setHtml(QString::fromStdString(html));
    t.control->insertFromMimeData(&data);
    QString text = t.Blocks().join(QString());
    t.control->setReadOnly(true);   // no more refreshes of the content below
    EXPECT_TRUE(text.endsWith(QStringLiteral("wwwEND")));
    EXPECT_GT(text.size(), 100000);
    // The file's picture is not what the document shows for it.
    QImage shown = qvariant_cast<QImage>(t.Document()->resource(QTextDocument::ImageResource, QUrl::fromLocalFile(path)));
    EXPECT_NE(picture.size(), shown.size());
  });
}

TEST(RichTextTest, TheDocumentsResourcesComeOnlyFromTheApplication) {
  GuiTest_InChild([] {
    RichFixture t;
    // Pictures a relative or file: URL would find if the editor read files, and a style sheet.
    QImage red(4, 4, QImage::Format_RGB32);
    red.fill(Qt::red);
    // Saved under a relative name in the working directory, so that an editor reading files would
    // find the picture by that name as well as by its full file: URL.
    ASSERT_TRUE(red.save(QStringLiteral("local.png")));
    QString absolute = QUrl::fromLocalFile(QFileInfo(QStringLiteral("local.png")).absoluteFilePath()).toString();
    t.SetElements({"p|<img src=\"local.png\"><img src=\"" + absolute.toStdString() + "\">"});
    (void)t.control->grab();   // lays out and asks for the pictures
    // Both names are remembered, although the application has no picture for either of them.
    EXPECT_EQ(2, t.control->CachedResources());
    for (const QString& name : {QStringLiteral("local.png"), absolute}) {
      QImage image = t.Document()->resource(QTextDocument::ImageResource, QUrl(name)).value<QImage>();
      // No picture at all is accepted, and so is some other one, but not the red one from the
      // file. The test for null comes first because an empty image has no pixel to read.
      EXPECT_FALSE(!image.isNull() && image.pixel(0, 0) == red.pixel(0, 0)) << name.toStdString();
    }
    // The answer for a style sheet is an empty byte array, which is a valid value and differs from
    // an invalid QVariant.
    EXPECT_EQ(QVariant(QByteArray()), t.control->loadResource(QTextDocument::StyleSheetResource, QUrl("local.css")));
  });
}

// The application's image "pic" as one section of PNG bytes.
void SetPicture(GuiApp& app, const QImage& image) {
  AutoUnlocker frame;
  std::string png = PngOf(image);
  // The name is part of both keys. "sections" gets 1 at (launch row, "pic"), and "section" gets
  // the PNG bytes at (launch row, ("pic", 1)), so the two entries have to agree on the name and on
  // the number of parts.
  Recno_Ref name = app.Holder("s")->MakeString(String::FromCString("pic"));
  Recno_Ref at = app.Holder("ns")->MakePair(Run_GetLaunchRow(), name);
  app.Invoke("setSections", app.Holder("secArg")->MakePair(at, app.Holder("nat")->MakeNatural(1)));
  Recno_Ref part = app.Holder("nsn")->MakePair(
      Run_GetLaunchRow(), app.Holder("sn")->MakePair(name, app.Holder("nat")->MakeNatural(1)));
  app.Invoke("setSection", app.Holder("conArg")->MakePair(
                               part, app.Holder("s")->MakeString(String::FromBytes(png.data(), static_cast<uint32_t>(png.size())))));
}

TEST(RichTextTest, AChangedImageOfTheApplicationIsShownAtTheNextRefresh) {
  GuiTest_InChild([] {
    RichFixture t;
    QImage red(5, 3, QImage::Format_RGB32), blue(7, 2, QImage::Format_RGB32);
    red.fill(Qt::red);
    blue.fill(Qt::blue);
    SetPicture(*t.app, red);
    t.SetElements({"p|<img src=\"pic\">"});
    (void)t.control->grab();
    // Asks the document again on each call, so the checks after the change do not look at an old
    // copy.
    auto shown = [&] { return t.Document()->resource(QTextDocument::ImageResource, QUrl("pic")).value<QImage>(); };
    EXPECT_EQ(red.size(), shown().size());
    EXPECT_EQ(1, t.control->CachedResources());
    SetPicture(*t.app, blue);
    // No element has changed since the last refresh, just the picture, so the new one appears only
    // if the control also notices changes to images. The sizes 5 by 3 and 7 by 2 tell the two
    // apart.
    t.app->Pump();
    EXPECT_EQ(blue.size(), shown().size());
    EXPECT_EQ(blue.pixel(0, 0), shown().pixel(0, 0));
  });
}

// --- the grip band ------------------------------------------------------------------------

void Mouse(QWidget* widget, QEvent::Type type, QPoint local, Qt::MouseButtons buttons) {
  QPointF scene = widget->mapTo(widget->window(), local);
  // A move is caused by no button, so that argument is NoButton, and a held button appears in
  // `buttons` alone. For a release the caller passes no buttons, since by then the button is up.
  QMouseEvent event(type, local, scene, widget->mapToGlobal(local), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                    buttons, Qt::NoModifier);
  // The event is handled before this call returns, so it can live on the stack and the caller can
  // check the result at once.
  QApplication::sendEvent(widget, &event);
}

TEST(RichTextTest, TheGripBandResizesTheImageAtTheCursor) {
  GuiTest_InChild([] {
    RichFixture t;
    t.SetElements({"p|ab<img src=\"pic\" width=\"20\" height=\"30\" />cd"});
    Control_GripBand* band = t.control->GripBand();
    t.PlaceCursor(1);   // on text
    EXPECT_FALSE(band->isVisible());
    // "ab" takes positions 0 and 1 and the image is character 2, so 3 is the position whose format
    // is the image's.
    t.PlaceCursor(3);   // just after the image
    ASSERT_TRUE(band->isVisible());
    EXPECT_EQ(20, band->width());
    std::vector<int32_t> kinds;
    for (const auto& [kind, square] : band->Handles()) kinds.push_back(kind);
    // The number 3 is not among the handles.
    EXPECT_EQ((std::vector<int32_t>{1, 2, 4, 5, 6, 7}), kinds);

    // A release without a press on a handle emits nothing.
    int finished = 0;
    QObject::connect(band, &Control_ResizableWidget::ResizeFinished, [&](QRect) { ++finished; });
    Mouse(band, QEvent::MouseButtonRelease, QPoint(10, 10), Qt::NoButton);
    EXPECT_EQ(0, finished);

    QSize before = band->size();
    // Four pixels inside the lower right corner, where handle 1 is hit. The moves below are given
    // relative to this point, as the size follows the distance from the press.
    QPoint corner(before.width() - 4, before.height() - 4);
    Mouse(band, QEvent::MouseButtonPress, corner, Qt::LeftButton);
    EXPECT_EQ(1, band->PressedHandle());
    Mouse(band, QEvent::MouseMove, corner + QPoint(10, 5), Qt::LeftButton);
    EXPECT_EQ(before + QSize(10, 5), band->size());
    // Below the minimum: the step is ignored.
    Mouse(band, QEvent::MouseMove, corner + QPoint(-100, 5), Qt::LeftButton);
    // A step of -100 would make the width negative. The step is dropped as a whole, including its
    // 5 pixels of height, and the size of the last good step stays.
    EXPECT_EQ(before + QSize(10, 5), band->size());
    Mouse(band, QEvent::MouseButtonRelease, corner + QPoint(10, 5), Qt::NoButton);
    EXPECT_EQ(1, finished);
    // A fresh cursor is needed to read the format as it is now. The width is 20 + 10 = 30, and the
    // height has grown by the 5 pixels of the drag.
    QTextCursor cursor(t.Document());
    cursor.setPosition(3);
    QTextImageFormat image = cursor.charFormat().toImageFormat();
    EXPECT_EQ(30.0, image.width());
    EXPECT_EQ(before.height() + 5.0, image.height());
    // The change reached the application as the paragraph's new text.
    EXPECT_NE(std::string::npos, Visible(t.Log()).find("width=\"30\"")) ;

    // With a selection the band is hidden; read-only, it is never moved.
    QTextCursor selection(t.Document());
    // Anchor 3 and position 2 select just the image. Even then the band has to go, as it belongs
    // to a plain cursor and not to a selection.
    selection.setPosition(3);
    selection.setPosition(2, QTextCursor::KeepAnchor);
    t.control->setTextCursor(selection);
    EXPECT_FALSE(band->isVisible());
  });
}

}  // namespace
