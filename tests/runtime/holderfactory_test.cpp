// Holder definitions make their run times through the factories the run-time layer registers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "main/bytecode.h"
#include "objects/holder.h"
#include "objects/loaded.h"
#include "objects/loader.h"
#include "objects/virtuaho.h"
#include "runtime/holderrt.h"
#include "support/tempdir.h"
#include "tierwrite/tierwrite.h"

namespace {

class HolderFactoryTest : public DataDirTest {
 protected:
  void SetUp() override { HolderRunTime_RegisterFactories(); }
  void TearDown() override {
    for (Object* object : Run_GetLoadedObjects())
      if (Holder* holder = object->AsHolder()) delete holder->FindRunTime(Object_Context());
    Run_DeleteLoadedObjects();
    Depletable_DeleteRegistry();
    for (uint32_t kind = 0; kind < kHolder_KindCount; ++kind) Holder_SetRunTimeFactory(kind, nullptr);
  }
  void Load(const std::string& description) {
    std::string error;
    ASSERT_TRUE(TierWrite_WriteFile(description, dir_.File("app.tier"), error)) << error;
    ByteCode code;
    ASSERT_TRUE(code.Read(dir_.File("app.tier")));
    ASSERT_TRUE(Loader_LoadAll(code));
  }
  AutoUnlocker frame_;
};

TEST_F(HolderFactoryTest, LoadedHoldersMakeTheRunTimeOfTheirKind) {
  Load(R"(
    g: node 16
    node 17
    node 18
    n: node 19
    s: node 20
    p: node 23 ref n ref s
    node 23 ref p ref g
  )");
  struct Case {
    const char* name;
    uint32_t kind;
  };
  const std::vector<Case> cases = {
      {"#global", 0}, {"#bool", 1}, {"#natural", 2}, {"#number", 3}, {"#string", 4},
      {"#product(#number,#string)", 7}, {"#product(#product(#number,#string),#global)", 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Holder* holder = Run_FindHolder(c.name);
    ASSERT_NE(nullptr, holder);
    HolderRunTime* runTime = Holder_GetRunTime(holder);
    EXPECT_EQ(c.kind, runTime->GetKind());
    EXPECT_EQ(c.name, runTime->Name());
    EXPECT_EQ(runTime, Holder_GetRunTime(holder));   // one run time per holder
    EXPECT_EQ(runTime, holder->FindRunTime(Object_Context()));
  }
  HolderRunTime* pair = Holder_GetRunTime(Run_FindHolder("#product(#number,#string)"));
  EXPECT_EQ(Holder_GetRunTime(Run_FindHolder("#number")), pair->GetFirstHolder());
  EXPECT_EQ(Holder_GetRunTime(Run_FindHolder("#string")), pair->GetSecondHolder());
  Recno_Ref value = pair->MakePair(pair->GetFirstHolder()->MakeNumber(Number::FromNatural(2)),
                                   pair->GetSecondHolder()->MakeString(String::FromCString("a")));
  EXPECT_EQ("(2xa)", std::string(value->Text().data));
}

TEST_F(HolderFactoryTest, AKindWithoutAFactoryStops) {
  Load("node 21 str \"Person\"\nnode 22 str \"Shape\"\nnode 19");
  EXPECT_DEATH(Holder_GetRunTime(Run_FindHolder("Person")), "Error #7ho36");
  EXPECT_DEATH(Holder_GetRunTime(Run_FindHolder("Shape")), "Error #7ho36");
  Holder_SetRunTimeFactory(kHolder_Number, nullptr);
  EXPECT_DEATH(Holder_GetRunTime(Run_FindHolder("#number")), "Error #7ho36");
}

}  // namespace
