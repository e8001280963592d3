// render/control.cpp - the control instance, its update contract, the incomplete state, children and tab order.
#include "render/control.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMenu>
#include <QVariant>
#include <QWidget>

#include <algorithm>

#include "error/errors.h"
#include "events/depend.h"
#include "main/application.h"
#include "runtime/columnrt.h"
#include "render/input.h"
#include "runtime/holderrt.h"

namespace {

// Gives control instances their reads, incomplete state, children and tab order, and wraps the
// single foundry in free functions. Update lets the layout read its columns; a read with a
// negative level marks the instance incomplete, and a change of that state climbs the parent chain
// to the window. Queries about a control get dependency ids on first use, kept per instance or,
// for objects without one, per module. These ids are dropped at a collection. The foundry must be
// created before the first instance, whose constructor passes it to the base class.
Control_Foundry* foundry = nullptr;
// Stand for the objects that have no instance: a query about one reads these.
uint32_t moduleIds[kControl_QueryCount] = {};
// Not owned; the instance's destructor clears it when the editor itself goes away.
Control_Instance* cellEditor = nullptr;
// Numbers the instances for their style-sheet names; never reused within the process.
uint64_t instanceCounter = 0;

}  // namespace

// --- the foundry -------------------------------------------------------------------

Control_Foundry::Control_Foundry(HolderRunTime_Base* controlClass) : Visual_Foundry("CONTROL", controlClass, false) {}

Control_Foundry* Control_GetFoundry() { return foundry; }
void Control_CreateFoundry(HolderRunTime_Base* controlClass) { foundry = new Control_Foundry(controlClass); }
// The pointer is cleared so that later calls take their branch for a missing foundry.
void Control_DeleteFoundry() {
  delete foundry;
  foundry = nullptr;
}

void Control_SendKey(Control_Instance* control, int32_t code) {
  Input_Event event;
  event.InitKey(code, false, false, false);
  control->SendEvent(event);
}

void Control_SendDepress(Control_Instance* control, int32_t x, int32_t y) {
  Input_Event event;
  event.InitMouse(Input_Event::kDepress, x, y, false, false, false, 0);
  control->SendEvent(event);
}

void Control_SendFocus(Control_Instance* control, bool in) {
  Control_SendKey(control, in ? Input_Event::kFocusIn : Input_Event::kFocusOut);
}

// Null when there is no foundry, no object, no instance for it, or an instance that is not a
// control.
Control_Instance* Control_FindInstance(const Recno_Ref& object) {
  if (!foundry || !object) return nullptr;
  Visual_Instance* instance = foundry->FindInstance(object);
  return instance ? instance->AsControl() : nullptr;
}

QWidget* Control_GetWidget(Visual_Instance* instance) {
  Control_Instance* control = instance ? instance->AsControl() : nullptr;
  return control ? control->GetWidget() : nullptr;
}

bool Control_IsReading() { return foundry && foundry->IsReading(); }
// Without a foundry nothing can be out of date, so this answers true where its neighbours answer
// false.
bool Control_IsUpToDate() { return !foundry || foundry->IsUpToDate(); }
bool Control_ProcessDirty() { return foundry && foundry->ProcessDirty(); }
// The test of IsDetached, here and in Control_ReattachAll, lets either call be repeated without
// detaching or reattaching twice.
void Control_DetachAll() {
  if (foundry && !foundry->IsDetached()) foundry->Detach();
}
void Control_ReattachAll() {
  // The collection forgot every temporary id; without any instance to say so, the module's would stay.
  std::fill(std::begin(moduleIds), std::end(moduleIds), 0);
  if (foundry && foundry->IsDetached()) foundry->Reattach();
}
void Control_MarkAllDirty() {
  if (foundry) foundry->Resort();
}

void Control_SetCellEditor(Control_Instance* control) { cellEditor = control; }
Control_Instance* Control_CellEditor() { return cellEditor; }

// --- the instance ------------------------------------------------------------------

