// The run times of the reference kinds: forward, dereference, nest and new columns, over scripted operands.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "objects/definitions.h"
#include "objects/dercolum.h"
#include "objects/forwcolu.h"
#include "objects/nestcolu.h"
#include "objects/smallcol.h"
#include "runtime/columns.h"
#include "runtime/dereferco_e.h"
#include "runtime/forwardco_e.h"
#include "runtime/holders.h"
#include "runtime/nestco_e.h"
#include "runtime/recnoco_e.h"
#include "runtime/scripted.h"
#include "type/recnocache.h"
#include "util/timer.h"

namespace {

using testing::HasSubstr;

// These three aliases spell out the concrete adaptor class for a flavour and a kind number, so a
// test can name the exact class that RunTime has to produce.
template <int N>
using Static = ColumnRunTime_Adaptor<SecondaryColumn_Static<N> >;
template <int N>
using Simple = ColumnRunTime_Adaptor<SecondaryColumn_Simple<N> >;
template <int N>
using Complex = ColumnRunTime_Adaptor<SecondaryColumn_Complex<N> >;

// Being a template function rather than a macro, it has an address for each class, which the case
// tables store as a plain function pointer. A null run time gives false.
template <class T>
bool Is(ColumnRunTime* runTime) {
  return dynamic_cast<T*>(runTime) != nullptr;
}

// The forward part of any forward run time with a target, else null.
ForwardColumn_RunTime<-1>* ForwardPart(ColumnRunTime* runTime) {
  // Each kind and flavour is a separate class, so they are tried one after the other, and the
  // result is handed out as their common base. Kind -67, the forward without a target, is left out
  // on purpose and ends at the null below. The pointer must not be used once the run time has been
  // released.
  if (auto* a = dynamic_cast<Static<-86>*>(runTime)) return &a->Implementation();
  if (auto* a = dynamic_cast<Simple<-86>*>(runTime)) return &a->Implementation();
  if (auto* a = dynamic_cast<Static<-24>*>(runTime)) return &a->Implementation();
  if (auto* a = dynamic_cast<Simple<-24>*>(runTime)) return &a->Implementation();
  return nullptr;
}

// Persons refer to cities; a city has a name and a number. The operands are scripted.
class ReferenceColumnTest : public EngineColumnTest {
 protected:
  void SetUp() override {
    EngineColumnTest::SetUp();
    // The registry is started after the base SetUp and deleted after the base TearDown, so it
    // still exists while the base class tears down.
    Depletable_StartRegistry();
    Track({&global_, &number_, &string_, &person_, &city_, &byName_, &home_, &name_, &numbered_});
  }
  void TearDown() override {
    Recursive_ActivateAll();   // nothing may stay queued past the run times
    EngineColumnTest::TearDown();
    Depletable_DeleteRegistry();
  }

  // Several tests pass such a number where the column's domain is Person. That works because a
  // scripted column hands the record to its lambda unexamined, so only the lambda has to
  // understand it.
  Recno_Ref Num(int32_t n) { return HolderOf(&number_)->MakeNumber(Number::FromInteger(n)); }
  Recno_Ref City(uint32_t n) { return HolderOf(&city_)->MakeFree(1, n); }

