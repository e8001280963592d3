// The flavours of derived column run times: the choice rule, the per-record cache with its
// threshold, pending values, recalculation of cached entries and its reports, and the stored column.
#include "runtime/seccol.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "events/depend.h"
#include "objects/definitions.h"
#include "objects/storedco.h"
#include "persist/store.h"
#include "platform/setup.h"
#include "runtime/columns.h"
#include "runtime/storedco_e.h"
#include "type/recnocache.h"
#include "util/alarm.h"
#include "util/timer.h"

// What a test column's computation does: its cost, the id it reads, its answer.
struct FlavourScript {
  Recno_Ref value;
  int32_t state = 1;
  uint32_t level = 0;
  uint32_t cost = 0;        // units of work
  uint32_t reads = 0;       // a primary id read, 0 none
  bool abandons = false;    // raises the too-long flag
  int asked = 0;
  int levelAsked = 0;
  std::vector<uint32_t> passed;
};

// A column of a test kind that has all four flavours.
class FlavourColumn : public TestColumn {
 public:
  FlavourColumn(std::string name, Holder* domain, Holder* value) : TestColumn(name, domain, value) {}
  bool IsStatic() override { return isStatic; }
  bool IsCheap() override { return cheap; }
  // Only declared here: the body instantiates the factory for kTestKind, which needs the
  // specialization of SecondaryColumn_Kind below, and that one needs this class complete for its
  // cast.
  ColumnRunTime* NewRunTimeWith(const Object_Context& key) override;

  FlavourScript script;
  bool isStatic = false;
  bool cheap = false;
};

constexpr int kTestKind = -1000;

template <>
class SecondaryColumn_Kind<kTestKind> : public SecondaryColumn_Holders {
 public:
  // The cast is unchecked, so this kind may only be made for a FlavourColumn. It keeps a pointer
  // to the column's script, not a copy: a test can change the script after the run time exists and
  // the next computation follows it, but the column must outlive the run time.
  SecondaryColumn_Kind(Column& column, const Object_Context& key)
      : SecondaryColumn_Holders(column, key), script_(&static_cast<FlavourColumn&>(column).script) {}
  // Goes through ComputeState and drops the state, so both ways of asking raise the same counter.
  Recno_Ref ComputeValue(const Recno_Ref& record, ArgumentFrame* frames) {
    int32_t state = 1;
    return ComputeState(record, frames, state);
  }
  // The count goes up before anything else, so an abandoned computation is counted too. The
  // scripted value is returned even when the too-long flag was raised; the null that the pending
  // test expects must therefore come from the calling run time.
  Recno_Ref ComputeState(const Recno_Ref&, ArgumentFrame*, int32_t& state) {
    ++script_->asked;
    // Charges the scripted cost as work done during this request; this is the amount the flavours
    // weigh against their storing threshold.
    Stamp_Add(script_->cost);
    if (script_->reads) Depend_Read(script_->reads);
    if (script_->abandons) Timer_FlagTooLong();
    state = script_->state;
    return script_->value;
  }
  uint32_t ComputeLevel() {
    ++script_->levelAsked;
    return script_->level;
  }
  void PassFlagsToOperands(uint32_t mask) { script_->passed.push_back(mask); }

 private:
  FlavourScript* script_;
};

ColumnRunTime* FlavourColumn::NewRunTimeWith(const Object_Context& key) {
  return SecondaryColumn_NewRunTime<kTestKind>(*this, key);
}

namespace {

using Static = ColumnRunTime_Adaptor<SecondaryColumn_Static<kTestKind> >;
using Simple = ColumnRunTime_Adaptor<SecondaryColumn_Simple<kTestKind> >;
using Complex = ColumnRunTime_Adaptor<SecondaryColumn_Complex<kTestKind> >;
using Stored = ColumnRunTime_Adaptor<SecondaryColumn_Stored<-83> >;

// The dependency engine and the value memo as a run has them; Numbers in the global holder's domain.
class CachedColumnTest : public EngineColumnTest {
 protected:
  // The base set-up comes first because Num makes its value through the number holder's run time.
  // State 2 differs from the script's default of 1, so an answer of 2 or 3 can be traced to the
  // script.
  void SetUp() override {
    EngineColumnTest::SetUp();
    x_.script.value = Num(7);
    x_.script.state = 2;
    Track({&global_, &number_, &x_});
  }

