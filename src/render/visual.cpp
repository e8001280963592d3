// render/visual.cpp - the visual binding core: foundries, instances, read scopes and dirty processing.
#include "render/visual.h"

#include <algorithm>
#include <cstdint>

#include "error/errors.h"
#include "main/application.h"
#include "main/run.h"
#include "platform/setup.h"
#include "render/gui.h"
#include "render/input.h"
#include "runtime/columnrt.h"
#include "runtime/holderrt.h"
#include "type/strings_.h"
#include "util/timer.h"

namespace {

// The level a foundry's items carry: above every column's.
constexpr int32_t kItemValue = 1000000;

Visual_Instance* current = nullptr;

// Every column answers with its state (a settable one only so); the reads that take no level drop it.
Recno_Ref ValueOf(ColumnRunTime* column, const Recno_Ref& argument) {
  int32_t level = 1;
  return column->GetValueState(argument, nullptr, level);
}

// The dependency key of a slot: its index + 1 in the key's pointer, so 0 stays a dead key.
void* SlotKey(uint32_t slot) { return reinterpret_cast<void*>(static_cast<uintptr_t>(slot) + 1); }

// The key number of an instance's cache item; a refresh's item has 0.
constexpr uint32_t kCacheNumber = 1;

}  // namespace

bool Visual_ObjectLess::operator()(const Recno_Ref& a, const Recno_Ref& b) const {
  if (!a) return static_cast<bool>(b);
  if (!b || a.Get() == b.Get() || a->IsEqual(*b)) return false;
  return a->Compare(*b) < 0;
}

// ---------------------------------------------------------------------------
// Visual_Foundry

Visual_Foundry::Visual_Foundry(const char* name, HolderRunTime_Base* holder, bool watchdog)
    : Depend(name), class_(holder), watchdog_(watchdog) {}

Visual_Foundry::~Visual_Foundry() {
  if (!detached_) Error_Raise(7, "render/visual", 87);
}

void Visual_Foundry::Compact() const {
  if (removed_.empty()) return;
  // Only the addresses are compared: the removed instances are gone.
  std::sort(removed_.begin(), removed_.end(), std::less<>());
  const size_t before = instances_.size();
  instances_.erase(std::remove_if(instances_.begin(), instances_.end(),
                                  [&](Visual_Instance* instance) {
                                    return std::binary_search(removed_.begin(), removed_.end(), instance, std::less<>());
                                  }),
                   instances_.end());
  if (before - instances_.size() != removed_.size()) Error_Raise(7, "render/visual", 107);
  removed_.clear();
}

size_t Visual_Foundry::LowerBound(const Recno_Ref& object) const {
  Compact();
  Visual_ObjectLess less;
  auto found = std::lower_bound(instances_.begin(), instances_.end(), object,
                                [&](const Visual_Instance* instance, const Recno_Ref& wanted) {
                                  return less(instance->GetObject(), wanted);
                                });
  return static_cast<size_t>(found - instances_.begin());
}

bool Visual_Foundry::SameObject(size_t position, const Recno_Ref& object) const {
  // Below the lower bound nothing is before the object: equal unless the object is before it.
  return position < instances_.size() && !Visual_ObjectLess()(object, instances_[position]->GetObject());
}

void Visual_Foundry::Register(Visual_Instance* instance) {
  if (detached_) Error_Raise(7, "render/visual", 91);
  size_t at = LowerBound(instance->GetObject());
  instances_.insert(instances_.begin() + static_cast<ptrdiff_t>(at), instance);
  instance->slot_ = static_cast<uint32_t>(slots_.size());
  slots_.push_back(instance);
}

void Visual_Foundry::Unregister(Visual_Instance* instance) {
  if (detached_) Error_Raise(7, "render/visual", 100);
  if (instance->slot_ < slots_.size()) slots_[instance->slot_] = nullptr;
  // Taken out of the table at its next use, all at once: a list of many rows going one by one would
  // otherwise move the rest of the table for each.
  removed_.push_back(instance);
}

void Visual_Foundry::MarkDirty(const Recno_Ref& object) {
  bool wasEmpty = dirty_.empty();
  dirty_.insert(object);
  if (wasEmpty) Run_RequestStep();
}

bool Visual_Foundry::ProcessDirty() {
  if (dirty_.empty()) return false;
  if (watchdog_) Timer_Start();
  do {
    auto first = dirty_.begin();
    Recno_Ref object = *first;
    dirty_.erase(first);
    RefreshObject(object);
  } while (!dirty_.empty() && !Run_IsSliceExhausted() && !Timer_IsTooLong());
  if (watchdog_) Timer_Stop();
  return true;
}