  GlobalHolder global_{"#global"};
  NumberHolder number_{"#number"};
  StringHolder string_{"#string"};
  FreeHolder person_{"Person"};
  FreeHolder city_{"City"};
  BuildHolder byName_{"#product(City,#string)", &city_, &string_};
  ScriptedColumn home_{"home", &person_, &city_};   // R: Person -> City
  ScriptedColumn name_{"name", &city_, &string_};   // C: City -> #string
  ScriptedColumn numbered_{"numbered", &number_, &city_};   // an R whose records can be kept
};

TEST_F(ReferenceColumnTest, AForwardColumnWithoutTargetIsNull) {
  ForwardColumn forward(&person_, &city_, false, "later");
  // Locals are destroyed in reverse order, so the run times are released before the column they
  // were made from goes away.
  Owned owned({&forward});
  // The constructor was given false, yet without a target the column counts as static.
  EXPECT_TRUE(forward.IsStatic());
  ColumnRunTime* runTime = RunTime(&forward);
  EXPECT_TRUE(Is<Static<-67> >(runTime));
  int32_t state = 0;
  EXPECT_EQ(nullptr, runTime->GetValueState(City(1), nullptr, state).Get());
  EXPECT_EQ(1, state);
  uint8_t flag = 0;
  // Flag 1 goes with a null record and means that none was found, the same convention as in the
  // scripted column.
  EXPECT_EQ(nullptr, runTime->FindRecord(City(1), flag).Get());
  EXPECT_EQ(1, flag);
  EXPECT_EQ(0u, runTime->GetLevel());
  EXPECT_EQ(HolderOf(&city_), runTime->GetValueHolder());
}

TEST_F(ReferenceColumnTest, AForwardColumnTakesItsKindFromTheVersionAndAnswersItsTarget) {
  struct Case {
    uint32_t version;
    bool isStatic;
    bool (*isClass)(ColumnRunTime*);
    uint32_t level;
    int32_t state;   // the target answers state 5
  };
  // Version 12 gives kind -86 and version 13 gives kind -24. A static forward answers level 0 and
  // state 1 whatever its target says. A Simple one passes on the target's state 5, but reports
  // level 32 and not the target's 3.
  const Case cases[] = {
      {12, true, &Is<Static<-86> >, 0, 1},
      {12, false, &Is<Simple<-86> >, 32, 5},
      {13, true, &Is<Static<-24> >, 0, 1},
      {13, false, &Is<Simple<-24> >, 32, 5},
  };
  home_.script.value = [&](const Recno_Ref&) { return City(7); };
  home_.script.state = 5;
  home_.script.level = 3;
  for (const Case& c : cases) {
    // The trace packs both inputs into one number: version 12 with a static column shows as 121,
    // version 13 with a non-static one as 130.
    SCOPED_TRACE(c.version * 10 + c.isStatic);
    // The version has to be set before the run time is made, because the class is chosen at that
    // moment.
    Setup_SetByteCodeVersion(c.version);
    ForwardColumn forward(&person_, &city_, c.isStatic, "forward");
    forward.Define(&home_);
    EXPECT_EQ(c.isStatic, forward.IsStatic());
    ColumnRunTime* runTime = RunTime(&forward);
    EXPECT_TRUE(c.isClass(runTime));
    ForwardColumn_RunTime<-1>* part = ForwardPart(runTime);
    ASSERT_NE(nullptr, part);
    EXPECT_EQ(nullptr, part->TargetRunTime());   // bound by the activation pass
    Recursive_ActivateAll();
    EXPECT_EQ(RunTime(&home_), part->TargetRunTime());
    int32_t state = 0;
    EXPECT_EQ(7u, runTime->GetValueState(Num(1), nullptr, state)->FreeNatural());
    EXPECT_EQ(c.state, state);
    EXPECT_EQ(c.level, runTime->GetLevel());
    // A static forward at version 12 has memoized its value by now. Clearing the cache before the
    // run time is deleted keeps that entry from reaching the next case.
    RecnoCache_Clear();
    Release(&forward);
  }
}

TEST_F(ReferenceColumnTest, AForwardColumnMadeAfterTheActivationPassBindsOnFirstUse) {
  home_.script.value = [&](const Recno_Ref&) { return City(2); };
  ForwardColumn forward(&person_, &city_, false, "late");
  forward.Define(&home_);
  Owned owned({&forward});
  // This pass runs before the run time exists, so it cannot bind it. The read below has to find
  // the target itself.
  Recursive_ActivateAll();
  ColumnRunTime* runTime = RunTime(&forward);   // its activation is still queued
  EXPECT_EQ(2u, runTime->GetValue(Num(1), nullptr)->FreeNatural());
}

TEST_F(ReferenceColumnTest, UpToVersion12AForwardColumnMemoizesUntilTheNextPropagation) {
  home_.script.value = [&](const Recno_Ref& record) { return City(record->NumberValue().ToNatural()); };
  for (uint32_t version : {12u, 13u}) {
    SCOPED_TRACE(version);
    Setup_SetByteCodeVersion(version);
    ForwardColumn forward(&person_, &city_, true, "forward");
    forward.Define(&home_);
    ColumnRunTime* runTime = RunTime(&forward);
    Recursive_ActivateAll();
    home_.script.asked = 0;
    runTime->GetValue(Num(1), nullptr);
    runTime->GetValue(Num(1), nullptr);
    runTime->GetValue(Num(2), nullptr);
    // At version 12 the second read of 1 comes from the memo, so the target is asked for 1 and 2
    // only. At version 13 nothing is memoized and all three reads arrive. After the clear, one
    // more read of 1 reaches the target in both versions, giving 3 and 4.
    EXPECT_EQ(version == 12 ? 2 : 3, home_.script.asked);
    RecnoCache_Clear();
    runTime->GetValue(Num(1), nullptr);
    EXPECT_EQ(version == 12 ? 3 : 4, home_.script.asked);
    // Parameter values are no part of the memo's key: such a read always reaches the target.
    ArgumentFrame frame(nullptr);
    runTime->GetValue(Num(1), &frame);
    runTime->GetValue(Num(1), &frame);
    // Two reads with a frame add two requests in both versions: 3 + 2 = 5 and 4 + 2 = 6. At
    // version 12 this holds although the value for 1 was memoized again just before.
    EXPECT_EQ(version == 12 ? 5 : 6, home_.script.asked);
    EXPECT_EQ(&frame, home_.script.frames);
    RecnoCache_Clear();
    Release(&forward);
  }
  EXPECT_THAT(ZuvTest_ReadFile(dir_.File("warnings.log")), testing::Not(HasSubstr("ISOFF")));
  // The loop ended at version 13, which does not memoize, so version 12 is set again. The reads so
  // far ran without a flagged timer and logged nothing; the next one stores its value while the
  // timer is flagged as too long, and that is what writes the warning.
  Setup_SetByteCodeVersion(12);
  ForwardColumn forward(&person_, &city_, true, "forward");
  forward.Define(&home_);
  Owned owned({&forward});
  Timer_Start();
  Timer_FlagTooLong();
  RunTime(&forward)->GetValue(Num(1), nullptr);
  Timer_Stop();
  EXPECT_THAT(ZuvTest_ReadFile(dir_.File("warnings.log")),
              HasSubstr(" : ISOFF - ForwardColumn - storing static value when timer is off\n"));
}

TEST_F(ReferenceColumnTest, ForwardColumnsThatAreEachOthersTargetsPassAMaskOnOnce) {
  ForwardColumn a(&person_, &person_, false, "a"), b(&person_, &person_, false, "b");
  a.Define(&b);
  b.Define(&a);
  Owned owned({&a, &b});
  // The casts are unchecked. They rely on the version in force when the test starts giving kind
  // -86 to a non-static forward with a target.
  auto* first = static_cast<Simple<-86>*>(RunTime(&a));
  auto* second = static_cast<Simple<-86>*>(RunTime(&b));
  Recursive_ActivateAll();
  EXPECT_EQ(second, first->Implementation().TargetRunTime());
  EXPECT_EQ(first, second->Implementation().TargetRunTime());
  // The mask travels from a to b and back to a, where it is already set and goes no further.
  // Without that stop the two columns would call each other without end.
  first->SetFlags(4);
  EXPECT_EQ(4u, first->Flags());
  EXPECT_EQ(4u, second->Flags());
  EXPECT_EQ(32u, first->GetLevel());   // the target's level is never asked
  // The closure has to end on the same cycle. It contains the starting column as well as its
  // target.
  Column_Set closure;
  Column_AddOperandClosure(&a, closure);
  EXPECT_EQ((Column_Set{&a, &b}), closure);

  ForwardColumn chained(&person_, &city_, false, "chained");
  chained.Define(&home_);
  Owned ownedChain({&chained});
  ColumnRunTime* runTime = RunTime(&chained);
  Recursive_ActivateAll();
  // The second 1 adds nothing new and is not passed on. The 2 is new and arrives by itself, not
  // merged with the earlier mask into 3.
  for (uint32_t mask : {1u, 1u, 2u}) runTime->SetFlags(mask);
  EXPECT_EQ((std::vector<uint32_t>{1, 2}), home_.script.masks);
}

// R gives city 3 for person 1 and nothing for person 2; C names city 3 "Rome".
class DereferenceTest : public ReferenceColumnTest {
 protected:
  void SetUp() override {
    ReferenceColumnTest::SetUp();
    home_.script.value = [&](const Recno_Ref& record) { return record->FreeNatural() == 1 ? City(3) : nullptr; };
    // The lambda accepts a null record because a dereference whose R claims to be never null can
    // ask C at one.
    name_.script.value = [&](const Recno_Ref& record) {
      return record ? HolderOf(&string_)->MakeString(String::FromCString("Rome")) : nullptr;
    };
    // The two states differ in both sign and magnitude, so the result shows which one was used or
    // how they were combined.
    home_.script.state = 2;
    name_.script.state = -3;
  }
  Recno_Ref Person(uint32_t n) { return HolderOf(&person_)->MakeFree(1, n); }
  std::string Text(const Recno_Ref& value) { return TextOf(value); }
};

TEST_F(DereferenceTest, TheKindFollowsRAndTheFlavourTheVersionAndTheOperands) {
  struct Case {
    bool neverNull, referenceStatic, dereferencedStatic;
    uint32_t version;
    bool (*isClass)(ColumnRunTime*);
  };
  // An R that may be null gives kind -20, one that is never null gives -27. With both operands
  // non-static, version 12 gives the Complex flavour and version 13 the Simple one. A static R is
  // enough to make version 12 Simple too, and with both operands static the result is Static.
  const Case cases[] = {
      {false, false, false, 12, &Is<Complex<-20> >}, {true, false, false, 12, &Is<Complex<-27> >},
      {false, false, false, 13, &Is<Simple<-20> >},  {false, true, false, 12, &Is<Simple<-20> >},  // cheap
      {true, true, true, 12, &Is<Static<-27> >},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.neverNull << c.referenceStatic << c.dereferencedStatic << c.version);
    home_.neverNull = c.neverNull;
    home_.isStatic = c.referenceStatic;
    name_.isStatic = c.dereferencedStatic;
    Setup_SetByteCodeVersion(c.version);
    DereferenceColumn column(&home_, &name_, "12");
    EXPECT_TRUE(c.isClass(RunTime(&column)));
    Release(&column);
  }
}

