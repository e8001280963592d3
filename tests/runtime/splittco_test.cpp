// Splitting columns: the count and aggregate columns over a free bag, their parts and group records,
// recalculation of single parts, the pending ranges, the aggregate values' arithmetic and the fatal paths.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "objects/agrcolum.h"
#include "runtime/agrcolum_e.h"
#include "runtime/bags.h"
#include "runtime/valuert.h"
#include "support/loading.h"
#include "runtime/numberho.h"
#include "objects/smallcol.h"

namespace {

using testing::HasSubstr;

// Amounts of items, each under a primary id of its own, read at every value; it counts the values read.
class AmountColumn : public TestColumn {
 public:
  AmountColumn(Holder* domain, Holder* value) : TestColumn("amount", domain, value) {}
  ColumnRunTime* NewRunTime(const Object_Context& key) override;

  // Item n's amount is n (items from 900000 on: null) until it is set.
  void Set(uint32_t item, int64_t amount) {
    amounts[item] = amount;
    if (ids.count(item)) Depend_PrimaryChanged(ids[item]);
  }

  std::map<uint32_t, int64_t> amounts;   // -1: null
  std::map<uint32_t, uint32_t> ids;
  int reads = 0;
  std::vector<uint32_t> readItems;
};

class AmountRunTime : public TestValueRunTime {
 public:
  AmountRunTime(AmountColumn& column, const Object_Context& key) : TestValueRunTime(column, key), column_(column) {}

  Recno_Ref GetValue(const Recno_Ref& record, ArgumentFrame*) override {
    ++column_.reads;
    column_.readItems.push_back(record->ConstantValue());
    uint32_t item = record->ConstantValue();
    uint32_t& id = column_.ids[item];
    if (!id) id = Depend_NewPrimary(true);
    Depend_Read(id);
    Stamp_Tick();
    auto found = column_.amounts.find(item);
    int64_t amount = found != column_.amounts.end() ? found->second : item >= 900000 ? -1 : int64_t{item};
    return amount < 0 ? nullptr : valueHolder_->MakeNumber(Number{amount * Number::kOne});
  }

 private:
  AmountColumn& column_;
};

ColumnRunTime* AmountColumn::NewRunTime(const Object_Context& key) { return new AmountRunTime(*this, key); }

// "Tags" of naturals by naturals; item n's amount starts as the Number n (item 0 and items from 900000 on: null).
class SplitTest : public BagTest {
 protected:
  void SetUp() override {
    BagTest::SetUp();
    Track({&numbers_, &amount_, &sum_, &count_});
  }

  Recno_Ref Num(int64_t n) { return HolderOf(&numbers_)->MakeNumber(Number::FromInteger(static_cast<int32_t>(n))); }
  // The value at the group as text ("null"), with its state.
  static std::string Ask(Column* column, const Recno_Ref& group, int32_t* state = nullptr) {
    int32_t level = 0;
    Recno_Ref value = RunTime(column)->GetValueState(group, nullptr, level);
    if (state) *state = level;
    if (!value) return "null";
    if (column->ValueHolder()->IsConstant())
      return std::to_string(value->ConstantValue());
    return std::to_string(value->NumberValue().raw / Number::kOne);
  }
  std::string Sum(uint32_t group) { return Ask(&sum_, Nat(group)); }
  std::string Count(uint32_t group) { return Ask(&count_, Nat(group)); }
  template <int N>
  auto& Splitting(Column* column) {
    return static_cast<ColumnRunTime_Adaptor<SecondaryColumn_Stored<N> >*>(RunTime(column))
        ->Implementation()
        .Splitting();
  }
  // Reads the group's total until no pending range is left.
  template <int N>
  void Complete(Column* column, uint32_t group) {
    for (int guard = 0; guard < 1000; ++guard) {
      Ask(column, Nat(group));
      const auto* record = Splitting<N>(column).FindGroup(Nat(group));
      if (!record || record->pending.empty()) return;
    }
    ADD_FAILURE() << "pending ranges left";
  }
  auto& SumSplit() { return Splitting<-16>(&sum_); }
  auto& CountSplit() { return Splitting<-14>(&count_); }
  void Fill(uint32_t group, uint32_t first, uint32_t last) {
    for (uint32_t item = first; item <= last; ++item) Insert(item, group);
    Depend_Flush();   // the insertions' changes reach nobody yet
  }

