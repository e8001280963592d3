// Column run times: one per context key, the adaptors' operations and flags, and the frame reader.
#include "runtime/columnrt.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <utility>
#include <vector>

#include "objects/definitions.h"
#include "runtime/seccol.h"
#include "runtime/shareabl.h"
#include "runtime/columns.h"

namespace {

// Answers the record itself with state 7 at level 3, and records the masks passed on.
class ProbeImpl : public SecondaryColumn_Holders {
 public:
  using SecondaryColumn_Holders::SecondaryColumn_Holders;
  Recno_Ref GetValue(const Recno_Ref& record, ArgumentFrame*) { return record; }
  Recno_Ref GetValueState(const Recno_Ref& record, ArgumentFrame*, int32_t& state) {
    state = 7;
    return record;
  }
  uint32_t GetLevel() { return 3; }
  void PassFlags(uint32_t mask) { passed.push_back(mask); }

  std::vector<uint32_t> passed;
};
using ProbeRunTime = ColumnRunTime_Adaptor<ProbeImpl>;

// Makes a probe for any key and counts the run times it made.
class ProbeColumn : public TestColumn {
 public:
  using TestColumn::TestColumn;
  // The adaptor's constructor enters the new run time in the column's map, so the pointer needs no
  // other owner here: the fixture deletes it through that map. The count tells a test whether a
  // request made a run time or found one.
  ColumnRunTime* NewRunTimeWith(const Object_Context& key) override {
    ++made;
    return new ProbeRunTime(*this, key);
  }
  int made = 0;
};

// The query is installed as a plain function and has no fixture to look in, so the set is reached
// through this pointer. SetUp points it at the current fixture's set, and TearDown removes the
// query before that set is gone.
const Column_Set* pooled = nullptr;
bool IsPooled(const Column* column) { return pooled->count(const_cast<Column*>(column)) != 0; }

// a, b and c are pooled parameters; x reaches b, and b reaches c.
class ColumnAdaptorTest : public ColumnTest {
 protected:
  void SetUp() override {
    ColumnTest::SetUp();
    // These links decide how a list of arguments shrinks to a key. For x, (a, b) becomes (b)
    // because nothing reaches a, and (b, a) becomes the empty key because its last argument is not
    // reached.
    x.operands = {&b};
    b.operands = {&c};
    pooled = &parameters_;
    Shareable_SetPooledItemQuery(IsPooled);
    Track({&global, &number, &a, &b, &c, &x});
  }
  // The two counts of the last "Generated" line of "warnings.log".
  std::pair<unsigned, unsigned> Generated() {
    // Each call writes a further line, so the search runs from the end of the log. Both counts
    // stay 0 when there is no such line, and tests compare two calls rather than absolute numbers.
    Object_LogGenerated();
    std::string log = ZuvTest_ReadFile(dir_.File("warnings.log"));
    unsigned all = 0, inContext = 0;
    size_t at = log.rfind(" : Generated ");
    if (at != std::string::npos)
      std::sscanf(log.c_str() + at, " : Generated %u objects of with %u had non empty context", &all, &inContext);
    return {all, inContext};
  }
  Recno_Ref Num(uint32_t n) { return HolderOf(&number)->MakeNumber(Number::FromNatural(n)); }

