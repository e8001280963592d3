// Equal and project bags loaded from bytecode over free bags: every run-time kind's walk, its starts and
// bounds, and the range and intersection patterns the loader rewrites, run end to end.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "objects/bytecode.h"
#include "objects/equalba.h"
#include "objects/intersba.h"
#include "objects/loaded.h"
#include "objects/loader.h"
#include "objects/projecba.h"
#include "objects/sequenba.h"
#include "objects/sharing.h"
#include "runtime/bagapps.h"
#include "runtime/bags.h"
#include "runtime/columns.h"
#include "runtime/equalba_e.h"
#include "runtime/projecba_e.h"
#include "support/loading.h"

namespace {

// "Items": naturals, "Pairs": pairs of naturals, both in the global group, which U (node 5) names.
// L is 2 (node 8) or the range (2, 5) (node 11). The labelled nodes are the bags under test.
constexpr const char* kApplication = R"(
  g: node 16
  n: node 18
  p: node 23 ref n ref n
  items: node 142 ref g ref n str "Items"
  pairs: node 142 ref g ref p str "Pairs"
  self: node 81 ref g
  kf: node 88 ref p
  ks: node 89 ref p
  two: node 84 ref g ref n nat 2
  lo: node 84 ref g ref n nat 2
  hi: node 84 ref g ref n nat 5
  range: node 87 ref p ref lo ref hi
  nself: node 81 ref n
  head: node 150 ref pairs ref kf ref two ref self
  heads: node 150 ref pairs ref kf ref range ref self
  selfs: node 150 ref items ref nself ref range ref self
  sorted: node 150 ref pairs ref ks ref two ref self
  firsts: node 148 ref pairs ref kf
  tails: node 148 ref head ref ks
  seconds: node 148 ref pairs ref ks
  again: node 150 ref pairs ref ks ref two ref self
  b: node 17
  s: node 20
  mark: node 86 ref p ref s str "__IN_INTERSECTION__"
  eq: node 99 ref b ref ks ref mark
  nul: node 64 ref p ref n
  cond: node 77 ref eq ref ks ref nul
  marked: node 148 ref pairs ref cond
  glob: node 142 ref n ref g str "Glob"
  seven: node 84 ref g ref n nat 7
  mapped: node 148 ref glob ref seven
  zero: node 84 ref g ref n nat 0
  nokey: node 150 ref pairs ref kf ref zero ref self
  nog: node 64 ref g ref g
  nogroup: node 150 ref pairs ref kf ref two ref nog
)";

// Node numbers of the labelled bags.
constexpr uint32_t kItems = 3, kPairs = 4, kHead = 13, kHeads = 14, kSelfs = 15, kSorted = 16, kFirsts = 17,
                   kTails = 18, kSeconds = 19, kAgain = 20, kMarked = 27, kMapped = 30,
                   kNoKey = 32, kNoGroup = 34;

// Loads a description with the sharing phase open (select, equal and conditional columns are shareable).
class LoadedBagTest : public SorterBagTest {
 protected:
  void SetUp() override {
    SorterBagTest::SetUp();
    Shareable_OpenPhase();
  }
  void TearDown() override {
    Unload();
    Shareable_ClosePhase();
    SorterBagTest::TearDown();
  }
  // Deletes what LoadApplication loaded, so that the next case may load another application.
  void Unload() {
    Preparable_PrepareAll();   // forgets the simple flavours before they go
    DeleteLoadedRunTimes();
    ZuvTest_DeleteLoaded();
    objects_.clear();
  }
  void LoadApplication(const char* description) {
    ASSERT_TRUE(ZuvTest_ReadTier(description, dir_.File("app.tier"), code_));
    ZuvTest_LoadNodes(code_);
    ASSERT_FALSE(code_.Failed());
    for (uint32_t node = 0; node < 60; ++node) objects_.push_back(Loader_Object(node));
    Loader_End();
  }
  BagRunTime* RunOf(uint32_t node) { return BagRunTime_Of(objects_.at(node)->AsBag(), {}); }
  HolderRunTime_Base* Naturals() { return ColumnRunTime_HolderRunTime(objects_.at(1)->AsHolder()); }
  HolderRunTime_Base* PairHolder() { return ColumnRunTime_HolderRunTime(objects_.at(2)->AsHolder()); }
  Recno_Ref N(uint32_t n) { return Naturals()->MakeNatural(n); }
  Recno_Ref P(uint32_t a, uint32_t b) { return PairHolder()->MakePair(N(a), N(b)); }
  static std::string Text(HolderRunTime_Base* holder, const Recno_Ref& item) {
    if (holder->GetKind() != 7) return std::to_string(item->ConstantValue());
    return "(" + std::to_string(holder->GetFirst(item)->ConstantValue()) + "," +
           std::to_string(holder->GetSecond(item)->ConstantValue()) + ")";
  }
  // The group's items from the start on, through the cursor, as text; every state must be 1.
  static std::string Items(BagRunTime* bag, const Recno_Ref& group, const Recno_Ref& start = nullptr) {
    std::string text;
    BagRunTime_Triple triple = bag->NewCursor(group, start);
    EXPECT_EQ(1, triple.state);
    EXPECT_EQ(static_cast<bool>(triple.item), static_cast<bool>(triple.cursor));
    for (Recno_Ref item = triple.item; item;) {
      if (!text.empty()) text += " ";
      text += Text(bag->GetElementHolder(), item);
      int32_t state = 0;
      item = triple.cursor->Next(nullptr, state);
      EXPECT_EQ(1, state);
    }
    return text;
  }
  // The first item, then what a feed offers, as text.
  static std::string Fed(BagRunTime* bag, const Recno_Ref& group) {
    BagRunTime_Triple triple = bag->NewCursor(group, nullptr);
    if (!triple.item) return "";
    std::string text = Text(bag->GetElementHolder(), triple.item);
    for (const Recno_Ref& item : BagRunTime_LimitedParcel::Collect(*triple.cursor, nullptr))
      text += " " + Text(bag->GetElementHolder(), item);
    return text;
  }
  Recno_Ref Global() { return RunOf(kItems)->GetGroupHolder()->GetGlobal(); }
  void InsertPairs(const std::vector<std::pair<uint32_t, uint32_t> >& pairs) {
    for (auto [a, b] : pairs) RunOf(kPairs)->Insert(P(a, b), Global());
  }