  NumberHolder numbers_{"#number"};
  AmountColumn amount_{&naturals_, &numbers_};
  AgregateColumn<Number> sum_{&tags_, &amount_, "Sum", "sum"};
  CountColumn count_{"count", &tags_, &naturals_};
};

TEST_F(SplitTest, ACheapGroupIsComputedDirectlyAndNullWhenNothingContributes) {
  EXPECT_EQ("null", Sum(1));     // no item
  EXPECT_EQ("null", Count(1));
  Insert(900001, 2);             // items whose amounts are null
  Insert(900002, 2);
  EXPECT_EQ("null", Sum(2));
  EXPECT_EQ("2", Count(2));
  Insert(2, 3);
  Insert(3, 3);
  Insert(900003, 3);
  EXPECT_EQ("5", Sum(3));        // the null is skipped
  EXPECT_EQ("3", Count(3));
  // Nothing is kept for a cheap group, and its reader depends on the items directly.
  EXPECT_EQ(0u, SumSplit().GroupCount());
  EXPECT_EQ(0u, SumSplit().PartCount());
  EXPECT_EQ(0u, CountSplit().GroupCount());
  Depend_Flush();
  Insert(4, 1);
  Recalculate();
  EXPECT_EQ("1", Count(1));      // null to 1 after the first insertion
  EXPECT_EQ("4", Sum(1));
  amount_.Set(3, 10);
  Remove(2, 3);
  Recalculate();
  EXPECT_EQ("10", Sum(3));
  EXPECT_EQ(1u, RunTime(&sum_)->GetLevel());
  EXPECT_EQ(1u, RunTime(&count_)->GetLevel());
}

TEST_F(SplitTest, ALargeGroupIsCutIntoPartsThatCoverItOnce) {
  const uint32_t n = 3000;
  Fill(7, 1, n);
  EXPECT_EQ(std::to_string(n * (n + 1) / 2), Sum(7));   // the first read counts only the first part...
  Complete<-16>(&sum_, 7);
  EXPECT_EQ(std::to_string(n * (n + 1) / 2), Sum(7));   // ...the pending ranges follow
  EXPECT_GT(SumSplit().PartCount(), 2u);
  // The parts partition the group: each starts where another ends, and one ends at the group's end.
  std::map<uint32_t, uint32_t> ends;   // start (0: the group's start) -> end (0: its end)
  SumSplit().ForEachPart([&](const auto& part) {
    ends[part.key.start ? part.key.start->ConstantValue() : 0] = part.end ? part.end->ConstantValue() : 0;
  });
  for (auto& [start, end] : ends)
    if (end && end <= start) ADD_FAILURE() << "part " << start << " ends at " << end;
  uint32_t at = 0;
  size_t walked = 0;
  do {
    at = ends[at];
    ++walked;
  } while (at != 0 && ends.count(at) && walked <= ends.size());
  EXPECT_EQ(0u, at);
  EXPECT_EQ(ends.size(), walked);
  Complete<-14>(&count_, 7);
  EXPECT_EQ(std::to_string(n), Count(7));
}

TEST_F(SplitTest, ChangingOneItemRecountsOnePartAndMovesTheTotalByTheDifference) {
  const uint32_t n = 3000;
  Fill(7, 1, n);
  Complete<-16>(&sum_, 7);
  Complete<-14>(&count_, 7);
  Readers readers;
  readers.Read(1, [&] { Sum(7); });
  readers.Read(2, [&] { Count(7); });
  Depend_Flush();

  // The part holding item 1234 is [start, end): exactly its items are read again.
  uint32_t size = 0;
  SumSplit().ForEachPart([&](const auto& part) {
    uint32_t start = part.key.start ? part.key.start->ConstantValue() : 1;
    uint32_t end = part.end ? part.end->ConstantValue() : n + 1;
    if (start <= 1234 && 1234 < end) size = end - start;
  });
  ASSERT_GT(size, 0u);
  amount_.reads = 0;
  amount_.readItems.clear();
  amount_.readItems.clear();
  amount_.Set(1234, 1234 + 1000);
  EXPECT_EQ(std::vector<uint32_t>{1}, readers.Invalidated());
  EXPECT_EQ(static_cast<int>(size), amount_.reads) << testing::PrintToString(amount_.readItems);
  EXPECT_EQ(std::to_string(n * (n + 1) / 2 + 1000), Sum(7));
  EXPECT_EQ(size_t{1}, SumSplit().GroupCount());

  // A recount with the same result reports nothing: an item whose amount is null.
  readers.Read(1, [&] { Sum(7); });
  Insert(900000 + 17, 7);
  EXPECT_EQ(std::vector<uint32_t>{2}, readers.Invalidated());   // the count moved, the sum did not
  EXPECT_EQ(std::to_string(n + 1), Count(7));
  EXPECT_EQ(std::to_string(n * (n + 1) / 2 + 1000), Sum(7));
}

// The parts of the sum's splitter as start -> end (0: the group's start or end); fails unless they chain
// from the group's start to its end.
std::map<uint32_t, uint32_t> Chain(Splitter<AggregateColumn_Value<Number> >& splitter) {
  std::map<uint32_t, uint32_t> ends;
  splitter.ForEachPart([&](const auto& part) {
    ends[part.key.start ? part.key.start->ConstantValue() : 0] = part.end ? part.end->ConstantValue() : 0;
  });
  uint32_t at = 0;
  size_t walked = 0;
  do {
    EXPECT_EQ(1u, ends.count(at)) << "no part starts at " << at;
    at = ends[at];
    ++walked;
  } while (at != 0 && walked <= ends.size());
  EXPECT_EQ(ends.size(), walked);
  return ends;
}

TEST_F(SplitTest, APartThatGrowsIsCutAndOneThatEmptiesStaysRegistered) {
  for (uint32_t item = 2; item <= 6000; item += 2) Insert(item, 7);
  Depend_Flush();
  Complete<-16>(&sum_, 7);
  Complete<-14>(&count_, 7);
  std::map<uint32_t, uint32_t> before = Chain(SumSplit());
  // Every odd item between 2001 and 2999 joins the parts of that stretch, which grow past their budget.
  uint64_t expected = 3000ull * 3001;
  for (uint32_t item = 2001; item <= 2999; item += 2) {
    Insert(item, 7);
    expected += item;
  }
  Recalculate();
  std::map<uint32_t, uint32_t> after = Chain(SumSplit());
  EXPECT_GT(after.size(), before.size());
  for (const auto& [start, end] : before) EXPECT_EQ(1u, after.count(start)) << "the part at " << start << " went";
  EXPECT_EQ(std::to_string(expected), Sum(7));
  EXPECT_EQ("3500", Count(7));
  // A part whose items all go counts nothing and keeps its place.
  auto part = after.upper_bound(4000);
  ASSERT_NE(after.end(), part);
  uint32_t start = part->first;
  uint32_t end = part->second ? part->second : 6001;
  uint32_t removed = 0;
  for (uint32_t item = start; item < end; item += 2) {
    Remove(item, 7);
    expected -= item;
    ++removed;
  }
  Recalculate();
  EXPECT_EQ(after, Chain(SumSplit()));
  EXPECT_EQ(std::to_string(expected), Sum(7));
  EXPECT_EQ(std::to_string(3500 - removed), Count(7));
}

// Each part keeps where its scan's cursor opened, for its next recount: a recount under the records as
// they were opens from there, one after the records changed seeks and keeps the new position, and the
// sums stay right whichever way a part opened.
TEST_F(SplitTest, EachPartKeepsWhereItsScanOpenedForItsNextRecount) {
  const uint32_t n = 3000;
  Fill(7, 1, n);
  Complete<-16>(&sum_, 7);
  int64_t expected = int64_t{n} * (n + 1) / 2;
  // Of the parts holding the items (none: every part), how many open again from their positions.
  auto opening = [&](std::vector<uint32_t> items) {
    size_t taken = 0;
    SumSplit().ForEachPart([&](const auto& part) {
      uint32_t start = part.key.start ? part.key.start->ConstantValue() : 0;
      uint32_t end = part.end ? part.end->ConstantValue() : UINT32_MAX;
      if (!items.empty() &&
          std::none_of(items.begin(), items.end(), [&](uint32_t item) { return start <= item && item < end; }))
        return;
      PersistentBag_Path path;
      path.group = part.key.group;
      BagRunTime_Position position = part.position;
      if (Perm().Resume(position, part.key.start, path)) ++taken;
    });
    return taken;
  };
  ASSERT_GT(SumSplit().PartCount(), 10u);
  EXPECT_EQ(SumSplit().PartCount(), opening({}));

  // A value changes: the recount opens from the position, which holds on.
  amount_.Set(1234, 1234 + 1000);
  expected += 1000;
  Recalculate();
  EXPECT_EQ(std::to_string(expected), Sum(7));
  EXPECT_EQ(SumSplit().PartCount(), opening({}));

  // An item inside a part goes: the positions may no longer lead where they did; the recounted part
  // keeps a new one.
  std::map<uint32_t, uint32_t> ends = Chain(SumSplit());
  auto inner = ends.upper_bound(1500);
  ASSERT_NE(ends.end(), inner);
  ASSERT_GT(inner->second, inner->first + 2);
  Remove(inner->first + 1, 7);
  expected -= inner->first + 1;
  Recalculate();
  EXPECT_EQ(std::to_string(expected), Sum(7));
  EXPECT_EQ(1u, opening({inner->first}));
  // Parts whose positions were kept before the removal: each recount seeks, keeps its new position,
  // and counts right.
  for (uint32_t item : {1u, 100u, 2999u}) {
    amount_.Set(item, item + 5);
    expected += 5;
  }
  Recalculate();
  EXPECT_EQ(std::to_string(expected), Sum(7));
  EXPECT_EQ(3u, opening({1, 100, 2999}));

  // Every item of one part goes, its start too: its recount finds nothing from its start on and keeps no
  // position, the others stay right.
  ends = Chain(SumSplit());
  auto part = ends.upper_bound(2000);
  ASSERT_NE(ends.end(), part);
  ASSERT_NE(0u, part->second);
  for (uint32_t item = part->first; item < part->second; ++item) {
    Remove(item, 7);
    auto set = amount_.amounts.find(item);
    expected -= set != amount_.amounts.end() ? set->second : item;
  }
  Recalculate();
  EXPECT_EQ(std::to_string(expected), Sum(7));
  EXPECT_EQ(0u, opening({part->first}));
  amount_.Set(part->second, part->second + 3);
  expected += 3;
  Recalculate();
  EXPECT_EQ(std::to_string(expected), Sum(7));
}

TEST_F(SplitTest, ACommitEmptiesTheTablesAndTheNextReadStartsOver) {
  Fill(7, 1, 3000);
  Complete<-16>(&sum_, 7);
  ASSERT_GT(SumSplit().PartCount(), 0u);
  Depend_Collect();
  Store_CommitAll();
  Store_EndCommit();
  Depend_SetClosedState(0);
  EXPECT_EQ(0u, SumSplit().PartCount());
  EXPECT_EQ(0u, SumSplit().GroupCount());
  Complete<-16>(&sum_, 7);
  EXPECT_EQ(std::to_string(3000 * 3001 / 2), Sum(7));
}

TEST_F(SplitTest, TheOperationComesFromTheExactNameAndTheValueType) {
  Insert(2, 1);
  Insert(3, 1);
  Insert(4, 1);
  struct Case {
    const char* name;
    const char* expected;
  } cases[] = {{"Product", "24"}, {"product", "9"}, {"Products", "9"}, {"", "9"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AgregateColumn<Number> column(&tags_, &amount_, c.name, "agg");
    ScopedRunTimes scoped({&column});
    EXPECT_TRUE(dynamic_cast<ColumnRunTime_Adaptor<SecondaryColumn_Stored<-16> >*>(RunTime(&column)));
    EXPECT_EQ(c.expected, Ask(&column, Nat(1)));
    EXPECT_EQ(RunTime(&amount_)->GetValueHolder(), RunTime(&column)->GetValueHolder());
    EXPECT_EQ(HolderOf(&naturals_), RunTime(&column)->GetDomainHolder());
  }
  // Over naturals (the items themselves) the name is never consulted.
  SelfColumn self("self", &naturals_);
  Column* naturals = AgregateColumn_New(&tags_, &self, "Product", "agg");
  {
    ScopedRunTimes scoped({naturals, &self});
    EXPECT_TRUE(dynamic_cast<AgregateColumn<unsigned int>*>(naturals));
    EXPECT_TRUE(dynamic_cast<ColumnRunTime_Adaptor<SecondaryColumn_Stored<-15> >*>(RunTime(naturals)));
    EXPECT_EQ("9", Ask(naturals, Nat(1)));
  }
  delete naturals;
}

TEST_F(SplitTest, APendingValueIsWarnedAboutAndReturned) {
  Fill(7, 1, 10);
  Timer_Start();
  Timer_FlagTooLong();
  int32_t state = 0;
  Ask(&sum_, Nat(7), &state);
  EXPECT_GT(0, state);
  RunTime(&sum_)->GetValue(Nat(7), nullptr);
  Timer_Stop();
  EXPECT_THAT(Warnings(), HasSubstr("ISOFF - SecondaryColumn::GetStatic with pending"));
}

TEST_F(SplitTest, InconsistenciesStopTheProcess) {
  Splitter<CountColumn_Value> plain(CountColumn_Value{Run(), HolderOf(&naturals_)}, HolderOf(&naturals_),
                                    HolderOf(&naturals_));
  EXPECT_DEATH(plain.PartChanged(Splitter_PartKey{Nat(1), nullptr}, 0, 1, 1, 1), "Error #7sp229");
  Splitter_PartData<CountColumn_Value> data;
  uint32_t mark = Depend_ReadMark();
  plain.RegisterPart(Splitter_PartKey{Nat(1), nullptr}, mark, data);
  EXPECT_DEATH(plain.RegisterPart(Splitter_PartKey{Nat(1), nullptr}, mark, data), "Error #7sp271");
  Depend_Key dead;
  int32_t value = 0;
  EXPECT_DEATH(plain.RecalculateItem(dead, mark, value, 1), "Error #7st617");
  EXPECT_DEATH(CountSplit().PartChanged(Splitter_PartKey{Nat(5), nullptr}, 0, 1, 1, 1), "Error #7st647");
  plain.Describe("text");
  EXPECT_THAT(Warnings(), HasSubstr("Splitter unknown unknown: text"));
}

// A count of the items stepped over, as the seek column's parts count; `steps` shows which lookups scanned.
struct CountingValue {
  using Part = uint32_t;
  static bool SamePart(uint32_t a, uint32_t b) { return a == b; }
  int32_t Accumulate(uint32_t& part, const Recno_Ref&) {
    ++*steps;
    if (*steps == runOutAt) Timer_FlagTooLong();
    Stamp_Tick();
    ++part;
    return 1;
  }
  BagRunTime_Base* bag;
  int* steps;
  int runOutAt = 0;   // the step at which the watchdog runs out; 0: never
};

TEST_F(SplitTest, PartLookupsAreAnsweredFromTheMemoUntilItIsCleared) {
  Fill(1, 1, 8);       // one part from the group's start to its end: never registered
  Fill(2, 1, 3000);    // cut into registered parts
  int steps = 0;
  Splitter<CountingValue> seek(CountingValue{Run(), &steps}, HolderOf(&naturals_), HolderOf(&naturals_));
  // One lookup: its count, level, the start moved to its end, its reads (as left on the read stack) and its work.
  struct Lookup {
    uint32_t count;
    int32_t level;
    Recno_Ref end;
    uint64_t reads;
    uint32_t work;
  };
  auto lookup = [&](uint32_t group, const Recno_Ref& from) {
    Lookup result{};
    Recno_Ref start = from;
    uint32_t stamp = 0;
    Stamp_Take(stamp);
    uint32_t mark = Depend_ReadMark();
    result.count = seek.GetPart(Nat(group), start, result.level);
    result.work = Stamp_Since(stamp);
    result.reads = Depend_CollectReads(mark);
    result.end = start;
    return result;
  };
  auto same = [](const Lookup& a, const Lookup& b, bool work = true) {
    EXPECT_EQ(a.count, b.count);
    EXPECT_EQ(a.level, b.level);
    EXPECT_TRUE(Splitter_Same(a.end, b.end));
    EXPECT_EQ(a.reads, b.reads);        // a hit replays the very reads
    if (work) {
      EXPECT_EQ(a.work, b.work);   // and the work
    }
  };

  Lookup small = lookup(1, nullptr);
  EXPECT_EQ(8u, small.count);
  EXPECT_FALSE(small.end);
  EXPECT_NE(0u, small.reads);   // what the scan read
  EXPECT_EQ(8, steps);
  EXPECT_EQ(0u, seek.PartCount());
  {
    SCOPED_TRACE("the whole-group part again");
    same(small, lookup(1, nullptr));
    EXPECT_EQ(8, steps);
  }

  // The large group part by part: each lookup reads the part's own id.
  std::vector<Lookup> parts;
  Recno_Ref start;
  uint32_t total = 0;
  do {
    parts.push_back(lookup(2, start));
    const auto* part = seek.FindPart(Splitter_PartKey{Nat(2), start});
    ASSERT_TRUE(part);
    EXPECT_EQ(uint64_t{part->primary} + 100000000, parts.back().reads);
    total += parts.back().count;
    start = parts.back().end;
  } while (start);
  EXPECT_EQ(3000u, total);
  EXPECT_GT(parts.size(), 2u);
  EXPECT_EQ(3008, steps);
  auto walk = [&](const char* when, bool work) {
    SCOPED_TRACE(when);
    Recno_Ref at;
    for (const Lookup& part : parts) {
      Lookup again = lookup(2, at);
      same(part, again, work);
      at = again.end;
    }
  };
  walk("from the memo", true);
  EXPECT_EQ(3008, steps);

  // After a clear the registered parts come from the part table, the unregistered one is scanned again.
  RecnoCache_Clear();
  walk("from the part table", false);   // the table holds no work
  EXPECT_EQ(3008, steps);
  EXPECT_EQ(8u, lookup(1, nullptr).count);
  EXPECT_EQ(3016, steps);

  // A watchdog run out before the lookup answers 0, pending; one run out during the scan memoises nothing.
  RecnoCache_Clear();
  Timer_Start();
  seek.Value().runOutAt = 3020;
  Lookup partial = lookup(1, nullptr);
  EXPECT_TRUE(Timer_IsTooLong());
  Lookup refused = lookup(1, nullptr);
  EXPECT_EQ(0u, refused.count);
  EXPECT_EQ(-1, refused.level);
  EXPECT_EQ(3020, steps);
  Timer_Stop();
  Timer_Reset();
  Timer_Start();
  EXPECT_NE(0u, partial.reads);
  EXPECT_EQ(8u, lookup(1, nullptr).count);   // scanned again: nothing was memoised
  EXPECT_EQ(3028, steps);
  EXPECT_EQ(parts.size(), seek.PartCount());   // and nothing registered
  Timer_Stop();
}

TEST_F(SplitTest, PartKeysOrderAndCompareAsTheMemoNeedsAndRefuseTheRest) {
  auto key = [&](uint32_t group, uint32_t start) {
    return Recno_Ref::Adopt(
        new Recno_Generic<Splitter_PartKey>(Splitter_PartKey{Nat(group), start ? Nat(start) : nullptr}));
  };
  struct Case {
    uint32_t group1, start1, group2, start2;   // start 0: null
    int order;
  } cases[] = {
      {1, 0, 1, 0, 0}, {1, 5, 1, 5, 0}, {1, 0, 1, 5, -1}, {1, 5, 1, 0, 1},
      {1, 5, 1, 7, -1}, {2, 0, 1, 9, 1}, {1, 9, 2, 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.group1) + "/" + std::to_string(c.start1) + " against " +
                 std::to_string(c.group2) + "/" + std::to_string(c.start2));
    Recno_Ref a = key(c.group1, c.start1), b = key(c.group2, c.start2);
    EXPECT_EQ(c.order, a->Compare(*b));
    EXPECT_EQ(c.order == 0, a->IsEqual(*b));
    if (c.order == 0) {
      EXPECT_EQ(a->Hash(), b->Hash());
    }
  }
  Recno_Ref a = key(3, 4);
  EXPECT_EQ(Hash_Combine(Nat(3)->Hash(), Nat(4)->Hash()), a->Hash());
  EXPECT_EQ(Nat(3)->Hash(), key(3, 0)->Hash());
  EXPECT_EQ("NOT USED", a->Text().ToStd());
  EXPECT_EQ(4u + 1u + 4u, a->WriteSize());
  EXPECT_EQ(4u + 1u, key(3, 0)->WriteSize());
  EXPECT_DEATH(a->CloneSize(), "Error #7sp69");
  Recno_RebuildTable table;
  EXPECT_DEATH(a->Rebuild(table), "Error #7sp128");
  EXPECT_DEATH(a->Kind(), "Error #7");
  Recno_Ref data = Recno_Ref::Adopt(new Recno_Generic<Splitter_PartData<CountingValue> >());
  EXPECT_EQ(1u + 12u, data->WriteSize());
  EXPECT_DEATH(data->CloneSize(), "Error #7sp206");
  EXPECT_DEATH(data->Compare(*data), "Error #7");
}

// The application: a free bag "Tags" of naturals in one global group, a free Number column "Amount"
// of its items and the sum of the amounts over the bag.
constexpr const char* kApplication = R"(
  g: node 16
  c: node 18
  n: node 19
  t: node 142 ref g ref c str "Tags"
  i: node 64 ref c ref n
  a: node 78 ref i str "Amount"
  node 95 ref t ref a str "Sum"
)";

