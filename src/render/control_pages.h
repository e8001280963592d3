// render/control_pages.h - containers that show one member at a time: the tab container (Control_Type 4)
// and the variant (7).
//
// Each member sits on a page of its own (Control_StackedItem), which fits
// the member to its size; the pages follow Control_ContentAt through the
// member walk, and the page that Control_Active names (1-based) is shown.
// The tab reports the user's tab changes as MOVE with the index; while a
// change is pending the refresh does not move the tab back, and once the
// last one has been handled the object is refreshed.
#pragma once

#include <QStackedWidget>
#include <QTabWidget>

#include <vector>

#include "render/control_container.h"

class Control_StackedItem : public QWidget {
 public:
  explicit Control_StackedItem(Control_Instance* member = nullptr) : member_(member) {}
  ~Control_StackedItem() override;

  void SetMember(Control_Instance* member) { member_ = member; }
  Control_Instance* Member() const { return member_; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  int heightForWidth(int width) const override;
  bool hasHeightForWidth() const override;
  // The member at the page's top left, at the page's size (its minimum hint where it is fixed).
  void FitChild();

 protected:
  bool event(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  Control_Instance* member_;
};

class Control_StackedInstance : public Control_Instance, private Control_MemberWalk {
 public:
  explicit Control_StackedInstance(const Recno_Ref& object) : Control_Instance(object) {}
  ~Control_StackedInstance() override;

  virtual bool PagesAreTopLevel() = 0;
  virtual bool IsEmpty() = 0;
  virtual void RemovePage(int32_t index) = 0;
  virtual void InsertPage(int32_t index, QWidget* page) = 0;
  virtual void SetCurrentPage(int32_t index) = 0;

  int32_t GetChildCount() override { return static_cast<int32_t>(pages_.size()); }
  Control_Instance* GetChild(int32_t index) override { return pages_.at(index)->Member(); }
  void UpdateLayout() override;
  void UpdateState() override;

 protected:
  // The container teardown, from the kinds' destructors while their widget is alive.
  void DeletePages();
  // The Control_ContentAt index that produced each page's member.
  const std::vector<uint32_t>& PageIndexes() const { return indexes_; }

 private:
  int32_t MemberCount() override { return static_cast<int32_t>(pages_.size()); }
  const Recno_Ref& MemberObject(int32_t k) override { return pages_[k]->Member()->GetObject(); }
  void Remove(int32_t k) override;
  void Insert(int32_t k, const Recno_Ref& object) override;
  void Keep(int32_t) override {}
  void Fold(int32_t k) override;

  std::vector<Control_StackedItem*> pages_;
  std::vector<uint32_t> indexes_;   // per page, from the last layout update
  int hPolicy_ = 0, vPolicy_ = 0, hStretch_ = 0, vStretch_ = 0;   // the fold's aggregate
};

class Control_TabWidget : public QTabWidget {
  Q_OBJECT

 public:
  explicit Control_TabWidget(QWidget* parent);
  virtual void ReportCurrent(int index) = 0;

 public Q_SLOTS:
  void CurrentChanged(int index) { ReportCurrent(index); }
};

class Control_TabInstance : public Control_TabWidget, public Control_StackedInstance {
 public:
  Control_TabInstance(const Recno_Ref& object, QWidget* parent);
  ~Control_TabInstance() override;

  void ReportCurrent(int index) override;
  bool PagesAreTopLevel() override { return true; }
  bool IsEmpty() override { return count() == 0; }
  void RemovePage(int32_t index) override { removeTab(index); }
  void InsertPage(int32_t index, QWidget* page) override { insertTab(index, page, QString()); }
  void SetCurrentPage(int32_t index) override;
  bool IsLabelScope() override { return true; }
  QWidget* GetWidget() override { return this; }
  bool HandleEvent(const Input_Event& event, bool forced) override;
  void UpdateLayout() override;
  void UpdateState() override;
  int32_t Pending() const { return pending_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  bool updating_ = false;   // raised while the instance applies its own settings
  int32_t pending_ = 0;     // tab changes sent and not yet handled
};

class Control_VariantInstance : public QStackedWidget, public Control_StackedInstance {
 public:
  Control_VariantInstance(const Recno_Ref& object, QWidget* parent);
  ~Control_VariantInstance() override;

  bool PagesAreTopLevel() override { return false; }
  bool IsEmpty() override { return count() == 0; }
  void RemovePage(int32_t index) override { removeWidget(widget(index)); }
  void InsertPage(int32_t index, QWidget* page) override { insertWidget(index, page); }
  void SetCurrentPage(int32_t index) override { setCurrentIndex(index); }
  QWidget* GetWidget() override { return this; }

 protected:
  void showEvent(QShowEvent* event) override;
};

// The tab's and the tab bar's events: MOVE to Control_ActiveChanged, SINGLE to Control_MovedAt, the rest to
// Control_ToggleAt, each with the control and x + 1 (and y + 1 for a move).
bool Control_HandleTabEvent(const Recno_Ref& object, const Input_Event& event);