  ByteCode code_;
  std::vector<Object*> objects_;
};

using EqualBagTest = LoadedBagTest;

TEST_F(EqualBagTest, EachKeyShapeChoosesItsKind) {
  LoadApplication(kApplication);
  struct Case {
    uint32_t node;
    int kind;
  } cases[] = {{kHead, -9}, {kHeads, -29}, {kSelfs, -81}, {kSorted, -1}};
  for (const Case& c : cases) EXPECT_EQ(c.kind, EqualBag_Kind(*objects_[c.node]->AsBag())) << c.node;
  // The general kind's bags were built with the sort-type holder, the others without.
  EXPECT_EQ(nullptr, objects_[kHead]->AsBag()->AsEqual()->SortType());
  EXPECT_EQ("16-SORTERTYPE", objects_[kSorted]->AsBag()->AsEqual()->SortType()->GetName());
  EXPECT_TRUE(objects_[kHead]->AsBag()->IsSingleHead());
  EXPECT_FALSE(objects_[kHeads]->AsBag()->IsSingleHead());
  EXPECT_TRUE(objects_[kHead]->AsBag()->IsDisjoint());   // one group
}

TEST_F(EqualBagTest, AHeadScanGivesThePairsWithTheKeyFromWhereverItStarts) {
  LoadApplication(kApplication);
  InsertPairs({{1, 1}, {2, 1}, {2, 2}, {3, 1}});
  BagRunTime* head = RunOf(kHead);
  EXPECT_EQ("(2,1) (2,2)", Items(head, Global()));
  EXPECT_EQ("", Items(head, Global(), P(3, 1)));          // a start past the key
  EXPECT_EQ("(2,1) (2,2)", Items(head, Global(), P(1, 9)));   // a start before it
  EXPECT_EQ("(2,2)", Items(head, Global(), P(2, 2)));
  EXPECT_EQ("(2,1) (2,2)", Fed(head, Global()));          // the feed stops at the first other key
  // Next with a start item: at or after it, while the key holds.
  BagRunTime_Triple triple = head->NewCursor(Global(), nullptr);
  int32_t state = 0;
  EXPECT_EQ("(2,2)", Text(PairHolder(), triple.cursor->Next(P(2, 2), state)));
  EXPECT_EQ(nullptr, triple.cursor->Next(P(3, 1), state).Get());
  EXPECT_EQ(1, state);
  EXPECT_EQ(1, head->GetLevel());   // L's 0 plus the free bag's 1
}

TEST_F(EqualBagTest, ANullGroupOrValueGivesNoItems) {
  LoadApplication(kApplication);
  InsertPairs({{1, 1}, {2, 1}});
  EXPECT_EQ("", Items(RunOf(kNoKey), Global()));     // L's natural 0 is null
  EXPECT_EQ("", Items(RunOf(kNoGroup), Global()));   // U gives no source group
}

// A mask reaches the operands once; the general kind passes it on through the sorter.
TEST_F(EqualBagTest, FlagsReachTheSourceThroughEveryKind) {
  LoadApplication(kApplication);
  auto flags = [&](uint32_t node) { return static_cast<FreeBag_Adaptor*>(RunOf(node))->Flags(); };
  RunOf(kHead)->SetFlags(1);
  EXPECT_EQ(1u, flags(kPairs));
  RunOf(kSorted)->SetFlags(2);
  EXPECT_EQ(3u, flags(kPairs));
  Sorter<-1>* sorter =
      static_cast<BagRunTime_Adaptor<EqualBag_RunTime<-1> >*>(RunOf(kSorted))->Implementation().GetSorter();
  EXPECT_EQ(2u, sorter->Flags());
  RunOf(kAgain)->SetFlags(2);   // the shared sorter has the bit: it goes no further
  RunOf(kFirsts)->SetFlags(4);
  EXPECT_EQ(7u, flags(kPairs));
}

