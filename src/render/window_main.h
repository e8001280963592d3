// render/window_main.h - the main window: a QMainWindow around the content control, with bars and idle timers.
//
// Built invisible with every bar in place; the first refresh shows it
// unless its content is incomplete (then at the latest 16 s after
// construction), it is hidden or it has pending events. Its idle timers
// call Window_Idle with their number about every 500 ms. Moves, resizes,
// state changes and activation report the window's position and size ids,
// which the "Window::" views read.
#pragma once

#include <QColor>
#include <QMainWindow>
#include <QString>

#include <vector>

#include "render/window.h"

class Menu_Instance;

// The colour dialog of "Window::GetColor" (tests replace it): the chosen colour, invalid when
// cancelled. Null restores QColorDialog.
using Window_ColorChooser = QColor (*)(const QColor& initial, QWidget* parent, const QString& title);
void Window_SetColorChooser(Window_ColorChooser chooser);

class Window_MainWindow : public QMainWindow {
  Q_OBJECT
 public:
  using QMainWindow::QMainWindow;

 public Q_SLOTS:
  virtual void TimeOut() = 0;
  virtual void DelayedClose(const QString& reason) = 0;
  virtual void DelayedGetColor(const QColor& initial, const QString& title) = 0;
  virtual void F12Activated() = 0;
};

class Window_MainWindowInstance : public Window_MainWindow, public Window_Instance {
 public:
  Window_MainWindowInstance(const Recno_Ref& object, QWidget* parent, uint32_t x, uint32_t y, uint32_t width,
                            uint32_t height, uint32_t windowState);
  ~Window_MainWindowInstance() override;

  void TimeOut() override;
  void DelayedClose(const QString& reason) override;
  void DelayedGetColor(const QColor& initial, const QString& title) override;
  void F12Activated() override;
  QMenu* createPopupMenu() override;

  Control_Instance* GetContent() override { return content_; }
  QWidget* GetWidget() override { return this; }
  bool IsMain() override { return true; }
  Window_MainWindowInstance* AsMainWindow() override { return this; }
  void Shown() override;
  void UpdateAppearance() override;
  void UpdateContent() override;
  void RestoreObject() override;

  uint32_t& PositionId() { return positionId_; }
  uint32_t& SizeId() { return sizeId_; }
  uint32_t CreatedAt() const { return createdAt_; }
  const std::vector<int>& IdleTimers() const { return idleTimers_; }
  // The tool bar made from Window_ToolBar, none without one.
  Menu_Instance* ToolBar() const { return toolBar_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void customEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool event(QEvent* event) override;
  void changeEvent(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void timerEvent(QTimerEvent* event) override;

 private:
  void UpdateModified();

  Control_Instance* content_ = nullptr;   // a Qt child as (part of) the central widget
  Menu_Instance* toolBar_ = nullptr;
  bool noMenuBar_ = true;
  uint32_t positionId_ = 0;               // temporary primary ids of the views, 0 until first read
  uint32_t sizeId_ = 0;
  std::vector<int> idleTimers_;           // Qt timer ids; position + 1 is the idle number
  uint32_t createdAt_ = 0;                // uptime in ms, for the opening statistics
};
