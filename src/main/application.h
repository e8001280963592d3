// main/application.h - the Qt application object between the process and the runtime.
//
// Main_Run creates the application object (a QCoreApplication for BLIND
// runs, a QApplication otherwise), hands the runtime's entry the arguments
// as Qt left them and deletes the object when the entry returns. The
// object owns the runtime's Qt slots, an application-wide event filter and
// the application style.
//
// Both are gates between Qt's event loop and the runtime (type/gate): every
// delivery on the main thread runs inside one unit-of-work frame.
#pragma once

#include <QApplication>
#include <QCoreApplication>
#include <QProxyStyle>

#include "type/gate.h"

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
class Main_Application : public Gate_Application<QApplication> {
  Q_OBJECT

 public:
  Main_Application(int& argc, char** argv);
  ~Main_Application() override;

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
class Main_Blind : public Gate_Application<QCoreApplication> {
  Q_OBJECT

 public:
  Main_Blind(int& argc, char** argv);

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
