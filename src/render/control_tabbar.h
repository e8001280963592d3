// render/control_tabbar.h - the tab bar (Control_Type 27): a row of tabs without pages.
//
// Control_Count tabs labelled by Control_LabelAt, the current one from
// Control_Active (1-based; 0 leaves the user's choice). Selecting, closing
// and moving a tab reach the application through the tab container's
// handler (Control_ActiveChanged, Control_ToggleAt, Control_MovedAt, all
// 1-based). After a move both updates wait until the application has
// handled it, so that the texts are not rewritten in the old order.
#pragma once

#include <QTabBar>

#include "render/control.h"

class Control_TabBar : public QTabBar {
  Q_OBJECT

 public:
  using QTabBar::QTabBar;

 public Q_SLOTS:
  virtual void CurrentChanged(int index) = 0;
  virtual void TabCloseRequested(int index) = 0;
  virtual void TabMoved(int from, int to) = 0;
};

class Control_TabBarInstance : public Control_TabBar, public Control_Instance {
 public:
  Control_TabBarInstance(const Recno_Ref& object, QWidget* parent);
  ~Control_TabBarInstance() override;

  void CurrentChanged(int index) override;
  void TabCloseRequested(int index) override;
  void TabMoved(int from, int to) override;
  QWidget* GetWidget() override { return this; }
  int32_t GetChildCount() override { return 0; }
  Control_Instance* GetChild(int32_t) override { return nullptr; }
  void UpdateLayout() override;
  void UpdateState() override;
  bool HandleEvent(const Input_Event& event, bool forced) override;
  int32_t Pending() const { return pendingEvents_; }

 protected:
  void wheelEvent(QWheelEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  bool settingTabs_ = false;    // while the instance changes tabs itself
  int32_t pendingEvents_ = 0;   // moves sent and not yet handled
};