  GlobalHolder global{"#global"};
  NumberHolder number{"#number"};
  ProbeColumn a{"a", &global, &number}, b{"b", &global, &number}, c{"c", &global, &number};
  ProbeColumn x{"x", &global, &number};
  Column_Set parameters_{&a, &b, &c};
};

TEST_F(ColumnAdaptorTest, ArgumentsThatReduceToOneKeyShareOneRunTime) {
  // The holders' run times are made before the first count, so that the difference between the two
  // counts comes from x's run times alone.
  HolderOf(&global);
  HolderOf(&number);
  std::pair<unsigned, unsigned> before = Generated();
  ColumnRunTime* inB = RunTime(&x, {&a, &b});
  EXPECT_EQ(inB, RunTime(&x, {&b}));
  EXPECT_EQ(inB, x.FindRunTime({&b}));
  ColumnRunTime* plain = RunTime(&x, {&b, &a});   // nothing the column reaches at the end
  EXPECT_EQ(plain, RunTime(&x));
  EXPECT_NE(inB, plain);
  EXPECT_EQ(2, x.made);
  std::pair<unsigned, unsigned> after = Generated();
  // Five requests made two run times, one for (b) and one for the empty key. Both raise the first
  // count, but just the one for (b) has a context that is not empty.
  EXPECT_EQ(before.first + 2, after.first);
  EXPECT_EQ(before.second + 1, after.second);
}

TEST_F(ColumnAdaptorTest, AKeyHoldsOneRunTime) {
  new ProbeRunTime(x, {&b});
  EXPECT_DEATH(new ProbeRunTime(x, {&b}), "Error #7ru38");

  class Misregistering : public ProbeColumn {
   public:
    using ProbeColumn::ProbeColumn;
    // The run time enters itself under the key (w) although the empty key was asked for, so the
    // request does not find what it had made. The death test runs this in a child process, and the
    // parent is left with no run time of this local column to delete.
    ColumnRunTime* NewRunTimeWith(const Object_Context&) override { return new ProbeRunTime(*this, {this}); }
  };
  Misregistering wrong("w", &global, &number);
  EXPECT_DEATH(RunTime(&wrong), "Error #7ru110");
}

TEST_F(ColumnAdaptorTest, AMaskTravelsOnOnlyWhenNoneOfItsBitsWasSeen) {
  auto* runTime = static_cast<ProbeRunTime*>(RunTime(&x));
  struct Step {
    uint32_t mask;
    bool passed;
    uint32_t flags;
  };
  // The mask 3 shares bit 2 with the flags and is dropped whole, so its new bit 1 is not kept
  // either and the flags stay 2. Bit 1 gets in later with a mask of its own: 2, then 2 + 4 = 6,
  // then 6 + 1 = 7.
  const Step steps[] = {{2, true, 2}, {2, false, 2}, {3, false, 2}, {4, true, 6}, {1, true, 7}, {7, false, 7}};
  std::vector<uint32_t> expected;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.mask);
    runTime->SetFlags(s.mask);
    if (s.passed) expected.push_back(s.mask);
    EXPECT_EQ(expected, runTime->Implementation().passed);
    EXPECT_EQ(s.flags, runTime->Flags());
  }
}

TEST_F(ColumnAdaptorTest, TheAdaptorForwardsAndRefusesChanges) {
  ColumnRunTime* runTime = RunTime(&x);
  Recno_Ref five = Num(5);
  int32_t state = 0;
  EXPECT_EQ(five.Get(), runTime->GetValue(five, nullptr).Get());
  EXPECT_EQ(five.Get(), runTime->GetValueState(five, nullptr, state).Get());
  EXPECT_EQ(7, state);
  EXPECT_EQ(3u, runTime->GetLevel());
  uint8_t flag = 0;
  EXPECT_EQ(0u, runTime->FindRecord(five, flag)->Kind());   // the global record
  EXPECT_EQ(0, flag);
  EXPECT_EQ(HolderOf(&number), runTime->GetValueHolder());
  EXPECT_EQ(HolderOf(&global), runTime->GetDomainHolder());
  Change change;
  EXPECT_DEATH(runTime->Changed(five, state, change), "Error #7co45");
  EXPECT_DEATH(runTime->MarkDirty(), "Error #7co47");
}

// A settable column's implementation: records what reaches it.
class SettableImpl : public SecondaryColumn_Holders {
 public:
  using SecondaryColumn_Holders::SecondaryColumn_Holders;
  Recno_Ref GetValueState(const Recno_Ref& record, ArgumentFrame*, int32_t& state) {
    state = 1;
    return record;
  }
  bool Changed(const Recno_Ref&, int32_t& state, Change& change) {
    changes.push_back(state);
    change = Change();
    return false;
  }
  void MarkDirty() { ++marks; }