TEST_F(DereferenceTest, ANullReferenceReadsNothingAndPassesRsStateOn) {
  // Version 13 gives the Simple flavour, so no stored value stands between the reads and the
  // scripts, and the request counts are exact.
  Setup_SetByteCodeVersion(13);
  DereferenceColumn column(&home_, &name_, "12");
  Owned owned({&column});
  ColumnRunTime* runTime = RunTime(&column);
  struct Case {
    uint32_t person;
    bool tooLong;
    const char* value;
    int32_t state;
    int dereferencedAsked;
  };
  // For person 1 the states are 2 and -3: the larger magnitude is 3 and one of them is negative,
  // so the result is -3. In the last row the value would be "Rome", but the flagged timer ends the
  // read with null and state -1 before C is asked.
  const Case cases[] = {
      {1, false, "Rome", -3, 1},   // the larger magnitude, negative when either is
      {2, false, "null", 2, 0},    // R's state, C never asked
      {1, true, "null", -1, 0},    // pending between R and C
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.person * 10 + c.tooLong);
    name_.script.asked = 0;
    if (c.tooLong) {
      Timer_Start();
      Timer_FlagTooLong();
    }
    int32_t state = 0;
    Recno_Ref value = runTime->GetValueState(Person(c.person), nullptr, state);
    // The timer is stopped before the checks, so a flagged timer does not carry over into later
    // reads.
    if (c.tooLong) Timer_Stop();
    EXPECT_EQ(c.value, Text(value));
    EXPECT_EQ(c.state, state);
    EXPECT_EQ(c.dereferencedAsked, name_.script.asked);
  }
  // A negative state of R also comes through unchanged when the reference is null; C's -3 plays no
  // part.
  home_.script.state = -4;
  int32_t state = 0;
  EXPECT_EQ(nullptr, runTime->GetValueState(Person(2), nullptr, state).Get());
  EXPECT_EQ(-4, state);

  // The direct value: kind -20 tests the reference, C runs without the parameter values.
  name_.script.asked = 0;
  ArgumentFrame frame(nullptr);
  EXPECT_EQ("null", Text(runTime->GetValue(Person(2), &frame)));
  EXPECT_EQ(0, name_.script.asked);
  EXPECT_EQ("Rome", Text(runTime->GetValue(Person(1), &frame)));
  EXPECT_EQ(&frame, home_.script.frames);
  EXPECT_EQ(nullptr, name_.script.frames);
}

