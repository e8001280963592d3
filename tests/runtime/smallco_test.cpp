// The run times of the small static column kinds and of the stored column over a static operand,
// built directly and loaded from a bytecode file.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "objects/bytecode.h"
#include "objects/definitions.h"
#include "objects/loaded.h"
#include "objects/loader.h"
#include "objects/smallcol.h"
#include "objects/storedco.h"
#include "objects/virtuaho.h"
#include "runtime/columns.h"
#include "runtime/keycol_e.h"
#include "runtime/lessco_e.h"
#include "runtime/privatco_e.h"
#include "runtime/randomco.h"
#include "runtime/recnoco_e.h"
#include "runtime/selfco_e.h"
#include "runtime/singleco_e.h"
#include "runtime/storedco_e.h"
#include "support/loading.h"
#include "type/recnocache.h"
#include "util/timer.h"

namespace {

using testing::HasSubstr;

// Checks column run times by asking each one about hand-made records and comparing the answers
// with expected values. The fixture owns the holders; HolderOf gives the run time that makes a
// holder's records, RunTime gives that of a column, and KindOf tells which static class came back.
// Separate tests cover flags, calls that must end the process, and a stored column whose operand
// counts how often it is asked. The last test runs the same checks on objects loaded from node
// text, which it addresses by their position in that text.
template <int N>
using Static = ColumnRunTime_Adaptor<SecondaryColumn_Static<N> >;

// The kind number of a static run time among those built here, 0 for another class.
int KindOf(ColumnRunTime* runTime) { return StaticKindOf<-51, -52, -53, -54, -55, -56, -68, -70, -87>(runTime); }

// Holders of every kind; "Shape" has the members Circle (Numbers) and Box (texts), so Box ranks first.
class SmallColumnTest : public ColumnTest {
 protected:
  // The holder "Shape" is created after the registry starts and destroyed before the registry is
  // deleted, so its whole life lies within that of the registry. A change to the order here needs
  // the mirrored change in TearDown.
  void SetUp() override {
    ColumnTest::SetUp();
    Depletable_StartRegistry();
    shape_ = std::make_unique<VirtualHolder>("Shape");
    shape_->AddMember("Circle", &number_);
    shape_->AddMember("Box", &string_);
    Track({&global_, &bool_, &number_, &string_, &free_, shape_.get(), &pair_});
  }
  void TearDown() override {
    // Runs while shape_ still exists, because SetUp handed its pointer to Track.
    ColumnTest::TearDown();
    shape_.reset();
    Depletable_DeleteRegistry();
  }

  Recno_Ref Num(int32_t n) { return HolderOf(&number_)->MakeNumber(Number::FromInteger(n)); }
  Recno_Ref Text(const char* text) { return HolderOf(&string_)->MakeString(String::FromCString(text)); }
  Recno_Ref Pair(const Recno_Ref& a, const Recno_Ref& b) { return HolderOf(&pair_)->MakePair(a, b); }
  Recno_Ref Free(uint32_t guid, uint32_t natural) { return HolderOf(&free_)->MakeFree(guid, natural); }
  // The rank is the member's place in the holder's own order, not the order of the AddMember
  // calls: Circle is added first but has rank 1, and Box has rank 0. The nested record must belong
  // to the holder of the member chosen.
  Recno_Ref Virtual(uint32_t rank, const Recno_Ref& nested) {
    return HolderOf(shape_.get())->MakeDescendant(rank, nested);
  }
  Recno_Ref True() { return HolderOf(&bool_)->MakeBool(true); }
  Recno_Ref False() { return HolderOf(&bool_)->MakeBool(false); }

