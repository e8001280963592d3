// main/application.h - the Qt application object between the process and the runtime.
//
// Main_Run creates the application object (a QCoreApplication for BLIND
// runs, a QApplication otherwise), hands the runtime's entry the arguments
// as Qt left them and deletes the object when the entry returns. The
// object owns the runtime's Qt slots, an application-wide event filter and
// the application style.
//
// Both objects are the gate between Qt's event loop and the runtime: every
// event delivered to an object of the main thread (sent and posted events,
// queued slot calls, timers, socket notifications, and so every override,
// slot, size hint and popup builder they reach) runs inside one
// unit-of-work frame that owns the Strings its handlers make.
#pragma once

#include <QApplication>
#include <QCoreApplication>
#include <QProxyStyle>

class QSessionManager;

using Main_Entry = int (*)(int argc, char** argv);

// The process's whole life: returns when the entry returns. Without BLIND and
// without a window system (other than for the usage text) the process ends
// with "no window system: ..." and status 1 before the entry runs.
void Main_Run(int argc, char** argv, Main_Entry entry);
// UTF-8 copies of the arguments, kept for the process's lifetime; the vector ends in a null pointer.
char** Main_ArgumentsToUtf8(const QStringList& arguments);

bool Main_IsBlind();
void Main_SetBlind(bool blind);     // Main_Run sets it; tests too
bool Main_IsSessionClosing();
[[noreturn]] void Main_Exit(int status);

// The application object of runs with a window system.
class Main_Application : public QApplication {
  Q_OBJECT

 public:
  Main_Application(int& argc, char** argv);
  ~Main_Application() override;

  bool notify(QObject* receiver, QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 public Q_SLOTS:
  void MainStep();
  // "Screen::PageSetup": the dialog, outside the method that asked for it.
  void DelayedPageSetup();
  void ClipboardChanged();
  void FocusChanged(QWidget* oldw, QWidget* neww);
  void CommitDataRequest(QSessionManager& manager);
  // A click on a message of the run's tray icon.
  void SystemTrayIconMessageClicked();

 protected:
  void timerEvent(QTimerEvent* event) override;
};

// The application object of BLIND runs.
class Main_Blind : public QCoreApplication {
  Q_OBJECT

 public:
  Main_Blind(int& argc, char** argv);

  bool notify(QObject* receiver, QEvent* event) override;

 public Q_SLOTS:
  void MainStep();
};

class Main_Style : public QProxyStyle {
  Q_OBJECT

 public:
  explicit Main_Style(QStyle* base = nullptr);

  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
  QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                         const QWidget* widget) const override;
  int styleHint(StyleHint hint, const QStyleOption* option = nullptr, const QWidget* widget = nullptr,
                QStyleHintReturn* returnData = nullptr) const override;
};
