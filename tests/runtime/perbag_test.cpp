// Item trees of stored bags: the record layout, the merge with its splits and counts, what a change
// reports to the readers of a group, the repair of outdated paths, and records that do not add up.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "runtime/bags.h"
#include "type/recnocache.h"

namespace {

using testing::HasSubstr;

using Items = std::vector<uint32_t>;

class TreeTest : public BagTest {
 protected:
  // Checks the tree's shape below `number` at `depth`: sizes, separators and
  // one leaf depth; appends the items in order. Answers the subtree's last item.
  uint32_t Check(uint32_t group, uint32_t number, uint32_t depth, uint32_t& leafDepth, Items& items) {
    Node node = Read(group, number);
    EXPECT_TRUE(node.exists) << "node " << number;
    EXPECT_EQ(number == 0, node.id != 0) << "only the root carries an id";
    if (number != 0) {
      EXPECT_LE(node.entries.size(), 16u) << "node " << number;
    }
    if (node.kind == 0) {
      if (leafDepth == UINT32_MAX) leafDepth = depth;
      EXPECT_EQ(leafDepth, depth) << "every leaf at one depth";
      items.insert(items.end(), node.entries.begin(), node.entries.end());
      return node.entries.empty() ? 0 : node.entries.back();
    }
    EXPECT_FALSE(node.entries.empty());
    for (size_t i = 0; i < node.entries.size(); ++i)
      EXPECT_EQ(node.entries[i], Check(group, node.values[i], depth + 1, leafDepth, items)) << "separator " << i;
    return node.entries.empty() ? 0 : node.entries.back();
  }
  // The group's items by the records, after checking the tree.
  Items Checked(uint32_t group) {
    Items items;
    uint32_t leafDepth = UINT32_MAX;
    Check(group, 0, 0, leafDepth, items);
    EXPECT_LE(Read(group, 0).entries.size(), 16u) << "a root of fewer than five levels";
    return items;
  }
};

TEST_F(TreeTest, RecordsAreWrittenByteForByte) {
  // A cursor on a group never changed makes its empty root.
  EXPECT_EQ(Items{}, Walk(7));
  uint32_t group = Read(7, 0).id;
  ASSERT_NE(0u, group);
  EXPECT_EQ(LE(0x80000000u) + LE(group) + LE(0), Record(7, 0));

  Insert(4, 7);
  Insert(3, 7);
  Node leaf = Read(7, 0);
  ASSERT_EQ((Items{3, 4}), leaf.entries);
  EXPECT_EQ(group, leaf.id);
  uint32_t three = leaf.values[0], four = leaf.values[1];
  std::string node = LE(2) + LE(group) + LE(3) + "\x01" + LE(4) + Compact(three) + Compact(four - three);
  EXPECT_EQ(node + LE(0), Record(7, 0));

  // A repeat in multiset mode only counts: the tail carries the counts.
  EXPECT_FALSE(Apply(7, {4}, false, true));
  EXPECT_EQ(node + LE(0xFFFFFFFFu) + LE(0) + LE(1) + LE(1), Record(7, 0));
  EXPECT_TRUE(Apply(7, {3, 4}, true, true));   // 3 goes, 4 loses its extra count
  EXPECT_EQ(Items{4}, Read(7, 0).entries);
  EXPECT_EQ(Items{0}, Read(7, 0).counts);
}

TEST_F(TreeTest, SeventeenItemsSplitTheRootAndRemovingThemAllCollapsesIt) {
  EXPECT_TRUE(Apply(8, Range(1, 17), false));
  Node root = Read(8, 0);
  EXPECT_EQ(1u, root.kind);
  EXPECT_EQ((Items{9, 17}), root.entries);   // halves: 9 and 8
  EXPECT_EQ((Items{1, 2}), root.values);
  EXPECT_EQ(2u, root.last);
  EXPECT_EQ(Range(1, 9), Read(8, 1).entries);
  EXPECT_EQ(Range(10, 17), Read(8, 2).entries);
  EXPECT_EQ(LE(0x80000002u) + LE(root.id) + LE(9) + "\x01" + LE(17) + LE(1) + LE(2) + LE(2), Record(8, 0));
  EXPECT_EQ(Range(1, 17), Walk(8));

  // The last item of the last leaf: the separator follows; a whole leaf: its record goes.
  EXPECT_TRUE(Apply(8, {17}, true));
  EXPECT_TRUE(Apply(8, Range(1, 9), true));
  root = Read(8, 0);
  EXPECT_EQ((Items{16}), root.entries);
  EXPECT_EQ((Items{2}), root.values);
  EXPECT_EQ("<none>", Record(8, 1));

  EXPECT_TRUE(Apply(8, Range(10, 16), true));
  Node empty = Read(8, 0);
  EXPECT_EQ(0u, empty.kind);
  EXPECT_EQ(Items{}, empty.entries);
  EXPECT_EQ(root.id, empty.id);
  EXPECT_EQ(0u, empty.last);
  EXPECT_EQ("<none>", Record(8, 2));
  EXPECT_EQ(LE(0x80000000u) + LE(root.id) + LE(0), Record(8, 0));
  EXPECT_FALSE(Apply(8, {5}, true));   // set mode: an absent item changes nothing
}

TEST_F(TreeTest, MultisetCountsRepeats) {
  EXPECT_TRUE(Apply(5, {1, 2, 2, 2}, false, true));   // equal neighbours: one insertion with extra counts
  EXPECT_EQ((Items{0, 2}), Read(5, 0).counts);
  EXPECT_FALSE(Apply(5, {2}, true, true));
  EXPECT_FALSE(Apply(5, {2}, true, true));
  EXPECT_EQ((Items{0, 0}), Read(5, 0).counts);
  EXPECT_TRUE(Apply(5, {2}, true, true));
  EXPECT_EQ(Items{1}, Read(5, 0).entries);
  EXPECT_DEATH(Apply(5, {9}, true, true), "Error #7pe612");
}

TEST_F(TreeTest, LargeMergesAndPointChangesKeepTheTreeInShape) {
  Items all = Range(1, 2000);
  Items evens;
  for (uint32_t i = 2; i <= 2000; i += 2) evens.push_back(i);
  EXPECT_TRUE(Apply(3, evens, false));
  EXPECT_EQ(evens, Checked(3));
  EXPECT_TRUE(Apply(3, all, false));
  EXPECT_EQ(all, Checked(3));

  std::set<uint32_t> model(all.begin(), all.end());
  uint32_t seed = 12345;
  for (int step = 0; step < 600; ++step) {
    seed = seed * 1103515245u + 12345u;
    uint32_t item = (seed >> 8) % 2400 + 1;
    bool present = model.count(item) != 0;
    if (step % 3 == 0 ? present : !present) {
      Remove(item, 3);
      model.erase(item);
    } else {
      Insert(item, 3);
      model.insert(item);
    }
  }
  Items expected(model.begin(), model.end());
  EXPECT_EQ(expected, Checked(3));
  EXPECT_EQ(expected, Walk(3));
  EXPECT_TRUE(Apply(3, expected, true));
  EXPECT_EQ(Items{}, Walk(3));
  EXPECT_EQ(0u, Read(3, 0).kind);
}

// Trees written by earlier versions split nodes into thirds (pieces of 6) and let the root of a
// five-level tree grow. Such a tree, written record by record, still reads and changes correctly;
// a change that would push a full root of five levels further makes the level below grow instead,
// and a root that is past the cap already stays as it is.
class OldFillTest : public TreeTest {
 protected:
  // A five-level tree over the items 2, 4, ...: leaves and inner nodes of `fanout` entries below a
  // root of `rootEntries`. Answers the items.
  Items Write(uint32_t group, uint32_t rootEntries, uint32_t fanout) {
    auto& store = Perm().StorePart().store;
    uint32_t number = 0;
    uint32_t next = 2;
    Items items;
    // The subtree at `depth` (the leaves at 4): its node number; its last item in `last`.
    std::function<uint32_t(uint32_t, uint32_t, Recno_Ref&)> build = [&](uint32_t depth, uint32_t entries,
                                                                      Recno_Ref& last) {
      Recno_Vector elements;
      Sorted_Naturals values;
      for (uint32_t i = 0; i < entries; ++i) {
        if (depth == 4) {
          items.push_back(next);
          elements.PushBack(Nat(next));
          values.push_back(Depend_NewPrimary(false));
          next += 2;
        } else {
          Recno_Ref childLast;
          values.push_back(build(depth + 1, fanout, childLast));
          elements.PushBack(childLast);
        }
      }
      last = elements.Back();
      uint32_t own = depth == 0 ? 0 : ++number;
      const Sorted_Shared* node = depth == 4 ? Sorted_Shared0::Create(elements, 0, values)
                                             : Sorted_Shared1::Create(elements, values, depth == 0 ? 77 : 0);
      PersistentBag_Items<HolderRunTime_Base> data(node, 0);
      if (depth == 0) data.last = number;
      Tree::Part::Record record;
      store.Seek(record, PersistentBag_Key(Nat(group), own));
      store.SetData(record, data);
      store.Release(record);
      return own;
    };
    Recno_Ref last;
    build(0, rootEntries, last);
    return items;
  }
  // The entries of each node below `number`, by level; the items in order. Checks the separators,
  // one leaf depth and the caps: at most 16 entries below the root, except at level 1 of a tree
  // whose root holds 16 or more.
  void Shape(uint32_t group, uint32_t number, uint32_t depth, std::vector<std::vector<uint32_t>>& sizes, Items& items,
             uint32_t rootSize, uint32_t& last) {
    Node node = Read(group, number);
    ASSERT_TRUE(node.exists) << "node " << number;
    if (sizes.size() <= depth) sizes.resize(depth + 1);
    sizes[depth].push_back(static_cast<uint32_t>(node.entries.size()));
    if (depth > 1 || (depth == 1 && rootSize < 16)) {
      EXPECT_LE(node.entries.size(), 16u) << "node " << number;
    }
    if (node.kind == 0) {
      EXPECT_EQ(4u, depth) << "every leaf at the fifth level";
      items.insert(items.end(), node.entries.begin(), node.entries.end());
      last = node.entries.back();
      return;
    }
    for (size_t i = 0; i < node.entries.size(); ++i) {
      uint32_t below = 0;
      Shape(group, node.values[i], depth + 1, sizes, items, rootSize, below);
      EXPECT_EQ(node.entries[i], below) << "separator " << i << " of node " << number;
    }
    last = node.entries.back();
  }
  Items Shaped(uint32_t group, std::vector<std::vector<uint32_t>>& sizes) {
    Items items;
    uint32_t last = 0;
    sizes.clear();
    Shape(group, 0, 0, sizes, items, static_cast<uint32_t>(Read(group, 0).entries.size()), last);
    return items;
  }
};

TEST_F(OldFillTest, ATreeOfThirdsReadsAndChanges) {
  struct Case {
    const char* name;
    uint32_t rootEntries;
  } cases[] = {{"a full root", 16}, {"a root past the cap", 20}};
  uint32_t group = 20;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ++group;
    Items written = Write(group, c.rootEntries, 6);
    std::set<uint32_t> model(written.begin(), written.end());
    EXPECT_EQ(written, Walk(group));
    EXPECT_EQ(std::vector<uint32_t>(model.lower_bound(1001), model.end()), Walk(group, 1001));

    // Single changes all over: odd items between the stored ones, removals, and items past the end.
    uint32_t seed = 99;
    uint32_t top = written.back();
    for (int step = 0; step < 400; ++step) {
      seed = seed * 1103515245u + 12345u;
      uint32_t item = (seed >> 8) % (top + 200) + 1;
      if (step % 4 == 0 && model.count(item)) {
        Remove(item, group);
        model.erase(item);
      } else {
        Insert(item, group);
        model.insert(item);
      }
    }
    std::vector<std::vector<uint32_t>> sizes;
    Items expected(model.begin(), model.end());
    EXPECT_EQ(expected, Shaped(group, sizes));
    EXPECT_EQ(expected, Walk(group));
    ASSERT_EQ(5u, sizes.size());
    EXPECT_EQ(c.rootEntries, sizes[0][0]) << "no root split: the tree has five levels";

    // A merge of many items past the end: the root does not grow, its last child does.
    Items tail = Range(top + 1000, top + 20999);
    EXPECT_TRUE(Apply(group, tail, false));
    model.insert(tail.begin(), tail.end());
    expected.assign(model.begin(), model.end());
    EXPECT_EQ(expected, Shaped(group, sizes));
    EXPECT_EQ(expected, Walk(group));
    EXPECT_EQ(c.rootEntries, sizes[0][0]);
    EXPECT_GT(sizes[1].back(), 16u) << "the last child of the root took the growth";

    // And everything goes again.
    EXPECT_TRUE(Apply(group, expected, true));
    EXPECT_EQ(Items{}, Walk(group));
    EXPECT_EQ(0u, Read(group, 0).kind);
    EXPECT_EQ(77u, Read(group, 0).id);
  }
}

