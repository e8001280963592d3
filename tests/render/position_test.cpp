// "Run::RequestPosition" through the permission layer and a scripted position source: granted,
// denied and asked permissions, one source for the process, the first report stopping the updates.
#include <gtest/gtest.h>

#include <QGeoPositionInfo>
#include <QGeoPositionInfoSource>

#include <functional>
#include <string>

#include "main/runacts.h"
#include "render/guitest.h"
#include "render/position.h"
#include "runtime/columnrt.h"
#include "runtime/holderrt.h"

namespace {

// Reports one fixed position a little after each start.
class FakeSource : public QGeoPositionInfoSource {
 public:
  FakeSource() : QGeoPositionInfoSource(nullptr) {}
  QGeoPositionInfo lastKnownPosition(bool) const override { return {}; }
  PositioningMethods supportedPositioningMethods() const override { return AllPositioningMethods; }
  int minimumUpdateInterval() const override { return 0; }
  Error error() const override { return NoError; }
  void startUpdates() override {
    ++starts;
    running = true;
    // The report is queued, so it arrives when the event loop next runs, after the caller of
    // startUpdates has returned. The check on `running` drops a report whose updates were stopped
    // in the meantime.
    QMetaObject::invokeMethod(this, [this] {
      if (running)
        Q_EMIT positionUpdated(QGeoPositionInfo(QGeoCoordinate(52.5, 13.4, 34.0), QDateTime::currentDateTime()));
    }, Qt::QueuedConnection);
  }
  void stopUpdates() override {
    ++stops;
    running = false;
  }
  void requestUpdate(int) override {}
  int starts = 0, stops = 0;
  bool running = false;
};

// The hooks are free functions, so they share their state with the tests through these globals.
// Nothing here resets them: the first test counts on `created` being 0 and `permission` being
// granted when it begins.
FakeSource* fake = nullptr;
int created = 0;
Position_Permission permission = Position_Permission::kGranted;
std::function<void(bool)> pendingAnswer;

QGeoPositionInfoSource* MakeFake() {
  ++created;
  // The hook's caller and the assertions get the same object. A second call would redirect `fake`,
  // and the counts of the earlier source would no longer be visible.
  return fake = new FakeSource;
}
QGeoPositionInfoSource* NoSource() { return nullptr; }
Position_Permission Check() { return permission; }
// The answer is kept, not given, so a test decides when it comes by calling `pendingAnswer`
// itself. A later request replaces one still waiting.
void Request(std::function<void(bool)> answer) { pendingAnswer = std::move(answer); }

// `ask` carries the name the tests invoke, `pos` the name of the position update, and `where` is
// the column HasPosition reads. The label `g` is not defined in this text and has to come from
// kGuiTest_Labels.
const std::string kPositionApplication = std::string(kGuiTest_Labels) + R"(
  num: node 19
  plane: node 23 ref num ref num
  coords: node 23 ref plane ref num
  parg: node 23 ref g ref coords
  pfirst: node 88 ref parg
  psecond: node 89 ref parg
  nowhere: node 64 ref g ref coords
  where: node 78 ref nowhere str "Where"
  pos: node 206 ref pfirst ref where ref psecond
  node 196 ref pos str "Application_PositionUpdated"
  ask: node 197 ref g str "Run::RequestPosition"
)";

bool HasPosition(GuiApp& app) {
  AutoUnlocker frame;
  int32_t state = 0;
  return static_cast<bool>(app.Column("where")->GetValueState(app.Holder("g")->GetGlobal(), nullptr, state));
}
// The search resumes one character after each hit, so overlapping hits count too: "aa" occurs
// twice in "aaa".
size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

TEST(PositionTest, GrantedRequestsReportOnceAndEachRequestStartsTheUpdatesAgain) {
  GuiTest_InChild([] {
    Position_Hooks hooks{Check, Request, MakeFake};
    Position_SetHooks(&hooks);
    GuiApp app(kPositionApplication);
    EXPECT_TRUE(app.Invoke("ask", app.Holder("g")->GetGlobal()));
    app.Pump();
    ASSERT_TRUE(fake);
    EXPECT_TRUE(HasPosition(app));
    EXPECT_EQ(1, fake->starts);
    EXPECT_EQ(1, fake->stops);   // the first report stops the updates
    // The second request reuses the source: `created` stays at 1 while `starts` goes from 1 to 2.
    EXPECT_TRUE(app.Invoke("ask", app.Holder("g")->GetGlobal()));
    app.Pump();
    EXPECT_EQ(1, created);
    EXPECT_EQ(2, fake->starts);
    const std::string log = app.Warnings();
    EXPECT_EQ(2u, Count(log, "Requesting location permission\n")) << log;
    EXPECT_EQ(2u, Count(log, "Location permission granted\n")) << log;
    EXPECT_EQ(2u, Count(log, "Requesting position updates\n")) << log;
  });
}

TEST(PositionTest, DeniedUndeterminedAndMissingSources) {
  GuiTest_InChild([] {
    Position_Hooks hooks{Check, Request, MakeFake};
    Position_SetHooks(&hooks);
    GuiApp app(kPositionApplication);
    permission = Position_Permission::kDenied;
    Position_Ask();
    app.Pump();
    // Reading through `fake` needs a source to exist by now, although the permission is denied and
    // no updates start.
    EXPECT_EQ(0, fake->starts);
    EXPECT_FALSE(HasPosition(app));
    EXPECT_NE(std::string::npos, app.Warnings().find("Location permission denied\n"));

    // Asked: nothing starts until the answer comes; a refusal is a denial.
    permission = Position_Permission::kUndetermined;
    Position_Ask();
    ASSERT_TRUE(pendingAnswer);
    EXPECT_EQ(0, fake->starts);
    pendingAnswer(false);
    // The first of the two lines comes from the denied permission above, the second from this
    // refusal.
    EXPECT_EQ(2u, Count(app.Warnings(), "Location permission denied\n"));
    // Cleared so that the assertion after the next request proves a new question was asked and not
    // that the old one was left over.
    pendingAnswer = nullptr;
    Position_Ask();
    ASSERT_TRUE(pendingAnswer);
    pendingAnswer(true);
    app.Pump();
    EXPECT_EQ(1, fake->starts);
    EXPECT_TRUE(HasPosition(app));
  });
}

TEST(PositionTest, WithoutASourceTheApplicationHearsNoneIsAvailable) {
  GuiTest_InChild([] {
    Position_Hooks hooks{Check, Request, NoSource};
    Position_SetHooks(&hooks);
    GuiApp app(kPositionApplication);
    Position_Ask();
    EXPECT_EQ(nullptr, Position_Source());
    EXPECT_NE(std::string::npos, app.Warnings().find("Geo position info default source not available\n"));
  });
}

}  // namespace
