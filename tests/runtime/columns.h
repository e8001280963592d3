// Test helpers for column run times: a stand-in run time of the free holder, and the fixture.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "events/depend.h"
#include "objects/column.h"
#include "objects/holder.h"
#include "objects/loaded.h"
#include "objects/method.h"
#include "platform/setup.h"
#include "runtime/bagrt.h"
#include "runtime/columnrt.h"
#include "runtime/holderrt.h"
#include "runtime/methodrt.h"
#include "runtime/seccol.h"
#include "persist/store.h"
#include "type/recnocache.h"
#include "util/alarm.h"
#include "util/timer.h"
#include "support/loading.h"
#include "support/tempdir.h"
#include "type/strings_.h"
#include "util/registry.h"

// A free record: its identity is 16 bytes of the Guid id repeated, then the natural.
struct TestFree_Value {
  static constexpr uint32_t kKind = 5;
  uint32_t guid;
  uint32_t natural;

  uint32_t FreeNatural() const { return natural; }
  bool IsEqual(const TestFree_Value& other) const { return guid == other.guid && natural == other.natural; }
  String FreeIdentity() const {
    char bytes[20];
    for (int i = 0; i < 4; ++i) std::memcpy(bytes + 4 * i, &guid, 4);
    std::memcpy(bytes + 16, &natural, 4);
    return String::FromBytes(bytes, 20);
  }
};

// A free holder's run time that answers only what column run times ask of it,
// without the Guid interning (and so the data file) that real free records need.
class TestHolderRunTime : public HolderRunTime {
 public:
  TestHolderRunTime(std::string name, uint32_t kind) : HolderRunTime(std::move(name)), kind_(kind) {}

  Recno_Ref MakeFree(uint32_t guid, uint32_t natural) override {
    return Recno_Ref::Adopt(new Recno_Generic<TestFree_Value>(TestFree_Value{guid, natural}));
  }
  uint32_t GetKind() override { return kind_; }
  Recno_Ref GetMinimum() override { return nullptr; }
  Recno_Ref GetMaximum() override { return nullptr; }
  Recno_Ref Read(Readable&) override { return nullptr; }
  Recno_Ref ReadAfterPrefix(uint32_t&, const Recno_Ref&, Readable&) override { return nullptr; }
  Recno_Ref Parse(Text_Cursor&) override { return nullptr; }
  Change ReadChange(Readable&) override { return Change(); }
  void Diff(const Recno_Ref&, const Recno_Ref&, Change& out) override { out = Change(); }
  bool ApplyChange(const Change&, Recno_Ref&) override { return false; }
  bool MergeChanges(const Change&, Change&) override { return false; }
  String ChangeText(const Change&) override { return String(); }
  void DestroyPooled(FastMemory_Pool&, Recno_Pooled*) override {}
  Recno_Ref FromPooled(const Recno_Pooled*, Recno_RebuildTable&) override { return nullptr; }
  void ExportFields(const Recno_Ref&, ExportRow&) override {}
  Recno_Ref ImportFields(Import&) override { return nullptr; }

 private:
  uint32_t kind_;
};

// Both null, or equal values.
inline bool SameValue(const Recno_Ref& a, const Recno_Ref& b) {
  return a.Get() == b.Get() || (a && b && a->Kind() == b->Kind() && a->IsEqual(*b));
}

// The kind number of a Static run time among the kinds, 0 for another class; the kinds' headers make them complete.
template <int... Kinds>
int StaticKindOf(ColumnRunTime* runTime) {
  int kind = 0;
  ((dynamic_cast<ColumnRunTime_Adaptor<SecondaryColumn_Static<Kinds> >*>(runTime) ? (kind = Kinds) : 0), ...);
  return kind;
}

// Reads one value through a run time as its item's computation and counts
// its recalculations; `value` is the last value read.
class ColumnReader : public Depend {
 public:
  ColumnReader(ColumnRunTime* source, Recno_Ref record) : Depend("READER"), source_(source), record_(std::move(record)) {
    uint32_t mark = Depend_ReadMark();
    Read();
    EXPECT_TRUE(RegisterItem(Depend_Key{0, this}, mark, 1, 0));
  }
  bool RecalculateItem(Depend_Key&, uint32_t&, int32_t&, uint32_t) override {
    ++recalculated;
    Read();
    return false;
  }
  Recno_Ref value;
  int recalculated = 0;

 private:
  void Read() {
    int32_t state = 0;
    value = source_->GetValueState(record_, nullptr, state);
  }
  ColumnRunTime* source_;
  Recno_Ref record_;
};

// Deletes every run time the definition made, leaving its map to its own destruction.
inline void DeleteRunTimes(Object* object) {
  if (Column* column = object->AsColumn())
    for (const auto& entry : column->RunTimes()) delete entry.second;
  if (Holder* holder = object->AsHolder())
    for (const auto& entry : holder->RunTimes()) delete entry.second;
  if (Bag* bag = object->AsBag())
    for (const auto& entry : bag->RunTimes()) delete entry.second;
}