// Single inserts leave nodes at least half full, and the memo keeps only what no change has touched.
TEST_F(TreeTest, SingleInsertsSplitFullNodesIntoHalves) {
  for (uint32_t i = 1; i <= 400; ++i) Insert(i, 6);
  Items items;
  uint32_t leafDepth = UINT32_MAX;
  Check(6, 0, 0, leafDepth, items);
  EXPECT_EQ(Range(1, 400), items);
  EXPECT_EQ(2u, leafDepth);
  // Every node below the root holds at least 8 entries: the halves of 17.
  Node root = Read(6, 0);
  for (uint32_t child : root.values) {
    Node inner = Read(6, child);
    EXPECT_GE(inner.entries.size(), 8u);
    for (uint32_t leaf : inner.values) {
      EXPECT_GE(Read(6, leaf).entries.size(), 8u) << "leaf " << leaf;
    }
  }
  // A walk between the changes sees each of them.
  for (uint32_t i = 401; i <= 440; ++i) {
    Insert(i, 6);
    EXPECT_EQ(Range(1, i), Walk(6));
  }
}

// A cursor opened at a start finds the first item at or after it through every level of a deep tree:
// at each item, in each gap between two, before the first and past the last.
TEST_F(TreeTest, ACursorOpensAtTheFirstItemAtOrAfterItsStart) {
  Items evens;
  for (uint32_t i = 2; i <= 2000; i += 2) evens.push_back(i);
  EXPECT_TRUE(Apply(4, evens, false));
  for (uint32_t start = 1; start <= 2001; ++start) {
    Recno_Ref item = Run()->NewCursor(Nat(4), Nat(start)).item;
    if (start > 2000) {
      EXPECT_FALSE(item) << start;
    } else {
      ASSERT_TRUE(item) << start;
      EXPECT_EQ(start + start % 2, item->ConstantValue()) << start;
    }
  }
}