TEST_F(EqualBagTest, RangeScansStopAtTheUpperBound) {
  LoadApplication(kApplication);
  InsertPairs({{1, 1}, {2, 1}, {2, 2}, {3, 1}, {6, 1}});
  for (uint32_t item : {1u, 2u, 4u, 5u, 7u}) RunOf(kItems)->Insert(N(item), Global());
  BagRunTime* heads = RunOf(kHeads);
  EXPECT_EQ("(2,1) (2,2) (3,1)", Items(heads, Global()));
  EXPECT_EQ("(3,1)", Items(heads, Global(), P(3, 1)));               // inside the range
  EXPECT_EQ("(2,1) (2,2) (3,1)", Items(heads, Global(), P(1, 1)));   // below it
  EXPECT_EQ("", Items(heads, Global(), P(6, 1)));                    // above it
  EXPECT_EQ("(2,1) (2,2) (3,1)", Fed(heads, Global()));
  BagRunTime* selfs = RunOf(kSelfs);
  EXPECT_EQ("2 4 5", Items(selfs, Global()));   // 7 is in B, past the bound
  EXPECT_EQ("4 5", Items(selfs, Global(), N(3)));
  EXPECT_EQ("", Items(selfs, Global(), N(6)));
  EXPECT_EQ("2 4 5", Fed(selfs, Global()));
  // A first item past the bound: no item and no cursor.
  RunOf(kItems)->Remove(N(2), Global());
  RunOf(kItems)->Remove(N(4), Global());
  RunOf(kItems)->Remove(N(5), Global());
  EXPECT_EQ("", Items(selfs, Global()));
}

TEST_F(EqualBagTest, TheGeneralKindReadsOneSharedSorter) {
  LoadApplication(kApplication);
  InsertPairs({{1, 1}, {2, 1}, {2, 2}, {3, 1}, {5, 2}});
  Recalculate();
  BagRunTime* sorted = RunOf(kSorted);
  EXPECT_EQ("(2,2) (5,2)", Items(sorted, Global()));
  EXPECT_EQ("(5,2)", Items(sorted, Global(), P(3, 1)));
  EXPECT_EQ("(2,2) (5,2)", Fed(sorted, Global()));
  EXPECT_EQ("(2,2) (5,2)", Items(RunOf(kAgain), Global()));
  EXPECT_EQ(1u, Sorter_Registry::Count());
  RunOf(kPairs)->Remove(P(2, 2), Global());
  Recalculate();
  EXPECT_EQ("(5,2)", Items(sorted, Global()));
  EXPECT_EQ(1, sorted->GetLevel());   // L's 0 plus 1
}

using ProjectBagTest = LoadedBagTest;

// F over the single global record keeps order and is sought back through its inverse.
TEST_F(ProjectBagTest, AnOrderKeepingFunctionMapsTheItemsAsTheyCome) {
  LoadApplication(kApplication);
  BagRunTime* glob = RunOf(28);
  glob->Insert(glob->GetElementHolder()->GetGlobal(), N(1));
  BagRunTime* mapped = RunOf(kMapped);
  EXPECT_EQ("7", Items(mapped, N(1)));
  EXPECT_EQ("7", Items(mapped, N(1), N(7)));
  EXPECT_EQ("", Items(mapped, N(2)));
}

TEST_F(ProjectBagTest, EachFunctionShapeChoosesItsKind) {
  LoadApplication(kApplication);
  struct Case {
    uint32_t node;
    int kind;
  } cases[] = {{kFirsts, -79}, {kTails, -10}, {kSeconds, -1}, {kMarked, -80}, {kMapped, -7}};
  for (const Case& c : cases) EXPECT_EQ(c.kind, ProjectBag_Kind(*objects_[c.node]->AsBag())) << c.node;
}

TEST_F(ProjectBagTest, StreamingKindsTakeComponentsInTheSourceOrder) {
  LoadApplication(kApplication);
  InsertPairs({{1, 1}, {1, 2}, {2, 1}});
  BagRunTime* firsts = RunOf(kFirsts);
  EXPECT_EQ("1 2", Items(firsts, Global()));
  EXPECT_EQ("2", Items(firsts, Global(), N(2)));
  EXPECT_EQ("1 2", Fed(firsts, Global()));
  EXPECT_NE(std::string::npos, Warnings().find(" : ProjectBag_Head 17\n"));
  InsertPairs({{2, 2}, {2, 3}});
  BagRunTime* tails = RunOf(kTails);   // over the pairs whose head is 2
  EXPECT_EQ("1 2 3", Items(tails, Global()));
  EXPECT_EQ("2 3", Items(tails, Global(), N(2)));
  EXPECT_EQ("1 2 3", Fed(tails, Global()));
  EXPECT_EQ(1, tails->GetLevel());
}

