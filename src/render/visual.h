// render/visual.h - the visual binding core: foundries that bind shown instances to application objects.
//
// One foundry per interface class ("CONTROL", "WINDOW", "MENU", "ITEM",
// "ROW"); every shown thing is an instance bound to one object of that
// class. An instance fills itself in Update, inside a read scope; the reads
// of the outermost scope become one secondary item of the foundry in the
// dependency graph, keyed by the instance's slot index + 1 (a refresh that
// reads what the last one read keeps its item, until a collection), so a change of
// anything read calls the foundry back (Changed), which puts the object
// into its dirty set and wakes the main step; the refresh phase refreshes
// every instance of each dirty object once. An instance may keep a cache
// under a second item (key number 1), whose change invalidates the cache
// and refreshes the object as well. Events go the other way: an
// instance sends one through the GUI action queue, and the foundry delivers
// it to an instance bound to the object, or handles it itself.
//
// Objects are ordered null first, then by the records' own comparison, and
// are equal when the records say so. The instance table is sorted by that
// order (a new instance goes in front of those bound to an equal object);
// the slot table is indexed by slot and keeps a null for a removed
// instance until the next Reattach. Around a garbage collection Detach
// turns every bound object into its saved form and Reattach back.
//
// Fatal internal errors of "render/visual": 87 foundry deleted while
// attached, 91 and 100 an instance made or destroyed while detached, 107 an
// instance missing from its table, 152 Detach twice, 173 Reattach while
// attached, 245 Changed with a key outside the slot table, 297 an instance
// destroyed inside a read scope, 318 a read outside a read scope, 330 ReadAt
// without an argument, 364 AsRow and 369 AsWindow of another kind.
//
// Main thread only. Update may create and destroy instances of its own
// foundry, and HandleEvent may start further deliveries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <vector>

#include "events/depend.h"
#include "type/recno.h"
#include "type/strings_.h"

class ColumnRunTime;
class HolderRunTime_Base;
class Input_Event;
class QWidget;
class Visual_Instance;
// The concrete kinds that AsRow, AsControl and AsWindow answer (their own modules).
class Model_RowInstance;
class Control_Instance;
class Window_Instance;

// The order of bound objects: null first, then the records' comparison; equal when the records say so.
struct Visual_ObjectLess {
  bool operator()(const Recno_Ref& a, const Recno_Ref& b) const;
};

class Visual_Foundry : public Depend {
 public:
  // `holder` rebuilds saved objects after a collection; `watchdog`: outermost scopes and refreshes are timed.
  Visual_Foundry(const char* name, HolderRunTime_Base* holder, bool watchdog);
  ~Visual_Foundry() override;

  // Refresh every instance of the object later; the first dirty object asks for an immediate step.
  void MarkDirty(const Recno_Ref& object);
  // True while an instance of this foundry has a read scope open.
  bool IsReading() const { return openScopes_ != 0; }
  // True when nothing waits to be refreshed.
  bool IsUpToDate() const { return dirty_.empty(); }
  // The refresh phase: dirty objects within the step's slice; true when the set was not empty.
  bool ProcessDirty();
  // Refreshes every instance bound to the object once, instances made meanwhile included.
  void RefreshObject(const Recno_Ref& object);
  // The first instance in table order bound to an object equal to this one; null when none is.
  Visual_Instance* FindInstance(const Recno_Ref& object) const;
  // Hands the event to an instance of the object (the given one when it takes events), else HandleUnconsumed.
  bool Deliver(Visual_Instance* instance, const Recno_Ref& object, const Input_Event& event, bool forced);
  // Before and after a garbage collection; Detach once more before the foundry is deleted.
  void Detach();
  void Reattach();
  // Sorts the table again and marks every bound object dirty.
  void Resort();
  bool IsDetached() const { return detached_; }
  HolderRunTime_Base* Class() const { return class_; }

  // The graph's call when something an instance read has changed (the item is spent).
  void Changed(Depend_Key& key);
  // An event that no instance takes: logs "Throwing out key %s for %s"; true (consumed).
  virtual bool HandleUnconsumed(const Recno_Ref& object, const Input_Event& event);

  // For tests and diagnostics.
  const std::vector<Visual_Instance*>& Instances() const {
    Compact();
    return instances_;
  }
  size_t DirtyCount() const { return dirty_.size(); }
  size_t SlotCount() const { return slots_.size(); }

  bool RecalculateItem(Depend_Key& key, uint32_t& mark, int32_t& value, uint32_t item) override;

 private:
  friend class Visual_Instance;
  void Register(Visual_Instance* instance);
  void Unregister(Visual_Instance* instance);
  // The first table position whose object is not before `object`.
  size_t LowerBound(const Recno_Ref& object) const;
  // Takes the instances removed since the last look out of the table.
  void Compact() const;
  bool SameObject(size_t position, const Recno_Ref& object) const;
  bool DeliverTo(Visual_Instance* instance, const Input_Event& event, bool forced);

