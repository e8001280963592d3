// Test helpers for permanent and free columns: an initial-value column, readers, store entries, export files
// and a free column of texts by natural record.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "events/depend.h"
#include "objects/definitions.h"
#include "objects/freecolu.h"
#include "persist/store.h"
#include "platform/setup.h"
#include "runtime/columns.h"
#include "runtime/freeco_e.h"
#include "runtime/holders.h"
#include "runtime/valuert.h"
#include "support/stores.h"
#include "persist/exim.h"

// A column whose value is a function of the record, computed afresh at every read (null without one).
class InitialColumn : public TestColumn {
 public:
  InitialColumn(std::string name, Holder* domain, Holder* value) : TestColumn(name, domain, value) {}
  ColumnRunTime* NewRunTime(const Object_Context& key) override;

  std::function<Recno_Ref(const Recno_Ref&)> value;
  int reads = 0;   // values computed
};

class InitialRunTime : public TestValueRunTime {
 public:
  InitialRunTime(InitialColumn& column, const Object_Context& key) : TestValueRunTime(column, key), column_(column) {}

  Recno_Ref GetValue(const Recno_Ref& record, ArgumentFrame*) override {
    ++column_.reads;
    return column_.value ? column_.value(record) : nullptr;
  }
  uint32_t GetLevel() override { return 0; }

 private:
  InitialColumn& column_;
};

inline ColumnRunTime* InitialColumn::NewRunTime(const Object_Context& key) { return new InitialRunTime(*this, key); }

// Secondary items that each read something; a propagation tells which of them it invalidated.
class Readers : public Depend {
 public:
  Readers() : Depend("READERS") {}

  // Runs the read inside a new item numbered `number`.
  void Read(uint32_t number, const std::function<void()>& read) {
    uint32_t mark = Depend_ReadMark();
    read();
    RegisterItem(Depend_Key{number, &slot_}, mark, 1, 0);
  }
  bool RecalculateItem(Depend_Key& key, uint32_t&, int32_t&, uint32_t) override {
    recalculated_.push_back(key.number);
    return false;
  }
  // Propagates the changes reported so far; the numbers of the items recalculated, ascending.
  std::vector<uint32_t> Invalidated() {
    recalculated_.clear();
    while (Depend_Recalculate()) {
    }
    std::sort(recalculated_.begin(), recalculated_.end());
    return recalculated_;
  }

 private:
  int slot_ = 0;
  std::vector<uint32_t> recalculated_;
};

// The primary id one read pushed on the read stack; 0 when it read none, or more than one.
inline uint32_t ReadIdOf(const std::function<void()>& read) {
  uint32_t mark = Depend_ReadMark();
  read();
  uint64_t summary = Depend_CollectReads(mark);
  uint32_t first = static_cast<uint32_t>(summary);
  if ((summary >> 32) != 0 || first <= 100000000u) return 0;
  return first - 100000000u;
}

// A natural as a key field: four bytes, most significant first.
inline std::string KeyNatural(uint32_t n) {
  return {static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8), static_cast<char>(n)};
}

// The data of the entry under the store's number and the key bytes that follow it; "<none>" when absent.
inline std::string StoreEntry(uint32_t store, const std::string& keyTail) {
  std::string key = KeyNatural(store) + keyTail;
  return ZuvTest_StoreData(key.data(), static_cast<uint32_t>(key.size())).value_or("<none>");
}

// One run of the application over the data directory's file, for a death-test child: the stores, the
// dependency engine and the run-time factories around `body`, which runs in a String frame; the child
// exits with 0 when `body` answers true.
[[noreturn]] inline void RunOverDataFile(uint32_t stamp, const std::function<bool()>& body) {
  Run_SetDataFileStamp(stamp);
  Persist_Start();
  Depend_Start();
  Depend_LoadLastPrimary();
  HolderRunTime_RegisterFactories();
  ColumnRunTime_RegisterFactories();
  bool ok = true;
  {
    AutoUnlocker frame;
    ok = body();
  }
  Depend_SaveLastPrimary();
  Store_UnlockDataFile();
  Store_FlushAll();
  Persist_Stop();
  _exit(ok ? 0 : 1);
}

