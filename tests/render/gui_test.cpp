// The GUI module: the action queue, font codes, page metrics, the "Gui::" entry points, measuring,
// what's-this links and the popup button.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QScreen>
#include <QStyle>
#include <QStyleOption>
#include <QWhatsThisClickedEvent>

#include <memory>
#include <string>
#include <vector>

#include "main/application.h"
#include "main/run.h"
#include "render/gui.h"
#include "render/guitest.h"
#include "render/input.h"
#include "render/visual.h"
#include "runtime/holderrt.h"
#include "support/tempdir.h"
#include "type/strings_.h"
#include "util/alarm.h"

namespace {

// What the screen module was asked, by the hooks below.
struct ScreenCalls {
  // Holds the print, margin and pane requests in the order they came. Beeps and busy changes are
  // kept apart, so a test can compare this list exactly without them in between.
  std::vector<std::string> calls;
  int beeps = 0;
  std::vector<bool> busy;
};
// Global because the hook lambdas capture nothing and need a fixed place to write to.
ScreenCalls screen;

// The hook table is static because its address is handed over and must outlive this call.
// Installing also clears the record, so calls a test made earlier are lost.
void InstallRecordingScreen() {
  static Gui_ScreenHooks hooks{};
  hooks.startPrint = [](const std::string& target, bool preview) {
    // An empty target still leaves its separator, so a preview without a file name is recorded as
    // "print  preview" with two spaces.
    screen.calls.push_back("print " + target + (preview ? " preview" : ""));
  };
  hooks.endPrint = [] { screen.calls.push_back("end"); };
  hooks.pageWidth = [] { return 1000u; };
  hooks.pageHeight = [] { return 1400u; };
  hooks.setLeftMargin = [](uint32_t v) { screen.calls.push_back("left " + std::to_string(v)); };
  hooks.setRightMargin = [](uint32_t v) { screen.calls.push_back("right " + std::to_string(v)); };
  hooks.setTopMargin = [](uint32_t v) { screen.calls.push_back("top " + std::to_string(v)); };
  hooks.setBottomMargin = [](uint32_t v) { screen.calls.push_back("bottom " + std::to_string(v)); };
  hooks.printPane = [](const Recno_Ref&) {
    screen.calls.push_back("pane");
    return false;
  };
  hooks.beep = [] { ++screen.beeps; };
  hooks.setBusy = [](bool busy) { screen.busy.push_back(busy); };
  // Screen and printer answers differ on purpose, 17 against 50 and 7 against 20, so an entry
  // point that asked the wrong device would show up in the compared numbers.
  hooks.screenLineHeight = [](const String&) { return 17u; };
  hooks.screenCharWidth = [](const String&) { return 7u; };
  // Width grows with the text's length: "abcd" measures 4 * 7 = 28 here and 4 * 20 = 80 on the
  // printer.
  hooks.screenMeasureWidth = [](const String&, const String& text) { return 7 * text.length; };
  hooks.screenMeasureHeight = [](const String&, uint32_t) { return 34u; };
  hooks.printerLineHeight = [](const String&) { return 50u; };
  hooks.printerCharWidth = [](const String&) { return 20u; };
  hooks.printerMeasureWidth = [](const String&, const String& text) { return 20 * text.length; };
  hooks.printerMeasureHeight = [](const String&, uint32_t) { return 100u; };
  Gui_SetScreenHooks(&hooks);
  screen = ScreenCalls();
}

Input_Event Key(int32_t code) {
  Input_Event event;
  event.InitKey(code, false, false, false);
  return event;
}

// The labels application with a foundry of labels over naturals, and a clock of the test.
struct Queue {
  // The foundry's initializer uses app, which works because app is declared before foundry and
  // members are built in declaration order.
  Queue() : foundry(app.AddFoundry(std::make_unique<Visual_Foundry>("TEST", app.Holder("nat"), false))) {
    InstallRecordingScreen();
    // The clock lambda captures nothing, so the time it reads has to be a static member.
    Alarm_SetUptimeClock([] { return now; });
  }
  // Runs before the members are destroyed, so the test's clock is taken out while the application
  // still exists.
  ~Queue() { Alarm_SetUptimeClock(nullptr); }
  Recno_Ref N(uint32_t n) { return app.Holder("nat")->MakeNatural(n); }
  // Calling this twice with the same number gives two instances that show the same object. The
  // frame is open while the natural and the label are made.
  std::unique_ptr<GuiTest_Label> Label(uint32_t n) {
    AutoUnlocker frame;
    return std::make_unique<GuiTest_Label>(foundry, N(n), nullptr);
  }
  size_t Count(const std::string& line) {
    std::string log = app.Warnings();
    size_t count = 0;
    // The line break is part of the search, so the text must end its line: "for 2" is not counted
    // in a line ending "for 21". Text before the match on the same line does not matter.
    for (size_t at = log.find(line + "\n"); at != std::string::npos; at = log.find(line + "\n", at + 1)) ++count;
    return count;
  }

