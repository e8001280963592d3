// Holder: the pair and member queries of a holder that is neither a pair nor virtual.
#include "objects/holder.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

TEST(HolderTest, APlainHolderIsItsOwnFirstAndSecond) {
  Holder holder("#number");
  EXPECT_EQ(&holder, holder.First());
  EXPECT_EQ(&holder, holder.Second());
  EXPECT_FALSE(holder.IsBuild() || holder.IsRecursive() || holder.IsVirtual());
}

TEST(HolderTest, MemberQueriesWithoutMembersStop) {
  Holder holder("h");
  holder.AddMember("x", &holder);   // ignored
  struct Case {
    std::function<void()> query;
    const char* error;
  };
  const Case cases[] = {
      {[&] { holder.FindMember("x"); }, "Error #7ho15"},
      {[&] { holder.MemberAt(0); }, "Error #7ho18"},
      {[&] { holder.MemberRank(0); }, "Error #7ho21"},
      {[&] { holder.MemberCount(); }, "Error #7ho24"},
  };
  for (const Case& c : cases) EXPECT_DEATH(c.query(), c.error);
}

}  // namespace