// Under the watchdog the streaming kinds answer pending: -10 still with its first item, -7 with nothing.
TEST_F(ProjectBagTest, TheWatchdogMakesTheStreamingKindsPending) {
  LoadApplication(kApplication);
  InsertPairs({{2, 1}, {2, 2}});
  BagRunTime* glob = RunOf(28);
  glob->Insert(glob->GetElementHolder()->GetGlobal(), N(1));
  Timer_Start();
  Timer_FlagTooLong();
  BagRunTime_Triple tails = RunOf(kTails)->NewCursor(Global(), N(2));
  EXPECT_EQ(-1, tails.state);
  ASSERT_TRUE(tails.item);
  EXPECT_EQ(1u, tails.item->ConstantValue());   // not repositioned at the start
  BagRunTime_Triple mapped = RunOf(kMapped)->NewCursor(N(1), nullptr);
  EXPECT_EQ(-1, mapped.state);
  EXPECT_FALSE(mapped.item);
  Timer_Stop();
  Timer_Reset();
  EXPECT_EQ("2", Items(RunOf(kTails), Global(), N(2)));
}

TEST_F(ProjectBagTest, TheGeneralKindGivesEachValueOnceInValueOrder) {
  LoadApplication(kApplication);
  InsertPairs({{1, 3}, {2, 1}, {3, 3}, {4, 2}});
  Recalculate();
  BagRunTime* seconds = RunOf(kSeconds);
  EXPECT_EQ("1 2 3", Items(seconds, Global()));
  EXPECT_EQ("2 3", Items(seconds, Global(), N(2)));
  RunOf(kPairs)->Remove(P(2, 1), Global());
  RunOf(kPairs)->Insert(P(9, 7), Global());
  Recalculate();
  EXPECT_EQ("2 3 7", Items(seconds, Global()));
  EXPECT_EQ(1, seconds->GetLevel());
}

TEST_F(ProjectBagTest, AnEphemeralBagRunsButOpensNoCursor) {
  LoadApplication(kApplication);
  EXPECT_TRUE(objects_[kMarked]->AsBag()->AsProject()->IsEphemeral());
  BagRunTime* marked = RunOf(kMarked);
  EXPECT_NE(std::string::npos, Warnings().find(" : Ephemeral ProjectBag 27\n"));
  EXPECT_NE(std::string::npos, Warnings().find(" : Running ephemeral ProjectBag 27\n"));
  EXPECT_EQ(1, marked->GetLevel());
  EXPECT_DEATH(marked->NewCursor(Global(), nullptr), "Error #6pr42");
}

// A range query as the compiler writes it: the pairs (group r, item e) of "Src" whose index is
// "__IN_RANGE__" when neither r < e's bound test fails: low(r) = r, high(r) = 6. The projection
// (node 29) becomes an equal bag of kind -81 over "Src" itself.
// An intersection (node 45): the "Right" items whose key the "Left" group holds, through a nest of
// "Left" and a projection of an "__IN_INTERSECTION__" equal bag over a nest of "Right"; node 50 the
// same through a projection whose conditional is marked.
const std::string kPatterns = std::string(kRangeQuery) + R"(
  gmark: node 86 ref n ref s str "__IN_RANGE__"
  self: node 81 ref n
  e: node 150 ref nb ref c1 ref gmark ref self
  node 148 ref e ref ks
  pp: node 23 ref p ref n
  left: node 142 ref n ref n str "Left"
  right: node 142 ref n ref n str "Right"
  gb2: node 140 ref kf ref right
  y: node 143 ref gb2 ref pp
  hks: node 89 ref pp
  hkf: node 88 ref pp
  m: node 76 ref hkf ref ks
  q: node 99 ref b ref hks ref m
  imark: node 86 ref pp ref s str "__IN_INTERSECTION__"
  inul: node 64 ref pp ref s
  zc: node 77 ref q ref imark ref inul
  pimark: node 86 ref p ref s str "__IN_INTERSECTION__"
  pself: node 81 ref p
  e2: node 150 ref y ref zc ref pimark ref pself
  proj: node 148 ref e2 ref hks
  nl: node 143 ref left ref n
  node 147 ref nl ref proj
  nul2: node 64 ref pp ref n
  q2: node 99 ref b ref zc ref imark
  c3: node 77 ref q2 ref hks ref nul2
  p2: node 148 ref y ref c3
  node 147 ref nl ref p2
)";

constexpr uint32_t kRange = 27, kIntersection = 45, kProjectedIntersection = 50;

using PatternTest = LoadedBagTest;