// Single changes to one group in one step write nothing until the write-back, and then each record
// they left once: n inserts cost n path merges, not n writes of the group's path and its root.
TEST_F(TreeTest, ChangesInOneStepWriteEachRecordOnceAtTheWriteBack) {
  auto& part = Perm().StorePart();
  Store_FlushAll();
  uint64_t before = part.Written();
  for (uint32_t i = 1; i <= 3000; ++i) Insert(i, 6);
  EXPECT_EQ(Range(1, 3000), Walk(6));
  EXPECT_EQ(before, part.Written());
  Store_FlushAll();   // the stores' flush writes back
  uint64_t written = part.Written() - before;
  Node root = Read(6, 0);
  EXPECT_EQ(root.last + 1, written) << "every node number handed out, each once";
  EXPECT_EQ(Range(1, 3000), Checked(6));

  // The records outlive a clear of the memo; the stores' flush writes them back and forgets them.
  Remove(3000, 6);
  RecnoCache_Clear();
  EXPECT_EQ(Range(1, 2999), Walk(6));
  EXPECT_EQ(before + written, part.Written());
  Store_FlushAll();
  EXPECT_LT(before + written, part.Written());
  EXPECT_EQ(Range(1, 2999), Walk(6));
  EXPECT_EQ(Range(1, 2999), Checked(6));
}