TEST_F(DereferenceTest, RNeverNullSkipsTheTestOfTheDirectValueOnly) {
  Setup_SetByteCodeVersion(13);
  // The claim and the script contradict each other deliberately, which makes it visible whether
  // the column tests the reference or trusts the claim.
  home_.neverNull = true;   // and still answers null for person 2
  DereferenceColumn column(&home_, &name_, "12");
  Owned owned({&column});
  ColumnRunTime* runTime = RunTime(&column);
  EXPECT_TRUE(Is<Simple<-27> >(runTime));
  runTime->GetValue(Person(2), nullptr);
  EXPECT_EQ(1, name_.script.asked);   // asked at the null record
  int32_t state = 0;
  // The read with state tests the reference even for kind -27, so C is not asked again and the
  // count stays at 1.
  runTime->GetValueState(Person(2), nullptr, state);
  EXPECT_EQ(1, name_.script.asked);
}

TEST_F(DereferenceTest, AStaticDereferenceReportsState1) {
  home_.isStatic = name_.isStatic = true;
  DereferenceColumn column(&home_, &name_, "12");
  Owned owned({&column});
  int32_t state = 0;
  EXPECT_EQ("Rome", Text(RunTime(&column)->GetValueState(Person(1), nullptr, state)));
  // The scripts say 2 and -3, which a non-static dereference would combine into -3. The static one
  // ignores both.
  EXPECT_EQ(1, state);
  EXPECT_EQ(0u, RunTime(&column)->GetLevel());
}