TEST_F(PatternTest, ARangeQueryLoadsAsAnEqualBagOverTheItemsInRange) {
  LoadApplication(kPatterns.c_str());
  auto* range = dynamic_cast<EqualBag*>(objects_.at(kRange));
  ASSERT_NE(nullptr, range);
  EXPECT_EQ("27", range->GetName());
  EXPECT_EQ(-81, EqualBag_Kind(*range));
  EXPECT_EQ("27-SELF", range->Index()->GetName());
  EXPECT_EQ("27-NEWINDEX", range->Key()->GetName());
  EXPECT_EQ("27-INDEXTYPE", range->Key()->ValueHolder()->GetName());
  EXPECT_TRUE(objects_.at(26)->AsBag()->AsEqual()->IsEphemeral());
  std::string warnings = Warnings();
  EXPECT_NE(std::string::npos, warnings.find(" : Ephemeral EqualBag 26\n"));
  EXPECT_NE(std::string::npos, warnings.find(" : Processing __IN_RANGE__ 27\n"));
  BagRunTime* src = BagRunTime_Of(objects_.at(5)->AsBag(), {});
  Recno_Ref global = src->GetGroupHolder()->GetGlobal();
  for (uint32_t item : {1u, 3u, 5u, 7u}) src->Insert(N(item), global);
  BagRunTime* bag = RunOf(kRange);
  EXPECT_EQ("3 5", Items(bag, N(2)));
  EXPECT_EQ("5", Items(bag, N(5)));
  EXPECT_EQ("", Items(bag, N(7)));   // low 7 above high 6
}

TEST_F(PatternTest, AnIntersectionPatternLoadsAsAnIntersectBag) {
  LoadApplication(kPatterns.c_str());
  auto* both = dynamic_cast<IntersectBag*>(objects_.at(kIntersection));
  ASSERT_NE(nullptr, both);
  EXPECT_TRUE(both->SameElements());
  EXPECT_EQ(objects_.at(29), both->First());    // "Left"
  EXPECT_EQ(objects_.at(30), both->Second());   // "Right"
  EXPECT_NE(std::string::npos, Warnings().find(" : Parsing INTERSECTION 45\n"));
  BagRunTime* left = BagRunTime_Of(both->First(), {});
  BagRunTime* right = BagRunTime_Of(both->Second(), {});
  for (uint32_t item : {1u, 3u, 5u}) left->Insert(N(item), N(1));
  for (uint32_t item : {2u, 3u, 5u, 7u}) right->Insert(N(item), N(1));
  Recalculate();
  EXPECT_EQ("3 5", Items(RunOf(kIntersection), N(1)));
  // The same pattern inside a projection's conditional (node 49, ephemeral): "-INTERSECT".
  auto* projected = dynamic_cast<IntersectBag*>(objects_.at(kProjectedIntersection));
  ASSERT_NE(nullptr, projected);
  EXPECT_EQ("50-INTERSECT", projected->GetName());
  EXPECT_TRUE(objects_.at(49)->AsBag()->AsProject()->IsEphemeral());
  EXPECT_EQ("3 5", Items(RunOf(kProjectedIntersection), N(1)));
}

// The node index of the last node of a description (one node a line).
uint32_t LastNode(const std::string& description) {
  uint32_t nodes = 0;
  for (size_t at = description.find("node "); at != std::string::npos; at = description.find("node ", at + 1))
    ++nodes;
  return nodes - 1;
}

// The pair-index range query in each shape the compiler writes: the index pair SX's group (its first
// column: the group r itself, or w(r) = 2), the pair it builds (p = (r, key), or np = (r, item) with the
// key read from the item), and the row that consumes the marker (the projection of a marked equal bag,
// or a projection through a marked conditional, whose then-branch takes the item or its key).
std::string PairRange(bool indirectGroup, bool itemPair, const std::string& consumer) {
  std::string hold = itemPair ? "np" : "p";
  std::string bound = itemPair ? "hkf" : "ekf";   // the group's component of the pair SX builds
  std::string key = itemPair ? "v" : "eks";       // the key's
  return R"(
  g: node 16
  n: node 18
  b: node 17
  s: node 20
  p: node 23 ref n ref n
  np: node 23 ref n ref p
  src: node 142 ref g ref p str "Src"
  z: node 90 ref n ref g
  gb: node 140 ref z ref src
  nb: node 143 ref gb ref np
  hkf: node 88 ref np
  hks: node 89 ref np
  ekf: node 88 ref p
  eks: node 89 ref p
  v: node 76 ref hks ref ekf
  two: node 84 ref n ref n nat 2
  w: node 76 ref hkf ref two
  sx: node 87 ref )" + hold + " ref " + (indirectGroup ? "w" : "hkf") + " ref " + (itemPair ? "hks" : "v") + R"(
  lowc: node 81 ref n
  highc: node 84 ref n ref n nat 6
  lowd: node 76 ref )" + bound + R"( ref lowc
  highd: node 76 ref )" + bound + R"( ref highc
  less: node 98 ref b ref p
  s1: node 87 ref p ref )" + key + R"( ref lowd
  s2: node 87 ref p ref highd ref )" + key + R"(
  d1: node 76 ref s1 ref less
  d2: node 76 ref s2 ref less
  nul: node 64 ref )" + hold + R"( ref s
  mark: node 86 ref )" + hold + R"( ref s str "__IN_RANGE__"
  c2: node 77 ref d2 ref nul ref mark
  c1: node 77 ref d1 ref nul ref c2
  x: node 76 ref sx ref c1
  xmark: node 86 ref np ref s str "__IN_RANGE__"
)" + consumer;
}

