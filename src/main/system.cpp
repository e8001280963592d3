// main/system.cpp - what the runtime asks of the desktop and the machine, and the splash screen.
#include "main/system.h"

#include <unistd.h>

#include <cstdio>

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFont>
#include <QPainter>
#include <QPixmap>
#include <QSplashScreen>
#include <QUrl>

#include "error/errors.h"
#include "main/application.h"
#include "platform/setup.h"
#include "util/alarm.h"

namespace {

// Starts at 0, so a read before the first operation looks like a success.
int32_t lastResult = 0;
bool OpenOnDesktop(const QUrl& url) { return QDesktopServices::openUrl(url); }
System_UrlOpener urlOpener = OpenOnDesktop;
System_MemorySource memorySource = nullptr;
QSplashScreen* splash = nullptr;

const char kNotice[] = "Starting the application ...";
// The text band of the splash image: 384 by 60 pixels, 228 from the top.
constexpr int kBandTop = 228;
// The band ends at 228 + 60 = 288, inside the 300-pixel height that the blank fallback image gets.
constexpr int kBandWidth = 384;
constexpr int kBandHeight = 60;
constexpr int kImageHeight = 300;

// sysconf answers -1 on failure, so both values are tested before the cast could turn that into a
// huge unsigned number. Widening comes before the product: 4194304 pages of 4096 bytes make
// 17179869184, more than 32 bits hold.
uint64_t SystemMemory() {
  long pages = sysconf(_SC_PHYS_PAGES);
  long pageSize = sysconf(_SC_PAGE_SIZE);
  if (pages <= 0 || pageSize <= 0) Error_Raise(3, "platform/system", __LINE__);
  return static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize);
}

}  // namespace

void System_Execute(const std::string& target) {
  Log_Warning("System_Execute %s", target.c_str());
  bool isUrl = target.rfind("mailto:", 0) == 0 || target.find("://") != std::string::npos;
  // A URL is read as already percent-encoded; a local path is taken literally, so "#" or "?" in a
  // file name stays part of the path.
  QUrl url = isUrl ? QUrl::fromEncoded(QByteArray::fromStdString(target), QUrl::TolerantMode)
                   : QUrl::fromLocalFile(QString::fromUtf8(target.c_str()));
  if (urlOpener(url)) {
    lastResult = 0;
  } else {
    lastResult = kSystem_OpenFailed;
    Log_Warning("System_Execute failed %s", target.c_str());
  }
  // Signalled after the code is stored, on success as well as failure, so whoever evaluates again
  // reads the new value.
  Alarm_Signal(-8);
}

// The pointer is never left null, which lets System_Execute call it without a test.
void System_SetUrlOpener(System_UrlOpener opener) { urlOpener = opener ? opener : OpenOnDesktop; }

void System_FollowLink(const std::string&) { Log_Warning("System_FollowLink not implemented!"); }

void System_SetLastResult(int32_t code) {
  lastResult = code;
  Alarm_Signal(-8);
}

int32_t System_GetLastResult() { return lastResult; }

// Nothing is cached: each call asks the current source again, so a replaced source takes effect at
// once.
uint64_t System_PhysicalMemory() { return memorySource ? memorySource() : SystemMemory(); }
void System_SetMemorySource(System_MemorySource source) { memorySource = source; }

bool System_PlatformExitRequested() { return false; }
void System_StatusHook(int32_t, int32_t, int32_t) {}

void Splash_Show() {
  // A blind run leaves the splash pointer null, so a later Splash_Close has nothing to do.
  if (Main_IsBlind()) {
    std::fprintf(stderr, "%s\n%s\n\n", Setup_GetApplicationTitle(), kNotice);
    std::fflush(stderr);
    return;
  }
  if (splash) return;
  QPixmap image(QStringLiteral(":/splashscreen"));
  if (image.isNull()) {
    image = QPixmap(kBandWidth, kImageHeight);
    image.fill(Qt::white);
  }
  {
    // The inner block ends the painter before the pixmap is handed to the splash screen.
    QPainter painter(&image);
    QFont font = painter.font();
    font.setWeight(QFont::Light);
    painter.setFont(font);
    painter.setPen(Qt::black);
    QString text = QString::fromUtf8(Setup_GetApplicationTitle()) + QLatin1Char('\n') + QLatin1String(kNotice);
    painter.drawText(QRect(0, kBandTop, kBandWidth, kBandHeight), Qt::AlignCenter, text);
  }
  splash = new QSplashScreen(image);
  splash->show();
  splash->raise();
  // The splash is shown before the application runs its own event handling, so pending events are
  // processed here to get it painted.
  QCoreApplication::processEvents();
}

// Clearing the pointer makes a second call harmless and lets Splash_Show build a new splash.
void Splash_Close() {
  if (!splash) return;
  splash->close();
  delete splash;
  splash = nullptr;
}