  GlobalHolder global_{"#global"};
  BoolHolder bool_{"#bool"};
  NumberHolder number_{"#number"};
  StringHolder string_{"#string"};
  FreeHolder free_{"Person"};
  std::unique_ptr<VirtualHolder> shape_;
  // Takes the addresses of number_ and string_, so it is declared after them and is destroyed
  // before them.
  BuildHolder pair_{"#product(#number,#string)", &number_, &string_};
};

TEST_F(SmallColumnTest, EachKindAnswersFromTheRecordAlone) {
  // The last argument picks the component: true answers the first of the pair, false the second.
  // For the pair (1, "a") the two columns give 1 and "a".
  KeyColumn first("first", &pair_, true), second("second", &pair_, false);
  NullColumn none("none", &free_, &number_);
  PrivateColumn box("box", shape_.get(), "Box");
  RecnoColumn identity("identity", &string_, &free_);
  SelfColumn self("self", &free_);
  SingletonColumn single("single", &free_, &global_);
  // Declared after the columns it lists, so it is destroyed while they still exist.
  ScopedRunTimes owner({&first, &second, &none, &box, &identity, &self, &single});

  Recno_Ref pair = Pair(Num(1), Text("a"));
  Recno_Ref person = Free(3, 9);
  Recno_Ref circle = Virtual(1, Num(5));
  Recno_Ref boxed = Virtual(0, Text("x"));
  // The text expected from the identity column for Free(3, 9): four 4-byte words holding 3, then
  // one holding 9, low byte first. It contains zero bytes and no terminator, so the length 20 is
  // passed explicitly; a C string would end after the first byte.
  char bytes[20];
  for (int i = 0; i < 4; ++i) std::memcpy(bytes + 4 * i, "\3\0\0\0", 4);
  std::memcpy(bytes + 16, "\x09\0\0\0", 4);
  Recno_Ref personText = HolderOf(&string_)->MakeString(String::FromBytes(bytes, 20));

  struct Case {
    Column* column;
    int kind;
    // A null value means that the column has no answer for this record, as "box" has none for a
    // circle.
    Recno_Ref record, value;
  };
  const std::vector<Case> cases = {
      {&first, -51, pair, Num(1)},
      {&second, -52, pair, Text("a")},
      {&none, -54, person, nullptr},
      {&box, -55, boxed, Text("x")},
      {&box, -55, circle, nullptr},              // another member
      {&identity, -68, person, personText},
      {&self, -56, person, person},
      {&single, -70, person, HolderOf(&global_)->GetGlobal()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.column->GetName());
    ColumnRunTime* runTime = RunTime(c.column);
    EXPECT_EQ(c.kind, KindOf(runTime));
    // A second request must give the same object, so a column's run time is made once and then
    // reused.
    EXPECT_EQ(runTime, RunTime(c.column));
    EXPECT_TRUE(SameValue(c.value, runTime->GetValue(c.record, nullptr)));
    // Starts at 0 so that the 1 expected below can come from nowhere but the call.
    int32_t state = 0;
    EXPECT_TRUE(SameValue(c.value, runTime->GetValueState(c.record, nullptr, state)));
    EXPECT_EQ(1, state);
    EXPECT_EQ(0u, runTime->GetLevel());
    EXPECT_EQ(HolderOf(c.column->ValueHolder()), runTime->GetValueHolder());
    EXPECT_EQ(HolderOf(c.column->Domain()), runTime->GetDomainHolder());
  }
  // Compares pointers, which is stricter than SameValue above: the column hands out the nested
  // record itself, not an equal copy.
  EXPECT_EQ(boxed->Nested().Get(), RunTime(&box)->GetValue(boxed, nullptr).Get());   // the same object
  EXPECT_EQ(HolderOf(&free_), RunTime(&self)->GetValueHolder());

  // The kinds that have an inverse.
  struct Inverse {
    Column* column;
    Recno_Ref value, record;
    uint8_t flag;
  };
  // NullColumn gives no record a value, so a search for 1 yields null with the flag at 1. For
  // "box" the record is built around the value, and for "self" the value already is the record;
  // both leave the flag at 0.
  const std::vector<Inverse> inverses = {
      {&none, Num(1), nullptr, 1},
      {&box, Text("y"), Virtual(0, Text("y")), 0},
      {&self, person, person, 0},
  };
  for (const Inverse& c : inverses) {
    SCOPED_TRACE(c.column->GetName());
    uint8_t flag = 0;
    EXPECT_TRUE(SameValue(c.record, RunTime(c.column)->FindRecord(c.value, flag)));
    EXPECT_EQ(c.flag, flag);
  }
}

TEST_F(SmallColumnTest, LessComparesTheComponentsOfItsPair) {
  // The fixture's pair_ holds a number and a text, so a comparison of two numbers needs a pair
  // holder of its own.
  BuildHolder numbers("#product(#number,#number)", &number_, &number_);
  LessColumn less("less", &bool_, &numbers);
  ScopedRunTimes owner({&numbers, &less});
  ColumnRunTime* runTime = RunTime(&less);
  EXPECT_EQ(-53, KindOf(runTime));
  Recno_Ref one = Num(1);
  HolderRunTime_Base* pairs = HolderOf(&numbers);
  struct Case {
    const char* name;
    Recno_Ref record;
    bool less;
  };
  // The two equal cases differ in identity: one passes a single object as both components, the
  // other two objects that both hold 1. Both must be false, so the result may not depend on
  // whether the components are the same object. The pair (-1, 1) checks that the sign counts.
  const std::vector<Case> cases = {
      {"(1, 2)", pairs->MakePair(one, Num(2)), true},
      {"(2, 1)", pairs->MakePair(Num(2), one), false},
      {"the same object twice", pairs->MakePair(one, one), false},
      {"equal objects", pairs->MakePair(one, Num(1)), false},
      {"(-1, 1)", pairs->MakePair(Num(-1), one), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(SameValue(c.less ? True() : False(), runTime->GetValue(c.record, nullptr)));
  }
}

TEST_F(SmallColumnTest, FlagsAreAddedOnceAndStopAtTheRunTime) {
  SelfColumn self("self", &free_);
  ScopedRunTimes owner({&self});
  // The cast is unchecked, so the number must be the kind that SelfColumn produces, -56.
  auto* runTime = static_cast<Static<-56>*>(RunTime(&self));
  // Traced: 2 is stored, 3 shares a bit with it and adds nothing, and 4 is new, which gives 6. Had
  // 3 been merged bit by bit, the result would be 7.
  for (uint32_t mask : {2u, 3u, 4u}) runTime->SetFlags(mask);
  EXPECT_EQ(6u, runTime->Flags());   // 3 met bit 2 and was dropped whole
}

TEST_F(SmallColumnTest, RefusalsStopTheProcess) {
  KeyColumn first("first", &pair_, true), second("second", &pair_, false);
  LessColumn less("less", &bool_, &pair_);
  RecnoColumn identity("identity", &string_, &free_);
  RandomColumn random("random", &free_, &number_);
  SingletonColumn single("single", &free_, &global_), notGlobal("notGlobal", &free_, &number_);
  TestColumn derived("derived", &free_);
  // The columns "random" and "derived" are not listed: their calls below run inside EXPECT_DEATH,
  // whose statement executes in a child process, so they get no run time in this one.
  ScopedRunTimes owner({&first, &second, &less, &identity, &single, &notGlobal});
  Recno_Ref pair = Pair(Num(1), Text("a"));
  uint8_t flag = 0;
  struct Case {
    const char* name;
    // The call is wrapped so that nothing runs while the table is built. The lambdas capture
    // locals by reference and must not outlive this test.
    std::function<void()> call;
    const char* error;
  };
  const std::vector<Case> cases = {
      {"key first inverse", [&] { RunTime(&first)->FindRecord(Num(1), flag); }, "Error #7ke28"},
      {"key second inverse", [&] { RunTime(&second)->FindRecord(Text("a"), flag); }, "Error #7ke50"},
      {"less inverse", [&] { RunTime(&less)->FindRecord(True(), flag); }, "Error #7le28"},
      {"record inverse", [&] { RunTime(&identity)->FindRecord(Text("a"), flag); }, "Error #7re29"},
      {"record of no free record", [&] { RunTime(&identity)->GetValue(Num(1), nullptr); }, "Error #7re276"},
      {"singleton inverse on a free domain", [&] { RunTime(&single)->FindRecord(Num(1), flag); }, "Error #7ho75"},
      {"singleton of a holder without a single record", [&] { RunTime(&notGlobal)->GetValue(pair, nullptr); },
       "Error #7ho75"},
      {"random column", [&] { RunTime(&random); }, "Error #6ra14"},
      {"static-only kind on a derived column", [&] { NullColumn_NewRunTime(derived, {}); }, "Error #7se279"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The error text is matched as a regular expression against what the child process prints to
    // stderr. Each case starts from the parent's unchanged state, so the cases do not depend on
    // their order.
    EXPECT_DEATH(c.call(), c.error);
  }
}

// A static column that answers the record itself and counts the requests.
class CountingImpl : public SecondaryColumn_Holders {
 public:
  // The counter is borrowed from the column, which therefore has to outlive this run time.
  CountingImpl(Column& column, const Object_Context& key, int* count)
      : SecondaryColumn_Holders(column, key), count_(count) {}
  Recno_Ref GetValue(const Recno_Ref& record, ArgumentFrame*) {
    ++*count_;
    return record;
  }
  Recno_Ref GetValueState(const Recno_Ref& record, ArgumentFrame* frames, int32_t& state) {
    state = 1;
    // Goes through GetValue, so a request counts once whichever of the two methods it arrives by.
    return GetValue(record, frames);
  }
  uint32_t GetLevel() { return 0; }
  void PassFlags(uint32_t) {}

 private:
  int* count_;
};

class CountingColumn : public TestStaticColumn {
 public:
  using TestStaticColumn::TestStaticColumn;
  ColumnRunTime* NewRunTime(const Object_Context& key) override {
    return new ColumnRunTime_Adaptor<CountingImpl>(*this, key, &count);
  }
  // Kept in the column rather than in the run time, so the test can read it without reaching into
  // the adaptor.
  int count = 0;
};

TEST_F(SmallColumnTest, AStoredStaticColumnMemoizesUntilTheNextPropagation) {
  CountingColumn operand("operand", &number_);
  StoredColumn stored("stored", &operand);
  ScopedRunTimes owner({&operand, &stored});
  ColumnRunTime* runTime = RunTime(&stored);
  EXPECT_EQ(-87, KindOf(runTime));
  EXPECT_EQ(HolderOf(&number_), runTime->GetValueHolder());
  EXPECT_EQ(HolderOf(&number_), runTime->GetDomainHolder());
  EXPECT_EQ(0u, runTime->GetLevel());
  runTime->SetFlags(2);
  EXPECT_EQ(2u, static_cast<Static<-87>*>(runTime)->Flags());

  // Empties the cache first, so that the first step has to reach the operand.
  RecnoCache_Clear();
  Recno_Ref one = Num(1);
  struct Step {
    const char* name;
    Recno_Ref record;
    bool clearFirst;
    // The operand's total number of calls after this step, not the calls made by the step alone.
    int count;
  };
  // The memo is keyed by value: a new object holding 1 is answered without a call, while 2 raises
  // the total to 2. Clearing the cache stands for a propagation and makes even the known record
  // cost a third call.
  const std::vector<Step> steps = {
      {"first request", one, false, 1},
      {"the same record", one, false, 1},
      {"an equal record", Num(1), false, 1},
      {"another record", Num(2), false, 2},
      {"after a propagation", one, true, 3},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    if (s.clearFirst) RecnoCache_Clear();
    int32_t state = 0;
    EXPECT_TRUE(SameValue(s.record, runTime->GetValueState(s.record, nullptr, state)));
    EXPECT_EQ(1, state);
    EXPECT_EQ(s.count, operand.count);
  }
  // The last step stored the object "one" as the answer, since the operand returns its own
  // argument. Asking with a fresh 1 must give back that object and not the fresh one, so this
  // check has to follow the steps directly.
  EXPECT_EQ(one.Get(), runTime->GetValue(Num(1), nullptr).Get());   // the memo's value object
  // Has to be read before the timer is flagged below, because that part writes the very warning
  // whose absence is checked here.
  EXPECT_THAT(ZuvTest_ReadFile(dir_.File("warnings.log")), testing::Not(HasSubstr("ISOFF")));

  // Without this the request below would be answered from the memo, nothing would be stored, and
  // no warning would be written.
  RecnoCache_Clear();
  Timer_Start();
  Timer_FlagTooLong();
  runTime->GetValue(one, nullptr);
  Timer_Stop();
  EXPECT_THAT(ZuvTest_ReadFile(dir_.File("warnings.log")),
              HasSubstr(" : ISOFF - StoredColumn_Static - storing static value when timer is off\n"));
  // Drops the value stored just now before the columns and holders of this test go away.
  RecnoCache_Clear();
}

// The same kinds loaded from a bytecode file; "Shape" gets its members from the inherit columns of nodes 8 and 9.
class LoadedSmallColumnTest : public LoadedColumnTest {};

TEST_F(LoadedSmallColumnTest, LoadedColumnsRunAsTheirKinds) {
  // Each line makes one object, numbered from 0 in this order, and a label lets later lines refer
  // to it. The indexes used below depend on that order: "k" is 10 and the last line is 19, so a
  // line inserted in between shifts everything after it.
  Load(R"(
    g: node 16
    b: node 17
    n: node 19
    s: node 20
    f: node 21 str "Person"
    v: node 22 str "Shape"
    p: node 23 ref n ref s
    q: node 23 ref n ref n
    node 91 ref v ref n str "Circle"
    node 91 ref v ref s str "Box"
    k: node 88 ref p
    node 89 ref p
    node 98 ref b ref q
    node 64 ref f ref n
    node 92 ref v str "Box"
    node 104 ref s ref f
    node 81 ref f
    node 90 ref f ref g
    node 111 ref k
    node 102 ref g ref n
  )");
  auto holder = [&](size_t index) { return HolderOf(Run_GetLoadedObjects()[index]->AsHolder()); };
  auto number = [&](int32_t n) { return holder(2)->MakeNumber(Number::FromInteger(n)); };
  Recno_Ref text = holder(3)->MakeString(String::FromCString("a"));
  Recno_Ref pair = holder(6)->MakePair(number(1), text);
  Recno_Ref person = holder(4)->MakeFree(3, 9);
  uint8_t bytes[20] = {3, 0, 0, 0, 3, 0, 0, 0, 3, 0, 0, 0, 3, 0, 0, 0, 9, 0, 0, 0};
  struct Case {
    size_t index;
    int kind;
    Recno_Ref record, value;
  };
  // Entry 18 is the stored column over "k", the first-component column at 10, so it must give the
  // same 1 for the same pair. The rank 0 in entry 14 is Box, although Circle comes first in the
  // text.
  const std::vector<Case> cases = {
      {10, -51, pair, number(1)},
      {11, -52, pair, text},
      {12, -53, holder(7)->MakePair(number(1), number(2)), holder(1)->MakeBool(true)},
      {13, -54, person, nullptr},
      {14, -55, holder(5)->MakeDescendant(0, text), text},
      {15, -68, person, holder(3)->MakeString(String::FromBytes(reinterpret_cast<char*>(bytes), 20))},
      {16, -56, person, person},
      {17, -70, person, holder(0)->GetGlobal()},
      {18, -87, pair, number(1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    Column* column = Run_GetLoadedObjects()[c.index]->AsColumn();
    ColumnRunTime* runTime = RunTime(column);
    EXPECT_EQ(c.kind, KindOf(runTime));
    EXPECT_EQ(HolderOf(column->ValueHolder()), runTime->GetValueHolder());
    EXPECT_TRUE(SameValue(c.value, runTime->GetValue(c.record, nullptr)));
  }
  // The node loads without complaint and is refused when its run time is requested, so it stays
  // out of the table.
  EXPECT_DEATH(RunTime(Run_GetLoadedObjects()[19]->AsColumn()), "Error #6ra14");
  // The stored column at index 18 left a value in the memo, which must not stay behind for the
  // next test.
  RecnoCache_Clear();
}

}  // namespace