// The store holds exactly the records the tree reaches, whether a split replaces a node that a
// change of the same step made (nothing was stored of it) or one an earlier write-back stored.
TEST_F(TreeTest, WriteBacksLeaveNoRecordTheTreeDoesNotReach) {
  // The node numbers of the group's records in the store, and those its root reaches.
  auto stored = [&](uint32_t group) {
    Perm().StorePart().WriteBack();
    auto& store = Perm().StorePart().store;
    Tree::Part::Record record;
    PersistentBag_Key key;
    std::set<uint32_t> numbers;
    for (bool more = store.SeekFirst(record, key); more; more = store.StepNext(record, key))
      if (key.group->ConstantValue() == group) numbers.insert(key.node);
    store.Release(record);
    return numbers;
  };
  std::function<void(uint32_t, uint32_t, std::set<uint32_t>&)> reach = [&](uint32_t group, uint32_t number,
                                                                         std::set<uint32_t>& numbers) {
    numbers.insert(number);
    Node node = Read(group, number);
    if (node.kind == 1)
      for (uint32_t child : node.values) reach(group, child, numbers);
  };
  auto reached = [&](uint32_t group) {
    std::set<uint32_t> numbers;
    reach(group, 0, numbers);
    return numbers;
  };
  for (uint32_t i = 1; i <= 400; ++i) Insert(i, 11);   // splits within the step
  Store_FlushAll();
  EXPECT_EQ(reached(11), stored(11));
  for (uint32_t i = 401; i <= 1200; ++i) Insert(i, 11);   // splits of the stored right edge
  Store_FlushAll();
  EXPECT_EQ(reached(11), stored(11));
  for (uint32_t i = 101; i <= 400; ++i) Remove(i, 11);   // whole leaves go
  for (uint32_t i = 1201; i <= 1500; ++i) Insert(i, 11);
  Store_FlushAll();
  EXPECT_EQ(reached(11), stored(11));
  Items expected = Range(1, 100);
  for (uint32_t i : Range(401, 1500)) expected.push_back(i);
  EXPECT_EQ(expected, Checked(11));
}

// What a change reports, and so which readers of the group it invalidates:
// reader 1 walks the group 10 20 30, reader 2 seeks at 20, reader 3 beyond 30.
TEST_F(TreeTest, AChangeReportsOnlyWhatItsReadersSaw) {
  struct Case {
    bool remove;
    uint32_t item;
    std::vector<uint32_t> invalidated;
  } cases[] = {
      {false, 15, {1, 2}},   // before 20: 20's id
      {false, 40, {1, 3}},   // at the end: the group's id
      {true, 10, {1}},
      {true, 20, {1, 2}},
      {false, 20, {}},       // present: no change
      {true, 25, {}},        // absent
  };
  uint32_t group = 100;
  for (const Case& c : cases) {
    ++group;
    Apply(group, {10, 20, 30}, false);
    Readers readers;
    readers.Invalidated();   // the merge's own reports
    readers.Read(1, [&] { EXPECT_EQ((Items{10, 20, 30}), Walk(group)); });
    readers.Read(2, [&] { EXPECT_EQ(20u, Run()->NewCursor(Nat(group), Nat(20)).item->ConstantValue()); });
    readers.Read(3, [&] { EXPECT_FALSE(Run()->NewCursor(Nat(group), Nat(35)).item); });
    if (c.remove)
      Remove(c.item, group);
    else
      Insert(c.item, group);
    EXPECT_EQ(c.invalidated, readers.Invalidated()) << (c.remove ? "remove " : "insert ") << c.item;
  }

  // The first insert into a new group reports the group's id.
  Readers readers;
  readers.Read(4, [&] { EXPECT_EQ(Items{}, Walk(200)); });
  Insert(1, 200);
  EXPECT_EQ(std::vector<uint32_t>{4}, readers.Invalidated());
}

// Group 9 holds 1 .. 33 in leaves of 7, 7, 7, 7 and 5 items; a cursor
// stands in leaf 1 when a merge removes leaf 2 from the store.
TEST_F(TreeTest, ACursorRepairsAPathThatAMergeOutdated) {
  Apply(9, Range(1, 33), false);
  BagRunTime_Triple triple = Run()->NewCursor(Nat(9), nullptr);
  ASSERT_TRUE(triple.item);
  Items seen{triple.item->ConstantValue()};
  int32_t state = 0;
  for (int i = 0; i < 5; ++i) seen.push_back(triple.cursor->Next(nullptr, state)->ConstantValue());
  EXPECT_TRUE(Apply(9, Range(8, 14), true));
  for (Recno_Ref item = triple.cursor->Next(nullptr, state); item; item = triple.cursor->Next(nullptr, state))
    seen.push_back(item->ConstantValue());
  Items expected = Range(1, 7);
  for (uint32_t i = 15; i <= 33; ++i) expected.push_back(i);
  EXPECT_EQ(expected, seen);
  // Next with an item repositions at or after it.
  EXPECT_EQ(15u, triple.cursor->Next(Nat(8), state)->ConstantValue());

  // The item the cursor stands on goes too (group 10: leaves 1 .. 9 and 10 .. 17): the repair goes on
  // with the one after it, not one further.
  Apply(10, Range(1, 17), false);
  triple = Run()->NewCursor(Nat(10), Nat(9));
  ASSERT_EQ(9u, triple.item->ConstantValue());
  EXPECT_TRUE(Apply(10, Range(9, 17), true));   // the leaf after it goes as well
  EXPECT_TRUE(Apply(10, {20, 21}, false));

  EXPECT_EQ(20u, triple.cursor->Next(nullptr, state)->ConstantValue());
  EXPECT_EQ(21u, triple.cursor->Next(nullptr, state)->ConstantValue());
}