  Recno_Ref Num(uint32_t n) { return HolderOf(&number_)->MakeNumber(Number::FromNatural(n)); }
  // Propagates the changes and recalculates until nothing is queued.
  static void Recalculate() {
    // The bound of 100 rounds ends the loop even if a computation keeps queueing new work, so such
    // an error fails an expectation instead of hanging the test.
    for (int guard = 0; guard < 100 && Depend_Recalculate(); ++guard) {
    }
  }
  // The value and state a run time answers for the record.
  static std::pair<Recno_Ref, int32_t> Ask(ColumnRunTime* runTime, const Recno_Ref& record) {
    // Starts at 0, a state no test here expects, so a run time that leaves the state unwritten is
    // noticed.
    int32_t state = 0;
    Recno_Ref value = runTime->GetValueState(record, nullptr, state);
    return {value, state};
  }
  // The cast is unchecked: Adaptor must be the flavour the run time really has, which is why some
  // tests confirm it with a dynamic_cast first.
  template <class Adaptor>
  static PersistentColumn& Cache(ColumnRunTime* runTime) {
    return static_cast<Adaptor*>(runTime)->Implementation();
  }

  // The holders stand before the column because it is built with their addresses; members are
  // destroyed in reverse, so the column goes first.
  GlobalHolder global_{"#global"};
  NumberHolder number_{"#number"};
  FlavourColumn x_{"x", &global_, &number_};
};

// The rows spell out the precedence. A static column is Static whatever the version or context.
// Otherwise version 13, a cheap column or a non-empty context each suffice for Simple, and Complex
// remains for a costly column without context at version 12 or 0.
TEST_F(CachedColumnTest, TheFlavourFollowsTheColumnTheBytecodeAndTheContext) {
  FlavourColumn parameter("p", &global_, &number_);
  ScopedRunTimes owner({&parameter});
  struct Case {
    bool isStatic, cheap;
    uint32_t version;
    bool inContext;
    const char* flavour;
  };
  const Case cases[] = {
      {true, false, 12, false, "Static"},  {true, false, 13, true, "Static"},   {false, false, 12, false, "Complex"},
      {false, false, 0, false, "Complex"}, {false, false, 13, false, "Simple"}, {false, true, 12, false, "Simple"},
      {false, false, 12, true, "Simple"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.flavour) + " " + std::to_string(c.version));
    FlavourColumn column("c", &global_, &number_);
    column.isStatic = c.isStatic;
    column.cheap = c.cheap;
    // Must precede the creation of the run time, since the flavour is chosen there.
    Setup_SetByteCodeVersion(c.version);
    ColumnRunTime* runTime = SecondaryColumn_NewRunTime<kTestKind>(column, c.inContext ? Object_Context{&parameter}
                                                                                          : Object_Context{});
    std::string flavour = dynamic_cast<Static*>(runTime)    ? "Static"
                          : dynamic_cast<Simple*>(runTime)  ? "Simple"
                          : dynamic_cast<Complex*>(runTime) ? "Complex"
                                                            : "other";
    EXPECT_EQ(c.flavour, flavour);
    Preparable_PrepareAll();
    // The column is local to this round and its run time points into the column's script, so the
    // run time has to go before the round ends.
    DeleteRunTimes(&column);
  }
}

// At level 32 the threshold lies between cost 32, which is not stored, and 33, which is. A stored
// value hides the computation's own read behind the entry's id, so its reader is told only about
// changes of the entry.
TEST_F(CachedColumnTest, OnlyAnExpensiveDeepValueIsStoredAndItsReaderDependsOnTheEntry) {
  x_.script.level = 32;
  x_.script.reads = Depend_NewPrimary(true);
  struct Case {
    uint32_t cost;
    bool stored;
  };
  for (const Case& c : {Case{32, false}, Case{33, true}, Case{40, true}}) {
    SCOPED_TRACE(c.cost);
    x_.script.cost = c.cost;
    // The cost doubles as the record number, so each round asks about a record of its own and no
    // earlier entry can answer. The segment count before the rounds is 0, 0 and 1.
    Recno_Ref record = Num(c.cost);
    ColumnRunTime* runTime = RunTime(&x_);
    ASSERT_NE(nullptr, dynamic_cast<Complex*>(runTime));
    size_t before = Cache<Complex>(runTime).SegmentCount();
    int asked = x_.script.asked;

    // Marks where this request's reads begin; the collection further down takes them from here, so
    // they don't run into the next request.
    uint32_t mark = Depend_ReadMark();
    auto [value, state] = Ask(runTime, record);
    EXPECT_EQ(Number::FromNatural(7), value->NumberValue());
    PersistentColumn_RecnoSegment* segment = Cache<Complex>(runTime).FindSegment(record);
    ASSERT_EQ(c.stored, segment != nullptr);
    EXPECT_EQ(before + (c.stored ? 1 : 0), Cache<Complex>(runTime).SegmentCount());
    // What the request left for its reader: the entry's id, or the computation's own read.
    EXPECT_EQ(c.stored ? segment->primary : x_.script.reads, Depend_LastRead());
    // An answer that comes through an entry is one state higher than the entry: the script gives
    // 2, the segment keeps 2 and the reader gets 3. Without an entry the 2 passes unchanged.
    EXPECT_EQ(c.stored ? 3 : 2, state);
    if (c.stored) {
      EXPECT_EQ(2, segment->state);
      EXPECT_EQ(Number::FromNatural(7), segment->value->NumberValue());
    }
    Depend_CollectReads(mark);

    // Again before the next propagation: the memo; after one, the store or a new computation.
    EXPECT_EQ(state, Ask(runTime, record).second);
    EXPECT_EQ(asked + 1, x_.script.asked);
    // With the memo emptied, only the store can save a computation: for cost 33 the count stays at
    // one, for cost 32 it rises to two.
    RecnoCache_Clear();
    EXPECT_EQ(state, Ask(runTime, record).second);
    EXPECT_EQ(asked + (c.stored ? 1 : 2), x_.script.asked);
  }
}

