// The inherit and virtual columns' run times, built directly over scripted implementations and loaded from a
// bytecode file.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "objects/bytecode.h"
#include "objects/inhcolum.h"
#include "objects/loaded.h"
#include "objects/loader.h"
#include "objects/virtcolu.h"
#include "objects/virtuaho.h"
#include "runtime/columns.h"
#include "runtime/forwardco_e.h"
#include "runtime/holders.h"
#include "runtime/inheritco_e.h"
#include "runtime/scripted.h"
#include "runtime/virtuaco_e.h"
#include "support/loading.h"

namespace {

// The tests cast a run time to this adaptor type to prove which secondary column serves it, then
// reach the prototype itself through Implementation().
template <int N>
using Static = ColumnRunTime_Adaptor<SecondaryColumn_Static<N> >;
template <int N>
using Simple = ColumnRunTime_Adaptor<SecondaryColumn_Simple<N> >;

// "Shape" gets its members from inherit columns declared b (Numbers), a
// (texts), c (the global holder): in name order a is 0, b 1 and c 2.
class VirtualColumnTest : public ColumnTest {
 protected:
  // Declaring b before a makes declaration rank and name rank differ, so a lookup by the wrong one
  // gives a visibly wrong member: b is declared first but has number 1.
  void SetUp() override {
    ColumnTest::SetUp();
    Depletable_StartRegistry();
    shape_ = std::make_unique<VirtualHolder>("Shape");
    b_ = std::make_unique<InheritColumn>(shape_.get(), &number_, "b");
    a_ = std::make_unique<InheritColumn>(shape_.get(), &string_, "a");
    c_ = std::make_unique<InheritColumn>(shape_.get(), &global_, "c");
    pair_ = std::make_unique<BuildHolder>("#product(Shape,#number)", shape_.get(), &number_);
    Track({&global_, &number_, &string_, &numbers_, shape_.get(), pair_.get(), a_.get(), b_.get(), c_.get(),
           &onA_, &onB_, &onPairB_, &onC_});
    // The length makes the source of a result recognisable: "abc" gives 3 here, while onB_ turns 4
    // into 8.
    onA_.script.value = [&](const Recno_Ref& text) { return Num(static_cast<int32_t>(text->StringValue().length)); };
    onB_.script.value = [&](const Recno_Ref& n) {
      return HolderOf(&number_)->MakeNumber(Number::Add(n->NumberValue(), n->NumberValue()));
    };
  }
  // ColumnTest::TearDown runs while the tracked objects still exist, since Track was given raw
  // pointers to what these unique_ptrs own. The product and the inherit columns, built from
  // shape_, go before it, and the registry goes last.
  void TearDown() override {
    Recursive_ActivateAll();
    ColumnTest::TearDown();
    pair_.reset();
    a_.reset();
    b_.reset();
    c_.reset();
    shape_.reset();
    Depletable_DeleteRegistry();
  }

  Recno_Ref Num(int32_t n) { return HolderOf(&number_)->MakeNumber(Number::FromInteger(n)); }
  Recno_Ref Text(const char* text) { return HolderOf(&string_)->MakeString(String::FromCString(text)); }
  // The rank is the member's number in name order, so Shape(1, Num(4)) is a record of b and prints
  // as 1[4].
  Recno_Ref Shape(uint32_t rank, const Recno_Ref& nested) { return HolderOf(shape_.get())->MakeDescendant(rank, nested); }
  // The value at the record with its state, "null" for null.
  std::string Read(ColumnRunTime* runTime, const Recno_Ref& record, int32_t& state) {
    return TextOf(runTime->GetValueState(record, nullptr, state));
  }

