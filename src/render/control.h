// render/control.h - the control instance: one application "Control" object shown as one Qt widget.
//
// A control kind is a Qt widget class that also derives from
// Control_Instance (the widget part first). The instance reads the object's
// "Control_" members inside a read scope of the control foundry, so a
// change of anything read brings the object back to the next refresh.
// An update runs UpdateLayout (structure and geometry; reads there track
// whether a value was incomplete) and then UpdateState (value, tool tip,
// enabled, focus), which waits until the widget is first shown when it is
// hidden. The incomplete state of a control (its last layout read an
// incomplete value, or a child of it is incomplete) travels up the parent
// chain; when the top control's state flips, its window gets the custom
// incomplete event. Containers attach their children, which links them
// into the tab order after the nearest tab-focusable control before them.
//
// Every kind's destructor first calls Detach (the widget part is still
// alive then); every kind's showEvent first calls ApplyDeferred. Fatal
// internal errors (kind 7) in "render/control": a child attached twice, a
// tab-order search for a child its container does not list. Main thread only.
#pragma once

#include <QPointer>
#include <QString>

#include <cstdint>
#include <memory>
#include <unordered_map>

#include "render/control_bind.h"
#include "render/visual.h"
#include "type/recno.h"
#include "type/strings_.h"

#include <QMenu>

class QObject;
class QWidget;
class QComboBox;
class Control_ListInstance;

// The kinds of the per-control queries of the "Control::" functions; each has a dependency id.
enum Control_Query : uint8_t { kControl_Geometry, kControl_Focus, kControl_Selection, kControl_Dirty, kControl_Format,
                               kControl_QueryCount };

class Control_Foundry : public Visual_Foundry {
 public:
  explicit Control_Foundry(HolderRunTime_Base* controlClass);
  // Dispatches on the object's Control_Type to the kinds' handlers; the rest to Control_Consume.
  bool HandleUnconsumed(const Recno_Ref& object, const Input_Event& event) override;
};

class Control_Instance : public Visual_Instance {
 public:
  // Registers with the control foundry and tells the queries that found no instance to look again.
  explicit Control_Instance(const Recno_Ref& object);
  ~Control_Instance() override;

  bool HandleEvent(const Input_Event& event, bool forced) override;
  void SaveObject() override;
  void RestoreObject() override;
  Control_Instance* AsControl() override { return this; }
  QWidget* GetTopWidget() override;
  // The update contract: UpdateLayout, the incomplete state, then UpdateState (or deferred while hidden).
  void Update() override;

  virtual bool IsLabelScope() { return false; }
  virtual int32_t GetLabelWidth();
  virtual void UpdateLabelGeometry();
  virtual QWidget* GetWidget() = 0;
  virtual QWidget* AsCustomWidget() { return nullptr; }
  virtual QComboBox* AsComboBox() { return nullptr; }
  virtual Control_ListInstance* AsList() { return nullptr; }
  virtual int32_t GetChildCount() = 0;
  virtual Control_Instance* GetChild(int32_t index) = 0;
  virtual void ShowToolTip(int32_t x, int32_t y, const QString& text);
  virtual void SelectAll() {}
  virtual void ClearFormat() {}
  virtual void PasteAsPlainText() {}
  virtual void Edit(int32_t column) { (void)column; }
  virtual void SetCurrentIndent(int32_t indent) { (void)indent; }
  virtual void SetCurrentFont(String code) { (void)code; }
  virtual void SetCurrentForeground(String colour) { (void)colour; }
  virtual void SetCurrentBackground(String colour) { (void)colour; }
  virtual void SetCurrentAlignment(String alignment) { (void)alignment; }
  virtual void SetCurrentAnchorHref(String target) { (void)target; }
  virtual void SetCurrentListStyle(String style) { (void)style; }
  virtual void Find(const QString& text, int32_t flags) { (void)text, (void)flags; }
  virtual void InsertImage(String image) { (void)image; }
  virtual void GoTo(const Recno_Ref& row, uint32_t column) { (void)row, (void)column; }
  virtual bool HasSelection() { return false; }
  virtual bool IsDirty() { return false; }
  virtual uint32_t GetCurrentIndent() { return 0; }
  virtual String GetCurrentFont() { return String(); }
  virtual String GetCurrentForeground() { return String(); }
  virtual String GetCurrentBackground() { return String(); }
  virtual String GetCurrentAlignment() { return String(); }
  virtual String GetCurrentAnchorHref() { return String(); }
  virtual String GetCurrentListStyle() { return String(); }
  virtual void UpdateLayout() = 0;
  virtual void UpdateState() = 0;

  // From every kind's showEvent, before the base class's: the owed UpdateState in a scope of its own.
  void ApplyDeferred();
  bool IsIncomplete() const { return incompleteLast_ || incompleteChildren_ != 0; }
  // `was` is the control's state before its change; walks up until a state does not change.
  static void PropagateIncomplete(Control_Instance* control, bool was);

  // Layout reads with incomplete tracking: a member of (control, argument), built by the builder.
  Recno_Ref ReadFor(ColumnRunTime* column, Control_Builder builder, const Recno_Ref& argument);
  // The same for (control, index).
  Recno_Ref ReadAt(Control_ColumnMember member, uint32_t index);
  // A member of the control itself: tracked in a layout update, a plain read otherwise.
  Recno_Ref ReadMember(Control_ColumnMember member, bool inLayout);
  // Control_Count, at most `cap` (compared unsigned, so a negative count gives the cap).
  uint32_t ReadCount(uint32_t cap, bool inLayout);
  // Member reads for UpdateState (null member or value: the empty text, false, 0).
  QString ReadText(Control_ColumnMember member, bool inLayout = false);
  bool ReadBool(Control_ColumnMember member);