void Visual_Foundry::RefreshObject(const Recno_Ref& object) {
  // By slot: slots are not reused before the next Reattach, which cannot come
  // inside a refresh, while a destroyed instance's address may be.
  std::vector<uint32_t> refreshed;
  for (;;) {
    Visual_Instance* next = nullptr;
    for (size_t at = LowerBound(object); SameObject(at, object); ++at) {
      Visual_Instance* candidate = instances_[at];
      if (std::find(refreshed.begin(), refreshed.end(), candidate->slot_) == refreshed.end()) {
        next = candidate;
        break;
      }
    }
    if (!next) return;
    refreshed.push_back(next->slot_);
    next->Refresh();
  }
}

Visual_Instance* Visual_Foundry::FindInstance(const Recno_Ref& object) const {
  size_t at = LowerBound(object);
  return SameObject(at, object) ? instances_[at] : nullptr;
}

bool Visual_Foundry::DeliverTo(Visual_Instance* instance, const Input_Event& event, bool forced) {
  Visual_Instance* previous = current;
  current = instance;
  bool consumed = instance->HandleEvent(event, forced);
  current = previous;
  return consumed;
}

bool Visual_Foundry::Deliver(Visual_Instance* instance, const Recno_Ref& object, const Input_Event& event,
                             bool forced) {
  // The sender is only compared: it may have been destroyed since it sent the event.
  Visual_Instance* remembered = nullptr;
  for (size_t at = LowerBound(object); SameObject(at, object); ++at) {
    Visual_Instance* candidate = instances_[at];
    if (!candidate->AcceptsEvents()) continue;
    if (!instance || candidate == instance) return DeliverTo(candidate, event, forced);
    remembered = candidate;
  }
  if (remembered) return DeliverTo(remembered, event, forced);
  return HandleUnconsumed(object, event);
}

bool Visual_Foundry::HandleUnconsumed(const Recno_Ref& object, const Input_Event& event) {
  AutoUnlocker frame;
  std::string name = event.NameBytes();
  std::string text = object ? object->Text().ToStd() : std::string();
  Log_Warning("Throwing out key %s for %s", name.c_str(), text.c_str());
  return true;
}

void Visual_Foundry::Detach() {
  if (detached_) Error_Raise(7, "render/visual", 152);
  detached_ = true;
  Compact();
  for (Visual_Instance* instance : instances_) instance->SaveObject();
  dirty_.clear();
  std::vector<Visual_Instance*>().swap(slots_);
}

void Visual_Foundry::Reattach() {
  if (!detached_) Error_Raise(7, "render/visual", 173);
  slots_.resize(instances_.size());
  for (size_t i = 0; i < instances_.size(); ++i) {
    Visual_Instance* instance = instances_[i];
    instance->slot_ = static_cast<uint32_t>(i);
    instance->item_ = 0;   // item numbers start again after a collection
    instance->cacheItem_ = 0;
    instance->cacheValid_ = false;
    slots_[i] = instance;
    instance->RestoreObject();
  }
  // The items registered before the collection are gone with it: every instance registers anew.
  Resort();
  detached_ = false;
}

void Visual_Foundry::Resort() {
  Compact();
  for (Visual_Instance* instance : instances_) dirty_.insert(instance->GetObject());
  Visual_ObjectLess less;
  std::sort(instances_.begin(), instances_.end(), [&](const Visual_Instance* a, const Visual_Instance* b) {
    return less(a->GetObject(), b->GetObject());
  });
}

void Visual_Foundry::Changed(Depend_Key& key) {
  uint32_t slot = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(key.object)) - 1;
  if (slot >= slots_.size()) Error_Raise(7, "render/visual", 245);
  if (Visual_Instance* instance = slots_[slot]) {
    if (key.number == kCacheNumber) instance->cacheValid_ = false;
    MarkDirty(instance->GetObject());
  }
  // The item is spent: the instance's next refresh registers a new one.
  key.object = nullptr;
}

bool Visual_Foundry::RecalculateItem(Depend_Key& key, uint32_t&, int32_t&, uint32_t) {
  Changed(key);
  return false;
}

// ---------------------------------------------------------------------------
// Visual_Instance

Visual_Instance::Visual_Instance(Visual_Foundry* foundry, const Recno_Ref& object) : foundry_(foundry) {
  object_.value = object;
  foundry_->Register(this);
}

Visual_Instance::~Visual_Instance() {
  // At the desktop's logout the run's stop hooks have run: the foundry is gone.
  if (Main_IsSessionClosing()) return;
  foundry_->Unregister(this);
  if (depth_ != 0) Error_Raise(7, "render/visual", 297);
}