// A reader that takes no use of the items walks with Step: the items, the
// reads (each item's id, then the group's) and the repair of a path a merge
// outdated are those of Next, across leaves and levels.
TEST_F(TreeTest, AStepWalkSeesAndReadsWhatANextWalkDoes) {
  struct Walked {
    Items items;
    uint32_t words = 0;      // read words kept, repeats in a row dropped
    uint32_t lastRead = 0;
  };
  // Walks the group inside a read scope; with `merge`, removes the last leaf
  // (13 .. 17) once the walk is in the leaf before it, while another cursor
  // keeps the removed leaf alive. The
  // group is one object and the memo starts empty, so that the walk finds
  // the nodes a walk before it put into the memo's mirror (the steps to the
  // next leaf that ask no memo key).
  Recno_Ref object;
  auto walk = [&](uint32_t group, bool step, bool merge) {
    Walked walked;
    BagRunTime_Triple other = merge ? Run()->NewCursor(object, Nat(14)) : BagRunTime_Triple();
    uint32_t mark = Depend_ReadMark();
    BagRunTime_Triple triple = Run()->NewCursor(object, nullptr);
    if (triple.item) walked.items.push_back(triple.item->ConstantValue());
    while (triple.cursor) {
      if (merge && walked.items.size() == 8) {
        EXPECT_TRUE(Apply(group, Range(13, 17), true));
      }
      int32_t state = 0;
      uint32_t item = 0;
      if (step) {
        const Recno_Ref* next = triple.cursor->Step(state);
        if (next) item = (*next)->ConstantValue();
      } else {
        Recno_Ref next = triple.cursor->Next(nullptr, state);
        if (next) item = next->ConstantValue();
      }
      EXPECT_EQ(1, state);
      if (item == 0) break;
      walked.items.push_back(item);
    }
    walked.lastRead = Depend_LastRead();
    uint64_t summary = Depend_CollectReads(mark);
    uint32_t first = static_cast<uint32_t>(summary), second = static_cast<uint32_t>(summary >> 32);
    walked.words = second == 0 ? 1 : second > 100000000 ? 2 : second - first + 1;
    return walked;
  };
  struct Case {
    const char* name;
    uint32_t size;
    bool merge;
  } cases[] = {
      {"one item", 1, false},
      {"three leaves", 17, false},
      {"three levels", 300, false},
      {"a merge removes the leaf after the walk's", 17, true},
  };
  uint32_t group = 40;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool step : {false, true}) {
      object = Nat(++group);
      Apply(group, Range(1, c.size), false);
      RecnoCache_Clear();   // as a propagation does
      Items expected = Range(1, c.size);
      if (c.merge) expected = Range(1, 12);
      walk(group, step, false);   // the memo and its mirror filled, as for a reader that walks again
      Walked walked = walk(group, step, c.merge);
      EXPECT_EQ(expected, walked.items) << (step ? "Step" : "Next");
      EXPECT_EQ(expected.size() + 1, walked.words) << (step ? "Step" : "Next");
      EXPECT_EQ(Read(group, 0).id, walked.lastRead) << "the group's id last";
    }
  }
}

// Walks of one group object find its branch nodes without memo keys; they
// must still see what the memo holds: a refreshing merge at once, and the
// store's content after the memo is cleared, also after a merge that did not
// refresh the memo (its copies keep the old content until then).
TEST_F(TreeTest, RepeatedWalksOfOneGroupObjectSeeWhatTheMemoHolds) {
  Recno_Ref group = Nat(9);
  auto walk = [&] {
    Items items;
    BagRunTime_Triple triple = Run()->NewCursor(group, nullptr);
    int32_t state = 0;
    for (Recno_Ref item = triple.item; item; item = triple.cursor->Next(nullptr, state))
      items.push_back(item->ConstantValue());
    return items;
  };
  auto without = [](Items items, const Items& gone) {
    std::erase_if(items, [&](uint32_t item) { return std::count(gone.begin(), gone.end(), item) != 0; });
    return items;
  };
  Apply(9, Range(1, 300), false);   // three levels
  EXPECT_EQ(Range(1, 300), walk());
  EXPECT_EQ(Range(1, 300), walk());

  Items expected = without(Range(1, 300), Range(100, 120));
  EXPECT_TRUE(Apply(9, Range(100, 120), true));   // refreshes the memo
  EXPECT_EQ(expected, walk());

  Recno_Vector gone;
  for (uint32_t item : {3u, 4u, 150u, 299u}) gone.PushBack(Nat(item));
  Tree::Workset workset(Perm().StorePart(), Nat(9));
  EXPECT_TRUE(Perm().Apply(workset, gone, true, false, nullptr, false, 0));
  workset.Flush();
  workset.Finish();
  walk();
  RecnoCache_Clear();
  expected = without(expected, {3, 4, 150, 299});
  EXPECT_EQ(expected, walk());
  EXPECT_EQ(expected, walk());
}