// The consumers: 148 over a marked equal bag; 148 through a marked conditional, then the item or its key.
constexpr const char* kMarkedEqual = R"(
  gmark: node 86 ref n ref s str "__IN_RANGE__"
  self: node 81 ref n
  e: node 150 ref nb ref x ref gmark ref self
  node 148 ref e ref hks
)";
constexpr const char* kMarkedItem = R"(
  q: node 99 ref b ref x ref xmark
  nul2: node 64 ref np ref p
  f: node 77 ref q ref hks ref nul2
  node 148 ref nb ref f
)";
constexpr const char* kMarkedKey = R"(
  q: node 99 ref b ref x ref xmark
  nul2: node 64 ref np ref n
  f: node 77 ref q ref v ref nul2
  node 148 ref nb ref f
)";

// The plain shape, the group and the key of the item: the projection becomes a key range scan (-29)
// over "Src", whose items are pairs (key, tail).
TEST_F(PatternTest, ARangeQueryThroughAPairIndexBecomesAKeyRangeScan) {
  std::string description = PairRange(false, false, kMarkedEqual);
  LoadApplication(description.c_str());
  uint32_t last = LastNode(description);
  auto* range = dynamic_cast<EqualBag*>(objects_.at(last));
  ASSERT_NE(nullptr, range);
  EXPECT_EQ(-29, EqualBag_Kind(*range));
  EXPECT_EQ(objects_.at(12), range->Index());   // the key of the source's pairs
  BagRunTime* src = BagRunTime_Of(objects_.at(6)->AsBag(), {});
  Recno_Ref global = src->GetGroupHolder()->GetGlobal();
  for (auto [key, tail] : std::vector<std::pair<uint32_t, uint32_t> >{{1, 1}, {3, 1}, {3, 2}, {7, 1}})
    src->Insert(src->GetElementHolder()->MakePair(N(key), N(tail)), global);
  BagRunTime* bag = RunOf(last);
  EXPECT_EQ("(3,1) (3,2)", Items(bag, N(2)));
  EXPECT_EQ("(1,1) (3,1) (3,2)", Items(bag, N(1)));
  EXPECT_EQ("", Items(bag, N(4)));
}

TEST_F(PatternTest, EveryPairIndexRangeShapeReadsTheItemsInRange) {
  struct Case {
    const char* what;
    bool indirectGroup, itemPair;
    const char* consumer;
    const char* range;       // the range bag's name after the node's
    const char* auxiliary;   // a column the rewrite registers, after the range bag's name
    const char* at1;         // the items at the groups 1 and 4
    const char* at4;
  } cases[] = {
      {"the group and the key", false, false, kMarkedEqual, "", "-NEWINDEX", "(1,1) (3,1) (3,2)", ""},
      {"the group and the item", false, true, kMarkedEqual, "", "-NEWGROUP", "(1,1) (3,1) (3,2)", ""},
      {"a group read through w", true, false, kMarkedEqual, "", "-NEWINDEX2", "(3,1) (3,2)", "(3,1) (3,2)"},
      {"the item, through w", true, true, kMarkedEqual, "", "-NEWINDEX2", "(3,1) (3,2)", "(3,1) (3,2)"},
      {"a conditional taking the item", false, true, kMarkedItem, "-RANGE", "-NEWGROUP", "(1,1) (3,1) (3,2)", ""},
      {"a conditional taking the key", false, false, kMarkedKey, "-RANGE", "-NEWINDEX", "1 3", ""},
      {"the key, through w", true, true, kMarkedKey, "-RANGE", "-NEWINDEX2", "3", "3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string description = PairRange(c.indirectGroup, c.itemPair, c.consumer);
    LoadApplication(description.c_str());
    uint32_t node = LastNode(description);
    std::string name = std::to_string(node);
    Bag* loaded = objects_.at(node)->AsBag();
    ASSERT_NE(nullptr, loaded);
    EqualBag* range = loaded->AsEqual();
    if (ProjectBag* projection = loaded->AsProject()) {   // the key of each item in range
      EXPECT_EQ(objects_.at(12), projection->Function());
      range = projection->Operand()->AsEqual();
    }
    ASSERT_NE(nullptr, range);
    EXPECT_EQ(name + c.range, range->GetName());
    EXPECT_EQ(-29, EqualBag_Kind(*range));
    EXPECT_EQ(objects_.at(12), range->Index());   // the key of the source's pairs
    bool registered = false;
    for (Object* object : Run_GetLoadedObjects())
      registered = registered || object->GetName() == range->GetName() + c.auxiliary;
    EXPECT_TRUE(registered) << c.auxiliary;
    if (c.indirectGroup) {
      EXPECT_EQ(range->GetName() + "-NEWINDEX2", range->Key()->GetName());
    }
    BagRunTime* src = BagRunTime_Of(objects_.at(6)->AsBag(), {});
    Recno_Ref global = src->GetGroupHolder()->GetGlobal();
    for (auto [key, tail] : std::vector<std::pair<uint32_t, uint32_t> >{{1, 1}, {3, 1}, {3, 2}, {7, 1}})
      src->Insert(src->GetElementHolder()->MakePair(N(key), N(tail)), global);
    EXPECT_EQ(c.at1, Items(RunOf(node), N(1)));
    EXPECT_EQ(c.at4, Items(RunOf(node), N(4)));
    Unload();
  }
}

// An intersection of "Left" (node 5) with "Right" (naturals, node 6) or "RPairs" (pairs, node 7) in
// each pattern-column shape: the nested items y = ((g, a), b) or yp = ((g, a), (b1, b2)), and a
// pattern z testing b = a or b1 = a, written directly or through a pair SZ. The case gives z's nodes
// and the row that consumes the marker.
std::string Intersection(const std::string& pattern, const std::string& consumer) {
  return R"(
  g: node 16
  n: node 18
  b: node 17
  s: node 20
  p: node 23 ref n ref n
  left: node 142 ref n ref n str "Left"
  right: node 142 ref n ref n str "Right"
  rpairs: node 142 ref n ref p str "RPairs"
  kf: node 88 ref p
  ks: node 89 ref p
  pn: node 23 ref p ref n
  pq: node 23 ref p ref p
  spn: node 23 ref n ref p
  nl: node 143 ref left ref n
  gb: node 140 ref kf ref right
  gbp: node 140 ref kf ref rpairs
  y: node 143 ref gb ref pn
  yp: node 143 ref gbp ref pq
  nkf: node 88 ref pn
  nks: node 89 ref pn
  qkf: node 88 ref pq
  qks: node 89 ref pq
  a: node 76 ref nkf ref ks
  aq: node 76 ref qkf ref ks
  bf: node 76 ref qks ref kf
  pimark: node 86 ref p ref s str "__IN_INTERSECTION__"
  pself: node 81 ref p
)" + pattern + consumer;
}

