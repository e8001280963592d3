// System services: what System_Execute hands the desktop, the last result
// code and its alarm bit, and the splash screen's life.
#include "main/system.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QObject>
#include <QSplashScreen>
#include <QUrl>

#include "main/apptest.h"
#include "main/application.h"
#include "support/tempdir.h"
#include "util/alarm.h"

namespace {

// Stands for the desktop's handlers of the schemes the cases use.
class Desktop : public QObject {
  Q_OBJECT

 public:
  std::vector<QUrl> opened;

 public Q_SLOTS:
  void Open(const QUrl& url) { opened.push_back(url); }
};

// Counts how often the alarm it is subscribed to fires.
class Bit8 : public Alarm_Event {
 public:
  void Fire() override { ++fired; }
  int fired = 0;
};

class SystemTest : public DataDirTest {
 protected:
  void SetUp() override {
    ZuvTest_EnsureApplication();
    // Qt calls the handler by its name, so Open has to be a slot. The handlers must be taken off
    // again in TearDown, before desktop_ is destroyed, or Qt would keep a pointer to it.
    for (const char* scheme : {"file", "mailto", "http"}) QDesktopServices::setUrlHandler(scheme, &desktop_, "Open");
  }
  void TearDown() override {
    for (const char* scheme : {"file", "mailto", "http"}) QDesktopServices::unsetUrlHandler(scheme);
  }
  Desktop desktop_;
};

TEST_F(SystemTest, TargetsOpenAsUrlsOrAsLocalFiles) {
  struct Case {
    const char* target;
    QUrl expected;
  };
  // "mailto:" is recognised in lower case only, while "HTTP:" passes as a URL and QUrl lowers its
  // scheme. Anything else is one local file name, with its blanks and semicolons. fromEncoded
  // keeps the "%20" as written.
  const Case cases[] = {
      {"mailto:ann@example.com", QUrl("mailto:ann@example.com")},
      {"MAILTO:ann@example.com", QUrl::fromLocalFile("MAILTO:ann@example.com")},
      {"/tmp/a report.pdf", QUrl::fromLocalFile("/tmp/a report.pdf")},
      {"http://example.com/a%20b?x=1", QUrl::fromEncoded("http://example.com/a%20b?x=1")},
      {"HTTP://example.com/", QUrl("http://example.com/")},
      {"notes; rm -rf x", QUrl::fromLocalFile("notes; rm -rf x")},
  };
  for (const Case& c : cases) {
    desktop_.opened.clear();
    // Starts from a code other than 0, so that the 0 below shows that the call cleared it.
    System_SetLastResult(5);
    System_Execute(c.target);
    ASSERT_EQ(1u, desktop_.opened.size()) << c.target;
    EXPECT_EQ(c.expected, desktop_.opened[0]) << c.target;
    EXPECT_EQ(0, System_GetLastResult());
  }
  EXPECT_THAT(ZuvTest_ReadFile(dir_.File("warnings.log")), testing::HasSubstr("System_Execute /tmp/a report.pdf\n"));
}

TEST_F(SystemTest, AFailureSetsTheCodeAndTheNextSuccessClearsIt) {
  // Static, because the subscription outlives the test object; the flag keeps a repeated test from
  // subscribing twice and counting double.
  static Bit8 bit8;
  static bool subscribed = false;
  if (!subscribed) Alarm_Subscribe(&bit8, -8);
  subscribed = true;
  // Lets an alarm still pending from earlier fire now, before the count starts at 0.
  Alarm_Tick();
  bit8.fired = 0;

  // A desktop that refuses: the open fails.
  System_SetUrlOpener([](const QUrl&) { return false; });
  System_Execute("zuvtest-nowhere://x");
  // Back to the default opener before the checks; the mailto call at the end needs it to reach
  // desktop_.
  System_SetUrlOpener(nullptr);
  EXPECT_EQ(kSystem_OpenFailed, System_GetLastResult());
  EXPECT_THAT(ZuvTest_ReadFile(dir_.File("warnings.log")),
              testing::HasSubstr("System_Execute failed zuvtest-nowhere://x\n"));
  Alarm_Tick();
  EXPECT_EQ(1, bit8.fired);
  System_Execute("mailto:ann@example.com");
  EXPECT_EQ(0, System_GetLastResult());
}

TEST_F(SystemTest, SplashCloseIsHarmlessWithoutASplash) {
  Splash_Close();
  Splash_Show();
  Splash_Close();
  Splash_Close();
  // The splash would be a top-level widget, so none of that type may remain after the closes.
  for (QWidget* widget : QApplication::topLevelWidgets()) EXPECT_EQ(nullptr, qobject_cast<QSplashScreen*>(widget));
}

}  // namespace

#include "system_test.moc"