Control_Instance::Control_Instance(const Recno_Ref& object)
    : Visual_Instance(foundry, object), name_(QString::number(++instanceCounter)) {
  // A query made while this object had no instance has read a module id. Signalling the ids in use
  // gets such values evaluated again, now against the new instance.
  for (uint32_t id : moduleIds)
    if (id) Depend_PrimaryChanged(id);
}

Control_Instance::~Control_Instance() {
  // While the session closes, neither menus nor dependencies are touched.
  if (!Main_IsSessionClosing()) {
    if (cellEditor == this) cellEditor = nullptr;
    if (menus_)
      for (auto& [index, cached] : *menus_) delete cached.menu;
    // Values that read this instance's queries must be evaluated again, as the instance no longer
    // answers them.
    for (uint32_t id : ids_)
      if (id) Depend_PrimaryChanged(id);
  }
}

bool Control_Instance::HandleEvent(const Input_Event& event, bool forced) {
  (void)forced;
  return foundry->HandleUnconsumed(GetObject(), event);
}

// Prepares for a collection: cached menus that are not visible are deleted with their entries,
// while a visible one keeps its widget and loses only its object reference until it is set again.
void Control_Instance::SaveObject() {
  if (menus_) {
    for (auto it = menus_->begin(); it != menus_->end();) {
      if (it->second.menu && it->second.menu->isVisible()) {
        ++it;
        continue;
      }
      delete it->second.menu;
      // erase returns the next entry, so the iterator advances by itself here and by ++it only for
      // menus that stay.
      it = menus_->erase(it);
    }
    // The visible menus' objects go through the collection in their saved form too.
    for (auto& [index, cached] : *menus_) cached.object = nullptr;
  }
  Visual_Instance::SaveObject();
}

void Control_Instance::RestoreObject() {
  // Query ids are temporary and do not outlive a collection.
  if (ids_[kControl_Focus]) GetWidget()->setProperty("zvm_control_focus_primary", QVariant());
  // Cleared only after the focus test above, which needs the old id to know whether the widget
  // carries the property. The next query then creates a fresh id.
  std::fill(std::begin(moduleIds), std::end(moduleIds), 0);
  std::fill(std::begin(ids_), std::end(ids_), 0);
  Visual_Instance::RestoreObject();
}

QWidget* Control_Instance::GetTopWidget() { return GetWidget()->window(); }

// Runs the layout reads first and settles the incomplete state from them, then reads the remaining
// state only if the widget is visible; otherwise ApplyDeferred does that later.
void Control_Instance::Update() {
  incompleteNow_ = false;
  UpdateLayout();
  // Must be taken before incompleteLast_ is overwritten, since PropagateIncomplete compares the
  // old state with the new one.
  bool was = IsIncomplete();
  incompleteLast_ = incompleteNow_;
  PropagateIncomplete(this, was);
  if (GetWidget()->testAttribute(Qt::WA_WState_Visible)) UpdateState();
  else stateDeferred_ = true;
}

// Does the state reads that Update put off for a widget that was not visible. They happen outside
// Update, so they get their own BeginRead and EndRead.
void Control_Instance::ApplyDeferred() {
  if (!stateDeferred_) return;
  stateDeferred_ = false;
  AutoUnlocker frame;
  BeginRead();
  UpdateState();
  EndRead();
}

// Climbs from the control for as long as each parent's own state flips too. If one of a parent's
// two incomplete children completes, its count goes from 2 to 1, the parent stays incomplete and
// the climb ends. A change that reaches a control without a parent is sent to its window as an
// event.
void Control_Instance::PropagateIncomplete(Control_Instance* control, bool was) {
  for (;;) {
    bool now = control->IsIncomplete();
    if (now == was) return;
    Control_Instance* parent = control->parent_;
    if (!parent) {
      QEvent notice(static_cast<QEvent::Type>(Control_IncompleteEventType()));
      QCoreApplication::sendEvent(control->GetWidget()->window(), &notice);
      return;
    }
    // Keeps the count from dropping below zero when the parent has no incomplete child on record.
    if (!now && parent->incompleteChildren_ == 0) return;
    // Read before the count changes, because the next round needs the parent's earlier state.
    bool parentWas = parent->IsIncomplete();
    parent->incompleteChildren_ += now ? 1 : -1;
    control = parent;
    was = parentWas;
  }
}

