// The dependency graph: reads and their summaries, items, propagation, the
// recalculation loop and its time cuts, primary ids, collections and restarts.
#include "events/depend.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "persist/store.h"
#include "platform/setup.h"
#include "support/tempdir.h"
#include "util/alarm.h"
#include "util/compact.h"
#include "util/timer.h"

namespace {

constexpr uint32_t kWord = 100000000;  // a primary word is the id plus this

uint32_t fakeMs = 1000;
uint32_t FakeUptime() { return fakeMs; }
int stepRequests = 0;
void CountStep() { ++stepRequests; }
int memoClears = 0;
void CountClear() { ++memoClears; }

// An owner whose items are the nodes of a small graph. A node's
// recalculation reads its inputs again, reports its output changed and
// takes its cost off the fake clock.
class Graph : public Depend {
 public:
  struct Node {
    char name;
    std::vector<uint32_t> inputs;
    uint32_t output = 0;  // 0: reports nothing
    uint32_t costMs = 0;
    int tooLong = 0;       // recalculations still to abandon, after reading `abandoned` for 600 ms
    uint32_t abandoned = 0;
    std::function<bool(Depend_Key&, int32_t&)> act = nullptr;  // changes the key or the value; true: renumber
  };

  Graph() : Depend("GRAPH") {}

  Node& Add(char name, std::vector<uint32_t> inputs, uint32_t output = 0) {
    nodes.push_back(Node{name, std::move(inputs), output});
    Node& node = nodes.back();
    uint32_t mark = Depend_ReadMark();
    for (uint32_t id : node.inputs) Depend_Read(id);
    EXPECT_TRUE(RegisterItem(KeyOf(node), mark, 1, 0));
    return node;
  }

  static Depend_Key KeyOf(Node& node) { return {0, &node}; }

  bool RecalculateItem(Depend_Key& key, uint32_t& mark, int32_t& value, uint32_t item) override {
    EXPECT_TRUE(Depend_IsRecalculating());
    EXPECT_EQ(Depend_ReadMark(), mark);
    Node& node = *static_cast<Node*>(key.object);
    log += node.name;
    numbers.push_back(item);
    if (node.tooLong > 0) {
      --node.tooLong;
      Depend_Read(node.abandoned);
      fakeMs += 600;
      Timer_FlagTooLong();
      return false;
    }
    fakeMs += node.costMs;
    for (uint32_t id : node.inputs) Depend_Read(id);
    if (node.output) Depend_PrimaryChanged(node.output);
    return node.act ? node.act(key, value) : false;
  }

  std::deque<Node> nodes;        // stable addresses: the key objects
  std::string log;               // node names in recalculation order
  std::vector<uint32_t> numbers; // the item numbers handed to RecalculateItem
};

// Every step until nothing is queued; the nodes each step recalculated.
std::vector<std::string> RunSteps(Graph& graph) {
  std::vector<std::string> steps;
  for (int guard = 0; guard < 100; ++guard) {
    graph.log.clear();
    if (!Depend_Recalculate()) break;
    steps.push_back(graph.log);
  }
  graph.log.clear();
  return steps;
}

std::string Changed(Graph& graph, std::initializer_list<uint32_t> ids) {
  for (uint32_t id : ids) Depend_PrimaryChanged(id);
  std::string all;
  for (const std::string& step : RunSteps(graph)) all += step;
  return all;
}

// The run's collection sequence around the store commit.
void Collect() {
  Depend_Collect();
  Depend_SetClosedState(8);
  Persist_Commit();
  Depend_SetClosedState(1);
  Store_EndCommit();
  Depend_SetClosedState(0);
}

class DependTest : public DataDirTest {
 protected:
  void SetUp() override {
    fakeMs = 1000;
    Alarm_SetUptimeClock(FakeUptime);
    Timer_Reset();
    Run_SetDataFileStamp(4101);
    Persist_Start();
    Depend_Start();
    Depend_LoadLastPrimary();
  }
  void TearDown() override {
    Depend_Destroy();
    Persist_Stop();
    Setup_SetRunHooks(nullptr, nullptr);
    Depend_SetRecnoCacheClear(nullptr);
    Alarm_SetUptimeClock(nullptr);
  }