TEST_F(DereferenceTest, TheLevelIsRsPlusCsUnlessRIsDeep) {
  struct Case {
    uint32_t version, reference, dereferenced, level;
    int dereferencedAsked;
  };
  // Levels are added without a cap: 3 + 5 = 8 and 20 + 20 = 40. An R at 32 settles the answer
  // alone, so C is not asked and its 5 is not added. With R at 31, C is still asked, and 31 + 1 =
  // 32 is an ordinary sum.
  const Case cases[] = {
      {13, 3, 5, 8, 1}, {13, 20, 20, 40, 1}, {12, 20, 20, 40, 1}, {13, 32, 5, 32, 0}, {13, 31, 1, 32, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.version << " " << c.reference << "+" << c.dereferenced);
    Setup_SetByteCodeVersion(c.version);
    home_.script.level = c.reference;
    name_.script.level = c.dereferenced;
    name_.script.levelAsked = 0;
    DereferenceColumn column(&home_, &name_, "12");
    ColumnRunTime* runTime = RunTime(&column);
    EXPECT_EQ(c.level, runTime->GetLevel());
    EXPECT_EQ(c.level, runTime->GetLevel());   // kept
    // GetLevel was called twice, so a count of 1 shows that the first answer was kept.
    EXPECT_EQ(c.dereferencedAsked, name_.script.levelAsked);
    Release(&column);
  }
}