TEST_F(SplitTest, ASumLoadedFromBytecodeFollowsItsBag) {
  ByteCode code;
  ASSERT_TRUE(ZuvTest_ReadTier(kApplication, dir_.File("app.tier"), code));
  ZuvTest_LoadNodes(code);
  ASSERT_FALSE(code.Failed());
  Bag* bag = Loader_Object(3)->AsBag();
  Column* amount = Loader_Object(5)->AsColumn();
  Column* sum = Loader_Object(6)->AsColumn();
  Loader_End();
  ASSERT_TRUE(bag && amount && dynamic_cast<AgregateColumn<Number>*>(sum));
  {
    BagRunTime* items = BagRunTime_Of(bag, {});
    HolderRunTime_Base* naturals = items->GetElementHolder();
    Recno_Ref global = items->GetGroupHolder()->GetGlobal();
    auto set = [&](uint32_t item, int32_t value) {
      int32_t state = -1;
      Change change = Change::MakeReplace(Change::REPLACE, Num(value));
      RunTime(amount)->Changed(naturals->MakeNatural(item), state, change);
    };
    EXPECT_EQ("null", Ask(sum, global));
    for (uint32_t item = 1; item <= 400; ++item) {
      items->Insert(naturals->MakeNatural(item), global);
      set(item, 1);
    }
    Recalculate();
    EXPECT_EQ("400", Ask(sum, global));
    set(17, 101);                                          // a change
    items->Remove(naturals->MakeNatural(300), global);     // a removal
    items->Insert(naturals->MakeNatural(1000), global);    // an insertion, amount still null
    Recalculate();
    EXPECT_EQ("499", Ask(sum, global));
    set(1000, 1);
    Recalculate();
    EXPECT_EQ("500", Ask(sum, global));
  }
  DeleteLoadedRunTimes();
  ZuvTest_DeleteLoaded();
}