// The widest label among the children, or 0 without any. A child that is a label scope of its own
// is left out, so its labels do not widen this one's.
int32_t Control_Instance::GetLabelWidth() {
  int32_t widest = 0;
  for (int32_t i = 0, n = GetChildCount(); i < n; ++i) {
    Control_Instance* child = GetChild(i);
    if (child && !child->IsLabelScope()) widest = std::max(widest, child->GetLabelWidth());
  }
  return widest;
}

void Control_Instance::UpdateLabelGeometry() {
  for (int32_t i = 0, n = GetChildCount(); i < n; ++i)
    if (Control_Instance* child = GetChild(i)) child->UpdateLabelGeometry();
}

void Control_Instance::ShowToolTip(int32_t x, int32_t y, const QString& text) { (void)x, (void)y, (void)text; }

// --- reads ---------------------------------------------------------------------------

Recno_Ref Control_Instance::ReadFor(ColumnRunTime* column, Control_Builder builder, const Recno_Ref& argument) {
  // A missing column gives null without marking the control incomplete.
  if (!column) return nullptr;
  Value result;
  Visual_Instance::ReadFor(column, Control_BuilderOf(builder)->MakePair(GetObject(), argument), result);
  // The value is still returned; the mark takes effect when Update copies it to incompleteLast_.
  if (result.level < 0) incompleteNow_ = true;
  return result.value;
}

Recno_Ref Control_Instance::ReadAt(Control_ColumnMember member, uint32_t index) {
  return ReadFor(Control_Column(member), kControl_ControlNaturalBuilder,
                 Control_BuilderOf(kControl_NaturalBuilder)->MakeNatural(index));
}

// Layout reads fetch the level as well and so can mark the control incomplete; other reads go
// through Read and leave the mark alone.
Recno_Ref Control_Instance::ReadMember(Control_ColumnMember member, bool inLayout) {
  ColumnRunTime* column = Control_Column(member);
  if (!column) return nullptr;
  if (!inLayout) return Read(column);
  Value result;
  Visual_Instance::ReadFor(column, GetObject(), result);
  if (result.level < 0) incompleteNow_ = true;
  return result.value;
}

// A missing count is 0 and a large one is cut: 500 with a cap of 100 gives 100.
uint32_t Control_Instance::ReadCount(uint32_t cap, bool inLayout) {
  Recno_Ref count = ReadMember(kControl_Count, inLayout);
  return std::min(count ? count->ConstantValue() : 0u, cap);
}

QString Control_Instance::ReadText(Control_ColumnMember member, bool inLayout) {
  Recno_Ref text = ReadMember(member, inLayout);
  return text ? text->StringValue().ToQString() : QString();
}

bool Control_Instance::ReadBool(Control_ColumnMember member) {
  Recno_Ref flag = ReadMember(member, false);
  return flag && flag->BoolValue();
}

// --- children ------------------------------------------------------------------------

void Control_Instance::AttachChild(Control_Instance* child, bool linkTabOrder) {
  // A child has to be detached from its old parent before it can be attached again.
  if (child->parent_) Error_Raise(7, "render/control", __LINE__);
  child->parent_ = this;
  // The new parent has not counted this child yet, so its earlier state is given as complete: an
  // incomplete child adds one, a complete one changes nothing.
  PropagateIncomplete(child, false);
  // Needs parent_ to be set, since the search for a predecessor climbs through it.
  if (linkTabOrder) Control_LinkIntoTabOrder(child);
}

void Control_Instance::Detach() {
  if (Main_IsSessionClosing()) return;
  // Takes this child out of the parent's count. The parent was incomplete at least through this
  // child, hence the `true` passed on.
  if (IsIncomplete() && parent_ && parent_->incompleteChildren_ != 0) {
    --parent_->incompleteChildren_;
    PropagateIncomplete(parent_, true);
  }
  // Reset only after the parent has been updated, which relies on the old state and on parent_.
  incompleteLast_ = false;
  incompleteChildren_ = 0;
  parent_ = nullptr;
}

