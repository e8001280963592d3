// Test helpers for stored bags: a free bag of naturals grouped by naturals, its records and its walks.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "objects/bags.h"
#include "runtime/bagrt.h"
#include "runtime/freeba_e.h"
#include "runtime/freecols.h"
#include "runtime/perbag.h"
#include "runtime/sorter.h"
#include "util/compact.h"

// A little-endian natural, and the compact form, as test bytes.
inline std::string LE(uint32_t n) { return N(n); }
inline std::string Compact(uint32_t n) {
  struct Bytes : Writable {
    std::string out;
    void Write(const void* source, uint32_t count) override { out.append(static_cast<const char*>(source), count); }
  } writer;
  Compact_Write(n, writer);
  return writer.out;
}

// A natural's export field.
inline std::string F(uint32_t n) {
  std::string text = std::to_string(n);
  return std::string(10 - text.size(), ' ') + text;
}

// Restores the lines as the journal's replay does.
inline void Replay(const std::string& lines) {
  std::string rest = lines;
  while (!rest.empty()) {
    size_t end = rest.find('\n');
    Import line(Str(rest.substr(0, end)), Import_Mode::Journal);
    Exim_RestoreLines(line, true, 0);
    rest = end == std::string::npos ? "" : rest.substr(end + 1);
  }
  Exim_FinishRestore();
}

// Free bag tests over the engine: "Tags", items and groups both naturals.
class BagTest : public FreeColumnTestBase {
 protected:
  using Tree = PersistentBag_Complex<HolderRunTime_Base, true>;

  void SetUp() override {
    FreeColumnTestBase::SetUp();
    BagRunTime_RegisterFactories();
    Track({&tags_, &naturals_});
  }
  void TearDown() override {
    FreeColumnTestBase::TearDown();
    for (uint32_t kind = 0; kind < kBagRunTime_KindCount; ++kind) Bag_SetRunTimeFactory(kind, nullptr);
  }

  // Recalculates until nothing is left, bounded so that a fault cannot hang the test.
  static void Recalculate() {
    for (int guard = 0; guard < 100000 && Depend_Recalculate(); ++guard) {
    }
  }

  BagRunTime* Run() { return BagRunTime_Of(&tags_, {}); }
  FreeBag_RunTime<-1>& Perm() { return static_cast<FreeBag_Adaptor*>(Run())->Implementation(); }
  Recno_Ref Nat(uint32_t n) { return HolderOf(&naturals_)->MakeNatural(n); }
  void Insert(uint32_t item, uint32_t group) { Run()->Insert(Nat(item), Nat(group)); }
  void Remove(uint32_t item, uint32_t group) { Run()->Remove(Nat(item), Nat(group)); }

  // The group's items from `start` on, through the run time's cursor.
  std::vector<uint32_t> Walk(uint32_t group, uint32_t start = 0) {
    std::vector<uint32_t> items;
    BagRunTime_Triple triple = Run()->NewCursor(Nat(group), start ? Nat(start) : Recno_Ref());
    EXPECT_EQ(1, triple.state);
    for (Recno_Ref item = triple.item; item;) {
      items.push_back(item->ConstantValue());
      int32_t state = 0;
      item = triple.cursor->Next(nullptr, state);
      EXPECT_EQ(1, state);
    }
    return items;
  }
  // One merge of the naturals (ascending) into the group, flushed; whether it changed the group.
  bool Apply(uint32_t group, const std::vector<uint32_t>& items, bool remove, bool multiset = false) {
    Recno_Vector list;
    for (uint32_t item : items) list.PushBack(Nat(item));
    Tree::Workset workset(Perm().StorePart(), Nat(group));
    bool changed = Perm().Apply(workset, list, remove, multiset, nullptr, false, 0);
    if (changed) Perm().RefreshMemo(workset, Perm().ownerId);   // as a single change does
    workset.Flush();
    workset.Finish();
    return changed;
  }
  // The record of a node as stored; "<none>" when absent.
  std::string Record(uint32_t group, uint32_t node) {
    Perm().StorePart().WriteBack();
    return StoreEntry(Perm().StoreNumber(), KeyNatural(group) + KeyNatural(node));
  }
  // A node record read back: its kind, entries, values, counts and last node number.
  struct Node {
    bool exists = false;
    uint32_t kind = 0;
    std::vector<uint32_t> entries;
    std::vector<uint32_t> values;
    std::vector<uint32_t> counts;
    uint32_t id = 0;
    uint32_t last = 0;
  };
  Node Read(uint32_t group, uint32_t number) {
    Node node;
    Perm().StorePart().WriteBack();
    auto& store = Perm().StorePart().store;
    Tree::Part::Record record;
    store.Seek(record, PersistentBag_Key(Nat(group), number));
    if (store.Exists(record)) {
      const PersistentBag_Items<HolderRunTime_Base>& data = store.GetData(record);
      node.exists = true;
      node.kind = data.node->Kind();
      node.id = data.node->PrimaryId();
      for (const Recno_Ref& entry : data.node->Elements()) node.entries.push_back(entry->ConstantValue());
      node.values.assign(data.node->Values().begin(), data.node->Values().end());
      node.counts.assign(data.counts.begin(), data.counts.end());
      node.last = data.last;
    }
    store.Release(record);
    return node;
  }
  static std::vector<uint32_t> Range(uint32_t first, uint32_t last) {
    std::vector<uint32_t> items;
    for (uint32_t i = first; i <= last; ++i) items.push_back(i);
    return items;
  }

  ConstantHolder naturals_{"#natural"};
  FreeBag tags_{"Tags", &naturals_, &naturals_};
};

// Bag tests whose columns obtain shared sorters: the registry is emptied after each.
class SorterBagTest : public BagTest {
 protected:
  void TearDown() override {
    Sorter_Registry::DestroyAll();
    BagTest::TearDown();
  }
};