void Visual_Instance::Refresh() {
  AutoUnlocker frame;
  // The refresh's reads renew the instance's item; a scope opened for a
  // single read outside it gets one of its own, so that it cannot take the
  // refresh's reads away.
  if (depth_ == 0) refreshing_ = true;
  BeginRead();
  Update();
  EndRead();
}

void Visual_Instance::BeginRead() {
  if (depth_ > 0) {
    ++depth_;
    return;
  }
  ++foundry_->openScopes_;
  depth_ = 1;
  mark_ = Depend_ReadMark();
  if (foundry_->watchdog_) Timer_Start();
}

void Visual_Instance::EndRead() {
  if (--depth_ != 0) return;
  if (Timer_IsTooLong()) {
    // The values read may be incomplete: nothing is registered, the object is refreshed again later.
    Depend_CollectReads(mark_);
    foundry_->MarkDirty(GetObject());
  } else if (refreshing_) {
    item_ = foundry_->RenewItem(Depend_Key{0, SlotKey(slot_)}, mark_, kItemValue, item_, &readsPrint_);
  } else {
    foundry_->RegisterItem(Depend_Key{0, SlotKey(slot_)}, mark_, kItemValue, 0);
  }
  refreshing_ = false;
  if (foundry_->watchdog_) Timer_Stop();
  --foundry_->openScopes_;
}

void Visual_Instance::TakeCacheReads(uint32_t mark) {
  if (depth_ == 0) Error_Raise(7, "render/visual", 318);
  Depend_TakeReads(mark, cacheReads_);
}

void Visual_Instance::CommitCacheReads() {
  if (depth_ == 0) Error_Raise(7, "render/visual", 318);
  if (Timer_IsTooLong()) {
    // The values may be incomplete: the next refresh computes them again.
    cacheReads_.clear();
    cacheValid_ = false;
    return;
  }
  const uint32_t mark = Depend_ReadMark();
  Depend_PutReads(cacheReads_);
  if (cacheReads_.size() > 4096) std::vector<uint32_t>().swap(cacheReads_);   // a large walk's words are not held
  else cacheReads_.clear();
  const Depend_Key key{kCacheNumber, SlotKey(slot_)};
  if (cacheValid_ && cacheItem_ != 0) foundry_->RegisterItem(key, mark, kItemValue, cacheItem_);
  else cacheItem_ = foundry_->RenewItem(key, mark, kItemValue, cacheValid_ ? 0 : cacheItem_);
  cacheValid_ = true;
}

Recno_Ref Visual_Instance::Read(ColumnRunTime* column) {
  if (depth_ == 0) Error_Raise(7, "render/visual", 318);
  return ValueOf(column, GetObject());
}

Recno_Ref Visual_Instance::ReadValueFor(ColumnRunTime* column, const Recno_Ref& argument) {
  if (depth_ == 0) Error_Raise(7, "render/visual", 318);
  return ValueOf(column, argument);
}

void Visual_Instance::ReadFor(ColumnRunTime* column, const Recno_Ref& argument, Value& result) {
  if (depth_ == 0) Error_Raise(7, "render/visual", 318);
  int32_t level = 1;
  result.value = column->GetValueState(argument, nullptr, level);
  result.level = level;
}

Recno_Ref Visual_Instance::ReadAt(ColumnRunTime* column, HolderRunTime_Base* domain, const Recno_Ref& argument) {
  if (!argument) Error_Raise(7, "render/visual", 330);
  if (depth_ == 0) Error_Raise(7, "render/visual", 318);
  return ValueOf(column, domain->MakePair(GetObject(), argument));
}

bool Visual_Instance::SendEvent(const Input_Event& event) {
  AutoUnlocker frame;
  return Gui_SendAction(foundry_, this, GetObject(), event);
}

void Visual_Instance::SaveObject() { object_.Save(); }
void Visual_Instance::RestoreObject() { object_.Restore(foundry_->Class()); }
Model_RowInstance* Visual_Instance::AsRow() { Error_Raise(7, "render/visual", 364); }
Control_Instance* Visual_Instance::AsControl() { return nullptr; }
Window_Instance* Visual_Instance::AsWindow() { Error_Raise(7, "render/visual", 369); }
bool Visual_Instance::AcceptsEvents() { return true; }

Visual_Instance* Visual_CurrentInstance() { return current; }
QWidget* Visual_CurrentTopWidget() { return current ? current->GetTopWidget() : nullptr; }