  static inline uint32_t now = 1000;
  GuiApp app{kGuiTest_Labels};
  Visual_Foundry* foundry;
};

TEST(GuiQueueTest, EventsRaisedDuringADeliveryWaitAndArriveInOrder) {
  GuiTest_InChild([] {
    Queue q;
    auto label = q.Label(1);
    bool sawDelivering = false;
    label->onEvent = [&](GuiTest_Label& self, const Input_Event& event, bool) {
      if (event.Is('a')) {
        sawDelivering = Gui_IsDelivering();
        // False means the event was not taken at once. The label is still inside the delivery of
        // "a", so "x" and "y" go to the queue.
        EXPECT_FALSE(self.SendEvent(Key('x')));
        EXPECT_FALSE(self.SendEvent(Key('y')));
      }
      return true;
    };
    EXPECT_TRUE(label->SendEvent(Key('a')));
    EXPECT_TRUE(sawDelivering);
    EXPECT_FALSE(Gui_IsDelivering());
    // Finishing the outer delivery does not empty the queue; both entries stay until the pump
    // below runs a pass.
    EXPECT_EQ(2u, Gui_QueuedActionCount());
    // Two busy requests and no release yet: the busy state lasts while entries wait, and its last
    // value turns false once the pump has emptied the queue.
    EXPECT_EQ((std::vector<bool>{true, true}), screen.busy);
    q.app.Pump();
    EXPECT_EQ((std::vector<std::string>{"a", "x", "y"}), label->events);
    EXPECT_EQ(0u, Gui_QueuedActionCount());
    EXPECT_FALSE(screen.busy.back());
  });
}

TEST(GuiQueueTest, ARefusedEntryStaysFirstAndLaterOnesWaitBehindIt) {
  GuiTest_InChild([] {
    Queue q;
    auto label = q.Label(1);
    label->consume = false;
    // An event sent to an empty queue is tried at once. The refusal leaves it as the first entry.
    EXPECT_FALSE(label->SendEvent(Key('a')));
    EXPECT_FALSE(label->SendEvent(Key('b')));   // not tried: the queue is not empty
    EXPECT_FALSE(Gui_ProcessActions(true));
    // The second "a" comes from the pass, which stops at the refused first entry, so "b" has still
    // not reached the label.
    EXPECT_EQ((std::vector<std::string>{"a", "a"}), label->events);
    label->consume = true;
    EXPECT_TRUE(Gui_ProcessActions(true));
    EXPECT_EQ((std::vector<std::string>{"a", "a", "a", "b"}), label->events);

    // A retry entry waits for the refresh phase's pass.
    Gui_EnqueueAction(q.foundry, label.get(), label->GetObject(), Key('r'), true);
    // The label would consume the event now, so this false comes from the entry's retry mark and
    // not from a refusal.
    EXPECT_FALSE(Gui_ProcessActions(true));
    EXPECT_EQ(1u, Gui_QueuedActionCount());
    EXPECT_TRUE(Gui_ProcessActions(false));
    EXPECT_EQ("r", label->events.back());

    // Paused: queued even though the queue is empty.
    Gui_PauseActions();
    EXPECT_FALSE(label->SendEvent(Key('p')));
    Gui_ResumeActions();
    // Resuming does not deliver by itself; the entry is still there until the pump.
    EXPECT_EQ(1u, Gui_QueuedActionCount());
    q.app.Pump();
    EXPECT_EQ("p", label->events.back());
  });
}

TEST(GuiQueueTest, AfterSixtySecondsEachEntryGetsOneForcedDeliveryThenIsDropped) {
  GuiTest_InChild([] {
    Queue q;
    auto label = q.Label(1);
    label->consume = false;
    Queue::now = 1000;
    label->SendEvent(Key('a'));
    Queue::now = 50000;   // the age counts from the first entry, not from each
    label->SendEvent(Key('b'));
    // The first entry is exactly 61000 - 1000 = 60000 ms old, which is not yet over the limit, so
    // this pass makes one more ordinary attempt with "a".
    Queue::now = 61000;
    EXPECT_FALSE(Gui_ProcessActions(true));
    EXPECT_EQ(2u, Gui_QueuedActionCount());
    Queue::now = 61001;
    EXPECT_FALSE(Gui_ProcessActions(true));
    // At 61001 the age is 60001 ms and the delivery is forced, marked "!". "b" is only 11001 ms
    // old but shares the first entry's age, so it is forced too, without having had an ordinary
    // attempt.
    EXPECT_EQ((std::vector<std::string>{"a", "a", "a!", "b!"}), label->events);
    EXPECT_EQ(0u, Gui_QueuedActionCount());
    // Each forced delivery that is refused costs one beep and one warning, and its entry leaves
    // the queue.
    EXPECT_EQ(2, screen.beeps);
    EXPECT_EQ(2u, q.Count("Action canceled by timeout"));
    // A forced delivery that is taken is no failure.
    label->onEvent = [](GuiTest_Label&, const Input_Event&, bool forced) { return forced; };
    // Refused at first because it is not forced. It starts a new wait at 61001, so by 200000 it is
    // 138999 ms old and the next pass forces it.
    label->SendEvent(Key('c'));
    Queue::now = 200000;
    EXPECT_TRUE(Gui_ProcessActions(true));
    EXPECT_EQ("c!", label->events.back());
    EXPECT_EQ(2, screen.beeps);
  });
}

TEST(GuiQueueTest, EscapeGivesEveryWaitingEntryItsLastDeliveryEvenEarlyInTheUptime) {
  GuiTest_InChild([] {
    Queue q;
    auto label = q.Label(1);
    // Taken only when forced; the clock stands at 1000 ms throughout.
    label->onEvent = [](GuiTest_Label&, const Input_Event& event, bool forced) { return forced || event.Is('c'); };
    // With nothing waiting there is nothing to cancel: the answer is false and no warning is
    // written.
    EXPECT_FALSE(Gui_CancelActions());
    EXPECT_EQ(0u, q.Count("Actions canceled by user escape"));
    label->SendEvent(Key('a'));
    label->SendEvent(Key('b'));
    // Through the application's event filter: the key press is eaten.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    EXPECT_TRUE(QCoreApplication::sendEvent(label.get(), &escape));
    EXPECT_EQ(1u, q.Count("Actions canceled by user escape"));
    // The one beep belongs to the escape itself. The forced deliveries that follow are taken, so
    // they add neither a beep nor a timeout warning.
    EXPECT_EQ(1, screen.beeps);
    EXPECT_TRUE(Gui_ProcessActions(true));
    // The clock has not moved, so no entry is old enough to time out; "a!" and "b!" are forced by
    // the cancel alone.
    EXPECT_EQ((std::vector<std::string>{"a", "a!", "b!"}), label->events);
    EXPECT_EQ(0u, q.Count("Action canceled by timeout"));
    // The cancel is spent: a new wait starts afresh.
    label->SendEvent(Key('d'));
    EXPECT_FALSE(Gui_ProcessActions(true));
    // "d" without the mark shows an ordinary attempt. Had the cancel still been in force, the pass
    // would have delivered "d!" and emptied the queue.
    EXPECT_EQ("d", label->events.back());
    EXPECT_EQ(1u, Gui_QueuedActionCount());
  });
}

TEST(GuiQueueTest, AnEntryWhoseSenderIsGoneGoesToAnotherInstanceOrIsThrownOut) {
  GuiTest_InChild([] {
    Queue q;
    auto sender = q.Label(1), sibling = q.Label(1);
    sender->consume = false;
    sender->SendEvent(Key('a'));
    // Destroys the label while its entry is still queued, so the pass must find a receiver through
    // the object instead of the sender.
    sender.reset();
    q.app.Pump();
    // The sibling shows the same object 1 and consumes the event. Its list holds one "a" because
    // the refused first attempt went to the sender.
    EXPECT_EQ((std::vector<std::string>{"a"}), sibling->events);

    auto alone = q.Label(2);
    alone->consume = false;
    alone->SendEvent(Key('z'));
    alone.reset();
    q.app.Pump();
    EXPECT_EQ(0u, Gui_QueuedActionCount());
    // No other label shows object 2, so the entry is dropped and the warning names its key and
    // object.
    EXPECT_EQ(1u, q.Count("Throwing out key z for 2"));
  });
}

TEST(GuiQueueTest, ResumingAnUnpausedQueueStopsTheProcess) {
  // The death test runs the statement in a child process and matches the message against its error
  // output, so the other tests go on.
  EXPECT_DEATH(Gui_ResumeActions(), "Error #7gu350");
}

TEST(GuiEntryTest, AWindowStartsOnlyWithAVisualInterfaceAndMarginsFollowTheConfiguration) {
  GuiTest_InChild([] {
    Queue q;
    static std::vector<uint32_t> started;
    static Gui_WindowHooks windows{};
    // Returning false lets the test see that the answer of Gui_StartWindow comes from this hook,
    // since without a visual interface the answer is true.
    windows.create = [](const Recno_Ref&, uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint32_t state) {
      started = {x, y, w, h, state};
      return false;
    };
    Gui_SetWindowHooks(&windows);
    EXPECT_FALSE(Gui_StartWindow(q.N(1), 1, 2, 3, 4, 5));
    EXPECT_EQ((std::vector<uint32_t>{1, 2, 3, 4, 5}), started);
    // The recording screen came after the start: the next configuration pass hands it the margins.
    Run_ConfigurationPass(0);
    EXPECT_EQ((std::vector<std::string>{"left 0", "right 0", "top 0", "bottom 0"}), screen.calls);
    // Takes the window hooks out again before the application is torn down.
    Gui_SetWindowHooks(nullptr);
  });
}

// The built-in methods of a loaded application reach the entry points through the seams.
TEST(GuiEntryTest, LoadedSystemMethodsReachTheGuiEntryPoints) {
  GuiTest_InChild([] {
    GuiApp app(std::string(kGuiTest_Labels) + R"(
      preview: node 197 ref g str "Gui::PreviewMode"
      screenmode: node 197 ref g str "Gui::ScreenMode"
      beep: node 197 ref g str "Toolkit::Beep"
      tofile: node 197 ref s str "Gui::PrinterMode2"
    )");
    InstallRecordingScreen();
    Recno_Ref global = app.Holder("g")->GetGlobal();
    EXPECT_TRUE(app.Invoke("preview", global));
    EXPECT_TRUE(app.Invoke("screenmode", global));
    EXPECT_TRUE(app.Invoke("beep", global));
    {
      AutoUnlocker frame;
      EXPECT_TRUE(app.Invoke("tofile", app.Holder("s")->MakeString(String::FromCString("pages.pdf"))));
    }
    // Preview passes an empty target, screen mode ends the print, and the file method passes its
    // String argument on as the target.
    EXPECT_EQ((std::vector<std::string>{"print  preview", "end", "print pages.pdf"}), screen.calls);
    EXPECT_EQ(1, screen.beeps);
  });
}

// --- without a run: the entry points' answers ------------------------------------------------------

class GuiEntryPoints : public testing::Test {
 protected:
  void SetUp() override { InstallRecordingScreen(); }
  void TearDown() override {
    // The blind flag and the hooks outlast a test, and these tests do not run in a child process,
    // so both are put back here for the tests that follow.
    Main_SetBlind(false);
    Gui_SetScreenHooks(nullptr);
  }
  // Every entry point once; the answers that a caller sees.
  std::vector<uint32_t> CallEverything() {
    AutoUnlocker frame;
    String code = String::FromCString("SS12");
    String text = String::FromCString("abcd");
    // A braced list is evaluated from left to right, so the answers keep this order and the pane
    // is recorded before any print call. The two bool answers become 0 or 1.
    std::vector<uint32_t> answers = {
        Gui_ScreenLineHeight(code),     Gui_ScreenCharWidth(code),     Gui_ScreenTextWidth(code, text),
        Gui_ScreenTextHeight(text, 50), Gui_PrinterLineHeight(code),   Gui_PrinterCharWidth(code),
        Gui_PrinterTextWidth(code, text), Gui_PrinterTextHeight(text, 50),
        Gui_PrintPane(nullptr),         Gui_StartWindow(nullptr, 1, 2, 3, 4, 0),
    };
    Gui_PrinterMode();
    Gui_PrinterModeToFile("out.pdf");
    Gui_PreviewMode();
    Gui_PdfPreviewMode();
    Gui_ScreenMode();
    Gui_Beep();
    Gui_StopWindow(nullptr);
    Gui_Focus(nullptr);
    Gui_Start();
    return answers;
  }
};

TEST_F(GuiEntryPoints, WithoutAWindowSystemNothingIsAskedAndTheAnswersAreFixed) {
  Main_SetBlind(true);
  // Without a window system a line height and a character width are 1, so "abcd" is 4 wide. Text
  // height is 0, and printing a pane and starting a window both answer true.
  EXPECT_EQ((std::vector<uint32_t>{1, 1, 4, 0, 1, 1, 4, 0, 1, 1}), CallEverything());
  EXPECT_TRUE(screen.calls.empty());
  EXPECT_EQ(0, screen.beeps);
}

TEST_F(GuiEntryPoints, WithOneTheScreenModuleIsAsked) {
  // No run: no visual interface, so "Gui::Start" still answers true without a window.
  EXPECT_EQ((std::vector<uint32_t>{17, 7, 28, 34, 50, 20, 80, 100, 0, 1}), CallEverything());
  // The pane comes first because it was asked while the answers were collected. Stopping a window,
  // focusing and starting leave no trace in the record.
  EXPECT_EQ((std::vector<std::string>{"pane", "print ", "print out.pdf", "print  preview",
                                      "print must_not_be_empty preview", "end"}),
            screen.calls);
  EXPECT_EQ(1, screen.beeps);
  EXPECT_EQ(1000u, Gui_GetPageWidth());
  EXPECT_EQ(1400u, Gui_GetPageHeight());
}

// --- font codes ----------------------------------------------------------------------------------

TEST(GuiFontSpecTest, CodesParseByCaseSensitiveSearchesAnywhere) {
  // Family is 0 for none, 1 for NP, 2 for SS and 3 for SE; SS wins over SE, and SE over NP. A
  // percentage is stored as a negative size, so "150%" gives -150. The sign must follow the digits
  // directly ("12 %" is 12), and the first number counts ("9x11%" is 9).
  const struct {
    const char* code;
    int family, size;
    bool bold, underline, italic, strikeOut;
  } cases[] = {
      {"SSSE", 2, 0, false, false, false, false},  {"NP10%", 1, -10, false, false, false, false},
      {"12%B", 0, -12, true, false, false, false}, {"SE12B", 3, 12, true, false, false, false},
      {"", 0, 0, false, false, false, false},      {"B", 0, 0, true, false, false, false},
      {"150%", 0, -150, false, false, false, false}, {"12 %", 0, 12, false, false, false, false},
      {"UIC8", 0, 8, false, true, true, true},     {"se12b", 0, 12, false, false, false, false},
      {"NPSE", 3, 0, false, false, false, false},  {"9x11%", 0, 9, false, false, false, false},
  };
  for (const auto& c : cases) {
    Gui_FontSpec fontSpec;
    fontSpec.Parse(c.code);
    EXPECT_EQ(c.family, fontSpec.family) << c.code;
    EXPECT_EQ(c.size, fontSpec.size) << c.code;
    EXPECT_EQ(c.bold, fontSpec.bold) << c.code;
    EXPECT_EQ(c.underline, fontSpec.underline) << c.code;
    EXPECT_EQ(c.italic, fontSpec.italic) << c.code;
    EXPECT_EQ(c.strikeOut, fontSpec.strikeOut) << c.code;
    // Parsing even an empty code counts as set: its size becomes 0, while an unset specification
    // has -1.
    EXPECT_FALSE(fontSpec.IsUnset()) << c.code;
  }
  Gui_FontSpec fontSpec;
  EXPECT_TRUE(fontSpec.IsUnset());
  EXPECT_EQ(-1, fontSpec.size);
  fontSpec.Parse("SE12B");
  fontSpec.Reset();
  EXPECT_TRUE(fontSpec.IsUnset());
}

TEST(GuiFontSpecTest, OrderIsByFamilyThenSizeThenTheFlags) {
  auto parse = [](const char* code) {
    Gui_FontSpec fontSpec;
    fontSpec.Parse(code);
    return fontSpec;
  };
  // At family 0 the sizes run -20, 0, 12. At size 12 the flags rank strikeout, italic, underline,
  // bold, from lowest to highest. "NP" has size 0 yet follows "B12", because family is compared
  // before size.
  const char* ascending[] = {"20%", "B", "12", "C12", "I12", "U12", "B12", "NP", "SS", "SE"};
  for (size_t i = 0; i + 1 < std::size(ascending); ++i) {
    EXPECT_TRUE(parse(ascending[i]) < parse(ascending[i + 1])) << ascending[i] << " < " << ascending[i + 1];
    EXPECT_FALSE(parse(ascending[i + 1]) < parse(ascending[i]));
  }
  // Both codes parse to the same family, size and flags, so neither may sort before the other.
  EXPECT_FALSE(parse("SE12B") < parse("BSE12"));
}

// --- printing pages -------------------------------------------------------------------------------

struct FakeFrame {
  // The log lives outside the frame because the frame's destructor writes the last entry.
  std::vector<std::string>* log;
  std::vector<bool> skipped;   // per page
  size_t page = 0;
  ~FakeFrame() { log->push_back("deleted"); }
  // Pages past the end of the list count as not skipped, so an empty list skips nothing.
  bool IsPageSkipped() const { return page < skipped.size() && skipped[page]; }
  void NewPage() {
    log->push_back("new page");
    ++page;
  }
};
struct FakePane {
  int pages;
  std::vector<std::string>* log;
  int GetPageCount() const { return pages; }
  void Draw(FakeFrame& frame) { log->push_back("draw " + std::to_string(frame.page + 1)); }
};

TEST(GuiPrintTest, EveryPageThatIsNotSkippedIsDrawnWithNewPagesBetween) {
  std::vector<std::string> log;
  FakePane three{3, &log};
  // Gui_PrintPages takes ownership of the frame and deletes it at the end. Skipped page 2 still
  // gets its new page, which keeps the frame's page number in step, so the next drawing is "draw
  // 3". No new page follows the last one.
  Gui_PrintPages(new FakeFrame{&log, {false, true, false}}, three);
  EXPECT_EQ((std::vector<std::string>{"draw 1", "new page", "new page", "draw 3", "deleted"}), log);
  log.clear();
  FakePane none{0, &log};
  Gui_PrintPages(new FakeFrame{&log, {}}, none);
  // A pane that reports no pages is still drawn once.
  EXPECT_EQ((std::vector<std::string>{"draw 1", "deleted"}), log);
}

// --- what's-this links ------------------------------------------------------------------------------

TEST(GuiLinkTest, ALinkReachesTheApplicationAsFollowWithTheFullyEncodedUrl) {
  // The length is given because the literal contains NULs: 7 for "FOLLOW" and its NUL, 5 for
  // "a%20b" and 1 for the closing NUL make 13.
  EXPECT_EQ(std::string("FOLLOW\0a%20b\0", 13), Gui_WhatsThisMessage("a b"));
  // Letters outside ASCII are encoded as their UTF-8 bytes, and the URL's own punctuation stays as
  // it is. The length is 7 + 27 + 1 = 35.
  EXPECT_EQ(std::string("FOLLOW\0http://x.org/%C3%A9?q=1%202\0", 35),
            Gui_WhatsThisMessage(QString::fromUtf8("http://x.org/\xC3\xA9?q=1 2")));
  // Without the application's message method and before the event loop, the message waits.
  size_t before = Run_PendingMessages().size();
  QWhatsThisClickedEvent clicked("a b");
  Gui_FollowWhatsThisLink(&clicked);
  // Compared with the earlier count because other tests in the process may have left messages. The
  // assertion also protects the back() call that follows.
  ASSERT_EQ(before + 1, Run_PendingMessages().size());
  EXPECT_EQ(std::string("FOLLOW\0a%20b\0", 13), Run_PendingMessages().back());
}

// --- the popup button --------------------------------------------------------------------------------

TEST(GuiPopupButtonTest, ThePopupOpensBelowOrAboveAndStaysOnTheScreen) {
  GuiTest_EnsureApplication();
  QWidget window;
  // The window fills the available area, so positions inside it reach the screen's edges.
  window.setGeometry(QApplication::primaryScreen()->availableGeometry());
  CustomPopupButton button(&window);
  button.resize(button.sizeHint());
  window.show();
  QRect area = button.screen()->availableGeometry();
  QSize size(200, 150);

  button.move(10, 10);
  QPoint below = button.PopupPosition(size);
  EXPECT_EQ(button.mapToGlobal(button.rect().bottomLeft()), below);

  // Leaves 5 pixels under the button, too few for a popup 150 high, so it has to open upwards with
  // its lower end at the button's top.
  button.move(10, area.height() - button.height() - 5);
  QPoint above = button.PopupPosition(size);
  EXPECT_EQ(button.mapToGlobal(button.rect().topLeft()).y() - size.height(), above.y());
  EXPECT_TRUE(area.contains(QRect(above, size)));

  button.move(area.width() - 30, 10);
  // A popup 200 wide does not fit in the last 30 pixels, so it is shifted left. In an area from 0
  // to 799, x becomes 799 - 200 = 599 and the popup covers 599 to 798.
  EXPECT_EQ(area.right() - size.width(), button.PopupPosition(size).x());
}

TEST(GuiPopupButtonTest, AnArrowPressOpensThePopupWithItsContentFocused) {
  GuiTest_EnsureApplication();
  QWidget window;
  CustomPopupButton button(&window);
  button.resize(button.sizeHint());
  button.SetText("01/02/03 - 04/05/06");
  window.show();
  auto* content = new QLineEdit;
  button.EnsurePopup(content);
  ASSERT_TRUE(button.Popup());
  EXPECT_EQ(content, button.Popup()->Content());
  // The button keeps its text as the spin box's special value text, so it is read back from there.
  EXPECT_EQ("01/02/03 - 04/05/06", button.specialValueText().toStdString());

  // Asks the style for the arrow's rectangle, so the press hits the arrow whatever style the test
  // runs under.
  QStyleOptionComboBox option;
  option.initFrom(&button);
  option.editable = true;
  option.subControls = QStyle::SC_All;
  QRect arrow = button.style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxArrow, &button);
  QMouseEvent press(QEvent::MouseButtonPress, arrow.center(), button.mapToGlobal(arrow.center()), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(&button, &press);
  EXPECT_TRUE(press.isAccepted());
  EXPECT_TRUE(button.Popup()->isVisible());
  button.HidePopup();
  EXPECT_FALSE(button.Popup()->isVisible());

  // A new content replaces (and deletes) the old one.
  QPointer<QLineEdit> old(content);
  button.EnsurePopup(new QLabel("other"));
  EXPECT_TRUE(old.isNull());

  // Width from the font's advance of the widest text, height from the line edit, through the style.
  QStyleOptionComboBox sized;
  sized.initFrom(&button);
  sized.editable = true;
  // The text's digits are measured as zeros, plus 2 pixels. The style then adds its frame and
  // arrow, and only the resulting width is compared.
  QSize contents(button.fontMetrics().horizontalAdvance("00/00/00 - 00/00/00") + 2,
                 button.findChild<QLineEdit*>()->sizeHint().height());
  EXPECT_EQ(button.style()->sizeFromContents(QStyle::CT_ComboBox, &sized, contents, &button).width(),
            button.sizeHint().width());
}

}  // namespace