// Column tests over the engine with export files of their own, all closed at the end.
class FreeColumnTestBase : public EngineColumnTest {
 protected:
  void TearDown() override {
    for (FILE* file : files_) {
      Exim_RemoveFile(file);
      std::fclose(file);
    }
    Exim_EndGroup();
    Protocol_SetVerbose(false);
    EngineColumnTest::TearDown();
  }

  // A new file of the data directory, pushed as an export file (as the journal is).
  void OpenExport(const std::string& name) {
    FILE* file = std::fopen(dir_.File(name).c_str(), "w");
    ASSERT_NE(nullptr, file);
    std::setvbuf(file, nullptr, _IOLBF, 1024);
    Exim_PushFile(file);
    files_.push_back(file);
  }
  std::string Lines(const std::string& name) { return ZuvTest_ReadFile(dir_.File(name)); }
  std::string Warnings() { return ZuvTest_ReadFile(dir_.File("warnings.log")); }

  std::vector<FILE*> files_;
};

using Free = ColumnRunTime_ChangableAdaptor<FreeColumn_RunTime<-1> >;

// Texts by natural record: record n starts as "n<n>", record 9 and the null record as null.
// Naturals hash to themselves, so record n's bucket below the root is node n mod 255 + 1.
class NamesTest : public FreeColumnTestBase {
 protected:
  void SetUp() override {
    FreeColumnTestBase::SetUp();
    initial_.value = [this](const Recno_Ref& record) -> Recno_Ref {
      if (!record || record->ConstantValue() == 9) return nullptr;
      return Text("n" + std::to_string(record->ConstantValue()));
    };
    Track({&name_, &initial_, &naturals_, &strings_});
  }

  Recno_Ref Rec(uint32_t n) { return HolderOf(&naturals_)->MakeNatural(n); }
  Recno_Ref Text(const std::string& text) { return HolderOf(&strings_)->MakeString(Str(text)); }
  static std::string Shown(const Recno_Ref& value) { return value ? Bytes(value->StringValue()) : "null"; }

  ColumnRunTime* Run() { return RunTime(&name_); }
  FreeColumn_RunTime<-1>& Perm() { return static_cast<Free*>(Run())->Implementation(); }
  std::string Value(const Recno_Ref& record) {
    int32_t state = 0;
    Recno_Ref value = Run()->GetValueState(record, nullptr, state);
    EXPECT_EQ(1, state);
    return Shown(value);
  }
  std::string Value(uint32_t n) { return Value(Rec(n)); }
  uint32_t ReadId(uint32_t n) {
    return ReadIdOf([&] { Value(n); });
  }
  void Set(const Recno_Ref& record, const Recno_Ref& value) {
    int32_t state = -1;
    Change change = Change::MakeReplace(Change::REPLACE, value);
    EXPECT_FALSE(Run()->Changed(record, state, change));
    EXPECT_NE(-1, state);
  }
  void Set(uint32_t n, const Recno_Ref& value) { Set(Rec(n), value); }
  // A bucket node's id (0: split), -1 when the node does not exist.
  int64_t NodeId(uint32_t node) {
    std::string data = StoreEntry(Perm().EmptyStoreNumber(), KeyNatural(node));
    if (data == "<none>") return -1;
    uint32_t id = 0;
    std::memcpy(&id, data.data(), 4);
    return id;
  }
  std::vector<uint32_t> Stored() {
    std::vector<uint32_t> records;
    for (const Recno_Ref& record : Perm().StoredRecords()) records.push_back(record ? record->ConstantValue() : 0);
    return records;
  }

  ConstantHolder naturals_{"#natural"};
  StringHolder strings_{"#string"};
  InitialColumn initial_{"initial", &naturals_, &strings_};
  FreeColumn name_{"Name", &initial_};
};
