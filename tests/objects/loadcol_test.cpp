// The column node loader's rows of the small column kinds and the stored column, and their definitions' answers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "main/bytecode.h"
#include "objects/holder.h"
#include "objects/loaded.h"
#include "objects/loader.h"
#include "objects/smallcol.h"
#include "objects/storedco.h"
#include "objects/virtuaho.h"
#include "support/loading.h"
#include "support/tempdir.h"

namespace {

using testing::HasSubstr;

// Holders at nodes 0 to 6; "Shape" gets the members Circle (a Number) and Box (a text) once it is loaded.
constexpr const char* kHolders = R"(
  g: node 16
  b: node 17
  n: node 19
  s: node 20
  f: node 21 str "Person"
  v: node 22 str "Shape"
  p: node 23 ref n ref s
)";

template <class Kind>
bool Is(Object* object) {
  return dynamic_cast<Kind*>(object) != nullptr;
}

class LoadColumnTest : public DataDirTest {
 protected:
  void TearDown() override {
    Loader_End();
    ZuvTest_DeleteLoaded();
  }
  void Load(const std::string& nodes) {
    ASSERT_TRUE(ZuvTest_ReadTier(std::string(kHolders) + nodes, dir_.File("app.tier"), code_));
    ZuvTest_LoadNodes(code_, [](uint32_t index) {
      if (index == 5) {
        Holder* shape = Loader_Object(5)->AsHolder();
        shape->AddMember("Circle", Loader_Object(2)->AsHolder());
        shape->AddMember("Box", Loader_Object(3)->AsHolder());
      }
    });
  }
  Holder* H(uint32_t index) { return Loader_Object(index)->AsHolder(); }
  std::string Warnings() { return ZuvTest_ReadFile(dir_.File("warnings.log")); }

  ByteCode code_;
};

TEST_F(LoadColumnTest, EachRowBuildsItsKindOnTheHoldersItNames) {
  Load(R"(
    k: node 88 ref p
    node 89 ref p
    node 98 ref b ref p
    node 64 ref f ref n
    node 92 ref v str "Box"
    node 102 ref g ref n
    node 104 ref s ref f
    node 81 ref f
    node 90 ref f ref g
    node 111 ref k
  )");
  ASSERT_FALSE(code_.Failed());
  enum { kKeySet = 1, kKeyClear = 2, kLess = 4, kNull = 8, kSelf = 16 };
  struct Case {
    uint32_t node;
    bool (*isKind)(Object*);
    uint32_t domain, value;
    bool neverNull, fixedA, fixedB, fixedC, isStatic;
    uint32_t queries;
  };
  const std::vector<Case> cases = {
      {7, &Is<KeyColumn>, 6, 2, true, false, false, false, true, kKeySet},
      {8, &Is<KeyColumn>, 6, 3, true, false, false, false, true, kKeyClear},
      {9, &Is<LessColumn>, 6, 1, true, false, false, false, true, kLess},
      {10, &Is<NullColumn>, 4, 2, false, true, true, true, true, kNull},
      {11, &Is<PrivateColumn>, 5, 3, false, true, true, true, true, 0},
      {12, &Is<RandomColumn>, 0, 2, false, true, true, true, true, 0},   // fixed: a global domain
      {13, &Is<RecnoColumn>, 4, 3, true, true, true, false, true, 0},
      {14, &Is<SelfColumn>, 4, 4, true, true, true, true, true, kSelf},
      {15, &Is<SingletonColumn>, 4, 0, true, false, false, false, true, 0},
      {16, &Is<StoredColumn>, 6, 2, true, false, false, false, true, 0},   // the key column's answers
  };
  ASSERT_EQ(7 + cases.size(), Run_GetLoadedObjects().size());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.node);
    Object* object = Loader_Object(c.node);
    ASSERT_NE(nullptr, object);
    ASSERT_TRUE(c.isKind(object));
    Column* column = object->AsColumn();
    EXPECT_EQ(std::to_string(c.node), column->GetName());
    EXPECT_EQ(H(c.domain), column->Domain());
    EXPECT_EQ(H(c.value), column->ValueHolder());
    EXPECT_EQ(c.neverNull, column->NeverNull());
    EXPECT_EQ(c.fixedA, column->IsFixedA());
    EXPECT_EQ(c.fixedB, column->IsFixedB());
    EXPECT_EQ(c.fixedC, column->IsFixedC());
    EXPECT_EQ(c.isStatic, column->IsStatic());
    EXPECT_EQ((c.queries & kKeySet) != 0, column->IsKeyFlagSet());
    EXPECT_EQ((c.queries & kKeyClear) != 0, column->IsKeyFlagClear());
    EXPECT_EQ((c.queries & kLess) != 0, column->IsLess());
    EXPECT_EQ((c.queries & kNull) != 0, column->IsNull());
    EXPECT_EQ((c.queries & kSelf) != 0, column->IsSelf());
  }
  EXPECT_EQ(1u, static_cast<PrivateColumn*>(Loader_Object(11))->MemberIndex());
  EXPECT_EQ(Loader_Object(7), static_cast<StoredColumn*>(Loader_Object(16))->Operand());
  EXPECT_FALSE(Loader_Object(12)->AsColumn()->IsStaticValue());   // static in value only through its run time
}

TEST_F(LoadColumnTest, ReferencesThatDoNotFitAreUsageErrors) {
  struct Case {
    const char* nodes;
    const char* error;
    const char* warning;
  };
  const Case cases[] = {
      {"node 92 ref n str \"Box\"", "Error #6lo67",
       "Usage Error: node 7 refers to an object that is no virtual holder!"},
      {"node 92 ref v str \"Square\"", "Error #6vi29",
       "Usage Error: node 7 names a member its virtual holder does not have!"},
      {"node 111 ref n", "Error #6lo83", "Usage Error: node 7 refers to an object that is no column!"},
      {"c: node 81 ref f\nnode 64 ref c ref n", "Error #6lo75",
       "Usage Error: node 8 refers to an object that is no holder!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nodes);
    EXPECT_DEATH(Load(c.nodes), c.error);
    EXPECT_THAT(Warnings(), HasSubstr(c.warning));
  }
}

TEST_F(LoadColumnTest, AnOperandCutByTheTableEndBuildsNothing) {
  for (const char* nodes : {"node 64 ref f", "node 92 ref v", "node 111"}) {
    SCOPED_TRACE(nodes);
    Load(nodes);
    EXPECT_TRUE(code_.Failed());
    EXPECT_EQ(7u, Run_GetLoadedObjects().size());
    Loader_End();
    ZuvTest_DeleteLoaded();
  }
}

}  // namespace