// z over y, directly (b = a) or through SZ = (a, b); z over yp, directly (b1 = a), through SZ = (a, b1),
// or through SZ = (a, (b1, b2)).
constexpr const char* kDirect = R"(
  mk: node 86 ref pn ref s str "__IN_INTERSECTION__"
  nu: node 64 ref pn ref s
  q: node 99 ref b ref nks ref a
  z: node 77 ref q ref mk ref nu
)";
constexpr const char* kThroughPair = R"(
  sz: node 87 ref p ref a ref nks
  mk: node 86 ref p ref s str "__IN_INTERSECTION__"
  nu: node 64 ref p ref s
  q: node 99 ref b ref ks ref kf
  c: node 77 ref q ref mk ref nu
  z: node 76 ref sz ref c
)";
constexpr const char* kDirectHead = R"(
  mk: node 86 ref pq ref s str "__IN_INTERSECTION__"
  nu: node 64 ref pq ref s
  q: node 99 ref b ref bf ref aq
  z: node 77 ref q ref mk ref nu
)";
constexpr const char* kThroughPairHead = R"(
  sz: node 87 ref p ref aq ref bf
  mk: node 86 ref p ref s str "__IN_INTERSECTION__"
  nu: node 64 ref p ref s
  q: node 99 ref b ref ks ref kf
  c: node 77 ref q ref mk ref nu
  z: node 76 ref sz ref c
)";
constexpr const char* kThroughNestedPair = R"(
  sz: node 87 ref spn ref aq ref qks
  mk: node 86 ref spn ref s str "__IN_INTERSECTION__"
  nu: node 64 ref spn ref s
  sks: node 89 ref spn
  skf: node 88 ref spn
  sbf: node 76 ref sks ref kf
  q: node 99 ref b ref sbf ref skf
  c: node 77 ref q ref mk ref nu
  z: node 76 ref sz ref c
)";
// The consumers: a union with the projection of a marked equal bag over y or yp, or with a
// projection of yp through a marked conditional whose then-branch takes the item's head.
constexpr const char* kOverY = R"(
  e: node 150 ref y ref z ref pimark ref pself
  proj: node 148 ref e ref nks
  node 147 ref nl ref proj
)";
constexpr const char* kOverYp = R"(
  e: node 150 ref yp ref z ref pimark ref pself
  proj: node 148 ref e ref qks
  node 147 ref nl ref proj
)";
constexpr const char* kHeadsOverYp = R"(
  mk2: node 86 ref pq ref s str "__IN_INTERSECTION__"
  q2: node 99 ref b ref z ref mk2
  head: node 76 ref qks ref kf
  nul2: node 64 ref pq ref n
  c3: node 77 ref q2 ref head ref nul2
  p2: node 148 ref yp ref c3
  node 147 ref nl ref p2
)";