// Aggregate values of a product: a part of 0 taken out divides by 0; a sole contributor empties the group.
TEST(AggregateValue, MergeAndUnmergeCountContributingParts) {
  AggregateColumn_Value<Number> product{&NumberProduct::Instance(), nullptr, nullptr, nullptr};
  using State = AggregateColumn_State<Number>;
  State two{2, Number::FromInteger(2)};
  State zero{2, Number::FromInteger(0)};
  State group;
  product.Merge(group, two);
  EXPECT_EQ(2, group.state);
  product.Unmerge(group, two);          // the only contributor: empty, no division
  EXPECT_EQ(0, group.state);
  product.Merge(group, two);
  product.Merge(group, zero);
  EXPECT_EQ(3, group.state);
  product.Merge(group, State{});         // an empty part changes nothing
  EXPECT_EQ(3, group.state);
  product.Unmerge(group, zero);          // 0 / 0
  EXPECT_EQ(1, group.state);
  product.Merge(group, two);             // null stays null
  product.Unmerge(group, two);
  EXPECT_EQ(1, group.state);
  State small{2, Number::FromInteger(3)};
  EXPECT_DEATH(product.Unmerge(small, State{3, Number::FromInteger(1)}), "Error #7ag");
}

// The pending ranges never exceed 64; from 63 on, several new ranges join into one.
TEST(SplittingGroup, ReplacingARangeKeepsAtMost64) {
  auto nat = [](uint32_t n) { return Recno_Ref::Adopt(new Recno_Generic<ConstantHolder_Value>(ConstantHolder_Value{n})); };
  struct Case {
    uint32_t pending;   // before, the replaced one included
    uint32_t added;
    size_t after;
    uint32_t lastStart;  // of the last pending range
  } cases[] = {{1, 0, 0, 0}, {1, 1, 1, 1000}, {10, 5, 14, 1004}, {60, 5, 64, 1004}, {64, 3, 64, 1000}};
  for (const Case& c : cases) {
    SplittingColumn_Group<CountColumn_Value> group;
    for (uint32_t i = 0; i < c.pending; ++i) group.pending.push_back({nat(i + 1), nat(i + 2)});
    Splitter_Ranges ranges;
    for (uint32_t i = 0; i < c.added; ++i) ranges.push_back({nat(1000 + i), nat(1001 + i)});
    EXPECT_FALSE(group.ReplaceRange(nat(999), ranges));
    EXPECT_TRUE(group.ReplaceRange(nat(1), ranges));
    ASSERT_EQ(c.after, group.pending.size()) << c.pending << " + " << c.added;
    if (c.after && c.added) {
      EXPECT_EQ(c.lastStart, group.pending.back().start->ConstantValue());
      EXPECT_EQ(1000 + c.added, group.pending.back().end->ConstantValue());
    }
  }
}

}  // namespace
