// render/control_container.h - containers of member controls: the member walk, the box (Control_Type 2),
// the grid (3), the group box (5) and the space (6).
//
// A box and the page containers show one member for each object that
// Control_ContentAt lists for 1 .. Control_Count (at most 150). Every
// layout update brings the members in line with that list by one walk
// from the end of both (Control_MemberWalk): trailing members whose object
// is no longer wanted go, wanted objects are taken off the end of the list
// one at a time, and a member survives when its object is the one met
// next; all others are made at the position reached. The final sequence is
// the list in order; keep and fold see each final member once, in reverse.
//
// The grid keeps its cells row by row and reshapes them when the counts
// change, so a member stays while its row, column and object do.
#pragma once

#include <QFrame>
#include <QGroupBox>
#include <QWidget>

#include <cstdint>
#include <vector>

#include "render/control.h"

class QBoxLayout;
class QFocusFrame;
class QGridLayout;
class QLayout;
class Control_BoxLayout;
class Control_HlEqLayout;
class Control_FlowLayout;

// The objects of Control_ContentAt (1 .. Control_Count, at most 150), without
// nulls and repeats; `log` writes "Duplicate or null variant member %s" for
// each left out; `indexes` gets the index that produced each object. Inside
// the container's layout update.
std::vector<Recno_Ref> Control_WantedMembers(Control_Instance* container, bool log,
                                             std::vector<uint32_t>* indexes = nullptr);

// One container's side of the walk over its member sequence (0-based).
class Control_MemberWalk {
 public:
  virtual ~Control_MemberWalk() = default;
  // Brings the members in line with the wanted list (which it empties).
  void Run(std::vector<Recno_Ref>& wanted);

 protected:
  virtual int32_t MemberCount() = 0;
  virtual const Recno_Ref& MemberObject(int32_t k) = 0;
  virtual void Remove(int32_t k) = 0;
  // A new member for the object at k, attached to the container.
  virtual void Insert(int32_t k, const Recno_Ref& object) = 0;
  virtual void Keep(int32_t k) = 0;
  virtual void Fold(int32_t k) = 0;
};

// (flags & 6) = 2: spacing 0; = 4: spacing 1; otherwise the layout's own.
void Control_ApplyLayoutSpacing(Control_Instance* container, QLayout* layout);

class Control_BoxInstance : public QFrame, public Control_Instance, private Control_MemberWalk {
  Q_OBJECT

 public:
  Control_BoxInstance(const Recno_Ref& object, bool topLevel, QWidget* parent);
  ~Control_BoxInstance() override;

  bool IsLabelScope() override;
  QWidget* GetWidget() override { return this; }
  int32_t GetChildCount() override { return static_cast<int32_t>(members_.size()); }
  Control_Instance* GetChild(int32_t index) override { return members_.at(index); }
  void UpdateLayout() override;
  void UpdateState() override;

  // The walk over a given list (the layout update's own step 3).
  void Reconcile(std::vector<Recno_Ref>& wanted);
  QLayout* BoxLayout() const { return layout(); }

 public Q_SLOTS:
  void UpdateFocusFrame(QWidget* old, QWidget* now);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  // File drops (render/control_drop).
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragLeaveEvent(QDragLeaveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  int32_t MemberCount() override { return static_cast<int32_t>(members_.size()); }
  const Recno_Ref& MemberObject(int32_t k) override { return members_[k]->GetObject(); }
  void Remove(int32_t k) override;
  void Insert(int32_t k, const Recno_Ref& object) override;
  void Keep(int32_t k) override;
  void Fold(int32_t k) override;
  bool IsColumn() const;
  // A when the member does not stretch across the axis, else none.
  Qt::Alignment AlignmentFor(QWidget* widget) const;
  bool HasLineEditLook() const { return (flags_ & 0x480) != 0; }

  std::vector<Control_Instance*> members_;   // in layout order
  bool dragHighlight_ = false;               // an accepted drag is over the box
  Control_BoxLayout* boxLayout_ = nullptr;   // exactly one of the three is set, and is layout()
  Control_HlEqLayout* hlEqLayout_ = nullptr;
  Control_FlowLayout* flowLayout_ = nullptr;
  QFocusFrame* focusFrame_ = nullptr;        // only with the line-edit look
  uint32_t flags_ = 0;                       // Control_Flags at construction
  Qt::Alignment alignment_;                  // A of the update running
  // The fold's sums: along and across the box's axis.
  int alongPolicy_ = 0, acrossPolicy_ = 0, alongStretch_ = 0, acrossStretch_ = 0;
};

class Control_GridInstance : public QWidget, public Control_Instance {
 public:
  Control_GridInstance(const Recno_Ref& object, bool topLevel, QWidget* parent);
  ~Control_GridInstance() override;

  QWidget* GetWidget() override { return this; }
  int32_t GetChildCount() override { return static_cast<int32_t>(cells_.size()); }
  Control_Instance* GetChild(int32_t index) override { return cells_.at(index); }
  void UpdateLayout() override;
  void UpdateState() override {}
  int32_t Columns() const { return columns_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  std::vector<Control_Instance*> cells_;   // row after row; null for an empty cell
  int32_t columns_ = 0;                    // the column count the cells are arranged by
  QGridLayout* grid_ = nullptr;
};

class Control_GroupBox : public QGroupBox {
  Q_OBJECT

 public:
  explicit Control_GroupBox(QWidget* parent);
  virtual void Click(bool checked) = 0;

 public Q_SLOTS:
  void Clicked(bool checked) { Click(checked); }
};

class Control_GroupInstance : public Control_GroupBox, public Control_Instance {
 public:
  Control_GroupInstance(const Recno_Ref& object, QWidget* parent);
  ~Control_GroupInstance() override;

  void Click(bool checked) override;
  bool IsLabelScope() override { return true; }
  QWidget* GetWidget() override { return this; }
  int32_t GetChildCount() override { return 1; }
  Control_Instance* GetChild(int32_t) override { return content_; }
  void UpdateLayout() override;
  void UpdateState() override;
  bool HandleEvent(const Input_Event& event, bool forced) override;

 protected:
  bool event(QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  int32_t pending_ = 0;                  // clicks sent and not yet handled
  Control_Instance* content_ = nullptr;  // the member control, or none
};

class Control_SpaceInstance : public QWidget, public Control_Instance {
 public:
  Control_SpaceInstance(const Recno_Ref& object, QWidget* parent);
  ~Control_SpaceInstance() override;

  QWidget* GetWidget() override { return this; }
  int32_t GetChildCount() override { return 0; }
  Control_Instance* GetChild(int32_t) override { return nullptr; }
  void UpdateLayout() override {}
  void UpdateState() override {}
};

// The group box's and the check box's events: DEPRESS to Control_ActiveChanged (x + 1), the rest as others.
bool Control_HandleToggle(const Recno_Ref& object, const Input_Event& event);
// The count of DEPRESS events sent and not handled, after one was delivered: at 0 the object is refreshed.
void Control_SettlePending(Control_Instance* control, int32_t& pending, const Input_Event& event, int32_t code,
                           bool result, bool forced);