  // Sets the parent control, reports the state up and (unless told not to) links the child into the tab order.
  void AttachChild(Control_Instance* child, bool linkTabOrder = true);
  // The first step of every kind's destructor: withdraws the state from the parent (skipped at session end).
  void Detach();
  // Hides the child's widget and deletes the instance.
  static void Dispose(Control_Instance* child);
  Control_Instance* GetParentControl() const { return parent_; }

  // Appearance and focus (called from the kinds' updates).
  void ApplyStyle();
  void ApplyFont();
  void SetSizePolicy(uint32_t policy);
  void SetFocusPolicy(Qt::FocusPolicy policy);
  QMenu* MenuAt(uint32_t index);
  int32_t HorizontalStretch() const { return hStretch_; }
  int32_t VerticalStretch() const { return vStretch_; }
  // The decimal number of the instance, as the style sheets' ID selector names it.
  const QString& ObjectName() const { return name_; }
  bool IsStateDeferred() const { return stateDeferred_; }

  // The id of a query kind (0 until allocated).
  uint32_t QueryId(Control_Query kind) const { return ids_[kind]; }
  // Reports the query kind's id changed (kinds call it when the answer may have changed).
  void QueryChanged(Control_Query kind);
  // The query's id, allocated when 0 and read by the running calculation.
  void ReadQuery(Control_Query kind);
  // Marks the parent control's object dirty.
  void MarkParentDirty();

 private:
  friend void Control_LinkIntoTabOrder(Control_Instance* control);
  struct CachedMenu {
    Recno_Ref object;
    QPointer<QMenu> menu;
  };

  Control_Instance* parent_ = nullptr;   // the container holding this one; none for a top control
  bool styleApplied_ = false;            // once true, an empty style is applied too
  bool fontApplied_ = false;
  int32_t hStretch_ = -1;                // stretches last given to SetSizePolicy
  int32_t vStretch_ = -1;
  bool incompleteLast_ = false;          // the last completed layout update read an incomplete value
  bool incompleteNow_ = false;           // collected while UpdateLayout runs
  int32_t incompleteChildren_ = 0;       // children whose state is incomplete
  bool stateDeferred_ = false;           // UpdateState is owed until the widget is shown
  std::unique_ptr<std::unordered_map<uint32_t, CachedMenu>> menus_;   // by index, made on first use
  uint32_t ids_[kControl_QueryCount] = {};   // temporary primary ids of the queries
  bool nameSet_ = false;                 // the widget's object name is name_
  QString name_;
};

// The foundry, between Control_Start and Control_Stop; null otherwise.
Control_Foundry* Control_GetFoundry();

// A key event without modifiers from the control to the application.
void Control_SendKey(Control_Instance* control, int32_t code);
// A DEPRESS at (x, y) without modifiers or button: how a control reports a value the user chose.
void Control_SendDepress(Control_Instance* control, int32_t x, int32_t y = 0);
// The control's widget took (`in`) or lost the focus: the key event FocusIn or FocusOut.
void Control_SendFocus(Control_Instance* control, bool in);
void Control_CreateFoundry(HolderRunTime_Base* controlClass);
void Control_DeleteFoundry();

// Reads the module-level id of a query kind for an object without an instance (allocated when 0).
void Control_ReadModuleQuery(Control_Query kind);

// The same object: the same reference, or two values the object's equality takes for one.
inline bool Control_SameObject(const Recno_Ref& a, const Recno_Ref& b) {
  return a.Get() == b.Get() || (a && b && a->IsEqual(*b));
}

// The first instance of the object as a control; null without one.
Control_Instance* Control_FindInstance(const Recno_Ref& object);
QWidget* Control_GetWidget(Visual_Instance* instance);

// The module hooks of the run.
bool Control_IsReading();
bool Control_IsUpToDate();
bool Control_ProcessDirty();
void Control_DetachAll();
void Control_ReattachAll();
// After entering what's-this mode: every control reapplies its help texts.
void Control_MarkAllDirty();

// A size policy packed as SetSizePolicy takes it.
uint32_t Control_PackSizePolicy(const class QSizePolicy& policy);

// Tab order: the last tab-focusable control before `child` in the container's pre-order (child none: in all of it).
Control_Instance* Control_FindPreviousFocusable(Control_Instance* container, Control_Instance* child);
Control_Instance* Control_LinkTabOrder(Control_Instance* control, Control_Instance* previous);
void Control_LinkIntoTabOrder(Control_Instance* control);

// Focus: the focus widgets' controls' "Control::HasFocus" queries; the first tab-focusable control of a window.
void Control_NotifyFocusChanged(QObject* object);
void Control_FocusInitial(Visual_Instance* content);
bool Control_FocusFirst(Control_Instance* control);

// The control a list delegate edits a cell with; the instance clears it when it goes.
void Control_SetCellEditor(Control_Instance* control);
Control_Instance* Control_CellEditor();

// The menus of controls are made by the menu module; until it exists they
// come from this seam, and without one a control has no pop-up menu.
using Control_MenuFactory = QMenu* (*)(const Recno_Ref& menuObject, QWidget* parent);
void Control_SetMenuFactory(Control_MenuFactory factory);