// A cost of 100 is far beyond the threshold, yet level 5 keeps the value out of both store and
// memo, so two requests mean two computations.
TEST_F(CachedColumnTest, BelowTheTopAComplexRunTimeComputesWithoutTheStore) {
  x_.script.level = 5;
  x_.script.cost = 100;
  ColumnRunTime* runTime = RunTime(&x_);
  auto [value, state] = Ask(runTime, Num(1));
  EXPECT_EQ(2, state);
  Ask(runTime, Num(1));
  EXPECT_EQ(2, x_.script.asked);   // no memo either
  EXPECT_EQ(0u, Cache<Complex>(runTime).SegmentCount());
  EXPECT_EQ(5u, runTime->GetLevel());
  Preparable_PrepareAll();
  EXPECT_EQ(5u, runTime->GetLevel());
  // GetLevel was called twice, before and after preparation, but the kind was asked once: the run
  // time keeps the level it got.
  EXPECT_EQ(1, x_.script.levelAsked);
  EXPECT_EQ(Number::FromNatural(7), runTime->GetValue(Num(1), nullptr)->NumberValue());   // the kind's own
}

TEST_F(CachedColumnTest, APendingComputationIsNeitherStoredNorMemoized) {
  x_.script.level = 32;
  x_.script.cost = 40;
  ColumnRunTime* runTime = RunTime(&x_);
  Timer_Start();
  // The flag is up before the request, so the run time must answer null and -1 without starting
  // the computation.
  Timer_FlagTooLong();
  auto [before, state] = Ask(runTime, Num(1));
  EXPECT_EQ(nullptr, before.Get());
  EXPECT_EQ(-1, state);
  EXPECT_EQ(0, x_.script.asked);   // answered at once
  Timer_Stop();

  x_.script.abandons = true;
  Timer_Start();
  // This time the flag goes up inside the computation. It has run and returned 7 at cost 40,
  // enough to be stored, but the reader must get null and the store must stay empty.
  auto [during, pending] = Ask(runTime, Num(1));
  Timer_Stop();
  EXPECT_EQ(nullptr, during.Get());
  EXPECT_EQ(-1, pending);
  EXPECT_EQ(0u, Cache<Complex>(runTime).SegmentCount());
  x_.script.abandons = false;
  // The same record must be computed again, the second time in all, and now that the computation
  // finishes it is stored.
  Ask(runTime, Num(1));
  EXPECT_EQ(2, x_.script.asked);   // not memoized
  EXPECT_EQ(1u, Cache<Complex>(runTime).SegmentCount());
}

TEST_F(CachedColumnTest, ARecalculatedEntryReportsOnlyARealChange) {
  uint32_t input = Depend_NewPrimary(true);
  x_.script.level = 32;
  x_.script.cost = 40;
  x_.script.reads = input;
  ColumnRunTime* runTime = RunTime(&x_);
  Recno_Ref record = Num(1);
  // Building the reader makes the first request, which is why the entry can be looked up on the
  // next line. The pointer to it is used through all the steps, so recalculation has to update the
  // entry in place.
  ColumnReader reader(runTime, record);
  PersistentColumn_RecnoSegment* segment = Cache<Complex>(runTime).FindSegment(record);
  ASSERT_NE(nullptr, segment);
  struct Step {
    const char* name;
    uint32_t value;
    int32_t state;
    int recalculated;   // the reader's recalculations so far
  };
  // The last number is cumulative. The first step recalculates the entry but finds 7 and 2 again,
  // so the reader stays at 0; the changed state alone brings it to 1, and the changed value to 2.
  const Step steps[] = {
      {"an equal value and the same state", 7, 2, 0},
      {"a new state", 7, 4, 1},
      {"a new value", 8, 4, 2},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    int asked = x_.script.asked;
    x_.script.value = Num(s.value);
    x_.script.state = s.state;
    Depend_PrimaryChanged(input);
    Recalculate();
    EXPECT_EQ(asked + 1, x_.script.asked);   // the entry, once; its reader reads the entry
    EXPECT_EQ(s.recalculated, reader.recalculated);
    EXPECT_EQ(Number::FromNatural(s.value), segment->value->NumberValue());
    EXPECT_EQ(s.state, segment->state);
  }
  EXPECT_EQ(segment, Cache<Complex>(runTime).FindSegment(record));   // the primary id stays with the entry
}

