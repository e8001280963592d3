// Constant columns: their values, their literal queries, and the same columns loaded from a bytecode file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "objects/bytecode.h"
#include "objects/constcol.h"
#include "objects/definitions.h"
#include "objects/loaded.h"
#include "objects/loader.h"
#include "runtime/columns.h"
#include "runtime/seccol.h"
#include "support/loading.h"

namespace {

// Gives 0 when the run time is none of the four constant kinds, so a wrong class shows up as a
// failed comparison with the expected number.
int KindOf(ColumnRunTime* runTime) { return StaticKindOf<-46, -47, -48, -49>(runTime); }

struct Expected {
  int kind;
  // Null stands for a literal that reads as null. The check of separate values is then skipped,
  // since two nulls have no addresses to tell apart.
  Recno_Ref value;      // what every read gives
  std::string text;     // ConstantText
  uint32_t natural;     // ConstantNatural
};

// Every read gives the value with state 1 at level 0, whatever the record; the queries answer the literal.
void CheckConstant(Column* column, const Recno_Ref& record, const Expected& expected) {
  // The first request makes the run time, so the caller must see to its deletion, through
  // ScopedRunTimes for local columns or through the loaded fixture's TearDown.
  ColumnRunTime* runTime = ColumnRunTime_Of(column, Object_Context());
  EXPECT_EQ(expected.kind, KindOf(runTime));
  EXPECT_TRUE(column->IsStatic());
  EXPECT_TRUE(column->NeverNull());
  EXPECT_EQ(expected.text, column->ConstantText());
  EXPECT_EQ(expected.natural, column->ConstantNatural());
  EXPECT_EQ(0u, runTime->GetLevel());
  int32_t state = 0;
  Recno_Ref first = runTime->GetValueState(record, nullptr, state);
  EXPECT_EQ(1, state);
  EXPECT_TRUE(SameValue(expected.value, first));
  // This read passes a null record where the first passed a real one, so equal results show that
  // the record plays no part. Both values are still held when their addresses are compared, so the
  // second cannot have reused the memory of the first.
  Recno_Ref second = runTime->GetValue(nullptr, nullptr);
  EXPECT_TRUE(SameValue(expected.value, second));
  if (expected.value) {
    EXPECT_NE(first.Get(), second.Get()) << "a new value at every read";
  }
}

class ConstantColumnTest : public ColumnTest {
 protected:
  void SetUp() override {
    ColumnTest::SetUp();
    // Just the holders are tracked. The constant columns are locals of the test bodies and are
    // gone by TearDown, so each body deletes their run times itself.
    Track({&global_, &bool_, &natural_, &number_, &string_});
  }

