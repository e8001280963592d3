// The application object's event filter: desktop file-open requests become
// messages for the application.
#include "main/application.h"

#include <gtest/gtest.h>

#include <QFileOpenEvent>
#include <QUrl>

#include "main/apptest.h"
#include "main/run.h"

namespace {

TEST(ApplicationTest, FileOpenRequestsBecomeOpenMessages) {
  ZuvTest_EnsureApplication();
  const std::string kOpen("OPEN\0", 5);
  struct Case {
    QFileOpenEvent event;
    std::string message;
  };
  Case cases[] = {
      {QFileOpenEvent(QString::fromUtf8("/tmp/a b\xC3\xA9.zlink")), kOpen + "/tmp/a b\xC3\xA9.zlink"},
      {QFileOpenEvent(QUrl(QString::fromUtf8("https://example.com/a b?q=\xC3\xA9"))),
       kOpen + "https://example.com/a%20b?q=%C3%A9"},
  };
  for (Case& c : cases) {
    size_t before = Run_PendingMessages().size();
    // The filter sees what is sent to any object.
    QObject target;
    EXPECT_TRUE(QCoreApplication::sendEvent(&target, &c.event));
    ASSERT_EQ(before + 1, Run_PendingMessages().size());
    EXPECT_EQ(c.message, Run_PendingMessages().back());
  }
}

}  // namespace
