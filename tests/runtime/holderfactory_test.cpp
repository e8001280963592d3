// Holder definitions make their run times through the factories the run-time layer registers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "objects/holder.h"
#include "objects/virtuaho.h"
#include "util/readtok.h"
#include "runtime/holderrt.h"
#include "runtime/holders.h"
#include "support/loading.h"
#include "support/tempdir.h"
#include "util/import.h"

namespace {

// Every test here starts with the run-time factories registered and ends with none left, so a test
// may take one out without affecting the next. Load turns a node description into loaded objects;
// the test then finds a holder by name and asks Holder_GetRunTime for its run time.
class HolderFactoryTest : public DataDirTest {
 protected:
  void SetUp() override { HolderRunTime_RegisterFactories(); }
  void TearDown() override {
    // The run times go before ZuvTest_DeleteLoaded, because they are found through the loaded
    // holders. A lookup that gives null needs no check, since deleting a null pointer does
    // nothing.
    for (Object* object : Run_GetLoadedObjects())
      if (Holder* holder = object->AsHolder()) delete holder->FindRunTime(Object_Context());
    ZuvTest_DeleteLoaded();
    for (uint32_t kind = 0; kind < kHolder_KindCount; ++kind) Holder_SetRunTimeFactory(kind, nullptr);
  }
  // The ASSERT macros return from Load only, so after a failed load the calling test still goes
  // on.
  void Load(const std::string& description) {
    ByteCode code;
    ASSERT_TRUE(ZuvTest_ReadTier(description, dir_.File("app.tier"), code));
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
  // A pair's name is built from the names of its parts: p is #product(#number,#string), and the
  // last node, made of p and g, nests that whole name before #global.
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

TEST_F(HolderFactoryTest, FreeAndVirtualHolderNodesGetWorkingRunTimes) {
  // The fixed generator behind run makes the Guid texts below predictable. As a local it is closed
  // when the test body ends, before TearDown deletes the run times.
  GuidRun run;
  Load(R"(
    n: node 19
    person: node 21 str "Person"
    shape: node 22 str "Shape"
    pair: node 23 ref shape ref n
    node 91 ref shape ref n str "square"
    node 91 ref shape ref person str "owner"
    node 91 ref shape ref pair str "pair"
  )");
  Holder* shape = Run_FindHolder("Shape");
  HolderRunTime* people = Holder_GetRunTime(Run_FindHolder("Person"));
  HolderRunTime* shapes = Holder_GetRunTime(shape);
  EXPECT_EQ(5u, people->GetKind());
  EXPECT_EQ("Person", people->Name());
  EXPECT_EQ(6u, shapes->GetKind());
  EXPECT_EQ("Shape", shapes->Name());
  // The descendant indices do not follow the node order: square is loaded first but has index 2,
  // while owner has 0 and pair 1, which agrees with the alphabetical order of the names.
  EXPECT_EQ(people, shapes->GetDescendantHolder(0));                     // owner
  EXPECT_EQ(shapes, shapes->GetDescendantHolder(1)->GetFirstHolder());   // pair leads back
  EXPECT_EQ(Holder_GetRunTime(Run_FindHolder("#number")), shapes->GetDescendantHolder(2));

  Recno_Ref owned = shapes->MakeDescendant(0, people->NewFree());
  EXPECT_EQ("0[BBBBBBBBBBBBBBBB1]", std::string(owned->Text().data));
  ReadToken stored(Stored(owned));
  EXPECT_TRUE(shapes->Read(stored)->IsEqual(*owned));
  EXPECT_EQ("owner; BBBBBBBBBBBBBBBB; 1", std::string(HolderRunTime::RecnoText(shapes, owned, true).data));
  Import line(Str("; owner; BBBBBBBBBBBBBBBB; 1"));
  EXPECT_TRUE(shapes->ImportFields(line)->IsEqual(*owned));
  Change change;
  // Both values lie under descendant 0, so the difference is nested: the step NESTVIRTUAL:0 keeps
  // the descendant and only the free value inside is replaced, number 1 by the second NewFree's
  // number 2.
  shapes->Diff(owned, shapes->MakeDescendant(0, people->NewFree()), change);
  EXPECT_EQ("NESTVIRTUAL:0/REPLACE:BBBBBBBBBBBBBBBB2", std::string(shapes->ChangeText(change).data));
  Recno_Ref changed = owned;
  EXPECT_TRUE(shapes->ApplyChange(change, changed));
  EXPECT_EQ(2u, changed->Nested()->FreeNatural());
}

TEST_F(HolderFactoryTest, AKindWithoutAFactoryStops) {
  Load("node 21 str \"Person\"\nnode 22 str \"Shape\"\nnode 19");
  // The factories are taken out after loading, and the requests below still stop: a factory is
  // looked up when a run time is asked for, not when its holder is loaded.
  Holder_SetRunTimeFactory(kHolder_Free, nullptr);
  Holder_SetRunTimeFactory(kHolder_Virtual, nullptr);
  EXPECT_DEATH(Holder_GetRunTime(Run_FindHolder("Person")), "Error #7ho36");
  EXPECT_DEATH(Holder_GetRunTime(Run_FindHolder("Shape")), "Error #7ho36");
  Holder_SetRunTimeFactory(kHolder_Number, nullptr);
  EXPECT_DEATH(Holder_GetRunTime(Run_FindHolder("#number")), "Error #7ho36");
}

}  // namespace