  GlobalHolder global_{"#global"};
  BoolHolder bool_{"#bool"};
  ConstantHolder natural_{"#natural"};
  NumberHolder number_{"#number"};
  StringHolder string_{"#string"};
};

TEST_F(ConstantColumnTest, EachTypeGivesItsLiteral) {
  ConstantColumn<bool> no("no", &string_, &bool_, false);
  ConstantColumn<bool> yes("yes", &string_, &bool_, true);
  ConstantColumn<unsigned int> seven("seven", &string_, &natural_, 7);
  ConstantColumn<unsigned int> zero("zero", &string_, &natural_, 0);
  // A Number counts millionths: 500000 is 0.5, just as -2.25 in the loaded file below becomes
  // -2250000.
  ConstantColumn<Number> half("half", &string_, &number_, Number{500000});
  ConstantColumn<Number> none("none", &string_, &number_, Number::Null());
  ConstantColumn<String> empty("empty", &string_, &string_, "");
  ConstantColumn<String> word("word", &string_, &string_, "ab");
  // Declared after the columns so that it is destroyed before them, while their maps of run times
  // can still be walked.
  ScopedRunTimes runTimes{&no, &yes, &seven, &zero, &half, &none, &empty, &word};
  auto holder = [](Holder* h) { return HolderOf(h); };
  Recno_Ref record = holder(&string_)->MakeString(String::FromCString("x"));

  struct Case {
    Column* column;
    Expected expected;
  };
  const std::vector<Case> cases = {
      {&no, {-46, holder(&bool_)->MakeBool(false), "", 0}},
      {&yes, {-46, holder(&bool_)->MakeBool(true), "", 0}},
      {&seven, {-47, holder(&natural_)->MakeNatural(7), "", 7}},
      {&zero, {-47, nullptr, "", 0}},   // null although NeverNull
      {&half, {-49, holder(&number_)->MakeNumber(Number{500000}), "", 0}},
      {&none, {-49, nullptr, "", 0}},
      {&empty, {-48, holder(&string_)->MakeString(String::FromBytes("", 0)), "", 0}},   // the empty text, not null
      {&word, {-48, holder(&string_)->MakeString(String::FromCString("ab")), "ab", 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.column->GetName());
    CheckConstant(c.column, record, c.expected);
  }
  // Read once more on its own, because an empty text and a null value both leave ConstantText
  // empty. Here the value must exist and have length 0.
  Recno_Ref emptyValue = ColumnRunTime_Of(&empty, Object_Context())->GetValue(record, nullptr);
  ASSERT_TRUE(emptyValue);
  EXPECT_EQ(0u, emptyValue->StringValue().Length());
}

TEST_F(ConstantColumnTest, ConstantsCannotBeChanged) {
  ConstantColumn<bool> yes("yes", &global_, &bool_, true);
  ScopedRunTimes runTimes{&yes};
  ColumnRunTime* runTime = ColumnRunTime_Of(&yes, Object_Context());
  Recno_Ref global = HolderOf(&global_)->GetGlobal();
  uint8_t flag = 0;
  // The domain is the global holder, so even a null record is answered with the global record.
  EXPECT_TRUE(SameValue(global, runTime->FindRecord(nullptr, flag)));
  int32_t state = -1;
  Change change;
  EXPECT_DEATH(runTime->Changed(global, state, change), "Error #7co45");
  EXPECT_DEATH(runTime->MarkDirty(), "Error #7co47");
}

class LoadedConstantTest : public LoadedColumnTest {
 protected:
  // Hides the base fixture's Load and hands back the loader's result, so that the caller can stop
  // the test with an assertion. The base TearDown still deletes the loaded objects and their run
  // times.
  bool Load(const std::string& description) {
    ByteCode code;
    EXPECT_TRUE(ZuvTest_ReadTier(description, dir_.File("app.tier"), code));
    return Loader_LoadAll(code);
  }
  Column* ColumnAt(size_t index) { return Run_GetLoadedObjects()[index]->AsColumn(); }
  HolderRunTime_Base* HolderAt(size_t index) { return HolderOf(Run_GetLoadedObjects()[index]->AsHolder()); }
};

TEST_F(LoadedConstantTest, ConstantNodesBuildTheirColumns) {
  // The five holders come first and take the places 0 to 4 among the loaded objects, so the
  // constant columns start at 5. Moving or adding a holder shifts that offset in the loop below.
  // The labels are how the later nodes refer to the holders.
  ASSERT_TRUE(Load(R"(
    g: node 16
    b: node 17
    c: node 18
    n: node 19
    s: node 20
    node 82 ref g ref b
    node 83 ref g ref b
    node 84 ref g ref c nat 7
    node 85 ref g ref n num -2.25
    node 85 ref g ref n numraw 1000000000000000000
    node 86 ref g ref s str "Total"
  )"));
  Recno_Ref global = HolderAt(0)->GetGlobal();
  const std::vector<Expected> expected = {
      {-46, HolderAt(1)->MakeBool(false), "", 0},
      {-46, HolderAt(1)->MakeBool(true), "", 0},
      {-47, HolderAt(2)->MakeNatural(7), "", 7},
      {-49, HolderAt(3)->MakeNumber(Number{-2250000}), "", 0},
      {-49, nullptr, "", 0},   // a magnitude of 10^18 is the null Number
      {-48, HolderAt(4)->MakeString(String::FromCString("Total")), "Total", 0},
  };
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    CheckConstant(ColumnAt(5 + i), global, expected[i]);
  }
}

}  // namespace