TEST_F(CachedColumnTest, TheCachedPartRefusesWhatCannotBe) {
  ColumnRunTime* runTime = RunTime(&x_);
  auto& cache = static_cast<Complex*>(runTime)->Implementation();
  Depend_Key dead;
  uint32_t mark = 0;
  int32_t value = 0;
  // EXPECT_DEATH runs its statement in a child process, so the cache of this process is untouched
  // and the test can go on. The default key belongs to no entry.
  EXPECT_DEATH(cache.RecalculateItem(dead, mark, value, 1), "Error #7st617");
  // The first insertion is valid and happens in this process; only the repeated record stops.
  cache.InsertSegment(Num(3));
  EXPECT_DEATH(cache.InsertSegment(Num(3)), "Error #7st703");
  EXPECT_EQ("x-F", cache.StoreName());
  cache.Describe("ready");
  EXPECT_THAT(ZuvTest_ReadFile(dir_.File("warnings.log")),
              testing::HasSubstr(" : SecondaryColumn " + std::to_string(cache.ownerId) + " - ready\n"));
}

// The operand is Simple and keeps nothing itself, so whatever is saved here is the stored column's
// doing. Level 1 is below the level 5 at which a Complex run time refused to store, yet cost 40
// makes an entry.
TEST_F(CachedColumnTest, AStoredColumnCachesItsOperandWhateverTheLevel) {
  x_.cheap = true;   // a Simple operand at level 0
  x_.script.cost = 40;
  StoredColumn stored("stored", &x_);
  ScopedRunTimes owner({&stored});
  ColumnRunTime* runTime = RunTime(&stored);
  ASSERT_NE(nullptr, dynamic_cast<Stored*>(runTime));
  EXPECT_EQ(1u, runTime->GetLevel());
  EXPECT_EQ(RunTime(&x_)->GetValueHolder(), runTime->GetValueHolder());
  EXPECT_EQ(RunTime(&x_)->GetDomainHolder(), runTime->GetDomainHolder());
  EXPECT_EQ("stored-F", Cache<Stored>(runTime).StoreName());

  Recno_Ref record = Num(1);
  EXPECT_EQ(3, Ask(runTime, record).second);
  EXPECT_EQ(1u, Cache<Stored>(runTime).SegmentCount());
  // Removes the memo, so the unchanged count after the next request proves that the entry
  // answered.
  RecnoCache_Clear();
  EXPECT_EQ(Number::FromNatural(7), runTime->GetValue(record, nullptr)->NumberValue());
  EXPECT_EQ(1, x_.script.asked);   // from the store

  x_.script.cost = 10;   // cheap values are only memoized
  Ask(runTime, Num(2));
  Ask(runTime, Num(2));
  EXPECT_EQ(2, x_.script.asked);
  EXPECT_EQ(1u, Cache<Stored>(runTime).SegmentCount());

  Timer_Start();
  Timer_FlagTooLong();
  // GetValue has no state through which to report -1, so a pending value shows as null and a line
  // in the warnings log.
  EXPECT_EQ(nullptr, runTime->GetValue(Num(3), nullptr).Get());
  Timer_Stop();
  EXPECT_THAT(ZuvTest_ReadFile(dir_.File("warnings.log")),
              testing::HasSubstr(" : ISOFF - SecondaryColumn::GetStatic with pending\n"));
}

TEST_F(CachedColumnTest, AStoredColumnPassesAMaskOnOnlyWhenItsOwnerTakesIt) {
  x_.cheap = true;
  StoredColumn stored("stored", &x_);
  ScopedRunTimes owner({&stored});
  ColumnRunTime* runTime = RunTime(&stored);
  Depend& depend = static_cast<Stored*>(runTime)->Implementation();
  EXPECT_TRUE(depend.SetFlags(8));   // some other reader flagged the owner with 8 already
  // The owner starts with 8. Mask 2 is new and passed on, its repeat and 8 are already held and
  // stop here, and 4 is new again. The operand sees 2 and 4, and the owner ends with 8 + 2 + 4 =
  // 14.
  for (uint32_t mask : {2u, 2u, 8u, 4u}) runTime->SetFlags(mask);
  EXPECT_EQ((std::vector<uint32_t>{2, 4}), x_.script.passed);
  EXPECT_EQ(14u, depend.Flags());
}

}  // namespace
