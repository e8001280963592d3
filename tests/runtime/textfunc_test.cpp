// Text functions named by "G" nodes of a bytecode file: each column calls the function its name binds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "objects/bytecode.h"
#include "objects/loaded.h"
#include "objects/loader.h"
#include "runtime/columns.h"
#include "support/loading.h"
#include "type/recnocache.h"

namespace {

// Loads five function columns from a bytecode tier and compares what each returns for a given
// argument with the expected value. The first four nodes are the holders that build arguments and
// results, so the columns are nodes 4 to 8.
class LoadedTextFunctionTest : public LoadedColumnTest {
 protected:
  void TearDown() override {
    LoadedColumnTest::TearDown();
    RecnoCache_Clear();
  }
};

TEST_F(LoadedTextFunctionTest, GNodesCallTheTextFunctionTheyName) {
  ByteCode code;
  ASSERT_TRUE(ZuvTest_ReadTier(R"(
    u: node 18
    s: node 20
    su: node 23 ref s ref u
    ss: node 23 ref s ref s
    node 71 ref su ref s str "String::Left"
    node 71 ref ss ref s str "String::JsonMemberValue"
    node 71 ref s ref u str "String::HtmlTagCount"
    node 71 ref ss ref u str "String::RPos"
    node 71 ref su ref s str "String::Repeat"
  )",
                               dir_.File("app.tier"), code));
  ASSERT_TRUE(Loader_LoadAll(code));
  ASSERT_EQ(9u, Run_GetLoadedObjects().size());

  auto text = [&](const std::string& value) {
    return H(1)->MakeString(String::FromBytes(value.data(), static_cast<uint32_t>(value.size())));
  };
  auto natural = [&](uint32_t value) { return H(0)->MakeNatural(value); };
  std::string abs;
  for (int i = 0; i < 16384; ++i) abs += "ab";
  struct Case {
    size_t index;
    Recno_Ref argument, value;
  };
  // The tag count takes opening and closing tags alike, so two elements give 4. RPos takes the
  // sought text first and counts from 1: the last "b" in "abcb" is at 4. Repeating "ab" 16384
  // times gives 32768 bytes and still succeeds, while one more repetition, 32770 bytes, gives
  // null.
  const std::vector<Case> cases = {
      {4, H(2)->MakePair(text("a\xC3\xA9"), natural(1)), text("a")},
      {5, H(3)->MakePair(text(R"({"a":{"b":5}})"), text("a|b")), text("5")},
      {6, text("text<div>d</div>more<p>q</p>"), natural(4)},
      {7, H(3)->MakePair(text("b"), text("abcb")), natural(4)},
      {8, H(2)->MakePair(text("ab"), natural(16384)), text(abs)},
      {8, H(2)->MakePair(text("ab"), natural(16385)), nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    ColumnRunTime* runTime = RunTime(Node(c.index)->AsColumn());
    EXPECT_TRUE(SameValue(c.value, runTime->GetValue(c.argument, nullptr)));
  }
}

}  // namespace