  HolderRunTime_Base* class_;
  bool watchdog_;
  mutable std::vector<Visual_Instance*> instances_; // every live instance once, sorted by bound object
  mutable std::vector<Visual_Instance*> removed_;   // unregistered, still in instances_ until Compact
  std::set<Recno_Ref, Visual_ObjectLess> dirty_;    // objects whose instances wait to be refreshed
  std::vector<Visual_Instance*> slots_;             // by slot index; null for a removed instance
  bool detached_ = false;
  uint32_t openScopes_ = 0;                         // instances of this foundry with a scope open
};

class Visual_Instance : public Distinct {
 public:
  // Registers with the foundry; the concrete kind refreshes the new instance at once.
  Visual_Instance(Visual_Foundry* foundry, const Recno_Ref& object);
  ~Visual_Instance() override;

  const Recno_Ref& GetObject() const { return object_.value; }
  Visual_Foundry* GetFoundry() const { return foundry_; }
  // Update inside a unit-of-work frame and a read scope.
  void Refresh();
  // Read scopes nest; only the outermost close registers what was read.
  void BeginRead();
  void EndRead();
  bool IsReadingNow() const { return depth_ > 0; }

  // Reads, only inside a read scope: the column for the bound object, for
  // another argument, and for the pair (bound object, argument) made by the domain's pair builder.
  Recno_Ref Read(ColumnRunTime* column);
  Recno_Ref ReadValueFor(ColumnRunTime* column, const Recno_Ref& argument);
  // The value and its level (negative: not complete yet), into the caller's area.
  struct Value {
    Recno_Ref value;
    int32_t level = 1;
  };
  void ReadFor(ColumnRunTime* column, const Recno_Ref& argument, Value& result);
  Recno_Ref ReadAt(ColumnRunTime* column, HolderRunTime_Base* domain, const Recno_Ref& argument);

  // A cache of the instance's own (a row's sort keys of its children), whose
  // reads go under a second item of the foundry instead of the refresh's: a
  // refresh that something else caused can then keep the cached values
  // without reading them again. Valid from CommitCacheReads until something
  // the cache read changes, a collection, or InvalidateCache.
  bool IsCacheValid() const { return cacheValid_; }
  void InvalidateCache() { cacheValid_ = false; }
  // Inside a read scope: the reads since the mark are the cache's, kept aside for CommitCacheReads.
  void TakeCacheReads(uint32_t mark);
  // Registers the reads kept aside under the cache's item and makes the
  // cache valid: while it was valid they join the item's, else they are its
  // whole read set. A refresh overdue leaves the cache invalid.
  void CommitCacheReads();

  // Hands the event for the bound object to the action queue; true when consumed at once, false when queued.
  bool SendEvent(const Input_Event& event);

  // Acts on an event for the bound object; true when consumed. `forced`: it will not be offered again.
  virtual bool HandleEvent(const Input_Event& event, bool forced) = 0;
  virtual void SaveObject();
  virtual void RestoreObject();
  virtual Model_RowInstance* AsRow();
  virtual Control_Instance* AsControl();
  virtual Window_Instance* AsWindow();
  // The top-level widget that dialogs opened for this instance take as parent.
  virtual QWidget* GetTopWidget() = 0;
  // Reads the object's members and applies them; always inside a read scope.
  virtual void Update() = 0;
  virtual bool AcceptsEvents();

  uint32_t SlotIndex() const { return slot_; }

 private:
  friend class Visual_Foundry;
  Visual_Foundry* foundry_;
  Recno_Saved object_;      // the bound object; its saved form across a collection
  int32_t depth_ = 0;       // open read scopes
  uint32_t mark_ = 0;       // read-stack mark of the outermost scope
  uint32_t slot_ = 0;       // position in the slot table; the dependency key is slot + 1
  uint32_t item_ = 0;       // the dependency item of the last refresh's reads; 0: none since the collection
  uint64_t readsPrint_ = 0; // the graph's print of the words item_ was last renewed with
  bool refreshing_ = false; // the outermost scope is a refresh's, whose reads renew item_
  bool cacheValid_ = false; // nothing the cache read has changed since CommitCacheReads
  uint32_t cacheItem_ = 0;  // the dependency item of the cache's reads; 0: none (none read, or since the collection)
  std::vector<uint32_t> cacheReads_;   // read-stack words kept aside since the last CommitCacheReads
};

// A read of an instance's members made outside its refresh: a unit-of-work frame and a read scope
// of its own for the scope's lifetime (they nest).
class Visual_ReadScope {
 public:
  explicit Visual_ReadScope(Visual_Instance& instance) : instance_(instance) { instance_.BeginRead(); }
  ~Visual_ReadScope() { instance_.EndRead(); }
  Visual_ReadScope(const Visual_ReadScope&) = delete;
  Visual_ReadScope& operator=(const Visual_ReadScope&) = delete;

 private:
  AutoUnlocker frame_;
  Visual_Instance& instance_;
};

// The instance whose HandleEvent runs (saved and restored around each delivery), null outside one.
Visual_Instance* Visual_CurrentInstance();
// Its GetTopWidget: the parent of dialogs opened while the application handles an event.
QWidget* Visual_CurrentTopWidget();