  std::vector<int32_t> changes;
  int marks = 0;
};

TEST_F(ColumnAdaptorTest, TheChangableAdaptorIsReadWithStatesAndWrittenThroughItsColumn) {
  // Built directly instead of through the column's factory method, it still enters itself under
  // the empty key. The lookup further down therefore finds it, and the fixture deletes it with a's
  // other run times.
  auto* runTime = new ColumnRunTime_ChangableAdaptor<SettableImpl>(a, {});
  Recno_Ref five = Num(5);
  int32_t state = -1;
  EXPECT_EQ(five.Get(), runTime->GetValueState(five, nullptr, state).Get());
  EXPECT_EQ(1, state);
  Change change = Change::MakeReplace(Change::REPLACE, five);
  // The state handed in is the 1 left by the read above, which is why the recorded changes are
  // expected to be {1}.
  EXPECT_FALSE(runTime->Changed(five, state, change));
  runTime->MarkDirty();
  runTime->SetFlags(4);
  EXPECT_EQ(std::vector<int32_t>{1}, runTime->Implementation().changes);
  EXPECT_EQ(1, runTime->Implementation().marks);
  // SettableImpl itself declares neither GetLevel nor PassFlags, yet the level is 1 and SetFlags
  // above is accepted.
  EXPECT_EQ(1u, runTime->GetLevel());
  EXPECT_EQ(HolderOf(&number), runTime->GetValueHolder());
  EXPECT_EQ(HolderOf(&global), runTime->GetDomainHolder());
  EXPECT_EQ(runTime, a.FindRunTime({}));
  EXPECT_DEATH(runTime->GetValue(five, nullptr), "Error #7co178");
}

TEST_F(ColumnAdaptorTest, ABoundParameterReadsItsFrame) {
  // b reaches c, so in (a, b, c) its key is (b, c): its frame lies one step out.
  ColumnRunTime* runTime = RunTime(&b, {&a, &b, &c});
  auto* reader = dynamic_cast<Column_SimpleRunTime<-1>*>(runTime);
  ASSERT_NE(nullptr, reader);
  EXPECT_EQ(runTime, b.FindRunTime({&b, &c}));
  // Positions count outwards from the innermost frame: in the key (b, c), c is at 0 and b at 1.
  EXPECT_EQ(1u, reader->Position());

  ArgumentFrame forB(nullptr);
  forB.Set(Num(20));
  // Frames link from the inner to the outer one, so a read is given the innermost, forC. One step
  // out lies forB with 20, and neither the record 99 nor c's 30 may come back.
  ArgumentFrame forC(&forB);
  forC.Set(Num(30));
  Recno_Ref record = Num(99);
  int32_t state = 0;
  EXPECT_EQ(Number::FromNatural(20), reader->GetValue(record, &forC)->NumberValue());
  EXPECT_EQ(Number::FromNatural(20), reader->GetValueState(record, &forC, state)->NumberValue());
  EXPECT_EQ(1, state);
  EXPECT_EQ(0u, reader->GetLevel());

  // Nobody asked for b's run time with the empty key, so finding it shows that making the reader
  // made it too. The reader takes its holders from it but keeps masks to itself, as the checks
  // below show.
  auto* inner = static_cast<ProbeRunTime*>(b.FindRunTime({}));
  ASSERT_NE(nullptr, inner);
  reader->SetFlags(6);
  reader->SetFlags(2);
  EXPECT_EQ(6u, reader->Mask());
  EXPECT_TRUE(inner->Implementation().passed.empty());
  uint8_t flag = 0;
  EXPECT_EQ(0u, reader->FindRecord(record, flag)->Kind());
  EXPECT_EQ(inner->GetValueHolder(), reader->GetValueHolder());
  EXPECT_EQ(inner->GetDomainHolder(), reader->GetDomainHolder());
  Change change;
  EXPECT_DEATH(reader->Changed(record, state, change), "Error #7co45");
  EXPECT_DEATH(reader->MarkDirty(), "Error #7co47");
}

}  // namespace