  uint32_t Temporary() { return Depend_NewPrimary(true); }
};

// ---------------------------------------------------------------------------
// Read scopes

TEST_F(DependTest, ScopesSummariseTheirReads) {
  struct Case {
    const char* name;
    std::vector<uint32_t> reads;
    uint64_t summary;
  } cases[] = {
      {"nothing", {}, 0},
      {"one id twice in a row", {7, 7}, kWord + 7},
      {"two ids: two primary words", {7, 9}, (uint64_t{kWord + 9} << 32) | (kWord + 7)},
      {"three ids: a range", {7, 9, 11}, (uint64_t{3} << 32) | 1},
      {"two ids again: the pool unchanged", {3, 4}, (uint64_t{kWord + 4} << 32) | (kWord + 3)},
      {"the next range follows the first", {1, 2, 1}, (uint64_t{6} << 32) | 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    uint32_t mark = Depend_ReadMark();
    for (uint32_t id : c.reads) Depend_Read(id);
    EXPECT_EQ(c.summary, Depend_CollectReads(mark));
    // The summary's words stand in for the reads.
    EXPECT_EQ(mark + (c.summary == 0 ? 0 : c.summary >> 32 ? 2 : 1), Depend_ReadMark());
    if (c.summary != 0 && c.summary >> 32 == 0) {
      EXPECT_EQ(c.summary - kWord, Depend_LastRead());
    }
  }
}

// Scopes as long as a walk's: the stack grows under the inline reads, the
// summary is a range of the reads less their repeats in a row, and replayed
// it reaches every id read, those of a nested range too.
TEST_F(DependTest, LongScopesKeepEveryReadOnce) {
  constexpr size_t kReads = 3000;   // past several growths of the stack
  constexpr size_t kNone = SIZE_MAX;
  struct Case {
    const char* name;
    size_t repeat;   // the read made twice in a row (kNone: none)
    bool nested;     // a nested scope of three reads (a range) in the middle
    uint32_t words;  // the words the pool keeps
  } cases[] = {
      {"distinct reads only", kNone, false, kReads},
      {"a repeat right after the first read", 0, false, kReads},
      {"a repeat in the middle", kReads / 2, false, kReads},
      {"a repeat at the end", kReads - 1, false, kReads},
      {"a range in the middle", kNone, true, kReads + 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint32_t> ids(kReads), inner(3);
    for (uint32_t& id : ids) id = Temporary();
    for (uint32_t& id : inner) id = Temporary();
    uint32_t mark = Depend_ReadMark();
    for (size_t i = 0; i < kReads; ++i) {
      if (c.nested && i == kReads / 2) {
        uint32_t scope = Depend_ReadMark();
        for (uint32_t id : inner) Depend_Read(id);
        Depend_CollectReads(scope);
      }
      Depend_Read(ids[i]);
      if (i == c.repeat) Depend_Read(ids[i]);
    }
    EXPECT_EQ(ids.back(), Depend_LastRead());
    uint64_t summary = Depend_CollectReads(mark);
    uint32_t first = static_cast<uint32_t>(summary), last = static_cast<uint32_t>(summary >> 32);
    ASSERT_LE(last, kWord) << "a range";
    EXPECT_EQ(c.words, last - first + 1);
    EXPECT_EQ(mark + 2, Depend_ReadMark());

    Graph graph;
    Graph::Node& node = graph.nodes.emplace_back();
    uint32_t replay = Depend_ReadMark();
    Depend_ReadSet(first, last);
    ASSERT_TRUE(graph.RegisterItem(graph.KeyOf(node), replay, 1, 0));
    for (uint32_t id : ids) ASSERT_EQ(1u, Depend_ReaderEntries(id)) << id;
    for (uint32_t id : inner) EXPECT_EQ(c.nested ? 1u : 0u, Depend_ReaderEntries(id)) << id;
  }
}

TEST_F(DependTest, ReplayedSummariesRegisterTheSameReads) {
  uint32_t a = Temporary(), b = Temporary(), c = Temporary(), d = Temporary(), e = Temporary();
  // Remember the reads of an inner scope (a range) and of a two-read scope.
  uint32_t outer = Depend_ReadMark();
  uint32_t inner = Depend_ReadMark();
  Depend_Read(a);
  Depend_Read(b);
  Depend_Read(c);
  uint64_t range = Depend_CollectReads(inner);
  Depend_Read(d);
  uint64_t nested = Depend_CollectReads(outer);
  uint32_t pair = Depend_ReadMark();
  Depend_Read(e);
  Depend_Read(a);
  uint64_t two = Depend_CollectReads(pair);
  uint32_t single = Depend_ReadMark();
  Depend_Read(e);
  uint64_t one = Depend_CollectReads(single);
  ASSERT_LE(range >> 32, kWord);
  ASSERT_GT(two >> 32, kWord);
  ASSERT_EQ(0u, one >> 32);

  struct Case {
    const char* name;
    std::vector<uint64_t> summaries;
    std::vector<uint32_t> reads;
  } cases[] = {
      {"range", {range}, {a, b, c}},
      {"nested ranges, twice", {nested, nested}, {a, b, c, d}},
      {"two words and one", {two, one}, {a, e}},
      {"nothing", {0}, {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Graph graph;
    Graph::Node& node = graph.nodes.emplace_back();
    node.name = 'n';
    uint32_t mark = Depend_ReadMark();
    for (uint64_t s : k.summaries) Depend_ReadSet(static_cast<uint32_t>(s), static_cast<uint32_t>(s >> 32));
    EXPECT_EQ(!k.reads.empty(), graph.RegisterItem(graph.KeyOf(node), mark, 1, 0));
    EXPECT_EQ(mark, Depend_ReadMark());
    // Each id read reaches the item, and nothing else does.
    for (uint32_t id : {a, b, c, d, e}) {
      bool read = std::find(k.reads.begin(), k.reads.end(), id) != k.reads.end();
      EXPECT_EQ(read ? "n" : "", Changed(graph, {id})) << id;
      if (read) {
        // Re-register for the next id: the node reads exactly the case's ids.
        mark = Depend_ReadMark();
        for (uint32_t again : k.reads) Depend_Read(again);
        graph.RegisterItem(graph.KeyOf(node), mark, 1, graph.numbers.back());
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Invalidation and recalculation

TEST_F(DependTest, AChangeRecalculatesExactlyItsReadersLevelByLevel) {
  struct Case {
    const char* name;
    std::vector<int> changed;  // indexes into the ids below
    const char* order;
  } cases[] = {
      // Level 0 highest item first (y, x); their outputs queue w and z at
      // level 1; z's output queues w again at level 2.
      {"A", {0}, "yxwzw"},
      {"B", {1}, "yw"},
      {"C", {2}, "v"},
      {"A, B and A again: each reader once per level", {0, 1, 0}, "yxwzw"},
      {"X, the output of x", {3}, "zw"},
      {"an id nobody reads", {6}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Depend_Start();
    uint32_t ids[7];
    for (uint32_t& id : ids) id = Temporary();
    enum { A, B, C, X, Y, Z, D };
    Graph graph;
    graph.Add('x', {ids[A]}, ids[X]);
    graph.Add('y', {ids[A], ids[B]}, ids[Y]);
    graph.Add('z', {ids[X]}, ids[Z]);
    graph.Add('w', {ids[Y], ids[Z]});
    graph.Add('v', {ids[C]});
    for (int round = 0; round < 2; ++round) {
      for (int i : c.changed) Depend_PrimaryChanged(ids[i]);
      std::vector<std::string> steps = RunSteps(graph);
      EXPECT_EQ(c.order, steps.empty() ? std::string() : steps[0]) << round;
      EXPECT_LE(steps.size(), 1u);
    }
    EXPECT_FALSE(Depend_Recalculate());
  }
}

TEST_F(DependTest, RepeatedRecalculationsKeepTheOtherReadsListsBounded) {
  // x reads A and B, y reads B and C. Changing A (or A and C in turn)
  // recalculates x (and y), which read B again every time: B's list must not
  // grow with the number of recalculations, and must still reach both.
  for (bool alternate : {false, true}) {
    SCOPED_TRACE(alternate ? "A and C in turn" : "A only");
    Depend_Start();
    uint32_t a = Temporary(), b = Temporary(), c = Temporary();
    Graph graph;
    graph.Add('x', {a, b});
    graph.Add('y', {b, c});
    for (int round = 0; round < 1000; ++round)
      EXPECT_EQ(alternate && round % 2 ? "y" : "x", Changed(graph, {alternate && round % 2 ? c : a}));
    EXPECT_LE(Depend_ReaderEntries(b), 16u);
    EXPECT_EQ(1u, Depend_ReaderEntries(a));
    EXPECT_EQ("yx", Changed(graph, {b}));
    EXPECT_EQ(2u, Depend_ReaderEntries(b));   // each registered it once again
  }
}

TEST_F(DependTest, ItemsThatReadTheSameIdsAgainStayReachableFromAllOfThem) {
  // x reads a and b at first, y reads b and d. A recalculation that reads
  // the ids of its last registration again only gives back the ids taken
  // from it; every other change of the reads (or more than one id taken)
  // registers them all. After each step, every id must reach exactly the
  // nodes that read it now (stale readers from earlier reads aside).
  struct Step {
    std::vector<char> changed;       // ids changed in this step
    std::vector<char> readsFromNow;  // x's reads from its recalculation in this step on ("-": unchanged)
    const char* recalculated;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  } cases[] = {
      {"the same reads after each change", {{{'a'}, {'-'}, "x"}, {{'b'}, {'-'}, "yx"}, {{'a'}, {'-'}, "x"}}},
      {"two ids taken at once", {{{'a', 'b'}, {'-'}, "yx"}, {{'a'}, {'-'}, "x"}, {{'b'}, {'-'}, "yx"}}},
      {"a third id read", {{{'a'}, {'a', 'b', 'c'}, "x"}, {{'c'}, {'-'}, "x"}, {{'a'}, {'-'}, "x"}}},
      {"an id no longer read, then read again",
       {{{'a'}, {'b'}, "x"}, {{'b'}, {'a', 'b'}, "yx"}, {{'a'}, {'-'}, "x"}, {{'b'}, {'-'}, "yx"}}},
      // x stays in b's list meanwhile, so b's change finds it.
      {"nothing read, then the old reads again",
       {{{'a'}, {}, "x"}, {{'b'}, {'a', 'b'}, "yx"}, {{'a'}, {'-'}, "x"}, {{'b'}, {'-'}, "yx"}}},
      {"the old reads after a round without them",
       {{{'a'}, {'c'}, "x"}, {{'c'}, {'a', 'b'}, "x"}, {{'a'}, {'-'}, "x"}, {{'b'}, {'-'}, "yx"},
        {{'c'}, {'-'}, ""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Depend_Start();
    std::map<char, uint32_t> ids;
    for (char name : {'a', 'b', 'c', 'd'}) ids[name] = Temporary();
    Graph graph;
    Graph::Node& x = graph.Add('x', {ids['a'], ids['b']});
    graph.Add('y', {ids['b'], ids['d']});
    for (size_t k = 0; k < c.steps.size(); ++k) {
      const Step& step = c.steps[k];
      if (step.readsFromNow != std::vector<char>{'-'}) {
        x.inputs.clear();
        for (char name : step.readsFromNow) x.inputs.push_back(ids[name]);
      }
      for (char name : step.changed) Depend_PrimaryChanged(ids[name]);
      std::string all;
      for (const std::string& part : RunSteps(graph)) all += part;
      EXPECT_EQ(step.recalculated, all) << k;
    }
    // Every id x reads now still reaches it, alone (y reads b and d).
    for (uint32_t id : std::vector<uint32_t>(x.inputs)) {
      std::string expected = id == ids['b'] ? "yx" : "x";
      EXPECT_EQ(expected, Changed(graph, {id})) << id;
    }
    EXPECT_EQ("y", Changed(graph, {ids['d']}));
  }
}

// An owner like the GUI's foundries: a change spends its item (the key goes
// dead) and the owner reads again later, renewing the item it kept.
class Renewer : public Depend {
 public:
  Renewer() : Depend("RENEW") {}
  bool RecalculateItem(Depend_Key& key, uint32_t&, int32_t&, uint32_t) override {
    ++calls;
    key.object = nullptr;
    return false;
  }
  uint32_t Read(std::initializer_list<uint32_t> ids, uint32_t item) {
    uint32_t mark = Depend_ReadMark();
    for (uint32_t id : ids) Depend_Read(id);
    return RenewItem(Depend_Key{0, this}, mark, 1, item, printed ? &words : nullptr);
  }
  int calls = 0;
  bool printed = false;   // keeps the print of the words, as the foundries do
  uint64_t words = 0;
};

void Settle() {
  for (int guard = 0; guard < 100 && Depend_Recalculate(); ++guard) {
  }
}

// With the print of the words too: the same words renew without the comparison, and never past a change.
TEST_F(DependTest, ARenewedItemStaysWhileItsReadsDoAndGoesWithThem) {
  for (bool printed : {false, true}) {
    SCOPED_TRACE(printed ? "the words printed" : "the ids compared");
    uint32_t a = Temporary(), b = Temporary(), c = Temporary();
    Renewer owner;
    owner.printed = printed;
    const uint32_t item = owner.Read({a, b}, 0);
    ASSERT_NE(0u, item);
    // The same reads, with the item live or spent by a change: the same item,
    // no new reader entries, and every change still reaches the owner.
    for (int round = 0; round < 50; ++round) {
      ASSERT_EQ(item, owner.Read({a, b}, item));
      ASSERT_EQ(item, owner.Read({b, a}, item));
      ASSERT_EQ(item, owner.Read({b, a}, item));   // the same words, the item live
      const uint32_t changed = round % 2 ? a : b;
      Depend_PrimaryChanged(changed);
      Settle();
      ASSERT_EQ(2 * round + 1, owner.calls);
      ASSERT_EQ(item, owner.Read({b, a}, item));   // the same words after the change took the id
      Depend_PrimaryChanged(changed);
      Settle();
      ASSERT_EQ(2 * round + 2, owner.calls);
      ASSERT_EQ(item, owner.Read({b, a}, item));
    }
    EXPECT_EQ(1u, Depend_ReaderEntries(a));
    EXPECT_EQ(1u, Depend_ReaderEntries(b));

    // Other reads: a new item, and the old one no longer calls for what is not read now.
    const uint32_t other = owner.Read({b, c}, item);
    EXPECT_NE(item, other);
    int calls = owner.calls;
    Depend_PrimaryChanged(a);
    Settle();
    EXPECT_EQ(calls, owner.calls);
    Depend_PrimaryChanged(c);
    Settle();
    EXPECT_EQ(calls + 1, owner.calls);

    // Nothing read: no item, and the live one goes dead.
    ASSERT_EQ(other, owner.Read({b, c}, other));
    EXPECT_EQ(0u, owner.Read({}, other));
    calls = owner.calls;
    Depend_PrimaryChanged(b);
    Depend_PrimaryChanged(c);
    Settle();
    EXPECT_EQ(calls, owner.calls);

    // Another owner's item number is never taken over, even for the same reads.
    Graph graph;
    graph.Add('g', {a});
    EXPECT_EQ("g", Changed(graph, {a}));
    const uint32_t theirs = graph.numbers.back();
    EXPECT_NE(theirs, owner.Read({a}, theirs));
    EXPECT_EQ("g", Changed(graph, {a}));
  }
}

// A renewal of the same words after changes: the item keeps every id's entry, whether one id changed
// among plain words, a range pair hides the changed one, or several changed.
TEST_F(DependTest, TheSameWordsAfterChangesKeepEveryReader) {
  struct Case {
    const char* name;
    bool nested;                   // b, c, d read in a nested scope, its summary replayed: a range pair
    std::vector<size_t> changed;   // indexes into a, b, c, d
  } cases[] = {
      {"one id among plain words", false, {2}},
      {"one id in a range", true, {1}},
      {"two ids", false, {0, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint32_t> ids = {Temporary(), Temporary(), Temporary(), Temporary()};
    Renewer owner;
    owner.printed = true;
    uint64_t summary = 0;
    if (c.nested) {
      uint32_t inner = Depend_ReadMark();
      for (size_t i = 1; i < 4; ++i) Depend_Read(ids[i]);
      summary = Depend_CollectReads(inner);
      Depend_DropReads(inner);
      ASSERT_LE(summary >> 32, kWord) << "a range";
    }
    auto read = [&](uint32_t item) {
      uint32_t mark = Depend_ReadMark();
      Depend_Read(ids[0]);
      if (c.nested) Depend_ReadSet(static_cast<uint32_t>(summary), static_cast<uint32_t>(summary >> 32));
      else
        for (size_t i = 1; i < 4; ++i) Depend_Read(ids[i]);
      return owner.RenewItem(Depend_Key{0, &owner}, mark, 1, item, &owner.words);
    };
    const uint32_t item = read(0);
    ASSERT_EQ(item, read(item));
    for (int round = 0; round < 3; ++round) {
      for (size_t i : c.changed) Depend_PrimaryChanged(ids[i]);
      Settle();
      ASSERT_EQ(round + 1, owner.calls);
      ASSERT_EQ(item, read(item));
    }
    for (uint32_t id : ids) EXPECT_EQ(1u, Depend_ReaderEntries(id));
  }
}

// The same ids in any order, repeats and runs: one read set, so the item is renewed every time.
TEST_F(DependTest, TheSameIdsInAnyOrderRenewTheSameItem) {
  std::vector<uint32_t> v(4);
  for (uint32_t& id : v) id = Temporary();
  std::sort(v.begin(), v.end());
  const std::vector<std::vector<uint32_t>> kOrders = {
      {v[3], v[0], v[1], v[2]},         // one id before an ascending run
      {v[0], v[1], v[2], v[3]},         // ascending
      {v[2], v[3], v[0], v[1]},         // two runs
      {v[1], v[2], v[3], v[0], v[1]},   // two runs and a repeat
      {v[3], v[2], v[1], v[0]},         // descending
      {v[0], v[3], v[1], v[3], v[2]},   // runs of two with a repeat
  };
  Renewer owner;
  const uint32_t item = owner.Read({v[0], v[1], v[2], v[3]}, 0);
  for (const auto& order : kOrders) {
    uint32_t mark = Depend_ReadMark();
    for (uint32_t id : order) Depend_Read(id);
    EXPECT_EQ(item, owner.RenewItem(Depend_Key{0, &owner}, mark, 1, item));
  }
  for (uint32_t id : v) EXPECT_EQ(1u, Depend_ReaderEntries(id));
}

// Reads moved aside and put back register as if they had stayed, a nested range among them; dropped
// reads register nowhere.
TEST_F(DependTest, ReadsTakenAsideComeBackWholeAndDroppedOnesAreGone) {
  uint32_t a = Temporary(), b = Temporary(), c = Temporary(), d = Temporary(), e = Temporary();
  Renewer owner;
  const uint32_t outer = Depend_ReadMark();
  Depend_Read(a);
  const uint32_t inner = Depend_ReadMark();
  Depend_Read(b);
  const uint32_t nested = Depend_ReadMark();
  for (uint32_t id : {c, d, b}) Depend_Read(id);
  Depend_CollectReads(nested);
  std::vector<uint32_t> aside;
  Depend_TakeReads(inner, aside);
  EXPECT_EQ(inner, Depend_ReadMark());
  EXPECT_EQ(3u, aside.size());   // b, then the nested range's pair
  Depend_Read(e);
  Depend_DropReads(inner);
  EXPECT_EQ(inner, Depend_ReadMark());
  Depend_PutReads(aside);
  ASSERT_NE(0u, owner.RenewItem(Depend_Key{0, &owner}, outer, 1, 0));
  for (uint32_t id : {a, b, c, d}) EXPECT_EQ(1u, Depend_ReaderEntries(id)) << id;
  EXPECT_EQ(0u, Depend_ReaderEntries(e));
  EXPECT_EQ(outer, Depend_ReadMark());
}


TEST_F(DependTest, ChangesFindTheReadersEveryRegistrationWouldHaveLeft) {
  // Against a model that adds every recalculated node to the lists of all
  // the ids it reads: 16 nodes over 8 ids, whose reads change now and then
  // (new reads take effect at the node's next recalculation), and one or two
  // ids changed at each step; each step must recalculate exactly the nodes
  // the model finds in the changed ids' lists.
  constexpr uint32_t kNodes = 16, kIds = 8;
  uint32_t ids[kIds];
  for (uint32_t& id : ids) id = Temporary();
  uint32_t seed = 12345;
  auto next = [&seed](uint32_t range) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % range;
  };
  auto randomReads = [&] {
    std::vector<uint32_t> reads;
    for (uint32_t k = 0; k < kIds; ++k)
      if (next(3) == 0) reads.push_back(ids[k]);
    return reads;
  };
  Graph graph;
  std::map<uint32_t, std::set<char>> lists;   // the model: id -> nodes in its list
  for (uint32_t n = 0; n < kNodes; ++n) {
    std::vector<uint32_t> reads = randomReads();
    if (reads.empty()) reads.push_back(ids[n % kIds]);   // a node is registered with reads
    Graph::Node& node = graph.Add(static_cast<char>('A' + n), reads);
    for (uint32_t id : node.inputs) lists[id].insert(node.name);
  }
  for (int step = 0; step < 400; ++step) {
    for (Graph::Node& node : graph.nodes)
      if (next(4) == 0) node.inputs = randomReads();
    std::set<uint32_t> changed{ids[next(kIds)]};
    if (next(2) == 0) changed.insert(ids[next(kIds)]);
    std::set<char> expected;
    for (uint32_t id : changed) {
      expected.insert(lists[id].begin(), lists[id].end());
      lists[id].clear();
    }
    for (Graph::Node& node : graph.nodes)
      if (expected.count(node.name))
        for (uint32_t id : node.inputs) lists[id].insert(node.name);
    for (uint32_t id : changed) Depend_PrimaryChanged(id);
    std::string all;
    for (const std::string& part : RunSteps(graph)) all += part;
    std::sort(all.begin(), all.end());
    ASSERT_EQ(std::string(expected.begin(), expected.end()), all) << step;
  }
}

TEST_F(DependTest, EveryReaderIsFoundThroughTheIndexGrowthAndRemovals) {
  // 600 nodes, each reading an id of its own (one per block of 15, spread
  // over the id space so that the table grows and its probe runs meet), one
  // of 40 dense ids, and a hub that all read. Then half of them stop reading
  // their own id, in a scattered order, so that lines are freed inside runs;
  // every other id must still reach exactly its readers.
  constexpr uint32_t kNodes = 600;
  Graph graph;
  std::vector<uint32_t> own(kNodes);
  const uint32_t hub = 4194967295u;
  for (uint32_t k = 0; k < kNodes; ++k) own[k] = k % 2 ? 1 + 15 * k : 4194967294u - 15 * k;
  for (uint32_t k = 0; k < kNodes; ++k) graph.Add('n', {own[k], 1000000 + k % 40, hub});
  // An item number with the top bit set: the only reader of one id, one of many of others.
  const uint32_t high = 0x80000005u;
  const uint32_t alone = 999;
  graph.nodes.push_back(Graph::Node{'h', {alone, 1000000, hub}});
  uint32_t mark = Depend_ReadMark();
  for (uint32_t id : graph.nodes.back().inputs) Depend_Read(id);
  ASSERT_TRUE(graph.RegisterItem(Graph::KeyOf(graph.nodes.back()), mark, 1, high));

  std::vector<uint32_t> dropped;
  for (uint32_t k = 0; k < kNodes / 2; ++k) dropped.push_back((k * 367) % kNodes);
  for (uint32_t k : dropped) {
    graph.nodes[k].inputs.erase(graph.nodes[k].inputs.begin());
    graph.numbers.clear();
    EXPECT_EQ("n", Changed(graph, {own[k]})) << k;
    EXPECT_EQ(0u, Depend_ReaderEntries(own[k])) << k;
  }
  for (uint32_t k = 0; k < kNodes; ++k) {
    bool gone = std::find(dropped.begin(), dropped.end(), k) != dropped.end();
    EXPECT_EQ(gone ? 0u : 1u, Depend_ReaderEntries(own[k])) << k;
  }
  EXPECT_EQ("h" + std::string(kNodes / 40, 'n'), Changed(graph, {1000000}));
  graph.numbers.clear();
  EXPECT_EQ("h", Changed(graph, {alone}));
  EXPECT_EQ(std::vector<uint32_t>{high}, graph.numbers);
  for (uint32_t k = 0; k < kNodes; k += 7) {
    if (std::find(dropped.begin(), dropped.end(), k) != dropped.end()) continue;
    graph.numbers.clear();
    EXPECT_EQ("n", Changed(graph, {own[k]})) << k;
    EXPECT_EQ(std::vector<uint32_t>{k + 1}, graph.numbers) << k;
  }
  graph.numbers.clear();
  EXPECT_EQ("h" + std::string(kNodes, 'n'), Changed(graph, {hub}));   // highest item first
  std::vector<uint32_t> numbers = graph.numbers;
  std::sort(numbers.begin(), numbers.end());
  EXPECT_EQ(kNodes + 1, std::unique(numbers.begin(), numbers.end()) - numbers.begin());
  EXPECT_EQ(high, numbers.back());
}

TEST_F(DependTest, QueuedLevelsRunLowestFirstAndHighestItemFirst) {
  Graph graph;
  uint32_t id = Temporary();
  for (char name : std::string("abcde")) graph.Add(name, {id});
  // Items 1..5: a at 2 and 0, d at 1, b and e at 0, c requeued twice at 1.
  uint32_t at0[] = {1, 2, 5};
  uint32_t at1[] = {4};
  uint32_t at2[] = {1};
  Depend_QueueItems(2, at2);
  Depend_QueueItems(1, at1);
  Depend_QueueItems(0, at0);
  Depend_RequeueItem(3, 1);
  Depend_RequeueItem(3, 1);
  EXPECT_FALSE(Depend_Flush());
  EXPECT_EQ("eba" "dcc" "a", Changed(graph, {}));
  EXPECT_TRUE(Depend_Flush());
}

TEST_F(DependTest, ChangesMadeAtALevelQueueTheirReadersOneLevelUp) {
  Graph graph;
  uint32_t a = Temporary(), x = Temporary();
  graph.Add('r', {x});
  graph.Add('s', {a}, x);
  Graph::Node& late = graph.nodes.emplace_back(Graph::Node{'l', {}});
  graph.ScheduleItem(Graph::KeyOf(late), 1);
  // s at level 0 changes x: its reader r (item 1) joins l (item 3) at level 1.
  EXPECT_EQ("slr", Changed(graph, {a}));
}

TEST_F(DependTest, PassesEndAfterTheItemBeyond50MsAndStepsAfterThePassBeyond500Ms) {
  struct Case {
    uint32_t costMs;
    int items;
    std::vector<size_t> perStep;
  } cases[] = {
      {0, 30, {30}},
      {20, 30, {27, 3}},   // passes of 3 items (60 ms); the ninth ends at 540 ms
      {50, 15, {12, 3}},   // 50 ms goes on, 100 ms ends a pass; 500 ms goes on, 600 ms ends the step
      {51, 12, {10, 2}},   // one item a pass
      {600, 3, {1, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.costMs);
    Depend_Start();
    Graph graph;
    uint32_t id = Temporary();
    for (int i = 0; i < c.items; ++i) graph.Add('i', {id}).costMs = c.costMs;
    Depend_PrimaryChanged(id);
    std::vector<size_t> perStep;
    for (const std::string& step : RunSteps(graph)) perStep.push_back(step.size());
    EXPECT_EQ(c.perStep, perStep);
  }
}

TEST_F(DependTest, AnItemThatRunsTooLongStaysQueuedWithItsOldRecord) {
  Graph graph;
  uint32_t a = Temporary(), abandoned = Temporary();
  graph.Add('p', {a});
  Graph::Node& slow = graph.Add('s', {a});
  graph.Add('q', {a});
  slow.tooLong = 1;
  slow.abandoned = abandoned;
  slow.act = [](Depend_Key&, int32_t& value) {
    value = 7;
    return false;
  };
  const Depend_Item before = Depend_ItemAt(0).items[1];
  Depend_PrimaryChanged(a);
  // q, then s gives up and ends the step; s comes back at the same level.
  EXPECT_TRUE(Depend_Recalculate());
  EXPECT_EQ("qs", graph.log);
  const Depend_Item& record = Depend_ItemAt(0).items[1];
  EXPECT_EQ(before.value, record.value);
  EXPECT_EQ(before.key, record.key);
  EXPECT_EQ(1u, Depend_ReadMark());  // the abandoned reads are gone
  EXPECT_EQ(std::vector<std::string>({"sp"}), RunSteps(graph));
  EXPECT_EQ(7, record.value);
  // The abandoned reads were never registered.
  EXPECT_EQ("", Changed(graph, {abandoned}));
  EXPECT_EQ("qsp", Changed(graph, {a}));
}

TEST_F(DependTest, OwnersRenumberAndKillTheirItems) {
  Graph graph;
  uint32_t a = Temporary();
  Graph::Node& moved = graph.Add('m', {a});
  Graph::Node& killed = graph.Add('k', {a});
  graph.Add('s', {a});
  moved.act = [](Depend_Key& key, int32_t& value) {
    key.number = 40;
    value = 5;
    return true;
  };
  killed.act = [](Depend_Key& key, int32_t&) {
    key.object = nullptr;
    return false;
  };
  EXPECT_EQ("skm", Changed(graph, {a}));
  EXPECT_EQ(std::vector<uint32_t>({3, 2, 1}), graph.numbers);
  // The killed record: owner 0. The old record of the moved one is unchanged;
  // the new number 4 holds its new key and value.
  const Depend_ItemPage& page = Depend_ItemAt(0);
  EXPECT_EQ(0u, page.items[1].owner);
  EXPECT_EQ(0u, page.items[0].key.number);
  EXPECT_EQ(1, page.items[0].value);
  EXPECT_EQ(graph.Number(), page.items[3].owner);
  EXPECT_EQ(40u, page.items[3].key.number);
  EXPECT_EQ(5, page.items[3].value);
  // The dead item is dropped; the moved one comes back under its new number.
  moved.act = nullptr;
  graph.numbers.clear();
  EXPECT_EQ("ms", Changed(graph, {a}));
  EXPECT_EQ(std::vector<uint32_t>({4, 3}), graph.numbers);
}

TEST_F(DependTest, ItemsOfADestroyedOwnerAreSkipped) {
  uint32_t a = Temporary();
  Graph kept;
  kept.Add('k', {a});
  {
    Graph gone;
    gone.Add('g', {a});
  }
  EXPECT_EQ("k", Changed(kept, {a}));
}

TEST_F(DependTest, ItemRecordsPagesAndFlags) {
  Graph graph;
  int key = 0;
  graph.SetItem(17, -3, {9, &key});
  const Depend_Item& record = Depend_ItemAt(1).items[0];
  EXPECT_EQ(graph.Number(), record.owner);
  EXPECT_EQ(-3, record.value);
  EXPECT_EQ(9u, record.key.number);
  EXPECT_TRUE(Depend_ItemAt(1).dirty);
  // Nothing read since the mark: no item.
  EXPECT_FALSE(graph.RegisterItem({1, &key}, Depend_ReadMark(), 1, 0));
  EXPECT_EQ(0u, Depend_ItemAt(0).items[0].owner);

  struct Case {
    uint32_t flags, mask;
    bool added;
    uint32_t after;
  } cases[] = {{3, 1, false, 3}, {2, 1, true, 3}, {0, 6, true, 6}};
  for (const Case& c : cases) {
    Graph owner;
    if (c.flags) owner.SetFlags(c.flags);
    EXPECT_EQ(c.added, owner.SetFlags(c.mask)) << c.flags;
    EXPECT_EQ(c.after, owner.Flags());
  }
  Graph other;
  EXPECT_GT(other.Number(), graph.Number());
  EXPECT_EQ(&other, Depend::Find(other.Number()));
}

TEST_F(DependTest, ScheduledItemsRunAtTheirLevel) {
  Graph graph;
  uint32_t a = Temporary();
  graph.Add('r', {a});
  Graph::Node& first = graph.nodes.emplace_back(Graph::Node{'f', {}});
  Graph::Node& late = graph.nodes.emplace_back(Graph::Node{'l', {}});
  graph.ScheduleItem(graph.KeyOf(late), 3);
  graph.ScheduleItem(graph.KeyOf(first), 0);
  const Depend_Item& scheduled = Depend_ItemAt(0).items[1];
  EXPECT_EQ(3, scheduled.value);
  EXPECT_EQ(&late, scheduled.key.object);
  EXPECT_EQ("fl", Changed(graph, {}));
  EXPECT_EQ("r", Changed(graph, {a}));
}

TEST_F(DependTest, StartablesRunBeforeThePropagation) {
  uint32_t a = Temporary();
  struct Source : Startable {
    uint32_t id = 0;
    void Start() override { Depend_PrimaryChanged(id); }
  } source;
  source.id = a;
  Graph graph;
  graph.Add('r', {a});
  Startable_RequestStart();
  EXPECT_EQ("r", Changed(graph, {}));
  Startable_RequestStart();
  EXPECT_FALSE(Depend_Flush());
  EXPECT_EQ("r", Changed(graph, {}));
}

TEST_F(DependTest, TheFirstChangeRequestsAStepAndEveryPropagationClearsTheMemo) {
  Setup_SetRunHooks(CountStep, nullptr);
  Depend_SetRecnoCacheClear(CountClear);
  stepRequests = memoClears = 0;
  Depend_Propagate(0);
  EXPECT_EQ(0, memoClears);  // no changed list
  uint32_t a = Temporary();
  Depend_PrimaryChanged(a);
  Depend_PrimaryChanged(a);
  EXPECT_EQ(1, stepRequests);
  EXPECT_TRUE(Depend_Flush());  // nobody reads a: nothing queued, the memo cleared all the same
  EXPECT_EQ(1, memoClears);
  Depend_PrimaryChanged(a);
  EXPECT_EQ(2, stepRequests);
}

TEST_F(DependTest, StoredDependantsAreGatheredOnceFromTheirChain) {
  Graph graph;
  uint32_t other = Temporary();
  for (char name : std::string("abc")) graph.Add(name, {other});
  const uint32_t id = 70;  // block 1, entry 5
  // Two blocks: items {3} then {1}.
  auto block = [](uint32_t next, uint32_t delta) {
    uint32_t reference = Store_NewBlock(0, 8, true);
    Writable& writer = Store_WriteBlock(0, reference, 6, true);
    writer.WriteNatural(next);
    Compact_Write(1, writer);
    Compact_Write(delta, writer);
    return reference;
  };
  uint32_t second = block(0, 1);
  uint32_t first = block(second, 3);
  Depend_GetStore()->primaries.Insert(Record_Natural(1)).blocks[5] = first;
  EXPECT_EQ("ca", Changed(graph, {id}));
  EXPECT_EQ(0u, Depend_GetStore()->primaries.Find(Record_Natural(1))->blocks[5]);
  EXPECT_EQ("", Changed(graph, {id}));
}

// ---------------------------------------------------------------------------
// Primary ids, collections, the closed states

TEST_F(DependTest, TemporaryIdsCountDownAndRestartAtEveryCollection) {
  for (uint32_t round = 0; round < 2; ++round) {
    EXPECT_EQ(4194967295u, Temporary());
    EXPECT_EQ(4194967294u, Temporary());
    EXPECT_EQ(round + 1, Depend_NewPrimary(false));  // persistent ids go on
    Collect();
  }
}

TEST_F(DependTest, ACollectionDropsItemsReadsAndLevels) {
  Graph graph;
  uint32_t a = Temporary(), b = Temporary();
  graph.Add('x', {a});
  graph.Add('y', {a});
  uint32_t queued[] = {1};
  Depend_QueueItems(4, queued);
  Depend_Read(b);
  uint32_t mark = Depend_ReadMark();
  for (uint32_t id : {a, b, a}) Depend_Read(id);
  Depend_CollectReads(mark);  // a range: the pool holds three words
  Depend_PrimaryChanged(b);

  Depend_Collect();
  // The dirty page went to "DEPEND-T"; a reopening before the commit would take it back.
  EXPECT_EQ(1u, Depend_GetStore()->secondaries.Count());
  Depend_SetClosedState(0);
  EXPECT_EQ(graph.Number(), Depend_ItemAt(0).items[1].owner);
  EXPECT_FALSE(Depend_ItemAt(0).dirty);
  Collect();

  EXPECT_EQ(0u, Depend_GetStore()->secondaries.Count());
  EXPECT_EQ(1u, Depend_ReadMark());
  EXPECT_FALSE(Depend_IsScratchOversized());
  EXPECT_TRUE(Depend_Flush());
  EXPECT_EQ("", Changed(graph, {a}));
  // The first new item is number 1 again, on a zeroed page.
  graph.numbers.clear();
  graph.Add('z', {a});
  EXPECT_EQ(0u, Depend_ItemAt(0).items[1].owner);
  EXPECT_EQ("z", Changed(graph, {a}));
  EXPECT_EQ(std::vector<uint32_t>({1}), graph.numbers);
  // The next range starts at the pool's beginning again.
  mark = Depend_ReadMark();
  for (uint32_t id : {a, b, a}) Depend_Read(id);
  EXPECT_EQ((uint64_t{3} << 32) | 1, Depend_CollectReads(mark));
}

TEST_F(DependTest, CloseSavesTheCounterAndForgetsTheReaders) {
  Graph graph;
  uint32_t a = Temporary();
  graph.Add('x', {a});
  EXPECT_EQ(1u, Depend_NewPrimary(false));
  Depend_Close();
  EXPECT_EQ("", Changed(graph, {a}));
  Depend_LoadLastPrimary();
  EXPECT_EQ(2u, Depend_NewPrimary(false));
}

// Persistent ids continue in the next process; the stores are constructed
// in the same order in every run.
TEST(DependRestart, PersistentIdsContinueInTheNextProcess) {
  TempDataDir dir;
  // A run: starts, hands out `count` persistent ids, idles and stops;
  // exits 0 when the first one was `expected`.
  auto run = [](uint32_t count, uint32_t expected) {
    Run_SetDataFileStamp(4103);
    Persist_Start();
    Depend_Start();
    Depend_LoadLastPrimary();
    uint32_t first = 0;
    for (uint32_t i = 0; i < count; ++i) {
      uint32_t id = Depend_NewPrimary(false);
      if (i == 0) first = id;
    }
    Depend_SaveLastPrimary();
    Store_UnlockDataFile();
    Store_FlushAll();
    Depend_Close();
    Collect();
    Depend_Destroy();
    Persist_Stop();
    _exit(count == 0 || first == expected ? 0 : 1);
  };
  EXPECT_EXIT(run(1, 1), testing::ExitedWithCode(0), "");
  EXPECT_EXIT(run(3, 2), testing::ExitedWithCode(0), "");
  EXPECT_EXIT(run(0, 0), testing::ExitedWithCode(0), "");
  EXPECT_EXIT(run(1, 5), testing::ExitedWithCode(0), "");
}

// ---------------------------------------------------------------------------
// Fatal paths

using DependDeathTest = DependTest;

TEST_F(DependDeathTest, BrokenReadsStopTheProcess) {
  int key = 0;
  struct Case {
    const char* name;
    std::function<void()> run;
    const char* error;
  } cases[] = {
      {"read of id 0", [] { Depend_Read(0); }, "Error #7de1256"},
      {"read of an id that wraps", [] { Depend_Read(4194967296u); }, "Error #6de1258"},
      {"last read of an empty stack", [] { Depend_LastRead(); }, "Error #7de1248"},
      {"last read of a range word", [] { Depend_ReadSet(1, 3); Depend_LastRead(); }, "Error #7de1248"},
      {"a lone range word replayed", [] { Depend_ReadSet(5, 0); }, "Error #7de1275"},
      {"a mixed pair replayed", [] { Depend_ReadSet(kWord + 5, 3); }, "Error #7de1273"},
      {"a mark beyond the stack", [] { Depend_CollectReads(2); }, "Error #7de1299"},
      {"a scope ending inside a range", [] { Depend_ReadSet(1, 3); Depend_CollectReads(2); }, "Error #7de1313"},
      {"a range word before a primary word",
       [] { Depend_ReadSet(1, 3); Depend_Read(5); Depend_CollectReads(2); }, "Error #7de1315"},
      {"a range beyond the pool", [&] { Graph g; Depend_ReadSet(1, 3); g.RegisterItem({0, &key}, 1, 1, 0); },
       "Error #7de1363"},
      {"a range that ends before it starts",
       [&] { Graph g; Depend_ReadSet(5, 3); g.RegisterItem({0, &key}, 1, 1, 0); }, "Error #7de1375"},
      {"a scope ending inside a range, registered",
       [&] { Graph g; Depend_ReadSet(1, 3); g.RegisterItem({0, &key}, 2, 1, 0); }, "Error #7de1384"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_DEATH(c.run(), c.error);
  }
}

TEST_F(DependDeathTest, BrokenItemsAndStatesStopTheProcess) {
  int key = 0;
  struct Case {
    const char* name;
    std::function<void()> run;
    const char* error;
  } cases[] = {
      {"register with a null key", [] { Graph g; Depend_Read(5); g.RegisterItem({1, nullptr}, 1, 1, 0); },
       "Error #7de1583"},
      {"set with a null key", [] { Graph g; g.SetItem(0, 1, {1, nullptr}); }, "Error #7de1583"},
      {"schedule with a null key", [] { Graph g; g.ScheduleItem({1, nullptr}, 0); }, "Error #7de1583"},
      {"renumber with a null key",
       [] {
         Graph g;
         uint32_t a = Depend_NewPrimary(true);
         g.Add('n', {a}).act = [](Depend_Key& k, int32_t&) {
           k.object = nullptr;
           return true;
         };
         Depend_PrimaryChanged(a);
         Depend_Recalculate();
       },
       "Error #7de1832"},
      {"a page no item number reaches", [] { Depend_ItemAt(1u << 28); }, "Error #7de486"},
      {"a page while closed", [] { Depend_Collect(); Depend_ItemAt(0); }, "Error #7de540"},
      {"an item while closed", [&] { Graph g; Depend_Collect(); g.SetItem(0, 1, {1, &key}); }, "Error #7de540"},
      {"a collection while closed", [] { Depend_Collect(); Depend_SetClosedState(8); Depend_Collect(); },
       "Error #7de2258"},
      {"a closed state while open", [] { Depend_SetClosedState(3); }, "Error #7de2297"},
      {"closed again after reopening",
       [] { Depend_Collect(); Depend_SetClosedState(0); Depend_SetClosedState(8); }, "Error #7de2297"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_DEATH(c.run(), c.error);
  }
}

}  // namespace