// The run times of every object the loader built; they go before the objects (support/loading.h).
inline void DeleteLoadedRunTimes() {
  for (Object* object : Run_GetLoadedObjects()) DeleteRunTimes(object);
}

// The method run times of every object the loader built, which DeleteRunTimes leaves.
inline void DeleteLoadedMethodRunTimes() {
  for (Object* object : Run_GetLoadedObjects())
    if (Method* method = object->AsMethod())
      for (const auto& entry : method->RunTimes()) delete entry.second;
}

// The run's start after loading: the run time of every loaded holder and
// column for the empty context, the last first, then the activation pass
// and the preparation pass.
inline void StartLoadedRunTimes() {
  const std::vector<Object*>& objects = Run_GetLoadedObjects();
  for (auto object = objects.rbegin(); object != objects.rend(); ++object) {
    if (Holder* holder = (*object)->AsHolder()) Holder_GetRunTime(holder);
    else if (Column* column = (*object)->AsColumn()) ColumnRunTime_Of(column, Object_Context());
  }
  Recursive_ActivateAll();
  Preparable_PrepareAll();
}

// Holder and column run times from the run-time layer's factories, free
// holders from the stand-in above. The run times of the tracked
// definitions are deleted at the end, after the prepare pass has forgotten
// the Simple ones.
class ColumnTest : public DataDirTest {
 protected:
  void SetUp() override {
    HolderRunTime_RegisterFactories();
    Holder_SetRunTimeFactory(kHolder_Free, MakeStandIn<kHolder_Free>);
    ColumnRunTime_RegisterFactories();
    Setup_SetByteCodeVersion(12);
  }
  void TearDown() override {
    Preparable_PrepareAll();
    for (Object* object : tracked_) DeleteRunTimes(object);
    for (uint32_t kind = 0; kind < kHolder_KindCount; ++kind) Holder_SetRunTimeFactory(kind, nullptr);
    for (uint32_t kind = 0; kind < kColumnRunTime_KindCount; ++kind) Column_SetRunTimeFactory(kind, nullptr);
    Shareable_SetPooledItemQuery(nullptr);
    Setup_SetByteCodeVersion(0);
  }

  // Deletes the run times of definitions local to a test body; declare it after them.
  class ScopedRunTimes {
   public:
    ScopedRunTimes(std::initializer_list<Object*> objects) : objects_(objects) {}
    ~ScopedRunTimes() {
      for (Object* object : objects_) DeleteRunTimes(object);
    }

   private:
    std::vector<Object*> objects_;
  };

  // Fixture members whose run times TearDown deletes.
  void Track(std::initializer_list<Object*> objects) { tracked_.insert(tracked_.end(), objects); }

  template <uint32_t Kind>
  static HolderRunTime* MakeStandIn(Holder& holder) {
    return new TestHolderRunTime(holder.GetName(), Kind);
  }
  static ColumnRunTime* RunTime(Column* column, const Object_Context& arguments = {}) {
    return ColumnRunTime_Of(column, arguments);
  }
  static HolderRunTime_Base* HolderOf(Holder* holder) { return ColumnRunTime_HolderRunTime(holder); }

  AutoUnlocker frame_;
  std::vector<Object*> tracked_;
};

// Column tests over an application loaded from a tierwrite description; the
// loaded objects and their run times are deleted at the end.
class LoadedColumnTest : public ColumnTest {
 protected:
  void TearDown() override {
    ColumnTest::TearDown();
    DeleteLoadedRunTimes();
    ZuvTest_DeleteLoaded();
  }
  // Loads every node and closes the node table; the file must load without a failure.
  void Load(const std::string& description) {
    ByteCode code;
    ASSERT_TRUE(ZuvTest_ReadTier(description, dir_.File("app.tier"), code));
    ZuvTest_LoadNodes(code);
    Loader_End();
    ASSERT_FALSE(code.Failed());
  }
  Object* Node(size_t index) { return Run_GetLoadedObjects().at(index); }
  HolderRunTime_Base* H(size_t index) { return HolderOf(Node(index)->AsHolder()); }
};

// Column tests that run the dependency engine and the value memo over their
// own data file, with the uptime clock fixed.
class EngineColumnTest : public ColumnTest {
 protected:
  void SetUp() override {
    ColumnTest::SetUp();
    Alarm_SetUptimeClock([] { return uint32_t{1000}; });
    Timer_Reset();
    Run_SetDataFileStamp(4105);
    Persist_Start();
    Depend_Start();  // also installs the memo's read hooks and its clear
    Depend_LoadLastPrimary();
    RecnoCache_Clear();
  }
  void TearDown() override {
    ColumnTest::TearDown();
    RecnoCache_Clear();
    RecnoCache_SetReads(nullptr);
    Depend_Destroy();
    Persist_Stop();
    Setup_SetRunHooks(nullptr, nullptr);
    Alarm_SetUptimeClock(nullptr);
  }
};