// Walks take the nodes the store part has decoded, which outlive the memo's
// clears: what they answer must follow every merge (splits that hand out new
// node numbers and retire old ones, removals that empty leaves, merges that
// do not refresh the memo) and every drop of the records, for cursors opened
// afterwards and for one opened before that goes on.
TEST_F(TreeTest, DecodedRecordsFollowMergesClearsAndDrops) {
  auto& part = Perm().StorePart();
  std::set<uint32_t> model;
  auto merge = [&](const Items& items, bool remove, bool refresh) {
    Recno_Vector list;
    for (uint32_t item : items) list.PushBack(Nat(item));
    Tree::Workset workset(part, Nat(9));
    Perm().Apply(workset, list, remove, false, nullptr, false, 0);
    if (refresh) Perm().RefreshMemo(workset, Perm().ownerId);
    workset.Flush();
    workset.Finish();
    for (uint32_t item : items) remove ? (void)model.erase(item) : (void)model.insert(item);
  };
  auto expected = [&](uint32_t from) { return Items(model.lower_bound(from), model.end()); };
  Items odds;
  for (uint32_t i = 1; i <= 600; i += 2) odds.push_back(i);
  merge(odds, false, true);   // three levels
  EXPECT_EQ(expected(0), Walk(9));
  RecnoCache_Clear();
  EXPECT_EQ(expected(0), Walk(9));

  struct Step {
    const char* name;
    Items items;
    bool remove;
    bool refresh;
    bool clear;   // the memo (a propagation)
    bool drop;    // the decoded records (the stores' flush)
  } steps[] = {
      {"evens split the leaves, memo refreshed", Range(100, 180), false, true, false, false},
      {"evens split the leaves, memo not refreshed, then cleared", Range(300, 380), false, false, true, false},
      {"leaves emptied", Range(150, 320), true, true, false, false},
      {"leaves emptied, then the records dropped", Range(400, 470), true, true, false, true},
      {"a merge after the drop, memo cleared", Range(401, 460), false, false, true, false},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    // A cursor that stands before the merged range goes on across it.
    BagRunTime_Triple before = Run()->NewCursor(Nat(9), Nat(51));
    ASSERT_TRUE(before.item);
    merge(step.items, step.remove, step.refresh);
    if (step.clear) RecnoCache_Clear();
    if (step.drop) Store_FlushAll();
    Items seen{before.item->ConstantValue()};
    int32_t state = 0;
    for (Recno_Ref item = before.cursor->Next(nullptr, state); item; item = before.cursor->Next(nullptr, state))
      seen.push_back(item->ConstantValue());
    Items rest = expected(52);
    rest.insert(rest.begin(), 51);
    EXPECT_EQ(rest, seen);
    EXPECT_EQ(expected(0), Walk(9));
    EXPECT_EQ(expected(333), Walk(9, 333));
    EXPECT_EQ(expected(0), Checked(9));
  }

  // What the part knows without reading agrees with what it reads, for every node number handed out.
  const Sorted_Shared* known = nullptr;
  Store_FlushAll();
  EXPECT_EQ(0u, part.Known(Nat(9), 0, known)) << "nothing decoded after a drop";
  uint32_t last = Read(9, 0).last;
  for (uint32_t number = 0; number <= last + 1; ++number) {
    const auto* record = part.Find(Nat(9), number);
    ASSERT_EQ(record ? 2u : 1u, part.Known(Nat(9), number, known)) << number;
    if (record) {
      EXPECT_EQ(record->node, known) << number;
    }
  }
  uint32_t version = part.Version();
  merge({1000}, false, false);
  EXPECT_NE(version, part.Version()) << "a put may retire a node Known answered";
}

TEST_F(TreeTest, ASamplingWalkSkipsABranchThatIsGone) {
  Apply(9, Range(1, 33), false);   // leaves of 7, 7, 7, 7 and 5 items
  BagRunTime_Triple triple = Run()->NewCursor(Nat(9), nullptr);
  ASSERT_TRUE(triple.item);
  EXPECT_TRUE(Apply(9, Range(8, 14), true));
  Recno_Vector sample = BagRunTime_LimitedParcel::Collect(*triple.cursor, nullptr);
  Items got;
  for (const Recno_Ref& item : sample) got.push_back(item->ConstantValue());
  Items expected = Range(2, 7);
  for (uint32_t i = 15; i <= 33; ++i) expected.push_back(i);
  EXPECT_EQ(expected, got);
  EXPECT_THAT(Warnings(), HasSubstr("PersistentBag_Complex - skipping obsolete branch"));
}