TEST_F(DereferenceTest, AComplexDereferenceAtLevel40ServesItsStore) {
  numbered_.script.value = [&](const Recno_Ref&) { return City(3); };
  // The two levels add up to the 40 of the test's name.
  numbered_.script.level = name_.script.level = 20;
  name_.script.cost = 100;   // worth keeping
  name_.script.state = 1;
  DereferenceColumn column(&numbered_, &name_, "12");
  Owned owned({&column});
  ColumnRunTime* runTime = RunTime(&column);
  ASSERT_TRUE(Is<Complex<-20> >(runTime));
  int32_t state = 0;
  EXPECT_EQ("Rome", Text(runTime->GetValueState(Num(1), nullptr, state)));
  // Clearing this cache rules it out as the source of the second read. C's count staying at 1 then
  // shows that the value was kept elsewhere, in the column's own store.
  RecnoCache_Clear();
  EXPECT_EQ("Rome", Text(runTime->GetValueState(Num(1), nullptr, state)));
  EXPECT_EQ(1, name_.script.asked);   // the second read came from the store
  EXPECT_EQ(2, state);                // one cached value read through
}

TEST_F(DereferenceTest, TheReverseLookupGoesThroughCThenRAndFlagsGoToBoth) {
  // The lookup runs against the direction of reading: "Rome" gives city 3 through C, and R turns
  // city 3 into person 3 * 10 = 30. For "Oslo" C finds nothing, so the chain ends there and R's
  // count stays at 1.
  name_.script.find = [&](const Recno_Ref& value, uint8_t&) {
    return Bytes(value->StringValue()) == "Rome" ? City(3) : nullptr;
  };
  home_.script.find = [&](const Recno_Ref& value, uint8_t&) { return Person(value->FreeNatural() * 10); };
  Setup_SetByteCodeVersion(13);
  DereferenceColumn column(&home_, &name_, "12");
  Owned owned({&column});
  ColumnRunTime* runTime = RunTime(&column);
  uint8_t flag = 0;
  EXPECT_EQ(30u, runTime->FindRecord(HolderOf(&string_)->MakeString(String::FromCString("Rome")), flag)->FreeNatural());
  EXPECT_EQ(1, home_.script.found);
  EXPECT_EQ(nullptr, runTime->FindRecord(HolderOf(&string_)->MakeString(String::FromCString("Oslo")), flag).Get());
  EXPECT_EQ(1, home_.script.found);   // R not asked

  runTime->SetFlags(2);
  runTime->SetFlags(2);
  EXPECT_EQ((std::vector<uint32_t>{2}), home_.script.masks);
  EXPECT_EQ((std::vector<uint32_t>{2}), name_.script.masks);
  // The values come from C's side and the records from R's, so each holder is taken from a
  // different operand.
  EXPECT_EQ(HolderOf(&string_), runTime->GetValueHolder());
  EXPECT_EQ(HolderOf(&person_), runTime->GetDomainHolder());
}

TEST_F(ReferenceColumnTest, ANestColumnPairsTheRecordWithItsValue) {
  name_.script.value = [&](const Recno_Ref& record) {
    return record->FreeNatural() == 1 ? HolderOf(&string_)->MakeString(String::FromCString("Rome")) : nullptr;
  };
  name_.script.state = -2;
  name_.script.level = 6;
  for (bool isStatic : {true, false}) {
    SCOPED_TRACE(isStatic);
    name_.isStatic = isStatic;
    NestColumn nest(&name_, &byName_, "nest");
    ColumnRunTime* runTime = RunTime(&nest);
    EXPECT_TRUE(isStatic ? Is<Static<-17> >(runTime) : Is<Simple<-17> >(runTime));
    int32_t state = 0;
    Recno_Ref pair = runTime->GetValueState(City(1), nullptr, state);
    // The static nest answers 1 in place of the operand's -2; the Simple one passes -2 on.
    EXPECT_EQ(isStatic ? 1 : -2, state);
    ASSERT_TRUE(pair);
    EXPECT_EQ("Rome", Bytes(pair->Second()->StringValue()));
    uint8_t flag = 0;
    // The operand has no find script, so asking it would give null and flag 1. Getting city 1 with
    // flag 0 shows that the record is taken from the pair itself.
    EXPECT_TRUE(SameValue(City(1), runTime->FindRecord(pair, flag)));
    EXPECT_EQ(0, flag);
    EXPECT_EQ(nullptr, runTime->GetValue(City(2), nullptr).Get());   // not a pair with a null part
    EXPECT_EQ(isStatic ? 0u : 6u, runTime->GetLevel());
    EXPECT_EQ(HolderOf(&byName_), runTime->GetValueHolder());
    EXPECT_EQ(HolderOf(&city_), runTime->GetDomainHolder());
    Release(&nest);
  }
}

