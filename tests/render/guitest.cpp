// The GUI test harness, test side: children, Xvfb and kept images.
#include "render/guitest.h"

#include <gtest/gtest-spi.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <QThread>

#include "support/tempdir.h"

#ifndef ZUV_BUILD_DIR
#error "ZUV_BUILD_DIR names the build directory, where failing tests keep their images"
#endif

namespace {

// Failures are intercepted, printed to stderr and turned into the exit code, which is how they
// reach the parent. A failed ASSERT only leaves the body early; it is still counted here.
[[noreturn]] void RunChild(const std::function<void()>& body) {
  testing::TestPartResultArray results;
  {
    // The inner block ends the interception before the results are read.
    testing::ScopedFakeTestPartResultReporter reporter(testing::ScopedFakeTestPartResultReporter::INTERCEPT_ALL_THREADS,
                                                       &results);
    body();
  }
  int failures = 0;
  for (int i = 0; i < results.size(); ++i) {
    const testing::TestPartResult& result = results.GetTestPartResult(i);
    if (!result.failed()) continue;
    ++failures;
    std::fprintf(stderr, "%s:%d: Failure\n%s\n", result.file_name() ? result.file_name() : "?", result.line_number(),
                 result.message());
  }
  std::fflush(stderr);
  ZuvTest_Exit(failures == 0 ? 0 : 1);
}

// `had` tells a variable that was unset from one that was set but empty: the first is removed
// again, the second is set back to empty.
void Restore(const char* name, bool had, const std::string& value) {
  if (had) setenv(name, value.c_str(), 1);
  else unsetenv(name);
}

}  // namespace

void GuiTest_InChild(const std::function<void()>& body) {
  // A GuiApp that can't start exits with 90, so that fails the test as well.
  EXPECT_EXIT(RunChild(body), testing::ExitedWithCode(0), "");
}

GuiTest_Xvfb::GuiTest_Xvfb() {
  namespace fs = std::filesystem;
  // A death test's child runs the test from its start again: it takes the parent's server (a
  // server of its own would hold the child's status pipe open and outlive it).
  if (ZuvTest_InDeathTestChild()) {
    // ":93" and ":93.0" both give 93. server_ stays null, so the child's destructor leaves the
    // server and the environment alone.
    const char* display = std::getenv("DISPLAY");
    if (display && display[0] == ':') display_ = std::atoi(display + 1);
    return;
  }
  // Parallel tests race for displays: a server that finds its display taken ends, and the next is tried.
  for (int display = 91 + static_cast<int>(getpid() % 50); display < 400 && display_ < 0; ++display) {
    std::string number = std::to_string(display);
    if (fs::exists("/tmp/.X" + number + "-lock")) continue;
    auto server = std::make_unique<QProcess>();
    server->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server->setStandardOutputFile(QProcess::nullDevice());
    server->start("Xvfb", {QString::fromStdString(":" + number), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
                           "-noreset"});
    if (!server->waitForStarted(5000)) break;   // no Xvfb at all
    // A started process does not yet accept clients; the socket's appearance is taken as the sign
    // that it does. It is looked for every 20 ms, for about ten seconds at most.
    std::string socket = "/tmp/.X11-unix/X" + number;
    for (int waited = 0; waited < 10000 && server->state() == QProcess::Running; waited += 20) {
      if (fs::exists(socket)) {
        display_ = display;
        break;
      }
      QThread::msleep(20);
    }
    if (display_ >= 0) {
      // Only a server whose socket appeared is kept; one still running without it is ended before
      // the next number is tried.
      server_ = std::move(server);
    } else if (server->state() == QProcess::Running) {
      server->kill();
      server->waitForFinished();
    }
  }
  EXPECT_GE(display_, 0) << "Xvfb did not start";
  // The environment has not been touched yet, so a failed start leaves nothing to restore.
  if (display_ < 0) return;
  const char* display = std::getenv("DISPLAY");
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  hadDisplay_ = display != nullptr;
  hadPlatform_ = platform != nullptr;
  // Copied into strings, because the setenv calls below may invalidate what getenv returned.
  previousDisplay_ = display ? display : "";
  previousPlatform_ = platform ? platform : "";
  setenv("DISPLAY", Display().c_str(), 1);
  setenv("QT_QPA_PLATFORM", "xcb", 1);
}

GuiTest_Xvfb::~GuiTest_Xvfb() {
  if (!server_) return;
  Restore("DISPLAY", hadDisplay_, previousDisplay_);
  Restore("QT_QPA_PLATFORM", hadPlatform_, previousPlatform_);
  server_->terminate();
  if (!server_->waitForFinished(5000)) {
    server_->kill();
    server_->waitForFinished();
  }
}

std::string GuiTest_SaveImage(const QImage& image, const std::string& name) {
  const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
  std::string directory = std::string(ZUV_BUILD_DIR) + "/gui-images";
  std::filesystem::create_directories(directory);
  // In the test WindowTest.Something the name "open" gives WindowTest.Something-open.png; outside
  // a test the prefix is "image". Saving under the same name again replaces the picture.
  std::string path = directory + "/" + (test ? std::string(test->test_suite_name()) + "." + test->name() : "image") +
                     "-" + name + ".png";
  image.save(QString::fromStdString(path));
  return path;
}

std::string GuiTest_Sample() {
  std::ifstream in(std::string(ZUV_SOURCE_DIR) + "/samples/sample.txt");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

double GuiTest_Busy(const QImage& image, QRect rect) {
  // Clipping keeps pixel() inside the image, and the empty case returns before the division. The
  // first pixel counts in the area but never differs from itself, so the result stays below 1: 25
  // differing pixels in a 10 by 10 area give 0.25.
  rect &= image.rect();
  if (rect.isEmpty()) return 0;
  QRgb first = image.pixel(rect.topLeft());
  int differ = 0;
  for (int y = rect.top(); y <= rect.bottom(); ++y)
    for (int x = rect.left(); x <= rect.right(); ++x) differ += image.pixel(x, y) != first;
  return static_cast<double>(differ) / (rect.width() * rect.height());
}