TEST_F(PatternTest, EveryIntersectionPatternColumnReadsTheCommonItems) {
  struct Case {
    const char* what;
    const char* pattern;
    const char* consumer;
    bool sameElements;
    const char* items;   // at group 1
  } cases[] = {
      {"b = a", kDirect, kOverY, true, "3 5"},
      {"b = a through a pair", kThroughPair, kOverY, true, "3 5"},
      {"b1 = a", kDirectHead, kOverYp, false, "(1,2) (3,1) (3,4)"},
      {"b1 = a through a pair", kThroughPairHead, kOverYp, false, "(1,2) (3,1) (3,4)"},
      {"b1 = a through a nested pair", kThroughNestedPair, kOverYp, false, "(1,2) (3,1) (3,4)"},
      {"the heads of b1 = a", kDirectHead, kHeadsOverYp, false, "1 3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string description = Intersection(c.pattern, c.consumer);
    LoadApplication(description.c_str());
    uint32_t node = LastNode(description);
    std::string name = std::to_string(node);
    Bag* loaded = objects_.at(node)->AsBag();
    ASSERT_NE(nullptr, loaded);
    auto* both = dynamic_cast<IntersectBag*>(loaded);
    if (ProjectBag* projection = loaded->AsProject()) {   // the head of each common pair
      EXPECT_EQ(name, projection->GetName());
      EXPECT_EQ(objects_.at(8), projection->Function());
      both = dynamic_cast<IntersectBag*>(projection->Operand());
      name += "-INTERSECT";
    }
    ASSERT_NE(nullptr, both);
    EXPECT_EQ(name, both->GetName());
    EXPECT_EQ(c.sameElements, both->SameElements());
    EXPECT_EQ(objects_.at(5), both->First());
    EXPECT_EQ(objects_.at(c.sameElements ? 6 : 7), both->Second());
    for (uint32_t item : {1u, 3u, 5u}) RunOf(5)->Insert(N(item), N(1));
    for (uint32_t item : {2u, 3u, 5u, 7u}) RunOf(6)->Insert(N(item), N(1));
    for (auto [head, tail] : std::vector<std::pair<uint32_t, uint32_t> >{{1, 2}, {2, 2}, {3, 1}, {3, 4}, {6, 1}})
      RunOf(7)->Insert(RunOf(7)->GetElementHolder()->MakePair(N(head), N(tail)), N(1));
    Recalculate();
    EXPECT_EQ(c.items, Items(RunOf(node), N(1)));
    Unload();
    Sorter_Registry::DestroyAll();
  }
}

// A union of a nest of the constant 2 with an enumerated bag of two dereference bags, the second read
// at five(g) = 5: the sequence of "X1" at g and "X2" at 5 (node 15). With the constant 3 (node 19)
// the union is kept (the third case is empty), and gives the same items.
constexpr const char* kConstantNest = R"(
  g: node 16
  n: node 18
  p: node 23 ref n ref n
  x1: node 142 ref n ref n str "X1"
  x2: node 142 ref n ref n str "X2"
  kf: node 88 ref p
  ks: node 89 ref p
  five: node 84 ref n ref n nat 5
  kd: node 76 ref kf ref five
  d1: node 140 ref kf ref x1
  d2: node 140 ref kd ref x2
  cases: node 144 nat 2 ref ks ref d1 ref d2
  two: node 84 ref n ref n nat 2
  k: node 146 ref two ref n
  nk: node 143 ref k ref p
  node 147 ref nk ref cases
  three: node 84 ref n ref n nat 3
  k3: node 146 ref three ref n
  nk3: node 143 ref k3 ref p
  node 147 ref nk3 ref cases
)";

TEST_F(PatternTest, AConstantNestOverDereferencesReadsAsTheSequenceOfTheirBags) {
  LoadApplication(kConstantNest);
  auto* sequence = dynamic_cast<SequenceBag*>(objects_.at(15));
  ASSERT_NE(nullptr, sequence);
  EXPECT_EQ("15", sequence->GetName());
  ASSERT_EQ(2u, sequence->Bags().size());
  EXPECT_EQ(objects_.at(3), sequence->Bags()[0]);
  EXPECT_EQ("15-DEREF", sequence->Bags()[1]->GetName());
  EXPECT_NE(nullptr, dynamic_cast<UnionBag*>(objects_.at(19)));
  for (auto [bag, group, items] : std::vector<std::tuple<uint32_t, uint32_t, std::vector<uint32_t> > >{
           {3, 3, {1, 4}}, {3, 5, {9}}, {4, 5, {2, 4, 6}}, {4, 3, {7}}})
    for (uint32_t item : items) RunOf(bag)->Insert(N(item), N(group));
  Recalculate();
  for (uint32_t node : {15u, 19u}) {
    SCOPED_TRACE(node);
    EXPECT_EQ("1 2 4 6", Items(RunOf(node), N(3)));
    EXPECT_EQ("2 4 6 9", Items(RunOf(node), N(5)));
    EXPECT_EQ("4 6", Items(RunOf(node), N(3), N(3)));
    EXPECT_EQ("2 4 6", Items(RunOf(node), N(1)));   // "X2" at 5 only
  }
}

}  // namespace