  // Members are constructed in this order, so the holders exist before the product and the
  // scripted columns that take their addresses, and are destroyed after them.
  GlobalHolder global_{"#global"};
  NumberHolder number_{"#number"};
  StringHolder string_{"#string"};
  BuildHolder numbers_{"#product(#number,#number)", &number_, &number_};
  std::unique_ptr<VirtualHolder> shape_;
  std::unique_ptr<InheritColumn> a_, b_, c_;
  std::unique_ptr<BuildHolder> pair_;
  ScriptedColumn onA_{"onA", &string_, &number_};        // the length of the text
  ScriptedColumn onB_{"onB", &number_, &number_};        // twice the Number
  // The domain is the product (Shape,#number) with Shape replaced by what b nests, a Number.
  ScriptedColumn onPairB_{"onPairB", &numbers_, &number_};
  // The member c nests only the global record, so over pairs this implementation takes just the
  // second component.
  ScriptedColumn onC_{"onC", &number_, &number_};
};

// GetValueState wraps a Number as a record of b, and FindRecord goes the other way, unwrapping b's
// records and telling on which side any other record lies.
TEST_F(VirtualColumnTest, AnInheritColumnWrapsItsMembersRecordsAtTheMembersRank) {
  ColumnRunTime* runTime = RunTime(b_.get());
  // This has to be a fatal assertion, because the static_casts below are valid only for this type.
  ASSERT_TRUE(dynamic_cast<Static<-50>*>(runTime));
  EXPECT_EQ(1u, static_cast<Static<-50>*>(runTime)->Implementation().Position());
  EXPECT_EQ(0u, static_cast<Static<-50>*>(RunTime(a_.get()))->Implementation().Position());   // declared second
  int32_t state = 0;
  Recno_Ref value = runTime->GetValueState(Num(5), nullptr, state);
  EXPECT_EQ("1[5]", TextOf(value));
  EXPECT_EQ(1, state);
  EXPECT_EQ(0u, runTime->GetLevel());
  // The preset 7 tells an untouched flag from a written 0 or 1. Seen from b's position 1, a record
  // of member 2 lies further on and sets 1, and a record of member 0 lies before it and sets 0.
  struct Case {
    Recno_Ref value;
    const char* found;
    uint8_t flag;   // preset 7
  };
  const Case cases[] = {
      {value, "5", 7},                    // its own member: the nested value, the flag untouched
      {Shape(2, HolderOf(&global_)->GetGlobal()), "null", 1},   // a member further in name order
      {Shape(0, Text("x")), "null", 0},   // an earlier member
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(TextOf(c.value));
    uint8_t flag = 7;
    EXPECT_EQ(c.found, TextOf(runTime->FindRecord(c.value, flag)));
    EXPECT_EQ(c.flag, flag);
  }
  // The column leads from #number into Shape: its values are Shape records, its domain the nested
  // Numbers.
  EXPECT_EQ(HolderOf(shape_.get()), runTime->GetValueHolder());
  EXPECT_EQ(HolderOf(&number_), runTime->GetDomainHolder());
}

TEST_F(VirtualColumnTest, AVirtualColumnReadsTheImplementationOfTheRecordsMember) {
  VirtualColumn area(shape_.get(), &number_, false, "area");
  area.AddImplementation("b", &onB_);
  area.AddImplementation("a", &onA_);
  area.AddImplementation("a", &onB_);   // the first registration stays
  // Declared after area, so it is destroyed first, while area still exists.
  Owned owned({&area});
  ColumnRunTime* runTime = RunTime(&area);
  // The false passed to the constructor selects the Simple form; the same column declared with
  // true runs as Static.
  ASSERT_TRUE(dynamic_cast<Simple<-72>*>(runTime));
  auto& prototype = static_cast<Simple<-72>*>(runTime)->Implementation();
  Recursive_ActivateAll();
  // By name order, not by declaration: a's implementation sits at index 0.
  EXPECT_EQ((std::vector<ColumnRunTime*>{RunTime(&onA_), RunTime(&onB_), nullptr}), prototype.Table());

  // A state other than 1 shows whether the implementation's own state comes through; onA_ keeps
  // its default, which reads as 1.
  onB_.script.state = -5;
  struct Case {
    Recno_Ref record;
    const char* value;
    int32_t state;
  };
  const Case cases[] = {
      {Shape(0, Text("abc")), "3", 1},
      {Shape(1, Num(4)), "8", -5},   // the implementation's pending state, unchanged
      {Shape(2, HolderOf(&global_)->GetGlobal()), "null", 1},   // no implementation
      {HolderOf(shape_.get())->GetMinimum(), "null", 1},           // a bound value
      {nullptr, "null", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    // Starting from 0 proves that the state is written even when the value is null.
    int32_t state = 0;
    EXPECT_EQ(c.value, Read(runTime, c.record, state));
    EXPECT_EQ(c.state, state);
  }
  EXPECT_EQ(nullptr, onB_.script.frames);   // implementations are read without parameter values

  onA_.script.level = 3;
  // The levels 3 and 7 give 7, with nothing added for the virtual column itself, and the empty
  // entry of c has to be passed over.
  onB_.script.level = 7;
  EXPECT_EQ(7u, runTime->GetLevel());   // the plain maximum
  // The flag reaches each implementation once: the second call finds it already set and forwards
  // nothing, so each mask list holds a single 2.
  runTime->SetFlags(2);
  runTime->SetFlags(2);
  EXPECT_EQ((std::vector<uint32_t>{2}), onA_.script.masks);
  EXPECT_EQ((std::vector<uint32_t>{2}), onB_.script.masks);
}

// The value still comes from the implementation, 4 giving 8, but its state -5 is replaced by 1,
// its level 7 by 0, and flags are not passed on to it.
TEST_F(VirtualColumnTest, AStaticVirtualColumnReportsLevel0AndState1) {
  VirtualColumn area(shape_.get(), &number_, true, "area");
  area.AddImplementation("b", &onB_);
  Owned owned({&area});
  ColumnRunTime* runTime = RunTime(&area);
  ASSERT_TRUE(dynamic_cast<Static<-72>*>(runTime));
  onB_.script.state = -5;
  onB_.script.level = 7;
  int32_t state = 0;
  EXPECT_EQ("8", Read(runTime, Shape(1, Num(4)), state));
  EXPECT_EQ(1, state);
  EXPECT_EQ(0u, runTime->GetLevel());
  runTime->SetFlags(2);
  EXPECT_TRUE(onB_.script.masks.empty());
}

TEST_F(VirtualColumnTest, AnImplementationThatReadsTheVirtualColumnMakesItDeep) {
  VirtualColumn area(shape_.get(), &number_, false, "area");
  area.AddImplementation("a", &onA_);
  area.AddImplementation("b", &onB_);
  Owned owned({&area});
  onA_.script.level = 3;
  // This closes a cycle: area asks onB_ for its level and onB_ asks area again. The lambda refers
  // to the local area, so onB_'s level must not be asked for after this test's body ends.
  onB_.script.levelOf = [&] { return RunTime(&area)->GetLevel() + 1; };
  ColumnRunTime* runTime = RunTime(&area);
  Preparable_PrepareAll();   // the prototype's walk, then the adaptor's
  EXPECT_TRUE(static_cast<Simple<-72>*>(runTime)->Implementation().IsDeep());
  // A deep column answers with this fixed level instead of following the cycle, and the 3 of onA_
  // plays no part.
  EXPECT_EQ(32u, runTime->GetLevel());
}

TEST_F(VirtualColumnTest, OverPairsTheImplementationIsReadAtItsOwnPairOrAtTheSecondComponent) {
  VirtualColumn area(pair_.get(), &number_, false, "area");
  area.AddImplementation("b", &onPairB_);
  area.AddImplementation("c", &onC_);
  Owned owned({&area});
  // Implementations are named by the members of the first component, so "b" and "c" are looked up
  // in Shape although the column's domain is the product.
  EXPECT_EQ(shape_.get(), area.ImplementationHolder());
  Recno_Ref argument;
  // Both implementations share one script that keeps the record it was handed, so the cases can
  // check the argument as well as the value.
  onPairB_.script.value = onC_.script.value = [&](const Recno_Ref& record) {
    argument = record;
    return Num(1);
  };
  ColumnRunTime* runTime = RunTime(&area);
  ASSERT_TRUE(dynamic_cast<Simple<-13>*>(runTime));
  HolderRunTime_Base* pairs = HolderOf(pair_.get());
  struct Case {
    Recno_Ref record;
    std::string argument;
  };
  // For b the pair (1[4], 10) becomes (4, 10): the Shape wrapper is taken off and the second
  // component kept. For c only the 10 is passed.
  const Case cases[] = {
      {pairs->MakePair(Shape(1, Num(4)), Num(10)), "(4x10)"},                          // (nested, second)
      {pairs->MakePair(Shape(2, HolderOf(&global_)->GetGlobal()), Num(10)), "10"},    // a global member
      {pairs->MakePair(Shape(0, Text("x")), Num(10)), "null"},                        // no implementation
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argument);
    // Cleared for each case, so that a "null" argument means no implementation was called rather
    // than showing the previous case's record.
    argument = nullptr;
    int32_t state = 0;
    EXPECT_EQ(c.argument == "null" ? "null" : "1", Read(runTime, c.record, state));
    EXPECT_EQ(c.argument, TextOf(argument));
  }
}

TEST_F(VirtualColumnTest, RefusalsStopTheProcess) {
  VirtualColumn area(shape_.get(), &number_, false, "area");
  Owned owned({&area});
  // No member of Shape is called "square". The death assertion runs the call in a child process,
  // so area itself stays without implementations.
  EXPECT_DEATH(area.AddImplementation("square", &onB_), "Error #6vi29");
  uint8_t flag = 0;
  // A virtual column cannot be searched by value, so FindRecord stops the process whatever the
  // value is.
  EXPECT_DEATH(RunTime(&area)->FindRecord(Num(1), flag), "Error #7vi61");
}

// A virtual holder whose two members come from inherit columns of the file,
// a virtual column with an implementation for each, and a forward column, a
// dereference column and a nest column over them.
class LoadedVirtualColumnTest : public LoadedColumnTest {
 protected:
  // Loaded, then started as the run starts.
  void Load(const std::string& description) {
    LoadedColumnTest::Load(description);
    // A fatal assertion inside the base Load only leaves that function, so the failure has to be
    // checked here before anything is started.
    if (!HasFatalFailure()) StartLoadedRunTimes();
  }
  ColumnRunTime* RunTimeOf(const std::string& name) {
    // The name alone is not enough, since an object that is no column may bear it; the first
    // column in loading order is taken.
    for (Object* object : Run_GetLoadedObjects())
      if (object->GetName() == name && object->AsColumn()) return RunTime(object->AsColumn());
    ADD_FAILURE() << "no column " << name;
    return nullptr;
  }
  HolderRunTime_Base* HolderNamed(const char* name) { return HolderOf(Run_FindHolder(name)); }
};

TEST_F(LoadedVirtualColumnTest, EachMemberGetsItsImplementationsValue) {
  Load(R"(
    n: node 19
    s: node 20
    shape: node 22 str "Shape"
    fw: node 65 ref shape ref n
    square: node 91 ref shape ref n str "square"
    label: node 91 ref shape ref s str "label"
    side: node 81 ref n
    seven: node 85 ref s ref n num 7
    area: node 72 ref shape ref n
    node 74 ref side ref area str "square"
    node 74 ref seven ref area str "label"
    node 75 ref area ref fw
    node 76 ref square ref area
    pair: node 23 ref shape ref n
    node 79 ref area ref pair
  )");
  HolderRunTime_Base* numbers = HolderNamed("#number");
  Recno_Ref three = numbers->MakeNumber(Number::FromInteger(3));
  // The members are label 0 and square 1 by name, though square is declared first, so the inherit
  // column turns 3 into 1[3].
  Recno_Ref side = RunTimeOf("square")->GetValue(three, nullptr);   // "label" sorts first
  Recno_Ref text = RunTimeOf("label")->GetValue(HolderNamed("#string")->MakeString(String::FromCString("x")), nullptr);
  EXPECT_EQ("1[3]", TextOf(side));
  EXPECT_EQ("0[x]", TextOf(text));
  struct Case {
    const char* column;
    Recno_Ref record;
    const char* value;
  };
  // Columns without a name in the description go by their node's position counted from 0: fw is
  // "3", area "8", the composition of square and area "12", and the column over pair "14". Column
  // "12" takes 3 to 1[3] and then to its side 3; "14" pairs the record 0[x] with its area 7.
  const Case cases[] = {
      {"8", side, "3"},    // the square's own side
      {"8", text, "7"},    // the label's constant
      {"3", side, "3"},    // the forward column, bound to the virtual column
      {"3", text, "7"},
      {"12", three, "3"},  // through the inherit column
      {"14", text, "(0[x]x7)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.column) + " at " + TextOf(c.record));
    int32_t state = 0;
    EXPECT_EQ(c.value, TextOf(RunTimeOf(c.column)->GetValueState(c.record, nullptr, state)));
    EXPECT_EQ(1, state);
  }
  // The bound forward column reports the same level as a deep virtual column, although neither
  // side nor seven refers back to it or to area.
  EXPECT_EQ(32u, RunTimeOf("3")->GetLevel());
}

}  // namespace
