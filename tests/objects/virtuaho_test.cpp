// VirtualHolder: members by declaration index and by name order, recursion through members, depletion.
#include "objects/virtuaho.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Keeps the registry of depletable objects open around each test body. The three leaf holders are
// built before SetUp and outlive TearDown; holders declared in a test live wholly within that
// span.
class VirtualHolderTest : public testing::Test {
 protected:
  void SetUp() override { Depletable_StartRegistry(); }
  void TearDown() override { Depletable_DeleteRegistry(); }

  NumberHolder numbers_{"#number"};
  StringHolder strings_{"#string"};
  GlobalHolder global_{"#global"};
};

TEST_F(VirtualHolderTest, MembersByDeclarationAndByNameOrder) {
  uint32_t before = Depletable_Count();
  VirtualHolder shape("Shape");
  EXPECT_EQ(before + 1, Depletable_Count());
  EXPECT_TRUE(shape.IsVirtual());
  struct Member {
    const char* name;
    Holder* holder;
    // Independent of the declaration index: Square is declared first, at 0, but sorts after Box
    // and Sq, so its rank is 2. Capitals come before small letters, which puts circle last.
    uint32_t rank;   // in byte order, a proper prefix first
  };
  const std::vector<Member> members = {
      {"Square", &numbers_, 2}, {"Sq", &strings_, 1}, {"circle", &global_, 3}, {"Box", &numbers_, 0}};
  for (const Member& m : members) shape.AddMember(m.name, m.holder);
  EXPECT_EQ(members.size(), shape.MemberCount());
  for (uint32_t i = 0; i < members.size(); ++i) {
    SCOPED_TRACE(members[i].name);
    EXPECT_EQ(i, shape.FindMember(members[i].name));
    EXPECT_EQ(members[i].holder, shape.MemberAt(i));
    EXPECT_EQ(members[i].name, shape.MemberName(i));
    EXPECT_EQ(members[i].rank, shape.MemberRank(i));
  }
}

TEST_F(VirtualHolderTest, MisusesStop) {
  VirtualHolder shape("Shape");
  shape.AddMember("Square", &numbers_);
  EXPECT_DEATH(shape.FindMember("square"), "Error #6vi29");
  // With one member the only valid index is 0, so 1 is the nearest bad one.
  EXPECT_DEATH(shape.MemberAt(1), "Error #7vi42");
  EXPECT_DEATH(shape.MemberRank(1), "Error #7vi64");
  EXPECT_DEATH(shape.MemberName(1), "Error #7vi70");
  // Must run in the test process itself: inside a death assertion the sorting would happen in a
  // child and be lost.
  shape.MemberCount();   // sorts the names: the ranks are fixed from now on
  EXPECT_DEATH(shape.AddMember("Circle", &strings_), "Error #7vi48");
}

TEST_F(VirtualHolderTest, RecursiveWhenAMemberLeadsBack) {
  VirtualHolder outer("Outer");
  VirtualHolder inner("Inner");
  outer.AddMember("Leaf", &numbers_);
  EXPECT_FALSE(outer.IsRecursive());
  // Closes the loop Outer, Inner, Pair, Outer, so the answer depends on following a build holder's
  // parts as well as members.
  BuildHolder pair("#product(Outer,#string)", &outer, &strings_);
  inner.AddMember("Pair", &pair);
  outer.AddMember("Inner", &inner);
  EXPECT_TRUE(outer.IsRecursive());
  EXPECT_TRUE(inner.IsRecursive());
  EXPECT_TRUE(pair.IsRecursive());
  // The guard is cleared after each answer.
  EXPECT_TRUE(outer.IsRecursive());
  outer.Deplete();
  EXPECT_FALSE(outer.IsRecursive());
  EXPECT_EQ(1u, outer.FindMember("Inner"));   // the names stay
}

}  // namespace