// The new column over the real free holder, whose records need the Guid table.
class NewColumnTest : public ColumnTest {
 protected:
  void SetUp() override {
    ColumnTest::SetUp();
    HolderRunTime_RegisterFactories();   // the real free holder
    Track({&number_, &string_, &person_, &texts_, &identity_});
  }
  Recno_Ref Text(const std::string& bytes) { return HolderOf(&string_)->MakeString(Str(bytes)); }
  Recno_Ref Num(int32_t n) { return HolderOf(&number_)->MakeNumber(Number::FromInteger(n)); }

  NumberHolder number_{"#number"};
  StringHolder string_{"#string"};
  FreeHolder person_{"Person"};
  ScriptedColumn texts_{"texts", &number_, &string_};
  RecnoColumn identity_{"identity", &string_, &person_};
};

TEST_F(NewColumnTest, ATwentyByteIdentityIsAFreeRecord) {
  // Declared first and therefore destroyed last, after Owned has released the run times.
  GuidRun run;
  NewColumn column(&person_, &texts_, "new");
  Owned owned({&column});
  ColumnRunTime* runTime = RunTime(&column);
  const std::string guid(16, 'G');
  struct Case {
    const char* name;
    bool null;     // a null text
    std::string bytes;
    bool record;
  };
  // A valid identity is 16 bytes of Guid followed by the 4 bytes of the natural, 20 in all. With
  // 19 or 21 bytes the answer is null, and so it is at the right length when the natural is 0. A
  // null text also gives null and not an error.
  const std::vector<Case> cases = {
      {"20 bytes", false, guid + N(9), true},
      {"19 bytes", false, guid + N(9).substr(0, 3), false},
      {"21 bytes", false, guid + N(9) + "x", false},
      {"empty", false, "", false},
      {"natural 0", false, guid + N(0), false},
      {"null", true, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    texts_.script.value = [&](const Recno_Ref&) { return c.null ? Recno_Ref() : Text(c.bytes); };
    Recno_Ref record = runTime->GetValue(Num(1), nullptr);
    EXPECT_EQ(c.record, record.Get() != nullptr);
    if (!record) continue;
    EXPECT_EQ(9u, record->FreeNatural());
    // Back through the record column: the same 20 bytes.
    EXPECT_EQ(c.bytes, Bytes(RunTime(&identity_)->GetValue(record, nullptr)->StringValue()));
    // The script answers only for exactly the original bytes, so finding number 5 shows that the
    // reverse lookup rebuilt the whole 20-byte text from the record before asking the operand.
    texts_.script.find = [&](const Recno_Ref& value, uint8_t&) {
      return Bytes(value->StringValue()) == c.bytes ? Num(5) : nullptr;
    };
    uint8_t flag = 0;
    EXPECT_TRUE(SameValue(Num(5), runTime->FindRecord(record, flag)));
  }
  texts_.script.value = [&](const Recno_Ref&) { return Text(guid + N(9)); };
  // The value is a valid identity here, so the state is checked on a record and not on a null.
  texts_.script.state = -6;
  int32_t state = 0;
  EXPECT_TRUE(runTime->GetValueState(Num(1), nullptr, state));
  EXPECT_EQ(-6, state);   // a Simple new column passes the state on
}

TEST_F(NewColumnTest, AHolderThatIsNoFreeHolderRefusesTheIdentity) {
  NewColumn column(&number_, &texts_, "new");
  Owned owned({&column});
  // The text is a well-formed identity, which leaves the number holder as the only reason for the
  // failure.
  texts_.script.value = [&](const Recno_Ref&) { return Text(std::string(16, 'G') + N(9)); };
  // The run time is made inside the death statement, which runs in a child process, so the aborted
  // read leaves nothing behind in the test process.
  EXPECT_DEATH(RunTime(&column)->GetValue(Num(1), nullptr), "Error #6ho79");
}

}  // namespace