void Control_Instance::Dispose(Control_Instance* child) {
  if (!child) return;
  child->GetWidget()->hide();
  delete child;
}

void Control_Instance::MarkParentDirty() {
  if (parent_ && foundry) foundry->MarkDirty(parent_->GetObject());
}

// --- query ids -----------------------------------------------------------------------

void Control_Instance::QueryChanged(Control_Query kind) {
  // An id of 0 means that the query has not been read since the last collection, so no value
  // depends on it.
  if (ids_[kind]) Depend_PrimaryChanged(ids_[kind]);
}

void Control_Instance::ReadQuery(Control_Query kind) {
  if (!ids_[kind]) {
    ids_[kind] = Depend_NewPrimary(true);
    // The focus id is also put on the widget as a property; RestoreObject removes it when the id
    // expires.
    if (kind == kControl_Focus)
      GetWidget()->setProperty("zvm_control_focus_primary", QVariant::fromValue<qulonglong>(ids_[kind]));
  }
  Depend_Read(ids_[kind]);
}

// The counterpart of ReadQuery for objects without an instance; the constructor of the next
// instance signals the id.
void Control_ReadModuleQuery(Control_Query kind) {
  if (!moduleIds[kind]) moduleIds[kind] = Depend_NewPrimary(true);
  Depend_Read(moduleIds[kind]);
}

// --- tab order -----------------------------------------------------------------------

Control_Instance* Control_FindPreviousFocusable(Control_Instance* container, Control_Instance* child) {
  // Searches backwards from just before `child`, or from the end when it is null, and goes into
  // each subtree before the container itself. With children A, B, C and C given, it tries B, then
  // A, then the container.
  bool skipping = child != nullptr;
  for (int32_t i = container->GetChildCount() - 1; i >= 0; --i) {
    Control_Instance* d = container->GetChild(i);
    if (skipping) {
      if (d == child) skipping = false;
      continue;
    }
    if (!d) continue;
    if (Control_Instance* found = Control_FindPreviousFocusable(d, nullptr)) return found;
  }
  // Still skipping after the loop means that `child` is not among the container's children.
  if (skipping) Error_Raise(7, "render/control", __LINE__);
  // The container precedes its children in the order, so it is the last candidate.
  return container->GetWidget()->focusPolicy() & Qt::TabFocus ? container : nullptr;
}

namespace {
// Follows the focus proxies to the widget that finally takes the focus; the tab order is set
// between those.
QWidget* EndOfProxies(QWidget* widget) {
  while (QWidget* proxy = widget->focusProxy()) widget = proxy;
  return widget;
}
}  // namespace

// Returns the last control linked, which becomes the predecessor of the next sibling. A control
// with a focus policy is linked itself and its children are not visited. For a container without
// one, holding A and B, after P: P leads to A, A to B, and B is returned.
Control_Instance* Control_LinkTabOrder(Control_Instance* control, Control_Instance* previous) {
  if (control->GetWidget()->focusPolicy() != Qt::NoFocus) {
    if (previous) QWidget::setTabOrder(EndOfProxies(previous->GetWidget()), EndOfProxies(control->GetWidget()));
    return control;
  }
  for (int32_t i = 0, n = control->GetChildCount(); i < n; ++i)
    if (Control_Instance* child = control->GetChild(i)) previous = Control_LinkTabOrder(child, previous);
  return previous;
}

void Control_LinkIntoTabOrder(Control_Instance* control) {
  Control_Instance* child = control;
  // Each round widens the search by one level, with the container just searched as the new
  // starting point.
  for (Control_Instance* container = control->parent_; container; container = container->parent_) {
    if (Control_Instance* found = Control_FindPreviousFocusable(container, child)) {
      Control_LinkTabOrder(control, found);
      return;
    }
    child = container;
  }
  // Nothing focusable comes before the control at any level. `child` is now the topmost ancestor,
  // so its whole tree is linked anew from the start.
  Control_LinkTabOrder(child, nullptr);
}