// A cursor opened from a kept position finds and reads what a seek finds and reads. The position is
// taken while the records stay as they were (a memo clear changes nothing) or while its indexes still
// lead to the start through the records as they are; it is refused once they do not (a split of the
// start's leaf, the start gone), after a drop of the records, for another start, for a null start,
// and for another group holding the very same item objects (only its root tells it apart).
TEST_F(TreeTest, AKeptPositionOpensWhereASeekWouldOrGivesWay) {
  auto& part = Perm().StorePart();
  std::set<uint32_t> model;
  auto merge = [&](uint32_t group, const Recno_Vector& list, bool remove) {
    Tree::Workset workset(part, Nat(group));
    Perm().Apply(workset, list, remove, false, nullptr, false, 0);
    Perm().RefreshMemo(workset, Perm().ownerId);
    workset.Flush();
    workset.Finish();
    if (group != 9) return;
    for (const Recno_Ref& item : list)
      remove ? (void)model.erase(item->ConstantValue()) : (void)model.insert(item->ConstantValue());
  };
  auto naturals = [&](uint32_t first, uint32_t last, uint32_t step) {
    Recno_Vector list;
    for (uint32_t i = first; i <= last; i += step) list.PushBack(Nat(i));
    return list;
  };
  merge(9, naturals(1, 1199, 2), false);   // four levels of odd items
  // Group 10 holds every third of group 9's own item objects.
  Recno_Vector shared;
  {
    BagRunTime_Triple triple = Run()->NewCursor(Nat(9), nullptr);
    int32_t state = 0;
    for (Recno_Ref item = triple.item; item; item = triple.cursor->Next(nullptr, state))
      if (item->ConstantValue() % 3 == 0) shared.PushBack(item);
  }
  merge(10, shared, false);
  // The leaf's own object of item n of group 9.
  auto object = [&](uint32_t n) { return Run()->NewCursor(Nat(9), Nat(n)).item; };
  // The first items from the open on, and what the open read.
  struct Opened {
    Items items;
    uint64_t reads = 0;
  };
  auto open = [&](uint32_t group, const Recno_Ref& start, BagRunTime_Position* position) {
    Opened opened;
    uint32_t mark = Depend_ReadMark();
    BagRunTime_Triple triple =
        position ? Run()->NewCursorAt(Nat(group), start, *position) : Run()->NewCursor(Nat(group), start);
    opened.reads = Depend_CollectReads(mark);
    int32_t state = 0;
    for (Recno_Ref item = triple.item; item && opened.items.size() < 40; item = triple.cursor->Next(nullptr, state))
      opened.items.push_back(item->ConstantValue());
    return opened;
  };

  struct Case {
    const char* name;
    uint32_t keptAt;   // the start the position was kept for (0: null)
    uint32_t group;    // where it opens again
    uint32_t startAt;  // and at what start (0: null)
    std::function<void()> between;
    bool taken;
    bool keptAgain;   // the open that gave way kept a position (the item it found is the start object)
  } cases[] = {
      {"nothing changed", 601, 9, 601, [] {}, true, true},
      {"the group's first item", 0, 9, 0, [] {}, true, true},
      {"the memo cleared", 601, 9, 601, [] { RecnoCache_Clear(); }, true, true},
      {"an insertion splits the start's leaf", 601, 9, 601, [&] { merge(9, naturals(580, 620, 2), false); }, false,
       true},
      {"a removal empties the start's leaf and takes the start", 601, 9, 601,
       [&] { merge(9, naturals(560, 640, 1), true); }, false, false},
      {"a change in another group", 701, 9, 701, [&] { merge(10, naturals(2000, 2000, 1), false); }, true, true},
      {"an insertion far from the start", 701, 9, 701, [&] { merge(9, naturals(1100, 1100, 1), false); }, true,
       true},
      {"an insertion in the leaves the walk goes on into", 701, 9, 701,
       [&] { merge(9, naturals(730, 760, 2), false); }, true, true},
      {"another group at the same item object", 801, 10, 801, [] {}, false, true},
      {"the records dropped (decoded again: new item objects)", 701, 9, 701, [] { Store_FlushAll(); }, false,
       false},
      {"another start in the leaf", 701, 9, 703, [] {}, false, true},
      {"a null start", 701, 9, 0, [] {}, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A propagation first: after a drop, walks take the memo's old copies until then, and no position
    // is kept from them.
    RecnoCache_Clear();
    Recno_Ref kept = c.keptAt ? object(c.keptAt) : Recno_Ref();
    BagRunTime_Position position;
    open(9, kept, &position);
    PersistentBag_Position inside;
    std::memcpy(&inside, position.bytes, sizeof inside);
    ASSERT_NE(nullptr, inside.tree) << "a position is kept for the leaf's own object";
    c.between();
    // The start as a reader keeps it: the object it was given (another start: the leaf's object there).
    Recno_Ref start = c.startAt == c.keptAt ? kept : c.startAt ? object(c.startAt) : Recno_Ref();
    {
      PersistentBag_Path path;
      path.group = Nat(c.group);
      EXPECT_EQ(c.taken, Perm().Resume(position, start, path) != nullptr);
    }
    Opened plain = open(c.group, start, nullptr);
    Opened resumed = open(c.group, start, &position);
    Items expected;
    if (c.group == 9) {
      for (auto at = model.lower_bound(c.startAt); at != model.end() && expected.size() < 40; ++at)
        expected.push_back(*at);
    } else {
      for (uint32_t n = c.startAt; expected.size() < 40 && n <= 1199; ++n)
        if (n % 2 == 1 && n % 3 == 0) expected.push_back(n);
    }
    EXPECT_EQ(expected, plain.items);
    EXPECT_EQ(expected, resumed.items);
    EXPECT_NE(0u, plain.reads);
    EXPECT_EQ(plain.reads, resumed.reads) << "the found item's id, as the seek reads it";
    // The position the last open left, which the next open takes.
    PersistentBag_Path path;
    path.group = Nat(c.group);
    EXPECT_EQ(c.keptAgain, Perm().Resume(position, start, path) != nullptr);
  }
}

// In a tree of five levels the leaf's level is the last, and the walk from a kept position finds the
// next leaves, and past the parent's end the next parent's first leaf, through the store part's
// records: the same items, reads and work as a plain open, before and after records changed.
TEST_F(TreeTest, AWalkFromAKeptPositionAtTheLowestLevelGoesOnAsASeeksWould) {
  auto& part = Perm().StorePart();
  auto merge = [&](uint32_t first, uint32_t last, bool remove) {
    Recno_Vector list;
    for (uint32_t i = first; i <= last; ++i) list.PushBack(Nat(i));
    Tree::Workset workset(part, Nat(9));
    Perm().Apply(workset, list, remove, false, nullptr, false, 0);
    Perm().RefreshMemo(workset, Perm().ownerId);
    workset.Flush();
    workset.Finish();
  };
  merge(1, 60000, false);
  // The items from the start on, the id each step registered last, and the work of the steps.
  auto walk = [&](const Recno_Ref& start, BagRunTime_Position* position, Items& reads, uint32_t& work) {
    Items items;
    reads.clear();
    uint32_t mark = Depend_ReadMark();
    BagRunTime_Triple triple =
        position ? Run()->NewCursorAt(Nat(9), start, *position) : Run()->NewCursor(Nat(9), start);
    uint32_t stamp = 0;
    Stamp_Take(stamp);
    int32_t state = 0;
    for (Recno_Ref item = triple.item; item && items.size() < 60; item = triple.cursor->Next(nullptr, state)) {
      items.push_back(item->ConstantValue());
      reads.push_back(Depend_LastRead());
    }
    work = Stamp_Since(stamp);
    Depend_CollectReads(mark);
    return items;
  };
  // Far apart, then a run of starts close together: some of them lie in the last leaves of a parent.
  std::vector<uint32_t> starts = {1u, 3000u, 31999u, 59990u};
  for (uint32_t at = 40000; at < 40400; at += 7) starts.push_back(at);
  uint32_t beyond = 0;
  for (uint32_t at : starts) {
    SCOPED_TRACE(at);
    RecnoCache_Clear();
    Recno_Ref start = Run()->NewCursor(Nat(9), Nat(at)).item;
    BagRunTime_Position position;
    Items plainReads, keptReads;
    uint32_t plainWork = 0, keptWork = 0;
    walk(start, &position, keptReads, keptWork);
    PersistentBag_Position inside;
    std::memcpy(&inside, position.bytes, sizeof inside);
    ASSERT_NE(nullptr, inside.tree);
    EXPECT_EQ(kPersistentBag_Levels - 1, inside.leaf) << "five levels";
    // The following slots hold the next leaves under the same parent, in order, so that the walks below
    // step into them.
    const uint32_t leaf = inside.leaf;
    if (inside.index[leaf - 1] + 1u < inside.nodes[leaf - 1]->Size()) {
      EXPECT_NE(nullptr, inside.following[0]) << "the next leaf under the same parent";
    }
    const Sorted_Shared* before = inside.nodes[leaf];
    for (const Sorted_Shared* next : inside.following) {
      if (!next) break;
      EXPECT_EQ(before->Elements().Back()->ConstantValue() + 1, next->Elements().begin()[0]->ConstantValue())
          << "the leaf right after";
      before = next;
    }
    if (inside.beyond[1]) {
      ++beyond;
      EXPECT_EQ(before->Elements().Back()->ConstantValue() + 1, inside.beyond[1]->Elements().begin()[0]->ConstantValue())
          << "the next parent's first leaf right after the parent's last";
    }
    for (bool changed : {false, true}) {
      SCOPED_TRACE(changed);
      // Items in the leaves after the start's: new records under another version.
      if (changed) merge(at + 20, at + 30, true);
      Items expected;
      for (uint32_t n = at; n <= 60000 && expected.size() < 60; ++n)
        if (!changed || n < at + 20 || n > at + 30) expected.push_back(n);
      Items plain = walk(start, nullptr, plainReads, plainWork);
      Items resumed = walk(start, &position, keptReads, keptWork);
      EXPECT_EQ(expected, plain);
      EXPECT_EQ(expected, resumed);
      EXPECT_EQ(plainReads, keptReads);
      EXPECT_EQ(plainWork, keptWork);
    }
    merge(at + 20, at + 30, false);
  }
  EXPECT_LT(5u, beyond) << "positions that keep the next parent";
}

// A record read back is outside input: one that does not add up stops the process.
TEST_F(TreeTest, RecordsThatDoNotAddUpStop) {
  Insert(1, 4);
  uint32_t group = Read(4, 0).id;
  std::string one = LE(1) + LE(group) + LE(1) + Compact(5);
  struct Case {
    const char* name;
    std::string data;
    const char* error;
  } cases[] = {
      {"a zero count without a run", one + LE(0xFFFFFFFFu) + LE(0) + LE(0), "Error #7pe1204"},
      {"a run past the items", one + LE(0xFFFFFFFFu) + LE(0) + LE(2), "Error #7pe1206"},
      {"more items than bytes", LE(50) + LE(group) + LE(1) + Compact(5) + LE(0), "Internal Error 7hp275: not ok"},
      {"bytes after the record", one + LE(0) + "x", "Internal Error 7hp275: ok - not exhausted"},
      {"no node", LE(0) + LE(0), "Internal Error 7hp275: not ok"},
      // No change makes these: the walks and the export would call through the null item, and the
      // dependency engine stops on an id past its range.
      {"a null item", LE(2) + LE(group) + LE(3) + std::string(1, '\0') + Compact(5) + Compact(1) + LE(0),
       "Internal Error 7hp275: not ok"},
      {"an item id past the engine's range", LE(1) + LE(group) + LE(1) + Compact(4194967296u) + LE(0),
       "Internal Error 7hp275: not ok"},
      {"a group id past the engine's range", LE(1) + LE(4194967296u) + LE(1) + Compact(5) + LE(0),
       "Internal Error 7hp275: not ok"},
      {"an empty root without an id", LE(0x80000000u) + LE(0) + LE(0), "Internal Error 7hp275: not ok"},
  };
  for (const Case& c : cases) {
    EXPECT_DEATH(
        {
          std::string key = KeyNatural(Perm().StoreNumber()) + KeyNatural(4) + KeyNatural(0);
          Store_Cursor cursor;
          Store_BeginKey(cursor).Write(key.data(), static_cast<uint32_t>(key.size()));
          Store_EndKey(cursor);
          Store_Seek(cursor, 1, true, 0, false);
          Store_DataWriter& writer = Store_BeginWrite(cursor, static_cast<uint32_t>(c.data.size()));
          writer.Write(c.data.data(), static_cast<uint32_t>(c.data.size()));
          Store_EndWrite(cursor);
          cursor.modified = true;
          Store_ReleaseCursor(cursor);
          Perm().StorePart().Flush();   // the bag's decoded records go: the next walk reads the store
          RecnoCache_Clear();
          Walk(4);
        },
        c.error)
        << c.name;
  }
}

}  // namespace
